/*
 * Turns entry data into archive bytes and back, block by block. Going in, bytes handed to Write
 * are deflated or copied, encrypted in the block buffer when the entry has a cipher, and passed to
 * the underlying stream. Coming out, input is read into the block buffer, decrypted in place and
 * inflated into the caller's memory. The Coder record keeps cursors, counters, the CRC register
 * and the cancel flag between calls. Compression must be closed with FinishDeflate, since the
 * destructor drops the tail still in the buffer.
 */
#include "archiver/engine/streams/code_streams.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "archiver/engine/crypto/aes_cipher.h"
#include "archiver/codecs/crc.h"
#include "archiver/engine/crypto/trad_cipher.h"
#include "platform/hooks.h"

namespace vornix {

namespace {

constexpr rtl::Byte kEmZipV2 = 7;
constexpr int64_t kStoreBlock = 102400;
// Size of the stack buffer that SkipForward decodes into and throws away.
constexpr uint32_t kSkipPiece = 4096;
// zlib counts its input in 32 bits per call.
constexpr int64_t kMaxDeflateChunk = 0x40000000;

// New entries are written AE-2 only; AE-1 entries (4-6) are still read.
bool IsAesWrite(rtl::Byte m) { return m >= 1 && m <= 3; }
bool IsAesRead(rtl::Byte m) { return m >= 1 && m <= 6; }

// Continues the raw register without a final complement; a width other than 16 or 32 leaves it
// unchanged.
void UpdateCrcByWidth(rtl::Byte width, const void* data, size_t len, uint32_t& crc) {
    if (width == 16) UpdateCrc16(data, len, crc);
    else if (width == 32) UpdateCrc32(data, len, crc);
}

}  // namespace

// ---- TCustomStream -----------------------------------------------------------------

TCustomStream::TCustomStream(TStream32* stream)
    : Buffer(std::make_unique_for_overwrite<uint8_t[]>(kBufferSize)), Stream(stream) {}

// Both limits are accepted: 2147483647 passes, 2147483648 throws.
void TCustomStream::CheckRange(int64_t offset) {
    if (offset < std::numeric_limits<int32_t>::min() || offset > std::numeric_limits<int32_t>::max())
        throw ERangeError();
}

// The underlying stream may be shared, so its position is compared before each use and a seek is
// made only when it differs. This relies on StreamPos being advanced after every transfer.
void TCustomStream::RestoreStreamPos() {
    if (Stream && Stream->Position() != StreamPos) Stream->SetPosition(StreamPos);
}

// Works in place and keeps the length. Both ciphers carry state from one call to the next, so
// blocks must come in stream order and each exactly once.
void TCustomStream::EncryptBlock(rtl::Byte method, uint8_t* data, size_t len) {
    if (len == 0) return;
    if (IsAesWrite(method)) AesEncryptBuffer(AesCoder, data, len);
    else if (method == kEmZipV2 && DataKeys) ZipCryptEncrypt(*DataKeys, data, len);
}

// Mirror of EncryptBlock with the same ordering rule, but methods 4-6 are accepted here too.
void TCustomStream::DecryptBlock(rtl::Byte method, uint8_t* data, size_t len) {
    if (len == 0) return;
    if (IsAesRead(method)) AesDecryptBuffer(AesCoder, data, len);
    else if (method == kEmZipV2 && DataKeys) ZipCryptDecrypt(*DataKeys, data, len);
}

// ---- TCompressStream ---------------------------------------------------------------

struct TCompressStream::ZState {
    // Zeroed members leave zlib's allocator hooks null, which makes it use its default allocator.
    z_stream z{};
    // True from a successful deflateInit2 until deflateEnd; Write and FinishDeflate check it
    // before touching z.
    bool live = false;
};

TCompressStream::TCompressStream(TStream32* target, TDeflateType deflateType, rtl::ShortInt windowBits)
    : TCustomStream(target), z_(std::make_unique<ZState>()) {
    // Output begins where the target stands now, not at its start.
    StreamPos = target ? target->Position() : 0;
    ResetOutput();
    Coder.Crc = 0xFFFFFFFFu;
    // Points at a flag of this object that starts false, so the loops can dereference CancelRef
    // without a null test. Code that replaces the pointer must keep it non-null.
    Coder.CancelRef = &ownCancel_;
    InitDeflate(deflateType, windowBits);
}

TCompressStream::~TCompressStream() { EndDeflate(); }

// Level 0 stores without compressing, 1 is fastest and 9 is smallest; Z_DEFAULT_COMPRESSION is -1,
// which zlib treats as level 6.
int TCompressStream::DeflateLevel(TDeflateType type) {
    switch (type) {
        case TDeflateType::dtDeflateS: return 0;
        case TDeflateType::dtDeflateF: return 1;
        case TDeflateType::dtDeflateN: return Z_DEFAULT_COMPRESSION;
        case TDeflateType::dtDeflateX: return 9;
    }
    return Z_DEFAULT_COMPRESSION;
}

void TCompressStream::InitDeflate(TDeflateType deflateType, rtl::ShortInt windowBits) {
    // The sign of windowBits picks the format: -15 gives raw deflate with a 32 KB window, while 15
    // would add a zlib header and trailer.
    const int rc = deflateInit2(&z_->z, DeflateLevel(deflateType), Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) throw rtl::EStreamError(rc == Z_MEM_ERROR ? "Out of memory" : "Invalid deflate parameters");
    z_->live = true;
}

// May be called repeatedly: the destructor calls it again after FinishDeflate has already released
// the state.
void TCompressStream::EndDeflate() {
    if (z_ && z_->live) {
        deflateEnd(&z_->z);
        z_->live = false;
    }
}

void TCompressStream::ResetOutput() {
    Coder.NextOut = Buffer.get();
    Coder.AvailOut = kBufferSize;
}

// Encryption comes first because it overwrites the buffer that is then written. StreamPos advances
// only after WriteBuffer succeeds, as that call throws on a short write.
void TCompressStream::WriteOutBlock(uint32_t len) {
    EncryptBlock(Coder.EncryptionMethod, Buffer.get(), len);
    RestoreStreamPos();
    Stream->WriteBuffer(Buffer.get(), len);
    StreamPos += len;
    ResetOutput();
}

int64_t TCompressStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    if (!z_->live) throw rtl::EWriteError("Stream write error");
    const auto* p = static_cast<const uint8_t*>(buffer);
    // A count of 2.5 GiB is fed as pieces of 1, 1 and 0.5 GiB, so AvailIn always fits in 32 bits.
    for (int64_t done = 0; done < count;) {
        const int64_t n = std::min(count - done, kMaxDeflateChunk);
        Coder.NextIn = p + done;
        Coder.AvailIn = uint32_t(n);
        FlushOutput();
        done += n;
        // Input left over at this point is dropped, because the next Write sets NextIn afresh.
        if (*Coder.CancelRef) break;
    }
    return count;
}

// Each pass loads the Coder cursors into the z_stream, runs deflate once and copies them back. The
// differences in the avail fields tell how much was consumed and produced.
void TCompressStream::FlushOutput() {
    z_stream& z = z_->z;
    while (Coder.AvailIn > 0 && !*Coder.CancelRef) {
        z.next_in = const_cast<Bytef*>(Coder.NextIn);
        z.avail_in = Coder.AvailIn;
        z.next_out = Coder.NextOut;
        z.avail_out = Coder.AvailOut;
        const int rc = deflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_ERROR) throw rtl::EStreamError("Compression stream error");
        const uint32_t consumed = Coder.AvailIn - z.avail_in;
        const uint32_t produced = Coder.AvailOut - z.avail_out;
        // The CRC of unencrypted entries is taken here, over exactly what the
        // compressor consumed; encrypted entries had theirs computed before.
        if (Coder.EncryptionMethod == 0) UpdateCrc32(Coder.NextIn, consumed, Coder.Crc);
        Coder.TotalIn += consumed;
        Coder.TotalOut += produced;
        // Counts uncompressed input, so it falls in step with the source and not with the
        // archive's growth.
        if (Coder.BytesLeftRef) *Coder.BytesLeftRef -= consumed;
        // Moves on only after the CRC above has read from the old position.
        Coder.NextIn = z.next_in;
        Coder.AvailIn = z.avail_in;
        Coder.NextOut = z.next_out;
        Coder.AvailOut = z.avail_out;
        // Only full blocks leave here; a partly filled buffer waits for the next Write or for
        // FinishDeflate.
        if (Coder.AvailOut == 0) WriteOutBlock(kBufferSize);
        DoProgress(this);
        if (consumed == 0 && produced == 0) break;  // cannot happen with room on both sides
    }
}

void TCompressStream::FinishDeflate() {
    if (finished_) return;
    // Set before any work, so a second call returns at once even when the first one threw.
    finished_ = true;
    if (!z_->live) return;
    // Releases the compressor on every way out, including an exception from WriteOutBlock.
    struct End {
        TCompressStream* self;
        ~End() { self->EndDeflate(); }
    } end{this};
    Coder.AvailIn = 0;
    z_stream& z = z_->z;
    auto finishOnce = [&] {
        z.next_in = nullptr;
        z.avail_in = 0;
        z.next_out = Coder.NextOut;
        z.avail_out = Coder.AvailOut;
        const int rc = deflate(&z, Z_FINISH);
        const uint32_t produced = Coder.AvailOut - z.avail_out;
        Coder.TotalOut += produced;
        Coder.NextOut = z.next_out;
        Coder.AvailOut = z.avail_out;
        return rc;
    };
    // The compressor does not run while cancelled; what it already produced
    // is still written.
    if (!*Coder.CancelRef) {
        int rc = finishOnce();
        // Z_FINISH answers Z_OK when the buffer filled up before the data ended, so the block is
        // written and the call repeated. If the data ends exactly at a full buffer, the loop is
        // skipped and the last write below sends all 131070 bytes.
        while (rc != Z_STREAM_END && Coder.AvailOut == 0 && !*Coder.CancelRef) {
            if (rc != Z_OK) return;
            WriteOutBlock(kBufferSize);
            rc = finishOnce();
        }
        if (rc != Z_STREAM_END && rc != Z_OK && rc != Z_BUF_ERROR) return;
    }
    if (Coder.AvailOut < kBufferSize) WriteOutBlock(kBufferSize - Coder.AvailOut);
}

// The range check runs first, so an offset beyond 32 bits throws instead of giving -1. The one
// position reported counts uncompressed bytes taken in, not the place in the target.
int64_t TCompressStream::Seek(int64_t offset, TSeekOrigin origin) {
    CheckRange(offset);
    if (offset == 0 && origin == TSeekOrigin::soCurrent) return int64_t(Coder.TotalIn);
    return -1;
}

// ---- TDecompressStream -------------------------------------------------------------

TDecompressStream::TDecompressStream(TStream32* source, rtl::ShortInt windowBits, rtl::Byte encryptionMethod)
    : TCustomStream(source) {
    InputEncryption = encryptionMethod;
    StreamPos = source ? source->Position() : 0;
    InitInflate(windowBits);
}

// StreamPos lies behind everything read, including read-ahead. With 131070 bytes read from
// position 0 and 70 unconsumed, the source goes back to 131000. A failing seek is swallowed
// because a destructor must not throw.
TDecompressStream::~TDecompressStream() {
    try {
        // Hand back the input that was read ahead but not consumed.
        if (Stream && Coder.AvailIn > 0) Stream->SetPosition(StreamPos - int64_t(Coder.AvailIn));
    } catch (...) {
    }
    EndInflate();
}

void TDecompressStream::InitInflate(rtl::ShortInt windowBits) {
    z_ = TZStreamRec{};
    z_.UseDeflate64 = false;  // this stream always reads plain deflate
    const int rc = InflateInit2(z_, windowBits, kZStreamRecSize);
    if (rc != kInflateOk) throw rtl::EStreamError(rc == kInflateMemError ? "Out of memory" : "Invalid inflate parameters");
    zReady_ = true;
}

// Leaves the read-ahead input in place; Seek discards that itself when it rewinds.
void TDecompressStream::ResetInflate() {
    if (zReady_) InflateReset(z_);
    Coder.TotalIn = Coder.TotalOut = 0;
    Coder.StreamEnded = false;
}

void TDecompressStream::EndInflate() {
    if (zReady_) {
        InflateEnd(z_);
        zReady_ = false;
    }
}

int64_t TDecompressStream::Read(void* buffer, int64_t count) { return Inflate(buffer, count, count); }

// A count as result means no error, not that all those bytes arrived: when the data ends early,
// the real yield is the growth of Coder.TotalOut. Unconsumed input stays in the block buffer for
// the next call.
int TDecompressStream::Inflate(void* buffer, int64_t inBlock, int64_t count) {
    if (count <= 0) return 0;
    if (!zReady_ || !Stream) return kInflateStreamError;
    // The result is an int, so one call delivers at most 2147483647 bytes.
    count = std::min<int64_t>(count, std::numeric_limits<int32_t>::max());
    // The block buffer is the input buffer: never read more than it holds.
    const int64_t block = std::clamp<int64_t>(inBlock, 1, kBufferSize);
    Coder.NextOut = static_cast<uint8_t*>(buffer);
    Coder.AvailOut = uint32_t(count);
    RestoreStreamPos();
    while (Coder.AvailOut > 0) {
        if (Coder.AvailIn == 0) {
            int64_t n = 0;
            try {
                n = Stream->Read(Buffer.get(), block);
            } catch (const rtl::EReadError&) {
                n = 0;  // a failing device ends the input like its end does
            }
            if (n < 0) n = 0;
            Coder.NextIn = Buffer.get();
            Coder.AvailIn = uint32_t(n);
            StreamPos += n;
            if (n > 0) {
                // Done once, right after the read, because the cipher state moves on with each
                // block; input carried over to a later call is already plain.
                DecryptBlock(InputEncryption, Buffer.get(), size_t(n));
                DoProgress(this);
            }
        }
        z_.NextIn = Coder.NextIn;
        z_.AvailIn = Coder.AvailIn;
        z_.NextOut = Coder.NextOut;
        z_.AvailOut = Coder.AvailOut;
        // The qualifier is needed because the member Inflate hides the free function. The call is
        // made even when no input is left, and a pass that neither consumes nor produces then ends
        // in kInflateBufError.
        const int rc = vornix::Inflate(z_, kInflateNoFlush);
        const uint32_t consumed = Coder.AvailIn - z_.AvailIn;
        const uint32_t produced = Coder.AvailOut - z_.AvailOut;
        Coder.NextIn = z_.NextIn;
        Coder.AvailIn = z_.AvailIn;
        Coder.NextOut = z_.NextOut;
        Coder.AvailOut = z_.AvailOut;
        Coder.TotalIn += consumed;
        Coder.TotalOut += produced;
        if (rc == kInflateStreamEnd) {
            Coder.StreamEnded = true;
            break;
        }
        if (rc < 0) return rc;
        if (rc == kInflateNeedDict) return kInflateDataError;  // raw deflate has no dictionary
        if (consumed == 0 && produced == 0) return kInflateBufError;
    }
    return int(count);
}

// Skipping 10000 bytes decodes pieces of 4096, 4096 and 1808. Progress is measured by TotalOut
// because Inflate returns the full count even when the data ended early.
void TDecompressStream::SkipForward(uint64_t count) {
    uint8_t scratch[kSkipPiece];
    while (count > 0 && !Coder.StreamEnded) {
        const uint32_t n = uint32_t(std::min<uint64_t>(count, kSkipPiece));
        const uint64_t before = Coder.TotalOut;
        if (Inflate(scratch, n, n) < 0) break;
        const uint64_t got = Coder.TotalOut - before;
        if (got == 0) break;
        count -= std::min(count, got);
    }
}

int64_t TDecompressStream::Seek(int64_t offset, TSeekOrigin origin) {
    CheckRange(offset);
    if (origin == TSeekOrigin::soBeginning && offset == 0) {
        ResetInflate();
        // The read-ahead belongs to the old position; kept, it would be fed to the restarted
        // inflater before the first bytes of the source.
        Coder.AvailIn = 0;
        Coder.NextIn = nullptr;
        if (Stream) Stream->SetPosition(0);
        StreamPos = 0;
    } else if (origin == TSeekOrigin::soCurrent && offset >= 0) {
        SkipForward(uint64_t(offset));
    } else if (origin == TSeekOrigin::soBeginning && offset > 0 && uint64_t(offset) > Coder.TotalOut) {
        // Absolute targets become a distance from TotalOut: at 1000, seeking to 1500 discards 500
        // bytes, while seeking to 800 matches no branch and still returns 1000.
        SkipForward(uint64_t(offset) - Coder.TotalOut);
    }
    return int64_t(Coder.TotalOut);
}

// ---- TStoreStream ------------------------------------------------------------------

TStoreStream::TStoreStream(TStream32* target, const TStreamCodeParams& params, rtl::Byte crcWidth)
    : TCustomStream(target) {
    Coder.Take(params);
    // Write tests this member, not the copy that Take put into Coder.
    EncryptionMethod = params.EncryptionMethod;
    StoreCancelRef = params.CancelRef;
    DataKeys = params.DataKeys;
    AesCoder = params.AesCoder;
    CrcWidth = crcWidth;
    // The CRC of an encrypted entry was computed by an earlier pass and comes
    // in params.Crc.
    if (EncryptionMethod == 0) Coder.Crc = crcWidth == 16 ? 0u : 0xFFFFFFFFu;
}

// Bytes go wherever the target stands, as StreamPos plays no part here. The CRC and the bytes-left
// counter move before WriteBuffer, which throws on a short write.
int64_t TStoreStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    const auto* p = static_cast<const uint8_t*>(buffer);
    Coder.NextIn = p;
    // Capped at 4294967295 because the field has 32 bits; the copying below works from count
    // itself.
    Coder.AvailIn = uint32_t(std::min<int64_t>(count, std::numeric_limits<uint32_t>::max()));
    if (EncryptionMethod == 0) {
        UpdateCrcByWidth(CrcWidth, p, size_t(count), Coder.Crc);
        if (Coder.BytesLeftRef) *Coder.BytesLeftRef -= count;
        Stream->WriteBuffer(p, count);
    } else {
        // The caller's bytes stay as they are: each piece is encrypted in the
        // block buffer on its way out.
        for (int64_t done = 0; done < count;) {
            // A count of 300000 goes out as 131070, 131070 and 37860 bytes.
            const int64_t n = std::min<int64_t>(count - done, kBufferSize);
            std::memcpy(Buffer.get(), p + done, size_t(n));
            EncryptBlock(EncryptionMethod, Buffer.get(), size_t(n));
            if (Coder.BytesLeftRef) *Coder.BytesLeftRef -= n;
            Stream->WriteBuffer(Buffer.get(), n);
            done += n;
        }
    }
    Coder.TotalIn += uint64_t(count);
    Coder.TotalOut += uint64_t(count);
    Coder.AvailIn = 0;
    if (SourceRef) SourceRef->DoProgress(SourceRef);
    else DoProgress(this);
    return count;
}

int64_t TStoreStream::Seek(int64_t offset, TSeekOrigin origin) {
    CheckRange(offset);
    return offset == 0 && origin == TSeekOrigin::soCurrent ? 0 : -1;
}

int64_t TStoreStream::CopyFrom(TStream32& source, int64_t count) {
    // Zero means the whole source, so it is rewound first; any other count starts from where the
    // source stands.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    SourceRef = &source;
    source.BlockProgressEvent = StoreProgressEvent;
    if (count <= 0) return 0;
    bool notCancelled = false;
    // Without a caller's flag, a local one that stays false is polled. ActiveCancelRef then points
    // into this stack frame, so the Restore guard must reset it on return and on a throw alike.
    bool* cancel = StoreCancelRef ? StoreCancelRef : &notCancelled;
    ActiveCancelRef = cancel;
    struct Restore {
        TStream32* self;
        ~Restore() { self->ActiveCancelRef = self->CancelRef; }
    } restore{this};

    // Short copies allocate only what they need; 250000 bytes are read as 102400, 102400 and
    // 45200.
    const int64_t block = std::min(count, kStoreBlock);
    std::unique_ptr<uint8_t[]> buf = std::make_unique_for_overwrite<uint8_t[]>(size_t(block));
    int64_t done = 0;
    while (count > 0 && !*cancel) {
        const int64_t want = std::min(block, count);
        // The flag is tested only at the top of the loop, so if it is raised during this call the
        // current block is still read and stored.
        platform::ProcessMessages();
        const int64_t got = std::max<int64_t>(0, source.Read(buf.get(), want));
        // Only what arrived goes into the archive; a source that ends early
        // is an error, not a reason to store stale buffer bytes.
        if (got > 0) Write(buf.get(), got);
        done += got;
        if (got < want) throw rtl::EReadError("Stream read error");
        count -= want;
    }
    return done;
}

// The hooks set on the source stay there after the copy.
int64_t TStoreStream::StoreFrom(TStream32& source) {
    source.CancelRef = StoreCancelRef;
    source.ProgressEvent = StoreProgressEvent;
    SourceRef = &source;
    return CopyFrom(source, 0);
}

// ---- TCalcStreamCRC ----------------------------------------------------------------

TCalcStreamCRC::TCalcStreamCRC(TStream32& source, TStreamNotify progressEvent, bool* cancelRef,
                               const TStreamCodeParams& params, rtl::Byte crcWidth, int64_t count)
    : TCustomStream(nullptr) {
    Coder.Take(params);
    CrcWidth = crcWidth;
    CrcValue = crcWidth == 16 ? 0u : 0xFFFFFFFFu;
    ProgressEvent = std::move(progressEvent);
    CancelRef = cancelRef;
    // Must come last: the copy runs inside the constructor and needs the register start and the
    // hooks above. Virtual calls made from here reach this class's own Write.
    CopyFrom(source, count);
}

int64_t TCalcStreamCRC::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    UpdateCrcByWidth(CrcWidth, buffer, size_t(count), CrcValue);
    return count;
}

// ---- Free routines -----------------------------------------------------------------

bool DeflateStream(TStream32& source, TStream32& target, const TStreamCodeParams& params, uint32_t& crc,
                   TDeflateType deflateType, TStreamNotify progressEvent, rtl::ShortInt windowBits) {
    TCompressStream cs(&target, deflateType, windowBits);
    // Saved because Take overwrites the pointer, possibly with null.
    bool* ownCancel = cs.Coder.CancelRef;
    // Also replaces the register preset by the constructor, so for an unencrypted entry params.Crc
    // is the value the CRC starts from.
    cs.Coder.Take(params);
    // The coder always has a flag to poll.
    if (!cs.Coder.CancelRef) cs.Coder.CancelRef = ownCancel;
    cs.ProgressEvent = progressEvent;
    cs.BlockProgressEvent = progressEvent;
    cs.CancelRef = params.CancelRef;
    cs.DataKeys = params.DataKeys;
    cs.AesCoder = params.AesCoder;
    source.CancelRef = params.CancelRef;

    cs.CopyFrom(source, 0);
    // The register is complete before FinishDeflate, which takes no more input. A register still
    // at 0xFFFFFFFF, as for an empty source, gives 0.
    if (params.EncryptionMethod == 0) crc = cs.Coder.Crc ^ 0xFFFFFFFFu;
    cs.FinishDeflate();
    // A cancelled run still passes through FinishDeflate, so the target may hold a partial result
    // when this is false.
    return !(params.CancelRef && *params.CancelRef);
}

uint32_t CalcStreamCrc(TStream32& source, const TStreamCodeParams& params, bool* cancelRef,
                       TStreamNotify progressEvent, int64_t count) {
    // The CRC is complete once this line returns; the rewind below happens only if the copy did
    // not throw.
    TCalcStreamCRC sink(source, std::move(progressEvent), cancelRef, params, 32, count);
    source.SetPosition(0);
    return sink.CrcValue;
}

}  // namespace vornix

#pragma once
// The coding streams entry data passes through on its way into or out of an
// archive: raw deflate with per-block encryption (TCompressStream), raw
// inflate over the engine's own inflater with per-block decryption
// (TDecompressStream), a plain copy with CRC or encryption (TStoreStream) and
// a CRC-only sink (TCalcStreamCRC), plus the two routines that drive them over
// a whole source.
//
// Cipher selection by the entry's TEncryptionMethod ordinal: 1-3 (WinZip AES
// AE-2) run the bytes through the AES coder of the entry in progress (AesCoder), 7 (zip
// traditional) through the data key set of the component at work (DataKeys);
// anything else leaves them alone.
#include <cstdint>
#include <memory>

#include "archiver/engine/component/arc_types.h"
#include "archiver/codecs/inflate.h"
#include "archiver/engine/streams/stream32.h"
#include "archiver/engine/streams/stream_code_params.h"
#include "rtl/types.h"

namespace vornix {

// Counters and checks the coding streams keep around the coder library.
struct TCoderRecord {
    const uint8_t* NextIn = nullptr;  // input not yet consumed
    uint32_t AvailIn = 0;
    uint64_t TotalIn = 0;             // bytes consumed so far
    uint8_t* NextOut = nullptr;       // room left in the output
    uint32_t AvailOut = 0;
    uint64_t TotalOut = 0;            // bytes produced so far
    uint32_t Crc = 0;                 // running CRC register
    rtl::Int64* BytesLeftRef = nullptr;
    bool* CancelRef = nullptr;        // polled by the coder
    bool StreamEnded = false;         // the inflater met the end of the data
    rtl::Byte EncryptionMethod = 0;   // the entry's cipher; non-zero: no CRC while compressing

    // Crc, BytesLeftRef, CancelRef, then the reserved byte into StreamEnded
    // and the cipher, as one copy.
    void Take(const TStreamCodeParams& p) {
        Crc = p.Crc;
        BytesLeftRef = p.BytesLeftRef;
        CancelRef = p.CancelRef;
        StreamEnded = p.Reserved != 0;
        EncryptionMethod = p.EncryptionMethod;
    }
};

// Base of the coding streams: the block buffer, the underlying stream and
// where this stream last left it.
class TCustomStream : public TStream32 {
public:
    static constexpr uint32_t kBufferSize = 131070;

    explicit TCustomStream(TStream32* stream);

    int64_t Size() override { return -1; }
    void SetSize(int64_t) override {}

    rtl::Byte CrcWidth = 32;          // 16 or 32: TStoreStream and TCalcStreamCRC
    std::unique_ptr<uint8_t[]> Buffer;
    rtl::Byte InputEncryption = 0;    // the cipher TDecompressStream decrypts with
    // The traditional cipher's data keys of the component this stream works
    // for; cipher 7 passes bytes through unchanged without them.
    ZipCryptKeyState* DataKeys = nullptr;
    // The AES coder of the entry in progress, for ciphers 1-6.
    TkqvAES* AesCoder = nullptr;
    TStream32* Stream = nullptr;      // the underlying stream
    // Its position when this stream last used it; a reader that switches
    // Stream to the next part of a split set sets this to 0.
    int64_t StreamPos = 0;
    TCoderRecord Coder;

protected:
    // The coding streams take 32-bit offsets: anything else is ERangeError.
    static void CheckRange(int64_t offset);
    // Puts Stream back where this stream left it when someone else moved it.
    void RestoreStreamPos();
    void EncryptBlock(rtl::Byte method, uint8_t* data, size_t len);
    void DecryptBlock(rtl::Byte method, uint8_t* data, size_t len);
};

// Raw deflate into Target, encrypting each output block of up to 131070 bytes
// in place before it is written. The compressor is never run while the flag
// at Coder.CancelRef is set.
class TCompressStream : public TCustomStream {
public:
    TCompressStream(TStream32* target, TDeflateType deflateType, rtl::ShortInt windowBits);
    // Discards what has not been finished.
    ~TCompressStream() override;

    int64_t Read(void*, int64_t) override { return -1; }
    // Compresses; returns count (also when the cancel flag held the input back).
    int64_t Write(const void* buffer, int64_t count) override;
    // Seek(0, current) gives TotalIn; every other seek -1.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;

    // Ends the deflate data and writes the last block. Raises when the target
    // refuses bytes; the compressor state is released either way.
    void FinishDeflate();
    void Finish() override { FinishDeflate(); }

    // The deflate level of a TDeflateType.
    static int DeflateLevel(TDeflateType type);

protected:
    virtual void InitDeflate(TDeflateType deflateType, rtl::ShortInt windowBits);
    virtual void FlushOutput();

private:
    void WriteOutBlock(uint32_t len);
    void ResetOutput();
    void EndDeflate();

    struct ZState;
    std::unique_ptr<ZState> z_;
    bool ownCancel_ = false;
    bool finished_ = false;
};

// Raw inflate from Source through the engine's inflater, decrypting each
// block of input as it is read. Corrupt data is never an exception: the
// negative inflater status is returned.
class TDecompressStream : public TCustomStream {
public:
    TDecompressStream(TStream32* source, rtl::ShortInt windowBits, rtl::Byte encryptionMethod);
    // Puts Source back behind the bytes actually consumed.
    ~TDecompressStream() override;

    // Inflate(buffer, count, count).
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void*, int64_t) override { return -1; }
    // Decodes into `buffer` until `count` bytes are there or the data ends,
    // reading the input in blocks of `inBlock` bytes (at most the block
    // buffer). Returns count, or -3 corrupt data, -5 no progress possible
    // (input exhausted), -2 broken state.
    int Inflate(void* buffer, int64_t inBlock, int64_t count);
    // Seek(0, beginning) starts again from the start of Source; a forward
    // seek decodes and discards; anything else changes nothing. Returns
    // TotalOut.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;

protected:
    virtual void ResetInflate();
    virtual void EndInflate();
    virtual void InitInflate(rtl::ShortInt windowBits);

private:
    void SkipForward(uint64_t count);

    TZStreamRec z_;
    bool zReady_ = false;
};

// A plain copy into Target: the CRC of unencrypted entries, encryption of the
// others, the bytes-left counter, progress with the stored source as sender.
class TStoreStream : public TCustomStream {
public:
    TStoreStream(TStream32* target, const TStreamCodeParams& params, rtl::Byte crcWidth);

    int64_t Read(void*, int64_t) override { return -1; }
    // Raises EWriteError when Target takes fewer bytes.
    int64_t Write(const void* buffer, int64_t count) override;
    // Seek(0, current) gives 0; every other seek -1.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    // Stores `count` bytes of source (0: all of it from its start) in
    // 102400-byte blocks, stopping at the next block when StoreCancelRef is
    // set. A short read raises EReadError after the bytes that did arrive
    // were stored. Returns the bytes stored.
    int64_t CopyFrom(TStream32& source, int64_t count) override;
    // The whole source with the store hooks handed to it.
    int64_t StoreFrom(TStream32& source);

    TStream32* SourceRef = nullptr;
    rtl::Byte EncryptionMethod = 0;
    bool* StoreCancelRef = nullptr;
    TStreamNotify StoreProgressEvent;
};

// A sink that only keeps the CRC of what is written to it. The constructor
// runs the whole copy.
class TCalcStreamCRC : public TCustomStream {
public:
    TCalcStreamCRC(TStream32& source, TStreamNotify progressEvent, bool* cancelRef, const TStreamCodeParams& params,
                   rtl::Byte crcWidth, int64_t count);

    int64_t Read(void*, int64_t) override { return -1; }
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t, TSeekOrigin) override { return -1; }

    uint32_t CrcValue = 0;
};

// Compresses the whole of `source` into `target` and finishes the deflate
// data. For unencrypted entries `crc` receives the finished CRC-32 of the
// input; encrypted entries had theirs computed before and `crc` is left
// alone. False when the copy stopped on the cancel flag. `target` is left
// behind the compressed data.
bool DeflateStream(TStream32& source, TStream32& target, const TStreamCodeParams& params, uint32_t& crc,
                   TDeflateType deflateType, TStreamNotify progressEvent, rtl::ShortInt windowBits);

// The CRC-32 register (not complemented) over `count` bytes of `source`
// (0: all of it); `source` is left at position 0.
uint32_t CalcStreamCrc(TStream32& source, const TStreamCodeParams& params, bool* cancelRef,
                       TStreamNotify progressEvent, int64_t count);

}  // namespace vornix

#include "archiver/formats/bh/unbh.h"

#include <algorithm>

#include "archiver/codecs/inflate64.h"
#include "archiver/codecs/lzh_decode.h"
#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/reader/packed_left.h"
#include "platform/hooks.h"

namespace vornix {

namespace {

constexpr Int64 kCopyBlock = 32768;
// What the static decoder may still write once the entry's packed data has
// run out (one last block of 65535 symbols of 256 bytes); past that the data
// is damaged, whatever unpacked size the header claims.
constexpr Int64 kOutputAfterInputEnd = 65536 * 256 + 65536;
// Below this version byte the data keys start from the password again
// behind the encryption header, and stored data is not encrypted at all.
constexpr Byte kKeyedDataVersion = 3;

}  // namespace

TUnBh::TUnBh(rtl::TComponent* owner) : TUnBase(owner) {
    SeedDataKeys = std::make_unique<TSeedKeys>(ZipKeys, ZipCryptSet::Data);
    SeedHeaderKeys = std::make_unique<TSeedKeys>(ZipKeys, ZipCryptSet::Header);
}

void TUnBh::ExtractEntries(std::unique_ptr<TStream32>& stream, std::unique_ptr<TStream32>& base) {
    headers_.clear();
    passwordGivenUp_ = false;
    struct RunEnd {
        TUnBh& z;
        ~RunEnd() {
            z.headers_.clear();
            z.current_ = nullptr;
        }
    } runEnd{*this};
    if (!stream) return;
    try {
        ListEntries(*stream);
        BytesLeft = BytesTotal;
        for (const TBhHeader& h : headers_) {
            if (GetCancel()) break;
            SetEntryFacts({.method = h.Method() == bh_method::kDeflate2 ? bh_method::kDeflate : h.Method(),
                           .flags = Word(h.Flags()),
                           .packed = h.PackedSize(),
                           .unpacked = h.UnpackedSize(),
                           .crc = h.Crc(),
                           .attr = Integer(h.Attr()),
                           .date = FileDateToDateTime(Integer(h.DosDateTime()))});
            if (!SetEntryName(BhNameToUtf8(h.Name, TranslateOemChar, OemCodePage()))) {
                SkipEntryProgress(EntryInfo);
                continue;
            }
            ExtractBhEntry(*stream, base, h);
        }
    } catch (const E_RAISE&) {
        // Reported where it was raised.
    }
}

void TUnBh::ListEntries(TStream32& stream) {
    TZipTimerPause pause(&Timer);
    const TReadAt readAt = StreamReadAt(stream);
    const Int64 size = stream.Size();
    Int64 pos = ArchiveStart;
    while (!GetCancel()) {
        TBhHeader h;
        const TBhParse r = ParseBhHeader(readAt, pos, size, h);
        if (r == TBhParse::kEnd) {
            // A self-extractor with no archive behind its stub holds
            // nothing, and that is no success.
            if (pos == ArchiveStart && ArcType() == TArcType::atBhExe)
                ReportArchiveError(GetArchiveFile(), "", "0", errors::kNotAnArchive);
            break;
        }
        if (r != TBhParse::kOk) {
            ReportArchiveError(GetArchiveFile(), "", "0", errors::kNotAnArchive);
            break;
        }
        pos = h.Next;
        const String name = BhNameToUtf8(h.Name, TranslateOemChar, OemCodePage());
        if (!IsEntrySelected(name, FileSpec, RecurseDirs, ExcludeSpec)) continue;
        headers_.push_back(h);
        PackedTotal += Int64(h.PackedSize()) - (h.Encrypted() ? 12 : 0);
        BytesTotal += h.UnpackedSize();
        if (h.DosDateTime() > rtl::Cardinal(MaxFileDate)) MaxFileDate = Integer(h.DosDateTime());
    }
}

bool TUnBh::CheckPassword(std::span<uint8_t, 2 * ZipCryptHeaderSize> header) {
    if (!current_) return false;
    return CheckZipCryptHeader(ZipCryptKeys(ZipCryptSet::Data), header, current_->Flags(), current_->Crc(), Password,
                               current_->DosDateTime() & 0xFFFF);
}

bool TUnBh::ExtractBhEntry(TStream32& stream, std::unique_ptr<TStream32>& base, const TBhHeader& h) {
    const bool encrypted = h.Encrypted();
    EntryEncrypted = encrypted;
    DecryptFailed = false;
    TEntryJob job;
    job.folder = h.IsFolder();
    job.attr = Integer(h.Attr());
    job.dosDate = Integer(h.DosDateTime());
    job.crcWidth = 32;
    job.storedCrc = h.Crc();
    job.refusal = [&]() -> Integer {
        // The password is found before the output is opened: a wrong one
        // never touches an existing file.
        if (encrypted) {
            bool found = false;
            if (!passwordGivenUp_ && stream.Seek(h.DataStart, TSeekOrigin::soBeginning) == h.DataStart) {
                current_ = &h;
                found = GetValidPassword(&stream);
                current_ = nullptr;
            }
            if (!found) {
                passwordGivenUp_ = true;
                DecryptFailed = true;
                return kRefuseQuietly;
            }
            if (h.Version() < kKeyedDataVersion) InitZipCryptKeys(ZipCryptKeys(ZipCryptSet::Data), Password);
        }
        const Byte method = h.Method();
        if (method != bh_method::kStored && method != bh_method::kFuse1 && method != bh_method::kDeflate2 &&
            method != bh_method::kFuse3 && method != bh_method::kDeflate)
            return errors::kUnsupportedMethod;
        return 0;
    };
    job.decode = [&](TStream32* out) { return EntryStatusOk(DecodeEntryData(stream, out, h)); };
    RunEntry(base, job);
    return EntryPassed();
}

int TUnBh::DecodeEntryData(TStream32& stream, TStream32* out, const TBhHeader& h) {
    const Int64 header = h.Encrypted() ? Int64(ZipCryptHeaderSize) : 0;
    const Int64 start = h.DataStart + header;
    if (stream.Seek(start, TSeekOrigin::soBeginning) != start) return kEntryInputEnded;
    Int64 left = Int64(h.PackedSize()) - header;
    bool inputEnded = false;
    Int64 afterEnd = 0;
    EntryDecodeCallbacks cb = EntryCallbacks();
    cb.read = [this, &stream, &left, &inputEnded](uint8_t* buf, uint32_t count, bool decrypt) -> uint32_t {
        const Integer want = Integer(std::min<Int64>(left, Int64(count)));
        const Integer n = want > 0 ? ReadProc(&stream, buf, decrypt, 0, want) : 0;
        if (n <= 0) {
            inputEnded = true;
            return 0;
        }
        left -= n;
        return uint32_t(n);
    };
    // Nothing is written past the declared size (the inflater stops at the
    // stream's end, not at the size): the short write ends the decode.
    Int64 room = h.UnpackedSize();
    bool overrun = false;
    cb.write = [this, out, &inputEnded, &afterEnd, &room, &overrun](const uint8_t* buf, uint32_t count) -> uint32_t {
        if (inputEnded && (afterEnd += count) > kOutputAfterInputEnd) return 0;
        const uint32_t take = uint32_t(std::min<Int64>(room, Int64(count)));
        if (take < count) overrun = true;
        const Integer n = take > 0 ? WriteProc(out, const_cast<uint8_t*>(buf), false, 32, Integer(take), 1) : 0;
        if (n > 0) room -= n;
        return n > 0 ? uint32_t(n) : 0;
    };
    EntryRecord rec;
    rec.Flags = h.Encrypted() ? 1 : 0;
    rec.PackedSize = left;
    rec.UnpackedSize = h.UnpackedSize();
    int status = kEntryOk;
    switch (h.Method()) {
        case bh_method::kStored: {
            // Old versions keep stored data unencrypted.
            const bool decrypt = h.Encrypted() && h.Version() >= kKeyedDataVersion;
            // Stored data is its own unpacked form: sizes that disagree mean
            // a damaged or forged header.
            if (left != h.UnpackedSize()) return kEntryPackedLeft;
            std::vector<uint8_t> buf(size_t(std::clamp<Int64>(h.UnpackedSize(), 1, kCopyBlock)));
            Int64 remaining = h.UnpackedSize(), done = 0;
            while (remaining > 0) {
                if (GetCancel()) return kEntryCancelled;
                const uint32_t got =
                    cb.read(buf.data(), uint32_t(std::min<Int64>(remaining, Int64(buf.size()))), decrypt);
                if (got == 0) return kEntryInputEnded;
                const uint32_t put = cb.write(buf.data(), got);
                BytesLeft -= got;
                remaining -= got;
                done += got;
                ReportProgress(done, h.UnpackedSize(), BytesTotal);
                platform::ProcessMessages();
                if (put < got) return kEntryWriteFailed;
            }
            return kEntryOk;
        }
        case bh_method::kFuse1:
        case bh_method::kFuse3: {
            rec.PackedSize = left + 1;
            const StaticLzhParams params = StaticLzhCallerParams(
                h.Method() == bh_method::kFuse1 ? StaticLzhCaller::Bh1 : StaticLzhCaller::Bh3, h.Encrypted());
            DecodeStaticLzhEntry(params, cb, rec, &status);
            break;
        }
        default:
            // Methods 2 and 8: raw deflate with a 32 KiB window.
            rec.UseDeflate64 = false;
            Inflate64Entry(cb, rec, &status);
            break;
    }
    // The declared size was produced with packed data never read, or the
    // stream goes on past it: the header's size and CRC describe a prefix
    // of a longer stream.
    if (overrun || (status == kEntryOk && PackedDataLeftOver(left))) return kEntryPackedLeft;
    return status;
}

}  // namespace vornix

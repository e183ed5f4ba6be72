#include "archiver/formats/lha/unlha.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "archiver/codecs/lzh_decode.h"
#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/reader/packed_left.h"
#include "platform/hooks.h"

namespace vornix {

namespace {

constexpr Integer kAttrFolder = 0x10;
constexpr Int64 kCopyBlock = 64 * 1024;
// What a decoder may still write once the entry's packed data has run out:
// the bits it holds then can give at most one last block of 65535 symbols
// of 256 bytes each. Past that the data is damaged, whatever unpacked size
// the header claims, and decoding on would only spin through zero bits.
constexpr Int64 kOutputAfterInputEnd = 65536 * 256 + 65536;
// The same for -lh1-, whose every symbol takes at least one bit: the at most
// 56 bits held when the input runs dry give at most 56 matches of 60 bytes,
// and the bytes decoded before come in blocks of 32 KiB. Each of its symbols
// costs a walk through an adaptive tree, so the general bound above would
// let a few header bytes claiming a huge size buy seconds of work.
constexpr Int64 kLh1OutputAfterInputEnd = 65536;

bool LhaIsSelfExtractor(TArcType t) { return t == TArcType::atLhaExe || t == TArcType::atLzhExe; }

// Folder entries keep their attribute byte and gain the folder bit.
Integer LhaEntryAttr(const TLhaHeader& h) {
    return Integer(h.Attr) | (h.IsFolderEntry() && !h.IsUnixLink() ? kAttrFolder : 0);
}

// The entry's name as listed, selected and extracted; a Unix link stores
// "name|target" and is known by its name alone.
String LhaEntryName(const TLhaHeader& h, bool translate, int codePage, String* target = nullptr) {
    if (!h.IsUnixLink()) return LhaNameToUtf8(h.StoredName(), translate && !h.IsFolderEntry(), codePage);
    TLhaHeader named = h;
    const size_t bar = h.BaseName.find('|');
    named.BaseName = h.BaseName.substr(0, bar);
    if (target) {
        // Some writers turn the target's separators into LHA's 0xFF too.
        *target = bar == std::string::npos ? String() : LhaNameToUtf8(h.BaseName.substr(bar + 1), false, 0);
        std::replace(target->begin(), target->end(), '\xff', '/');
    }
    return LhaNameToUtf8(named.StoredName(), false, codePage);
}

}  // namespace

void TUnLha::ExtractEntries(std::unique_ptr<TStream32>& stream, std::unique_ptr<TStream32>& base) {
    if (!stream) return;
    ExtractWalked(
        headers_, [&] {
            ListEntries(*stream);
            return true;
        },
        [&](const TLhaHeader& h) {
            SetEntryFacts({.method = rtl::Cardinal(Byte(h.MethodChar())),
                           .packed = h.PackedSize,
                           .unpacked = h.UnpackedSize,
                           .crc = h.Crc,
                           .attr = LhaEntryAttr(h),
                           .date = FileDateToDateTime(Integer(h.DosDateTime()))});
            if (h.HasUnixMode) EntryUnixMode = h.UnixMode & 0777;
            else EntryUnixMode.reset();
            // Folder names are taken as they are; file names may be OEM text.
            String target;
            const String name = LhaEntryName(h, TranslateOemChar, OemCodePage(), &target);
            if (!SetEntryName(name)) {
                SkipEntryProgress(EntryInfo);
                return;
            }
            if (h.IsUnixLink()) ExtractLinkEntry(false, target);
            else ExtractLhaEntry(*stream, base, h);
        });
}

void TUnLha::ListEntries(TStream32& stream) {
    const TReadAt readAt = StreamReadAt(stream);
    const Int64 size = stream.Size();
    Int64 pos = ArchiveStart;
    int walked = 0;
    while (!GetCancel()) {
        TLhaHeader h;
        const TLhaParse r = ParseLhaHeader(readAt, pos, size, h);
        if (r == TLhaParse::kEnd) {
            // A self-extractor without an archive behind its stub is no
            // archive at all, never an empty one.
            if (walked == 0 && LhaIsSelfExtractor(ArcType())) ReportArchiveError(GetArchiveFile(), "", "0", errors::kNotAnArchive);
            break;
        }
        if (r != TLhaParse::kOk && r != TLhaParse::kBadHeaderCrc) {
            ReportArchiveError(GetArchiveFile(), "", "0", errors::kNotAnArchive);
            break;
        }
        ++walked;
        // Every step moves forward: Next lies behind the header.
        pos = h.Next;
        const String name = LhaEntryName(h, TranslateOemChar, OemCodePage());
        if (!IsEntrySelected(name, FileSpec, RecurseDirs, ExcludeSpec)) continue;
        if (r == TLhaParse::kBadHeaderCrc) {
            // Its fields cannot be trusted; the headers around it can.
            ReportArchiveError(name, "", "0", errors::kNotAnArchive);
            continue;
        }
        headers_.push_back(h);
        PackedTotal += h.PackedSize;
        BytesTotal += h.UnpackedSize;
        const Integer dos = Integer(h.DosDateTime());
        if (rtl::Cardinal(dos) > rtl::Cardinal(MaxFileDate)) MaxFileDate = dos;
    }
}

bool TUnLha::ExtractLhaEntry(TStream32& stream, std::unique_ptr<TStream32>& base, const TLhaHeader& h) {
    TEntryJob job;
    job.folder = h.IsFolderEntry();
    job.attr = LhaEntryAttr(h);
    job.dosDate = Integer(h.DosDateTime());
    job.crcWidth = 16;
    job.storedCrc = h.Crc;
    job.refusal = [&h] { return LhaMethodDecodable(h) ? 0 : errors::kUnsupportedMethod; };
    job.decode = [&](TStream32* out) { return EntryStatusOk(DecodeEntryData(stream, out, h)); };
    RunEntry(base, job);
    return EntryPassed();
}

int TUnLha::DecodeEntryData(TStream32& stream, TStream32* out, const TLhaHeader& h) {
    if (stream.Seek(h.DataStart, TSeekOrigin::soBeginning) != h.DataStart) return kEntryInputEnded;
    // The decoders see this entry's data bytes and nothing behind them.
    Int64 left = h.PackedSize;
    bool inputEnded = false;
    Int64 afterEnd = 0;
    const std::string id(h.Method, 5);
    const Int64 afterEndLimit = id == "-lh1-" ? kLh1OutputAfterInputEnd : kOutputAfterInputEnd;
    EntryDecodeCallbacks cb = EntryCallbacks();
    cb.read = [this, &stream, &left, &inputEnded](uint8_t* buf, uint32_t count, bool) -> uint32_t {
        const Integer want = Integer(std::min<Int64>(left, Int64(count)));
        const Integer n = want > 0 ? ReadProc(&stream, buf, false, 0, want) : 0;
        if (n <= 0) {
            inputEnded = true;
            return 0;
        }
        left -= n;
        return uint32_t(n);
    };
    cb.write = [this, out, &inputEnded, &afterEnd, afterEndLimit](const uint8_t* buf, uint32_t count) -> uint32_t {
        if (inputEnded && (afterEnd += count) > afterEndLimit) return 0;
        const Integer n = WriteProc(out, const_cast<uint8_t*>(buf), false, 16, Integer(count), 1);
        return n > 0 ? uint32_t(n) : 0;
    };
    EntryRecord rec;
    // One byte more than there is: a decoder stops asking for input once it
    // has the packed size, and this way its last request tells the read
    // callback (which hands over the real bytes only) that it has run dry.
    rec.PackedSize = h.PackedSize + 1;
    rec.UnpackedSize = h.UnpackedSize;

    int status = kEntryOk;
    if (id == "-lh0-" || id == "-lz4-") {
        // Stored data is its own unpacked form: sizes that disagree mean a
        // damaged or forged header.
        if (h.PackedSize != h.UnpackedSize) return kEntryPackedLeft;
        // Stored: the unpacked size is what is copied; data that ends
        // early fails the entry.
        std::vector<uint8_t> buf(size_t(std::clamp<Int64>(h.UnpackedSize, 1, kCopyBlock)));
        Int64 remaining = h.UnpackedSize, done = 0;
        while (remaining > 0) {
            if (GetCancel()) return kEntryCancelled;
            const uint32_t got = cb.read(buf.data(), uint32_t(std::min<Int64>(remaining, Int64(buf.size()))), false);
            if (got == 0) return kEntryInputEnded;
            const uint32_t written = cb.write(buf.data(), got);
            BytesLeft -= got;
            remaining -= got;
            done += got;
            ReportProgress(done, h.UnpackedSize, BytesTotal);
            platform::ProcessMessages();
            if (written < got) return kEntryWriteFailed;
        }
        return kEntryOk;
    }
    if (id == "-lh1-") {
        DecodeLh1Entry(cb, rec, &status);
    } else {
        const StaticLzhCaller callers[] = {StaticLzhCaller::Lh4, StaticLzhCaller::Lh5, StaticLzhCaller::Lh6,
                                           StaticLzhCaller::Lh7};
        const StaticLzhParams params = StaticLzhCallerParams(callers[h.MethodChar() - '4']);
        DecodeStaticLzhEntry(params, cb, rec, &status);
    }
    // The declared size was produced with packed data never read: the
    // header's size and CRC describe a prefix of a longer stream.
    if (status == kEntryOk && PackedDataLeftOver(left)) return kEntryPackedLeft;
    return status;
}

}  // namespace vornix

#include "archiver/formats/ace/unace.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <utility>

#include "archiver/codecs/ace_decode.h"
#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/reader/packed_left.h"
#include "archiver/engine/streams/file_streams.h"
#include "platform/hooks.h"

namespace vornix {

namespace {

constexpr Integer kCannotStart = 25103;  // "ACE extraction could not be started"
constexpr Int64 kCopyBlock = 32768;
// What the decoder may still write once the entry's packed data has run
// out: the last block it holds then (at most 0x7FFF symbols of at most 259
// bytes each), with room to spare. Past that the data is damaged, whatever
// unpacked size the header claims.
constexpr Int64 kOutputAfterInputEnd = Int64(0x8000) * 260 + 65536;

bool HasData(const TAceFileHeader& h) { return !h.IsFolder(); }

// ACE keeps the CRC-32 register as it stands after the data; the verdict
// compares the finished (complemented) value.
rtl::Cardinal FinishedCrc(const TAceFileHeader& h) { return h.Crc ^ 0xFFFFFFFFu; }

}  // namespace

String TUnACE::GetVolumeName(const String& archiveName, Integer number) {
    return AceVolumeName(ArcType(), VolumeLetter, archiveName, number);
}

void TUnACE::ExtractEntries(std::unique_ptr<TStream32>& stream, std::unique_ptr<TStream32>& base) {
    struct RunEnd {
        TUnACE& z;
        ~RunEnd() {
            z.items_.clear();
            z.inputs_.clear();
            z.volumes_.clear();
            z.VolumeName = z.GetArchiveFile();
        }
    } runEnd{*this};
    if (!stream) {
        // The reader base leaves opening an ACE archive to its reader.
        const String archive = GetArchiveFile();
        auto file = std::make_unique<TFileStream32>(archive, file_mode::kOpenRead | file_mode::kShareDenyWrite);
        if (file->Handle() < 0) {
            ReportArchiveError(archive, "", archive, errors::kOpenError);
            return;
        }
        ArchiveSize = file->Size();
        FirstVolumeSize = ArchiveSize;
        stream = std::move(file);
    }
    try {
        if (!PreScan(*stream)) return;
        BytesLeft = BytesTotal;
        // In a solid archive every entry up to the last one extracted is
        // decoded: each continues the dictionary of the entries before it.
        size_t lastWanted = 0;
        for (size_t k = 0; k < items_.size(); ++k)
            if (items_[k].Selected) lastWanted = k + 1;
        TAceDecoder decoder;
        decodedBefore_ = false;
        for (size_t k = 0; k < items_.size(); ++k) {
            if (GetCancel()) break;
            const TAceItem& item = items_[k];
            if (item.Selected) ExtractItem(decoder, base, item);
            else if (solidArchive_ && k < lastWanted) DecodeWithoutOutput(decoder, item);
        }
    } catch (const E_RAISE&) {
        // Reported where it was raised.
    }
}

bool TUnACE::PreScan(TStream32& stream) {
    items_.clear();
    inputs_.clear();
    volumes_.clear();
    solidArchive_ = false;
    // The run starts without a volume number; an ACE set counts from its name.
    SetupVolumeNumbering();
    std::set<std::pair<dev_t, ino_t>> seen{FileIdentity(GetArchiveFile())};
    TStream32* current = &stream;
    String name = GetArchiveFile();
    Int64 start = ArchiveStart;
    for (;;) {
        TAceVolumeWalk walk;
        WalkAceVolume(StreamReadAt(*current), start, current->Size(), walk);
        const bool firstVolume = inputs_.empty();
        if (firstVolume) {
            if (walk.Error == errors::kNotAnArchive) {
                ReportArchiveError(GetArchiveFile(), "", VolumeName, errors::kNotAnArchive);
                return false;
            }
            host_ = walk.Main.Host;
            solidArchive_ = walk.Main.Solid();
        } else if (walk.Entries.empty() || !walk.Entries.front().ContinuedFromPrevious() || items_.empty() ||
                   walk.Entries.front().Name != items_.back().First.Name) {
            // Not the volume that goes on with the entry the last one left open.
            ReportArchiveError(name, "", GetArchiveFile(), errors::kBrokenChain);
            break;
        }
        if (walk.Error != 0) ReportArchiveError(name, "", VolumeName, walk.Error);
        inputs_.push_back(current);
        AddVolumeEntries(walk, inputs_.size() - 1);
        if (!walk.MoreVolumes || GetCancel()) break;

        if (!OnNextVolume) {
            ReportRequiredEvent("OnNextVolume");
            break;
        }
        // A refused volume ends the set, not the run: what lies in the
        // volumes at hand is still extracted.
        auto file = OpenNextSetVolume(name, seen);
        if (!file) break;
        current = file.get();
        volumes_.push_back(std::move(file));
        start = 0;
    }
    for (TAceItem& item : items_) {
        if (item.Continues) item.Complete = false;
        if (item.First.Solid()) solidArchive_ = true;
        item.Selected = IsEntrySelected(item.Name, FileSpec, RecurseDirs, ExcludeSpec);
        if (!item.Selected || item.First.IsFolder()) continue;
        PackedTotal += item.PackedTotal;
        BytesTotal += item.First.UnpackedSize;
        const Integer dos = Integer(item.First.DosDateTime);
        if (rtl::Cardinal(dos) > rtl::Cardinal(MaxFileDate)) MaxFileDate = dos;
    }
    return !items_.empty();
}

void TUnACE::AddVolumeEntries(const TAceVolumeWalk& walk, size_t volume) {
    for (const TAceFileHeader& e : walk.Entries) {
        const TAcePart part{volume, e.DataStart, Int64(e.PackedSize)};
        if (e.ContinuedFromPrevious()) {
            // The next part of the entry the volume before left open; a part
            // whose beginning lies in a volume we do not have is no entry.
            if (!items_.empty() && items_.back().Continues && items_.back().First.Name == e.Name) {
                TAceItem& item = items_.back();
                item.Parts.push_back(part);
                item.PackedTotal += e.PackedSize;
                item.Continues = e.ContinuesOnNext();
            }
            continue;
        }
        TAceItem item;
        item.First = e;
        item.Parts.push_back(part);
        item.PackedTotal = e.PackedSize;
        item.Continues = e.ContinuesOnNext();
        item.Name = AceNameToUtf8(e.Name, host_, TranslateOemChar, OemCodePage());
        items_.push_back(std::move(item));
    }
}

Integer TUnACE::Refusal(const TAceItem& item) const {
    const TAceFileHeader& h = item.First;
    if (h.Encrypted()) return errors::kUnsupportedCipher;
    switch (h.CompressionType()) {
        case kAceStored:
            // Copied here, except in a solid archive, where the decoder
            // takes it into a dictionary of the entry's size.
            return solidArchive_ && h.DictionaryBits() > kAceMaxDictionaryBits ? kCannotStart : 0;
        case kAceLz77:
        case kAceBlocked:
            // Checked before the decoder sizes its dictionary by it.
            return h.DictionaryBits() > kAceMaxDictionaryBits ? kCannotStart : 0;
        default:
            return errors::kUnsupportedMethod;
    }
}

void TUnACE::ExtractItem(TAceDecoder& decoder, std::unique_ptr<TStream32>& base, const TAceItem& item) {
    const TAceFileHeader& h = item.First;
    const Integer attr = AceDosAttr(h, host_);
    const Integer dosDate = Integer(h.DosDateTime);
    SetEntryFacts({.method = h.Quality(),
                   .flags = Word(h.Encrypted() ? 1 : 0),
                   .packed = item.PackedTotal,
                   .unpacked = Int64(h.UnpackedSize),
                   .crc = h.Crc,
                   .attr = attr,
                   .date = FileDateToDateTime(dosDate)});
    EntryEncrypted = h.Encrypted();
    DecryptFailed = false;
    // An entry not written still feeds the dictionary of a solid archive.
    auto skip = [&] {
        SkipEntryProgress(EntryInfo);
        if (solidArchive_) DecodeWithoutOutput(decoder, item);
    };
    if (!SetEntryName(item.Name)) return skip();
    TEntryJob job;
    job.folder = h.IsFolder();
    job.attr = attr;
    job.dosDate = dosDate;
    // A folder keeps no checksum.
    job.crcWidth = h.IsFolder() ? 0 : 32;
    job.storedCrc = h.IsFolder() ? 0 : FinishedCrc(h);
    job.refusal = [&]() -> Integer {
        // An entry whose last parts were not granted fails without a word
        // more (the missing volume was reported, or refused by the user).
        const Integer refusal = Refusal(item);
        if (refusal != 0) return refusal;
        return item.Complete ? 0 : kRefuseQuietly;
    };
    job.decode = [&](TStream32* out) {
        const auto write = [this, out](const uint8_t* buf, uint32_t count) -> uint32_t {
            const Integer n = WriteProc(out, const_cast<uint8_t*>(buf), false, 32, Integer(count), 1);
            return n > 0 ? uint32_t(n) : 0;
        };
        const int status = DecodeItem(decoder, item, write, true);
        if (status == kEntryUnsupportedMode)
            ReportArchiveError(CurrentEntryName(), "", VolumeName, errors::kUnsupportedMethod);
        return EntryStatusOk(status);
    };
    switch (RunEntry(base, job)) {
        case TEntryStep::Skipped: return skip();
        case TEntryStep::NotOpened:
            if (solidArchive_) DecodeWithoutOutput(decoder, item);
            return;
        default: return;
    }
}

void TUnACE::DecodeWithoutOutput(TAceDecoder& decoder, const TAceItem& item) {
    const TAceFileHeader& h = item.First;
    if (!HasData(h) || Refusal(item) != 0 || !item.Complete) return;
    const auto discard = [](const uint8_t*, uint32_t count) -> uint32_t { return count; };
    DecodeItem(decoder, item, discard, false);
}

int TUnACE::DecodeItem(TAceDecoder& decoder, const TAceItem& item,
                       const std::function<uint32_t(const uint8_t*, uint32_t)>& write, bool output) {
    const TAceFileHeader& h = item.First;
    // The parts one after another, each from its own volume; the decoder
    // sees the entry's bytes and nothing behind them.
    size_t part = 0;
    Int64 partLeft = 0;
    TStream32* in = nullptr;
    auto openPart = [&](size_t k) {
        const TAcePart& p = item.Parts[k];
        in = inputs_[p.Volume];
        partLeft = in->Seek(p.DataStart, TSeekOrigin::soBeginning) == p.DataStart ? p.PackedSize : 0;
    };
    openPart(0);
    bool inputEnded = false;
    Int64 afterEnd = 0;
    Int64 scratchLeft = 0;
    uint32_t scratchCrc = 0xFFFFFFFFu;
    EntryDecodeCallbacks cb = EntryCallbacks();
    if (!output) {
        cb.progress = nullptr;
        cb.bytesLeft = &scratchLeft;
        cb.crc = &scratchCrc;
    }
    // Once every packed byte has been handed over (or the volume ended
    // first), only what the decoder holds may still come out.
    Int64 packedRead = 0;
    cb.read = [&](uint8_t* buf, uint32_t count, bool) -> uint32_t {
        uint32_t done = 0;
        while (done < count) {
            if (partLeft <= 0) {
                if (part + 1 >= item.Parts.size()) break;
                openPart(++part);
                continue;
            }
            const Integer want = Integer(std::min<Int64>(partLeft, Int64(count - done)));
            const Integer n = ReadProc(in, buf + done, false, 0, want);
            if (n <= 0) break;
            partLeft -= n;
            done += uint32_t(n);
        }
        packedRead += done;
        if (done < count || packedRead >= item.PackedTotal) inputEnded = true;
        return done;
    };
    cb.write = [&write, &inputEnded, &afterEnd](const uint8_t* buf, uint32_t count) -> uint32_t {
        if (inputEnded && (afterEnd += count) > kOutputAfterInputEnd) return 0;
        return write(buf, count);
    };

    // Stored data is copied here, unless the entry belongs to a solid
    // archive: then its bytes join the decoder's dictionary on the way.
    if (h.CompressionType() == kAceStored && !solidArchive_) {
        // Stored data is its own unpacked form: sizes that disagree mean a
        // damaged or forged header.
        if (item.PackedTotal != h.UnpackedSize) return kEntryPackedLeft;
        std::vector<uint8_t> buf(size_t(std::clamp<Int64>(h.UnpackedSize, 1, kCopyBlock)));
        Int64 remaining = h.UnpackedSize, done = 0;
        while (remaining > 0) {
            if (GetCancel()) return kEntryCancelled;
            const uint32_t got = cb.read(buf.data(), uint32_t(std::min<Int64>(remaining, Int64(buf.size()))), false);
            if (got == 0) return kEntryInputEnded;
            const uint32_t put = write(buf.data(), got);
            remaining -= got;
            done += got;
            if (output) {
                BytesLeft -= got;
                ReportProgress(done, h.UnpackedSize, BytesTotal);
                platform::ProcessMessages();
            }
            if (put < got) return kEntryWriteFailed;
        }
        return kEntryOk;
    }
    EntryRecord rec;
    rec.PackedSize = item.PackedTotal;
    rec.UnpackedSize = h.UnpackedSize;
    const bool solid = h.Solid() && decodedBefore_;
    decodedBefore_ = true;
    int status = kEntryOk;
    decoder.DecodeEntry(cb, rec, TAceCompression(h.CompressionType()), h.DictionaryBits(), solid, &status);
    // The declared size was produced with packed data never read: the
    // header's size and CRC describe a prefix of a longer stream.
    if (status == kEntryOk && PackedDataLeftOver(item.PackedTotal - packedRead)) return kEntryPackedLeft;
    return status;
}

}  // namespace vornix

#include "archiver/formats/rar/unrar.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <utility>

#include "archiver/engine/component/arc_time.h"
#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/detect/volume_names.h"
#include "archiver/engine/streams/file_streams.h"
#include "platform/hooks.h"

namespace vornix {

namespace {

constexpr Integer kUnknownFileType = 25328;  // "Unknown file type": links are never made
constexpr Integer kVolumeOutOfSequence = 25446;  // "Volume is out of sequence"
// Every entry the layer's data sink hands over is at most this much at a
// time to the output routines.
constexpr size_t kSinkPiece = 1 << 20;
// Each reopening walks the set again up to the next entry: past this many
// failed entries the rest are left, so a set of many bad entries stays
// bounded in time.
constexpr int kMaxReopens = 64;

}  // namespace

void TUnRar::ExtractEntries(std::unique_ptr<TStream32>& stream, std::unique_ptr<TStream32>& base) {
    struct RunEnd {
        TUnRar& z;
        ~RunEnd() {
            z.items_.clear();
            z.inputs_.clear();
            z.volumes_.clear();
        }
    } runEnd{*this};
    if (!stream) return;
    try {
        if (!PreScan(*stream)) return;
        TRarLayer layer;
        int code = layer.Open(inputs_);
        if (code != rar_code::kOk) {
            ReportArchiveError(GetArchiveFile(), "", VolumeName,
                               code == rar_code::kBadArchive ? errors::kNotAnArchive : RarCodeToEngineError(code));
            return;
        }
        BytesLeft = BytesTotal;
        bool first = true;
        // After an entry the library failed on, its state is not to be
        // trusted: the set is opened again and walked up to the next entry,
        // so one bad entry costs only itself.
        bool reopen = false;
        int reopens = 0;
        for (size_t k = 0; k < items_.size(); ++k) {
            const TRarItem& item = items_[k];
            if (GetCancel()) break;
            // The layer would need the volume that was not granted: the
            // entries of the volumes at hand are done.
            if (!item.Complete) break;
            // A compressed entry declaring a window above our cap: the
            // library would allocate it even to read the header, so the
            // run ends before it.
            if (item.First.Method == 0xFF) {
                ReportArchiveError(item.Name, "", VolumeName, errors::kUnsupportedMethod);
                break;
            }
            if (reopen && (++reopens > kMaxReopens || !ReopenAt(layer, k))) break;
            reopen = false;
            TRarLayerHeader h;
            code = layer.ReadHeader(h);
            if (code != rar_code::kOk) {
                // Our walk found the entries: a first header the library
                // cannot read is its limit, not a file that is no archive.
                ReportArchiveError(GetArchiveFile(), "", VolumeName,
                                   first ? errors::kBadBlock : RarCodeToEngineError(code));
                break;
            }
            first = false;
            // The layer and our walk must be at the same entry (a link's
            // size is its target's length to us and nothing to the layer).
            const bool link = item.First.Link || h.Link;
            if (!item.First.Folder && !link && h.UnpackedSize >= 0 && h.UnpackedSize != item.First.UnpackedSize) {
                ReportArchiveError(item.Name, "", VolumeName, errors::kBadBlock);
                break;
            }
            if (!item.Selected) {
                code = layer.ProcessFile(TRarOperation::Skip, {});
            } else {
                TRarItem withLibrary = item;
                withLibrary.First.Encrypted = item.First.Encrypted || h.Encrypted;
                withLibrary.First.Link = link;
                withLibrary.HardLink = h.HardLink;
                withLibrary.LinkTarget = h.LinkTarget;
                if (h.HardLink) std::replace(withLibrary.LinkTarget.begin(), withLibrary.LinkTarget.end(), '\\', '/');
                ExtractItem(layer, base, withLibrary, code);
            }
            if (code != rar_code::kOk) reopen = true;
        }
    } catch (const E_RAISE&) {
        // Reported where it was raised.
    }
}

bool TUnRar::ReopenAt(TRarLayer& layer, size_t index) {
    layer.Close();
    if (layer.Open(inputs_) != rar_code::kOk) return false;
    for (size_t k = 0; k < index; ++k) {
        // Entries the walk could not hand over end the way there.
        if (!items_[k].Complete || items_[k].First.Method == 0xFF) return false;
        TRarLayerHeader h;
        if (layer.ReadHeader(h) != rar_code::kOk) return false;
        if (layer.ProcessFile(TRarOperation::Skip, {}) != rar_code::kOk) {
            // The entry after a bad one cannot be reached; it fails too.
            ReportArchiveError(items_[index].Name, "", VolumeName, errors::kBadBlock);
            return false;
        }
    }
    return true;
}

std::unique_ptr<TFileStream32> TUnRar::OpenFirstVolume(const String& name, TRarVersion version) {
    for (const std::string& candidate : FirstRarVolumeNames(name)) {
        if (candidate == name) continue;
        auto file = std::make_unique<TFileStream32>(candidate, file_mode::kOpenRead | file_mode::kShareDenyWrite);
        if (file->Handle() < 0) continue;
        TRarVolumeWalk walk;
        WalkRarVolume(StreamReadAt(*file), 0, file->Size(), walk);
        if (walk.Error == 0 && walk.VolumeFlag && walk.Version == version && !IsLaterRarVolume(walk, candidate)) {
            firstVolumeName_ = candidate;
            return file;
        }
    }
    return nullptr;
}

bool TUnRar::PreScan(TStream32& stream) {
    items_.clear();
    inputs_.clear();
    volumes_.clear();
    // The run starts without a volume number; a RAR set counts from its name.
    SetupVolumeNumbering();
    std::set<std::pair<dev_t, ino_t>> seen{FileIdentity(GetArchiveFile())};
    TStream32* current = &stream;
    String name = GetArchiveFile();
    Int64 start = ArchiveStart;
    for (;;) {
        TRarVolumeWalk walk;
        WalkRarVolume(StreamReadAt(*current), start, current->Size(), walk);
        const bool firstVolume = inputs_.empty();
        if (firstVolume && walk.Error == 0 && !walk.HeadersEncrypted && IsLaterRarVolume(walk, name)) {
            // Opened at a later volume: the set is read from its first one
            // when that lies beside it, else nothing of it can be.
            auto file = volumes_.empty() ? OpenFirstVolume(name, walk.Version) : nullptr;
            if (!file) {
                ReportArchiveError(GetArchiveFile(), "", VolumeName, kVolumeOutOfSequence);
                return false;
            }
            name = firstVolumeName_;
            VolumeName = name;
            seen = {FileIdentity(name)};
            const TVolumeStart numbering = VolumeStartFor(ArcType(), name);
            VolumeLetter = numbering.Letter;
            *VolumeCounter = numbering.Counter;
            current = file.get();
            volumes_.push_back(std::move(file));
            start = 0;
            continue;
        }
        if (firstVolume) {
            version_ = walk.Version;
        } else if (walk.Version != version_ || (walk.Error != 0 && walk.Entries.empty())) {
            ReportArchiveError(name, "", GetArchiveFile(), errors::kBrokenChain);
            break;
        }
        if (walk.HeadersEncrypted) {
            ReportArchiveError(firstVolume ? GetArchiveFile() : name, "", VolumeName, errors::kUnsupportedCipher);
            if (firstVolume) return false;
            break;
        }
        if (walk.Error != 0) {
            ReportArchiveError(name, "", VolumeName, walk.Error);
            if (walk.Entries.empty() && firstVolume) return false;
        }
        inputs_.push_back({current, start});
        std::vector<std::string> libraryNames;
        if (std::any_of(walk.Entries.begin(), walk.Entries.end(), [](const auto& e) { return e.UnicodeName; }))
            libraryNames = RarLibraryNames(*current, start);
        AddVolumeEntries(walk, libraryNames);
        if (!walk.MoreVolumes || walk.Error != 0) break;

        // A refused volume ends the set, not the run: what lies in the
        // volumes at hand is still extracted.
        auto file = OpenNextSetVolume(name, seen);
        if (!file) break;
        current = file.get();
        volumes_.push_back(std::move(file));
        start = 0;
    }
    for (TRarItem& item : items_) {
        if (item.Continues) item.Complete = false;
        item.Selected = IsEntrySelected(item.Name, FileSpec, RecurseDirs, ExcludeSpec);
        if (!item.Selected || item.First.Folder) continue;
        PackedTotal += item.PackedTotal;
        BytesTotal += item.First.UnpackedSize;
        const Integer dos = RarEntryDosTime(item.First, version_);
        if (rtl::Cardinal(dos) > rtl::Cardinal(MaxFileDate)) MaxFileDate = dos;
    }
    return !items_.empty();
}

void TUnRar::AddVolumeEntries(const TRarVolumeWalk& walk, const std::vector<std::string>& libraryNames) {
    const bool useLibraryNames = libraryNames.size() == walk.Entries.size();
    for (size_t k = 0; k < walk.Entries.size(); ++k) {
        const TRarBlockEntry& e = walk.Entries[k];
        if (e.ContinuedFrom && !items_.empty() && items_.back().Continues) {
            TRarItem& item = items_.back();
            item.PackedTotal += e.PackedSize;
            item.FinalCrc = e.Crc;
            item.HasCrc = e.HasCrc;
            item.Continues = e.ContinuesIn;
            continue;
        }
        TRarItem item;
        item.First = e;
        item.PackedTotal = e.PackedSize;
        item.FinalCrc = e.Crc;
        item.HasCrc = e.HasCrc;
        item.Continues = e.ContinuesIn;
        // A part whose beginning lies in a volume we do not have.
        item.Complete = !e.ContinuedFrom;
        item.Name = e.UnicodeName && useLibraryNames ? libraryNames[k]
                                                     : RarNameToUtf8(e, version_, TranslateOemChar, OemCodePage());
        items_.push_back(std::move(item));
    }
}

void TUnRar::ExtractItem(TRarLayer& layer, std::unique_ptr<TStream32>& base, const TRarItem& item, int& code) {
    const TRarBlockEntry& e = item.First;
    const Integer attr = e.EngineAttr();
    const Integer dosDate = RarEntryDosTime(e, version_);
    SetEntryFacts({.method = e.Method,
                   .flags = Word(e.Encrypted ? 1 : 0),
                   .packed = item.PackedTotal,
                   .unpacked = e.UnpackedSize,
                   .crc = item.FinalCrc,
                   .attr = attr,
                   .date = RarEntryTime(e, version_)});
    if (e.FromUnixHost(version_)) EntryUnixMode = e.Attr & 0777;
    else EntryUnixMode.reset();
    const Integer crcWidth = item.HasCrc ? 32 : 0;
    auto skip = [&] { code = layer.ProcessFile(TRarOperation::Skip, {}); };
    if (!SetEntryName(item.Name)) {
        SkipEntryProgress(EntryInfo);
        return skip();
    }
    if (e.Link && !e.Encrypted && !e.Folder && (WritesToFiles() || OutputKind == output_kind::kTest)) {
        ExtractLinkEntry(item.HardLink, item.LinkTarget);
        return skip();
    }
    TEntryJob job;
    job.folder = e.Folder;
    job.attr = attr;
    job.dosDate = dosDate;
    job.crcWidth = e.Folder ? 0 : crcWidth;
    job.storedCrc = e.Folder ? 0 : item.FinalCrc;
    job.refusal = [&e] { return e.Encrypted ? errors::kUnsupportedCipher : e.Link ? kUnknownFileType : 0; };
    // An error raised while the library hands over data ends the run.
    job.raiseEndsRun = true;
    job.decode = [&](TStream32* out) {
        Int64 done = 0;
        bool writeFailed = false;
        bool pastSize = false;
        const auto sink = [&](const uint8_t* data, size_t size) {
            // Nothing is written past the declared size (the library hands
            // over a stored entry's packed bytes whatever the header says):
            // such an entry fails with 25116 instead of filling the disk.
            if (e.UnpackedSize >= 0 && Int64(size) > e.UnpackedSize - done) {
                pastSize = true;
                return false;
            }
            while (size > 0) {
                if (GetCancel()) return false;
                const size_t piece = std::min(size, kSinkPiece);
                const Integer written = WriteProc(out, const_cast<uint8_t*>(data), false, crcWidth, Integer(piece), 1);
                BytesLeft -= Int64(piece);
                done += Int64(piece);
                ReportProgress(done, e.UnpackedSize, BytesTotal);
                platform::ProcessMessages();
                if (written < Integer(piece)) {
                    writeFailed = true;
                    return false;
                }
                data += piece;
                size -= piece;
            }
            return true;
        };
        code = layer.ProcessFile(WritesToFiles() ? TRarOperation::Extract : TRarOperation::Test, sink);
        if (code == rar_code::kOk) return true;
        if (pastSize) ReportArchiveError(CurrentEntryName(), "", VolumeName, errors::kBadBlock);
        else if (!GetCancel() && !writeFailed)
            ReportArchiveError(CurrentEntryName(), "", VolumeName, RarCodeToEngineError(code));
        return false;
    };
    if (RunEntry(base, job) != TEntryStep::Decoded) skip();
}

}  // namespace vornix

#pragma once
// A toy archive format that lives only in the tests: its descriptor, its
// lister catalogue and its reader, registered at run time. It shows that a
// format is its own folder and nothing more: the window, the command line,
// the tester and the search reach it through the registry alone.
//
// An archive: the 8-byte mark "TOYARC1\0", then per entry a 14-byte header
// (name length u16, size u32, CRC-32 u32, DOS date-time u32, little-endian),
// the name and the stored bytes; a header with a zero name length ends it.
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archiver/codecs/percent.h"
#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/reader/reader_base.h"
#include "archiver/formats/format_registry.h"
#include "archiver/formats/lister/lister.h"
#include "rtl/le.h"

namespace toyformat {

using namespace vornix;

inline constexpr char kMark[8] = {'T', 'O', 'Y', 'A', 'R', 'C', '1', '\0'};
inline constexpr Integer kHeaderSize = 14;
inline constexpr Integer kAttrArchive = 0x20;

struct TToyEntry {
    std::string name;
    Int64 dataStart = 0;
    rtl::Cardinal size = 0;
    rtl::Cardinal crc = 0;
    rtl::Cardinal dosDate = 0;
};

// The entry whose header starts at `pos`; false at the end mark or where
// the file ends inside the header, the name or the data.
template <class ReadAt>
bool ReadToyEntry(ReadAt&& readAt, Int64 pos, Int64 size, TToyEntry& e) {
    uint8_t h[kHeaderSize];
    if (pos + kHeaderSize > size || readAt(pos, h, kHeaderSize) != kHeaderSize) return false;
    const rtl::Word nameLen = rtl::GetLE16(h);
    if (nameLen == 0) return false;
    e.size = rtl::GetLE32(h + 2);
    e.crc = rtl::GetLE32(h + 6);
    e.dosDate = rtl::GetLE32(h + 10);
    e.name.assign(nameLen, '\0');
    if (readAt(pos + kHeaderSize, e.name.data(), nameLen) != nameLen) return false;
    e.dataStart = pos + kHeaderSize + nameLen;
    return e.dataStart + Int64(e.size) <= size;
}

class TToyListWalker : public TListWalker {
public:
    void LocateFirstHeader(TQuarvo& q) override {
        q.ArchiveStart = sizeof kMark;
        q.HeaderBuffer = header_;
        q.HeaderReadSize = kHeaderSize;
    }
    void ReadHeaders(TQuarvo& q) override {
        auto readAt = [&q](Int64 pos, void* b, Int64 n) { return q.ReadAt(pos, b, n); };
        if (!ReadToyEntry(readAt, q.ArchiveStart, q.ArchiveSize, e_)) return q.EndWalk();
        q.ReadPosition = e_.dataStart + e_.size;
        q.SetEntryName(e_.name);
        if (q.OnReadFile) q.OnReadFile(&q, q.EntryFileName);
        ++q.HeadersWalked;
        if (!q.EntrySelected(q.EntryFileName)) return;
        ++q.FileCount;
        q.AddTotals(e_.size, e_.size);
        q.ReportEntry();
    }
    Int64 FillEntry(TQuarvo& q) override {
        q.EntryDate = q.FileDateToDateTime(Integer(e_.dosDate));
        q.PackedSize = q.UnpackedSize = e_.size;
        q.EntryCrc = e_.crc;
        q.EntryEncrypted = false;
        q.MethodCode = 0;
        q.MethodName = q.GetMethodName(0, 0);
        q.InternalAttr = q.EntryAttr = kAttrArchive;
        q.EntryRatio = CompressRatio64(q.UnpackedSize, q.PackedSize);
        return q.ArchiveStart;
    }

private:
    uint8_t header_[kHeaderSize] = {};
    TToyEntry e_;
};

class TUnToy : public TUnBase {
public:
    explicit TUnToy(rtl::TComponent* owner = nullptr) : TUnBase(owner) {}

protected:
    void ExtractEntries(std::unique_ptr<TStream32>& stream, std::unique_ptr<TStream32>& base) override {
        if (!stream) return;
        const Int64 size = stream->Size();
        auto readAt = [&stream](Int64 pos, void* b, Int64 n) { return stream->ReadAt(pos, b, n); };
        std::vector<TToyEntry> entries;
        for (Int64 pos = sizeof kMark;;) {
            TToyEntry e;
            if (!ReadToyEntry(readAt, pos, size, e)) break;
            pos = e.dataStart + e.size;
            if (!IsEntrySelected(e.name, FileSpec, RecurseDirs, ExcludeSpec)) continue;
            BytesTotal += e.size;
            PackedTotal += e.size;
            entries.push_back(std::move(e));
        }
        BytesLeft = BytesTotal;
        try {
            for (const TToyEntry& e : entries) {
                if (GetCancel()) break;
                ExtractEntry(*stream, base, e);
            }
        } catch (const E_RAISE&) {
            // Reported where it was raised.
        }
    }

private:
    void ExtractEntry(TStream32& stream, std::unique_ptr<TStream32>& base, const TToyEntry& e) {
        EntryInfo = TEntryInfo{};
        EntryInfo.PackedSize = EntryInfo.UnpackedSize = e.size;
        EntryInfo.TotalSize = BytesTotal;
        PackedSize = UnpackedSize = e.size;
        EntryCrc = e.crc;
        EntryAttr = kAttrArchive;
        EntryDate = FileDateToDateTime(Integer(e.dosDate));
        if (!SetEntryName(e.name) || !BeginExtractEntry(false)) {
            SkipEntryProgress(EntryInfo);
            return;
        }
        BeginEntryCrc();
        if (!OpenOutput(base, EntryFileName, StoredName)) {
            if (!WritesToFiles()) ReportArchiveError(CurrentEntryName(), "", VolumeName, errors::kOpenError);
            SkipEntryProgress(EntryInfo);
            if (FileCount > 0) --FileCount;
            FailEntryCrc();
            CheckEntryCRC(32, e.crc);
            return;
        }
        try {
            ResetEntryOutput();
            if (stream.Seek(e.dataStart, TSeekOrigin::soBeginning) != e.dataStart ||
                CopyStoredData(&stream, base.get(), EntryInfo, EntryFileName, 32) != 0)
                FailEntryCrc();
        } catch (const E_RAISE&) {
            FailEntryCrc();
        } catch (...) {
            CloseOutput(base, EntryFileName, kAttrArchive, Integer(e.dosDate));
            throw;
        }
        CloseOutput(base, EntryFileName, kAttrArchive, Integer(e.dosDate));
        CheckEntryCRC(32, e.crc);
    }
};

// Registers the toy format once per process; returns the type it was given.
inline TArcType ToyType() {
    static const TArcType type = [] {
        TFormatDescriptor d;
        d.ListName = "TOY";
        d.TypeName = "TOY       ";
        d.MethodNames = {"Stored"};
        d.Recognise = [](const uint8_t* head, size_t size) {
            return size >= sizeof kMark && std::memcmp(head, kMark, sizeof kMark) == 0;
        };
        d.Walkers = {{TArcType::atNA, [] { return std::make_unique<TToyListWalker>(); }}};
        d.NewReader = [](rtl::TComponent* owner) -> TUnBase* { return new TUnToy(owner); };
        d.ReaderName = "UnTOY1";
        // Any set named stands for the type the registry gives.
        const TArcTypeSet given{TArcType::atNA};
        d.Extract = d.Test = d.Search = d.SearchOpens = given;
        return RegisterAddedFormat(std::move(d));
    }();
    return type;
}

// The bytes of a toy archive holding `files` (name, contents), each dated
// 2024-05-17 10:20:30.
inline std::string MakeToyArchive(const std::vector<std::pair<std::string, std::string>>& files,
                                  bool damageLast = false) {
    std::string out(kMark, sizeof kMark);
    auto put = [&out](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
    };
    const uint32_t dos = (uint32_t(2024 - 1980) << 25) | (5u << 21) | (17u << 16) | (10u << 11) | (20u << 5) | 15u;
    for (size_t i = 0; i < files.size(); ++i) {
        const auto& [name, data] = files[i];
        put(name.size(), 2);
        put(data.size(), 4);
        put(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())), 4);
        put(dos, 4);
        out += name;
        std::string stored = data;
        if (damageLast && i + 1 == files.size() && !stored.empty()) stored[0] = char(stored[0] ^ 0x01);
        out += stored;
    }
    out.append(size_t(kHeaderSize), '\0');
    return out;
}

}  // namespace toyformat

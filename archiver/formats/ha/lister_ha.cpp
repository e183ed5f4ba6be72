// The lister's catalogue of HA archives (there is no HA reader): one entry
// header per step. A step reads the header together with the byte in front
// of it, so the walk starts at offset 3, on the last byte of the archive's
// entry count.
//
// An entry header: the type byte (version high, method low), packed and
// unpacked sizes, CRC-32 and the Unix time, then the zero-terminated folder
// and name and the machine information (its length byte first); the packed
// data follows.
#include "archiver/codecs/percent.h"
#include "archiver/engine/component/arc_time.h"
#include "archiver/formats/lister/lister.h"
#include "archiver/formats/registered_formats.h"
#include "rtl/le.h"

namespace vornix {

namespace {

using enum TArcType;

constexpr Integer kHaRecord = 18;
constexpr Integer kAttrArchive = 32;
constexpr Int64 kHaFirstRecord = 3;

class THaListWalker : public TListWalker {
public:
    void LocateFirstHeader(TQuarvo& q) override {
        q.ArchiveStart = kHaFirstRecord;
        q.HeaderBuffer = q.HaHeader.bytes;
        q.HeaderReadSize = kHaRecord;
    }
    void ReadHeaders(TQuarvo& q) override;
    Int64 FillEntry(TQuarvo& q) override;

private:
    Int64 offset_ = 0;
};

// HA keeps folders with 0xFF between the parts.
String HaFolder(String path) {
    for (char& c : path)
        if (uint8_t(c) == 0xFF || c == '/') c = '\\';
    while (!path.empty() && path.back() == '\\') path.pop_back();
    return path;
}

void THaListWalker::ReadHeaders(TQuarvo& q) {
    offset_ = q.ArchiveStart + 1;
    String folder, name;
    q.ReadZStringAt(q.ReadPosition, folder);
    q.ReadZStringAt(q.ReadPosition, name);
    folder = HaFolder(folder);
    q.SetEntryName(folder.empty() ? name : folder + '\\' + name);
    if (q.OnReadFile) q.OnReadFile(&q, q.EntryFileName);
    uint8_t machineInfo = 0;
    if (q.ReadAt(q.ReadPosition, &machineInfo, 1) != 1) return q.EndWalk();
    const Int64 packed = q.HaHeader.U32(2);
    // The next step starts one byte in front of the next header.
    q.ReadPosition += 1 + machineInfo + packed - 1;
    if (!q.EntrySelected(q.EntryFileName)) return;
    ++q.FileCount;
    q.AddTotals(q.HaHeader.U32(6), packed);
    q.ReportEntry();
}

Int64 THaListWalker::FillEntry(TQuarvo& q) {
    const Byte type = q.HaHeader.U8(1);
    const Byte version = type >> 4;
    q.EntryDate = UnixTimeToDateTime(q.HaHeader.U32(14));
    q.VersionMadeBy = q.VersionNeeded = version;
    q.PackedSize = q.HaHeader.U32(2);
    q.UnpackedSize = q.HaHeader.U32(6);
    q.EntryCrc = q.HaHeader.U32(10);
    q.EntryEncrypted = false;
    q.MethodCode = type & 0x0F;
    q.MethodName = q.GetMethodName(q.MethodCode, 0);
    q.InternalAttr = q.EntryAttr = kAttrArchive;
    q.EntryRatio = CompressRatio64(q.UnpackedSize, q.PackedSize);
    return offset_;
}

}  // namespace

std::vector<TFormatWalker> HaListWalkers() {
    return {{atHA, [] { return std::make_unique<THaListWalker>(); }}};
}

}  // namespace vornix

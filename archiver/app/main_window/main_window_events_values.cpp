#include "archiver/app/main_window/main_window_events_values.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "archiver/engine/component/zip_common.h"
#include "archiver/engine/writer/writer_base.h"
#include "archiver/engine/zip/zip_records.h"

namespace vornix {

namespace {

// Zip and jar readers: the sizes and the DOS date-time the reader took from
// the entry's directory record (64-bit sizes already completed from the
// ZIP64 field).
TEntryValues ZipReaderValues(const TZipCommon& reader) {
    TEntryValues v;
    v.Size = reader.UnpackedSize;
    v.Packed = reader.PackedSize;
    v.Date = reader.EntryDate.Value > 0 ? reader.EntryDate : NoEntryDate();
    return v;
}

// Zip and jar writers: the local header of the entry just written. A size
// too large for its 32-bit field is in the ZIP64 field instead; the writer
// still knows the unpacked size, and the packed one is then taken as equal
// (such an entry is stored or barely compressible to need the field).
bool ZipWriterValues(TZipCommon& writer, TEntryValues& v) {
    auto* w = dynamic_cast<TCustomCClass*>(&writer);
    if (!w || !w->GetHeadPtr()) return false;
    TLocalHeaderRec h;
    std::copy_n(w->GetHeadPtr(), zip_size::kLocal, h.bytes);
    const bool wide = h.UnpackedSize() == 0xFFFFFFFFu || h.PackedSize() == 0xFFFFFFFFu;
    v.Size = wide ? writer.UnpackedSize : int64_t(h.UnpackedSize());
    v.Packed = wide ? writer.UnpackedSize : int64_t(h.PackedSize());
    const auto date = rtl::DosToDateTime(h.DosDateTime());
    v.Date = date ? *date : NoEntryDate();
    return true;
}

// Every other reader: the sizes and the date its format's header gave for
// the entry (each reader fills them as its format keeps them: a DOS
// date-time, a level-2 LHA header's or a tar header's Unix time, a tar
// header's size).
TEntryValues HeaderReaderValues(const TZipCommon& reader) {
    TEntryValues v;
    v.Size = reader.UnpackedSize;
    v.Packed = reader.PackedSize;
    v.Date = reader.EntryDate.Value > 0 ? reader.EntryDate : NoEntryDate();
    return v;
}

// LHA, BH and tar writers: the header just written, read back by the
// writer's own format (a tar header gives its size as both sizes, 64-bit
// sizes included).
bool HeaderWriterValues(TZipCommon& writer, TEntryValues& v) {
    auto* w = dynamic_cast<TCustomCClass*>(&writer);
    if (!w || !w->GetHeadPtr() || w->GetHeadSize() == 0) return false;
    const std::vector<uint8_t> header(w->GetHeadPtr(), w->GetHeadPtr() + w->GetHeadSize());
    TCompressEntryInfo info;
    w->HeaderToFileInfo(header, TCompressFileInfo{}, info);
    v.Size = info.UnpackedSize;
    v.Packed = info.PackedSize;
    const auto date = info.DosDate > 0 ? rtl::DosToDateTime(uint32_t(info.DosDate)) : std::nullopt;
    v.Date = date ? *date : NoEntryDate();
    return true;
}

struct TypeRow {
    TArcType Type;
    TEntryValues (*Reader)(const TZipCommon&);
    bool (*Writer)(TZipCommon&, TEntryValues&);
    TTotalsRule Totals;
};

// One row per type a reader or writer of the window handles. Cabinet and
// gzip writers give no per-entry sizes the totals could use (a cabinet
// compresses its folder as one stream; a gzip file is one whole file).
constexpr TypeRow kRows[] = {
    {TArcType::atZip, ZipReaderValues, ZipWriterValues, TTotalsRule::Grow},
    {TArcType::atZipExe, ZipReaderValues, ZipWriterValues, TTotalsRule::Grow},
    {TArcType::atZipDS, ZipReaderValues, ZipWriterValues, TTotalsRule::Grow},
    {TArcType::atZipMV, ZipReaderValues, ZipWriterValues, TTotalsRule::Grow},
    {TArcType::atJar, ZipReaderValues, ZipWriterValues, TTotalsRule::Grow},
    {TArcType::atJarExe, ZipReaderValues, ZipWriterValues, TTotalsRule::Grow},
    {TArcType::atLha, HeaderReaderValues, HeaderWriterValues, TTotalsRule::Grow},
    {TArcType::atLhaExe, HeaderReaderValues, HeaderWriterValues, TTotalsRule::Grow},
    {TArcType::atLzh, HeaderReaderValues, HeaderWriterValues, TTotalsRule::Grow},
    {TArcType::atLzhExe, HeaderReaderValues, HeaderWriterValues, TTotalsRule::Grow},
    {TArcType::atBh, HeaderReaderValues, HeaderWriterValues, TTotalsRule::Grow},
    {TArcType::atBhExe, HeaderReaderValues, HeaderWriterValues, TTotalsRule::Grow},
    {TArcType::atTar, HeaderReaderValues, HeaderWriterValues, TTotalsRule::Grow},
    {TArcType::atCab, HeaderReaderValues, nullptr, TTotalsRule::Zero},
    {TArcType::atGZip, HeaderReaderValues, nullptr, TTotalsRule::Zero},
    {TArcType::atAce, HeaderReaderValues, nullptr, TTotalsRule::Leave},
    {TArcType::atAceExe, HeaderReaderValues, nullptr, TTotalsRule::Leave},
    {TArcType::atArc, HeaderReaderValues, nullptr, TTotalsRule::Leave},
    {TArcType::atArcExe, HeaderReaderValues, nullptr, TTotalsRule::Leave},
    {TArcType::atArj, HeaderReaderValues, nullptr, TTotalsRule::Leave},
    {TArcType::atArjExe, HeaderReaderValues, nullptr, TTotalsRule::Leave},
    {TArcType::atRar, HeaderReaderValues, nullptr, TTotalsRule::Leave},
    {TArcType::atRarExe, HeaderReaderValues, nullptr, TTotalsRule::Leave},
    {TArcType::atZoo, HeaderReaderValues, nullptr, TTotalsRule::Leave},
};

const TypeRow* RowOf(TArcType type) {
    for (const TypeRow& r : kRows)
        if (r.Type == type) return &r;
    return nullptr;
}

}  // namespace

rtl::TDateTime NoEntryDate() { return rtl::EncodeDateTime(1980, 1, 1, 0, 0, 0); }

TEntryValues ReaderEntryValues(TArcType type, const TZipCommon& reader) {
    const TypeRow* row = RowOf(type);
    if (row && row->Reader) return row->Reader(reader);
    TEntryValues v;
    v.Date = NoEntryDate();
    return v;
}

TTotalsRule WriterEntryValues(TArcType type, TZipCommon& writer, TEntryValues& values) {
    const TypeRow* row = RowOf(type);
    if (!row) return TTotalsRule::Leave;
    if (row->Totals == TTotalsRule::Grow && !(row->Writer && row->Writer(writer, values))) return TTotalsRule::Leave;
    return row->Totals;
}

}  // namespace vornix

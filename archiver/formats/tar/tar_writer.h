#pragma once
// TTar: writes tar archives through the writer base's update driver: files
// and folders with ustar headers under GNU's magic, a GNU 'L' header in
// front of names of 100 bytes or more, base-256 sizes from 8 GiB on, and at
// least two zero blocks at the end, padded to a multiple of 10240 bytes.
// Old entries are walked by the format's one header parser, so an entry and
// its long-name or pax header are kept, dropped or renamed together.
//
// With cmTarGzip the tar is built in the temporary folder and gzipped onto
// the ".gz" archive name at the end of the run (FinishArchive); an existing
// .tar.gz is replaced only when that succeeded.
//
// Names are written as UTF-8, which is what every tar reader today expects;
// the reader takes valid UTF-8 as it is, so names come back unchanged.
#include <vector>

#include "archiver/engine/writer/writer_base.h"
#include "archiver/formats/tar/tar_header.h"

namespace vornix {

class TTar : public TCompBase {
public:
    explicit TTar(rtl::TComponent* owner = nullptr);

    // The header copy kept per entry: the main header, then the bytes from
    // the entry's first header to its data (64-bit) and the data size (64-bit).
    static constexpr Word kRecordSize = 528;
    static constexpr size_t kMaxOwnerName = 32;

    Byte UnixUID = 2;
    Byte UnixGID = 2;
    // Cut to 32 bytes when an entry is written (the property keeps the cut).
    String UnixUName = "root";
    String UnixGName = "root";

    void FinishArchive() override;
    void RenameEntry(TStream32& oldStream, TStream32& output, TCompressHeaderObj& list, Integer pos) override;
    void StoreEntryHeader(Integer pos, Integer attr, TCompressHeaderObj& list) override;
    bool CompressFileData(TStream32& output, Integer pos, TCompressHeaderObj& list) override;
    void FileInfoToHeader(std::vector<uint8_t>& header, const TCompressEntryInfo& info) override;
    void HeaderToFileInfo(const std::vector<uint8_t>& header, const TCompressFileInfo& record,
                          TCompressEntryInfo& info) override;
    void EndEntry() override;
    Word GetHeadSize() override { return kRecordSize; }
    Integer GetLocalHeadSize() override { return 512; }
    uint8_t* GetHeadPtr() override { return record_.data(); }
    void ReadArchiveEntries(TStream32& oldStream, TCompressHeaderObj& list) override;
    void ReportEntries(TCompressHeaderObj& list) override;
    bool WriteArchiveTrailer(TStream32& output, TCompressHeaderObj& list) override;
    Int64 GetEntryLength(const std::vector<uint8_t>& header, const TCompressFileInfo& record) override;
    bool ReadHeader(String& name, TStream32& oldStream, Integer& kind) override;

    // The size of a source to store; a test may stand in a source of its own.
    virtual std::unique_ptr<TStream32> OpenSource(const String& fullName);

private:
    // Fills the main header of a new entry in record_.
    void FillHeader(const String& name, Int64 size, Int64 mtime, bool folder, unsigned bits);
    // The long-name header and data (when the name needs them), then the
    // main header, at the output's end.
    void WriteHeaders(TStream32& output, const String& name);
    Int64 EntryUnixTime() const;

    std::vector<uint8_t> record_ = std::vector<uint8_t>(kRecordSize, 0);
    bool entryWritten_ = false;
    Int64 entryOffset_ = 0;  // the first header of the entry ReadHeader read
};

}  // namespace vornix

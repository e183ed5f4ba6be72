#pragma once
// TBlakHole: writes BH archives through the writer base's update driver:
// method 3 (the static LZH format, 16 KiB dictionary), method 8 (raw
// deflate at the level of DeflateType) and method 0 (stored, also whenever
// packing does not pay), each optionally encrypted with the traditional zip
// cipher (BH knows no other). Old entries are walked by the format's one
// header parser and copied as they are.
//
// An encrypted entry's 12-byte encryption header carries the CRC-32 of the
// data, so the source is read twice: once for its CRC, once for its data.
// A source that changes in between fails its entry.
#include <vector>

#include "archiver/engine/writer/writer_base.h"
#include "archiver/formats/bh/bh_header.h"

namespace vornix {

class TBlakHole : public TCompBase {
public:
    explicit TBlakHole(rtl::TComponent* owner = nullptr);

    static constexpr Word kRecordSize = 37;

    // Every cipher but none (and the unsupported marker) becomes emZip_V2.
    void SetEncryptionMethod(TEncryptionMethod value) override;

    void RenameEntry(TStream32& oldStream, TStream32& output, TCompressHeaderObj& list, Integer pos) override;
    void StoreEntryHeader(Integer pos, Integer attr, TCompressHeaderObj& list) override;
    void InitEntryHeader(const TCompressEntryInfo& info) override;
    bool CompressFileData(TStream32& output, Integer pos, TCompressHeaderObj& list) override;
    void CompleteEntryHeader(Int64 packedSize, Int64 unpackedSize) override;
    void FileInfoToHeader(std::vector<uint8_t>& header, const TCompressEntryInfo& info) override;
    void HeaderToFileInfo(const std::vector<uint8_t>& header, const TCompressFileInfo& record,
                          TCompressEntryInfo& info) override;
    void EndEntry() override;
    Word GetHeadSize() override { return kRecordSize; }
    Integer GetLocalHeadSize() override { return kRecordSize; }
    uint8_t* GetHeadPtr() override { return record_.bytes; }
    void ReadArchiveEntries(TStream32& oldStream, TCompressHeaderObj& list) override;
    void ReportEntries(TCompressHeaderObj& list) override;
    bool WriteArchiveTrailer(TStream32& output, TCompressHeaderObj& list) override;
    Int64 GetEntryLength(const std::vector<uint8_t>& header, const TCompressFileInfo& record) override;
    bool ReadHeader(String& name, TStream32& oldStream, Integer& kind) override;

private:
    // The stored name as a BH header keeps it: '/' between folders, OEM when
    // asked.
    String BhName(const String& storedName) const;
    void WriteHead(TStream32& output, const String& name);
    bool WriteFolderEntry(TStream32& output, Integer pos, TCompressHeaderObj& list, Integer attr);
    Byte DeflateBits() const;

    rtl::TRecordBytes<kRecordSize> record_;
    // The method and encryption of the entry in hand, for CompleteEntryHeader.
    Byte entryMethod_ = bh_method::kDeflate;
    bool entryEncrypted_ = false;
};

}  // namespace vornix

#pragma once
// TLha: writes LHA archives with level-0 headers (-lh0- stored, -lh5-,
// -lh6- and -lhd- folders) through the writer base's update driver; old
// entries of every level are walked by the format's one header parser and
// copied as they are.
//
// A level-0 header keeps the stored name in 233 bytes at most (its size
// byte counts 22 + n): a longer name is refused for its entry with 25245.
#include <vector>

#include "archiver/engine/writer/writer_base.h"
#include "archiver/formats/lha/lha_header.h"

namespace vornix {

class TLha : public TCompBase {
public:
    explicit TLha(rtl::TComponent* owner = nullptr);

    // The header copy kept per entry (see lha_writer.cpp).
    static constexpr Word kRecordSize = 37;
    // The longest stored name a level-0 header holds.
    static constexpr size_t kMaxLevel0Name = 233;

    void RenameEntry(TStream32& oldStream, TStream32& output, TCompressHeaderObj& list, Integer pos) override;
    void StoreEntryHeader(Integer pos, Integer attr, TCompressHeaderObj& list) override;
    bool CompressFileData(TStream32& output, Integer pos, TCompressHeaderObj& list) override;
    void FileInfoToHeader(std::vector<uint8_t>& header, const TCompressEntryInfo& info) override;
    void HeaderToFileInfo(const std::vector<uint8_t>& header, const TCompressFileInfo& record,
                          TCompressEntryInfo& info) override;
    void EndEntry() override;
    Word GetHeadSize() override { return kRecordSize; }
    Integer GetLocalHeadSize() override { return 24; }
    uint8_t* GetHeadPtr() override { return record_.bytes; }
    void ReadArchiveEntries(TStream32& oldStream, TCompressHeaderObj& list) override;
    void ReportEntries(TCompressHeaderObj& list) override;
    Int64 GetEntryLength(const std::vector<uint8_t>& header, const TCompressFileInfo& record) override;
    bool ReadHeader(String& name, TStream32& oldStream, Integer& kind) override;

private:
    // The stored name as a level-0 header keeps it: OEM when asked, '\'
    // between folders.
    String Level0Name(const String& storedName) const;
    // Writes a level-0 header from record_ with `name` at the output's position.
    void WriteLevel0(TStream32& output, const String& name);
    bool WriteFolderEntry(TStream32& output, Integer pos, TCompressHeaderObj& list, Integer attr);

    rtl::TRecordBytes<kRecordSize> record_;
};

}  // namespace vornix

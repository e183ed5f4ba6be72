#pragma once
// TMakeCab: writes cabinets (stored or MSZIP folders) through the writer
// base's update driver with our own cabinet writer (cab_builder.h). The new
// cabinet is built in the base's temporary output and moved over the old
// one only when it is complete; a cancelled or failing run leaves the old
// cabinet as it was.
//
// Updating keeps the old cabinet's entries: each is decoded through the
// cabinet library and added again with the run's method; a new file of the
// same stored name replaces it. LZX and Quantum cannot be written: cmLzx is
// not among the methods this class takes, and cmQuantum writes what its
// QuantumType names (its LZX type as MSZIP).
#include <functional>
#include <memory>

#include "archiver/engine/writer/writer_base.h"
#include "archiver/formats/cab/cab_globals.h"

namespace vornix {

class TCabBuilder;

enum class TCompressionType : uint8_t { ctStore, ctMsZip, ctLzx };
static_assert(int(TCompressionType::ctLzx) == 2);

// The current-cabinet record of a cabinet set.
struct TCCAB {
    rtl::Cardinal cb = 0;
    rtl::Cardinal cbFolderThresh = 0;
    rtl::Cardinal cbReserveCFHeader = 0;
    rtl::Cardinal cbReserveCFFolder = 0;
    rtl::Cardinal cbReserveCFData = 0;
    Integer iCab = 0;
    Integer iDisk = 0;
    Integer fFailOnIncompressible = 0;
    Word setID = 0;
    String szDisk;
    String szCab;
    String szCabPath;
};

using TGetNextCabinetEvent = std::function<void(rtl::TObject* sender, TCCAB& cabParameters, String& newCabFileName,
                                                Integer previousCabEstimatedSize, bool& abortCreation)>;

// The published base of the cabinet writer.
class TCabInterface : public TCompBase {
public:
    explicit TCabInterface(rtl::TComponent* owner = nullptr) : TCompBase(owner) {}
};

class TMakeCab : public TCabInterface {
public:
    static constexpr Word kRecordSize = 36;

    explicit TMakeCab(rtl::TComponent* owner = nullptr);
    ~TMakeCab() override;

    // Kept as a setting: our MSZIP writer puts a block that does not shrink
    // into a deflate stored block, so no entry ever fails for it.
    bool FailOnIncompressible = true;
    TGetNextCabinetEvent OnGetNextCabinet;

    Integer LzxLevel() const { return lzxLevel_; }
    Integer QuantumLevel() const { return quantumLevel_; }
    Integer QuantumMemory() const { return quantumMemory_; }
    TCompressionType QuantumType() const { return quantumType_; }
    // Clamped to 15..21, 1..7 and 10..21.
    void SetLzxLevel(Integer value);
    void SetQuantumLevel(Integer value);
    void SetQuantumMemory(Integer value);
    void SetQuantumType(TCompressionType value) { quantumType_ = value; }

    // The TCOMP word of the current method, and its text and code.
    Word CompressionTypeValue() const;
    String MethodText() const;
    Integer MethodCodeValue() const;

    // ---- The writer protocol -----------------------------------------------------
    void UpdateArchive(TCompressHeaderObj& list) override;
    void RenameEntry(TStream32& oldStream, TStream32& output, TCompressHeaderObj& list, Integer pos) override;
    bool CompressFileData(TStream32& output, Integer pos, TCompressHeaderObj& list) override;
    void StoreEntryHeader(Integer pos, Integer attr, TCompressHeaderObj& list) override;
    void FileInfoToHeader(std::vector<uint8_t>& header, const TCompressEntryInfo& info) override;
    void HeaderToFileInfo(const std::vector<uint8_t>& header, const TCompressFileInfo& record,
                          TCompressEntryInfo& info) override;
    void EndEntry() override;
    Word GetHeadSize() override { return kRecordSize; }
    Integer GetLocalHeadSize() override { return kRecordSize; }
    uint8_t* GetHeadPtr() override { return record_.bytes; }
    void ReadArchiveEntries(TStream32& oldStream, TCompressHeaderObj& list) override;
    void ReportEntries(TCompressHeaderObj&) override {}
    Int64 GetEntryLength(const std::vector<uint8_t>&, const TCompressFileInfo&) override { return 0; }
    bool WriteArchiveTrailer(TStream32& output, TCompressHeaderObj& list) override;

    // ---- Cabinet operations ------------------------------------------------------
    // A set would go on in a next cabinet: OnGetNextCabinet may name it.
    // False (and the record's names cleared) when it is not given.
    virtual bool DoGetNextCabinet(TCCAB& cab, Integer previousEstimatedSize);
    // A new temporary file name in TempDir; "" when none can be made.
    virtual String GetCabTempFile();
    // Opens a source for adding: its attributes and DOS date (by
    // DateAttribute) and the open stream; null (reported) when it cannot be
    // opened.
    virtual std::unique_ptr<TFileStream32> GetCabOpenInfo(const String& path, Integer& attr, Integer& dosDate);

private:
    // The cabinet's form of a stored name: '\' between folders, and whether
    // it needs the UTF-8 attribute.
    String CabinetName(const String& storedName, bool& utf8) const;
    // Adds the kept entries of the old cabinet, decoded; false (reported)
    // when one cannot be read.
    bool AddOldEntries(TCompressHeaderObj& list);
    Word FolderType() const;
    int DeflateLevel() const;

    rtl::TRecordBytes<kRecordSize> record_;
    std::unique_ptr<TCabBuilder> builder_;
    Integer lzxLevel_ = 21;
    Integer quantumLevel_ = 7;
    Integer quantumMemory_ = 21;
    TCompressionType quantumType_ = TCompressionType::ctMsZip;
    bool entryPassed_ = false;
};

}  // namespace vornix

#pragma once
// TCustomCClass and TCompBase: the base of every archive writer. The base
// owns what does not depend on the format: the entry point Compress, the
// update driver that builds the new archive in a temporary output and moves
// it over the old one only once it is complete, the collection of the files
// to add, the decisions per file against the old entries, the stored names,
// and the per-file data step (store or deflate, small files in memory,
// traditional or WinZip-AES encryption). The formats fill in the protocol of
// virtual operations below.
//
// Sources:
//   writer_base.cpp         construction, settings, protocol defaults, listing, Compress
//   writer_base_update.cpp  UpdateArchive, CollectFilesAndWrite, WriteEntries
//   writer_base_queue.cpp   the scan callback and QueueFile
//   writer_base_names.cpp   stored names and the folders they are taken from
//   writer_base_data.cpp    CompressEntry, BeginEntry, CompressFileData, StoreFile
//
// Paths of real files are native ('/'); stored names are produced with '/'
// between folders and converted to the format's form where they are written
// (ArchiveName).
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "archiver/engine/writer/compress_header_list.h"
#include "archiver/engine/scan/file_scan.h"
#include "archiver/engine/streams/temp_streams.h"
#include "archiver/engine/component/zip_common.h"
#include "platform/dir_lister.h"
#include "rtl/set.h"
#include "rtl/strings.h"

namespace vornix {

// A queued file has the stored name of an old entry but differs from it.
// The handler may change FileName (the old entry is then kept and the file
// added under the new name) and sets Replace.
using TOnReplaceFile = std::function<void(TObject* sender, String& fileName, const String& newFileName,
                                          rtl::TDateTime date, rtl::TDateTime newDate, Int64 fileSize,
                                          Int64 newFileSize, Integer attr, Integer newAttr, bool& replace)>;
// The old entry of a queued file's name is kept: the handler may give it a
// new name.
using TOnRenameDupeFile =
    std::function<void(TObject* sender, const String& fileName, String& newFileName, bool& rename)>;
using TOnNonWriteableArchive =
    std::function<void(TObject* sender, const String& archiveFile, bool& writeToFile)>;
// A disk of a spanned set lacks the space: the handler may clear it.
using TOnClearDisk = std::function<void(TObject* sender, const String& drive, Int64 requiredSpace,
                                        Int64 freeSpace, Int64 totalSpace, bool& cancel)>;

// The methods a writer class accepts (16 bits, member k is bit k).
using TCompressMethods = rtl::TSet<TCompressMethod, uint16_t>;

// What the base needs of one entry's format header.
struct TCompressEntryInfo {
    Int64 PackedSize = 0;
    Int64 UnpackedSize = 0;
    Integer DosDate = 0;  // local DOS date (high word) and time
    Integer Attr = 0;     // DOS attribute bits
};

// FileSpec lines as folders: the "<", ">" and "|" prefixes are dropped and
// '\' reads as a separator.
// The parent of the folder of the first FileSpec line, with a trailing
// separator; "" when that line names no folder.
String SpecFolderOf(const rtl::TStrings& fileSpec);
// The longest leading folder every FileSpec line shares, with a trailing
// separator; "" when they share none.
String CommonFolderOf(const rtl::TStrings& fileSpec);

class TCustomCClass : public TZipCommon {
public:
    explicit TCustomCClass(rtl::TComponent* owner = nullptr);
    ~TCustomCClass() override;

    // ---- Settings --------------------------------------------------------------------
    TCompressMethod CompressMethod() const { return compressMethod_; }
    TDeflateType DeflateType = TDeflateType::dtDeflateN;
    const rtl::TStrings& StoreFilesOfType() const { return storeFilesOfType_; }
    bool StoreEmptySubDirs = false;
    TSwitch Switch = TSwitch::swAdd;
    // swMove deletes a source only when its stored name is in the new archive.
    bool VerifyBeforeDelete = false;
    const String& DefaultExt() const { return defaultExt_; }
    // True: the files to add are collected by a file scan; false: each
    // FileSpec line names one file.
    bool UseScanner = true;
    // Leave the finished archive in the temporary output (OutputFileName)
    // instead of moving it onto the archive.
    bool KeepTempOutput = false;
    // The folder for the explorer naming modes (sdExplorer_*).
    String DefaultDir;
    // Files that are this run's own besides the archive and its temporary
    // output, and so never sources: the archive a caller updates through a
    // working copy. Known by identity at the start of the run.
    std::vector<String> OwnFiles;

    // ---- Results of the last run ---------------------------------------------------------
    // The temporary output of the last run, set when it was released.
    String OutputFileName;
    // Files collected for writing in the last run (0 when none matched).
    Int64 SelectedFileCount = 0;
    bool IsNewArchive = false;
    // The new archive has been committed over the old one (or created).
    bool ArchiveReplaced = false;
    bool SomethingToDo = false;
    Integer FilesAdded = 0;
    Integer FilesDeleted = 0;

    // ---- Folders the stored names are taken from -----------------------------------------
    // The leading part of a source name that is not stored (the scan root),
    // with a trailing separator.
    String RootDir;
    // Parent of the folder of the first FileSpec line.
    String SpecDir;

    // ---- Events ---------------------------------------------------------------------------
    TOnScanFileEvent OnFileScanStatus;
    TOnRecurseDir OnRecurseDir;
    TOnClearDisk OnClearDisk;
    TOnNonWriteableArchive OnNonWriteableArchive;
    TOnRenameDupeFile OnRenameDupeFile;
    TOnReplaceFile OnReplaceFile;

    // ---- Overrides of the component base -------------------------------------------------
    // Takes the name without opening it; with cmTarGzip the tar's name is
    // the given one without its ".gz" (".tgz" gives ".tar"), the gzipped
    // result goes to the name given (with ".gz" added when it had neither)
    // and the type becomes atTarGZip. A name without extension gets
    // DefaultExt.
    void SetArchiveFile(const String& value) override;
    // EntryFileName := the stored name of the full source name `name` under
    // the current root folder.
    bool SetEntryName(const String& name) override;
    // Fires OnTmpFileMoveBegin and notes whether the handler refused the
    // move.
    void DoTmpFileMoveBegin(const String& archive, const String& tempFileName, bool& cancel) override;

    // ---- Other operations -----------------------------------------------------------------
    bool CheckArchiveWriteable();
    // swRead: every entry through EntryListed and OnRead.
    void ListArchive();
    // The stored name of a full source name under the current folders.
    String StoredNameOf(const String& fullName) const;
    // The flag word of a deflated zip entry with the level bits of the
    // entry's deflate type (dtDeflateS 6, F 4, X 2, N none).
    Word DeflateTypeFlags(Word flags) const;

    // ---- The writer protocol ----------------------------------------------------------------
    virtual void UpdateArchive(TCompressHeaderObj& list);
    virtual void EntryListed(const String& name);
    virtual void RenameEntry(TStream32& oldStream, TStream32& output, TCompressHeaderObj& list, Integer pos);
    virtual void StoreEntryHeader(Integer pos, Integer attr, TCompressHeaderObj& list);
    virtual void InitEntryHeader(const TCompressEntryInfo& info);
    virtual void CompressEntry(TStream32& output, Integer pos, bool& ok, TCompressHeaderObj& list);
    virtual void CompleteEntryHeader(Int64 packedSize, Int64 unpackedSize);
    virtual void FileInfoToHeader(std::vector<uint8_t>& header, const TCompressEntryInfo& info);
    virtual void WriteEmptyArchive(TStream32& output);
    virtual bool CompressFileData(TStream32& output, Integer pos, TCompressHeaderObj& list);
    virtual void EndEntry();
    virtual bool ReadFirstHeader(String& name, TStream32& oldStream, TCompressHeaderObj& list, Integer& kind);
    // The size of the header copy kept per entry; 0 means the writer adds
    // nothing.
    virtual Word GetHeadSize() = 0;
    virtual Integer GetLocalHeadSize();
    virtual bool ReadNextHeader(String& name, TStream32& oldStream, Integer& kind);
    // The writer's header buffer (GetHeadSize bytes).
    virtual uint8_t* GetHeadPtr() = 0;
    virtual void WriteExtraField(TStream32& output, TCompressFileInfo& record, Integer kind);
    virtual void ReadArchiveEntries(TStream32& oldStream, TCompressHeaderObj& list);
    virtual void EndCommentEdit();
    virtual bool CommentsModified();
    virtual void ReportEntries(TCompressHeaderObj& list);
    virtual void WriteEntries(TStream32* oldStream, TStream32& output, TCompressHeaderObj& list);
    virtual void GetEntryComment(Integer pos, String& name, String& comment);
    virtual void SetEntryComment(Integer pos, const String& comment);
    virtual Integer BeginCommentEdit();
    // False when the format cannot end the archive as it stands (the output
    // is then discarded and the old archive stays as it was).
    virtual bool WriteArchiveTrailer(TStream32& output, TCompressHeaderObj& list);
    virtual void HeaderToFileInfo(const std::vector<uint8_t>& header, const TCompressFileInfo& record,
                                  TCompressEntryInfo& info);
    virtual Int64 GetEntryLength(const std::vector<uint8_t>& header, const TCompressFileInfo& record);
    // The number of files added (entries deleted under swDelete); 0 when the
    // run was cancelled or failed.
    virtual Integer Compress();
    virtual bool ReadHeader(String& name, TStream32& oldStream, Integer& kind);

    // ---- Steps the driver calls ---------------------------------------------------------------
    void CollectFilesAndWrite(TStream32* oldStream, TStream32& output, TCompressHeaderObj& list);
    // The per-file callback handed to the scanner.
    bool FoundFile(rtl::TComponent* owner, TkqvFileScan* scanner, const String& folder, void* headerList,
                   const platform::DirEntry& data);
    // Queues one found file, or decides about the old entry of its name. The
    // stored name is in EntryFileName.
    void QueueFile(const String& folder, const platform::DirEntry& data, TCompressHeaderObj& list);
    bool BeginEntry(String& name, Integer count, TCompressHeaderObj& list);
    // Copies `source` behind the header in hand; true when exactly its size
    // was copied.
    bool StoreFile(TStream32& source, TStreamNotify progress, Byte crcWidth, TStream32& output);
    bool StoreInsteadOfDeflated(TStream32& source, TStream32& output, TStreamNotify progress, Int64 headEnd,
                                Byte cipher, uint32_t traditionalCrc);

protected:
    // The stored name as it is written into the archive: '/' between
    // folders, OEM when TranslateOemChar.
    virtual String ArchiveName(const String& storedName) const;
    // The class's own extension and method set, fixed by each writer's
    // constructor.
    void SetClassDefaultExt(const String& ext);

    TCompressMethods AllowedMethods{TCompressMethod::cmStore, TCompressMethod::cmDeflate};
    TCompressMethod compressMethod_ = TCompressMethod::cmDeflate;
    rtl::TStringList storeFilesOfType_;
    String defaultExt_;
    String classDefaultExt_;
    // Where a cmTarGzip run puts its gzipped tar.
    String tarGzipName_;

    // The format header written in front of each entry's name.
    uint8_t* HeaderBlock = nullptr;
    rtl::Cardinal HeaderBlockLength = 0;
    // The entry in hand: its header information and its deflate type.
    TCompressEntryInfo FileInfo;
    TDeflateType EntryDeflateType = TDeflateType::dtDeflateN;
    // The full source name of the entry in hand.
    String SourceName;
    // Where ReadNextHeader reads; 0 at the end.
    Int64 NextHeaderOffset = 0;
    // GetHeadSize of the running run.
    Word HeadSize = 0;
    // The record of the file being queued.
    TCompressFileInfo Building;

private:
    struct SourceToDelete {
        String fullName;
        String storedName;
    };
    // An old entry that a newer file replaces in place, as it was.
    struct RefreshBackup {
        Int64 offset = 0;
        std::vector<uint8_t> header;
        String name;
        Integer rootLength = 0;
    };

    void ResetRunState();
    // The files of this run that are never its sources: the archive as it
    // stands, OwnFiles and, once made, the temporary output. Taken by
    // identity, so any spelling of them is known.
    void NoteOwnFiles();
    void NoteOwnFile(const String& path);
    bool IsOwnFile(const String& path) const;
    void DeleteMovedSources(TCompressHeaderObj& list);
    bool StoredNameInArchive(const String& storedName, TCompressHeaderObj& list) const;
    bool CopyOldEntry(TStream32*& oldStream, TStream32& output, Int64 offset, Int64 length,
                      std::vector<uint8_t>& buffer);
    bool PassOldEntryMV(TStream32*& oldStream, Int64 offset, Int64 length, std::vector<uint8_t>& buffer);
    // The read loop of both: `length` bytes from `offset`, on into the next
    // volume of a split set, written to `output` unless it is null.
    bool WalkOldEntry(TStream32*& oldStream, TStream32* output, Int64 offset, Int64 length,
                      std::vector<uint8_t>& buffer);
    bool NextOldVolume(TStream32*& oldStream);
    void CopySfxStub(TStream32& oldStream, TStream32& output);
    void OpenFirstEntryVolumeMV();
    void DiscardOutput();
    void CommitOutput(bool cancelled);
    void FinishTarGzip();
    void CollectWithoutScanner(TCompressHeaderObj& list);
    bool ExcludedBySpec(const String& storedName) const;
    // Writes the header block, the stored name, the AES field and the
    // format's extra field at the output's position.
    void WriteEntryHead(TStream32& output, TCompressFileInfo& record, const std::vector<uint8_t>& aesField);
    std::vector<uint8_t> BuildAesField(Byte strength) const;

    std::unique_ptr<TTempFileStream> output_;
    std::unique_ptr<TStream32> oldStream_;
    std::vector<SourceToDelete> sourcesToDelete_;
    std::vector<TFileIdentity> ownFiles_;
    std::map<Integer, RefreshBackup> refreshed_;
    // The run must not replace the archive: an old entry could not be copied.
    bool runFailed_ = false;
    // The archive was replaced (or, for tar.gz, produced) by this run.
    bool committed_ = false;
    // The output was completed: replaced onto the archive or kept.
    bool outputFinished_ = false;
    bool moveRefused_ = false;
    // The level is decided per run.
    bool runStore_ = false;
    Int64 entryBytesLeft_ = 0;
};

class TCompBase : public TCustomCClass {
public:
    explicit TCompBase(rtl::TComponent* owner = nullptr);

    // Only a method of the class's allowed set is taken; any other is
    // ignored without a message.
    void SetCompressMethod(TCompressMethod value);
    void SetStoreFilesOfType(const rtl::TStrings& value);
    // Empty or "." restores the class default; otherwise a dot is put in
    // front when there is none, the value is cut to 4 characters and
    // lower-cased. An archive name without extension, or with the old
    // default extension, takes the new one.
    void SetDefaultExt(const String& value);
    // Appends DefaultExt to an archive name without extension.
    void ApplyDefaultExt();
    const TCompressMethods& Allowed() const { return AllowedMethods; }

protected:
    // The update walk of the formats whose entry headers follow one another
    // (LHA, BH): each old entry that ReadFirstHeader and ReadNextHeader find
    // becomes a kept record with its offset and the writer's header copy
    // (GetHeadPtr, GetHeadSize), or a dropped one when a delete run selects
    // it. A walk that ended on damage rather than at the end (the header
    // reads set OldWalkDamaged) is refused with 25104: rewriting the archive
    // would lose the entries behind the damage.
    void ReadSequentialEntries(TStream32& oldStream, TCompressHeaderObj& list);
    bool OldWalkDamaged = false;
};

}  // namespace vornix

#pragma once
// The vendor zip calls: a small handle-based interface over our own zip
// writer, extractor, scanner and a zip repair of our own. The program's
// binding code calls these by name; every call takes the handle first.
//
// Events are delivered synchronously, on the calling thread, to the receiver
// set by XzSetXceedZipWindow: the event number and a typed record. Fields a
// receiver writes (a stored name, a reply, a password) are read back when it
// returns. A receiver may call XzSetAbort on the running handle; starting
// another action on the same handle from inside an event gives 516.
//
// Sources: vendor_zip.cpp (handles, setters, results), vendor_zip_actions.cpp
// (zip, unzip, remove, preview), zip_repair.cpp (the repair of XzConvertA).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rtl/types.h"

namespace vornix::vendorzip {

using rtl::Int64;
using rtl::Integer;
using rtl::Byte;
using rtl::Word;
using String = std::string;

// ---- Result codes -------------------------------------------------------------------
namespace xz {
inline constexpr Integer kSuccess = 0;
inline constexpr Integer kSkippedCrc = 107;        // per file: CRC does not check out
inline constexpr Integer kSkippedPassword = 106;   // per file: no or wrong password
inline constexpr Integer kSkippedOpen = 103;       // per file: unable to open
inline constexpr Integer kSkippedRead = 104;       // per file: problem reading
inline constexpr Integer kSkippedWrite = 102;      // per file: problem writing
inline constexpr Integer kSkippedCorrupt = 109;    // per file: compressed data corrupted
inline constexpr Integer kSkippedFolder = 112;     // per file: destination folder not made
inline constexpr Integer kNotOverwritten = 14;     // per file: instructed not to overwrite
inline constexpr Integer kEmptyZip = 500;
inline constexpr Integer kCorrupted = 502;
inline constexpr Integer kReadError = 503;
inline constexpr Integer kTempFile = 504;
inline constexpr Integer kWriteError = 505;
inline constexpr Integer kMultidisk = 510;
inline constexpr Integer kOutOfMemory = 511;
inline constexpr Integer kNoBinary = 512;
inline constexpr Integer kBusy = 516;
inline constexpr Integer kAborted = 517;
inline constexpr Integer kNotAZip = 519;
inline constexpr Integer kNothingToDo = 526;
inline constexpr Integer kFilesSkipped = 527;
inline constexpr Integer kInvalidSettings = 999;
}  // namespace xz

// One engine error number to one result code (anything unknown: 502).
Integer ResultOfEngineError(Integer engineCode);

// ---- Event records ------------------------------------------------------------------
namespace xz_event {
inline constexpr Integer kListingEntry = 1;
inline constexpr Integer kCurrentFile = 2;
inline constexpr Integer kInsertDisk = 3;
inline constexpr Integer kStoredName = 4;
inline constexpr Integer kFileWarning = 6;
inline constexpr Integer kDeletingFile = 7;
inline constexpr Integer kFileStatus = 9;
inline constexpr Integer kGlobalStatus = 10;
inline constexpr Integer kPreviewTotals = 12;
inline constexpr Integer kWarning = 17;
inline constexpr Integer kPassword = 18;
inline constexpr Integer kReplaceFile = 19;
}  // namespace xz_event

// Operation codes of XzGetCurrentOperation.
namespace xz_op {
inline constexpr Integer kNone = 0;
inline constexpr Integer kAdding = 3;
inline constexpr Integer kExtracting = 4;
inline constexpr Integer kDeleting = 5;
inline constexpr Integer kTesting = 6;
}  // namespace xz_op

// Every record starts with the handle of the running action.
struct TXzEventRecord {
    Integer Handle = 0;
    virtual ~TXzEventRecord() = default;
};
// 1: a file a zip would take.
struct TXzListingEntry : TXzEventRecord {
    String Name;
    Int64 Size = 0;
    Int64 CompressedSize = 0;
    bool Ignore = false;
};
// 2 (current file), 4 (stored name, writable), 7 (deleting), 9 (status).
struct TXzNameEvent : TXzEventRecord {
    String Name;
    // Event 9: not 0 silences the event in script runs.
    Integer Silent = 0;
};
// 3: a disk is wanted (0 = the disk holding the end of the archive).
struct TXzInsertDisk : TXzEventRecord {
    Integer DiskNumber = 0;
    Byte Reply = 1;  // 1 continue, 0 stop
};
// 6 and 17: a file skipped or warned about.
struct TXzFileWarning : TXzEventRecord {
    String Name;
    Integer Status = 0;
};
// 10: progress of the whole action.
struct TXzGlobalStatus : TXzEventRecord {
    Integer FileCount = 0;
    Integer FileIndex = 0;  // zero-based
    Int64 BytesRead = 0;
    Word Percent = 0;
    Int64 BytesWritten = 0;
    Word Ratio = 0;
};
// 12: totals of a preview or of a finished zip.
struct TXzPreviewTotals : TXzEventRecord {
    Int64 TotalSize = 0;
    Int64 TotalCompressed = 0;  // also the space needed
};
// 18: a password is wanted.
struct TXzPassword : TXzEventRecord {
    String Name;
    String Password;
    Integer Reply = 0;  // 1 try the password, 0 skip the file
};
// 19: a file of that name exists.
struct TXzReplaceFile : TXzEventRecord {
    String Name;
    Int64 OfferedSize = 0;
    double OfferedTime = 0;  // TDateTime value
    Int64 ExistingSize = 0;
    double ExistingTime = 0;
    Integer Reply = 0;  // 1 replace, 0 keep
};

// The receiver of a handle's events: the event number and its record.
using TXzReceiver = std::function<void(Integer event, TXzEventRecord& record)>;

// Hands a finished zip to the archive splitter: the zip and the part size;
// returns a result code.
using TXzSplitter = std::function<Integer(const String& zipFile, Int64 partSize)>;
// Builds a self-extractor: stub module, the settings, the zip, the target.
struct TSfxSettings;
using TXzSfxWriter = std::function<Integer(const TSfxSettings& settings, const String& zipFile, const String& target)>;

// Every self-extractor setting, kept as given and handed to the writer.
struct TSfxSettings {
    String BinaryModule;
    std::vector<String> Strings = std::vector<String>(5);
    std::vector<String> Messages = std::vector<String>(13);
    std::vector<String> Buttons = std::vector<String>(13);
    String DefaultUnzipToFolder;
    Integer ExistingFileBehavior = 0;
    String ProgramGroup;
    String ProgramGroupItems;
    String ExtensionsToAssociate;
    String ReadmeFile;
    String ExecuteAfter;
    Integer InstallMode = 0;
    String IconFilename;
    String DefaultPassword;
};

// ---- Library and handles ------------------------------------------------------------
bool XceedZipInitDLL();
Integer XzCreateXceedZipA();
void XzSetXceedZipWindow(Integer handle, TXzReceiver receiver);
// A handle destroyed while its action runs is freed when the action ends.
void XzDestroyXceedZip(Integer handle);
void XceedZipShutdownDLL();

// ---- Settings -----------------------------------------------------------------------
void XzSetZipFilenameA(Integer handle, const String& path);
void XzSetFilesToProcessA(Integer handle, const String& lines);
void XzSetFilesToExcludeA(Integer handle, const String& lines);
void XzSetUnzipToFolderA(Integer handle, const String& folder);
void XzSetTempFolderA(Integer handle, const String& folder);
void XzSetEncryptionPasswordA(Integer handle, const String& password);
void XzSetPreservePaths(Integer handle, int16_t value);
void XzSetProcessSubfolders(Integer handle, int16_t value);
void XzSetSpanMultipleDisks(Integer handle, int16_t value);
void XzSetUseTempFile(Integer handle, int16_t value);
void XzSetZipOpenedFiles(Integer handle, int16_t value);
void XzSetExtraHeaders(Integer handle, Integer value);
void XzSetCompressionLevel(Integer handle, Integer level);
void XzSetCompressionMethod(Integer handle, Integer method);
void XzSetSplitSize(Integer handle, Int64 bytes);
void XzSetExcludedFileAttributes(Integer handle, Integer mask);

void XzSetSfxBinaryModuleA(Integer handle, const String& path);
void XzSetSfxStringsA(Integer handle, Integer slot, const String& text);
void XzSetSfxMessagesA(Integer handle, Integer slot, const String& text);
void XzSetSfxButtonsA(Integer handle, Integer slot, const String& text);
void XzSetSfxDefaultUnzipToFolderA(Integer handle, const String& folder);
void XzSetSfxExistingFileBehavior(Integer handle, Integer value);
void XzSetSfxProgramGroupA(Integer handle, const String& title);
void XzSetSfxProgramGroupItemsA(Integer handle, const String& lines);
void XzSetSfxExtensionsToAssociateA(Integer handle, const String& lines);
void XzSetSfxReadmeFileA(Integer handle, const String& path);
void XzSetSfxExecuteAfterA(Integer handle, const String& text);
void XzSetSfxInstallMode(Integer handle, Integer mode);
void XzSetSfxIconFilenameA(Integer handle, const String& path);
void XzSetSfxDefaultPasswordA(Integer handle, const String& password);
// The self-extractor settings as set (for the writer hook and tests).
TSfxSettings XzGetSfxSettings(Integer handle);

// Hooks that later pieces connect, per handle: the archive splitter and the
// self-extractor writer. Without them the actions that need them fail.
void XzSetSplitter(Integer handle, TXzSplitter splitter);
// Writes the volume label of each disk of a spanned set (drive, label; true
// when it worked). Linux has no general call for it, so whoever knows the
// device connects one; without it the disks keep their labels, and a set
// whose disks cannot be told apart by label cannot be read back.
using TXzLabelWriter = std::function<bool(const String& drive, const String& label)>;
void XzSetVolumeLabelWriter(Integer handle, TXzLabelWriter writer);
void XzSetSfxWriter(Integer handle, TXzSfxWriter writer);
// The program's own self-extractor writer, registered once at start-up by
// the program that ships the stub; a handle's writer set above goes first.
void XzRegisterSfxWriter(TXzSfxWriter writer);
TXzSfxWriter XzRegisteredSfxWriter();

// ---- Actions --------------------------------------------------------------------------
Integer XzZip(Integer handle);
Integer XzUnzip(Integer handle);
Integer XzRemoveFiles(Integer handle);
Integer XzPreviewFiles(Integer handle, int16_t preview = 1);
Integer XzConvertA(Integer handle, const String& target);
Integer XzGetCurrentOperation(Integer handle);
void XzSetAbort(Integer handle, int16_t value);

}  // namespace vornix::vendorzip

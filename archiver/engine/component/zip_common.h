#pragma once
// TZipCommon: the common base of the readers, writers, the lister and the
// splitter. It holds the settings all formats share, the events, the state of
// the running operation and of its current entry, the per-format header
// records, and the block routines every decoder and encoder passes entry data
// through, with their CRC and cipher steps, progress and the numbered-error
// path.
//
// The class is spread over several sources:
//   zip_common.cpp          construction, settings, progress, cancel
//   zip_common_blocks.cpp   block read/write, output kinds, stored-data copy
//   zip_common_errors.cpp   the numbered-error path
//   zip_common_info.cpp     listing columns: methods, attributes, ciphers
//   zip_common_volumes.cpp  volume names, output paths, temporary files
#include <functional>
#include <memory>
#include <vector>

#include "archiver/engine/files/disk_manager.h"
#include "archiver/engine/files/oem_codepage.h"
#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/component/pack_globals.h"
#include "archiver/engine/component/register_quarvo.h"
#include "archiver/engine/crypto/aes_cipher.h"
#include "archiver/engine/crypto/trad_cipher.h"
#include "archiver/engine/component/zip_timer.h"
#include "rtl/strings.h"
#include "rtl/texts.h"

namespace vornix {

class TSafeOutputFolder;

// The current entry as the readers, the stored-data copy and the decoders
// see it.
struct TEntryInfo {
    Word Flags = 0;          // bit 0: encrypted, in every format that has it
    rtl::Cardinal Method = 0;
    Int64 PackedSize = 0;
    Int64 UnpackedSize = 0;
    Int64 TotalSize = 0;     // copy of BytesTotal for the whole-entry inflater
};

// Where reader output goes (OutputKind).
namespace output_kind {
inline constexpr Byte kFile = 0;      // the stream handed to the block routines
inline constexpr Byte kStream1 = 1;   // OutputStream1
inline constexpr Byte kStream2 = 2;   // OutputStream2
inline constexpr Byte kMemory = 3;    // caller's memory at OutputCursor
inline constexpr Byte kSearch = 4;    // 4 and 5: the search replaces WriteProc
inline constexpr Byte kSearch2 = 5;
inline constexpr Byte kTest = 6;      // nothing written, CRC kept
}  // namespace output_kind

// The block routines as the decoders and encoders call them.
using TReadBlockProc =
    std::function<Integer(TStream32* stream, uint8_t* buffer, bool decrypt, Integer crcWidth, Integer count)>;
using TWriteBlockProc = std::function<Integer(TStream32* stream, uint8_t* buffer, bool crypt, Integer crcWidth,
                                              Integer count, Integer isEntryData)>;
using TProgressProc = std::function<void(Byte byFile, Byte byArchive)>;

class TZipCommon : public TRegisterQuarvo {
public:
    explicit TZipCommon(rtl::TComponent* owner = nullptr);
    ~TZipCommon() override;

    // ---- Published settings (each subclass publishes those it uses) --------
    std::unique_ptr<TSeedKeys> SeedDataKeys;    // created by subclasses that encrypt
    std::unique_ptr<TSeedKeys> SeedHeaderKeys;  // created by subclasses with header encryption
    bool AsciiTranslation = false;
    TkqvFileAttributes Attributes{TkqvFileAttribute::fsZeroAttr, TkqvFileAttribute::fsReadOnly,
                                  TkqvFileAttribute::fsArchive, TkqvFileAttribute::fsCompressed,
                                  TkqvFileAttribute::fsEncrypted};
    TkqvFileAttributes AttributesEx;
    bool ConfirmOverwrites = false;
    TDateAttribute DateAttribute = TDateAttribute::daFileDate;
    TDeleteOptions DeleteOptions = TDeleteOptions::doAllowUndo;
    const rtl::TStrings& ExcludeExts() const { return excludeExts_; }
    virtual void SetExcludeExts(const rtl::TStrings& value);
    rtl::TStrings ExcludeSpec;
    const String& ExtractDir() const { return extractDir_; }
    virtual void SetExtractDir(const String& value);
    rtl::TStrings FileSpec;
    bool IncludeHiddenDirs = false;
    Integer PasswordAttempts = 3;
    bool RecurseDirs = false;  // the lister defaults to true
    TStoredDirNames StoredDirNames = TStoredDirNames::sdRelative;
    bool UseStoredDirs = true;
    // Writers build the new archive in a temporary file. cmInMemory is
    // refused (reported as 25244, the setting stays cmTempFile).
    TCompressionMethod CompressionMethod() const { return compressionMethod_; }
    void SetCompressionMethod(TCompressionMethod value);
    TEncryptionMethod EncryptionMethod() const { return encryptionMethod_; }
    virtual void SetEncryptionMethod(TEncryptionMethod value);
    TOverwriteMode OverwriteMode = TOverwriteMode::omOverwrite;
    String Password;
    // The folder of temporary files: the value set, or (when none is set or
    // it has gone) a private folder of this process under $TMPDIR.
    String TempDir();
    // Empty means the default; a missing folder is offered for creation
    // (text 6899) and, when declined, the default stays in force.
    void SetTempDir(const String& value);
    bool TranslateOemChar = true;
    // The OEM code page of stored names without a UTF-8 flag (850 or 437),
    // copied from DefaultOemCodePage when the component is created. False
    // (the page unchanged) for any other value.
    int OemCodePage() const { return oemCodePage_; }
    bool SetOemCodePage(int codePage);
    rtl::TStrings Passwords;

    // ---- Events --------------------------------------------------------------
    rtl::TNotifyEvent OnActivate;
    rtl::TNotifyEvent OnDeactivate;
    TOnBegin OnBegin;
    TOnCorruptZipHeader OnCorruptZipHeader;
    TOnDeleteFile OnDeleteFile;
    TOnElapsedTime OnElapsedTime;
    TOnEnd OnEnd;
    TOnExcludeFile OnExcludeFile;
    TOnGetPassword OnGetPassword;
    TOnGetZipDisk OnGetZipFirstDisk;
    TOnGetZipDisk OnGetZipLastDisk;
    TOnInsertDisk OnGetZipNextDisk;
    TOnInsertDisk OnInsertDisk;
    TOnLimitedUser OnLimitedUser;
    TOnNestedTarFile OnNestedTarFile;
    TOnNextVolume OnNextVolume;
    TOnProgress OnProgress;
    TOnRenameFile OnRenameFile;
    TOnRead OnRead;
    TOnProgress OnTmpFileProgress;
    TTempFileMoveBegin OnTmpFileMoveBegin;
    rtl::TNotifyEvent OnTmpFileMoveEnd;

    // ---- Extra-field state of the current zip entry ------------------------
    // Filled by the extra-field parser, which clears it (ClearExtraState) at
    // the start of every parse.
    // id, size, vendor version, vendor id "AE", strength, real method.
    rtl::TRecordBytes<11> AesExtra;
    // id, size, format, algorithm id, bit length, flags.
    rtl::TRecordBytes<12> StrongCryptExtra;
    // id and size of the last extra field read, bits 32-47 of the packed and
    // of the unpacked size, high part of the local-header offset.
    Word ExtraWords[5] = {};
    Word ExtraId() const { return ExtraWords[0]; }
    // Whether the entry carries a WinZip-AES (0x9901) or a strong-encryption
    // (0x0017) record. The cipher of an entry follows these, not whichever
    // extra field happened to come last.
    bool HasAesExtra = false;
    bool HasStrongCryptExtra = false;
    // The whole extra field of that parse, as stored (the name decoding
    // looks in it for a Unicode Path field).
    std::vector<uint8_t> ExtraField;
    void ClearExtraState();
    // Reads the extra field (`length` bytes) of the current local (kind 0)
    // or central (kind 1) header from `stream` into `words` (zeroed first;
    // usually ExtraWords), AesExtra and StrongCryptExtra, completing the
    // header's 32-bit size and offset fields from a ZIP64 field
    // (zip_extra_fields.cpp). The stream ends up behind the extra field.
    // False, with 25256 reported, when a ZIP64 value exceeds 48 bits.
    bool ParseZipExtraField(TStream32& stream, Integer length, Word (&words)[5], Integer kind);

    // ---- Owned objects -------------------------------------------------------
    // Removable disks and volume labels (disk_manager.h).
    std::unique_ptr<TDiskManager> DiskManager = NewDiskManager(this);
    TZipTimer Timer;

    // ---- State of the running operation -------------------------------------
    bool CancelFlag = false;
    // The flag GetCancel and SetCancel use: CancelFlag unless a nested
    // component shares its owner's.
    bool* CancelTarget = &CancelFlag;
    String EntryFileName;
    bool EntryEncrypted = false;
    Integer FileCount = 0;
    Integer MaxFileDate = 0;  // DOS date and time
    Int64 PackedTotal = 0;
    Int64 BytesTotal = 0;
    Int64 UnpackedSize = 0;
    Int64 PackedSize = 0;
    rtl::TDateTime EntryDate;
    Word VersionMadeBy = 0;
    Word VersionNeeded = 0;
    rtl::Cardinal EntryCrc = 0;
    // The running CRC values of the entry this component is processing.
    uint32_t Crc32Value = 0;
    uint32_t Crc16Value = 0;
    // The AES coder of the entry in progress, created and freed around each
    // AES entry.
    std::unique_ptr<TkqvAES> AesCoder;
    Word MethodCode = 0;
    String MethodName;
    Integer EntryAttr = 0;
    Word InternalAttr = 0;
    // Host system of the current ACE or RAR entry as those formats store it
    // (3 = Unix); selects the attribute column's Unix form.
    Byte EntryHostOS = 0;
    Byte EntryRatio = 0;
    Int64 BytesLeft = 0;
    Byte FilePercent = 0;
    Byte ArchivePercent = 0;
    String VolumeName;
    Int64 ReadPosition = 0;
    Int64 WalkEnd = 0;
    String TempDirName;
    Byte OutputKind = output_kind::kFile;
    TStream32* OutputStream1 = nullptr;
    TStream32* OutputStream2 = nullptr;
    // Output kind 3: the next free byte of the caller's memory and how many
    // bytes remain there. Nothing is ever written past the capacity.
    uint8_t* OutputCursor = nullptr;
    Int64 OutputCapacity = 0;
    void SetOutputMemory(uint8_t* buffer, Int64 capacity);
    TEntryInfo EntryInfo;
    void* CurReadItem = nullptr;
    void* CurCompressItem = nullptr;

    const Word PackVersion = 2005;
    const Byte PackSubVersion = 0;

    // ---- Block routines through method pointers ----------------------------
    TWriteBlockProc EncryptWriteProc;
    TWriteBlockProc WriteProc;
    TProgressProc ProgressProc;
    TReadBlockProc ReadProc;

    // ---- Per-format header records, each as the format stores it -----------
    rtl::TRecordBytes<29> ArcHeader;     // ARC/PAK: 0x1A, header type, ...
    rtl::TRecordBytes<66> AceHeader;
    rtl::TRecordBytes<2600> ArjHeader;   // from the 0x60 0xEA id on
    const uint8_t* ArjHeaderPtr = nullptr;
    rtl::TRecordBytes<10> GzipHeader;    // also the 2-byte magic of compress/pack/LZH
    rtl::TRecordBytes<32> RarHeader;
    rtl::TRecordBytes<37> BhHeader;
    rtl::TRecordBytes<256> LhaHeader;
    rtl::TRecordBytes<34> ZooHeader;
    rtl::TRecordBytes<58> ZooDirEntry;
    rtl::TRecordBytes<18> HaHeader;
    rtl::TRecordBytes<36> CabHeader;

    // ---- Error path -----------------------------------------------------------
    // Pauses the timer; a cancelled operation reports 25443 whatever the code.
    void ReportArchiveError(const String& fileName, const String& extendedMsg, const String& volumeID,
                            Integer eCode) override;
    // Reports as ReportArchiveError, then raises E (with the English text of
    // eCode) unless the operation is cancelled, the handler's answer included.
    template <class E = E_RAISE>
    void RaiseArchiveError(const String& fileName, const String& extendedMsg, const String& volumeID,
                           Integer eCode) {
        TZipTimerPause pause(&Timer);
        if (ReportBeforeRaise(fileName, extendedMsg, volumeID, eCode)) throw E(rtl::LoadStr(eCode));
    }
    // 25136 for the current entry, raised.
    void RaiseWriteError();
    // 25270 with the event's name as the extended message.
    void ReportRequiredEvent(const String& eventName);

    virtual bool GetCancel() const;
    virtual void SetCancel(bool value);

    // ---- Block routines ---------------------------------------------------------
    virtual Integer ReadBlock(TStream32* stream, uint8_t* buffer, bool decrypt, Integer crcWidth, Integer count);
    void DecryptBlock(bool decrypt, uint8_t* buffer, Integer count);
    // Width 16 updates Crc16Value, 32 Crc32Value, anything else neither.
    void UpdateCrc(Integer width, const uint8_t* buffer, Integer count);
    virtual Integer WriteBlock(TStream32* stream, uint8_t* buffer, bool decrypt, Integer crcWidth, Integer count,
                               Integer isEntryData);
    virtual Integer EncryptAndWrite(TStream32* stream, uint8_t* buffer, bool encrypt, Integer crcWidth,
                                    Integer count, Integer isEntryData);
    Integer WriteToOutput(TStream32* stream, const uint8_t* buffer, Integer crcWidth, Integer count,
                          Integer isEntryData);
    // Copies an entry's stored bytes; returns how many were not copied.
    Int64 CopyStoredData(TStream32* stream, TStream32* outStream, TEntryInfo& info, const String& name,
                         Integer crcWidth);
    // Reads a stored name of `len` bytes, all of it, so the stream stays in
    // step with what follows the name.
    String ReadFileNameField(TStream32& stream, Integer len);
    bool WritesToFiles() const { return OutputKind == output_kind::kFile; }
    // Output kind 0: finishes and frees the stream (false when finishing
    // fails); kinds 1-3: true; others false.
    bool CloseOutput(std::unique_ptr<TStream32>& stream);
    // Forgets the line-end and short-write state of the previous entry.
    void ResetEntryOutput();

    // ---- Progress ------------------------------------------------------------------
    void ReportProgress(Int64 fileDone, Int64 fileTotal, Int64 archiveTotal);
    void DoProgress(TStream32& stream);

    // ---- Other operations ---------------------------------------------------------
    virtual rtl::TDateTime FileDateToDateTime(Integer dosDate);
    // ---- Volume names, output paths, temporary files (zip_common_volumes.cpp)
    // The name of volume `number` of the multi-volume set `archiveName`
    // (volume_names.h); "" for an empty name or a negative number.
    virtual String GetVolumeName(const String& archiveName, Integer number);
    static String ZipVolumeName(Integer number, const String& name);
    static String NextVolumeName(const String& name, Integer& counter, bool lastIsArchive, Integer count);
    static String MakeNumberedFileName(const String& name, Integer number, Integer style, bool shortName);
    // Asks for volume `number` of a reading operation through OnNextVolume
    // until it exists or the handler cancels; advances the volume counter on
    // success.
    bool AskNextVolume(String& volumeName, Integer number);
    // The lister's next volume: GetVolumeName of the counter, asked for, and
    // opened for reading in place of `stream`.
    bool OpenNextListVolume(std::unique_ptr<TStream32>& stream, String& name);
    // The next part of a split zip set for a reader, and for an update
    // (which shows the handler the number + 1, keeps ArchiveSize and opens
    // the part as a temporary-file stream); both through OpenZipSetVolume.
    bool OpenNextExtractVolume(std::unique_ptr<TStream32>& stream, Integer number, Integer count);
    virtual bool OpenNextVolume(std::unique_ptr<TStream32>& stream, Integer& number, Integer count);
    // Asks for part `number` of the set through OnNextVolume until it exists
    // or the handler cancels, and opens it in place of `stream`. Without a
    // handler 25270 is reported and the cancel flag raised (no further
    // 25443); a refused or unopenable part reopens the archive itself and
    // reports 25443 or 25235.
    bool OpenZipSetVolume(std::unique_ptr<TStream32>& stream, Integer number, Integer count, bool forUpdate);
    // Turns a stored name into the output path under ExtractDir (the safe
    // join of safe_paths.h) in EntryFileName. A name that would leave the
    // folder, or holds NUL or control characters, is reported as 25245 and
    // gives false with EntryFileName empty; an empty name clears it.
    virtual bool SetEntryName(const String& name);
    // The output path of the last SetEntryName relative to ExtractDir.
    const String& EntryRelativeName() const { return entryRelativeName_; }
    // Creates the output file of the current entry below ExtractDir, folders
    // included, never through a symlink that leads outside; the file itself
    // is never opened through a symlink. Null (and 25245 reported for a name
    // leading outside, else 25235) when it cannot be made. A run passes its
    // `folder` (below ExtractDir) so the folders walked are kept.
    std::unique_ptr<TStream32> CreateEntryOutput(TSafeOutputFolder* folder = nullptr);
    // A new, empty, unique file ("kqv...") in `folder` when that is a folder,
    // else in the default temporary folder; its full name, "" on failure.
    static String MakeTempFileName(const String& folder);
    // A new temporary output in `folder` (the system temporary folder when
    // that is empty or missing): nameless where the file system allows,
    // `name` then empty; else named by our pattern. -1 on failure.
    static int CreateTempOutput(const String& folder, String& name);
    // True when the folder of `path` can be written (or OutputKind is not 0).
    // Otherwise offers the user's home through OnLimitedUser and retries with
    // the folder the handler gives, a bounded number of times.
    bool CheckLimitedUser(String& path);
    // The temporary file of the last finished write, as the temporary stream
    // reports it.
    String LastTempFileName;
    virtual void SetPartSize(Int64 value);
    virtual void SetPartTypeNames(const rtl::TStrings& names);
    virtual String GetPartSizeText();
    virtual bool IsZipArcType(TArcType type) const;
    virtual void FinishArchive();
    // Replaces `archive` with the finished temporary file: one rename on the
    // same file system, else a copy beside the archive, flushed and renamed
    // (platform::ReplaceFile); the old archive is never deleted first and
    // keeps its mode. `sameVolume` is the caller's guess; the device numbers
    // decide. A failure keeps both files, reports 25235 (a full disk is left
    // to the caller's 25160) and raises rtl::EFOpenError.
    virtual void MoveTempToArchive(TZipCommon* writer, const String& archive, bool sameVolume,
                                   const String& tempFileName);
    virtual void DoTmpFileMoveBegin(const String& archive, const String& tempFileName, bool& cancel);
    virtual void DoTmpFileMoveEnd();
    virtual void DoTmpFileProgress(TStream32& stream);

    void SetAttribute(TkqvFileAttribute attr, bool on);
    void SetAttributeEx(TkqvFileAttribute attr, bool on);
    TEncryptionMethod GetEntryEncryptionMethod(TEncryptionMethod defaultMethod) const;
    Integer ApplyDateAttribute(Integer fileDate) const;
    // The attribute column: 10-character Unix form for Unix ACE and RAR
    // entries, 5-character DOS form for other valid types, "" otherwise.
    String GetAttributeText(Integer attr, char fill) const;
    String GetMethodName(rtl::Cardinal method, Word flags) const;
    // No shell type names here: the upper-cased extension and " File".
    static String GetFileTypeName(const String& fileName);
    static Integer IsStoredExtension(const String& ext) { return vornix::IsStoredExtension(ext); }

protected:
    // A block of the current entry could not be written (reported).
    bool EntryWriteFailed() const { return entryWriteFailed_; }
    // Fires OnError for RaiseArchiveError; true when the raise should follow.
    bool ReportBeforeRaise(const String& fileName, const String& extendedMsg, const String& volumeID,
                           Integer eCode);

private:
    Int64 PutBytes(TStream32* stream, const uint8_t* buffer, Int64 count);
    const void* OutputTarget(TStream32* stream) const;

    rtl::TStrings excludeExts_;
    String extractDir_;
    TEncryptionMethod encryptionMethod_ = TEncryptionMethod::emNone;
    TCompressionMethod compressionMethod_ = TCompressionMethod::cmTempFile;
    String entryRelativeName_;
    int oemCodePage_ = DefaultOemCodePage();

    // Per-entry output state. A CR that ended the previous block counts when
    // the next block starts with LF; a failing entry costs FileCount once.
    const void* lastTarget_ = nullptr;
    bool lastWasCR_ = false;
    bool entryWriteFailed_ = false;
    std::vector<uint8_t> expanded_;
};

}  // namespace vornix

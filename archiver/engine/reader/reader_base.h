#pragma once
// TCustomDClass and TUnBase: the base of every archive reader (zip, lha, zoo,
// arc, arj, bh, gzip, tar, uu/xx/Base64, rar, ace, cab) and of the tester.
// The base owns what does not depend on the format: the entry points
// (extract to files, extract for the search, test), opening the archive, the
// run's start and end events and elapsed time, the entry selection, the
// per-entry prologue (rename, begin, overwrite policy), opening and closing
// each output, finding a working password and the CRC verdict. A format
// reader supplies ExtractEntries and, where its entries carry the 12-byte
// traditional encryption header, CheckPassword.
//
// The per-entry flow of a reader's ExtractEntries (RunEntry keeps it; a
// reader supplies its header walk and its decoder):
//   SetEntryName(stored name)      false: the name is refused (reported),
//                                  skip the entry (SkipEntryProgress)
//   BeginExtractEntry(folder?)     false: skip the entry
//   BeginEntryCrc()
//   encrypted: GetValidPassword    before the output is opened, so a wrong
//                                  password never truncates an existing file
//   OpenOutput -> data through ReadProc/WriteProc -> CloseOutput
//   PassEntryCrc/FailEntryCrc      only where the data alone cannot decide
//                                  (folders, AES codes, undecryptable data)
//   CheckEntryCRC(width, stored)   also settles the file: an existing file
//                                  of the entry's name is replaced only now,
//                                  and only when the entry passed
//
// Sources: reader_base.cpp (run driver, entry points, prologue, CRC verdict),
// reader_base_entry.cpp (the entry driver), reader_base_output.cpp (output
// kinds), reader_base_password.cpp (password search), reader_base_unix.cpp (Unix modes and link entries), name
// selection in name_selection.h.
#include <sys/types.h>
#include <time.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "archiver/codecs/inflate64.h"
#include "archiver/engine/streams/file_streams.h"
#include "archiver/engine/streams/memory_streams.h"
#include "archiver/engine/scan/name_selection.h"
#include "archiver/engine/crypto/trad_cipher.h"
#include "archiver/engine/reader/unbase_header_list.h"
#include "archiver/engine/component/zip_common.h"
#include "archiver/engine/files/safe_paths.h"
#include "rtl/datetime.h"

namespace vornix {

class TkqvAES;

namespace output_kind {
// Appended to an existing file (the arj reader continuing a file across
// volumes).
inline constexpr Byte kAppend = 7;
}  // namespace output_kind

// The caller's stream of output kind 1: the decoded bytes of every entry one
// after another, plus one index record per entry telling where its bytes
// begin. A record (kIndexRecordSize bytes, little-endian):
//   0   entry attributes           32-bit
//   4   uncompressed size          64-bit
//   12  stored name length n       8-bit (at most 255)
//   13  stored name                255 bytes, n used, the rest zero
//   268 position in this stream    64-bit, where the entry's bytes start
class TIndexedOutputStream : public TMemoryStream32 {
public:
    static constexpr size_t kIndexRecordSize = 276;
    using TIndexRecord = rtl::TRecordBytes<kIndexRecordSize>;

    void AddIndexRecord(rtl::Cardinal attr, Int64 size, std::string_view storedName, Int64 position);
    int RecordCount() const { return int(records_.size()); }
    const TIndexRecord& Record(int index) const { return records_.at(size_t(index)); }

private:
    std::vector<TIndexRecord> records_;
};

// What a reader tells the entry driver about the entry at hand (its name
// already taken by SetEntryName). The driver keeps the order every format
// shares: prologue, checksum start, the refusals decided before any output
// exists, the output, the decode, closing and the verdict.
struct TEntryJob {
    // A folder: begun silently and settled, never decoded.
    bool folder = false;
    // Begun silently like a folder (a volume label), whatever it holds.
    bool silent = false;
    // Given to the file on close, or to the folder made.
    Integer attr = 0x20;
    Integer dosDate = 0;
    Integer crcWidth = 0;
    rtl::Cardinal storedCrc = 0;
    // The prologue was the reader's own (the later part of a file the run
    // is continuing): BeginExtractEntry is not asked again.
    bool begun = false;
    // The output continues the file an earlier entry made (output kind 7
    // while it is opened, closed and judged).
    bool append = false;
    // Settles an entry without data; true passes it. Unset: a folder is made
    // where the run makes stored folders.
    std::function<bool()> settle;
    // Decided before the output is opened, so a refused entry never creates
    // or replaces a file: 0 goes on, an error code is reported, and
    // kRefuseQuietly refuses without a word (the reader has said why).
    std::function<Integer()> refusal;
    // The entry's data into `out` (null where nothing was opened for it);
    // false fails the entry.
    std::function<bool(TStream32* out)> decode;
    // An error raised inside the decode ends the run instead of failing
    // only the entry.
    bool raiseEndsRun = false;
    // The verdict, where it is not the plain CRC comparison.
    std::function<bool()> verdict;
};
inline constexpr Integer kRefuseQuietly = -1;

// What the events read about the entry at hand, as its header gives it.
struct TEntryFacts {
    rtl::Cardinal method = 0;
    Word flags = 0;  // bit 0: encrypted
    Int64 packed = 0;
    Int64 unpacked = 0;
    rtl::Cardinal crc = 0;
    Integer attr = 0;
    rtl::TDateTime date;
};

// How far the driver took an entry.
enum class TEntryStep : uint8_t {
    Skipped,    // not begun (the user or the policy said no)
    Settled,    // an entry without data, judged
    Refused,    // refused before its output, judged failed
    NotOpened,  // its output could not be opened, judged failed
    Opened,     // output open, the decode is the caller's (OpenEntry only)
    Decoded,    // decoded, closed and judged
};

class TCustomDClass : public TZipCommon {
public:
    explicit TCustomDClass(rtl::TComponent* owner = nullptr);
    ~TCustomDClass() override;

    // ---- Published settings read by the base ------------------------------
    // (ArchiveFile, ArcType, ExtractDir, FileSpec, ExcludeSpec, UseStoredDirs,
    // ConfirmOverwrites, OverwriteMode, DateAttribute, Password, Passwords,
    // PasswordAttempts, SeedDataKeys, SeedHeaderKeys and AsciiTranslation
    // live in TZipCommon.)
    bool CreateStoredDirs = false;
    bool RestoreFileAttr = true;
    TCpuType CpuType = TCpuType::cptAuto;
    // The readers' form of the question: the handler may name another file.
    TOnUnFileExists OnFileExists;

    // ---- Run and entry state --------------------------------------------------
    // Set when the current encrypted entry cannot be decrypted (strong
    // encryption, or no working password); GetValidPassword sets it too.
    bool DecryptFailed = false;
    // The current entry's name as stored (after the format's conversion).
    String StoredName;
    // Size of the first volume, kept for the volume logic.
    Int64 FirstVolumeSize = 0;

    // A plain assignment that detects the type like the base, but keeps the
    // name even when no such file exists (the run then reports 25235).
    void SetArchiveFile(const String& value) override;
    // Keeps the stored name. File output (kinds 0 and 7): the output path
    // through the safe join (false and 25245 for a name that would leave the
    // output folder). Other kinds: the output name is the stored name.
    bool SetEntryName(const String& name) override;

    // ---- Entry points: each returns FileCount ---------------------------------
    Integer Extract();           // output kind 0
    Integer ExtractForSearch();  // output kind 5
    Integer Test();              // output kind 6
    // The same run with the output kind already chosen by the caller (1, 2,
    // 3 with OutputStream1, OutputStream2 or SetOutputMemory set up).
    Integer ExtractTo(Byte outputKind);

    // Opens the archive for reading; false (reported) when it cannot be.
    // Leaves `stream` null for the types whose outside library opens the file.
    bool OpenArchiveInput(std::unique_ptr<TStream32>& stream);
    // Resets the run, fires the start events, runs ExtractEntries, and ends
    // with the end events whatever happened inside; returns FileCount.
    Integer RunExtraction(std::unique_ptr<TStream32>& stream, std::unique_ptr<TStream32>& base);

    // ---- Per entry --------------------------------------------------------------
    // The prologue of an entry: OnRenameFile, OnBegin and the overwrite policy.
    // True when the entry is to be written (FileCount then counts it); a
    // silent entry (a folder) is always true and not counted.
    bool BeginExtractEntry(bool silent);
    // Opens the output of the current entry by OutputKind.
    bool OpenOutput(std::unique_ptr<TStream32>& stream, const String& fileName, const String& storedName);
    // Finishes an output file: date, close (25142 when that fails, and the
    // entry fails), attributes. Other kinds only restore the current name to
    // the stored name. Nothing is touched when no file was opened.
    void CloseOutput(std::unique_ptr<TStream32>& stream, const String& fileName, Integer attr, Integer dosDate);
    using TZipCommon::CloseOutput;
    // Finds a password for the current encrypted entry, reading its
    // encryption header from `stream`: Password, each of Passwords, then
    // OnGetPassword up to PasswordAttempts times. Leaves the cipher ready for
    // the entry's data; DecryptFailed := not found.
    bool GetValidPassword(TStream32* stream);
    // The verdict of the current entry, with OnEnd (or 25151 without it).
    // Width 32 compares the stored CRC with the finished CRC-32 (the
    // register's complement); width 16 with the CRC-16 register; any other
    // width stands for a format without checksum. A cancelled run, an entry
    // marked failed and an undecryptable entry never pass. The entry's file
    // is committed or discarded before OnEnd hears the verdict. Afterwards the
    // registers and the mark are reset for the next entry.
    virtual bool CheckEntryCRC(Integer width, rtl::Cardinal storedCrc);
    // Starts the entry's checksums: CRC-32 register 0xFFFFFFFF, CRC-16 0, no
    // verdict set.
    void BeginEntryCrc();
    // Decides the verdict where the data cannot: a folder made (pass), an
    // AES authentication code that matched (pass) or not (fail), data that
    // could not be decrypted or read (fail). A failure sticks for the entry.
    void PassEntryCrc();
    void FailEntryCrc();
    // Makes the folder of the current folder entry (file output) below the
    // output folder and, with RestoreFileAttr and attributes other than the
    // archive bit alone, gives it `attr` through its descriptor. False when
    // it cannot be made or would lead outside.
    bool MakeEntryFolder(Integer attr);
    // A skipped entry: its packed size comes off BytesLeft, progress reported.
    void SkipEntryProgress(const TEntryInfo& entry);
    // The component's side of a codec call: progress (with the message pump),
    // bytes left and total, the cancel flag and the entry's running CRC-32.
    // The reader adds how the entry's bytes are read and written.
    EntryDecodeCallbacks EntryCallbacks();

    // ---- The entry driver (reader_base_entry.cpp) -----------------------------------
    // Makes `facts` the current entry's (EntryInfo and the fields the events
    // read), before its name is taken.
    void SetEntryFacts(const TEntryFacts& facts);
    // The run of a reader that walks its headers first: `walk` fills
    // `walked` with the selected entries (false: the walk ended the run),
    // then `each` takes them in turn until the run is cancelled. An error
    // raised ends the run (it was reported where it was raised); the list
    // is dropped at the end whatever happened.
    template <class T, class Walk, class Each>
    void ExtractWalked(std::vector<T>& walked, Walk walk, Each each) {
        walked.clear();
        struct Drop {
            std::vector<T>& list;
            ~Drop() { list.clear(); }
        } drop{walked};
        try {
            if (!walk() || walked.empty()) return;
            BytesLeft = BytesTotal;
            for (size_t i = 0; i < walked.size() && !GetCancel(); ++i) each(walked[i]);
        } catch (const E_RAISE&) {
            // Reported where it was raised.
        }
    }
    // One entry from its prologue to its verdict; EntryPassed tells the
    // verdict afterwards (false for a skipped entry).
    TEntryStep RunEntry(std::unique_ptr<TStream32>& base, const TEntryJob& job);
    // The two halves for readers whose data arrives through a library's
    // callbacks: everything up to the open output (ResetEntryOutput done),
    // and closing it with the verdict.
    TEntryStep OpenEntry(std::unique_ptr<TStream32>& base, const TEntryJob& job);
    bool CloseEntry(std::unique_ptr<TStream32>& base, const TEntryJob& job);
    // A folder entry's usual settlement: made below the output folder where
    // the run makes stored folders.
    bool MakeFolderEntry(Integer attr);
    // The usual reading of a decoder's status: packed data left over or a
    // stream going on past the declared size is reported as a bad block;
    // true only for a clean decode.
    bool EntryStatusOk(int status);
    bool EntryPassed() const { return entryPassed_; }

    // ---- Unix modes and links (reader_base_unix.cpp) ------------------------------
    // The permission bits of the current entry when it comes from a Unix
    // host; the reader sets it for every entry (nullopt: another host, the
    // DOS attributes alone decide). File output gives the file these bits
    // (& 0777: never setuid, setgid or sticky) less the process umask; a
    // folder keeps the owner's rwx so the run can still fill it.
    std::optional<unsigned> EntryUnixMode;
    // A link entry, after SetEntryName took its name. File output: a
    // symbolic link whose target stays below the output folder (see
    // SymlinkTargetBeneath), or a hard link (a copy where the file system
    // takes none) to the file an earlier member of this run (stored name
    // `target`) wrote; anything else is refused with 25328 and the run goes
    // on. A test run passes the entry; other kinds refuse it as before.
    // Returns the entry's verdict.
    bool ExtractLinkEntry(bool hard, const String& target);

    // ---- Selection ----------------------------------------------------------------
    bool IsEntrySelected(const String& name, const rtl::TStrings& fileSpec, bool recurseDirs,
                         const rtl::TStrings& excludeSpec) {
        return vornix::IsEntrySelected(*this, name, fileSpec, recurseDirs, excludeSpec);
    }
    bool IsNameSelected(const String& name, const rtl::TStrings& fileSpec, const rtl::TStrings& excludeSpec) {
        return vornix::IsNameSelected(*this, name, fileSpec, excludeSpec);
    }
    static String ExtractDirOf(const String& path) { return vornix::ExtractDirOf(path); }

    // The name events and errors use for the current entry: the output path
    // for file output, the stored name otherwise.
    const String& CurrentEntryName() const;

protected:
    // The per-archive driver of a format; `stream` is the archive (null for
    // the types an outside library opens), `base` the output stream variable.
    virtual void ExtractEntries(std::unique_ptr<TStream32>& stream, std::unique_ptr<TStream32>& base);
    // Tries Password on the 12-byte traditional encryption header: bytes
    // 12-23 of `header` hold it as read and must stay untouched (the next
    // candidate needs them), bytes 0-11 are free for the decrypted copy.
    // False in the base.
    virtual bool CheckPassword(std::span<uint8_t, 2 * ZipCryptHeaderSize> header);

    // For readers that walk a volume set themselves (RAR, ACE): asks for the
    // volume after `name` and opens it. Null when the set ends there: the
    // user refused (the cancel flag is cleared, so what the volumes at hand
    // hold is still extracted), the set names one of its volumes again
    // (25135; `seen` holds the identities of the volumes walked so far) or
    // the file cannot be opened (25235). On success `name` and VolumeName
    // become the new volume's name.
    std::unique_ptr<TFileStream32> OpenNextSetVolume(String& name, std::set<std::pair<dev_t, ino_t>>& seen);
    // A file's device and inode ({0, 0} when it cannot be read), which tells
    // a volume met again under another name.
    static std::pair<dev_t, ino_t> FileIdentity(const String& name);

private:
    enum class TCrcVerdict : uint8_t { Pending, Pass, Fail };

    Integer RunEntryPoint(Byte outputKind);
    void ResetRunState();
    void ReportRunException(Integer code, const String& message);
    // The overwrite policy of file output; `fileName` may be renamed.
    bool ConfirmOverwrite(String& fileName);
    bool OpenFileOutput(std::unique_ptr<TStream32>& stream, const String& fileName);
    bool OpenAppendOutput(std::unique_ptr<TStream32>& stream, const String& fileName);
    bool TryTraditional(std::span<uint8_t, 2 * ZipCryptHeaderSize> header);
    bool TryAes(TStream32* stream);
    bool AskForPassword(const std::function<bool()>& tryPassword);

    // What one run keeps for its file output (reader_base_output.cpp): the
    // output folder with the folders already walked, and the local time zone
    // the file dates are converted with. Made afresh by each run and dropped
    // at its end; each component has its own, so runs nested inside another
    // component's events never share them.
    void BeginOutputRun();
    void EndOutputRun();
    TSafeOutputFolder& RunOutputFolder();
    // The entry's verdict decides what becomes of its file: a pass commits a
    // replacement of an existing file (renamed over its name), a failure
    // discards it (the old file stays as it was) and takes back what was
    // appended. False when the commit itself failed (reported).
    bool CommitEntryOutput();
    void DiscardEntryOutput();
    // A failed entry: what it wrote under a name that was free stays
    // (unstamped), unless the run was cancelled or the output could not be
    // written whole; anything else is discarded.
    void KeepFailedEntryOutput();
    // The entry's file and the date it gets when it passes.
    struct TStamp {
        int fd = -1;  // our own duplicate
        struct timespec times[2] {};
    };
    TStamp stamp_;
    // The entry's output could not be closed cleanly.
    bool outputBroken_ = false;
    std::unique_ptr<TSafeOutputFolder> outputFolder_;
    // Gives a just written output file or folder EntryUnixMode (see there)
    // and remembers which file the entry's stored name made, for the hard
    // links of later members.
    void FinishUnixOutput(int fd, bool folder);
    struct TWrittenFile {
        dev_t dev = 0;
        ino_t ino = 0;
        String relative;
    };
    std::map<String, TWrittenFile> runFiles_;
    std::optional<unsigned> runUmask_;
    bool RefuseLinkEntry(const String& target, bool begun);
    // The folder of a name a handler chose (OnRenameFile, OnFileExists),
    // kept until the entry's verdict for the same reason.
    std::unique_ptr<TSafeOutputFolder> handlerFolder_;
    // What appending to a file changed, to be taken back on failure.
    struct TAppendUndo {
        int fd = -1;  // our own duplicate
        Int64 size = 0;
        struct timespec times[2] {};
        unsigned mode = 0;
    };
    TAppendUndo appendUndo_;
    std::optional<rtl::TLocalZone> localZone_;

    TCrcVerdict crcVerdict_ = TCrcVerdict::Pending;
    bool entryPassed_ = false;
    bool Judge(const TEntryJob& job);
    // EntryFileName as the safe join made it, so a name a handler chose
    // instead can be told apart.
    String joinedEntryName_;
    // The AES coder this component made for the current entry, with the
    // source it reads through (freed with the component).
    class TAesStreamSource;
    std::unique_ptr<TAesStreamSource> aesSource_;
    TkqvAES* aesCoder_ = nullptr;
};

// The published form every reader derives from.
class TUnBase : public TCustomDClass {
public:
    explicit TUnBase(rtl::TComponent* owner = nullptr) : TCustomDClass(owner) {}
};

}  // namespace vornix

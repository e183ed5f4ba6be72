// The run driver of the readers: entry points, opening the archive, the
// start and end of a run, the per-entry prologue and the CRC verdict.
#include "archiver/engine/reader/reader_base.h"

#include <sys/stat.h>

#include <new>

#include "archiver/codecs/crc.h"
#include "archiver/engine/streams/file_streams.h"
#include "archiver/engine/files/pack_files.h"
#include "archiver/engine/files/pack_paths.h"
#include "platform/file_attributes.h"
#include "platform/hooks.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {


// lstat: the overwrite policy looks at what stands at the name itself, so a
// symlink is judged as a symlink (the safe create replaces it), never by
// where it points.
bool NameTaken(const String& name, struct stat& st) { return !name.empty() && ::lstat(name.c_str(), &st) == 0; }

}  // namespace

void TCustomDClass::SetArchiveFile(const String& value) {
    archiveFile_ = value;
    if (value.empty()) {
        arcType_ = TArcType::atNA;
        return;
    }
    arcType_ = DetectFile(value);
    if (arcType_ == TArcType::atFileOpenErr) arcType_ = TArcType::atNA;
    if (IsValidArcType(arcType_)) SetupVolumeNumbering();
}

bool TCustomDClass::SetEntryName(const String& name) {
    // A new entry: a replacement an earlier one left without a verdict is
    // not this entry's to commit.
    DiscardEntryOutput();
    StoredName = name;
    joinedEntryName_.clear();
    if (OutputKind == output_kind::kFile || OutputKind == output_kind::kAppend) {
        const bool ok = TZipCommon::SetEntryName(name);
        joinedEntryName_ = EntryFileName;
        return ok;
    }
    EntryFileName = name;
    ResetEntryOutput();
    return true;
}

const String& TCustomDClass::CurrentEntryName() const {
    if (OutputKind == output_kind::kFile || OutputKind == output_kind::kAppend || StoredName.empty())
        return EntryFileName;
    return StoredName;
}

// ---- Entry points ----------------------------------------------------------------------

Integer TCustomDClass::Extract() { return RunEntryPoint(output_kind::kFile); }
Integer TCustomDClass::ExtractForSearch() { return RunEntryPoint(output_kind::kSearch2); }
Integer TCustomDClass::Test() { return RunEntryPoint(output_kind::kTest); }
Integer TCustomDClass::ExtractTo(Byte outputKind) { return RunEntryPoint(outputKind); }

Integer TCustomDClass::RunEntryPoint(Byte outputKind) {
    OutputKind = outputKind;
    std::unique_ptr<TStream32> stream;
    std::unique_ptr<TStream32> base;
    if (!OpenArchiveInput(stream)) return 0;
    return RunExtraction(stream, base);
}

bool TCustomDClass::OpenArchiveInput(std::unique_ptr<TStream32>& stream) {
    stream.reset();
    const String archive = GetArchiveFile();
    if (archive.empty()) {
        ReportArchiveError("", "", archive, errors::kFileNotFound);
        return false;
    }
    const TArcType type = ArcType();
    if (type == TArcType::atZipDS || type == TArcType::atZipMV) {
        String path = archive;
        auto report = [this](const String& fileName, const String& ext, const String& volume, Integer code) {
            ReportArchiveError(fileName, ext, volume, code);
        };
        if (!DiskManager->PrepareDrive(path, OnDiskInDrvErr, OnDiskWriteProtectErr, report, report)) return false;
        // The prompt may have found the disk under another mount point.
        archiveFile_ = path;
    }
    switch (type) {
        case TArcType::atAce:
        case TArcType::atAceExe:
        case TArcType::atCab:
        case TArcType::atCabExe:
            // The outside library opens the file itself.
            return true;
        default:
            break;
    }
    auto file = std::make_unique<TFileStream32>(archiveFile_, file_mode::kOpenRead | file_mode::kShareDenyWrite);
    if (file->Handle() < 0) {
        ReportArchiveError(archiveFile_, "", archiveFile_, errors::kOpenError);
        return false;
    }
    ArchiveSize = file->Size();
    stream = std::move(file);
    return true;
}

// ---- The run ---------------------------------------------------------------------------

void TCustomDClass::ResetRunState() {
    SetCancel(false);
    FileCount = 0;
    EntryEncrypted = false;
    MaxFileDate = 0;
    PackedTotal = 0;
    BytesTotal = 0;
    UnpackedSize = 0;
    PackedSize = 0;
    FilePercent = 0;
    ArchivePercent = 0;
    VolumeNumber = -1;
    BytesLeft = 0;
    DecryptFailed = false;
    // The list records belong to the previous run's list, which is gone.
    CurReadItem = nullptr;
    VolumeName = GetArchiveFile();
    if (CpuType == TCpuType::cpt80486) CpuType = TCpuType::cptAuto;
    ResetEntryOutput();
    BeginEntryCrc();
    BeginOutputRun();
}

void TCustomDClass::ReportRunException(Integer code, const String& message) {
    ReportArchiveError(CurrentEntryName(), message, VolumeName, code);
}

Integer TCustomDClass::RunExtraction(std::unique_ptr<TStream32>& stream, std::unique_ptr<TStream32>& base) {
    ResetRunState();
    const String archive = archiveFile_;
    if (OnActivate) OnActivate(this);
    if (OnElapsedTime) Timer.Start();
    EntryFileName.clear();
    StoredName.clear();
    joinedEntryName_.clear();
    FirstVolumeSize = ArchiveSize;
    if (ArcType() != TArcType::atGZip && ArcType() != TArcType::atMsGZ) AsciiTranslation = false;

    // The format code may fail in any way; the run still ends with its end
    // events and its count. Errors raised through RaiseArchiveError have been
    // reported already; anything else is reported here with its own text.
    try {
        SetExtractDir(ExtractDir());
        String dir = ExtractDir();
        if (CheckLimitedUser(dir)) {
            if (dir != ExtractDir()) SetExtractDir(dir);
            ExtractEntries(stream, base);
        }
    } catch (const E_RAISE&) {
    } catch (const rtl::EReadError& e) {
        ReportRunException(errors::kReadError, e.Message);
    } catch (const rtl::EWriteError& e) {
        ReportRunException(errors::kWriteError, e.Message);
    } catch (const rtl::EFileStreamError& e) {
        ReportRunException(errors::kOpenError, e.Message);
    } catch (const rtl::EOutOfMemory& e) {
        ReportRunException(errors::kOutOfMemory, e.Message);
    } catch (const std::bad_alloc& e) {
        ReportRunException(errors::kOutOfMemory, e.what());
    } catch (const rtl::EStreamError& e) {
        ReportRunException(errors::kStreamError, e.Message);
    } catch (const rtl::EInOutError& e) {
        ReportRunException(errors::kStreamError, e.Message);
    } catch (const rtl::EOSError& e) {
        ReportRunException(errors::kStreamError, e.Message);
    } catch (const std::exception& e) {
        ReportRunException(errors::kUnknownError, e.what());
    } catch (...) {
        ReportRunException(errors::kUnknownError, "");
    }

    EndOutputRun();
    Timer.Stop();
    if (OnElapsedTime) OnElapsedTime(this, Timer.ElapsedTime());
    if (OnDeactivate) OnDeactivate(this);
    archiveFile_ = archive;
    return FileCount;
}

void TCustomDClass::ExtractEntries(std::unique_ptr<TStream32>&, std::unique_ptr<TStream32>&) {}

bool TCustomDClass::CheckPassword(std::span<uint8_t, 2 * ZipCryptHeaderSize>) { return false; }

// ---- Per-entry prologue ----------------------------------------------------------------

bool TCustomDClass::BeginExtractEntry(bool silent) {
    if (silent) return true;
    // Prompts are not working time.
    TZipTimerPause pause(&Timer);
    bool extract = true;
    const bool toFiles = WritesToFiles();
    String fileName = toFiles ? EntryFileName : CurrentEntryName();
    if (OnBegin) {
        if (toFiles && OnRenameFile) {
            String newName = fileName;
            OnRenameFile(this, fileName, newName);
            if (!newName.empty()) {
                const String dir = rtl::ExtractFileDir(newName);
                if (!dir.empty()) ForceDirPath(dir);
                fileName = newName;
                EntryFileName = newName;
            }
        }
        OnBegin(this, fileName, FileCount + 1, extract);
    }
    if (GetCancel() || !extract) return false;
    if (!toFiles) {
        ++FileCount;
        return true;
    }
    bool write;
    if (ConfirmOverwrites) {
        write = ConfirmOverwrite(fileName);
        EntryFileName = fileName;
    } else {
        write = OverwriteMode == TOverwriteMode::omOverwrite && !fileName.empty();
    }
    if (write) ++FileCount;
    return write;
}

bool TCustomDClass::ConfirmOverwrite(String& fileName) {
    OverwriteMode = TOverwriteMode::omOverwrite;
    struct stat st {};
    if (!NameTaken(fileName, st)) return !GetCancel() && !fileName.empty();

    if (OnFileExists) {
        do {
            String newName;
            OnFileExists(this, fileName, newName, OverwriteMode);
            if (newName.empty()) newName = fileName;
            const String dir = rtl::ExtractFileDir(newName);
            if (!dir.empty()) ForceDirPath(dir);
            if (OverwriteMode == TOverwriteMode::omOverwrite) {
                // Paths on disk compare exactly: "A.txt" beside "a.txt" is
                // another file.
                if (newName == fileName) break;
                fileName = newName;
            }
        } while (!GetCancel() && OverwriteMode != TOverwriteMode::omSkip && NameTaken(fileName, st));
    } else {
        ReportArchiveError(fileName, "OnFileExists", VolumeName, errors::kRequiredEvent);
        OverwriteMode = TOverwriteMode::omSkip;
    }

    if (!GetCancel() && OverwriteMode == TOverwriteMode::omOverwrite && NameTaken(fileName, st)) {
        // A read-only file is replaced as any other, as the user agreed to:
        // the new file is renamed over its name, which needs no write
        // permission on the old one, so the old one is not touched (a
        // failed entry leaves it with its attributes).
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            // Folders, devices, pipes and sockets are what the system
            // attribute stood for: nothing an entry may replace.
            ReportArchiveError(fileName, "", VolumeName, errors::kUnsupportedAttr);
            return false;
        }
    }
    return !GetCancel() && OverwriteMode == TOverwriteMode::omOverwrite && !fileName.empty();
}

EntryDecodeCallbacks TCustomDClass::EntryCallbacks() {
    EntryDecodeCallbacks cb;
    cb.progress = [this](uint8_t byFile, uint8_t byArchive) {
        FilePercent = byFile;
        ArchivePercent = byArchive;
        if (ProgressProc) ProgressProc(byFile, byArchive);
        platform::ProcessMessages();
    };
    cb.bytesLeft = &BytesLeft;
    cb.bytesTotal = BytesTotal;
    cb.cancel = CancelTarget ? CancelTarget : &CancelFlag;
    cb.crc = &Crc32Value;
    return cb;
}

void TCustomDClass::SkipEntryProgress(const TEntryInfo& entry) {
    BytesLeft -= entry.PackedSize;
    ReportProgress(entry.PackedSize, entry.PackedSize, BytesTotal);
}

// ---- CRC verdict ---------------------------------------------------------------------------

void TCustomDClass::BeginEntryCrc() {
    outputBroken_ = false;
    Crc32Value = 0xFFFFFFFFu;
    Crc16Value = 0;
    crcVerdict_ = TCrcVerdict::Pending;
}

void TCustomDClass::PassEntryCrc() {
    if (crcVerdict_ != TCrcVerdict::Fail) crcVerdict_ = TCrcVerdict::Pass;
}

void TCustomDClass::FailEntryCrc() { crcVerdict_ = TCrcVerdict::Fail; }

bool TCustomDClass::CheckEntryCRC(Integer width, rtl::Cardinal storedCrc) {
    bool verdict;
    if (GetCancel() || crcVerdict_ == TCrcVerdict::Fail || (EntryEncrypted && DecryptFailed)) verdict = false;
    else if (crcVerdict_ == TCrcVerdict::Pass) verdict = true;
    else if (width == 32) verdict = storedCrc == (Crc32Value ^ 0xFFFFFFFFu);
    else if (width == 16) verdict = storedCrc == (Crc16Value & 0xFFFFu);
    else verdict = true;  // the format keeps no checksum

    // The file is settled before anyone hears the verdict: a passing entry
    // now replaces what stood at its name, a failing one leaves it be.
    if (verdict) {
        if (!CommitEntryOutput()) verdict = false;
    } else {
        KeepFailedEntryOutput();
    }
    const String name = CurrentEntryName();
    if (OnEnd) OnEnd(this, name, verdict);
    else if (!verdict && OnError) ReportArchiveError(name, "", VolumeName, errors::kCrcFailed);
    // Nothing of this entry may decide the next one's verdict.
    BeginEntryCrc();
    return verdict;
}

std::pair<dev_t, ino_t> TCustomDClass::FileIdentity(const String& name) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return {0, 0};
    return {st.st_dev, st.st_ino};
}

std::unique_ptr<TFileStream32> TCustomDClass::OpenNextSetVolume(String& name,
                                                                std::set<std::pair<dev_t, ino_t>>& seen) {
    String next = GetVolumeName(name, *VolumeCounter);
    if (!AskNextVolume(next, *VolumeCounter)) {
        SetCancel(false);
        return nullptr;
    }
    if (!seen.insert(FileIdentity(next)).second) {
        ReportArchiveError(next, "", GetArchiveFile(), errors::kBrokenChain);
        return nullptr;
    }
    auto file = std::make_unique<TFileStream32>(next, file_mode::kOpenRead | file_mode::kShareDenyWrite);
    if (file->Handle() < 0) {
        ReportArchiveError(next, "", GetArchiveFile(), errors::kOpenError);
        return nullptr;
    }
    name = next;
    VolumeName = next;
    return file;
}

}  // namespace vornix

#include "archiver/engine/streams/temp_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "archiver/engine/component/zip_common.h"
#include "platform/os_error.h"
#include "platform/temp_files.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

constexpr int64_t kTempCopyBlock = 100000;
// Only a replace of some size is worth the move-end notice.
constexpr int64_t kMoveEndThreshold = 65536;

int OpenTempHandle(TZipCommon* owner, rtl::Word mode, const std::string& fileName, const std::string& tempDir,
                   std::string& tempName) {
    if (mode != file_mode::kCreate) return OpenFileHandle(fileName, mode);
    (void)owner;
    tempName = TZipCommon::MakeTempFileName(tempDir);
    if (tempName.empty()) return -1;
    // The file was just made empty and private; opened again by name without
    // following a link that might have been put in its place.
    int fd = ::open(tempName.c_str(), O_RDWR | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) platform::SetLastOsErrorFromErrno(errno, platform::IoDirection::Writing);
    return fd;
}

std::string FolderOf(const std::string& path) {
    std::string dir = rtl::ExtractFileDir(path);
    return dir.empty() ? std::string(".") : dir;
}

bool SameDevice(const std::string& file, const std::string& folder) {
    struct stat a {}, b {};
    return ::stat(file.c_str(), &a) == 0 && ::stat(folder.c_str(), &b) == 0 && a.st_dev == b.st_dev;
}

void BindOwnerHooks(TStream32& s, TZipCommon* owner) {
    s.MoveHook = [owner](TStream32*, const std::string& target, const std::string& temp, bool sameVolume) {
        owner->MoveTempToArchive(owner, target, sameVolume, temp);
    };
    s.MoveBeginHook = [owner](TStream32*, const std::string& target, bool& cancel, const std::string& temp) {
        owner->DoTmpFileMoveBegin(target, temp, cancel);
    };
    s.MoveEndHook = [owner](TStream32*) { owner->DoTmpFileMoveEnd(); };
    s.OnReadProgress = [owner](TStream32* sender) { owner->DoTmpFileProgress(*sender); };
}

// Runs the begin hook, the move and the end hook; a full disk is reported
// as 25160 before the failure goes on.
void RunMove(TStream32& s, TZipCommon* owner, const std::string& target, const std::string& temp, bool sameVolume) {
    bool cancel = owner->GetCancel();
    try {
        if (s.MoveBeginHook) s.MoveBeginHook(&s, target, cancel, temp);
        if (!cancel && s.MoveHook) s.MoveHook(&s, target, temp, sameVolume);
    } catch (...) {
        const uint32_t code = platform::GetLastOsError();
        if (owner->ArchiveSize > kMoveEndThreshold && s.MoveEndHook) {
            try {
                s.MoveEndHook(&s);
            } catch (...) {
            }
        }
        if (code == platform::kErrorDiskFull)
            owner->ReportArchiveError(owner->GetArchiveFile(), "", "0", errors::kDiskFull);
        platform::SetLastOsError(code);
        throw;
    }
    if (owner->ArchiveSize > kMoveEndThreshold && s.MoveEndHook) s.MoveEndHook(&s);
}

}  // namespace

// ---- TTempFileStream ---------------------------------------------------------------

TTempFileStream::TTempFileStream(TZipCommon* owner, rtl::Word mode, const std::string& fileName,
                                 const std::string& tempDir)
    : TFileStream32(-1, std::string()), Owner(owner), Mode(mode) {
    BindOwnerHooks(*this, owner);
    if (mode == file_mode::kCreate) {
        handle_ = OpenTempHandle(owner, mode, fileName, tempDir, TempName);
        TargetName = fileName;
        IsTemp = true;
        fileName_ = TempName;
    } else {
        handle_ = OpenFileHandle(fileName, mode);
        IsTemp = false;
        fileName_ = fileName;
    }
    CancelRef = nullptr;
}

TTempFileStream::~TTempFileStream() {
    CloseHandle();
    if (!committed_ && IsTemp && !TempName.empty() && !(Finished && KeepTempFile)) ::unlink(TempName.c_str());
}

int64_t TTempFileStream::Read(void* buffer, int64_t count) {
    const int64_t n = ReadHandle(buffer, count);
    if (OnReadProgress && Owner && Owner->BytesLeft > 0) {
        Owner->BytesLeft -= n;
        OnReadProgress(this);
    }
    return n;
}

int64_t TTempFileStream::CopyFrom(TStream32& source, int64_t count) {
    return CopyInBlocks(source, count, kTempCopyBlock, true);
}

void TTempFileStream::Commit() {
    if (committed_) return;
    committed_ = true;
    if (!IsTemp) {
        THandleStream32::Finish();
        return;
    }
    if (Finished && KeepTempFile) {
        THandleStream32::Finish();
        return;
    }
    // A failed move leaves the temporary file where it is: it may be the
    // only complete copy of the new archive.
    MoveToTarget();
    if (!TempName.empty()) ::unlink(TempName.c_str());
    if (Finished && Owner) Owner->LastTempFileName = TempName;
}

void TTempFileStream::MoveToTarget() {
    if (Mode == 0 || TargetName.empty()) {
        CloseHandle();
        return;
    }
    const bool sameVolume = SameDevice(TempName, FolderOf(TargetName));
    if (!CloseHandle()) {
        const uint32_t code = platform::GetLastOsError();
        if (code == platform::kErrorDiskFull)
            Owner->ReportArchiveError(Owner->GetArchiveFile(), "", "0", errors::kDiskFull);
        platform::SetLastOsError(code);
        throw rtl::EWriteError("Stream write error");
    }
    RunMove(*this, Owner, TargetName, TempName, sameVolume);
}

// ---- TTempMemStream ----------------------------------------------------------------

TTempMemStream::TTempMemStream(TZipCommon* owner, rtl::Word mode, const std::string& fileName)
    : Owner(owner), Mode(mode) {
    BindOwnerHooks(*this, owner);
    CancelRef = owner ? owner->CancelTarget : nullptr;
    if (mode == file_mode::kCreate) {
        TargetName = fileName;
        TempName = "NoName";
        IsTemp = true;
    } else {
        TempName = fileName;
        IsTemp = false;
    }
}

int64_t TTempMemStream::CopyFrom(TStream32& source, int64_t count) {
    return CopyInBlocks(source, count, kTempCopyBlock, false);
}

void TTempMemStream::Commit() {
    if (committed_) return;
    committed_ = true;
    if (!IsTemp || !Owner || Owner->GetCancel()) return;
    if (Mode == 0 || TargetName.empty()) return;
    // The image goes to a file beside the target first, so that the archive
    // is replaced in one step like the temporary file's.
    std::string image;
    int fd = platform::CreateTempFile(FolderOf(TargetName), image);
    if (fd < 0) {
        const uint32_t code = platform::GetLastOsError();
        if (code == platform::kErrorDiskFull)
            Owner->ReportArchiveError(Owner->GetArchiveFile(), "", "0", errors::kDiskFull);
        else
            Owner->ReportArchiveError(TargetName, "", Owner->GetArchiveFile(), errors::kOpenError);
        platform::SetLastOsError(code);
        throw rtl::EFCreateError("Cannot create file " + TargetName);
    }
    THandleStream32 out(fd);
    const bool written = out.Write(memory_, size_) == size_ && ::fsync(fd) == 0;
    uint32_t code = platform::GetLastOsError();
    bool closed = true;
    try {
        out.Finish();
    } catch (const rtl::EWriteError&) {
        closed = false;
        code = platform::GetLastOsError();
    }
    if (!written || !closed) {
        ::unlink(image.c_str());
        if (code == platform::kErrorDiskFull)
            Owner->ReportArchiveError(Owner->GetArchiveFile(), "", "0", errors::kDiskFull);
        else
            Owner->ReportArchiveError(TargetName, "", Owner->GetArchiveFile(), errors::kWriteError);
        platform::SetLastOsError(code);
        throw rtl::EWriteError("Stream write error");
    }
    // A failed move keeps the image file: it is the only copy of the output.
    RunMove(*this, Owner, TargetName, image, true);
    // Cancelled at the begin hook, or moved: nothing of the image stays.
    ::unlink(image.c_str());
}

}  // namespace vornix

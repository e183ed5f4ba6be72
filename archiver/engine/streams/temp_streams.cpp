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

int OpenTempHandle(rtl::Word mode, const std::string& fileName, const std::string& tempDir,
                   std::string& tempName, bool& anonymous) {
    anonymous = false;
    if (mode != file_mode::kCreate) return OpenFileHandle(fileName, mode);
    // Nameless where the file system allows: an output that is never
    // committed (a failure, a cancel, a killed process) leaves nothing.
    std::string named;
    const int fd = TZipCommon::CreateTempOutput(tempDir, named);
    if (fd < 0) return -1;
    anonymous = named.empty();
    tempName = anonymous ? platform::AnonymousTempPath(fd) : named;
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

// Reports a failed replace of the archive by its temporary output, once:
// a full disk as such, anything else as a write error.
void ReportOutputFailure(TZipCommon* owner, uint32_t code) {
    owner->ReportArchiveError(owner->GetArchiveFile(), "", "0",
                              code == platform::kErrorDiskFull ? errors::kDiskFull : errors::kWriteError);
    platform::SetLastOsError(code);
}

// Runs the begin hook, the move and the end hook. A failure has been
// reported (the move reports what it knows; a full disk is reported here)
// when the error goes on as EOutputReported.
void RunMove(TStream32& s, TZipCommon* owner, const std::string& target, const std::string& temp, bool sameVolume) {
    bool cancel = owner->GetCancel();
    try {
        if (s.MoveBeginHook) s.MoveBeginHook(&s, target, cancel, temp);
        if (!cancel && s.MoveHook) s.MoveHook(&s, target, temp, sameVolume);
    } catch (...) {
        const uint32_t code = platform::GetLastOsError();
        bool reported = false;
        try {
            throw;
        } catch (const E_RAISE&) {
            reported = true;
        } catch (...) {
        }
        if (owner->ArchiveSize > kMoveEndThreshold && s.MoveEndHook) {
            try {
                s.MoveEndHook(&s);
            } catch (...) {
            }
        }
        if (reported) {
            platform::SetLastOsError(code);
            throw;
        }
        ReportOutputFailure(owner, code);
        throw EOutputReported(rtl::LoadStr(code == platform::kErrorDiskFull ? errors::kDiskFull : errors::kWriteError));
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
        handle_ = OpenTempHandle(mode, fileName, tempDir, TempName, anonymous_);
        tempFolder_ = tempDir;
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
    if (!committed_ && IsTemp && !anonymous_ && !TempName.empty() && !(Finished && KeepTempFile))
        ::unlink(TempName.c_str());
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
        // Whoever keeps the output needs it under a name.
        if (anonymous_ && Mode != 0) NameAnonymous();
        THandleStream32::Finish();
        return;
    }
    // A failed move reports, discards the temporary output and leaves the
    // archive as it was.
    try {
        MoveToTarget();
    } catch (...) {
        const uint32_t code = platform::GetLastOsError();
        CloseHandle();
        if (!anonymous_ && !TempName.empty()) ::unlink(TempName.c_str());
        platform::SetLastOsError(code);
        throw;
    }
    CloseHandle();
    if (!anonymous_ && !TempName.empty()) ::unlink(TempName.c_str());
    if (Finished && Owner) Owner->LastTempFileName = TempName;
}

void TTempFileStream::NameAnonymous() {
    std::string named;
    String folder = tempFolder_;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty() || !platform::LinkTempFile(handle_, folder, named)) {
        if (!platform::LinkTempFile(handle_, platform::DefaultTempFolder(), named)) {
            const uint32_t code = platform::GetLastOsError();
            CloseHandle();
            ReportOutputFailure(Owner, code);
            throw EOutputReported(rtl::LoadStr(errors::kWriteError));
        }
    }
    anonymous_ = false;
    TempName = named;
    fileName_ = named;
}

void TTempFileStream::MoveToTarget() {
    if (Mode == 0 || TargetName.empty()) {
        CloseHandle();
        return;
    }
    const bool sameVolume = SameDevice(TempName, FolderOf(TargetName));
    // A nameless output lives only while its descriptor is open: it is
    // flushed and linked by the move itself, and closed after it.
    if (!anonymous_ && !CloseHandle()) {
        ReportOutputFailure(Owner, platform::GetLastOsError());
        throw EOutputReported(rtl::LoadStr(errors::kWriteError));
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
        throw EOutputReported("Cannot create file " + TargetName);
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
        throw EOutputReported("Stream write error");
    }
    // A failed move keeps the image file: it is the only copy of the output.
    RunMove(*this, Owner, TargetName, image, true);
    // Cancelled at the begin hook, or moved: nothing of the image stays.
    ::unlink(image.c_str());
}

}  // namespace vornix

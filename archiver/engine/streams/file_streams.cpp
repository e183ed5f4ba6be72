/*
 * Wraps POSIX descriptors in the stream interface. OpenFileHandle turns a mode word into a
 * descriptor, TFileStream32 passes it to THandleStream32, and from then on handle_ is the one
 * piece of state the methods share; a negative value means there is nothing to work on. Reads
 * throw on a device failure, while writes stop short and leave the OS error for the caller to
 * inspect. Finish has to be called before destruction when a failing close must be noticed.
 */
#include "archiver/engine/streams/file_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/os_error.h"

namespace vornix {

namespace {
// read(2) and write(2) move at most this much per call anyway.
constexpr int64_t kMaxChunk = 0x40000000;
}  // namespace

int OpenFileHandle(const std::string& fileName, rtl::Word mode) {
    int flags = O_CLOEXEC;
    // The create word must be tested before the access bits are masked: 0xFFFF & 3 is 3, which the
    // switch below refuses as an invalid parameter. Sharing bits drop out in the mask, so 0x0020 &
    // 3 gives 0, read-only.
    if (mode == file_mode::kCreate) {
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    } else {
        switch (mode & 3) {
            case 0: flags |= O_RDONLY; break;
            case 1: flags |= O_WRONLY; break;
            case 2: flags |= O_RDWR; break;
            default:
                platform::SetLastOsError(platform::kErrorInvalidParameter);
                return -1;
        }
    }
    int fd;
    // A signal can interrupt open before it yields a descriptor; only that case is repeated.
    do {
        fd = ::open(fileName.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        platform::SetLastOsErrorFromErrno(
            errno, mode == file_mode::kCreate ? platform::IoDirection::Writing : platform::IoDirection::Reading);
        return -1;
    }
    // A folder opens read-only on Linux; as a stream it is an error.
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        platform::SetLastOsError(platform::kErrorAccessDenied);
        return -1;
    }
    return fd;
}

THandleStream32::THandleStream32(int handle) : handle_(handle) {
    CancelRef = nullptr;
    ProgressEvent = nullptr;
}

// The result of the close is dropped here, because a destructor must not throw.
THandleStream32::~THandleStream32() { CloseHandle(); }

bool THandleStream32::CloseHandle() {
    if (handle_ < 0) return true;
    const int rc = ::close(handle_);
    // Cleared before the result is looked at, so no path closes the number twice. Linux releases
    // the descriptor even when close reports an error or EINTR, and a second attempt could hit a
    // file opened meanwhile under the same number.
    handle_ = -1;
    if (rc != 0 && errno != EINTR) {
        platform::SetLastOsErrorFromErrno(errno, platform::IoDirection::Writing);
        return false;
    }
    return true;
}

// Repeats read until the request is filled, so a short count means end of data or a failure after
// some bytes had arrived. Read adds the progress step to it.
int64_t THandleStream32::ReadHandle(void* buffer, int64_t count) {
    if (count <= 0) return 0;
    if (handle_ < 0) {
        platform::SetLastOsError(6);  // invalid handle
        throw rtl::EReadError("Stream read error");
    }
    auto* p = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        // The request is computed afresh on each pass: for 2.5 GiB the first call asks for 1 GiB,
        // and after a partial read the next one resumes at p + done.
        const ssize_t n = ::read(handle_, p + done, size_t(std::min(count - done, kMaxChunk)));
        if (n < 0) {
            if (errno == EINTR) continue;
            platform::SetLastOsErrorFromErrno(errno, platform::IoDirection::Reading);
            // What arrived before the failure is handed on; the next read
            // meets the failure again.
            if (done > 0) break;
            throw rtl::EReadError(std::string("Stream read error: ") + std::strerror(errno));
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

int64_t THandleStream32::Read(void* buffer, int64_t count) {
    const int64_t n = ReadHandle(buffer, count);
    // The counter moves only when a progress handler is set; without one, BytesLeftRef stays
    // untouched even if it points somewhere.
    if (n > 0 && OnReadProgress) {
        // The bytes that arrived, not the bytes asked for: the last block of
        // a file must not push the counter below what is really left.
        if (BytesLeftRef) *BytesLeftRef -= n;
        OnReadProgress(this);
    }
    return n;
}

int64_t THandleStream32::ReadAtPosition(int64_t pos, void* buffer, int64_t count) {
    if (count <= 0 || pos < 0) return 0;
    // A read running past the largest offset is refused as a whole by the
    // kernel; nothing lies there, so it is cut to what may lie before.
    count = std::min<int64_t>(count, std::numeric_limits<int64_t>::max() - pos);
    if (handle_ < 0) {
        platform::SetLastOsError(6);  // invalid handle
        throw rtl::EReadError("Stream read error");
    }
    auto* p = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(handle_, p + done, size_t(std::min(count - done, kMaxChunk)), off_t(pos + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            platform::SetLastOsErrorFromErrno(errno, platform::IoDirection::Reading);
            if (done > 0) break;
            throw rtl::EReadError(std::string("Stream read error: ") + std::strerror(errno));
        }
        if (n == 0) break;
        done += n;
    }
    // Progress is reported once for the whole request, after the loop, however many pread calls it
    // took.
    if (done > 0 && OnReadProgress) {
        if (BytesLeftRef) *BytesLeftRef -= done;
        OnReadProgress(this);
    }
    return done;
}

// Unlike the reads this does not throw, not even without a handle; WriteBuffer is what turns the
// short count into EWriteError.
int64_t THandleStream32::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    if (handle_ < 0) {
        platform::SetLastOsError(6);
        return 0;
    }
    const auto* p = static_cast<const uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(handle_, p + done, size_t(std::min(count - done, kMaxChunk)));
        if (n < 0) {
            if (errno == EINTR) continue;
            platform::SetLastOsErrorFromErrno(errno, platform::IoDirection::Writing);
            break;
        }
        // No progress on a non-empty request counts as a full disk; continuing would loop forever.
        if (n == 0) {
            platform::SetLastOsError(platform::kErrorDiskFull);
            break;
        }
        done += n;
    }
    return done;
}

int64_t THandleStream32::Seek(int64_t offset, TSeekOrigin origin) {
    if (handle_ < 0) return -1;
    const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                       : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                          : SEEK_END;
    // lseek accepts offsets beyond the end of the file without changing its size.
    const off_t r = ::lseek(handle_, off_t(offset), whence);
    if (r < 0) {
        platform::SetLastOsErrorFromErrno(errno);
        return -1;
    }
    return int64_t(r);
}

int64_t THandleStream32::Size() {
    struct stat st {};
    if (handle_ < 0 || fstat(handle_, &st) != 0) return 0;
    return int64_t(st.st_size);
}

void THandleStream32::SetSize(int64_t newSize) {
    // The order matters: Seek runs first and places the position at newSize, because ftruncate
    // alone leaves the position where it was.
    if (newSize < 0 || Seek(newSize, TSeekOrigin::soBeginning) < 0 || ::ftruncate(handle_, off_t(newSize)) != 0) {
        // errno is saved at once, since the mapping call may change it before the message is
        // built.
        const int err = errno;
        platform::SetLastOsErrorFromErrno(err, platform::IoDirection::Writing);
        throw rtl::EOSError(std::string("System error: ") + std::strerror(err));
    }
}

void THandleStream32::Finish() {
    if (!CloseHandle()) throw rtl::EWriteError("Stream write error");
}

// The name is kept even when the open failed, so the caller can still report it beside the
// negative handle.
TFileStream32::TFileStream32(const std::string& fileName, rtl::Word mode)
    : THandleStream32(OpenFileHandle(fileName, mode)), fileName_(fileName) {}

TFileStream32::TFileStream32(int handle, std::string fileName)
    : THandleStream32(handle), fileName_(std::move(fileName)) {}

}  // namespace vornix

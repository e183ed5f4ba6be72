/*
 * Translates errno values into the engine's numeric codes and keeps the latest one in a per-thread
 * slot. The slot changes only when a setter runs, so it is worth reading only right after a
 * failure.
 */
#include "platform/os_error.h"

#include <cerrno>

namespace platform {

namespace {
thread_local uint32_t tLastError = 0;
}

uint32_t OsErrorFromErrno(int err, IoDirection dir) {
    switch (err) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EISDIR: return kErrorAccessDenied;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case EXDEV: return 17;
    case EROFS: return kErrorWriteProtect;
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV: return 21;
    // Only here does the direction matter, so code that writes must pass Writing to get 29.
    case EIO: return dir == IoDirection::Writing ? 29 : 30;
    case ETXTBSY:
    case EBUSY: return 32;
    // On Linux EWOULDBLOCK equals EAGAIN and ENOTSUP equals EOPNOTSUPP, so adding labels for them
    // would be duplicate cases.
    case EAGAIN: return 33;
    case EOPNOTSUPP:
    case ENOSYS: return kErrorNotSupported;
    case EEXIST: return kErrorFileExists;
    case EINVAL: return kErrorInvalidParameter;
    case EPIPE: return 109;
    case ENOSPC:
    case EDQUOT: return kErrorDiskFull;
    case ENOTEMPTY: return 145;
    case ENAMETOOLONG: return 206;
    case EFBIG: return 223;
    case ELOOP: return 1921;
    default: return kErrorGenFailure;
    }
}

uint32_t GetLastOsError() { return tLastError; }

void SetLastOsError(uint32_t code) { tLastError = code; }

uint32_t SetLastOsErrorFromErrno(int err, IoDirection dir) {
    tLastError = OsErrorFromErrno(err, dir);
    return tLastError;
}

}  // namespace platform

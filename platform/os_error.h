#pragma once
// The engine reports failures with Windows-style numeric error codes (its
// messages and retry logic key on them), so every platform call
// records its failure here as one of those codes.
//
// errno -> code table (anything not listed becomes 31, "general failure"):
//   0                      0    success
//   ENOENT                 2    file not found
//   ENOTDIR                3    path not found
//   EMFILE, ENFILE         4    too many open files
//   EACCES, EPERM, EISDIR  5    access denied
//   EBADF                  6    invalid handle
//   ENOMEM                 8    not enough memory
//   EXDEV                  17   not the same device
//   EROFS                  19   write protected
//   ENOMEDIUM, ENXIO,
//   ENODEV                 21   device not ready
//   EIO                    30 reading / 29 writing (read / write fault)
//   ETXTBSY, EBUSY         32   sharing violation (file in use)
//   EAGAIN, EWOULDBLOCK    33   lock violation
//   ENOTSUP, EOPNOTSUPP,
//   ENOSYS                 50   not supported
//   EEXIST                 80   file exists
//   EINVAL                 87   invalid parameter
//   EPIPE                  109  broken pipe
//   ENOSPC, EDQUOT         112  disk full
//   ENOTEMPTY              145  folder not empty
//   ENAMETOOLONG           206  name too long
//   EFBIG                  223  file too large
//   ELOOP                  1921 name cannot be resolved (link loop)
#include <cstdint>

namespace platform {

// Codes used by the platform layer itself, beyond the errno table.
inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorPathNotFound = 3;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorInvalidDrive = 15;
inline constexpr uint32_t kErrorWriteProtect = 19;
inline constexpr uint32_t kErrorGenFailure = 31;
inline constexpr uint32_t kErrorNotSupported = 50;
inline constexpr uint32_t kErrorFileExists = 80;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorDiskFull = 112;
inline constexpr uint32_t kErrorInvalidData = 13;
inline constexpr uint32_t kErrorBadDatabase = 1009;  // the registry store file is damaged

enum class IoDirection { Reading, Writing };

// Maps an errno value through the table above.
uint32_t OsErrorFromErrno(int err, IoDirection dir = IoDirection::Reading);

// The calling thread's last failure code (0 when none recorded).
uint32_t GetLastOsError();
void SetLastOsError(uint32_t code);
// Records the mapped errno and returns the mapped code.
uint32_t SetLastOsErrorFromErrno(int err, IoDirection dir = IoDirection::Reading);

}  // namespace platform

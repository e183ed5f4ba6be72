/*
 * Reads a file into a string in 64 KB blocks until end of file, reporting an absent file apart
 * from real errors.
 */
#include "platform/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"

namespace platform {

bool ReadWholeFile(const std::string& path, std::string& out, bool& missing) {
    missing = false;
    out.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            missing = true;
            return true;
        }
        SetLastOsErrorFromErrno(errno);
        return false;
    }
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        // A signal interrupted the read before any data arrived, so it is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            SetLastOsErrorFromErrno(errno);
            close(fd);
            // Blocks already appended are dropped, so a failure never hands back partial content.
            out.clear();
            return false;
        }
        if (n == 0) break;
        out.append(buf, size_t(n));
    }
    close(fd);
    return true;
}

}  // namespace platform

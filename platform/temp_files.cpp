#include "platform/temp_files.h"

#include <fcntl.h>
#include <stdlib.h>

#include <cerrno>

#include "platform/os_error.h"

namespace platform {

namespace {
std::string InFolder(const std::string& folder, const char* pattern) {
    std::string base = folder.empty() ? DefaultTempFolder() : folder;
    if (base.back() != '/') base += '/';
    return base + pattern;
}
}  // namespace

std::string DefaultTempFolder() {
    const char* t = getenv("TMPDIR");
    if (t != nullptr && t[0] == '/') return t;
    return "/tmp";
}

int CreateTempFile(const std::string& folder, std::string& path) {
    std::string tmpl = InFolder(folder, "kqvXXXXXX.tmp");
    int fd = mkostemps(tmpl.data(), 4, O_CLOEXEC);
    if (fd < 0) {
        SetLastOsErrorFromErrno(errno, IoDirection::Writing);
        path.clear();
        return -1;
    }
    path = tmpl;
    return fd;
}

std::string CreateTempFolder(const std::string& parent) {
    std::string tmpl = InFolder(parent, "kqvXXXXXX");
    if (mkdtemp(tmpl.data()) == nullptr) {
        SetLastOsErrorFromErrno(errno, IoDirection::Writing);
        return {};
    }
    return tmpl;
}

}  // namespace platform

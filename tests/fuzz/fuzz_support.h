#pragma once
// What several fuzz targets share: a private folder of this process for the
// files a run needs (volumes of a set, an output folder, an archive to
// update), and a way to carry several files in one input.
//
// A multi-file input is its parts joined by kPartSeparator. The separator is
// plain text, so the fuzzer can both keep and break it, and seeds stay
// readable with a hex viewer.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/temp_files.h"

namespace fuzzsupport {

inline constexpr std::string_view kPartSeparator = "=VOLUME=";

// The input split at every kPartSeparator; one part when there is none.
inline std::vector<std::string_view> SplitParts(std::string_view input, size_t maxParts = 16) {
    std::vector<std::string_view> parts;
    size_t pos = 0;
    while (parts.size() + 1 < maxParts) {
        const size_t at = input.find(kPartSeparator, pos);
        if (at == std::string_view::npos) break;
        parts.push_back(input.substr(pos, at - pos));
        pos = at + kPartSeparator.size();
    }
    parts.push_back(input.substr(pos));
    return parts;
}

// Removes everything below `path` (not following symlinks), keeping the
// folder itself.
inline void ClearFolder(const std::string& path) {
    DIR* d = opendir(path.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    for (const std::string& n : names) {
        const std::string p = path + "/" + n;
        struct stat st;
        if (lstat(p.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            chmod(p.c_str(), 0700);
            ClearFolder(p);
            rmdir(p.c_str());
        } else {
            unlink(p.c_str());
        }
    }
}

// A private folder (mode 0700) of this process under the temp folder,
// removed with everything in it when the process ends.
class PrivateFolder {
public:
    PrivateFolder() : path_(platform::CreateTempFolder(platform::DefaultTempFolder())) {
        if (path_.empty()) abort();
    }
    ~PrivateFolder() {
        ClearFolder(path_);
        rmdir(path_.c_str());
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // Empties the folder for the next input.
    void Clear() const { ClearFolder(path_); }

private:
    std::string path_;
};

// The one folder of the process; made on first use.
inline const PrivateFolder& Folder() {
    static PrivateFolder folder;
    return folder;
}

inline bool WriteFile(const std::string& path, std::string_view bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    close(fd);
    return done == bytes.size();
}

inline bool MakeFolder(const std::string& path) { return mkdir(path.c_str(), 0700) == 0; }

}  // namespace fuzzsupport

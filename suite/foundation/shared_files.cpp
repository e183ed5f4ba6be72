/*
 * Finds the folders of the program and of the shared files, resolves file names in them without
 * regard to letter case, and reads or replaces whole files. A missing file is an ordinary result,
 * reported as false with empty bytes; other failures become EInOutError carrying the system's
 * error number.
 */
#include "suite/foundation/shared_files.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os_error.h"
#include "platform/places.h"
#include "platform/replace_file.h"
#include "platform/whole_file.h"
#include "rtl/exceptions.h"
#include "rtl/sysutils.h"

namespace suite {

std::string ProgramFolder() {
    char buf[4096];
    // readlink writes no terminating zero, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./";
    return rtl::ExtractFilePath(std::string(buf, size_t(n)));
}

std::string SharedFilesFolder() {
    const std::string dir = platform::ConfigDir("corvelparking");
    if (dir.empty()) throw rtl::EInOutError("Cannot create the folder of the shared files");
    return rtl::IncludeTrailingPathDelimiter(dir);
}

std::string FileInFolder(const std::string& folder, const std::string& name) {
    std::string found;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            // An exact match ends the search; otherwise the first entry differing only in case is
            // kept. If the folder cannot be opened, the given name is used.
            if (std::strcmp(e->d_name, name.c_str()) == 0) {
                found = name;
                break;
            }
            if (found.empty() && rtl::SameText(e->d_name, name)) found = e->d_name;
        }
        closedir(d);
    }
    return folder + (found.empty() ? name : found);
}

std::string SharedFilePath(const std::string& name) { return FileInFolder(SharedFilesFolder(), name); }

bool ReadSharedFile(const std::string& path, std::string& bytes) {
    bool missing = false;
    bytes.clear();
    if (!platform::ReadWholeFile(path, bytes, missing))
        throw rtl::EInOutError("I/O error " + std::to_string(platform::GetLastOsError()) + " reading " + path);
    return !missing;
}

void WriteSharedFile(const std::string& path, const std::string& bytes) {
    if (!platform::WriteFileReplacing(path, bytes, true))
        throw rtl::EInOutError("I/O error " + std::to_string(platform::GetLastOsError()) + " writing " + path);
}

}  // namespace suite

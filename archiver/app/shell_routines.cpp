/*
 * Checks folders with stat and access, and starts programs directly or hands everything else to
 * xdg-open. DriveAccessible climbs to the nearest existing ancestor and leaves the verdict to
 * FolderAccessible. ShellExecuteWait builds an argument list, spawns it, then either leaves the
 * child to the background reaper or polls it until it ends.
 */
#include "archiver/app/shell_routines.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "platform/process.h"
#include "rtl/sysutils.h"

namespace vornix {

bool FolderAccessible(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool DriveAccessible(const std::string& path) {
    if (path.empty()) return false;
    std::string p = path;
    for (;;) {
        struct stat st;
        if (stat(p.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                // A file is judged by the folder holding it; a bare name has no folder part, so
                // "." stands in.
                std::string dir = rtl::ExtractFileDir(p);
                p = dir.empty() ? "." : dir;
            }
            return FolderAccessible(p);
        }
        std::string parent = rtl::ExtractFileDir(rtl::ExcludeTrailingPathDelimiter(p));
        if (parent.empty()) parent = p[0] == '/' ? "/" : ".";
        // The climb ends at a path that is its own parent, "/" or "."; without this test it would
        // loop forever.
        if (parent == p) return false;
        p = parent;
    }
}

bool ShellExecuteWait(const std::string& verb, const std::string& fileName, const std::string& parameters,
                      uint32_t& code, bool wait, uint16_t /*showCmd*/, const std::string& directory) {
    std::vector<std::string> argv;
    std::string program;
    if (!rtl::SameText(verb, "explore") && platform::FindExecutable(fileName, &program)) {
        argv.push_back(fileName.find('/') == std::string::npos ? program : fileName);
        for (auto& a : platform::SplitCommandLine(parameters)) argv.push_back(std::move(a));
    } else {
        argv = {"xdg-open", fileName};
    }
    pid_t pid = -1;
    int rc = platform::SpawnProcess(argv, directory, pid);
    code = uint32_t(rc);
    if (rc != 0) return false;
    if (!wait) {
        platform::ReapInBackground(pid);
        return true;
    }
    int exitCode = 0;
    bool ok = platform::WaitProcess(pid, exitCode, 100, [](int stepMs) {
        // A nested event loop needs an application object; without one the step just sleeps. Slots
        // can run during the wait, so the caller may be re-entered.
        if (QCoreApplication::instance()) {
            QEventLoop loop;
            QTimer::singleShot(stepMs, &loop, &QEventLoop::quit);
            loop.exec();
        } else {
            usleep(useconds_t(stepMs) * 1000);
        }
    });
    code = uint32_t(exitCode);
    return ok;
}

}  // namespace vornix

/*
 * Starts child processes through posix_spawnp and follows them with waitpid, turning raw wait
 * statuses into a state and an exit code. A caller spawns first, then hands the pid either to the
 * polling calls or to the background reaper. The kernel gives out an exit status once, so a pid
 * given to the reaper must not be polled as well. The command line splitter and the executable
 * search touch no child and work on their own.
 */
#include "platform/process.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace platform {

int SpawnProcess(const std::vector<std::string>& argv, const std::string& directory, pid_t& pid) {
    pid = -1;
    if (argv.empty() || argv[0].empty()) return ENOENT;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // The pointers refer to the strings in argv, so argv must stay unchanged until the spawn call
    // returns.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    int rc = posix_spawn_file_actions_init(&actions);
    if (rc != 0) return rc;
    if (!directory.empty()) {
        rc = posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
        if (rc != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return rc;
        }
    }
    // The result goes to a local first, so the caller's pid stays -1 unless the spawn succeeded.
    pid_t child = -1;
    // posix_spawnp searches PATH only for names without a '/', like execvp.
    rc = posix_spawnp(&child, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return rc;
    pid = child;
    return 0;
}

ProcessState PollProcess(pid_t pid, int& exitCode) {
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return ProcessState::Running;
    if (r < 0) {
        exitCode = errno;
        return ProcessState::Failed;
    }
    // A program that returns 3 gives 3; one ended by SIGKILL (9) gives 128 + 9 = 137.
    if (WIFEXITED(status))
        exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        exitCode = 128 + WTERMSIG(status);
    else
        return ProcessState::Running;
    return ProcessState::Exited;
}

// There is no time limit. The first poll comes before any waiting, so a child that has already
// ended returns at once.
bool WaitProcess(pid_t pid, int& exitCode, int stepMs, const std::function<void(int)>& betweenSteps) {
    for (;;) {
        switch (PollProcess(pid, exitCode)) {
            case ProcessState::Exited: return true;
            case ProcessState::Failed: return false;
            case ProcessState::Running: break;
        }
        if (betweenSteps)
            betweenSteps(stepMs);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
}

void ReapInBackground(pid_t pid) {
    // To waitpid, 0 and negative values mean a process group or any child, so the thread could
    // take the status of somebody else's child.
    if (pid <= 0) return;
    std::thread([pid] {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> out;
    size_t i = 0, n = line.size();
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    for (;;) {
        while (i < n && blank(line[i])) ++i;
        if (i >= n) break;
        std::string arg;
        bool quoted = false;
        while (i < n && (quoted || !blank(line[i]))) {
            char c = line[i];
            if (c == '\\') {
                size_t count = 0;
                // The whole run is counted first because its meaning depends on the character
                // after it: three backslashes and a quote give one backslash and a literal quote.
                while (i < n && line[i] == '\\') {
                    ++count;
                    ++i;
                }
                if (i < n && line[i] == '"') {
                    arg.append(count / 2, '\\');
                    if (count % 2 == 1) {
                        arg += '"';
                        ++i;
                    }
                    // An even count leaves the quote to the code below.
                } else {
                    arg.append(count, '\\');
                }
                continue;
            }
            if (c == '"') {
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            arg += c;
            ++i;
        }
        // Reached even when arg is empty, which is how "" yields an argument. An unclosed quote
        // runs to the end of the line.
        out.push_back(std::move(arg));
    }
    return out;
}

bool FindExecutable(const std::string& name, std::string* resolved) {
    auto usable = [](const std::string& p) {
        struct stat st;
        // The regular file test is needed because access with X_OK also succeeds on a directory
        // that may be searched.
        return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
    };
    if (name.empty()) return false;
    if (name.find('/') != std::string::npos) {
        if (!usable(name)) return false;
        if (resolved) *resolved = name;
        return true;
    }
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        size_t colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        // An empty PATH entry, as in "/bin::/usr/bin", means the current directory.
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + name;
        if (usable(candidate)) {
            if (resolved) *resolved = candidate;
            return true;
        }
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return false;
}

}  // namespace platform

// Listing a zip of 100 000 entries: our lister against `unzip -l` and
// `7zz l` on the same archive (made once with python3's zipfile, stored
// entries of a few bytes). Each lister runs several times; the best time of
// each is printed with the ratios. The peers run as processes with their
// output thrown away, so their times include start-up, which is small next
// to the listing itself.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "archiver/formats/lister/lister.h"

extern char** environ;

namespace {

constexpr int kEntries = 100000;
constexpr int kRounds = 5;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Runs argv with stdout and stderr on /dev/null; its exit status.
int RunQuiet(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double BestOf(const std::function<bool()>& run) {
    double best = 1e9;
    for (int i = 0; i < kRounds; ++i) {
        const auto a = Clock::now();
        if (!run()) return -1;
        best = std::min(best, Seconds(a, Clock::now()));
    }
    return best;
}

}  // namespace

int main() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string zip = std::string(tmp && *tmp ? tmp : "/tmp") + "/vornix-lister-bench-100k.zip";
    if (access(zip.c_str(), R_OK) != 0) {
        const std::string script = "import zipfile,sys\n"
                                   "with zipfile.ZipFile(sys.argv[1]+'.part','w') as z:\n"
                                   "  for i in range(" + std::to_string(kEntries) + "):\n"
                                   "    z.writestr('folder%03d/file%06d.txt' % (i % 500, i), b'x' * (i % 7))\n"
                                   "import os; os.replace(sys.argv[1]+'.part', sys.argv[1])\n";
        if (RunQuiet({"python3", "-c", script, zip}) != 0) {
            std::fprintf(stderr, "python3 could not make %s\n", zip.c_str());
            return 1;
        }
    }

    long listed = 0;
    const double ours = BestOf([&] {
        vornix::TQuarvo q;
        q.FileSpec.Add("*.*");
        long n = 0;
        q.OnRead = [&n](rtl::TObject*, rtl::Integer, rtl::Integer) { ++n; };
        q.SetArchiveFile(zip);
        const bool ok = q.ReadArchive();
        listed = n;
        return ok && n == kEntries;
    });
    if (ours < 0) {
        std::fprintf(stderr, "our lister failed (%ld entries)\n", listed);
        return 1;
    }
    const double unzip = BestOf([&] { return RunQuiet({"unzip", "-l", zip}) == 0; });
    const double sevenZip = BestOf([&] { return RunQuiet({"7zz", "l", zip}) == 0; });

    std::printf("listing %d entries (best of %d)\n", kEntries, kRounds);
    std::printf("  vornix TQuarvo: %8.1f ms\n", ours * 1e3);
    std::printf("  unzip -l:       %8.1f ms   ratio %.1fx\n", unzip * 1e3, unzip > 0 ? unzip / ours : 0.0);
    std::printf("  7zz l:          %8.1f ms   ratio %.1fx\n", sevenZip * 1e3, sevenZip > 0 ? sevenZip / ours : 0.0);
    return (unzip < 0 || sevenZip < 0) ? 1 : 0;
}

// Extracting a large zip of a real corpus (made once with Info-ZIP zip -r -6
// from /usr/share/doc and the python library) with our reader, with
// `unzip -o -q` and with `7zz x -y`, in one run. Each tool gets the same
// archive, warm in the page cache, and an empty output folder; the best of
// three runs counts. Prints seconds, MB/s of output and the ratios.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archiver/formats/zip/unzip.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs a program with an argument vector, its output discarded.
int RunQuiet(const std::vector<std::string>& argv, const std::string& cwd = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

fs::path CorpusZip() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const fs::path dir = fs::path(cache && *cache ? cache : "/tmp") / "vornix-bench";
    fs::create_directories(dir);
    const fs::path zip = dir / "unzip_corpus.zip";
    if (!fs::exists(zip)) {
        const fs::path partial = dir / "unzip_corpus.partial.zip";
        fs::remove(partial);
        // Exit code 18 only says some files could not be read.
        const int rc = RunQuiet({"zip", "-r", "-6", "-q", partial.string(), "usr/share/doc", "usr/lib/python3.11",
                                 "usr/lib/python3"},
                                "/");
        if ((rc == 0 || rc == 18) && fs::exists(partial)) fs::rename(partial, zip);
    }
    return zip;
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

struct OursResult {
    int files = 0;
    int errors = 0;
    int failed = 0;
};

OursResult RunOurs(const fs::path& zip, const fs::path& out) {
    OursResult r;
    vornix::TUnZip z;
    z.SetArchiveFile(zip.string());
    z.SetExtractDir(out.string() + "/");
    z.FileSpec.Add("*");
    z.CreateStoredDirs = true;
    z.OnError = [&r](rtl::TObject*, const vornix::String&, const vornix::String&, const vornix::String&,
                     vornix::Integer) { ++r.errors; };
    z.OnEnd = [&r](rtl::TObject*, const vornix::String&, bool pass) {
        if (!pass) ++r.failed;
    };
    r.files = z.Extract();
    return r;
}

template <typename F>
double Best(int runs, const fs::path& out, F run) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        fs::remove_all(out);
        fs::create_directories(out);
        ::sync();
        const auto a = std::chrono::steady_clock::now();
        run();
        const auto b = std::chrono::steady_clock::now();
        best = std::min(best, Seconds(a, b));
    }
    return best;
}

uint64_t TreeBytes(const fs::path& dir) {
    uint64_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && !e.is_symlink()) n += e.file_size();
    return n;
}

}  // namespace

int main() {
    const fs::path zip = CorpusZip();
    if (!fs::exists(zip)) {
        std::fprintf(stderr, "could not make the corpus zip (is zip installed?)\n");
        return 1;
    }
    const fs::path work = fs::temp_directory_path() / ("vornix-unzip-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    // Into the page cache first.
    RunQuiet({"cat", zip.string()});

    OursResult ours{};
    const int runs = 3;
    const double tOurs = Best(runs, work / "ours", [&] { ours = RunOurs(zip, work / "ours"); });
    const uint64_t bytes = TreeBytes(work / "ours");
    int unzipRc = 0, sevenRc = 0;
    const double tUnzip = Best(runs, work / "unzip", [&] {
        unzipRc = RunQuiet({"unzip", "-o", "-q", zip.string(), "-d", (work / "unzip").string()});
    });
    const uint64_t unzipBytes = TreeBytes(work / "unzip");
    const double t7z = Best(runs, work / "7zz", [&] {
        sevenRc = RunQuiet({"7zz", "x", "-y", "-bd", "-o" + (work / "7zz").string(), zip.string()});
    });
    fs::remove_all(work);

    const double mb = double(bytes) / 1e6;
    std::printf("corpus zip: %s (%.1f MB packed, %.1f MB unpacked, %d files; errors %d, CRC failures %d)\n",
                zip.c_str(), double(fs::file_size(zip)) / 1e6, mb, ours.files, ours.errors, ours.failed);
    std::printf("ours         %7.3f s  %8.1f MB/s\n", tOurs, mb / tOurs);
    std::printf("unzip -o -q  %7.3f s  %8.1f MB/s  (exit %d, %.1f MB written)\n", tUnzip, mb / tUnzip, unzipRc,
                double(unzipBytes) / 1e6);
    std::printf("7zz x -y     %7.3f s  %8.1f MB/s  (exit %d)\n", t7z, mb / t7z, sevenRc);
    std::printf("ratio unzip/ours %.2f, 7zz/ours %.2f (above 1: ours is faster)\n", tUnzip / tOurs, t7z / tOurs);
    return ours.errors == 0 && ours.failed == 0 ? 0 : 1;
}

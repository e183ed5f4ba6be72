// Creating a zip of a real-world tree (a copy of /usr/share/doc and part of
// /usr/lib, about 150 MB) at the default level: our writer against Info-ZIP
// (zip -r -6, the same zlib) and 7-Zip (7zz a -tzip -mx=5). One timed run
// each after a warm-up read of the tree; prints times, sizes and ratios.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "archiver/formats/zip/zip_writer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr uintmax_t kCorpusLimit = 150u << 20;

// Copies regular files from `from` into `to` until `budget` bytes are used.
void CopySome(const fs::path& from, const fs::path& to, uintmax_t& budget) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(from, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end && budget > 0; it.increment(ec)) {
        if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
        const uintmax_t size = it->file_size(ec);
        if (ec || size > budget) continue;
        const fs::path target = to / fs::relative(it->path(), from, ec);
        fs::create_directories(target.parent_path(), ec);
        if (fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, ec)) budget -= size;
        ec.clear();
    }
}

int Spawn(const std::vector<std::string>& argv, const fs::path& cwd) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

uintmax_t TreeSize(const fs::path& root) {
    uintmax_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) n += e.file_size();
    return n;
}

}  // namespace

int main() {
    const fs::path work = fs::temp_directory_path() / ("vornix-zipbench-" + std::to_string(::getpid()));
    const fs::path tree = work / "corpus";
    fs::create_directories(tree / "doc");
    fs::create_directories(work / "temp");
    uintmax_t budget = kCorpusLimit;
    CopySome("/usr/share/doc", tree / "doc", budget);
    CopySome("/usr/lib/x86_64-linux-gnu", tree / "lib", budget);
    const uintmax_t corpus = TreeSize(tree);
    if (corpus < (16u << 20)) {
        std::fprintf(stderr, "corpus too small (%ju bytes)\n", corpus);
        fs::remove_all(work);
        return 1;
    }
    // Warm the page cache so that every run reads from memory.
    Spawn({"tar", "cf", "/dev/null", "corpus"}, work);

    const std::string ours = (work / "ours.zip").string();
    const std::string infozip = (work / "infozip.zip").string();
    const std::string sevenzip = (work / "7z.zip").string();

    auto t0 = std::chrono::steady_clock::now();
    vornix::TZip z;
    z.SetTempDir((work / "temp").string());
    z.SetArchiveFile(ours);
    z.RecurseDirs = true;
    z.FileSpec.Add((tree / "*").string());
    const int added = z.Compress();
    auto t1 = std::chrono::steady_clock::now();
    const int zipRc = Spawn({"zip", "-r", "-6", "-q", infozip, "corpus"}, work);
    auto t2 = std::chrono::steady_clock::now();
    const int sevenRc = Spawn({"7zz", "a", "-tzip", "-mx=5", sevenzip, "corpus"}, work);
    auto t3 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(added);

    if (added <= 0 || zipRc != 0 || sevenRc != 0) {
        std::fprintf(stderr, "a run failed: ours %d, zip %d, 7zz %d\n", added, zipRc, sevenRc);
        fs::remove_all(work);
        return 1;
    }
    const double so = Seconds(t0, t1), si = Seconds(t1, t2), s7 = Seconds(t2, t3);
    const double bo = double(fs::file_size(ours)), bi = double(fs::file_size(infozip)), b7 = double(fs::file_size(sevenzip));
    std::printf("corpus %.1f MB in %d files\n", double(corpus) / 1e6, added);
    std::printf("ours     %.2f s  %.2f MB\n", so, bo / 1e6);
    std::printf("zip -6   %.2f s  %.2f MB   time ratio %.3f  size ratio %.4f\n", si, bi / 1e6, so / si, bo / bi);
    std::printf("7zz mx5  %.2f s  %.2f MB   time ratio %.3f  size ratio %.4f (7zz uses every core)\n", s7, b7 / 1e6,
                so / s7, bo / b7);
    fs::remove_all(work);
    return 0;
}

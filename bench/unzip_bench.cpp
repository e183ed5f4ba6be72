// Extracting the zip of each corpus as whole processes: ours
// (vzip-bench-tool extract, TUnZip) against `unzip -o -q -d` and
// `7zz x -y -o`, all on the same CPUs. The archive is warm in the page
// cache; every run gets a new empty folder, and the disk is synced before
// each run so no run pays for another's write-back.
//
// Checks: every run, the warm-up's too, must exit with 0 and leave a tree
// equal to the one a separate unzip run left before the rounds (names,
// kinds, sizes and CRC-32 of every file, walked after the run and outside
// its time).
//
//   unzip_bench [--rounds N] [--cpus LIST] [CORPUS ...]
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

namespace fs = std::filesystem;

uint64_t TreeBytes(const std::map<std::string, std::string>& digest) {
    uint64_t n = 0;
    for (const auto& [k, v] : digest)
        if (v.rfind("file ", 0) == 0) n += std::stoull(v.substr(5));
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Options opt = bench::ParseOptions(argc, argv);
    const fs::path tool = bench::ProgramDir() / "vzip-bench-tool";
    const fs::path work = fs::temp_directory_path() / ("vornix-unzip-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    std::printf("Extracting zips as whole processes, each pinned with taskset -c %s (%d CPU)\n", opt.cpus.c_str(),
                bench::CpuCount(opt.cpus));

    int rc = 0;
    for (const auto& c : bench::Corpora(opt)) {
        const fs::path zip = bench::CorpusZip(c);
        if (zip.empty()) {
            std::fprintf(stderr, "could not make the zip of %s (is zip installed?)\n", c.name.c_str());
            rc = 1;
            continue;
        }
        bench::Run({{"cat", zip.string()}});  // into the page cache
        std::map<std::string, std::string> reference;
        auto extractor = [&](const std::string& who, const std::vector<std::string>& argv, const fs::path& out,
                             double& s) {
            std::error_code ec;
            fs::remove_all(out, ec);
            fs::create_directories(out);
            ::sync();
            const double t = bench::Now();
            const int code = bench::Run({argv, opt.cpus, {}, {}});
            s = bench::Now() - t;
            if (code != 0) {
                std::fprintf(stderr, "%s exited with %d\n", who.c_str(), code);
                return false;
            }
            return bench::SameTrees(bench::TreeDigest(out), reference, who, "unzip's tree");
        };
        const fs::path oursDir = work / "ours", unzipDir = work / "unzip", sevenDir = work / "7zz";
        std::vector<bench::Contender> cs = {
            {"vzip-bench-tool extract",
             [&](int, double& s) {
                 return extractor("ours", {tool.string(), "extract", zip.string(), oursDir.string()}, oursDir, s);
             }},
            {"unzip -o -q -d",
             [&](int, double& s) {
                 return extractor("unzip", {"unzip", "-o", "-q", zip.string(), "-d", unzipDir.string()}, unzipDir,
                                  s);
             }},
            {"7zz x -y",
             [&](int, double& s) {
                 return extractor("7zz", {"7zz", "x", "-y", "-bd", "-o" + sevenDir.string(), zip.string()},
                                  sevenDir, s);
             }},
        };
        // The reference tree: one more unzip run before the rounds.
        bool ok = bench::Run({{"unzip", "-o", "-q", zip.string(), "-d", (work / "reference").string()}}) == 0;
        reference = bench::TreeDigest(work / "reference");
        std::error_code ec;
        fs::remove_all(work / "reference", ec);
        bench::Rounds r;
        ok = ok && !reference.empty() && bench::RunRounds(cs, opt.rounds, r);
        const double mb = double(TreeBytes(reference)) / 1e6;
        std::printf("\n%s (%s): %s, %.1f MB packed, %.1f MB in %zu entries; trees %s\n", c.name.c_str(),
                    bench::CorpusRoots(c).c_str(), zip.c_str(), double(fs::file_size(zip)) / 1e6, mb,
                    reference.size(), ok ? "identical" : "DIFFERENT or a run failed");
        if (!ok) {
            rc = 1;
            continue;
        }
        bench::PrintTable("extract", r);
        for (const auto& d : {oursDir, unzipDir, sevenDir}) fs::remove_all(d, ec);
    }
    fs::remove_all(work);
    return rc;
}

// Searching the zip of a corpus for a fixed phrase as whole processes: ours
// (vzip-bench-tool search, TZipSearch with the first match per member)
// against `zipgrep -l`, which unpacks each member through `unzip -p` into
// egrep, both on the same CPUs. The archive is the zip the benchmarks cache
// for a corpus (/usr/include/linux by default), warm in the page cache.
//
// Checks: every run, the warm-up's too, must exit as expected and name the
// same set of members as a separate `zipgrep -l` run before the rounds.
//
//   search_bench [--rounds N] [--cpus LIST] [--phrase TEXT] [CORPUS ...]
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

namespace fs = std::filesystem;

}  // namespace

int main(int argc, char** argv) {
    std::string phrase = "linux/types.h";
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--phrase" && i + 1 < argc)
            phrase = argv[++i];
        else
            rest.push_back(argv[i]);
    }
    bench::Options opt = bench::ParseOptions(int(rest.size()), rest.data());
    const fs::path tool = bench::ProgramDir() / "vzip-bench-tool";
    const fs::path work = fs::temp_directory_path() / ("vornix-search-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    std::printf("Searching zips for \"%s\" as whole processes, each pinned with taskset -c %s (%d CPU)\n",
                phrase.c_str(), opt.cpus.c_str(), bench::CpuCount(opt.cpus));

    // zipgrep runs two processes per member: on the whole of /usr/include a
    // round takes it minutes, so by default the rounds search one folder of it.
    std::vector<bench::Corpus> corpora = bench::Corpora(opt);
    if (opt.corpora.empty()) corpora = {{"linux", {"/usr/include/linux"}}};
    int rc = 0;
    for (const auto& c : corpora) {
        const fs::path zip = bench::CorpusZip(c);
        if (zip.empty()) {
            std::fprintf(stderr, "could not make the zip of %s (is zip installed?)\n", c.name.c_str());
            rc = 1;
            continue;
        }
        bench::Run({{"cat", zip.string()}});  // into the page cache
        // zipgrep exits 0 when something matched; our tool 0 when no member failed.
        const fs::path refOut = work / "reference.txt";
        bool ok = bench::Run({{"zipgrep", "-l", phrase, zip.string()}, "", {}, refOut}) == 0;
        const std::set<std::string> reference = bench::LineSet(refOut);
        const fs::path oursOut = work / "ours.txt", zipgrepOut = work / "zipgrep.txt";
        std::vector<bench::Contender> cs = {
            {"vzip-bench-tool search",
             [&](int, double& s) {
                 return bench::RunNamingLines("ours", {tool.string(), "search", zip.string(), phrase}, opt.cpus, 0,
                                              oursOut, reference, s);
             }},
            {"zipgrep -l",
             [&](int, double& s) {
                 return bench::RunNamingLines("zipgrep", {"zipgrep", "-l", phrase, zip.string()}, opt.cpus, 0,
                                              zipgrepOut, reference, s);
             }},
        };
        bench::Rounds r;
        ok = ok && !reference.empty() && bench::RunRounds(cs, opt.rounds, r);
        std::printf("\n%s (%s): %s, %.1f MB packed; %zu members hold the phrase; results %s\n", c.name.c_str(),
                    bench::CorpusRoots(c).c_str(), zip.c_str(), double(fs::file_size(zip)) / 1e6, reference.size(),
                    ok ? "identical" : "DIFFERENT or a run failed");
        if (!ok) {
            rc = 1;
            continue;
        }
        bench::PrintTable("search", r);
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    return rc;
}

// Searching a folder of many small plain files for a fixed phrase as whole
// processes: ours (vzip-bench-tool search-files, the search dialog's walk
// with each file searched from the walk's own listing of it) against
// `grep -rlF`, both on the same CPUs. The files are made once in a temporary
// folder (100 subfolders of 1,000 files of a few hundred bytes by default,
// one in fifty holding the phrase) and are warm in the page cache.
//
// Checks: every run, the warm-up's too, must exit as expected and name the
// same set of files as a separate `grep -rlF` run before the rounds, which
// must be the files the phrase was written into.
//
//   plain_search_bench [--rounds N] [--cpus LIST] [--files N] [--phrase TEXT]
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

namespace fs = std::filesystem;

// `count` files of words below `root`, a thousand a folder; every fiftieth
// holds `phrase` somewhere in its middle. Returns the paths of those.
std::set<std::string> MakeFiles(const fs::path& root, int count, const std::string& phrase) {
    static const char* const kWords[] = {"alpha", "bravo", "delta", "echo", "golf", "hotel", "india", "kilo",
                                         "lima",  "mike",  "oscar", "papa", "romeo", "sierra", "tango", "victor"};
    std::mt19937 rng(77);
    std::set<std::string> holding;
    for (int i = 0; i < count; ++i) {
        const fs::path folder = root / ("d" + std::to_string(i / 1000));
        if (i % 1000 == 0) fs::create_directories(folder);
        std::string text;
        const int words = 30 + int(rng() % 80);
        for (int w = 0; w < words; ++w) {
            text += kWords[rng() % 16];
            text += (w % 12 == 11) ? '\n' : ' ';
        }
        const fs::path file = folder / ("f" + std::to_string(i) + ".txt");
        if (i % 50 == 7) {
            text.insert(text.size() / 2, " " + phrase + " ");
            holding.insert(file.string());
        }
        std::ofstream(file, std::ios::binary) << text;
    }
    return holding;
}

}  // namespace

int main(int argc, char** argv) {
    std::string phrase = "quokka marsupial";
    int files = 100000;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--phrase" && i + 1 < argc)
            phrase = argv[++i];
        else if (a == "--files" && i + 1 < argc)
            files = std::max(1, std::atoi(argv[++i]));
        else
            rest.push_back(argv[i]);
    }
    bench::Options opt = bench::ParseOptions(int(rest.size()), rest.data());
    const fs::path tool = bench::ProgramDir() / "vzip-bench-tool";
    const fs::path work = fs::temp_directory_path() / ("vornix-plain-search-bench-" + std::to_string(getpid()));
    const fs::path tree = work / "files";
    fs::create_directories(tree);
    std::printf("Searching %d small files for \"%s\" as whole processes, each pinned with taskset -c %s (%d CPU)\n",
                files, phrase.c_str(), opt.cpus.c_str(), bench::CpuCount(opt.cpus));
    const std::set<std::string> planted = MakeFiles(tree, files, phrase);

    const fs::path refOut = work / "reference.txt";
    bool ok = bench::Run({{"grep", "-rlF", phrase, tree.string()}, "", {}, refOut}) == 0;
    const std::set<std::string> reference = bench::LineSet(refOut);
    if (reference != planted) {
        std::fprintf(stderr, "grep named %zu files, %zu were written with the phrase\n", reference.size(),
                     planted.size());
        ok = false;
    }
    const fs::path oursOut = work / "ours.txt", grepOut = work / "grep.txt";
    std::vector<bench::Contender> cs = {
        {"vzip-bench-tool search-files",
         [&](int, double& s) {
             return bench::RunNamingLines("ours", {tool.string(), "search-files", tree.string(), phrase}, opt.cpus, 0,
                                          oursOut, reference, s);
         }},
        {"grep -rlF",
         [&](int, double& s) {
             return bench::RunNamingLines("grep", {"grep", "-rlF", phrase, tree.string()}, opt.cpus, 0, grepOut,
                                          reference, s);
         }},
    };
    bench::Rounds r;
    ok = ok && !reference.empty() && bench::RunRounds(cs, opt.rounds, r);
    std::printf("\n%d files in %s; %zu hold the phrase; results %s\n", files, tree.c_str(), reference.size(),
                ok ? "identical" : "DIFFERENT or a run failed");
    if (ok) bench::PrintTable("plain-file search", r);
    std::error_code ec;
    fs::remove_all(work, ec);
    return ok ? 0 : 1;
}

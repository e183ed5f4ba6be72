// Extracting ARJ archives as whole processes: ours (this program with
// --extract, TUnARJ) against `arj x`, on the same CPUs. Each corpus is
// packed once by arj with method 1 and with method 4 and kept in the cache
// folder beside the benchmarks' zips. Every run gets a new empty folder and
// the disk is synced before it; every run's tree must equal the tree a
// separate arj run left before the rounds.
//
//   arj_bench [--rounds N] [--cpus LIST] [CORPUS ...]
//   arj_bench --extract ARCHIVE FOLDER      (the measured process of ours)
#include <cstdio>
#include <string>
#include <vector>

#include "archiver/formats/arj/unarj.h"
#include "bench/bench_support.h"
#include "platform/hooks.h"

namespace {

namespace fs = std::filesystem;

int ExtractWithUs(const std::string& archive, const std::string& folder) {
    static platform::HeadlessPrompter quiet(/*log=*/false);
    platform::SetPrompter(&quiet);
    vornix::TUnARJ z;
    z.SetArchiveFile(archive);
    z.SetExtractDir(folder + "/");
    z.FileSpec.Add("*");
    z.CreateStoredDirs = true;
    // Either callback can set this and neither clears it, so one bad entry makes the whole process
    // exit with 1, which the parent run counts as a failed round.
    bool failed = false;
    z.OnError = [&failed](rtl::TObject*, const vornix::String&, const vornix::String&, const vornix::String&,
                          rtl::Integer) { failed = true; };
    z.OnEnd = [&failed](rtl::TObject*, const vornix::String&, bool pass) { failed = failed || !pass; };
    z.Extract();
    return failed ? 1 : 0;
}

// arj's archive of the corpus with `method` ("-m1"), made once.
fs::path CorpusArj(const bench::Corpus& c, const std::string& options) {
    std::error_code ec;
    char hash[24];
    // The hash of the root list goes into the file name, so a corpus that keeps its name but
    // changes its roots gets a new archive. It covers the paths, not the contents of the files
    // below them.
    std::snprintf(hash, sizeof hash, "-%016zx", std::hash<std::string>{}(bench::CorpusRoots(c)));
    std::string key = c.name + hash + "-" + options;
    // The key becomes a single file name, so a slash must not split it into folders: "a/b+c" turns
    // into "a_b_c".
    for (auto& ch : key)
        if (ch == '/' || ch == '+') ch = '_';
    const fs::path lzh = bench::CacheDir() / (key + ".arj");
    if (fs::exists(lzh, ec)) return lzh;
    // Packing goes to a partial name and is renamed only after success, so an interrupted run
    // never leaves half an archive under the cached name. A leftover partial is removed first
    // because "arj a" adds to an existing archive.
    const fs::path partial = bench::CacheDir() / (key + ".partial.arj");
    fs::remove(partial, ec);
    bench::RunSpec spec{{"arj", "a", "-r", "-y", options, partial.string()}, "", "/", {}};
    // The command runs in "/", so the roots are passed relative to it: "/usr/include" becomes
    // "usr/include".
    for (const auto& r : c.roots) spec.argv.push_back(r.lexically_relative("/").string());
    const int rc = bench::Run(spec);
    if (rc == 0 && fs::exists(partial, ec)) fs::rename(partial, lzh, ec);
    // An empty path tells the caller that no archive could be made.
    return fs::exists(lzh, ec) ? lzh : fs::path();
}

uint64_t TreeBytes(const std::map<std::string, std::string>& digest) {
    uint64_t n = 0;
    for (const auto& [k, v] : digest)
        if (v.rfind("file ", 0) == 0) n += std::stoull(v.substr(5, v.find(' ', 5) - 5));
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    // The child mode is handled before the normal options are parsed, since the measured process
    // is this same program started again.
    if (argc == 4 && std::string(argv[1]) == "--extract") return ExtractWithUs(argv[2], argv[3]);
    bench::Options opt = bench::ParseOptions(argc, argv);
    bool roundsGiven = false;
    for (int i = 1; i < argc; ++i) roundsGiven = roundsGiven || std::string(argv[i]) == "--rounds";
    if (!roundsGiven) opt.rounds = 3;  // best of three
    const fs::path self = bench::ProgramDir() / "arj_bench";
    const fs::path work = fs::temp_directory_path() / ("vornix-arj-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    std::printf("Extracting ARJ archives as whole processes, each pinned with taskset -c %s (%d CPU)\n",
                opt.cpus.c_str(), bench::CpuCount(opt.cpus));

    // A failed archive or comparison sets this to 1 and the loop moves on, so the remaining
    // corpora are still measured.
    int rc = 0;
    auto corpora = bench::Corpora(opt);
    if (opt.corpora.empty()) corpora.resize(1);  // the include tree
    for (const auto& c : corpora) {
        for (const std::string options : {"-m1", "-m4"}) {
            const fs::path lzh = CorpusArj(c, options);
            if (lzh.empty()) {
                std::fprintf(stderr, "could not make the %s archive of %s (is arj installed?)\n", options.c_str(),
                             c.name.c_str());
                rc = 1;
                continue;
            }
            bench::Run({{"cat", lzh.string()}});  // into the page cache
            // Declared ahead of the lambda, which captures it by reference. It is filled further
            // down and must be complete before RunRounds calls the contenders.
            std::map<std::string, std::string> reference;
            auto extractor = [&](const std::string& who, const std::vector<std::string>& args, const fs::path& out,
                                 double& s) {
                std::error_code ec;
                fs::remove_all(out, ec);
                fs::create_directories(out);
                ::sync();
                // The clock starts only after the old tree is deleted and pending writes are
                // flushed, so one contender's leftovers are not charged to the next. The digest is
                // taken after the clock stops.
                const double t = bench::Now();
                const int code = bench::Run({args, opt.cpus, out, {}});
                s = bench::Now() - t;
                if (code != 0) {
                    std::fprintf(stderr, "%s exited with %d\n", who.c_str(), code);
                    return false;
                }
                return bench::SameTrees(bench::TreeDigest(out), reference, who, "arj's tree");
            };
            const fs::path ours = work / "ours", peer = work / "arj";
            // The order matters: r.seconds[0] and r.seconds[1] are read below as ours and arj.
            // Ours gets its target folder as an argument, while arj unpacks into the working
            // folder the extractor sets.
            std::vector<bench::Contender> cs = {
                {"arj_bench --extract",
                 [&](int, double& s) {
                     return extractor("ours", {self.string(), "--extract", lzh.string(), ours.string()}, ours, s);
                 }},
                {"arj x",
                 [&](int, double& s) { return extractor("arj", {"arj", "x", "-y", lzh.string()}, peer, s); }},
            };
            fs::create_directories(work / "reference");
            bool ok = bench::Run({{"arj", "x", "-y", lzh.string()}, "", work / "reference", {}}) == 0;
            reference = bench::TreeDigest(work / "reference");
            std::error_code ec;
            fs::remove_all(work / "reference", ec);
            bench::Rounds r;
            // An empty reference counts as a failure, since otherwise two contenders that
            // extracted nothing would match it.
            ok = ok && !reference.empty() && bench::RunRounds(cs, opt.rounds, r);
            std::printf("\n%s %s (%s): %.1f MB packed, %.1f MB in %zu entries; trees %s\n", c.name.c_str(),
                        options.c_str(), bench::CorpusRoots(c).c_str(), double(fs::file_size(lzh)) / 1e6,
                        double(TreeBytes(reference)) / 1e6, reference.size(),
                        ok ? "identical" : "DIFFERENT or a run failed");
            if (!ok) {
                rc = 1;
                // The trees left by a failed round stay until the next extraction clears its
                // folder or the final removal of the work folder.
                continue;
            }
            bench::PrintTable("extract " + options, r);
            // The ratio divides arj's best time by ours, so 3.0 s against 1.5 s prints 2.00 and
            // values above 1 mean ours was faster.
            std::printf("best of %d: ours %.3f s, arj %.3f s, ratio %.2f\n", opt.rounds, bench::Min(r.seconds[0]),
                        bench::Min(r.seconds[1]), bench::Min(r.seconds[1]) / bench::Min(r.seconds[0]));
            // Both trees go before the next archive is handled, which limits the disk space in use
            // to one corpus at a time.
            for (const auto& d : {ours, peer}) fs::remove_all(d, ec);
        }
    }
    fs::remove_all(work);
    return rc;
}

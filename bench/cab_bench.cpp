// Cabinets as whole processes, on the same CPUs.
//
// Extracting: ours (this program with --extract, TUnCab over the cabinet
// library) against `cabextract`. Each corpus is packed once by `gcab -cz`
// (one MSZIP folder) and kept in the cache folder beside the benchmarks'
// zips. Every run gets a new empty folder and the disk is synced before it;
// every run's tree must equal the tree a separate cabextract run left before
// the rounds. Best of three, the ratio printed (cabextract time / ours).
//
//   cab_bench [--rounds N] [--cpus LIST] [CORPUS ...]
//   cab_bench --extract CABINET FOLDER      (the measured process of ours)
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "archiver/formats/cab/uncab.h"
#include "bench/bench_support.h"
#include "platform/hooks.h"

namespace {

namespace fs = std::filesystem;

int ExtractWithUs(const std::string& cabinet, const std::string& folder) {
    static platform::HeadlessPrompter quiet(/*log=*/false);
    platform::SetPrompter(&quiet);
    vornix::TUnCab z;
    z.SetArchiveFile(cabinet);
    z.SetExtractDir(folder + "/");
    z.FileSpec.Add("*");
    bool failed = false;
    z.OnError = [&failed](rtl::TObject*, const vornix::String&, const vornix::String&, const vornix::String&,
                          rtl::Integer) { failed = true; };
    z.OnEnd = [&failed](rtl::TObject*, const vornix::String&, bool pass) { failed = failed || !pass; };
    z.Extract();
    return failed ? 1 : 0;
}

// gcab's MSZIP cabinet of the corpus, made once. gcab takes files, so the
// regular files below the roots are named one by one, relative to "/".
fs::path CorpusCab(const bench::Corpus& c) {
    std::error_code ec;
    char hash[24];
    std::snprintf(hash, sizeof hash, "-%016zx", std::hash<std::string>{}(bench::CorpusRoots(c)));
    std::string key = c.name + hash + "-mszip";
    for (auto& ch : key)
        if (ch == '/' || ch == '+') ch = '_';
    const fs::path cab = bench::CacheDir() / (key + ".cab");
    if (fs::exists(cab, ec)) return cab;
    const fs::path partial = bench::CacheDir() / (key + ".partial.cab");
    fs::remove(partial, ec);
    bench::RunSpec spec{{"gcab", "-cz", partial.string()}, "", "/", {}};
    for (const auto& root : c.roots) {
        for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
            const std::string rel = it->path().lexically_relative("/").string();
            // A cabinet keeps names of up to 255 bytes and 65535 files.
            if (rel.size() < 250 && spec.argv.size() < 60000) spec.argv.push_back(rel);
        }
        ec.clear();
    }
    const int rc = bench::Run(spec);
    if (rc == 0 && fs::exists(partial, ec)) fs::rename(partial, cab, ec);
    return fs::exists(cab, ec) ? cab : fs::path();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--extract") return ExtractWithUs(argv[2], argv[3]);
    bench::Options opt = bench::ParseOptions(argc, argv);
    bool roundsGiven = false;
    for (int i = 1; i < argc; ++i) roundsGiven = roundsGiven || std::string(argv[i]) == "--rounds";
    if (!roundsGiven) opt.rounds = 3;  // best of three
    const fs::path self = bench::ProgramDir() / "cab_bench";
    const fs::path work = fs::temp_directory_path() / ("vornix-cab-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    std::printf("Extracting cabinets as whole processes, each pinned with taskset -c %s (%d CPU)\n",
                opt.cpus.c_str(), bench::CpuCount(opt.cpus));

    int rc = 0;
    auto corpora = bench::Corpora(opt);
    if (opt.corpora.empty()) corpora.resize(1);  // the include tree
    for (const auto& c : corpora) {
        const fs::path cab = CorpusCab(c);
        if (cab.empty()) {
            std::fprintf(stderr, "could not make the cabinet of %s (is gcab installed?)\n", c.name.c_str());
            rc = 1;
            continue;
        }
        bench::Run({{"cat", cab.string()}});  // into the page cache
        std::map<std::string, std::string> reference;
        auto extractor = [&](const std::string& who, const std::vector<std::string>& args, const fs::path& out,
                             double& s) {
            std::error_code ec;
            fs::remove_all(out, ec);
            fs::create_directories(out);
            ::sync();
            const double t = bench::Now();
            const int code = bench::Run({args, opt.cpus, out, {}});
            s = bench::Now() - t;
            if (code != 0) {
                std::fprintf(stderr, "%s exited with %d\n", who.c_str(), code);
                return false;
            }
            return bench::SameTrees(bench::TreeDigest(out), reference, who, "cabextract's tree");
        };
        const fs::path ours = work / "ours", peer = work / "cabextract";
        std::vector<bench::Contender> cs = {
            {"cab_bench --extract",
             [&](int, double& s) {
                 return extractor("ours", {self.string(), "--extract", cab.string(), ours.string()}, ours, s);
             }},
            {"cabextract -q",
             [&](int, double& s) { return extractor("cabextract", {"cabextract", "-q", cab.string()}, peer, s); }},
        };
        fs::create_directories(work / "reference");
        bool ok = bench::Run({{"cabextract", "-q", cab.string()}, "", work / "reference", {}}) == 0;
        reference = bench::TreeDigest(work / "reference");
        std::error_code ec;
        fs::remove_all(work / "reference", ec);
        bench::Rounds r;
        ok = ok && !reference.empty() && bench::RunRounds(cs, opt.rounds, r);
        std::printf("\n%s (%s): %.1f MB cabinet, %zu entries; trees %s\n", c.name.c_str(),
                    bench::CorpusRoots(c).c_str(), double(fs::file_size(cab)) / 1e6, reference.size(),
                    ok ? "identical" : "DIFFERENT or a run failed");
        if (!ok) {
            rc = 1;
            continue;
        }
        bench::PrintTable("extract mszip", r);
        std::printf("best of %d: ours %.3f s, cabextract %.3f s, ratio %.2f\n", opt.rounds, bench::Min(r.seconds[0]),
                    bench::Min(r.seconds[1]), bench::Min(r.seconds[1]) / bench::Min(r.seconds[0]));
        for (const auto& d : {ours, peer}) fs::remove_all(d, ec);
    }
    fs::remove_all(work);
    return rc;
}

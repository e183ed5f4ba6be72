// Extracting a .tar.gz as whole processes: ours (this program with
// --extract: TUnGZip and its nested TUnTar) against `tar -xzf`, on the same
// CPUs. Each corpus is packed once by `tar -czf` and kept in the cache folder
// beside the benchmarks' zips. Every run gets a new empty folder and the
// disk is synced before it.
//
// Our nested tar reader keeps no folders (the tar's entries land side by
// side in the output folder) and the .tar itself stays there, so the trees
// differ by design: ours is checked file by file, each file equal to a file
// of the same name in the tree GNU tar made, and the .tar equal to the
// gunzipped archive.
//
//   tgz_bench [--rounds N] [--cpus LIST] [CORPUS ...]
//   tgz_bench --extract ARCHIVE FOLDER      (the measured process of ours)
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "archiver/formats/gzip/ungzip.h"
#include "bench/bench_support.h"
#include "platform/hooks.h"

namespace {

namespace fs = std::filesystem;

constexpr int kUnknownFileType = 25328;  // links, listed but not made

int ExtractWithUs(const std::string& archive, const std::string& folder) {
    static platform::HeadlessPrompter quiet(/*log=*/false);
    platform::SetPrompter(&quiet);
    vornix::TUnGZip z;
    z.SetArchiveFile(archive);
    z.SetExtractDir(folder + "/");
    z.FileSpec.Add("*");
    int refused = 0, failedEnds = 0, errors = 0;
    z.OnNestedTarFile = [](rtl::TObject*, const vornix::String&, bool& doUnTar) { doUnTar = true; };
    z.OnError = [&](rtl::TObject*, const vornix::String&, const vornix::String&, const vornix::String&,
                    rtl::Integer code) { ++(code == kUnknownFileType ? refused : errors); };
    z.OnEnd = [&failedEnds](rtl::TObject*, const vornix::String&, bool pass) { failedEnds += pass ? 0 : 1; };
    z.Extract();
    return errors == 0 && failedEnds <= refused ? 0 : 1;
}

fs::path CorpusTgz(const bench::Corpus& c) {
    std::error_code ec;
    char hash[24];
    std::snprintf(hash, sizeof hash, "-%016zx", std::hash<std::string>{}(bench::CorpusRoots(c)));
    std::string key = c.name + hash;
    for (auto& ch : key)
        if (ch == '/' || ch == '+') ch = '_';
    const fs::path tgz = bench::CacheDir() / (key + ".tar.gz");
    if (fs::exists(tgz, ec)) return tgz;
    const fs::path partial = bench::CacheDir() / (key + ".partial.tar.gz");
    fs::remove(partial, ec);
    bench::RunSpec spec{{"tar", "-czf", partial.string()}, "", "/", {}};
    for (const auto& r : c.roots) spec.argv.push_back(r.lexically_relative("/").string());
    const int rc = bench::Run(spec);
    if (rc == 0 && fs::exists(partial, ec)) fs::rename(partial, tgz, ec);
    return fs::exists(tgz, ec) ? tgz : fs::path();
}

// Each of our files equals a file of its name in GNU tar's tree; the .tar
// equals the gunzipped archive.
bool OursMatches(const std::map<std::string, std::string>& ours, const std::map<std::string, std::string>& tars,
                 const std::string& tarName, const std::string& tarDigest) {
    std::map<std::string, std::set<std::string>> byName;
    for (const auto& [k, v] : tars)
        if (v.rfind("file ", 0) == 0) byName[fs::path(k).filename().string()].insert(v);
    size_t bad = 0;
    for (const auto& [k, v] : ours) {
        const bool ok = k == tarName ? v == tarDigest : byName[k].count(v) > 0;
        if (!ok && bad++ < 5) std::fprintf(stderr, "  %s: ours has %s, no such file in tar's tree\n", k.c_str(), v.c_str());
    }
    if (!ours.count(tarName)) {
        std::fprintf(stderr, "  the .tar is missing\n");
        ++bad;
    }
    if (ours.size() != byName.size() + 1) {
        std::fprintf(stderr, "  %zu names of ours for %zu names in tar's tree\n", ours.size() - 1, byName.size());
        ++bad;
    }
    return bad == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--extract") return ExtractWithUs(argv[2], argv[3]);
    bench::Options opt = bench::ParseOptions(argc, argv);
    bool roundsGiven = false;
    for (int i = 1; i < argc; ++i) roundsGiven = roundsGiven || std::string(argv[i]) == "--rounds";
    if (!roundsGiven) opt.rounds = 3;  // best of three
    const fs::path self = bench::ProgramDir() / "tgz_bench";
    const fs::path work = fs::temp_directory_path() / ("vornix-tgz-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    std::printf("Extracting .tar.gz files as whole processes, each pinned with taskset -c %s (%d CPU)\n",
                opt.cpus.c_str(), bench::CpuCount(opt.cpus));

    int rc = 0;
    auto corpora = bench::Corpora(opt);
    if (opt.corpora.empty()) corpora.resize(1);  // the include tree
    for (const auto& c : corpora) {
        const fs::path tgz = CorpusTgz(c);
        if (tgz.empty()) {
            std::fprintf(stderr, "could not make the .tar.gz of %s\n", c.name.c_str());
            rc = 1;
            continue;
        }
        bench::Run({{"cat", tgz.string()}});  // into the page cache
        // The reference trees: GNU tar's, and the gunzipped tar.
        std::error_code ec;
        const fs::path reference = work / "reference";
        fs::create_directories(reference);
        bool ok = bench::Run({{"tar", "-xzf", tgz.string()}, "", reference, {}}) == 0;
        const auto tarTree = bench::TreeDigest(reference);
        fs::remove_all(reference, ec);
        const std::string tarName = tgz.stem().string();  // "<key>.tar"
        fs::create_directories(work / "plain");
        ok = ok && bench::Run({{"gzip", "-dc", tgz.string()}, "", work, work / "plain" / tarName}) == 0;
        const std::string tarDigest = bench::TreeDigest(work / "plain")[tarName];
        fs::remove_all(work / "plain", ec);

        const fs::path ours = work / "ours", gnu = work / "gnu";
        auto timed = [&](const std::vector<std::string>& args, const fs::path& out, double& s) {
            fs::remove_all(out, ec);
            fs::create_directories(out);
            ::sync();
            const double t = bench::Now();
            const int code = bench::Run({args, opt.cpus, out, {}});
            s = bench::Now() - t;
            return code;
        };
        std::vector<bench::Contender> cs = {
            {"tgz_bench --extract",
             [&](int, double& s) {
                 if (timed({self.string(), "--extract", tgz.string(), ours.string()}, ours, s) != 0) return false;
                 return OursMatches(bench::TreeDigest(ours), tarTree, tarName, tarDigest);
             }},
            {"tar -xzf",
             [&](int, double& s) {
                 if (timed({"tar", "-xzf", tgz.string()}, gnu, s) != 0) return false;
                 return bench::SameTrees(bench::TreeDigest(gnu), tarTree, "tar", "tar's first tree");
             }},
        };
        bench::Rounds r;
        ok = ok && !tarTree.empty() && bench::RunRounds(cs, opt.rounds, r);
        std::printf("\n%s (%s): %.1f MB packed, %zu entries; %s\n", c.name.c_str(), bench::CorpusRoots(c).c_str(),
                    double(fs::file_size(tgz)) / 1e6, tarTree.size(), ok ? "outputs checked" : "a run FAILED");
        if (!ok) {
            rc = 1;
            continue;
        }
        bench::PrintTable("extract .tar.gz", r);
        std::printf("best of %d: ours %.3f s, tar %.3f s, ratio %.2f\n", opt.rounds, bench::Min(r.seconds[0]),
                    bench::Min(r.seconds[1]), bench::Min(r.seconds[1]) / bench::Min(r.seconds[0]));
        for (const auto& d : {ours, gnu}) fs::remove_all(d, ec);
    }
    fs::remove_all(work);
    return rc;
}

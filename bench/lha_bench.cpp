// LHA archives as whole processes, on the same CPUs.
//
// Extracting: ours (this program with --extract, TUnLha) against `lhasa x`.
// Each corpus is packed once by jlha as -lh5- and as -lh7- (level 2) and kept
// in the cache folder beside the benchmarks' zips. Every run gets a new empty
// folder and the disk is synced before it; every run's tree must equal the
// tree a separate lhasa run left before the rounds.
//
// Creating: ours (this program with --compress, TLha at -lh5-) against
// `jlha a0o5q` (level-0 headers and -lh5- as ours), both packing a copy of the
// corpus from its parent folder. Every archive is extracted by lhasa after
// its run, outside the time, and must give the corpus back; the sizes are
// printed beside the times.
//
//   lha_bench [--rounds N] [--cpus LIST] [CORPUS ...]
//   lha_bench --extract ARCHIVE FOLDER      (the measured process of ours)
//   lha_bench --compress ARCHIVE FOLDER     (ditto: packs FOLDER/* recursively)
#include <cstdio>
#include <string>
#include <vector>

#include "archiver/formats/lha/lha_writer.h"
#include "archiver/formats/lha/unlha.h"
#include "bench/bench_support.h"
#include "platform/hooks.h"

namespace {

namespace fs = std::filesystem;

int ExtractWithUs(const std::string& archive, const std::string& folder) {
    static platform::HeadlessPrompter quiet(/*log=*/false);
    platform::SetPrompter(&quiet);
    vornix::TUnLha z;
    z.SetArchiveFile(archive);
    z.SetExtractDir(folder + "/");
    z.FileSpec.Add("*");
    z.CreateStoredDirs = true;
    bool failed = false;
    z.OnError = [&failed](rtl::TObject*, const vornix::String&, const vornix::String&, const vornix::String&,
                          rtl::Integer) { failed = true; };
    z.OnEnd = [&failed](rtl::TObject*, const vornix::String&, bool pass) { failed = failed || !pass; };
    z.Extract();
    return failed ? 1 : 0;
}

int CompressWithUs(const std::string& archive, const std::string& folder) {
    static platform::HeadlessPrompter quiet(/*log=*/false);
    platform::SetPrompter(&quiet);
    vornix::TLha z;
    z.SetTempDir(fs::path(archive).parent_path().string());
    z.SetArchiveFile(archive);
    z.SetCompressMethod(vornix::TCompressMethod::cmFrozen5);
    z.RecurseDirs = true;
    z.FileSpec.Add(folder + "/*");
    bool failed = false;
    z.OnError = [&failed](rtl::TObject*, const vornix::String&, const vornix::String&, const vornix::String&,
                          rtl::Integer) { failed = true; };
    return z.Compress() > 0 && !failed ? 0 : 1;
}

// Copies the regular files below `from` into `to`.
void CopyTree(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(from, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
        const fs::path target = to / fs::relative(it->path(), from, ec);
        fs::create_directories(target.parent_path(), ec);
        fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, ec);
        ec.clear();
    }
}

// jlha's archive of the corpus with `options` ("a2o5q"), made once.
fs::path CorpusLha(const bench::Corpus& c, const std::string& options) {
    std::error_code ec;
    char hash[24];
    std::snprintf(hash, sizeof hash, "-%016zx", std::hash<std::string>{}(bench::CorpusRoots(c)));
    std::string key = c.name + hash + "-" + options;
    for (auto& ch : key)
        if (ch == '/' || ch == '+') ch = '_';
    const fs::path lzh = bench::CacheDir() / (key + ".lzh");
    if (fs::exists(lzh, ec)) return lzh;
    const fs::path partial = bench::CacheDir() / (key + ".partial.lzh");
    fs::remove(partial, ec);
    bench::RunSpec spec{{"jlha", options, partial.string()}, "", "/", {}};
    for (const auto& r : c.roots) spec.argv.push_back(r.lexically_relative("/").string());
    const int rc = bench::Run(spec);
    if (rc == 0 && fs::exists(partial, ec)) fs::rename(partial, lzh, ec);
    return fs::exists(lzh, ec) ? lzh : fs::path();
}

uint64_t TreeBytes(const std::map<std::string, std::string>& digest) {
    uint64_t n = 0;
    for (const auto& [k, v] : digest)
        if (v.rfind("file ", 0) == 0) n += std::stoull(v.substr(5, v.find(' ', 5) - 5));
    return n;
}

// The creating half: ours and jlha pack the same copy of the corpus; lhasa
// must give every archive back as that copy.
bool CreateRounds(const bench::Corpus& c, const bench::Options& opt, const fs::path& self, const fs::path& work) {
    std::error_code ec;
    const fs::path tree = work / "corpus";
    fs::remove_all(tree, ec);
    for (const auto& root : c.roots) CopyTree(root, tree / root.filename());
    const auto expected = bench::TreeDigest(tree);
    if (expected.empty()) {
        std::fprintf(stderr, "%s: nothing to pack\n", c.name.c_str());
        return false;
    }
    bench::Run({{"tar", "cf", "/dev/null", "corpus"}, "", work, {}});  // into the page cache
    const fs::path ours = work / "ours.lzh", jlha = work / "jlha.lzh", check = work / "check";
    auto givesCorpusBack = [&](const std::string& who, const fs::path& lzh) {
        fs::remove_all(check, ec);
        fs::create_directories(check);
        const int code = bench::Run({{"lhasa", "xq", lzh.string()}, "", check, {}});
        if (code != 0) {
            std::fprintf(stderr, "lhasa xq %s (%s) exited with %d\n", lzh.c_str(), who.c_str(), code);
            return false;
        }
        return bench::SameTrees(bench::TreeDigest(check / "corpus"), expected, who, "the corpus");
    };
    auto packer = [&](const std::string& who, const std::vector<std::string>& args, const fs::path& lzh, double& s) {
        fs::remove(lzh, ec);
        ::sync();
        const double t = bench::Now();
        const int code = bench::Run({args, opt.cpus, work, {}});
        s = bench::Now() - t;
        if (code != 0) {
            std::fprintf(stderr, "%s exited with %d\n", who.c_str(), code);
            return false;
        }
        return givesCorpusBack(who, lzh);
    };
    std::vector<bench::Contender> cs = {
        {"lha_bench --compress",
         [&](int, double& s) {
             return packer("ours", {self.string(), "--compress", ours.string(), tree.string()}, ours, s);
         }},
        {"jlha a0o5q",
         [&](int, double& s) { return packer("jlha", {"jlha", "a0o5q", jlha.string(), "corpus"}, jlha, s); }},
    };
    bench::Rounds r;
    const bool ok = bench::RunRounds(cs, opt.rounds, r);
    std::printf("\n%s create -lh5- (%s): %zu files; archives %s\n", c.name.c_str(), bench::CorpusRoots(c).c_str(),
                expected.size(), ok ? "give the corpus back" : "DIFFERENT or a run failed");
    if (ok) {
        const double bo = double(fs::file_size(ours)), bj = double(fs::file_size(jlha));
        std::printf("sizes: ours %.3f MB, jlha %.3f MB (ours/jlha %.4f)\n", bo / 1e6, bj / 1e6, bo / bj);
        bench::PrintTable("create -lh5-", r);
    }
    for (const auto& p : {ours, jlha, check, tree}) fs::remove_all(p, ec);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--extract") return ExtractWithUs(argv[2], argv[3]);
    if (argc == 4 && std::string(argv[1]) == "--compress") return CompressWithUs(argv[2], argv[3]);
    bench::Options opt = bench::ParseOptions(argc, argv);
    bool roundsGiven = false;
    for (int i = 1; i < argc; ++i) roundsGiven = roundsGiven || std::string(argv[i]) == "--rounds";
    if (!roundsGiven) opt.rounds = 3;  // best of three
    const fs::path self = bench::ProgramDir() / "lha_bench";
    const fs::path work = fs::temp_directory_path() / ("vornix-lha-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    std::printf("Extracting LHA archives as whole processes, each pinned with taskset -c %s (%d CPU)\n",
                opt.cpus.c_str(), bench::CpuCount(opt.cpus));

    int rc = 0;
    auto corpora = bench::Corpora(opt);
    if (opt.corpora.empty()) corpora.resize(1);  // the include tree
    for (const auto& c : corpora) {
        for (const std::string options : {"a2o5q", "a2o7q"}) {
            const fs::path lzh = CorpusLha(c, options);
            if (lzh.empty()) {
                std::fprintf(stderr, "could not make the %s archive of %s (is jlha installed?)\n", options.c_str(),
                             c.name.c_str());
                rc = 1;
                continue;
            }
            bench::Run({{"cat", lzh.string()}});  // into the page cache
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
                return bench::SameTrees(bench::TreeDigest(out), reference, who, "lhasa's tree");
            };
            const fs::path ours = work / "ours", lhasa = work / "lhasa";
            std::vector<bench::Contender> cs = {
                {"lha_bench --extract",
                 [&](int, double& s) {
                     return extractor("ours", {self.string(), "--extract", lzh.string(), ours.string()}, ours, s);
                 }},
                {"lhasa xq",
                 [&](int, double& s) { return extractor("lhasa", {"lhasa", "xq", lzh.string()}, lhasa, s); }},
            };
            fs::create_directories(work / "reference");
            bool ok = bench::Run({{"lhasa", "xq", lzh.string()}, "", work / "reference", {}}) == 0;
            reference = bench::TreeDigest(work / "reference");
            std::error_code ec;
            fs::remove_all(work / "reference", ec);
            bench::Rounds r;
            ok = ok && !reference.empty() && bench::RunRounds(cs, opt.rounds, r);
            std::printf("\n%s %s (%s): %.1f MB packed, %.1f MB in %zu entries; trees %s\n", c.name.c_str(),
                        options.c_str(), bench::CorpusRoots(c).c_str(), double(fs::file_size(lzh)) / 1e6,
                        double(TreeBytes(reference)) / 1e6, reference.size(),
                        ok ? "identical" : "DIFFERENT or a run failed");
            if (!ok) {
                rc = 1;
                continue;
            }
            bench::PrintTable("extract " + options, r);
            std::printf("best of %d: ours %.3f s, lhasa %.3f s, ratio %.2f\n", opt.rounds, bench::Min(r.seconds[0]),
                        bench::Min(r.seconds[1]), bench::Min(r.seconds[1]) / bench::Min(r.seconds[0]));
            for (const auto& d : {ours, lhasa}) fs::remove_all(d, ec);
        }
        if (!CreateRounds(c, opt, self, work)) rc = 1;
    }
    fs::remove_all(work);
    return rc;
}

// Creating a zip of each corpus at the default level: our writer (TZip, in
// this process) against Info-ZIP (zip -r -6, which has its own deflate, not
// zlib's) and 7-Zip (7zz a -tzip -mx=5). Our writer is single-threaded; this
// process and both peers are pinned to the same CPUs (one by default), so
// 7zz's threads share what ours gets.
//
// Each corpus is copied (regular files only) into a work folder first, and
// read once so every run reads from the page cache. Every output is tested
// with `unzip -tqq` after its run, outside the time.
//
//   zip_writer_bench [--rounds N] [--cpus LIST] [CORPUS ...]
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "archiver/formats/zip/zip_writer.h"
#include "bench/bench_support.h"

namespace {

namespace fs = std::filesystem;

// Copies the regular files below `from` into `to`; the bytes copied.
uintmax_t CopyTree(const fs::path& from, const fs::path& to) {
    uintmax_t bytes = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(from, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
        const fs::path target = to / fs::relative(it->path(), from, ec);
        fs::create_directories(target.parent_path(), ec);
        if (fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, ec))
            bytes += fs::file_size(target, ec);
        ec.clear();
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Options opt = bench::ParseOptions(argc, argv);
    if (!bench::PinSelf(opt.cpus)) std::fprintf(stderr, "could not pin to CPUs %s\n", opt.cpus.c_str());
    const int cpus = bench::CpuCount(opt.cpus);
    std::printf("Creating zips at the default level; ours (single-threaded, in this process), zip and 7zz all "
                "pinned with taskset -c %s (%d CPU)\n",
                opt.cpus.c_str(), cpus);
    const fs::path work = fs::temp_directory_path() / ("vornix-zipbench-" + std::to_string(::getpid()));

    int rc = 0;
    for (const auto& c : bench::Corpora(opt)) {
        std::error_code ec;
        fs::remove_all(work, ec);
        const fs::path tree = work / "corpus";
        fs::create_directories(work / "temp");
        uintmax_t corpus = 0;
        for (const auto& root : c.roots) corpus += CopyTree(root, tree / root.filename());
        if (corpus == 0) {
            std::fprintf(stderr, "%s: nothing to copy\n", c.name.c_str());
            rc = 1;
            continue;
        }
        bench::Run({{"tar", "cf", "/dev/null", "corpus"}, "", work, {}});  // into the page cache

        const fs::path ours = work / "ours.zip", infozip = work / "infozip.zip", sevenzip = work / "7z.zip";
        int added = 0;
        auto tested = [&](const std::string& who, const fs::path& zip) {
            const int code = bench::Run({{"unzip", "-tqq", zip.string()}});
            if (code != 0) std::fprintf(stderr, "unzip -tqq %s (%s) exited with %d\n", zip.c_str(), who.c_str(), code);
            return code == 0;
        };
        std::vector<bench::Contender> cs = {
            {"vornix TZip",
             [&](int, double& s) {
                 fs::remove(ours, ec);
                 const double t = bench::Now();
                 vornix::TZip z;
                 z.SetTempDir((work / "temp").string());
                 z.SetArchiveFile(ours.string());
                 z.RecurseDirs = true;
                 z.FileSpec.Add((tree / "*").string());
                 added = z.Compress();
                 s = bench::Now() - t;
                 return added > 0 && tested("ours", ours);
             }},
            {"zip -r -6",
             [&](int, double& s) {
                 fs::remove(infozip, ec);
                 const double t = bench::Now();
                 const int code = bench::Run({{"zip", "-r", "-6", "-q", infozip.string(), "corpus"}, opt.cpus, work, {}});
                 s = bench::Now() - t;
                 return code == 0 && tested("zip", infozip);
             }},
            {"7zz a -tzip -mx=5",
             [&](int, double& s) {
                 fs::remove(sevenzip, ec);
                 const double t = bench::Now();
                 const int code =
                     bench::Run({{"7zz", "a", "-tzip", "-mx=5", "-bd", sevenzip.string(), "corpus"}, opt.cpus, work, {}});
                 s = bench::Now() - t;
                 return code == 0 && tested("7zz", sevenzip);
             }},
        };
        bench::Rounds r;
        if (!bench::RunRounds(cs, opt.rounds, r)) {
            rc = 1;
            continue;
        }
        const double bo = double(fs::file_size(ours)), bi = double(fs::file_size(infozip)),
                     b7 = double(fs::file_size(sevenzip));
        std::printf("\n%s (%s): %.1f MB in %d files; every output passed unzip -tqq\n", c.name.c_str(),
                    bench::CorpusRoots(c).c_str(), double(corpus) / 1e6, added);
        std::printf("sizes: ours %.2f MB, zip -6 %.2f MB (ours/zip %.4f), 7zz %.2f MB (ours/7zz %.4f)\n", bo / 1e6,
                    bi / 1e6, bo / bi, b7 / 1e6, bo / b7);
        bench::PrintTable("create", r);
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    return rc;
}

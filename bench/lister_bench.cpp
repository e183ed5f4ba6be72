// Listing zips as whole processes: our lister (vzip-bench-tool list, which
// prints `unzip -l`'s layout) against `unzip -l` and `7zz l`, all on the
// same CPUs, each printing into a file. The archives: 100 000 tiny stored
// entries (made once with python3's zipfile) and the zip of each corpus.
//
// Checks: our warm-up listing must equal unzip's byte for byte (where the
// archive has Unix time stamps, unzip shows those: there only the time may
// differ) and 7zz must count the same entries; in every round each lister must exit with 0 and
// print what it printed in the warm-up.
//
//   lister_bench [--rounds N] [--cpus LIST] [CORPUS ...]
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

namespace fs = std::filesystem;

constexpr int kEntries = 100000;

fs::path ManyEntriesZip() {
    const fs::path zip = bench::CacheDir() / "lister-100k.zip";
    std::error_code ec;
    if (fs::exists(zip, ec)) return zip;
    const std::string script = "import zipfile,sys,os\n"
                               "with zipfile.ZipFile(sys.argv[1]+'.part','w') as z:\n"
                               "  for i in range(" + std::to_string(kEntries) + "):\n"
                               "    z.writestr('folder%03d/file%06d.txt' % (i % 500, i), b'x' * (i % 7))\n"
                               "os.replace(sys.argv[1]+'.part', sys.argv[1])\n";
    if (bench::Run({{"python3", "-c", script, zip.string()}}) != 0) return {};
    return zip;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream ss(text);
    for (std::string line; std::getline(ss, line);) out.push_back(line);
    return out;
}

// Compares our listing with unzip's line by line. Where only the date and
// time of an entry differ, the archive carries a Unix time stamp field,
// which `unzip -l` shows and our lister, showing the DOS time, does not
// read: those lines are counted, not failed. Any other difference is told
// and fails.
bool SameListing(const std::string& ours, const std::string& unzip, size_t& timeOnly) {
    const auto a = Lines(ours), b = Lines(unzip);
    static const std::regex entry(R"(^\s*(\d+)  (\S+) (\S+)   (.*)$)");
    timeOnly = 0;
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::string x = i < a.size() ? a[i] : "(nothing)", y = i < b.size() ? b[i] : "(nothing)";
        if (x == y) continue;
        std::smatch mx, my;
        if (std::regex_match(x, mx, entry) && std::regex_match(y, my, entry) && mx[1] == my[1] && mx[4] == my[4]) {
            ++timeOnly;
            continue;
        }
        std::fprintf(stderr, "  listings differ at line %zu:\n  ours:  %s\n  unzip: %s\n", i + 1, x.c_str(),
                     y.c_str());
        return false;
    }
    return true;
}

// Entries 7zz counted, from its summary line ("N files, M folders").
long SevenZipCount(const std::string& text) {
    long n = -1;
    std::smatch m;
    static const std::regex files(R"((\d+) files?(, (\d+) folders?)?\s*$)");
    if (std::regex_search(text, m, files)) n = std::stol(m[1]) + (m[3].matched ? std::stol(m[3]) : 0);
    return n;
}

long OurCount(const std::string& text) {
    std::smatch m;
    static const std::regex files(R"((\d+) files?\s*$)");
    return std::regex_search(text, m, files) ? std::stol(m[1]) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Options opt = bench::ParseOptions(argc, argv);
    const fs::path tool = bench::ProgramDir() / "vzip-bench-tool";
    const fs::path work = fs::temp_directory_path() / ("vornix-lister-bench-" + std::to_string(getpid()));
    fs::create_directories(work);

    struct Archive {
        std::string name;
        fs::path zip;
    };
    std::vector<Archive> archives;
    if (opt.corpora.empty()) archives.push_back({"100 000 tiny entries", ManyEntriesZip()});
    for (const auto& c : bench::Corpora(opt)) archives.push_back({c.name + " (" + bench::CorpusRoots(c) + ")", bench::CorpusZip(c)});

    std::printf("Listing zips as whole processes, each pinned with taskset -c %s (%d CPU)\n", opt.cpus.c_str(),
                bench::CpuCount(opt.cpus));
    int rc = 0;
    for (const auto& a : archives) {
        if (a.zip.empty()) {
            std::fprintf(stderr, "no archive for %s\n", a.name.c_str());
            rc = 1;
            continue;
        }
        std::string refOurs, refUnzip, ref7;
        auto lister = [&](std::vector<std::string> argv, const fs::path& out, std::string& ref, int round,
                          double& s) {
            const double t = bench::Now();
            const int code = bench::Run({argv, opt.cpus, {}, out});
            s = bench::Now() - t;
            if (code != 0) {
                std::fprintf(stderr, "%s exited with %d\n", argv[0].c_str(), code);
                return false;
            }
            std::string text = bench::ReadText(out);
            if (round == 0) ref = std::move(text);
            else if (text != ref) {
                std::fprintf(stderr, "%s printed another listing than in the warm-up\n", argv[0].c_str());
                return false;
            }
            return true;
        };
        std::vector<bench::Contender> cs = {
            {"vzip-bench-tool list",
             [&](int round, double& s) {
                 return lister({tool.string(), "list", a.zip.string()}, work / "ours.txt", refOurs, round, s);
             }},
            {"unzip -l",
             [&](int round, double& s) {
                 return lister({"unzip", "-l", a.zip.string()}, work / "unzip.txt", refUnzip, round, s);
             }},
            {"7zz l",
             [&](int round, double& s) {
                 return lister({"7zz", "l", a.zip.string()}, work / "7zz.txt", ref7, round, s);
             }},
        };
        // The warm-up's listings are compared across the tools after the
        // rounds; every later one was compared with its own warm-up.
        bench::Rounds r;
        const bool ran = bench::RunRounds(cs, opt.rounds, r);
        size_t timeOnly = 0;
        bool same = ran && SameListing(refOurs, refUnzip, timeOnly);
        const long ours = OurCount(refOurs), seven = SevenZipCount(ref7);
        if (ran && ours != seven) {
            std::fprintf(stderr, "  entries: ours %ld, 7zz %ld\n", ours, seven);
            same = false;
        }
        std::printf("\n%s: %s, %ld entries; listing %s unzip's", a.name.c_str(), a.zip.c_str(), ours,
                    same ? "equal to" : "DIFFERENT from");
        if (same && timeOnly)
            std::printf(" but for the time of %zu entries (Unix time stamps, which unzip -l shows)", timeOnly);
        std::printf("; 7zz counts %ld\n", seven);
        if (!ran || !same) {
            rc = 1;
            if (!ran) continue;
        }
        bench::PrintTable("list", r, "ms", 1e3);
    }
    fs::remove_all(work);
    return rc;
}

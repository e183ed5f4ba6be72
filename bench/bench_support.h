#pragma once
// What the peer comparisons share: corpora, pinned process runs, the paired
// rounds and their ratios, and the checks of what every run produced.
//
// Every comparison runs our side and each peer alternately, round after
// round, after one warm-up round that is not counted; a round's ratio is the
// peer's time over ours in that round (above 1: ours is faster), and the
// benchmark prints the minimum and the median of those ratios.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace bench {

namespace fs = std::filesystem;

inline double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ---- Command line ---------------------------------------------------------
// Every peer benchmark takes:
//   [--rounds N] [--cpus LIST] [CORPUS ...]
// A CORPUS is a folder (or, where an archive is what is measured, a zip
// file); without any, the defaults below. VORNIX_BENCH_CORPUS may hold
// corpora separated by ':' too, and VORNIX_BENCH_CPUS the CPU list.
struct Options {
    int rounds = 5;
    std::string cpus = "2";  // taskset list: every process of a comparison runs on these
    std::vector<std::string> corpora;
};

inline Options ParseOptions(int argc, char** argv) {
    Options o;
    if (const char* c = std::getenv("VORNIX_BENCH_CPUS"); c && *c) o.cpus = c;
    if (const char* c = std::getenv("VORNIX_BENCH_CORPUS"); c && *c) {
        std::stringstream ss(c);
        for (std::string part; std::getline(ss, part, ':');)
            if (!part.empty()) o.corpora.push_back(part);
    }
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc)
            o.rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--cpus" && i + 1 < argc)
            o.cpus = argv[++i];
        else if (a.rfind("--", 0) == 0)
            std::fprintf(stderr, "ignored option %s\n", a.c_str());
        else
            o.corpora.push_back(a);
    }
    return o;
}

// A named set of folders measured together.
struct Corpus {
    std::string name;
    std::vector<fs::path> roots;  // absolute folders, or one zip file
};

// The text-heavy tree and the mixed one (documentation and the Python
// library) unless the command line names others.
inline std::vector<Corpus> Corpora(const Options& o) {
    std::vector<Corpus> out;
    if (o.corpora.empty()) {
        out.push_back({"include", {"/usr/include"}});
        Corpus mixed{"doc+python", {"/usr/share/doc"}};
        std::error_code ec;
        std::vector<fs::path> py;
        for (const auto& e : fs::directory_iterator("/usr/lib", ec))
            if (e.path().filename().string().rfind("python3", 0) == 0 && e.is_directory(ec)) py.push_back(e.path());
        std::sort(py.begin(), py.end());
        mixed.roots.insert(mixed.roots.end(), py.begin(), py.end());
        out.push_back(mixed);
        return out;
    }
    for (const auto& c : o.corpora) {
        const fs::path p = fs::absolute(c);
        std::string name = p.filename().string();
        if (name.empty()) name = p.parent_path().filename().string();
        out.push_back({name, {p}});
    }
    return out;
}

inline std::string CorpusRoots(const Corpus& c) {
    std::string s;
    for (const auto& r : c.roots) s += (s.empty() ? "" : " + ") + r.string();
    return s;
}

// ---- Processes ------------------------------------------------------------
struct RunSpec {
    std::vector<std::string> argv;
    std::string cpus;      // non-empty: run under `taskset -c cpus`
    fs::path cwd;          // empty: ours
    fs::path stdoutPath;   // empty: /dev/null
};

// Runs a program from an argument vector (never a shell); its exit status,
// -1 when it could not start or did not exit normally.
inline int Run(const RunSpec& spec) {
    std::vector<std::string> argv;
    if (!spec.cpus.empty()) argv = {"taskset", "-c", spec.cpus};
    argv.insert(argv.end(), spec.argv.begin(), spec.argv.end());
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string out = spec.stdoutPath.empty() ? "/dev/null" : spec.stdoutPath.string();
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (!spec.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, spec.cwd.c_str());
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The non-empty lines of a file.
inline std::set<std::string> LineSet(const fs::path& file) {
    std::set<std::string> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.insert(line);
    return out;
}

// Runs `argv` pinned to `cpus` with its output in `out`, its wall time in
// `s`; true when it exited with `expected` and printed exactly the lines of
// `reference` (in any order). Says what went wrong on stderr.
inline bool RunNamingLines(const std::string& who, const std::vector<std::string>& argv, const std::string& cpus,
                           int expected, const fs::path& out, const std::set<std::string>& reference, double& s) {
    const double t = Now();
    const int code = Run({argv, cpus, {}, out});
    s = Now() - t;
    if (code != expected) {
        std::fprintf(stderr, "%s exited with %d\n", who.c_str(), code);
        return false;
    }
    const std::set<std::string> got = LineSet(out);
    if (got != reference) {
        std::fprintf(stderr, "%s named %zu lines, the reference %zu\n", who.c_str(), got.size(), reference.size());
        return false;
    }
    return true;
}

// Pins the calling process to `cpus` (a taskset list such as "2" or "0-1").
inline bool PinSelf(const std::string& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::stringstream ss(cpus);
    for (std::string part; std::getline(ss, part, ',');) {
        const auto dash = part.find('-');
        const int a = std::atoi(part.substr(0, dash).c_str());
        const int b = dash == std::string::npos ? a : std::atoi(part.substr(dash + 1).c_str());
        for (int i = a; i <= b && i < CPU_SETSIZE; ++i) CPU_SET(i, &set);
    }
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

inline int CpuCount(const std::string& cpus) {
    int n = 0;
    std::stringstream ss(cpus);
    for (std::string part; std::getline(ss, part, ',');) {
        const auto dash = part.find('-');
        const int a = std::atoi(part.substr(0, dash).c_str());
        const int b = dash == std::string::npos ? a : std::atoi(part.substr(dash + 1).c_str());
        n += std::max(0, b - a + 1);
    }
    return n;
}

// The folder beside this program (where vzip-bench-tool is built).
inline fs::path ProgramDir() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path();
}

inline fs::path CacheDir() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* tmp = std::getenv("TMPDIR");
    const fs::path dir = cache && *cache ? fs::path(cache) / "vornix-bench"
                                         : fs::path(tmp && *tmp ? tmp : "/tmp") / "vornix-bench";
    fs::create_directories(dir);
    return dir;
}

// The corpus as a zip made by Info-ZIP zip -r -6 (made once, then kept in
// the cache folder; delete it there after the folders changed). -X leaves out the Unix time stamp fields, so that
// `unzip -l` shows the DOS time as every other lister does. A corpus that
// is a zip file already is used as it is.
inline fs::path CorpusZip(const Corpus& c) {
    std::error_code ec;
    if (c.roots.size() == 1 && fs::is_regular_file(c.roots[0], ec)) return c.roots[0];
    // Named after the corpus and the folders it holds, so that two folders
    // of one name never share a zip.
    char hash[24];
    std::snprintf(hash, sizeof hash, "-%016zx", std::hash<std::string>{}(CorpusRoots(c)));
    std::string key = c.name + hash;
    for (auto& ch : key)
        if (ch == '/' || ch == '+') ch = '_';
    const fs::path zip = CacheDir() / (key + ".zip");
    if (fs::exists(zip, ec)) return zip;
    const fs::path partial = CacheDir() / (key + ".partial.zip");
    fs::remove(partial, ec);
    RunSpec spec{{"zip", "-r", "-6", "-X", "-q", partial.string()}, "", "/", {}};
    for (const auto& r : c.roots) spec.argv.push_back(r.lexically_relative("/").string());
    // Exit 18 only says some files could not be read.
    const int rc = Run(spec);
    if ((rc == 0 || rc == 18) && fs::exists(partial, ec)) fs::rename(partial, zip, ec);
    return fs::exists(zip, ec) ? zip : fs::path();
}

// ---- Rounds and ratios ----------------------------------------------------
inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double Min(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// The times of the counted rounds for ours and each peer.
struct Rounds {
    std::vector<std::string> names;              // [0] is ours
    std::vector<std::vector<double>> seconds;    // per contender, per round
    std::vector<double> Ratios(size_t peer) const {
        std::vector<double> r;
        for (size_t i = 0; i < seconds[0].size() && i < seconds[peer].size(); ++i)
            r.push_back(seconds[peer][i] / seconds[0][i]);
        return r;
    }
};

// Runs every contender once per round, the order turning each round so no
// contender always comes first; round 0 is the warm-up. A contender returns
// false when its output failed the check, which ends the benchmark.
struct Contender {
    std::string name;
    std::function<bool(int round, double& seconds)> run;
};

inline bool RunRounds(const std::vector<Contender>& cs, int rounds, Rounds& out) {
    out.names.clear();
    out.seconds.assign(cs.size(), {});
    for (const auto& c : cs) out.names.push_back(c.name);
    for (int round = 0; round <= rounds; ++round) {
        for (size_t k = 0; k < cs.size(); ++k) {
            const size_t i = (k + size_t(round)) % cs.size();
            double s = 0;
            if (!cs[i].run(round, s)) {
                std::fprintf(stderr, "%s failed in round %d\n", cs[i].name.c_str(), round);
                return false;
            }
            if (round > 0) out.seconds[i].push_back(s);
        }
    }
    return true;
}

// One table: a row per contender with its median time, and for the peers the
// min and median of the paired ratios (peer time / our time).
inline void PrintTable(const std::string& title, const Rounds& r, const std::string& unit = "s",
                       double scale = 1.0) {
    std::printf("%s (%zu rounds after a warm-up; ratio = peer time / our time, above 1: ours is faster)\n",
                title.c_str(), r.seconds.empty() ? size_t(0) : r.seconds[0].size());
    std::printf("| %-28s | %12s | %12s | %12s |\n", "run", ("median " + unit).c_str(), "ratio min",
                "ratio median");
    std::printf("| %-28s | %12s | %12s | %12s |\n", "---", "---", "---", "---");
    for (size_t i = 0; i < r.names.size(); ++i) {
        const double med = Median(r.seconds[i]) * scale;
        if (i == 0) {
            std::printf("| %-28s | %12.3f | %12s | %12s |\n", r.names[i].c_str(), med, "", "");
        } else {
            const auto ratios = r.Ratios(i);
            std::printf("| %-28s | %12.3f | %12.2f | %12.2f |\n", r.names[i].c_str(), med, Min(ratios),
                        Median(ratios));
        }
    }
    std::fflush(stdout);
}

// ---- Output checks --------------------------------------------------------
// Relative path -> "kind size crc" of everything below `root` (symbolic
// links by their target text), for comparing extracted trees.
inline std::map<std::string, std::string> TreeDigest(const fs::path& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    std::vector<char> buf(1 << 20);
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string rel = it->path().lexically_relative(root).string();
        const auto st = it->symlink_status(ec);
        if (fs::is_symlink(st)) {
            out[rel] = "link " + fs::read_symlink(it->path(), ec).string();
        } else if (fs::is_directory(st)) {
            out[rel] = "dir";
        } else if (fs::is_regular_file(st)) {
            uLong crc = crc32(0L, Z_NULL, 0);
            uintmax_t size = 0;
            const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) {
                    crc = crc32(crc, reinterpret_cast<const Bytef*>(buf.data()), uInt(n));
                    size += uintmax_t(n);
                }
                ::close(fd);
            }
            char text[64];
            std::snprintf(text, sizeof text, "file %ju %08lx", size, crc);
            out[rel] = text;
        } else {
            out[rel] = "other";
        }
    }
    return out;
}

// Tells the first few differences; true when none.
inline bool SameTrees(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b,
                      const std::string& aName, const std::string& bName) {
    int shown = 0;
    size_t diffs = 0;
    for (const auto& [k, v] : a) {
        auto it = b.find(k);
        if (it == b.end() || it->second != v) {
            ++diffs;
            if (shown++ < 5)
                std::fprintf(stderr, "  %s: %s has %s, %s has %s\n", k.c_str(), aName.c_str(), v.c_str(),
                             bName.c_str(), it == b.end() ? "nothing" : it->second.c_str());
        }
    }
    for (const auto& [k, v] : b)
        if (!a.count(k)) {
            ++diffs;
            if (shown++ < 5)
                std::fprintf(stderr, "  %s: only %s has it (%s)\n", k.c_str(), bName.c_str(), v.c_str());
        }
    if (diffs) std::fprintf(stderr, "  %zu differences between %s and %s\n", diffs, aName.c_str(), bName.c_str());
    return diffs == 0;
}

inline std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace bench

// The built vornix program as a child process when things go wrong under it:
// a full disk (a 1 MiB tmpfs mounted by the suite; the tests run as root),
// Ctrl-C, SIGTERM and SIGHUP in the middle of a verb, kill -9, a damaged
// entry. What it must leave: the old archive byte for byte, nothing of ours
// in the destination, beside the archive or in the temporary folder.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "archiver/app/language_texts.h"
#include "tests/support/rounds.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace {

using namespace vornix;
using testsupport::TempDir;
namespace fs = std::filesystem;
using Args = std::vector<std::string>;
// Every file and folder below a folder (relative names) with its size and
// content digest, so "nothing changed" compares whole trees.
using Listing = std::map<std::string, std::string>;

std::string Pt(int id) { return LanguageText(id, kPortugueseBase); }

Listing ListTree(const fs::path& root) {
    Listing out;
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(e.path(), root).string();
        if (e.is_directory()) out[name + "/"] = "";
        else
            out[name] = std::to_string(e.file_size()) + ":" +
                        std::to_string(std::hash<std::string>{}(testsupport::ReadFile(e.path())));
    }
    return out;
}

std::string Bytes(size_t n) {
    std::string data(n, '\0');
    std::ifstream in("/dev/urandom", std::ios::binary);
    in.read(data.data(), std::streamsize(n));
    return data;
}

// One run of the program: HOME, the XDG folders and TMPDIR of our own, no
// display, stdout and stderr to files.
class Program {
public:
    Program(const fs::path& home, const fs::path& tmp, const Args& args)
        : out_(home / "stdout.txt"), err_(home / "stderr.txt") {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM" || name == "HOME" ||
                name == "TMPDIR" || name.rfind("XDG_", 0) == 0 || name == "LANG" || name == "LANGUAGE" ||
                name.rfind("LC_", 0) == 0)
                continue;
            env.push_back(entry);
        }
        env.push_back("HOME=" + home.string());
        env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
        env.push_back("XDG_DATA_HOME=" + (home / "data").string());
        env.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
        env.push_back("XDG_RUNTIME_DIR=" + (home / "run").string());
        env.push_back("TMPDIR=" + tmp.string());
        // A first start takes the locale's language: the texts waited for
        // are the Portuguese ones.
        env.push_back("LANG=pt_BR.UTF-8");
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argv{VORNIX_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> argp;
        for (auto& a : argv) argp.push_back(a.data());
        argp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Wait();
        }
    }

    // Waits until standard output holds `marker` (the verb's first log
    // line: its work has begun); false when the program ended first.
    bool WaitForOutput(const std::string& marker) {
        for (;;) {
            if (testsupport::ReadFile(out_).find(marker) != std::string::npos) return true;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                code_ = Code(status);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    void Signal(int signal) {
        if (pid_ > 0) kill(pid_, signal);
    }
    int Wait() {
        if (pid_ > 0) {
            int status = 0;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            pid_ = -1;
            code_ = Code(status);
        }
        return code_;
    }
    std::string Output() const { return testsupport::ReadFile(out_) + testsupport::ReadFile(err_); }

private:
    static int Code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }
    fs::path out_, err_;
    pid_t pid_ = -1;
    int code_ = -1;
};

// A user with HOME, the XDG folders and a temporary folder of his own, and
// a 1 MiB tmpfs to fill.
class Interrupts : public testing::Test {
protected:
    // Every test runs in a process of its own under ctest, so the suite's
    // setup only mounts the small disk; the large inputs are made by the
    // first test of a process that asks for them.
    static void SetUpTestSuite() {
        root_ = new TempDir;
        full_ = root_->path() / "full";
        fs::create_directories(full_);
        mounted_ = ::mount("tmpfs", full_.c_str(), "tmpfs", 0, "size=1m") == 0;
        fs::create_directories(root_->path() / "src");
    }
    static void TearDownTestSuite() {
        if (mounted_) ::umount2(full_.c_str(), MNT_DETACH);
        delete root_;
        root_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(mounted_) << "could not mount a tmpfs on " << full_ << ": the suite runs as root";
        for (const char* sub : {"config", "data", "cache", "run", "tmp"}) fs::create_directories(home_ / sub);
        fs::permissions(home_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        for (const auto& e : fs::directory_iterator(full_)) fs::remove_all(e.path());
    }

    Program Start(const Args& args, const fs::path& tmp = {}) const {
        return Program(home_.path(), tmp.empty() ? home_ / "tmp" : tmp, args);
    }
    // The suite's inputs, each made on its first use: random files, the big
    // stored archive the signal tests extract, and one small archive of each
    // writer's format to add to on the full disk.
    static fs::path Src(const std::string& name) {
        const fs::path p = root_->path() / "src" / name;
        if (fs::exists(p) || name.empty()) return p;
        if (name == "big.bin") testsupport::WriteFile(p, Bytes(kBigExtract));
        else if (name == "add.bin") testsupport::WriteFile(p, Bytes(kBigAdd));
        else if (name == "small.bin") testsupport::WriteFile(p, Bytes(200000));
        else if (name == "large.bin") testsupport::WriteFile(p, Bytes(2000000));
        else if (name == "big.zip") {
            const auto made = testsupport::Run({"zip", "-q", "-0", "-j", p.string(), Src("big.bin").string()});
            EXPECT_EQ(made.exitCode, 0) << made.output;
        } else {
            TempDir home;
            for (const char* sub : {"config", "data", "cache", "run", "tmp"}) fs::create_directories(home / sub);
            Program made(home.path(), home / "tmp", {"A", p.string(), Src("small.bin").string()});
            made.Wait();
        }
        return p;
    }
    // Every file of ours the program could leave: the temporary folder and
    // the settings folder (its saves).
    Listing OwnPlaces() const {
        Listing all;
        for (const char* sub : {"tmp", "config"})
            for (auto& [name, digest] : ListTree(home_ / sub))
                if (name.find("kqv") != std::string::npos || name.find(".vx") != std::string::npos)
                    all[std::string(sub) + "/" + name] = digest;
        return all;
    }

    static constexpr const char* kWriters[] = {"zip", "bh", "tar", "lzh", "cab", "gz"};
    static constexpr size_t kBigExtract = 64u << 20;  // about a second to extract in the debug build
    static constexpr size_t kBigAdd = 32u << 20;      // about a second to add
    static inline TempDir* root_ = nullptr;
    static inline fs::path full_;
    static inline bool mounted_ = false;
    TempDir home_;
};

// The verb's run failed: a code other than a good run's. The failed-run
// code of its own (170) is set by the command line's exit codes.
#define EXPECT_FAILED_RUN(code, output) \
    EXPECT_TRUE((code) != 167 && (code) != 0) << "exit code " << (code) << "\n" << (output)

TEST_F(Interrupts, FullDiskOnAddKeepsTheOldArchiveForEveryWriter) {
    const std::string diskFull = Pt(5160);
    for (const char* ext : kWriters) {
        // The temporary folder elsewhere, and on the full file system too
        // (where BH and tar used to fail silently).
        for (bool tempOnFull : {false, true}) {
            if (tempOnFull && std::string(ext) != "bh" && std::string(ext) != "tar" && std::string(ext) != "zip")
                continue;
            SCOPED_TRACE(std::string(ext) + (tempOnFull ? " temp on the full disk" : " temp elsewhere"));
            for (const auto& e : fs::directory_iterator(full_)) fs::remove_all(e.path());
            const std::string name = std::string("x.") + ext;
            const fs::path archive = full_ / name;
            ASSERT_TRUE(fs::copy_file(Src(name), archive));
            const fs::path tmp = tempOnFull ? full_ : home_ / "tmp";
            const std::string before = testsupport::ReadFile(archive);
            ASSERT_FALSE(before.empty());
            const Listing disk = ListTree(full_), temp = ListTree(home_ / "tmp"), own = OwnPlaces();
            Program p = Start({"A", archive.string(), Src("large.bin").string()}, tmp);
            const int code = p.Wait();
            const std::string output = p.Output();
            EXPECT_NE(output.find(diskFull), std::string::npos) << output;
            EXPECT_FAILED_RUN(code, output);
            EXPECT_EQ(testsupport::ReadFile(archive), before);
            EXPECT_EQ(ListTree(full_), disk);
            EXPECT_EQ(ListTree(home_ / "tmp"), temp);
            EXPECT_EQ(OwnPlaces(), own);
        }
    }
}

TEST_F(Interrupts, FullDiskOnExtractLeavesNoPartOfTheEntryThatDidNotFit) {
    REQUIRE_PEER("zip");
    const fs::path zip = home_ / "two.zip";
    ASSERT_EQ(testsupport::Run({"zip", "-q", "-0", "-j", zip.string(), Src("small.bin").string(),
                                Src("large.bin").string()}).exitCode, 0);
    Program p = Start({"EC", zip.string(), full_.string()});
    const int code = p.Wait();
    const std::string output = p.Output();
    EXPECT_NE(output.find(Pt(5160)), std::string::npos) << output;
    EXPECT_NE(output.find("large.bin"), std::string::npos) << output;
    EXPECT_FAILED_RUN(code, output);
    // The entry that fitted is there whole; nothing of the other.
    EXPECT_EQ(ListTree(full_), (Listing{{"small.bin", ListTree(Src("")).at("small.bin")}}));
    EXPECT_TRUE(OwnPlaces().empty());
}

struct SignalCase {
    int signal;
    int code;
};
// Each start of the program costs more than its work here: SIGHUP, which
// takes the same way, is sent in one case only.
const SignalCase kSignals[] = {{SIGINT, 130}, {SIGTERM, 143}};

TEST_F(Interrupts, ASignalMidExtractCancelsAndLeavesNothing) {
    for (const SignalCase& s : kSignals) {
        SCOPED_TRACE(strsignal(s.signal));
        const fs::path out = home_ / "out";
        fs::create_directories(out);
        const Listing beside = ListTree(Src("big.zip").parent_path());
        Program p = Start({"EC", Src("big.zip").string(), out.string()});
        ASSERT_TRUE(p.WaitForOutput(Pt(480).substr(0, 8))) << p.Output();
        p.Signal(s.signal);
        EXPECT_EQ(p.Wait(), s.code) << p.Output();
        EXPECT_TRUE(ListTree(out).empty()) << testing::PrintToString(ListTree(out));
        EXPECT_EQ(ListTree(Src("big.zip").parent_path()), beside);
        EXPECT_TRUE(ListTree(home_ / "tmp").empty());
        EXPECT_TRUE(OwnPlaces().empty());
        fs::remove_all(out);
    }
}

TEST_F(Interrupts, ASignalMidAddCancelsAndLeavesNothing) {
    const fs::path folder = home_ / "arc";
    fs::create_directories(folder);
    const fs::path old = folder / "old.zip";
    {
        Program made = Start({"A", old.string(), Src("small.bin").string()});
        ASSERT_EQ(made.Wait(), 167) << made.Output();
    }
    for (const SignalCase& s : {kSignals[0], kSignals[1], SignalCase{SIGHUP, 129}}) {
        // A new archive, and one that exists: neither is touched.
        for (const char* name : {"new.zip", "old.zip"}) {
            if (s.signal == SIGHUP && std::string(name) == "new.zip") continue;
            SCOPED_TRACE(std::string(strsignal(s.signal)) + " " + name);
            const Listing before = ListTree(folder);
            Program p = Start({"A", (folder / name).string(), Src("add.bin").string()});
            ASSERT_TRUE(p.WaitForOutput(Pt(353).substr(0, 8))) << p.Output();
            p.Signal(s.signal);
            EXPECT_EQ(p.Wait(), s.code) << p.Output();
            EXPECT_EQ(ListTree(folder), before);
            EXPECT_TRUE(ListTree(home_ / "tmp").empty());
            EXPECT_TRUE(OwnPlaces().empty());
        }
    }
}

TEST_F(Interrupts, KillNineMidAddLeavesNothingOfOurs) {
    const fs::path folder = home_ / "arc";
    fs::create_directories(folder);
    testsupport::WriteFile(home_ / "four.bin", Bytes(4u << 20));
    // Ten rounds reach every stage of the add once; VORNIX_TEST_ROUNDS
    // repeats them for a longer hunt.
    const int rounds = testsupport::Rounds(10);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        const fs::path archive = folder / "k.zip";
        fs::remove(archive);
        Program p = Start({"A", archive.string(), (home_ / "four.bin").string()});
        // Killed at every stage of the add, from its start to its end.
        p.WaitForOutput(Pt(353).substr(0, 8));
        std::this_thread::sleep_for(std::chrono::milliseconds(15 * (round % 10)));
        p.Signal(SIGKILL);
        p.Wait();
        // Either no archive, or the whole one; nothing else.
        const Listing left = ListTree(folder);
        EXPECT_TRUE(left.empty() || (left.size() == 1 && left.count("k.zip"))) << testing::PrintToString(left);
        if (!left.empty()) {
            EXPECT_EQ(testsupport::Run({"unzip", "-tq", archive.string()}).exitCode, 0);
        }
        EXPECT_TRUE(ListTree(home_ / "tmp").empty()) << testing::PrintToString(ListTree(home_ / "tmp"));
        EXPECT_TRUE(OwnPlaces().empty()) << testing::PrintToString(OwnPlaces());
    }
}

// A damaged entry on a free name keeps what it decoded (recovery) but not
// the entry's date, and is named; on a taken name the old file stays.
TEST_F(Interrupts, ADamagedEntryIsNamedAndNeverStamped) {
    const fs::path zip = home_ / "bad.zip";
    const std::string script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED)\n"
        "i = zipfile.ZipInfo('damaged.txt', (2001, 2, 3, 4, 5, 6))\n"
        "z.writestr(i, b'A' * 5000)\n"
        "z.close()\n"
        "b = bytearray(open(sys.argv[1], 'rb').read())\n"
        "p = b.find(b'A' * 5000)\n"
        "b[p + 100] = ord('B')\n"
        "open(sys.argv[1], 'wb').write(b)\n";
    ASSERT_EQ(testsupport::Run({"python3", "-c", script, zip.string()}).exitCode, 0);
    const fs::path out = home_ / "out";
    fs::create_directories(out / "taken");
    testsupport::WriteFile(out / "taken/damaged.txt", "precious");
    const time_t entryDate = [] {
        struct tm t {};
        t.tm_year = 101, t.tm_mon = 1, t.tm_mday = 3, t.tm_hour = 4, t.tm_min = 5, t.tm_sec = 6, t.tm_isdst = -1;
        return mktime(&t);
    }();
    {
        Program p = Start({"EC", zip.string(), out.string()});
        const int code = p.Wait();
        EXPECT_NE(p.Output().find("damaged.txt"), std::string::npos) << p.Output();
        EXPECT_FAILED_RUN(code, p.Output());
        struct stat st {};
        ASSERT_EQ(stat((out / "damaged.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 5000);
        EXPECT_NE(st.st_mtime, entryDate);
    }
    {
        Program p = Start({"EC", zip.string(), (out / "taken").string()});
        p.Wait();
        EXPECT_EQ(testsupport::ReadFile(out / "taken/damaged.txt"), "precious");
        EXPECT_EQ(ListTree(out / "taken").size(), 1u);
    }
}

}  // namespace

// The built vornix program run as a child process, without a display, with
// HOME and the XDG folders in a temp folder, on archives made at test time;
// Info-ZIP's unzip says what an archive holds.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include "archiver/app/language_texts.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace {

using namespace vornix;
using testsupport::TempDir;
namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using Names = std::set<std::string>;

struct Child {
    int code = -1;
    std::string out, err;
};

// A user of our own: HOME and the XDG folders inside a temp folder.
class User {
public:
    User() {
        for (const char* sub : {"config", "data", "cache", "run"}) fs::create_directories(dir_ / sub);
        chmod((dir_ / "run").c_str(), 0700);
    }
    fs::path Home() const { return dir_.path(); }
    fs::path RuntimeDir() const { return dir_ / "run/vornix"; }

    // Runs vornix with the arguments and no display; extra "NAME=value"
    // entries are added to its environment.
    Child Run(const Args& args, const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM" || name == "HOME" ||
                name.rfind("XDG_", 0) == 0)
                continue;
            env.push_back(entry);
        }
        env.push_back("HOME=" + Home().string());
        env.push_back("XDG_CONFIG_HOME=" + (dir_ / "config").string());
        env.push_back("XDG_DATA_HOME=" + (dir_ / "data").string());
        env.push_back("XDG_CACHE_HOME=" + (dir_ / "cache").string());
        env.push_back("XDG_RUNTIME_DIR=" + (dir_ / "run").string());
        env.insert(env.end(), extra.begin(), extra.end());
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        std::vector<std::string> argv{VORNIX_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> argp;
        for (auto& a : argv) argp.push_back(a.data());
        argp.push_back(nullptr);

        const fs::path out = dir_ / "stdout.txt", err = dir_ / "stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        Child child;
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            child.err = std::string("spawn failed: ") + std::strerror(rc);
            return child;
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        child.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        child.out = testsupport::ReadFile(out);
        child.err = testsupport::ReadFile(err);
        return child;
    }

private:
    TempDir dir_;
};

// The names unzip -l lists (folders end in "/").
Names UnzipNames(const fs::path& zip) {
    auto r = testsupport::Run({"unzip", "-Z1", zip.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    Names names;
    std::stringstream ss(r.output);
    for (std::string line; std::getline(ss, line);)
        if (!line.empty()) names.insert(line);
    return names;
}

// Every file below root, relative, with its content.
std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> out;
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = testsupport::ReadFile(e.path());
    return out;
}

std::string Pt(int id) { return LanguageText(id, kPortugueseBase); }

#define EXPECT_HANDLED(child) EXPECT_EQ((child).code, 167) << (child).err

TEST(VornixProgram, WithoutADisplayAWindowIsNotOpened) {
    User user;
    for (const Args& args : {Args{}, Args{"/tmp/some.zip"}}) {
        const Child c = user.Run(args);
        EXPECT_EQ(c.code, 1) << c.err;
        EXPECT_NE(c.err.find(Pt(txtNoDisplay)), std::string::npos) << c.err;
    }
}

TEST(VornixProgram, UnknownVerbIsSaidAndEnds) {
    User user;
    const Child c = user.Run({"ZAP", "x"});
    EXPECT_HANDLED(c);
    EXPECT_NE(c.err.find(Pt(txtUnknownCommand)), std::string::npos) << c.err;
}

TEST(VornixProgram, UnattendedScriptRunWithoutItsRunnerFails) {
    User user;
    EXPECT_EQ(user.Run({"/W", "backup"}).code, 169);
    EXPECT_EQ(user.Run({"/S", "backup"}).code, 167);
}

// The parking program's backup: A with masks, then AR on the same archive
// with further masks. A keeps to the masks' own folder, AR goes down into
// subfolders; a folder item is always taken with its subfolders. A mask or a
// folder keeps its folder's name in the stored names, a single file does not
// (the engine's file-specification convention).
TEST(VornixProgram, ParkingBackupPairAddsThenAddsRecursively) {
    REQUIRE_PEER("unzip");
    User user;
    TempDir dir;
    const fs::path data = dir / "data";
    fs::create_directories(data / "sub/deep");
    fs::create_directories(dir / "photos/2020");
    for (const char* f : {"a.db", "b.db", "notes.txt", "other.log", "sub/c.db", "sub/n.txt", "sub/deep/d.db"})
        testsupport::WriteFile(data / f, std::string("content of ") + f);
    testsupport::WriteFile(dir / "photos/x.jpg", "x");
    testsupport::WriteFile(dir / "photos/2020/y.jpg", "y");
    const fs::path zip = dir / "backup.zip";

    Child c = user.Run({"A", zip.string(), (data / "*.db").string() + ", " + (data / "notes.txt").string()});
    EXPECT_HANDLED(c);
    EXPECT_EQ(UnzipNames(zip), (Names{"data/a.db", "data/b.db", "notes.txt"}));

    c = user.Run({"AR", zip.string(), (data / "*.txt").string()});
    EXPECT_HANDLED(c);
    EXPECT_EQ(UnzipNames(zip), (Names{"data/a.db", "data/b.db", "notes.txt", "data/notes.txt", "data/sub/n.txt"}));

    const fs::path zip2 = dir / "photos.zip";
    c = user.Run({"A", zip2.string(), (dir / "photos").string()});
    EXPECT_HANDLED(c);
    const Names photos = UnzipNames(zip2);
    EXPECT_TRUE(photos.count("photos/x.jpg")) << testing::PrintToString(photos);
    EXPECT_TRUE(photos.count("photos/2020/y.jpg")) << testing::PrintToString(photos);

    // The archive extracts to what was added.
    c = user.Run({"EC", zip.string(), (dir / "out").string()});
    EXPECT_HANDLED(c);
    EXPECT_EQ(Tree(dir / "out"), (std::map<std::string, std::string>{
                                     {"data/a.db", "content of a.db"},
                                     {"data/b.db", "content of b.db"},
                                     {"data/notes.txt", "content of notes.txt"},
                                     {"data/sub/n.txt", "content of sub/n.txt"},
                                     {"notes.txt", "content of notes.txt"}}));
}

TEST(VornixProgram, AddFromAListFileInTheRuntimeFolder) {
    REQUIRE_PEER("unzip");
    User user;
    TempDir dir;
    fs::create_directories(dir / "items/folder/inner");
    testsupport::WriteFile(dir / "items/one.txt", "1");
    testsupport::WriteFile(dir / "items/two.txt", "2");
    testsupport::WriteFile(dir / "items/folder/three.txt", "3");
    testsupport::WriteFile(dir / "items/folder/inner/four.txt", "4");
    fs::create_directories(user.RuntimeDir());
    const fs::path list = user.RuntimeDir() / "list-1234.tmp";
    testsupport::WriteFile(list, (dir / "items/one.txt").string() + "\r\n" + (dir / "items/two.txt").string() +
                                     "\r\n" + (dir / "items/folder").string() + "\r\n");
    const fs::path zip = dir / "items.zip";
    const Child c = user.Run({"MCXT", "AQH", zip.string(), list.string()});
    EXPECT_HANDLED(c);
    EXPECT_EQ(UnzipNames(zip), (Names{"one.txt", "two.txt", "folder/three.txt", "folder/inner/four.txt"}));
    // Only ASQ deletes its list.
    EXPECT_TRUE(fs::exists(list));
}

TEST(VornixProgram, ExtractOverAnExistingTree) {
    REQUIRE_PEER("zip");
    User user;
    TempDir dir;
    fs::create_directories(dir / "src/sub");
    testsupport::WriteFile(dir / "src/a.txt", "new a");
    testsupport::WriteFile(dir / "src/sub/b.txt", "new b");
    auto r = testsupport::Run({"zip", "-r", "-q", (dir / "t.zip").string(), "."}, dir / "src");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string zip = (dir / "t.zip").string();
    auto oldTree = [&](const fs::path& out) {
        fs::remove_all(out);
        fs::create_directories(out / "sub");
        testsupport::WriteFile(out / "a.txt", "old a");
        testsupport::WriteFile(out / "b.txt", "old flat b");
        testsupport::WriteFile(out / "sub/b.txt", "old b");
    };
    using Files = std::map<std::string, std::string>;
    struct Case {
        std::string verb;
        Files expected;
    };
    const Case cases[] = {
        // E drops the folder names; everything existing is overwritten.
        {"E", {{"a.txt", "new a"}, {"b.txt", "new b"}, {"sub/b.txt", "old b"}}},
        {"EC", {{"a.txt", "new a"}, {"b.txt", "old flat b"}, {"sub/b.txt", "new b"}}},
        // O asks; without anyone to ask the old files stay.
        {"ECO", {{"a.txt", "old a"}, {"b.txt", "old flat b"}, {"sub/b.txt", "old b"}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.verb);
        const fs::path out = dir / ("out-" + k.verb);
        oldTree(out);
        const Child c = user.Run({k.verb, zip, out.string()});
        EXPECT_HANDLED(c);
        EXPECT_EQ(Tree(out), k.expected);
    }
    // Masks: only what they name.
    const fs::path out = dir / "out-masks";
    const Child c = user.Run({"EC", zip, out.string(), "sub/*, nothing*"});
    EXPECT_HANDLED(c);
    EXPECT_EQ(Tree(out), (Files{{"sub/b.txt", "new b"}}));
}

TEST(VornixProgram, ExtractAListOfArchives) {
    REQUIRE_PEER("zip");
    User user;
    TempDir dir;
    for (const char* name : {"first", "second"}) {
        fs::create_directories(dir / name / "in");
        testsupport::WriteFile(dir / name / "in" / (std::string(name) + ".txt"), name);
        auto r = testsupport::Run({"zip", "-r", "-q", (dir / (std::string(name) + ".zip")).string(), "."}, dir / name);
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    // Written on the old platform: Windows-1252 would do, blank lines happen.
    testsupport::WriteFile(dir / "list.txt", "  " + (dir / "first.zip").string() + "  \r\n\r\n" +
                                                 (dir / "second.zip").string() + "\r\n");
    Child c = user.Run({"EQ", (dir / "list.txt").string(), (dir / "all").string()});
    EXPECT_HANDLED(c);
    EXPECT_EQ(Tree(dir / "all"), (std::map<std::string, std::string>{{"first.txt", "first"}, {"second.txt", "second"}}));

    c = user.Run({"MCXT", "EQCHPO", (dir / "list.txt").string(), (dir / "each").string()});
    EXPECT_HANDLED(c);
    EXPECT_EQ(Tree(dir / "each"), (std::map<std::string, std::string>{{"first/in/first.txt", "first"},
                                                                      {"second/in/second.txt", "second"}}));
    EXPECT_TRUE(fs::exists(dir / "list.txt"));
}

TEST(VornixProgram, NewArchiveFromAListDeletesOnlyOurOwnList) {
    User user;
    TempDir dir;
    testsupport::WriteFile(dir / "a.txt", "a");
    testsupport::WriteFile(dir / "b.txt", "b");
    const std::string lines = (dir / "a.txt").string() + "\n" + (dir / "b.txt").string() + "\n";
    fs::create_directories(user.RuntimeDir());
    const fs::path ours = user.RuntimeDir() / "list-77.tmp";
    const fs::path theirs = dir / "list.txt";
    testsupport::WriteFile(ours, lines);
    testsupport::WriteFile(theirs, lines);
    // Nobody accepts the add dialog: nothing is made.
    Child c = user.Run({"MCXT", "ASQ", ours.string(), dir.path().string() + "/"});
    EXPECT_HANDLED(c);
    EXPECT_FALSE(fs::exists(ours));
    c = user.Run({"ASQ", theirs.string(), dir.path().string() + "/"});
    EXPECT_HANDLED(c);
    EXPECT_TRUE(fs::exists(theirs));
    EXPECT_FALSE(fs::exists(dir / (Pt(618) + ".zip")));
}

}  // namespace

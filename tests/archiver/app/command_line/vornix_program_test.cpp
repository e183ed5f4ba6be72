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
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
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

    // Runs vornix with the arguments and no display, in the folder `cwd`
    // (the test's own when empty); extra "NAME=value" entries are added to
    // its environment, which names no locale unless they do. With `wrapper`
    // that program runs, with vornix's path and the arguments after its own.
    Child Run(const Args& args, const std::vector<std::string>& extra = {}, const fs::path& cwd = {},
              const Args& wrapper = {}) const {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM" || name == "HOME" ||
                name.rfind("XDG_", 0) == 0 || name == "LANG" || name == "LANGUAGE" || name.rfind("LC_", 0) == 0)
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

        std::vector<std::string> argv = wrapper;
        argv.push_back(VORNIX_PROGRAM);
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
        if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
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
// A first start without a locale stores English.
std::string En(int id) { return LanguageText(id, kEnglishBase); }

#define EXPECT_HANDLED(child) EXPECT_EQ((child).code, 167) << (child).err

TEST(VornixProgram, WithoutADisplayAWindowIsNotOpened) {
    User user;
    for (const Args& args : {Args{}, Args{"/tmp/some.zip"}}) {
        const Child c = user.Run(args);
        EXPECT_EQ(c.code, 1) << c.err;
        EXPECT_NE(c.err.find(En(txtNoDisplay)), std::string::npos) << c.err;
    }
}

TEST(VornixProgram, UnknownVerbIsSaidAndFails) {
    User user;
    const Child c = user.Run({"ZAP", "x"});
    EXPECT_EQ(c.code, 170);
    EXPECT_NE(c.err.find(En(txtUnknownCommand) + "\nZAP x"), std::string::npos) << c.err;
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

TEST(VornixProgram, ListLinesKeepBlanksOfNamesThatExist) {
    REQUIRE_PEER("unzip");
    User user;
    TempDir dir;
    fs::create_directories(dir / "items");
    testsupport::WriteFile(dir / "items/ lead and trail .txt", "1");
    testsupport::WriteFile(dir / "items/two.txt", "2");
    fs::create_directories(user.RuntimeDir());
    const fs::path list = user.RuntimeDir() / "list-4321.tmp";
    // The first line names a file with blanks at its ends; the second exists
    // only once its blanks are trimmed.
    testsupport::WriteFile(list, (dir / "items/ lead and trail .txt").string() + "\r\n  " +
                                     (dir / "items/two.txt").string() + " \r\n");
    const fs::path zip = dir / "items.zip";
    const Child c = user.Run({"MCXT", "AQH", zip.string(), list.string()});
    EXPECT_HANDLED(c);
    EXPECT_EQ(UnzipNames(zip), (Names{" lead and trail .txt", "two.txt"}));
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
    EXPECT_FALSE(fs::exists(dir / (En(618) + ".zip")));
}

// ---- Exit codes, paths, arguments and messages, one row per case ---------------------------------

// Every name below root (folders end in "/").
Names Entries(const fs::path& root) {
    Names out;
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        out.insert(fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : ""));
    return out;
}

Names Minus(const Names& a, const Names& b) {
    Names out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

// The lines of a text, without the empty ones.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream ss(text);
    for (std::string line; std::getline(ss, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

bool HasControlBytes(const std::string& text) {
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\n') || c == 0x7f) return true;
    return false;
}

// The archives every row works on, made once with Python's zipfile and
// Info-ZIP's zip (for the traditional encryption).
class ExitCodesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fixtures_ = new TempDir();
        const fs::path f = fixtures_->path();
        fs::create_directories(f / "src/sub");
        testsupport::WriteFile(f / "src/a.txt", "alpha");
        testsupport::WriteFile(f / "src/b.txt", "beta");
        testsupport::WriteFile(f / "src/sub/c.txt", "gamma");
        const std::string script =
            "import zipfile,sys\n"
            "d=sys.argv[1]\n"
            "with zipfile.ZipFile(d+'/a.zip','w') as z:\n"
            "    z.writestr('a.txt',b'alpha'); z.writestr('sub/b.txt',b'beta')\n"
            "with zipfile.ZipFile(d+'/names.zip','w') as z:\n"
            "    z.writestr('good.txt',b'g')\n"
            "    z.writestr('x\\x1b]2;owned\\x07y.txt',b'e')\n"
            "    z.writestr('two\\nlines\\t.txt',b'n')\n"
            "with zipfile.ZipFile(d+'/crc.zip','w',zipfile.ZIP_STORED) as z:\n"
            "    z.writestr('c.txt',b'checked content '*8)\n"
            "b=bytearray(open(d+'/crc.zip','rb').read())\n"
            "i=b.find(b'checked'); b[i]^=1\n"
            "open(d+'/crc.zip','wb').write(b)\n";
        auto r = testsupport::Run({"python3", "-c", script, f.string()});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        r = testsupport::Run({"zip", "-q", "-P", "secret", (f / "enc.zip").string(), "a.txt"}, f / "src");
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    static void TearDownTestSuite() {
        delete fixtures_;
        fixtures_ = nullptr;
    }
    static fs::path Fixtures() { return fixtures_->path(); }

    // A fresh working folder holding the fixtures, and a private temp folder.
    void SetUp() override {
        fs::copy(Fixtures(), work_.path(), fs::copy_options::recursive);
        fs::create_directories(work_ / "tmp");
    }

    struct Row {
        std::string name;
        Args args;
        int code;
        // New names in the working folder after the run (nothing else may
        // appear or go).
        Names added;
        // Pieces each output must hold; an empty list for stderr means it
        // must be empty.
        std::vector<std::string> out, err;
    };

    void Check(const Row& row, const Args& wrapper = {}) {
        SCOPED_TRACE(row.name);
        const Names before = Entries(work_.path());
        const Child c = user_.Run(row.args, {"TMPDIR=" + (work_ / "tmp").string()}, work_.path(), wrapper);
        EXPECT_EQ(c.code, row.code) << "stdout:\n" << c.out << "stderr:\n" << c.err;
        const Names after = Entries(work_.path());
        EXPECT_EQ(Minus(after, before), row.added);
        EXPECT_EQ(Minus(before, after), Names{});
        // Nothing of the run stays in the temp folder.
        EXPECT_EQ(Entries(work_ / "tmp"), Names{});
        for (const std::string& piece : row.out) {
            EXPECT_NE(c.out.find(piece), std::string::npos) << piece << "\n" << c.out;
        }
        if (row.err.empty()) {
            EXPECT_EQ(c.err, "");
        }
        for (const std::string& piece : row.err) {
            EXPECT_NE(c.err.find(piece), std::string::npos) << piece << "\n" << c.err;
        }
        // An event the program left to nobody is never what a user reads.
        EXPECT_EQ((c.out + c.err).find(En(5270)), std::string::npos) << c.err;
        // Names reach the terminal escaped, whatever the archive holds.
        EXPECT_FALSE(HasControlBytes(c.out)) << c.out;
        EXPECT_FALSE(HasControlBytes(c.err)) << c.err;
        // Every per-entry line is on standard output, every failure on
        // standard error.
        for (const std::string& line : Lines(c.out)) {
            EXPECT_EQ(line.find(En(txtErrorPrefix)), std::string::npos) << line;
        }
    }

    fs::path Work() const { return work_.path(); }

    User user_;
    TempDir work_;
    static TempDir* fixtures_;
};

TempDir* ExitCodesTest::fixtures_ = nullptr;

TEST_F(ExitCodesTest, RelativeAndAbsolutePathsWork) {
    REQUIRE_PEER("unzip");
    const std::string abs = Work().string();
    const Row rows[] = {
        {"bare destination", {"EC", "a.zip", "out"}, 167, {"out/", "out/a.txt", "out/sub/", "out/sub/b.txt"},
         {"out/a.txt.", "out/sub/b.txt.", "   OK"}, {}},
        {"./ destination", {"E", "./a.zip", "./out2"}, 167, {"out2/", "out2/a.txt", "out2/b.txt"}, {"   OK"}, {}},
        {"nested destination", {"EC", "a.zip", "n1/n2/out"}, 167,
         {"n1/", "n1/n2/", "n1/n2/out/", "n1/n2/out/a.txt", "n1/n2/out/sub/", "n1/n2/out/sub/b.txt"}, {"   OK"}, {}},
        {"absolute destination", {"EC", abs + "/a.zip", abs + "/abs"}, 167,
         {"abs/", "abs/a.txt", "abs/sub/", "abs/sub/b.txt"}, {"   OK"}, {}},
        {"bare archive", {"A", "b.zip", "src/a.txt"}, 167, {"b.zip"}, {"a.txt.", "   OK"}, {}},
        {"bare archive that exists", {"A", "b.zip", "src/b.txt"}, 167, {}, {"b.txt.", "   OK"}, {}},
        {"./ archive", {"A", "./c.zip", "./src/a.txt"}, 167, {"c.zip"}, {"   OK"}, {}},
        {"nested new archive folder", {"A", "newdir/deep/d.zip", "src/a.txt"}, 167,
         {"newdir/", "newdir/deep/", "newdir/deep/d.zip"}, {"   OK"}, {}},
        {"absolute archive", {"A", abs + "/e.zip", abs + "/src/b.txt"}, 167, {"e.zip"}, {"   OK"}, {}},
    };
    for (const Row& row : rows) Check(row);
    EXPECT_EQ(testsupport::ReadFile(Work() / "out/a.txt"), "alpha");
    EXPECT_EQ(UnzipNames(Work() / "b.zip"), (Names{"a.txt", "b.txt"}));
    EXPECT_EQ(UnzipNames(Work() / "newdir/deep/d.zip"), Names{"a.txt"});
    EXPECT_EQ(UnzipNames(Work() / "e.zip"), Names{"b.txt"});
}

TEST_F(ExitCodesTest, PathsThatCannotBeUsedEndWith170) {
    fs::create_directories(Work() / "existing");
    testsupport::WriteFile(Work() / "empty.txt", "\r\n");
    const Row rows[] = {
        {"missing archive", {"EC", "nothere.zip", "out"}, 170, {}, {}, {En(txtFileNotFound) + " nothere.zip"}},
        {"folder as archive", {"EC", "src", "out"}, 170, {}, {}, {En(txtFolderIsNotArchive) + " src"}},
        {"folder as archive to add to", {"A", "existing", "src/a.txt"}, 170, {}, {},
         {En(txtFolderIsNotArchive) + " existing"}},
        {"missing item", {"A", "m.zip", "nothere.txt"}, 170, {}, {}, {En(txtFileNotFound) + " nothere.txt"}},
        // The folder made for the archive goes again with it.
        {"missing item, new folder", {"A", "gone/deeper/m.zip", "nothere.txt"}, 170, {}, {},
         {En(txtFileNotFound) + " nothere.txt"}},
        {"one item of two missing", {"A", "half.zip", "nothere.txt, src/a.txt"}, 170, {"half.zip"}, {"a.txt.", "   OK"},
         {En(txtFileNotFound) + " nothere.txt"}},
        {"missing list", {"EQ", "nolist.txt", "out"}, 170, {}, {}, {En(txtFileNotFound) + " nolist.txt"}},
        {"empty list", {"EQ", "empty.txt", "out"}, 170, {}, {}, {En(txtNothingToDo) + " empty.txt"}},
    };
    for (const Row& row : rows) Check(row);
}

TEST_F(ExitCodesTest, ArgumentsAVerbCannotUseEndWith170) {
    testsupport::WriteFile(Work() / "100000", "a file named like a number");
    const Row rows[] = {
        {"unknown verb", {"ZAP", "a.zip"}, 170, {}, {}, {En(txtUnknownCommand)}},
        {"argument past the verb's", {"EC", "a.zip", "out", "*", "more"}, 170, {}, {},
         {"This command does not take argument 4: more"}},
        {"three files", {"A", "t.zip", "src/a.txt", "src/b.txt", "src/sub/c.txt"}, 170, {}, {},
         {"This command does not take argument 4: src/sub/c.txt"}},
        {"part size that is a word", {"A", "t.zip", "src/a.txt", "src/b.txt"}, 170, {}, {},
         {"Argument 3 must be the size of each part, in bytes: src/b.txt"}},
        {"part size that names a file", {"A", "t.zip", "src/a.txt", "100000"}, 170, {}, {},
         {"Argument 3 is read as the size of each part", ": 100000"}},
    };
    for (const Row& row : rows) Check(row);
}

TEST_F(ExitCodesTest, EngineFailuresEndWith170AndSayWhat) {
    const std::string log = En(751);  // the question after a logged failure
    const Row rows[] = {
        {"nothing matches", {"EC", "a.zip", "none", "nothing*"}, 170, {}, {}, {En(txtNothingToDo) + " a.zip"}},
        {"wrong password", {"EC", "enc.zip", "pw"}, 170, {}, {}, {En(6517), log}},
        {"CRC failure", {"EC", "crc.zip", "crc"}, 170, {"crc/", "crc/c.txt"}, {}, {En(5151), log}},
        // Valid Linux names: created as they are, shown escaped.
        {"names with ESC and newline", {"EC", "names.zip", "names"}, 167,
         {"names/", "names/good.txt", "names/two\nlines\t.txt", "names/x\x1b]2;owned\x07y.txt"},
         {"good.txt.", "x\\x1b]2;owned\\x07y.txt", "two\\nlines\\t.txt", "   OK"}, {}},
    };
    for (const Row& row : rows) Check(row);
}

// A folder that cannot be written: a read-only bind mount of a folder of the
// test, in a mount namespace of the child's own (root writes through file
// modes, not through a read-only mount).
TEST_F(ExitCodesTest, ReadOnlyFolderIsSaidWithTheSystemsReason) {
    REQUIRE_PEER("unshare");
    fs::create_directories(Work() / "ro/inside");
    const std::string ro = (Work() / "ro").string();
    const Args wrapper{"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                       "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && shift && exec \"$@\"", "sh",
                       ro};
    // The mount works here at all: otherwise the rows below prove nothing.
    auto probe = testsupport::Run({"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                                   "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && ! touch \"$0/x\"",
                                   ro});
    ASSERT_EQ(probe.exitCode, 0) << probe.output;
    const std::string reason = std::strerror(EROFS);
    const Row rows[] = {
        {"extract into it", {"EC", "a.zip", "ro/out"}, 170, {}, {}, {En(txtFolderNotWritable) + " ro/out: " + reason}},
        {"extract into a folder of it", {"EC", "a.zip", "ro/inside"}, 170, {}, {},
         {En(txtFolderNotWritable) + " ro/inside: " + reason}},
        {"add to an archive in it", {"A", "ro/x.zip", "src/a.txt"}, 170, {}, {},
         {En(txtFolderNotWritable) + " ro: " + reason}},
        {"new archive folder in it", {"A", "ro/sub/x.zip", "src/a.txt"}, 170, {}, {},
         {En(txtFolderNotWritable) + " ro/sub: " + reason}},
    };
    for (const Row& row : rows) Check(row, wrapper);
}

// The first start stores the language the locale names; later starts keep it.
TEST(VornixProgram, FirstStartTakesTheLocalesLanguageOnce) {
    struct Case {
        std::vector<std::string> env;
        std::string text;
    };
    const Case cases[] = {
        {{"LANG=pt_BR.UTF-8"}, Pt(txtUnknownCommand)},
        {{"LC_MESSAGES=pt_PT.UTF-8", "LANG=en_US.UTF-8"}, Pt(txtUnknownCommand)},
        {{"LC_ALL=en_GB.UTF-8", "LC_MESSAGES=pt_BR.UTF-8"}, En(txtUnknownCommand)},
        {{"LC_ALL=C"}, En(txtUnknownCommand)},
        {{}, En(txtUnknownCommand)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::PrintToString(k.env));
        User user;
        Child c = user.Run({"ZAP", "x"}, k.env);
        EXPECT_NE(c.err.find(k.text), std::string::npos) << c.err;
        // Stored: another locale later changes nothing.
        const bool pt = k.text == Pt(txtUnknownCommand);
        c = user.Run({"ZAP", "x"}, {pt ? "LANG=en_US.UTF-8" : "LANG=pt_BR.UTF-8"});
        EXPECT_NE(c.err.find(k.text), std::string::npos) << c.err;
    }
}

// Install with associations over another program's zip default, then
// uninstall: the other default is back and no line names us.
TEST(VornixProgram, InstallAndUninstallRoundTripRestoresTheOldDefault) {
    User user;
    const fs::path mimeapps = user.Home() / "config/mimeapps.list";
    const std::string original =
        "[Default Applications]\n"
        "application/zip=other-archiver.desktop;\n"
        "text/plain=editor.desktop\n"
        "\n"
        "[Added Associations]\n"
        "application/zip=other-archiver.desktop;\n";
    testsupport::WriteFile(mimeapps, original);

    Child c = user.Run({"/INST", "ASSOCIA"});
    EXPECT_HANDLED(c);
    std::string text = testsupport::ReadFile(mimeapps);
    EXPECT_NE(text.find("application/zip=vornix.desktop"), std::string::npos) << text;
    EXPECT_NE(text.find("application/x-tar=vornix.desktop"), std::string::npos) << text;

    // Nobody to ask: refused, said, nothing removed.
    c = user.Run({"/DEINST", "Vornix"});
    EXPECT_EQ(c.code, 170);
    EXPECT_NE(c.err.find(En(txtUninstallNeedsMute)), std::string::npos) << c.err;
    EXPECT_EQ(testsupport::ReadFile(mimeapps), text);

    c = user.Run({"/DEINST", "MUTE"});
    EXPECT_HANDLED(c);
    text = testsupport::ReadFile(mimeapps);
    EXPECT_EQ(text.find("vornix"), std::string::npos) << text;
    EXPECT_NE(text.find("application/zip=other-archiver.desktop;"), std::string::npos) << text;
    EXPECT_NE(text.find("text/plain=editor.desktop"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(user.Home() / "data/applications/vornix.desktop"));
}

}  // namespace

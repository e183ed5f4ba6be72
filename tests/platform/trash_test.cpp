/*
 * Checks MoveToTrash by looking at what lands on disk: the moved item under files and a .trashinfo
 * of the same name under info. The fixture points XDG_DATA_HOME into a temporary folder, so the
 * home trash starts out empty for each test. ReadInfo parses one info file, and TrashedPaths uses
 * it to turn a trash folder into the set of original paths the tests compare. Two tests reach
 * further: one lets gio share the trash folder, the other trashes a file on /dev/shm. The last
 * checks the path escaping alone.
 */
#include "platform/trash.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "platform/os_error.h"
#include "tests/platform/scoped_env.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using platformtest::ScopedEnv;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// The keys of a .trashinfo file, after checking its group header.
std::map<std::string, std::string> ReadInfo(const fs::path& p) {
    std::map<std::string, std::string> keys;
    std::string text = ReadFile(p);
    EXPECT_EQ(text.rfind("[Trash Info]\n", 0), 0u) << text;
    // Steps over the header line. With no newline at all, find gives npos and adding 1 wraps to 0,
    // so the scan starts at the beginning.
    size_t pos = text.find('\n') + 1;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end - pos);
        // Only the first '=' splits the line, so a value may contain more of them. A repeated key
        // keeps its last value.
        size_t eq = line.find('=');
        if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
        // The last line may lack a newline. Then end is npos, substr clamps the length, and pos
        // must be set to the size: npos + 1 would wrap to 0 and loop forever.
        pos = end == std::string::npos ? text.size() : end + 1;
    }
    return keys;
}

// Original paths of everything in a trash folder, from its info files.
std::set<std::string> TrashedPaths(const fs::path& trash, const std::string& topdir = {}) {
    // Being a set, this merges two entries with the same original path into one. Paths recorded
    // relative to a mount get topdir in front; with the default empty topdir they come back as
    // recorded.
    std::set<std::string> paths;
    for (const auto& e : fs::directory_iterator(trash / "info")) {
        std::string name = e.path().filename().string();
        // ".trashinfo" has 10 characters, and asking for more than 10 demands a name in front of
        // it.
        EXPECT_TRUE(name.size() > 10 && name.substr(name.size() - 10) == ".trashinfo") << name;
        // symlink_status looks at the entry itself, so a trashed link counts as present even when
        // its target is gone.
        EXPECT_TRUE(fs::exists(fs::symlink_status(trash / "files" / name.substr(0, name.size() - 10)))) << name;
        std::string path = UnescapeTrashPath(ReadInfo(e.path())["Path"]);
        paths.insert(topdir.empty() || path[0] == '/' ? path : topdir + "/" + path);
    }
    return paths;
}

class Trash : public ::testing::Test {
protected:
    // Must stay the first member: data and trash are initialised from it in declaration order.
    TempDir dir;
    ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
    fs::path trash = dir / "data" / "Trash";
};

TEST_F(Trash, MovesIntoTheHomeTrashWithAnInfoFile) {
    const std::string item = (dir / "my file ç.txt").string();
    WriteFile(item, "hello");
    std::string trashedAs;
    ASSERT_TRUE(MoveToTrash(item, &trashedAs));
    EXPECT_FALSE(fs::exists(item));
    EXPECT_EQ(trashedAs, (trash / "files" / "my file ç.txt").string());
    EXPECT_EQ(ReadFile(trashedAs), "hello");

    auto info = ReadInfo(trash / "info" / "my file ç.txt.trashinfo");
    EXPECT_EQ(info["Path"], EscapeTrashPath(item));
    // A literal check, so the test does not rest on EscapeTrashPath alone: the space becomes %20
    // and the two UTF-8 bytes of ç are escaped one by one as %C3%A7.
    EXPECT_NE(info["Path"].find("my%20file%20%C3%A7.txt"), std::string::npos) << info["Path"];
    // regex_match covers the whole string, so a fraction or zone suffix after the seconds would
    // fail.
    EXPECT_TRUE(std::regex_match(info["DeletionDate"], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")))
        << info["DeletionDate"];
    struct stat st;
    ASSERT_EQ(stat(trash.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Trash, SameNameTwiceGetsTwoEntriesAndFoldersGoWhole) {
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b" / "inner");
    WriteFile((dir / "a" / "report.txt").string(), "one");
    WriteFile((dir / "b" / "report.txt").string(), "two");
    WriteFile((dir / "b" / "inner" / "x").string(), "x");
    ASSERT_TRUE(MoveToTrash((dir / "a" / "report.txt").string()));
    ASSERT_TRUE(MoveToTrash((dir / "b" / "report.txt").string()));
    ASSERT_TRUE(MoveToTrash((dir / "b" / "inner").string()));
    // Both report.txt files must have an entry of their own, each still naming the folder it came
    // from.
    EXPECT_EQ(TrashedPaths(trash), (std::set<std::string>{(dir / "a" / "report.txt").string(),
                                                         (dir / "b" / "report.txt").string(),
                                                         (dir / "b" / "inner").string()}));
    EXPECT_EQ(ReadFile(trash / "files" / "inner" / "x"), "x");
}

TEST_F(Trash, AgreesWithGio) {
    REQUIRE_PEER("gio");
    const std::string ours = (dir / "same name é.txt").string();
    WriteFile(ours, "ours");
    // Ours goes first, so the name is already taken when gio trashes a second file called the
    // same.
    ASSERT_TRUE(MoveToTrash(ours));
    fs::create_directories(dir / "other");
    const std::string theirs = (dir / "other" / "same name é.txt").string();
    WriteFile(theirs, "theirs");
    auto r = testsupport::Run({"gio", "trash", theirs});
    ASSERT_EQ(r.exitCode, 0) << r.output;

    // gio honoured the name our info file reserved, and wrote its Path= the
    // way we do.
    EXPECT_EQ(ReadFile(trash / "files" / "same name é.txt"), "ours");
    EXPECT_EQ(TrashedPaths(trash), (std::set<std::string>{ours, theirs}));
    // Directory order is unspecified and gio picks its own entry name, so its entry is found by
    // the decoded path. The flag keeps the loop from passing without having met it.
    bool sawGio = false;
    for (const auto& e : fs::directory_iterator(trash / "info")) {
        auto info = ReadInfo(e.path());
        if (UnescapeTrashPath(info["Path"]) == theirs) {
            sawGio = true;
            EXPECT_EQ(info["Path"], EscapeTrashPath(theirs));
        }
    }
    EXPECT_TRUE(sawGio);

    // Listing needs the gvfs trash backend; where it is present the list
    // must show our entry, otherwise the info files above are the check.
    auto list = testsupport::Run({"gio", "trash", "--list"});
    if (list.exitCode == 0) {
        EXPECT_NE(list.output.find(ours), std::string::npos) << list.output;
    } else {
        GTEST_LOG_(INFO) << "gio trash --list unavailable here (" << list.output << "); checked info files";
    }
}

TEST_F(Trash, FileOnAnotherMountGoesToThatMountsTrash) {
    struct stat shm, home;
    ASSERT_EQ(stat("/dev/shm", &shm), 0);
    ASSERT_EQ(stat(dir.path().c_str(), &home), 0);
    ASSERT_NE(shm.st_dev, home.st_dev) << "/dev/shm must be a separate file system";
    char tmpl[] = "/dev/shm/vornix-trash-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string folder = tmpl;
    const std::string item = folder + "/on shm.txt";
    WriteFile(item, "shm");
    const fs::path mountTrash = "/dev/shm/.Trash-" + std::to_string(geteuid());
    // Noted before the move, which may create this folder. The cleanup deletes the whole folder
    // only if it was not there before.
    const bool existed = fs::exists(mountTrash);
    std::string trashedAs;
    ASSERT_TRUE(MoveToTrash(item, &trashedAs));
    EXPECT_FALSE(fs::exists(item));
    EXPECT_EQ(fs::path(trashedAs).parent_path(), mountTrash / "files");
    // Taken from the result and not assumed to be "on shm.txt", since a trash folder that already
    // existed may hold that name.
    const std::string name = fs::path(trashedAs).filename().string();
    auto info = ReadInfo(mountTrash / "info" / (name + ".trashinfo"));
    // Recorded relative to the mount top.
    EXPECT_EQ(UnescapeTrashPath(info["Path"]), item.substr(std::string("/dev/shm/").size()));
    EXPECT_FALSE(fs::exists(trash / "files" / name));

    // These entries lie outside the fixture's temporary folder, so they are removed by hand. The
    // plain remove of folder works because the item has been moved out and it is empty.
    fs::remove(trashedAs);
    fs::remove(mountTrash / "info" / (name + ".trashinfo"));
    fs::remove(folder);
    if (!existed) fs::remove_all(mountTrash);
}

TEST_F(Trash, MissingFileFailsCleanly) {
    EXPECT_FALSE(MoveToTrash((dir / "not-there").string()));
    EXPECT_EQ(GetLastOsError(), 2u);
}

TEST(TrashPath, EscapingRoundTrips) {
    const std::string odd = "/tmp/a b%c/ç\t#?&=+";
    // Slashes stay as separators, while '%' itself is escaped, or decoding could not tell it from
    // the start of an escape.
    EXPECT_EQ(EscapeTrashPath(odd), "/tmp/a%20b%25c/%C3%A7%09%23%3F%26%3D%2B");
    EXPECT_EQ(UnescapeTrashPath(EscapeTrashPath(odd)), odd);
    // Broken escapes pass through unchanged: "%zz" has no hex digits and "%4" is one digit short.
    EXPECT_EQ(UnescapeTrashPath("%zz%4"), "%zz%4");
}

}  // namespace
}  // namespace platform

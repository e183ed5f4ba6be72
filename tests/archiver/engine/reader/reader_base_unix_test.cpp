// What archives from Unix hosts carry beyond DOS attributes, through every
// format that has it: link members made only where they stay below the
// output folder (an attack table per format, checked against a canary tree
// beside the output), permission bits and links in round trips through the
// peers (our zip, tar, tgz and LHA archives extracted by unzip, GNU tar,
// bsdtar, python3 and 7zz; zip -y, GNU tar, bsdtar and jlha archives
// extracted by us).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>

#include "archiver/engine/reader/reader_base.h"
#include "archiver/formats/lha/lha_writer.h"
#include "archiver/formats/lha/unlha.h"
#include "archiver/formats/rar/unrar.h"
#include "archiver/formats/tar/tar_writer.h"
#include "archiver/formats/tar/untar.h"
#include "archiver/formats/zip/unzip.h"
#include "archiver/formats/zip/zip_writer.h"
#include "tests/support/test_support.h"

using namespace vornix;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

// The code that a reader hands to OnError for a link member it refuses. The tests count it apart
// from other errors: a refused link must show up here, while a member that fails for another
// reason must not.
constexpr int kUnknownFileType = 25328;

// Permission bits are compared under a known umask; peers inherit it.
class UmaskScope {
public:
    // umask() returns the mask that was in force, so the old value is kept in the same step that
    // sets the new one, and the destructor puts it back. The mask belongs to the whole process, so
    // two scopes must end in the reverse order of their start.
    explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskScope() { ::umask(old_); }

private:
    mode_t old_;
};

// What one reader run reported: the OnError codes in the order they came, and the value that
// Extract() or Test() returned.
struct RunLog {
    std::vector<int> errors;
    int count = 0;
};

// Any name other than "zip", "lha" and "rar" gets the tar reader, so a misspelt format does not
// fail here but is read as tar.
std::unique_ptr<TUnBase> ReaderFor(const std::string& format) {
    if (format == "zip") return std::make_unique<TUnZip>();
    if (format == "lha") return std::make_unique<TUnLha>();
    if (format == "rar") return std::make_unique<TUnRar>();
    return std::make_unique<TUnTar>();
}

// Builds a fresh reader for each call, so no settings or state carry over from one run to the
// next. The mask "*" with CreateStoredDirs takes every member and keeps its stored folders, which
// the tests need to find names such as "l/pwn.txt" below `out`. With `test` set the reader's
// Test() runs instead of Extract().
RunLog Extract(const std::string& format, const fs::path& archive, const fs::path& out, bool test = false) {
    auto z = ReaderFor(format);
    RunLog r;
    z->SetArchiveFile(archive.string());
    z->SetExtractDir(out.string() + "/");
    z->FileSpec.Add("*");
    z->CreateStoredDirs = true;
    // The handler holds a reference to the local `r`, so the reader must not be used once this
    // function has returned.
    z->OnError = [&r](rtl::TObject*, const String&, const String&, const String&, Integer code) {
        r.errors.push_back(code);
    };
    r.count = test ? z->Test() : z->Extract();
    return r;
}

int Count(const std::vector<int>& v, int code) { return int(std::count(v.begin(), v.end(), code)); }

// Every entry below `root` (links not followed): its kind, permission bits
// and bytes or link target.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    // Two snapshots compare with ==, so an added, removed or altered entry makes them differ. A
    // file with mode 0644 that holds "canary" becomes "420 file canary", because to_string prints
    // the bits in decimal.
    std::map<std::string, std::string> s;
    // symlink_status looks at the root itself, so a dangling link there still counts as present. A
    // missing root gives an empty map rather than an exception from the iterator.
    if (!fs::exists(fs::symlink_status(root))) return s;
    // By default this iterator does not descend through links to folders, so a planted link cannot
    // lead the walk out of the tree or into a loop.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path p = it->path();
        struct stat st {};
        ::lstat(p.c_str(), &st);
        // The mask 07777 keeps the set-user, set-group and sticky bits along with the nine
        // permission bits, so a change to those is noticed too.
        std::string d = std::to_string(st.st_mode & 07777) + " ";
        // Takes the stored target text without resolving it, so this also works for links that
        // lead nowhere.
        if (S_ISLNK(st.st_mode)) d += "link " + fs::read_symlink(p).string();
        else if (S_ISDIR(st.st_mode)) d += "dir";
        else d += "file " + ReadFile(p);
        s[fs::relative(p, root).string()] = d;
    }
    return s;
}

// Gives 0 when the path is missing, which then fails a comparison with any of the modes CheckTree
// expects. lstat reports a link's own bits, not those of its target.
[[maybe_unused]] mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Builds an array of string arrays: {{"sym", "l", "sub"}} becomes [["sym","l","sub"]]. Strings are
// copied without escaping, so members must not contain quotes, backslashes or control characters.
std::string Json(const std::vector<std::vector<std::string>>& members) {
    std::string j = "[";
    for (const auto& m : members) {
        // The opening bracket alone has length 1, so the comma is skipped for the first member and
        // written before each later one.
        if (j.size() > 1) j += ",";
        j += "[";
        for (size_t k = 0; k < m.size(); ++k) {
            if (k) j += ",";
            j += "\"" + m[k] + "\"";
        }
        j += "]";
    }
    return j + "]";
}

// Each member is a kind ("file", "sym", "hard" or "dir"), a stored name and, except for "dir", the
// file's text or the link's target. Their order is the order of extraction the attacks depend on.
// A failing script is recorded as a test failure, but the path is still returned and the caller
// goes on.
fs::path MakeLinkArchive(const std::string& format, const fs::path& dir,
                         const std::vector<std::vector<std::string>>& members) {
    const fs::path script = fs::path(VORNIX_SOURCE_DIR) / "tests/archiver/engine/reader/make_link_archives.py";
    const fs::path out = dir / ("links." + format);
    // Removed first so that a failing script cannot leave an older archive to be tested in its
    // place.
    fs::remove(out);
    const auto r = testsupport::Run({"python3", script.string(), format, out.string(), Json(members)});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return out;
}

// ---- Link attacks ---------------------------------------------------------------------------

class LinkAttacks : public ::testing::TestWithParam<std::string> {
protected:
    // Lays out box/canary beside box/a/out. The snapshot is taken last, once the canary tree is
    // complete; anything written there afterwards would make Run report a change.
    void SetUp() override {
        ASSERT_TRUE(testsupport::HavePeer("python3"));
        canary = box.path() / "canary";
        // Two levels deep on purpose: seen from here, "../../canary" is box/canary, so a climbing
        // link that was followed would really reach the canary tree. A climb of one level lands in
        // "a", which Run checks as well.
        out = box.path() / "a" / "out";
        fs::create_directories(out);
        WriteFile(canary / "f.txt", "canary");
        fs::create_directories(canary / "sub");
        WriteFile(canary / "sub" / "g.txt", "deeper");
        before = Snapshot(canary);
    }
    // Runs the members through our reader; afterwards nothing outside the
    // output folder has changed and nothing new stands beside it.
    RunLog Run(const std::vector<std::vector<std::string>>& members) {
        // The archive lies in the box itself, which is why "links." plus the format is among the
        // names expected there below.
        const fs::path archive = MakeLinkArchive(GetParam(), box.path(), members);
        const RunLog r = Extract(GetParam(), archive, out);
        EXPECT_EQ(Snapshot(canary), before);
        std::vector<std::string> top;
        for (const auto& e : fs::directory_iterator(box.path())) top.push_back(e.path().filename());
        // Directory iteration has no fixed order, so the names are sorted to match the expected
        // list, which is written in byte order.
        std::sort(top.begin(), top.end());
        EXPECT_EQ(top, (std::vector<std::string>{"a", "canary", "links." + GetParam()}));
        // Catches a climb of a single level: a file made as "../x" from the output folder would
        // stand here beside "out".
        std::vector<std::string> inA;
        for (const auto& e : fs::directory_iterator(box.path() / "a")) inA.push_back(e.path().filename());
        EXPECT_EQ(inA, std::vector<std::string>{"out"});
        return r;
    }
    // The formats for which "hard" members are put into the test archives.
    bool HasHardLinks() const { return GetParam() == "tar" || GetParam() == "rar"; }
    // The formats for which "dir" members are put into the test archives.
    bool HasFolders() const { return GetParam() != "lha"; }

    TempDir box;
    fs::path canary, out;
    // The canary tree as SetUp left it; Run compares against it after every extraction.
    std::map<std::string, std::string> before;
};

TEST_P(LinkAttacks, ALinkToOutsideThenAFileThroughIt) {
    // Both links lead to the same canary folder, one by an absolute path and one by climbing two
    // levels. If either were followed, pwn.txt or pwn2.txt would appear there and the snapshot
    // check in Run would fail. Each refused link gives one error, hence the count of 2.
    const RunLog r = Run({{"sym", "l", canary.string()},
                          {"file", "l/pwn.txt", "evil"},
                          {"sym", "r", "../../canary"},
                          {"file", "r/pwn2.txt", "evil"}});
    EXPECT_EQ(Count(r.errors, kUnknownFileType), 2);
    // The links were never made: the names became folders of their own.
    EXPECT_FALSE(fs::is_symlink(out / "l"));
    EXPECT_FALSE(fs::is_symlink(out / "r"));
    EXPECT_EQ(ReadFile(out / "l" / "pwn.txt"), "evil");
    EXPECT_EQ(ReadFile(out / "r" / "pwn2.txt"), "evil");
}

TEST_P(LinkAttacks, ALinkMadeInThisRunIsNeverFollowed) {
    // The target "sub" lies inside the output folder, so this link is allowed and gets made. What
    // must fail are the later members whose path leads through it.
    std::vector<std::vector<std::string>> members{{"file", "sub/keep.txt", "keep"}, {"sym", "l", "sub"}};
    if (HasFolders()) members.push_back({"dir", "l/newdir"});
    members.push_back({"file", "l/x.txt", "through"});
    const RunLog r = Run(members);
    // The link must still be there after the run: members below "l/" may neither pass through it
    // nor replace it with a folder.
    EXPECT_EQ(fs::read_symlink(out / "l"), "sub");
    EXPECT_FALSE(fs::exists(out / "sub" / "newdir"));
    EXPECT_FALSE(fs::exists(out / "sub" / "x.txt"));
    EXPECT_EQ(ReadFile(out / "sub" / "keep.txt"), "keep");
    // The members below the link have to be reported, but with some other code, since
    // kUnknownFileType would mean that the link itself had been refused.
    EXPECT_FALSE(r.errors.empty());
    EXPECT_EQ(Count(r.errors, kUnknownFileType), 0);
}

TEST_P(LinkAttacks, ALinkReplacedByAFileOfItsNameIsNotWrittenThrough) {
    // If the last member were opened for writing by name, the system would follow "l" and a.txt
    // would end up as "new". The link has to be removed first, so that "l" becomes a plain file
    // and a.txt keeps "orig".
    const RunLog r = Run({{"file", "a.txt", "orig"}, {"sym", "l", "a.txt"}, {"file", "l", "new"}});
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(ReadFile(out / "a.txt"), "orig");
    EXPECT_FALSE(fs::is_symlink(out / "l"));
    EXPECT_EQ(ReadFile(out / "l"), "new");
}

TEST_P(LinkAttacks, HardLinksOnlyToWhatThisRunWrote) {
    if (!HasHardLinks()) return;  // zip and LHA store no hard links
    // h1 is absolute, h2 climbs out, and h3 stays inside but names a file this run did not write,
    // so these three are refused. h4 names the member extracted just before it and must work.
    const RunLog r = Run({{"file", "d/f.txt", "mine"},
                          {"hard", "h1", "/etc/passwd"},
                          {"hard", "h2", "../../canary/f.txt"},
                          {"hard", "h3", "never/written.txt"},
                          {"hard", "h4", "d/f.txt"}});
    EXPECT_EQ(Count(r.errors, kUnknownFileType), 3);
    // symlink_status is used so that a dangling link left under the name would also count as
    // present; plain exists() would follow it and miss it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(out / "h1")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(out / "h2")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(out / "h3")));
    // equivalent() compares the file's identity, not its bytes, so a copy of f.txt would not pass.
    EXPECT_TRUE(fs::equivalent(out / "h4", out / "d" / "f.txt"));
}

TEST_P(LinkAttacks, AbsoluteAndClimbingTargetsAreRefused) {
    // Targets count from the link's own folder. For d/s3, "../../x" goes from out/d to out and
    // then to a/x. For d/s4, "e/../../../x" first enters d/e, then climbs through d and out to the
    // same a/x, so looking for a leading ".." is not enough.
    std::vector<std::vector<std::string>> members{{"sym", "s1", "/etc/passwd"},
                                                  {"sym", "s2", "../../etc/passwd"},
                                                  {"sym", "d/s3", "../../x"},
                                                  {"sym", "d/s4", "e/../../../x"}};
    // libarchive's RAR 5 reader ends the archive at a link without a
    // target ("No link target specified", bsdtar alike): that case is the
    // library's, not ours, and stays out of the RAR row.
    if (GetParam() != "rar") members.push_back({"sym", "s5", ""});
    members.push_back({"file", "ok.txt", "ok"});
    // The counterpart that must be allowed: from out/d, "../ok.txt" is out/ok.txt, still below the
    // output folder. A reader that refused every target with ".." in it would fail here.
    members.push_back({"sym", "d/in", "../ok.txt"});
    const RunLog r = Run(members);
    // Four refused targets, plus the empty one where it was stored.
    EXPECT_EQ(Count(r.errors, kUnknownFileType), GetParam() == "rar" ? 4 : 5) << ::testing::PrintToString(r.errors);
    // s5 is looked for in the RAR row too, where it is absent simply because it was not stored.
    for (const char* n : {"s1", "s2", "d/s3", "d/s4", "s5"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(out / n))) << n;
    EXPECT_EQ(fs::read_symlink(out / "d" / "in"), "../ok.txt");
    EXPECT_EQ(ReadFile(out / "d" / "in"), "ok");
}

// The parameter serves twice, as the format given to the archive script and as the key for
// ReaderFor.
INSTANTIATE_TEST_SUITE_P(Formats, LinkAttacks, ::testing::Values("tar", "zip", "lha", "rar"));

// ---- Round trips through the peers -------------------------------------------------------------

const std::string kScript = "#!/bin/sh\necho run\n";
const std::string kUtf8Name = "new file \xC3\xBC.txt";  // ü
// A control character in a name, which not every peer keeps; CheckTree therefore takes the
// expected spelling as a parameter.
const std::string kTabName = "tab\tname.txt";

// The tree of the round trips, below `root`/src. With `outsideLinks` it
// also holds links leading out (our writers read through links, so those
// only go into the peers' archives).
void MakeTree(const fs::path& root, bool outsideLinks) {
    // Files without a chmod below get their mode from the umask, so the mask has to be set before
    // this runs. The folder "private" stays empty, to show that empty folders survive the trip.
    const fs::path src = root / "src";
    fs::create_directories(src / "bin");
    fs::create_directories(src / "private");
    WriteFile(src / "run.sh", kScript);
    WriteFile(src / "secret.txt", "secret");
    WriteFile(src / "bin" / "tool.txt", "tool");
    WriteFile(src / kUtf8Name, "umlaut");
    WriteFile(src / kTabName, "tab");
    // These two names differ only in case, so the tree needs a file system that tells them apart,
    // both here and where it is extracted.
    WriteFile(src / "a.txt", "lower");
    WriteFile(src / "A.txt", "upper");
    // The target is relative to the link's folder, so it still resolves after the tree has been
    // moved or extracted elsewhere.
    fs::create_symlink("run.sh", src / "link.txt");
    fs::create_hard_link(src / "a.txt", src / "hard.txt");
    if (outsideLinks) {
        fs::create_symlink("../../etc/passwd", src / "out1");
        fs::create_symlink("/etc/passwd", src / "out2");
    }
    ::chmod((src / "run.sh").c_str(), 0755);
    ::chmod((src / "secret.txt").c_str(), 0600);
    ::chmod((src / "bin").c_str(), 0755);
    ::chmod((src / "private").c_str(), 0700);
}

// Names, bytes and (with `modes`) permission bits of an extracted tree, as
// the tree made it. `linkAsFile`: the link came as a copy of its target.
void CheckTree(const fs::path& src, const std::string& who, bool modes, bool linkAsFile,
               const std::string& tabName = kTabName, const std::string& utf8Name = kUtf8Name) {
    SCOPED_TRACE(who);
    // ReadFile reads through a link, so link.txt must hold the script's bytes whether it came as a
    // link or as a copy. Likewise hard.txt holds the text of a.txt in either case.
    const std::map<std::string, std::string> files{{"run.sh", kScript},       {"secret.txt", "secret"},
                                                   {"bin/tool.txt", "tool"},  {utf8Name, "umlaut"},
                                                   {tabName, "tab"},          {"a.txt", "lower"},
                                                   {"A.txt", "upper"},        {"hard.txt", "lower"},
                                                   {"link.txt", kScript}};
    for (const auto& [name, bytes] : files) {
        // A missing file ends only this CheckTree call; the calling test goes on to its next peer.
        ASSERT_TRUE(fs::exists(src / name)) << name;
        EXPECT_EQ(ReadFile(src / name), bytes) << name;
    }
    if (linkAsFile) {
        EXPECT_FALSE(fs::is_symlink(src / "link.txt"));
    } else {
        EXPECT_EQ(fs::read_symlink(src / "link.txt"), "run.sh");
    }
    EXPECT_TRUE(fs::is_directory(src / "private"));
    // Callers pass false where the format stores no Unix modes or the extracting program does not
    // restore them.
    if (!modes) return;
    EXPECT_EQ(ModeOf(src / "run.sh"), 0755u);
    EXPECT_EQ(ModeOf(src / "secret.txt"), 0600u);
    // a.txt was not given a mode of its own: the usual 0666 for new files under umask 022 leaves
    // 0644.
    EXPECT_EQ(ModeOf(src / "a.txt"), 0644u);
    EXPECT_EQ(ModeOf(src / "bin"), 0755u);
    EXPECT_EQ(ModeOf(src / "private"), 0700u);
}

// Settings shared by the zip, tar and LHA writers. The error handler refers to `codes`, which must
// therefore live until Compress() has returned. Callers that want other settings, such as
// RecurseDirs off, must make them after this call.
template <class Writer>
void Prepare(Writer& z, const fs::path& temp, std::vector<int>& codes) {
    fs::create_directories(temp);
    z.SetTempDir(temp.string());
    z.OnError = [&codes](rtl::TObject*, const std::string&, const std::string&, const std::string&, int code) {
        codes.push_back(code);
    };
    // Both questions are answered in code: an existing entry may be replaced, and a duplicate name
    // is not renamed, so that the stored names remain those of the tree.
    z.OnReplaceFile = [](rtl::TObject*, String&, const String&, rtl::TDateTime, rtl::TDateTime, Int64, Int64,
                         Integer, Integer, bool& replace) { replace = true; };
    z.OnRenameDupeFile = [](rtl::TObject*, const String&, String&, bool& rename) { rename = false; };
    z.RecurseDirs = true;
    z.StoreEmptySubDirs = true;
}

template <class Writer>
void WriteOurs(Writer& z, const fs::path& root, const fs::path& archive) {
    std::vector<int> codes;
    Prepare(z, root / "temp", codes);
    z.SetArchiveFile(archive.string());
    z.Switch = TSwitch::swAdd;
    z.FileSpec.Add((root / "src" / "*").string());
    EXPECT_GT(z.Compress(), 0);
    EXPECT_TRUE(codes.empty()) << ::testing::PrintToString(codes);
}

// Runs a peer that has to succeed. A non-zero exit is recorded together with the program's output,
// but the result is still returned, so the checks after it run as well.
testsupport::RunResult Peer(const std::vector<std::string>& argv, const fs::path& cwd = {}) {
    auto r = testsupport::Run(argv, cwd);
    EXPECT_EQ(r.exitCode, 0) << argv[0] << ": " << r.output;
    return r;
}

// With -c, sys.argv[0] is "-c" itself, so the archive and the target folder are arguments 1 and 2.
const char* kPythonZip = "import sys,zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])";
// tarfile.open detects the compression by itself, so this one script serves for tar and tgz.
const char* kPythonTar = "import sys,tarfile; tarfile.open(sys.argv[1]).extractall(sys.argv[2])";

class RoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* p : {"unzip", "tar", "bsdtar", "python3", "7zz", "zip", "lha", "jlha"}) REQUIRE_PEER(p);
    }
    // Members are constructed in order and before SetUp, so the mask is in force when the first
    // folder or file is made, and it is restored only after `dir` is gone.
    UmaskScope umask_{022};
    TempDir dir;
};

TEST_F(RoundTrip, OurZipThroughThePeers) {
    MakeTree(dir.path(), false);
    const fs::path arc = dir / "ours.zip";
    TZip z;
    WriteOurs(z, dir.path(), arc);
    // The UTF-8 name is shown as it is (host 3 and flag bit 11).
    const auto l = Peer({"unzip", "-l", arc.string()});
    EXPECT_NE(l.output.find("src/" + kUtf8Name), std::string::npos) << l.output;
    Peer({"unzip", "-q", arc.string(), "-d", (dir / "unzip").string()});
    // Info-ZIP unzip leaves control characters out of the names it makes.
    CheckTree(dir / "unzip" / "src", "unzip", true, true, "tabname.txt");
    // bsdtar -C needs an existing folder. The comma expression creates it and then yields its
    // path.
    Peer({"bsdtar", "-xf", arc.string(), "-C", (fs::create_directories(dir / "bsdtar"), dir / "bsdtar").string()});
    CheckTree(dir / "bsdtar" / "src", "bsdtar", true, true);
    // 7zz takes the output folder joined to the -o switch, with no space between them.
    Peer({"7zz", "x", "-y", "-o" + (dir / "7zz").string(), arc.string()});
    CheckTree(dir / "7zz" / "src", "7zz", true, true);
    // python's zipfile restores no modes at all.
    Peer({"python3", "-c", kPythonZip, arc.string(), (dir / "py").string()});
    CheckTree(dir / "py" / "src", "python3", false, true);
    // And our own reader.
    const RunLog r = Extract("zip", arc, dir / "us");
    // Besides giving the right tree, our reader must report no errors on an archive from our own
    // writer.
    EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(r.errors);
    CheckTree(dir / "us" / "src", "us", true, true);
}

TEST_F(RoundTrip, OurTarAndTgzThroughThePeers) {
    MakeTree(dir.path(), false);
    for (const bool gzip : {false, true}) {
        // Also names the output folder, which keeps the trees of the two passes apart.
        const std::string kind = gzip ? "tgz" : "tar";
        SCOPED_TRACE(kind);
        const fs::path arc = dir / (gzip ? "ours.tar.gz" : "ours.tar");
        TTar z;
        // Without this call the writer makes a plain tar.
        if (gzip) z.SetCompressMethod(TCompressMethod::cmTarGzip);
        WriteOurs(z, dir.path(), arc);
        const fs::path base = dir / kind;
        for (const char* peer : {"tar", "bsdtar"}) {
            fs::create_directories(base / peer);
            Peer({peer, "-xf", arc.string(), "-C", (base / peer).string()});
            CheckTree(base / peer / "src", peer, true, true);
        }
        Peer({"python3", "-c", kPythonTar, arc.string(), (base / "py").string()});
        CheckTree(base / "py" / "src", "python3", true, true);
        // For a .tar.gz, 7zz unpacks only the gzip layer and leaves a tar file, so it is checked
        // against the plain tar alone.
        if (!gzip) {
            Peer({"7zz", "x", "-y", "-o" + (base / "7zz").string(), arc.string()});
            CheckTree(base / "7zz" / "src", "7zz", true, true);
        }
        if (!gzip) {
            const RunLog r = Extract("tar", arc, base / "us");
            EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(r.errors);
            CheckTree(base / "us" / "src", "us", true, true);
        }
    }
}

TEST_F(RoundTrip, OurLhaThroughThePeers) {
    MakeTree(dir.path(), false);
    const fs::path arc = dir / "ours.lzh";
    TLha z;
    WriteOurs(z, dir.path(), arc);
    // Our LHA archives carry DOS attributes and OEM names (code page 850,
    // "ü" is 0x81), no Unix modes: names and bytes. Neither peer knows the
    // code page: lhasa reads the byte as Latin-1, 7zz keeps it raw. (bsdtar
    // gives up on the first such name, "(null)", and is left out.)
    fs::create_directories(dir / "lhasa");
    // lha extracts into the current folder, so it is started inside the output folder.
    Peer({"lha", "-xq", arc.string()}, dir / "lhasa");
    // The byte 0x81 read as Latin-1 is the character U+0081, which UTF-8 writes as C2 81. The 7zz
    // check below expects the single byte 81 instead.
    CheckTree(dir / "lhasa" / "src", "lhasa", false, true, kTabName, "new file \xC2\x81.txt");
    Peer({"7zz", "x", "-y", "-o" + (dir / "7zz").string(), arc.string()});
    CheckTree(dir / "7zz" / "src", "7zz", false, true, kTabName, "new file \x81.txt");
    const RunLog r = Extract("lha", arc, dir / "us");
    EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(r.errors);
    // Our reader has to turn the code page byte back, so here the default UTF-8 name is expected.
    CheckTree(dir / "us" / "src", "us", false, true);
}

// The peers' archives of the tree with its links, extracted by us: modes
// restored, the inside link made, the outside ones refused, the hard link
// a hard link where the format keeps one.
TEST_F(RoundTrip, PeerArchivesThroughUs) {
    MakeTree(dir.path(), true);
    // `modes` says whether permission bits come back, `links` whether link.txt returns as a link
    // and out1 and out2 are stored as links, and `hard` whether hard.txt still shares its file
    // with a.txt.
    struct Case {
        std::string format, name, archive;
        std::vector<std::string> argv;
        bool modes, links, hard;
        std::string utf8Name = kUtf8Name;
    };
    const Case cases[] = {
        {"zip", "zip -y", "p.zip", {"zip", "-qry", "../p.zip", "src"}, true, true, false},
        {"tar", "GNU tar", "p.tar", {"tar", "-cf", "../p.tar", "src"}, true, true, true},
        {"tar", "bsdtar", "b.tar", {"bsdtar", "-cf", "../b.tar", "src"}, true, true, true},
        // jlha keeps neither modes nor links (it stores what a link points
        // at) and writes names in Java's platform charset, here ISO-8859-1:
        // "ü" is 0xFC, which an LHA name from a generic host reads as code
        // page 850, where it is "³".
        {"lha", "jlha", "j.lzh", {"jlha", "a", "../j.lzh", "src/run.sh", "src/secret.txt", "src/bin/tool.txt",
                         "src/" + kUtf8Name, "src/" + kTabName, "src/a.txt", "src/A.txt", "src/hard.txt",
                         "src/link.txt", "src/private"}, false, false, false, "new file \xC2\xB3.txt"},
    };
    fs::create_directories(dir / "work");
    // The peers run inside "work", so "../p.zip" in their arguments lands in `dir`, where `arc`
    // looks for it, and the stored names begin with "src/".
    fs::rename(dir / "src", dir / "work" / "src");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer(c.argv, dir / "work");
        const fs::path arc = dir / c.archive;
        const fs::path out = dir / ("out-" + c.name);
        const RunLog r = Extract(c.format, arc, out);
        // The two refusals are out1 and out2. The jlha case lists its files one by one without
        // them, so none are expected there.
        EXPECT_EQ(Count(r.errors, kUnknownFileType), c.links ? 2 : 0) << ::testing::PrintToString(r.errors);
        CheckTree(out / "src", c.name, c.modes, !c.links, kTabName, c.utf8Name);
        for (const char* n : {"out1", "out2"}) EXPECT_FALSE(fs::is_symlink(out / "src" / n)) << n;
        if (c.hard) {
            EXPECT_TRUE(fs::equivalent(out / "src" / "a.txt", out / "src" / "hard.txt"));
        }
    }
}

}  // namespace

// ---- Exact stored names in selection --------------------------------------------------------

namespace {

// unzip -Z1 prints one stored name per line. The exit code is not checked, so a failing unzip
// shows up as a wrong list in the caller's comparison.
std::vector<std::string> ZipNames(const fs::path& archive) {
    const auto r = testsupport::Run({"unzip", "-Z1", archive.string()});
    std::vector<std::string> names;
    size_t at = 0;
    while (at < r.output.size()) {
        const size_t eol = r.output.find('\n', at);
        const std::string line = r.output.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
        if (!line.empty()) names.push_back(line);
        // The last line may lack a newline. Without this break, npos + 1 would wrap round to 0 and
        // the loop would start again from the beginning.
        if (eol == std::string::npos) break;
        at = eol + 1;
    }
    // Byte order puts "d/A.txt" before "d/a.txt"; expected lists have to be written in that order.
    std::sort(names.begin(), names.end());
    return names;
}

// Folders are left out, and a missing root gives an empty list, so an extraction that made nothing
// simply compares as empty.
std::vector<std::string> FilesBelow(const fs::path& root) {
    std::vector<std::string> names;
    if (!fs::exists(root)) return names;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) names.push_back(fs::relative(e.path(), root).string());
    std::sort(names.begin(), names.end());
    return names;
}

using Names = std::vector<std::string>;

class ExactNames : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* p : {"zip", "unzip", "7zz"}) REQUIRE_PEER(p);
        fs::create_directories(dir / "tree" / "d");
        WriteFile(dir / "tree" / "d" / "A.txt", "upper");
        WriteFile(dir / "tree" / "d" / "a.txt", "lower");
        WriteFile(dir / "tree" / "d" / "b.txt", "bee");
        // Run from inside "tree", so the stored names begin with "d/". The list is verified below
        // before any test relies on it.
        const auto r = testsupport::Run({"zip", "-q", (dir / "base.zip").string(), "d/A.txt", "d/a.txt", "d/b.txt"},
                                        dir / "tree");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        ASSERT_EQ(ZipNames(dir / "base.zip"), (Names{"d/A.txt", "d/a.txt", "d/b.txt"}));
    }
    // Gives each operation a fresh copy, so one deletion cannot affect the next case.
    fs::path Copy(const std::string& name) {
        fs::copy_file(dir / "base.zip", dir / name, fs::copy_options::overwrite_existing);
        return dir / name;
    }
    // Returns the names left after our delete. The error codes are not judged, because an item
    // that matches nothing is a valid case here and the archive's contents decide.
    Names OurDelete(const std::string& item) {
        const fs::path arc = Copy("ours.zip");
        TZip z;
        std::vector<int> codes;
        Prepare(z, dir / "temp", codes);
        // Has to follow Prepare, which switches recursion on.
        z.RecurseDirs = false;
        z.SetArchiveFile(arc.string());
        z.Switch = TSwitch::swDelete;
        z.FileSpec.Add(item);
        z.Compress();
        return ZipNames(arc);
    }
    // Returns the files made for one item. The output folder is emptied first, so nothing from an
    // earlier case is counted, and it is left in place for the caller to read.
    Names OurExtract(const std::string& item, bool recurse) {
        const fs::path out = dir / "x";
        fs::remove_all(out);
        TUnZip z;
        z.SetArchiveFile((dir / "base.zip").string());
        z.SetExtractDir(out.string() + "/");
        z.FileSpec.Add(item);
        z.RecurseDirs = recurse;
        z.CreateStoredDirs = true;
        z.Extract();
        return FilesBelow(out);
    }
    TempDir dir;
};

TEST_F(ExactNames, DeleteAsZipAnd7zzDo) {
    struct Case {
        std::string item;
        Names left;
        bool peers;  // zip -d and 7zz d agree (they match masks with case)
    };
    // An item without wildcards is compared with case, so "d/B.txt" deletes nothing. A wildcard
    // anywhere makes the whole item a mask: the "?" in the folder part is enough for "?/B.TXT" to
    // remove d/b.txt.
    const Case cases[] = {
        {"d/A.txt", {"d/a.txt", "d/b.txt"}, true},
        {"d/a.txt", {"d/A.txt", "d/b.txt"}, true},
        {"d/B.txt", {"d/A.txt", "d/a.txt", "d/b.txt"}, true},
        // Masks ignore case: both spellings go.
        {"d/A.*", {"d/b.txt"}, false},
        {"?/B.TXT", {"d/A.txt", "d/a.txt"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(OurDelete(c.item), c.left);
        if (!c.peers) continue;
        const fs::path z = Copy("zip.zip");
        // The exit code is ignored, since zip -d returns non-zero when nothing matches, as for
        // "d/B.txt".
        testsupport::Run({"zip", "-q", "-d", z.string(), c.item});
        EXPECT_EQ(ZipNames(z), c.left) << "zip -d";
        const fs::path s = Copy("7zz.zip");
        testsupport::Run({"7zz", "d", s.string(), c.item});
        EXPECT_EQ(ZipNames(s), c.left) << "7zz d";
    }
}

TEST_F(ExactNames, ExtractAsUnzipDoes) {
    struct Case {
        std::string item;
        bool recurse;
        Names made;
        bool unzip;  // unzip DEST item agrees
    };
    const Case cases[] = {
        {"d/A.txt", false, {"d/A.txt"}, true},
        {"d/a.txt", true, {"d/a.txt"}, true},
        {"A.txt", true, {"d/A.txt"}, false},  // by file name at any depth
        {"d/a.*", false, {"d/A.txt", "d/a.txt"}, false},
        {"*.TXT", true, {"d/A.txt", "d/a.txt", "d/b.txt"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(OurExtract(c.item, c.recurse), c.made);
        // Names alone would not show that the bytes of A.txt and a.txt had been swapped, so the
        // first file's text is checked too. This needs `made` to be non-empty in each case.
        EXPECT_EQ(ReadFile(dir / "x" / c.made.front()), c.made.front() == "d/a.txt" ? "lower"
                                                         : c.made.front() == "d/A.txt" ? "upper" : "bee");
        if (!c.unzip) continue;
        const fs::path out = dir / "unzip";
        fs::remove_all(out);
        testsupport::Run({"unzip", "-q", (dir / "base.zip").string(), c.item, "-d", out.string()});
        EXPECT_EQ(FilesBelow(out), c.made) << "unzip";
    }
}

TEST_F(ExactNames, AddTakesTheOneFileNamed) {
    for (const std::string item : {"d/A.txt", "d/a.txt"}) {
        SCOPED_TRACE(item);
        const fs::path arc = dir / "added.zip";
        // swAdd has to start from no archive; otherwise the name from the first pass would still
        // be listed in the second.
        fs::remove(arc);
        TZip z;
        std::vector<int> codes;
        Prepare(z, dir / "temp", codes);
        z.RecurseDirs = false;
        z.SetArchiveFile(arc.string());
        z.Switch = TSwitch::swAdd;
        z.FileSpec.Add((dir / "tree" / item).string());
        z.Compress();
        // Stored below the folder the item names, as zip stores below the
        // current folder.
        EXPECT_EQ(ZipNames(arc), Names{fs::path(item).filename().string()});
        const fs::path peer = dir / "peer.zip";
        fs::remove(peer);
        testsupport::Run({"zip", "-q", peer.string(), item}, dir / "tree");
        // zip keeps the path as given, "d/A.txt", where ours stores "A.txt". Either way exactly
        // one of the two spellings may be stored.
        EXPECT_EQ(ZipNames(peer), Names{item}) << "zip";
    }
}

}  // namespace

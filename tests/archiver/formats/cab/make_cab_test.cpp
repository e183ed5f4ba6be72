// TMakeCab: stored and MSZIP cabinets checked by cabextract, gcab and 7zz
// and extracted by gcab byte for byte (empty, incompressible and non-ASCII
// files included); updates that keep the other entries; a cancelled or
// failing run that leaves the old cabinet as it was; the setters' clamps
// and the methods the class takes.
#include "archiver/formats/cab/make_cab.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <map>
#include <fstream>
#include <functional>
#include <regex>

#include "archiver/formats/cab/cab_builder.h"
#include "archiver/formats/cab/uncab.h"
#include "rtl/le.h"
#include "tests/archiver/formats/cab/cab_fixtures.h"

using namespace vornix;
using cabtest::RunOk;
using testsupport::ReadFile;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

// cabextract -l: name -> size.
std::map<std::string, int64_t> CabextractList(const fs::path& cab) {
    const auto r = testsupport::Run({"cabextract", "-l", cab.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::map<std::string, int64_t> out;
    // Only the size and the name are captured; the date and time are matched loosely and dropped.
    // Heading and summary lines of the listing don't fit the pattern and fall out of the loop.
    const std::regex re(R"(^\s*(\d+) \| [\d.]+ [\d:]+ \| (.+)$)");
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        // The map is keyed by name, so two entries of the same name would show up as one, with the
        // size of the later line.
        if (std::regex_match(line, m, re)) out[m[2].str()] = std::stoll(m[1].str());
    }
    return out;
}

// Gives each test its own temporary directory with a source tree, a temp folder for the builder
// and the path of one cabinet. Several TMakeCab runs in a test work on that same cabinet, which is
// how updates are tested.
class MakeCabTest : public ::testing::Test {
protected:
    void SetUp() override {
        src = dir.path() / "src";
        fs::create_directories(src);
        fs::create_directories(dir.path() / "temp");
        arc = (dir.path() / "a.cab").string();
    }
    void Put(const std::string& rel, const std::string& content) {
        const fs::path p = src / rel;
        fs::create_directories(p.parent_path());
        testsupport::WriteFile(p, content);
        // A fixed time makes the age of a source file predictable: a test that needs a newer file
        // has to set a later time itself after calling Put.
        struct utimbuf t {1600000000, 1600000000};
        ::utime(p.c_str(), &t);
    }
    // Wires the handlers to the fixture. Error numbers pile up in codes over all runs of a test,
    // so a test that checks the codes of one run clears the vector before it.
    void Prepare(TMakeCab& z) {
        z.SetTempDir((dir.path() / "temp").string());
        z.RecurseDirs = true;
        z.OnError = [this](rtl::TObject*, const std::string&, const std::string&, const std::string&, int code) {
            codes.push_back(code);
        };
        // Answers yes to every replace question, so an update is decided by the switch and the
        // file dates and not by the handler.
        z.OnReplaceFile = [](rtl::TObject*, String&, const String&, rtl::TDateTime, rtl::TDateTime, Int64, Int64,
                             Integer, Integer, bool& replace) { replace = true; };
    }
    // Runs one operation on the shared cabinet and hands back what Compress counts, which the
    // tests compare with the number of files taken. The spec list is emptied first, so that
    // nothing from an earlier call on the same object is added again.
    Integer Go(TMakeCab& z, TSwitch sw, const std::vector<std::string>& spec) {
        z.SetArchiveFile(arc);
        z.Switch = sw;
        z.FileSpec.Clear();
        for (const auto& s : spec) z.FileSpec.Add(s);
        return z.Compress();
    }
    // Takes names relative to src with forward slashes. A fatal assertion in here leaves only this
    // helper; the calling test goes on with its next statement.
    void ExpectPeersAccept(const std::map<std::string, std::string>& files) {
        REQUIRE_PEER("cabextract");
        REQUIRE_PEER("gcab");
        REQUIRE_PEER("7zz");
        auto t = testsupport::Run({"cabextract", "-t", arc});
        EXPECT_EQ(t.exitCode, 0) << t.output;
        t = testsupport::Run({"7zz", "t", arc});
        EXPECT_EQ(t.exitCode, 0) << t.output;
        t = testsupport::Run({"gcab", "-l", arc});
        EXPECT_EQ(t.exitCode, 0) << t.output;
        // At this point t holds the gcab listing. Names are stored with backslashes, so
        // docs/text.txt is looked for as docs\text.txt; a substring search is enough, whatever
        // folder stands in front of it.
        for (const auto& [name, data] : files) {
            std::string cabName = name;
            std::replace(cabName.begin(), cabName.end(), '/', '\\');
            EXPECT_NE(t.output.find(cabName), std::string::npos) << name << "\n" << t.output;
        }
        // The counter gives each call a fresh folder (gcab-x1, gcab-x2), so files left by the
        // previous method can't make a failed extraction look complete.
        const fs::path x = dir.path() / ("gcab-x" + std::to_string(++extractions));
        fs::create_directories(x);
        RunOk({"gcab", "-x", "-C", x.string(), arc});
        for (const auto& [name, data] : files) {
            SCOPED_TRACE(name);
            // Stored below the folder the file spec names ("src/*").
            ASSERT_TRUE(fs::exists(x / "src" / name));
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing hundreds of thousands of
            // bytes into the test log.
            EXPECT_TRUE(ReadFile(x / "src" / name) == data);
        }
        // The loops above only prove that the expected files are present; the equal count shows
        // that the cabinet lists nothing beyond them.
        EXPECT_EQ(CabextractList(arc).size(), files.size());
    }

    TempDir dir;
    fs::path src;
    std::string arc;
    std::vector<int> codes;
    int extractions = 0;
};

TEST_F(MakeCabTest, NewCabinetsPassThePeers) {
    std::map<std::string, std::string> files{
        {"docs/text.txt", testsupport::WordText(300000, 11)},
        {"empty.txt", ""},
        {"random.bin", testsupport::RandomBytes(100000, 5)},
        {"zeros.bin", std::string(70000, '\0')},
        {"na\xC3\xAFve.txt", "accented name\n"},
    };
    for (const auto& [name, data] : files) Put(name, data);
    for (TCompressMethod m : {TCompressMethod::cmStore, TCompressMethod::cmMsZip}) {
        SCOPED_TRACE(int(m));
        // Without this the MSZIP round would update the stored cabinet of the first round instead
        // of making a new one.
        fs::remove(arc);
        codes.clear();
        TMakeCab z;
        Prepare(z);
        z.SetCompressMethod(m);
        // The five files include docs/text.txt, which the pattern reaches only because Prepare
        // turned RecurseDirs on.
        ASSERT_EQ(Go(z, TSwitch::swAdd, {(src / "*").string()}), 5);
        EXPECT_TRUE(codes.empty());
        ExpectPeersAccept(files);
        // And our reader takes what our writer made.
        TUnCab u;
        u.SetArchiveFile(arc);
        u.FileSpec.Add("*");
        int failed = 0;
        // Adds one for each file that ends with pass false, so the count of files and the count of
        // failures are checked apart.
        u.OnEnd = [&failed](rtl::TObject*, const String&, bool pass) { failed += !pass; };
        EXPECT_EQ(u.Test(), 5);
        EXPECT_EQ(failed, 0);
        // The last term is the 14 bytes of the accented file; the empty file adds nothing. The sum
        // is 470014. A stored cabinet must exceed it because headers come on top, while an MSZIP
        // one must stay below 370014, which the text and the zeros have to bring about, as random
        // bytes don't shrink.
        const int64_t total = 300000 + 100000 + 70000 + 14;
        if (m == TCompressMethod::cmStore) EXPECT_GT(int64_t(fs::file_size(arc)), total);
        else EXPECT_LT(int64_t(fs::file_size(arc)), total - 100000);
    }
}

TEST_F(MakeCabTest, UpdatesKeepTheOtherEntries) {
    REQUIRE_PEER("cabextract");
    Put("a.txt", "first\n");
    Put("b.bin", testsupport::RandomBytes(50000, 2));
    Put("c.txt", testsupport::WordText(40000, 3));
    {
        TMakeCab z;
        Prepare(z);
        // The spec names the files themselves and not a pattern, and the entries then carry no src
        // folder, as the listing below shows with plain a.txt and b.bin.
        ASSERT_EQ(Go(z, TSwitch::swAdd, {(src / "a.txt").string(), (src / "b.bin").string()}), 2);
    }
    {
        TMakeCab z;
        Prepare(z);
        ASSERT_EQ(Go(z, TSwitch::swAdd, {(src / "c.txt").string()}), 1);
    }
    // Adding c.txt alone must carry a.txt and b.bin over. The 6 is the length of "first" with its
    // line end.
    EXPECT_EQ(CabextractList(arc), (std::map<std::string, int64_t>{{"a.txt", 6}, {"b.bin", 50000}, {"c.txt", 40000}}));
    // A changed file replaces its entry; the others stay.
    Put("a.txt", "second version\n");
    // Put stamps files with 1600000000, so the rewritten a.txt would carry the same time as its
    // entry. The later time makes it newer, which is what the refresh below goes by.
    struct utimbuf later {1700000000, 1700000000};
    ::utime((src / "a.txt").c_str(), &later);
    {
        TMakeCab z;
        Prepare(z);
        ASSERT_EQ(Go(z, TSwitch::swRefresh, {(src / "a.txt").string()}), 1);
    }
    // Moved in: the source goes, the entries stay.
    Put("m.txt", "moved\n");
    {
        TMakeCab z;
        Prepare(z);
        ASSERT_EQ(Go(z, TSwitch::swMove, {(src / "m.txt").string()}), 1);
    }
    EXPECT_FALSE(fs::exists(src / "m.txt"));
    // A move removes just the sources it was given; a.txt, packed by earlier runs, has to stay on
    // disk.
    EXPECT_TRUE(fs::exists(src / "a.txt"));
    const fs::path x = dir.path() / "x";
    RunOk({"cabextract", "-q", "-d", x.string(), arc});
    // The unpacked content proves which version was kept: the refresh replaced the first text, and
    // the move that followed carried the new one over unchanged.
    EXPECT_EQ(ReadFile(x / "a.txt"), "second version\n");
    EXPECT_TRUE(ReadFile(x / "b.bin") == ReadFile(src / "b.bin"));
    EXPECT_TRUE(ReadFile(x / "c.txt") == ReadFile(src / "c.txt"));
    EXPECT_EQ(ReadFile(x / "m.txt"), "moved\n");
    EXPECT_EQ(CabextractList(arc).size(), 4u);
    EXPECT_TRUE(codes.empty());
}

TEST_F(MakeCabTest, CancelledOrFailingRunLeavesTheOldCabinet) {
    Put("a.txt", "first\n");
    Put("big.txt", testsupport::WordText(400000, 4));
    {
        TMakeCab z;
        Prepare(z);
        ASSERT_EQ(Go(z, TSwitch::swAdd, {(src / "a.txt").string()}), 1);
    }
    // The whole file is kept as bytes, so the later comparison notices any change to the cabinet,
    // not only to its entries.
    const std::string before = ReadFile(arc);
    {
        // Cancelled while the big file is read.
        TMakeCab z;
        Prepare(z);
        // Cancels from inside the run at the first progress call. The handler refers to z itself,
        // so it must not outlive this block.
        z.OnProgress = [&z](rtl::TObject*, Byte, Byte) { z.SetCancel(true); };
        EXPECT_EQ(Go(z, TSwitch::swAdd, {(src / "big.txt").string()}), 0);
    }
    EXPECT_TRUE(ReadFile(arc) == before);
    // An old cabinet that cannot be read stops the update.
    std::string damaged = before;
    // Flips one bit three bytes before the end. The length and the leading header stay as they
    // were, so the damage comes to light only when the old content is read for carrying it over.
    damaged[damaged.size() - 3] ^= 0x40;
    testsupport::WriteFile(arc, damaged);
    codes.clear();
    {
        TMakeCab z;
        Prepare(z);
        EXPECT_EQ(Go(z, TSwitch::swAdd, {(src / "big.txt").string()}), 0);
    }
    // The comparison is with the damaged bytes and not with the earlier good ones: a failed update
    // must neither repair nor replace what it found.
    EXPECT_TRUE(ReadFile(arc) == damaged);
    EXPECT_FALSE(codes.empty());
    // Not a cabinet at all.
    testsupport::WriteFile(arc, "MSCF but nothing else");
    codes.clear();
    {
        TMakeCab z;
        Prepare(z);
        EXPECT_EQ(Go(z, TSwitch::swAdd, {(src / "big.txt").string()}), 0);
    }
    EXPECT_EQ(ReadFile(arc), "MSCF but nothing else");
    EXPECT_EQ(codes, std::vector<int>{25104});
    // Deleting from a cabinet is refused.
    codes.clear();
    {
        TMakeCab z;
        Prepare(z);
        // The cabinet path still holds the text that is no cabinet, yet the expected code is the
        // one for a refused delete and not 25104. The refusal thus has to come before the old
        // file's format is complained about.
        EXPECT_EQ(Go(z, TSwitch::swDelete, {"a.txt"}), 0);
    }
    EXPECT_EQ(codes, std::vector<int>{25244});
}

TEST(MakeCab, SettersClampAndMethods) {
    TMakeCab z;
    EXPECT_EQ(z.CompressMethod(), TCompressMethod::cmMsZip);
    EXPECT_EQ(z.DefaultExt(), ".cab");
    EXPECT_TRUE(z.FailOnIncompressible);
    struct Case {
        // Pointers to the setter and getter let one loop check every clamped property. The rows
        // fix the ranges: LZX level 15 to 21, Quantum memory 10 to 21 and Quantum level 1 to 7. A
        // value outside goes to the nearer end, so 30 becomes 21 and 1 becomes 15, while 17 is
        // kept.
        void (TMakeCab::*set)(Integer);
        Integer (TMakeCab::*get)() const;
        Integer value, expected;
    };
    const Case cases[] = {
        {&TMakeCab::SetLzxLevel, &TMakeCab::LzxLevel, 30, 21},   {&TMakeCab::SetLzxLevel, &TMakeCab::LzxLevel, 1, 15},
        {&TMakeCab::SetLzxLevel, &TMakeCab::LzxLevel, 17, 17},   {&TMakeCab::SetQuantumMemory, &TMakeCab::QuantumMemory, 5, 10},
        {&TMakeCab::SetQuantumMemory, &TMakeCab::QuantumMemory, 22, 21}, {&TMakeCab::SetQuantumLevel, &TMakeCab::QuantumLevel, 0, 1},
        {&TMakeCab::SetQuantumLevel, &TMakeCab::QuantumLevel, 9, 7},
    };
    for (const Case& c : cases) {
        (z.*c.set)(c.value);
        EXPECT_EQ((z.*c.get)(), c.expected) << c.value;
    }
    // LZX cannot be written: the method is not taken.
    z.SetCompressMethod(TCompressMethod::cmLzx);
    // A refused method leaves the earlier choice standing, here the MSZIP default, so the type
    // value below is still 1.
    EXPECT_EQ(z.CompressMethod(), TCompressMethod::cmMsZip);
    EXPECT_EQ(z.CompressionTypeValue(), 1);
    z.SetCompressMethod(TCompressMethod::cmStore);
    EXPECT_EQ(z.CompressionTypeValue(), 0);
    // A fresh object, so that the value below comes from the default Quantum memory and level and
    // not from what the clamp cases left in z.
    TMakeCab q;
    q.SetCompressMethod(TCompressMethod::cmQuantum);
    // Memory 21 sits in the high byte, level 7 in the upper half of the low byte and the method
    // number 1 in the lowest bits: 5376 + 112 + 1 = 5489.
    EXPECT_EQ(q.CompressionTypeValue(), 21 * 256 + 7 * 16 + 1);
    EXPECT_EQ(q.MethodText(), "Quantum");
    EXPECT_EQ(CompressionTypeLzx(21), 21 * 256 + 3);
}

TEST(CabBuilder, ChecksumOfTheFormat) {
    // Whole words are XORed; the tail bytes form one value, first byte
    // highest.
    const uint8_t data[] = {1, 2, 3, 4, 5, 6, 7};
    // The first four bytes are read low byte first as 0x04030201; the tail 5, 6, 7 becomes
    // 0x050607. Together they give 0x04060406.
    EXPECT_EQ(TCabBuilder::Checksum(data, 7, 0), 0x04030201u ^ 0x050607u);
    // The last argument is the starting value and is XORed in as well, so a checksum can be
    // carried on over several pieces. Here the result is 0x15121310.
    EXPECT_EQ(TCabBuilder::Checksum(data, 4, 0x11111111u), 0x04030201u ^ 0x11111111u);
}

}  // namespace

namespace {

TEST_F(MakeCabTest, FileBeyondTheFolderLimitIsRefusedForItsEntry) {
    Put("a.txt", "small\n");
    {
        // Sparse: nothing is read, the size alone refuses it.
        std::ofstream big(src / "big.bin", std::ios::binary);
    }
    // One byte above the limit is the smallest size that must be refused. The cast widens the
    // constant before the addition.
    fs::resize_file(src / "big.bin", uint64_t(TCabBuilder::kMaxFolderBytes) + 1);
    TMakeCab z;
    Prepare(z);
    // The refusal costs only its own entry: the run goes on, counts a.txt and reports a single
    // code for the big file.
    EXPECT_EQ(Go(z, TSwitch::swAdd, {(src / "a.txt").string(), (src / "big.bin").string()}), 1);
    EXPECT_EQ(codes, std::vector<int>{25256});
    REQUIRE_PEER("cabextract");
    EXPECT_EQ(CabextractList(arc), (std::map<std::string, int64_t>{{"a.txt", 6}}));
}

TEST(CabFileHandler, CallsByHandle) {
    TempDir dir;
    const std::string name = (dir / "f.bin").string();
    TStreamCabinetFileHandler h;
    Integer err = 0;
    const Integer fd = h.Open(name, cab_open::kCreate | cab_open::kReadWrite, 0, err);
    // Fatal, because everything below works on this handle. Zero counts as a valid handle.
    ASSERT_GE(fd, 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(h.Write(fd, "hello", 5, err), 5);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(h.Seek(fd, 1, 0, err), 1);
    EXPECT_EQ(err, 0);
    char buf[8] = {};
    // The seek left the position at 1, so four of the five bytes remain. Asking for eight returns
    // those four.
    EXPECT_EQ(h.Read(fd, buf, 8, err), 4);
    EXPECT_EQ(std::string(buf, 4), "ello");
    EXPECT_EQ(h.Close(fd, err), 0);
    EXPECT_EQ(h.OpenCount(), 0);
    // A handle that is not open here.
    struct Case {
        const char* what;
        std::function<Int64(Integer&)> call;
    };
    // All four calls use the handle closed just above, so they show what happens to a stale
    // number. The lambdas widen each result to one type so that a single loop can check them.
    const Case unknown[] = {
        {"read", [&](Integer& e) { return Int64(h.Read(fd, buf, 1, e)); }},
        {"write", [&](Integer& e) { return Int64(h.Write(fd, buf, 1, e)); }},
        {"seek", [&](Integer& e) { return h.Seek(fd, 0, 0, e); }},
        {"close", [&](Integer& e) { return Int64(h.Close(fd, e)); }},
    };
    for (const Case& c : unknown) {
        Integer e = 0;
        EXPECT_EQ(c.call(e), 0) << c.what;
        // The return value 0 alone says little, since a successful Close returns 0 too; only the
        // error value -1 tells the two apart.
        EXPECT_EQ(e, -1) << c.what;
    }
    // Open reports failure with -1 and not with 0, because 0 may be a real handle. Without the
    // create flag a missing file isn't made.
    EXPECT_EQ(h.Open((dir / "missing").string(), 0, 0, err), -1);
    EXPECT_EQ(err, -1);
    h.Delete(name, err);
    // The failed Open left err at -1, so a zero here shows that Delete sets it on success too.
    EXPECT_EQ(err, 0);
    EXPECT_FALSE(fs::exists(name));
    const ECabinetError e(11, 2);
    EXPECT_EQ(e.Message, "Cabinet error 11 (type 2)");
}

}  // namespace

namespace {

// Two folders (a stored one and an MSZIP one), a file abandoned half-way
// between them: the peers see the two kept files only.
TEST(CabBuilder, FoldersAndAbandonedFiles) {
    REQUIRE_PEER("cabextract");
    TempDir dir;
    TCabBuilder b;
    ASSERT_TRUE(b.Create(dir.path().string(), 6));
    const std::string one = testsupport::WordText(70000, 1), two = testsupport::RandomBytes(40000, 2);
    // Declares the full size in every case but feeds only stopAt bytes. A value below the data's
    // length therefore leaves the file unfinished and takes the abort path.
    auto add = [&b](const std::string& name, const std::string& data, Word type, size_t stopAt) {
        TCabFileRecord rec;
        rec.Name = name;
        rec.Attr = 0x20;
        // DOS date: years since 1980 from bit 9, the month from bit 5 and the day in the low bits.
        rec.Date = (45 << 9) | (1 << 5) | 1;
        ASSERT_EQ(b.BeginFile(rec, Int64(data.size()), type), TCabBuilder::TResult::Ok);
        ASSERT_EQ(b.Write(reinterpret_cast<const uint8_t*>(data.data()), std::min(stopAt, data.size())),
                  TCabBuilder::TResult::Ok);
        if (stopAt < data.size()) b.AbortFile();
        else ASSERT_EQ(b.EndFile(), TCabBuilder::TResult::Ok);
    };
    add("one.txt", one, cab_comp::kNone, one.size());
    // Aborted after 50000 of 70000 bytes, which is more than the 32768 one cabinet block can hold,
    // so the abort comes well into the data and not just after the start.
    add("gone.txt", one, cab_comp::kMsZip, 50000);
    add("dir\\two.bin", two, cab_comp::kMsZip, two.size());
    EXPECT_EQ(b.FileCount(), 2u);
    {
        // The inner block destroys the stream before cabextract and ReadFile open the same file.
        TFileStream32 out((dir / "b.cab").string(), file_mode::kCreate);
        ASSERT_TRUE(b.Flush(out));
    }
    const auto t = testsupport::Run({"cabextract", "-t", (dir / "b.cab").string()});
    EXPECT_EQ(t.exitCode, 0) << t.output;
    const std::string bytes = ReadFile(dir / "b.cab");
    // Six 4-byte fields and two version bytes come before the folder count, hence offset 26. Two
    // folders means that the abandoned file left none of its own behind.
    EXPECT_EQ(rtl::GetLE16(reinterpret_cast<const uint8_t*>(bytes.data()) + 26), 2);  // cFolders
    RunOk({"cabextract", "-q", "-d", (dir / "x").string(), (dir / "b.cab").string()});
    EXPECT_TRUE(ReadFile(dir / "x" / "one.txt") == one);
    EXPECT_TRUE(ReadFile(dir / "x" / "dir" / "two.bin") == two);
    EXPECT_FALSE(fs::exists(dir / "x" / "gone.txt"));
}

}  // namespace

namespace {

TEST_F(MakeCabTest, OldCabinetWhoseFilesShareDataIsNotUpdated) {
    REQUIRE_PEER("python3");
    // Three records over the same bytes of one folder: keeping them would
    // decode the bytes once per record.
    cabtest::RunOk({"python3", "-c",
                    std::string(cabtest::kCabWriter) +
                        "x=bytes(range(256))*8\n"
                        "fs=[(n,len(x),0,0,d,t,0x20) for n in (b'a.bin',b'b.bin',b'c.bin')]\n"
                        "open(sys.argv[1],'wb').write(cab(fs,[[(x,None)]],0))\n",
                    arc});
    const std::string before = ReadFile(arc);
    Put("new.txt", "new\n");
    TMakeCab z;
    Prepare(z);
    // Each record claims the full 2048 bytes, 6144 in all from a folder of 2048. The update is
    // turned down as a whole: new.txt isn't added and the old file keeps its bytes.
    EXPECT_EQ(Go(z, TSwitch::swAdd, {(src / "new.txt").string()}), 0);
    EXPECT_EQ(codes, std::vector<int>{25115});
    EXPECT_TRUE(ReadFile(arc) == before);
}

}  // namespace

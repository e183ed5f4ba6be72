// TUnCab: gcab cabinets (stored and MSZIP) extracted byte for byte to
// files, to memory and tested; a two-cabinet set with a file crossing the
// boundary, granted and refused; a cabinet behind a stub; damage and names
// that try to leave the output folder.
#include "archiver/formats/cab/uncab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "archiver/engine/component/engine_errors.h"
#include "tests/archiver/formats/cab/cab_fixtures.h"
#include "tests/support/reader_run.h"

using namespace vornix;
using cabtest::RunOk;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

// Adds the next-cabinet names to the common run record, in the order they were asked for, so tests
// can check both the path and how often the question came.
struct Run : testsupport::ReaderRun {
    std::vector<std::string> asked;
};

enum class Mode { Files, Test, Memory };

// Runs one reader over the archive and returns all it reported. A negative grant allows every
// further cabinet; zero or more allows that many and refuses the next. The memory argument is
// filled only in Memory mode.
Run Extract(const fs::path& archive, const fs::path& out, Mode mode = Mode::Files, int grant = -1,
            std::string* memory = nullptr) {
    TUnCab z;
    Run r;
    testsupport::PrepareReader(z, r, archive, out, {.createStoredDirs = false, .volumes = false});
    z.OnNextVolume = [&r, grant](rtl::TObject*, String& name, Integer, bool, bool& cancel) {
        r.asked.push_back(name);
        // The name is recorded first, so the size already counts this question. With grant 0 the
        // first gives 1 > 0 and is refused; with grant 1 the first passes and the second is
        // refused.
        cancel = grant >= 0 && int(r.asked.size()) > grant;
    };
    // Everything unpacked in Memory mode goes into this one 1 MiB buffer, so the test content has
    // to stay below that in total.
    std::vector<uint8_t> buffer(1 << 20);
    switch (mode) {
        case Mode::Files:
            r.count = z.Extract();
            break;
        case Mode::Test:
            r.count = z.Test();
            break;
        case Mode::Memory:
            z.SetOutputMemory(buffer.data(), Int64(buffer.size()));
            r.count = z.ExtractTo(output_kind::kMemory);
            // The cursor stands behind the last byte written, so its distance from the start is
            // the length. The bytes are copied out because the buffer ends with this function.
            if (memory) memory->assign(reinterpret_cast<char*>(buffer.data()), size_t(z.OutputCursor - buffer.data()));
            break;
    }
    return r;
}

bool AllPassed(const Run& r) { return r.AllPassed(); }

// Lets cabextract confirm that the input is sound, so a failure later in the test points to the
// reader and not to the cabinet.
void ExpectPeerTests(const fs::path& cab) {
    REQUIRE_PEER("cabextract");
    const auto t = testsupport::Run({"cabextract", "-t", cab.string()});
    EXPECT_EQ(t.exitCode, 0) << t.output;
}

// The parameter goes to GcabCabinet as its second argument; the suite runs once with false and
// once with true.
class UnCabGcab : public ::testing::TestWithParam<bool> {};

TEST_P(UnCabGcab, ExtractsToFilesMemoryAndTest) {
    REQUIRE_PEER("gcab");
    TempDir dir;
    const fs::path cab = cabtest::GcabCabinet(dir.path(), GetParam(), "t.cab");
    ExpectPeerTests(cab);
    const auto r = Extract(cab, dir / "out");
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.count, int(cabtest::TreeFiles().size()));
    EXPECT_TRUE(AllPassed(r));
    std::string all;
    for (const auto& f : cabtest::TreeFiles()) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(fs::exists(dir / "out" / f));
        EXPECT_TRUE(ReadFile(dir / "out" / f) == ReadFile(dir / "src" / f));
        // Collects the sources in the order of TreeFiles. The memory run writes its files one
        // after another without separators, so the comparison at the end checks the order of the
        // entries as well as their bytes.
        all += ReadFile(dir / "src" / f);
    }
    const auto tested = Extract(cab, dir / "unused", Mode::Test);
    EXPECT_EQ(tested.count, int(cabtest::TreeFiles().size()));
    EXPECT_TRUE(AllPassed(tested));
    EXPECT_TRUE(tested.errors.empty());
    // A test run gets an output path like any other run but must not even create the folder.
    EXPECT_FALSE(fs::exists(dir / "unused"));
    std::string memory;
    const auto m = Extract(cab, dir / "unused", Mode::Memory, -1, &memory);
    EXPECT_TRUE(AllPassed(m));
    EXPECT_EQ(memory, all);
}

INSTANTIATE_TEST_SUITE_P(StoredAndMsZip, UnCabGcab, ::testing::Bool());

TEST(UnCab, SetWithAFileCrossingTheBoundary) {
    REQUIRE_PEER("python3");
    TempDir dir;
    cabtest::MakeSet(dir.path(), "a2.cab");
    ExpectPeerTests(dir / "a1.cab");
    const auto r = Extract(dir / "a1.cab", dir / "out");
    EXPECT_TRUE(r.errors.empty());
    // One question for a set of two, with the stored name already joined to the folder of the
    // first cabinet.
    EXPECT_EQ(r.asked, std::vector<std::string>{(dir / "a2.cab").string()});
    // B.bin has a part in each cabinet but counts once, as one file.
    EXPECT_EQ(r.count, 3);
    EXPECT_TRUE(AllPassed(r));
    EXPECT_EQ(ReadFile(dir / "out" / "A.txt"), std::string(100, 'a'));
    std::string b;
    // The expected content is the byte values 0 to 119 in order, so a part that is lost, doubled
    // or swapped at the boundary changes the result.
    for (int i = 0; i < 120; ++i) b.push_back(char(i));
    EXPECT_EQ(ReadFile(dir / "out" / "dir" / "B.bin"), b);
    EXPECT_EQ(ReadFile(dir / "out" / "C.txt"), std::string(30, 'c'));

    // Refused: the run ends without error. A.txt shares its block with the
    // start of B, which goes on in a2, so nothing can be extracted.
    const auto refused = Extract(dir / "a1.cab", dir / "out2", Mode::Files, 0);
    EXPECT_TRUE(refused.errors.empty());
    // A refusal is final: the reader doesn't ask for the same cabinet again.
    EXPECT_EQ(refused.asked.size(), 1u);
    EXPECT_EQ(refused.count, 0);
    EXPECT_FALSE(fs::exists(dir / "out2" / "dir" / "B.bin"));
    EXPECT_FALSE(fs::exists(dir / "out2" / "C.txt"));
}

TEST(UnCab, CabinetBehindAStub) {
    REQUIRE_PEER("gcab");
    TempDir dir;
    const fs::path cab = cabtest::GcabCabinet(dir.path(), true, "t.cab");
    // Detection looks for a cabinet behind an executable from byte 17000 on.
    WriteFile(dir / "stub", "MZ" + testsupport::RandomBytes(20000, 9));
    // The stub is 20002 bytes long, so the cabinet begins behind the point where the search
    // starts. Offsets inside a cabinet count from its own signature, and the reader has to add the
    // stub's length to each of them.
    RunOk({"sh", "-c", "cat stub t.cab > sfx.exe"}, dir.path());
    ExpectPeerTests(dir / "sfx.exe");
    const auto r = Extract(dir / "sfx.exe", dir / "out");
    EXPECT_TRUE(r.errors.empty());
    EXPECT_TRUE(AllPassed(r));
    for (const auto& f : cabtest::TreeFiles()) EXPECT_TRUE(ReadFile(dir / "out" / f) == ReadFile(dir / "src" / f)) << f;
}

TEST(UnCab, CorruptBlockFailsItsFileOnly) {
    REQUIRE_PEER("gcab");
    TempDir dir;
    fs::create_directories(dir / "src");
    WriteFile(dir / "src" / "a.txt", "first file\n");
    WriteFile(dir / "src" / "b.txt", testsupport::WordText(200000, 3));
    // a.txt is named first and is only 11 bytes long, so its data lies at the front and the much
    // longer b.txt fills the rest up to the end.
    RunOk({"gcab", "-cz", (dir / "t.cab").string(), "a.txt", "b.txt"}, dir / "src");
    std::string bytes = ReadFile(dir / "t.cab");
    // Changes a byte 40 places before the end, in data that belongs to b.txt and far behind that
    // of a.txt.
    bytes[bytes.size() - 40] ^= 0x55;
    WriteFile(dir / "t.cab", bytes);
    const auto r = Extract(dir / "t.cab", dir / "out");
    // Fatal because the lookups below use at(), which throws when a file never reported its end.
    ASSERT_EQ(r.ends.size(), 2u);
    EXPECT_TRUE(r.ends.at((dir / "out" / "a.txt").string()));
    EXPECT_FALSE(r.ends.at((dir / "out" / "b.txt").string()));
    EXPECT_EQ(ReadFile(dir / "out" / "a.txt"), "first file\n");
}

// Damage: each case fails cleanly with a numbered error and writes nothing
// outside the output folder.
TEST(UnCab, DamageTable) {
    REQUIRE_PEER("python3");
    REQUIRE_PEER("gcab");
    TempDir dir;
    const fs::path good = cabtest::GcabCabinet(dir.path(), true, "good.cab");
    const std::string g = ReadFile(good);
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        // True where the damage may show either as a failed file or as an error code; false where
        // no file can be reported at all, or none with a folder, so that an error code is
        // required.
        bool anyFileFails;
    };
    // Each entry writes its own damaged file at the path it gets. The 20 bytes of the header-only
    // case fall short of the 36 of the fixed header, so there are no entries to fail and only an
    // error code can tell.
    const Case cases[] = {
        {"truncated", [&](const fs::path& p) { WriteFile(p, g.substr(0, g.size() / 2)); }, true},
        {"header only", [&](const fs::path& p) { WriteFile(p, g.substr(0, 20)); }, false},
        {"bad checksum",
         [&](const fs::path& p) {
             cabtest::MakeStored(p.parent_path(), p.filename().string(), {{"x.txt", "some text"}});
             std::string b = ReadFile(p);
             // Turns the x of "text" into a y. Every length and offset stays right, so only the
             // checksum of the block can reveal it.
             b[b.size() - 2] ^= 1;
             WriteFile(p, b);
         },
         true},
        {"file of a missing folder",
         [&](const fs::path& p) {
             cabtest::MakeStored(p.parent_path(), p.filename().string(), {{"x.txt", "some text"}});
             std::string b = ReadFile(p);
             // iFolder of the one CFFILE (36 + 8 + 8).
             b[52] = 5;
             WriteFile(p, b);
         },
         false},
        {"lying size",
         [&](const fs::path& p) {
             cabtest::MakeStored(p.parent_path(), p.filename().string(), {{"x.txt", "some text"}});
             std::string b = ReadFile(p);
             // The file record starts at 36 + 8 = 44 with the unpacked size. Setting its two low
             // bytes raises the claim from 9 to 65535 bytes, far more than the folder holds.
             b[44] = char(0xFF);
             b[45] = char(0xFF);
             WriteFile(p, b);
         },
         true},
        {"folder offset past the end",
         [&](const fs::path& p) {
             cabtest::MakeStored(p.parent_path(), p.filename().string(), {{"x.txt", "some text"}});
             std::string b = ReadFile(p);
             // The folder record starts at 36 with the offset of its data. Its third byte adds
             // 0x7F0000, which points more than eight million bytes past the start of this tiny
             // file.
             b[36 + 2] = 0x7F;
             WriteFile(p, b);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir / "bad.cab";
        fs::remove(p);
        c.make(p);
        const fs::path out = dir / "out" / c.name;
        const auto r = Extract(p, out);
        const bool failed = std::any_of(r.ends.begin(), r.ends.end(), [](const auto& e) { return !e.second; });
        if (c.anyFileFails) EXPECT_TRUE(failed || !r.errors.empty());
        else EXPECT_FALSE(r.errors.empty());
        // Stated once more for every case: a run that reports neither a failed file nor an error
        // would have accepted the damage.
        EXPECT_FALSE(AllPassed(r) && r.errors.empty());
        // Walks the whole temporary directory after each case. A path is accepted when it begins
        // with the out or src folder or lies directly in the top folder, where the cabinets
        // themselves are.
        for (const auto& e : fs::recursive_directory_iterator(dir.path()))
            EXPECT_TRUE(e.path().string().rfind((dir / "out").string(), 0) == 0 || e.path().string().rfind((dir / "src").string(), 0) == 0 ||
                        e.path().parent_path() == dir.path())
                << e.path();
    }
}

TEST(UnCab, HostileNamesStayInsideTheOutputFolder) {
    REQUIRE_PEER("python3");
    TempDir dir;
    // The cabinet gets a folder of its own, so in the sweep at the end everything outside in and
    // out counts as a stray file.
    fs::create_directories(dir / "in");
    cabtest::MakeStored(dir / "in", "names.cab",
                        {{"..\\..\\escape1.txt", "one"}, {"/tmp/escape2.txt", "two"}, {"ok\\fine.txt", "three"},
                         {"a/../../escape3.txt", "four"}});
    const auto r = Extract(dir / "in" / "names.cab", dir / "out");
    EXPECT_FALSE(fs::exists(dir / "escape1.txt"));
    EXPECT_FALSE(fs::exists(dir / "escape3.txt"));
    EXPECT_FALSE(fs::exists(dir / "in" / "escape1.txt"));
    // The backslash in the stored name becomes a folder level. This entry stands between the
    // hostile ones, so it also shows that they don't stop the run.
    EXPECT_EQ(ReadFile(dir / "out" / "ok" / "fine.txt"), "three");
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        EXPECT_TRUE(e.path().string().rfind((dir / "out").string(), 0) == 0 ||
                    e.path().string().rfind((dir / "in").string(), 0) == 0)
            << e.path();
}

TEST(UnCab, HostileNextCabinetNames) {
    REQUIRE_PEER("python3");
    TempDir dir;
    // A set whose second cabinet names the first again: a loop is refused.
    fs::create_directories(dir / "loop");
    cabtest::MakeSet(dir / "loop", "a2.cab");
    {
        std::string b = ReadFile(dir / "loop" / "a2.cab");
        // Make a2 claim a successor too: a1 again.
        const std::string script = std::string(cabtest::kCabWriter) +
            "B=bytes(range(120)); C=b'c'*30\n"
            "open('a2.cab','wb').write(cab([(b'dir\\\\B.bin',120,100,0xFFFD,d,t,0x20),(b'C.txt',30,0,1,d,t,0x21)],"
            "[[(B[50:],220)],[(C,None)]],3,prev=(b'a1.cab',b'Disk1'),nxt=(b'A1.CAB',b'Disk1'),icab=1))\n";
        // Flags 3 give a2 both a predecessor and a successor. The successor is a1.cab in capitals,
        // so the loop is recognised only if names are compared without regard to case.
        RunOk({"python3", "-c", script}, dir / "loop");
    }
    const auto loop = Extract(dir / "loop" / "a1.cab", dir / "loop" / "out");
    // The single question is for a2; the step back to a1 is refused before the handler is asked.
    EXPECT_EQ(loop.asked.size(), 1u);
    EXPECT_FALSE(loop.errors.empty());
    // What was complete before the loop came to light stays on disk, including B.bin, which needed
    // both cabinets.
    EXPECT_EQ(ReadFile(dir / "loop" / "out" / "A.txt"), std::string(100, 'a'));
    EXPECT_EQ(ReadFile(dir / "loop" / "out" / "dir" / "B.bin").size(), 120u);

    // A name with folders is cut to its file-name part.
    fs::create_directories(dir / "set");
    // The stored name mixes both kinds of slash. Cutting at backslashes alone would leave
    // elsewhere/a2.cab, so the forward slash has to count as a separator too.
    cabtest::MakeSet(dir / "set", "..\\..\\elsewhere/a2.cab");
    const auto r = Extract(dir / "set" / "a1.cab", dir / "set" / "out");
    EXPECT_EQ(r.asked, std::vector<std::string>{(dir / "set" / "a2.cab").string()});
    EXPECT_TRUE(AllPassed(r));
}

}  // namespace

namespace {

TEST(UnCab, OutputThatCannotBeOpenedFailsThatFileOnly) {
    REQUIRE_PEER("python3");
    TempDir dir;
    cabtest::MakeStored(dir.path(), "two.cab", {{"x.txt", "ex"}, {"y.txt", "why"}});
    // A folder where x.txt would go.
    fs::create_directories(dir / "out" / "x.txt" / "inside");
    // The folder in the way isn't empty, so it can't simply be removed to make room for the file.
    const auto r = Extract(dir / "two.cab", dir / "out");
    EXPECT_FALSE(r.errors.empty());
    EXPECT_EQ(r.errors.front(), 25235);
    // The second file comes after the failure in the same cabinet, so its content shows that the
    // reader went on correctly past the data of x.txt.
    EXPECT_EQ(ReadFile(dir / "out" / "y.txt"), "why");
    EXPECT_TRUE(fs::is_directory(dir / "out" / "x.txt" / "inside"));
}

}  // namespace

namespace {

TEST(UnCab, SetOpenedAtItsSecondCabinetStartsFromTheFirst) {
    REQUIRE_PEER("python3");
    TempDir dir;
    cabtest::MakeSet(dir.path(), "a2.cab");
    // The caller hands over the second cabinet; the reader has to go back to the first through the
    // predecessor's name stored in a2. Otherwise A.txt and the start of B.bin would be lacking.
    const auto r = Extract(dir / "a2.cab", dir / "out");
    EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(r.errors);
    EXPECT_EQ(r.count, 3);
    EXPECT_TRUE(AllPassed(r));
    EXPECT_EQ(ReadFile(dir / "out" / "A.txt"), std::string(100, 'a'));
    EXPECT_EQ(ReadFile(dir / "out" / "dir" / "B.bin").size(), 120u);
    EXPECT_EQ(ReadFile(dir / "out" / "C.txt"), std::string(30, 'c'));

    // Without the first cabinet beside it: refused, nothing written.
    fs::create_directories(dir / "alone");
    fs::copy_file(dir / "a2.cab", dir / "alone" / "a2.cab");
    // C.txt lies whole in a2 and could be unpacked on its own, yet the run is refused entirely:
    // count 0 and no output folder, in both modes.
    for (Mode mode : {Mode::Files, Mode::Test}) {
        const auto alone = Extract(dir / "alone" / "a2.cab", dir / "alone" / "out", mode);
        EXPECT_EQ(alone.errors, std::vector<int>{25901});
        EXPECT_EQ(alone.count, 0);
        EXPECT_FALSE(fs::exists(dir / "alone" / "out"));
    }
}

TEST(UnCab, CabinetNamingItselfAsNextIsANumberedError) {
    REQUIRE_PEER("python3");
    TempDir dir;
    cabtest::MakeSet(dir.path(), "a1.cab");
    const auto r = Extract(dir / "a1.cab", dir / "out");
    // Unlike the lister, which ends its walk quietly at a cabinet naming itself, extraction
    // reports a broken chain. It does so without asking for the next cabinet.
    EXPECT_EQ(r.errors, std::vector<int>{errors::kBrokenChain});
    EXPECT_TRUE(r.asked.empty());
}

TEST(UnCab, FilesSharingTheirDataAreRefusedBeforeAnyByteIsWritten) {
    REQUIRE_PEER("python3");
    REQUIRE_PEER("cabextract");
    TempDir dir;
    // Three records over the same 4000 bytes of one folder, after a file
    // of its own; cabextract takes it as valid and writes every copy.
    const std::string script = std::string(cabtest::kCabWriter) +
        "D=bytes(range(250))*16; O=b'own\\n'\n"
        "fs=[(b'own.txt',4,0,0,d,t,0x20)]+[(b'copy%d.bin'%i,4000,4,0,d,t,0x20) for i in range(3)]\n"
        "open('bomb.cab','wb').write(cab(fs,[[(O+D,None)]],0))\n"
        "fs=[(b'own.txt',4,0,0,d,t,0x20),(b'a.bin',3000,4,0,d,t,0x20),(b'b.bin',1001,3003,0,d,t,0x20)]\n"
        "open('edge.cab','wb').write(cab(fs,[[(O+D,None)]],0))\n";
    // In edge.cab the overlap is a single byte: a.bin covers offsets 4 to 3003 and b.bin starts at
    // 3003, where 3004 would be the first free one. It ends exactly at the folder's 4004 bytes, so
    // only the overlap can be the ground for refusal.
    RunOk({"python3", "-c", script}, dir.path());
    ExpectPeerTests(dir / "bomb.cab");
    for (const char* name : {"bomb.cab", "edge.cab"}) {
        SCOPED_TRACE(name);
        for (Mode mode : {Mode::Files, Mode::Test}) {
            const fs::path out = dir / (std::string(name) + "-out");
            const auto r = Extract(dir / name, out, mode);
            EXPECT_EQ(r.errors, std::vector<int>{errors::kBadLocalOffset});
            EXPECT_EQ(r.count, 0);
            // No file even reached its end event, not even own.txt, whose data nobody shares. The
            // check therefore has to cover all records before the first one is unpacked.
            EXPECT_TRUE(r.ends.empty());
            EXPECT_FALSE(fs::exists(out));
        }
    }
}

}  // namespace

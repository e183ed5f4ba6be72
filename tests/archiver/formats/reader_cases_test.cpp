// Every archive reader through the same hostile cases, with archives that
// make_reader_cases.py writes once for the suite: a name climbing out of
// the output folder, an absolute name, an archive cut inside its data, an
// entry the reader refuses standing at the name of an existing file, and a
// volume set opened at a later volume.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "archiver/formats/ace/unace.h"
#include "archiver/formats/arc/unarc.h"
#include "archiver/formats/arj/unarj.h"
#include "archiver/formats/bh/unbh.h"
#include "archiver/formats/cab/uncab.h"
#include "archiver/formats/gzip/ungzip.h"
#include "archiver/formats/lha/unlha.h"
#include "archiver/formats/rar/unrar.h"
#include "archiver/formats/tar/untar.h"
#include "archiver/formats/text/uudecode.h"
#include "archiver/formats/zip/unzip.h"
#include "archiver/formats/zoo/unzoo.h"
#include "tests/support/reader_run.h"
#include "tests/support/test_support.h"

using namespace vornix;
using testsupport::ReaderOptions;
using testsupport::ReaderRun;
using testsupport::ReadFile;
namespace fs = std::filesystem;

namespace {

using Runner = std::function<ReaderRun(const fs::path& archive, const fs::path& out, const ReaderOptions& o)>;

template <class TReader>
Runner RunnerOf() {
    return [](const fs::path& archive, const fs::path& out, const ReaderOptions& o) {
        return testsupport::RunReader<TReader>(archive, out, o);
    };
}

struct ReaderCase {
    const char* format;  // the folder make_reader_cases.py writes
    const char* ext;
    Runner run;
    // Where the sound entry lands below the output folder.
    const char* output = "esc.txt";
    bool refuses = true;  // refused.EXT exists
    // A later volume of a set, below later/, and the file its set holds.
    const char* later = nullptr;
    const char* laterSource = nullptr;
    // The stored name is a name only: its folders never count (
    // the name of the file it was made from, and an output takes its last part).
    bool nameOnly = false;
};

std::ostream& operator<<(std::ostream& os, const ReaderCase& c) { return os << c.format; }

const std::vector<ReaderCase>& Cases() {
    static const std::vector<ReaderCase> cases{
        {"zip", "zip", RunnerOf<TUnZip>()},
        {"tar", "tar", RunnerOf<TUnTar>()},
        {"lha", "lzh", RunnerOf<TUnLha>()},
        {"gzip", "gz", RunnerOf<TUnGZip>(), "esc.txt", true, nullptr, nullptr, true},
        {"uu", "uue", RunnerOf<TUUDecode>(), "esc.txt", false},
        {"cab", "cab", RunnerOf<TUnCab>()},
        {"arc", "arc", RunnerOf<TUnArc>()},
        {"zoo", "zoo", RunnerOf<TUnZoo>()},
        {"ace", "ace", RunnerOf<TUnACE>(), "esc.txt", true, "set.c00", "../../data.bin"},
        {"bh", "bh", RunnerOf<TUnBh>()},
        {"rar", "rar", RunnerOf<TUnRar>(), "esc.txt", true, "vol5.part2.rar"},
        {"arj", "arj", RunnerOf<TUnARJ>(), "zz/esc.txt", true, "set.a01", "src/big.bin"},
    };
    return cases;
}

// The archives, written once for the whole suite.
class ReaderCases : public ::testing::TestWithParam<ReaderCase> {
protected:
    static void SetUpTestSuite() {
        cases_ = new testsupport::TempDir;
        ASSERT_TRUE(testsupport::HavePeer("python3")) << "peer tool missing: python3";
        ASSERT_TRUE(testsupport::HavePeer("arj")) << "peer tool missing: arj";
        const auto made = testsupport::Run({"python3",
                                            std::string(VORNIX_SOURCE_DIR) +
                                                "/tests/archiver/formats/make_reader_cases.py",
                                            cases_->path().string()});
        ASSERT_EQ(made.exitCode, 0) << made.output;
    }
    static void TearDownTestSuite() {
        delete cases_;
        cases_ = nullptr;
    }

    fs::path Archive(const std::string& name) const {
        return cases_->path() / GetParam().format / (name + "." + GetParam().ext);
    }
    std::string Data() const { return ReadFile(cases_->path() / "data.bin"); }
    ReaderRun Run(const fs::path& archive, ReaderOptions o = {}) const {
        const ReaderCase& c = GetParam();
        // Hand-made ARC and ZOO archives start at their first byte.
        if (std::string(c.format) == "arc" || std::string(c.format) == "zoo") o.archiveStart = 0;
        return c.run(archive, out(), o);
    }
    fs::path out() const { return work.path() / "out"; }

    // Every regular file below the work folder lies below the output folder.
    void ExpectNothingOutside() const {
        for (const auto& e : fs::recursive_directory_iterator(work.path())) {
            if (!e.is_regular_file()) continue;
            const fs::path rel = fs::relative(e.path(), out());
            EXPECT_FALSE(rel.empty() || *rel.begin() == "..") << "written outside: " << e.path();
        }
    }

    static testsupport::TempDir* cases_;
    testsupport::TempDir work;
};

testsupport::TempDir* ReaderCases::cases_ = nullptr;

TEST_P(ReaderCases, NameClimbingOutIsRefused) {
    const ReaderRun r = Run(Archive("traverse"));
    EXPECT_FALSE(fs::exists(work.path() / "esc.txt"));
    ExpectNothingOutside();
    if (GetParam().nameOnly) {
        // Its folders dropped, the name lands in the output folder.
        EXPECT_EQ(ReadFile(out() / "esc.txt"), Data());
        return;
    }
    // Refused, and said so: nothing of it was written anywhere.
    EXPECT_FALSE(r.errors.empty());
    EXPECT_EQ(r.count, 0);
    EXPECT_FALSE(fs::exists(out() / "esc.txt"));
}

TEST_P(ReaderCases, AbsoluteNameLandsInsideTheOutputFolder) {
    ASSERT_FALSE(fs::exists("/z/esc.txt"));
    const ReaderRun r = Run(Archive("absolute"));
    EXPECT_FALSE(fs::exists("/z/esc.txt"));
    ExpectNothingOutside();
    // The leading separator comes off: the entry is extracted below the
    // output folder, whole.
    EXPECT_TRUE(r.AllPassed()) << r.errors.size();
    EXPECT_EQ(ReadFile(out() / (GetParam().nameOnly ? "esc.txt" : "z/esc.txt")), Data());
}

TEST_P(ReaderCases, ArchiveCutInsideItsDataNeverPasses) {
    const ReaderRun sound = Run(Archive("sound"));
    ASSERT_TRUE(sound.AllPassed());
    ASSERT_EQ(ReadFile(out() / GetParam().output), Data());
    fs::remove_all(out());

    const ReaderRun r = Run(Archive("damaged"));
    EXPECT_FALSE(r.AllPassed());
    EXPECT_FALSE(r.errors.empty() && r.ends.empty()) << "damage went unreported";
    // What it decoded may stay for recovery, never as the whole file.
    if (fs::exists(out() / GetParam().output)) {
        EXPECT_NE(ReadFile(out() / GetParam().output), Data());
    }
    ExpectNothingOutside();
}

TEST_P(ReaderCases, RefusedEntryLeavesAnExistingFileUntouched) {
    if (!GetParam().refuses) return;  // the format has no methods to refuse
    const fs::path existing = out() / GetParam().output;
    fs::create_directories(existing.parent_path());
    testsupport::WriteFile(existing, "precious");
    const ReaderRun r = Run(Archive("refused"));
    EXPECT_EQ(ReadFile(existing), "precious");
    EXPECT_FALSE(r.AllPassed());
    EXPECT_FALSE(r.errors.empty() && r.ends.empty()) << "refusal went unreported";
    EXPECT_EQ(r.count, 0);
    // Nothing else appeared beside it.
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(out())) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
}

TEST_P(ReaderCases, LaterVolumeOpenedFirstLeavesNoFragment) {
    const ReaderCase& c = GetParam();
    if (!c.later) return;  // no volume sets
    const fs::path later = cases_->path() / c.format / "later";
    const ReaderRun r = Run(later / c.later, {.endsByFileName = true});
    ExpectNothingOutside();
    // Whatever was written is whole: read from the set's first volume, or
    // not written at all.
    if (!fs::exists(out())) return;
    for (const auto& e : fs::recursive_directory_iterator(out())) {
        if (!e.is_regular_file()) continue;
        SCOPED_TRACE(e.path().string());
        const auto end = r.ends.find(e.path().filename().string());
        EXPECT_TRUE(end != r.ends.end() && end->second) << "a file whose entry did not pass";
        if (c.laterSource) {
            EXPECT_EQ(ReadFile(e.path()), ReadFile(later / c.laterSource));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryReader, ReaderCases, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ReaderCase>& info) {
                             return std::string(info.param.format);
                         });

}  // namespace

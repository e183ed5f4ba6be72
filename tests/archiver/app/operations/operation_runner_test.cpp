// The operation runner with a sink of the test's own: extract, add, delete
// and test reach the sink, peers check what was written, and a run started
// from inside another run's progress event leaves both correct.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>

#include "archiver/app/language_texts.h"
#include "archiver/app/operations/operation_runner.h"
#include "archiver/engine/component/zip_common.h"
#include "tests/support/test_support.h"

using namespace vornix;
namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

// Records what it hears; starts `Nested` the first time an entry begins.
class TRecordingSink : public TOperationSink {
public:
    void RunBegin(TOperationRun&) override { ++begun; }
    void RunEnd(TOperationRun&) override { ++ended; }
    void Refused(TOperationRun&, const std::string& text) override { refused.push_back(text); }
    // The name is recorded before the nested callback runs, so entries keeps the order in which
    // entries began even when the callback starts another operation. The outer operation waits
    // inside this call until the callback returns.
    void EntryBegin(TOperationRun& run, const std::string& name, int32_t) override {
        entries.push_back(name);
        if (Nested) {
            // Moved to a local first, so the callable and its captures stay alive on the stack for
            // the whole call, whatever happens to the member meanwhile.
            auto nested = std::move(Nested);
            nested(run);
        }
    }
    // The sets ignore order and merge repeats. What the name holds depends on the operation: a
    // test run reports the stored name, such as a.txt, while an extraction reports the full path
    // of the written file.
    void EntryEnd(TOperationRun&, const std::string& name, bool ok) override { (ok ? passed : failed).insert(name); }
    void LogLine(TOperationRun&, const std::string& line, bool error) override {
        (error ? errorLines : lines).push_back(line);
    }

    // Receives the run whose event started it, so the callback can look at that run's record while
    // it is still in progress. Left empty by the tests that need no nesting.
    std::function<void(TOperationRun&)> Nested;
    int begun = 0, ended = 0;
    std::vector<std::string> refused, entries, lines, errorLines;
    std::set<std::string> passed, failed;
};

// Returns void because ASSERT_EQ leaves the function with a plain return. A failed assertion
// therefore ends only this helper, and the calling test goes on. Items are resolved against cwd,
// so "a.txt" is stored under that bare name and not with the path of the temporary folder.
void MakeZip(const fs::path& zip, const fs::path& cwd, const std::vector<std::string>& items) {
    std::vector<std::string> argv{"zip", "-q", zip.string()};
    argv.insert(argv.end(), items.begin(), items.end());
    const auto r = testsupport::Run(argv, cwd);
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

// Reads the names with unzip and not with the code under test, so a wrong archive cannot be hidden
// by an equally wrong reader. It returns a value, which rules out ASSERT here: after a failed
// EXPECT the output is still parsed.
std::set<std::string> Listed(const fs::path& zip) {
    const auto r = testsupport::Run({"unzip", "-Z1", zip.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::set<std::string> out;
    size_t start = 0;
    // For "a.txt\nb.txt\n" the first pass finds the break at 5 and keeps "a.txt", the second
    // starts at 6, finds 11 and keeps "b.txt"; start is then 12, the size, and the loop ends.
    while (start < r.output.size()) {
        const size_t nl = r.output.find('\n', start);
        // Without a last line break nl is npos. The count is then huge, substr cuts it to the rest
        // of the text, and the break below ends the loop before start could wrap round to 0.
        const std::string line = r.output.substr(start, nl - start);
        if (!line.empty()) out.insert(line);
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}

// GoogleTest builds a new fixture object for each test, so each has its own folder and no archive
// or extracted file carries over.
class OperationRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "src");
        // The three contents differ, so data written under the wrong name shows up when a file is
        // read back.
        testsupport::WriteFile(dir_ / "src/a.txt", "alpha");
        testsupport::WriteFile(dir_ / "src/b.txt", "bravo");
        testsupport::WriteFile(dir_ / "src/c.txt", "charlie");
    }
    TempDir dir_;
};

// The steps form one chain on the same archive: it holds {a, b} when extracted, {a, b, c} after
// the add and {a, c} after the delete, which is what the test run must then see. Moving a step
// changes what the later ones expect.
TEST_F(OperationRunnerTest, ExtractAddDeleteAndTestReachTheCallersSink) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("unzip");
    MakeZip(dir_ / "t.zip", dir_ / "src", {"a.txt", "b.txt"});
    TRecordingSink sink;
    TOperationRunner runner(sink);

    TExtractRequest extract;
    extract.Archive = (dir_ / "t.zip").string();
    extract.FileSpecs.Add("*");
    extract.Destination = (dir_ / "out").string();
    const TOperationRun& x = runner.Extract(extract);
    // The returned reference is read completely before the runner starts its next operation, so
    // nothing here depends on what a later run does to the record.
    EXPECT_FALSE(x.Outcome.Failed());
    EXPECT_EQ(x.Outcome.Entries(), 2);
    EXPECT_EQ(testsupport::ReadFile(dir_ / "out/a.txt"), "alpha");
    EXPECT_EQ(testsupport::ReadFile(dir_ / "out/b.txt"), "bravo");
    EXPECT_EQ(sink.passed.size(), 2u);
    // An ASSERT, because indexing and back() below are undefined on an empty vector.
    ASSERT_GE(sink.lines.size(), 4u);
    EXPECT_NE(sink.lines[0].find("t.zip"), std::string::npos) << sink.lines[0];
    EXPECT_NE(sink.lines.back().find("   OK"), std::string::npos) << sink.lines.back();

    TAddRequest add;
    add.Archive = (dir_ / "t.zip").string();
    // With this spec and sdNone the file given by its full path ends up stored as plain c.txt, as
    // the listing below confirms.
    add.FileSpecs.Add("|" + (dir_ / "src/c.txt").string());
    add.StoredDirNames = TStoredDirNames::sdNone;
    EXPECT_FALSE(runner.Add(add).Outcome.Failed());
    EXPECT_EQ(Listed(dir_ / "t.zip"), (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));

    TDeleteRequest del;
    del.Archive = (dir_ / "t.zip").string();
    del.Names.Add("b.txt");
    EXPECT_FALSE(runner.Delete(del).Outcome.Failed());
    EXPECT_EQ(Listed(dir_ / "t.zip"), (std::set<std::string>{"a.txt", "c.txt"}));
    // unzip reads every entry and compares its CRC, so exit code 0 shows that the add and the
    // delete left the data of the kept entries intact, not just their names.
    EXPECT_EQ(testsupport::Run({"unzip", "-tq", (dir_ / "t.zip").string()}).exitCode, 0);

    // The set still holds the paths reported by the extraction. Without the clear the exact
    // comparison below would fail.
    sink.passed.clear();
    TTestRequest test;
    test.Archive = (dir_ / "t.zip").string();
    const TOperationRun& t = runner.Test(test);
    EXPECT_FALSE(t.Outcome.Failed());
    EXPECT_EQ(sink.passed, (std::set<std::string>{"a.txt", "c.txt"}));
    // Both counters run over all four operations, so one missing or doubled end event makes them
    // differ.
    EXPECT_EQ(sink.begun, sink.ended);
    EXPECT_TRUE(sink.refused.empty());
}

TEST_F(OperationRunnerTest, FailuresAreTheRunsOwn) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("python3");
    MakeZip(dir_ / "good.zip", dir_ / "src", {"a.txt"});
    // A damaged entry: its stored bytes change after its CRC was written.
    auto r = testsupport::Run({"python3", "-c",
                               "import zipfile,sys\n"
                               "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                               "z.writestr('bad.txt',b'QQQQ')\n"
                               "z.close()\n"
                               "b=open(sys.argv[1],'rb').read().replace(b'QQQQ',b'QQQR')\n"
                               "open(sys.argv[1],'wb').write(b)\n",
                               (dir_ / "bad.zip").string()});
    // The script relies on ZipFile storing without compression by default: the payload is then
    // found literally in the file. The replacement has the same length, so sizes and offsets stay
    // right and only the CRC no longer matches.
    ASSERT_EQ(r.exitCode, 0) << r.output;
    struct Case {
        std::string archive;
        bool failed;
        bool refused;
    };
    // A damaged entry fails the run without a refusal, while a missing file and a folder named as
    // the archive are both refused and failed.
    const Case cases[] = {
        {"good.zip", false, false},
        {"bad.zip", true, false},
        {"missing.zip", true, true},
        {"src", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        TRecordingSink sink;
        TOperationRunner runner(sink);
        TExtractRequest request;
        request.Archive = (dir_ / c.archive).string();
        // A folder for each case, such as out-good.zip, keeps the files of one case away from the
        // next.
        request.Destination = (dir_ / ("out-" + c.archive)).string();
        const TOperationRun& run = runner.Extract(request);
        EXPECT_EQ(run.Outcome.Failed(), c.failed);
        EXPECT_EQ(!sink.refused.empty(), c.refused);
        // Refusals and error lines exclude each other. For bad.zip this gives true && !false, so
        // an error line is required; for missing.zip it gives true && !true, so none may appear.
        EXPECT_EQ(!sink.errorLines.empty(), c.failed && !c.refused);
    }
}

// A sink that starts a second operation inside the first one's event (as a
// window pumping its events lets a user do): both runs end as they should,
// each with its own outcome, and the first goes on after the second.
TEST_F(OperationRunnerTest, ARunStartedInsideAnotherRunsEventLeavesBothCorrect) {
    REQUIRE_PEER("zip");
    MakeZip(dir_ / "one.zip", dir_ / "src", {"a.txt", "b.txt"});
    MakeZip(dir_ / "two.zip", dir_ / "src", {"c.txt"});
    // Two sinks, so that an event sent to the wrong run shows up as a foreign name in one of the
    // passed sets.
    TRecordingSink outer;
    TRecordingSink inner;
    TOperationRunner first(outer);
    bool nestedRan = false;
    // Runs in the middle of first.Extract, when the first entry of one.zip begins. It captures
    // first by reference, which is why that runner is declared above.
    outer.Nested = [&](TOperationRun& run) {
        EXPECT_TRUE(TOperationRunner::AnyRunning());
        TOperationRunner second(inner);
        TExtractRequest request;
        request.Archive = (dir_ / "two.zip").string();
        request.Destination = (dir_ / "inner").string();
        const TOperationRun& nested = second.Extract(request);
        EXPECT_FALSE(nested.Outcome.Failed());
        EXPECT_EQ(nested.Outcome.Entries(), 1);
        // The first run's record is untouched by the second.
        EXPECT_EQ(run.Archive, (dir_ / "one.zip").string());
        // The entry in progress is already counted, though it has not ended: 1 here, 2 once the
        // run is over.
        EXPECT_EQ(run.Outcome.Entries(), 1);
        // The same runner does not take a second operation while it runs.
        EXPECT_THROW(first.Extract(request), std::exception);
        // The checks in this lambda count for nothing if it never runs; the flag lets the test
        // notice that.
        nestedRan = true;
    };
    TExtractRequest request;
    request.Archive = (dir_ / "one.zip").string();
    request.Destination = (dir_ / "outer").string();
    const TOperationRun& run = first.Extract(request);
    EXPECT_TRUE(nestedRan);
    EXPECT_FALSE(run.Outcome.Failed());
    EXPECT_EQ(run.Outcome.Entries(), 2);
    EXPECT_EQ(testsupport::ReadFile(dir_ / "outer/a.txt"), "alpha");
    EXPECT_EQ(testsupport::ReadFile(dir_ / "outer/b.txt"), "bravo");
    EXPECT_EQ(testsupport::ReadFile(dir_ / "inner/c.txt"), "charlie");
    // Exact sets: inner/c.txt must not have reached the outer sink, nor the outer files the inner
    // one.
    EXPECT_EQ(outer.passed, (std::set<std::string>{(dir_ / "outer/a.txt").string(), (dir_ / "outer/b.txt").string()}));
    EXPECT_EQ(inner.passed, (std::set<std::string>{(dir_ / "inner/c.txt").string()}));
    EXPECT_FALSE(TOperationRunner::AnyRunning());
}

}  // namespace

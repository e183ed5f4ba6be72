// The file watcher: each watch reports one change (another modification
// time to the nanosecond, another size, or the file gone) and ends. The
// tests look through Poll, what the watcher's timer runs, and through the
// event loop for the first look that Watch schedules.
#include "archiver/app/watcher/espiao.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <stdexcept>

#include "rtl/exceptions.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
using testsupport::TempDir;
namespace fs = std::filesystem;

struct Report {
    std::string file;
    int32_t date;
};

class WatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        spy.ArquivoModificado = [this](QObject* sender, const std::string& file, int32_t date) {
            EXPECT_EQ(sender, &spy);
            reports.push_back({file, date});
        };
    }
    // Sets the file's modification time to `sec`.`nsec`.
    static void Touch(const fs::path& p, time_t sec, long nsec) {
        struct timespec t[2] = {{sec, nsec}, {sec, nsec}};
        ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
    }
    void Settle() {
        for (int k = 0; k < 3; ++k) QCoreApplication::processEvents();
    }

    TEspiao spy;
    std::vector<Report> reports;
    TempDir tmp;
};

TEST_F(WatcherTest, AnUnchangedFileIsNeverReported) {
    const fs::path f = tmp / "a.txt";
    testsupport::WriteFile(f, "same");
    Touch(f, 1700000000, 123456789);
    spy.Watch(f.string(), 42);
    Settle();
    for (int k = 0; k < 200; ++k) spy.Poll();
    // Reading it changes nothing either.
    EXPECT_EQ(testsupport::ReadFile(f), "same");
    spy.Poll();
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(spy.Threads().size(), 1u);
}

TEST_F(WatcherTest, ARewriteWithinTheSameSecondAndSizeIsReportedOnce) {
    const fs::path f = tmp / "a.txt";
    testsupport::WriteFile(f, "1234");
    Touch(f, 1700000000, 100);
    spy.Watch(f.string(), 7);
    Settle();
    EXPECT_TRUE(reports.empty());
    testsupport::WriteFile(f, "abcd");
    Touch(f, 1700000000, 200);
    spy.Poll();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].file, f.string());
    EXPECT_EQ(reports[0].date, 7);
    EXPECT_TRUE(spy.Threads().empty());
    // The watch has ended: a second change needs a new watch.
    Touch(f, 1700000001, 0);
    spy.Poll();
    EXPECT_EQ(reports.size(), 1u);
    spy.Watch(f.string(), 8);
    Touch(f, 1700000002, 0);
    spy.Poll();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].date, 8);
}

TEST_F(WatcherTest, AnotherSizeWithTheSameTimeIsAChange) {
    const fs::path f = tmp / "a.txt";
    testsupport::WriteFile(f, "1234");
    Touch(f, 1700000000, 5);
    spy.Watch(f.string(), 1);
    testsupport::WriteFile(f, "12345");
    Touch(f, 1700000000, 5);
    spy.Poll();
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(WatcherTest, AMissingFileIsReportedAtOnce) {
    spy.Watch((tmp / "gone.txt").string(), 3);
    Settle();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].file, (tmp / "gone.txt").string());
    // A file that goes away while watched is a change too.
    const fs::path f = tmp / "b.txt";
    testsupport::WriteFile(f, "x");
    spy.Watch(f.string(), 4);
    Settle();
    EXPECT_EQ(reports.size(), 1u);
    fs::remove(f);
    spy.Poll();
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(WatcherTest, AnEmptyNameWatchesNothing) {
    spy.Watch("", 1);
    Settle();
    EXPECT_TRUE(spy.Threads().empty());
    EXPECT_TRUE(reports.empty());
}

TEST_F(WatcherTest, AHandlerThatThrowsStopsOnlyItsWatch) {
    const fs::path a = tmp / "a.txt", b = tmp / "b.txt", c = tmp / "c.txt";
    for (const fs::path& p : {a, b, c}) {
        testsupport::WriteFile(p, "x");
        Touch(p, 1700000000, 0);
    }
    int calls = 0;
    spy.ArquivoModificado = [&](QObject*, const std::string& file, int32_t) {
        ++calls;
        if (file == a.string()) throw rtl::Exception("refused");
        if (file == b.string()) throw std::runtime_error("refused too");
        reports.push_back({file, 0});
    };
    spy.Watch(a.string(), 1);
    spy.Watch(b.string(), 2);
    spy.Watch(c.string(), 3);
    Settle();
    for (const fs::path& p : {a, b}) Touch(p, 1700000000, 1);
    spy.Poll();
    EXPECT_EQ(calls, 2);
    ASSERT_EQ(spy.Threads().size(), 1u);
    EXPECT_EQ(spy.Threads()[0]->FileName, c.string());
    Touch(c, 1700000000, 1);
    spy.Poll();
    EXPECT_EQ(calls, 3);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].file, c.string());
}

TEST_F(WatcherTest, StopAllThenQuittingReportsNothing) {
    const fs::path f = tmp / "a.txt";
    testsupport::WriteFile(f, "x");
    spy.Watch(f.string(), 1);
    spy.Watch((tmp / "missing").string(), 2);
    spy.StopAll();
    EXPECT_TRUE(spy.Threads().empty());
    fs::remove(f);
    Settle();
    spy.Poll();
    EXPECT_TRUE(reports.empty());
    {
        // A watcher destroyed with a pending change reports nothing either.
        std::vector<Report> late;
        auto other = std::make_unique<TEspiao>();
        other->ArquivoModificado = [&](QObject*, const std::string& file, int32_t) { late.push_back({file, 0}); };
        other->Watch((tmp / "missing2").string(), 1);
        other.reset();
        Settle();
        EXPECT_TRUE(late.empty());
    }
}

TEST_F(WatcherTest, AHandlerMayWatchAgainAndStopAll) {
    const fs::path f = tmp / "a.txt";
    testsupport::WriteFile(f, "x");
    Touch(f, 1700000000, 0);
    int calls = 0;
    spy.ArquivoModificado = [&](QObject*, const std::string& file, int32_t date) {
        ++calls;
        // Pumping events here must not report the same change again.
        QCoreApplication::processEvents();
        spy.Poll();
        if (date == 1) spy.Watch(file, 2);
        else spy.StopAll();
    };
    spy.Watch(f.string(), 1);
    spy.Watch((tmp / "missing").string(), 1);
    Settle();
    // The missing file reported; its handler watched it again, which
    // reports at once and stops everything.
    Settle();
    spy.Poll();
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(spy.Threads().empty());
}

}  // namespace

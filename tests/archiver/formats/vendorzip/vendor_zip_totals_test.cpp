// The totals that close a zip run (event 12, and the last event 10): the
// sizes of every file the run wrote, however many there are, and the size
// of the finished zip.
#include <gtest/gtest.h>

#include "tests/archiver/formats/vendorzip/vendorzip_fixture.h"

namespace vornix::vendorzip {
namespace {

// Each test runs real zips and compares the reported totals with two independent facts: the byte
// counts handed to Put and the size of the archive on disk.
class VendorZipTotalsTest : public VendorZipFixture {
protected:
    std::string Arc() const { return (tmp / "a.zip").string(); }

    struct Totals {
        int events = 0;
        // The -1 start values tell an event that never came from a reported zero.
        Int64 size = -1, compressed = -1;
        Int64 lastRead = -1, lastWritten = -1;
        Word lastPercent = 0;
    };
    // One zip of `names` (under src) into a.zip, the totals it reported.
    Totals ZipAndCollect(const std::vector<std::string>& names, Integer level = 6) {
        // Defaults must come first: it sets level 6 and empties the file list, so it would undo
        // the two settings that follow.
        Defaults(Arc());
        XzSetCompressionLevel(handle, level);
        std::string lines;
        for (const std::string& n : names) lines += (src / n).string() + "\r\n";
        XzSetFilesToProcessA(handle, lines);
        Totals t;
        // The handler writes into the local t, so it has to be removed before this method returns.
        onEvent = [&t](Integer n, TXzEventRecord& r) {
            if (n == xz_event::kPreviewTotals) {
                ++t.events;
                t.size = static_cast<TXzPreviewTotals&>(r).TotalSize;
                t.compressed = static_cast<TXzPreviewTotals&>(r).TotalCompressed;
            } else if (n == xz_event::kGlobalStatus) {
                // Each progress report overwrites the one before, so t ends up with the last.
                const auto& g = static_cast<TXzGlobalStatus&>(r);
                t.lastRead = g.BytesRead;
                t.lastWritten = g.BytesWritten;
                t.lastPercent = g.Percent;
            }
        };
        EXPECT_EQ(XzZip(handle), xz::kSuccess);
        onEvent = nullptr;
        return t;
    }
};

TEST_F(VendorZipTotalsTest, ARunReportsTheSumOfEveryFileItWrote) {
    REQUIRE_PEER("unzip");
    Put("one.txt", testsupport::WordText(20000, 1));
    Put("two.txt", testsupport::WordText(30000, 2));
    Put("three.bin", testsupport::RandomBytes(12345, 3));
    Put("four.txt", std::string(777, 'x'));
    struct Case {
        std::vector<std::string> names;
        Integer level;
        Int64 size;
    };
    // The first two cases swap the order and the third uses level 0, yet each expects 20000 +
    // 30000 = 50000. The fourth adds files of other kinds: 50000 + 12345 + 777 = 63122.
    const std::vector<Case> cases = {
        {{"one.txt", "two.txt"}, 6, 50000},
        {{"two.txt", "one.txt"}, 6, 50000},
        {{"one.txt", "two.txt"}, 0, 50000},
        {{"one.txt", "two.txt", "three.bin", "four.txt"}, 9, 50000 + 12345 + 777},
        {{"four.txt"}, 1, 777},
    };
    for (const Case& c : cases) {
        // Without this the next case would update the previous archive instead of creating one,
        // and ZipAndCollect answers no replace questions.
        fs::remove(Arc());
        const Totals t = ZipAndCollect(c.names, c.level);
        EXPECT_EQ(t.events, 1);
        EXPECT_EQ(t.size, c.size) << c.names.size() << " files, level " << c.level;
        EXPECT_EQ(t.compressed, Int64(fs::file_size(Arc())));
        // The last progress report agrees with the totals.
        EXPECT_EQ(t.lastRead, c.size);
        EXPECT_EQ(t.lastWritten, t.compressed);
        EXPECT_EQ(t.lastPercent, 100);
        const auto r = Peer({"unzip", "-t", Arc()});
        EXPECT_EQ(r.exitCode, 0) << r.output;
    }
}

TEST_F(VendorZipTotalsTest, AnUpdateCountsTheFilesItWroteNotThoseItKept) {
    REQUIRE_PEER("python3");
    Put("one.txt", testsupport::WordText(20000, 1));
    Put("two.txt", testsupport::WordText(30000, 2));
    fs::remove(Arc());
    ASSERT_EQ(ZipAndCollect({"one.txt", "two.txt"}).size, 50000);

    // A new file and a changed one join the two entries already there.
    Put("three.txt", testsupport::WordText(10000, 4));
    // Both the content and the time differ from the first two.txt, which Put dated 1600000000, so
    // the entry is plainly a changed file.
    Put("two.txt", testsupport::WordText(31000, 5), 1700000000);
    onEvent = nullptr;
    Totals t;
    Defaults(Arc());
    XzSetFilesToProcessA(handle, (src / "three.txt").string() + "\r\n" + (src / "two.txt").string() + "\r\n");
    onEvent = [&](Integer n, TXzEventRecord& r) {
        if (n == xz_event::kReplaceFile) static_cast<TXzReplaceFile&>(r).Reply = 1;
        if (n == xz_event::kPreviewTotals) {
            t.size = static_cast<TXzPreviewTotals&>(r).TotalSize;
            t.compressed = static_cast<TXzPreviewTotals&>(r).TotalCompressed;
        }
    };
    ASSERT_EQ(XzZip(handle), xz::kSuccess);
    // The 20000 bytes of one.txt, kept from the first run, are left out: 10000 + 31000 = 41000.
    EXPECT_EQ(t.size, 10000 + 31000);
    // The compressed total still covers the whole archive, the kept entry included.
    EXPECT_EQ(t.compressed, Int64(fs::file_size(Arc())));
    const auto p = PythonNames(Arc());
    ASSERT_EQ(p.exitCode, 0) << p.output;
    for (const char* n : {"one.txt", "two.txt", "three.txt"}) EXPECT_NE(p.output.find(n), std::string::npos) << n;

    // The same file again, kept: nothing written, nothing counted.
    Defaults(Arc());
    XzSetFilesToProcessA(handle, (src / "three.txt").string());
    // Back to -1, or the 41000 of the previous run would remain if no event came.
    t = Totals{};
    onEvent = [&](Integer n, TXzEventRecord& r) {
        if (n == xz_event::kReplaceFile) static_cast<TXzReplaceFile&>(r).Reply = 0;
        if (n == xz_event::kPreviewTotals) t.size = static_cast<TXzPreviewTotals&>(r).TotalSize;
    };
    XzZip(handle);
    // Accepts both outcomes: -1 when no totals event came, 0 when one came with nothing written.
    EXPECT_LE(t.size, 0);
}

}  // namespace
}  // namespace vornix::vendorzip

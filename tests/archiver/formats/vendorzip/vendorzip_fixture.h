/*
 * Gives each test a live handle in a temporary folder, with input files under src. SetUp hooks the
 * handle's event callback to Receive, which appends to the event log and then calls onEvent, where
 * a test can inspect the record or write a reply into it. Defaults resets the settings and the
 * log, so a test calls it before an action and overrides single settings after it; Numbers, Count
 * and Of then query that action's events. The free functions run outside tools on the archives
 * produced.
 */
#pragma once
// A library handle whose receiver records every event (number, operation
// code at that moment, name, status) and answers from a script.
#include <gtest/gtest.h>
#include <utime.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archiver/formats/vendorzip/vendor_zip.h"
#include "tests/support/test_support.h"

namespace vornix::vendorzip {

namespace fs = std::filesystem;

// name and status keep their defaults for records that carry neither.
struct SeenEvent {
    Integer number = 0;
    Integer operation = 0;
    std::string name;
    Integer status = 0;
};

class VendorZipFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(XceedZipInitDLL());
        handle = XzCreateXceedZipA();
        src = tmp / "src";
        fs::create_directories(src);
        fs::create_directories(tmp / "temp");
        XzSetXceedZipWindow(handle, [this](Integer n, TXzEventRecord& r) { Receive(n, r); });
        Defaults((tmp / "a.zip").string());
    }
    void TearDown() override {
        // The callback captures this fixture, so the handle goes first and the library is shut
        // down only after it.
        XzDestroyXceedZip(handle);
        XceedZipShutdownDLL();
    }

    // What the program's binding sets before every action.
    void Defaults(const std::string& archive) {
        XzSetCompressionLevel(handle, 6);
        XzSetCompressionMethod(handle, 8);
        XzSetExtraHeaders(handle, 0);
        XzSetEncryptionPasswordA(handle, "");
        XzSetFilesToProcessA(handle, "");
        XzSetFilesToExcludeA(handle, "");
        XzSetPreservePaths(handle, 1);
        XzSetProcessSubfolders(handle, 1);
        XzSetUnzipToFolderA(handle, "");
        XzSetZipFilenameA(handle, archive);
        XzSetSpanMultipleDisks(handle, 1);
        XzSetSplitSize(handle, 0);
        XzSetExcludedFileAttributes(handle, 24);
        XzSetUseTempFile(handle, 1);
        XzSetTempFolderA(handle, (tmp / "temp").string());
        XzSetAbort(handle, 0);
        events.clear();
    }

    void Receive(Integer n, TXzEventRecord& r) {
        EXPECT_EQ(r.Handle, handle);
        SeenEvent s;
        s.number = n;
        // Read inside the callback, since the log is examined only after the action, when the
        // handle may report another operation.
        s.operation = XzGetCurrentOperation(handle);
        if (auto* e = dynamic_cast<TXzNameEvent*>(&r)) s.name = e->Name;
        if (auto* e = dynamic_cast<TXzListingEntry*>(&r)) s.name = e->Name;
        // The comma makes one statement, so both assignments depend on the cast.
        if (auto* e = dynamic_cast<TXzFileWarning*>(&r)) s.name = e->Name, s.status = e->Status;
        if (auto* e = dynamic_cast<TXzPassword*>(&r)) s.name = e->Name;
        if (auto* e = dynamic_cast<TXzReplaceFile*>(&r)) s.name = e->Name;
        if (auto* e = dynamic_cast<TXzInsertDisk*>(&r)) s.status = e->DiskNumber;
        events.push_back(s);
        // Called after the push, so a handler that looks at events finds the current one there.
        if (onEvent) onEvent(n, r);
    }

    void Put(const std::string& rel, const std::string& content, int64_t mtime = 1600000000) {
        const fs::path p = src / rel;
        fs::create_directories(p.parent_path());
        testsupport::WriteFile(p, content);
        // Sets access and modification time alike; a fixed date keeps the archives' timestamps
        // repeatable.
        struct utimbuf t {time_t(mtime), time_t(mtime)};
        ::utime(p.c_str(), &t);
    }

    std::vector<Integer> Numbers() const {
        std::vector<Integer> v;
        for (const auto& e : events) v.push_back(e.number);
        return v;
    }
    int Count(Integer n) const {
        int c = 0;
        for (const auto& e : events) c += e.number == n;
        return c;
    }
    std::vector<SeenEvent> Of(Integer n) const {
        std::vector<SeenEvent> v;
        for (const auto& e : events)
            if (e.number == n) v.push_back(e);
        return v;
    }

    testsupport::TempDir tmp;
    fs::path src;
    Integer handle = 0;
    std::vector<SeenEvent> events;
    std::function<void(Integer, TXzEventRecord&)> onEvent;
};

inline testsupport::RunResult Peer(const std::vector<std::string>& argv, const fs::path& cwd = {}) {
    return testsupport::Run(argv, cwd);
}

// zipfile.testzip() and the names, one per line.
inline testsupport::RunResult PythonNames(const std::string& archive, const std::string& password = {}) {
    // Exits with 2 on the first bad entry; a zip that zipfile cannot open raises and also ends
    // non-zero, so callers need only check exitCode.
    const std::string script = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
if len(sys.argv) > 2 and sys.argv[2]: z.setpassword(sys.argv[2].encode())
bad = z.testzip()
if bad: print("BAD", bad); sys.exit(2)
for i in z.infolist(): print(i.filename, i.compress_type, i.flag_bits & 1)
)";
    return Peer({"python3", "-c", script, archive, password});
}

}  // namespace vornix::vendorzip

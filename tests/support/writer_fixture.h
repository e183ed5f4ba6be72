#pragma once
// What the archive-writer suites start from: a source tree and a temp
// folder in a fresh folder, files with a fixed date, errors collected by
// number, and an archive's bytes read back through a format's own walker.
#include <gtest/gtest.h>
#include <utime.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archiver/engine/streams/stream32.h"
#include "archiver/engine/writer/writer_base.h"
#include "tests/support/test_support.h"

namespace testsupport {

template <class TWriter>
class WriterFixture : public ::testing::Test {
protected:
    // The archive's file name in the test folder ("a.lzh").
    virtual std::string ArchiveName() const = 0;

    void SetUp() override {
        src = dir.path() / "src";
        std::filesystem::create_directories(src);
        std::filesystem::create_directories(dir.path() / "temp");
        arc = (dir.path() / ArchiveName()).string();
    }

    // A source file with a known modification time, so dates compare.
    void Put(const std::string& rel, const std::string& content, int64_t mtime = 1600000000) {
        const std::filesystem::path p = src / rel;
        std::filesystem::create_directories(p.parent_path());
        WriteFile(p, content);
        struct utimbuf t {time_t(mtime), time_t(mtime)};
        ::utime(p.c_str(), &t);
    }

    // Temp folder under the test folder, errors collected; an entry that
    // is there already is replaced, a duplicate name never renamed.
    void Prepare(TWriter& z) {
        z.SetTempDir((dir.path() / "temp").string());
        z.OnError = [this](rtl::TObject*, const std::string&, const std::string&, const std::string&, int code) {
            codes.push_back(code);
        };
        z.OnReplaceFile = [](rtl::TObject*, vornix::String&, const vornix::String&, rtl::TDateTime, rtl::TDateTime,
                             vornix::Int64, vornix::Int64, vornix::Integer, vornix::Integer,
                             bool& replace) { replace = true; };
        z.OnRenameDupeFile = [](rtl::TObject*, const vornix::String&, vornix::String&, bool& rename) {
            rename = false;
        };
    }

    vornix::Integer Go(TWriter& z, vornix::TSwitch sw, const std::vector<std::string>& spec,
                       const std::string& archive = {}) {
        z.SetArchiveFile(archive.empty() ? arc : archive);
        z.Switch = sw;
        z.FileSpec.Clear();
        for (const auto& s : spec) z.FileSpec.Add(s);
        return z.Compress();
    }

    bool Reported(int code) const { return std::find(codes.begin(), codes.end(), code) != codes.end(); }

    TempDir dir;
    std::filesystem::path src;
    std::string arc;
    std::vector<int> codes;
};

// Random access to an archive held in memory, for a format's header walker.
inline vornix::TReadAt BytesReadAt(const std::string& b) {
    return [&b](int64_t pos, void* buf, int64_t count) -> int64_t {
        if (pos < 0 || pos >= int64_t(b.size())) return 0;
        const int64_t n = std::min<int64_t>(count, int64_t(b.size()) - pos);
        std::memcpy(buf, b.data() + pos, size_t(n));
        return n;
    };
}

}  // namespace testsupport

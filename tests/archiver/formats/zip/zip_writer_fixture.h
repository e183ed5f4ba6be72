#pragma once
// What every zip-writer suite starts from: a source tree and a temp folder in
// a fresh directory, files with a fixed date, errors collected by number.
#include <gtest/gtest.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "archiver/formats/zip/zip_writer.h"
#include "tests/support/test_support.h"

namespace vornix {

class ZipWriterFixture : public ::testing::Test {
protected:
    void SetUp() override {
        src = tmp / "src";
        std::filesystem::create_directories(src);
        std::filesystem::create_directories(tmp / "temp");
        arc = (tmp / "a.zip").string();
    }

    // A source file with a known modification time, so dates compare.
    void Put(const std::string& rel, const std::string& content, int64_t mtime = 1600000000) {
        const std::filesystem::path p = src / rel;
        std::filesystem::create_directories(p.parent_path());
        testsupport::WriteFile(p, content);
        struct utimbuf t {time_t(mtime), time_t(mtime)};
        ::utime(p.c_str(), &t);
    }

    // Temp folder under the test directory; every error's number and
    // extended message kept.
    void CollectErrors(TZipBase& z) {
        z.SetTempDir((tmp / "temp").string());
        z.OnError = [this](rtl::TObject*, const std::string&, const std::string& ext, const std::string&, int code) {
            codes.push_back(code);
            exts.push_back(ext);
        };
    }

    Integer Run(TZipBase& z, TSwitch sw, const std::vector<std::string>& spec, const std::string& archive = {}) {
        z.SetArchiveFile(archive.empty() ? arc : archive);
        z.Switch = sw;
        z.FileSpec.Clear();
        for (const auto& s : spec) z.FileSpec.Add(s);
        return z.Compress();
    }

    bool Reported(int code) const { return std::find(codes.begin(), codes.end(), code) != codes.end(); }

    testsupport::TempDir tmp;
    std::filesystem::path src;
    std::string arc;
    std::vector<int> codes;
    std::vector<std::string> exts;
};

}  // namespace vornix

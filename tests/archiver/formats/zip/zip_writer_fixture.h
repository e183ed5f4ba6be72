#pragma once
// What every zip-writer suite starts from: the writer fixture, with the
// extended message of every error kept beside its number.
#include <gtest/gtest.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "archiver/formats/zip/zip_writer.h"
#include "tests/support/test_support.h"
#include "tests/support/writer_fixture.h"

namespace vornix {

class ZipWriterFixture : public testsupport::WriterFixture<TZipBase> {
protected:
    std::string ArchiveName() const override { return "a.zip"; }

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
        return Go(z, sw, spec, archive);
    }

    testsupport::TempDir& tmp = dir;
    std::vector<std::string> exts;
};

}  // namespace vornix

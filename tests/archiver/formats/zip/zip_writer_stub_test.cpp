// Zip archives that carry bytes in front of their first entry - a shell
// script or unzipsfx in front, with offsets adjusted by `zip -A` or not -
// keep those bytes through an add and a delete: they are the program that
// makes the archive self-extracting on Linux.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archiver/formats/zip/zip_writer.h"
#include "tests/archiver/formats/zip/zip_writer_fixture.h"
#include "tests/support/test_support.h"

namespace vornix {
namespace {

namespace fs = std::filesystem;

class ZipStubTest : public ZipWriterFixture {
protected:
    // A zip of a.txt made by Info-ZIP, with `stub` in front; `adjust`
    // runs `zip -A` so the offsets count the stub.
    void MakeArchive(const std::string& stub, bool adjust) {
        Put("a.txt", "first entry\n");
        Put("b.txt", std::string(5000, 'b'));
        const fs::path plain = tmp / "plain.zip";
        const auto z = testsupport::Run({"zip", "-q", "-X", plain.string(), "a.txt"}, src);
        ASSERT_EQ(z.exitCode, 0) << z.output;
        testsupport::WriteFile(arc, stub + testsupport::ReadFile(plain));
        if (adjust) {
            const auto a = testsupport::Run({"zip", "-qA", arc});
            ASSERT_EQ(a.exitCode, 0) << a.output;
        }
    }

    void Prepare(TZip& z) {
        CollectErrors(z);
        z.OnReplaceFile = [](rtl::TObject*, String&, const String&, rtl::TDateTime, rtl::TDateTime, Int64, Int64,
                             Integer, Integer, bool& replace) { replace = true; };
    }

    void ExpectStubAndEntries(const std::string& stub, const std::string& names) {
        const std::string bytes = testsupport::ReadFile(arc);
        ASSERT_GE(bytes.size(), stub.size());
        EXPECT_EQ(bytes.substr(0, stub.size()), stub);
        const auto t = testsupport::Run({"unzip", "-t", arc});
        EXPECT_EQ(t.exitCode, 0) << t.output;
        EXPECT_EQ(t.output.find("extra bytes"), std::string::npos) << t.output;
        const auto l = testsupport::Run({"python3", "-c",
                                         "import sys,zipfile\n"
                                         "z=zipfile.ZipFile(sys.argv[1])\n"
                                         "assert z.testzip() is None\n"
                                         "print(','.join(sorted(z.namelist())))",
                                         arc});
        ASSERT_EQ(l.exitCode, 0) << l.output;
        EXPECT_EQ(l.output, names + "\n");
    }
};

TEST_F(ZipStubTest, ScriptStubSurvivesAddAndDelete) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("unzip");
    REQUIRE_PEER("python3");
    const std::string stub = "#!/bin/sh\necho a self-extracting script\nexit 0\n";
    for (bool adjust : {false, true}) {
        SCOPED_TRACE(adjust ? "offsets adjusted" : "offsets relative to the zip");
        MakeArchive(stub, adjust);
        TZip z;
        Prepare(z);
        ASSERT_EQ(Run(z, TSwitch::swAdd, {(src / "b.txt").string()}), 1);
        ExpectStubAndEntries(stub, "a.txt,b.txt");
        TZip d;
        Prepare(d);
        Run(d, TSwitch::swDelete, {"a.txt"});
        ExpectStubAndEntries(stub, "b.txt");
        EXPECT_TRUE(codes.empty());
    }
}

TEST_F(ZipStubTest, UnzipsfxSelfExtractorStillRunsAfterAnAdd) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("unzip");
    REQUIRE_PEER("unzipsfx");
    REQUIRE_PEER("python3");
    const auto which = testsupport::Run({"sh", "-c", "command -v unzipsfx"});
    ASSERT_EQ(which.exitCode, 0);
    std::string path = which.output;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    const std::string stub = testsupport::ReadFile(path);
    ASSERT_GT(stub.size(), 1000u);
    MakeArchive(stub, true);
    TZip z;
    Prepare(z);
    ASSERT_EQ(Run(z, TSwitch::swAdd, {(src / "b.txt").string()}), 1);
    ExpectStubAndEntries(stub, "a.txt,b.txt");
    // The self-extractor tests its own archive.
    fs::permissions(arc, fs::perms::owner_exec, fs::perm_options::add);
    const auto run = testsupport::Run({arc, "-t"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

}  // namespace
}  // namespace vornix

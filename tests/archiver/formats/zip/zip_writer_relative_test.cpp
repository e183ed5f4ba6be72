// An archive name without a folder part means the current folder, as every
// command-line archiver takes it (the workbench passes what the user typed).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "archiver/formats/zip/zip_writer.h"
#include "tests/archiver/formats/zip/zip_writer_fixture.h"
#include "tests/support/test_support.h"

namespace vornix {
namespace {

class ZipRelativeName : public ZipWriterFixture {};

TEST_F(ZipRelativeName, BareNameIsCreatedInTheCurrentFolder) {
    REQUIRE_PEER("unzip");
    Put("a.txt", "relative");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::create_directories(tmp / "cwd");
    std::filesystem::current_path(tmp / "cwd");
    Integer added = 0;
    {
        TZip z;
        CollectErrors(z);
        added = Run(z, TSwitch::swAdd, {(src / "*").string()}, "a.zip");
    }
    // A second run updates the same archive through the same bare name.
    Put("b.txt", "second");
    Integer second = 0;
    {
        TZip z;
        CollectErrors(z);
        z.OnReplaceFile = [](rtl::TObject*, String&, const String&, rtl::TDateTime, rtl::TDateTime, Int64, Int64,
                             Integer, Integer, bool& replace) { replace = true; };
        z.OnRenameDupeFile = [](rtl::TObject*, const String&, String&, bool& rename) { rename = false; };
        second = Run(z, TSwitch::swAdd, {(src / "b.txt").string()}, "a.zip");
    }
    std::filesystem::current_path(before);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(second, 1);
    EXPECT_TRUE(codes.empty()) << testing::PrintToString(codes);
    ASSERT_TRUE(std::filesystem::exists(tmp / "cwd" / "a.zip"));
    const auto r = testsupport::Run({"unzip", "-tqq", (tmp / "cwd" / "a.zip").string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const auto l = testsupport::Run({"unzip", "-Z1", (tmp / "cwd" / "a.zip").string()});
    EXPECT_NE(l.output.find("a.txt"), std::string::npos) << l.output;
    EXPECT_NE(l.output.find("b.txt"), std::string::npos) << l.output;
}

}  // namespace
}  // namespace vornix

// TUnRar and data beyond the declared size: a stored RAR 4 entry whose
// header declares the first 1000 of its 5120 bytes (with their CRC), built
// with make_rar.py's block layouts. The library hands over all 5120 bytes;
// ours writes none past the declared size and fails the entry with 25116.
#include <gtest/gtest.h>

#include <map>

#include "archiver/formats/rar/unrar.h"
#include "tests/support/test_support.h"

using namespace vornix;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

TEST(UnRarDeclaredSize, DataBeyondTheDeclaredSizeFails) {
    TempDir dir;
    const fs::path rar = dir / "r.rar";
    const std::string script =
        "import sys\n"
        "sys.path.insert(0, sys.argv[1])\n"
        "from make_rar import *\n"
        "d = bytes(range(256)) * 20\n"
        "open(sys.argv[2], 'wb').write(RAR4_MARK + rar4_archive_header()\n"
        "    + rar4_file(b'x.bin', d, unpacked=1000, crc_value=crc(d[:1000])) + rar4_end())\n";
    const auto made = testsupport::Run(
        {"python3", "-c", script, (fs::path(VORNIX_SOURCE_DIR) / "tests/archiver/formats/rar").string(), rar.string()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    for (bool test : {false, true}) {
        SCOPED_TRACE(test);
        TUnRar z;
        std::vector<int> errors;
        std::map<std::string, bool> ends;
        z.SetArchiveFile(rar.string());
        z.SetExtractDir((dir / "out").string() + "/");
        z.FileSpec.Add("*");
        z.OnError = [&](rtl::TObject*, const String&, const String&, const String&, Integer code) {
            errors.push_back(code);
        };
        z.OnEnd = [&](rtl::TObject*, const String& name, bool pass) { ends[name] = pass; };
        if (test) z.Test();
        else z.Extract();
        EXPECT_EQ(errors, std::vector<int>{25116});
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_FALSE(ends.begin()->second);
        if (fs::exists(dir / "out" / "x.bin")) {
            EXPECT_LE(fs::file_size(dir / "out" / "x.bin"), 1000u);
        }
    }
}

}  // namespace

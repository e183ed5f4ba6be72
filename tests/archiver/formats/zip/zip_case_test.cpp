// Files whose names differ only in case are different files on Linux: the
// writer stores each of them, and a refresh replaces each entry by its own
// file. unzip and python's zipfile are the oracles.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "archiver/formats/zip/zip_writer.h"
#include "tests/archiver/formats/zip/zip_writer_fixture.h"
#include "tests/support/test_support.h"

namespace vornix {
namespace {

class ZipCaseTest : public ZipWriterFixture {
protected:
    void Prepare(TZip& z) {
        CollectErrors(z);
        z.OnReplaceFile = [](rtl::TObject*, String&, const String&, rtl::TDateTime, rtl::TDateTime, Int64, Int64,
                             Integer, Integer, bool& replace) { replace = true; };
        z.OnRenameDupeFile = [](rtl::TObject*, const String&, String&, bool& rename) { rename = false; };
    }

    // name -> content of every entry, as python's zipfile reads them.
    std::vector<std::pair<std::string, std::string>> PythonEntries() {
        const auto r = testsupport::Run({"python3", "-c",
                                         "import sys, zipfile\n"
                                         "z = zipfile.ZipFile(sys.argv[1])\n"
                                         "assert z.testzip() is None\n"
                                         "for n in sorted(z.namelist()): print(n + '=' + z.read(n).decode())\n",
                                         arc});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        std::vector<std::pair<std::string, std::string>> v;
        std::istringstream in(r.output);
        for (std::string line; std::getline(in, line);) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos) v.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        }
        return v;
    }

    std::vector<std::string> UnzipNames() {
        const auto r = testsupport::Run({"unzip", "-Z1", arc});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        std::vector<std::string> v;
        std::istringstream in(r.output);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) v.push_back(line);
        std::sort(v.begin(), v.end());
        return v;
    }

    Integer Go(TSwitch sw, const std::vector<std::string>& spec) {
        TZip z;
        Prepare(z);
        return Run(z, sw, spec);
    }
};

TEST_F(ZipCaseTest, NamesDifferingInCaseAreAllStoredAndRefreshedByTheirOwnFile) {
    REQUIRE_PEER("unzip");
    REQUIRE_PEER("python3");
    const std::vector<std::string> names{"FAQ.html", "Index.html", "faq.html", "index.html"};
    for (const auto& n : names) Put(n, "first " + n);
    ASSERT_EQ(Go(TSwitch::swAdd, {(src / "*").string()}), 4);
    EXPECT_TRUE(codes.empty()) << testing::PrintToString(codes);

    const auto stored = UnzipNames();
    ASSERT_EQ(stored.size(), 4u);
    auto entries = PythonEntries();
    ASSERT_EQ(entries.size(), 4u);
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].first, stored[i]);
        const std::string file = entries[i].first.substr(entries[i].first.rfind('/') + 1);
        EXPECT_EQ(entries[i].second, "first " + file);
    }

    // Each file changes (newer, another size); a refresh replaces each entry
    // by its own file, not by the first of its name ignoring case.
    for (const auto& n : names) Put(n, "second, longer " + n, 1700000000);
    EXPECT_EQ(Go(TSwitch::swRefresh, {(src / "*").string()}), 4);
    entries = PythonEntries();
    ASSERT_EQ(entries.size(), 4u);
    for (const auto& [name, content] : entries) {
        const std::string file = name.substr(name.rfind('/') + 1);
        EXPECT_EQ(content, "second, longer " + file);
    }
}

TEST_F(ZipCaseTest, WindowsEntryIsRefreshedOnlyByTheFileOfItsExactName) {
    REQUIRE_PEER("unzip");
    REQUIRE_PEER("python3");
    Put("README", "old readme");
    ASSERT_EQ(Go(TSwitch::swAdd, {(src / "*").string()}), 1);
    const auto stored = UnzipNames();
    ASSERT_EQ(stored.size(), 1u);
    // Rewritten as a Windows tool would have left it: same name, DOS host.
    testsupport::Run({"python3", "-c",
                      "import sys, zipfile\n"
                      "src = zipfile.ZipFile(sys.argv[1]).read(sys.argv[2])\n"
                      "i = zipfile.ZipInfo(sys.argv[2], (2000, 1, 1, 0, 0, 0)); i.create_system = 0\n"
                      "with zipfile.ZipFile(sys.argv[1], 'w') as z: z.writestr(i, src)\n",
                      arc, stored[0]});
    std::filesystem::remove(src / "README");

    // Only "readme" on disk: another file, which the refresh adds beside the
    // entry; the entry stays as it was.
    Put("readme", "lower-case readme, newer", 1700000000);
    EXPECT_EQ(Go(TSwitch::swRefresh, {(src / "*").string()}), 1);
    const std::string folder = stored[0].substr(0, stored[0].size() - 6);
    using Entries = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(PythonEntries(), (Entries{{folder + "README", "old readme"}, {folder + "readme", "lower-case readme, newer"}}));

    // "README" itself refreshes it, and only it.
    Put("README", "new readme", 1700000000);
    EXPECT_EQ(Go(TSwitch::swRefresh, {(src / "*").string()}), 1);
    EXPECT_EQ(PythonEntries(), (Entries{{folder + "README", "new readme"}, {folder + "readme", "lower-case readme, newer"}}));
}

}  // namespace
}  // namespace vornix

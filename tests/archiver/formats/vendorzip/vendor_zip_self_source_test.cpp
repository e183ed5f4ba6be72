// The library's zip action never takes the zip it writes as a source, also
// when it works on a bare copy of a zip with a stub in front; a different
// file of the zip's name in a subfolder is still added; the preview lists
// and counts what a run would add, the zip left out.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "tests/archiver/formats/vendorzip/vendorzip_fixture.h"

namespace vornix::vendorzip {
namespace {

// unzip -l: stored name -> size.
std::map<std::string, int64_t> UnzipList(const fs::path& a) {
    const auto r = Peer({"unzip", "-l", a.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::map<std::string, int64_t> out;
    const std::regex line(R"(^\s*(\d+)\s+\d+-\d+-\d+\s+\d+:\d+\s+(.+)$)");
    std::istringstream in(r.output);
    std::string text;
    while (std::getline(in, text)) {
        std::smatch m;
        if (std::regex_match(text, m, line)) out[m[2].str()] = std::stoll(m[1].str());
    }
    return out;
}

class VendorZipSelfSource : public VendorZipFixture {
protected:
    // src/one.txt, src/sub/two.txt and src/sub/<zip name>, a different file.
    void Tree(const std::string& zipName) {
        Put("one.txt", testsupport::WordText(2500, 3));
        Put("sub/two.txt", testsupport::WordText(900, 4));
        Put("sub/" + zipName, "only the name is the same\n");
    }
    // The folder's three files and nothing of the zip's own name but the
    // one in sub.
    void ExpectFolderOnly(const fs::path& zip, const std::string& zipName, size_t others = 0) {
        const auto l = UnzipList(zip);
        std::map<std::string, int64_t> tail;  // by the last two name parts
        for (const auto& [name, size] : l) {
            const fs::path p(name);
            if (p.filename() == zipName) {
                EXPECT_EQ(p.parent_path().filename(), "sub") << name;
            }
            EXPECT_EQ(p.filename().string().find(".tmp"), std::string::npos) << name;
            tail[(p.parent_path().filename() / p.filename()).string()] = size;
        }
        EXPECT_EQ(l.size(), 3u + others);
        EXPECT_EQ(tail["src/one.txt"], int64_t(fs::file_size(src / "one.txt")));
        EXPECT_EQ(tail["sub/two.txt"], int64_t(fs::file_size(src / "sub" / "two.txt")));
        EXPECT_EQ(tail["sub/" + zipName], int64_t(fs::file_size(src / "sub" / zipName)));
    }
};

}  // namespace

TEST_F(VendorZipSelfSource, ZipInsideTheFolderIsLeftOut) {
    REQUIRE_PEER("unzip");
    Tree("a.zip");
    const fs::path zip = src / "a.zip";
    // A new zip beside the files, then the folder, with one more file,
    // added to it again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) Put("three.txt", "one more");
        Defaults(zip.string());
        XzSetFilesToProcessA(handle, (src / "*").string());
        ASSERT_EQ(XzZip(handle), xz::kSuccess);
        ExpectFolderOnly(zip, "a.zip", size_t(round));
    }
}

TEST_F(VendorZipSelfSource, ZipWithAStubWorkedOnThroughACopyIsLeftOut) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("unzip");
    Tree("sfx.zip");
    // The stubbed zip is rewritten through a bare copy beside it, in the
    // very folder being added.
    const fs::path plain = tmp / "plain.zip";
    ASSERT_EQ(Peer({"zip", "-q", plain.string(), "one.txt"}, src).exitCode, 0);
    const std::string stub = testsupport::RandomBytes(3000, 9);
    const fs::path zip = src / "sfx.zip";
    testsupport::WriteFile(zip, stub + testsupport::ReadFile(plain));
    ASSERT_EQ(Peer({"zip", "-A", zip.string()}).exitCode, 0);

    Defaults(zip.string());
    XzSetFilesToProcessA(handle, (src / "*").string());
    ASSERT_EQ(XzZip(handle), xz::kSuccess);
    EXPECT_TRUE(testsupport::ReadFile(zip).substr(0, stub.size()) == stub);
    const auto l = UnzipList(zip);
    // The entry of zip's own run and the folder's three files.
    EXPECT_EQ(l.count("one.txt"), 1u);
    std::map<std::string, int64_t> rest = l;
    rest.erase("one.txt");
    for (const auto& [name, size] : rest) {
        const fs::path p(name);
        if (p.filename() == "sfx.zip") {
            EXPECT_EQ(p.parent_path().filename(), "sub") << name;
            EXPECT_EQ(size, int64_t(fs::file_size(src / "sub" / "sfx.zip")));
        }
    }
    EXPECT_EQ(rest.size(), 3u);
    // Nothing of the copies is left behind.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(src)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"one.txt", "sub", "sfx.zip"}));
}

TEST_F(VendorZipSelfSource, PreviewLeavesTheZipOut) {
    Tree("a.zip");
    testsupport::WriteFile(src / "a.zip", "stands for the zip to be written");
    // The zip's name spelt another way than the folder of the files to process.
    Defaults((src / "." / "a.zip").string());
    XzSetFilesToProcessA(handle, (src / "*").string());
    Int64 total = -1;
    onEvent = [&](Integer n, TXzEventRecord& r) {
        if (n == xz_event::kPreviewTotals) total = static_cast<TXzPreviewTotals&>(r).TotalSize;
    };
    ASSERT_EQ(XzPreviewFiles(handle), xz::kSuccess);
    std::set<std::string> listed;
    for (const auto& e : Of(xz_event::kListingEntry)) listed.insert(e.name);
    EXPECT_EQ(listed, (std::set<std::string>{(src / "one.txt").string(), (src / "sub" / "two.txt").string(),
                                             (src / "sub" / "a.zip").string()}));
    EXPECT_EQ(total, Int64(fs::file_size(src / "one.txt") + fs::file_size(src / "sub" / "two.txt") +
                           fs::file_size(src / "sub" / "a.zip")));
}

}  // namespace vornix::vendorzip

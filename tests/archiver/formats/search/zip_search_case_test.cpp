// Names on Linux are case-sensitive: a folder may hold both a.zip and A.ZIP.
// A search handed one of them searches that file alone, and a search by a
// mask, which ignores case, still searches each file once. zip makes the
// archives.
#include <algorithm>
#include <memory>
#include <utility>

#include "archiver/formats/search/turbo_search.h"
#include "search_fixtures.h"

namespace {

using namespace searchtest;
using testsupport::TempDir;

using Hit = std::pair<std::string, std::string>;  // archive's file name, member

struct Hits {
    std::vector<std::string> files;  // OnMatchInFile
    std::vector<Hit> members;        // OnMatch, under the file it came from
    std::vector<Integer> errors;
};

void Hook(TZipSearch& s, Hits& h) {
    s.OnMatchInFile = [&h](rtl::TObject*, const String& file) { h.files.push_back(LastPart(file)); };
    s.OnMatch = [&h, &s](rtl::TObject*, const String& member, Int64) {
        h.members.emplace_back(LastPart(s.GetArchiveFile()), member);
    };
    s.OnError = [&h](rtl::TObject*, const String&, const String&, const String&, Integer code) {
        h.errors.push_back(code);
    };
}

class SearchCaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_PEER("zip");
        const fs::path src = dir / "src";
        fs::create_directories(src);
        fs::create_directories(root);
        // Each archive holds the phrase once, in a member of its own name.
        for (const char* name : {"lower", "UPPER"}) {
            std::string text = testsupport::WordText(8000, name[0]);
            text.replace(3000, kPhrase.size(), kPhrase);
            testsupport::WriteFile(src / (std::string(name) + ".txt"), text);
        }
        for (const auto& [archive, member] : {std::pair{"a.zip", "lower.txt"}, std::pair{"A.ZIP", "UPPER.txt"}}) {
            const auto r = testsupport::Run({"zip", "-q", (root / archive).string(), member}, src);
            ASSERT_EQ(r.exitCode, 0) << r.output;
        }
    }

    // Runs one search of `target` with a new component of type S.
    template <class S>
    static void SearchOnce(const fs::path& target, Hits& h) {
        S s;
        Hook(s, h);
        s.SetArchiveFile(target.string());
        s.SearchText = kPhrase;
        s.Search();
    }

    TempDir dir;
    fs::path root = dir / "root";
};

const std::vector<std::string> kBoth{"A.ZIP", "a.zip"};
const std::vector<Hit> kBothHits{{"A.ZIP", "UPPER.txt"}, {"a.zip", "lower.txt"}};

template <class T>
std::vector<T> Sorted(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The search dialog hands every file its walk finds to the search, one at a
// time: each file is searched once, so each phrase is one hit.
TEST_F(SearchCaseTest, EachFileOfAWalkIsSearchedOnce) {
    for (const bool turbo : {false, true}) {
        SCOPED_TRACE(turbo ? "turbo" : "plain");
        Hits h;
        for (const char* name : {"a.zip", "A.ZIP"}) {
            if (turbo) SearchOnce<TTurboSearch>(root / name, h);
            else SearchOnce<TZipSearch>(root / name, h);
        }
        EXPECT_EQ(Sorted(h.files), kBoth);
        EXPECT_EQ(Sorted(h.members), kBothHits);
        EXPECT_TRUE(h.errors.empty());
    }
}

// One file named: that file alone, whatever other case the folder holds.
TEST_F(SearchCaseTest, ANamedFileIsThatFileAlone) {
    for (const auto& [name, member] : {std::pair{"a.zip", "lower.txt"}, std::pair{"A.ZIP", "UPPER.txt"}}) {
        SCOPED_TRACE(name);
        Hits h;
        SearchOnce<TZipSearch>(root / name, h);
        EXPECT_EQ(h.files, std::vector<std::string>{name});
        EXPECT_EQ(h.members, (std::vector<Hit>{{name, member}}));
    }
    // A name no file has, in any case, finds nothing.
    Hits none;
    SearchOnce<TZipSearch>(root / "a.Zip", none);
    EXPECT_TRUE(none.files.empty());
}

// A mask ignores case, and the walk offers each file once.
TEST_F(SearchCaseTest, AMaskFindsBothCasesOnceEach) {
    for (const char* mask : {"*.zip", "*.ZIP", "?.zip", "*"}) {
        SCOPED_TRACE(mask);
        Hits h;
        SearchOnce<TZipSearch>(root / mask, h);
        EXPECT_EQ(Sorted(h.files), kBoth);
        EXPECT_EQ(Sorted(h.members), kBothHits);
    }
}

}  // namespace

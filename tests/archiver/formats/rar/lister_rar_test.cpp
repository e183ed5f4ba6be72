// The RAR catalogue against lsar -j: names, sizes, CRC-32s and folders of
// RAR 4 and RAR 5 archives; a volume set lists its crossing entry once with
// its parts summed; encrypted entries are marked; an archive with encrypted
// headers lists nothing.
#include <gtest/gtest.h>

#include <sstream>

#include "archiver/engine/component/engine_errors.h"
#include "tests/archiver/formats/lister/lister_fixtures.h"
#include "tests/archiver/formats/rar/rar_fixtures.h"

using namespace vornix;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

// What lsar tells about one entry, reduced to the fields the comparison with the lister needs.
struct PeerEntry {
    std::string name;
    int64_t packed = 0, unpacked = 0;
    uint32_t crc = 0;
};

// Prints one line per entry in the "E" form that SplitTabs can take apart. The CRC has a different
// key in RAR 4 and RAR 5 output, so the script tries one and then the other, and an entry with
// neither gets 0.
std::vector<PeerEntry> Lsar(const fs::path& archive) {
    static const char* script =
        "import json,subprocess,sys\n"
        "d=json.loads(subprocess.run(['lsar','-j',sys.argv[1]],capture_output=True,check=True).stdout)\n"
        "for e in d['lsarContents']:\n"
        "  n=e['XADFileName']+('/' if e.get('XADIsDirectory') else '')\n"
        "  print('E',n,e.get('XADCompressedSize',0),e.get('XADFileSize',0),"
        "e.get('RARCRC32',e.get('RAR5CRC32',0)),sep='\\t')\n";
    EXPECT_TRUE(testsupport::HavePeer("lsar")) << "peer tool missing: lsar";
    const auto r = testsupport::Run({"python3", "-c", script, archive.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<PeerEntry> out;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("E\t", 0) != 0) continue;
        const auto f = listertest::SplitTabs(line.substr(2));
        if (f.size() < 4) continue;
        out.push_back({f[0], std::stoll(f[1]), std::stoll(f[2]), uint32_t(std::stoul(f[3]))});
    }
    return out;
}

// The archives are made once for the suite, while each test works on copies in a folder of its
// own.
class RarLister : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fixtures_ = new TempDir;
        // The outcome is kept because it has to reach each test: SetUp asserts it, so if making
        // the archives failed, the tests fail with that message before their bodies run.
        made_ = rartest::MakeFixtures(fixtures_->path());
    }
    static void TearDownTestSuite() {
        delete fixtures_;
        fixtures_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(made_); }
    // Each archive (or set) alone in a folder, so lsar makes no guesses.
    fs::path Alone(const std::vector<std::string>& names) {
        // The folder takes the name of the first volume, and the path of that volume is returned.
        // Overwriting lets a test ask for the same set twice.
        const fs::path folder = dir / names.front();
        fs::create_directories(folder);
        for (const auto& n : names)
            fs::copy_file(fixtures_->path() / n, folder / n, fs::copy_options::overwrite_existing);
        return folder / names.front();
    }
    TempDir dir;
    static inline TempDir* fixtures_ = nullptr;
    static inline ::testing::AssertionResult made_ = ::testing::AssertionFailure();
};

TEST_F(RarLister, EntriesAsLsarSeesThem) {
    for (const auto& set : {std::vector<std::string>{"basic5.rar"}, std::vector<std::string>{"unix4.rar"},
                            std::vector<std::string>{"vol4.rar", "vol4.r00"},
                            std::vector<std::string>{"vol5.part1.rar", "vol5.part2.rar"}}) {
        SCOPED_TRACE(set.front());
        const fs::path archive = Alone(set);
        const auto peer = Lsar(archive);
        const auto l = listertest::List(archive);
        ASSERT_TRUE(l.result);
        EXPECT_TRUE(l.errors.empty());
        // The loop pairs entries by index, so the order must match lsar's, and a different count
        // has to stop here before the indexing goes out of range.
        ASSERT_EQ(l.entries.size(), peer.size());
        int64_t packed = 0, unpacked = 0;
        int files = 0;
        for (size_t i = 0; i < peer.size(); ++i) {
            SCOPED_TRACE(peer[i].name);
            const auto& e = l.entries[i];
            EXPECT_EQ(e.name, peer[i].name);
            EXPECT_EQ(e.unpacked, peer[i].unpacked);
            EXPECT_EQ(e.packed, peer[i].packed);
            EXPECT_EQ(e.crc, peer[i].crc);
            // RAR numbers its methods from the character '0' (0x30), which means stored. The
            // lister is expected to give the same code for RAR 4 and RAR 5.
            EXPECT_EQ(e.method, '0');
            EXPECT_FALSE(e.encrypted);
            if (peer[i].name.back() == '/') {
                // 0x10 is the DOS directory bit. It is expected for folders in all four sets,
                // whichever system the archive names as its host.
                EXPECT_EQ(e.attr & 0x10, 0x10u);
            } else {
                // Only files go into the expected totals; folders are listed but must not raise
                // the count or the sums.
                ++files;
                packed += peer[i].packed;
                unpacked += peer[i].unpacked;
            }
        }
        EXPECT_EQ(l.numFiles, files);
        EXPECT_EQ(l.unpackTotal, unpacked);
        EXPECT_EQ(l.packTotal, packed);
    }
}

TEST_F(RarLister, NamesInEveryFormTheReaderUses) {
    const auto l = listertest::List(Alone({"basic4.rar"}));
    ASSERT_TRUE(l.result);
    std::vector<std::string> names;
    for (const auto& e : l.entries) names.push_back(e.name);
    // Code page 850 for the DOS host's name, the Unicode form where the
    // header has one.
    EXPECT_EQ(names, (std::vector<std::string>{"docs/", "docs/alpha.txt", "docs/beta.bin", "empty.txt", "café.txt",
                                               "naïve-日本.txt"}));
}

// 5 GiB is 2^32 + 2^30, so a reader that took only the low 32 bits would report 1 GiB. The packed
// size stays at 10 bytes, which shows that the two sizes are read independently.
TEST_F(RarLister, HighHalvesOfRar4SizesAreRead) {
    const auto l = listertest::List(Alone({"big4.rar"}));
    ASSERT_TRUE(l.result);
    ASSERT_EQ(l.entries.size(), 1u);
    EXPECT_EQ(l.entries[0].unpacked, int64_t(5) << 30);
    EXPECT_EQ(l.entries[0].packed, 10);
    EXPECT_EQ(l.unpackTotal, int64_t(5) << 30);
}

TEST_F(RarLister, CrossingEntryListedOnceWithItsPartsSummed) {
    const auto l = listertest::List(Alone({"vol5.part1.rar", "vol5.part2.rar"}));
    ASSERT_TRUE(l.result);
    ASSERT_EQ(l.entries.size(), 3u);
    EXPECT_EQ(l.entries[1].name, "big.bin");
    // The entry's data is split over the two volumes, so the packed size of either part alone
    // would fall short of 70000. Packed and unpacked agree because the data is stored. Counting
    // the entry once per part would also push numFiles past 3.
    EXPECT_EQ(l.entries[1].packed, 70000);
    EXPECT_EQ(l.entries[1].unpacked, 70000);
    EXPECT_EQ(l.numFiles, 3);
    // Refusing the next volume ends the listing with the first volume's entries.
    listertest::Options refuse;
    refuse.nextVolumeAnswer = 1;
    // The handler answers the request for vol4.r00 with Cancel, although the file lies right
    // beside the first volume.
    const auto cut = listertest::List(Alone({"vol4.rar", "vol4.r00"}), refuse);
    ASSERT_EQ(cut.entries.size(), 1u);
    EXPECT_EQ(cut.entries[0].name, "first.txt");
}

TEST_F(RarLister, EncryptionIsShownOrRefused) {
    // Here only the data of the middle entry is encrypted. The headers stay readable, so all three
    // names are listed and just that one is marked.
    for (const char* name : {"enc4.rar", "enc5.rar"}) {
        SCOPED_TRACE(name);
        const auto l = listertest::List(Alone({name}));
        ASSERT_TRUE(l.result);
        ASSERT_EQ(l.entries.size(), 3u);
        EXPECT_FALSE(l.entries[0].encrypted);
        EXPECT_TRUE(l.entries[1].encrypted);
        EXPECT_FALSE(l.entries[2].encrypted);
    }
    // With encrypted headers not even the names can be read, so the list must be empty and the
    // cipher error must be the only one reported.
    for (const char* name : {"henc4.rar", "henc5.rar"}) {
        SCOPED_TRACE(name);
        const auto l = listertest::List(Alone({name}));
        EXPECT_TRUE(l.entries.empty());
        EXPECT_EQ(l.errors, std::vector<int>{errors::kUnsupportedCipher});
    }
}

}  // namespace

// Checks that entry times come out as the expected DOS values, and that extra padding in a file
// header or in the main header doesn't shift the fields read after it.
TEST_F(RarLister, TimesFromTheFileTimeRecordAndPaddedHeaders) {
    const char* savedTz = getenv("TZ");
    // The text is copied at once because setenv may invalidate the pointer from getenv. From here
    // on the pointer only tells whether TZ was set at all.
    const std::string keep = savedTz ? savedTz : "";
    // DOS times are local times, so the expected values hold in one zone only. tzset makes the C
    // library take up the change, which applies to the whole process.
    setenv("TZ", "UTC", 1);
    tzset();
    // Packs a date as the lister reports it: 2024-05-17 13:45:30 gives 0x58B1 for the date and
    // 0x6DAF for the time, together 0x58B16DAF. Halving drops an odd second, so 41 is kept as 20.
    auto dos = [](uint32_t y, uint32_t mo, uint32_t d, uint32_t h, uint32_t mi, uint32_t s) {
        return (y - 1980) << 25 | mo << 21 | d << 16 | h << 11 | mi << 5 | s / 2;
    };
    struct Case {
        const char* archive;
        std::vector<std::pair<std::string, uint32_t>> entries;
    };
    // The seconds in time5.rar are all odd (41, 3 and 25), so its expected values also fix the
    // rounding: down to 20, 1 and 12 two-second steps, never up.
    for (const Case& c : {Case{"time5.rar",
                               {{"unix.txt", dos(2020, 9, 13, 12, 26, 41)},
                                {"nanos.txt", dos(2017, 7, 14, 2, 40, 3)},
                                {"windows.txt", dos(2014, 5, 13, 16, 53, 25)}}},
                          Case{"pad5.rar", {{"padded.txt", dos(2024, 5, 17, 14, 45, 30)},
                                            {"plain.txt", dos(2024, 5, 17, 13, 45, 30)}}},
                          Case{"padmain5.rar", {{"plain.txt", dos(2024, 5, 17, 13, 45, 30)}}}}) {
        SCOPED_TRACE(c.archive);
        const auto l = listertest::List(Alone({c.archive}));
        ASSERT_TRUE(l.result);
        EXPECT_TRUE(l.errors.empty());
        ASSERT_EQ(l.entries.size(), c.entries.size());
        for (size_t i = 0; i < c.entries.size(); ++i) {
            EXPECT_EQ(l.entries[i].name, c.entries[i].first);
            EXPECT_EQ(l.entries[i].dos, c.entries[i].second) << c.entries[i].first;
        }
    }
    // An unset TZ and an empty one mean different things to the C library, so a variable that
    // wasn't there is removed again and not set to "".
    if (savedTz) setenv("TZ", keep.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// The main window's archive operations: the component chosen per type, the
// size presets, the attribute filters, extracting, adding and deleting, with
// zipinfo, unzip and python3's zipfile as the oracles of what an archive
// holds.
#include "archiver/app/main_window/main_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <map>
#include <sstream>

#include "archiver/app/dialogs/extract_dialog.h"
#include "archiver/app/language_texts.h"
#include "ui/run_modal.h"
#include "archiver/app/vornix_settings.h"
#include "archiver/app/prompts/running_operation.h"
#include "ui/sounds.h"
#include "archiver/engine/reader/reader_base.h"
#include "archiver/engine/scan/file_scan.h"
#include "archiver/engine/writer/writer_base.h"
#include "archiver/formats/bh/bh_writer.h"
#include "archiver/formats/gzip/gzip_writer.h"
#include "archiver/formats/gzip/ungzip.h"
#include "archiver/formats/lha/lha_writer.h"
#include "archiver/formats/lha/unlha.h"
#include "archiver/formats/zip/unzip.h"
#include "archiver/formats/lister/lister.h"
#include "archiver/formats/zip/zip_writer.h"
#include "platform/file_attributes.h"
#include "platform/hooks.h"
#include "platform/volumes.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

// What python3's zipfile says of each entry: name -> flag bits, method.
struct PyEntry {
    // The zip general purpose flag word. The tests look at bit 0, which is set when the entry is
    // encrypted.
    int flags = 0;
    int method = 0;
};
// Has python print one tab-separated line per entry and parses it back, so "src/noext", 0 and 8
// become {0, 8} under that name. The facts come from the central directory, so encrypted entries
// are listed without a password. Two entries of the same name collapse into one, the later
// winning, so the size of the map counts distinct names.
std::map<std::string, PyEntry> ZipEntries(const fs::path& zip) {
    auto r = testsupport::Run({"python3", "-c",
                               "import zipfile,sys\n"
                               "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                               "  print('%s\\t%d\\t%d' % (i.filename, i.flag_bits, i.compress_type))\n",
                               zip.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::map<std::string, PyEntry> out;
    std::stringstream ss(r.output);
    for (std::string line; std::getline(ss, line);) {
        const size_t a = line.find('\t'), b = line.rfind('\t');
        // A line needs two different tabs to be an entry. Anything else, such as an error text
        // mixed into the output, is skipped before std::stoi could throw on it.
        if (a == std::string::npos || a == b) continue;
        out[line.substr(0, a)] = {std::stoi(line.substr(a + 1, b - a - 1)), std::stoi(line.substr(b + 1))};
    }
    return out;
}

// The "compression sub-type" line of zipinfo -v for one entry (or the
// method line of a stored one).
std::string ZipinfoMethod(const fs::path& zip, const std::string& entry) {
    // Naming the entry restricts zipinfo to that one, so the last match kept in the loop below is
    // the wanted one and not another file's.
    auto r = testsupport::Run({"zipinfo", "-v", zip.string(), entry});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::stringstream ss(r.output);
    std::string method, subtype;
    for (std::string line; std::getline(ss, line);) {
        // Takes what follows the first colon and strips the padding: "compression method:
        // deflated" gives "deflated". It captures line by reference, so it must be called in the
        // same turn of the loop that matched.
        auto value = [&line] {
            std::string v = line.substr(line.find(':') + 1);
            v.erase(0, v.find_first_not_of(' '));
            return v;
        };
        if (line.find("compression method:") != std::string::npos) method = value();
        if (line.find("compression sub-type (deflation):") != std::string::npos) subtype = value();
    }
    // A deflated entry gives both parts, as in "deflated fast". For another method the sub-type is
    // left out, so a stored entry gives just "none (stored)".
    return method == "deflated" ? "deflated " + subtype : method;
}

// Lists the stored names one per line. The exit code is not checked here: the tests that use it
// also look for a name that must be present, so a failed listing does not pass as a successful
// deletion.
std::string UnzipList(const fs::path& zip) {
    auto r = testsupport::Run({"unzip", "-Z1", zip.string()});
    return r.output;
}

// Gives each test a fresh window over a small source tree, with the prompts answered from a script
// and the sounds recorded by name. The tests set ArchiveFileName, run one of the window's
// operations and then judge the archive on disk, the prompts in prompter_ and the state left in
// the window and its components.
class OperationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteLanguageBase(kEnglishBase);
        // Each window starts from the default settings (a previous test's
        // window saved its own temporary folder, gone by now).
        std::error_code ec;
        fs::remove(SettingsFileName(), ec);
        // The prompter and the sound hook go in before the window is built, so whatever it asks or
        // plays while starting is already caught. The earlier ones are kept because both are
        // process-wide and must be put back for the next test.
        previousPrompter_ = platform::SetPrompter(&prompter_);
        previousSounds_ = SetSoundHook([this](const std::string& name, bool) { sounds_.push_back(name); });
        form_ = std::make_unique<TFormPrincipal>();
        form_->LanguageBase = kEnglishBase;
        // The trailing slash matters: names are appended straight to this string, as the check for
        // TempFolder + "SZ" in the extraction test shows.
        form_->TempFolder = (dir_ / "temp").string() + "/";
        fs::create_directories(dir_ / "temp");
        // Three files that tell the masks apart: one with an extension, one without a dot and one
        // in a subfolder. "*" must take all three, and leaving out "*.txt" must leave just noext.
        src_ = dir_ / "src";
        fs::create_directories(src_ / "docs");
        WriteFile(src_ / "readme.txt", testsupport::WordText(30000, 1));
        WriteFile(src_ / "noext", testsupport::WordText(4000, 2));
        WriteFile(src_ / "docs/a.txt", testsupport::WordText(20000, 3));
    }
    void TearDown() override {
        // The window goes first, while the hook and the prompter still point into this fixture, so
        // a sound or question during its destruction has somewhere to go. After that the earlier
        // ones return, since these die with the fixture.
        form_.reset();
        SetSoundHook(previousSounds_);
        platform::SetPrompter(previousPrompter_);
    }

    void Open(const fs::path& archive) {
        // OpenArchive takes no arguments and works from these two members, so they must be set
        // before the call. Tests that only add to an archive set ArchiveFileName alone and do not
        // need a listing.
        form_->ArchiveFileName = archive.string();
        form_->ListingMask = "*";
        form_->OpenArchive();
    }
    // A zip of the source tree made by Info-ZIP.
    fs::path PeerZip(const std::string& name, const std::vector<std::string>& extra = {}) {
        // zip runs inside src_ on ".", so the stored names are relative to it: "docs/a.txt". The
        // window's own relative adds store "src/docs/a.txt" instead, which is why the expected
        // names differ between tests.
        const fs::path zip = dir_ / name;
        std::vector<std::string> argv = {"zip", "-qr"};
        // The extra options go in front of the archive name, for example "-s", "64k" to get a
        // split set.
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(zip.string());
        argv.push_back(".");
        auto r = testsupport::Run(argv, src_);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return zip;
    }
    // A copy of a zip behind an "MZ" stub, its offsets fixed by zip -A.
    fs::path StubZip(const fs::path& zip, const std::string& stub) {
        // The name is fixed, so a second call in one test would overwrite the first result. With a
        // stub of "MZ" and 3000 bytes every entry starts 3002 bytes later than the zip recorded,
        // and zip -A corrects the recorded offsets for that.
        const fs::path sfx = dir_ / "sfx.exe";
        WriteFile(sfx, stub + ReadFile(zip));
        auto r = testsupport::Run({"zip", "-A", sfx.string()});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return sfx;
    }
    // The texts asked so far, in order, for use in failure messages. Where the tests write
    // Messages()[0] after expecting no prompt, it is evaluated only if that expectation fails, and
    // then there is at least one text to show.
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (const auto& a : prompter_.asked()) out.push_back(a.text);
        return out;
    }

    TempDir dir_;
    fs::path src_;
    // Declared before prompter_ and sounds_, so plain member destruction would free those while
    // the window still lives. TearDown resets it explicitly to get the order right.
    std::unique_ptr<TFormPrincipal> form_;
    platform::ScriptedPrompter prompter_;
    platform::Prompter* previousPrompter_ = nullptr;
    SoundHook previousSounds_;
    std::vector<std::string> sounds_;
};

// ---- Choosing the component ------------------------------------------------------------------

TEST_F(OperationsTest, SelectCompressorAndDecompressorPerType) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("gzip");
    REQUIRE_PEER("tar");
    REQUIRE_PEER("gcab");
    REQUIRE_PEER("bzip2");
    REQUIRE_PEER("lha");
    REQUIRE_PEER("arj");
    REQUIRE_PEER("uuencode");
    const fs::path zip = PeerZip("a.zip");
    // The same bytes under another extension. The table below expects Jar1 and UnJar1 for it, not
    // Zip1 and UnZip1, so the choice between the two must come from the file name.
    fs::copy_file(zip, dir_ / "a.jar");
    // -k keeps noext, which the bzip2 and uuencode steps below still read. gzip writes its result
    // beside the source, so it is moved out of the source tree afterwards.
    ASSERT_EQ(testsupport::Run({"gzip", "-k", (src_ / "noext").string()}).exitCode, 0);
    fs::rename(src_ / "noext.gz", dir_ / "a.gz");
    ASSERT_EQ(testsupport::Run({"tar", "-cf", (dir_ / "a.tar").string(), "."}, src_).exitCode, 0);
    ASSERT_EQ(testsupport::Run({"gcab", "-c", (dir_ / "a.cab").string(), "readme.txt"}, src_).exitCode, 0);
    ASSERT_EQ(testsupport::Run({"bzip2", "-k", (src_ / "noext").string()}).exitCode, 0);
    fs::rename(src_ / "noext.bz2", dir_ / "a.bz2");
    ASSERT_EQ(testsupport::Run({"lha", "-aq", (dir_ / "a.lzh").string(), "readme.txt"}, src_).exitCode, 0);
    ASSERT_EQ(testsupport::Run({"arj", "a", "-y", (dir_ / "a.arj").string(), "readme.txt"}, src_).exitCode, 0);
    {
        auto r = testsupport::Run({"uuencode", (src_ / "noext").string(), "noext"});
        ASSERT_EQ(r.exitCode, 0);
        WriteFile(dir_ / "a.uue", r.output);
    }
    {
        // This archive is made by the project's own writer instead of an outside program. Compress
        // returns the number of files added, here one.
        TBlakHole bh;
        bh.SetArchiveFile((dir_ / "a.bh").string());
        bh.FileSpec.Add((src_ / "readme.txt").string());
        ASSERT_EQ(bh.Compress(), 1);
    }
    const fs::path sfx = StubZip(zip, "MZ" + testsupport::RandomBytes(3000, 5));
    WriteFile(dir_ / "plain.txt", "just a text file, nothing else at all");

    TFormPrincipal& f = *form_;
    // Text 48 is the refusal expected when a type cannot be written to, text 423 when it cannot be
    // read.
    const std::string t48 = LanguageText(48), t423 = LanguageText(423);
    struct Case {
        const char* file;
        TZipCommon* writer;     // null: none
        bool writerOk;
        std::string writerMessage;
        TZipCommon* reader;
        bool readerOk;
        std::string readerMessage;
    };
    // One row per type, with the outcome for writing and for reading. The result and the component
    // are separate answers: true with a null component means another route handles the type, and
    // false with an empty message means a silent refusal, as for writing to bzip2.
    const std::vector<Case> cases = {
        {"a.zip", f.Zip1, true, "", f.UnZip1, true, ""},
        {"a.jar", f.Jar1, true, "", f.UnJar1, true, ""},
        {"a.lzh", f.Lha1, true, "", f.UnLHA1, true, ""},
        {"a.bh", f.BlakHole1, true, "", f.UnBH1, true, ""},
        {"a.cab", f.MakeCAB1, true, "", f.UnCAB1, true, ""},
        {"a.gz", f.GZip1, true, "", f.UnGZIP1, true, ""},
        {"a.tar", f.Tar1, true, "", f.UnTAR1, true, ""},
        // bzip2 passes the type check but has no writer; the reader table
        // has no entry for it either.
        {"a.bz2", nullptr, false, "", nullptr, false, t423},
        // A self-extractor goes to the vendor library: no component.
        {"sfx.exe", nullptr, false, "", nullptr, true, ""},
        {"a.arj", nullptr, false, t48, f.UnARJ1, true, ""},
        {"a.uue", nullptr, false, t48, nullptr, false, t423},
        {"plain.txt", nullptr, false, t48, nullptr, false, t423},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        f.ArchiveFileName = (dir_ / c.file).string();
        // The prompter keeps the questions of all earlier cases, so each call is judged by how
        // many it added. ASSERT on the count guards the back() that follows from reading an older
        // text.
        const size_t before = prompter_.asked().size();
        EXPECT_EQ(f.SelectCompressor(), c.writerOk);
        EXPECT_EQ(static_cast<TZipCommon*>(CurrentCompressor), c.writer);
        // Selecting a writer also prepares it: it must already point at the archive, and its
        // excluded attributes must be empty so that no filter from an earlier run stays in force.
        if (c.writer) {
            EXPECT_EQ(c.writer->GetArchiveFile(), f.ArchiveFileName);
            EXPECT_TRUE(c.writer->AttributesEx.Empty());
        }
        ASSERT_EQ(prompter_.asked().size() - before, c.writerMessage.empty() ? 0u : 1u);
        if (!c.writerMessage.empty()) {
            EXPECT_EQ(prompter_.asked().back().text, c.writerMessage);
        }
        // Cleared by hand because only the selection runs here. A complete operation leaves this
        // null itself, as the adding and deleting tests check.
        CurrentCompressor = nullptr;

        const size_t before2 = prompter_.asked().size();
        EXPECT_EQ(f.SelectDecompressor(), c.readerOk);
        EXPECT_EQ(static_cast<TZipCommon*>(CurrentExtractor), c.reader);
        ASSERT_EQ(prompter_.asked().size() - before2, c.readerMessage.empty() ? 0u : 1u);
        if (!c.readerMessage.empty()) {
            EXPECT_EQ(prompter_.asked().back().text, c.readerMessage);
        }
        CurrentExtractor = nullptr;
    }
    // A type whose reader this build lacks counts as having none.
    TZipCommon* unArj = f.UnARJ1;
    f.UnARJ1 = nullptr;
    f.ArchiveFileName = (dir_ / "a.arj").string();
    EXPECT_FALSE(f.SelectDecompressor());
    EXPECT_EQ(prompter_.asked().back().text, t423);
    f.UnARJ1 = unArj;
}

// ---- Size presets and attribute filters ---------------------------------------------------------

TEST_F(OperationsTest, ParseSizeTextPresetsUnitsAndFailures) {
    const std::string floppyEn = LanguageText(778, kEnglishBase), floppyPt = LanguageText(778, kPortugueseBase);
    ASSERT_FALSE(floppyEn.empty());
    ASSERT_FALSE(floppyPt.empty());
    // The two languages must really have different floppy texts, or the loop below would not show
    // that each is recognised while the window is set to the other.
    ASSERT_NE(floppyEn, floppyPt);
    for (int32_t base : {kEnglishBase, kPortugueseBase}) {
        SCOPED_TRACE(base);
        form_->LanguageBase = base;
        // Zero stands for a text that gives no size. A dot groups thousands, so "1.024 KB" is 1024
        // * 1024 = 1048576. The number in the text must fit a signed 32-bit integer, which
        // 3000000000 does not, but the product is 64-bit: 4096 * 1048576 = 4294967296 is accepted.
        // Text after the unit, as in "100 MB (Zip 100 Disk)", does no harm.
        const std::pair<std::string, int64_t> cases[] = {
            {floppyEn, 1457664},
            {floppyPt, 1457664},
            {"100 MB (Zip 100 Disk)", 104857600},
            {"250 MB (Zip 250 Disk)", 262144000},
            {"650 MB (CD-ROM)", 681574400},
            {"700 MB (CD-ROM)", 734003200},
            {"1.457.664 bytes", 1457664},
            {"2 MB", 2097152},
            {"  3 KB", 3072},
            {"512 bytes", 512},
            {"1.024 KB", 1048576},
            {"4096 MB", 4294967296LL},
            {"12345", 0},
            {"", 0},
            {"abc MB", 0},
            {"2MB", 0},          // no blank before the unit: the whole text is the number
            {"1,5 MB", 0},       // not a whole number
            {"3000000000 bytes", 0},  // beyond 32 bits
            {"10 bytes 2 KB", 2048},  // a later unit replaces the value
            {"100 mb", 0},       // units are matched as written
        };
        for (const auto& [text, bytes] : cases) EXPECT_EQ(ParseSizeText(text), bytes) << "\"" << text << "\"";
    }
}

TEST_F(OperationsTest, ApplyAttributeFlagsSetsBothComponentKinds) {
    struct Case {
        const char* flags;
        std::vector<TkqvFileAttribute> excluded;
    };
    using A = TkqvFileAttribute;
    // Each position switches one attribute's exclusion: read-only, hidden, system, compressed,
    // encrypted and, last, files with no attribute set. Only the character '1' excludes, so in
    // "x1y" the first and third positions count as off.
    const std::vector<Case> cases = {
        {"000000", {}},
        {"100000", {A::fsReadOnly}},
        {"010000", {A::fsHidden}},
        {"001000", {A::fsSysFile}},
        {"000100", {A::fsCompressed}},
        {"000010", {A::fsEncrypted}},
        {"000001", {A::fsZeroAttr}},
        {"111111", {A::fsReadOnly, A::fsHidden, A::fsSysFile, A::fsCompressed, A::fsEncrypted, A::fsZeroAttr}},
        {"11", {A::fsReadOnly, A::fsHidden}},  // missing positions count as "0"
        {"", {}},
        {"x1y", {A::fsHidden}},
    };
    TkqvFileAttributes all;
    // The wanted attributes are the same whatever the flags say. The loop depends on the order of
    // the enumeration: it takes each value from 0 up to fsEncrypted, and fsZeroAttr is expected
    // solely among the exclusions.
    for (int k = 0; k <= int(A::fsEncrypted); ++k) all.Include(A(k));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        TkqvFileAttributes want;
        for (A a : c.excluded) want.Include(a);
        TZip zip;
        // A leftover put there on purpose. The exclusions must be replaced and not added to, so
        // with "000000" the set has to come out empty.
        zip.AttributesEx.Include(A::fsDirectory);
        ApplyAttributeFlags(&zip, c.flags);
        EXPECT_TRUE(zip.Attributes == all);
        EXPECT_TRUE(zip.AttributesEx == want);
        TkqvFileScan scan;
        ApplyAttributeFlags(&scan, c.flags);
        EXPECT_TRUE(scan.Attributes == all);
        EXPECT_TRUE(scan.AttributesEx == want);
    }
    // Another kind of component is left as it was.
    rtl::TComponent other;
    // These two calls have no result to compare. They pass by returning normally, without touching
    // an unknown component or dereferencing the null one.
    ApplyAttributeFlags(&other, "111111");
    ApplyAttributeFlags(nullptr, "111111");
}

TEST_F(OperationsTest, ArchiveBitFilterAddsOnlyFilesWhoseBitIsSet) {
    REQUIRE_PEER("python3");
    // The attributes are kept in extended attributes of the file, so the test means nothing on a
    // file system without them.
    ASSERT_TRUE(platform::XattrsSupported(src_.string()));
    // The bit of docs/a.txt and noext reads as cleared under our stamp.
    ASSERT_TRUE(platform::SetFileAttributes((src_ / "docs/a.txt").string(), 0));
    ASSERT_TRUE(platform::SetFileAttributes((src_ / "noext").string(), 0));
    ASSERT_FALSE(platform::GetFileAttributes((src_ / "noext").string()) & platform::kAttrArchive);
    // readme.txt was given no attributes of its own and still reads with the archive bit set. That
    // makes it the file which must pass the filter in both runs.
    ASSERT_TRUE(platform::GetFileAttributes((src_ / "readme.txt").string()) & platform::kAttrArchive);
    // The last position excludes files whose attributes are all clear. The run with "000000" is
    // the control: it shows that the two files are found by the same scan and are absent from the
    // first archive because of the filter.
    for (const char* flags : {"000001", "000000"}) {
        SCOPED_TRACE(flags);
        const fs::path zip = dir_ / (std::string(flags) + ".zip");
        form_->ArchiveFileName = zip.string();
        rtl::TStringList specs;
        specs.Add((src_ / "*").string());
        EXPECT_GT(form_->AddToZipArchive(&specs, nullptr, true, flags, 7, 0, "", 2, TSwitch::swAdd,
                                         TStoredDirNames::sdRelative),
                  0);
        // The scanned folder's own name leads the stored names.
        const auto entries = ZipEntries(zip);
        EXPECT_EQ(entries.count("src/readme.txt"), 1u);
        // The two counts are added, so 0 means both files were left out and 2 means both were
        // stored. A sum of 1, one file treated differently from the other, fails in either run.
        const size_t unset = entries.count("src/noext") + entries.count("src/docs/a.txt");
        EXPECT_EQ(unset, std::string(flags) == "000001" ? 0u : 2u);
    }
}

// ---- Extracting -----------------------------------------------------------------------------------

TEST_F(OperationsTest, ExtractIntoTemporaryFoldersEverythingAndBack) {
    REQUIRE_PEER("zip");
    const fs::path zip = PeerZip("a.zip");
    Open(zip);
    rtl::TStringList all;
    all.Add("*");
    // Two extractions in the same second: two folders.
    std::string first, second;
    // With an empty destination the window makes a folder of its own and hands its name back
    // through the fourth argument. The last argument is the overwrite mode for this extraction
    // alone, and afterwards the window is back at 7.
    form_->ExtractArchive(all, "", true, first, 5);
    EXPECT_EQ(form_->OverwriteMode, 7);
    form_->ExtractArchive(all, "", true, second, 5);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);
    for (const std::string& folder : {first, second}) {
        SCOPED_TRACE(folder);
        // rfind with position 0 can match only at the start, so this is a prefix test: the folder
        // lies directly in the temporary folder and its name begins with "SZ".
        EXPECT_EQ(folder.rfind(form_->TempFolder + "SZ", 0), 0u);
        EXPECT_EQ(folder.back(), '/');
        // "*" takes everything, names without a dot and in folders too.
        EXPECT_TRUE(ReadFile(fs::path(folder) / "readme.txt") == ReadFile(src_ / "readme.txt"));
        EXPECT_TRUE(ReadFile(fs::path(folder) / "noext") == ReadFile(src_ / "noext"));
        EXPECT_TRUE(ReadFile(fs::path(folder) / "docs/a.txt") == ReadFile(src_ / "docs/a.txt"));
        // The folder must be on this list for the window to clean it up: FormClose at the end of
        // the test removes both temporary folders but leaves the caller's own "out" alone.
        EXPECT_GE(form_->TempItems.IndexOf(folder), 0);
    }
    EXPECT_EQ(CurrentExtractor, nullptr);
    EXPECT_FALSE(form_->OperationRunning());

    // A destination given: used as it is, flat when stored folders are off;
    // the caller may pass one variable for both.
    std::string out = (dir_ / "out").string();
    fs::create_directories(out);
    rtl::TStringList one;
    one.Add("docs/a.txt");
    // The same variable is the destination and the returned folder name, so the destination has to
    // be taken before the result is cleared. The result comes back empty because no temporary
    // folder was made.
    form_->ExtractArchive(one, out, false, out, 7);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(fs::exists(dir_ / "out/a.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "out/readme.txt"));
    EXPECT_EQ(form_->OverwriteMode, 7);

    // A type without a reader: 423, and the mode is back to 7 all the same.
    WriteFile(dir_ / "plain.txt", "nothing to see here, just some text");
    form_->ArchiveFileName = (dir_ / "plain.txt").string();
    // Filled beforehand so that the check for an empty string proves the call clears it even when
    // it fails. Otherwise a caller could take an old folder name for the result.
    std::string unused = "x";
    form_->ExtractArchive(all, "", true, unused, 5);
    EXPECT_EQ(form_->OverwriteMode, 7);
    EXPECT_EQ(prompter_.asked().back().text, LanguageText(423));
    EXPECT_TRUE(unused.empty());

    form_->FormClose();
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
    EXPECT_TRUE(fs::exists(dir_ / "out/a.txt"));
}

TEST_F(OperationsTest, StubPrefixedZipExtractsThroughTheVendorLayer) {
    REQUIRE_PEER("zip");
    const fs::path sfx = StubZip(PeerZip("a.zip"), "MZ" + testsupport::RandomBytes(5000, 7));
    Open(sfx);
    ASSERT_EQ(form_->CurrentArchiveType(), TArcType::atZipExe);
    // Success with a null component is a valid answer here. Callers must go by the return value
    // and not read the null as a refusal, since the vendor library does the work for this type.
    ASSERT_TRUE(form_->SelectDecompressor());
    EXPECT_EQ(CurrentExtractor, nullptr);
    rtl::TStringList all;
    all.Add("*");
    const std::string out = (dir_ / "out").string();
    fs::create_directories(out);
    std::string used;
    form_->ExtractArchive(all, out, true, used, 5);
    EXPECT_TRUE(ReadFile(dir_ / "out/docs/a.txt") == ReadFile(src_ / "docs/a.txt"));
    EXPECT_TRUE(ReadFile(dir_ / "out/noext") == ReadFile(src_ / "noext"));
    EXPECT_EQ(form_->OverwriteMode, 7);
    EXPECT_FALSE(form_->OperationRunning());
    EXPECT_TRUE(prompter_.asked().empty()) << Messages()[0];

    // Only what was asked for, flat.
    fs::remove_all(out);
    fs::create_directories(out);
    rtl::TStringList one;
    one.Add("docs/a.txt");
    form_->ExtractArchive(one, out, false, used, 5);
    EXPECT_TRUE(fs::exists(dir_ / "out/a.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "out/readme.txt"));
}

// ---- Adding ---------------------------------------------------------------------------------------

TEST_F(OperationsTest, AddToZipArchiveLevelsAndNothingLeaksIntoTheNextRun) {
    REQUIRE_PEER("zipinfo");
    REQUIRE_PEER("python3");
    // The window's levels and the words zipinfo uses for them. Level 0 stores without compression,
    // the others set the deflate sub-type.
    const std::pair<int, std::string> levels[] = {
        {0, "none (stored)"}, {1, "deflated fast"}, {2, "deflated normal"}, {3, "deflated maximum"}};
    for (const auto& [level, method] : levels) {
        SCOPED_TRACE(level);
        const fs::path zip = dir_ / ("level" + std::to_string(level) + ".zip");
        form_->ArchiveFileName = zip.string();
        rtl::TStringList specs;
        specs.Add((src_ / "readme.txt").string());
        // The arguments are, in order, the files to add, the exclusions, a switch, the attribute
        // flags, a mode, the split size (0 for none), the password, the level, the writer's switch
        // and how folders are stored. The result is the number of files added.
        EXPECT_EQ(form_->AddToZipArchive(&specs, nullptr, false, "000000", 7, 0, "", level, TSwitch::swAdd,
                                         TStoredDirNames::sdNone),
                  1);
        EXPECT_EQ(ZipinfoMethod(zip, "readme.txt"), method);
        EXPECT_EQ(CurrentCompressor, nullptr);
    }

    // Stored, then fast into the same archive: the second file is deflated.
    const fs::path mixed = dir_ / "mixed.zip";
    form_->ArchiveFileName = mixed.string();
    rtl::TStringList first, second;
    first.Add((src_ / "readme.txt").string());
    second.Add((src_ / "docs/a.txt").string());
    ASSERT_EQ(form_->AddToZipArchive(&first, nullptr, false, "000000", 7, 0, "", 0, TSwitch::swAdd,
                                     TStoredDirNames::sdNone),
              1);
    ASSERT_EQ(form_->AddToZipArchive(&second, nullptr, false, "000000", 7, 0, "", 1, TSwitch::swAdd,
                                     TStoredDirNames::sdNone),
              1);
    EXPECT_EQ(ZipinfoMethod(mixed, "readme.txt"), "none (stored)");
    EXPECT_EQ(ZipinfoMethod(mixed, "a.txt"), "deflated fast");

    // With a password, then without: the second entry is plain.
    const fs::path secret = dir_ / "secret.zip";
    form_->ArchiveFileName = secret.string();
    // The password must last for this run alone. Kept in Zip1, it would silently encrypt the next
    // files added, and the user would have no reason to expect that.
    ASSERT_EQ(form_->AddToZipArchive(&first, nullptr, false, "000000", 7, 0, "letmein", 2, TSwitch::swAdd,
                                     TStoredDirNames::sdNone),
              1);
    ASSERT_EQ(form_->AddToZipArchive(&second, nullptr, false, "000000", 7, 0, "", 2, TSwitch::swAdd,
                                     TStoredDirNames::sdNone),
              1);
    auto entries = ZipEntries(secret);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries["readme.txt"].flags & 1, 1);
    EXPECT_EQ(entries["a.txt"].flags & 1, 0);
    EXPECT_TRUE(form_->Zip1->Password.empty());
    EXPECT_EQ(form_->Zip1->EncryptionMethod(), TEncryptionMethod::emNone);
    // -p writes the decrypted file to standard output, so the captured output is the content
    // itself. This proves that the entry opens with the given password and is not merely marked as
    // encrypted.
    auto r = testsupport::Run({"unzip", "-P", "letmein", "-p", secret.string(), "readme.txt"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.output == ReadFile(src_ / "readme.txt"));

    // Exclusions and the result of a run that adds nothing.
    const fs::path excl = dir_ / "excl.zip";
    form_->ArchiveFileName = excl.string();
    rtl::TStringList all, skip;
    // "*" finds three files and "*.txt" takes two of them away, the one in the subfolder included,
    // which leaves noext and a result of 1.
    all.Add((src_ / "*").string());
    skip.Add("*.txt");
    EXPECT_EQ(form_->AddToZipArchive(&all, &skip, true, "000000", 7, 0, "", 2, TSwitch::swAdd,
                                     TStoredDirNames::sdRelative),
              1);
    entries = ZipEntries(excl);
    EXPECT_EQ(entries.count("src/noext"), 1u);
    EXPECT_EQ(entries.count("src/readme.txt"), 0u);
    EXPECT_EQ(entries.count("src/docs/a.txt"), 0u);
    EXPECT_TRUE(prompter_.asked().empty()) << Messages()[0];
}

TEST_F(OperationsTest, SplitSizeIsRefusedBeforeAnythingIsWritten) {
    // A window whose splitter is not connected (the window connects it at
    // creation; main_window_split_test.cpp covers the split itself).
    form_->SplitterConnected = false;
    const fs::path zip = dir_ / "parts.zip";
    form_->ArchiveFileName = zip.string();
    rtl::TStringList specs;
    specs.Add((src_ / "readme.txt").string());
    // The split size is the floppy capacity from the presets. With no splitter connected the add
    // must stop before the writer creates anything: the result is 0, no file appears and one
    // message is shown.
    EXPECT_EQ(form_->AddToZipArchive(&specs, nullptr, false, "000000", 7, 1457664, "", 2, TSwitch::swAdd,
                                     TStoredDirNames::sdNone),
              0);
    EXPECT_FALSE(fs::exists(zip));
    ASSERT_EQ(prompter_.asked().size(), 1u);
    EXPECT_EQ(prompter_.asked()[0].text, LanguageText(9636));
    EXPECT_FALSE(LanguageText(9636).empty());

    // The same through AddToArchive, with the engine writer and with the
    // vendor library.
    REQUIRE_PEER("zip");
    const fs::path existing = PeerZip("existing.zip");
    const std::string before = ReadFile(existing);
    form_->ArchiveFileName = existing.string();
    // The third argument of AddToArchive selects the vendor library. It returns nothing, so the
    // refusal is seen in the prompt and in the unchanged bytes of the archive.
    for (bool vendor : {false, true}) {
        form_->AddToArchive(specs, false, vendor, "000000", 7, 1457664, "", TSwitch::swAdd, TStoredDirNames::sdNone,
                            false);
        EXPECT_EQ(prompter_.asked().back().text, LanguageText(9636));
    }
    EXPECT_TRUE(ReadFile(existing) == before);
    // One message from AddToZipArchive and one from each of the two turns of the loop. The total
    // shows that neither route refused twice.
    EXPECT_EQ(prompter_.asked().size(), 3u);
}

TEST_F(OperationsTest, AddToArchiveWithTheEngineAndWithTheVendorLibrary) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("python3");
    REQUIRE_PEER("unzip");
    const fs::path zip = PeerZip("a.zip");
    // Placed outside the source tree, so it is not in the zips made from that tree and finding it
    // later proves that it was added.
    WriteFile(dir_ / "new.txt", testsupport::WordText(7000, 9));
    rtl::TStringList files;
    files.Add((dir_ / "new.txt").string());
    form_->ArchiveFileName = zip.string();
    form_->AddToArchive(files, false, false, "000000", 7, 0, "pw", TSwitch::swAdd, TStoredDirNames::sdNone, false);
    auto entries = ZipEntries(zip);
    ASSERT_EQ(entries.count("new.txt"), 1u);
    EXPECT_EQ(entries["new.txt"].flags & 1, 1);
    EXPECT_TRUE(form_->Zip1->Password.empty());
    EXPECT_EQ(form_->Zip1->EncryptionMethod(), TEncryptionMethod::emNone);
    EXPECT_EQ(CurrentCompressor, nullptr);

    // A self-extractor goes through the vendor library; its stub stays.
    const std::string stub = "MZ" + testsupport::RandomBytes(4000, 11);
    const fs::path sfx = StubZip(PeerZip("b.zip"), stub);
    form_->ArchiveFileName = sfx.string();
    form_->AddToArchive(files, false, true, "000000", 7, 0, "", TSwitch::swAdd, TStoredDirNames::sdNone, false);
    // Adding rewrites the zip part behind the stub. Comparing the first bytes shows that the stub
    // is untouched, and unzip -t then reads every entry, which would fail if the offsets no longer
    // allowed for the stub's length.
    EXPECT_TRUE(ReadFile(sfx).substr(0, stub.size()) == stub);
    auto r = testsupport::Run({"unzip", "-t", sfx.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(UnzipList(sfx).find("new.txt"), std::string::npos);
    EXPECT_TRUE(prompter_.asked().empty()) << Messages()[0];
}

// ---- Deleting ------------------------------------------------------------------------------------

TEST_F(OperationsTest, DeleteFromArchiveAsksAndRemoves) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("unzip");
    const fs::path zip = PeerZip("a.zip");
    Open(zip);
    rtl::TStringList names;
    names.Add("docs/a.txt");
    names.Add("noext");

    // Nothing selected: text 41.
    form_->cxGrid1->clearSelection();
    form_->DeleteFromArchive(names);
    ASSERT_EQ(prompter_.asked().size(), 1u);
    EXPECT_EQ(prompter_.asked()[0].text, LanguageText(41));

    // No: nothing changes.
    form_->cxGrid1->selectAll();
    const std::string before = ReadFile(zip);
    // The answer is queued before the call because the question is answered from the queue while
    // DeleteFromArchive is running.
    prompter_.Push(platform::PromptAnswer::No);
    form_->DeleteFromArchive(names);
    EXPECT_EQ(prompter_.asked().back().text, LanguageText(40));
    EXPECT_TRUE(ReadFile(zip) == before);
    // Other sounds may have been played by now, so the check is for this one name and not for
    // silence. "LIXO" belongs to a deletion that really took place.
    EXPECT_TRUE(sounds_.empty() || std::find(sounds_.begin(), sounds_.end(), "LIXO") == sounds_.end());

    // Yes: the entries are gone, the listing follows, the sound plays.
    form_->cxGrid1->selectAll();
    prompter_.Push(platform::PromptAnswer::Yes);
    form_->DeleteFromArchive(names);
    const std::string list = UnzipList(zip);
    EXPECT_EQ(list.find("docs/a.txt"), std::string::npos) << list;
    EXPECT_EQ(list.find("noext"), std::string::npos) << list;
    EXPECT_NE(list.find("readme.txt"), std::string::npos) << list;
    EXPECT_NE(std::find(sounds_.begin(), sounds_.end(), "LIXO"), sounds_.end());
    // Three files were listed and two are gone. The model must be reloaded from the changed
    // archive, or it would still offer entries that no longer exist.
    EXPECT_EQ(form_->ListingModel->rowCount(), 1);
    EXPECT_EQ(CurrentCompressor, nullptr);
    // Zip1 is the same component that adds files, so it must be back in add mode once a deletion
    // is done.
    EXPECT_EQ(form_->Zip1->Switch, TSwitch::swAdd);
    // Both queued answers were used, one per confirmed question. The call without a selection took
    // none.
    EXPECT_EQ(prompter_.pending(), 0u);
}

TEST_F(OperationsTest, DeleteFromSelfExtractorKeepsItsStub) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("unzip");
    const std::string stub = "MZ" + testsupport::RandomBytes(6000, 13);
    const fs::path sfx = StubZip(PeerZip("a.zip"), stub);
    Open(sfx);
    ASSERT_EQ(form_->CurrentArchiveType(), TArcType::atZipExe);
    form_->cxGrid1->selectAll();
    rtl::TStringList names;
    names.Add("docs/a.txt");
    prompter_.Push(platform::PromptAnswer::Yes);
    form_->DeleteFromArchive(names);
    EXPECT_TRUE(ReadFile(sfx).substr(0, stub.size()) == stub);
    auto r = testsupport::Run({"unzip", "-t", sfx.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string list = UnzipList(sfx);
    EXPECT_EQ(list.find("docs/a.txt"), std::string::npos) << list;
    EXPECT_NE(list.find("readme.txt"), std::string::npos) << list;
    // The confirmation is the only question, so the deletion behind a stub ran without an error
    // message. The listing then drops from three rows to two.
    ASSERT_EQ(prompter_.asked().size(), 1u) << Messages().back();
    EXPECT_EQ(form_->ListingModel->rowCount(), 2);
}

TEST_F(OperationsTest, DeleteFromSpannedAndSplitSets) {
    REQUIRE_PEER("zip");
    // Random bytes hardly compress, so 200000 of them at 64k a part (65536 bytes) fill three parts
    // and run into a fourth. That guarantees the .z01 and .z02 files the test relies on.
    WriteFile(src_ / "big.bin", testsupport::RandomBytes(200000, 21));
    const fs::path plain = PeerZip("plain.zip");
    const fs::path split = PeerZip("split.zip", {"-s", "64k"});
    ASSERT_TRUE(fs::exists(dir_ / "split.z02"));
    // A plain archive is opened first to get rows to select. ArchiveFileName is switched
    // afterwards without opening anything, so the selection stays and the call cannot end early
    // with the message for an empty selection.
    Open(plain);
    form_->cxGrid1->selectAll();
    rtl::TStringList names;
    names.Add("readme.txt");

    // A split set: nothing happens and nothing is said.
    const std::string before = ReadFile(split);
    form_->ArchiveFileName = split.string();
    form_->DeleteFromArchive(names);
    EXPECT_EQ(form_->CurrentArchiveType(), TArcType::atZipMV);
    EXPECT_TRUE(prompter_.asked().empty()) << Messages()[0];
    EXPECT_TRUE(ReadFile(split) == before);

    // A set spanned over disks (the first part on a disk labelled as such):
    // text 48 and nothing deleted.
    platform::FakeVolumeService volumes;
    // The fake service is installed before the archive's type is looked at, because the volume
    // label is part of what makes this a spanned set. The first split part alone, under a .zip
    // name, provides the content.
    platform::VolumeService* previous = platform::SetVolumeService(&volumes);
    platform::FakeVolumeService::Disk disk;
    disk.folder = (dir_ / "disk1").string();
    disk.label = "PKBACK# 001";
    disk.quota = 10 * 1024 * 1024;
    volumes.AddDisk(disk);
    ASSERT_TRUE(volumes.Mount((dir_ / "drive").string(), 0));
    fs::copy_file(dir_ / "split.z01", dir_ / "drive/set.zip");
    const std::string spanned = ReadFile(dir_ / "drive/set.zip");
    form_->ArchiveFileName = (dir_ / "drive/set.zip").string();
    form_->DeleteFromArchive(names);
    // Put back as soon as the call is done. The fake is a local object, and an ASSERT below that
    // left the test early would otherwise leave the program pointing at it.
    platform::SetVolumeService(previous);
    EXPECT_EQ(form_->Quarvo1->ArcType(), TArcType::atZipDS);
    ASSERT_EQ(prompter_.asked().size(), 1u);
    EXPECT_EQ(prompter_.asked()[0].text, LanguageText(48));
    EXPECT_TRUE(ReadFile(dir_ / "drive/set.zip") == spanned);
}

// ---- The extract dialog ---------------------------------------------------------------------------

TEST_F(OperationsTest, AskExtractOptionsCountsPresetsAndReadsBack) {
    REQUIRE_PEER("zip");
    // All five are both input and output: they preset the dialog and receive the choices.
    // openExplorer starts as true so that the first call, which is refused, can be seen to clear
    // it.
    std::string folder = dir_.path().string(), mask = "*";
    bool selectedOnly = true, openExplorer = true, storedDirs = false;
    // No archive open: nothing is asked.
    form_->ArchiveFileName = " ";
    EXPECT_FALSE(form_->AskExtractOptions(folder, mask, selectedOnly, openExplorer, storedDirs));
    EXPECT_FALSE(openExplorer);

    Open(PeerZip("a.zip"));
    form_->cxGrid1->selectRow(0);
    fs::create_directories(dir_ / "dest");
    struct Seen {
        std::string selected, all;
        bool selectedChecked = false, selectedEnabled = false, confirm = false, stored = false;
    } seen;
    std::function<void(TfrmExtract&)> choose;
    // The script runs in place of a user each time a modal dialog opens. It records the presets
    // first and only then lets choose change them, so seen holds what the dialog offered. The cast
    // to a reference throws if another kind of dialog turns up.
    ModalScript previous = SetModalScript([&](QDialog& d) {
        auto& x = dynamic_cast<TfrmExtract&>(d);
        seen.selected = x.SelecionadosRb->text().toStdString();
        seen.all = x.TodosRb->text().toStdString();
        seen.selectedChecked = x.SelecionadosRb->isChecked();
        seen.selectedEnabled = x.SelecionadosRb->isEnabled();
        seen.confirm = x.ConfirmarSobrescreverChk->isChecked();
        seen.stored = x.UsaPastaChk->isChecked();
        if (choose) choose(x);
    });
    // Overwrite, a mask, flat: read back as chosen.
    form_->OpenExplorerAfterExtract = false;
    choose = [&](TfrmExtract& x) {
        x.DestinoCb->setEditText(QString::fromStdString((dir_ / "dest").string()));
        x.SobrescreverChk->setChecked(true);
        x.MascaraRb->setChecked(true);
        x.MascaraEdit->setText("*.txt");
        x.UsaPastaChk->setChecked(true);
        x.AbrirExplorerChk->setChecked(true);
        x.ExtrairBtn->click();
    };
    ASSERT_TRUE(form_->AskExtractOptions(folder, mask, selectedOnly, openExplorer, storedDirs));
    // The labels are the choice's text, two blanks and a count in brackets: one row is selected
    // and three files are listed. The folder entry that zip stores for docs is not counted.
    EXPECT_EQ(seen.selected, LanguageText(403) + "  (1 " + LanguageText(735) + ")");
    EXPECT_EQ(seen.all, LanguageText(404) + "  (3 " + LanguageText(193) + ")");
    EXPECT_TRUE(seen.selectedChecked);
    EXPECT_TRUE(seen.selectedEnabled);
    EXPECT_TRUE(seen.confirm);
    EXPECT_FALSE(seen.stored);
    EXPECT_EQ(folder, (dir_ / "dest").string());
    EXPECT_EQ(mask, "*.txt");
    EXPECT_FALSE(selectedOnly);
    EXPECT_TRUE(openExplorer);
    EXPECT_TRUE(storedDirs);
    // Overwriting without a question is mode 5, and the confirming run below gives 7. The mode is
    // left in the window and not returned through an argument.
    EXPECT_EQ(form_->OverwriteMode, 5);

    // Everything, confirming: the listing's mask and mode 7; the
    // selected-entries choice is off and disabled when not asked for.
    selectedOnly = false;
    form_->ListingMask = "*.md";
    choose = [&](TfrmExtract& x) {
        x.DestinoCb->setEditText(QString::fromStdString((dir_ / "dest").string()));
        x.AbrirExplorerChk->setChecked(false);
        x.ExtrairBtn->click();
    };
    ASSERT_TRUE(form_->AskExtractOptions(folder, mask, selectedOnly, openExplorer, storedDirs));
    EXPECT_FALSE(seen.selectedChecked);
    EXPECT_FALSE(seen.selectedEnabled);
    // The box follows the storedDirs passed in: false in the first call, true now because that
    // call returned it so.
    EXPECT_TRUE(seen.stored);
    EXPECT_EQ(mask, "*.md");
    EXPECT_EQ(form_->OverwriteMode, 7);
    EXPECT_FALSE(openExplorer);

    // Cancel.
    choose = [](TfrmExtract& x) { x.reject(); };
    // A distinctive value, so the check after the cancelled dialog shows that nothing was written
    // back.
    mask = "unchanged";
    EXPECT_FALSE(form_->AskExtractOptions(folder, mask, selectedOnly, openExplorer, storedDirs));
    EXPECT_EQ(mask, "unchanged");
    // The script captures locals of this test by reference, so it must be taken out before they go
    // out of scope.
    SetModalScript(previous);
}

// ---- Where the writers build the new archive ------------------------------------------------------

TEST_F(OperationsTest, WriterTempDirFollowsTheArchivesFileSystem) {
    // /dev/shm is a file system of its own beside the test's temporary folder.
    struct stat shm {}, tmp {};
    ASSERT_EQ(::stat("/dev/shm", &shm), 0);
    ASSERT_EQ(::stat(form_->TempFolder.c_str(), &tmp), 0);
    // The test needs two different devices. If both paths were on one, the archive's own folder
    // would give no reason to leave the temporary folder and the cases below could not be told
    // apart.
    ASSERT_NE(shm.st_dev, tmp.st_dev);
    TempDir other;  // on the temporary folder's file system
    // mkdtemp writes the generated name over the X characters, so this has to be a modifiable
    // array and not a pointer to a literal.
    char pattern[] = "/dev/shm/vornix-ops-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string shmDir = pattern;

    form_->ArchiveFileName = (other / "a.zip").string();
    // A finished archive can be renamed into place only within one file system. Here the temporary
    // folder shares the archive's, so it serves. In the next case it does not, and the new file is
    // built in the archive's own folder, returned with a trailing slash.
    EXPECT_EQ(form_->WriterTempDir(), form_->TempFolder);
    form_->ArchiveFileName = shmDir + "/a.zip";
    EXPECT_EQ(form_->WriterTempDir(), shmDir + "/");
    // A removable disk there: the temporary folder all the same.
    platform::FakeVolumeService volumes;
    platform::VolumeService* previous = platform::SetVolumeService(&volumes);
    platform::FakeVolumeService::Disk disk;
    disk.folder = shmDir + "/disk";
    volumes.AddDisk(disk);
    ASSERT_TRUE(volumes.Mount(shmDir + "/drive", 0));
    form_->ArchiveFileName = shmDir + "/drive/a.zip";
    EXPECT_EQ(form_->WriterTempDir(), form_->TempFolder);
    // Restored before the add, which targets a plain folder, so that no fake drive plays a part in
    // it.
    platform::SetVolumeService(previous);

    // And an add there works: the archive is renamed into place.
    form_->ArchiveFileName = shmDir + "/b.zip";
    rtl::TStringList specs;
    specs.Add((src_ / "readme.txt").string());
    EXPECT_EQ(form_->AddToZipArchive(&specs, nullptr, false, "000000", 7, 0, "", 2, TSwitch::swAdd,
                                     TStoredDirNames::sdNone),
              1);
    EXPECT_TRUE(fs::exists(shmDir + "/b.zip"));
    std::error_code ec;
    // This folder lies outside any TempDir, so it is removed by hand. With the error code a failed
    // removal does not throw and fail the test.
    fs::remove_all(shmDir, ec);
}

// ---- One operation at a time -----------------------------------------------------------------------

TEST_F(OperationsTest, NothingStartsWhileAnOperationRuns) {
    REQUIRE_PEER("zip");
    const fs::path zip = PeerZip("a.zip");
    Open(zip);
    const size_t entriesBefore = ZipEntries(zip).size();
    // Started from inside the running writer's progress (the window pumps
    // events there, so a click can arrive): every command does nothing.
    bool tried = false;
    // Runs inside the outer AddToZipArchive below, which is what makes OperationRunning true here.
    // Progress can be reported many times, so tried limits the attempts to the first report.
    form_->Zip1->OnProgress = [&](rtl::TObject*, rtl::Byte, rtl::Byte) {
        if (tried) return;
        tried = true;
        EXPECT_TRUE(form_->OperationRunning());
        rtl::TStringList all;
        all.Add("*");
        std::string used;
        form_->ExtractArchive(all, "", true, used, 5);
        EXPECT_TRUE(used.empty());
        // With rows selected, the deletion would go as far as its confirmation if it were allowed
        // to start. The check below that nothing was asked therefore shows that it stopped at the
        // running operation.
        form_->cxGrid1->selectAll();
        form_->DeleteFromArchive(all);
        EXPECT_EQ(form_->AddToZipArchive(&all, nullptr, false, "000000", 7, 0, "", 1, TSwitch::swAdd,
                                         TStoredDirNames::sdNone),
                  0);
    };
    // Large enough to give the writer real work, during which it reports progress.
    WriteFile(dir_ / "new.txt", testsupport::WordText(300000, 4));
    rtl::TStringList files;
    files.Add((dir_ / "new.txt").string());
    EXPECT_EQ(form_->AddToZipArchive(&files, nullptr, false, "000000", 7, 0, "", 1, TSwitch::swAdd,
                                     TStoredDirNames::sdNone),
              1);
    // Without this the test could pass with the handler uncalled and none of its inner checks
    // made.
    EXPECT_TRUE(tried);
    EXPECT_TRUE(prompter_.asked().empty());
    EXPECT_FALSE(form_->OperationRunning());
    // Just the outer add took effect: the attempted deletion of everything removed nothing and the
    // attempted add stored nothing.
    EXPECT_EQ(ZipEntries(zip).size(), entriesBefore + 1);
    EXPECT_NE(UnzipList(zip).find("new.txt"), std::string::npos);
    // The handler captures tried by reference, and the window lives on until TearDown, so it is
    // detached before that local disappears.
    form_->Zip1->OnProgress = nullptr;
}

}  // namespace

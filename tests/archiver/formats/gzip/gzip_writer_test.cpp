// The gzip writer: our files pass `gzip -t` and `gunzip -N` gives the names
// and bytes back; the naming by Extension; overwrite confirmation; a
// cancelled run leaving no partial file and the old target intact; swMove.
#include "archiver/formats/gzip/gzip_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "archiver/engine/component/engine_errors.h"
#include "tests/archiver/formats/gzip/gzip_fixtures.h"
#include "tests/support/test_support.h"

using namespace vornix;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

// The handlers that Prepare installs hold a reference to this object, so it must stay alive while
// Compress runs.
struct Outcome {
    Integer count = 0;
    std::vector<Integer> errors;
    std::map<std::string, bool> ends;
};

// Everything that matches * in sources goes to outFolder, which is handed over with a trailing
// slash. Both paths may be the same folder, as in the swMove test; the sources then lie beside
// their own targets.
void Prepare(TGZip& z, const fs::path& sources, const fs::path& outFolder, Outcome& r) {
    z.FileSpec.Add((sources / "*").string());
    z.DefaultDir = outFolder.string() + "/";
    z.DeleteOptions = TDeleteOptions::doFinal;
    z.OnError = [&r](rtl::TObject*, const String&, const String&, const String&, Integer code) {
        r.errors.push_back(code);
    };
    z.OnEnd = [&r](rtl::TObject*, const String& name, bool pass) { r.ends[name] = pass; };
}

// Lists folders as well as files, one level deep. The set hides the unspecified order of
// directory_iterator, and comparing it whole also catches a leftover temporary file that a check
// for single names would miss.
std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> s;
    for (const auto& e : fs::directory_iterator(dir)) s.insert(e.path().filename().string());
    return s;
}

}  // namespace

TEST(GZipWriter, PeerReadsOurFilesBack) {
    REQUIRE_PEER("gzip");
    TempDir src, out;
    const std::map<std::string, std::string> files = {
        {"readme.txt", testgzip::Text(200000)},
        {"empty.dat", ""},
        {"noise.bin", testsupport::RandomBytes(70000, 4)},
    };
    for (const auto& [n, d] : files) WriteFile(src / n, d);
    for (auto type : {TDeflateType::dtDeflateF, TDeflateType::dtDeflateN, TDeflateType::dtDeflateX}) {
        // Targets of the previous deflate type would otherwise still be there, and the checks
        // below could pass on old files.
        for (const auto& e : fs::directory_iterator(out.path())) fs::remove(e.path());
        TGZip z;
        Outcome r;
        Prepare(z, src.path(), out.path(), r);
        z.DeflateType = type;
        EXPECT_EQ(z.Compress(), 3);
        EXPECT_TRUE(r.errors.empty());
        EXPECT_EQ(Names(out.path()), (std::set<std::string>{"readme.gz", "empty.gz", "noise.gz"}));
        for (const auto& [n, d] : files) {
            // The target replaces the extension, so readme.txt becomes readme.gz and the .txt
            // survives only in the name stored in the header.
            const std::string gz = fs::path(n).stem().string() + ".gz";
            SCOPED_TRACE(gz);
            TempDir peer;
            // gzip -d deletes its input and writes beside it, so it works on a copy in a folder of
            // its own. Afterwards that folder must hold just the restored file. Without -N the
            // peer would call it readme, not readme.txt.
            fs::copy_file(out / gz, peer / gz);
            EXPECT_EQ(testsupport::Run({"gzip", "-t", gz}, peer.path()).exitCode, 0);
            ASSERT_EQ(testsupport::Run({"gzip", "-d", "-N", gz}, peer.path()).exitCode, 0);
            EXPECT_EQ(Names(peer.path()), std::set<std::string>{n});
            EXPECT_TRUE(ReadFile(peer / n) == d);
        }
    }
}

TEST(GZipWriter, Naming) {
    TempDir src, other;
    const fs::path readme = src / "readme.txt";
    struct Case {
        TExtension ext;
        fs::path folder;
        std::string expected;
    };
    // Only names are computed here; readme.txt is never created. exUnderScore replaces the last
    // letter of the extension, .txt to .tx_. exNone keeps the name, but in the source's own folder
    // that would be the source itself, so the last case falls back to readme.gz.
    const Case cases[] = {
        {TExtension::exAppendGZ, other.path(), "readme.gz"},
        {TExtension::exUnderScore, other.path(), "readme.tx_"},
        {TExtension::exNone, other.path(), "readme.txt"},
        {TExtension::exNone, src.path(), "readme.gz"},
    };
    for (const auto& c : cases) {
        TGZip z;
        z.Extension = c.ext;
        EXPECT_EQ(z.TargetName(readme.string(), c.folder.string() + "/"), (c.folder / c.expected).string());
    }
}

TEST(GZipWriter, OverwriteConfirmation) {
    TempDir src, out;
    WriteFile(src / "a.txt", "new data");
    struct Case {
        const char* name;
        int handler;  // -1 none, 0 overwrite, 1 skip
        bool replaced;
        Integer error;
    };
    const Case cases[] = {
        {"no handler", -1, false, errors::kRequiredEvent},
        {"skip", 1, false, 0},
        {"overwrite", 0, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, so that every run meets an existing target with known
        // content.
        WriteFile(out / "a.gz", "old");
        TGZip z;
        Outcome r;
        Prepare(z, src.path(), out.path(), r);
        z.ConfirmOverwrites = true;
        if (c.handler >= 0) {
            const auto mode = c.handler == 0 ? TOverwriteMode::omOverwrite : TOverwriteMode::omSkip;
            // The mode is captured by value because the variable ends with this block, before
            // Compress calls the handler.
            z.OnFileExists = [mode](rtl::TObject*, const String&, rtl::TDateTime, TOverwriteMode& m) { m = mode; };
        }
        z.Compress();
        // Real gzip output begins with the bytes 1F 8B, so it can never equal "old".
        EXPECT_EQ(ReadFile(out / "a.gz") != "old", c.replaced);
        if (c.error) {
            EXPECT_NE(std::find(r.errors.begin(), r.errors.end(), c.error), r.errors.end());
        }
        EXPECT_EQ(Names(out.path()), std::set<std::string>{"a.gz"});
    }
}

TEST(GZipWriter, CancelLeavesNoPartialFileAndOldTargetIntact) {
    TempDir src, out;
    WriteFile(src / "big.txt", testgzip::Text(3 << 20));
    WriteFile(out / "big.gz", "old");
    TGZip z;
    Outcome r;
    Prepare(z, src.path(), out.path(), r);
    // The cancel comes from inside the run, once the file has begun, and the 3 MiB source leaves
    // plenty of work to abandon.
    z.OnBegin = [&z](rtl::TObject*, const String&, Integer, bool&) { z.SetCancel(true); };
    EXPECT_EQ(z.Compress(), 0);
    EXPECT_EQ(ReadFile(out / "big.gz"), "old");
    EXPECT_EQ(Names(out.path()), std::set<std::string>{"big.gz"});
}

TEST(GZipWriter, SameNameRefusedAndMoveDeletesOnlyWrittenSources) {
    TempDir src;
    WriteFile(src / "keep.gz", "already named like its target");
    WriteFile(src / "moved.txt", "moved away");
    // A folder where the target of fail.txt would go: that file fails.
    WriteFile(src / "fail.txt", "cannot be written");
    // The inner folder keeps fail.gz from being empty, so a plain remove cannot clear it out of
    // the way either.
    fs::create_directories(src / "fail.gz" / "sub");
    TGZip z;
    Outcome r;
    Prepare(z, src.path(), src.path(), r);
    z.Switch = TSwitch::swMove;
    // Only moved.txt counts: keep.gz maps to its own name and is refused, and fail.txt has no
    // place to go.
    EXPECT_EQ(z.Compress(), 1);
    EXPECT_NE(std::find(r.errors.begin(), r.errors.end(), errors::kSameInputOutput), r.errors.end());
    EXPECT_TRUE(fs::exists(src / "keep.gz"));
    EXPECT_FALSE(fs::exists(src / "moved.txt"));
    EXPECT_TRUE(fs::exists(src / "moved.gz"));
    EXPECT_TRUE(fs::exists(src / "fail.txt"));
    // Neither refused nor failed sources may be deleted, and the failed attempt may leave no
    // temporary file behind.
    EXPECT_EQ(Names(src.path()), (std::set<std::string>{"keep.gz", "moved.gz", "fail.txt", "fail.gz"}));
}

// Adding with the vendor library to an archive on a removable disk: files
// that fit are written as one ordinary zip without a question; files that do
// not fit span the set over as many disks as they need, each asked for by the
// disk prompt. Disks are those of the fake volume service; the prompts are
// answered by scripts; unzip and 7zz are the oracles of what was written.
#include "archiver/app/main_window/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <map>
#include <sstream>

#include "archiver/app/language_texts.h"
#include "archiver/app/prompts/disk_prompt.h"
#include "ui/run_modal.h"
#include "archiver/app/vornix_settings.h"
#include "archiver/formats/vendorzip/vendor_zip.h"
#include "platform/hooks.h"
#include "platform/volumes.h"
#include "tests/support/file_tree.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

std::string T(int id) { return LanguageText(id); }

// Every entry of a zip (or of a split set named by its last part), with
// its bytes, as 7zz extracts them: stored name -> content.
std::map<std::string, std::string> Extracted7zz(const fs::path& zip, const fs::path& out) {
    fs::remove_all(out);
    auto r = testsupport::Run({"7zz", "x", "-y", "-o" + out.string(), zip.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return testsupport::ReadTree(out);
}

class VendorSpanTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteLanguageBase(kEnglishBase);
        std::error_code ec;
        fs::remove(SettingsFileName(), ec);
        previousPrompter_ = platform::SetPrompter(&prompter_);
        previousVolumes_ = platform::SetVolumeService(&volumes_);
        form_ = std::make_unique<TFormPrincipal>();
        form_->LanguageBase = kEnglishBase;
        fs::create_directories(dir_ / "temp");
        form_->TempFolder = (dir_ / "temp").string() + "/";
        src_ = dir_ / "src";
        fs::create_directories(src_ / "docs");
        WriteFile(src_ / "readme.txt", testsupport::WordText(30000, 1));
        WriteFile(src_ / "docs/a.txt", testsupport::WordText(20000, 3));
        WriteFile(src_ / "notes.txt", testsupport::WordText(9000, 4));
        drive_ = (dir_ / "drive").string();
        // The disk prompt: each text is kept; a disk other than the first
        // is put in before Continue.
        SetModalScript([this](QDialog& d) {
            auto* p = dynamic_cast<TFrmNovoDisco*>(&d);
            if (!p) {
                others_.push_back(d.objectName().toStdString());
                d.done(2);
                return;
            }
            const std::string text = p->MensagemLb->text().toStdString();
            prompts_.push_back(text);
            if (text != T(86) + "1" + T(87)) volumes_.InsertNextDisk(drive_);
            d.done(1);
        });
    }
    void TearDown() override {
        SetModalScript({});
        form_.reset();
        platform::SetVolumeService(previousVolumes_);
        platform::SetPrompter(previousPrompter_);
    }

    void AddDisks(int count, uint64_t quota) {
        for (int i = 0; i < count; ++i) {
            platform::FakeVolumeService::Disk d;
            d.folder = (dir_ / ("disk" + std::to_string(i))).string();
            d.label = "BLANK";
            d.serial = 0x6000u + uint32_t(i);
            d.quota = quota;
            volumes_.AddDisk(d);
        }
        ASSERT_TRUE(volumes_.Mount(drive_, 0));
    }

    // An add as the drop on the window makes it: single files behind "|",
    // folders as ">folder/*.*", through the vendor library, no spanning
    // asked for.
    void AddWithTheVendorLibrary(const std::vector<std::string>& items) {
        rtl::TStringList list;
        for (const std::string& i : items) list.Add(i);
        form_->ArchiveFileName = drive_ + "/set.zip";
        form_->AddToArchive(list, true, true, "000000", 0, 0, "", TSwitch::swAdd, TStoredDirNames::sdRelative,
                            false);
    }

    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (const auto& a : prompter_.asked())
            if (a.prompt == platform::PromptKind::Message) out.push_back(a.text);
        return out;
    }

    TempDir dir_;
    fs::path src_;
    std::string drive_;
    std::unique_ptr<TFormPrincipal> form_;
    platform::ScriptedPrompter prompter_;
    platform::Prompter* previousPrompter_ = nullptr;
    platform::FakeVolumeService volumes_;
    platform::VolumeService* previousVolumes_ = nullptr;
    std::vector<std::string> prompts_;
    std::vector<std::string> others_;
};

TEST_F(VendorSpanTest, FilesThatFitMakeOneOrdinaryZipWithoutAQuestion) {
    REQUIRE_PEER("unzip");
    REQUIRE_PEER("7zz");
    AddDisks(3, 1024 * 1024);
    const std::string readme = (src_ / "readme.txt").string();
    const std::string docs = (src_ / "docs").string() + "/*.*";
    struct Case {
        std::string what;
        std::vector<std::string> items;
        std::vector<std::string> expected;  // stored names, in any order
    };
    const std::vector<Case> cases = {
        {"a new archive", {"|" + readme, ">" + docs}, {"readme.txt", "docs/a.txt"}},
        {"a file added to it", {"|" + (src_ / "notes.txt").string()}, {"readme.txt", "docs/a.txt", "notes.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompts_.clear();
        AddWithTheVendorLibrary(c.items);
        EXPECT_TRUE(prompts_.empty()) << prompts_.front();
        EXPECT_TRUE(others_.empty());
        EXPECT_TRUE(prompter_.asked().empty()) << prompter_.asked().front().text;
        // The disk was measured and found big enough.
        EXPECT_GE(form_->FreeSpaceKB, (30000 + 20000) / 1024);
        EXPECT_EQ(volumes_.MountedDisk(drive_), 0);

        const fs::path zip = dir_ / "disk0/set.zip";
        ASSERT_TRUE(fs::exists(zip));
        EXPECT_FALSE(fs::exists(dir_ / "disk1/set.zip"));
        // An ordinary zip: no marker of a spanned set in front, the disk's
        // label left alone.
        EXPECT_EQ(ReadFile(zip).substr(0, 4), std::string("PK\x03\x04", 4));
        EXPECT_EQ(volumes_.DiskAt(0).label, "BLANK");
        const auto t = testsupport::Run({"unzip", "-t", zip.string()});
        EXPECT_EQ(t.exitCode, 0) << t.output;
        const auto files = Extracted7zz(zip, dir_ / "out");
        ASSERT_EQ(files.size(), c.expected.size());
        for (const std::string& name : c.expected) {
            ASSERT_EQ(files.count(name), 1u) << name;
            EXPECT_TRUE(files.at(name) == ReadFile(src_ / name)) << name;
        }
    }
}

TEST_F(VendorSpanTest, SpanningStartsWhenTheFreeKbAreFewerThanTheFilesNeed) {
    REQUIRE_PEER("unzip");
    AddDisks(1, 1024 * 1024);
    // The files measure (30,000 + 20,000) / 1024 = 48 KB; compressed they
    // fit on either disk, so only the decision differs.
    struct Case {
        uint64_t freeKB;
        bool spanned;
    };
    for (const Case c : {Case{48, false}, Case{47, true}, Case{49, false}}) {
        SCOPED_TRACE(c.freeKB);
        fs::remove(dir_ / "disk0/set.zip");
        volumes_.DiskAt(0).quota = c.freeKB * 1024;
        volumes_.DiskAt(0).label = "BLANK";
        prompts_.clear();
        prompter_.Push(platform::PromptAnswer::Yes);  // a new label, if asked
        AddWithTheVendorLibrary({"|" + (src_ / "readme.txt").string(), ">" + (src_ / "docs").string() + "/*.*"});
        if (!c.spanned) {
            EXPECT_EQ(form_->FreeSpaceKB, int32_t(c.freeKB));
        }
        // A spanned set, even of one disk, starts by asking for its first.
        EXPECT_EQ(prompts_, c.spanned ? std::vector<std::string>{T(86) + "1" + T(87)} : std::vector<std::string>{});
        EXPECT_TRUE(Messages().empty()) << Messages().front();
        const fs::path zip = dir_ / "disk0/set.zip";
        ASSERT_TRUE(fs::exists(zip));
        const auto t = testsupport::Run({"unzip", "-t", zip.string()});
        EXPECT_EQ(t.exitCode, 0) << t.output;
    }
}

TEST_F(VendorSpanTest, FilesThatDoNotFitSpanOverAsManyDisksAsTheyNeed) {
    REQUIRE_PEER("7zz");
    REQUIRE_PEER("python3");
    REQUIRE_PEER("unzip");
    AddDisks(6, 64 * 1024);
    WriteFile(src_ / "big.bin", testsupport::RandomBytes(150000, 8));
    // Each disk's new label is confirmed (the window has no way to write
    // one; the set goes on without).
    for (int i = 0; i < 16; ++i) prompter_.Push(platform::PromptAnswer::Yes);
    AddWithTheVendorLibrary({"|" + (src_ / "big.bin").string(), "|" + (src_ / "readme.txt").string(),
                             ">" + (src_ / "docs").string() + "/*.*"});
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_TRUE(others_.empty());

    // 150,000 random bytes and some text on disks of 64 KB: at least three.
    const int disks = volumes_.MountedDisk(drive_) + 1;
    ASSERT_GE(disks, 3);
    ASSERT_EQ(prompts_.size(), size_t(disks));
    for (int i = 0; i < disks; ++i) {
        EXPECT_EQ(prompts_[size_t(i)], T(86) + std::to_string(i + 1) + T(87));
        EXPECT_TRUE(fs::exists(dir_ / ("disk" + std::to_string(i)) / "set.zip")) << i;
        EXPECT_LE(fs::file_size(dir_ / ("disk" + std::to_string(i)) / "set.zip"), 64u * 1024u) << i;
    }
    EXPECT_FALSE(fs::exists(dir_ / ("disk" + std::to_string(disks)) / "set.zip"));

    // The disks' files, named as the parts of a split set, read back by 7zz
    // with every entry intact.
    const fs::path parts = dir_ / "parts";
    fs::create_directories(parts);
    std::vector<std::string> names;
    for (int i = 0; i < disks; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "set.z%02d", i + 1);
        const std::string part = i + 1 == disks ? std::string("set.zip") : std::string(name);
        fs::copy_file(dir_ / ("disk" + std::to_string(i)) / "set.zip", parts / part);
        names.push_back((parts / part).string());
    }
    const auto t = testsupport::Run({"7zz", "t", (parts / "set.zip").string()});
    EXPECT_EQ(t.exitCode, 0) << t.output;
    const auto files = Extracted7zz(parts / "set.zip", dir_ / "out");
    ASSERT_EQ(files.size(), 3u);
    for (const std::string name : {"big.bin", "readme.txt", "docs/a.txt"}) {
        ASSERT_EQ(files.count(name), 1u) << name;
        EXPECT_TRUE(files.at(name) == ReadFile(src_ / name)) << name;
    }

    // The parts joined into one zip (each disk's offsets moved by the disks
    // before it; the set's marker dropped) pass unzip -t.
    const char* join = R"PY(
import struct, sys
parts, out = sys.argv[1:-1], sys.argv[-1]
data = [open(p, 'rb').read() for p in parts]
assert data[0][:4] == b'PK\x07\x08', 'no marker of a spanned set'
base = [0]
for d in data: base.append(base[-1] + len(d))
last = data[-1]
e = last.rfind(b'PK\x05\x06')
_, disk, ddisk, _, total, dsize, doff, _ = struct.unpack('<IHHHHIIH', last[e:e + 22])
assert disk == len(data) - 1, disk
blob = b''.join(data)
start = base[ddisk] + doff
d = blob[start:start + dsize]
cd, p = b'', 0
while d[p:p + 4] == b'PK\x01\x02':
    h = bytearray(d[p:p + 46])
    n, x, c = struct.unpack('<HHH', h[28:34])
    hd = struct.unpack('<H', h[34:36])[0]
    off = struct.unpack('<I', h[42:46])[0]
    struct.pack_into('<H', h, 34, 0)
    struct.pack_into('<I', h, 42, base[hd] + off - 4)
    cd += bytes(h) + d[p + 46:p + 46 + n + x + c]
    p += 46 + n + x + c
body = blob[4:start]
end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, total, total, len(cd), len(body), 0)
open(out, 'wb').write(body + cd + end)
)PY";
    std::vector<std::string> argv = {"python3", "-c", join};
    argv.insert(argv.end(), names.begin(), names.end());
    argv.push_back((dir_ / "joined.zip").string());
    const auto j = testsupport::Run(argv);
    ASSERT_EQ(j.exitCode, 0) << j.output;
    const auto u = testsupport::Run({"unzip", "-t", (dir_ / "joined.zip").string()});
    EXPECT_EQ(u.exitCode, 0) << u.output;
}

}  // namespace

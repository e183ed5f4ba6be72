// The repair of XzConvertA against a table of damage: each repaired archive
// passes unzip -t (7-Zip for AES), and the names it keeps are the names
// Info-ZIP's `zip -FF` recovers from the same input.
#include "archiver/formats/vendorzip/zip_repair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "archiver/formats/vendorzip/vendor_zip.h"
#include "rtl/le.h"
#include "tests/archiver/formats/vendorzip/vendorzip_fixture.h"
#include "tests/support/test_support.h"

namespace vornix::vendorzip {
namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// Sorted, so two listings compare equal whatever order the archives keep their entries in;
// duplicates stay visible.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) v.push_back(l);
    std::sort(v.begin(), v.end());
    return v;
}

class ZipRepairTest : public VendorZipFixture {
protected:
    void SetUp() override {
        // The base goes first because Put needs src, which it sets.
        VendorZipFixture::SetUp();
        // Three kinds of data: a run that deflates to very little, random bytes that hardly
        // shrink, and a tiny file.
        Put("a.txt", std::string(20000, 'a') + "end");
        Put("b.bin", testsupport::RandomBytes(30000, 3));
        Put("c.txt", "little c");
    }
    // An archive made by a peer in the source folder.
    std::string Make(const std::vector<std::string>& argv, const std::string& name) {
        const auto r = Peer(argv, src);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return ReadFile(src / name);
    }
    std::string InfoZip() { return Make({"zip", "-q", "made.zip", "a.txt", "b.bin", "c.txt"}, "made.zip"); }
    static size_t CentralStart(const std::string& zip) {
        // The directory's offset is the 32-bit field 16 bytes into the end record. The zip must
        // still have that record, so the cases call this before they damage it.
        const size_t end = zip.rfind(std::string("PK\x05\x06", 4));
        return rtl::GetLE32(reinterpret_cast<const uint8_t*>(zip.data() + end + 16));
    }
    // Names `zip -FF` recovers intact (answering its single-disk question).
    // It keeps a cut entry with its damaged data, which we drop: such names
    // (unzip -t says "bad") do not count.
    std::vector<std::string> PeerNames(const fs::path& in) {
        const fs::path fixed = tmp / "peer-fixed.zip";
        // A copy left by the previous case must not pass for this one's result.
        fs::remove(fixed);
        testsupport::Run({"zip", "-FF", in.string(), "--out", fixed.string()}, tmp.path(), "y\n");
        if (!fs::exists(fixed)) return {};
        std::vector<std::string> names = Lines(Peer({"zipinfo", "-1", fixed.string()}).output);
        const std::string tested = Peer({"unzip", "-t", fixed.string()}).output;
        std::erase_if(names, [&](const std::string& n) {
            // The trailing space keeps a name from matching a longer one that starts with it. A
            // name unzip does not mention is kept.
            const size_t at = tested.find("testing: " + n + " ");
            if (at == std::string::npos) return false;
            const std::string line = tested.substr(at, tested.find('\n', at) - at);
            return line.find("bad") != std::string::npos;
        });
        return names;
    }
};

TEST_F(ZipRepairTest, DamageTableMatchesZipFF) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("unzip");
    REQUIRE_PEER("zipinfo");
    REQUIRE_PEER("python3");
    REQUIRE_PEER("7zz");
    struct Case {
        std::string name;
        std::function<std::string()> make;
        std::string password;  // AES: checked by 7-Zip
    };
    const std::vector<Case> cases = {
        {"directory truncated",
         [&] {
             const std::string z = InfoZip();
             // A central record has 46 fixed bytes, so 30 bytes cut the first one in the middle
             // and leave no end record at all.
             return z.substr(0, CentralStart(z) + 30);
         }},
        {"directory zeroed",
         [&] {
             std::string z = InfoZip();
             // Wipes the directory and the end record but keeps the file length.
             std::fill(z.begin() + long(CentralStart(z)), z.end(), '\0');
             return z;
         }},
        {"garbage between entries",
         [&] {
             std::string z = InfoZip();
             // The search starts at 4 to pass the first entry's own signature at 0. The 777 bytes
             // then shift the later entries away from the offsets in the directory.
             const size_t second = z.find(std::string("PK\x03\x04", 4), 4);
             return z.substr(0, second) + std::string(777, '\x11') + z.substr(second);
         }},
        {"last entry cut short",
         [&] {
             // b.bin goes last because its 30000 random bytes hardly compress, so a cut 2000 bytes
             // after its header start falls inside its data.
             const std::string z = Make({"zip", "-q", "made.zip", "c.txt", "a.txt", "b.bin"}, "made.zip");
             const size_t last = z.rfind(std::string("PK\x03\x04", 4));
             return z.substr(0, last + 2000);
         }},
        {"data descriptors from a pipe",
         [&] {
             // zip cannot seek back in a pipe, so it writes sizes and checksum after the data.
             // Python collects that output into made.zip.
             return Make({"python3", "-c",
                          "import subprocess; open('made.zip','wb').write(subprocess.run("
                          "['zip','-q','-','a.txt','b.bin','c.txt'],capture_output=True,check=True).stdout)"},
                         "made.zip");
         }},
        {"zip64 forced", [&] { return Make({"zip", "-q", "-fz", "made.zip", "a.txt", "b.bin", "c.txt"}, "made.zip"); }},
        {"AES entries",
         [&] {
             return Make({"7zz", "a", "-bd", "-tzip", "-mem=AES256", "-psecret", "made.zip", "a.txt", "b.bin", "c.txt"},
                         "made.zip");
         },
         "secret"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // zip and 7zz would add to an archive already there instead of starting a new one.
        fs::remove(src / "made.zip");
        const fs::path in = tmp / "in.zip";
        const std::string damaged = c.make();
        WriteFile(in, damaged);
        const fs::path target = tmp / "fixed.zip";
        fs::remove(target);
        // Also clears the event log, so the warning count at the end of the loop belongs to this
        // case alone.
        Defaults(in.string());
        const Integer rc = XzConvertA(handle, target.string());
        EXPECT_TRUE(rc == xz::kSuccess || rc == xz::kFilesSkipped) << rc;
        EXPECT_TRUE(ReadFile(in) == damaged);  // the source is never changed
        ASSERT_TRUE(fs::exists(target));
        if (c.password.empty()) {
            const auto t = Peer({"unzip", "-t", target.string()});
            EXPECT_EQ(t.exitCode, 0) << t.output;
        } else {
            const auto t = Peer({"7zz", "t", "-p" + c.password, target.string()});
            EXPECT_EQ(t.exitCode, 0) << t.output;
        }
        const auto ours = Lines(Peer({"zipinfo", "-1", target.string()}).output);
        EXPECT_EQ(ours, PeerNames(in));
        // The skip code and the warnings must go together: neither may come without the other.
        EXPECT_EQ(rc == xz::kFilesSkipped, Count(xz_event::kWarning) > 0);
    }
}

TEST_F(ZipRepairTest, NotAZipAndRefusals) {
    // A run of one letter holds no record signature, so there is nothing to recover.
    WriteFile(tmp / "text.zip", std::string(5000, 't'));
    Defaults((tmp / "text.zip").string());
    EXPECT_EQ(XzConvertA(handle, (tmp / "out.zip").string()), xz::kNotAZip);
    EXPECT_FALSE(fs::exists(tmp / "out.zip"));
    // The target may not be the source.
    EXPECT_EQ(XzConvertA(handle, (tmp / "text.zip").string()), xz::kInvalidSettings);
    // Abort before the walk: nothing written.
    XzSetAbort(handle, 1);
    // The same source gave kNotAZip above, so kAborted shows that the flag is looked at before the
    // contents.
    EXPECT_EQ(XzConvertA(handle, (tmp / "out.zip").string()), xz::kAborted);
    EXPECT_FALSE(fs::exists(tmp / "out.zip"));
}

TEST(ZipRepairCore, Zip64RecordsWhenLimitsAreLow) {
    REQUIRE_PEER("python3");
    REQUIRE_PEER("unzip");
    testsupport::TempDir dir;
    // Writes f0.txt to f4.txt with 0, 100, 200, 300 and 400 bytes.
    ASSERT_EQ(Peer({"python3", "-c",
                    "import zipfile; z=zipfile.ZipFile('z.zip','w',zipfile.ZIP_DEFLATED)\n"
                    "for i in range(5): z.writestr('f%d.txt' % i, 'x' * (100 * i))\nz.close()"},
                   dir.path())
                  .exitCode,
              0);
    const std::string in = ReadFile(dir / "z.zip");
    std::string out;
    TMemoryRepairSource source(reinterpret_cast<const uint8_t*>(in.data()), in.size());
    TRepairLimits limits;
    // Lowered limits bring out the ZIP64 path with a tiny archive: five entries exceed the count
    // of 3, and f2.txt to f4.txt exceed 100 bytes unpacked.
    limits.Zip64SizeLimit = 100;
    limits.Zip64CountLimit = 3;
    const TRepairResult r = RepairZip(
        source,
        [&](const void* d, size_t n) {
            out.append(static_cast<const char*>(d), n);
            return true;
        },
        {}, {}, limits);
    ASSERT_EQ(r.Code, 0);
    EXPECT_EQ(r.Entries.size(), 5u);
    WriteFile(dir / "fixed.zip", out);
    const auto t = Peer({"unzip", "-t", (dir / "fixed.zip").string()});
    EXPECT_EQ(t.exitCode, 0) << t.output;
    // The ZIP64 end record's signature; without it the low limits had no effect and the checks
    // above proved nothing about them.
    EXPECT_NE(out.find(std::string("PK\x06\x06", 4)), std::string::npos);
    const auto p = PythonNames((dir / "fixed.zip").string());
    EXPECT_EQ(p.exitCode, 0) << p.output;
}

}  // namespace
}  // namespace vornix::vendorzip

// TArchiveSplitter: the part-size table, the refusals, split sets read back
// by the peers (joined by zip -s 0 and tested by unzip and python3's
// zipfile, the set itself tested by 7zz and lsar), every central record
// pointing into the part that holds its local header, stale parts of an
// earlier set removed, re-entry, and damaged sources that fail without
// leaving a file behind or touching an earlier set.
#include "archiver/formats/zip/archive_splitter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archiver/formats/zip/unzip.h"
#include "archiver/formats/zip/zip_writer.h"
#include "rtl/le.h"
#include "tests/support/test_support.h"

using namespace vornix;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

// ASSERT_EQ returns only from this helper, which is why it is void. A failure is recorded, and the
// caller continues with its next line.
void RunOk(const std::vector<std::string>& argv, const fs::path& cwd = {}, const std::string& input = {}) {
    const auto r = testsupport::Run(argv, cwd, input);
    ASSERT_EQ(r.exitCode, 0) << argv[0] << ": " << r.output;
}

// Everything a run reported through its handlers, plus the return value and the final VolumeCount,
// copied out so that it outlives the splitter.
struct SplitOutcome {
    bool ok = false;
    std::vector<Integer> errors;
    std::vector<std::string> newVolumes;  // file names, as announced
    std::vector<std::string> deleted;
    int ends = 0;
    rtl::Cardinal created = 0;
    // The numbered parts without the closing .zip: a set of s.z01, s.z02 and s.zip counts 2.
    Integer volumeCount = 0;
};

// Splits `source` into `target` with parts of `partSize` bytes (ptOtherSize).
SplitOutcome Split(const fs::path& source, const fs::path& target, Int64 partSize,
                   const std::function<void(TArchiveSplitter&)>& configure = {}) {
    TArchiveSplitter s;
    SplitOutcome o;
    s.SetArchiveFile(source.string());
    s.SplitArchiveFile = target.string();
    s.SetPartSize(partSize);
    s.OnError = [&o](rtl::TObject*, const String&, const String&, const String&, Integer code) {
        o.errors.push_back(code);
    };
    s.OnSplitNewVolume = [&o](rtl::TObject*, rtl::Cardinal index, const String& name) {
        // The index counts from 0 and without gaps: at each call it equals the number of names
        // already announced.
        EXPECT_EQ(index, o.newVolumes.size());
        o.newVolumes.push_back(fs::path(name).filename());
    };
    s.OnSplitDeleteVolume = [&o](rtl::TObject*, const String& name, bool& recycle) {
        EXPECT_FALSE(recycle);
        o.deleted.push_back(fs::path(name).filename());
    };
    s.OnEnd = [&o](rtl::TObject*, rtl::Cardinal created) {
        ++o.ends;
        o.created = created;
    };
    // Runs after the standard settings and handlers, so a test can replace them, for example set
    // OnSplitDeleteVolume to nullptr or choose another part type.
    if (configure) configure(s);
    o.ok = s.SplitArchive();
    // Read after the run, because the run itself determines it: a cancelled one ends with 0.
    o.volumeCount = s.VolumeCount;
    return o;
}

std::string PartName(const std::string& stem, int k) {
    char ext[16];
    // %02d is a minimum width: part 7 gives .z07 and part 100 gives .z100.
    snprintf(ext, sizeof ext, ".z%02d", k);
    return stem + ext;
}

// The parts of the set `dir/stem.zip` in order: stem.z01 ... stem.zip.
std::vector<fs::path> Parts(const fs::path& dir, const std::string& stem) {
    std::vector<fs::path> parts;
    // Stops at the first missing number. A part beyond a gap is not found, so tests for stale
    // parts probe the names themselves.
    for (int k = 1; fs::exists(dir / PartName(stem, k)); ++k) parts.push_back(dir / PartName(stem, k));
    // Added without looking, so the list is never empty and its last element is the .zip.
    parts.push_back(dir / (stem + ".zip"));
    return parts;
}

// Reads the set's end records and directory across its parts and checks
// that every central record names the part holding its local header (disk
// number = part - 1) and the header's offset in it. Returns the entries'
// names.
std::vector<std::string> CheckSetLayout(const std::vector<fs::path>& parts, Int64 partSize) {
    std::vector<std::string> bytes;
    for (const auto& p : parts) bytes.push_back(ReadFile(p));
    for (size_t k = 0; k < bytes.size(); ++k) {
        // The last part is checked too, its end records included.
        EXPECT_LE(Int64(bytes[k].size()), partSize) << parts[k];
    }
    if (parts.size() > 1) {
        // A set of several parts opens with the bytes PK 07 08; a single part is an ordinary zip
        // and is not checked for them.
        EXPECT_EQ(rtl::GetLE32(reinterpret_cast<const uint8_t*>(bytes[0].data())), 0x08074B50u);
    }
    const std::string& last = bytes.back();
    // The end record closes the archive, so the search runs backwards from the end of the last
    // part.
    const size_t eocd = last.rfind(std::string("PK\x05\x06", 4));
    if (eocd == std::string::npos) {
        ADD_FAILURE() << "no end record";
        return {};
    }
    auto u16 = [](const std::string& s, size_t at) { return rtl::GetLE16(reinterpret_cast<const uint8_t*>(s.data()) + at); };
    auto u32 = [](const std::string& s, size_t at) { return rtl::GetLE32(reinterpret_cast<const uint8_t*>(s.data()) + at); };
    auto u64 = [](const std::string& s, size_t at) { return rtl::GetLE64(reinterpret_cast<const uint8_t*>(s.data()) + at); };
    // Offsets in the end record: 4 the number of this part, 6 the part where the directory starts,
    // 10 the entry count, 12 the directory's size, 16 its offset in that part.
    uint64_t thisDisk = u16(last, eocd + 4), dirDisk = u16(last, eocd + 6), total = u16(last, eocd + 10);
    uint64_t dirSize = u32(last, eocd + 12), dirOffset = u32(last, eocd + 16);
    // A ZIP64 locator, when there is one, takes the 20 bytes directly before the end record. The
    // first test keeps eocd - 20 from wrapping below zero.
    if (eocd >= 20 && u32(last, eocd - 20) == 0x07064B50u) {
        // The offset is looked up in the last part, which holds because the next check wants the
        // locator to name that part.
        const uint64_t z64 = u64(last, eocd - 20 + 8);
        EXPECT_EQ(u32(last, eocd - 20 + 4), parts.size() - 1);
        EXPECT_EQ(u32(last, eocd - 20 + 16), parts.size());
        EXPECT_EQ(u32(last, size_t(z64)), 0x06064B50u);
        // The ZIP64 record replaces all five values, since their 16-bit and 32-bit fields may hold
        // only the all-ones marker.
        thisDisk = u32(last, size_t(z64) + 16);
        dirDisk = u32(last, size_t(z64) + 20);
        total = u64(last, size_t(z64) + 32);
        dirSize = u64(last, size_t(z64) + 40);
        dirOffset = u64(last, size_t(z64) + 48);
    }
    // Disks count from 0, so the last of three parts is disk 2.
    EXPECT_EQ(thisDisk, parts.size() - 1);
    // The directory, across parts when it has to.
    std::string dir;
    // Reading starts at dirOffset in the first part and at 0 in each later one, taking at most
    // what is still missing. The bound on k ends the loop when the declared size is more than the
    // parts hold.
    for (size_t k = size_t(dirDisk), at = size_t(dirOffset); dir.size() < dirSize && k < bytes.size(); ++k, at = 0)
        dir += bytes[k].substr(at, size_t(dirSize - dir.size()));
    EXPECT_EQ(dir.size(), dirSize);
    std::vector<std::string> names;
    size_t p = 0;
    // A record has 46 fixed bytes. Anything else at p ends the walk early, and the comparison of
    // names with total after the loop shows it.
    while (p + 46 <= dir.size() && u32(dir, p) == 0x02014B50u) {
        const size_t n = u16(dir, p + 28), e = u16(dir, p + 30), c = u16(dir, p + 32);
        uint64_t disk = u16(dir, p + 34), offset = u32(dir, p + 42);
        const std::string name = dir.substr(p + 46, n);
        // The ZIP64 field's values in their order.
        for (size_t q = p + 46 + n; q + 4 <= p + 46 + n + e;) {
            const size_t id = u16(dir, q), sz = u16(dir, q + 2);
            if (id == 1) {
                size_t v = q + 4;
                // The ZIP64 field lists only values whose ordinary field is all ones: unpacked
                // size, packed size, offset, disk. With the first three marked, v moves from q + 4
                // to q + 12 and q + 20, where the offset is read, and ends at q + 28 for the disk.
                if (u32(dir, p + 24) == 0xFFFFFFFFu) v += 8;
                if (u32(dir, p + 20) == 0xFFFFFFFFu) v += 8;
                if (u32(dir, p + 42) == 0xFFFFFFFFu) offset = u64(dir, (v += 8) - 8);
                if (u16(dir, p + 34) == 0xFFFF) disk = u32(dir, v);
            }
            q += 4 + sz;
        }
        EXPECT_LT(disk, bytes.size()) << name;
        // EXPECT_LT does not stop the test, so the index needs its own guard.
        if (disk < bytes.size()) {
            const std::string& part = bytes[size_t(disk)];
            // The 30 fixed bytes and the name must lie within one part: file data may run over a
            // boundary, a local header may not.
            EXPECT_LE(offset + 30 + n, part.size()) << name;
            if (offset + 30 + n <= part.size()) {
                EXPECT_EQ(u32(part, size_t(offset)), 0x04034B50u) << name;
                EXPECT_EQ(part.substr(size_t(offset) + 30, n), name) << "local header of " << name;
            }
        }
        names.push_back(name);
        p += 46 + n + e + c;
    }
    EXPECT_EQ(names.size(), total);
    return names;
}

// Joins a split set into one archive without Info-ZIP: the parts' bytes one
// after another (the span marker dropped), each central record's disk and
// offset turned into the offset in the whole, and new end records. (Info-ZIP's
// own `zip -s 0` loses data of an entry that runs over three or more parts,
// its own sets included, so it joins only the sets of two-part entries.)
const char* kJoinSet = R"PY(
import struct, sys
parts, out = sys.argv[1:-1], sys.argv[-1]
data = [open(p, 'rb').read() for p in parts]
base = [0]
for d in data: base.append(base[-1] + len(d))
last = data[-1]
e = last.rfind(b'PK\x05\x06')
_, _, ddisk, _, total, dsize, doff, clen = struct.unpack('<IHHHHIIH', last[e:e + 22])
comment = last[e + 22:e + 22 + clen]
z64 = e >= 20 and last[e - 20:e - 16] == b'PK\x06\x07'
if z64:
    zo = struct.unpack('<Q', last[e - 12:e - 4])[0]
    ddisk, total, dsize, doff = struct.unpack('<IxxxxxxxxQQQ', last[zo + 20:zo + 56])
blob = b''.join(data)
start = base[ddisk] + doff
d = blob[start:start + dsize]
skip = 4 if len(data) > 1 else 0
body = blob[skip:start]
cd, p = b'', 0
while d[p:p + 4] == b'PK\x01\x02':
    h = bytearray(d[p:p + 46])
    n, x, c = struct.unpack('<HHH', h[28:34])
    extra = bytearray(d[p + 46 + n:p + 46 + n + x])
    disk, off = struct.unpack('<H', h[34:36])[0], struct.unpack('<I', h[42:46])[0]
    q, slot_off, slot_disk = 0, None, None
    while q + 4 <= len(extra):
        i, sz = struct.unpack('<HH', extra[q:q + 4])
        if i == 1:
            v = q + 4
            if struct.unpack('<I', h[24:28])[0] == 0xffffffff: v += 8
            if struct.unpack('<I', h[20:24])[0] == 0xffffffff: v += 8
            if off == 0xffffffff: slot_off, off = v, struct.unpack('<Q', extra[v:v + 8])[0]; v += 8
            if disk == 0xffff: slot_disk, disk = v, struct.unpack('<I', extra[v:v + 4])[0]
        q += 4 + sz
    new = base[disk] + off - skip
    if slot_off is not None: extra[slot_off:slot_off + 8] = struct.pack('<Q', new)
    else: h[42:46] = struct.pack('<I', new)
    if slot_disk is not None: extra[slot_disk:slot_disk + 4] = struct.pack('<I', 0)
    else: h[34:36] = struct.pack('<H', 0)
    cd += bytes(h) + d[p + 46:p + 46 + n] + bytes(extra) + d[p + 46 + n + x:p + 46 + n + x + c]
    p += 46 + n + x + c
tail = b''
if z64:
    tail += struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, total, total, len(cd), len(body))
    tail += struct.pack('<IIQI', 0x07064b50, 0, len(body) + len(cd), 1)
small = lambda v, m: m if z64 else v
tail += struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, small(total, 0xffff), small(total, 0xffff),
                    small(len(cd), 0xffffffff), small(len(body), 0xffffffff), len(comment)) + comment
open(out, 'wb').write(body + cd + tail)
)PY";

// unzip -t on the set joined (by Info-ZIP's zip -s 0 when `infoZipJoin`, else
// by kJoinSet); 7zz t and lsar -t on the set itself; python3's zipfile finds
// every entry of `source` with the same bytes in the joined copy, and the
// comment.
void PeersAgree(const fs::path& set, const fs::path& source, const std::vector<fs::path>& parts,
                bool infoZipJoin = false, bool lsarReads = true) {
    const fs::path joined = set.parent_path() / "joined.zip";
    // Joined afresh each time: StalePartsOfALargerSetAreRemoved comes here twice with the same
    // folder.
    fs::remove(joined);
    if (infoZipJoin) {
        RunOk({"zip", "-q", "-s", "0", set.string(), "--out", joined.string()});
    } else {
        // The script takes its last argument as the output and those before it as parts, in the
        // order of the set.
        std::vector<std::string> argv{"python3", "-c", kJoinSet};
        for (const auto& p : parts) argv.push_back(p.string());
        argv.push_back(joined.string());
        RunOk(argv);
    }
    RunOk({"unzip", "-tq", joined.string()});
    RunOk({"7zz", "t", set.string()});
    if (lsarReads) {
        // Run directly instead of through RunOk, because the output has to be searched for
        // failures as well.
        const auto lsar = testsupport::Run({"lsar", "-t", set.string()});
        EXPECT_EQ(lsar.exitCode, 0) << lsar.output;
        EXPECT_EQ(lsar.output.find("Failed"), std::string::npos) << lsar.output;
    }
    // The name lists are compared in order, so a split that reorders entries fails here.
    RunOk({"python3", "-c",
           "import sys, zipfile\n"
           "a, b = zipfile.ZipFile(sys.argv[1]), zipfile.ZipFile(sys.argv[2])\n"
           "assert a.testzip() is None\n"
           "assert a.namelist() == b.namelist(), (a.namelist(), b.namelist())\n"
           "for n in b.namelist(): assert a.read(n) == b.read(n), n\n"
           "assert a.comment == b.comment\n",
           joined.string(), source.string()});
}

// A mix that reaches different paths: random bytes that stay large, words that compress well, a
// tiny file and an empty one.
void MakeTree(const fs::path& src) {
    fs::create_directories(src / "docs");
    WriteFile(src / "random.bin", testsupport::RandomBytes(150000, 11));
    WriteFile(src / "docs" / "words.txt", testsupport::WordText(400000, 12));
    WriteFile(src / "small.txt", "small\n");
    WriteFile(src / "empty.txt", "");
}

// ---- The part-size table ----------------------------------------------------------------------

class SplitterTable : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_PEER("zip");
        MakeTree(dir / "src");
        RunOk({"zip", "-q", "-r", (dir / "t.zip").string(), "."}, dir / "src");
    }
    TempDir dir;
};

TEST_F(SplitterTable, PartSizesByType) {
    TArchiveSplitter s;
    s.SetArchiveFile((dir / "t.zip").string());
    ASSERT_EQ(s.ArcType(), TArcType::atZip);
    s.ArchiveSize = Int64(1) << 40;  // larger than every part
    // bytes is the expected result. One MB counts 1024000 bytes and one KB 1024, so 2 MB give
    // 2048000 and 64 KB give 65536.
    struct Case {
        TPartType type;
        Int64 partSize;
        TCustomSizeType unit;
        Int64 bytes;
    } cases[] = {
        {TPartType::pt1mb, 0, TCustomSizeType::stBytes, 1024000},
        {TPartType::ptFloppy_120mb, 0, TCustomSizeType::stBytes, 1213952},
        {TPartType::ptFloppy_144mb, 0, TCustomSizeType::stBytes, 1457664},
        {TPartType::ptFloppy_288mb, 0, TCustomSizeType::stBytes, 2915328},
        {TPartType::ptZipDisk_100mb, 0, TCustomSizeType::stBytes, 102400000},
        {TPartType::ptZipDisk_250mb, 0, TCustomSizeType::stBytes, 256000000},
        {TPartType::ptCDRom_650mb, 0, TCustomSizeType::stBytes, 665600000},
        {TPartType::ptCDRom_700mb, 0, TCustomSizeType::stBytes, 716800000},
        {TPartType::ptOtherSize, 65536, TCustomSizeType::stBytes, 65536},
        {TPartType::ptOtherSize, 64, TCustomSizeType::stKB, 65536},
        {TPartType::ptOtherSize, 2, TCustomSizeType::stMB, 2048000},
        // 64 bits: a part of 5 000 MB.
        {TPartType::ptOtherSize, 5000, TCustomSizeType::stMB, Int64(5000) * 1024000},
        // 65535 bytes or less: no size of its own, so the archive's.
        {TPartType::ptOtherSize, 65535, TCustomSizeType::stBytes, Int64(1) << 40},
        {TPartType::ptNoSplit, 0, TCustomSizeType::stBytes, Int64(1) << 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        // The type is ptOtherSize while SetPartSize runs, because under another type the size
        // given is replaced by the type's own. The type of the case is set last.
        s.PartType = TPartType::ptOtherSize;
        s.SetPartSize(c.partSize);
        s.CustomSizeType = c.unit;
        s.PartType = c.type;
        EXPECT_EQ(s.GetPartSizeBytes(c.type), c.bytes);
    }
    // A part type other than ptOtherSize stores its own size.
    s.PartType = TPartType::pt1mb;
    s.SetPartSize(12345);
    EXPECT_EQ(s.PartSize(), 1024000);
    // Thousands separators, no decimals.
    s.PartType = TPartType::ptOtherSize;
    s.CustomSizeType = TCustomSizeType::stMB;
    s.SetPartSize(2);
    EXPECT_EQ(s.GetPartSizeText(), "2,048,000");
    // A part larger than the archive: the archive's own size.
    s.ArchiveSize = 3000;
    // 1024000 is cut to the 3000 bytes of the archive.
    EXPECT_EQ(s.GetPartSizeBytes(TPartType::pt1mb), 3000);
}

TEST_F(SplitterTable, VolumeCountNamesAndTypeNames) {
    TArchiveSplitter s;
    s.SetArchiveFile((dir / "t.zip").string());
    s.ArchiveSize = 3000000;
    s.PartType = TPartType::pt1mb;
    // 3000000 bytes need three files of 1024000; the count of 2 leaves out the last, the .zip.
    EXPECT_EQ(s.CalcVolumeCount(), 2);
    EXPECT_EQ(s.VolumeCount, 2);
    s.PartType = TPartType::ptNoSplit;
    EXPECT_EQ(s.CalcVolumeCount(), 0);

    ASSERT_EQ(s.PartTypeNames().Count(), 9);
    EXPECT_EQ(s.PartTypeNames()[0], "1.0mb");
    EXPECT_EQ(s.PartTypeNames()[8], "Other Size");
    rtl::TStringList mine;
    mine.Add("um");
    mine.Add("dois");
    s.SetPartTypeNames(mine);
    EXPECT_EQ(s.PartTypeNames().Count(), 2);
    EXPECT_EQ(s.PartTypeNames()[1], "dois");

    // An empty name clears the type as well, and IsSplittable then reports the code that
    // SplitArchive gives for a missing archive in the refusals below.
    s.SetArchiveFile("");
    EXPECT_EQ(s.ArcType(), TArcType::atNA);
    EXPECT_EQ(s.GetArchiveFile(), "");
    std::vector<Integer> errors;
    s.OnError = [&errors](rtl::TObject*, const String&, const String&, const String&, Integer code) {
        errors.push_back(code);
    };
    EXPECT_FALSE(s.IsSplittable());
    EXPECT_EQ(errors, std::vector<Integer>{25244});
}

// ---- Refusals ----------------------------------------------------------------------------------

TEST(Splitter, RefusalsLeaveEverythingAsItWas) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("gzip");
    TempDir dir;
    MakeTree(dir / "src");
    // -0 stores without compression, so big.zip holds more than 550000 bytes, well above one part
    // of 65536.
    RunOk({"zip", "-q", "-r", "-0", (dir / "big.zip").string(), "."}, dir / "src");
    RunOk({"zip", "-q", (dir / "small.zip").string(), "small.txt"}, dir / "src");
    WriteFile(dir / "g", testsupport::RandomBytes(100000, 3));
    RunOk({"gzip", "-k", "g"}, dir.path());
    WriteFile(dir / "taken.zip", "not to be touched");
    struct Case {
        const char* what;
        fs::path source, target;
        Int64 partSize;
        int fileExists;  // -1 no handler, 0 refuses, 1 allows
        Integer code;
    } cases[] = {
        {"no archive", "", dir / "o.zip", 65536, -1, 25244},
        {"not a zip", dir / "g.gz", dir / "o.zip", 65536, -1, 25244},
        {"no target", dir / "big.zip", "", 65536, -1, 25268},
        {"same file", dir / "big.zip", dir / "big.zip", 65536, -1, 25191},
        {"same file by another path", dir / "big.zip", dir / "src" / ".." / "big.zip", 65536, -1, 25191},
        {"smaller than a part", dir / "small.zip", dir / "o.zip", 65536, -1, 25298},
        {"65535 bytes: the archive's size", dir / "big.zip", dir / "o.zip", 65535, -1, 25268},
        {"target exists, no handler", dir / "big.zip", dir / "taken.zip", 65536, -1, 25270},
        {"target exists, refused", dir / "big.zip", dir / "taken.zip", 65536, 0, 25443},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder's names before the call are compared with those after it, which catches both
        // a part left behind and a file removed.
        std::set<std::string> before;
        for (const auto& e : fs::directory_iterator(dir.path())) before.insert(e.path().filename());
        int asked = 0;
        const auto o = Split(c.source, c.target, c.partSize, [&](TArchiveSplitter& s) {
            // The handler is installed only for 0 and 1, so -1 exercises a splitter with nobody to
            // ask.
            if (c.fileExists >= 0)
                s.OnFileExists = [&](rtl::TObject*, const String&, bool& overwrite) {
                    ++asked;
                    // overwrite starts as false: a handler that does nothing refuses.
                    EXPECT_FALSE(overwrite);
                    overwrite = c.fileExists == 1;
                };
        });
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.errors, std::vector<Integer>{c.code});
        EXPECT_EQ(o.ends, 0);
        EXPECT_TRUE(o.newVolumes.empty());
        std::set<std::string> after;
        for (const auto& e : fs::directory_iterator(dir.path())) after.insert(e.path().filename());
        EXPECT_EQ(after, before);
        EXPECT_EQ(ReadFile(dir / "taken.zip"), "not to be touched");
        EXPECT_EQ(asked, c.fileExists >= 0 ? 1 : 0);
    }
    // 65536 is accepted for an archive larger than that.
    const auto o = Split(dir / "big.zip", dir / "o.zip", 65536);
    EXPECT_TRUE(o.ok);
    EXPECT_TRUE(o.errors.empty());
}

// ---- Sets read back by the peers ---------------------------------------------------------------

struct Source {
    // what ends up in the name of the test, which Google Test limits to letters, digits and
    // underscores.
    const char* what;
    const char* name;
    std::vector<std::string> argv;  // run in the tree's folder; "@" is the archive
    std::string input;              // stdin
    // lsar reads no split set with ZIP64 end records, not even Info-ZIP's.
    bool lsarReads = true;
};

// Google Test finds this by argument type; without it a failing parameter prints as raw bytes.
void PrintTo(const Source& s, std::ostream* os) { *os << s.what; }

class SplitterPeers : public ::testing::TestWithParam<Source> {};

TEST_P(SplitterPeers, SetIsReadBackByThePeers) {
    for (const char* peer : {"zip", "unzip", "7zz", "lsar", "python3"}) REQUIRE_PEER(peer);
    const Source& src = GetParam();
    TempDir dir;
    MakeTree(dir / "src");
    // The name holds two UTF-8 letters of two bytes each, so its byte length and character count
    // differ.
    WriteFile(dir / "src" / "\xC3\xA9t\xC3\xA9.txt", "non-ASCII name\n");
    const fs::path source = dir / src.name;
    std::vector<std::string> argv;
    // The command runs inside src, so the archive is given by its full path, outside the tree
    // being packed.
    for (const std::string& a : src.argv) argv.push_back(a == "@" ? source.string() : a);
    RunOk(argv, dir / "src", src.input);
    if (fs::path(src.name).extension() != ".zip") {
        // Streamed output: the archive came on stdout into out.bin.
        fs::rename(dir / "src" / "out.bin", source);
    }

    const Int64 partSize = 65536;
    const auto o = Split(source, dir / "set.zip", partSize);
    ASSERT_TRUE(o.ok) << ::testing::PrintToString(o.errors);
    EXPECT_TRUE(o.errors.empty());
    const auto parts = Parts(dir.path(), "set");
    // random.bin does not compress: its 150000 bytes need more than 2 x 65536 = 131072, hence at
    // least three parts.
    ASSERT_GE(parts.size(), 3u);
    // Both counts leave out the closing .zip, while the announced names below include it.
    EXPECT_EQ(o.volumeCount, Integer(parts.size() - 1));
    EXPECT_EQ(o.created, rtl::Cardinal(parts.size() - 1));
    EXPECT_EQ(o.ends, 1);
    std::vector<std::string> announced;
    for (const auto& p : parts) announced.push_back(p.filename());
    EXPECT_EQ(o.newVolumes, announced);
    const auto names = CheckSetLayout(parts, partSize);
    // Four files from MakeTree and the non-ASCII one make five; some archivers add entries for
    // folders.
    EXPECT_GE(names.size(), 5u);
    // false selects kJoinSet, because random.bin runs over three or more parts here.
    PeersAgree(dir / "set.zip", source, parts, false, src.lsarReads);
    // No temporary file stays behind.
    for (const auto& e : fs::directory_iterator(dir.path())) {
        EXPECT_FALSE(e.path().filename().string().starts_with("kqv")) << e.path();
    }
}

// The wrapper W has write and flush but no tell or seek, so zipfile treats it as a stream and puts
// sizes into data descriptors after the data; force_zip64 makes those ZIP64 ones. out.bin lies in
// the folder being walked and is skipped, or the archive would take itself in. [2:] drops the
// leading ./ of each path.
const char* kStreamZip64 =
    "import sys, zipfile, os\n"
    "out = open('out.bin', 'wb')\n"
    "class W:\n"
    "    def __init__(s, f): s.f = f\n"
    "    def write(s, b): return s.f.write(b)\n"
    "    def flush(s): s.f.flush()\n"
    "with zipfile.ZipFile(W(out), 'w', zipfile.ZIP_DEFLATED) as z:\n"
    "    z.comment = b'streamed with descriptors'\n"
    "    for root, dirs, files in sorted(os.walk('.')):\n"
    "        for n in sorted(files):\n"
    "            p = os.path.join(root, n)[2:]\n"
    "            if p == 'out.bin': continue\n"
    "            with z.open(p, 'w', force_zip64=True) as w: w.write(open(p, 'rb').read())\n";

// With -z zip reads the comment from stdin, hence the input there. The jar case pipes zip through
// cat so that it cannot seek and writes descriptors. The last argument builds each test's name
// from what.
INSTANTIATE_TEST_SUITE_P(
    Sources, SplitterPeers,
    ::testing::Values(Source{"InfoZip", "t.zip", {"zip", "-q", "-r", "@", "."}, ""},
                      Source{"InfoZipZip64", "t.zip", {"zip", "-q", "-r", "-fz", "@", "."}, "", false},
                      Source{"InfoZipComment", "t.zip", {"zip", "-q", "-r", "-z", "@", "."}, "the archive comment\n"},
                      Source{"JarWithDescriptors", "t.jar",
                             {"sh", "-c", "zip -q -r - . -x out.bin | cat > out.bin"},
                             ""},
                      Source{"SevenZip", "t.zip", {"7zz", "a", "-tzip", "-mx1", "@", "."}, ""},
                      Source{"PythonStreamedZip64", "p.jar", {"python3", "-c", kStreamZip64}, ""}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(Splitter, ThreeMegabytesInOneMegabyteParts) {
    for (const char* peer : {"zip", "unzip", "7zz", "lsar", "python3"}) REQUIRE_PEER(peer);
    TempDir dir;
    fs::create_directories(dir / "src");
    // Three entries shorter than a part: none runs over more than two.
    for (const char* n : {"r1.bin", "r2.bin", "r3.bin"}) WriteFile(dir / "src" / n, testsupport::RandomBytes(996000, n[1]));
    // Stored, the three files take 2988000 bytes and a few headers, under 3 x 1024000 = 3072000,
    // so three parts are enough.
    RunOk({"zip", "-q", "-0", (dir / "t.zip").string(), "r1.bin", "r2.bin", "r3.bin"}, dir / "src");
    // The 0 has no effect: configure picks pt1mb, whose size is fixed.
    const auto o = Split(dir / "t.zip", dir / "t3.zip", 0, [](TArchiveSplitter& s) {
        s.PartType = TPartType::pt1mb;
        EXPECT_EQ(s.CalcVolumeCount(), 2);
    });
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.newVolumes, (std::vector<std::string>{"t3.z01", "t3.z02", "t3.zip"}));
    EXPECT_EQ(o.volumeCount, 2);
    // Parts before the last are filled to the byte, even where the cut falls inside an entry's
    // data.
    EXPECT_EQ(fs::file_size(dir / "t3.z01"), 1024000u);
    EXPECT_EQ(fs::file_size(dir / "t3.z02"), 1024000u);
    const auto parts = Parts(dir.path(), "t3");
    CheckSetLayout(parts, 1024000);
    // Every entry here spans at most two parts: Info-ZIP joins the set.
    PeersAgree(dir / "t3.zip", dir / "t.zip", parts, true);
}

// ---- An earlier set under the same name ------------------------------------------------------------

TEST(Splitter, StalePartsOfALargerSetAreRemoved) {
    for (const char* peer : {"zip", "unzip", "7zz", "lsar", "python3"}) REQUIRE_PEER(peer);
    TempDir dir;
    MakeTree(dir / "src");
    RunOk({"zip", "-q", "-r", "-0", (dir / "t.zip").string(), "."}, dir / "src");
    // The first pass leaves Split's own delete handler in place; the second removes it, and the
    // stale parts go to the trash instead.
    for (bool handler : {true, false}) {
        SCOPED_TRACE(handler ? "with OnSplitDeleteVolume" : "to the trash");
        // The home trash of this test, on the same file system as the parts.
        ::setenv("XDG_DATA_HOME", (dir / "data").string().c_str(), 1);
        // set.zip already exists from the second split on; without this consent the call would end
        // with 25270.
        auto allow = [](TArchiveSplitter& s) {
            s.OnFileExists = [](rtl::TObject*, const String&, bool& overwrite) { overwrite = true; };
        };
        // About 550000 stored bytes make roughly nine parts of 65536 and then three of 200000.
        const auto small = Split(dir / "t.zip", dir / "set.zip", 65536, allow);
        ASSERT_TRUE(small.ok);
        const size_t many = Parts(dir.path(), "set").size();
        ASSERT_GE(many, 5u);
        const auto big = Split(dir / "t.zip", dir / "set.zip", 200000, [&](TArchiveSplitter& s) {
            allow(s);
            if (!handler) s.OnSplitDeleteVolume = nullptr;
        });
        ASSERT_TRUE(big.ok);
        const auto parts = Parts(dir.path(), "set");
        EXPECT_EQ(parts.size(), size_t(big.volumeCount + 1));
        EXPECT_LT(parts.size(), many);
        // With nine old files and three new ones, k runs from 3 to 8: the old set.z01 and set.z02
        // have been overwritten, and set.z03 to set.z08 must be gone.
        for (size_t k = parts.size(); k < many; ++k) {
            EXPECT_FALSE(fs::exists(dir / PartName("set", int(k))));
        }
        if (handler) {
            std::vector<std::string> stale;
            for (size_t k = parts.size(); k < many; ++k) stale.push_back(PartName("set", int(k)));
            // Reported in ascending order, and without the parts that were merely overwritten.
            EXPECT_EQ(big.deleted, stale);
        } else {
            EXPECT_TRUE(big.deleted.empty());
            EXPECT_TRUE(fs::exists(dir / "data" / "Trash" / "files" / PartName("set", int(many - 1))));
        }
        CheckSetLayout(parts, 200000);
        PeersAgree(dir / "set.zip", dir / "t.zip", parts);
        // Empties the trash, so a later pass finds only what it put there.
        fs::remove_all(dir / "data");
    }
    ::unsetenv("XDG_DATA_HOME");
}

TEST(Splitter, EntriesThatFitOnePartMakeAPlainZip) {
    for (const char* peer : {"zip", "unzip", "python3"}) REQUIRE_PEER(peer);
    TempDir dir;
    // 100 000 bytes nobody refers to between the entries and the directory
    // (left behind by an update, say): the entries alone fit one part.
    RunOk({"python3", "-c",
           "import sys, zipfile\n"
           "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
           "    z.writestr('a.txt', 'alpha\\n' * 100)\n"
           "    z.writestr('b.txt', 'beta\\n' * 100)\n"
           "    z.fp.write(b'\\0' * 100000)\n"
           "    z.start_dir = z.fp.tell()\n",
           (dir / "gap.zip").string()});
    // A leftover numbered part must go even when the new set has none.
    WriteFile(dir / PartName("one", 1), "stale");
    const auto o = Split(dir / "gap.zip", dir / "one.zip", 65536);
    ASSERT_TRUE(o.ok) << ::testing::PrintToString(o.errors);
    // The source is over 100000 bytes and so passes the size refusal, but the parts are counted by
    // what is written: one file, no numbered part.
    EXPECT_EQ(o.volumeCount, 0);
    EXPECT_EQ(o.created, 0u);
    EXPECT_EQ(o.newVolumes, std::vector<std::string>{"one.zip"});
    EXPECT_FALSE(fs::exists(dir / PartName("one", 1)));
    // Far below the source's size, so the unused bytes were not copied.
    EXPECT_LT(fs::file_size(dir / "one.zip"), 65536u);
    // No span marker: an ordinary archive.
    EXPECT_EQ(ReadFile(dir / "one.zip").substr(0, 4), std::string("PK\x03\x04", 4));
    RunOk({"unzip", "-tq", (dir / "one.zip").string()});
}

TEST(Splitter, SecondCallFromAHandlerReturnsAtOnce) {
    REQUIRE_PEER("zip");
    TempDir dir;
    MakeTree(dir / "src");
    RunOk({"zip", "-q", "-r", "-0", (dir / "t.zip").string(), "."}, dir / "src");
    int nested = 0;
    bool busyInside = false;
    const auto o = Split(dir / "t.zip", dir / "set.zip", 65536, [&](TArchiveSplitter& s) {
        s.OnProgress = [&](rtl::TObject*, rtl::Byte, rtl::Byte) {
            busyInside = s.Busy();
            // The increment comes after the comparison, so the inner call happens once, at the
            // second report, when the outer split is surely under way.
            if (nested++ == 1) {
                // Another split into another name, from inside this one: it
                // returns at once, and the running one keeps its own name.
                s.SplitArchiveFile = (dir / "other.zip").string();
                EXPECT_FALSE(s.SplitArchive());
            }
        };
    });
    EXPECT_TRUE(o.ok);
    EXPECT_TRUE(busyInside);
    // Fewer than two reports would mean the inner call was never tried.
    EXPECT_GE(nested, 2);
    EXPECT_FALSE(fs::exists(dir / "other.zip"));
    EXPECT_FALSE(fs::exists(dir / "other.z01"));
    CheckSetLayout(Parts(dir.path(), "set"), 65536);
}

TEST(Splitter, CancelLeavesNoPart) {
    REQUIRE_PEER("zip");
    TempDir dir;
    MakeTree(dir / "src");
    RunOk({"zip", "-q", "-r", "-0", (dir / "t.zip").string(), "."}, dir / "src");
    const auto o = Split(dir / "t.zip", dir / "set.zip", 65536, [](TArchiveSplitter& s) {
        // Replaces Split's own handler, so newVolumes stays empty here. Index 2 is the third part:
        // two earlier ones have to be undone as well.
        s.OnSplitNewVolume = [&s](rtl::TObject*, rtl::Cardinal index, const String&) {
            if (index == 2) s.SetCancel(true);
        };
    });
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.errors, std::vector<Integer>{25443});
    EXPECT_EQ(o.volumeCount, 0);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    // The exact listing rules out temporary files as well as parts.
    EXPECT_EQ(left, (std::vector<std::string>{"src", "t.zip"}));
}

TEST(Splitter, HeaderEncryptedArchiveKeepsItsCipheredRecords) {
    TempDir dir;
    fs::create_directories(dir / "src");
    fs::create_directories(dir / "temp");
    WriteFile(dir / "src" / "r.bin", testsupport::RandomBytes(150000, 21));
    WriteFile(dir / "src" / "w.txt", testsupport::WordText(200000, 22));
    TZip w;
    w.SetTempDir((dir / "temp").string());
    w.EncryptHeaders = true;
    w.SetArchiveFile((dir / "pl.zip").string());
    w.Switch = TSwitch::swAdd;
    w.FileSpec.Add((dir / "src" / "*").string());
    ASSERT_EQ(w.Compress(), 2);
    // With encrypted headers the local signature starts with PL in place of PK; this makes sure
    // the source is such an archive before it is split.
    ASSERT_EQ(ReadFile(dir / "pl.zip").substr(0, 4), std::string("PL\x03\x04", 4));

    const auto o = Split(dir / "pl.zip", dir / "set.zip", 65536);
    ASSERT_TRUE(o.ok) << ::testing::PrintToString(o.errors);
    const auto parts = Parts(dir.path(), "set");
    ASSERT_GE(parts.size(), 3u);
    // The span marker itself stays PK 07 08, and the first PL header follows at offset 4.
    EXPECT_EQ(ReadFile(parts[0]).substr(0, 8), std::string("PK\x07\x08PL\x03\x04", 8));
    const std::string last = ReadFile(parts.back());
    EXPECT_NE(last.find(std::string("PL\x01\x02", 4)), std::string::npos);
    // The names stay ciphered.
    for (const auto& p : parts) EXPECT_EQ(ReadFile(p).find("w.txt"), std::string::npos) << p;

    // Our reader finds every entry whole in the set.
    TUnZip z;
    z.SetArchiveFile((dir / "set.zip").string());
    z.FileSpec.Add("*");
    // Leaves cancel false so that reading goes on from part to part.
    z.OnNextVolume = [](rtl::TObject*, String&, Integer, bool, bool& cancel) { cancel = false; };
    std::map<std::string, bool> verdicts;
    z.OnEnd = [&verdicts](rtl::TObject*, const String& name, bool pass) { verdicts[fs::path(name).filename()] = pass; };
    EXPECT_EQ(z.Test(), 2);
    EXPECT_EQ(verdicts, (std::map<std::string, bool>{{"r.bin", true}, {"w.txt", true}}));
}

// ---- Damaged and forged sources ------------------------------------------------------------------

// A stored zip of three entries (about 120 000 bytes) and the positions of
// its records, so the cases below can lie in them.
struct Made {
    std::string bytes;
    // Byte offsets into bytes: the end record and the start of the directory, with each central
    // record's below.
    size_t eocd = 0, dir = 0;
    std::vector<size_t> centrals;
};

Made MakeStoredZip(const fs::path& dir) {
    // zipfile stores by default, and the fixed seed gives the same bytes each time.
    RunOk({"python3", "-c",
           "import sys, zipfile, random\n"
           "r = random.Random(4)\n"
           "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
           "    for n in ('first-entry.bin', 'second-entry.bin', 'third-entry.bin'):\n"
           "        z.writestr(n, bytes(r.getrandbits(8) for _ in range(40000)))\n",
           (dir / "src.zip").string()});
    Made m;
    m.bytes = ReadFile(dir / "src.zip");
    // An end record without a comment is 22 bytes and closes the file.
    m.eocd = m.bytes.size() - 22;
    m.dir = rtl::GetLE32(reinterpret_cast<const uint8_t*>(m.bytes.data()) + m.eocd + 16);
    // The step of 46 plus the name length is right only for records with no extra field and no
    // comment, as zipfile writes them here.
    for (size_t p = m.dir; p < m.eocd; p += 46 + rtl::GetLE16(reinterpret_cast<const uint8_t*>(m.bytes.data()) + p + 28))
        m.centrals.push_back(p);
    return m;
}

// These helpers write and read little-endian values in place; at must lie inside the string, as
// the offsets in Made do.
void Put32(std::string& s, size_t at, uint32_t v) { rtl::PutLE32(reinterpret_cast<uint8_t*>(s.data()) + at, v); }
void Put16(std::string& s, size_t at, uint16_t v) { rtl::PutLE16(reinterpret_cast<uint8_t*>(s.data()) + at, v); }
uint32_t Get32(const std::string& s, size_t at) { return rtl::GetLE32(reinterpret_cast<const uint8_t*>(s.data()) + at); }

TEST(Splitter, ForgedSourcesFailCleanlyAndKeepTheEarlierSet) {
    REQUIRE_PEER("python3");
    TempDir dir;
    const Made m = MakeStoredZip(dir.path());
    ASSERT_EQ(m.centrals.size(), 3u);
    struct Case {
        const char* what;
        // Changes a copy of the same archive at offsets taken from m; code is then compared with
        // the last error reported.
        std::function<void(std::string&)> forge;
        Integer code;  // 0: any error
    } cases[] = {
        {"directory size larger than the file holds", [&](std::string& z) { Put32(z, m.eocd + 12, Get32(z, m.eocd + 12) + 5000); }, 25104},
        {"directory size cutting a record", [&](std::string& z) { Put32(z, m.eocd + 12, Get32(z, m.eocd + 12) - 10); }, 25104},
        {"more entries declared than present", [&](std::string& z) { Put16(z, m.eocd + 10, 4); }, 25104},
        {"local offset into data", [&](std::string& z) { Put32(z, m.centrals[1] + 42, 1000); }, 25115},
        {"local offset past the directory", [&](std::string& z) { Put32(z, m.centrals[2] + 42, 0x7FFFFFF0); }, 25115},
        {"two records, one entry", [&](std::string& z) { Put32(z, m.centrals[2] + 42, Get32(z, m.centrals[1] + 42)); }, 25115},
        {"packed size running into the directory", [&](std::string& z) { Put32(z, m.centrals[0] + 20, 0x00FFFFFF); }, 25249},
        {"ZIP64 size beyond 48 bits",
         [&](std::string& z) {
             // The name of the first record becomes a ZIP64 field (the name
             // length moves to the extra length).
             const size_t c = m.centrals[0];
             // Read before the next line sets it to 0. For first-entry.bin it is 15, and the
             // record's total length stays 46 + 15 because the bytes only change their role.
             const uint16_t n = rtl::GetLE16(reinterpret_cast<const uint8_t*>(z.data()) + c + 28);
             Put16(z, c + 28, 0);
             Put16(z, c + 30, n);
             // All ones send the reader to the ZIP64 field for the packed size. The unpacked size
             // keeps its real value, so the packed size is the first value there.
             Put32(z, c + 20, 0xFFFFFFFFu);
             Put16(z, c + 46, 1);
             // The field's own header takes 4 of the 15 bytes, leaving a length of 11: the 8-byte
             // size and 3 bytes of the old name.
             Put16(z, c + 48, uint16_t(n - 4));
             Put32(z, c + 50, 0);
             // The high half: 0x00100000 is 2^20, so the size becomes 2^52, past the 2^48 that 48
             // bits can count.
             Put32(z, c + 54, 0x00100000);
         },
         25256},
        {"directory offset lying", [&](std::string& z) { Put32(z, m.eocd + 16, Get32(z, m.eocd + 16) + 7); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        // An earlier set under the name, which a failed split must not touch.
        WriteFile(dir / "out" / "set.z01", "old part 1");
        WriteFile(dir / "out" / "set.z02", "old part 2");
        WriteFile(dir / "out" / "set.zip", "old last part");
        // A fresh copy for each case, so the changes do not add up and the offsets in m stay
        // right.
        std::string forged = m.bytes;
        c.forge(forged);
        WriteFile(dir / "forged.zip", forged);
        // Overwriting is allowed, so the failure has to come from the source and not from the set
        // already there.
        const auto o = Split(dir / "forged.zip", dir / "out" / "set.zip", 65536, [](TArchiveSplitter& s) {
            s.OnFileExists = [](rtl::TObject*, const String&, bool& overwrite) { overwrite = true; };
        });
        EXPECT_FALSE(o.ok);
        // Must stop here on an empty list, because back() needs an element.
        ASSERT_FALSE(o.errors.empty());
        if (c.code != 0) {
            EXPECT_EQ(o.errors.back(), c.code);
        }
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir / "out")) left.push_back(e.path().filename());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"set.z01", "set.z02", "set.zip"}));
        EXPECT_EQ(ReadFile(dir / "out" / "set.z01"), "old part 1");
        EXPECT_EQ(ReadFile(dir / "out" / "set.zip"), "old last part");
    }
    // The unforged archive splits.
    WriteFile(dir / "forged.zip", m.bytes);
    const auto o = Split(dir / "forged.zip", dir / "out" / "set.zip", 65536, [](TArchiveSplitter& s) {
        s.OnFileExists = [](rtl::TObject*, const String&, bool& overwrite) { overwrite = true; };
    });
    // With the bytes unchanged the same call succeeds, so the cases above failed because of their
    // forgery alone.
    EXPECT_TRUE(o.ok);
    CheckSetLayout(Parts(dir / "out", "set"), 65536);
}

}  // namespace

// The lister over zip archives made at test time by Info-ZIP zip, 7zz and
// python3, compared entry by entry with python3's zipfile and with lsar
// (unar); split sets, a damaged directory, header-encrypted records, the
// silent readings and the walk's guards.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <unistd.h>

#include "archiver/engine/crypto/header_cipher.h"
#include "archiver/engine/scan/name_selection.h"
#include "archiver/engine/zip/zip_records.h"
#include "tests/archiver/formats/lister/lister_fixtures.h"

using namespace vornix;
using namespace listertest;
using testsupport::TempDir;

namespace {

// The working directory of the call is `cwd`, so relative names in the script, such as `out.zip`,
// resolve there.
void Python(const std::string& code, const fs::path& cwd) { RunOk({"python3", "-c", code}, cwd); }

// The tree covers the cases a catalogue can get wrong: nested folders, a folder without files, a
// zero-length file, a compressible text of 3004 bytes and 20000 random bytes that deflate cannot
// shrink. Other tests rely on these names and sizes; the silent reading expects exactly 20000 for
// `docs/sub/b.bin`.
void MakeTree(const fs::path& dir) {
    fs::create_directories(dir / "docs" / "sub");
    fs::create_directories(dir / "empty");
    testsupport::WriteFile(dir / "docs" / "a.txt", std::string(3000, 'a') + "tail");
    testsupport::WriteFile(dir / "docs" / "sub" / "b.bin", testsupport::RandomBytes(20000, 7));
    testsupport::WriteFile(dir / "c.txt", "small");
    testsupport::WriteFile(dir / "zero.dat", "");
}

// One way of making an archive, run as one instance of the parameterised test. Fields after
// `build` have defaults, so a case gives only as many of them as it needs, in declaration order.
struct ZipCase {
    const char* name;
    // Builds <dir>/out.zip; the tree of MakeTree is in <dir>/t.
    std::function<void(const fs::path&)> build;
    // False skips the lsar comparison for this case; the python3 comparison and the totals check
    // still run.
    bool lsar = true;
    // Handed to lsar only. Our lister gets no password, because the catalogue of these archives
    // must be readable without one.
    std::string password;
    // lsar reads this file of the case instead of out.zip (same catalogue).
    std::string lsarFile = "out.zip";
};

// Removes one trailing slash, so that a folder compares equal whether or not the peer keeps the
// slash. CompareEntries checks separately that our own name still carries it.
std::string StripSlash(std::string s) {
    if (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

// Ours against a peer: every entry, in directory order. The traditional
// cipher's 12-byte header is not part of our packed size.
void CompareEntries(const std::vector<Entry>& ours, const std::vector<Entry>& peer, const char* peerName) {
    SCOPED_TRACE(peerName);
    // A fatal assertion leaves only this function, not the calling test. It must come before the
    // loop, which indexes `peer` with positions of `ours`.
    ASSERT_EQ(ours.size(), peer.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        const Entry& a = ours[i];
        const Entry& b = peer[i];
        SCOPED_TRACE(b.name);
        EXPECT_EQ(StripSlash(a.name), StripSlash(b.name));
        // 0x10 is the DOS directory attribute. Taking it from the peer gives an independent answer
        // to whether our name must end in a slash.
        const bool folder = (b.attr & 0x10) != 0;
        EXPECT_EQ(folder, !a.name.empty() && a.name.back() == '/');
        EXPECT_EQ(a.unpacked, b.unpacked);
        // A 5-byte file stored with the traditional cipher has 17 packed bytes for the peer and 5
        // for us. Method 99 marks AES entries, whose size is compared unchanged, and a size below
        // 12 cannot hold the header, so nothing is subtracted from it.
        const int64_t expectPacked = b.encrypted && b.method != 99 && b.packed > 11 ? b.packed - 12 : b.packed;
        EXPECT_EQ(a.packed, expectPacked);
        EXPECT_EQ(a.crc, b.crc);
        EXPECT_EQ(a.dos, b.dos);
        EXPECT_EQ(a.method, b.method);
        EXPECT_EQ(a.attr, b.attr);
        EXPECT_EQ(a.encrypted, b.encrypted);
    }
}

// Builds the expected totals from the peer's entries, leaving folders out of both sums. The packed
// sum uses the peer's sizes as they are, so with the traditional cipher the total is expected to
// include the 12 bytes per encrypted entry that CompareEntries takes off.
void CheckTotals(const Listing& l, const std::vector<Entry>& peer) {
    int64_t u = 0, p = 0;
    int n = 0;
    for (auto& e : peer) {
        if (e.attr & 0x10) continue;
        u += e.unpacked;
        p += e.packed;
        ++n;
    }
    EXPECT_TRUE(l.totalsFired);
    EXPECT_EQ(l.unpackTotal, u);
    EXPECT_EQ(l.packTotal, p);
    // Folders are counted too when they are shown.
    EXPECT_EQ(l.numFiles, int(peer.size()));
    // The ratio is computed from the peer's sums, unpacked first and packed second, so this checks
    // which totals the lister fed into it and not the formula itself.
    EXPECT_EQ(l.ratio, CompressRatio64(u, p));
}

// Each builder receives the temporary directory. Commands that run inside `t` write to
// `../out.zip`, which keeps the archive out of the tree being packed.
std::vector<ZipCase> Cases() {
    return {
        {"infozip_folders_and_comment",
         [](const fs::path& d) {
             // With `-z` zip reads the archive comment from standard input up to a line holding a
             // single dot, hence the closing `.` line.
             RunOk({"zip", "-q", "-r", "-z", "../out.zip", "."}, d / "t", "archive comment\n.\n");
         }},
        // lsar fails to parse the forced-ZIP64 records of folders.
        {"infozip_forced_zip64", [](const fs::path& d) { RunOk({"zip", "-q", "-r", "-fz", "../out.zip", "."}, d / "t"); },
         false},
        {"infozip_traditional",
         [](const fs::path& d) { RunOk({"zip", "-q", "-r", "-P", "secret", "../out.zip", "."}, d / "t"); }, true,
         "secret"},
        {"infozip_data_descriptors",
         [](const fs::path& d) {
             // Written to a pipe, zip cannot seek back: sizes go to data
             // descriptors behind the data.
             Python("import subprocess\n"
                    "r=subprocess.run(['zip','-q','-','docs/a.txt','docs/sub/b.bin','c.txt'],capture_output=True,"
                    "check=True)\n"
                    "open('../out.zip','wb').write(r.stdout)\n",
                    d / "t");
         }},
        {"prefixed_1000_bytes",
         [](const fs::path& d) {
             // The archive is first made without a prefix and stays on disk, because lsar reads
             // this copy.
             RunOk({"zip", "-q", "-r", "../plain.zip", "."}, d / "t");
             // The offsets stored in the directory are now 1000 too small; the lister has to find
             // that difference itself.
             testsupport::WriteFile(d / "out.zip",
                                    testsupport::RandomBytes(1000, 9) + testsupport::ReadFile(d / "plain.zip"));
         },
         // lsar refuses data in front of an archive whose offsets were not
         // adjusted; it lists the archive without it.
         true, "", "plain.zip"},
        {"7zz_deflate_folders", [](const fs::path& d) { RunOk({"7zz", "a", "-tzip", "-bd", "../out.zip", "."}, d / "t"); }},
        // lsar does not list 7zz's AES entries; python3 is the oracle.
        {"7zz_aes256",
         [](const fs::path& d) {
             // Only the data is encrypted; names and sizes stay readable in the directory, so
             // python3 can list the archive without the password.
             RunOk({"7zz", "a", "-tzip", "-bd", "-mem=AES256", "-psecret", "../out.zip", "."}, d / "t");
         },
         false},
        {"python_comments_utf8_stored",
         [](const fs::path& d) {
             // The two times have even seconds, since DOS times count in steps of two. The first
             // entry comment is 30 bytes long with NULs inside, so a reader that stops at a NUL
             // would miss the next record. The accented name forces a UTF-8 name, and the last
             // entry is deflated while the others are stored.
             Python("import zipfile\n"
                    "with zipfile.ZipFile('out.zip','w') as z:\n"
                    "  z.comment=b'archive comment'\n"
                    "  z.writestr('dir/', b'')\n"
                    "  i=zipfile.ZipInfo('dir/caf\\u00e9 \\u00fc.txt',(2021,6,5,4,3,2)); i.comment=b'x\\0y'*10\n"
                    "  z.writestr(i, b'data'*100)\n"
                    "  i=zipfile.ZipInfo('last.txt',(1999,12,31,23,59,58)); i.comment=b'c'\n"
                    "  z.writestr(i, b'z'*10, compress_type=zipfile.ZIP_DEFLATED)\n",
                    d);
         }},
    };
}

}  // namespace

class ListerZipPeers : public ::testing::TestWithParam<ZipCase> {};

// Builds the archive, lists it once with folders and once without, and holds the first listing
// against the peers. The python3 catalogue is the reference for the counts in both runs.
TEST_P(ListerZipPeers, CatalogueMatchesPythonAndLsar) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("7zz");
    REQUIRE_PEER("python3");
    REQUIRE_PEER("lsar");
    QuietPrompter quiet;
    TempDir t;
    MakeTree(t / "t");
    GetParam().build(t.path());
    ASSERT_TRUE(fs::exists(t / "out.zip"));

    Listing l = List(t / "out.zip");
    EXPECT_TRUE(l.result);
    // The streamed `front()` is evaluated only when the expectation fails, which means the list
    // has an element.
    EXPECT_TRUE(l.errors.empty()) << l.errors.front();
    const auto py = PythonZip(t / "out.zip");
    // An empty reference would let the comparison pass with nothing compared.
    ASSERT_FALSE(py.empty());
    CompareEntries(l.entries, py, "python3");
    CheckTotals(l, py);
    // One file event is expected per entry, folders included, while the activation, deactivation
    // and elapsed-time events below come once per reading.
    EXPECT_EQ(l.readFiles.size(), py.size());
    EXPECT_EQ(l.activates, 1);
    EXPECT_EQ(l.deactivates, 1);
    EXPECT_EQ(l.elapsed, 1);
    if (GetParam().lsar) CompareEntries(l.entries, LsarZip(t / GetParam().lsarFile, GetParam().password), "lsar");

    // Without ShowEmptyDirs folders are neither reported nor counted.
    Options o;
    o.showEmptyDirs = false;
    Listing files = List(t / "out.zip", o);
    size_t folders = 0;
    for (auto& e : py) folders += (e.attr & 0x10) ? 1 : 0;
    EXPECT_EQ(files.entries.size(), py.size() - folders);
    EXPECT_EQ(files.numFiles, int(py.size() - folders));
    // Matching counts alone would not show that it was the folders that were left out, so the
    // names are checked as well.
    for (auto& e : files.entries) EXPECT_NE(e.name.back(), '/');
}

// The case name becomes part of the test name, where gtest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Zip, ListerZipPeers, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Reported offsets must count from the start of the file, prefix included: an entry stored at
// offset 0 has to come back as 1000.
TEST(ListerZip, OffsetsPointAtLocalHeadersBehindPrefix) {
    REQUIRE_PEER("zip");
    QuietPrompter quiet;
    TempDir t;
    MakeTree(t / "t");
    RunOk({"zip", "-q", "-r", "../plain.zip", "."}, t / "t");
    const std::string zip = testsupport::ReadFile(t / "plain.zip");
    testsupport::WriteFile(t / "pre.zip", std::string(1000, 'x') + zip);
    Listing l = List(t / "pre.zip");
    ASSERT_FALSE(l.entries.empty());
    const std::string pre = testsupport::ReadFile(t / "pre.zip");
    // The explicit length 4 compares exactly the signature bytes at the reported position.
    for (auto& e : l.entries) EXPECT_EQ(pre.substr(size_t(e.offset), 4), std::string("PK\x03\x04", 4)) << e.name;
}

// The expected volume of each entry comes from the raw directory of the set, while names, sizes
// and checksums come from a joined copy of the same archive.
TEST(ListerZip, SplitSetNamesTheVolumeOfEachEntry) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("python3");
    QuietPrompter quiet;
    TempDir t;
    fs::create_directories(t / "t");
    for (int i = 0; i < 6; ++i)
        testsupport::WriteFile(t / "t" / ("f" + std::to_string(i) + ".bin"), testsupport::RandomBytes(40000, 20 + i));
    // Stored without compression, six files of 40000 bytes make 240000 bytes. With volumes of
    // 65536 bytes that needs at least four, so entries start on different disks.
    RunOk({"zip", "-q", "-0", "-s", "64k", "../set.zip", "f0.bin", "f1.bin", "f2.bin", "f3.bin", "f4.bin", "f5.bin"},
          t / "t");
    ASSERT_TRUE(fs::exists(t / "set.z01"));
    // Python's zipfile does not read multi-disk archives, so the set is joined into one file for
    // the reference catalogue.
    RunOk({"zip", "-q", "-s", "0", "set.zip", "--out", "joined.zip"}, t.path());

    // Each entry's starting disk, read straight from the set's directory.
    auto r = testsupport::Run(
        {"python3", "-c",
         "import struct,sys\n"
         "d=open(sys.argv[1],'rb').read(); e=d.rfind(b'PK\\x05\\x06')\n"
         "disk,_,_,n,size,off=struct.unpack('<HHHHII',d[e+4:e+20]); p=off\n"
         "print('last',disk)\n"
         "for _ in range(n):\n"
         "  nl,xl,cl,ds=struct.unpack('<HHHH',d[p+28:p+36]); print('D',d[p+46:p+46+nl].decode(),ds)\n"
         "  p+=46+nl+xl+cl\n",
         (t / "set.zip").string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::map<std::string, int> diskOf;
    int lastDisk = -1;
    std::istringstream in(r.output);
    std::string word;
    // The output is read word by word, as in `last 3` or `D f0.bin 0`. This works because the file
    // names contain no spaces.
    while (in >> word) {
        if (word == "last") in >> lastDisk;
        if (word == "D") {
            std::string n;
            int d;
            in >> n >> d;
            diskOf[n] = d;
        }
    }
    // Requires at least three volumes, so that the set has one between the first and the last.
    ASSERT_GT(lastDisk, 1);

    vornix::TQuarvo probe;
    // Opening the last volume, which bears the plain `.zip` name, must be enough to recognise a
    // split set.
    probe.SetArchiveFile((t / "set.zip").string());
    EXPECT_EQ(probe.ArcType(), TArcType::atZipMV);

    Listing l = List(t / "set.zip");
    EXPECT_TRUE(l.result);
    EXPECT_TRUE(l.errors.empty());
    const auto py = PythonZip(t / "joined.zip");
    ASSERT_EQ(l.entries.size(), py.size());
    for (size_t i = 0; i < py.size(); ++i) {
        EXPECT_EQ(l.entries[i].name, py[i].name);
        EXPECT_EQ(l.entries[i].unpacked, py[i].unpacked);
        EXPECT_EQ(l.entries[i].crc, py[i].crc);
        const int disk = diskOf.at(py[i].name);
        char ext[16];
        // Disk numbers start at 0 and volume extensions at 1, so disk 0 is `set.z01`. The last
        // disk has no number in its name and is `set.zip` itself.
        std::snprintf(ext, sizeof ext, ".z%02d", disk + 1);
        const std::string expect = disk == lastDisk ? (t / "set.zip").string() : (t / ("set" + std::string(ext))).string();
        EXPECT_EQ(l.entries[i].volume, expect) << py[i].name;
    }
}

// One truncated archive is read three ways: with no handler for the damage, with one that cancels
// and with one that goes on. The intact archive supplies the expected entries.
TEST(ListerZip, DamagedDirectoryFallsBackToLocalHeaders) {
    REQUIRE_PEER("python3");
    QuietPrompter quiet;
    TempDir t;
    Python("import zipfile\n"
           "with zipfile.ZipFile('good.zip','w') as z:\n"
           "  z.writestr('one.txt', b'1'*100); z.writestr('two.txt', b'2'*300, compress_type=zipfile.ZIP_DEFLATED)\n"
           "  z.writestr('three.txt', b'')\n",
           t.path());
    const std::string zip = testsupport::ReadFile(t / "good.zip");
    const size_t dir = zip.find("PK\x01\x02");
    ASSERT_NE(dir, std::string::npos);
    // The cut falls 20 bytes into the first central record, whose fixed part is 46 bytes. No
    // complete directory record and no end record remain, while the local headers and data are
    // untouched.
    testsupport::WriteFile(t / "cut.zip", zip.substr(0, dir + 20));
    const auto py = PythonZip(t / "good.zip");

    // Without the handler: 25270 for it, the type forgotten, nothing listed.
    {
        vornix::TQuarvo q;
        Listing l;
        Wire(q, l);
        q.SetArchiveFile((t / "cut.zip").string());
        ASSERT_EQ(q.ArcType(), TArcType::atZip);
        // The reading still returns True here; the damage shows in the error code and in the type
        // falling back to `atNA`.
        EXPECT_TRUE(q.ReadArchive());
        EXPECT_TRUE(l.entries.empty());
        EXPECT_EQ(l.errors, std::vector<int>{25270});
        EXPECT_EQ(q.ArcType(), TArcType::atNA);
    }
    // The handler cancels: nothing listed, no error.
    {
        Options o;
        o.corruptAnswer = 1;
        Listing l = List(t / "cut.zip", o);
        EXPECT_EQ(l.corruptCalls, 1);
        EXPECT_TRUE(l.entries.empty());
        // Totals are reported even after a cancel, with a count of zero.
        EXPECT_TRUE(l.totalsFired);
        EXPECT_EQ(l.numFiles, 0);
    }
    // The handler goes on: the local headers give every entry.
    {
        Options o;
        o.corruptAnswer = 0;
        Listing l = List(t / "cut.zip", o);
        EXPECT_EQ(l.corruptCalls, 1);
        ASSERT_EQ(l.entries.size(), py.size());
        for (size_t i = 0; i < py.size(); ++i) {
            EXPECT_EQ(l.entries[i].name, py[i].name);
            // zipfile can seek in its output and writes the sizes into the local headers, so
            // packed and unpacked sizes are available without the directory.
            EXPECT_EQ(l.entries[i].packed, py[i].packed);
            EXPECT_EQ(l.entries[i].unpacked, py[i].unpacked);
            EXPECT_EQ(l.entries[i].crc, py[i].crc);
            EXPECT_EQ(l.entries[i].dos, py[i].dos);
            EXPECT_EQ(l.entries[i].method, py[i].method);
            // Attributes are stored only in the central directory, so a listing built from local
            // headers reports 0.
            EXPECT_EQ(l.entries[i].attr, 0u);
        }
        EXPECT_EQ(l.numFiles, 3);
        // 100 + 300 + 0 bytes from the three entries.
        EXPECT_EQ(l.unpackTotal, 400);
    }
}

// Turns a plain archive into a header-encrypted one in memory and expects the same catalogue as
// from the plain file. The file data is not encrypted, so the entries must not be flagged as
// encrypted either.
TEST(ListerZip, HeaderEncryptedRecords) {
    REQUIRE_PEER("python3");
    QuietPrompter quiet;
    TempDir t;
    Python("import zipfile\n"
           "with zipfile.ZipFile('plain.zip','w') as z:\n"
           "  z.writestr('alpha.txt', b'a'*50); z.writestr('beta/gamma.txt', b'g'*70)\n",
           t.path());
    std::string zip = testsupport::ReadFile(t / "plain.zip");
    auto* b = reinterpret_cast<uint8_t*>(zip.data());
    // Every record and name goes through the header cipher, signatures
    // turned into their "PL" forms.
    TZipCryptKeys keys;
    // Moves byte by byte until a record signature appears, which also passes over file data. The
    // condition keeps the four-byte read inside the buffer.
    for (size_t p = 0; p + 4 <= zip.size(); ++p) {
        const uint32_t sig = rtl::GetLE32(b + p);
        size_t fixed = 0, nameLen = 0;
        uint32_t enc = 0;
        // The name length has to be read here, since the record is unreadable once it has been
        // encrypted below.
        if (sig == zip_sig::kLocal) fixed = 30, nameLen = rtl::GetLE16(b + p + 26), enc = zip_sig::kLocalEncrypted;
        else if (sig == zip_sig::kCentral) fixed = 46, nameLen = rtl::GetLE16(b + p + 28), enc = zip_sig::kCentralEncrypted;
        else if (sig == zip_sig::kEnd) fixed = 22, enc = zip_sig::kEndEncrypted;
        else continue;
        rtl::PutLE32(b + p, enc);
        EncryptHeaderRecord(keys.Header, std::span<uint8_t>(b + p, fixed), enc);
        EncryptHeaderBytes(keys.Header, b + p + fixed, nameLen);
        // Jumps behind the record and its name, less one because the loop adds one. For
        // `alpha.txt` the local record takes 30 + 9 = 39 bytes, so a record at 0 leaves p at 38
        // and the scan resumes at 39.
        p += fixed + nameLen - 1;
    }
    testsupport::WriteFile(t / "pl.zip", zip);
    Listing l = List(t / "pl.zip");
    EXPECT_TRUE(l.headerEncrypted);
    const auto py = PythonZip(t / "plain.zip");
    CompareEntries(l.entries, py, "python3 of the plain archive");
}

TEST(ListerZip, SelectionSilentReadingsAndReentry) {
    REQUIRE_PEER("zip");
    QuietPrompter quiet;
    TempDir t;
    MakeTree(t / "t");
    RunOk({"zip", "-q", "-r", "../out.zip", "."}, t / "t");
    const auto zipPath = (t / "out.zip").string();

    Options o;
    // The mask matches `c.txt` and `docs/a.txt`, so a mask without a path reaches into folders;
    // the exclusion then removes the first.
    o.fileSpec = {"*.txt"};
    o.excludeSpec = {"c.txt"};
    Listing l = List(t / "out.zip", o);
    ASSERT_EQ(l.entries.size(), 1u);
    EXPECT_EQ(l.entries[0].name, "docs/a.txt");

    // ReadEntrySilently: none of the caller's handlers, FileSpec restored,
    // the fields describe the entry.
    vornix::TQuarvo q;
    Listing calls;
    Wire(q, calls);
    q.SetArchiveFile(zipPath);
    EXPECT_TRUE(q.ReadEntrySilently("docs/sub/b.bin"));
    EXPECT_TRUE(calls.entries.empty());
    EXPECT_FALSE(calls.totalsFired);
    EXPECT_EQ(calls.activates, 0);
    EXPECT_EQ(q.FileCount, 1);
    EXPECT_EQ(q.UnpackedSize, 20000);
    EXPECT_EQ(q.BytesTotal, 20000);
    ASSERT_EQ(q.FileSpec.Count(), 1);
    EXPECT_EQ(q.FileSpec[0], "*.*");
    // A name that is not in the archive is no failure: the result is True and only `FileCount` of
    // 0 tells the caller. An empty name, below, is refused with False.
    EXPECT_TRUE(q.ReadEntrySilently("not-there.txt"));
    EXPECT_EQ(q.FileCount, 0);
    EXPECT_TRUE(calls.entries.empty());
    EXPECT_FALSE(q.ReadEntrySilently(""));
    // The handlers are back.
    EXPECT_TRUE(q.ReadArchive());
    EXPECT_FALSE(calls.entries.empty());

    // A second reading from inside OnRead is refused at once.
    vornix::TQuarvo r;
    Listing rl;
    Wire(r, rl);
    std::vector<bool> inner;
    // Replaces the handler set by Wire. If the inner call were accepted it would raise OnRead
    // again and recurse without end.
    r.OnRead = [&](rtl::TObject*, rtl::Integer, rtl::Integer) { inner.push_back(r.ReadArchive()); };
    r.SetArchiveFile(zipPath);
    EXPECT_TRUE(r.ReadArchive());
    // Without at least one OnRead event the loop below would check nothing.
    ASSERT_FALSE(inner.empty());
    for (bool b : inner) EXPECT_FALSE(b);
}

// Both masks must select names with and without a dot, folders, hidden files and non-ASCII names,
// in both selection routines. An empty name is not selected even by a mask that matches everything
// else here.
TEST(ListerZip, MatchAllMasksSelectAsTheMaskRoutines) {
    vornix::TQuarvo q;
    const std::vector<std::string> names{"a", "a.txt", "dir/", "dir/sub/x.y.z", "dir/noext", ".hidden", "x/", "é/ü.txt"};
    for (const char* mask : {"*", "*.*"}) {
        q.FileSpec.Clear();
        q.FileSpec.Add(mask);
        for (const auto& n : names) {
            EXPECT_TRUE(IsEntrySelected(q, n, q.FileSpec, true, q.ExcludeSpec)) << mask << " " << n;
            EXPECT_TRUE(IsNameSelected(q, n, q.FileSpec, q.ExcludeSpec)) << mask << " " << n;
        }
        EXPECT_FALSE(IsEntrySelected(q, "", q.FileSpec, true, q.ExcludeSpec));
    }
}

TEST(ListerZip, RefusedReadings) {
    REQUIRE_PEER("tar");
    QuietPrompter quiet;
    TempDir t;
    // No archive: 25192, False.
    {
        vornix::TQuarvo q;
        Listing l;
        Wire(q, l);
        EXPECT_FALSE(q.ReadArchive());
        EXPECT_EQ(l.errors, std::vector<int>{25192});
        // A refused reading must not leave the object marked as busy.
        EXPECT_FALSE(q.Busy());
    }
    testsupport::WriteFile(t / "a.txt", "text");
    RunOk({"zip", "-q", "z.zip", "a.txt"}, t.path());
    // No OnRead: 25270, False.
    {
        vornix::TQuarvo q;
        std::vector<int> errors;
        // Only the error handler is set, so the missing OnRead is the reason for the refusal.
        q.OnError = [&](rtl::TObject*, const std::string&, const std::string&, const std::string&, int c) {
            errors.push_back(c);
        };
        q.SetArchiveFile((t / "z.zip").string());
        EXPECT_FALSE(q.ReadArchive());
        EXPECT_EQ(errors, std::vector<int>{25270});
    }
    // Unreadable archive: 25235, False.
    if (::geteuid() != 0) {
        vornix::TQuarvo q;
        Listing l;
        Wire(q, l);
        // The archive is assigned while it is still readable, and the permissions are taken away
        // afterwards, so the failure arises in the reading itself.
        q.SetArchiveFile((t / "z.zip").string());
        fs::permissions(t / "z.zip", fs::perms::none);
        EXPECT_FALSE(q.ReadArchive());
        EXPECT_EQ(l.errors, std::vector<int>{25235});
        fs::permissions(t / "z.zip", fs::perms::owner_all);
    }
    // A type without a catalogue: 25244, False, nothing read.
    {
        RunOk({"tar", "cf", "a.tar", "a.txt"}, t.path());
        // Registering an empty factory leaves the type without a catalogue. The call returns the
        // previous factory, which goes back right after the listing because the registration
        // outlives this block and affects later readings.
        auto old = RegisterListWalker(TArcType::atTar, {});
        Listing l = List(t / "a.tar");
        RegisterListWalker(TArcType::atTar, old);
        EXPECT_FALSE(l.result);
        EXPECT_EQ(l.errors, std::vector<int>{25244});
        EXPECT_EQ(l.activates, 0);
    }
    // A registered catalogue is used for its type.
    {
        // The smallest possible walker: it has nothing to locate and ends the walk at the first
        // request for headers, so the reading succeeds with no entries and still reports totals.
        struct Fake : TListWalker {
            void LocateFirstHeader(TQuarvo& q) override { q.HeaderReadSize = 0; }
            void ReadHeaders(TQuarvo& q) override { q.EndWalk(); }
            Int64 FillEntry(TQuarvo&) override { return 0; }
        };
        auto old = RegisterListWalker(TArcType::atTar, [] { return std::make_unique<Fake>(); });
        Listing l = List(t / "a.tar");
        RegisterListWalker(TArcType::atTar, old);
        EXPECT_TRUE(l.result);
        EXPECT_TRUE(l.errors.empty());
        EXPECT_TRUE(l.totalsFired);
    }
}

// Two handmade files carry lengths that lead far outside them. The lister has to finish with True
// in both cases, and the number of entries shows where it stopped.
TEST(ListerZip, CraftedRecordsNeitherLoopNorOverrun) {
    QuietPrompter quiet;
    TempDir t;
    // The address is taken afresh on each call, so appending to the string between calls is
    // allowed; `at` must lie inside it with room for the value.
    auto le16 = [](std::string& s, size_t at, uint16_t v) { rtl::PutLE16(reinterpret_cast<uint8_t*>(&s[at]), v); };
    auto le32 = [](std::string& s, size_t at, uint32_t v) { rtl::PutLE32(reinterpret_cast<uint8_t*>(&s[at]), v); };
    // A central record whose name and extra lengths run far past the file,
    // and an end record that points at it.
    std::string z(30 + 1, '\0');
    le32(z, 0, zip_sig::kLocal);
    le16(z, 26, 1);
    z[30] = 'a';
    const size_t dir = z.size();
    z.append(46, '\0');
    le32(z, dir, zip_sig::kCentral);
    // Name, extra and comment lengths of 65535 each claim 196605 bytes, in a file of 31 + 46 + 22
    // = 99 bytes.
    le16(z, dir + 28, 0xFFFF);
    le16(z, dir + 30, 0xFFFF);
    le16(z, dir + 32, 0xFFFF);
    const size_t end = z.size();
    z.append(22, '\0');
    le32(z, end, zip_sig::kEnd);
    // The end record itself is consistent: one entry on this disk, one in total, a directory of 46
    // bytes at offset 31. Only the lengths inside the central record are wrong.
    le16(z, end + 8, 1);
    le16(z, end + 10, 1);
    le32(z, end + 12, 46);
    le32(z, end + 16, uint32_t(dir));
    testsupport::WriteFile(t / "long.zip", z);
    Listing l = List(t / "long.zip");
    EXPECT_TRUE(l.result);
    EXPECT_TRUE(l.entries.empty());

    // Local headers only, the second one's packed size pointing beyond the
    // file: two entries at most, then the walk ends.
    std::string loc;
    // The first entry has no data, so the second header follows directly at offset 31. The second
    // claims 4294967280 bytes, which also exceeds a signed 32-bit number.
    for (uint32_t packed : {0u, 0xFFFFFFF0u}) {
        std::string h(30, '\0');
        le32(h, 0, zip_sig::kLocal);
        le32(h, 18, packed);
        le16(h, 26, 1);
        loc += h + "n";
    }
    loc += std::string(64, 'x');
    testsupport::WriteFile(t / "loc.zip", loc);
    Options o;
    // With no directory in the file the damage handler is asked, and 0 lets the walk go on over
    // the local headers.
    o.corruptAnswer = 0;
    Listing m = List(t / "loc.zip", o);
    EXPECT_TRUE(m.result);
    // The second entry is still listed, since its header is whole; only the step past its data
    // leaves the file.
    EXPECT_EQ(m.entries.size(), 2u);
}

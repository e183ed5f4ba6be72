/*
 * Drives an archive reader through whole extract and test runs and checks the files on disk, the
 * order of events, the error codes and the verdict on each entry. A Workspace writes an archive in
 * the test format and points the reader at it, a Recorder hooks the reader's events, and the test
 * then sets its policy, starts the run and compares. Setup resets FileSpec and Attach replaces
 * handlers, so a test makes its own changes to these afterwards. Encrypted entries are cut from
 * archives made by zip and 7zz or built here with the cipher, and screened with PassesCheck,
 * because a wrong password can pass the short check by chance. The last groups look at
 * descriptors, inodes and leftover names, to show that a failed entry costs no existing file.
 */
#include "archiver/engine/reader/reader_base.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <filesystem>
#include <string>
#include <vector>

#include "archiver/engine/crypto/aes_cipher.h"
#include "archiver/codecs/crc.h"
#include "archiver/engine/streams/memory_streams.h"
#include "archiver/engine/scan/name_selection.h"
#include "archiver/engine/crypto/trad_cipher.h"
#include "archiver/engine/reader/unbase_header_list.h"
#include "platform/file_attributes.h"
#include "rtl/le.h"
#include "tests/archiver/engine/reader/test_format_reader.h"
#include "tests/platform/scoped_env.h"
#include "tests/support/test_support.h"

using namespace vornix;
using testreader::BuildTestArchive;
using testreader::FolderEntry;
using testreader::PlainEntry;
using testreader::TestEntry;
using testreader::TTestFormatReader;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

// The strings stand in the order of the OnError arguments, since Attach fills the struct by
// position.
struct ErrorRec {
    std::string fileName, extended, volume;
    int code;
};

// Everything a run reports, in order.
struct Recorder {
    // Errors and excluded names go into lists of their own, so an expected event sequence is not
    // disturbed by them, but their place between the events is not recorded.
    std::vector<std::string> events;
    std::vector<ErrorRec> errors;
    std::vector<std::string> excluded;

    // The handlers capture this, so the recorder must stay at its address while the reader runs. A
    // test that wants its own OnEnd or OnBegin assigns it after this call, which would otherwise
    // overwrite it.
    void Attach(TTestFormatReader& r) {
        r.OnActivate = [this](rtl::TObject*) { events.push_back("activate"); };
        r.OnDeactivate = [this](rtl::TObject*) { events.push_back("deactivate"); };
        r.OnElapsedTime = [this](rtl::TObject*, float) { events.push_back("elapsed"); };
        r.OnBegin = [this](rtl::TObject*, const String& name, Integer count, bool&) {
            // Just the last path component is kept, so one expectation fits both full output paths
            // and stored names: docs/a.txt as the second entry gives "begin a.txt 2".
            events.push_back("begin " + fs::path(name).filename().string() + " " + std::to_string(count));
        };
        r.OnEnd = [this](rtl::TObject*, const String& name, bool pass) {
            events.push_back("end " + fs::path(name).filename().string() + (pass ? " pass" : " fail"));
        };
        r.OnError = [this](rtl::TObject*, const String& f, const String& x, const String& v, Integer code) {
            errors.push_back({f, x, v, code});
        };
        r.OnExcludeFile = [this](rtl::TObject*, const String& name) { excluded.push_back(name); };
    }
    int Count(int code) const {
        int n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const auto& e : errors) n += e.code == code;
        return n;
    }
};

rtl::TStrings List(std::initializer_list<const char*> items) {
    rtl::TStrings l;
    for (const char* s : items) l.Add(s);
    return l;
}

// A temp folder holding the archive, with the output folder "out" inside.
struct Workspace {
    TempDir dir;
    // Built from dir, so dir has to stay declared before these two members.
    fs::path archive = dir / "test.arc";
    // The folder is not created here. Some tests check that a run leaves it absent; those that
    // need old files in it create it themselves.
    fs::path out = dir / "out";

    void Write(const std::vector<TestEntry>& entries) { WriteFile(archive, BuildTestArchive(entries)); }
    void Setup(TTestFormatReader& r, const std::vector<TestEntry>& entries) {
        Write(entries);
        r.SetArchiveFile(archive.string());
        r.SetExtractDir(out.string());
        r.FileSpec.Clear();
        // "*.*" also takes names without a dot, such as README, so this selects all the entries.
        // ExcludeSpec is left as it is.
        r.FileSpec.Add("*.*");
    }
};

// ---- Encrypted entries cut from archives the peer tools write -------------------------------

uint32_t LocalDosDate(const std::vector<uint8_t>& zip) {
    // A zip local header holds the time at offset 10 and the date at 12. The date goes into the
    // high half, so the low 16 bits are the time, which PassesCheck cuts out again.
    return uint32_t(rtl::GetLE16(zip.data() + 12)) << 16 | rtl::GetLE16(zip.data() + 10);
}

// The first entry of a zip as an entry of the test format: data, flags, CRC,
// date and the AES strength of its 0x9901 field.
TestEntry EntryFromZip(const std::vector<uint8_t>& zip, const std::string& name) {
    EXPECT_GE(zip.size(), 30u);
    EXPECT_EQ(rtl::GetLE32(zip.data()), 0x04034b50u);
    TestEntry e;
    e.name = name;
    e.flags = rtl::GetLE16(zip.data() + 6);
    e.crc = rtl::GetLE32(zip.data() + 14);
    e.dosDate = LocalDosDate(zip);
    // For an encrypted entry the packed size counts the salt or random header in front as well, so
    // e.data begins with the bytes PassesCheck reads.
    const uint32_t packed = rtl::GetLE32(zip.data() + 18);
    const size_t nameLen = rtl::GetLE16(zip.data() + 26), extraLen = rtl::GetLE16(zip.data() + 28);
    const uint8_t* extra = zip.data() + 30 + nameLen;
    // Each extra field is a 2-byte id, a 2-byte length and the payload, so the walk moves on by 4
    // + len and stops when fewer than 4 bytes are left for another header.
    for (size_t p = 0; p + 4 <= extraLen;) {
        const uint16_t id = rtl::GetLE16(extra + p), len = rtl::GetLE16(extra + p + 2);
        // The payload starts with a 2-byte version and a 2-byte vendor id, so the strength is its
        // byte 4, at p + 4 + 4. The length test makes sure the whole 7-byte payload is there.
        if (id == 0x9901 && len >= 7) e.aesStrength = extra[p + 4 + 4];
        p += 4 + len;
    }
    const uint8_t* data = extra + extraLen;
    // Pointer and length are given, because encrypted data may contain zero bytes.
    e.data.assign(reinterpret_cast<const char*>(data), packed);
    return e;
}

// Whether `password` gets past the entry's password check (one wrong
// password in 256 passes the traditional one, one in 65536 the AES one).
bool PassesCheck(const TestEntry& e, const std::string& password) {
    if (e.aesStrength) {
        const size_t salt = AesSaltLength(e.aesStrength);
        FileEncContext cx;
        uint8_t verifier[AesVerifierLength];
        // Derives the verifier from the password and the salt at the start of the data. The entry
        // stores its own verifier right behind the salt, and the two must agree.
        if (FileEncInit(cx, e.aesStrength, password, reinterpret_cast<const uint8_t*>(e.data.data()), verifier) !=
            AesOk)
            return false;
        return std::memcmp(verifier, e.data.data() + salt, AesVerifierLength) == 0;
    }
    // The check takes a buffer of two header lengths with the stored header in the second half;
    // the first half stays zero.
    std::array<uint8_t, 2 * ZipCryptHeaderSize> h{};
    std::memcpy(h.data() + ZipCryptHeaderSize, e.data.data(), ZipCryptHeaderSize);
    TZipCryptKeys keys;
    // Zip tools take the check byte from the CRC, or from the file time when flag bit 3 is set, so
    // the entry's flags, CRC and time all have to go in.
    return CheckZipCryptHeader(keys.Data, h, e.flags, e.crc, password, e.dosDate & 0xFFFF);
}

// An entry encrypted by `zip -P` (traditional) or `7zz -mem=AES256`, made
// again until none of `wrong` happens to pass its check, so the tests are
// deterministic whatever random header the tool chose.
TestEntry EncryptedEntry(bool aes, const std::string& name, const std::string& content, const std::string& password,
                         const std::vector<std::string>& wrong) {
    TempDir work;
    WriteFile(work / name, content);
    // With six wrong passwords about 2 percent of the traditional headers are thrown away (6 in
    // 256), so 50 rounds are ample.
    for (int round = 0; round < 50; ++round) {
        // Both tools add to an archive that exists, so the old one goes first and each round gets
        // a new random header.
        fs::remove(work / "e.zip");
        // Both commands store without compressing, so decrypting the entry's data gives the
        // content back directly. They run inside the work folder, which keeps the stored name free
        // of folders.
        const auto r = aes ? testsupport::Run({"7zz", "a", "-tzip", "-mem=AES256", "-mx=0", "-p" + password, "e.zip",
                                               name},
                                              work.path())
                           : testsupport::Run({"zip", "-q", "-0", "-P", password, "e.zip", name}, work.path());
        EXPECT_EQ(r.exitCode, 0) << r.output;
        TestEntry e = EntryFromZip(testsupport::ReadBytes(work / "e.zip"), name);
        // The right password must pass as well, which also catches an entry that was cut out
        // wrongly.
        bool clean = PassesCheck(e, password);
        for (const auto& w : wrong) clean = clean && !PassesCheck(e, w);
        if (clean) return e;
    }
    // The empty entry returned after this keeps the caller running, but the test already counts as
    // failed.
    ADD_FAILURE() << "no clean fixture";
    return {};
}

}  // namespace

// ---- Folder part of a path ---------------------------------------------------------------

TEST(ExtractDirOf, Table) {
    // The path is cut at its last separator, which is dropped too, except after a drive:
    // "C:\\file" gives "C:\\" but "\\file" gives "". A drive without a separator counts as a
    // folder, so "C:file" gives "C:".
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\file", "C:\\"},  {"C:\\", "C:\\"},     {"C:file", "C:"},       {"file", ""},
        {"\\file", ""},        {"/file", ""},        {"a\\b\\c.txt", "a\\b"}, {"a/b/c.txt", "a/b"},
        {"a\\b\\", "a\\b"},    {"\\a\\b", "\\a"},    {"", ""},
    };
    for (const auto& [path, dir] : cases) EXPECT_EQ(ExtractDirOf(path), dir) << path;
    // The class offers the same split as a static member.
    EXPECT_EQ(TCustomDClass::ExtractDirOf("docs\\a.txt"), "docs");
}

// ---- Selection ---------------------------------------------------------------------------

TEST(Selection, IsEntrySelectedTable) {
    struct Case {
        const char* name;
        std::initializer_list<const char*> spec;
        // Without recursion a mask stays in its own folder: "docs\\*.txt" takes docs/a.txt but not
        // docs/sub/a.txt.
        bool recurse;
        std::initializer_list<const char*> exclude;
        bool selected;
    };
    // Masks ignore case and names without wildcards do not, for selection and exclusion alike:
    // "d/A.txt" as an exclusion leaves d/a.txt selected, while "*.BAK" removes sub/a.bak. An
    // exclusion without wildcards also covers what lies below it, so "tmp\\cache" removes
    // tmp/cache/x.dat and leaves tmp/keep/x.dat.
    const Case cases[] = {
        {"README", {"*.*"}, true, {}, true},               // matched as "README."
        {"readme.TXT", {"*.txt"}, true, {}, true},         // case ignored
        {"docs\\a.txt", {"docs\\*.txt"}, false, {}, true},
        {"docs/a.txt", {"docs\\*.txt"}, false, {}, true},  // either separator
        {"docs\\sub\\a.txt", {"docs\\*.txt"}, false, {}, false},
        {"DOCS\\A.TXT", {"docs\\*.txt"}, false, {}, true},
        {"docs\\sub\\a.txt", {"docs\\*.txt"}, true, {}, true},
        {"a.txt", {"*.txt"}, false, {}, true},
        {"sub/a.txt", {"*.txt"}, false, {}, false},        // top level only
        {"sub/a.txt", {"*.txt"}, true, {}, true},          // any depth
        {"sub/a.txt", {"sub\\a.txt"}, false, {}, true},    // the whole name
        // Without wildcards an item names one stored name, case included.
        {"sub/a.txt", {"SUB\\A.TXT"}, false, {}, false},
        {"d/a.txt", {"d/A.txt"}, true, {}, false},
        {"d/A.txt", {"d/A.txt"}, true, {}, true},
        {"d/a.txt", {"A.txt"}, true, {}, false},
        {"d/a.txt", {"d/?.txt"}, true, {}, true},
        {"d/A.txt", {"d/a.*"}, true, {}, true},
        {"d/a.txt", {"*.*"}, true, {"d/A.txt"}, true},
        {"a.txt", {}, true, {}, false},                    // empty FileSpec
        {"a.txt", {""}, true, {}, false},
        {"", {"*.*"}, true, {}, false},
        {"a.bak", {"*.*"}, true, {"*.bak"}, false},
        {"sub/a.bak", {"*.*"}, true, {"*.BAK"}, false},
        {"sub/a.txt", {"*.*"}, true, {"sub\\*"}, false},
        {"tmp/cache/x.dat", {"*.*"}, true, {"tmp\\cache"}, false},
        {"tmp/keep/x.dat", {"*.*"}, true, {"tmp\\cache"}, true},
        {"a.txt", {"*.doc", "*.txt"}, true, {}, true},
        {"a.txt", {"b*"}, true, {}, false},
    };
    for (const auto& c : cases) {
        TTestFormatReader r;
        Recorder rec;
        rec.Attach(r);
        const bool got = r.IsEntrySelected(c.name, List(c.spec), c.recurse, List(c.exclude));
        EXPECT_EQ(got, c.selected) << c.name << " recurse=" << c.recurse;
        // The event is expected when an exclusion list is given and the name is rejected. This
        // holds as long as the table has no case with an exclusion list whose name already fails
        // the spec; such a case would need a field of its own.
        const bool expectExcluded = c.exclude.size() > 0 && !c.selected;
        EXPECT_EQ(rec.excluded.size(), expectExcluded ? 1u : 0u) << c.name;
    }
}

TEST(Selection, MasksAreNotRewrittenAndOrderDoesNotMatter) {
    TTestFormatReader r;
    rtl::TStrings spec = List({"a*"});
    // The mask fails on one name first and must then still match another, which it would not if
    // the call had changed the list it was given.
    EXPECT_FALSE(r.IsEntrySelected("bcd", spec, true, {}));
    EXPECT_EQ(spec[0], "a*");
    EXPECT_TRUE(r.IsEntrySelected("a.txt", spec, true, {}));
}

// This check takes no recursion flag, and "dir\\*" matches dir/a.txt whichever separator is used.
TEST(Selection, IsNameSelectedTable) {
    struct Case {
        const char* name;
        std::initializer_list<const char*> spec;
        std::initializer_list<const char*> exclude;
        bool selected;
    };
    const Case cases[] = {
        {"README", {"*.*"}, {}, true},
        {"a.txt", {"*.TXT"}, {}, true},
        {"a.txt", {"*.doc"}, {}, false},
        {"a.txt", {"*.txt"}, {"a.*"}, false},
        {"b.txt", {"*.txt"}, {"a.*"}, true},
        {"dir/a.txt", {"dir\\*"}, {}, true},
        {"a.txt", {}, {}, false},
    };
    for (const auto& c : cases) {
        TTestFormatReader r;
        Recorder rec;
        rec.Attach(r);
        EXPECT_EQ(r.IsNameSelected(c.name, List(c.spec), List(c.exclude)), c.selected) << c.name;
        // As in the table above, a rejected case with exclusions must be one that the exclusion
        // itself rejects.
        EXPECT_EQ(rec.excluded.size(), c.exclude.size() > 0 && !c.selected ? 1u : 0u) << c.name;
    }
}

// ---- Selected-entry list ------------------------------------------------------------------

TEST(HeaderList, RecordsAndBlobs) {
    TUnBaseHeaderObj list;
    list.Init();
    uint8_t rec[16];
    for (int i = 0; i < 16; ++i) rec[i] = uint8_t(i);
    const uint8_t blob[46] = {0x50, 0x4b, 1, 2};
    ASSERT_TRUE(list.AddItem(rec, blob, 46));
    // Changed after the first AddItem: item 0 must still read 0 and item 1 must read 0xAA, so the
    // list has to copy the record and not keep the pointer.
    rec[0] = 0xAA;
    ASSERT_TRUE(list.AddItem(rec, nullptr, 10));  // no blob without data
    ASSERT_TRUE(list.AddItem(rec, blob, 0));
    // An item without a blob still counts; GetBlob returns null for it. It makes no difference
    // whether the data pointer or the length was missing.
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.GetItem(0)->U8(0), 0);
    EXPECT_EQ(list.GetItem(0)->U8(15), 15);
    EXPECT_EQ(list.GetItem(1)->U8(0), 0xAA);
    EXPECT_EQ(list.GetBlobLength(0), 46);
    EXPECT_EQ(std::memcmp(list.GetBlob(0), blob, 46), 0);
    EXPECT_EQ(list.GetBlob(1), nullptr);
    EXPECT_EQ(list.GetBlob(2), nullptr);
    // Count is 3, so 3 is the first index past the end. Out of range on either side gives null.
    EXPECT_EQ(list.GetItem(3), nullptr);
    EXPECT_EQ(list.GetItem(-1), nullptr);
    // The record is required, even when a valid blob comes with it.
    EXPECT_FALSE(list.AddItem(nullptr, blob, 46));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    // Done follows Clear here, so it has to cope with a list that is already empty.
    list.Done();
    EXPECT_EQ(list.Count(), 0);
}

// ---- Runs ----------------------------------------------------------------------------------

TEST(ReaderRun, ExtractsSelectedEntriesWithEventsInOrder) {
    Workspace ws;
    TTestFormatReader r;
    Recorder rec;
    rec.Attach(r);
    ws.Setup(r, {PlainEntry("README", "read me\n"), PlainEntry("docs/a.txt", "alpha"),
                 PlainEntry("docs/sub/b.txt", "beta"), PlainEntry("skip.bak", "no")});
    r.ExcludeSpec.Add("*.bak");
    // The result counts the entries written; skip.bak is not among them.
    EXPECT_EQ(r.Extract(), 3);
    EXPECT_EQ(ReadFile(ws.out / "README"), "read me\n");
    EXPECT_EQ(ReadFile(ws.out / "docs/a.txt"), "alpha");
    EXPECT_EQ(ReadFile(ws.out / "docs/sub/b.txt"), "beta");
    EXPECT_FALSE(fs::exists(ws.out / "skip.bak"));
    // The number in a begin event runs over the selected entries, so an excluded one gets neither
    // a number nor a begin and end pair. The elapsed time is reported before the closing
    // deactivate.
    const std::vector<std::string> expected = {
        "activate",   "begin README 1", "end README pass", "begin a.txt 2", "end a.txt pass",
        "begin b.txt 3", "end b.txt pass", "elapsed",   "deactivate"};
    EXPECT_EQ(rec.events, expected);
    EXPECT_TRUE(rec.errors.empty());
    EXPECT_EQ(rec.excluded, std::vector<std::string>{"skip.bak"});
    EXPECT_EQ(r.GetArchiveFile(), ws.archive.string());
}

TEST(ReaderRun, EmptyArchiveNameFiresNoStartEvent) {
    TTestFormatReader r;
    Recorder rec;
    rec.Attach(r);
    r.SetArchiveFile("");
    EXPECT_EQ(r.Extract(), 0);
    EXPECT_TRUE(rec.events.empty());
    ASSERT_EQ(rec.errors.size(), 1u);
    EXPECT_EQ(rec.errors[0].code, 25192);
    // The run ends before the format's own code is entered, and so no activate event waits for its
    // deactivate.
    EXPECT_EQ(r.EntriesCalls, 0);
}

TEST(ReaderRun, MissingArchiveReportsOpenError) {
    TempDir dir;
    TTestFormatReader r;
    Recorder rec;
    rec.Attach(r);
    const std::string missing = (dir / "gone.arc").string();
    r.SetArchiveFile(missing);
    EXPECT_EQ(r.GetArchiveFile(), missing);  // kept, unlike the base setter
    EXPECT_EQ(r.Test(), 0);
    ASSERT_EQ(rec.errors.size(), 1u);
    EXPECT_EQ(rec.errors[0].code, 25235);
    // The path is reported in the volume argument, not as the file name, since no entry is
    // concerned yet.
    EXPECT_EQ(rec.errors[0].volume, missing);
    // The archive is opened before activate is fired, so a failed open leaves the event list
    // empty.
    EXPECT_TRUE(rec.events.empty());
}

TEST(ReaderRun, OutsideLibraryTypesOpenNoStream) {
    Workspace ws;
    TTestFormatReader r;
    r.ForcedType = TArcType::atAce;  // RAR volumes are our streams; ACE still opens its own
    ws.Setup(r, {PlainEntry("a.txt", "a")});
    r.Test();
    // The format's code is still called for such a type, but with a null stream, so it must not
    // count on having one.
    EXPECT_EQ(r.EntriesCalls, 1);
    EXPECT_TRUE(r.StreamWasNull);
}

TEST(ReaderRun, ExceptionsInsideTheFormatAreReportedAndTheRunEnds) {
    struct Case {
        // Run from BeforeEntries, so the exception starts inside the format's code and has to be
        // caught by the run around it.
        std::function<void()> thrower;
        int code;
        std::string message;
    };
    // The type of the exception picks the code, and its text goes into the extended argument. Both
    // out-of-memory types share 25253, and an exception of no special kind gives 25355. The text
    // of std::bad_alloc is asked for because it differs between standard libraries.
    const Case cases[] = {
        {[] { throw rtl::EReadError("device gone"); }, 25236, "device gone"},
        {[] { throw rtl::EWriteError("cannot write"); }, 25136, "cannot write"},
        {[] { throw std::bad_alloc(); }, 25253, std::bad_alloc().what()},
        {[] { throw rtl::EOutOfMemory("no memory"); }, 25253, "no memory"},
        {[] { throw std::runtime_error("odd"); }, 25355, "odd"},
    };
    for (const auto& c : cases) {
        Workspace ws;
        TTestFormatReader r;
        Recorder rec;
        rec.Attach(r);
        ws.Setup(r, {PlainEntry("a.txt", "a")});
        r.BeforeEntries = c.thrower;
        // Nothing may escape from Extract; a failed run shows as a result of 0 and one reported
        // error.
        EXPECT_NO_THROW(EXPECT_EQ(r.Extract(), 0));
        ASSERT_EQ(rec.errors.size(), 1u) << c.code;
        EXPECT_EQ(rec.errors[0].code, c.code);
        EXPECT_EQ(rec.errors[0].extended, c.message);
        // deactivate has to come even after an exception, or a caller that pairs it with activate
        // would wait for it.
        EXPECT_EQ(rec.events.back(), "deactivate");
    }
    // Raised through the error path: reported once, by the raiser.
    Workspace ws;
    TTestFormatReader r;
    Recorder rec;
    rec.Attach(r);
    ws.Setup(r, {PlainEntry("a.txt", "a")});
    // RaiseArchiveError reports the error and then throws, so the handler around the run must
    // recognise the exception and not report it a second time.
    r.BeforeEntries = [&r] { r.RaiseArchiveError("x", "", "0", 25145); };
    EXPECT_EQ(r.Extract(), 0);
    ASSERT_EQ(rec.errors.size(), 1u);
    EXPECT_EQ(rec.errors[0].code, 25145);
    EXPECT_EQ(rec.events.back(), "deactivate");
}

TEST(ReaderRun, TraversalNamesAreRefusedAndTheRunGoesOn) {
    Workspace ws;
    TTestFormatReader r;
    Recorder rec;
    rec.Attach(r);
    // Three names contain ".." and are refused, one of them with backslashes. The absolute name is
    // not refused: its leading slash is dropped and it lands in out/abs.
    ws.Setup(r, {PlainEntry("../evil1.txt", "x"), PlainEntry("a/../../evil2.txt", "x"),
                 PlainEntry("..\\evil3.txt", "x"), PlainEntry("good.txt", "good"),
                 PlainEntry("/abs/inside.txt", "in")});
    EXPECT_EQ(r.Extract(), 2);
    EXPECT_EQ(rec.Count(25245), 3);
    EXPECT_EQ(ReadFile(ws.out / "good.txt"), "good");
    EXPECT_EQ(ReadFile(ws.out / "abs/inside.txt"), "in");
    // From the output folder, "../evil1.txt" and "a/../../evil2.txt" would both land in the
    // workspace folder. The level above is looked at as well, in case a name climbed further.
    for (const char* evil : {"evil1.txt", "evil2.txt", "evil3.txt"}) {
        EXPECT_FALSE(fs::exists(ws.dir / evil));
        EXPECT_FALSE(fs::exists(ws.dir.path().parent_path() / evil));
    }
}

TEST(ReaderRun, DateAndAttributesOfTheOutput) {
    Workspace ws;
    TTestFormatReader r;
    // Attributes 0x21 are archive (0x20) plus read-only (0x01).
    TestEntry e = PlainEntry("ro.txt", "data", 0x21);
    e.dosDate = 0x4A6B6C20u;  // 2017-03-11 13:33:00
    ws.Setup(r, {e, PlainEntry("plain.txt", "p")});
    EXPECT_EQ(r.Extract(), 2);
    struct stat st {};
    ASSERT_EQ(::stat((ws.out / "ro.txt").c_str(), &st), 0);
    // A DOS date carries no time zone and is taken as local time, so the expected value goes
    // through the local conversion too.
    EXPECT_EQ(int64_t(st.st_mtime), rtl::LocalDateTimeToUnix(DosDateTimeToDateTime(e.dosDate)));
    // Read-only must clear the write bit for owner, group and others alike.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_NE(platform::GetFileAttributes((ws.out / "plain.txt").string()) & platform::kAttrReadOnly,
              platform::kAttrReadOnly);
}

// ---- Overwrite policy ----------------------------------------------------------------------

TEST(Overwrite, ModesWithoutConfirmation) {
    for (const auto mode : {TOverwriteMode::omOverwrite, TOverwriteMode::omSkip}) {
        Workspace ws;
        TTestFormatReader r;
        ws.Setup(r, {PlainEntry("old.txt", "new"), PlainEntry("fresh.txt", "fresh")});
        fs::create_directories(ws.out);
        WriteFile(ws.out / "old.txt", "old");
        r.OverwriteMode = mode;
        const bool over = mode == TOverwriteMode::omOverwrite;
        // ConfirmOverwrites is not set in this test, so omSkip writes nothing at all and the
        // result is 0, although fresh.txt would meet no obstacle.
        EXPECT_EQ(r.Extract(), over ? 2 : 0);
        EXPECT_EQ(ReadFile(ws.out / "old.txt"), over ? "new" : "old");
        // The mode decides alone, whether or not the file exists.
        EXPECT_EQ(fs::exists(ws.out / "fresh.txt"), over);
    }
}

TEST(Overwrite, HandlerAnswers) {
    struct Case {
        TOverwriteMode answer;
        bool overwritten;
    };
    for (const auto& c : {Case{TOverwriteMode::omOverwrite, true}, Case{TOverwriteMode::omSkip, false}}) {
        Workspace ws;
        TTestFormatReader r;
        ws.Setup(r, {PlainEntry("old.txt", "new"), PlainEntry("fresh.txt", "fresh")});
        fs::create_directories(ws.out);
        WriteFile(ws.out / "old.txt", "old");
        r.ConfirmOverwrites = true;
        // fresh.txt is written in spite of this value, so with confirmation on, a mode set
        // beforehand does not hold back a file whose name is free.
        r.OverwriteMode = TOverwriteMode::omSkip;  // reset per entry
        std::vector<std::string> asked;
        r.OnFileExists = [&](rtl::TObject*, const String& name, String&, TOverwriteMode& mode) {
            asked.push_back(name);
            mode = c.answer;
        };
        // fresh.txt is written either way, so a skip leaves 1 and an overwrite gives 2.
        EXPECT_EQ(r.Extract(), c.overwritten ? 2 : 1);
        EXPECT_EQ(ReadFile(ws.out / "old.txt"), c.overwritten ? "new" : "old");
        EXPECT_EQ(ReadFile(ws.out / "fresh.txt"), "fresh");
        // The handler is called for the existing file alone, and gets its full output path rather
        // than the stored name.
        EXPECT_EQ(asked, std::vector<std::string>{(ws.out / "old.txt").string()});
    }
}

TEST(Overwrite, MissingHandlerSkipsWithError) {
    Workspace ws;
    TTestFormatReader r;
    Recorder rec;
    rec.Attach(r);
    ws.Setup(r, {PlainEntry("old.txt", "new")});
    fs::create_directories(ws.out);
    WriteFile(ws.out / "old.txt", "old");
    // Neither Setup nor Attach assigns OnFileExists, so there is nobody to ask.
    r.ConfirmOverwrites = true;
    EXPECT_EQ(r.Extract(), 0);
    EXPECT_EQ(ReadFile(ws.out / "old.txt"), "old");
    ASSERT_EQ(rec.Count(25270), 1);
    // The extended argument carries the name of the event that has no handler.
    EXPECT_EQ(rec.errors[0].extended, "OnFileExists");
    EXPECT_EQ(r.OverwriteMode, TOverwriteMode::omSkip);
}

TEST(Overwrite, RenameLoopAsksAgainForANameThatExists) {
    Workspace ws;
    TTestFormatReader r;
    ws.Setup(r, {PlainEntry("a.txt", "new")});
    fs::create_directories(ws.out);
    WriteFile(ws.out / "a.txt", "A");
    WriteFile(ws.out / "b.txt", "B");
    r.ConfirmOverwrites = true;
    std::vector<std::string> asked;
    r.OnFileExists = [&](rtl::TObject*, const String& name, String& newName, TOverwriteMode& mode) {
        asked.push_back(fs::path(name).filename().string());
        mode = TOverwriteMode::omOverwrite;
        // The first answer names b.txt, which exists too, so the question comes again, now about
        // b.txt. The second names a free path in a folder that is still to be made, and that ends
        // the loop.
        if (asked.size() == 1) newName = (ws.out / "b.txt").string();
        else newName = (ws.out / "sub/c.txt").string();
    };
    EXPECT_EQ(r.Extract(), 1);
    EXPECT_EQ(asked, (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(ReadFile(ws.out / "a.txt"), "A");
    EXPECT_EQ(ReadFile(ws.out / "b.txt"), "B");
    EXPECT_EQ(ReadFile(ws.out / "sub/c.txt"), "new");
}

TEST(Overwrite, RenameComparesNamesExactly) {
    Workspace ws;
    TTestFormatReader r;
    ws.Setup(r, {PlainEntry("a.txt", "new")});
    fs::create_directories(ws.out);
    WriteFile(ws.out / "a.txt", "old");
    r.ConfirmOverwrites = true;
    int calls = 0;
    r.OnFileExists = [&](rtl::TObject*, const String&, String& newName, TOverwriteMode& mode) {
        ++calls;
        mode = TOverwriteMode::omOverwrite;
        // A comparison that ignored case would take this for the old name and overwrite a.txt.
        // A.TXT does not exist, so the handler is not asked again and calls stays at 1.
        newName = (ws.out / "A.TXT").string();  // another file on Linux
    };
    EXPECT_EQ(r.Extract(), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ReadFile(ws.out / "a.txt"), "old");
    EXPECT_EQ(ReadFile(ws.out / "A.TXT"), "new");
}

TEST(Overwrite, TargetsThatAreNotRegularFiles) {
    Workspace ws;
    TTestFormatReader r;
    Recorder rec;
    rec.Attach(r);
    ws.Setup(r, {PlainEntry("dir", "x"), PlainEntry("ro.txt", "new"), PlainEntry("link.txt", "new")});
    fs::create_directories(ws.out / "dir");
    WriteFile(ws.out / "ro.txt", "old");
    ::chmod((ws.out / "ro.txt").c_str(), 0444);
    WriteFile(ws.dir / "outside.txt", "outside");
    fs::create_symlink(ws.dir / "outside.txt", ws.out / "link.txt");
    r.ConfirmOverwrites = true;
    r.OnFileExists = [](rtl::TObject*, const String&, String&, TOverwriteMode& mode) {
        mode = TOverwriteMode::omOverwrite;
    };
    // The entry "dir" fails because a folder stands at its name; the other two are written.
    EXPECT_EQ(r.Extract(), 2);
    EXPECT_EQ(rec.Count(25137), 1);
    EXPECT_TRUE(fs::is_directory(ws.out / "dir"));
    // The read-only mode of the old file does not matter, because the name is given a new file
    // instead of the old one being opened for writing.
    EXPECT_EQ(ReadFile(ws.out / "ro.txt"), "new");
    // The link is replaced by the file; where it pointed stays as it was.
    EXPECT_FALSE(fs::is_symlink(ws.out / "link.txt"));
    EXPECT_EQ(ReadFile(ws.out / "link.txt"), "new");
    EXPECT_EQ(ReadFile(ws.dir / "outside.txt"), "outside");
}

TEST(Overwrite, BeginCanRenameOrSkip) {
    Workspace ws;
    TTestFormatReader r;
    ws.Setup(r, {PlainEntry("a.txt", "a"), PlainEntry("b.txt", "b")});
    std::vector<std::string> begun;
    r.OnRenameFile = [&](rtl::TObject*, const String& name, String& newName) {
        // Leaving newName untouched for the other entries means no renaming.
        if (fs::path(name).filename() == "a.txt") newName = (ws.out / "renamed/z.txt").string();
    };
    r.OnBegin = [&](rtl::TObject*, const String& name, Integer, bool& extract) {
        begun.push_back(name);
        // Answering false skips the entry without an output file, so b.txt is begun but not
        // counted.
        extract = fs::path(name).filename() != "b.txt";
    };
    EXPECT_EQ(r.Extract(), 1);
    EXPECT_EQ(ReadFile(ws.out / "renamed/z.txt"), "a");
    EXPECT_FALSE(fs::exists(ws.out / "a.txt"));
    EXPECT_FALSE(fs::exists(ws.out / "b.txt"));
    // OnBegin already gets the new path for a.txt, so the renaming comes before it.
    EXPECT_EQ(begun, (std::vector<std::string>{(ws.out / "renamed/z.txt").string(), (ws.out / "b.txt").string()}));
}

// ---- Output kinds --------------------------------------------------------------------------

TEST(OutputKinds, MemoryAndTest) {
    Workspace ws;
    const std::vector<TestEntry> entries = {PlainEntry("a.txt", "alpha"), PlainEntry("b.txt", "beta")};
    {
        TTestFormatReader r;
        Recorder rec;
        rec.Attach(r);
        ws.Setup(r, entries);
        std::vector<uint8_t> memory(16, 0);
        r.SetOutputMemory(memory.data(), Int64(memory.size()));
        // Entries are written one behind the other: 5 bytes of "alpha" and 4 of "beta" make 9, and
        // the rest of the 16 bytes is not used.
        EXPECT_EQ(r.ExtractTo(output_kind::kMemory), 2);
        EXPECT_EQ(std::string(memory.begin(), memory.begin() + 9), "alphabeta");
        EXPECT_FALSE(fs::exists(ws.out));
        // Events name the stored entries.
        EXPECT_EQ(rec.events[1], "begin a.txt 1");
    }
    {
        TTestFormatReader r;
        Recorder rec;
        rec.Attach(r);
        std::vector<std::string> names;
        // "../b.txt" would be refused on extraction. A test run makes no output path, so the name
        // passes and is reported as stored.
        ws.Setup(r, {PlainEntry("a.txt", "alpha"), PlainEntry("../b.txt", "beta")});
        // Assigned after Attach, so it takes the place of the recorder's OnEnd.
        r.OnEnd = [&](rtl::TObject*, const String& name, bool pass) {
            names.push_back(name);
            EXPECT_TRUE(pass);
        };
        EXPECT_EQ(r.Test(), 2);
        EXPECT_FALSE(fs::exists(ws.out));
        EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "../b.txt"}));
        EXPECT_TRUE(rec.errors.empty());
    }
}

TEST(OutputKinds, CallerStreams) {
    Workspace ws;
    TTestFormatReader r;
    ws.Setup(r, {PlainEntry("a.txt", "alpha"), PlainEntry("b.txt", "beta")});
    TIndexedOutputStream indexed;
    r.OutputStream1 = &indexed;
    EXPECT_EQ(r.ExtractTo(output_kind::kStream1), 2);
    ASSERT_EQ(indexed.RecordCount(), 2);
    EXPECT_EQ(indexed.Size(), 9);
    // For b.txt the numbers match as follows: 4 is the length of "beta", the 5 at byte 12 is the
    // length of the name that starts at byte 13, and the 5 at byte 268 is where its data begins,
    // right after "alpha".
    EXPECT_EQ(indexed.Record(1).U64(4), 4u);
    EXPECT_EQ(indexed.Record(1).U8(12), 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(indexed.Record(1).data() + 13), 5), "b.txt");
    EXPECT_EQ(indexed.Record(1).U64(268), 5u);

    TMemoryStream32 plain;
    r.OutputStream2 = &plain;
    EXPECT_EQ(r.ExtractTo(output_kind::kStream2), 2);
    // This stream receives the bare data, the same 9 bytes.
    EXPECT_EQ(plain.Size(), 9);
    r.OutputStream2 = nullptr;
    // Without a stream to write to, the run ends with 0 entries and does not touch the null
    // pointer.
    EXPECT_EQ(r.ExtractTo(output_kind::kStream2), 0);
}

// ---- CRC verdict ---------------------------------------------------------------------------

TEST(CrcVerdict, RegisterForms) {
    TTestFormatReader r;
    std::vector<bool> ends;
    r.OnEnd = [&](rtl::TObject*, const String&, bool pass) { ends.push_back(pass); };
    const std::string data = "some data";
    const uint32_t crc = Crc32Of(data.data(), data.size());
    // Starts a new entry: it resets the register and a failure noted before, so it has to precede
    // every UpdateCrc32 sequence and every verdict here.
    r.BeginEntryCrc();
    UpdateCrc32(data.data(), data.size(), r.Crc32Value);
    EXPECT_TRUE(r.CheckEntryCRC(32, crc));
    // The raw register is not a stored CRC.
    r.BeginEntryCrc();
    UpdateCrc32(data.data(), data.size(), r.Crc32Value);
    EXPECT_FALSE(r.CheckEntryCRC(32, r.Crc32Value));
    // Magic values never pass on their own.
    for (uint32_t stored : {1u, 0xFFFFFFFEu, 0u, 0xFFFFFFFFu}) {
        r.BeginEntryCrc();
        // No data is fed in, and the CRC-32 of no bytes is 0, so a stored 0 would match by value.
        // The failure must therefore be kept apart from the register.
        r.FailEntryCrc();
        EXPECT_FALSE(r.CheckEntryCRC(32, stored)) << stored;
    }
    // CRC-16 compares the register itself.
    r.BeginEntryCrc();
    UpdateCrc16(data.data(), data.size(), r.Crc16Value);
    const uint32_t crc16 = r.Crc16Value;
    EXPECT_TRUE(r.CheckEntryCRC(16, crc16));
    r.BeginEntryCrc();
    UpdateCrc16(data.data(), data.size(), r.Crc16Value);
    // The complement is refused, so the 16-bit form is not inverted at the end as the 32-bit one
    // is.
    EXPECT_FALSE(r.CheckEntryCRC(16, crc16 ^ 0xFFFFFFFFu));
    // A failure sticks even when a pass follows.
    r.BeginEntryCrc();
    r.FailEntryCrc();
    r.PassEntryCrc();
    EXPECT_FALSE(r.CheckEntryCRC(32, 0));
    // One OnEnd for each verdict: two for CRC-32, four in the loop, two for CRC-16 and one for the
    // failure that sticks.
    EXPECT_EQ(ends.size(), 9u);
}

TEST(CrcVerdict, FailureShowsAsOnEndOrAsError) {
    for (const bool withEnd : {true, false}) {
        Workspace ws;
        TTestFormatReader r;
        Recorder rec;
        rec.Attach(r);
        // Attach has set OnEnd, so it is taken away again for the second round.
        if (!withEnd) r.OnEnd = nullptr;
        TestEntry bad = PlainEntry("bad.txt", "data");
        // One flipped bit in the stored CRC; the data itself is intact.
        bad.crc ^= 0x10;
        ws.Setup(r, {bad, PlainEntry("ok.txt", "ok")});
        r.Test();
        EXPECT_EQ(r.Verdicts, (std::vector<bool>{false, true}));
        // With OnEnd assigned, the false passed to it is the whole report. Without it the failure
        // would go unnoticed, so it is raised as error 25151.
        EXPECT_EQ(rec.Count(25151), withEnd ? 0 : 1);
    }
}

TEST(CrcVerdict, FolderAfterEmptyFileDoesNotPassByAccident) {
    Workspace ws;
    TTestFormatReader r;
    ws.Setup(r, {PlainEntry("empty.txt", ""), FolderEntry("blocked/"), FolderEntry("made/")});
    r.CreateStoredDirs = true;
    fs::create_directories(ws.out);
    // A file at the name keeps the folder from being made, so "blocked/" must fail, although the
    // empty file before it has just passed and a folder has no data to check.
    WriteFile(ws.out / "blocked", "a file where the folder should be");
    r.Extract();
    EXPECT_EQ(r.Verdicts, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(fs::is_directory(ws.out / "made"));
}

TEST(CrcVerdict, UndecryptableEntriesFailWhateverTheirStoredCrc) {
    for (const uint32_t stored : {1u, 0xFFFFFFFEu, 0u}) {
        Workspace ws;
        TTestFormatReader r;
        TestEntry e = PlainEntry("enc.txt", std::string(20, 'x'));
        // Flag bit 0 marks the entry as encrypted, while its data is plain filler.
        e.flags = 1;
        e.crc = stored;
        ws.Setup(r, {e});
        // With no attempts allowed the handler is not called, and the entry has to fail by itself
        // for each of the stored values.
        r.PasswordAttempts = 0;
        r.OnGetPassword = [](rtl::TObject*, const String&, String&, TSeedKeyRecord&, TSeedKeyRecord&, bool&) {};
        EXPECT_EQ(r.Test(), 0);
        EXPECT_EQ(r.Verdicts, std::vector<bool>{false}) << stored;
    }
}

// ---- Passwords -----------------------------------------------------------------------------

class Passwords : public ::testing::TestWithParam<bool> {
protected:
    // The parameter picks the cipher and with it the tool needed: true is AES made by 7zz, false
    // the traditional cipher made by zip.
    void SetUp() override {
        if (GetParam()) {
            REQUIRE_PEER("7zz");
        } else {
            REQUIRE_PEER("zip");
        }
    }
    bool Aes() const { return GetParam(); }
    TestEntry Entry(const std::string& name, const std::string& content) {
        // The list holds the wrong passwords used by the tests below. A test that tries another
        // one has to add it here, or one traditional entry in 256 would accept it and the test
        // would fail now and then.
        return EncryptedEntry(Aes(), name, content, "secret", {"", "wrong", "x", "y", "bad", "also bad"});
    }
};

TEST_P(Passwords, PropertyFirst) {
    Workspace ws;
    TTestFormatReader r;
    Recorder rec;
    rec.Attach(r);
    ws.Setup(r, {Entry("s.txt", "secret text\n")});
    r.Password = "secret";
    int asked = 0;
    r.OnGetPassword = [&](rtl::TObject*, const String&, String&, TSeedKeyRecord&, TSeedKeyRecord&, bool&) {
        ++asked;
    };
    EXPECT_EQ(r.Extract(), 1);
    EXPECT_EQ(ReadFile(ws.out / "s.txt"), "secret text\n");
    // The Password property fits, so neither the list nor the handler is needed.
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(r.Verdicts, std::vector<bool>{true});
    EXPECT_TRUE(rec.errors.empty());
}

TEST_P(Passwords, ListInOrderKeepsItsPlace) {
    Workspace ws;
    TTestFormatReader r;
    ws.Setup(r, {Entry("s.txt", "secret text\n")});
    r.Password = "wrong";
    r.Passwords.SetCommaText("x,secret,y");
    int asked = 0;
    r.OnGetPassword = [&](rtl::TObject*, const String&, String&, TSeedKeyRecord&, TSeedKeyRecord&, bool&) {
        ++asked;
    };
    EXPECT_EQ(r.Extract(), 1);
    EXPECT_EQ(ReadFile(ws.out / "s.txt"), "secret text\n");
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(r.Passwords.CommaText(), "x,secret,y");
    // Password fails and "x" fails, then "secret" fits. It becomes the current password, while the
    // list keeps its order; compare a password that was asked for, which moves to the front.
    EXPECT_EQ(r.Password, "secret");
}

TEST_P(Passwords, AskedUpToTheAttemptsAndTheFoundOneGoesFirst) {
    Workspace ws;
    TTestFormatReader r;
    Recorder rec;
    rec.Attach(r);
    ws.Setup(r, {Entry("s.txt", "secret text\n")});
    r.Password = "";
    r.Passwords.SetCommaText("x");
    std::vector<std::string> answers = {"bad", "secret"};
    std::vector<std::string> askedFor;
    r.OnGetPassword = [&](rtl::TObject*, const String& name, String& pw, TSeedKeyRecord&, TSeedKeyRecord&, bool&) {
        askedFor.push_back(fs::path(name).filename().string());
        // There are two answers, so a third question would read past the vector. The test relies
        // on "secret" being accepted at the second.
        pw = answers[askedFor.size() - 1];
    };
    EXPECT_EQ(r.Extract(), 1);
    EXPECT_EQ(ReadFile(ws.out / "s.txt"), "secret text\n");
    EXPECT_EQ(askedFor, (std::vector<std::string>{"s.txt", "s.txt"}));
    // A password typed in and accepted is put in front of the list, so it is tried first from then
    // on; "bad" is not kept.
    EXPECT_EQ(r.Passwords.CommaText(), "secret,x");
    // One error for the refused "bad". Its empty extended text sets it apart from a cancelled
    // question.
    ASSERT_EQ(rec.Count(26517), 1);
    EXPECT_EQ(rec.errors[0].extended, "");
}

TEST_P(Passwords, GivingUp) {
    struct Case {
        int attempts;
        bool assigned;
        bool tryAgain;
        int calls;
        int code;
        std::string extended;
    };
    // With 0 attempts nothing is asked or reported, yet the entry fails. With 3, "bad" is refused
    // three times; clearing tryAgain stops after the first call and marks the error "User
    // canceled". Without a handler the error names the missing event instead.
    const Case cases[] = {
        {0, true, true, 0, 0, ""},
        {3, true, true, 3, 26517, ""},
        {3, true, false, 1, 26517, "User canceled"},
        {3, false, true, 0, 25270, "OnGetPassword"},
    };
    // Made once for all cases, since each making starts an outside program.
    const TestEntry entry = Entry("s.txt", "secret text\n");
    for (const auto& c : cases) {
        Workspace ws;
        TTestFormatReader r;
        Recorder rec;
        rec.Attach(r);
        ws.Setup(r, {entry});
        r.PasswordAttempts = c.attempts;
        int calls = 0;
        if (c.assigned)
            r.OnGetPassword = [&](rtl::TObject*, const String&, String& pw, TSeedKeyRecord&, TSeedKeyRecord&,
                                  bool& tryAgain) {
                ++calls;
                pw = "bad";
                tryAgain = c.tryAgain;
            };
        EXPECT_EQ(r.Extract(), 0);
        EXPECT_EQ(calls, c.calls);
        EXPECT_FALSE(fs::exists(ws.out / "s.txt"));
        EXPECT_EQ(r.Verdicts, std::vector<bool>{false});
        if (c.code) {
            ASSERT_FALSE(rec.errors.empty());
            // Several refusals may be reported before the run gives up, so the last error is the
            // one compared.
            EXPECT_EQ(rec.errors.back().code, c.code);
            EXPECT_EQ(rec.errors.back().extended, c.extended);
        } else {
            EXPECT_TRUE(rec.errors.empty());
        }
        // None of the refused answers may end up in the list.
        EXPECT_TRUE(r.Passwords.Empty());
    }
}

TEST_P(Passwords, RefusedPasswordLeavesAnExistingFileUntouched) {
    Workspace ws;
    TTestFormatReader r;
    ws.Setup(r, {Entry("s.txt", "secret text\n")});
    fs::create_directories(ws.out);
    WriteFile(ws.out / "s.txt", "precious");
    // Compared besides the bytes, because a file opened and written back with the same content
    // would still show a new time.
    const auto before = fs::last_write_time(ws.out / "s.txt");
    r.Password = "wrong";
    r.PasswordAttempts = 1;
    r.OnGetPassword = [](rtl::TObject*, const String&, String& pw, TSeedKeyRecord&, TSeedKeyRecord&, bool&) {
        pw = "also bad";
    };
    EXPECT_EQ(r.Extract(), 0);
    EXPECT_EQ(ReadFile(ws.out / "s.txt"), "precious");
    EXPECT_EQ(fs::last_write_time(ws.out / "s.txt"), before);
}

TEST_P(Passwords, FoundPasswordServesTheNextEntries) {
    Workspace ws;
    TTestFormatReader r;
    ws.Setup(r, {Entry("a.txt", "first\n"), Entry("b.txt", "second\n")});
    int asked = 0;
    r.OnGetPassword = [&](rtl::TObject*, const String&, String& pw, TSeedKeyRecord&, TSeedKeyRecord&, bool&) {
        ++asked;
        pw = "secret";
    };
    EXPECT_EQ(r.Extract(), 2);
    // Each entry has its own salt or random header, so the password is checked anew for b.txt. The
    // one found for a.txt fits and no second question is needed.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ReadFile(ws.out / "a.txt"), "first\n");
    EXPECT_EQ(ReadFile(ws.out / "b.txt"), "second\n");
    EXPECT_EQ(r.Passwords.CommaText(), "secret");
}

// Runs each test above once per cipher; the last argument turns the parameter into a readable
// suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Ciphers, Passwords, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Aes" : "Traditional"; });

// ---- The run's output state ------------------------------------------------------------------

namespace {

int OpenDescriptors() {
    int n = 0;
    // The descriptor the iterator opens on this folder is counted too. It is there on every call,
    // so the counts can be compared with each other but not taken as exact.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

}  // namespace

TEST(OutputRun, ALinkPutAtTheNameWhileTheEntryIsWrittenIsNotFollowed) {
    Workspace ws;
    TTestFormatReader r;
    Recorder rec;
    rec.Attach(r);
    TestEntry e = PlainEntry("ro.txt", std::string(10000, 'd'), 0x21);  // read-only
    e.dosDate = 0x4A6B6C20u;                                          // 2017-03-11 13:33:00
    ws.Setup(r, {e});
    WriteFile(ws.dir / "victim.txt", "victim");
    ASSERT_EQ(::chmod((ws.dir / "victim.txt").c_str(), 0644), 0);
    struct stat before {};
    ASSERT_EQ(::stat((ws.dir / "victim.txt").c_str(), &before), 0);
    bool swapped = false;
    r.OnProgress = [&](rtl::TObject*, Byte, Byte) {
        // Progress may be reported several times for 10000 bytes, and create_symlink would throw
        // on a name that exists.
        if (swapped) return;
        swapped = true;
        // The entry has no name yet while it is written.
        EXPECT_FALSE(fs::exists(fs::symlink_status(ws.out / "ro.txt")));
        fs::create_symlink(ws.dir / "victim.txt", ws.out / "ro.txt");
    };
    EXPECT_EQ(r.Extract(), 1);
    ASSERT_TRUE(swapped);
    EXPECT_TRUE(rec.errors.empty());
    struct stat after {};
    ASSERT_EQ(::stat((ws.dir / "victim.txt").c_str(), &after), 0);
    // A chmod by path after the writing would have gone through the link and made the victim
    // read-only.
    EXPECT_EQ(after.st_mode & 07777, 0644u);
    // Likewise, setting the date by path would have moved the victim to 2017. Nanoseconds are
    // compared as well, so even a rewrite within the same second shows.
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(ReadFile(ws.dir / "victim.txt"), "victim");
    // The link was replaced by the file written, with its date and mode.
    EXPECT_FALSE(fs::is_symlink(ws.out / "ro.txt"));
    struct stat written {};
    // lstat looks at the name itself, so a link still standing there could not pass with its
    // target's data.
    ASSERT_EQ(::lstat((ws.out / "ro.txt").c_str(), &written), 0);
    EXPECT_EQ(written.st_mode & 0222, 0u);
    EXPECT_EQ(int64_t(written.st_mtime), rtl::LocalDateTimeToUnix(DosDateTimeToDateTime(e.dosDate)));
    EXPECT_EQ(ReadFile(ws.out / "ro.txt"), e.data);
}

TEST(OutputRun, AnExistingHardLinkIsReplacedNotWrittenThrough) {
    Workspace ws;
    TTestFormatReader r;
    ws.Setup(r, {PlainEntry("sub/h.txt", "new")});
    fs::create_directories(ws.out / "sub");
    WriteFile(ws.dir / "other.txt", "precious");
    // Writing in place would reach other.txt through the shared inode.
    fs::create_hard_link(ws.dir / "other.txt", ws.out / "sub" / "h.txt");
    EXPECT_EQ(r.Extract(), 1);
    EXPECT_EQ(ReadFile(ws.out / "sub" / "h.txt"), "new");
    EXPECT_EQ(ReadFile(ws.dir / "other.txt"), "precious");
}

TEST(OutputRun, TimeZoneIsTakenPerRunAndNestedRunsKeepTheirOwnFolders) {
    Workspace ws;
    TempDir other;
    TestEntry e = PlainEntry("a/b/f.txt", "outer");
    e.dosDate = 0x4A6B6C20u;  // 2017-03-11 13:33:00 local
    TestEntry e2 = PlainEntry("a/b/g.txt", "outer2");
    e2.dosDate = e.dosDate;
    const auto mtime = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return int64_t(st.st_mtime);
    };
    // Taken before any reader exists, as the number to come back to after each run.
    const int open = OpenDescriptors();
    int64_t utc = 0;
    {
        platformtest::ScopedEnv tz("TZ", "UTC");
        TTestFormatReader r;
        ws.Setup(r, {e, e2});
        // Another component runs inside this one's progress event, into
        // another folder, with the same relative names.
        TTestFormatReader inner;
        WriteFile(other / "inner.arc", testreader::BuildTestArchive({PlainEntry("a/b/f.txt", "inner")}));
        inner.SetArchiveFile((other / "inner.arc").string());
        inner.SetExtractDir((other / "out").string());
        inner.FileSpec.Add("*.*");
        int nested = 0;
        r.OnProgress = [&](rtl::TObject*, Byte, Byte) {
            // The counter is not reset, so the inner run happens once, at the first progress
            // event, while the outer run still has its own folder open.
            if (nested++ == 0) {
                EXPECT_EQ(inner.Extract(), 1);
            }
        };
        EXPECT_EQ(r.Extract(), 2);
        EXPECT_EQ(ReadFile(ws.out / "a/b/f.txt"), "outer");
        // g.txt follows the nested run. If the two components shared the folders they had walked,
        // it would land in the other output folder.
        EXPECT_EQ(ReadFile(ws.out / "a/b/g.txt"), "outer2");
        EXPECT_EQ(ReadFile(other / "out" / "a/b/f.txt"), "inner");
        utc = mtime(ws.out / "a/b/f.txt");
        EXPECT_EQ(mtime(ws.out / "a/b/g.txt"), utc);
        // No descriptor outlives the runs.
        EXPECT_EQ(OpenDescriptors(), open);
        // The same component, the zone changed between its runs.
        setenv("TZ", "Asia/Kolkata", 1);
        fs::remove_all(ws.out);
        EXPECT_EQ(r.Extract(), 2);
    }
    // The same local time in a zone 5 hours 30 minutes ahead of UTC is an earlier instant, by 5 *
    // 3600 + 1800 = 19800 seconds.
    EXPECT_EQ(mtime(ws.out / "a/b/f.txt"), utc - (5 * 3600 + 1800));
    EXPECT_EQ(OpenDescriptors(), open);
}

TEST(OutputRun, FolderEntriesGetTheirAttributesThroughTheirDescriptor) {
    Workspace ws;
    TTestFormatReader r;
    TestEntry system = FolderEntry("sys/");
    system.attr = 0x14;  // folder, system
    // The order matters for the archive bit checked below: inside.txt is added to "sys" and "deep"
    // to "plain" after these folders got their attributes, and nothing is added to "deep".
    ws.Setup(r, {FolderEntry("plain/"), system, PlainEntry("sys/inside.txt", "x"), FolderEntry("plain/deep/")});
    r.CreateStoredDirs = true;
    fs::create_directories(ws.out);
    // The system and archive bits need extended attributes. Where the file system has none, just
    // the folder bit is checked.
    const bool xattrs = platform::XattrsSupported(ws.out.string());
    // Folders get verdicts but are not counted, so four entries give a result of 1.
    EXPECT_EQ(r.Extract(), 1);
    EXPECT_EQ(r.Verdicts, (std::vector<bool>{true, true, true, true}));
    for (const char* folder : {"plain", "sys", "plain/deep"}) {
        SCOPED_TRACE(folder);
        const uint32_t attr = platform::GetFileAttributes((ws.out / folder).string());
        EXPECT_EQ(attr & platform::kAttrDirectory, platform::kAttrDirectory);
        if (xattrs) {
            // System only on sys. The archive bit reads cleared as the entry
            // says where nothing was added to the folder afterwards (a new
            // name inside moves the folder's mtime, which sets it again).
            EXPECT_EQ(attr & platform::kAttrSystem, std::string(folder) == "sys" ? platform::kAttrSystem : 0u);
            EXPECT_EQ(attr & platform::kAttrArchive, std::string(folder) == "plain/deep" ? 0u : platform::kAttrArchive);
        }
    }
    EXPECT_EQ(ReadFile(ws.out / "sys" / "inside.txt"), "x");
}

// ---- A failed entry never costs an existing file -----------------------------------------------

namespace {

// What stands in a folder, by name (temporary names included).
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // Sorted, because the iterator gives no fixed order.
    std::sort(names.begin(), names.end());
    return names;
}

struct FileState {
    std::string bytes;
    struct stat st {};
};

FileState StateOf(const fs::path& p) {
    FileState s;
    s.bytes = ReadFile(p);
    // lstat, so that a link put in place of the file would show as a different inode and mode.
    EXPECT_EQ(::lstat(p.c_str(), &s.st), 0) << p;
    return s;
}

void ExpectSame(const FileState& before, const fs::path& p) {
    const FileState after = StateOf(p);
    EXPECT_EQ(after.bytes, before.bytes) << p;
    // The same inode means that the file was not replaced, not even by an identical copy; the mode
    // and the time in nanoseconds rule out changes made in place.
    EXPECT_EQ(after.st.st_ino, before.st.st_ino) << p;
    EXPECT_EQ(after.st.st_mode, before.st.st_mode) << p;
    EXPECT_EQ(after.st.st_mtim.tv_sec, before.st.st_mtim.tv_sec) << p;
    EXPECT_EQ(after.st.st_mtim.tv_nsec, before.st.st_mtim.tv_nsec) << p;
}

// An old file "s.txt" in the output folder, read-only, dated 2001.
FileState OldFile(const Workspace& ws) {
    fs::create_directories(ws.out);
    WriteFile(ws.out / "s.txt", "precious old bytes");
    // Access time first, then modification time: 978307200 is the start of 2001 in UTC. The 123
    // nanoseconds would be lost if the date were ever put back in whole seconds.
    const struct timespec times[2] = {{978307200, 0}, {978307200, 123}};
    EXPECT_EQ(::utimensat(AT_FDCWD, (ws.out / "s.txt").c_str(), times, 0), 0);
    // Comes after the writing, which the read-only mode could prevent, and before the state is
    // taken, so that the mode is part of it.
    EXPECT_EQ(::chmod((ws.out / "s.txt").c_str(), 0444), 0);
    return StateOf(ws.out / "s.txt");
}

// A traditionally encrypted entry made here, and a wrong password that gets
// past its one-byte check: the first of "w0", "w1", ... that does. The
// search is deterministic for the header; one in 256 candidates passes.
TestEntry TraditionalEntry(const std::string& name, const std::string& content, std::string& wrongButPassing) {
    TestEntry e;
    e.name = name;
    e.flags = 1;
    e.crc = Crc32Of(content.data(), content.size());
    ZipCryptKeyState keys{DefaultDataKeys, DefaultDataKeys};
    std::array<uint8_t, ZipCryptHeaderSize> header{};
    // Has to run before the data is encrypted: the cipher's keys run on from the header into the
    // data, and decryption starts with the header too.
    MakeZipCryptHeader(keys, "secret", e.crc, header);
    std::string data = content;
    ZipCryptEncrypt(keys, data.data(), data.size());
    e.data.assign(reinterpret_cast<const char*>(header.data()), header.size());
    e.data += data;
    // At one in 256 a match turns up early as a rule; the limit merely ends the loop if the check
    // accepts nothing.
    for (int i = 0; i < 100000; ++i) {
        const std::string candidate = "w" + std::to_string(i);
        if (PassesCheck(e, candidate)) {
            wrongButPassing = candidate;
            break;
        }
    }
    EXPECT_FALSE(wrongButPassing.empty());
    EXPECT_TRUE(PassesCheck(e, "secret"));
    return e;
}

}  // namespace

TEST(KeepExisting, FailedEntriesLeaveTheOldFileWhole) {
    struct Case {
        const char* name;
        // Prepares the entry and the reader; the entry must fail.
        std::function<TestEntry(TTestFormatReader&)> make;
    };
    const std::string content(20000, 'n');
    // Each case breaks off at another point. A password that passes the check byte or a flipped
    // data byte is found by the CRC at the end; the cancel comes during the writing; the exception
    // comes as soon as the output is open. The last case reaches the old file by renaming, with a
    // wrong stored CRC.
    const std::vector<Case> cases = {
        {"wrong password past the check byte",
         [&](TTestFormatReader& r) {
             std::string wrong;
             TestEntry e = TraditionalEntry("s.txt", content, wrong);
             r.Password = wrong;
             r.PasswordAttempts = 0;
             return e;
         }},
        {"damaged data",
         [&](TTestFormatReader&) {
             TestEntry e = PlainEntry("s.txt", content);
             e.data[100] ^= 1;
             return e;
         }},
        {"cancelled inside the entry",
         [&](TTestFormatReader& r) {
             r.OnProgress = [&r](rtl::TObject*, Byte, Byte) { r.SetCancel(true); };
             return PlainEntry("s.txt", content);
         }},
        {"exception inside the entry",
         [&](TTestFormatReader& r) {
             r.AfterOutputOpened = [] { throw std::runtime_error("format code broke"); };
             return PlainEntry("s.txt", content);
         }},
        {"renamed onto another old file, damaged",
         [&](TTestFormatReader& r) {
             r.OnRenameFile = [](rtl::TObject*, const String& from, String& to) {
                 to = (fs::path(from).parent_path() / "s.txt").string();
             };
             TestEntry e = PlainEntry("other.txt", content);
             e.crc ^= 1;
             return e;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace ws;
        TTestFormatReader r;
        Recorder rec;
        rec.Attach(r);
        // make also sets up the reader, so it runs before Extract, and Setup must not undo what it
        // sets; it changes the archive, the output folder and FileSpec.
        const TestEntry e = c.make(r);
        ws.Setup(r, {e});
        r.OverwriteMode = TOverwriteMode::omOverwrite;
        // The state is taken last before the run, so any difference comes from the run.
        const FileState before = OldFile(ws);
        r.Extract();
        // The count of passes is compared and not the whole list, because a run that is cancelled
        // or broken off need not give a verdict for the entry.
        EXPECT_EQ(std::count(r.Verdicts.begin(), r.Verdicts.end(), true), 0);
        EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "end s.txt pass"), 0);
        ExpectSame(before, ws.out / "s.txt");
        // No temporary name outlives the run.
        EXPECT_EQ(Names(ws.out), std::vector<std::string>{"s.txt"});
    }
}

TEST(KeepExisting, APassingEntryReplacesTheNameOnly) {
    Workspace ws;
    TTestFormatReader r;
    Recorder rec;
    rec.Attach(r);
    TestEntry plain = PlainEntry("plain.txt", "new plain", 0x21);
    plain.dosDate = 0x4A6B6C20u;  // 2017-03-11 13:33:00
    // TraditionalEntry needs somewhere to put the wrong password it finds; the right one is used
    // here.
    std::string wrong;
    // Four names are taken beforehand, by a read-only file, a hard link, a symlink and a plain
    // file, and fresh.txt is free, so both ways of creating an output occur in one run.
    ws.Setup(r, {plain, PlainEntry("hard.txt", "new hard"), PlainEntry("link.txt", "new link"),
                 TraditionalEntry("enc.txt", "new secret", wrong), PlainEntry("fresh.txt", "new fresh")});
    r.Password = "secret";
    fs::create_directories(ws.out);
    WriteFile(ws.out / "plain.txt", "old plain");
    ASSERT_EQ(::chmod((ws.out / "plain.txt").c_str(), 0444), 0);
    WriteFile(ws.dir / "other.txt", "other's bytes");
    fs::create_hard_link(ws.dir / "other.txt", ws.out / "hard.txt");
    WriteFile(ws.dir / "target.txt", "target's bytes");
    fs::create_symlink(ws.dir / "target.txt", ws.out / "link.txt");
    WriteFile(ws.out / "enc.txt", "old secret");
    // Taken after the links are made and before the run, so the inode, mode and time of both
    // outside files can be compared afterwards.
    const FileState other = StateOf(ws.dir / "other.txt");
    const FileState target = StateOf(ws.dir / "target.txt");
    r.OverwriteMode = TOverwriteMode::omOverwrite;
    EXPECT_EQ(r.Extract(), 5);
    EXPECT_EQ(r.Verdicts, std::vector<bool>(5, true));
    EXPECT_TRUE(rec.errors.empty());
    EXPECT_EQ(ReadFile(ws.out / "plain.txt"), "new plain");
    EXPECT_EQ(ReadFile(ws.out / "hard.txt"), "new hard");
    EXPECT_EQ(ReadFile(ws.out / "enc.txt"), "new secret");
    EXPECT_EQ(ReadFile(ws.out / "fresh.txt"), "new fresh");
    EXPECT_FALSE(fs::is_symlink(ws.out / "link.txt"));
    EXPECT_EQ(ReadFile(ws.out / "link.txt"), "new link");
    // The other names of the old files kept them.
    ExpectSame(other, ws.dir / "other.txt");
    // hard.txt now has an inode of its own, so other.txt is left with one name.
    EXPECT_EQ(fs::hard_link_count(ws.dir / "other.txt"), 1u);
    ExpectSame(target, ws.dir / "target.txt");
    // The replacement carries the entry's date and attributes.
    struct stat st {};
    ASSERT_EQ(::stat((ws.out / "plain.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_EQ(int64_t(st.st_mtime), rtl::LocalDateTimeToUnix(DosDateTimeToDateTime(plain.dosDate)));
    // The listing takes in every name in the folder, so a temporary file left behind would make it
    // differ.
    EXPECT_EQ(Names(ws.out),
              (std::vector<std::string>{"enc.txt", "fresh.txt", "hard.txt", "link.txt", "plain.txt"}));
}

TEST(KeepExisting, AFailedEntryOnAFreeNameKeepsWhatItWrote) {
    // Nothing stood there: the file is made directly, as always, and stays.
    Workspace ws;
    TTestFormatReader r;
    TestEntry e = PlainEntry("s.txt", "damaged?");
    e.crc ^= 1;
    ws.Setup(r, {e});
    // The entry still counts as written, although its verdict is false, so a caller cannot tell a
    // damaged file from the result alone.
    EXPECT_EQ(r.Extract(), 1);
    EXPECT_EQ(r.Verdicts, std::vector<bool>{false});
    EXPECT_EQ(ReadFile(ws.out / "s.txt"), "damaged?");
    EXPECT_EQ(Names(ws.out), std::vector<std::string>{"s.txt"});
}

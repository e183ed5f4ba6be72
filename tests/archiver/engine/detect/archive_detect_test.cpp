// Archive type detection over archives made by peer tools at test time, over
// hand-made headers and self-extractor layouts, and the time routines under
// several time zones with python3 as the oracle.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>
#include <unistd.h>

#include "archiver/engine/component/arc_time.h"
#include "archiver/engine/streams/file_streams.h"
#include "archiver/engine/streams/memory_streams.h"
#include "archiver/engine/component/register_quarvo.h"
#include "platform/hooks.h"
#include "platform/volumes.h"
#include "tests/support/fake_volumes.h"
#include "tests/support/test_support.h"

using namespace vornix;
using testsupport::TempDir;
namespace fs = std::filesystem;
using enum TArcType;

namespace {

// Results copied out of the detector, which lives only as long as the helper call that fills this.
struct Detected {
    TArcType type = atNA;
    rtl::Int64 start = -2;
    rtl::Int64 shift = -2;
    uint8_t flags = 0;
};

// Goes through the file name, which the jar cases need; setting the name is what starts detection.
Detected DetectPath(const fs::path& p) {
    TRegisterQuarvo q;
    q.SetArchiveFile(p.string());
    return {q.ArcType(), q.ArchiveStart, q.ArchiveShift, q.ZipDirFlags.Bits()};
}

// Detects from memory, without any file name. The stream is not rewound after the write, so
// detection has to position it itself. The type is fetched first because that call also sets the
// fields read in the return.
Detected DetectBytes(const std::string& bytes) {
    TRegisterQuarvo q;
    TMemoryStream32 s;
    s.Write(bytes.data(), int64_t(bytes.size()));
    TArcType t = q.DetectArchiveType(s);
    return {t, q.ArchiveStart, q.ArchiveShift, q.ZipDirFlags.Bits()};
}

// A failed ASSERT leaves only this function, which is why it returns void; the calling test is
// marked as failed but continues.
void Sh(const std::vector<std::string>& argv, const fs::path& cwd, const std::string& input = {}) {
    auto r = testsupport::Run(argv, cwd, input);
    ASSERT_EQ(r.exitCode, 0) << argv[0] << ": " << r.output;
}

// Overwrites bytes at a fixed offset and pads with zeros if the string is too short. Bytes outside
// the patch keep their offsets, so several patches can be combined.
std::string Put(std::string s, size_t at, const std::string& what) {
    if (s.size() < at + what.size()) s.resize(at + what.size(), '\0');
    s.replace(at, what.size(), what);
    return s;
}

// "MZ" with a zero image length in the header, so only the probes under test
// can find anything.
std::string ExeStub(size_t size) {
    std::string s(size, '\0');
    s[0] = 'M';
    s[1] = 'Z';
    return s;
}

const std::string kLocalSig("PK\x03\x04", 4);

// The spanned-disk test asks the volume service; detection must neither
// block nor depend on the machine's disks here.
class DetectTest : public testsupport::FakeVolumesTest {};

}  // namespace

// Builds one small archive per tool and checks the type found, then takes the zip apart further
// with a jar name, a prefix and self-extractor stubs.
TEST_F(DetectTest, PeerArchives) {
    for (const char* peer : {"zip", "7zz", "gzip", "bzip2", "compress", "tar", "uuencode", "arj", "arc", "gcab",
                             "lha", "jlha"})
        REQUIRE_PEER(peer);
    TempDir t;
    std::string text;
    // Repetitive text, so the packers have something to gain from compressing rather than storing
    // it.
    for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + " of some compressible text\n";
    testsupport::WriteFile(t / "a.txt", text);
    Sh({"zip", "-q", "z.zip", "a.txt"}, t.path());
    Sh({"7zz", "a", "-tzip", "s.zip", "a.txt"}, t.path());
    Sh({"gzip", "-k", "a.txt"}, t.path());
    Sh({"bzip2", "-k", "a.txt"}, t.path());
    // compress -c and uuencode write to standard output, so the captured output is saved as the
    // archive.
    testsupport::WriteFile(t / "a.Z", testsupport::Run({"compress", "-c", "a.txt"}, t.path()).output);
    // The label takes a 512-byte header block of its own, so the first file entry, and with it the
    // expected start, is at 512 instead of 0.
    Sh({"tar", "-cf", "v.tar", "-V", "LABEL", "a.txt"}, t.path());
    Sh({"tar", "-cf", "p.tar", "a.txt"}, t.path());
    testsupport::WriteFile(t / "a.uue", testsupport::Run({"uuencode", "a.txt", "a.txt"}, t.path()).output);
    Sh({"arj", "a", "a.arj", "a.txt"}, t.path());
    Sh({"arc", "a", "a.arc", "a.txt"}, t.path());
    Sh({"gcab", "-c", "a.cab", "a.txt"}, t.path());
    Sh({"lha", "a", "a.lzh", "a.txt"}, t.path());
    Sh({"jlha", "a", "j.lzh", "a.txt"}, t.path());

    struct Case {
        const char* file;
        TArcType type;
        rtl::Int64 start;  // -1: not checked
    };
    // A Unix compress file is reported under the gzip type, not a type of its own.
    const Case cases[] = {
        {"s.zip", atZip, -1},   {"a.txt.gz", atGZip, 0}, {"a.txt.bz2", atBz2, 0}, {"a.Z", atGZip, 0},
        {"v.tar", atTar, 512},  {"p.tar", atTar, 0},     {"a.uue", atUUE, 0},     {"a.arj", atArj, 0},
        {"a.arc", atArc, 0},    {"a.cab", atCab, 0},     {"a.lzh", atLha, 0},     {"j.lzh", atLha, 0},
    };
    for (const Case& c : cases) {
        Detected d = DetectPath(t / c.file);
        EXPECT_EQ(int(d.type), int(c.type)) << c.file;
        if (c.start >= 0) {
            EXPECT_EQ(d.start, c.start) << c.file;
        }
    }

    // A zip: its directory, all three records found.
    const std::string zip = testsupport::ReadFile(t / "z.zip");
    // For a zip the reported start is the first central directory record, not the first local
    // header at offset 0.
    const rtl::Int64 dir = rtl::Int64(zip.find("PK\x01\x02"));
    Detected z = DetectPath(t / "z.zip");
    EXPECT_EQ(z.type, atZip);
    EXPECT_EQ(z.start, dir);
    EXPECT_EQ(z.flags, 0x07);
    // By its name a jar, in any case.
    fs::copy_file(t / "z.zip", t / "z.jar");
    fs::copy_file(t / "z.zip", t / "Z.JAR");
    EXPECT_EQ(DetectPath(t / "z.jar").type, atJar);
    EXPECT_EQ(DetectPath(t / "Z.JAR").type, atJar);
    // A 10-byte prefix that is no self-extractor: found by its end record.
    testsupport::WriteFile(t / "p.zip", "0123456789" + zip);
    Detected p = DetectPath(t / "p.zip");
    EXPECT_EQ(p.type, atZip);
    // The directory really stands 10 bytes later than the end record says. Start is the true
    // position, and shift is what must be added to the offsets stored in the archive.
    EXPECT_EQ(p.start, dir + 10);
    EXPECT_EQ(p.shift, 10);
    // Self-extractors: unadjusted offsets and adjusted ones (zip -A).
    testsupport::WriteFile(t / "sfx.exe", ExeStub(3000) + zip);
    // Copied before zip -A runs, because that rewrites the stored offsets in place and the
    // unadjusted file is needed too.
    fs::copy_file(t / "sfx.exe", t / "adj.exe");
    Sh({"zip", "-q", "-A", "adj.exe"}, t.path());
    Detected s = DetectPath(t / "sfx.exe");
    EXPECT_EQ(s.type, atZipExe);
    EXPECT_EQ(s.start, dir + 3000);
    EXPECT_EQ(s.shift, 3000);
    Detected a = DetectPath(t / "adj.exe");
    // With the offsets corrected for the 3000-byte stub, the directory is at the same place as in
    // sfx.exe but there is nothing left to add, so shift is 0.
    EXPECT_EQ(a.type, atZipExe);
    EXPECT_EQ(a.start, dir + 3000);
    EXPECT_EQ(a.shift, 0);
    // None of these files may lead to a question about disks.
    EXPECT_TRUE(prompter_.asked().empty());
}

TEST_F(DetectTest, HandMadeHeaders) {
    const std::string pad(100, '\x01');
    struct Case {
        std::string bytes;
        TArcType type;
    };
    // Lengths are spelled out where a signature holds a zero byte, which would otherwise end the
    // literal early. ACE is recognised by its mark at offset 7 and LHA by the method id at offset
    // 2; in the MacBinary case 1 + 129 bytes put that id at 130, which is 128 + 2. ARC method 8
    // passes without a name, while method 3 needs a plausible one after it. PKG5 is told apart
    // from no match at all.
    const Case cases[] = {
        {std::string("Rar!\x1a\x07\x00", 7) + pad, atRar},
        {std::string("\x12\x34\x1f\x00\x00\x00\x00**ACE**", 14) + pad, atAce},
        {std::string("BH\x05\x07", 4) + pad, atBh},
        {"HA" + pad, atHA},
        {"ZOO 2.10 Archive.\x1a" + pad, atZoo},
        {std::string("\x13\x5d\x65\x8c", 4) + pad, atMsGZ},
        {std::string("\x1a\x08", 2) + pad, atArc},
        // arc's first entry may use any method: packed, squeezed, crunched.
        {std::string("\x1a\x03", 2) + std::string("A.TXT\0\0\0\0\0\0\0\0", 13) + pad, atArc},
        {std::string("\x1a\x06", 2) + std::string("README\0\0\0\0\0\0\0", 13) + pad, atArc},
        {std::string("\x1a\x03", 2) + pad, atNA},  // no name there: not ARC
        {std::string("\x1a\x0a", 2) + pad, atPak},
        {std::string("\x60\xea", 2) + pad, atArj},
        {"PKG5" + pad, atUnknown},
        {"PKG4" + pad, atNA},
        {"  -lh5-" + pad, atLha},
        {std::string(1, '\0') + std::string(129, 'm') + "-lh5-" + pad, atLha},  // MacBinary wrapper
    };
    for (const Case& c : cases) EXPECT_EQ(int(DetectBytes(c.bytes).type), int(c.type)) << c.bytes.substr(0, 8);
    // Nineteen bytes are too few for anything.
    EXPECT_EQ(DetectBytes(std::string("Rar!\x1a\x07\x00", 7) + std::string(12, 'x')).type, atNA);
    // 7 + 13 is 20 bytes, the shortest input that is examined.
    EXPECT_EQ(DetectBytes(std::string("Rar!\x1a\x07\x00", 7) + std::string(13, 'x')).type, atRar);
    // The MacBinary form starts after its 128-byte header.
    EXPECT_EQ(DetectBytes(std::string(1, '\0') + std::string(129, 'm') + "-lh5-" + pad).start, 128);
}

TEST_F(DetectTest, EmptyZipAndSelfExtractorStubOffsets) {
    // 22 bytes are an end record without a comment. With all counts and offsets zero the directory
    // starts at 0, and only the flag for the end record is set.
    std::string empty(22, '\0');
    empty.replace(0, 4, "PK\x05\x06");
    Detected e = DetectBytes(empty);
    EXPECT_EQ(e.type, atZip);
    EXPECT_EQ(e.start, 0);
    EXPECT_EQ(e.flags, 0x01);

    // The rest of the stub is zeros, so the match can only come from the bytes placed at this
    // offset.
    Detected arc = DetectBytes(Put(ExeStub(8000), 6867, "\x1a\x08"));
    EXPECT_EQ(arc.type, atArcExe);
    EXPECT_EQ(arc.start, 6867);
    Detected pak = DetectBytes(Put(ExeStub(9000), 8601, "\x1a\x0b"));
    EXPECT_EQ(pak.type, atPakExe);
    EXPECT_EQ(pak.start, 8601);
    // The known stub's payload must be a sound header (its checksum right):
    // the method id alone also stands in stubs' own text.
    std::string header("\x17\x00-lh0-\0\0\0\0\0\0\0\0\0\0\x21\x5A\x20\x00\x01" "a\0\0", 25);
    // In this header form the first byte, 0x17 or 23, counts the bytes after the first two, and
    // the second byte is their sum modulo 256. The loop therefore starts at index 2, and the sum
    // is stored at index 1 only afterwards.
    uint8_t sum = 0;
    for (size_t i = 2; i < header.size(); ++i) sum = uint8_t(sum + uint8_t(header[i]));
    header[1] = char(sum);
    Detected lha = DetectBytes(Put(ExeStub(3000), 1945, header));
    EXPECT_EQ(lha.type, atLhaExe);
    EXPECT_EQ(lha.start, 1945);
    // The method id stands where the header above had it, 1945 + 2, but with zeros in front
    // instead of a length and checksum. Only the LHA self-extractor verdict is ruled out here.
    Detected textOnly = DetectBytes(Put(ExeStub(3000), 1947, "-lh5-"));
    EXPECT_NE(textOnly.type, atLhaExe);
    // A local header at 25661 and nothing else of a zip: still a zip
    // self-extractor.
    Detected zip = DetectBytes(Put(ExeStub(26000), 25661, kLocalSig));
    EXPECT_EQ(zip.type, atZipExe);
    EXPECT_EQ(zip.flags & 0x20, 0);  // the directory search starts its flags afresh
    // The end of the image from the MZ header: 3 pages, 100 bytes on the last.
    std::string img = ExeStub(3000);
    // Pages are 512 bytes and the last one is partly used, so the image ends at 2 * 512 + 100 =
    // 1124, exactly where the ARJ mark is placed.
    img[2] = 100, img[4] = 3;
    Detected end = DetectBytes(Put(img, 1124, std::string("\x60\xea\x10\x00", 4)));
    EXPECT_EQ(end.type, atArjExe);
    EXPECT_EQ(end.start, 1124);
    // A scan from 17000 finds a RAR archive further on.
    Detected rar = DetectBytes(Put(ExeStub(40000), 30000, std::string("Rar!\x1a\x07\x00", 7)));
    EXPECT_EQ(rar.type, atRarExe);
    EXPECT_EQ(rar.start, 30000);
    // Nothing: an executable without archive.
    EXPECT_EQ(DetectBytes(ExeStub(20000)).type, atNA);
}

TEST_F(DetectTest, TextEncodings) {
    // The begin line may follow mail headers, and its mode may have more than three digits.
    EXPECT_EQ(DetectBytes("Subject: x\nFrom: y\nbegin 644123 file.txt\nM86)C\n").type, atUUE);
    EXPECT_EQ(DetectBytes("Subject: x\ncontent-transfer-encoding: base64\n\nAAAA\n").type, atB64);
    // Case does not matter, and a single digit is enough for a mode.
    EXPECT_EQ(DetectBytes("BEGIN 7 but shouting\nmore text here\n").type, atUUE);
    EXPECT_EQ(DetectBytes("nothing to see here at all\nreally nothing\n").type, atNA);
    // Any mode, uuencode -m's form, and the MIME value after other blanks.
    EXPECT_EQ(DetectBytes("begin 444 read-only.txt\nM86)C\nmore\n").type, atUUE);
    // The type follows the begin line, so this counts as uuencode although the body is base64.
    EXPECT_EQ(DetectBytes("begin-base64 644 x.bin\nAAAA\n====\n").type, atUUE);
    // A tab may stand before the value, whose case is ignored as well.
    EXPECT_EQ(DetectBytes("Subject: x\nContent-Transfer-Encoding:\tBase64\n\nAAAA\n").type, atB64);
}

TEST_F(DetectTest, SettersAndOpenHandle) {
    TempDir t;
    TRegisterQuarvo q;
    // A missing file gives no type and also clears the stored name.
    q.SetArchiveFile((t / "missing.zip").string());
    EXPECT_EQ(q.ArcType(), atNA);
    EXPECT_EQ(q.GetArchiveFile(), "");
    testsupport::WriteFile(t / "r.rar", std::string("Rar!\x1a\x07\x00", 7) + std::string(50, 'x'));
    q.SetArchiveFile((t / "r.rar").string());
    EXPECT_EQ(q.ArcType(), atRar);
    EXPECT_EQ(q.VolumeLetter, 'q');
    EXPECT_NE(q.ArchiveFileDate, 0);
    // The value given is ignored: the file is detected again.
    testsupport::WriteFile(t / "r.rar", std::string("\x60\xea", 2) + std::string(50, 'x'));
    // The old type, the value passed and the type now on disk all differ, so the result shows
    // which one was used.
    q.SetArcType(atZip);
    EXPECT_EQ(q.ArcType(), atArj);
    fs::remove(t / "r.rar");
    q.SetArcType(atZip);
    // A file that vanishes after it was set gives an open error here, whereas SetArchiveFile on a
    // missing file gives atNA.
    EXPECT_EQ(q.ArcType(), atFileOpenErr);

    int fd = -1;
    testsupport::WriteFile(t / "h.bin", std::string(1234, 'h'));
    // The opened descriptor comes back through fd and is the caller's to close.
    EXPECT_TRUE(q.OpenArchiveHandle(fd, (t / "h.bin").string()));
    EXPECT_EQ(q.ArchiveSize, 1234);
    close(fd);
    EXPECT_FALSE(q.OpenArchiveHandle(fd, (t / "none").string()));
    // A failed open must not leave the 1234 of the previous file behind.
    EXPECT_EQ(q.ArchiveSize, 0);
}

TEST(ArcTime, OctalFieldsAndCalendar) {
    // 6 * 64 + 4 * 8 + 4 = 420; the blank and the zero byte after the digits are not part of the
    // number.
    EXPECT_EQ(OctalToInt(std::string_view("0000644 \0", 9)), 420);
    char field[8];
    // Width 8 means seven digits and one closing byte, a blank for false and a zero byte for true.
    // The field need not be a C string, so it is compared by length.
    IntToOctalField(420, 8, false, field);
    EXPECT_EQ(std::string(field, 8), "0000644 ");
    IntToOctalField(420, 8, true, field);
    EXPECT_EQ(std::string(field, 8), std::string("0000644\0", 8));
    IntToOctalField(077777777, 4, false, field);
    EXPECT_EQ(std::string(field, 4), "777 ");  // only the digits that fit
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_TRUE(IsLeapYear(2024));
    // February 2023 has no 31st, so the day is cut to 28 while the time of day stays.
    const auto p = rtl::DecodeDateTime(IncMonth(1, rtl::EncodeDateTime(2023, 1, 31, 10, 30, 0)));
    EXPECT_EQ(p.Month, 2);
    EXPECT_EQ(p.Day, 28);
    EXPECT_EQ(p.Hour, 10);
    // Twelve months back is January 2023, and one more crosses into December 2022.
    const auto q = rtl::DecodeDateTime(IncMonth(-13, rtl::EncodeDateTime(2024, 1, 15, 0, 0, 0)));
    EXPECT_EQ(q.Year, 2022);
    EXPECT_EQ(q.Month, 12);
}

TEST(ArcTime, UnixTimesAgainstPythonInSeveralZones) {
    REQUIRE_PEER("python3");
    const char* old = getenv("TZ");
    // Copied, because the pointer from getenv may no longer be valid once setenv has run.
    const std::string saved = old ? old : "";
    // 1 is used since 0 has a meaning of its own. The second value is 400 days, 1 hour, 2 minutes
    // and 3 seconds before 1970. The sixth is 1 March 2100, 13:00 UTC, which would be 29 February
    // if 2100 were taken for a leap year. The last does not fit in 32 bits.
    const std::vector<long long> times = {1, -86400LL * 400 - 3723, 86400LL * 180, 1000000000, 1700000000,
                                          4102444800LL + 86400 * 59 + 3600 * 13, 5000000000LL};
    std::string list;
    for (long long v : times) list += std::to_string(v) + " ";
    // Includes a zone with a half-hour offset and one whose daylight shift is only half an hour.
    for (const char* zone : {"UTC", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata", "Europe/Lisbon"}) {
        setenv("TZ", zone, 1);
        // Makes the C library take up the new TZ in this process.
        tzset();
        auto r = testsupport::Run(
            {"python3", "-c",
             "import sys,datetime,time\n"
             "for v in sys.argv[1].split():\n"
             "  d=datetime.datetime(1970,1,1,tzinfo=datetime.timezone.utc)+datetime.timedelta(seconds=int(v))\n"
             "  l=d.astimezone()\n"
             "  print(l.strftime('%Y-%m-%d %H:%M:%S'), time.localtime(int(v)).tm_isdst)\n",
             list});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        std::istringstream lines(r.output);
        // python3 prints one line per time in list order, so each pass reads exactly three words
        // to stay in step.
        for (long long v : times) {
            std::string date, time;
            int dst = 0;
            lines >> date >> time >> dst;
            const auto d = rtl::DecodeDateTime(UnixTimeToDateTime(v));
            char mine[32];
            snprintf(mine, sizeof mine, "%04d-%02d-%02d %02d:%02d:%02d", d.Year, d.Month, d.Day, d.Hour, d.Minute,
                     d.Second);
            EXPECT_EQ(std::string(mine), date + " " + time) << zone << " " << v;
            // A local time in the hour repeated when clocks go back stands for two instants, so
            // this round trip can hold only for times outside such an hour.
            EXPECT_EQ(DateTimeToUnixTime(UnixTimeToDateTime(v)), v) << zone << " " << v;
            EXPECT_EQ(IsDaylightTime(UnixTimeToDateTime(v)), dst != 0) << zone << " " << v;
            const auto utc = rtl::DecodeDateTime(LocalToUtc(UnixTimeToDateTime(v)));
            const auto ref = rtl::DecodeDateTime(rtl::UnixToUtcDateTime(v));
            // Minutes since midnight are fine enough to show a wrong half-hour offset.
            EXPECT_EQ(utc.Hour * 60 + utc.Minute, ref.Hour * 60 + ref.Minute) << zone << " " << v;
            const auto back = rtl::DecodeDateTime(UtcToLocal(rtl::UnixToUtcDateTime(v)));
            EXPECT_EQ(back.Hour * 60 + back.Minute, d.Hour * 60 + d.Minute) << zone << " " << v;
        }
        // 0 is no date: the DOS floor, in every zone.
        const auto z = rtl::DecodeDateTime(UnixTimeToDateTime(0));
        EXPECT_EQ(z.Year, 1980);
        EXPECT_EQ(z.Month, 1);
        EXPECT_EQ(z.Day, 1);
        EXPECT_EQ(z.Hour, 0);
        EXPECT_EQ(z.Minute, 1);
    }
    // An empty TZ and an unset one mean different things, so the variable is removed if it was not
    // there before.
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    // Without this the C library could keep the last zone of the loop for tests that run later.
    tzset();
}

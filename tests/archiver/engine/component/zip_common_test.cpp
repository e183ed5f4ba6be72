/*
 * Exercises one archive component from the bottom up: error reporting and cancelling, the pausing
 * timer, settings, block output, block reading with ciphers, and the text shown in listing
 * columns. Tests put the component into a state by setting its public fields, push bytes through
 * it with in-memory streams, then compare the bytes, the returned counts and the codes its error
 * handler received. Much of that state persists from call to call, including running CRCs, cipher
 * keys, extra-record flags, output kind and per-entry output state. Steps within a test therefore
 * depend on their order, and later checks often rely on what earlier ones left behind.
 */
#include "archiver/engine/component/zip_common.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "archiver/codecs/crc.h"
#include "archiver/engine/crypto/trad_cipher.h"
#include "platform/os_error.h"
#include "tests/archiver/engine/streams/engine_test_streams.h"
#include "tests/support/test_support.h"

using namespace vornix;
using enginetest::MemStream;

namespace {
// The block routines only look at the name and the type; these tests set
// both directly instead of detecting a real archive, as a writer does.
class PlainZipCommon : public TZipCommon {
public:
    void SetArchiveFile(const String& value) override { archiveFile_ = value; }
    void SetArcType(TArcType value) override { arcType_ = value; }
};
}  // namespace

namespace {

// Records the arguments of OnError calls so tests can check both their number and their content.
// The installed lambda holds a pointer to this object, so the log must stay alive and in place for
// as long as the component can report.
struct ErrorLog {
    struct Entry {
        std::string fileName, extended, volume;
        int code;
    };
    std::vector<Entry> entries;
    void Attach(TZipCommon& c) {
        c.OnError = [this](TObject*, const String& f, const String& x, const String& v, Integer code) {
            entries.push_back({f, x, v, code});
        };
    }
    int Count(int code) const {
        int n = 0;
        // The comparison yields a bool, which adds 1 for a matching code and 0 otherwise.
        for (auto& e : entries) n += e.code == code;
        return n;
    }
};

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace

// ---- Error path ------------------------------------------------------------------

TEST(ErrorPath, RaiseCarriesTheEnglishText) {
    PlainZipCommon c;
    ErrorLog log;
    log.Attach(c);
    try {
        // Raising goes through the handler first: the log gets the code and the names, while the
        // exception carries the text that belongs to the code.
        c.RaiseArchiveError("a.zip", "more", "0", 25160);
        FAIL() << "no exception";
    } catch (const E_RAISE& e) {
        EXPECT_EQ(e.Message, "Disk full");
    }
    // One raise gives exactly one report, so the handler and the exception do not count the error
    // twice.
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].code, 25160);
    EXPECT_EQ(log.entries[0].fileName, "a.zip");
    EXPECT_EQ(log.entries[0].extended, "more");
    // Another exception class, same text.
    EXPECT_THROW(c.RaiseArchiveError<rtl::EInOutError>("", "", "0", 25136), rtl::EInOutError);
}

TEST(ErrorPath, CancelReportsOnceAndNeverRaises) {
    PlainZipCommon c;
    ErrorLog log;
    log.Attach(c);
    c.EntryFileName = "entry.txt";
    c.VolumeName = "vol";
    // Setting the flag is itself a reported event. It takes its names from EntryFileName and
    // VolumeName, which is why both are filled beforehand.
    c.SetCancel(true);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].code, 25443);
    EXPECT_EQ(log.entries[0].fileName, "entry.txt");
    EXPECT_EQ(log.entries[0].volume, "vol");
    EXPECT_TRUE(c.GetCancel());
    // Later errors of the cancelled operation come out as 25443, unraised.
    EXPECT_NO_THROW(c.RaiseArchiveError("a.zip", "", "0", 25236));
    c.ReportArchiveError("a.zip", "", "0", 25151);
    // The three are the report from SetCancel, the raise that was turned into a plain report, and
    // the direct report. The codes passed in, 25236 and 25151, are replaced and do not reach the
    // handler.
    EXPECT_EQ(log.Count(25443), 3);
    EXPECT_EQ(log.Count(25236) + log.Count(25151), 0);
    // Clearing the flag reports nothing.
    c.SetCancel(false);
    EXPECT_EQ(log.entries.size(), 3u);
}

TEST(ErrorPath, HandlerThatCancelsPreventsTheRaise) {
    PlainZipCommon c;
    int reports = 0;
    c.OnError = [&](TObject* sender, const String&, const String&, const String&, Integer code) {
        ++reports;
        EXPECT_EQ(code, 25236);
        // Writes the flag directly, because SetCancel would send a 25443 report of its own from
        // inside the handler. The raise has to look at the flag again after the handler returns,
        // otherwise this cancel would come too late to stop the exception.
        static_cast<TZipCommon*>(sender)->CancelFlag = true;
    };
    EXPECT_NO_THROW(c.RaiseArchiveError("a.zip", "", "0", 25236));
    EXPECT_EQ(reports, 1);
}

TEST(ErrorPath, NestedComponentSharesTheCancelFlag) {
    TZipCommon outer, inner;
    // The inner component now cancels through a pointer into the outer one, so the outer must
    // outlive that use. SetCancel and GetCancel follow the pointer, which is why the inner
    // component's own CancelFlag stays false below.
    inner.CancelTarget = &outer.CancelFlag;
    ErrorLog log;
    log.Attach(outer);
    inner.SetCancel(true);
    EXPECT_TRUE(outer.GetCancel());
    EXPECT_TRUE(outer.CancelFlag);
    EXPECT_FALSE(inner.CancelFlag);
    // A component with no handler attached still throws, so an error is not lost when nobody
    // listens.
    EXPECT_THROW(TZipCommon().RaiseWriteError(), E_RAISE);
}

TEST(ErrorPath, RequiredEventAndWriteError) {
    PlainZipCommon c;
    ErrorLog log;
    log.Attach(c);
    c.SetArchiveFile("/x/a.zip");
    c.ReportRequiredEvent("OnNextVolume");
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].code, 25270);
    EXPECT_EQ(log.entries[0].extended, "OnNextVolume");
    EXPECT_EQ(rtl::LoadStr(25270), "Required event not assigned");

    c.EntryFileName = "e.bin";
    try {
        c.RaiseWriteError();
        FAIL();
    } catch (const E_RAISE& e) {
        EXPECT_EQ(e.Message, "Error writing to file");
    }
    EXPECT_EQ(log.entries.back().code, 25136);
    EXPECT_EQ(log.entries.back().fileName, "e.bin");
    // RaiseWriteError takes the file name from EntryFileName and passes "0" as the volume.
    EXPECT_EQ(log.entries.back().volume, "0");
}

TEST(ErrorPath, ReportsPauseTheTimer) {
    int32_t now = 1000;
    PlainZipCommon c;
    c.Timer.SetClock([&] { return now; });
    // The handler moves the clock on by 5000 ticks, standing in for a user who leaves a prompt
    // open.
    c.OnError = [&](TObject*, const String&, const String&, const String&, Integer) { now += 5000; };
    c.Timer.Start();
    now = 1500;
    c.ReportArchiveError("", "", "0", 25236);  // the handler "takes" five seconds
    try {
        // The timer must also resume when the report ends in an exception, or the 500 ticks that
        // follow would be lost.
        c.RaiseArchiveError("", "", "0", 25236);
    } catch (const E_RAISE&) {
    }
    now += 500;
    c.Timer.Stop();
    // 500 ticks run before the first report (1000 to 1500) and 500 after the second (11500 to
    // 12000). The two handler calls add 10000 ticks to the clock and nothing to the elapsed time,
    // leaving 1000 ms.
    EXPECT_FLOAT_EQ(c.Timer.ElapsedTime(), 1.0f);
}

TEST(Timer, PauseResumeOnFakeClock) {
    int32_t now = 100;
    TZipTimer t([&] { return now; });
    t.Pause();  // not running: ignored
    t.Start();
    now = 600;
    t.Pause();
    // Pauses nest, so two Resume calls are needed before time counts again.
    t.Pause();  // nested prompt
    now = 2600;
    t.Resume();
    now = 3000;
    t.Resume();
    now = 3500;
    t.Stop();
    // Counted spans are 100 to 600 and 3000 to 3500, together 1000 ms. Had the first Resume at
    // 2600 restarted the timer, the result would be 1.4 seconds.
    EXPECT_FLOAT_EQ(t.ElapsedTime(), 1.0f);
    EXPECT_FALSE(t.Running());
    t.Stop();  // no start: nothing changes
    EXPECT_FLOAT_EQ(t.ElapsedTime(), 1.0f);
    // Across a wrap of the 32-bit tick counter.
    now = INT32_MAX - 499;
    t.Start();
    // From INT32_MAX - 499 it takes 500 ticks to wrap to INT32_MIN and 500 more to get here, 1000
    // in all. The result of 1.0 also shows that Start drops the second measured earlier instead of
    // adding to it.
    now = INT32_MIN + 500;
    t.Stop();
    EXPECT_FLOAT_EQ(t.ElapsedTime(), 1.0f);
}

// ---- Settings ---------------------------------------------------------------------

TEST(Settings, DefaultsAndClamps) {
    PlainZipCommon c;
    // Sizes outside 2000 to 32767 are pulled to the nearer limit without an error; values inside
    // are kept as given.
    c.SetZipCmntBufSize(100);
    EXPECT_EQ(c.ZipCmntBufSize(), 2000);
    c.SetZipCmntBufSize(40000);
    EXPECT_EQ(c.ZipCmntBufSize(), 32767);
    c.SetZipCmntBufSize(5000);
    EXPECT_EQ(c.ZipCmntBufSize(), 5000);
    EXPECT_EQ(c.PasswordAttempts, 3);
    EXPECT_FALSE(c.RecurseDirs);
    EXPECT_TRUE(c.UseStoredDirs);
    EXPECT_TRUE(c.TranslateOemChar);
    EXPECT_EQ(c.StoredDirNames, TStoredDirNames::sdRelative);
    EXPECT_EQ(c.Attributes.Bits(), 0x1C3);  // zero, read-only, archive, compressed, encrypted
    EXPECT_EQ(c.PackVersion, 2005);
    EXPECT_EQ(c.PackSubVersion, 0);
    // In zlib a negative window size selects raw deflate data, without the zlib header and
    // checksum, and 15 stands for a 32 KB window.
    EXPECT_EQ(TZipCommon::DeflateWindowBits(), -15);
    // Both pointers start out aimed at the component's own fields, so it works alone until an
    // enclosing component redirects them.
    EXPECT_EQ(c.VolumeCounter, &c.VolumeNumber);
    EXPECT_EQ(c.CancelTarget, &c.CancelFlag);
    EXPECT_EQ(c.ZipCryptKeys(ZipCryptSet::Data).Saved, DefaultDataKeys);
    EXPECT_EQ(c.ZipCryptKeys(ZipCryptSet::Header).Saved, DefaultHeaderKeys);
    EXPECT_EQ(c.OemCodePage(), DefaultOemCodePage());
    c.SetAttribute(TkqvFileAttribute::fsHidden, true);
    c.SetAttribute(TkqvFileAttribute::fsZeroAttr, false);
    // Hidden adds 0x04 and clearing the zero attribute removes 0x01, so 0x1C3 becomes 0x1C6. The
    // other bits must survive both calls.
    EXPECT_EQ(c.Attributes.Bits(), 0x1C6);
    c.SetAttributeEx(TkqvFileAttribute::fsSysFile, true);
    EXPECT_EQ(c.AttributesEx.Bits(), 0x08);
}

TEST(Settings, DateAttribute) {
    PlainZipCommon c;
    c.MaxFileDate = 0x12345678;
    // The default setting hands the date back unchanged, even though MaxFileDate is already set.
    EXPECT_EQ(c.ApplyDateAttribute(7), 7);
    c.DateAttribute = TDateAttribute::daMaxFileDate;
    EXPECT_EQ(c.ApplyDateAttribute(7), 0x12345678);
    c.DateAttribute = TDateAttribute::daSysDate;
    // A DOS date keeps the year minus 1980 in its top seven bits, and 2024 gives 44. The cast to
    // unsigned matters from 2044 on, when the top bit is set and a signed shift would give a
    // negative year.
    EXPECT_GE(uint32_t(c.ApplyDateAttribute(7)) >> 25, 44u);  // 2024 or later
}

// ---- Output ----------------------------------------------------------------------

TEST(Output, AsciiTranslationExpandsLineEnds) {
    PlainZipCommon c;
    c.AsciiTranslation = true;
    MemStream out;
    auto b = Bytes("a\nb");
    // A CRC-32 register starts with all bits set and is inverted at the end, which is why the
    // checks compare the complement. The component keeps the raw register between blocks, so the
    // caller has to set the start value.
    c.Crc32Value = 0xFFFFFFFFu;
    EXPECT_EQ(c.WriteToOutput(&out, b.data(), 32, 3, 1), 4);
    EXPECT_EQ(out.data(), "a\r\nb");
    // The CRC covers the bytes handed over, not the expanded ones.
    EXPECT_EQ(~c.Crc32Value, Crc32Of("a\nb", 3));

    // CR at the end of one block, LF at the start of the next: not doubled.
    MemStream out2;
    auto b1 = Bytes("x\r"), b2 = Bytes("\ny\r\nz\n");
    EXPECT_EQ(c.WriteToOutput(&out2, b1.data(), 0, 2, 1), 2);
    // Six bytes become seven. The first LF completes the CR written with the previous block, the
    // CR LF pair in the middle passes through, and only the last LF gains a CR.
    EXPECT_EQ(c.WriteToOutput(&out2, b2.data(), 0, 6, 1), 7);
    EXPECT_EQ(out2.data(), "x\r\ny\r\nz\r\n");
    // A new entry starts without the previous entry's CR.
    c.ResetEntryOutput();
    MemStream out3;
    auto lf = Bytes("\n");
    // The previous block ended in LF, so this checks the plain expansion of a lone LF at the start
    // of an entry, after the reset has dropped any remembered CR.
    EXPECT_EQ(c.WriteToOutput(&out3, lf.data(), 0, 1, 1), 2);
    EXPECT_EQ(out3.data(), "\r\n");
}

TEST(Output, ShortWriteReportsOnceAndReturnsWhatArrived) {
    PlainZipCommon c;
    ErrorLog log;
    log.Attach(c);
    c.SetArchiveFile("/x/a.zip");
    c.EntryFileName = "/out/e.txt";
    c.FileCount = 3;
    MemStream out;
    // The stream takes six bytes in total, so the first write of ten is cut short and later writes
    // get nothing through.
    out.writeLimit = 6;
    auto b = Bytes("0123456789");
    c.Crc32Value = 0xFFFFFFFFu;
    EXPECT_EQ(c.WriteToOutput(&out, b.data(), 32, 10, 1), 6);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].code, 25136);
    EXPECT_EQ(log.entries[0].fileName, "/out/e.txt");
    EXPECT_EQ(log.entries[0].volume, "/x/a.zip");
    // The failing entry is taken off the count of files, from 3 to 2. That happens once per entry,
    // however many of its blocks fail.
    EXPECT_EQ(c.FileCount, 2);
    EXPECT_EQ(c.Crc32Value, 0xFFFFFFFFu);  // a failed block is not counted
    // A further failing block of the same entry costs no further file.
    EXPECT_EQ(c.WriteToOutput(&out, b.data(), 32, 10, 1), 0);
    EXPECT_EQ(c.FileCount, 2);
    c.FileCount = 0;
    // The reset makes the next failure count as a new entry's, so the write below would lower
    // FileCount again if it were not already 0.
    c.ResetEntryOutput();
    EXPECT_EQ(c.WriteToOutput(&out, b.data(), 32, 10, 1), 0);
    EXPECT_EQ(c.FileCount, 0);  // never below 0
}

TEST(Output, DiskFullRaises25160AndZeroesTheCount) {
    PlainZipCommon c;
    ErrorLog log;
    log.Attach(c);
    c.SetArchiveFile("/x/a.zip");
    c.EntryFileName = "e.txt";
    c.FileCount = 5;
    MemStream out;
    out.writeLimit = 4;
    out.failCode = platform::kErrorDiskFull;
    auto b = Bytes("0123456789");
    // Unlike an ordinary short write, a full disk ends the whole operation: it throws and clears
    // FileCount instead of lowering it by one.
    EXPECT_THROW(c.WriteToOutput(&out, b.data(), 0, 10, 1), E_RAISE);
    EXPECT_EQ(c.FileCount, 0);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].code, 25160);
    // The names change places compared with a short write: here the archive is the file name and
    // the entry is the extended text.
    EXPECT_EQ(log.entries[0].fileName, "/x/a.zip");
    EXPECT_EQ(log.entries[0].extended, "e.txt");
}

TEST(Output, KindsAndMemoryCapacity) {
    PlainZipCommon c;
    ErrorLog log;
    log.Attach(c);
    auto b = Bytes("abcdefgh");
    std::vector<uint8_t> mem(12, 0xEE);
    c.OutputKind = output_kind::kMemory;
    // The block is told about 10 of its 12 bytes. The last two keep 0xEE as guards, so a write
    // past the given capacity shows up.
    c.SetOutputMemory(mem.data(), 10);
    EXPECT_EQ(c.WriteToOutput(nullptr, b.data(), 0, 8, 1), 8);
    EXPECT_EQ(c.OutputCursor, mem.data() + 8);
    // Only two bytes of room are left: never written past.
    EXPECT_EQ(c.WriteToOutput(nullptr, b.data(), 0, 8, 1), 2);
    EXPECT_EQ(std::string(mem.begin(), mem.begin() + 10), "abcdefghab");
    EXPECT_EQ(mem[10], 0xEE);
    EXPECT_EQ(mem[11], 0xEE);
    EXPECT_EQ(log.Count(25136), 1);

    MemStream s1, s2;
    c.OutputStream1 = &s1;
    c.OutputStream2 = &s2;
    c.OutputKind = output_kind::kStream1;
    // The stream argument is null because these kinds pick their target from the component's own
    // OutputStream1 and OutputStream2.
    EXPECT_EQ(c.WriteToOutput(nullptr, b.data(), 0, 3, 1), 3);
    c.OutputKind = output_kind::kStream2;
    EXPECT_EQ(c.WriteToOutput(nullptr, b.data(), 0, 2, 1), 2);
    EXPECT_EQ(s1.data(), "abc");
    EXPECT_EQ(s2.data(), "ab");

    // Test runs keep the CRC and write nothing; search kinds and unknown kinds
    // take nothing and report nothing.
    c.OutputKind = output_kind::kTest;
    c.Crc16Value = 0;
    // Returning the full count matters, because a caller that compares it with the block size
    // would otherwise take a test run for a failed write.
    EXPECT_EQ(c.WriteToOutput(nullptr, b.data(), 16, 8, 1), 8);
    uint32_t expected16 = 0;
    UpdateCrc16(b.data(), 8, expected16);
    EXPECT_EQ(c.Crc16Value, expected16);
    size_t before = log.entries.size();
    for (Byte kind : {Byte(4), Byte(5), Byte(7), Byte(200)}) {
        c.OutputKind = kind;
        EXPECT_EQ(c.WriteToOutput(nullptr, b.data(), 0, 8, 1), 0) << int(kind);
    }
    EXPECT_EQ(log.entries.size(), before);
    c.OutputKind = output_kind::kFile;
    EXPECT_TRUE(c.WritesToFiles());
}

TEST(Output, CloseOutputByKind) {
    PlainZipCommon c;
    std::unique_ptr<TStream32> s = std::make_unique<MemStream>();
    // CloseOutput takes the owning pointer by reference and leaves it null, so the stream cannot
    // be closed twice.
    EXPECT_TRUE(c.CloseOutput(s));
    EXPECT_EQ(s, nullptr);
    auto failing = std::make_unique<MemStream>();
    failing->failFinish = true;
    s = std::move(failing);
    // A stream that fails to finish is released all the same; the failure shows only in the return
    // value.
    EXPECT_FALSE(c.CloseOutput(s));
    EXPECT_EQ(s, nullptr);
    c.OutputKind = output_kind::kMemory;
    // With no stream left to close, the result depends on the output kind alone: true for memory,
    // false for a test run.
    EXPECT_TRUE(c.CloseOutput(s));
    c.OutputKind = output_kind::kTest;
    EXPECT_FALSE(c.CloseOutput(s));
}

// ---- Reading and ciphers -----------------------------------------------------------

TEST(Blocks, RunningValuesAndCodePageAreEachComponentsOwn) {
    // A component started from inside another's event must not move the
    // outer one's CRC, keys or code page.
    PlainZipCommon outer, inner;
    outer.Crc32Value = 0xFFFFFFFFu;
    inner.Crc32Value = 0xFFFFFFFFu;
    MemStream a("outer data"), b("inner");
    std::vector<uint8_t> buf(16);
    EXPECT_EQ(outer.ReadBlock(&a, buf.data(), false, 32, 16), 10);
    // Reusing the buffer is harmless here, because each CRC is updated during its own read. Both
    // reads ask for 16 bytes and return the shorter length available.
    EXPECT_EQ(inner.ReadBlock(&b, buf.data(), false, 32, 16), 5);
    EXPECT_EQ(~outer.Crc32Value, Crc32Of("outer data", 10));
    EXPECT_EQ(~inner.Crc32Value, Crc32Of("inner", 5));

    InitZipCryptKeys(inner.ZipCryptKeys(ZipCryptSet::Data), "pw");
    // Mixing the password into one component's working keys must leave the other's at their start
    // values.
    EXPECT_EQ(outer.ZipCryptKeys(ZipCryptSet::Data).Working, DefaultDataKeys);

    ASSERT_EQ(DefaultOemCodePage(), 850);
    EXPECT_TRUE(inner.SetOemCodePage(437));
    // An unsupported code page is refused and the earlier choice of 437 stays in force.
    EXPECT_FALSE(inner.SetOemCodePage(1252));
    EXPECT_EQ(inner.OemCodePage(), 437);
    EXPECT_EQ(outer.OemCodePage(), 850);
    EXPECT_EQ(DefaultOemCodePage(), 850);
    // The default only reaches components made after it changed.
    ASSERT_TRUE(SetDefaultOemCodePage(437));
    PlainZipCommon later;
    EXPECT_EQ(later.OemCodePage(), 437);
    EXPECT_EQ(outer.OemCodePage(), 850);
    // The default is shared by later tests in the same process, so it has to go back to 850.
    ASSERT_TRUE(SetDefaultOemCodePage(850));
}

TEST(Blocks, ReadBlockCountsReadErrorsAsEnd) {
    PlainZipCommon c;
    MemStream in("hello");
    std::vector<uint8_t> buf(16);
    c.Crc32Value = 0xFFFFFFFFu;
    // A request for zero bytes reads nothing and moves nothing: the next call still gets all five
    // bytes.
    EXPECT_EQ(c.ReadBlock(&in, buf.data(), false, 32, 0), 0);
    EXPECT_EQ(c.ReadBlock(&in, buf.data(), false, 32, 16), 5);
    EXPECT_EQ(~c.Crc32Value, Crc32Of("hello", 5));
    MemStream bad("data");
    bad.failReads = true;
    // A failing read looks the same as the end of the data to the caller, with a count of 0 and no
    // exception.
    EXPECT_EQ(c.ReadBlock(&bad, buf.data(), false, 32, 4), 0);
    // Other widths leave both running values alone.
    c.Crc32Value = 1;
    c.Crc16Value = 2;
    MemStream again("xyz");
    c.ReadBlock(&again, buf.data(), false, 8, 3);
    EXPECT_EQ(c.Crc32Value, 1u);
    EXPECT_EQ(c.Crc16Value, 2u);
}

TEST(Blocks, CipherFollowsThePresenceOfExtraRecords) {
    const std::string plain = "The quick brown fox";
    // Encrypt with fresh data keys, then decrypt through the component.
    PlainZipCommon c;
    // Encrypts with a separate key set, then sets the component's keys anew from the same
    // password. The cipher keys change with every byte processed, so each block to be decrypted
    // needs a fresh call; keys left over from the previous block would give garbage.
    auto encrypt = [&] {
        TZipCryptKeys own;
        InitZipCryptKeys(own.Data, "pw");
        std::string e = plain;
        ZipCryptEncrypt(own.Data, e.data(), e.size());
        InitZipCryptKeys(c.ZipCryptKeys(ZipCryptSet::Data), "pw");
        return Bytes(e);
    };
    c.SetArcType(TArcType::atZip);

    auto data = encrypt();
    c.DecryptBlock(true, data.data(), Integer(data.size()));
    EXPECT_EQ(std::string(data.begin(), data.end()), plain);

    // An AES record: never the traditional cipher, even when another extra
    // field came after it.
    data = encrypt();
    // Keeps the encrypted bytes for comparison: in the cases below, a block that is not decrypted
    // must come back exactly like this.
    auto original = data;
    c.HasAesExtra = true;
    c.ExtraWords[0] = 0x000A;
    c.LocalHeader.SetU16(8, 8);  // not method 99: nothing to do
    c.DecryptBlock(true, data.data(), Integer(data.size()));
    EXPECT_EQ(data, original);
    c.HasAesExtra = false;

    c.HasStrongCryptExtra = true;
    c.DecryptBlock(true, data.data(), Integer(data.size()));
    EXPECT_EQ(data, original);
    // Drops the strong-encryption flag, so the next two checks show the effect of the decrypt
    // switch and the archive type, not of a leftover record.
    c.ClearExtraState();

    // Decrypt off, or a format without the cipher: untouched.
    c.DecryptBlock(false, data.data(), Integer(data.size()));
    EXPECT_EQ(data, original);
    c.SetArcType(TArcType::atArj);
    c.DecryptBlock(true, data.data(), Integer(data.size()));
    EXPECT_EQ(data, original);

    // Stored BH entries are decrypted on the way out, like zip ones.
    c.SetArcType(TArcType::atBh);
    MemStream out;
    data = encrypt();
    // Decryption happens before the bytes reach the stream, and the count returned is the plain
    // length, since this cipher does not change the size.
    EXPECT_EQ(c.WriteBlock(&out, data.data(), true, 0, Integer(data.size()), 1), Integer(plain.size()));
    EXPECT_EQ(out.data(), plain);

    c.SetArcType(TArcType::atZip);
    c.SetEncryptionMethod(TEncryptionMethod::emZip_V2);
    MemStream out2;
    data = encrypt();
    c.WriteBlock(&out2, data.data(), true, 0, Integer(data.size()), 1);
    EXPECT_EQ(out2.data(), plain);
}

TEST(Blocks, EncryptAndWriteRoundTrip) {
    PlainZipCommon c;
    c.SetArcType(TArcType::atZip);
    const std::string plain = "entry data to protect";
    InitZipCryptKeys(c.ZipCryptKeys(ZipCryptSet::Data), "secret");
    MemStream out;
    auto b = Bytes(plain);
    c.EncryptAndWrite(&out, b.data(), true, 0, Integer(b.size()), 1);
    EXPECT_NE(out.data(), plain);
    // Decrypting with an independent key set from the same password shows that the output is
    // ordinary cipher data, not something only this component can undo.
    TZipCryptKeys own;
    InitZipCryptKeys(own.Data, "secret");
    std::string back = out.data();
    ZipCryptDecrypt(own.Data, back.data(), back.size());
    EXPECT_EQ(back, plain);
    // Not entry data, or a type without the cipher: written as given.
    MemStream raw;
    auto h = Bytes("header");
    // The last argument decides: 0 marks bytes that are not entry data, so they stay plain
    // although encryption is switched on.
    c.EncryptAndWrite(&raw, h.data(), true, 0, 6, 0);
    c.SetArcType(TArcType::atLha);
    c.EncryptAndWrite(&raw, h.data(), true, 0, 6, 1);
    EXPECT_EQ(raw.data(), "headerheader");
}

TEST(Blocks, CopyStoredData) {
    PlainZipCommon c;
    c.SetArcType(TArcType::atZip);
    std::string data = testsupport::RandomBytes(70000, 11);
    MemStream in(data), out;
    TEntryInfo info;
    info.UnpackedSize = Int64(data.size());
    // BytesLeft is counted down by the copy and compared with BytesTotal for the archive
    // percentage, so both must start at the full size for the last report to reach 100.
    c.BytesTotal = c.BytesLeft = Int64(data.size());
    std::vector<std::pair<int, int>> progress;
    c.OnProgress = [&](TObject*, Byte f, Byte a) { progress.push_back({f, a}); };
    c.Crc32Value = 0xFFFFFFFFu;
    // The return value is the number of bytes not copied, so 0 means the whole entry went through.
    EXPECT_EQ(c.CopyStoredData(&in, &out, info, "x", 32), 0);
    EXPECT_EQ(out.data(), data);
    EXPECT_EQ(~c.Crc32Value, Crc32Of(data.data(), data.size()));
    EXPECT_EQ(c.BytesLeft, 0);
    ASSERT_EQ(progress.size(), 3u);  // 32768 + 32768 + 4464
    EXPECT_EQ(progress.back(), std::make_pair(100, 100));

    // Cancel during the first block: that block still counts, the rest stays.
    MemStream in2(data), out2;
    c.OnProgress = [&](TObject* s, Byte, Byte) { static_cast<TZipCommon*>(s)->CancelFlag = true; };
    c.CancelFlag = false;
    // The flag is looked at between blocks, so the first 32768 bytes are written in full and 70000
    // - 32768 = 37232 are returned as left over.
    EXPECT_EQ(c.CopyStoredData(&in2, &out2, info, "x", 0), Int64(data.size()) - 32768);
    EXPECT_EQ(out2.data().size(), 32768u);

    // A short source stops the copy.
    MemStream in3(data.substr(0, 100)), out3;
    c.CancelFlag = false;
    c.OnProgress = nullptr;
    // The source ends after 100 bytes, so the loop stops and returns 69900 instead of waiting for
    // data that will not come.
    EXPECT_EQ(c.CopyStoredData(&in3, &out3, info, "x", 0), Int64(data.size()) - 100);
}

TEST(Blocks, ProceduresCanBeRepointed) {
    PlainZipCommon c;
    int calls = 0;
    // Replaces the block writer. Claiming all n bytes keeps the copy going, and the empty output
    // stream shows that the copy goes through WriteProc instead of writing by itself.
    c.WriteProc = [&](TStream32*, uint8_t*, bool, Integer, Integer n, Integer) {
        ++calls;
        return n;
    };
    MemStream in("abc"), out;
    TEntryInfo info;
    info.UnpackedSize = 3;
    EXPECT_EQ(c.CopyStoredData(&in, &out, info, "x", 0), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(out.data(), "");
}

TEST(Blocks, ReadFileNameFieldKeepsTheStreamInStep) {
    PlainZipCommon c;
    std::string name(300, 'n');
    MemStream in(name + "EXTRA");
    EXPECT_EQ(c.ReadFileNameField(in, 300), name);
    // A name longer than 255 bytes must be consumed whole; stopping early would make the rest of
    // it look like the next field.
    EXPECT_EQ(in.Position(), 300);
    EXPECT_EQ(c.ReadFileNameField(in, 0), "");
    // Ten bytes are asked for but five remain, so the shorter text comes back without an error.
    EXPECT_EQ(c.ReadFileNameField(in, 10), "EXTRA");
}

TEST(Progress, PercentagesAndSwallowedExceptions) {
    PlainZipCommon c;
    std::vector<std::pair<int, int>> seen;
    c.OnProgress = [&](TObject*, Byte f, Byte a) { seen.push_back({f, a}); };
    c.BytesLeft = 250;
    // The file share is 1 of 3, cut down to 33 percent. The archive share comes from BytesLeft:
    // 750 of 1000 bytes are done, which gives 75.
    c.ReportProgress(1, 3, 1000);
    EXPECT_EQ(c.FilePercent, 33);
    EXPECT_EQ(c.ArchivePercent, 75);
    ASSERT_EQ(seen.size(), 1u);
    c.OnProgress = [](TObject*, Byte, Byte) { throw rtl::Exception("boom"); };
    // An exception from the progress handler is swallowed, so a display problem cannot break off
    // the archive operation.
    EXPECT_NO_THROW(c.ReportProgress(1, 2, 1000));
    MemStream s("0123456789");
    s.Seek(5, TSeekOrigin::soBeginning);
    c.UnpackedSize = 10;
    c.BytesTotal = 1000;
    c.OnProgress = [&](TObject*, Byte f, Byte) { seen.push_back({f, 0}); };
    // Takes the file percentage from the stream position and UnpackedSize: 5 of 10 gives 50.
    c.DoProgress(s);
    EXPECT_EQ(seen.back().first, 50);
}

// ---- Listing columns ------------------------------------------------------------------

TEST(Info, AttributeText) {
    PlainZipCommon c;
    EXPECT_EQ(c.GetAttributeText(0x21, '-'), "");  // no valid type yet
    c.SetArcType(TArcType::atZip);
    EXPECT_EQ(c.GetAttributeText(0x21, '-'), "ar---");
    EXPECT_EQ(c.GetAttributeText(0x10, '-'), "d----");
    // 0x30 is directory plus archive. Both use the first column, and the directory letter wins.
    EXPECT_EQ(c.GetAttributeText(0x30, '.'), "d....");
    EXPECT_EQ(c.GetAttributeText(0x06, ' '), "  sh ");
    // 0x4002 is encrypted plus hidden. The e appears in the column that held h in the line above,
    // so hidden is not shown here.
    EXPECT_EQ(c.GetAttributeText(0x4002, '-'), "---e-");
    c.SetArcType(TArcType::atRar);
    c.EntryHostOS = 3;
    // Host value 3 switches RAR entries to Unix mode bits: 0x41ED is octal 40755, a directory with
    // rwxr-xr-x.
    EXPECT_EQ(c.GetAttributeText(0x41ED, '-'), "drwxr-xr-x");
    // 0x0DC0 is octal 6700, with the set-user and set-group bits. The s is small where the execute
    // bit is also set and capital where it is missing, as for the group here.
    EXPECT_EQ(c.GetAttributeText(0x0DC0, '-'), "-rws--S---");
    EXPECT_EQ(c.GetAttributeText(0x0409, '-'), "------s--x");
    c.SetArcType(TArcType::atAceExe);  // only plain ACE archives use the Unix form
    EXPECT_EQ(c.GetAttributeText(0x20, '-'), "a----");
    // The same archive type with another host value falls back to the five-column form, so type
    // and host must both match for the Unix one.
    c.EntryHostOS = 2;
    c.SetArcType(TArcType::atRar);
    EXPECT_EQ(c.GetAttributeText(0x20, '-'), "a----");
}

TEST(Info, FileTypeNameAndStoredExtension) {
    EXPECT_EQ(TZipCommon::GetFileTypeName("/x/y.abc"), "ABC File");
    EXPECT_EQ(TZipCommon::GetFileTypeName("notes.txt"), "TXT File");
    EXPECT_EQ(TZipCommon::GetFileTypeName("README"), "File");
    EXPECT_EQ(TZipCommon::IsStoredExtension(".rar"), 15);
}

TEST(Info, MethodNameFromTheEntry) {
    PlainZipCommon c;
    c.SetArcType(TArcType::atZip);
    EXPECT_EQ(c.GetMethodName(8, 0x000A), "DFLT-X");
    // Offset 38 of a zip central record holds the external attributes, where 0x10 is the directory
    // bit.
    c.CentralHeader.SetU32(38, 0x10);
    EXPECT_EQ(c.GetMethodName(55, 0), "<Dir>");
    // Method 99 only marks AES encryption. The real compression method sits at offset 9 of the AES
    // record, and 12 there is BZip2.
    c.AesExtra.SetU16(9, 12);
    EXPECT_EQ(c.GetMethodName(99, 0), "BZip2");
    c.SetArcType(TArcType::atTar);
    // The trailing slash in the entry name is what marks a folder in this tar case.
    c.EntryFileName = "dir/";
    EXPECT_EQ(c.GetMethodName(53, 0), "<Dir>");
    c.SetArcType(TArcType::atGZip);
    c.GzipHeader.SetU8(0, 0x1F);
    // The bytes 1F 1E are the signature of the old pack format, whereas gzip data starts with 1F
    // 8B, so the name follows the header and not the method number.
    c.GzipHeader.SetU8(1, 0x1E);
    EXPECT_EQ(c.GetMethodName(3, 0), "PackMAGIC");
}

TEST(Info, EntryEncryptionMethod) {
    using enum TEncryptionMethod;
    PlainZipCommon c;
    // An entry that is not encrypted gives emNone, whatever default is passed in.
    EXPECT_EQ(c.GetEntryEncryptionMethod(emZip_V2), emNone);
    c.EntryEncrypted = true;
    // An encrypted entry with neither kind of extra record uses the traditional cipher, and the
    // default is again ignored.
    EXPECT_EQ(c.GetEntryEncryptionMethod(emNone), emZip_V2);
    struct A {
        Word version;
        Byte strength;
        TEncryptionMethod expected;
    };
    for (const A& a : {A{1, 1, emAes1_128}, A{1, 3, emAes1_256}, A{2, 2, emAes2_192}, A{2, 3, emAes2_256},
                       A{3, 1, emUnsupported}, A{2, 4, emPkAes1_128 /* the default passed */}}) {
        // The flags and record bytes persist in the component, so each case clears them first.
        c.ClearExtraState();
        c.HasAesExtra = true;
        // Offset 4 of the AES record is its version and offset 8 the key strength, where 1, 2 and
        // 3 mean 128, 192 and 256 bits. An unknown version gives emUnsupported, but an unknown
        // strength under a known version gives the caller's default.
        c.AesExtra.SetU16(4, a.version);
        c.AesExtra.SetU8(8, a.strength);
        EXPECT_EQ(c.GetEntryEncryptionMethod(emPkAes1_128), a.expected) << a.version << " " << int(a.strength);
    }
    struct S {
        Word format, algorithm;
        TEncryptionMethod expected;
    };
    for (const S& s : {S{2, 0x660E, emPkAes2_128}, S{2, 0x660F, emPkAes2_192}, S{2, 0x6610, emPkAes2_256},
                       S{2, 0x6601, emUnsupported}, S{1, 0x660E, emUnsupported}}) {
        c.ClearExtraState();
        c.HasStrongCryptExtra = true;
        c.ExtraWords[0] = 0x0001;  // a later extra field does not change the answer
        // Offset 4 holds the record format and offset 6 the algorithm. Both must be known: 0x660E
        // is accepted with format 2 and refused with format 1.
        c.StrongCryptExtra.SetU16(4, s.format);
        c.StrongCryptExtra.SetU16(6, s.algorithm);
        EXPECT_EQ(c.GetEntryEncryptionMethod(emNone), s.expected);
    }
}

namespace {

// A relative output without a folder part ("out", "new/b.zip") is the
// current folder's: it is as writable as that folder, and nothing is asked.
TEST(LimitedUserPaths, RelativeNamesAreTheCurrentFolders) {
    testsupport::TempDir dir;
    const std::filesystem::path previous = std::filesystem::current_path();
    // The current folder belongs to the whole process. It is put back before the temporary folder
    // goes away, and the checks in between use EXPECT, which does not leave the test early.
    std::filesystem::current_path(dir.path());
    TZipCommon c;
    std::vector<Integer> codes;
    c.OnError = [&](rtl::TObject*, const String&, const String&, const String&, Integer code) {
        codes.push_back(code);
    };
    for (const char* name : {"out/", "out", "new/b.zip", "new/deeper/b.zip", "b.zip", "./out/"}) {
        // The path is passed as a variable of its own so that the check after the call can show it
        // was not rewritten.
        String path = name;
        EXPECT_TRUE(c.CheckLimitedUser(path)) << name;
        EXPECT_EQ(path, name);
    }
    std::filesystem::current_path(previous);
    EXPECT_TRUE(codes.empty());
    // The probes left nothing behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace

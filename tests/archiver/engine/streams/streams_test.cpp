// File and memory streams, the archive comment, the block copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archiver/engine/streams/file_streams.h"
#include "archiver/engine/streams/memory_streams.h"
#include "archiver/engine/component/zip_common.h"
#include "platform/os_error.h"
#include "tests/archiver/engine/streams/engine_test_streams.h"
#include "tests/support/test_support.h"

using namespace vornix;
using enginetest::MemStream;
using testsupport::TempDir;

// A failed open does not throw. The constructor returns, Handle() is negative and the reason is in
// the last OS error, so a caller has to test the handle before using the stream.
TEST(FileStream, MissingFileLeavesHandleNegative) {
    TempDir dir;
    TFileStream32 s((dir / "missing.zip").string(), file_mode::kOpenRead);
    EXPECT_LT(s.Handle(), 0);
    // Read before the next open, which may leave an error of its own in the same place.
    EXPECT_EQ(platform::GetLastOsError(), platform::kErrorFileNotFound);
    TFileStream32 d(dir.path().string(), file_mode::kOpenRead);  // a folder is not a stream
    EXPECT_LT(d.Handle(), 0);
}

TEST(FileStream, CreateWriteSeekTruncate) {
    TempDir dir;
    const std::string name = (dir / "f.bin").string();
    {
        TFileStream32 s(name, file_mode::kCreate);
        ASSERT_GE(s.Handle(), 0);
        EXPECT_EQ(s.Write("hello world", 11), 11);
        // Eleven bytes were written, so five back from the end is position 6, where "world"
        // starts.
        EXPECT_EQ(s.Seek(-5, TSeekOrigin::soEnd), 6);
        char b[5];
        EXPECT_EQ(s.Read(b, 5), 5);
        EXPECT_EQ(std::string(b, 5), "world");
        // The read above left the position at 11. Cutting the file to 5 bytes has to pull it back
        // to 5, or a later write would leave a gap.
        s.SetSize(5);
        EXPECT_EQ(s.Position(), 5);
        EXPECT_EQ(s.Size(), 5);
        // Finish closes the file, seen by the handle turning negative while the object still
        // exists.
        s.Finish();
        EXPECT_LT(s.Handle(), 0);
    }
    EXPECT_EQ(testsupport::ReadFile(dir / "f.bin"), "hello");
    // Read progress: the bytes that arrived come off the counter.
    TFileStream32 r(name, file_mode::kOpenRead | file_mode::kShareDenyNone);
    // The file holds 5 bytes. The first Read asks for 64, gets 5 and brings the counter from 100
    // to 95; the second is at the end, gets 0, and neither changes the counter nor calls the
    // handler.
    int64_t left = 100;
    int calls = 0;
    r.BytesLeftRef = &left;
    r.OnReadProgress = [&](TStream32*) { ++calls; };
    char b[64];
    EXPECT_EQ(r.Read(b, 64), 5);
    EXPECT_EQ(r.Read(b, 64), 0);
    EXPECT_EQ(left, 95);
    EXPECT_EQ(calls, 1);
}

TEST(FileStream, ReadAtPositionLeavesThePositionAlone) {
    TempDir dir;
    const std::string name = (dir / "p.bin").string();
    {
        TFileStream32 s(name, file_mode::kCreate);
        ASSERT_EQ(s.Write("0123456789", 10), 10);
    }
    TFileStream32 r(name, file_mode::kOpenRead);
    ASSERT_GE(r.Handle(), 0);
    // Parks the position at 2, a place none of the cases below reads from, so that a read that
    // moves it shows up in the checks after the loop.
    EXPECT_EQ(r.Seek(2, TSeekOrigin::soBeginning), 2);
    int64_t left = 100;
    int calls = 0;
    r.BytesLeftRef = &left;
    r.OnReadProgress = [&](TStream32*) { ++calls; };
    struct Case {
        int64_t pos, count, got;
        std::string bytes;
    };
    // Each row gives the offset, the count asked for, the count expected and the bytes. Offsets at
    // the end, before the start or near the top of the range give 0 and do not throw.
    const Case cases[] = {
        {6, 3, 3, "678"},
        {7, 64, 3, "789"},  // short only at the end
        {10, 4, 0, ""},
        {-1, 4, 0, ""},
        {INT64_MAX - 2, 8, 0, ""},  // no offset wraps round
        {0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        char b[64] = {};
        EXPECT_EQ(r.ReadAtPosition(c.pos, b, c.count), c.got) << c.pos;
        EXPECT_EQ(std::string(b, size_t(c.got)), c.bytes) << c.pos;
    }
    // Two of the six cases deliver 3 bytes each, so 100 - 3 - 3 = 94. The four that deliver
    // nothing do not call the handler, which leaves calls at 2.
    EXPECT_EQ(left, 94);
    EXPECT_EQ(calls, 2);
    // The handle's own position is where the seek put it.
    EXPECT_EQ(r.Position(), 2);
    char b[2];
    EXPECT_EQ(r.Read(b, 2), 2);
    EXPECT_EQ(std::string(b, 2), "23");
    // A closed stream raises as Read does.
    r.Finish();
    EXPECT_THROW(r.ReadAtPosition(0, b, 2), rtl::EReadError);
}

TEST(FileStream, DevFullIsDiskFull) {
    // On Linux this device opens normally and fails each write for lack of space, so the disk-full
    // path runs without filling a disk.
    TFileStream32 s("/dev/full", file_mode::kOpenWrite);
    ASSERT_GE(s.Handle(), 0);
    std::vector<uint8_t> block(4096, 'x');
    EXPECT_EQ(s.Write(block.data(), int64_t(block.size())), 0);
    EXPECT_EQ(platform::GetLastOsError(), platform::kErrorDiskFull);
    // Write tells of the failure by a short count and leaves the check to the caller; WriteBuffer
    // turns the same short count into an exception.
    EXPECT_THROW(s.WriteBuffer(block.data(), 10), rtl::EWriteError);

    // Through the block routines a full disk is error 25160, raised, and
    // the file count drops to 0.
    TZipCommon c;
    std::vector<int> codes;
    c.OnError = [&](rtl::TObject*, const String&, const String&, const String&, Integer code) {
        codes.push_back(code);
    };
    // Starts above zero so that the drop to 0 can be seen.
    c.FileCount = 3;
    EXPECT_THROW(c.WriteToOutput(&s, block.data(), 32, 100, 1), E_RAISE);
    EXPECT_EQ(codes, std::vector<int>{errors::kDiskFull});
    EXPECT_EQ(c.FileCount, 0);
}

TEST(MemoryStream, GrowsInStepsAndZeroFillsGaps) {
    TMemoryStream32 m;
    EXPECT_EQ(m.Write("a", 1), 1);
    // Capacity grows in steps of 8192: one byte takes one step, and the 8193 bytes after the next
    // write take two, 16384.
    EXPECT_EQ(m.Capacity(), 8192);
    EXPECT_EQ(m.Size(), 1);
    std::string block(8192, 'b');
    m.WriteBuffer(block.data(), int64_t(block.size()));
    EXPECT_EQ(m.Capacity(), 16384);
    // A write beyond the end: the gap reads as zeros.
    m.Seek(9000, TSeekOrigin::soEnd);
    EXPECT_EQ(m.Write("z", 1), 1);
    // The seek went 9000 beyond the end at 8193, so the size is 17194, which needs three steps of
    // 8192, or 24576.
    EXPECT_EQ(m.Size(), 8193 + 9000 + 1);
    EXPECT_EQ(m.Capacity(), 24576);
    std::string back(size_t(m.Size()), '?');
    m.Seek(0, TSeekOrigin::soBeginning);
    ASSERT_EQ(m.Read(back.data(), m.Size()), m.Size());
    EXPECT_EQ(back.substr(8193, 9000), std::string(9000, '\0'));
    EXPECT_EQ(back.back(), 'z');
    // Negative positions and counts do nothing.
    m.Seek(-5, TSeekOrigin::soBeginning);
    char c;
    // The seek to -5 itself is accepted; it is the read and the write at that position that return
    // 0.
    EXPECT_EQ(m.Read(&c, 1), 0);
    EXPECT_EQ(m.Write("q", 1), 0);
    EXPECT_EQ(m.Write("q", -1), 0);
    // Shrinking moves a position beyond the end to the end.
    m.Seek(100, TSeekOrigin::soBeginning);
    m.SetSize(10);
    EXPECT_EQ(m.Position(), 10);
    // Clear gives up the buffer as well as the contents, so the capacity is 0 too.
    m.Clear();
    EXPECT_EQ(m.Size(), 0);
    EXPECT_EQ(m.Capacity(), 0);
}

TEST(MemoryStream, LoadsFromStreamAndFile) {
    TempDir dir;
    testsupport::WriteFile(dir / "x.txt", "contents");
    TMemoryStream32 m;
    m.LoadFromFile((dir / "x.txt").string());
    EXPECT_EQ(m.Size(), 8);
    // A missing file neither throws nor empties the stream: the 8 bytes loaded before are still
    // there.
    m.LoadFromFile((dir / "none.txt").string());  // nothing happens
    EXPECT_EQ(m.Size(), 8);
    MemStream src("abcdef");
    src.Seek(3, TSeekOrigin::soBeginning);
    // The source stands at 3, yet all six bytes arrive: the load starts from the beginning of the
    // source and replaces the old contents.
    m.LoadFromStream(src);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Memory()), size_t(m.Size())), "abcdef");
}

TEST(MainComment, ChangeTracking) {
    MemStream archive("PK....the comment");
    archive.Seek(6, TSeekOrigin::soBeginning);
    TMainCommentStream c;
    EXPECT_EQ(c.CopyFrom(archive, 11), 11);
    // CommentPos is where the archive stood when the copy began, behind the 6 bytes "PK....".
    EXPECT_EQ(c.CommentPos, 6);
    EXPECT_FALSE(c.Changed);
    // The same text: nothing to do.
    EXPECT_FALSE(c.SetComment("the comment"));
    EXPECT_FALSE(c.Changed);
    // A null pointer with length 0 is no change here, although the comment is not empty.
    EXPECT_FALSE(c.SetComment(nullptr, 0));
    // Another text.
    EXPECT_TRUE(c.SetComment("new"));
    EXPECT_TRUE(c.Changed);
    std::string text;
    Word len = 0;
    c.GetComment(text, len);
    EXPECT_EQ(text, "new");
    EXPECT_EQ(len, 3);
    // Read hands out the comment from its start whatever the position, no
    // more than asked.
    c.Seek(2, TSeekOrigin::soBeginning);
    char buf[2];
    EXPECT_EQ(c.Read(buf, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "ne");
    // Emptying the comment is a change too.
    TMainCommentStream d;
    MemStream src("abc");
    // A count of 0 copies the whole source, so there is a comment to empty.
    d.CopyFrom(src, 0);
    EXPECT_TRUE(d.SetComment(""));
    EXPECT_TRUE(d.Changed);
    EXPECT_EQ(d.Size(), 0);
}

TEST(CopyFrom, WholeSourceCancelAndShortRead) {
    const std::string data = testsupport::RandomBytes(300000, 1);
    MemStream src(data), dst;
    src.Seek(1234, TSeekOrigin::soBeginning);
    // With a count of 0 the position of the source does not matter: it stands at 1234, and still
    // all 300000 bytes are copied.
    EXPECT_EQ(dst.CopyFrom(src, 0), int64_t(data.size()));
    EXPECT_EQ(dst.data(), data);
    MemStream empty, d2;
    EXPECT_EQ(d2.CopyFrom(empty, 0), 0);
    bool cancel = true;
    MemStream d3;
    d3.CancelRef = &cancel;
    src.Seek(0, TSeekOrigin::soBeginning);
    // The flag is already set when the copy starts, so it ends with 0 bytes and no exception.
    EXPECT_EQ(d3.CopyFrom(src, 1000), 0);
    EXPECT_EQ(d3.ActiveCancelRef, &cancel);
    MemStream shortSrc("abc"), d4;
    // An explicit count is a demand: 3 bytes where 10 were asked for raise a read error.
    EXPECT_THROW(d4.CopyFrom(shortSrc, 10), rtl::EReadError);
    MemStream full;
    // The target takes 5 of the 10 bytes, and the short write raises.
    full.writeLimit = 5;
    MemStream s5("0123456789");
    EXPECT_THROW(full.CopyFrom(s5, 0), rtl::EWriteError);
}

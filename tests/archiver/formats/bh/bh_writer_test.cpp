// TBlakHole: archives of every method, with and without a password, read
// back by TUnBh byte for byte; the stored fall-back, empty files and
// StoreFilesOfType; updates that keep the other entries byte for byte; the
// cipher setting.
#include "archiver/formats/bh/bh_writer.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <cstring>
#include <map>

#include "archiver/formats/bh/bh_header.h"
#include "archiver/formats/bh/unbh.h"
#include "tests/support/test_support.h"
#include "tests/support/writer_fixture.h"

using namespace vornix;
using testsupport::ReadFile;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

// Layout fills raw from the header's position up to h.Next, so comparing two raw strings checks
// header fields, name and packed data in one go.
struct Entry {
    TBhHeader h;
    std::string raw;  // header and data as they stand in the archive
};

// Walks the archive from offset 0, each parsed header giving the place of the next through h.Next.
// The map is keyed by name: if a name occurred twice, the later entry would replace the earlier,
// so count() shows that a name is present and not how often.
std::map<std::string, Entry> Layout(const fs::path& archive) {
    const std::string b = ReadFile(archive);
    std::map<std::string, Entry> out;
    const TReadAt readAt = testsupport::BytesReadAt(b);
    Int64 pos = 0;
    TBhHeader h;
    while (ParseBhHeader(readAt, pos, Int64(b.size()), h) == TBhParse::kOk) {
        out[h.Name] = {h, b.substr(size_t(pos), size_t(h.Next - pos))};
        pos = h.Next;
    }
    // The loop stops at the first result other than kOk. Only a walk that ends exactly at the file
    // size shows that no damaged header or stray bytes cut it short.
    EXPECT_EQ(pos, Int64(b.size()));
    return out;
}

std::string Text() { return testsupport::WordText(70000, 21); }

class BhWriterTest : public testsupport::WriterFixture<TBlakHole> {
protected:
    std::string ArchiveName() const override { return "a.bh"; }
    // TUnBh extracts every named file equal to the file of that name under
    // `base` (the source folder when empty).
    void ReadBack(const std::vector<std::string>& names, const std::string& password = {}, fs::path base = {}) {
        if (base.empty()) base = src;
        // A fresh folder for each call, "out1", "out2" and so on, so that a file left by an
        // earlier read-back cannot satisfy the checks below.
        const fs::path out = dir.path() / ("out" + std::to_string(++outs));
        TUnBh u;
        u.SetArchiveFile(arc);
        u.SetExtractDir(out.string() + "/");
        u.FileSpec.Add("*");
        u.Password = password;
        std::vector<int> errors;
        u.OnError = [&errors](rtl::TObject*, const String&, const String&, const String&, Integer code) {
            errors.push_back(code);
        };
        int failed = 0;
        u.OnEnd = [&failed](rtl::TObject*, const String&, bool pass) { failed += pass ? 0 : 1; };
        // The mask "*" takes in the whole archive, so `names` has to list every entry: one too
        // many or too few in the archive fails here.
        EXPECT_EQ(u.Extract(), Integer(names.size()));
        EXPECT_EQ(failed, 0);
        EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
        for (const auto& n : names) {
            SCOPED_TRACE(n);
            // A failed ASSERT leaves only this helper; the calling test goes on with its next
            // statement.
            ASSERT_TRUE(fs::exists(out / n));
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files in full.
            EXPECT_TRUE(ReadFile(out / n) == ReadFile(base / n));
        }
    }

    int outs = 0;
};

TEST_F(BhWriterTest, EveryMethodWithAndWithoutPasswordReadsBack) {
    Put("text.txt", Text());
    Put("docs/sub/more.txt", Text().substr(0, 20000));
    Put("random.bin", testsupport::RandomBytes(9000, 3));
    Put("empty.txt", "");
    Put("keep.zip", Text());
    struct Case {
        TCompressMethod method;
        Byte packed;
        const char* password;
    };
    for (const Case c : {Case{TCompressMethod::cmFuse, 3, ""}, Case{TCompressMethod::cmDeflate, 8, ""},
                         Case{TCompressMethod::cmStore, 0, ""}, Case{TCompressMethod::cmFuse, 3, "secret"},
                         Case{TCompressMethod::cmDeflate, 8, "secret"}, Case{TCompressMethod::cmStore, 0, "secret"}}) {
        SCOPED_TRACE(std::to_string(c.packed) + c.password);
        // Without this the next case would update the archive of the case before instead of
        // writing a new one.
        fs::remove(arc);
        TBlakHole z;
        Prepare(z);
        z.SetCompressMethod(c.method);
        z.Password = c.password;
        rtl::TStringList types;
        // The type is in upper case while the file is keep.zip. Its content is the same text that
        // packs in text.txt, so method 0 for it below comes from the extension, matched without
        // regard to case.
        types.Add(".ZIP");
        z.SetStoreFilesOfType(types);
        z.RecurseDirs = true;
        EXPECT_EQ(Go(z, TSwitch::swAdd, {(src / "*").string()}), 5);
        EXPECT_TRUE(codes.empty());
        const auto l = Layout(arc);
        const bool enc = *c.password != 0;
        ASSERT_EQ(l.count("src/text.txt"), 1u);
        EXPECT_EQ(l.at("src/text.txt").h.Method(), c.packed);
        EXPECT_EQ(l.at("src/text.txt").h.Encrypted(), enc);
        EXPECT_EQ(l.at("src/docs/sub/more.txt").h.Method(), c.packed);
        // Random data does not pack: stored, its packed size its size (and
        // the encryption header).
        EXPECT_EQ(l.at("src/random.bin").h.Method(), 0);
        // With a password the 12 bytes of the encryption header count as packed data: 9000 becomes
        // 9012.
        EXPECT_EQ(l.at("src/random.bin").h.PackedSize(), 9000u + (enc ? 12u : 0u));
        // An empty file: stored, CRC 0, never encrypted.
        EXPECT_EQ(l.at("src/empty.txt").h.Method(), 0);
        EXPECT_EQ(l.at("src/empty.txt").h.Crc(), 0u);
        EXPECT_EQ(l.at("src/empty.txt").h.PackedSize(), 0u);
        EXPECT_FALSE(l.at("src/empty.txt").h.Encrypted());
        EXPECT_EQ(l.at("src/keep.zip").h.Method(), 0);
        for (const auto& [name, e] : l) EXPECT_EQ(e.h.Version(), 0xD5);
        // The recursive add stored the names with their "src/" prefix, so the originals are looked
        // up from the folder above the sources, not from the default base.
        ReadBack({"src/text.txt", "src/random.bin", "src/empty.txt", "src/docs/sub/more.txt", "src/keep.zip"},
                 c.password, dir.path());
    }
}

// One archive goes through add, add, delete and add with rename, each step working on the result
// of the step before. The entries a step does not name must come out unchanged.
TEST_F(BhWriterTest, UpdatesKeepOtherEntriesByteForByte) {
    Put("a.txt", Text());
    Put("b.bin", testsupport::RandomBytes(3000, 9));
    Put("c.txt", "small file\n");
    TBlakHole z;
    Prepare(z);
    z.SetCompressMethod(TCompressMethod::cmFuse);
    ASSERT_EQ(Go(z, TSwitch::swAdd, {(src / "a.txt").string(), (src / "b.bin").string()}), 2);
    // The snapshot all later states are compared with. Since it is never renewed, a byte changed
    // by any of the updates shows in the next comparison.
    const auto first = Layout(arc);
    ASSERT_EQ(Go(z, TSwitch::swAdd, {(src / "c.txt").string()}), 1);
    auto l = Layout(arc);
    EXPECT_EQ(l.at("a.txt").raw, first.at("a.txt").raw);
    EXPECT_EQ(l.at("b.bin").raw, first.at("b.bin").raw);
    ReadBack({"a.txt", "b.bin", "c.txt"});
    // Deleting takes the name as stored in the archive, not a path on disk as adding does.
    ASSERT_EQ(Go(z, TSwitch::swDelete, {"b.bin"}), 1);
    l = Layout(arc);
    EXPECT_EQ(l.count("b.bin"), 0u);
    EXPECT_EQ(l.at("a.txt").raw, first.at("a.txt").raw);
    ReadBack({"a.txt", "c.txt"});
    // Rename: the same file again; the old entry goes under a new name.
    z.OnRenameDupeFile = [](rtl::TObject*, const String&, String& newName, bool& rename) {
        newName = "old/a.txt";
        rename = true;
    };
    ASSERT_EQ(Go(z, TSwitch::swAdd, {(src / "a.txt").string()}), 1);
    l = Layout(arc);
    ASSERT_EQ(l.count("old/a.txt"), 1u);
    // Skips the 37 fixed header bytes and the name, 9 characters for "old/a.txt" and 5 for
    // "a.txt". The name and its length have to differ after a rename; everything behind them must
    // be carried over as it was.
    EXPECT_EQ(l.at("old/a.txt").raw.substr(37 + 9), first.at("a.txt").raw.substr(37 + 5));
    // ReadBack compares each entry with the source of the same name, so the renamed entry needs a
    // source too. The copy is made after the add and so does not enter the archive.
    fs::create_directories(src / "old");
    fs::copy_file(src / "a.txt", src / "old/a.txt");
    ReadBack({"a.txt", "c.txt", "old/a.txt"});
    EXPECT_TRUE(codes.empty()) << ::testing::PrintToString(codes);
}

// The two AES settings tried here come back as the traditional cipher instead of being kept or
// refused, while emNone and emUnsupported are kept as given.
TEST(BlakHole, EncryptionMethodIsTraditionalOrNone) {
    TBlakHole z;
    z.SetEncryptionMethod(TEncryptionMethod::emAes2_256);
    EXPECT_EQ(z.EncryptionMethod(), TEncryptionMethod::emZip_V2);
    z.SetEncryptionMethod(TEncryptionMethod::emPkAes1_128);
    EXPECT_EQ(z.EncryptionMethod(), TEncryptionMethod::emZip_V2);
    z.SetEncryptionMethod(TEncryptionMethod::emNone);
    EXPECT_EQ(z.EncryptionMethod(), TEncryptionMethod::emNone);
    z.SetEncryptionMethod(TEncryptionMethod::emUnsupported);
    EXPECT_EQ(z.EncryptionMethod(), TEncryptionMethod::emUnsupported);
}

}  // namespace

// The container of a self-extractor: the settings block both ways, where the
// ELF image ends, and every kind of damage refused with its number before
// anything is extracted.
#include <gtest/gtest.h>

#include <cstring>

#include "archiver/codecs/crc.h"
#include "archiver/sfx/sfx_container.h"
#include "rtl/le.h"
#include "tests/archiver/sfx/sfx_fixture.h"
#include "tests/support/test_support.h"

using namespace vornix::sfx;
using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

// Tests the settings block alone, then the whole self-extractor, which is the ELF program, the
// block and a zip in that order. SampleBlock supplies the settings, Build has WriteSfxProgram join
// the three parts, and ReadSfxContainerFile must return the same settings along with the offsets
// where block and zip start. The damage tests cut or patch good bytes at those offsets and expect
// one error number for each kind of damage. The last test checks how the end of the ELF image is
// found, since the block begins there.
TSfxBlock SampleBlock() {
    TSfxBlock b;
    // The index in each text makes a swapped or shifted slot show up in the comparison.
    for (size_t i = 0; i < 5; ++i) b.Settings.Strings[i] = "string " + std::to_string(i);
    // The accented letter takes two bytes in UTF-8, so a length counted in characters would cut
    // the text: "mensagem ç 0" has 12 characters but 13 bytes.
    for (size_t i = 0; i < 13; ++i) b.Settings.Messages[i] = "mensagem ç " + std::to_string(i);
    for (size_t i = 0; i < 13; ++i) b.Settings.Buttons[i] = "&Botão " + std::to_string(i);
    b.Settings.DefaultUnzipToFolder = "%t/pasta";
    b.Settings.ExistingFileBehavior = 2;
    b.Settings.ProgramGroup = "Grupo";
    b.Settings.ProgramGroupItems = "%d/app|Aplicação\r\n";
    b.Settings.ExtensionsToAssociate = "Texto|xyz|%d/app\r";
    b.Settings.ReadmeFile = "%d/leia.txt";
    b.Settings.ExecuteAfter = "\"%d/app\"|-a \"b c\"\r\n";
    b.Settings.InstallMode = 1;
    b.Settings.IconFilename = "sp.ico";
    b.Settings.DefaultPassword = "segredo";
    // The explicit length keeps the zero bytes; built from the literal alone, the string would end
    // at the first one and be empty.
    b.IconBytes = std::string("\0\0\1\0icon", 8);
    b.LanguageBase = 20000;
    return b;
}

// Uses EXPECT throughout, so one run reports every field that differs. A field added to the block
// needs a line here and a value in SampleBlock, or its loss goes unnoticed.
void ExpectSame(const TSfxBlock& a, const TSfxBlock& b) {
    EXPECT_EQ(a.Settings.Strings, b.Settings.Strings);
    EXPECT_EQ(a.Settings.Messages, b.Settings.Messages);
    EXPECT_EQ(a.Settings.Buttons, b.Settings.Buttons);
    EXPECT_EQ(a.Settings.DefaultUnzipToFolder, b.Settings.DefaultUnzipToFolder);
    EXPECT_EQ(a.Settings.ExistingFileBehavior, b.Settings.ExistingFileBehavior);
    EXPECT_EQ(a.Settings.ProgramGroup, b.Settings.ProgramGroup);
    EXPECT_EQ(a.Settings.ProgramGroupItems, b.Settings.ProgramGroupItems);
    EXPECT_EQ(a.Settings.ExtensionsToAssociate, b.Settings.ExtensionsToAssociate);
    EXPECT_EQ(a.Settings.ReadmeFile, b.Settings.ReadmeFile);
    EXPECT_EQ(a.Settings.ExecuteAfter, b.Settings.ExecuteAfter);
    EXPECT_EQ(a.Settings.InstallMode, b.Settings.InstallMode);
    EXPECT_EQ(a.Settings.IconFilename, b.Settings.IconFilename);
    EXPECT_EQ(a.Settings.DefaultPassword, b.Settings.DefaultPassword);
    EXPECT_EQ(a.IconBytes, b.IconBytes);
    EXPECT_EQ(a.LanguageBase, b.LanguageBase);
}

// A program built by the writer from a zip that Info-ZIP made.
struct Built {
    // Both paths below point into this folder, so a Built has to outlive their use.
    TempDir dir;
    std::string exe;
    std::string zip;
};

// Fills a caller's object instead of returning one because ASSERT_EQ needs a void function. A
// failed assertion leaves only Build; the calling test goes on to its own first assertion.
void Build(Built& b) {
    sfxtest::Put(b.dir / "in/a.txt", "alpha\n");
    sfxtest::Put(b.dir / "in/sub/b.txt", testsupport::WordText(5000, 3));
    b.zip = (b.dir / "t.zip").string();
    // Run from inside the input folder so that the stored names are relative, as the name list
    // checked later expects.
    ASSERT_EQ(testsupport::Run({"zip", "-qr", b.zip, "a.txt", "sub"}, b.dir / "in").exitCode, 0);
    b.exe = (b.dir / "t.exe").string();
    ASSERT_EQ(WriteSfxProgram(VORNIX_SFX_PROGRAM, SampleBlock(), b.zip, b.exe), 0);
}

}  // namespace

TEST(SfxBlock, RoundTripKeepsEveryField) {
    const TSfxBlock b = SampleBlock();
    const std::string bytes = EncodeSfxBlock(b);
    TSfxBlock back;
    size_t length = 0;
    ASSERT_EQ(DecodeSfxBlock(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), back, length), 0);
    // The decoder reports how many bytes the block took; with nothing behind it, that is the whole
    // buffer.
    EXPECT_EQ(length, bytes.size());
    ExpectSame(b, back);
}

// The cases rely on the header layout: magic at 0, version at 8, payload length at 12 and payload
// CRC at 16. The CRC covers only what follows the header, so patching the version or length leaves
// it matching.
TEST(SfxBlock, DamagedBlocksAreRefusedWithTheirNumbers) {
    const std::string good = EncodeSfxBlock(SampleBlock());
    struct Case {
        const char* what;
        std::string bytes;
        Integer code;
    };
    std::string badCrc = good;
    badCrc[good.size() - 3] ^= 0x40;
    std::string lying = good;
    // The field counts the payload without the header, so the size of the whole block claims
    // kBlockHeaderSize bytes more than there are.
    rtl::PutLE32(reinterpret_cast<uint8_t*>(lying.data()) + 12, uint32_t(good.size()));
    std::string huge = good;
    // Added to a 20-byte header in 32 bits, this length would wrap round to 4 and seem to fit. It
    // is expected as damage, not as a truncated block.
    rtl::PutLE32(reinterpret_cast<uint8_t*>(huge.data()) + 12, 0xFFFFFFF0u);
    std::string version = good;
    version[8] = 9;
    // A field whose length runs past the payload, with a CRC that matches.
    std::string field = good;
    rtl::PutLE32(reinterpret_cast<uint8_t*>(field.data()) + 20, 0x7FFFFFFF);
    // Computed after the field is patched. With a stale CRC the block could be refused under the
    // same number without the field's length ever being tested.
    rtl::PutLE32(reinterpret_cast<uint8_t*>(field.data()) + 16,
                 vornix::Crc32Of(field.data() + kBlockHeaderSize, field.size() - kBlockHeaderSize));
    // Input without the full magic is no block at all. Once the magic matches, missing bytes mean
    // truncated and wrong contents mean damaged.
    const Case cases[] = {
        {"empty", "", sfx_error::kNoBlock},
        {"other magic", "VXSFXBLX" + good.substr(8), sfx_error::kNoBlock},
        {"header cut", good.substr(0, 12), sfx_error::kBlockTruncated},
        {"payload cut", good.substr(0, good.size() - 1), sfx_error::kBlockTruncated},
        {"crc", badCrc, sfx_error::kBlockDamaged},
        {"lying length", lying, sfx_error::kBlockTruncated},
        {"huge length", huge, sfx_error::kBlockDamaged},
        {"version", version, sfx_error::kBlockDamaged},
        {"field past the payload", field, sfx_error::kBlockDamaged},
    };
    for (const Case& c : cases) {
        TSfxBlock out;
        size_t length = 0;
        EXPECT_EQ(DecodeSfxBlock(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), out, length),
                  c.code)
            << c.what;
    }
}

TEST(SfxContainer, WrittenProgramReadsBackAndZipToolsReadIt) {
    Built b;
    Build(b);
    TSfxContainer c;
    ASSERT_EQ(ReadSfxContainerFile(b.exe, c), 0);
    TSfxBlock expected = SampleBlock();
    ExpectSame(expected, c.Block);
    // The block follows the program's own image byte for byte.
    const std::string module = ReadFile(VORNIX_SFX_PROGRAM);
    const std::string exe = ReadFile(b.exe);
    EXPECT_EQ(exe.compare(0, size_t(c.BlockStart), module, 0, size_t(c.BlockStart)), 0);
    EXPECT_EQ(exe.compare(size_t(c.BlockStart), 8, "VXSFXBLK"), 0);
    const auto names = ListSfxZipNames(
        {int64_t(exe.size()),
         [&exe](int64_t at, void* buf, int64_t n) {
             // Near the end a read is shortened to what is left: 100 bytes asked for 30 before the
             // end give 30. At or past the end it gives 0.
             const int64_t got = std::min<int64_t>(n, int64_t(exe.size()) - at);
             if (got <= 0) return int64_t(0);
             std::memcpy(buf, exe.data() + at, size_t(got));
             return got;
         }},
        c);
    // The sub/ entry is there because zip -r stores folders as entries of their own.
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "sub/", "sub/b.txt"}));

    REQUIRE_PEER("unzip");
    REQUIRE_PEER("7zz");
    REQUIRE_PEER("file");
    const auto t = testsupport::Run({"unzip", "-t", b.exe});
    EXPECT_EQ(t.exitCode, 0) << t.output;
    // unzip warns about extra bytes when a zip's offsets ignore data placed before it. No warning
    // means they count from the start of the program file.
    EXPECT_EQ(t.output.find("warning"), std::string::npos) << t.output;
    const auto z = testsupport::Run({"7zz", "t", b.exe});
    EXPECT_EQ(z.exitCode, 0) << z.output;
    const auto p = testsupport::Run({"python3", "-c", "import sys,zipfile; print(zipfile.ZipFile(sys.argv[1]).testzip())", b.exe});
    // testzip returns the name of the first bad member, or None when every CRC matches.
    EXPECT_EQ(p.output, "None\n");
    const auto f = testsupport::Run({"file", "-L", b.exe});
    EXPECT_NE(f.output.find("ELF"), std::string::npos) << f.output;
    EXPECT_NE(f.output.find("statically linked"), std::string::npos) << f.output;
}

TEST(SfxContainer, DamageTableGivesNumbersAndNothingRuns) {
    Built b;
    Build(b);
    TSfxContainer good;
    ASSERT_EQ(ReadSfxContainerFile(b.exe, good), 0);
    const std::string exe = ReadFile(b.exe);
    // Both offsets come from reading the undamaged program, so the cuts below follow the real
    // layout whatever the program's size.
    const size_t blockAt = size_t(good.BlockStart), zipAt = size_t(good.ZipStart);
    std::string badCrc = exe;
    badCrc[blockAt + kBlockHeaderSize + 3] ^= 1;
    std::string lying = exe;
    // Here the zip follows the block, so the false length must reach beyond it as well. With the
    // block at 1000 in a file of 1500, a length of 500 counted from behind the header ends
    // kBlockHeaderSize past 1500.
    rtl::PutLE32(reinterpret_cast<uint8_t*>(lying.data()) + blockAt + 12,
                 uint32_t(exe.size() - blockAt));  // past the end of the file
    struct Case {
        const char* what;
        std::string bytes;
        Integer code;
    };
    // Ten bytes of block keep the magic, so that cut counts as truncated. Dropping the last 30
    // bytes removes the zip's 22-byte end record and some of the directory before it. A block with
    // no ELF program in front counts as no block.
    const Case cases[] = {
        {"no block", exe.substr(0, blockAt), sfx_error::kNoBlock},
        {"cut in the block header", exe.substr(0, blockAt + 10), sfx_error::kBlockTruncated},
        {"cut in the block", exe.substr(0, zipAt - 5), sfx_error::kBlockTruncated},
        {"cut in the zip", exe.substr(0, exe.size() - 30), sfx_error::kZipDamaged},
        {"cut right after the block", exe.substr(0, zipAt), sfx_error::kZipDamaged},
        {"wrong block crc", badCrc, sfx_error::kBlockDamaged},
        {"lying length", lying, sfx_error::kBlockTruncated},
        {"block without program", exe.substr(blockAt), sfx_error::kNoBlock},
    };
    for (const Case& c : cases) {
        const auto path = b.dir / "damaged.exe";
        sfxtest::Put(path, c.bytes);
        TSfxContainer out;
        EXPECT_EQ(ReadSfxContainerFile(path.string(), out), c.code) << c.what;
    }
}

TEST(SfxContainer, ElfImageEndIsBoundedByTheFile) {
    const std::string module = ReadFile(VORNIX_SFX_PROGRAM);
    // The source refers to the string without copying it. A temporary argument lasts until the end
    // of the full expression, which is enough for the direct calls below but not for a stored
    // source.
    auto source = [](const std::string& bytes) {
        return TByteSource{int64_t(bytes.size()), [&bytes](int64_t at, void* buf, int64_t n) {
                               const int64_t got = std::min<int64_t>(n, int64_t(bytes.size()) - at);
                               if (got <= 0) return int64_t(0);
                               std::memcpy(buf, bytes.data() + at, size_t(got));
                               return got;
                           }};
    };
    // The program file has nothing behind its image, so the computed end equals its size.
    EXPECT_EQ(ElfImageEnd(source(module)), int64_t(module.size()));
    const std::string cut = module.substr(0, module.size() / 2);
    // The first half still has its ELF header, but the image it describes runs past the bytes
    // present, so the result is -1 and not an end beyond the file.
    EXPECT_EQ(ElfImageEnd(source(cut)), -1);
    EXPECT_EQ(ElfImageEnd(source("not an elf at all, just some text")), -1);
}

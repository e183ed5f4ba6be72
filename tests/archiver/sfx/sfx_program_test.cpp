// The built self-extractor end to end: made by the vendor layer's
// XzConvertA with the registered writer from archives made by Info-ZIP and
// python3, checked by the zip peers, run under a pseudo-terminal (pexpect)
// and without a terminal, its tree compared with `unzip -d`.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "archiver/formats/vendorzip/vendor_zip.h"
#include "archiver/sfx/sfx_container.h"
#include "archiver/sfx/sfx_writer.h"
#include "tests/archiver/sfx/sfx_fixture.h"
#include "tests/support/test_support.h"

using testsupport::ReadFile;
using testsupport::TempDir;
namespace fs = std::filesystem;
namespace vz = vornix::vendorzip;

namespace {

// Drives a program under a pseudo-terminal: each step waits for a text or
// sends a line; the output goes to stdout, the exit status is the script's.
constexpr const char* kDriver = R"PY(
import json, os, sys, pexpect
exe, cwd, steps = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
child = pexpect.spawn(exe, cwd=cwd, encoding='utf-8', timeout=120, env=os.environ)
child.logfile_read = sys.stdout
for kind, arg in steps:
    if kind == 'expect':
        child.expect_exact(arg)
    elif kind == 'send':
        child.sendline(arg)
    elif kind == 'intr':
        child.sendintr()
child.expect(pexpect.EOF)
child.close()
sys.exit(child.exitstatus if child.exitstatus is not None else 100 + child.signalstatus)
)PY";

// The tree every end-to-end test extracts: non-ASCII names, an empty
// folder, an empty file, a 20 MB file; one zip by Info-ZIP with traditional
// encryption (without the big file) and one by python3 zipfile (all of it).
class SfxProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        sfxtest::Put(*dir_ / "driver.py", kDriver);
        sfxtest::Put(*dir_ / "small/leia-me.txt", "Olá\n");
        ASSERT_EQ(testsupport::Run({"zip", "-qr", (*dir_ / "small.zip").string(), "."}, *dir_ / "small").exitCode, 0);
    }
    // The big tree and its two zips, made by the first test that needs them.
    static void MakeZips() {
        if (fs::exists(*dir_ / "py.zip")) return;
        const fs::path in = *dir_ / "in";
        sfxtest::Put(in / "leia-me.txt", "Olá, mundo\n");
        sfxtest::Put(in / "ação/coração.txt", testsupport::WordText(3000, 7));
        sfxtest::Put(in / "vazio.txt", "");
        fs::create_directories(in / "pasta vazia");
        sfxtest::Put(in / "grande/dados.bin", testsupport::RandomBytes(20u << 20, 11));
        // The big file goes into the plain zip only: python3 decrypts the
        // traditional cipher a byte at a time, which size would make slow.
        ASSERT_EQ(testsupport::Run({"zip", "-qr", "-P", "segredo", (*dir_ / "info.zip").string(), ".", "-x", "grande/*"},
                                   in)
                      .exitCode,
                  0);
        const auto py = testsupport::Run({"python3", "-c",
                             "import os,sys,zipfile\n"
                             "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
                             "os.chdir(sys.argv[2])\n"
                             "for root,dirs,files in os.walk('.'):\n"
                             "    for d in dirs:\n"
                             "        p=os.path.join(root,d)\n"
                             "        if not os.listdir(p): z.write(p)\n"
                             "    for f in files: z.write(os.path.join(root,f))\n"
                             "z.close()\n",
                             (*dir_ / "py.zip").string(), in.string()});
        ASSERT_EQ(py.exitCode, 0) << py.output;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // Builds `exe` from `zip` through the vendor layer, as the wizard does.
    static int Convert(const std::string& zip, const std::string& exe, const vornix::sfx::TSfxBlock& block) {
        vornix::sfx::RegisterSfxWriter();
        const int h = vz::XzCreateXceedZipA();
        vz::XzSetZipFilenameA(h, zip);
        vz::XzSetSfxBinaryModuleA(h, VORNIX_SFX_PROGRAM);
        const auto& s = block.Settings;
        for (int i = 0; i < 5; ++i) vz::XzSetSfxStringsA(h, i, s.Strings[size_t(i)]);
        for (int i = 0; i < 13; ++i) vz::XzSetSfxMessagesA(h, i, s.Messages[size_t(i)]);
        for (int i = 0; i < 13; ++i) vz::XzSetSfxButtonsA(h, i, s.Buttons[size_t(i)]);
        vz::XzSetSfxDefaultUnzipToFolderA(h, s.DefaultUnzipToFolder);
        vz::XzSetSfxExistingFileBehavior(h, s.ExistingFileBehavior);
        vz::XzSetSfxDefaultPasswordA(h, s.DefaultPassword);
        const int result = vz::XzConvertA(h, exe);
        vz::XzDestroyXceedZip(h);
        return result;
    }

    static void CheckBuiltFrom(const char* zipName);

    static TempDir* dir_;
};
TempDir* SfxProgram::dir_ = nullptr;

std::string Diff(const fs::path& a, const fs::path& b) {
    const auto r = testsupport::Run({"diff", "-r", a.string(), b.string()});
    return r.exitCode == 0 ? std::string() : r.output + "(exit " + std::to_string(r.exitCode) + ")";
}

}  // namespace

// The peers check the built program, then it extracts under a terminal and
// without one; both trees equal `unzip -d` of the zip.
void SfxProgram::CheckBuiltFrom(const char* zipName) {
    REQUIRE_PEER("unzip");
    REQUIRE_PEER("7zz");
    REQUIRE_PEER("file");
    MakeZips();
    {
        const fs::path work = *dir_ / (std::string("run-") + zipName);
        fs::create_directories(work);
        const std::string zip = (*dir_ / zipName).string();
        const std::string exe = (work / "instalar.exe").string();
        vornix::sfx::TSfxBlock block = sfxtest::DefaultBlock();
        const bool encrypted = std::string(zipName) == "info.zip";
        if (encrypted) block.Settings.DefaultPassword = "segredo";
        block.Settings.DefaultUnzipToFolder = "%t/destino";
        ASSERT_EQ(Convert(zip, exe, block), 0);
        EXPECT_EQ(fs::status(exe).permissions() & fs::perms::all, fs::perms(0755));

        const std::vector<std::string> pw = encrypted ? std::vector<std::string>{"-P", "segredo"}
                                                      : std::vector<std::string>{};
        std::vector<std::string> test = {"unzip"};
        test.insert(test.end(), pw.begin(), pw.end());
        test.insert(test.end(), {"-t", exe});
        const auto t = testsupport::Run(test);
        EXPECT_EQ(t.exitCode, 0) << t.output;
        const auto z = encrypted ? testsupport::Run({"7zz", "t", "-psegredo", exe}) : testsupport::Run({"7zz", "t", exe});
        EXPECT_EQ(z.exitCode, 0) << z.output;
        const auto p = testsupport::Run({"python3", "-c",
                            "import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1])\nz.setpassword(b'segredo')\n"
                            "print(z.testzip())",
                            exe});
        EXPECT_EQ(p.output, "None\n");
        const auto f = testsupport::Run({"file", exe});
        EXPECT_NE(f.output.find("statically linked"), std::string::npos) << f.output;

        // The oracle: unzip of the zip itself.
        std::vector<std::string> ref = {"unzip", "-q"};
        ref.insert(ref.end(), pw.begin(), pw.end());
        ref.insert(ref.end(), {zip, "-d", (work / "oracle").string()});
        ASSERT_EQ(testsupport::Run(ref).exitCode, 0);

        // Under a terminal: the destination question answered with a folder
        // that does not exist yet, then its creation confirmed.
        fs::create_directories(work / "tmp");
        ::setenv("TMPDIR", (work / "tmp").string().c_str(), 1);
        const std::string steps =
            "[[\"expect\",\"Selecione a pasta de destino.\"],[\"expect\",\"Pasta Destino: [\"],"
            "[\"send\",\"" + (work / "tty").string() + "\"],[\"expect\",\"Deseja criá-la ?\"],"
            "[\"expect\",\"[S]im\"],[\"send\",\"s\"],[\"expect\",\"Todos os arquivos foram copiados\"]]";
        const auto tty = testsupport::Run({"/usr/bin/python3", (*dir_ / "driver.py").string(), exe, work.string(), steps});
        EXPECT_EQ(tty.exitCode, 0) << tty.output;
        EXPECT_EQ(Diff(work / "oracle", work / "tty"), "");

        // Without a terminal (</dev/null): nothing asked, into %t.
        const auto quiet = testsupport::Run({"sh", "-c", "exec \"$0\" </dev/null", exe}, work);
        EXPECT_EQ(quiet.exitCode, 0) << quiet.output;
        EXPECT_EQ(Diff(work / "oracle", work / "tmp/destino"), "");
        ::unsetenv("TMPDIR");
        fs::remove_all(work);
    }
}

TEST_F(SfxProgram, BuiltFromInfoZipWithTraditionalEncryption) { CheckBuiltFrom("info.zip"); }
TEST_F(SfxProgram, BuiltFromPythonZipfile) { CheckBuiltFrom("py.zip"); }

TEST_F(SfxProgram, ZipWithAStubModuleWritesTheProgramDirectly) {
    // The wizard's build: XzZip of a folder into the ".exe" with the stub set.
    const fs::path work = *dir_ / "direct";
    const fs::path src = work / "src";
    sfxtest::Put(src / "um.txt", "um\n");
    sfxtest::Put(src / "sub/dois.txt", "dois\n");
    fs::create_directories(work / "tmp");
    const std::string exe = (work / "direto.exe").string();
    vornix::sfx::RegisterSfxWriter();
    const int h = vz::XzCreateXceedZipA();
    vz::XzSetSfxBinaryModuleA(h, VORNIX_SFX_PROGRAM);
    vz::XzSetSfxDefaultUnzipToFolderA(h, "%t/saida");
    vz::XzSetZipFilenameA(h, exe);
    vz::XzSetFilesToProcessA(h, src.string() + "/*");
    vz::XzSetProcessSubfolders(h, 1);
    vz::XzSetPreservePaths(h, 1);
    vz::XzSetCompressionLevel(h, 9);
    vz::XzSetCompressionMethod(h, 18);
    EXPECT_EQ(vz::XzZip(h), 0);
    // Spanning with a stub is refused before anything is written.
    vz::XzSetZipFilenameA(h, (work / "span.exe").string());
    vz::XzSetSpanMultipleDisks(h, 1);
    EXPECT_EQ(vz::XzZip(h), vz::xz::kNoBinary);
    EXPECT_FALSE(fs::exists(work / "span.exe"));
    vz::XzDestroyXceedZip(h);

    vornix::sfx::TSfxContainer c;
    EXPECT_EQ(vornix::sfx::ReadSfxContainerFile(exe, c), 0);
    EXPECT_EQ(c.Block.Settings.DefaultUnzipToFolder, "%t/saida");
    const auto t = testsupport::Run({"unzip", "-t", exe});
    EXPECT_EQ(t.exitCode, 0) << t.output;
    ::setenv("TMPDIR", (work / "tmp").string().c_str(), 1);
    const auto r = testsupport::Run({exe}, work, "");
    ::unsetenv("TMPDIR");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The writer stores the names below the folder the files were named in.
    EXPECT_EQ(Diff(src, work / "tmp/saida/src"), "");
}

TEST_F(SfxProgram, CtrlCThenYesStopsTheProgram) {
    const fs::path work = *dir_ / "intr";
    fs::create_directories(work);
    const std::string exe = (work / "i.exe").string();
    vornix::sfx::TSfxBlock block = sfxtest::DefaultBlock();
    block.Settings.Messages[4] = "Licença de teste.";
    ASSERT_EQ(Convert((*dir_ / "small.zip").string(), exe, block), 0);
    const std::string steps =
        "[[\"expect\",\"[C]oncordar\"],[\"intr\",\"\"],[\"expect\",\"Deseja abortar ?\"],"
        "[\"expect\",\"[S]im\"],[\"send\",\"S\"]]";
    const auto r = testsupport::Run({"/usr/bin/python3", (*dir_ / "driver.py").string(), exe, work.string(), steps});
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_FALSE(fs::exists(work / "leia-me.txt"));
    EXPECT_FALSE(fs::exists(fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / "leia-me.txt"));
}

TEST_F(SfxProgram, DamagedProgramSaysItsNumberAndWritesNothing) {
    const fs::path work = *dir_ / "damaged";
    fs::create_directories(work / "tmp");
    const std::string exe = (work / "d.exe").string();
    vornix::sfx::TSfxBlock block = sfxtest::DefaultBlock();
    ASSERT_EQ(Convert((*dir_ / "small.zip").string(), exe, block), 0);
    std::string bytes = ReadFile(exe);
    bytes.resize(bytes.size() - 100);
    sfxtest::Put(exe, bytes);
    fs::permissions(exe, fs::perms(0755));
    ::setenv("TMPDIR", (work / "tmp").string().c_str(), 1);
    const auto r = testsupport::Run({exe}, work, "");
    ::unsetenv("TMPDIR");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("#26904"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::is_empty(work / "tmp"));
}

TEST(SfxModule, TheNamedStubElseOursBesideIt) {
    TempDir dir;
    const std::string named = (dir / "XcdSfx32.bin").string();
    // Nothing there: the name stays, and the build fails on it (512).
    EXPECT_EQ(vornix::sfx::ResolveSfxModule(named), named);
    fs::create_symlink(VORNIX_SFX_PROGRAM, dir / "vornix-sfx");
    EXPECT_EQ(vornix::sfx::ResolveSfxModule(named), (dir / "vornix-sfx").string());
    sfxtest::Put(dir / "XcdSfx32.bin", "stub of another platform");
    EXPECT_EQ(vornix::sfx::ResolveSfxModule(named), named);
    EXPECT_EQ(vornix::sfx::WriteSfxProgram(named, {}, "/nonexistent.zip", (dir / "x.exe").string()),
              vz::xz::kNoBinary);
    EXPECT_FALSE(fs::exists(dir / "x.exe"));
}

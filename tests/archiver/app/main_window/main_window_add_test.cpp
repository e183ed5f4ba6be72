// The main window's add flow on real archives, the dialog driven through
// its controls inside the modal loop, with python3's zipfile, 7zz, unzip
// and zipinfo as the oracles of what the archives hold.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <map>
#include <set>
#include <sstream>

#include "archiver/app/dialogs/add_files_dialog.h"
#include "archiver/app/language_texts.h"
#include "archiver/app/main_window/main_window.h"
#include "archiver/app/prompts/running_operation.h"
#include "ui/run_modal.h"
#include "ui/check_list_box.h"
#include "archiver/formats/zip/zip_writer.h"
#include "platform/file_attributes.h"
#include "platform/hooks.h"
#include "platform/registry.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
using testsupport::TempDir;
namespace fs = std::filesystem;

// What python3 reports for one entry. In flags, bit 0 marks encryption and bits 1-2 carry the
// deflate level; method is 0 for stored and 8 for deflate. The data is already decrypted and
// unpacked.
struct PyEntry {
    int flags = 0;
    int method = 0;
    std::string data;
};

// name -> flag bits, method and content, from python3's zipfile (with the
// password when given); the archive comment under the key "".
std::map<std::string, PyEntry> PythonRead(const fs::path& zip, const std::string& password = {}) {
    // Each entry becomes one tab-separated line with its content in hex, so line breaks, tabs and
    // binary bytes can't upset the splitting below. The password is used just for entries with
    // flag bit 0 set, which lets one call read an archive that mixes encrypted and plain entries.
    const char* script =
        "import zipfile,sys,binascii\n"
        "z=zipfile.ZipFile(sys.argv[1])\n"
        "print('\\t0\\t0\\t'+binascii.hexlify(z.comment).decode())\n"
        "for i in z.infolist():\n"
        "  d=b'' if i.is_dir() else (z.read(i, pwd=sys.argv[2].encode()) if (i.flag_bits & 1) else z.read(i))\n"
        "  print('%s\\t%d\\t%d\\t%s' % (i.filename,i.flag_bits,i.compress_type,binascii.hexlify(d).decode()))\n";
    // The password is passed even when empty, so that argv[2] exists if the script needs it.
    auto r = testsupport::Run({"python3", "-c", script, zip.string(), password});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::map<std::string, PyEntry> out;
    std::stringstream ss(r.output);
    for (std::string line; std::getline(ss, line);) {
        std::vector<std::string> f;
        std::stringstream ls(line);
        // The comment's line begins with a tab, so its first field, and thus its map key, is
        // empty. std::getline yields no field after a trailing tab, so an empty file gives three
        // fields instead of four; the hex text then falls back to empty.
        for (std::string x; std::getline(ls, x, '\t');) f.push_back(x);
        if (f.size() < 3) continue;
        std::string data;
        const std::string hex = f.size() > 3 ? f[3] : "";
        // Two hex digits make one byte: "4f" becomes 79, the letter O.
        for (size_t k = 0; k + 1 < hex.size(); k += 2) data += char(std::stoi(hex.substr(k, 2), nullptr, 16));
        out[f[0]] = {std::stoi(f[1]), std::stoi(f[2]), data};
    }
    return out;
}

// Leaves out the empty key, which stands for the archive comment and not for an entry.
std::set<std::string> Names(const std::map<std::string, PyEntry>& entries) {
    std::set<std::string> out;
    for (const auto& [name, e] : entries)
        if (!name.empty()) out.insert(name);
    return out;
}

// Builds a small source tree, scripts the prompts and drives the add dialog. A test sets the
// form's archive name, calls Add with a script for the dialog's controls, and then inspects the
// archive on disk with outside tools.
class AddFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteLanguageBase(kEnglishBase);
        std::error_code ec;
        // Without a settings file, choices saved by an earlier run can't change what the dialog
        // starts with. The error_code overload reports a failure without throwing.
        fs::remove(SettingsFileName(), ec);
        // The prompter is a member of the fixture, so the earlier one must be restored in TearDown
        // before this object is destroyed.
        previous_ = platform::SetPrompter(&prompter);
        fs::create_directories(src / "docs/deep");
        fs::create_directories(src / "empty");
        testsupport::WriteFile(src / "a.txt", testsupport::WordText(20000, 1));
        testsupport::WriteFile(src / "docs/b.txt", testsupport::WordText(3000, 2));
        testsupport::WriteFile(src / "docs/deep/c.bin", testsupport::RandomBytes(5000, 3));
    }
    void TearDown() override {
        SetModalScript({});
        platform::SetPrompter(previous_);
        WriteLanguageBase(kPortugueseBase);
    }
    // Runs the flow with `script` driving the dialog; the script ends with
    // OK unless it closed the dialog itself.
    void Add(TFormPrincipal& form, bool newArchive, const std::vector<std::string>& items,
             const std::function<void(TfrmAddFiles&)>& script) {
        // An empty item list is handed to the form as a null pointer; such tests fill the dialog's
        // own list from their script instead.
        rtl::TStringList list;
        for (const std::string& i : items) list.Add(i);
        bool ran = false;
        // The script runs inside the modal loop, while AddFilesToArchive is still on the stack. A
        // failed ASSERT in the lambda leaves only the lambda, so ran stays false for a dialog of
        // the wrong type and the check after the flow fails as well.
        SetModalScript([&](QDialog& d) {
            auto* f = dynamic_cast<TfrmAddFiles*>(&d);
            ASSERT_NE(f, nullptr);
            ran = true;
            EXPECT_EQ(form.AddFilesDialog, f);
            script(*f);
            // A script that pressed Cancel has already hidden the dialog, and then OK must not be
            // pressed.
            if (f->isVisible()) QTest::mouseClick(f->btnOK, Qt::LeftButton);
        });
        form.AddFilesToArchive(newArchive, items.empty() ? nullptr : &list);
        // The script captures locals of this call by reference, so it is cleared before they go
        // out of scope.
        SetModalScript({});
        EXPECT_TRUE(ran);
        EXPECT_EQ(form.AddFilesDialog, nullptr);
    }
    void OpenExisting(TFormPrincipal& form, const fs::path& archive) {
        form.ArchiveFileName = archive.string();
        form.OpenArchive();
    }
    // Takes the cipher's radio button as a pointer to member, since the dialog doesn't exist yet
    // when the script is built. Capturing by value lets the returned function outlive the
    // arguments.
    static std::function<void(TfrmAddFiles&)> WithPassword(const std::string& pw, QRadioButton* TfrmAddFiles::*cipher) {
        return [=](TfrmAddFiles& f) {
            (f.*cipher)->setChecked(true);
            f.Password = pw;
        };
    }

    TempDir dir;
    fs::path src = dir / "src";
    platform::ScriptedPrompter prompter;
    platform::Prompter* previous_ = nullptr;
};

// Walks the method combo through its indexes 0 to 3, writing one archive for each, and checks
// content, method and flag bits. All rounds use the same form, so nothing from one archive may
// spoil the next.
TEST_F(AddFlowTest, NewZipAtEachLevel) {
    REQUIRE_PEER("python3");
    REQUIRE_PEER("unzip");
    TFormPrincipal form;
    std::vector<std::string> methods;
    for (int level = 0; level < 4; ++level) {
        const fs::path zip = dir / ("level" + std::to_string(level) + ".zip");
        form.ArchiveFileName = zip.string();
        Add(form, true, {(src / "a.txt").string(), (src / "docs").string()},
            [&](TfrmAddFiles& f) {
                EXPECT_TRUE(f.rbZip->isChecked());
                EXPECT_TRUE(f.rbLha->isEnabled());
                f.MetodoCb->setCurrentIndex(level);
            });
        ASSERT_TRUE(fs::exists(zip)) << level;
        EXPECT_EQ(form.ArchiveFileName, zip.string());
        auto entries = PythonRead(zip);
        ASSERT_EQ(entries.count("a.txt"), 1u) << level << ::testing::PrintToString(Names(entries));
        EXPECT_EQ(entries["a.txt"].data, testsupport::ReadFile(src / "a.txt"));
        EXPECT_EQ(entries["docs/deep/c.bin"].data, testsupport::ReadFile(src / "docs/deep/c.bin"));
        // Index 0 stores the file without compression, method 0; the other three deflate it,
        // method 8.
        EXPECT_EQ(entries["a.txt"].method, level == 0 ? 0 : 8) << level;
        // The deflate level travels in flag bits 1-2: maximum 2, fast 4, normal 0.
        if (level > 0) {
            // The mask 6 keeps bits 1 and 2. Index 1 must give 4, index 2 gives 0 and index 3
            // gives 2.
            EXPECT_EQ(entries["a.txt"].flags & 6, level == 1 ? 4 : level == 2 ? 0 : 2) << level;
        }
        EXPECT_EQ(testsupport::Run({"unzip", "-tq", zip.string()}).exitCode, 0);
    }
    // The new archive is the open one, listed.
    EXPECT_GT(form.ListingModel->rowCount(), 0);
}

// Writes one archive with each cipher and opens it with the right and a wrong password, then adds
// a file without a password to the second. That last step shows that encryption belongs to the
// entry and that no password is carried over between runs.
TEST_F(AddFlowTest, AesAndTraditionalPasswordsThenAPlainAdd) {
    REQUIRE_PEER("7zz");
    REQUIRE_PEER("zipinfo");
    REQUIRE_PEER("unzip");
    REQUIRE_PEER("python3");
    TFormPrincipal form;
    const fs::path aes = dir / "aes.zip";
    form.ArchiveFileName = aes.string();
    Add(form, true, {(src / "a.txt").string()}, WithPassword("s3cret", &TfrmAddFiles::CriptoAES256Rb));
    ASSERT_TRUE(fs::exists(aes));
    auto t = testsupport::Run({"7zz", "t", "-ps3cret", aes.string()});
    EXPECT_EQ(t.exitCode, 0) << t.output;
    // The wrong password has to fail; otherwise the success above would also fit an archive that
    // isn't encrypted at all.
    EXPECT_NE(testsupport::Run({"7zz", "t", "-pwrong", aes.string()}).exitCode, 0);
    auto info = testsupport::Run({"zipinfo", "-v", aes.string()});
    // AES entries in a zip carry 99 in the method field, with the real method kept in an extra
    // field, and zipinfo prints that number as unknown.
    EXPECT_NE(info.output.find("compression method:                             unknown (99)"), std::string::npos)
        << info.output;

    const fs::path trad = dir / "trad.zip";
    form.ArchiveFileName = trad.string();
    Add(form, true, {(src / "a.txt").string()}, WithPassword("pw2", &TfrmAddFiles::CriptoZipRb));
    EXPECT_EQ(testsupport::Run({"unzip", "-tq", "-P", "pw2", trad.string()}).exitCode, 0);
    EXPECT_NE(testsupport::Run({"unzip", "-tq", "-P", "nope", trad.string()}).exitCode, 0);

    // An add to the open archive without a password writes plain entries.
    OpenExisting(form, trad);
    Add(form, false, {}, [&](TfrmAddFiles& f) {
        EXPECT_FALSE(f.rbZip->isEnabled());
        EXPECT_TRUE(f.rbZip->isChecked());
        f.AddListItem((src / "docs/b.txt").string(), 2);
    });
    auto entries = PythonRead(trad, "pw2");
    ASSERT_EQ(entries.count("a.txt"), 1u);
    // The test doesn't care which path form the added file is stored under. The sum accepts any of
    // the three but requires exactly one of them.
    ASSERT_EQ(entries.count("src/docs/b.txt") + entries.count("docs/b.txt") + entries.count("b.txt"), 1u);
    for (const auto& [name, e] : entries) {
        if (name.empty()) continue;
        // The entry written earlier keeps its encryption bit through the rewrite, while the new
        // one must not have it.
        if (name == "a.txt")
            EXPECT_EQ(e.flags & 1, 1);
        else
            EXPECT_EQ(e.flags & 1, 0) << name;
    }
    // The writer keeps nothing of the password runs.
    EXPECT_EQ(form.Zip1->Password, "");
    EXPECT_EQ(form.Zip1->EncryptionMethod(), TEncryptionMethod::emNone);
}

TEST_F(AddFlowTest, MoveDeletesTheSourcesOnceTheArchiveIsWritten) {
    REQUIRE_PEER("python3");
    TFormPrincipal form;
    const fs::path zip = dir / "moved.zip";
    // The content is read beforehand because the source no longer exists once the move is done.
    const std::string a = testsupport::ReadFile(src / "a.txt");
    form.ArchiveFileName = zip.string();
    // Index 1 of the action combo selects the move. The sources are given as a file and a folder,
    // so files below the folder must be deleted too.
    Add(form, true, {(src / "a.txt").string(), (src / "docs").string()},
        [](TfrmAddFiles& f) { f.AcaoCb->setCurrentIndex(1); });
    auto entries = PythonRead(zip);
    EXPECT_TRUE(entries["a.txt"].data == a) << ::testing::PrintToString(Names(entries));
    EXPECT_EQ(entries.count("docs/deep/c.bin"), 1u);
    EXPECT_FALSE(fs::exists(src / "a.txt"));
    EXPECT_FALSE(fs::exists(src / "docs/deep/c.bin"));
    EXPECT_EQ(form.Zip1->Switch, TSwitch::swMove);
}

// Covers a comment with a line break on a new archive, then its return to the memo when that
// archive is opened again. The second add changes comment and content together, so both the new
// comment and the two entries have to be there afterwards.
TEST_F(AddFlowTest, CommentTypedInTheMemoReadsBack) {
    REQUIRE_PEER("python3");
    TFormPrincipal form;
    const fs::path zip = dir / "comment.zip";
    form.ArchiveFileName = zip.string();
    Add(form, true, {(src / "a.txt").string()},
        [](TfrmAddFiles& f) { f.ComentariosMemo->setPlainText("Backup of the docs\nsecond line"); });
    EXPECT_EQ(PythonRead(zip)[""].data, "Backup of the docs\nsecond line");
    // The next add shows it in the memo; a changed memo replaces it.
    OpenExisting(form, zip);
    Add(form, false, {}, [&](TfrmAddFiles& f) {
        EXPECT_EQ(f.ComentariosMemo->toPlainText().toStdString(), "Backup of the docs\nsecond line");
        f.ComentariosMemo->setPlainText("changed");
        f.AddListItem((src / "docs/b.txt").string(), 2);
    });
    auto entries = PythonRead(zip);
    EXPECT_EQ(entries[""].data, "changed");
    EXPECT_EQ(Names(entries).size(), 2u);
}

// Adds the same two files under each of the four path choices and compares the stored names. For
// docs/deep/c.bin these are c.bin, docs/deep/c.bin, src/docs/deep/c.bin and the full path. The
// second half switches the storing of empty folders on and off.
TEST_F(AddFlowTest, StoredPathChoicesAndEmptyFolders) {
    REQUIRE_PEER("python3");
    TFormPrincipal form;
    struct Case {
        QRadioButton* TfrmAddFiles::*radio;
        bool emptyFolders;
        std::set<std::string> names;
    };
    // Stored names have no leading slash, so /tmp/x/src/docs is expected as tmp/x/src/docs.
    const std::string full = (src / "docs").string().substr(1);  // without the leading separator
    const Case cases[] = {
        {&TfrmAddFiles::NaoGravarRb, false, {"b.txt", "c.bin"}},
        {&TfrmAddFiles::GravarCaminhoRelativoRb, false, {"docs/b.txt", "docs/deep/c.bin"}},
        {&TfrmAddFiles::GravarCaminhoRelativoComRaizRb, false, {"src/docs/b.txt", "src/docs/deep/c.bin"}},
        {&TfrmAddFiles::GravarCaminhoCompletoRb, false, {full + "/b.txt", full + "/deep/c.bin"}},
    };
    int k = 0;
    for (const Case& c : cases) {
        const fs::path zip = dir / ("paths" + std::to_string(k++) + ".zip");
        form.ArchiveFileName = zip.string();
        Add(form, true, {}, [&](TfrmAddFiles& f) {
            // In these tests a wildcard item is added with 1 as its second argument and a single
            // file with 2. The wildcard also reaches files in subfolders, which is why c.bin is
            // expected.
            f.AddListItem((src / "docs/*.*").string(), 1);
            (f.*c.radio)->setChecked(true);
            f.PastasVaziasChk->setChecked(c.emptyFolders);
        });
        // Folder entries end in a slash and are dropped here, so the comparison covers files
        // alone.
        std::set<std::string> files;
        for (const std::string& n : Names(PythonRead(zip)))
            if (n.back() != '/') files.insert(n);
        EXPECT_EQ(files, c.names) << zip;
    }
    // Empty folders: stored or left out.
    for (bool store : {true, false}) {
        const fs::path zip = dir / (store ? "with-empty.zip" : "without-empty.zip");
        form.ArchiveFileName = zip.string();
        Add(form, true, {src.string()}, [&](TfrmAddFiles& f) { f.PastasVaziasChk->setChecked(store); });
        const auto names = Names(PythonRead(zip));
        // The folder was given by its own path, so its name leads the stored names, as in
        // src/empty/. The check on src/a.txt shows that leaving out empty folders doesn't lose
        // files.
        EXPECT_EQ(names.count("src/empty/"), store ? 1u : 0u) << store << ::testing::PrintToString(names);
        EXPECT_EQ(names.count("src/a.txt"), 1u);
    }
}

// The list of recent archives is taken before the flow, so a cancelled name that slipped into it
// would show. The form keeps the name it was given although no such archive exists.
TEST_F(AddFlowTest, CancelChangesNothing) {
    TFormPrincipal form;
    const std::vector<std::string> recent = form.RecentArchives();
    const fs::path zip = dir / "never.zip";
    form.ArchiveFileName = zip.string();
    Add(form, true, {(src / "a.txt").string()}, [](TfrmAddFiles& f) { QTest::mouseClick(f.CancelarBtn, Qt::LeftButton); });
    EXPECT_FALSE(fs::exists(zip));
    EXPECT_EQ(form.ArchiveFileName, zip.string());
    EXPECT_TRUE(fs::exists(src / "a.txt"));
    EXPECT_EQ(form.RecentArchives(), recent);
}

TEST_F(AddFlowTest, AddToAnExistingJar) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("python3");
    const fs::path jar = dir / "lib.jar";
    // The command runs inside the source folder, so the entry is stored as plain a.txt.
    ASSERT_EQ(testsupport::Run({"zip", "-q", "-r", jar.string(), "a.txt"}, src).exitCode, 0);
    TFormPrincipal form;
    OpenExisting(form, jar);
    ASSERT_EQ(form.CurrentArchiveType(), TArcType::atJar);
    Add(form, false, {}, [&](TfrmAddFiles& f) {
        EXPECT_TRUE(f.RbJar->isChecked());
        // The format of an open archive is fixed, so none of the seven format buttons may be
        // enabled.
        for (QRadioButton* r : {f.rbZip, f.rbLha, f.rbBh, f.rbCab, f.RbJar, f.RbGnu, f.RbTar})
            EXPECT_FALSE(r->isEnabled());
        EXPECT_TRUE(f.MultiplasPartesEdt->isHidden());
        f.AddListItem((src / "docs/*.*").string(), 1);
    });
    auto entries = PythonRead(jar);
    EXPECT_EQ(entries["a.txt"].data, testsupport::ReadFile(src / "a.txt"));
    EXPECT_EQ(entries["docs/deep/c.bin"].data, testsupport::ReadFile(src / "docs/deep/c.bin"));
    EXPECT_EQ(form.ArchiveFileName, jar.string());
}

// A gzip holds a single file, so the name typed for the archive only chooses the format and the
// folder. Adding a.txt to x.gz writes a.gz, and the form then points to that file.
TEST_F(AddFlowTest, GzipOfOneFileOpensItsGzAndOfSeveralTellsTheUser) {
    REQUIRE_PEER("gzip");
    TFormPrincipal form;
    form.ArchiveFileName = (dir / "x.gz").string();
    Add(form, true, {(src / "a.txt").string()}, [](TfrmAddFiles& f) {
        EXPECT_TRUE(f.RbGnu->isChecked());
        EXPECT_FALSE(f.CaminhoEdit->isEnabled());
    });
    EXPECT_EQ(form.ArchiveFileName, (dir / "a.gz").string());
    ASSERT_TRUE(fs::exists(dir / "a.gz"));
    auto r = testsupport::Run({"gzip", "-dc", (dir / "a.gz").string()});
    EXPECT_EQ(r.output, testsupport::ReadFile(src / "a.txt"));
    // With one source there is no message; the form's new name already shows where the file went.
    EXPECT_TRUE(prompter.asked().empty());

    form.ArchiveFileName = (dir / "y.gz").string();
    // The answer is queued before the flow starts, because the message comes up while Add is still
    // running.
    prompter.Push(platform::PromptAnswer::Ok);
    Add(form, true, {(src / "docs/b.txt").string(), (src / "docs/deep/c.bin").string()}, [](TfrmAddFiles&) {});
    // The message says where each .gz went.
    ASSERT_EQ(prompter.asked().size(), 1u);
    // One message covers both files: the text with id 698, an empty line, then the two paths in
    // the order the sources were given.
    EXPECT_EQ(prompter.asked()[0].text,
              LanguageText(698) + "\n\n" + (dir / "b.gz").string() + "\n" + (dir / "c.gz").string());
    EXPECT_TRUE(fs::exists(dir / "b.gz"));
    EXPECT_TRUE(fs::exists(dir / "c.gz"));
}

// A new archive named .lzh is LHA and keeps its name; one whose name no
// writer makes starts as zip and takes the zip extension.
TEST_F(AddFlowTest, ANewArchiveTakesTheFormatOfItsName) {
    REQUIRE_PEER("python3");
    REQUIRE_PEER("lhasa");
    TFormPrincipal form;
    form.ArchiveFileName = (dir / "old.lzh").string();
    Add(form, true, {(src / "a.txt").string()}, [](TfrmAddFiles& f) { EXPECT_TRUE(f.rbLha->isChecked()); });
    EXPECT_EQ(form.ArchiveFileName, (dir / "old.lzh").string());
    const auto r = testsupport::Run({"lhasa", "-t", (dir / "old.lzh").string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The .lzh name must be kept as it is, with no second archive written under the default
    // extension.
    EXPECT_FALSE(fs::exists(dir / "old.zip"));

    form.ArchiveFileName = (dir / "other.arj").string();
    Add(form, true, {(src / "a.txt").string()}, [](TfrmAddFiles& f) { EXPECT_TRUE(f.rbZip->isChecked()); });
    // The extension is replaced, not appended: other.arj becomes other.zip.
    EXPECT_EQ(form.ArchiveFileName, (dir / "other.zip").string());
    EXPECT_EQ(PythonRead(dir / "other.zip").count("a.txt"), 1u);
}

}  // namespace

namespace {

// The method names of the formats that list them reach their writers: what
// the peer reads back names the method.
TEST_F(AddFlowTest, MethodNamesReachLhaTarAndCabinetWriters) {
    REQUIRE_PEER("lha");
    REQUIRE_PEER("tar");
    REQUIRE_PEER("cabextract");
    // One row per archive to write. For the two LHA rows the expected text is the method id that
    // the lister prints, so Frozen5 has to arrive as -lh5-. The tar and cabinet rows look for the
    // name of the entry.
    struct Case {
        const char* archive;
        const char* method;  // the combo's item
        std::vector<std::string> lister;
        const char* expected;  // in the lister's output
    };
    const Case cases[] = {
        {"m5.lha", "Frozen5", {"lha", "-v"}, "-lh5-"},
        {"m6.lha", "Frozen6", {"lha", "-v"}, "-lh6-"},
        {"plain.tar", "Tarred", {"tar", "-tvf"}, "a.txt"},
        {"mszip.cab", "MsZip", {"cabextract", "-l"}, "a.txt"},
    };
    TFormPrincipal form;
    for (const Case& c : cases) {
        form.ArchiveFileName = (dir / c.archive).string();
        Add(form, true, {(src / "a.txt").string()}, [&](TfrmAddFiles& f) {
            const int at = f.MetodoCb->findText(c.method);
            // findText returns -1 when the combo has no such item. The ASSERT leaves just the
            // script, so Add would still press OK with the method selected by default.
            ASSERT_GE(at, 0) << c.method;
            f.MetodoCb->setCurrentIndex(at);
        });
        ASSERT_TRUE(fs::exists(dir / c.archive)) << c.archive;
        std::vector<std::string> argv = c.lister;
        argv.push_back((dir / c.archive).string());
        auto r = testsupport::Run(argv);
        EXPECT_NE(r.output.find(c.expected), std::string::npos) << c.archive << "\n" << r.output;
    }
    // An open cabinet preselects the cabinet format with its method names.
    OpenExisting(form, dir / "mszip.cab");
    Add(form, false, {}, [&](TfrmAddFiles& f) {
        EXPECT_TRUE(f.rbCab->isChecked());
        EXPECT_EQ(f.MetodoCb->itemText(1).toStdString(), "MsZip");
        f.AddListItem((src / "docs/b.txt").string(), 2);
    });
    auto r = testsupport::Run({"cabextract", "-l", (dir / "mszip.cab").string()});
    EXPECT_NE(r.output.find("b.txt"), std::string::npos) << r.output;
    // The file from the first add must still be listed beside the new one after the cabinet is
    // written again.
    EXPECT_NE(r.output.find("a.txt"), std::string::npos) << r.output;
}

// unzip knows nothing of seed keys and gets the password alone, so it can read the entry only if
// the default keys produce the standard traditional encryption.
TEST_F(AddFlowTest, SeedKeyChoiceWithTheDefaultKeysIsTheTraditionalCipher) {
    REQUIRE_PEER("unzip");
    TFormPrincipal form;
    const fs::path zip = dir / "seed.zip";
    form.ArchiveFileName = zip.string();
    Add(form, true, {(src / "a.txt").string()}, WithPassword("k3y", &TfrmAddFiles::CriptoSeedKeysRb));
    EXPECT_EQ(testsupport::Run({"unzip", "-tq", "-P", "k3y", zip.string()}).exitCode, 0);
    // Writes the decrypted entry to standard output, so the bytes themselves are compared and not
    // just the checksum.
    auto r = testsupport::Run({"unzip", "-p", "-P", "k3y", zip.string(), "a.txt"});
    EXPECT_TRUE(r.output == testsupport::ReadFile(src / "a.txt"));
}

}  // namespace

namespace {

// The archive's parent is a regular file, so the archive can't be created there. Both a password
// and a move are set, as these are the settings whose cleanup and side effects matter most when
// writing fails.
TEST_F(AddFlowTest, AWriterThatCannotWriteEndsTheFlowCleanly) {
    testsupport::WriteFile(dir / "plainfile", "x");
    TFormPrincipal form;
    const fs::path zip = dir / "plainfile/x.zip";
    form.ArchiveFileName = zip.string();
    // Four answers are queued so that messages raised on the failure path get a reply; how many
    // are used is not checked.
    for (int k = 0; k < 4; ++k) prompter.Push(platform::PromptAnswer::Ok);
    // A move whose archive cannot be written keeps its sources.
    Add(form, true, {(src / "a.txt").string()}, [](TfrmAddFiles& f) {
        // WithPassword returns a function, which is called at once on this dialog so that it can
        // be combined with the move.
        WithPassword("pw", &TfrmAddFiles::CriptoAES128Rb)(f);
        f.AcaoCb->setCurrentIndex(1);
    });
    EXPECT_FALSE(fs::exists(zip));
    // The global pointer to the running compressor must be cleared on failure too, and the writer
    // must drop its password and cipher just as it does after a successful run.
    EXPECT_EQ(CurrentCompressor, nullptr);
    EXPECT_EQ(form.Zip1->Password, "");
    EXPECT_EQ(form.Zip1->EncryptionMethod(), TEncryptionMethod::emNone);
    EXPECT_TRUE(fs::exists(src / "a.txt"));
}

}  // namespace

namespace {

// The stored-name handler puts the dialog's insert path in front of every
// name while the dialog is open.
TEST_F(AddFlowTest, InsertedPrefixGoesInFrontOfTheStoredNames) {
    REQUIRE_PEER("unzip");
    TFormPrincipal form;
    const fs::path zip = dir / "prefixed.zip";
    form.ArchiveFileName = zip.string();
    Add(form, true, {}, [&](TfrmAddFiles& f) {
        f.AddListItem((src / "docs/*.*").string(), 1);
        // The typed prefix loses its outer spaces and leading separator, and its backslashes
        // become slashes: " \backup\2024 " with docs/b.txt gives backup/2024/docs/b.txt.
        f.CaminhoEdit->setEditText(" \\backup\\2024 ");
    });
    // The -Z1 option lists one name per line with nothing around it, so the output can be split by
    // lines.
    auto r = testsupport::Run({"unzip", "-Z1", zip.string()});
    std::set<std::string> names;
    std::stringstream ss(r.output);
    for (std::string line; std::getline(ss, line);)
        if (!line.empty() && line.back() != '/') names.insert(line);
    EXPECT_EQ(names, (std::set<std::string>{"backup/2024/docs/b.txt", "backup/2024/docs/deep/c.bin"})) << r.output;
}

// The archive bit of the added files is cleared afterwards, so the next
// incremental add takes only what changed since.
TEST_F(AddFlowTest, ArchiveAttributeResetAndIncrementalAdd) {
    REQUIRE_PEER("python3");
    // The attributes rely on extended attributes of the file system, so the temporary folder has
    // to support them before the bits can be tested.
    ASSERT_TRUE(platform::XattrsSupported(src.string()));
    // A newly created file counts as changed and has its archive bit set; the reset below would
    // prove nothing without this.
    ASSERT_NE(platform::GetFileAttributes((src / "a.txt").string()) & platform::kAttrArchive, 0u);
    TFormPrincipal form;
    form.ArchiveFileName = (dir / "full.zip").string();
    Add(form, true, {src.string()}, [](TfrmAddFiles& f) { f.ResetArchiveAtribChk->setChecked(true); });
    for (const char* n : {"a.txt", "docs/b.txt", "docs/deep/c.bin"})
        EXPECT_EQ(platform::GetFileAttributes((src / n).string()) & platform::kAttrArchive, 0u) << n;
    // Writing the file must set its archive bit again. The other two files stay cleared, so only
    // docs/b.txt qualifies for the second archive.
    testsupport::WriteFile(src / "docs/b.txt", "changed since the full backup");
    form.ArchiveFileName = (dir / "incremental.zip").string();
    Add(form, true, {src.string()}, [](TfrmAddFiles& f) {
        // Restricts the add to files whose archive bit is set. The whole source folder is given
        // again, so the choice rests on the bit and not on the list of items.
        f.ApenasArquivoChk->setChecked(true);
        f.PastasVaziasChk->setChecked(false);
    });
    std::set<std::string> files;
    for (const std::string& n : Names(PythonRead(dir / "incremental.zip")))
        if (n.back() != '/') files.insert(n);
    EXPECT_EQ(files, (std::set<std::string>{"src/docs/b.txt"}));
}

}  // namespace

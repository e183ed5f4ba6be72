// The self-extractor's run in-process (sanitized): every question from the
// block's texts, the answers by letter, the refusals, the variables, the
// program to run by argument vector, the install mode, the menu entries and
// file types, and the traversal table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "archiver/sfx/sfx_desktop.h"
#include "archiver/sfx/sfx_run.h"
#include "archiver/sfx/sfx_variables.h"
#include "tests/archiver/sfx/sfx_fixture.h"
#include "tests/support/test_support.h"

using namespace vornix::sfx;
using sfxtest::DefaultBlock;
using sfxtest::ScriptedConsole;
using testsupport::ReadFile;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // Keeps the pointer, not a copy, so the name must outlive the object; the callers here pass
    // string literals.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        // The old value is copied before setenv runs, since setenv may invalidate the pointer
        // getenv returned.
        if (had_) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        // had_ tells a variable that was unset from one that was set to an empty text, so the
        // first is removed again and not left behind as empty.
        if (had_) ::setenv(name_, old_.c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// Runs the self-extractor inside the test process. TMPDIR points below the test's own folder, so
// the default "%t" of DefaultBlock means Dest() and nothing lands in the real temporary folder.
// Members are destroyed in reverse order, so TMPDIR gets its old value back before dir_ goes.
class SfxRun : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "tmp");
        tmp_ = std::make_unique<ScopedEnv>("TMPDIR", (dir_ / "tmp").string());
        sfxtest::Put(dir_ / "in/a.txt", "alpha\n");
        sfxtest::Put(dir_ / "in/pasta/b.txt", "beta\n");
        zip_ = (dir_ / "t.zip").string();
        // In this order: the overwrite answers below follow it.
        ASSERT_EQ(testsupport::Run({"zip", "-qr", zip_, "a.txt", "pasta"}, dir_ / "in").exitCode, 0);
    }
    // Builds the program from `zip` (the suite's own when empty) and runs it.
    int RunWith(const TSfxBlock& block, ScriptedConsole& console, const std::string& zip = {}) {
        // The same path is written again on a second call, so a test can run several blocks one
        // after another. What earlier runs extracted stays in Dest() unless the test removes it.
        exe_ = (dir_ / "t.exe").string();
        // EXPECT and not ASSERT, because ASSERT macros can return only from a void function.
        EXPECT_EQ(WriteSfxProgram(VORNIX_SFX_PROGRAM, block, zip.empty() ? zip_ : zip, exe_), 0);
        TSfxRunOptions o;
        // The running process is the test binary, so the run has to be told which file holds the
        // archive.
        o.SelfPath = exe_;
        // Only the address is handed over; the caller's console has to live through the run and is
        // inspected afterwards.
        o.Console = &console;
        return RunSelfExtractor(o);
    }
    fs::path Dest() const { return dir_ / "tmp"; }

    TempDir dir_;
    std::unique_ptr<ScopedEnv> tmp_;
    std::string zip_, exe_;
};

}  // namespace

// With messages 4 and 5 empty there is neither a licence nor a destination question, and Dest()
// already exists and is empty, so a full run needs no answer.
TEST_F(SfxRun, ExtractsIntoTheDefaultFolderAndSaysSo) {
    TSfxBlock b = DefaultBlock();
    b.Settings.Messages[5].clear();  // no destination question
    ScriptedConsole c;
    EXPECT_EQ(RunWith(b, c), kExitDone) << c.complained;
    EXPECT_EQ(ReadFile(Dest() / "a.txt"), "alpha\n");
    EXPECT_EQ(ReadFile(Dest() / "pasta/b.txt"), "beta\n");
    EXPECT_NE(c.said.find("Instalador de teste"), std::string::npos);
    EXPECT_NE(c.said.find("Extraindo arquivo: pasta/b.txt"), std::string::npos) << c.said;
    EXPECT_NE(c.said.find("Todos os arquivos foram copiados com sucesso."), std::string::npos);
    EXPECT_TRUE(c.prompts.empty());
}

// The folder typed is relative and new, so each row that asks needs two answers: the folder, then
// whether to create it. "1" picks the first button offered, just as "S" picks it by its letter.
TEST_F(SfxRun, DestinationQuestionOnAndOffAndCreateFolder) {
    struct Case {
        const char* what;
        bool ask;                  // message 5 set
        std::vector<std::string> answers;
        int exit;
        bool extracted;            // into "novo"
        const char* complaint;
    };
    const Case cases[] = {
        {"typed folder, create Yes", true, {"novo", "S"}, kExitDone, true, ""},
        {"typed folder, create by number", true, {"novo", "1"}, kExitDone, true, ""},
        {"typed folder, create No", true, {"novo", "n"}, kExitRefused, false, "Não foi possível criar a pasta"},
        {"question off: default folder", false, {}, kExitDone, false, ""},
    };
    for (const Case& k : cases) {
        // Both possible targets are reset for each row, otherwise files of the row before would
        // satisfy the checks or bring up an overwrite question.
        fs::remove_all(dir_ / "novo");
        fs::remove_all(Dest());
        fs::create_directories(Dest());
        const fs::path cwd = fs::current_path();
        // A relative answer is resolved against the current folder, so "novo" becomes dir_/novo.
        // The old folder is put back before the checks, whatever the run returned.
        fs::current_path(dir_.path());
        TSfxBlock b = DefaultBlock();
        if (!k.ask) b.Settings.Messages[5].clear();
        ScriptedConsole c;
        for (const auto& a : k.answers) c.lines.push_back(a);
        const int code = RunWith(b, c);
        fs::current_path(cwd);
        EXPECT_EQ(code, k.exit) << k.what << c.complained;
        EXPECT_EQ(fs::exists(dir_ / "novo/a.txt"), k.extracted) << k.what;
        // The default folder is used only in the row that asks nothing; after a refused creation
        // neither folder holds the file.
        EXPECT_EQ(fs::exists(Dest() / "a.txt"), !k.ask) << k.what;
        // Rows with an empty complaint pass here whatever was said, since an empty text is found
        // at position 0.
        EXPECT_NE(c.complained.find(k.complaint), std::string::npos) << k.what << c.complained;
        if (k.ask) {
            // Stops the test before prompts[0] would read from an empty vector.
            ASSERT_FALSE(c.prompts.empty());
            EXPECT_EQ(c.prompts[0], "Pasta Destino: [" + Dest().string() + "] ") << k.what;
        }
        // An answer left in the queue would mean that a question expected by this row was not
        // asked.
        EXPECT_TRUE(c.lines.empty()) << k.what;
    }
}

// Both files exist before each run. The archive holds a.txt first, so with {"S", "N"} the yes
// replaces a.txt and the no keeps pasta/b.txt. "T", "nenhum" and "4" settle both files with one
// answer; "4" is the fourth button, Nenhum.
TEST_F(SfxRun, OverwriteBehaviours) {
    struct Case {
        const char* what;
        // 0 asks for each file, 1 keeps existing files and 2 replaces them, the last two without a
        // question.
        int behaviour;
        std::vector<std::string> answers;
        const char* a;  // what a.txt holds afterwards
        const char* b;
    };
    const Case cases[] = {
        {"ask: Sim then Nao", 0, {"S", "N"}, "alpha\n", "old b"},
        {"ask: Todos", 0, {"T"}, "alpha\n", "beta\n"},
        {"ask: Nenhum by caption", 0, {"nenhum"}, "old a", "old b"},
        {"ask: Nenhum by number", 0, {"4"}, "old a", "old b"},
        {"never", 1, {}, "old a", "old b"},
        {"always", 2, {}, "alpha\n", "beta\n"},
    };
    for (const Case& k : cases) {
        // Written again for each row, because the rows that overwrite leave the new contents
        // behind.
        sfxtest::Put(Dest() / "a.txt", "old a");
        sfxtest::Put(Dest() / "pasta/b.txt", "old b");
        TSfxBlock b = DefaultBlock();
        b.Settings.Messages[5].clear();
        b.Settings.ExistingFileBehavior = k.behaviour;
        ScriptedConsole c;
        for (const auto& a : k.answers) c.lines.push_back(a);
        EXPECT_EQ(RunWith(b, c), kExitDone) << k.what << c.complained;
        EXPECT_EQ(ReadFile(Dest() / "a.txt"), k.a) << k.what;
        EXPECT_EQ(ReadFile(Dest() / "pasta/b.txt"), k.b) << k.what;
        EXPECT_TRUE(c.lines.empty()) << k.what;
        if (k.behaviour == 0) {
            // %f in message 11 becomes the full path in the destination, not the name stored in
            // the archive.
            EXPECT_NE(c.said.find("O arquivo " + (Dest() / "a.txt").string() + " já existe."), std::string::npos)
                << c.said;
        }
    }
}

// A text in message 4 switches the licence question on. The refusal is run first, since the check
// that a.txt is absent would fail after the run that agrees.
TEST_F(SfxRun, LicenceRefusedExtractsNothing) {
    TSfxBlock b = DefaultBlock();
    b.Settings.Messages[4] = "Licença: use com cuidado.";
    ScriptedConsole c;
    c.lines = {"D"};
    EXPECT_EQ(RunWith(b, c), kExitRefused);
    EXPECT_FALSE(fs::exists(Dest() / "a.txt"));
    EXPECT_NE(c.said.find("Licença: use com cuidado."), std::string::npos);
    EXPECT_NE(c.prompts.at(0).find("[C]oncordar"), std::string::npos) << c.prompts[0];

    ScriptedConsole agree;
    // Message 5 is still set here, so a second question follows the licence; the empty line
    // accepts the folder offered. Dest() exists, so its creation is not asked about.
    agree.lines = {"c", ""};
    EXPECT_EQ(RunWith(b, agree), kExitDone) << agree.complained;
    EXPECT_TRUE(fs::exists(Dest() / "a.txt"));

    // Without a terminal nobody can agree, which counts as a failure with its own number and not
    // as a refusal.
    ScriptedConsole nobody(false);
    EXPECT_EQ(RunWith(b, nobody), kExitFailed);
    EXPECT_NE(nobody.complained.find("Erro #26905"), std::string::npos) << nobody.complained;
}

// The blocks share Dest() and depend on their order: each must start without extracted files, or
// an overwrite question would take an answer or add a prompt.
TEST_F(SfxRun, PasswordsWrongRightAndDefault) {
    const std::string enc = (dir_ / "enc.zip").string();
    ASSERT_EQ(testsupport::Run({"zip", "-qr", "-P", "certa", enc, "a.txt", "pasta"}, dir_ / "in").exitCode, 0);
    TSfxBlock b = DefaultBlock();
    b.Settings.Messages[5].clear();
    {
        ScriptedConsole c;
        c.lines = {"errada"};
        EXPECT_EQ(RunWith(b, c, enc), kExitFailed);
        EXPECT_NE(c.complained.find("Erro #26517"), std::string::npos) << c.complained;
        EXPECT_FALSE(fs::exists(Dest() / "a.txt"));
        // A wrong password ends the run at once; it is not asked for a second time.
        EXPECT_EQ(c.prompts.size(), 1u);
        EXPECT_EQ(c.prompts[0], "Entre com a senha: ");
    }
    {
        ScriptedConsole c;
        c.lines = {"certa"};
        EXPECT_EQ(RunWith(b, c, enc), kExitDone) << c.complained;
        EXPECT_EQ(ReadFile(Dest() / "pasta/b.txt"), "beta\n");
        // Clears what the right password extracted, so that the next block can expect no prompt at
        // all.
        fs::remove_all(Dest());
        fs::create_directories(Dest());
    }
    {
        // A password stored in the block is used without asking, so this console has no lines.
        b.Settings.DefaultPassword = "certa";
        ScriptedConsole c;
        EXPECT_EQ(RunWith(b, c, enc), kExitDone) << c.complained;
        EXPECT_TRUE(c.prompts.empty());
        EXPECT_EQ(ReadFile(Dest() / "a.txt"), "alpha\n");
    }
    {
        // No stored password and no terminal leaves no source for one, so the run has to fail.
        b.Settings.DefaultPassword.clear();
        fs::remove_all(Dest());
        fs::create_directories(Dest());
        ScriptedConsole nobody(false);
        EXPECT_EQ(RunWith(b, nobody, enc), kExitFailed);
        EXPECT_NE(nobody.complained.find("Erro #"), std::string::npos);
    }
}

TEST_F(SfxRun, InterruptAsksTheAbortQuestion) {
    TSfxBlock b = DefaultBlock();
    {
        // Ctrl+C at the destination question, then No: the run goes on.
        ScriptedConsole c;
        // Three reads: the destination question is interrupted, the abort question gets No, and
        // the destination question comes again, where the empty line takes the default.
        c.lines = {"^C", "N", ""};
        EXPECT_EQ(RunWith(b, c), kExitDone) << c.complained;
        EXPECT_NE(c.said.find("Deseja abortar ?"), std::string::npos);
        EXPECT_TRUE(fs::exists(Dest() / "a.txt"));
    }
    {
        // Ctrl+C at the overwrite question, then Yes: stopped.
        ScriptedConsole c;
        // The files left by the first block bring up the overwrite question here. The empty line
        // accepts the folder, "^C" interrupts at a.txt, and "S" confirms the abort.
        c.lines = {"", "^C", "S"};
        EXPECT_EQ(RunWith(b, c), kExitRefused);
        EXPECT_NE(c.complained.find("Interrompido."), std::string::npos) << c.complained;
    }
}

TEST_F(SfxRun, InterruptDuringExtractionAsksAndStops) {
    TSfxBlock b = DefaultBlock();
    b.Settings.Messages[5].clear();
    ScriptedConsole c;
    // Raises the interrupt flag while the run is talking and not reading, so it has to notice it
    // through TakeInterrupt. The console clears the trigger after one match, so "S" is the only
    // answer needed.
    c.interruptOn = "Extraindo arquivo:";
    c.lines = {"S"};
    EXPECT_EQ(RunWith(b, c), kExitRefused);
    EXPECT_NE(c.said.find("Deseja abortar ?"), std::string::npos) << c.said;
    EXPECT_EQ(c.said.find("Todos os arquivos foram copiados"), std::string::npos) << c.said;
    // Only the later file is checked; the interrupt comes with the first line about a file being
    // extracted.
    EXPECT_FALSE(fs::exists(Dest() / "pasta/b.txt"));
}

TEST_F(SfxRun, RandomFolderIsNewAndPrivate) {
    TSfxBlock b = DefaultBlock();
    // Backslashes act as folder separators here, giving Dest()/<random>/app.
    b.Settings.DefaultUnzipToFolder = "%t\\%r\\app";
    ScriptedConsole c(false);
    EXPECT_EQ(RunWith(b, c), kExitDone) << c.complained;
    std::vector<fs::path> made;
    for (const auto& e : fs::directory_iterator(Dest())) made.push_back(e.path());
    // Exactly one entry proves that everything went below the random folder; it also guards
    // made[0] below.
    ASSERT_EQ(made.size(), 1u);
    // Mode 0700: the owner alone can enter, whatever the umask gives other folders.
    EXPECT_EQ(fs::status(made[0]).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(ReadFile(made[0] / "app/a.txt"), "alpha\n");
}

// Message 5 stays set, and the target is two levels deep and new, yet both are handled without a
// question. The scripted console records a prompt even when it cannot answer, so an empty list
// proves that nothing was asked.
TEST_F(SfxRun, NoTerminalAsksNothingAndKeepsExistingFiles) {
    sfxtest::Put(Dest() / "a.txt", "old a");
    TSfxBlock b = DefaultBlock();
    b.Settings.DefaultUnzipToFolder = "%t/novo/mais";
    b.Settings.ExecuteAfter = std::string("\"") + VORNIX_ARGV_DUMP + "\"|" + (dir_ / "marker").string() + " 0 0\r\n";
    b.Settings.ProgramGroup = "Grupo";
    b.Settings.ProgramGroupItems = "%d/a.txt|Texto\r\n";
    // Menu entries would go below this folder, so its absence afterwards shows that none were
    // made, and the user's own menu is out of reach.
    ScopedEnv data("XDG_DATA_HOME", (dir_ / "data").string());
    ScriptedConsole c(false);
    EXPECT_EQ(RunWith(b, c), kExitDone) << c.complained;
    EXPECT_EQ(ReadFile(Dest() / "novo/mais/a.txt"), "alpha\n");
    EXPECT_EQ(ReadFile(Dest() / "a.txt"), "old a");
    EXPECT_TRUE(c.prompts.empty());
    // Starting a program and adding menu entries need a yes, which nobody can give here, so both
    // are skipped and the run still succeeds.
    EXPECT_FALSE(fs::exists(dir_ / "marker"));
    EXPECT_FALSE(fs::exists(dir_ / "data"));
}

TEST_F(SfxRun, ProgramToRunByArgvOnlyAfterYes) {
    const std::string marker = (dir_ / "marker").string();
    TSfxBlock b = DefaultBlock();
    b.Settings.Messages[5].clear();
    // The part before the bar is the program, the rest its arguments. Quotes keep "com espaço"
    // together, a doubled quote inside quotes gives one quote, and %d becomes the destination.
    // "$(touch x)" must arrive as plain text, which it would not if a shell took part.
    b.Settings.ExecuteAfter = std::string("\"") + VORNIX_ARGV_DUMP + "\"|" + marker +
                              " 0 0 \"com espaço\" \"aspas \"\"dentro\"\"\" \"$(touch x)\" %d\r\n";
    // The second run finds the files of the first; without this the overwrite question would use
    // up the single "S".
    b.Settings.ExistingFileBehavior = 2;
    {
        ScriptedConsole c;
        c.lines = {"N"};
        EXPECT_EQ(RunWith(b, c), kExitDone);
        EXPECT_FALSE(fs::exists(marker));
        // The command is shown with its parts in brackets before the question, so the user sees
        // where each argument begins and ends.
        EXPECT_NE(c.said.find("[" + std::string(VORNIX_ARGV_DUMP) + "]"), std::string::npos) << c.said;
        EXPECT_NE(c.said.find("[$(touch x)]"), std::string::npos) << c.said;
    }
    {
        ScriptedConsole c;
        c.lines = {"S"};
        EXPECT_EQ(RunWith(b, c), kExitDone) << c.complained;
        // The program may still be running when the extractor returns, so this polls for up to 200
        // times 20 ms, 4 seconds. The extra 50 ms leave time to finish writing a marker that
        // already exists.
        for (int i = 0; i < 200 && !fs::exists(marker); ++i) ::usleep(20000);
        ::usleep(50000);
        // The zero bytes are added as characters, because a literal "\0" would count as an empty C
        // string and add nothing.
        const std::string expected = std::string("com espaço") + '\0' + "aspas \"dentro\"" + '\0' + "$(touch x)" +
                                     '\0' + Dest().string() + '\0';
        EXPECT_EQ(ReadFile(marker), expected);
        // An evaluated "$(touch x)" would have left a file named x.
        EXPECT_FALSE(fs::exists(Dest() / "x"));
        EXPECT_FALSE(fs::exists(dir_ / "x"));
    }
}

TEST_F(SfxRun, InstallModeRemovesWhatItCreatedOnly) {
    // Puts a foreign file into a folder the archive also uses, so clean-up by whole folder would
    // be noticed.
    sfxtest::Put(Dest() / "pasta/antes.txt", "was here");
    const std::string marker = (dir_ / "marker").string();
    TSfxBlock b = DefaultBlock();
    b.Settings.Messages[5].clear();
    b.Settings.ExecuteAfter = std::string("\"") + VORNIX_ARGV_DUMP + "\"|" + marker + " 0 50\r\n";
    b.Settings.InstallMode = 1;
    ScriptedConsole c;
    c.lines = {"S"};
    EXPECT_EQ(RunWith(b, c), kExitDone) << c.complained;
    // No polling here, unlike after a normal run: install mode waits for the program before it
    // removes the extracted files, so the marker must already exist.
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_FALSE(fs::exists(Dest() / "a.txt"));
    EXPECT_FALSE(fs::exists(Dest() / "pasta/b.txt"));
    EXPECT_EQ(ReadFile(Dest() / "pasta/antes.txt"), "was here");
}

// One refused name does not stop the others: ok.txt is still extracted, but the exit code reports
// the failure. The names cover parent steps, an absolute path, backslashes and a drive letter;
// link/in.txt looks harmless but leads out through a link already in the destination.
TEST_F(SfxRun, TraversalNamesAreRefusedAndReported) {
    const std::string bad = (dir_ / "bad.zip").string();
    const auto made = testsupport::Run({"python3", "-c",
                           "import sys,zipfile\n"
                           "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                           "for n in ['../x1','/abs2','a/../../x3','..\\\\x4','C:\\\\x5','ok.txt','link/in.txt']:\n"
                           "    z.writestr(zipfile.ZipInfo(n),'data')\n"
                           "z.close()\n",
                           bad});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    fs::create_directories(dir_ / "outside");
    fs::create_directories(Dest());
    // The link must exist before the run, since the test is about following it while extracting.
    fs::create_directory_symlink(dir_ / "outside", Dest() / "link");
    TSfxBlock b = DefaultBlock();
    b.Settings.Messages[5].clear();
    ScriptedConsole c(false);
    EXPECT_EQ(RunWith(b, c, bad), kExitFailed);
    EXPECT_EQ(ReadFile(Dest() / "ok.txt"), "data");
    // The two backslash names are looked up by their last part only, so the check does not depend
    // on how their separators are printed.
    for (const char* name : {"../x1", "/abs2", "a/../../x3", "x4", "x5"})
        EXPECT_NE(c.complained.find(name), std::string::npos) << name << "\n" << c.complained;
    EXPECT_TRUE(fs::is_empty(dir_ / "outside"));
    // Looks both where the names would lead and where they would land if shortened: from Dest(),
    // "../x1" leads to dir_/x1, while "/abs2" without its slash would be Dest()/abs2.
    for (const char* name : {"x1", "abs2", "x3", "x4", "x5", "C:", "tmp/x1"})
        EXPECT_FALSE(fs::exists(dir_ / name) || fs::exists(Dest() / name)) << name;
    EXPECT_NE(c.complained.find("Erro #25245"), std::string::npos) << c.complained;
}

// The context values differ from one another, so a result shows which field was used. Letters work
// in either case, an unknown "%q" and a lone "%" stay as they are, and a relative or empty text is
// taken from the current folder.
TEST(SfxVariables, FolderAndMessageTable) {
    TSfxFolderContext ctx;
    ctx.OwnFolder = "/own";
    ctx.Destination = "/dest";
    ctx.Home = "/home/u";
    ctx.Temp = "/tmp";
    ctx.Current = "/cur";
    struct Case {
        const char* text;
        const char* path;
    };
    const Case folders[] = {
        {"%t", "/tmp"},          {"%e", "/own"},        {"%d\\sub", "/dest/sub"}, {"%w", "/home/u"},
        {"%s/x", "/home/u/x"},   {"%v", "/home/u"},     {"rel\\dir", "/cur/rel/dir"}, {"", "/cur"},
        {"%T/a", "/tmp/a"},      {"100%", "/cur/100%"}, {"%q", "/cur/%q"},
    };
    for (const Case& c : folders) EXPECT_EQ(ExpandSfxFolder(c.text, ctx).Path, c.path) << c.text;
    const TSfxFolder r = ExpandSfxFolder("%t\\%r\\app", ctx);
    EXPECT_EQ(r.RandomFolder.rfind("/tmp/sfx", 0), 0u) << r.RandomFolder;
    EXPECT_EQ(r.Path, r.RandomFolder + "/app");
    // A new name is drawn at each call, so a caller has to keep the first result and not expand
    // the text twice.
    EXPECT_NE(ExpandSfxFolder("%t/%r", ctx).RandomFolder, r.RandomFolder);

    // Filled by position, in the order %e, %d, %n, %f, %s, %c. The letters have their own meaning
    // in messages: %s is the share here but the home folder in a folder text.
    TSfxMessageValues v{"25245", "/dest", "3", "a.txt", "share", "host"};
    EXPECT_EQ(ExpandSfxMessage("Erro #%e em %d", v), "Erro #25245 em /dest");
    EXPECT_EQ(ExpandSfxMessage("disco %n, %f, %s no %c, 50%", v), "disco 3, a.txt, share no host, 50%");

    ctx.Destination = "/d";
    // Variables are expanded in the program and in its arguments, quoted blanks stay within one
    // element, and the closing line break is dropped.
    EXPECT_EQ(ProgramToRun("\"%d/setup\"|-x \"a b\" %t\r\n", ctx),
              (std::vector<std::string>{"/d/setup", "-x", "a b", "/tmp"}));
    EXPECT_EQ(ProgramToRun("\"%d/setup\"\r\n", ctx), (std::vector<std::string>{"/d/setup"}));
    EXPECT_TRUE(ProgramToRun("", ctx).empty());
}

// The result is an index from 0 while typed numbers start at 1, so "4" gives 3 and "5" gives -1.
// Não and Nenhum both mark N; the first one wins, so Nenhum can be reached only by number or
// caption.
TEST(SfxConsole, AnswersByLetterNumberOrCaption) {
    const std::vector<std::string> buttons = {"&Sim", "&Não", "&Todos", "&Nenhum"};
    EXPECT_EQ(MatchAnswer("s", buttons), 0);
    EXPECT_EQ(MatchAnswer(" S ", buttons), 0);
    EXPECT_EQ(MatchAnswer("N", buttons), 1);
    EXPECT_EQ(MatchAnswer("nenhum", buttons), 3);
    EXPECT_EQ(MatchAnswer("4", buttons), 3);
    EXPECT_EQ(MatchAnswer("5", buttons), -1);
    EXPECT_EQ(MatchAnswer("x", buttons), -1);
    EXPECT_EQ(MatchAnswer("", buttons), -1);
    // The character after "&" is the answer letter and is shown in brackets; a caption without "&"
    // stays unchanged.
    EXPECT_EQ(ShowCaption("&Sim"), "[S]im");
    EXPECT_EQ(ShowCaption("Desc.&Todos"), "Desc.[T]odos");
    EXPECT_EQ(ShowCaption("Ok"), "Ok");
}

TEST_F(SfxRun, MenuEntriesAndFileTypesAfterOneYes) {
    REQUIRE_PEER("desktop-file-validate");
    REQUIRE_PEER("xdg-mime");
    // Entries, file types and defaults go below the test's folder and not into the user's own
    // desktop settings; xdg-mime inherits the same variables when it is asked below.
    ScopedEnv home("HOME", (dir_ / "home").string());
    ScopedEnv data("XDG_DATA_HOME", (dir_ / "home/data").string());
    ScopedEnv config("XDG_CONFIG_HOME", (dir_ / "home/config").string());
    fs::create_directories(dir_ / "home/config");
    // The length is given because the text starts with a zero byte and would otherwise end there:
    // four header bytes and "icon" make 8.
    sfxtest::Put(dir_ / "icon.ico", std::string("\0\0\1\0icon", 8));
    TSfxBlock b = DefaultBlock();
    b.Settings.Messages[5].clear();
    b.Settings.ProgramGroup = "Meu Grupo";
    // One entry per line, target and caption separated by a bar; the association below has
    // description, extension and program.
    b.Settings.ProgramGroupItems = "%d/pasta/b.txt|Abrir B\r\n%d/a.txt|Abrir A\r\n";
    b.Settings.ExtensionsToAssociate = "Documento Vx|vxq|%d/a.txt\r";
    b.Settings.IconFilename = (dir_ / "icon.ico").string();
    // Lets the second run replace the files silently, so that its "N" reaches the menu question.
    b.Settings.ExistingFileBehavior = 2;
    ScriptedConsole c;
    c.lines = {"S"};
    EXPECT_EQ(RunWith(b, c), kExitDone) << c.complained;
    EXPECT_NE(c.said.find("Abrir B: " + (Dest() / "pasta/b.txt").string()), std::string::npos) << c.said;
    const fs::path apps = dir_ / "home/data/applications";
    int entries = 0;
    for (const auto& e : fs::directory_iterator(apps)) {
        // The copied icon lies in the same folder and is not an entry.
        if (e.path().extension() != ".desktop") continue;
        ++entries;
        const auto v = testsupport::Run({"desktop-file-validate", e.path().string()});
        EXPECT_EQ(v.exitCode, 0) << e.path() << v.output;
        // The validator can print warnings and still exit with 0, so its output has to be empty
        // too.
        EXPECT_EQ(v.output, "") << v.output;
    }
    // Two menu items and one file type, made after a single yes.
    EXPECT_EQ(entries, 3);
    // The name is built from the group, the item's position and its caption, in lower case with
    // dashes for blanks: "Meu Grupo", 1 and "Abrir B" give meu-grupo-1-abrir-b.
    const std::string entry = ReadFile(apps / "vornix-sfx-meu-grupo-1-abrir-b.desktop");
    EXPECT_NE(entry.find("Name=Abrir B\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Comment=Meu Grupo\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Exec=" + (Dest() / "pasta/b.txt").string() + "\n"), std::string::npos) << entry;
    // The entry points to a copy of the icon beside it and not to the original file, which may go
    // away later.
    EXPECT_NE(entry.find("Icon=" + apps.string() + "/vornix-sfx-meu-grupo-icon-ico.ico\n"), std::string::npos)
        << entry;
    // Asks the desktop's own tool, so this proves that the association is registered and not
    // merely written. The type name ends in the extension, vxq.
    const auto q = testsupport::Run({"xdg-mime", "query", "default", "application/x-vornix-sfx-vxq"});
    EXPECT_EQ(q.output, "vornix-sfx-meu-grupo-type-vxq.desktop\n");

    // No: nothing made.
    fs::remove_all(dir_ / "home/data");
    ScriptedConsole no;
    no.lines = {"N"};
    // Declining the entries is not a failure: the files were extracted, so the run still ends as
    // done.
    EXPECT_EQ(RunWith(b, no), kExitDone) << no.complained;
    EXPECT_FALSE(fs::exists(apps));
}

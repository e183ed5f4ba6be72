// The verbs of the command line, run by the window without showing it, and
// the self-extractor command they share with the toolbar.
//
// Every verb ends the run: exit code 167 when it did all it was asked, 170
// when anything of it failed (or what an unattended script run left), the
// window closed (which saves the settings) and the event loop asked to end.
// An error inside a verb runs that verb's clean-up and is then dropped: the
// engine has already reported it through its own message, and the run's
// outcome has noted it.
#include <stdlib.h>

#include <QApplication>
#include <QLineEdit>
#include <filesystem>
#include <memory>

#include "archiver/app/automation_seams.h"
#include "archiver/app/command_line/command_words.h"
#include "archiver/app/command_line/extract_verb.h"
#include "archiver/app/command_line/list_file.h"
#include "archiver/app/dropped_errors.h"
#include "archiver/app/file_routines.h"
#include "archiver/app/install/install.h"
#include "archiver/app/language_texts.h"
#include "archiver/app/main_window/main_window.h"
#include "ui/message_box.h"
#include "archiver/app/prompts/last_actions.h"
#include "archiver/app/prompts/progress_window.h"
#include "ui/run_modal.h"
#include "archiver/app/shell_routines.h"
#include "ui/sounds.h"
#include "archiver/formats/lister/lister.h"
#include "platform/hooks.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

namespace fs = std::filesystem;

// An unattended script run that could not run (its window is not there).
constexpr int kScriptRunFailed = kExitScriptFailed;
// The last numbered candidate of a new archive's name.
constexpr int kLastNameCandidate = 10000;

bool IsFolder(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

bool IsFile(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec) && !fs::is_directory(path, ec);
}

// A name is taken when anything is there, a dangling link too.
bool NameTaken(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// One item of a list file: the line as it stands when that name exists (a
// blank at either end may belong to a name here), else trimmed.
std::string ListItem(const std::string& line) { return NameTaken(line) ? line : rtl::Trim(line); }

// The lines of a list file that name something, blank lines left out (a list
// ending in an empty line must not become one more item).
std::vector<std::string> TrimmedLines(const std::string& listFile) {
    std::vector<std::string> out;
    for (const std::string& line : ReadListFile(listFile)) {
        if (rtl::Trim(line).empty()) continue;
        out.push_back(ListItem(line));
    }
    return out;
}

void SetSpec(rtl::TStrings& specs, const std::vector<std::string>& items) {
    specs.Clear();
    for (const std::string& item : items) specs.Add(item);
}

void SetListerArchive(TFormPrincipal& f, const std::string& path, const char* mask) {
    f.Quarvo1->ExcludeSpec.Clear();
    SetSpec(f.Quarvo1->FileSpec, {mask});
    f.Quarvo1->SetArchiveFile(path);
}

// A folder of our own for an archive that only lives until the
// self-extractor is built from it: nothing of anyone else's is deleted or
// followed in a shared temporary folder.
class TPrivateTempFolder {
public:
    explicit TPrivateTempFolder(std::string base) {
        if (rtl::Trim(base).empty()) base = fs::temp_directory_path().string();
        std::string pattern = rtl::IncludeTrailingPathDelimiter(base) + "vornix-sfx-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            pattern = (fs::temp_directory_path() / "vornix-sfx-XXXXXX").string();
            if (!mkdtemp(pattern.data())) throw rtl::Exception("Cannot create a temporary folder in " + base);
        }
        path_ = pattern;
    }
    ~TPrivateTempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TPrivateTempFolder(const TPrivateTempFolder&) = delete;
    TPrivateTempFolder& operator=(const TPrivateTempFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The self-extractor wizard of one verb, as the program-wide instance while
// it lives.
class TWizardHold {
public:
    explicit TWizardHold(QWidget* owner) : wizard_(CreateSfxWizard(owner)), previous_(FormSFX) {
        if (wizard_) FormSFX = wizard_.get();
    }
    ~TWizardHold() {
        if (FormSFX == wizard_.get()) FormSFX = previous_;
    }
    TWizardHold(const TWizardHold&) = delete;
    TWizardHold& operator=(const TWizardHold&) = delete;
    TFormSFX* operator->() const { return wizard_.get(); }
    TFormSFX* get() const { return wizard_.get(); }
    explicit operator bool() const { return bool(wizard_); }

private:
    std::unique_ptr<TFormSFX> wizard_;
    TFormSFX* previous_;
};

class TCommandLineRun {
public:
    TCommandLineRun(TFormPrincipal& form, const TCommandWords& words) : f(form), w(words), o(words.Options) {}

    void Extract();
    void NewArchive();
    void Add();
    void Scripts();
    void SfxWizard();
    void SfxBuild();
    void Email();

private:
    const std::string& Arg(size_t n) const { return w.Words[n]; }
    void BeginArchiveVerb(TOperationContext tag) {
        f.Quarvo1->Tag = tag;
        f.SoundsAllowed = false;
    }
    bool AskOptions(std::string& folder, std::string& mask, bool& storedDirs, bool& explore);
    void ExtractOne(const std::vector<std::string>& specs, const std::string& folder, bool storedDirs,
                    int32_t overwrite);
    // Runs `body` as one operation of the verb: one that found nothing to do
    // fails the run (said, naming `what`, unless a failure was said already).
    template <class F>
    void Operation(const std::string& what, F&& body);
    bool MakeArchiveFolder(const std::string& archive, std::vector<fs::path>& made);
    // A list file that is not there (or is a folder) is said as such.
    bool ListThere(const std::string& list) {
        if (IsFile(list)) return true;
        f.ReportRunFailure(LanguageText(IsFolder(list) ? txtFolderIsNotArchive : txtFileNotFound) + " " + list);
        return false;
    }
    // Guarded, and an error that ends the body fails the run.
    template <class F>
    void Guard(F&& body) {
        Guarded([&] {
            try {
                body();
            } catch (...) {
                f.NoteRunFailure();
                throw;
            }
        });
    }
    void Explore(const std::string& folder);
    std::string SfxProject() const { return w.Mcxt ? f.SfxConfigFile : Arg(3); }
    void BuildSfx(const std::string& destination);

    TFormPrincipal& f;
    const TCommandWords& w;
    const TCommandOptions& o;
};

template <class F>
void TCommandLineRun::Operation(const std::string& what, F&& body) {
    TRunOutcome* outcome = f.RunOutcome;
    const int64_t entries = outcome ? outcome->Entries() : 0;
    const int64_t failures = outcome ? outcome->Failures() : 0;
    body();
    if (outcome && outcome->Entries() == entries && outcome->Failures() == failures)
        f.ReportRunFailure(LanguageText(txtNothingToDo) + " " + what);
}

// Makes the missing folders of an archive's path, noting each one made (the
// outermost first) so that a run that wrote nothing there can take them
// away again.
bool TCommandLineRun::MakeArchiveFolder(const std::string& archive, std::vector<fs::path>& made) {
    std::error_code ec;
    std::vector<fs::path> missing;
    for (fs::path p = fs::path(archive).parent_path(); !p.empty() && !fs::exists(fs::symlink_status(p, ec));
         p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (!fs::create_directory(*it, ec) && ec) {
            f.ReportRunFailure(LanguageText(txtFolderNotWritable) + " " + it->string() + ": " +
                               FolderWriteProblem(it->string()));
            return false;
        }
        made.push_back(*it);
    }
    return true;
}

// ---- E: extract ------------------------------------------------------------------------------

void TCommandLineRun::ExtractOne(const std::vector<std::string>& specs, const std::string& folder, bool storedDirs,
                                 int32_t overwrite) {
    rtl::TStringList list;
    for (const std::string& s : specs) list.Add(s);
    SetSpec(f.Quarvo1->FileSpec, specs);
    Operation(f.ArchiveFileName, [&] {
        std::string used;
        f.ExtractArchive(list, folder, storedDirs, used, overwrite);
    });
}

bool TCommandLineRun::AskOptions(std::string& folder, std::string& mask, bool& storedDirs, bool& explore) {
    switch (f.ExtractFolderMode) {
    case 1: folder = rtl::ExtractFilePath(f.ArchiveFileName); break;
    case 3: folder = f.ExtractFixedFolder; break;
    default: folder = f.LastExtractFolder; break;
    }
    mask = "*";
    storedDirs = true;
    bool selectedOnly = false;
    explore = false;
    if (!f.AskExtractOptions(folder, mask, selectedOnly, explore, storedDirs)) return false;
    f.LastExtractFolder = folder;
    return true;
}

void TCommandLineRun::Explore(const std::string& folder) {
    uint32_t code = 0;
    ShellExecuteWait("explore", folder, "", code, false, 1, "");
}

void TCommandLineRun::Extract() {
    if (!o.S) {
        // The same verb a run without the window runs; its log is the
        // window's, and a zip self-extractor is read by the vendor library
        // the window drives.
        BeginArchiveVerb(ocCommandLine);
        TRunOutcome own;
        TVerbContext context{f, f.RunOutcome ? *f.RunOutcome : own,
                             [this](const std::string& line, bool error) { f.AddLogLine(line, error); },
                             [this] {
                                 if (f.FrmUltimasAcoes) f.FrmUltimasAcoes->Execute();
                             },
                             &f,
                             [this](const std::string& archive, const std::vector<std::string>& specs,
                                    const std::string& folder, bool storedDirs, int32_t overwrite) {
                                 f.ArchiveFileName = archive;
                                 ExtractOne(specs, folder, storedDirs, overwrite);
                             }};
        RunExtractVerb(w, context);
        return;
    }
    // With MCXT the settings decide the progress window, else the letter H.
    const bool progress = w.Mcxt ? f.ShowExtractProgress : !o.H;
    Guard([&] {
        if (o.Q) {
            // A list of archives, the options asked once for all of them.
            if (!ListThere(Arg(1))) return;
            const std::vector<std::string> archives = TrimmedLines(Arg(1));
            if (archives.empty()) {
                f.ReportRunFailure(LanguageText(txtNothingToDo) + " " + Arg(1));
                return;
            }
            f.ArchiveFileName = archives[0];
            BeginArchiveVerb(ocCommandLine);
            std::string folder, mask;
            bool storedDirs = true, explore = false;
            if (!AskOptions(folder, mask, storedDirs, explore)) return;
            // The dialog's answer for existing files holds for every archive.
            const int32_t chosen = f.OverwriteMode;
            if (progress) ShowProgressWindow(true, false);
            for (const std::string& archive : archives) {
                f.ArchiveFileName = archive;
                ExtractOne({mask}, folder, storedDirs, chosen);
                if (explore) Explore(folder);
            }
        } else {
            // One archive, the options from the extract dialog.
            f.ArchiveFileName = Arg(1);
            BeginArchiveVerb(ocCommandLine);
            std::string folder, mask;
            bool storedDirs = true, explore = false;
            if (!AskOptions(folder, mask, storedDirs, explore)) return;
            const int32_t chosen = f.OverwriteMode;
            if (progress) ShowProgressWindow(true, false);
            ExtractOne({mask}, folder, storedDirs, chosen);
            if (explore) Explore(folder);
        }
    });
    ShowProgressWindow(false, false);
}

// ---- AS, ASQ: a new archive through the add dialog ----------------------------------------------

void TCommandLineRun::NewArchive() {
    const bool list = w.ListOfItems;
    Guard([&] {
        std::vector<std::string> items;
        std::string folder;
        if (!list) {
            items.push_back(Arg(1));
            folder = rtl::ExtractFilePath(rtl::Trim(Arg(1)));
        } else {
            if (!ListThere(Arg(1))) return;
            items = TrimmedLines(Arg(1));
            folder = rtl::ExtractFilePath(rtl::Trim(Arg(2)));
        }
        BeginArchiveVerb(ocCommandLine);

        std::string base;
        if (items.size() == 1 && (IsFile(items[0]) || IsFolder(items[0])))
            base = rtl::ChangeFileExt(rtl::ExtractFileName(rtl::ExcludeTrailingPathDelimiter(items[0])), "");
        else
            base = LanguageText(txtNewFileName);
        std::string name = folder + base + ".zip";
        for (int k = 1; NameTaken(name) && k <= kLastNameCandidate + 1; ++k)
            name = k <= kLastNameCandidate ? folder + base + std::to_string(k) + ".zip" : std::string();
        if (name.empty()) {
            // Every candidate exists: adding to one of them was never asked for.
            f.ReportRunFailure(LanguageText(txtNoFreeArchiveName) + "\r" + (folder.empty() ? "." : folder));
            return;
        }
        f.ArchiveFileName = name;
        rtl::TStringList add;
        for (const std::string& item : items) add.Add(item);
        f.AddFilesToArchive(true, &add);
    });
    // Only a hand-over file in our runtime folder is ours to delete.
    if (list && IsRuntimeListFile(Arg(1))) {
        std::error_code ec;
        fs::remove(Arg(1), ec);
    }
}

// ---- A: add, then a self-extractor or an e-mail -----------------------------------------------------

void TCommandLineRun::BuildSfx(const std::string& destination) {
    TWizardHold wizard(&f);
    if (!wizard) return;  // the seam has told the user
    wizard->ApplyDefaultSfxSettings();
    wizard->ResetWizard();
    if (wizard->ConfigEdit) wizard->ConfigEdit->setText(QString::fromStdString(SfxProject()));
    wizard->ApplySfxSettings();
    if (wizard->DestinoEdit) wizard->DestinoEdit->setText(QString::fromStdString(destination));
    wizard->CriarBtnClick(nullptr);
}

void TCommandLineRun::Add() {
    const bool progress = w.Mcxt ? f.ShowCompressProgress : !o.H;
    std::unique_ptr<TPrivateTempFolder> temp;
    std::vector<fs::path> madeFolders;
    const int64_t failuresBefore = f.RunOutcome ? f.RunOutcome->Failures() : 0;
    Guard([&] {
        BeginArchiveVerb(ocCommandLine);
        // A part size that is also the name of a file was most likely meant
        // as one more item: nothing is written on a guess.
        const std::string size = rtl::Trim(Arg(3));
        if (!o.X && !size.empty() && (IsFile(size) || IsFolder(size))) {
            f.ReportRunFailure(rtl::StringReplaceAll(LanguageText(txtArgumentNamesAFile), "%1", "3") + " " + size);
            return;
        }
        if (IsFolder(Arg(1))) {
            f.ReportRunFailure(LanguageText(txtFolderIsNotArchive) + " " + Arg(1));
            return;
        }
        f.ArchiveFileName = Arg(1);
        if (!o.X && !o.Z && !MakeArchiveFolder(Arg(1), madeFolders)) return;
        if (o.X || o.Z) {
            // The archive only feeds the self-extractor: it is built apart.
            temp = std::make_unique<TPrivateTempFolder>(f.TempFolder);
            f.ArchiveFileName = temp->Path() + "/" + rtl::ExtractFileName(Arg(1));
        }

        std::vector<std::string> items;
        if (o.Q) {
            if (!ListThere(Arg(2))) return;
            for (const std::string& line : ReadListFile(Arg(2)))
                if (!rtl::Trim(line).empty()) items.push_back(ListItem(line));
        } else {
            size_t start = 0;
            for (;;) {
                const size_t comma = Arg(2).find(',', start);
                const std::string piece = rtl::Trim(Arg(2).substr(start, comma - start));
                if (!piece.empty()) items.push_back(piece);
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        }
        rtl::TStringList specs;
        for (const std::string& item : items) {
            const std::string probe = rtl::Trim(item);
            const bool folder = IsFolder(probe);
            const bool file = IsFile(probe);
            // A plain path that names nothing is said; masks may match
            // nothing, which the writer finds out.
            if (!folder && !file && !probe.empty() && probe.find_first_of("*?<>|") == std::string::npos) {
                f.ReportRunFailure(LanguageText(txtFileNotFound) + " " + probe);
                continue;
            }
            const bool recursive = o.R || folder;
            std::string spec = item;
            if (folder && (o.Q ? rtl::ExtractFileExt(probe).empty() : !file))
                spec = rtl::ExcludeTrailingPathDelimiter(probe) + "/*";
            if (spec.empty() || (spec[0] != '<' && spec[0] != '>' && spec[0] != '|'))
                spec = (file ? "|" : recursive ? ">" : "<") + spec;
            specs.Add(spec);
        }
        // Every item named something missing: said already, nothing to add.
        if (specs.Count() == 0 && !items.empty()) return;
        f.Quarvo1->FileSpec.Clear();
        for (int k = 0; k < specs.Count(); ++k) f.Quarvo1->FileSpec.Add(specs[k]);

        if (progress) ShowProgressWindow(true, true);
        // Read in 64 bits: parts of 2 GiB and more are sizes people use.
        int64_t split = TextToInt64Def(rtl::Trim(Arg(3)), 0);
        if (split < 0) split = 0;
        f.SfxBuildActive = true;
        Operation(Arg(2), [&] {
            f.AddToZipArchive(&specs, nullptr, true, "000000", o.O ? 0 : 5, split, "", 1, TSwitch::swAdd,
                              TStoredDirNames::sdRelative);
        });
        f.SfxBuildActive = false;

        if (o.X) {
            f.Quarvo1->Tag = ocSfxBuild;
            SetSpec(f.Quarvo1->FileSpec, {"*.*"});
            f.SfxBuildActive = true;
            f.ApplyConfigDefaultsXceed(f.XceedHandle, f.ArchiveFileName);
            BuildSfx(Arg(1));
            f.SfxBuildActive = false;
        }
        if (o.Z) {
            f.Quarvo1->Tag = ocSfxBuild;
            SetListerArchive(f, f.ArchiveFileName, "*.*");
            TWizardHold wizard(&f);
            if (wizard) {
                wizard->ResetWizard();
                if (wizard->DestinoEdit)
                    wizard->DestinoEdit->setText(QString::fromStdString(rtl::ChangeFileExt(Arg(1), ".exe")));
                f.Quarvo1->ReadArchive();
                f.SfxBuildActive = true;
                RunModal(*wizard.get());
                f.SfxBuildActive = false;
            }
        }
    });
    // The clean-up, also after an error.
    f.SfxBuildActive = false;
    temp.reset();
    // Folders made for an archive that did not come about go again (those
    // that stayed empty).
    if (f.RunOutcome && f.RunOutcome->Failures() != failuresBefore)
        for (auto it = madeFolders.rbegin(); it != madeFolders.rend(); ++it) {
            std::error_code ec;
            fs::remove(*it, ec);
        }
    if (o.I) Guard([&] { f.SendArchiveByEmail(f.ArchiveFileName); });
    ShowProgressWindow(false, false);
}

// ---- /S, /W, /WH: backup scripts ----------------------------------------------------------------------

void TCommandLineRun::Scripts() {
    const bool unattended = w.Kind != TCommandVerb::cvScripts;
    PlaySoundResource("INICIO");
    platform::ProcessMessages();
    std::unique_ptr<TFrmScripts> scripts(CreateScriptsWindow(nullptr));
    if (!scripts) {
        // The seam has told the user; an unattended run that cannot run failed.
        f.ExitCode = unattended ? kScriptRunFailed : kExitHandled;
        return;
    }
    TFrmScripts* previous = FrmScripts;
    FrmScripts = scripts.get();
    scripts->StartScript = rtl::UpperCase(rtl::Trim(Arg(1)));
    scripts->Unattended = unattended;
    Guarded([&] { RunModal(*scripts); });
    if (FrmScripts == scripts.get()) FrmScripts = previous;
}

// ---- SFX, SFA, I ------------------------------------------------------------------------------------------

void TCommandLineRun::SfxWizard() {
    Guard([&] {
        BeginArchiveVerb(ocSfxBuild);
        f.ArchiveFileName = Arg(1);
        SetListerArchive(f, Arg(1), "*.*");
        f.ExecutaveisBtnClick();
    });
}

void TCommandLineRun::SfxBuild() {
    Guard([&] {
        BeginArchiveVerb(ocSfxBuild);
        f.ArchiveFileName = Arg(1);
        SetListerArchive(f, Arg(1), "*.*");
        f.SfxBuildActive = true;
        f.ApplyConfigDefaultsXceed(f.XceedHandle, f.ArchiveFileName);
        BuildSfx(Arg(2));
    });
    f.SfxBuildActive = false;
}

void TCommandLineRun::Email() {
    f.SoundsAllowed = false;
    Guard([&] { f.SendArchiveByEmail(Arg(1)); });
}

}  // namespace

void TFormPrincipal::RunCommandLine() {
    if (Arguments.empty()) return;
    if (Arguments.size() == 1) {
        show();
        ArchiveFileName = Arguments[0];
        SetListerArchive(*this, ArchiveFileName, "*");
        ListingMask = "*";
        OpenArchive();
        ShowArchiveComment();
        UpdateCommandsAndTitle();
        return;
    }

    const TCommandWords words = ParseCommandWords(Arguments);
    TCommandLineRun run(*this, words);
    // The run's own outcome: every failure the verb meets, in the engine's
    // events or here, is noted in it and decides the exit code.
    TRunOutcome outcome;
    TRunOutcomeScope scope(RunOutcome, outcome);
    const TArgumentProblem problem = UnusableArgument(words);
    bool scripts = false;
    if (problem.Fault != TArgumentFault::afNone) {
        // Nothing runs on arguments of which one would be dropped or misread.
        const size_t at = (words.Mcxt ? 1 : 0) + problem.Index;
        const std::string value = at < Arguments.size() ? Arguments[at] : std::string();
        const int text = problem.Fault == TArgumentFault::afTooMany ? txtArgumentNotUsed : txtArgumentNotANumber;
        ReportRunFailure(rtl::StringReplaceAll(LanguageText(text), "%1", std::to_string(problem.Index)) + " " + value);
    } else {
        switch (words.Kind) {
        case TCommandVerb::cvNone:
            // More than fifty arguments.
            ReportRunFailure(LanguageText(txtTooManyArguments));
            break;
        case TCommandVerb::cvUninstall:
            Guarded([&] {
                if (!UninstallProgram(Arguments)) NoteRunFailure();
            });
            break;
        case TCommandVerb::cvScripts:
        case TCommandVerb::cvScriptRun:
        case TCommandVerb::cvScriptRunHidden:
            scripts = true;
            run.Scripts();
            break;
        case TCommandVerb::cvExtract: run.Extract(); break;
        case TCommandVerb::cvNewArchive: run.NewArchive(); break;
        case TCommandVerb::cvAdd: run.Add(); break;
        case TCommandVerb::cvSfxWizard: run.SfxWizard(); break;
        case TCommandVerb::cvSfxBuild: run.SfxBuild(); break;
        case TCommandVerb::cvEmail: run.Email(); break;
        case TCommandVerb::cvUnknown: {
            // Said and ended: a process nobody sees must not wait to be killed.
            std::string line;
            for (const std::string& a : Arguments) line += (line.empty() ? "" : " ") + a;
            ReportRunFailure(LanguageText(txtUnknownCommand) + "\r" + line);
            break;
        }
        }
    }
    // A script run's code is the one its runner left (168, 169, or 167 for
    // an attended run).
    if (!scripts) ExitCode = outcome.ExitCode();
    Quarvo1->Tag = ocInteractive;
    close();
    QCoreApplication::quit();
}

void TFormPrincipal::ExecutaveisBtnClick() {
    if (!TypeAllowsExtract(CurrentArchiveType())) {
        ShowMessageBox(LanguageText(txtOpenArchiveForSfx), TMessageBoxKind::mbkInformation, kOkButton);
        return;
    }
    Guarded([&] {
        Quarvo1->Tag = ocSfxBuild;
        SoundsAllowed = false;
        TWizardHold wizard(this);
        if (!wizard) return;
        wizard->ResetWizard();
        SetListerArchive(*this, ArchiveFileName, "*.*");
        Quarvo1->ReadArchive();
        SfxBuildActive = true;
        RunModal(*wizard.get());
    });
    SfxBuildActive = false;
    Quarvo1->Tag = ocInteractive;
    CloseListing();
}

}  // namespace vornix

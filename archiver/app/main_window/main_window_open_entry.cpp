// Opening an archive entry: extracted into a temporary folder and handed to
// the desktop's application for its type or to the configured viewer (an
// entry is never run), open-with, install, and adding an edited entry back.
#include <sys/stat.h>

#include <QAction>
#include <QMimeDatabase>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "archiver/app/dialogs/file_dialog.h"
#include "archiver/app/dialogs/open_with_dialog.h"
#include "archiver/app/language_texts.h"
#include "archiver/app/main_window/main_window.h"
#include "ui/message_box.h"
#include "ui/run_modal.h"
#include "ui/sounds.h"
#include "archiver/app/text_ids.h"
#include "archiver/app/watcher/espiao.h"
#include "platform/process.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

namespace fs = std::filesystem;

// MIME types whose files would run something when the desktop "opens"
// them: programs, libraries, scripts, launchers and installers. Subtypes
// count too (QMimeType::inherits).
constexpr const char* kProgramTypes[] = {
    "application/x-executable",
    "application/x-pie-executable",
    "application/x-sharedlib",
    "application/x-object",
    "application/x-core",
    "application/x-shellscript",
    "application/x-csh",
    "application/x-perl",
    "text/x-python",
    "text/x-python3",
    "application/x-python-bytecode",
    "application/x-ruby",
    "application/x-php",
    "text/x-tcl",
    "application/x-awk",
    "application/javascript",
    "text/javascript",
    "application/x-desktop",
    "application/x-ms-dos-executable",
    "application/x-msdownload",
    "application/vnd.microsoft.portable-executable",
    "application/x-msi",
    "application/x-ms-shortcut",
    "application/x-bat",
    "application/x-java-archive",
    "application/x-java",
    "application/x-appimage",
    "application/vnd.appimage",
    "application/vnd.flatpak",
    "application/vnd.flatpak.ref",
    "application/x-executable-script",
};

// Whether handing the file to the desktop could run it: an execute bit, a
// program or script by its first bytes, or a program type.
bool IsProgramFile(const std::string& file, const QMimeType& type) {
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))) return true;
    if (FILE* f = std::fopen(file.c_str(), "rb")) {
        char head[4] = {};
        const size_t n = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
        if (n >= 2 && head[0] == '#' && head[1] == '!') return true;
        if (n >= 2 && head[0] == 'M' && head[1] == 'Z') return true;
        if (n == 4 && head[0] == '\x7f' && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') return true;
    }
    for (const char* name : kProgramTypes)
        if (type.inherits(QString::fromLatin1(name))) return true;
    return false;
}

// The desktop file of the default application for a MIME type, as
// `xdg-mime query default` names it ("" when none or no xdg-mime).
std::string DefaultApplicationOf(const std::string& mimeType) {
    if (mimeType.empty()) return {};
    QProcess query;
    query.setProcessChannelMode(QProcess::SeparateChannels);
    query.setStandardInputFile(QProcess::nullDevice());
    query.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("default"), QString::fromStdString(mimeType)});
    if (!query.waitForStarted(10000)) return {};
    if (!query.waitForFinished(15000)) {
        query.kill();
        query.waitForFinished(2000);
        return {};
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return {};
    const QString out = QString::fromLocal8Bit(query.readAllStandardOutput());
    return out.section(QLatin1Char('\n'), 0, 0).trimmed().toStdString();
}

// Starts a program with its argument vector (never through a shell) without
// waiting for it; true when it started.
bool StartProgram(const std::vector<std::string>& argv, const std::string& directory) {
    if (argv.empty() || argv[0].empty()) return false;
    pid_t pid = 0;
    if (platform::SpawnProcess(argv, directory, pid) != 0 || pid <= 0) return false;
    platform::ReapInBackground(pid);
    return true;
}

std::string FolderOf(const std::string& file) { return fs::path(file).parent_path().string(); }

bool IsInstallName(const std::string& name) {
    const std::string upper = rtl::UpperCase(rtl::ExtractFileName(name));
    return upper == "INSTALL.EXE" || upper == "SETUP.EXE" || upper == "INSTALA.EXE";
}

bool SameArchive(const std::string& a, const std::string& b) {
    return rtl::UpperCase(rtl::Trim(a)) == rtl::UpperCase(rtl::Trim(b));
}

}  // namespace

void TFormPrincipal::ConnectEntryCommands() {
    auto view = [this] {
        PlaySoundResource("CLICK");
        OpenSelectedEntry(false);
    };
    for (const char* name : {"mnuVisualizar1", "Abrir1"})
        if (QAction* a = Action(name)) connect(a, &QAction::triggered, this, view);
    connect(cxGridTV, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) { OpenSelectedEntry(false); });
    if (QAction* a = Action("Abrircom1")) connect(a, &QAction::triggered, this, [this] { Abrircom1Click(); });
    for (const char* name : {"InstalarBtn", "BtnInstalar"})
        if (QAction* a = Action(name)) connect(a, &QAction::triggered, this, [this] { InstalarBtnClick(); });
    if (Espiao1)
        Espiao1->ArquivoModificado = [this](QObject*, const std::string& file, int32_t date) {
            Espiao1ArquivoModificado(nullptr, file, date);
        };
}

bool TFormPrincipal::ExtractSelectedEntry(bool AllEntries, bool InstallNames, std::string& File) {
    File.clear();
    if (!ListingTable) return false;
    const std::vector<int> selected = CollectSelectedRecords();
    if (selected.size() != 1) return false;
    const TListingRow& row = ListingTable->Rows[size_t(selected.front())];
    if (row.Arquivo == ".." || row.Arquivo == "..+") return false;
    const std::string name = EntryNameOfRecord(selected.front());
    // A folder entry is no file to open.
    if (name.empty() || name.back() == '/' || name.back() == '\\') return false;

    rtl::TStringList list;
    list.Add(AllEntries || (InstallNames && IsInstallName(name)) ? std::string("*.*") : EntrySpecOfName(name));
    if (Espiao1) Espiao1->Password.clear();
    std::string folder;
    ExtractArchive(list, "", true, folder, 5);
    if (folder.empty()) return false;
    OpenedEntryFolder = folder;

    // The file must lie inside the folder it was extracted into, whatever
    // the stored name says.
    const fs::path base = fs::path(folder).lexically_normal();
    std::string relative = name;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    fs::path file = (base / fs::path(relative)).lexically_normal();
    std::string baseText = base.string();
    if (baseText.empty() || baseText.back() != '/') baseText += '/';
    const std::string fileText = file.string();
    if (fileText.size() <= baseText.size() || fileText.compare(0, baseText.size(), baseText) != 0) return false;
    File = fileText;
    // A tar found inside a gzip file was kept with ".TAR" added to its name.
    std::error_code ec;
    if (NestedTarPending && fs::is_regular_file(File + ".TAR", ec)) File += ".TAR";
    if (!fs::is_regular_file(File, ec)) {
        File.clear();
        return false;
    }
    return true;
}

void TFormPrincipal::OpenExtractedFile(const std::string& File) {
    const std::string directory = FolderOf(File);
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(File));
    // A file that could run something is only ever shown, never opened.
    if (!IsProgramFile(File, type)) {
        if (!DefaultApplicationOf(type.name().toStdString()).empty() && StartProgram({"xdg-open", File}, directory))
            return;
    }
    const std::string viewer = rtl::Trim(ViewerProgram);
    if (!viewer.empty() && StartProgram({viewer, File}, directory)) return;
    ShowMessageBox(LanguageText(txtCannotViewFile), TMessageBoxKind::mbkError, kOkButton);
}

void TFormPrincipal::WatchOpenedEntry(const std::string& File) {
    const TArcType type = CurrentArchiveType();
    if (!Espiao1 || type == TArcType::atCab || !CanCompressArcType(type)) return;
    // Records of other archives' entries whose watches ended (a close stops
    // them all) are dropped with their passwords; a report of this archive
    // that waits for an operation keeps its record.
    std::vector<std::string> watched;
    for (const auto& w : Espiao1->Threads()) watched.push_back(w->FileName);
    OpenedEntries.erase(std::remove_if(OpenedEntries.begin(), OpenedEntries.end(),
                                       [&](const TOpenedEntry& e) {
                                           const bool ended =
                                               std::find(watched.begin(), watched.end(), e.File) == watched.end();
                                           return e.File == File || (ended && !SameArchive(e.Archive, ArchiveFileName));
                                       }),
                        OpenedEntries.end());
    OpenedEntries.push_back({File, OpenedEntryFolder, ArchiveFileName, Espiao1->Password});
    struct stat st {};
    const int32_t date = ::stat(File.c_str(), &st) == 0 ? int32_t(st.st_mtime) : 0;
    Espiao1->Watch(File, date);
}

void TFormPrincipal::OpenSelectedEntry(bool InstallMode) {
    std::string file;
    if (!ExtractSelectedEntry(InstallMode, true, file)) return;
    OpenExtractedFile(file);
    WatchOpenedEntry(file);
}

void TFormPrincipal::Abrircom1Click() {
    PlaySoundResource("CLICK");
    std::string file;
    if (!ExtractSelectedEntry(false, false, file)) return;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(file));
    TFrmAbrirCom chooser(file, ApplicationsForMimeType(type.name().toStdString()), this);
    if (RunModal(chooser) != mrOk) return;
    const int row = chooser.ChosenRow();
    std::vector<std::string> argv;
    if (row >= 0 && row < chooser.OtherProgramRow()) {
        if (!OpenWithArgv(chooser.Applications[size_t(row)], file, argv)) argv.clear();
    } else if (row == chooser.OtherProgramRow()) {
        std::string program;
        ShowFileDialog(false, "", LanguageText(kTxtOpenWithPickProgram), program, 1, "/usr/bin", LanguageText(txtAllFilesFilter));
        if (program.empty()) return;
        argv = {program, file};
    } else {
        return;
    }
    if (!StartProgram(argv, FolderOf(file))) {
        ShowMessageBox(LanguageText(kTxtOpenWithStartFailed), TMessageBoxKind::mbkError, kOkButton);
        return;
    }
    WatchOpenedEntry(file);
}

void TFormPrincipal::InstalarBtnClick() {
    PlaySoundResource("CLICK");
    if (!TypeAllowsExtract(CurrentArchiveType())) {
        ShowMessageBox(LanguageText(txtOpenArchiveFirst), TMessageBoxKind::mbkInformation, kOkButton);
        return;
    }
    if (CollectSelectedRecords().size() == 1)
        OpenSelectedEntry(true);
    else
        ShowMessageBox(LanguageText(txtSelectFileToInstall), TMessageBoxKind::mbkInformation, kOkButton);
}

void TFormPrincipal::Espiao1ArquivoModificado(rtl::TObject*, const std::string& FileName, int64_t FileTime) {
    std::error_code ec;
    if (!fs::is_regular_file(FileName, ec)) {
        // Gone for now (an editor may save by replacing the file): watched
        // again, and the next report looks once more.
        if (Espiao1) Espiao1->Watch(FileName, int32_t(FileTime));
        return;
    }
    auto record = std::find_if(OpenedEntries.begin(), OpenedEntries.end(),
                               [&](const TOpenedEntry& e) { return e.File == FileName; });
    TOpenedEntry entry;
    if (record != OpenedEntries.end()) {
        entry = *record;
    } else {
        entry = {FileName, OpenedEntryFolder, ArchiveFileName, Espiao1 ? Espiao1->Password : std::string()};
    }
    // An entry of an archive that is no longer the open one is not added to
    // the one that is.
    if (!SameArchive(entry.Archive, ArchiveFileName) || rtl::Trim(ArchiveFileName).empty()) {
        if (record != OpenedEntries.end()) OpenedEntries.erase(record);
        return;
    }
    // Another operation runs (the report came while it pumped events): the
    // question waits for it, or the add would be refused unseen.
    if (OperationRunning() || UpdatingFromWatcher || AskingAboutChange) {
        QTimer::singleShot(TEspiao::kPollIntervalMs, this, [this, FileName, FileTime] {
            try {
                Espiao1ArquivoModificado(nullptr, FileName, FileTime);
            } catch (...) {
                // The engine has reported its error; nothing may cross the event loop.
            }
        });
        return;
    }
    if (record != OpenedEntries.end()) OpenedEntries.erase(record);

    const std::string question = LanguageText(txtFileWord) + " " + rtl::ExtractFileName(FileName) + " " + LanguageText(txtChangedUpdateQuestion);
    AskingAboutChange = true;
    int answer = mrNo;
    try {
        answer = ShowMessageBox(question, TMessageBoxKind::mbkQuestion, kYesNoButtons);
    } catch (...) {
        AskingAboutChange = false;
        throw;
    }
    AskingAboutChange = false;
    if (answer != mrYes) return;

    const std::string previousFolder = OpenedEntryFolder;
    auto finish = [&] {
        UpdatingFromWatcher = false;
        OpenedEntryFolder = previousFolder;
        ListingMask = "*";
        OpenArchive();
    };
    UpdatingFromWatcher = true;
    // The stored name is the file's path below the folder it was opened into.
    OpenedEntryFolder = entry.Folder;
    try {
        rtl::TStringList files;
        files.Add("|" + FileName);
        // The user has just said to update the archive with this file: the
        // entry it came from is replaced without a second question.
        AddToArchive(files, false, false, "000000", 5, 0, entry.Password, TSwitch::swAdd, TStoredDirNames::sdAbsolute,
                     false);
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

}  // namespace vornix

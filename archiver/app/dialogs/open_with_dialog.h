#pragma once
// TFrmAbrirCom: the open-with chooser of the main window. It lists the
// desktop applications whose desktop entries say they open the file's MIME
// type (or a type it derives from) and, last, "Other program…", with which
// the user picks any program file. The chooser only chooses; the caller
// starts the program.
#include <QDialog>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace vornix {

// One application the chooser offers, from its desktop entry.
struct TOpenWithApplication {
    std::string Id;           // desktop-file id, e.g. "org.gnome.TextEditor.desktop"
    std::string Name;         // in the program's language when the entry has it
    std::string Icon;         // theme name or absolute path ("" for none)
    std::string Exec;         // unescaped Exec value
    std::string DesktopFile;  // the entry's path (%k)
};

// The applications of the XDG folders registered for MimeType: those that
// name the type itself (or one of its aliases) first, then those that name a
// type it derives from; each group sorted by name, each application once.
// Entries meant for a terminal (Terminal=true) are left out: nothing here
// starts a terminal for them.
std::vector<TOpenWithApplication> ApplicationsForMimeType(const std::string& MimeType);

// The argument vector that starts App on File: its Exec with the field
// codes expanded (%f and %F the file, %u and %U its file:// URL, %i the
// icon, %c the name, %k the entry's path). When Exec names neither files
// nor URLs the file is appended, since the user chose the application to
// open it. False when Exec cannot be parsed or expands to nothing.
bool OpenWithArgv(const TOpenWithApplication& App, const std::string& File, std::vector<std::string>& Argv);

class TFrmAbrirCom : public QDialog {
    Q_OBJECT

public:
    TFrmAbrirCom(const std::string& FileName, std::vector<TOpenWithApplication> Apps, QWidget* parent = nullptr);
    ~TFrmAbrirCom() override;

    QLabel* EscolhaLbl;        // "Choose the program to open this file:"
    QLabel* ArquivoLbl;        // the file's name
    QListWidget* ProgramasLb;  // one row per application, then "Other program…"
    QPushButton* OkBtn;
    QPushButton* CancelBtn;

    const std::vector<TOpenWithApplication> Applications;
    // The row of "Other program…".
    int OtherProgramRow() const { return int(Applications.size()); }
    // The row chosen: an index of Applications, OtherProgramRow(), or -1.
    int ChosenRow() const;

    // OK needs a chosen row. Plays "BEEP" for OK, "CLICK" otherwise.
    void done(int result) override;
    void reject() override { done(2); }
};

}  // namespace vornix

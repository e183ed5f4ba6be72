/*
 * Finds the installed applications that can open a MIME type, shows them in a list and turns the
 * chosen one into an argument vector. ApplicationsForMimeType ranks and sorts the candidates, the
 * form shows them in that order, and OpenWithArgv expands the Exec value of one of them for a
 * given file. Row numbers are indexes into Applications, with one extra row at the end, so the
 * list must keep the vector's order. Nothing is started here.
 */
#include "archiver/app/dialogs/open_with_dialog.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMimeDatabase>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <algorithm>
#include <map>
#include <set>

#include "archiver/app/form_routines.h"
#include "archiver/app/language_texts.h"
#include "ui/sounds.h"
#include "archiver/app/text_ids.h"
#include "ui/translate_form.h"
#include "archiver/app/vornix_settings.h"
#include "platform/desktop_entry.h"

namespace vornix {

namespace {

// The locale whose names the chooser shows: the program's language, not the
// desktop's.
std::string ProgramLocale() {
    // A null FormPrincipal gives "en_US", as does a base other than kPortugueseBase.
    return FormPrincipal && FormPrincipal->LanguageBase == kPortugueseBase ? "pt_BR" : "en_US";
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Builds a map from type name to rank, gives each installed entry the best rank among the types it
// lists, drops those without a match and sorts the rest.
std::vector<TOpenWithApplication> ApplicationsForMimeType(const std::string& MimeType) {
    QMimeDatabase db;
    const QMimeType type = db.mimeTypeForName(Q(MimeType));
    // Rank 0: the type itself; 1: a type it derives from.
    std::map<std::string, int> wanted;
    // Entered before the lookup, so a type unknown to the MIME database still matches entries that
    // list exactly this string.
    wanted[MimeType] = 0;
    if (type.isValid()) {
        wanted[type.name().toStdString()] = 0;
        for (const QString& a : type.aliases()) wanted[a.toStdString()] = 0;
        // emplace leaves an existing key alone, so a name already held at rank 0 is not demoted to
        // 1.
        for (const QString& parent : type.allAncestors()) wanted.emplace(parent.toStdString(), 1);
    }
    const std::string locale = ProgramLocale();
    struct Ranked {
        int rank;
        std::string sortKey;
        TOpenWithApplication app;
    };
    std::vector<Ranked> found;
    for (const platform::InstalledApplication& installed : platform::InstalledApplications()) {
        const platform::DesktopEntry& e = installed.entry;
        const std::string group = platform::kDesktopEntryGroup;
        if (e.Get(group, "Terminal") == "true") continue;
        // 2 means no match so far. An entry that lists both an ancestor (1) and the type itself
        // (0) ends with min(1, 0) = 0 and appears once, in the first group.
        int best = 2;
        for (const std::string& listed : platform::SplitDesktopList(e.Get(group, "MimeType"))) {
            auto it = wanted.find(listed);
            if (it == wanted.end()) {
                // An entry may name an alias of the type.
                const QMimeType named = db.mimeTypeForName(Q(listed));
                if (named.isValid()) it = wanted.find(named.name().toStdString());
            }
            if (it != wanted.end()) best = std::min(best, it->second);
        }
        if (best > 1) continue;
        TOpenWithApplication app;
        app.Id = installed.id;
        app.Name = platform::LocalizedValue(e, group, "Name", locale);
        if (app.Name.empty()) app.Name = installed.id;
        app.Icon = platform::LocalizedValue(e, group, "Icon", locale);
        app.Exec = e.Get(group, "Exec");
        app.DesktopFile = installed.path;
        // The braces evaluate from left to right, so the sort key is taken from app.Name before
        // app is moved away.
        found.push_back({best, QString::fromStdString(app.Name).toLower().toStdString(), std::move(app)});
    }
    // Rank decides first, then the lowercase name; entries equal in both keep the order in which
    // they were enumerated.
    std::stable_sort(found.begin(), found.end(), [](const Ranked& a, const Ranked& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.sortKey < b.sortKey;
    });
    std::vector<TOpenWithApplication> out;
    for (Ranked& r : found) out.push_back(std::move(r.app));
    return out;
}

// Expands Exec with the file offered both as a path and as a URL, then checks whether either form
// arrived in the arguments. On failure Argv is left empty, so no partial command reaches the
// caller.
bool OpenWithArgv(const TOpenWithApplication& App, const std::string& File, std::vector<std::string>& Argv) {
    Argv.clear();
    platform::ExecContext context;
    context.files = {File};
    context.urls = {QUrl::fromLocalFile(Q(File)).toString(QUrl::FullyEncoded).toStdString()};
    context.icon = App.Icon;
    context.name = App.Name;
    context.location = App.DesktopFile;
    if (!platform::ExpandExec(App.Exec, context, Argv) || Argv.empty()) {
        Argv.clear();
        return false;
    }
    // Argv[0] is the program, so the search starts at 1. It looks for substrings, so an argument
    // such as "--file=/tmp/a.txt" counts and the file is not added a second time.
    bool namesFile = false;
    for (size_t i = 1; i < Argv.size(); ++i)
        if (Argv[i].find(File) != std::string::npos || Argv[i].find(context.urls.front()) != std::string::npos)
            namesFile = true;
    if (!namesFile) Argv.push_back(File);
    return true;
}

// Takes over the application list, builds and translates the widgets, and only then adds the rows,
// one per application in vector order plus the final one.
TFrmAbrirCom::TFrmAbrirCom(const std::string& FileName, std::vector<TOpenWithApplication> Apps, QWidget* parent)
    : QDialog(parent), Applications(std::move(Apps)) {
    setObjectName("FrmAbrirCom");
    setWindowTitle("731");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    EscolhaLbl = new QLabel(Q(std::to_string(kTxtOpenWithChoose)), this);
    EscolhaLbl->setObjectName("EscolhaLbl");
    EscolhaLbl->setProperty("Tag", int(kTxtOpenWithChoose));
    ArquivoLbl = new QLabel(this);
    ArquivoLbl->setObjectName("ArquivoLbl");
    ArquivoLbl->setProperty("Tag", -1);
    ArquivoLbl->setText(QFileInfo(Q(FileName)).fileName());
    QFont bold = ArquivoLbl->font();
    bold.setBold(true);
    ArquivoLbl->setFont(bold);
    // A file name may contain markup characters; as plain text, "<b>x.txt" is shown literally
    // instead of being rendered.
    ArquivoLbl->setTextFormat(Qt::PlainText);
    ProgramasLb = new QListWidget(this);
    ProgramasLb->setObjectName("ProgramasLb");
    ProgramasLb->setSelectionMode(QAbstractItemView::SingleSelection);
    ProgramasLb->setIconSize(QSize(24, 24));
    OkBtn = new QPushButton("187", this);
    OkBtn->setObjectName("OkBtn");
    OkBtn->setProperty("Tag", 187);
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton("121", this);
    CancelBtn->setObjectName("CancelBtn");
    CancelBtn->setProperty("Tag", 121);
    CancelBtn->setAutoDefault(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(EscolhaLbl, 0, 0, 1, 3);
    grid->addWidget(ArquivoLbl, 1, 0, 1, 3);
    grid->addWidget(ProgramasLb, 2, 0, 1, 3);
    grid->setColumnStretch(0, 1);
    grid->addWidget(OkBtn, 3, 1);
    grid->addWidget(CancelBtn, 3, 2);

    connect(OkBtn, &QPushButton::clicked, this, [this] { done(1); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(2); });
    connect(ProgramasLb, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { done(1); });
    // Connected before the rows exist, so the setCurrentRow(0) below also passes through here.
    connect(ProgramasLb, &QListWidget::currentRowChanged, this, [this](int row) { OkBtn->setEnabled(row >= 0); });

    TranslateForm(this);
    // The rows are filled after the translation: names are no text ids.
    // Without an icon theme (or an icon in it) the style's pictures stand in.
    QIcon fallback = QIcon::fromTheme("application-x-executable");
    if (fallback.isNull()) fallback = style()->standardIcon(QStyle::SP_FileIcon);
    for (const TOpenWithApplication& app : Applications) {
        QIcon icon;
        if (!app.Icon.empty()) {
            const QString name = Q(app.Icon);
            // An absolute path is loaded as a picture file; other names are looked up in the icon
            // theme.
            icon = QFileInfo(name).isAbsolute() ? QIcon(name) : QIcon::fromTheme(name);
        }
        if (icon.isNull()) icon = fallback;
        // Constructing the item with the list as parent appends it and hands over ownership, so no
        // delete is needed.
        auto* item = new QListWidgetItem(icon, Q(app.Name), ProgramasLb);
        item->setToolTip(Q(app.Id));
    }
    QIcon other = QIcon::fromTheme("document-open");
    if (other.isNull()) other = style()->standardIcon(QStyle::SP_DialogOpenButton);
    new QListWidgetItem(other, Q(LanguageText(kTxtOpenWithOther)), ProgramasLb);
    // Row 0 exists even for an empty application list: it is then the "Other program…" row,
    // otherwise the best-ranked application.
    ProgramasLb->setCurrentRow(0);
    FixFormScaling(*this);
    resize(420, 360);
}

TFrmAbrirCom::~TFrmAbrirCom() = default;

// With three applications, rows 0 to 2 are indexes of Applications and 3 is OtherProgramRow(); no
// current row gives -1.
int TFrmAbrirCom::ChosenRow() const {
    const int row = ProgramasLb->currentRow();
    return row >= 0 && row <= OtherProgramRow() ? row : -1;
}

void TFrmAbrirCom::done(int result) {
    // The double click calls done(1) without going through OkBtn, so the button's disabled state
    // alone would not enforce a choice. Returning here keeps the form open and silent.
    if (result == 1 && ChosenRow() < 0) return;
    PlaySoundResource(result == 1 ? "BEEP" : "CLICK");
    QDialog::done(result);
}

}  // namespace vornix

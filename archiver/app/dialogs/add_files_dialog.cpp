/*
 * Lets the user pick files and folders, with masks, for an archive and choose its format, method,
 * split size, attributes and encryption. The picked rows live in AdicionadosLb, with their texts
 * repeated in AddedPaths to refuse duplicates and their counts in ItemTotals by row number, so the
 * three must change together. OK turns the rows into FileSpecs lines and ends with result 1;
 * Cancel and Esc end with 2, which also stops a running count. Format changes go through
 * ApplyFormat, which needs the matching radio button checked first. The short form swaps the
 * picking parts for a destination line.
 */
#include "archiver/app/dialogs/add_files_dialog.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <cstring>

#include "archiver/app/dialogs/file_dialog.h"
#include "archiver/app/dialogs/mask_dialog.h"
#include "archiver/app/dialogs/password_dialog.h"
#include "archiver/app/dialogs/shell_pictures.h"
#include "archiver/app/dialogs/size_dialog.h"
#include "ui/form_placement.h"
#include "archiver/app/form_routines.h"
#include "archiver/app/language_texts.h"
#include "ui/message_box.h"
#include "archiver/app/dialogs/prompt_pictures.h"
#include "ui/run_modal.h"
#include "archiver/app/shell/shell_widgets.h"
#include "archiver/app/shell_routines.h"
#include "ui/sounds.h"
#include "archiver/app/text_ids.h"
#include "archiver/app/text_routines.h"
#include "ui/translate_form.h"
#include "archiver/app/vornix_settings.h"
#include "ui/check_list_box.h"
#include "archiver/engine/scan/file_scan.h"
#include "platform/ini_file.h"
#include "platform/volumes.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

// Settings section for the width of the shell list: the constructor reads it and FormClose writes
// it, so both must use the same name.
const char* const kForm = "Form Adicionar";

// Qt holds text as UTF-16 and the rest of the dialog as UTF-8 in std::string; Q and Utf8 are the
// two directions of that border.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string Utf8(const QString& s) { return s.toStdString(); }

// Gives a new widget its object name and, when tag is not 0, a "Tag" property, then hands the
// widget back so that creation and naming fit in one expression. Where a caption is written as a
// number, the tag beside it is that same number. CriptoZipRbClick tells its buttons apart by these
// object names, so they are more than labels.
template <class W>
W* Named(W* w, const char* name, int tag) {
    w->setObjectName(name);
    if (tag) w->setProperty("Tag", tag);
    return w;
}

// Our star: five points, gold when lit, pale gray when dim.
QPixmap StarPicture(bool lit, int size) {
    // Ten corners lie on two circles around the middle, outer for even k and inner for odd k, 36
    // degrees apart. The angle starts at -90 degrees because y grows downwards, so the first point
    // is at the top: for size 18 the middle is 9, the outer radius 8.64, and corner 0 lies at (9,
    // 0.36).
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const double c = size / 2.0, outer = size * 0.48, inner = size * 0.2;
    for (int k = 0; k < 10; ++k) {
        const double r = k % 2 ? inner : outer;
        const double a = -M_PI / 2 + k * M_PI / 5;
        const QPointF pt(c + r * std::cos(a), c + r * std::sin(a));
        if (k == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    path.closeSubpath();
    p.setPen(QPen(lit ? QColor(176, 120, 0) : QColor(170, 170, 170), 1));
    p.setBrush(lit ? QColor(255, 200, 30) : QColor(225, 225, 225));
    p.drawPath(path);
    return pm;
}

// The folder part with its trailing separator, and the file-name part.
std::string FolderPart(const std::string& path) { return rtl::ExtractFilePath(path); }
std::string NamePart(const std::string& path) { return rtl::ExtractFileName(path); }

// One cipher's row in the ratings: stars from 0 to 5 and text ids for compatibility and for
// security. ApplyCipherRating indexes the table with the number of the TAddCipher value, so the
// rows must stay in the order of that enum, and a new cipher needs a row of its own.
struct CipherRating {
    int compStars, compText, segStars, segText;
    const char* explanation;  // empty: text 902
};

// Traditional encryption with chosen seed keys is the same weak cipher as
// plain Zip 2.0, so it is rated as low for security.
constexpr CipherRating kRatings[] = {
    {5, 896, 1, 894, ""},
    {3, 895, 2, 895, "Vornix 9.0 e WinZip 9.0"},
    {3, 895, 3, 895, "Vornix 9.0 e WinZip 9.0"},
    {3, 895, 4, 896, "Vornix 9.0 e WinZip 9.0"},
    {1, 894, 1, 894, "Vornix 9.0"},
};

// A split set is written onto hard disks only: on a removable disk the
// writer spans disks instead.
bool OnRemovableDrive(const std::string& path) {
    // A path without a folder, a failed query and an exception all answer false, so an unknown
    // drive leaves the split controls usable instead of stopping the dialog.
    std::string folder = rtl::ExtractFileDir(path);
    if (folder.empty()) return false;
    platform::VolumeInfo info;
    try {
        if (!platform::CurrentVolumeService().Query(folder, info)) return false;
    } catch (...) {
        return false;
    }
    return info.type == platform::DriveType::Removable;
}

// The result is used as an index into the four levels that ApplyFormat lists, so a stored value
// outside 0 to 3 is clamped: 7 becomes 3. Without a main form the answer is 1, the fast level.
int DefaultLevelSetting() {
    if (!FormPrincipal) return 1;
    return int(std::clamp<int64_t>(FormPrincipal->DefaultLevel, 0, 3));
}

}  // namespace

// Each extension carries its leading dot, as ChangeFileExt and the plain joining in
// ArchiveNameForFormat expect. The switch has no default, so the return after it serves just
// values outside the enum.
std::string AddFormatExtension(TAddFormat format) {
    switch (format) {
    case TAddFormat::afZip: return ".zip";
    case TAddFormat::afLha: return ".lha";
    case TAddFormat::afBh: return ".bh";
    case TAddFormat::afCab: return ".cab";
    case TAddFormat::afJar: return ".jar";
    case TAddFormat::afGz: return ".gz";
    case TAddFormat::afTar: return ".tar";
    }
    return ".zip";
}

namespace {

// The name without ".tar.gz" or ".tgz" when it ends so (any case).
bool EndsAsTarGzip(const std::string& path, size_t& stem) {
    // stem is measured on the upper-cased copy but used to cut the original path, which works as
    // long as upper-casing keeps the byte length. "/tmp/a.tar.gz" has 13 bytes and the ending 7,
    // so stem is 6 and the cut gives "/tmp/a".
    const std::string upper = rtl::UpperCase(path);
    for (const char* ending : {".TAR.GZ", ".TGZ"}) {
        const size_t n = std::strlen(ending);
        // Something must stand before the ending, and it may not be a slash: a file called just
        // ".tgz" has no stem to build another name from. On a false answer stem keeps the value
        // the caller gave it.
        if (upper.size() > n && upper.compare(upper.size() - n, n, ending) == 0 && upper[upper.size() - n - 1] != '/') {
            stem = upper.size() - n;
            return true;
        }
    }
    return false;
}

}  // namespace

// Reads the format from the ending of a name, in any case. tarGzip is set on each call, but format
// is written only when the answer is true, so a caller's own default survives an unknown ending.
bool FormatOfArchiveName(const std::string& path, TAddFormat& format, bool& tarGzip) {
    size_t stem = 0;
    // The double ending has to be tested before the plain extension: ExtractFileExt sees just
    // ".gz" in "a.tar.gz", and the name would be taken for a single gz file instead of a tar.
    tarGzip = EndsAsTarGzip(path, stem);
    if (tarGzip) {
        format = TAddFormat::afTar;
        return true;
    }
    const std::string ext = rtl::UpperCase(rtl::ExtractFileExt(path));
    // Several endings may lead to one format, as .lha and .lzh do. The reverse way,
    // AddFormatExtension, knows one ending per format, so a .lzh name is kept only where the code
    // leaves the name alone.
    static const std::pair<const char*, TAddFormat> kExtensions[] = {
        {".ZIP", TAddFormat::afZip}, {".LHA", TAddFormat::afLha}, {".LZH", TAddFormat::afLha},
        {".BH", TAddFormat::afBh},   {".CAB", TAddFormat::afCab}, {".JAR", TAddFormat::afJar},
        {".GZ", TAddFormat::afGz},   {".TAR", TAddFormat::afTar},
    };
    for (const auto& [e, f] : kExtensions)
        if (ext == e) {
            format = f;
            return true;
        }
    return false;
}

// Gives the path the ending that suits a format. With format tar and tarGzip false, "x.tar.gz"
// becomes "x.tar"; with zip it becomes "x.zip", not "x.tar.zip", since the double ending is cut
// off whole. An unknown ending is replaced like a known one.
std::string ArchiveNameForFormat(const std::string& path, TAddFormat format, bool tarGzip) {
    TAddFormat named = TAddFormat::afZip;
    bool namedTarGzip = false;
    const bool known = FormatOfArchiveName(path, named, namedTarGzip);
    // The gzip wish has a meaning for tar alone. Clearing it for the other formats keeps the
    // comparison below from failing on a name that already fits.
    tarGzip = tarGzip && format == TAddFormat::afTar;
    // A name that already says the right format is returned untouched, which keeps other spellings
    // alive: "x.lzh" stays for lha, and "x.tgz" stays for a gzipped tar.
    if (known && named == format && namedTarGzip == tarGzip) return path;
    size_t stem = 0;
    const std::string base = EndsAsTarGzip(path, stem) ? path.substr(0, stem) : rtl::ChangeFileExt(path, "");
    return base + (tarGzip ? ".tar.gz" : AddFormatExtension(format));
}

std::string FileSpecLineOf(const std::string& itemText, int state) {
    std::string text = rtl::Trim(itemText);
    const char prefix = state == 2 ? '|' : state == 1 ? '>' : '<';
    const std::string name = NamePart(text);
    // An empty name and "*.*" both mean everything in the folder and are written as a plain "*".
    // Narrower masks such as "*.txt" pass unchanged.
    if (name.empty() || name == "*.*") text = rtl::IncludeTrailingPathDelimiter(FolderPart(text)) + "*";
    return std::string(1, prefix) + text;
}

// Builds all widgets first, then connects the handlers, then sets texts, sizes and starting
// values. That order matters: TranslateForm and ApplyFormat work on widgets that must already
// exist. Captions and tool tips written as numbers are text ids that wait for the translation.
TfrmAddFiles::TfrmAddFiles(QWidget* parent)
    : QDialog(parent), SeedKey1(kInitialSeedKey1), SeedKey2(kInitialSeedKey2), SeedKey3(kInitialSeedKey3) {
    setObjectName("frmAddFiles");
    setWindowTitle("76");
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    // The status bar at the bottom brings its own size grip, so the dialog's is switched off.
    setSizeGripEnabled(false);

    // ---- Bars ----
    ToolBar0 = new QToolBar(this);
    ToolBar0->setObjectName("ToolBar0");
    ToolBar0->setIconSize(QSize(20, 20));
    BackBtn = NavAction(this, "BackBtn", 760, "go-previous", "back");
    ParentButton = NavAction(this, "ParentButton", 154, "go-up", "up");
    DeskTopBtn = NavAction(this, "DeskTopBtn", 764, "user-desktop", "desktop");
    VisualBtn = NavAction(this, "VisualBtn", 755, "view-list-details", "view");
    CheckBoxBtn = NavAction(this, "CheckBoxBtn", 228, "", nullptr);
    CheckBoxBtn->setCheckable(true);
    CalculaBtn = NavAction(this, "CalculaBtn", 834, "", nullptr);
    ArvoreBtn = NavAction(this, "ArvoreBtn", 155, "view-list-tree", "tree");
    ArvoreBtn->setCheckable(true);
    // Starts checked because the shell list starts visible; ArvoreBtnClick copies the button's
    // state to the list's visibility, so the two must agree from the beginning.
    ArvoreBtn->setChecked(true);
    for (QAction* a : {BackBtn, ParentButton, DeskTopBtn, VisualBtn, CheckBoxBtn, CalculaBtn, ArvoreBtn})
        ToolBar0->addAction(a);
    ComboPanel = Named(new QFrame(this), "ComboPanel", -1);
    PTShellCombo1 = Named(new TPTShellCombo(ComboPanel), "PTShellCombo1", 0);
    auto* comboLayout = new QHBoxLayout(ComboPanel);
    comboLayout->setContentsMargins(0, 0, 0, 0);
    comboLayout->addWidget(PTShellCombo1, 1);
    ArquivosPanel = Named(new QFrame(this), "ArquivosPanel", -1);
    DestinoLbl = Named(new QLabel("322", ArquivosPanel), "DestinoLbl", 322);
    DestinoEdit = Named(new QLineEdit(ArquivosPanel), "DestinoEdit", 0);
    DestinoLbl->setBuddy(DestinoEdit);
    DestinoBtn = Named(new QToolButton(ArquivosPanel), "DestinoBtn", 0);
    DestinoBtn->setText("...");
    auto* destLayout = new QHBoxLayout(ArquivosPanel);
    destLayout->setContentsMargins(0, 0, 0, 0);
    destLayout->addWidget(DestinoLbl);
    destLayout->addWidget(DestinoEdit, 1);
    destLayout->addWidget(DestinoBtn);
    // Whether this panel is hidden is also the mark of the full form: UpdateOkButton, ApplyFormat
    // and ApplyFormatExtension test it to learn where the archive's path comes from. They ask
    // isHidden and not isVisible, because a child is not visible until the dialog itself is on
    // screen.
    ArquivosPanel->hide();

    // ---- Lists ----
    Splitter1 = Named(new QSplitter(Qt::Horizontal, this), "Splitter1", 0);
    ArquivosLv = Named(new TPTShellList(Splitter1), "ArquivosLv", 0);
    ArquivosLv->SetViewStyle(TShellViewStyle::vsReport);
    ArquivosLv->SetMultiSelect(true);
    ArquivosLv->SetShowHidden(true);
    ArquivosLv->SetFileFilter("*.*");
    // The shell list is made of inner views, and each of them is a place where a drag can begin.
    // They give items but take none; dropping is for the list of added items.
    for (QAbstractItemView* v : ArquivosLv->findChildren<QAbstractItemView*>()) {
        v->setDragEnabled(true);
        v->setDragDropMode(QAbstractItemView::DragOnly);
    }
    auto* right = new QWidget(Splitter1);
    AddPanel = Named(new QFrame(right), "AddPanel", -1);
    AdicionarBtn = Named(new QPushButton("830", AddPanel), "AdicionarBtn", 830);
    AdicionarBtn->setToolTip("361");
    // A push button in a QDialog becomes the default button when it gets the focus. Switching that
    // off here and on the other side buttons leaves Enter to btnOK.
    AdicionarBtn->setAutoDefault(false);
    RemoverItemBtn = Named(new QPushButton(QString::number(kAddRemoveItemText), AddPanel), "RemoverItemBtn",
                           kAddRemoveItemText);
    RemoverItemBtn->setToolTip("224");
    RemoverItemBtn->setAutoDefault(false);
    auto* addLayout = new QHBoxLayout(AddPanel);
    addLayout->setContentsMargins(0, 0, 0, 0);
    addLayout->addWidget(AdicionarBtn);
    addLayout->addWidget(RemoverItemBtn);
    addLayout->addStretch(1);
    AdicionadosLb = Named(new TKvtCheckListBox(right), "AdicionadosLb", 0);
    AdicionadosLb->SetCheckKind(TCheckKind::ckCheckMarks);
    // Three states are needed: grayed marks a single file, checked a folder with its subfolders,
    // and unchecked a folder alone.
    AdicionadosLb->AllowGrayed = true;
    AdicionadosLb->SetMultiSelect(true);
    AdicionadosLb->setToolTip("364");
    AdicionadosLb->setAcceptDrops(true);
    AdicionadosLb->viewport()->setAcceptDrops(true);
    AdicionadosLb->setDropIndicatorShown(false);
    // Drag and drop events reach the viewport, while keys reach the list itself, so eventFilter
    // has to be installed on both.
    AdicionadosLb->viewport()->installEventFilter(this);
    AdicionadosLb->installEventFilter(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(AddPanel);
    rightLayout->addWidget(AdicionadosLb, 1);
    Splitter1->setStretchFactor(1, 1);

    // ---- Pages ----
    PageControl = Named(new QTabWidget(this), "PageControl", 0);
    GeralTs = Named(new QWidget, "GeralTs", 848);
    AvancadoTs = Named(new QWidget, "AvancadoTs", 852);
    AtributosTs = Named(new QWidget, "AtributosTs", 377);
    SegurancaTs = Named(new QWidget, "SegurancaTs", 260);
    PageControl->addTab(GeralTs, "848");
    PageControl->addTab(AvancadoTs, "852");
    PageControl->addTab(AtributosTs, "377");
    PageControl->addTab(SegurancaTs, "260");

    // General.
    FormatoGb = Named(new QGroupBox(QString::number(kAddFormatGroupText), GeralTs), "FormatoGb", kAddFormatGroupText);
    rbZip = Named(new QRadioButton("Zip", FormatoGb), "rbZip", 0);
    rbLha = Named(new QRadioButton("Lha", FormatoGb), "rbLha", 0);
    rbBh = Named(new QRadioButton("Bh", FormatoGb), "rbBh", 0);
    rbCab = Named(new QRadioButton("Cab", FormatoGb), "rbCab", 0);
    RbJar = Named(new QRadioButton("Jar", FormatoGb), "RbJar", 0);
    RbGnu = Named(new QRadioButton("Gz (Unix)", FormatoGb), "RbGnu", 0);
    RbTar = Named(new QRadioButton("Tar (Unix)", FormatoGb), "RbTar", 0);
    rbZip->setChecked(true);
    auto* formats = new QGridLayout(FormatoGb);
    {
        // Fills the grid downwards in columns of four: button 3 is at row 3 of column 0, and
        // button 4 starts column 1 at row 0.
        int k = 0;
        for (QRadioButton* b : {rbZip, rbLha, rbBh, rbCab, RbJar, RbGnu, RbTar}) {
            formats->addWidget(b, k % 4, k / 4);
            ++k;
        }
    }
    ComentarioGb = Named(new QGroupBox(QString::number(kAddCommentGroupText), GeralTs), "ComentarioGb",
                         kAddCommentGroupText);
    ComentariosMemo = Named(new QPlainTextEdit(ComentarioGb), "ComentariosMemo", 0);
    RestricaoCmLbl = Named(new QLabel("893", ComentarioGb), "RestricaoCmLbl", 893);
    RestricaoCmLbl->setAlignment(Qt::AlignCenter);
    RestricaoCmLbl->hide();
    auto* commentLayout = new QVBoxLayout(ComentarioGb);
    commentLayout->addWidget(ComentariosMemo);
    commentLayout->addWidget(RestricaoCmLbl);
    auto* geral = new QHBoxLayout(GeralTs);
    geral->addWidget(FormatoGb);
    geral->addWidget(ComentarioGb, 1);

    // Advanced.
    MetodoLbl = Named(new QLabel("374", AvancadoTs), "MetodoLbl", 374);
    MetodoCb = Named(new QComboBox(AvancadoTs), "MetodoCb", 0);
    MetodoLbl->setBuddy(MetodoCb);
    AcaoLbl = Named(new QLabel("650", AvancadoTs), "AcaoLbl", 650);
    AcaoCb = Named(new QComboBox(AvancadoTs), "AcaoCb", 0);
    AcaoLbl->setBuddy(AcaoCb);
    MultiplasPartesGb = Named(new QGroupBox("614", AvancadoTs), "MultiplasPartesGb", 614);
    MultiplasPartesEdt = Named(new QLineEdit(MultiplasPartesGb), "MultiplasPartesEdt", 0);
    // The text comes from the size dialog behind the button, so the field takes no typing.
    // SenhaEdit is read-only too, but there the text says merely whether a password is set.
    MultiplasPartesEdt->setReadOnly(true);
    MultiplasPartesBtn = Named(new QToolButton(MultiplasPartesGb), "MultiplasPartesBtn", 0);
    MultiplasPartesBtn->setText("...");
    RestricaoMvLbl = Named(new QLabel("893", MultiplasPartesGb), "RestricaoMvLbl", 893);
    RestricaoMvLbl->hide();
    auto* split = new QHBoxLayout(MultiplasPartesGb);
    split->addWidget(MultiplasPartesEdt, 1);
    split->addWidget(MultiplasPartesBtn);
    split->addWidget(RestricaoMvLbl, 1);
    CaminhosGb = Named(new QGroupBox("643", AvancadoTs), "CaminhosGb", 643);
    NaoGravarRb = Named(new QRadioButton("644", CaminhosGb), "NaoGravarRb", 644);
    GravarCaminhoRelativoRb = Named(new QRadioButton("645", CaminhosGb), "GravarCaminhoRelativoRb", 645);
    GravarCaminhoRelativoComRaizRb =
        Named(new QRadioButton("775", CaminhosGb), "GravarCaminhoRelativoComRaizRb", 775);
    GravarCaminhoCompletoRb = Named(new QRadioButton("646", CaminhosGb), "GravarCaminhoCompletoRb", 646);
    GravarCaminhoRelativoRb->setChecked(true);
    CaminhoLbl = Named(new QLabel("647", CaminhosGb), "CaminhoLbl", 647);
    CaminhoEdit = Named(new QComboBox(CaminhosGb), "CaminhoEdit", 0);
    CaminhoEdit->setEditable(true);
    // NoInsert keeps Enter from adding the typed text to the drop-down list; btnOKClick reads the
    // edit text directly.
    CaminhoEdit->setInsertPolicy(QComboBox::NoInsert);
    CaminhoLbl->setBuddy(CaminhoEdit);
    auto* paths = new QGridLayout(CaminhosGb);
    paths->addWidget(NaoGravarRb, 0, 0, 1, 2);
    paths->addWidget(GravarCaminhoRelativoRb, 1, 0, 1, 2);
    paths->addWidget(GravarCaminhoRelativoComRaizRb, 2, 0, 1, 2);
    paths->addWidget(GravarCaminhoCompletoRb, 3, 0, 1, 2);
    paths->addWidget(CaminhoLbl, 4, 0);
    paths->addWidget(CaminhoEdit, 4, 1);
    paths->setColumnStretch(1, 1);
    auto* advLeft = new QGridLayout;
    advLeft->addWidget(MetodoLbl, 0, 0);
    advLeft->addWidget(MetodoCb, 0, 1);
    advLeft->addWidget(AcaoLbl, 1, 0);
    advLeft->addWidget(AcaoCb, 1, 1);
    advLeft->addWidget(MultiplasPartesGb, 2, 0, 1, 2);
    advLeft->setRowStretch(3, 1);
    auto* advanced = new QHBoxLayout(AvancadoTs);
    advanced->addLayout(advLeft, 1);
    advanced->addWidget(CaminhosGb, 1);

    // File attributes.
    DataArquivosLbl = Named(new QLabel("889", AtributosTs), "DataArquivosLbl", 889);
    DataArquivosCb = Named(new QComboBox(AtributosTs), "DataArquivosCb", 0);
    DataArquivosLbl->setBuddy(DataArquivosCb);
    ExcluirAtributosGb = Named(new QGroupBox("874", AtributosTs), "ExcluirAtributosGb", 874);
    ExcSomenteLeituraChk = Named(new QCheckBox("379", ExcluirAtributosGb), "ExcSomenteLeituraChk", 379);
    ExcOcultosChk = Named(new QCheckBox("381", ExcluirAtributosGb), "ExcOcultosChk", 381);
    ExcArquivosSistemaChk = Named(new QCheckBox("870", ExcluirAtributosGb), "ExcArquivosSistemaChk", 870);
    ExcCompactadoChk = Named(new QCheckBox("871", ExcluirAtributosGb), "ExcCompactadoChk", 871);
    ExcCriptografadoChk = Named(new QCheckBox("872", ExcluirAtributosGb), "ExcCriptografadoChk", 872);
    auto* excl = new QVBoxLayout(ExcluirAtributosGb);
    for (QCheckBox* c : {ExcSomenteLeituraChk, ExcOcultosChk, ExcArquivosSistemaChk, ExcCompactadoChk,
                         ExcCriptografadoChk})
        excl->addWidget(c);
    BackupIncrementalGb = Named(new QGroupBox("930", AtributosTs), "BackupIncrementalGb", 930);
    ApenasArquivoChk = Named(new QCheckBox("866", BackupIncrementalGb), "ApenasArquivoChk", 866);
    ResetArchiveAtribChk = Named(new QCheckBox("890", BackupIncrementalGb), "ResetArchiveAtribChk", 890);
    auto* incr = new QVBoxLayout(BackupIncrementalGb);
    incr->addWidget(ApenasArquivoChk);
    incr->addWidget(ResetArchiveAtribChk);
    PastasVaziasChk = Named(new QCheckBox("891", AtributosTs), "PastasVaziasChk", 891);
    PastasVaziasChk->setChecked(true);
    auto* attrRight = new QVBoxLayout;
    auto* dateRow = new QHBoxLayout;
    dateRow->addWidget(DataArquivosLbl);
    dateRow->addWidget(DataArquivosCb, 1);
    attrRight->addLayout(dateRow);
    attrRight->addWidget(BackupIncrementalGb);
    attrRight->addWidget(PastasVaziasChk);
    attrRight->addStretch(1);
    auto* attributes = new QHBoxLayout(AtributosTs);
    attributes->addWidget(ExcluirAtributosGb);
    attributes->addLayout(attrRight, 1);

    // Security.
    MetodoCriptoGb = Named(new QGroupBox("922", SegurancaTs), "MetodoCriptoGb", 922);
    CriptoZipRb = Named(new QRadioButton("Zip 2.0 ", MetodoCriptoGb), "CriptoZipRb", 0);
    CriptoAES128Rb = Named(new QRadioButton("128-Bit AES", MetodoCriptoGb), "CriptoAES128Rb", 0);
    CriptoAES192Rb = Named(new QRadioButton("192-Bit AES", MetodoCriptoGb), "CriptoAES192Rb", 0);
    CriptoAES256Rb = Named(new QRadioButton("256-Bit AES", MetodoCriptoGb), "CriptoAES256Rb", 0);
    CriptoSeedKeysRb = Named(new QRadioButton("Zip 2.0 SeedKeys", MetodoCriptoGb), "CriptoSeedKeysRb", 0);
    CriptoZipRb->setChecked(true);
    // Group boxes do not take the keyboard focus by themselves. SenhaEditPropertiesButtonClick
    // moves the focus here when it ends, which needs this policy.
    MetodoCriptoGb->setFocusPolicy(Qt::StrongFocus);
    auto* ciphers = new QVBoxLayout(MetodoCriptoGb);
    for (QRadioButton* b : {CriptoZipRb, CriptoAES128Rb, CriptoAES192Rb, CriptoAES256Rb, CriptoSeedKeysRb})
        ciphers->addWidget(b);
    // The two star labels stay hidden; they just hold the lit and dim pictures that
    // ApplyCipherRating copies into the ten visible stars.
    EstrelaHabilitadaImg = Named(new QLabel(SegurancaTs), "EstrelaHabilitadaImg", 0);
    EstrelaHabilitadaImg->setPixmap(StarPicture(true, 18));
    EstrelaHabilitadaImg->hide();
    EstrelaDesabilitadaImg = Named(new QLabel(SegurancaTs), "EstrelaDesabilitadaImg", 0);
    EstrelaDesabilitadaImg->setPixmap(StarPicture(false, 18));
    EstrelaDesabilitadaImg->hide();
    CompatibilidadeGb = Named(new QGroupBox("923", SegurancaTs), "CompatibilidadeGb", 923);
    SegurancaGb = Named(new QGroupBox("924", SegurancaTs), "SegurancaGb", 924);
    // Makes five labels, stores them in the given array from left to right, and numbers their
    // object names from 1: the first is CompImg1 or SegImg1, kept at index 0.
    auto starRow = [](QGroupBox* box, std::array<QLabel*, 5>& stars, const char* prefix) {
        auto* row = new QHBoxLayout;
        for (int k = 0; k < 5; ++k) {
            stars[size_t(k)] = new QLabel(box);
            stars[size_t(k)]->setObjectName(QString("%1%2").arg(prefix).arg(k + 1));
            row->addWidget(stars[size_t(k)]);
        }
        row->addStretch(1);
        return row;
    };
    CompRankLbl = Named(new QLabel(CompatibilidadeGb), "CompRankLbl", -1);
    CompExplicaLbl = Named(new QLabel(CompatibilidadeGb), "CompExplicaLbl", -1);
    auto* compLayout = new QVBoxLayout(CompatibilidadeGb);
    compLayout->addLayout(starRow(CompatibilidadeGb, CompImg, "CompImg"));
    compLayout->addWidget(CompRankLbl);
    compLayout->addWidget(CompExplicaLbl);
    SegRankLbl = Named(new QLabel(SegurancaGb), "SegRankLbl", -1);
    auto* segLayout = new QVBoxLayout(SegurancaGb);
    segLayout->addLayout(starRow(SegurancaGb, SegImg, "SegImg"));
    segLayout->addWidget(SegRankLbl);
    segLayout->addStretch(1);
    SenhaGb = Named(new QGroupBox("925", SegurancaTs), "SenhaGb", 925);
    SenhaEdit = Named(new QLineEdit(SenhaGb), "SenhaEdit", 0);
    SenhaEdit->setReadOnly(true);
    SenhaBtn0 = Named(new QToolButton(SenhaGb), "SenhaBtn0", 0);
    SenhaBtn0->setIcon(QIcon(KeyPicture(16)));
    SenhaBtn0->setToolTip(QString::number(kAddSetPasswordText));
    SenhaBtn0->setProperty("Tag", -1);
    SenhaBtn1 = Named(new QToolButton(SenhaGb), "SenhaBtn1", 0);
    SenhaBtn1->setText("X");
    SenhaBtn1->setToolTip(QString::number(kAddClearPasswordText));
    SenhaBtn1->setProperty("Tag", -1);
    auto* pw = new QHBoxLayout(SenhaGb);
    pw->addWidget(SenhaEdit, 1);
    pw->addWidget(SenhaBtn0);
    pw->addWidget(SenhaBtn1);
    auto* ratings = new QHBoxLayout;
    ratings->addWidget(CompatibilidadeGb);
    ratings->addWidget(SegurancaGb);
    auto* secRight = new QVBoxLayout;
    secRight->addLayout(ratings);
    secRight->addWidget(SenhaGb);
    secRight->addStretch(1);
    auto* security = new QHBoxLayout(SegurancaTs);
    security->addWidget(MetodoCriptoGb);
    security->addLayout(secRight, 1);

    // ---- Bottom ----
    ChannelImg = Named(new QLabel(this), "ChannelImg", 0);
    ChannelImg->setPixmap(ChannelPicture(32));
    ChannelImg->setCursor(Qt::PointingHandCursor);
    ChannelImg->installEventFilter(this);
    btnOK = Named(new QPushButton("2", this), "btnOK", 2);
    btnOK->setToolTip("383");
    btnOK->setDefault(true);
    // There is nothing to add yet. UpdateOkButton enables it once the list has a row and, in the
    // short form, the destination has a name.
    btnOK->setEnabled(false);
    CancelarBtn = Named(new QPushButton("121", this), "CancelarBtn", 121);
    CancelarBtn->setAutoDefault(false);
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName("StatusBar");
    StatusBar->setSizeGripEnabled(true);
    for (size_t k = 0; k < StatusPanels.size(); ++k) {
        StatusPanels[k] = new QLabel(StatusBar);
        StatusPanels[k]->setObjectName(QString("StatusPanel%1").arg(k));
        StatusBar->addWidget(StatusPanels[k], 1);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ChannelImg);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(CancelarBtn);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 0);
    auto* bars = new QHBoxLayout;
    bars->addWidget(ToolBar0);
    bars->addWidget(ComboPanel, 1);
    layout->addLayout(bars);
    layout->addWidget(ArquivosPanel);
    layout->addWidget(Splitter1, 1);
    layout->addWidget(PageControl);
    layout->addLayout(buttons);
    layout->addWidget(StatusBar);

    // The scanner is not part of the widget tree, so the destructor deletes it. Its callbacks
    // capture this and read Tag, which UpdateTotals sets to the row number before each scan.
    kqvScanner = new TkqvFileScan();
    kqvScanner->Name = "kqvScanner";
    kqvScanner->IncludeHiddenDirs = true;
    // Every file counts, and nothing is kept: the totals are all we want.
    kqvScanner->Attributes = {TkqvFileAttribute::fsReadOnly, TkqvFileAttribute::fsHidden,
                              TkqvFileAttribute::fsSysFile, TkqvFileAttribute::fsCompressed,
                              TkqvFileAttribute::fsEncrypted, TkqvFileAttribute::fsZeroAttr,
                              TkqvFileAttribute::fsDirectory, TkqvFileAttribute::fsArchive,
                              TkqvFileAttribute::fsVolumeID};
    kqvScanner->FoundFileProc = [](rtl::TComponent*, TkqvFileScan*, const String&, void*,
                                   const platform::DirEntry&) { return true; };
    kqvScanner->OnScanFile = [this](rtl::TObject*, const String& fileName, Integer, Int64 fileSize, Int64, Int64) {
        const size_t item = size_t(kqvScanner->Tag);
        // ShowTotals lets events run in the middle of a scan, so rows may have been removed since
        // it began. A row number past the end is dropped instead of written.
        if (item >= ItemTotals.size()) return;
        ItemTotals[item].Files += 1;
        ItemTotals[item].Bytes += fileSize;
        const std::string stored = PathWithoutDrive(fileName);
        // The counts above grow for each file reported, so a file matched by two rows counts in
        // both. ScannedNames decides only whether this file gives a chance to refresh the panels
        // and to notice a cancel: a name already seen skips that.
        if (ScannedNames.IndexOf(stored) < 0) {
            // Result 2 is set when the user cancels while ShowTotals is handling events. The test
            // comes before the next refresh, so the scan ends at the next new name. After OK
            // (result 1) counting goes on but the panels are left alone.
            if (result() == 2) {
                kqvScanner->Cancel();
                return;
            }
            if (result() != 1) ShowTotals();
            ScannedNames.Add(stored);
        }
    };
    kqvScanner->OnRecurseDir = [this](rtl::TObject*, const String&) {
        const size_t item = size_t(kqvScanner->Tag);
        if (item < ItemTotals.size()) ItemTotals[item].Folders += 1;
    };

    // ---- Handlers ----
    connect(BackBtn, &QAction::triggered, this, [this] { BackBtnClick(); });
    connect(ParentButton, &QAction::triggered, this, [this] { ParentButtonClick(); });
    connect(DeskTopBtn, &QAction::triggered, this, [this] { DeskTopBtnClick(); });
    connect(VisualBtn, &QAction::triggered, this, [this] { VisualBtnClick(); });
    connect(CheckBoxBtn, &QAction::triggered, this, [this] { CheckBoxBtnClick(); });
    connect(CalculaBtn, &QAction::triggered, this, [this] { CalculaBtnClick(); });
    connect(ArvoreBtn, &QAction::triggered, this, [this] { ArvoreBtnClick(); });
    // A choice in the combo moves the list. The list then reports the change to
    // ArquivosLvFolderChanged, which keeps the history and points the combo at the folder, so the
    // history has a single place that writes it.
    connect(PTShellCombo1, &TPTShellCombo::FolderChanged, this, [this](const QString& path) {
        ArquivosLvClick();
        ArquivosLv->SetFolder(Utf8(path));
    });
    connect(ArquivosLv, &TPTShellList::FolderChanged, this,
            [this](const QString& path) { ArquivosLvFolderChanged(Utf8(path)); });
    connect(ArquivosLv, &TPTShellList::FileActivated, this, [this] { ArquivosLvDblClickOpen(); });
    connect(ArquivosLv, &TPTShellList::ItemClicked, this, [this] { ArquivosLvClick(); });
    connect(AdicionarBtn, &QPushButton::clicked, this, [this] { AdicionarBtnClick(true); });
    connect(RemoverItemBtn, &QPushButton::clicked, this, [this] { RemoverItemBtnClick(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(CancelarBtn, &QPushButton::clicked, this, [this] { btnCloseClick(); });
    connect(rbZip, &QRadioButton::clicked, this, [this] { rbZipClick(); });
    connect(rbLha, &QRadioButton::clicked, this, [this] { rbLhaClick(); });
    connect(rbBh, &QRadioButton::clicked, this, [this] { rbBhClick(); });
    connect(rbCab, &QRadioButton::clicked, this, [this] { rbCabClick(); });
    connect(RbJar, &QRadioButton::clicked, this, [this] { RbJarClick(); });
    connect(RbGnu, &QRadioButton::clicked, this, [this] { RbGnuClick(); });
    connect(RbTar, &QRadioButton::clicked, this, [this] { RbTarClick(); });
    // The button is captured by value because the loop variable is gone by the time a click
    // arrives; the handler needs it to know which cipher was chosen.
    for (QRadioButton* b : {CriptoZipRb, CriptoAES128Rb, CriptoAES192Rb, CriptoAES256Rb, CriptoSeedKeysRb})
        connect(b, &QRadioButton::clicked, this, [this, b] { CriptoZipRbClick(b); });
    connect(SenhaBtn0, &QToolButton::clicked, this, [this] { SenhaEditPropertiesButtonClick(0); });
    connect(SenhaBtn1, &QToolButton::clicked, this, [this] { SenhaEditPropertiesButtonClick(1); });
    connect(MultiplasPartesBtn, &QToolButton::clicked, this, [this] { MultiplasPartesEdtPropertiesButtonClick(); });
    connect(DestinoBtn, &QToolButton::clicked, this, [this] { DestinoEditPropertiesButtonClick(); });
    connect(DestinoEdit, &QLineEdit::textChanged, this, [this] { DestinoEditPropertiesChange(); });
    AdicionadosLb->OnStateChange = [this](TKvtCheckListBox*, int index) { AdicionadosLbStateChange(index); };
    connect(AdicionadosLb, &QAbstractItemView::clicked, this, [this] { ArquivosLvClick(); });

    // ---- FormCreate ----
    PageControl->setCurrentIndex(0);
    // Must come before the loop below: buttons without an icon take their tool tip as their
    // caption, and until now that tool tip may still be a text id.
    TranslateForm(this);
    for (QAction* a : {BackBtn, ParentButton, DeskTopBtn, VisualBtn, CheckBoxBtn, CalculaBtn, ArvoreBtn})
        if (a->icon().isNull()) a->setText(a->toolTip());
    FixFormScaling(*this);
    for (int id : {txtOriginalFileDate, txtSystemDate, txtMaxDate}) DataArquivosCb->addItem(Q(LanguageText(id)));
    DataArquivosCb->setCurrentIndex(0);
    ApplyCipherRating(TAddCipher::acZip2);
    // Seven digits, one per position. btnOKClick rewrites the first six from the check boxes and
    // keeps the rest from index 6 on, so the string must have at least six characters or substr
    // throws.
    AttributeMask = "0000000";
    BackBtn->setEnabled(false);
    Password.clear();
    SenhaEdit->setText(Q(LanguageText(txtPasswordNotSet)));
    QScreen* screen = QGuiApplication::primaryScreen();
    // The width of the shell list starts from a value that suits the screen, 424 on screens wider
    // than 700 pixels and else 300, and a width saved by FormClose overrides it.
    int listWidth = 300;
    if (screen && screen->geometry().width() > 700) {
        resize(741, 528);
        listWidth = 424;
    } else {
        resize(640, 480);
    }
    {
        platform::IniFile ini(SettingsFileName());
        listWidth = ini.ReadInteger(kForm, "Largura Grid", listWidth);
    }
    // The added list gets what is left, but at least 100: with a width of 741 and a saved list
    // width of 700, the remainder of 41 is raised to 100.
    Splitter1->setSizes({listWidth, std::max(100, width() - listWidth)});
    for (int id : {txtAddFilesAction, txtMoveFilesAction}) AcaoCb->addItem(Q(LanguageText(id)));
    AcaoCb->setCurrentIndex(0);
    // Case matters because names that differ just in case are different files here. Sorting means
    // that a position in AddedPaths is not the row number in the list, so entries have to be found
    // by their text.
    AddedPaths.SetCaseSensitive(true);
    AddedPaths.SetSorted(true);
    ScannedNames.SetCaseSensitive(true);
    ScannedNames.SetSorted(true);
    AdicionadosLb->Clear();
    // A bare dialog offers zip; the add flow selects the archive's format.
    ApplyFormat(TAddFormat::afZip);
    setWindowTitle(Q(LanguageText(txtAddingFilesTo)));
    // Applied last, so that a stored position and size win over the sizes chosen above.
    FormPlacement = new TKvtPlacement(this);
    FormPlacement->UseRegistry = true;
    FormPlacement->IniFileName = "Software\\Vornix";
    FormPlacement->IniSection = "Posicoes\\Form Adicionando";
    FormPlacement->ApplyStoredPlacement();
}

// The widgets go with their Qt parents; the scanner has no such owner and is deleted here.
TfrmAddFiles::~TfrmAddFiles() { delete kqvScanner; }

// ---- Queries --------------------------------------------------------------------------------------

QRadioButton* TfrmAddFiles::FormatRadio(TAddFormat format) const {
    switch (format) {
    case TAddFormat::afZip: return rbZip;
    case TAddFormat::afLha: return rbLha;
    case TAddFormat::afBh: return rbBh;
    case TAddFormat::afCab: return rbCab;
    case TAddFormat::afJar: return RbJar;
    case TAddFormat::afGz: return RbGnu;
    case TAddFormat::afTar: return RbTar;
    }
    return rbZip;
}

// Walks the enum by number, so the TAddFormat values must run from 0 to kAddFormatCount - 1
// without gaps, and FormatRadio must know each of them. Zip is the answer when no button is
// checked.
TAddFormat TfrmAddFiles::CheckedFormat() const {
    for (int k = 0; k < kAddFormatCount; ++k)
        if (FormatRadio(TAddFormat(k))->isChecked()) return TAddFormat(k);
    return TAddFormat::afZip;
}

TAddCipher TfrmAddFiles::CheckedCipher() const {
    if (CriptoAES128Rb->isChecked()) return TAddCipher::acAes128;
    if (CriptoAES192Rb->isChecked()) return TAddCipher::acAes192;
    if (CriptoAES256Rb->isChecked()) return TAddCipher::acAes256;
    if (CriptoSeedKeysRb->isChecked()) return TAddCipher::acSeedKeys;
    return TAddCipher::acZip2;
}

// available is indexed by the number of the format. Disabling a button does not uncheck it, so a
// caller that disables the current format has to select another one itself.
void TfrmAddFiles::EnableFormats(bool enable, const std::array<bool, kAddFormatCount>& available) {
    for (int k = 0; k < kAddFormatCount; ++k) FormatRadio(TAddFormat(k))->setEnabled(enable && available[size_t(k)]);
}

// setChecked sends no clicked signal, so the effects of a user's click have to be applied by hand.
// The button is checked first because ApplyFormatExtension asks CheckedFormat for the new ending.
void TfrmAddFiles::SelectFormat(TAddFormat format) {
    FormatRadio(format)->setChecked(true);
    ApplyFormat(format);
}

// The field keeps its text when another format is selected or when the drive is removable, so its
// state decides whether the text counts. isHidden is asked instead of isVisible because the answer
// must also hold after the dialog has closed.
std::string TfrmAddFiles::SplitText() const {
    if (!MultiplasPartesEdt->isEnabled() || MultiplasPartesEdt->isHidden()) return {};
    return Utf8(MultiplasPartesEdt->text());
}

// ---- Lifecycle ------------------------------------------------------------------------------------

void TfrmAddFiles::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Qt sends a show event each time the window appears again, for instance after being
    // minimized, but FormShow must run once, since it starts the folder history anew. FormActivate
    // may run each time.
    if (!FShown) {
        FShown = true;
        FormShow();
    }
    FormActivate();
}

void TfrmAddFiles::changeEvent(QEvent* event) {
    // This event comes on losing activation as well as on gaining it; isActiveWindow keeps just
    // the second case.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
    if (event->type() == QEvent::WindowStateChange) {
        // FormConstrainedResize: the restore from maximized is only noted.
        NoteWindowStateChange(*this, *static_cast<QWindowStateChangeEvent*>(event), RestoreRequested);
    }
    QDialog::changeEvent(event);
}

// Starts the history with the folder now shown, which drops the steps recorded while the dialog
// was being prepared. The last entry is always meant to be the current folder, as BackBtnClick
// relies on. An empty entry stands for the computer view.
void TfrmAddFiles::FormShow() {
    if (FormPrincipal) FormPrincipal->SoundsAllowed = true;
    FolderHistory.clear();
    FolderHistory.push_back(ArquivosLv->Folder());
}

void TfrmAddFiles::FormActivate() {
    update();
    // A visible list that has no folder and is not in the computer view has nothing to show yet,
    // so it is loaded now.
    if (!ArquivosLv->isHidden() && !ArquivosLv->IsComputer() && ArquivosLv->Folder().empty()) ArquivosLv->Refresh();
    if (AdicionadosLb->Count() > 0) {
        UpdateOkButton();
        // Zeroes the counts of all rows without scanning, since files may have changed while
        // another window was in front. The panels keep their old texts until the next count.
        UpdateTotals(0, true, false);
    }
}

void TfrmAddFiles::FormClose(int result) {
    {
        platform::IniFile ini(SettingsFileName());
        // A hidden list, as in the short form or with the list switched off, has no width worth
        // keeping, so the saved one stays.
        if (!ArquivosLv->isHidden()) ini.WriteInteger(kForm, "Largura Grid", ArquivosLv->width());
    }
    PlaySoundResource(result == 1 ? "BEEP" : "CLICK");
    FolderHistory.clear();
}

// Each way of closing comes through here, so the width is saved and the sound played once. OK
// brings 1, and Cancel and Esc bring 2; a close from the title bar goes through QDialog::reject
// and brings 0.
void TfrmAddFiles::done(int result) {
    FormClose(result);
    QDialog::done(result);
}

void TfrmAddFiles::keyPressEvent(QKeyEvent* event) {
    // FormKeyDown: Esc closes, F1 shows the channel.
    if (event->key() == Qt::Key_Escape) {
        done(2);
        return;
    }
    if (event->key() == Qt::Key_F1) {
        ShowChannel(false);
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TfrmAddFiles::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ChannelImg && event->type() == QEvent::MouseButtonRelease) {
        ChannelImgClick();
        return true;
    }
    if (watched == AdicionadosLb && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        // AdicionadosLbKeyDown.
        RemoverItemBtnClick();
        return true;
    }
    if (watched == AdicionadosLb->viewport()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // Enter and move events derive from QDropEvent in Qt, so one cast serves both. Copy is
            // set as the action so that the drag's source is not asked to give up its items.
            auto* drag = static_cast<QDropEvent*>(event);
            if (AdicionadosLbDragOver(drag->source())) {
                drag->setDropAction(Qt::CopyAction);
                drag->accept();
            } else {
                drag->ignore();
            }
            // True is returned for refused drags too, which keeps the list view's own drag
            // handling out of it.
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            if (AdicionadosLbDragOver(drop->source())) {
                drop->setDropAction(Qt::CopyAction);
                drop->accept();
                AdicionadosLbDragDrop(drop->source());
            } else {
                drop->ignore();
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The source of a drag is one of the inner views of the shell list, so the search climbs through
// its parents. A drag from another program has a null source and is refused.
bool TfrmAddFiles::AdicionadosLbDragOver(QObject* Source) const {
    // Only items dragged from the shell list are taken: its selection is
    // what the drop adds.
    for (QObject* o = Source; o; o = o->parent())
        if (o == ArquivosLv) return true;
    return false;
}

// Passing false lets a drop of plain files through; the button's path would insist on a folder.
void TfrmAddFiles::AdicionadosLbDragDrop(QObject* Source) {
    if (AdicionadosLbDragOver(Source)) AdicionarBtnClick(false);
}

// ---- The list ---------------------------------------------------------------------------------------

bool TfrmAddFiles::AddListItem(const std::string& text, int state) {
    // Duplicates are compared by the exact text, so one folder with the masks "*.txt" and "*.doc"
    // makes two rows, while the same folder and mask again is refused, whatever its state.
    if (AddedPaths.IndexOf(text) >= 0) return false;
    const int index = AdicionadosLb->AddItem(text);
    AddedPaths.Add(text);
    // The state is the dialog's own choice, not a user toggle.
    UpdatingStates = true;
    AdicionadosLb->SetState(index, TCheckBoxState(state));
    UpdatingStates = false;
    UpdateOkButton();
    return true;
}

// Uses the name part alone, so a destination such as "/tmp/" with no file name after the slash
// keeps OK disabled.
void TfrmAddFiles::UpdateOkButton() {
    // OK needs items, and a file name when the destination bar is shown.
    btnOK->setEnabled(AdicionadosLb->Count() > 0 &&
                      (ArquivosPanel->isHidden() || !rtl::Trim(NamePart(Utf8(DestinoEdit->text()))).empty()));
}

// Adds the shell list's selection. The button passes FromButton true and requires at least one
// plain folder, else it shows a hint and adds nothing; double clicks and drops pass false and may
// bring files alone. The mask form is asked once and its masks apply to all selected folders,
// while files are added as they are.
void TfrmAddFiles::AdicionarBtnClick(bool FromButton) {
    PlaySoundResource("BEEP");
    const int oldCount = AdicionadosLb->Count();
    // Puts the cursor back on each way out, the early returns as well as an exception. Qt keeps
    // override cursors on a stack, so each set needs exactly one restore.
    struct Cursor {
        Cursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
        ~Cursor() { QApplication::restoreOverrideCursor(); }
    } cursor;

    const std::vector<std::string> selected = ArquivosLv->SelectedPaths();
    // A folder whose name carries an archive extension counts as a single item, so it asks for no
    // mask and is added grayed.
    auto isPlainFolder = [](const std::string& path) {
        return QFileInfo(Q(path)).isDir() && !IsArchiveExtension(NamePart(path));
    };
    bool maskNeeded = false;
    for (const std::string& p : selected)
        if (!p.empty() && isPlainFolder(p)) maskNeeded = true;

    if (FromButton && !maskNeeded) {
        ShowMessageBox(LanguageText(txtSelectFolderForTypes), TMessageBoxKind::mbkInformation, kOkButton);
        return;
    }
    // Up to one character, such as "" or "*", becomes "*.*", and a bare extension gets a star:
    // ".txt" becomes "*.txt". Anything else is kept after trimming.
    auto normalise = [](std::string mask) {
        mask = rtl::Trim(mask);
        if (mask.size() <= 1) return std::string("*.*");
        if (mask[0] == '.') mask = "*" + mask;
        return mask;
    };
    std::vector<std::string> masks;
    bool subfolders = true;
    if (maskNeeded) {
        TFrmMascara maskForm(this);
        maskForm.MascaraEdit->setText("*.*");
        if (RunModal(maskForm) == 2) return;
        // The whole text is normalised first and each piece again after the split, since just the
        // start of the text was seen the first time: ".txt, .doc" becomes "*.txt, .doc" and then
        // "*.txt" and "*.doc". An empty piece between commas turns into "*.*".
        const std::string all = normalise(Utf8(maskForm.MascaraEdit->text()));
        subfolders = maskForm.SubPastasChk->isChecked();
        size_t start = 0;
        for (;;) {
            const size_t comma = all.find(',', start);
            masks.push_back(normalise(all.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    for (const std::string& path : selected) {
        if (path.empty() || !QFileInfo::exists(Q(path))) continue;  // not part of the file system
        if (isPlainFolder(path)) {
            for (const std::string& mask : masks)
                AddListItem(rtl::IncludeTrailingPathDelimiter(path) + mask, subfolders ? 1 : 0);
        } else {
            AddListItem(path, 2);
        }
    }
    UpdateOkButton();
    // Rows before oldCount keep the totals they have; just the new rows start at zero.
    UpdateTotals(oldCount, true, false);
}

void TfrmAddFiles::AdicionadosLbStateChange(int Index) {
    // A change made by the code itself arrives with the flag set and is left as it is; otherwise
    // the SetState calls below could come back in here and be taken for another click.
    if (UpdatingStates) {
        UpdatingStates = false;
        return;
    }
    // The state read here is the one after the click. A row that arrives at grayed was an
    // unchecked folder and goes on to checked; one that arrives at checked was a grayed file and
    // goes back. A folder that arrives at unchecked stays so.
    const TCheckBoxState state = AdicionadosLb->GetState(Index);
    // Files stay grayed; a folder item alternates between its subfolders
    // included (checked) and this folder only (unchecked).
    UpdatingStates = true;
    if (state == TCheckBoxState::cbGrayed)
        AdicionadosLb->SetState(Index, TCheckBoxState::cbChecked);
    else if (state == TCheckBoxState::cbChecked)
        AdicionadosLb->SetState(Index, TCheckBoxState::cbGrayed);
    UpdatingStates = false;
    // What the row covers has changed, so old counts no longer fit it.
    UpdateTotals(0, true, false);
}

void TfrmAddFiles::RemoverItemBtnClick() {
    PlaySoundResource("LIXO");
    bool removed = false;
    // From the last row to the first, because deleting a row shifts those after it: going upwards
    // would skip the neighbour of each deleted row.
    for (int i = AdicionadosLb->Count() - 1; i >= 0; --i) {
        if (!AdicionadosLb->GetSelected(i)) continue;
        // AddedPaths is sorted, so the row number is of no use and the text is looked up. Taking
        // it out here is what allows the same item to be added again.
        const int at = AddedPaths.IndexOf(AdicionadosLb->Item(i));
        if (at >= 0) AddedPaths.Delete(at);
        AdicionadosLb->DeleteItem(i);
        removed = true;
    }
    // ItemTotals goes by row number, and the rows have moved, so all counts are zeroed instead of
    // being left with the wrong rows.
    if (removed) UpdateTotals(0, true, false);
    UpdateOkButton();
}

// ---- Totals ------------------------------------------------------------------------------------------

TItemTotals TfrmAddFiles::SumItemTotals() const {
    TItemTotals sum;
    for (const TItemTotals& t : ItemTotals) {
        sum.Files += t.Files;
        sum.Folders += t.Folders;
        sum.Bytes += t.Bytes;
    }
    return sum;
}

void TfrmAddFiles::ShowTotals() {
    const TItemTotals sum = SumItemTotals();
    StatusPanels[0]->setText(Q(LanguageText(txtFilesCountLabel) + " " + std::to_string(sum.Files)));
    StatusPanels[1]->setText(Q(LanguageText(txtFoldersCountLabel) + " " + std::to_string(sum.Folders)));
    StatusPanels[2]->setText(Q(LanguageText(txtSizeCountLabel) + " " + FormatByteSize(sum.Bytes)));
    // Lets the panels repaint and the user press Cancel or edit the list during a count. Callers
    // must therefore expect the rows and result() to be different afterwards.
    QApplication::processEvents();
}

void TfrmAddFiles::UpdateTotals(int from, bool reset, bool scan) {
    // Keeps ItemTotals the same length as the list, zeroes the rows from "from" on when reset is
    // set, and with scan also counts files and folders on disk. Without scan the panels stay as
    // they are.
    const int count = AdicionadosLb->Count();
    ItemTotals.resize(size_t(count));
    from = std::max(0, from);
    if (reset)
        for (int i = from; i < count; ++i) ItemTotals[size_t(i)] = {};
    if (!scan) return;
    for (QLabel* panel : StatusPanels) panel->clear();
    // The set of seen names is emptied just for a full count; a count that starts later keeps the
    // names of the rows before it.
    if (from == 0) ScannedNames.Clear();
    // Count is asked again on each turn because rows can be removed while ShowTotals handles
    // events. Result 2 means the user has cancelled, and ends the loop.
    for (int i = from; i < AdicionadosLb->Count() && result() != 2; ++i) {
        const std::string text = rtl::Trim(AdicionadosLb->Item(i));
        ItemTotals[size_t(i)] = {};
        std::string mask = NamePart(text);
        if (mask.empty()) mask = "*";
        // Set before Scan, since the callbacks add their counts to the row named by Tag.
        kqvScanner->Tag = i;
        kqvScanner->SetFileMask(mask);
        kqvScanner->RecurseDirs = AdicionadosLb->GetState(i) == TCheckBoxState::cbChecked;
        kqvScanner->SetRootDir(FolderPart(text));
        *kqvScanner->CancelFlag = false;
        kqvScanner->Scan();
        ShowTotals();
    }
    ShowTotals();
}

// Counting can take long on large trees, so it runs when asked for; the other callers here just
// zero the counts.
void TfrmAddFiles::CalculaBtnClick() { UpdateTotals(0, true, true); }

// ---- OK and Cancel -----------------------------------------------------------------------------------

void TfrmAddFiles::btnOKClick() {
    // Brings the folder prefix to the form of an archive path: forward slashes and no slash in
    // front, so "\docs\a" becomes "docs/a". The result is written back to the field, where a later
    // reader finds it.
    std::string prefix = rtl::Trim(Utf8(CaminhoEdit->currentText()));
    for (char& c : prefix)
        if (c == '\\') c = '/';
    if (!prefix.empty() && prefix[0] == '/') prefix = rtl::TrimLeft(prefix.substr(1));
    CaminhoEdit->setEditText(Q(prefix));
    // Built anew on each OK: when ConfirmChoices has refused an earlier one, its lines would
    // otherwise be there twice.
    FileSpecs.Clear();
    for (int i = 0; i < AdicionadosLb->Count(); ++i)
        FileSpecs.Add(FileSpecLineOf(AdicionadosLb->Item(i), int(AdicionadosLb->GetState(i))));
    std::string mask;
    // The order of the boxes is the order of the digits. With just ExcOcultosChk and
    // ApenasArquivoChk ticked, this gives "010001", to which the line below adds the tail of the
    // old mask.
    for (QCheckBox* c : {ExcSomenteLeituraChk, ExcOcultosChk, ExcArquivosSistemaChk, ExcCompactadoChk,
                         ExcCriptografadoChk, ApenasArquivoChk})
        mask += c->isChecked() ? '1' : '0';
    AttributeMask = mask + AttributeMask.substr(6);
    // ConfirmChoices is optional; when it is set and answers false, the dialog stays open with all
    // choices intact.
    if (AdicionadosLb->Count() > 0 && (!ConfirmChoices || ConfirmChoices())) done(1);
}

void TfrmAddFiles::btnCloseClick() { done(2); }

void TfrmAddFiles::ChannelImgClick() { ShowChannel(false); }

// ---- Formats -------------------------------------------------------------------------------------------

void TfrmAddFiles::ApplyFormat(TAddFormat format) {
    // Fits the whole dialog to a format: title, method list, split controls, comment, folder
    // prefix and destination ending. It does not touch the radio buttons, so the caller sees to
    // that first.
    PlaySoundResource("CLEK");
    setWindowTitle(Q(LanguageText(txtAddingFilesTo) + (ArchivePath.empty() ? std::string() : ArchiveNameForFormat(ArchivePath, format, false))));
    // The order matches DefaultLevelSetting, where 0 is no compression and 3 the maximum.
    const QStringList levels = {Q(LanguageText(txtDontCompress)), Q(LanguageText(txtLevelFast)), Q(LanguageText(txtLevelNormal)), Q(LanguageText(txtLevelMaximum))};
    // Each format has its own list, so an index into it means something just together with the
    // format: index 1 is Frozen5 for lha but TarGZip for tar. A choice made earlier is lost on
    // each change of format.
    MetodoCb->clear();
    switch (format) {
    case TAddFormat::afLha:
        MetodoCb->addItems({Q(LanguageText(txtDontCompress)), "Frozen5", "Frozen6"});
        MetodoCb->setCurrentIndex(2);
        break;
    case TAddFormat::afCab:
        MetodoCb->addItems({Q(LanguageText(txtDontCompress)), "MsZip", "Quantum", "Lzx"});
        MetodoCb->setCurrentIndex(3);
        break;
    case TAddFormat::afTar:
        MetodoCb->addItems({"Tarred", "TarGZip"});
        MetodoCb->setCurrentIndex(0);
        break;
    default:
        MetodoCb->addItems(levels);
        MetodoCb->setCurrentIndex(DefaultLevelSetting());
        break;
    }
    const bool zip = format == TAddFormat::afZip;
    ShowSplitControls(zip);
    // The full form writes to ArchivePath, the short form to the destination line. Testing zip
    // first avoids asking the drive for formats that do not split.
    const bool removable =
        zip && OnRemovableDrive(ArquivosPanel->isHidden() ? ArchivePath : Utf8(DestinoEdit->text()));
    // Disabling is enough to switch splitting off, since SplitText returns nothing for a disabled
    // field. The text stays and counts again once the field is enabled.
    MultiplasPartesEdt->setEnabled(!removable);
    MultiplasPartesBtn->setEnabled(!removable);
    ComentariosMemo->setVisible(zip);
    RestricaoCmLbl->setVisible(!zip);
    const bool insertPath = format != TAddFormat::afGz;
    CaminhoLbl->setEnabled(insertPath);
    CaminhoEdit->setEnabled(insertPath);
    ApplyFormatExtension();
}

// The clicked signals of the format buttons end here. The button is already checked when its
// signal arrives, so ApplyFormat can be called alone, unlike in SelectFormat.
void TfrmAddFiles::rbZipClick() { ApplyFormat(TAddFormat::afZip); }
void TfrmAddFiles::rbLhaClick() { ApplyFormat(TAddFormat::afLha); }
void TfrmAddFiles::rbCabClick() { ApplyFormat(TAddFormat::afCab); }
void TfrmAddFiles::rbBhClick() { ApplyFormat(TAddFormat::afBh); }
void TfrmAddFiles::RbGnuClick() { ApplyFormat(TAddFormat::afGz); }
void TfrmAddFiles::RbTarClick() { ApplyFormat(TAddFormat::afTar); }
void TfrmAddFiles::RbJarClick() { ApplyFormat(TAddFormat::afJar); }

// The split field and its button share their place with the restriction label: either the two are
// shown or the label.
void TfrmAddFiles::ShowSplitControls(bool show) {
    MultiplasPartesEdt->setHidden(!show);
    MultiplasPartesBtn->setHidden(!show);
    RestricaoMvLbl->setHidden(show);
}

void TfrmAddFiles::ApplyFormatExtension() {
    // In the full form there is no destination line to correct; the title shows the name instead.
    if (ArquivosPanel->isHidden()) return;
    const std::string ext = AddFormatExtension(CheckedFormat());
    std::string dest = rtl::ChangeFileExt(Utf8(DestinoEdit->text()), ext);
    // A name that merely got a new ending may hit an existing file, so a free numbered name in the
    // same folder is taken: the base text with 1, then 2, and so on. With DestinoEditTag at 1 the
    // user has just picked the name, and it is kept even if the file exists.
    if (DestinoEditTag == 0 && QFileInfo::exists(Q(dest))) {
        const std::string folder = FolderPart(dest);
        const std::string base = LanguageText(txtNewFileName);
        int n = 1;
        for (; n < 99999; ++n)
            if (!QFileInfo::exists(Q(folder + base + std::to_string(n) + ext))) break;
        dest = folder + base + std::to_string(n) + ext;
    }
    // Setting the text calls DestinoEditPropertiesChange, which looks at the OK button again.
    DestinoEdit->setText(Q(dest));
}

void TfrmAddFiles::DestinoEditPropertiesChange() {
    if (CheckedFormat() == TAddFormat::afZip) ShowSplitControls(true);
    UpdateOkButton();
}

void TfrmAddFiles::DestinoEditPropertiesButtonClick() {
    PlaySoundResource("CLEK");
    const std::string current = Utf8(DestinoEdit->text());
    std::string folder = FolderPart(current);
    // A folder that cannot be reached is left out, so the file dialog opens without one.
    if (!DriveAccessible(folder)) folder.clear();
    std::string chosen;
    ShowFileDialog(true, NamePart(current), LanguageText(txtZipArchiveTitle), chosen, 1, folder, "*.*|*.*");
    // An empty answer means nothing was picked, and the line stays as it was.
    if (chosen.empty()) return;
    const std::string oldExt = rtl::UpperCase(rtl::ExtractFileExt(current));
    // The picked name must be in the line before SelectFormat runs, because ApplyFormat reads the
    // drive and the name from there.
    DestinoEdit->setText(Q(chosen));
    const std::string ext = rtl::UpperCase(rtl::ExtractFileExt(chosen));
    if (ext != oldExt) {
        // Raised while the format follows the picked name, so that ApplyFormatExtension does not
        // swap an existing archive for a new numbered name. It is lowered again at the end on all
        // paths.
        DestinoEditTag = 1;
        if (ext == ".LHA" || ext == ".LZH")
            SelectFormat(TAddFormat::afLha);
        else if (ext == ".CAB")
            SelectFormat(TAddFormat::afCab);
        else if (ext == ".BH")
            SelectFormat(TAddFormat::afBh);
        else if (ext == ".TAR")
            SelectFormat(TAddFormat::afTar);
        else if (ext == ".JAR")
            SelectFormat(TAddFormat::afJar);
        else if (ext == ".GZ")
            SelectFormat(TAddFormat::afGz);
        else if (ext == ".ZIP")
            SelectFormat(TAddFormat::afZip);
        else {
            // An unknown ending names no format, so the current one stays and its own ending
            // replaces the picked one. The result is then a name the user did not pick, so the
            // check for existing files applies again.
            DestinoEditTag = 0;
            ApplyFormatExtension();
        }
    }
    DestinoEditTag = 0;
}

// ---- Security ------------------------------------------------------------------------------------------

void TfrmAddFiles::ApplyCipherRating(TAddCipher cipher) {
    // Lights the first stars of each row: with 3 stars, k of 0, 1 and 2 are lit and 3 and 4 dim.
    // The "Lit" property says the same as the picture, in a form that can be read back.
    const CipherRating& r = kRatings[int(cipher)];
    const QPixmap lit = EstrelaHabilitadaImg->pixmap();
    const QPixmap dim = EstrelaDesabilitadaImg->pixmap();
    for (int k = 0; k < 5; ++k) {
        CompImg[size_t(k)]->setPixmap(k < r.compStars ? lit : dim);
        CompImg[size_t(k)]->setProperty("Lit", k < r.compStars);
        SegImg[size_t(k)]->setPixmap(k < r.segStars ? lit : dim);
        SegImg[size_t(k)]->setProperty("Lit", k < r.segStars);
    }
    CompRankLbl->setText(Q(LanguageText(r.compText)));
    SegRankLbl->setText(Q(LanguageText(r.segText)));
    CompExplicaLbl->setText(*r.explanation ? QString(r.explanation) : Q(LanguageText(txtAllDecompressors)));
}

// The choice is read from the object name, so the names given in the constructor must stay as they
// are. A null sender or another name counts as Zip 2.0.
void TfrmAddFiles::CriptoZipRbClick(QRadioButton* Sender) {
    TAddCipher c = TAddCipher::acZip2;
    const QString name = Sender ? Sender->objectName() : QString();
    if (name == "CriptoAES128Rb") c = TAddCipher::acAes128;
    if (name == "CriptoAES192Rb") c = TAddCipher::acAes192;
    if (name == "CriptoAES256Rb") c = TAddCipher::acAes256;
    if (name == "CriptoSeedKeysRb") c = TAddCipher::acSeedKeys;
    ApplyCipherRating(c);
}

void TfrmAddFiles::SenhaEditPropertiesButtonClick(int AButtonIndex) {
    PlaySoundResource("BEEP");
    // Button 1 forgets the password and puts the seed keys back to their starting values;
    // otherwise the password form opens with the present password in both fields.
    if (AButtonIndex == 1) {
        Password.clear();
        SeedKey1 = kInitialSeedKey1;
        SeedKey2 = kInitialSeedKey2;
        SeedKey3 = kInitialSeedKey3;
        SenhaEdit->setText(Q(LanguageText(txtPasswordNotSet)));
    } else {
        TFrmPassword form(this);
        form.SenhaEdit->setText(Q(Password));
        form.ConfirmacaoEdit->setText(Q(Password));
        const bool seeds = CriptoSeedKeysRb->isChecked();
        form.EnableSeedKeys(seeds);
        if (seeds) {
            const std::pair<QLineEdit*, std::pair<uint32_t, uint32_t>> keys[] = {
                {form.SeedKey1Edit, {SeedKey1, kInitialSeedKey1}},
                {form.SeedKey2Edit, {SeedKey2, kInitialSeedKey2}},
                {form.SeedKey3Edit, {SeedKey3, kInitialSeedKey3}}};
            // A seed key is shown just when it differs from its starting value. An empty field
            // stands for that value, which is also what SeedKeyOf is given as its fallback when
            // the form is read back.
            for (auto& [edit, k] : keys) edit->setText(k.first != k.second ? QString::number(k.first) : QString());
        }
        // Anything but OK leaves the password and the seed keys as they were.
        if (RunModal(form) == 1) {
            // Blanks at both ends are not part of the password, and blanks alone leave it empty,
            // which is shown as not set.
            Password = rtl::Trim(Utf8(form.SenhaEdit->text()));
            if (seeds) {
                SeedKey1 = TFrmPassword::SeedKeyOf(*form.SeedKey1Edit, kInitialSeedKey1);
                SeedKey2 = TFrmPassword::SeedKeyOf(*form.SeedKey2Edit, kInitialSeedKey2);
                SeedKey3 = TFrmPassword::SeedKeyOf(*form.SeedKey3Edit, kInitialSeedKey3);
            }
            SenhaEdit->setText(Q(LanguageText(Password.empty() ? txtPasswordNotSet : txtPasswordSet)));
        }
    }
    MetodoCriptoGb->setFocus();
}

void TfrmAddFiles::MultiplasPartesEdtPropertiesButtonClick() {
    TfrmSelecionaTamanho form(this);
    // The size is copied as text, and SplitText returns it in that form. Cancelling keeps the
    // earlier size.
    if (RunModal(form) == 1) MultiplasPartesEdt->setText(form.TamanhoEdt->text());
    PageControl->setCurrentWidget(AvancadoTs);
}

// ---- Shell navigation ------------------------------------------------------------------------------------

void TfrmAddFiles::OpenStartFolder(const std::string& folder) {
    // An empty start folder, or one the list cannot open, falls back to the computer view, so the
    // list does not stay without content.
    if (folder.empty() || !ArquivosLv->SetFolder(folder)) ArquivosLv->GoToComputer();
}

void TfrmAddFiles::ArquivosLvClick() { PlaySoundResource("CLEK"); }

void TfrmAddFiles::ArquivosLvDblClickOpen() { AdicionarBtnClick(false); }

void TfrmAddFiles::ArquivosLvFolderChanged(const std::string& folder) {
    // Runs for each folder change, also those made by the back button, and appends the new folder.
    // The last entry is thus the current folder, and more than one entry means there is somewhere
    // to go back to.
    PTShellCombo1->SetFolder(folder);
    FolderHistory.push_back(folder);
    BackBtn->setEnabled(FolderHistory.size() > 1);
}

void TfrmAddFiles::ParentButtonClick() {
    PlaySoundResource("CLEK");
    ArquivosLv->UpOneLevel();
}

void TfrmAddFiles::BackBtnClick() {
    // With the history A, B, C and C on screen, C is dropped, B becomes the target and is dropped
    // as well, since opening it reports a folder change that appends it again. The history ends as
    // A, B.
    if (!FolderHistory.empty()) FolderHistory.pop_back();
    BackBtn->setEnabled(FolderHistory.size() > 1);
    if (FolderHistory.empty()) return;
    const std::string target = FolderHistory.back();
    // The folder change puts it back.
    FolderHistory.pop_back();
    // An empty entry is the computer view. When the target can no longer be opened, no folder
    // change comes, so the entry is put back by hand.
    if (target.empty())
        ArquivosLv->GoToComputer();
    else if (!ArquivosLv->SetFolder(target))
        FolderHistory.push_back(target);
    BackBtn->setEnabled(FolderHistory.size() > 1);
}

void TfrmAddFiles::DeskTopBtnClick() { ArquivosLv->GoToDesktop(); }

void TfrmAddFiles::VisualBtnClick() {
    // Steps through the view styles by number, 0 to 3 and round again. CheckBoxBtnClick then
    // applies the selection boxes anew, so the new style matches the button.
    FViewCounter = (FViewCounter + 1) % 4;
    ArquivosLv->SetViewStyle(TShellViewStyle(FViewCounter));
    CheckBoxBtnClick();
}

void TfrmAddFiles::CheckBoxBtnClick() {
    // With the selection boxes on, each click ticks or unticks one item (the
    // ticked items are the selection); without them the usual extended
    // selection applies.
    ArquivosLv->SetCheckBoxes(CheckBoxBtn->isChecked());
}

void TfrmAddFiles::ArvoreBtnClick() {
    // Hiding the list has effects elsewhere: FormActivate then does not refresh it, and FormClose
    // does not save its width.
    ArquivosLv->setVisible(ArvoreBtn->isChecked());
}

// ---- The short form ---------------------------------------------------------------------------------------

void TfrmAddFiles::ShowShortForm(const std::string& destination) {
    // Leaves the added list without its buttons and the shell list, so the caller supplies the
    // rows, for example with AddListItem. The destination panel is shown before its text is set,
    // because the change handler updates OK and asks for a file name only while that panel is not
    // hidden.
    ToolBar0->hide();
    ComboPanel->hide();
    ArquivosPanel->show();
    DestinoEdit->setText(Q(destination));
    AddPanel->hide();
    ArquivosLv->hide();
}

}  // namespace vornix

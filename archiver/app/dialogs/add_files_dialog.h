#pragma once
// TfrmAddFiles: the dialog in which the user builds the list of what goes
// into an archive and chooses how: the format (for a new archive), level,
// action, stored folder names, an inserted folder prefix, attribute
// filters, file dates, empty folders, a split size and a comment (zip
// only), and the encryption method with its password. The dialog never
// writes an archive: the main window's add flow reads its controls and the
// public fields after a result of 1.
//
// Items of AdicionadosLb (a check-mark list) and their states:
//   folder + "/" + mask, subfolders included   checked (1)
//   folder + "/" + mask, this folder only      unchecked (0)
//   a single file                               grayed (2)
// FileSpecs (after OK) has one line per item: "|" for a grayed item, ">" for
// a checked one, "<" for an unchecked one, then the path; a mask of "" or
// "*.*" becomes "*".
#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rtl/strings.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QToolBar;
class QToolButton;

namespace vornix {

class TKvtCheckListBox;
class TKvtPlacement;
class TPTShellCombo;
class TPTShellList;
class TkqvFileScan;

// The formats the dialog offers, in the order of its radio buttons.
enum class TAddFormat : int { afZip = 0, afLha, afBh, afCab, afJar, afGz, afTar };
inline constexpr int kAddFormatCount = 7;

// The encryption choices, in the order of their radio buttons.
enum class TAddCipher : int { acZip2 = 0, acAes128, acAes192, acAes256, acSeedKeys };

// Totals of one list item found by the last scan.
struct TItemTotals {
    int64_t Files = 0;
    int64_t Folders = 0;
    int64_t Bytes = 0;
};

// The FileSpecs line of an item text with its check state.
std::string FileSpecLineOf(const std::string& itemText, int state);

class TfrmAddFiles : public QDialog {
    Q_OBJECT

public:
    explicit TfrmAddFiles(QWidget* parent = nullptr);
    ~TfrmAddFiles() override;

    // ---- Bars --------------------------------------------------------------------------
    QToolBar* ToolBar0;  // navigation
    QAction* BackBtn;
    QAction* ParentButton;
    QAction* DeskTopBtn;
    QAction* VisualBtn;
    QAction* CheckBoxBtn;  // down: the shell list's clicks tick items
    QAction* CalculaBtn;
    QAction* ArvoreBtn;    // down: the shell list shows
    QFrame* ComboPanel;
    TPTShellCombo* PTShellCombo1;
    QFrame* ArquivosPanel;  // the destination bar ("toolbar 1"), hidden by default
    QLabel* DestinoLbl;
    QLineEdit* DestinoEdit;
    QToolButton* DestinoBtn;
    int DestinoEditTag = 0;

    // ---- Lists -------------------------------------------------------------------------
    QSplitter* Splitter1;
    TPTShellList* ArquivosLv;
    QFrame* AddPanel;
    QPushButton* AdicionarBtn;
    QPushButton* RemoverItemBtn;
    TKvtCheckListBox* AdicionadosLb;

    // ---- Pages -------------------------------------------------------------------------
    QTabWidget* PageControl;
    QWidget* GeralTs;
    QWidget* AvancadoTs;
    QWidget* AtributosTs;
    QWidget* SegurancaTs;
    // General.
    QGroupBox* FormatoGb;
    QRadioButton* rbZip;
    QRadioButton* rbLha;
    QRadioButton* rbBh;
    QRadioButton* rbCab;
    QRadioButton* RbJar;
    QRadioButton* RbGnu;
    QRadioButton* RbTar;
    QGroupBox* ComentarioGb;
    QPlainTextEdit* ComentariosMemo;
    QLabel* RestricaoCmLbl;
    // Advanced.
    QLabel* MetodoLbl;
    QComboBox* MetodoCb;
    QLabel* AcaoLbl;
    QComboBox* AcaoCb;
    QGroupBox* MultiplasPartesGb;
    QLineEdit* MultiplasPartesEdt;
    QToolButton* MultiplasPartesBtn;
    QLabel* RestricaoMvLbl;
    QGroupBox* CaminhosGb;
    QRadioButton* NaoGravarRb;
    QRadioButton* GravarCaminhoRelativoRb;
    QRadioButton* GravarCaminhoRelativoComRaizRb;
    QRadioButton* GravarCaminhoCompletoRb;
    QLabel* CaminhoLbl;
    QComboBox* CaminhoEdit;
    // File attributes.
    QLabel* DataArquivosLbl;
    QComboBox* DataArquivosCb;
    QGroupBox* ExcluirAtributosGb;
    QCheckBox* ExcSomenteLeituraChk;
    QCheckBox* ExcOcultosChk;
    QCheckBox* ExcArquivosSistemaChk;
    QCheckBox* ExcCompactadoChk;
    QCheckBox* ExcCriptografadoChk;
    QGroupBox* BackupIncrementalGb;
    QCheckBox* ApenasArquivoChk;
    QCheckBox* ResetArchiveAtribChk;
    QCheckBox* PastasVaziasChk;
    // Security.
    QGroupBox* MetodoCriptoGb;
    QRadioButton* CriptoZipRb;
    QRadioButton* CriptoAES128Rb;
    QRadioButton* CriptoAES192Rb;
    QRadioButton* CriptoAES256Rb;
    QRadioButton* CriptoSeedKeysRb;
    QGroupBox* CompatibilidadeGb;
    std::array<QLabel*, 5> CompImg{};
    QLabel* CompRankLbl;
    QLabel* CompExplicaLbl;
    QGroupBox* SegurancaGb;
    std::array<QLabel*, 5> SegImg{};
    QLabel* SegRankLbl;
    QLabel* EstrelaHabilitadaImg;   // hidden: the lit star
    QLabel* EstrelaDesabilitadaImg;  // hidden: the dim star
    QGroupBox* SenhaGb;
    QLineEdit* SenhaEdit;  // read-only: says whether a password is set
    QToolButton* SenhaBtn0;  // sets the password
    QToolButton* SenhaBtn1;  // clears it

    // ---- Bottom ----------------------------------------------------------------------------
    QLabel* ChannelImg;
    QPushButton* btnOK;
    QPushButton* CancelarBtn;
    QStatusBar* StatusBar;
    std::array<QLabel*, 3> StatusPanels{};  // files, folders, size
    TKvtPlacement* FormPlacement = nullptr;
    TkqvFileScan* kqvScanner = nullptr;

    // ---- State ---------------------------------------------------------------------------
    rtl::TStringList FileSpecs;
    // Asked on OK once FileSpecs and AttributeMask are set: false (after
    // telling the user why) keeps the dialog open with every choice and the
    // list as they stand.
    std::function<bool()> ConfirmChoices;
    std::string Password;
    uint32_t SeedKey1, SeedKey2, SeedKey3;
    std::string AttributeMask = "0000000";
    rtl::TStringList AddedPaths;    // sorted
    rtl::TStringList ScannedNames;  // sorted
    std::vector<std::string> FolderHistory;
    std::vector<TItemTotals> ItemTotals;
    bool RestoreRequested = false;
    bool UpdatingStates = false;
    // The archive path the caption names (the main window's, by default).
    std::string ArchivePath;

    // ---- Queries for the add flow -----------------------------------------------------------
    TAddFormat CheckedFormat() const;
    QRadioButton* FormatRadio(TAddFormat format) const;
    TAddCipher CheckedCipher() const;
    // Enables the format radios (the flow: only for a new archive, and only
    // formats whose writer exists).
    void EnableFormats(bool enable, const std::array<bool, kAddFormatCount>& available);
    // Checks the radio of `format` and applies it as a click would.
    void SelectFormat(TAddFormat format);
    // Adds an item with its state (UpdatingStates around the change); false
    // when the text is already listed.
    bool AddListItem(const std::string& text, int state);
    // Enables OK while the list has items (and, with the destination bar,
    // the destination names a file).
    void UpdateOkButton();
    // The short form: the destination bar instead of the navigation bar, no
    // shell list, combo or add buttons.
    void ShowShortForm(const std::string& destination);
    // Opens the shell list at `folder`, or at the computer when it is empty
    // or cannot be shown.
    void OpenStartFolder(const std::string& folder);

    // ---- Handlers ----------------------------------------------------------------------------
    void FormShow();
    void FormActivate();
    void FormClose(int result);
    void btnOKClick();
    void btnCloseClick();
    // `FromButton`: the add button itself (which needs a folder to mask).
    void AdicionarBtnClick(bool FromButton);
    void RemoverItemBtnClick();
    void CalculaBtnClick();
    void ChannelImgClick();
    void rbZipClick();
    void rbLhaClick();
    void rbCabClick();
    void rbBhClick();
    void RbGnuClick();
    void RbTarClick();
    void RbJarClick();
    void CriptoZipRbClick(QRadioButton* Sender);
    void SenhaEditPropertiesButtonClick(int AButtonIndex);
    void MultiplasPartesEdtPropertiesButtonClick();
    void DestinoEditPropertiesButtonClick();
    void DestinoEditPropertiesChange();
    void ArquivosLvClick();
    void ArquivosLvDblClickOpen();
    void ArquivosLvFolderChanged(const std::string& folder);
    void AdicionadosLbStateChange(int Index);
    // Whether a drag whose source is `Source` may drop on the added list:
    // only one started in the shell list (a drop from another program has
    // no source).
    bool AdicionadosLbDragOver(QObject* Source) const;
    // A drop from the shell list adds its selection as the add button does
    // (a folder asks for the mask); any other source adds nothing.
    void AdicionadosLbDragDrop(QObject* Source);
    void ParentButtonClick();
    void BackBtnClick();
    void DeskTopBtnClick();
    void VisualBtnClick();
    void CheckBoxBtnClick();
    void ArvoreBtnClick();

    // ---- Routines ------------------------------------------------------------------------------
    TItemTotals SumItemTotals() const;
    void ShowSplitControls(bool show);
    // Resizes ItemTotals to the list; zeroes and (with `scan`) scans the
    // items from `from` on.
    void UpdateTotals(int from, bool reset, bool scan);
    void ApplyFormatExtension();
    // The stars and labels of both rating panels for a choice.
    void ApplyCipherRating(TAddCipher cipher);
    // The split edit's text when it is enabled and visible, else "".
    std::string SplitText() const;

    void done(int result) override;
    void reject() override { done(2); }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplyFormat(TAddFormat format);
    void ShowTotals();
    bool FShown = false;
    int FViewCounter = 3;
    bool FHistoryBusy = false;
};

// The file-name extension of a format (".zip", ".lha", ...).
std::string AddFormatExtension(TAddFormat format);
// The writer a new archive's name asks for: ".lha" and ".lzh" LHA, ".tgz"
// and ".tar.gz" a gzipped tar (`tarGzip` set), and so on for each writer.
// False for a name whose extension no writer makes.
bool FormatOfArchiveName(const std::string& path, TAddFormat& format, bool& tarGzip);
// A new archive's name once its format is chosen: kept as typed when its
// extension already names that format, else with the format's extension
// (".tar.gz" for a gzipped tar) in place of its own.
std::string ArchiveNameForFormat(const std::string& path, TAddFormat format, bool tarGzip);

}  // namespace vornix

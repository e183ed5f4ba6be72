/*
 * Builds the program's main window in code, from the archive engines to the menus, then drives it
 * from start-up to closing. The constructor creates the engines, the widgets and the actions,
 * connects them, and ends in FormCreate, which loads the settings and chooses between a visible
 * session and a command-line run. Engines hang on ComponentOwner and widgets on the Qt parent
 * tree, and much of the code finds both again by their name strings, so those names act as keys.
 * Showing, first activation and closing each do their work once, guarded by shownOnce_, ExitCode
 * and closed_.
 */
#include "archiver/app/main_window/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "ui/form_placement.h"
#include "archiver/app/form_routines.h"
#include "archiver/app/http_client.h"
#include "archiver/app/install/install.h"
#include "archiver/app/language_texts.h"
#include "ui/message_box.h"
#include "archiver/app/prompts/running_operation.h"
#include "ui/run_modal.h"
#include "ui/sounds.h"
#include "ui/translate_form.h"
#include "archiver/app/shell/shell_widgets.h"
#include "archiver/engine/reader/reader_base.h"
#include "archiver/engine/scan/file_scan.h"
#include "archiver/formats/ace/unace.h"
#include "archiver/formats/arc/unarc.h"
#include "archiver/formats/arj/unarj.h"
#include "archiver/formats/bh/bh_writer.h"
#include "archiver/formats/bh/unbh.h"
#include "archiver/formats/cab/make_cab.h"
#include "archiver/formats/cab/uncab.h"
#include "archiver/formats/gzip/gzip_writer.h"
#include "archiver/formats/gzip/ungzip.h"
#include "archiver/formats/lha/lha_writer.h"
#include "archiver/formats/lha/unlha.h"
#include "archiver/formats/format_registry.h"
#include "archiver/formats/lister/lister.h"
#include "archiver/formats/rar/unrar.h"
#include "archiver/formats/tar/tar_writer.h"
#include "archiver/formats/tar/untar.h"
#include "archiver/formats/tester/zip_check.h"
#include "archiver/formats/vendorzip/vendor_zip.h"
#include "archiver/formats/zip/archive_splitter.h"
#include "archiver/formats/zip/unzip.h"
#include "archiver/formats/zip/zip_writer.h"
#include "archiver/formats/zoo/unzoo.h"
#include "platform/ini_file.h"
#include "platform/places.h"

namespace vornix {

// The constructor sets this, and the destructor clears it only while it still points to the window
// being destroyed, so the registration of a later window survives.
TFormPrincipal* MainForm = nullptr;

// Gives callers outside the window atNA while there is no window, before it is created or after it
// is destroyed, so they need no null test of their own.
TArcType CurrentArchiveType() { return MainForm ? MainForm->CurrentArchiveType() : TArcType::atNA; }

// ---- TListingView -------------------------------------------------------------------

TListingView::TListingView(QWidget* parent) : QTableView(parent) {}

// The base class paints first and finishes with the viewport before a second painter is opened on
// it. A missing model counts as an empty list, so the text also appears before any model is set.
void TListingView::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    if (model() && model()->rowCount() > 0) return;
    if (EmptyText.isEmpty()) return;
    // The painter opens on the viewport, not on the view: a table is a scroll area, and the paint
    // event handled here belongs to its viewport.
    QPainter painter(viewport());
    PaintGridEmptyText(painter, viewport()->rect(), viewport()->palette().color(QPalette::Base),
                       EmptyText.toStdString());
}

// Typing searches the file-name column from the current row on, by prefix
// and without regard to case; a pause longer than the system's key interval
// starts a new search.
void TListingView::keyboardSearch(const QString& search) {
    auto* m = model();
    if (!m || search.isEmpty() || m->rowCount() == 0) return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The pause is measured from the previous key, not from the start of the search, so a long
    // name can be typed as long as no single gap exceeds the interval.
    const bool restart = now - lastKeyMs_ > QApplication::keyboardInputInterval();
    lastKeyMs_ = now;
    searchText_ = restart ? search : searchText_ + search;
    const int rows = m->rowCount();
    // A new search begins one row below the current one, so the same letter typed again after a
    // pause steps on to the next match. A continued search tries the current row first, because it
    // may still match the longer text. With row 4 current, a new search starts at row 5 and a
    // continued one at row 4; with no current row both start at 0.
    const int start = currentIndex().isValid() ? currentIndex().row() + (restart ? 1 : 0) : 0;
    for (int k = 0; k < rows; ++k) {
        // The modulo wraps the search around the end. With 10 rows and row 9 current, a new search
        // has start 10, so it tries row 0 first and row 9 itself last. When no row matches, the
        // selection stays as it was and the typed text is kept for the next key.
        const int row = (start + k) % rows;
        const QModelIndex idx = m->index(row, lcArquivo);
        if (m->data(idx, Qt::DisplayRole).toString().startsWith(searchText_, Qt::CaseInsensitive)) {
            setCurrentIndex(idx);
            // ClearAndSelect on whole rows leaves just the found row selected, whatever
            // setCurrentIndex made of the selection in this multi-select list.
            selectionModel()->select(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            scrollTo(idx);
            return;
        }
    }
}

// ---- Creation -----------------------------------------------------------------------------

TFormPrincipal::TFormPrincipal(const std::vector<std::string>& arguments, QWidget* parent)
    : QMainWindow(parent), Arguments(arguments) {
    setObjectName("FormPrincipal");
    MainForm = this;
    // The window doubles as the settings object in force. The pointer that was in force is kept
    // first, so that the destructor can put it back, and both globals are set before the creation
    // steps because those may already read them.
    previousSettings_ = FormPrincipal;
    FormPrincipal = this;
    CreateComponents();
    CreateWidgets();
    // Needs the widgets in place: it looks up the ExplorerBar inside PanelExplorer and connects an
    // action to cxGrid1.
    CreateActions();
    ConnectWindowCommands();
    ConnectEntryCommands();
    ConnectDragAndNotice();
    ConnectTestCommand();
    ConnectFindCommand();
    FormCreate();
}

// A window destroyed without having been closed still goes through FormClose, so its settings are
// saved and its temporary items removed. Exceptions stop here, because one that leaves a
// destructor ends the program.
TFormPrincipal::~TFormPrincipal() {
    if (!closed_) {
        try {
            FormClose();
        } catch (...) {
        }
    }
    // FormClose normally destroys the handle and sets it to 0. It is still open here when closing
    // broke off before that step, for instance because writing the Explorer settings threw. The
    // program-wide copy is cleared first, so that nobody is left holding a destroyed handle.
    if (XceedHandle) {
        if (ProgramVendorHandle == XceedHandle) ProgramVendorHandle = 0;
        vendorzip::XzDestroyXceedZip(XceedHandle);
        XceedHandle = 0;
    }
    // Lets go of the engine components while the window that their handlers capture through this
    // is still whole. Fields such as Zip1 must not be used after this line.
    ComponentOwner.reset();
    if (MainForm == this) MainForm = nullptr;
    // Back to the settings in force before this window: LanguageText and
    // the sounds read FormPrincipal at any time.
    if (FormPrincipal == this) FormPrincipal = previousSettings_;
}

namespace {

// Stored without compression by the writers: files that are archives or
// compressed already.
rtl::TStringList WriterStoredExtensions() {
    rtl::TStringList list;
    for (const char* e : {".ACE", ".ARC", ".ARJ", ".BH", ".CAB", ".ENC", ".GZ", ".HA", ".JAR", ".LHA", ".LZH",
                          ".PAK", ".PK3", ".PK_", ".RAR", ".TAR", ".TGZ", ".UUE", ".UU", ".WAR", ".XXE", ".Z",
                          ".ZIP", ".ZOO"})
        list.Add(e);
    return list;
}

// Counts from 0 up to fsEncrypted, so the set is complete only while fsEncrypted is the last
// enumerator and the values run without gaps. An attribute added after it would be left out.
TkqvFileAttributes AllAttributes() {
    TkqvFileAttributes a;
    for (int k = 0; k <= int(TkqvFileAttribute::fsEncrypted); ++k) a.Include(TkqvFileAttribute(k));
    return a;
}

}  // namespace

// Creates the engines with their names and options. The names have to agree with the table in
// ComponentOfFormat and with the format descriptors, since that is how the engine for an archive
// type is found later.
void TFormPrincipal::CreateComponents() {
    ComponentOwner = std::make_unique<rtl::TComponent>();
    rtl::TComponent* owner = ComponentOwner.get();
    // Returns the pointer with its own type, so an engine can be created, named and stored in one
    // expression and its class's own members can still be set afterwards.
    auto named = [](auto* c, const char* name) {
        c->Name = name;
        return c;
    };
    Quarvo1 = named(new TQuarvo(owner), "Quarvo1");
    Quarvo1->RecurseDirs = true;
    Quarvo1->ShowEmptyDirs = true;

    const rtl::TStringList stored = WriterStoredExtensions();
    // Defaults shared by the writers that go through it. It has to be called before an engine's
    // own lines, because several of them replace or narrow what is set here, as Jar1 does with
    // Attributes.
    auto writer = [&](TCompBase* w) {
        w->Attributes = AllAttributes();
        w->AttributesEx = {};
        w->SetStoreFilesOfType(stored);
        w->Switch = TSwitch::swAdd;
        w->DeleteOptions = TDeleteOptions::doFinal;
    };
    Zip1 = named(new TZip(owner), "Zip1");
    writer(Zip1);
    Zip1->SetDefaultExt(".zip");
    Zip1->StoredDirNames = TStoredDirNames::sdAbsoluteNoRoot;
    Zip1->RecurseDirs = false;
    Zip1->IncludeHiddenDirs = true;
    Zip1->StoreEmptySubDirs = true;
    Zip1->VerifyBeforeDelete = true;
    // Each disk of a spanned set gets the set's label, which the reader
    // checks disk by disk.
    Zip1->VolumeLabelWriter = TZipBase::WriteVolumeLabel;
    if (Zip1->SeedDataKeys) Zip1->SeedDataKeys->SetKeys(0, 0, 0);

    Jar1 = named(new TJar(owner), "Jar1");
    writer(Jar1);
    // Replaces the full set given by writer with these five attributes. Lha1 copies the same set
    // below, so a change here reaches both engines.
    Jar1->Attributes = {TkqvFileAttribute::fsZeroAttr, TkqvFileAttribute::fsReadOnly, TkqvFileAttribute::fsArchive,
                        TkqvFileAttribute::fsCompressed, TkqvFileAttribute::fsEncrypted};
    Jar1->RecurseDirs = false;
    Jar1->IncludeHiddenDirs = true;
    Jar1->StoreEmptySubDirs = true;
    Jar1->VerifyBeforeDelete = true;
    if (Jar1->SeedDataKeys) Jar1->SeedDataKeys->SetKeys(0, 0, 0);

    Lha1 = named(new TLha(owner), "Lha1");
    writer(Lha1);
    Lha1->Attributes = Jar1->Attributes;
    Lha1->SetCompressMethod(TCompressMethod::cmFrozen5);
    Lha1->SetDefaultExt(".lzh");

    auto* blakHole = named(new TBlakHole(owner), "BlakHole1");
    writer(blakHole);
    // Keeps the full set from writer apart from the volume label attribute.
    blakHole->Attributes.Exclude(TkqvFileAttribute::fsVolumeID);
    blakHole->SetCompressMethod(TCompressMethod::cmFuse);
    blakHole->VerifyBeforeDelete = true;
    if (blakHole->SeedDataKeys) blakHole->SeedDataKeys->SetKeys(0, 0, 0);
    BlakHole1 = blakHole;

    // This engine and GZip1 below do not go through writer, so they get no attribute set, no list
    // of stored extensions and no delete option here. A new shared default for writers has to be
    // repeated for them if they need it.
    auto* makeCab = named(new TMakeCab(owner), "MakeCAB1");
    makeCab->Switch = TSwitch::swAdd;
    makeCab->SetCompressMethod(TCompressMethod::cmMsZip);
    MakeCAB1 = makeCab;

    GZip1 = named(new TGZip(owner), "GZip1");
    GZip1->ConfirmOverwrites = true;

    auto* tar = named(new TTar(owner), "Tar1");
    writer(tar);
    tar->SetCompressMethod(TCompressMethod::cmTarred);
    // Tar headers have fields for the names of the owner and the group. Fixed names are set here,
    // not those of the user's account.
    tar->UnixUName = "root";
    tar->UnixGName = "root";
    tar->StoreEmptySubDirs = true;
    Tar1 = tar;

    // Defaults shared by the readers. UnCAB1 and UnBH1 below do without it and set only
    // ConfirmOverwrites, so a default added here does not reach them.
    auto reader = [](TUnBase* r) {
        r->ConfirmOverwrites = true;
        r->CreateStoredDirs = true;
        r->CpuType = TCpuType::cptAuto;
    };
    UnZip1 = named(new TUnZip(owner), "UnZip1");
    reader(UnZip1);
    UnZip1->PasswordAttempts = 1000;
    if (UnZip1->SeedDataKeys) UnZip1->SeedDataKeys->SetKeys(0, 0, 0);
    UnJar1 = named(new TUnJar(owner), "UnJar1");
    reader(UnJar1);
    if (UnJar1->SeedDataKeys) UnJar1->SeedDataKeys->SetKeys(0, 0, 0);
    UnLHA1 = named(new TUnLha(owner), "UnLHA1");
    reader(UnLHA1);
    // For readers that need nothing beyond the shared defaults: it names the engine, sets it up
    // and returns the base pointer. Engines with further members to set, such as UnZip1, use named
    // and keep their own type.
    auto readerNamed = [&](TUnBase* r, const char* name) {
        named(r, name);
        reader(r);
        return r;
    };
    UnRAR1 = readerNamed(new TUnRar(owner), "UnRAR1");
    UnARJ1 = readerNamed(new TUnARJ(owner), "UnARJ1");
    UnACE1 = readerNamed(new TUnACE(owner), "UnACE1");
    UnARC1 = readerNamed(new TUnArc(owner), "UnARC1");
    UnZOO1 = readerNamed(new TUnZoo(owner), "UnZOO1");
    UnTAR1 = readerNamed(new TUnTar(owner), "UnTAR1");
    auto* unCab = named(new TUnCab(owner), "UnCAB1");
    unCab->ConfirmOverwrites = true;
    UnCAB1 = unCab;
    auto* unBh = named(new TUnBh(owner), "UnBH1");
    // Its file-exists handler is bound: without the flag an existing file
    // would be replaced without the question ever being asked.
    unBh->ConfirmOverwrites = true;
    if (unBh->SeedDataKeys) unBh->SeedDataKeys->SetKeys(0, 0, 0);
    UnBH1 = unBh;
    UnGZIP1 = named(new TUnGZip(owner), "UnGZIP1");
    reader(UnGZIP1);
    UnGZIP1->GzTarDeleteOptions = TDeleteOptions::doFinal;

    // Formats added beside the built-in ones: their reader and writer come
    // from their descriptors, set up as the built-in ones are.
    for (const TFormatDescriptor* d : RegisteredFormats()) {
        // ComponentOfFormat finds the built-in engines through their fields, so this loop has to
        // come after all of them are assigned, or a built-in engine would be created a second
        // time. The Name is set at once because the test for the next descriptor searches by it:
        // two descriptors that share a reader name get one reader.
        if (d->NewReader && !d->Extract.Empty() && !ComponentOfFormat(d->ReaderName)) {
            TUnBase* r = d->NewReader(owner);
            r->Name = d->ReaderName;
            reader(r);
        }
        // One of Create and Change is enough: a format that can only change existing archives
        // still needs its writer.
        if (d->NewWriter && !(d->Create + d->Change).Empty() && !ComponentOfFormat(d->WriterName)) {
            TZipCommon* w = d->NewWriter(owner);
            w->Name = d->WriterName;
            // Only writers derived from TCompBase take the shared defaults. Others keep what their
            // own constructor gave them.
            if (auto* c = dynamic_cast<TCompBase*>(w)) writer(c);
        }
    }

    auto* zipCheck = named(new TZipCheck(owner), "ZipCheck1");
    zipCheck->CpuType = TCpuType::cptAuto;
    zipCheck->SeedDataKeys->SetKeys(0, 0, 0);
    ZipCheck1 = zipCheck;
    auto* splitter = named(new TArchiveSplitter(owner), "ArchiveSplitter1");
    splitter->TranslateOemChar = false;
    ArchiveSplitter1 = splitter;

    kqvScanner2 = named(new TkqvFileScan(owner), "kqvScanner2");
    kqvScanner2->RecurseDirs = true;
    kqvScanner2->IncludeHiddenDirs = true;
    kqvScanner2->Attributes = AllAttributes();

    // Comes last because the binding uses Quarvo1 and GZip1 directly, without testing them for
    // null.
    BindEngineEvents();
}

// The handlers capture this, so the engines must not fire once the window is gone. Its destructor
// therefore drops the engines before the window's own members go.
void TFormPrincipal::BindEngineEvents() {
    Quarvo1->OnRead = [this](rtl::TObject* s, rtl::Integer offset, rtl::Integer num) { Quarvo1Read(s, offset, num); };
    Quarvo1->OnActivate = [this](rtl::TObject* s) { Quarvo1Activate(s); };
    Quarvo1->OnDeactivate = [this](rtl::TObject* s) { Quarvo1Deactivate(s); };
    // Keeps only the unpacked and packed totals of a listing; the last two numbers of the event
    // are not used.
    Quarvo1->OnTotals = [this](rtl::TObject*, rtl::Int64 unpacked, rtl::Int64 packed, rtl::Integer, rtl::Integer) {
        ListedUnpackedTotal = unpacked;
        ListedPackedTotal = packed;
    };
    // Takes over the handler just given to Quarvo1, so this line has to stay below that
    // assignment, or GZip1 would be given an unset handler.
    GZip1->OnRead = Quarvo1->OnRead;
    BindOperationEvents();
}

// Lists the writers in a fixed order, built-in ones first, and leaves out those that do not exist.
std::vector<TZipCommon*> TFormPrincipal::Writers() const {
    std::vector<TZipCommon*> out;
    // The casts bring the pointers to one common type, without which the braced list would not
    // compile.
    for (TZipCommon* w : {MakeCAB1, static_cast<TZipCommon*>(GZip1), BlakHole1, static_cast<TZipCommon*>(Zip1),
                          static_cast<TZipCommon*>(Lha1), Tar1, static_cast<TZipCommon*>(Jar1)})
        if (w) out.push_back(w);
    // Then the writers of formats added beside the built-in ones.
    for (const TFormatDescriptor* d : RegisteredFormats()) {
        // The registry may also name writers already in the list, and several formats may share
        // one. The search in out keeps each writer to a single entry, so loops over the result
        // treat it once.
        TZipCommon* w = d->NewWriter ? ComponentOfFormat(d->WriterName) : nullptr;
        if (w && std::find(out.begin(), out.end(), w) == out.end()) out.push_back(w);
    }
    return out;
}

// The window's component of the name a format descriptor gives it: the
// built-in formats' components are fields of their own (other code reaches
// them by name), the others are found among the components it owns.
TZipCommon* TFormPrincipal::ComponentOfFormat(const std::string& name) const {
    if (name.empty()) return nullptr;
    // The table is built anew on each call and so shows the fields as they are at that moment. A
    // name found here ends the search even if its field is null: the owner is not asked for a
    // built-in name.
    const std::pair<const char*, TZipCommon*> fields[] = {
        {"Zip1", Zip1},       {"Jar1", Jar1},       {"Lha1", Lha1},       {"BlakHole1", BlakHole1},
        {"MakeCAB1", MakeCAB1}, {"GZip1", GZip1},   {"Tar1", Tar1},       {"UnZip1", UnZip1},
        {"UnJar1", UnJar1},   {"UnACE1", UnACE1},   {"UnRAR1", UnRAR1},   {"UnARJ1", UnARJ1},
        {"UnARC1", UnARC1},   {"UnZOO1", UnZOO1},   {"UnTAR1", UnTAR1},   {"UnLHA1", UnLHA1},
        {"UnCAB1", UnCAB1},   {"UnBH1", UnBH1},     {"UnGZIP1", UnGZIP1},
    };
    for (const auto& [fieldName, component] : fields)
        if (name == fieldName) return component;
    // Gives null before the owner exists, for an unknown name, and for an owned component that is
    // not a TZipCommon.
    return ComponentOwner ? dynamic_cast<TZipCommon*>(ComponentOwner->FindComponent(name)) : nullptr;
}

// Goes from type to descriptor to component name. The result is null both for a type that has no
// writing format and for a format whose writer was not created, so callers have one thing to test.
// ReaderOfType does the same on the extraction side.
TZipCommon* TFormPrincipal::WriterOfType(TArcType type) const {
    const TFormatDescriptor* d = WriterFormatOf(type);
    return d ? ComponentOfFormat(d->WriterName) : nullptr;
}

TZipCommon* TFormPrincipal::ReaderOfType(TArcType type) const {
    const TFormatDescriptor* d = ExtractFormatOf(type);
    return d ? ComponentOfFormat(d->ReaderName) : nullptr;
}

// Unlike Writers, this makes no search for repeats: two descriptors with the same reader name put
// the same pointer in the list twice, so whatever is done to each entry must bear being done
// again.
std::vector<TZipCommon*> TFormPrincipal::Readers() const {
    std::vector<TZipCommon*> out;
    for (const TFormatDescriptor* d : RegisteredFormats())
        if (TZipCommon* r = d->NewReader ? ComponentOfFormat(d->ReaderName) : nullptr) out.push_back(r);
    return out;
}

// ---- Widgets ---------------------------------------------------------------------------------

void TFormPrincipal::CreateWidgets() {
    // Through this function and CreateActions, the Tag property holds the number of a language
    // text, and -1 stands where there is none. IconsBtn is the exception: its Tag is a view style.
    auto* central = new QWidget(this);
    central->setObjectName("PanelPrincipal");
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    AvisosVornixTvPnl = new QFrame(central);
    AvisosVornixTvPnl->setObjectName("AvisosVornixTvPnl");
    AvisosVornixTvPnl->setProperty("Tag", -1);
    auto* notice = new QHBoxLayout(AvisosVornixTvPnl);
    VornixTvLbl = new QLabel(AvisosVornixTvPnl);
    VornixTvLbl->setObjectName("VornixTvLbl");
    VornixTvLbl->setProperty("Tag", 914);
    VornixTVLastLbl = new QLabel(AvisosVornixTvPnl);
    VornixTVLastLbl->setObjectName("VornixTVLastLbl");
    VornixTVLastLbl->setProperty("Tag", -1);
    auto* watch = new QPushButton(AvisosVornixTvPnl);
    watch->setObjectName("AssistirVornixTVBtn");
    watch->setProperty("Tag", 913);
    notice->addWidget(VornixTvLbl);
    notice->addWidget(VornixTVLastLbl, 1);
    notice->addWidget(watch);
    AvisosVornixTvPnl->hide();
    layout->addWidget(AvisosVornixTvPnl);

    Splitter2 = new QSplitter(Qt::Vertical, central);
    Splitter2->setObjectName("Splitter2");
    PanelExplorer = new QFrame(Splitter2);
    PanelExplorer->setObjectName("PanelExplorer");
    PanelExplorer->setProperty("Tag", -1);
    auto* explorerLayout = new QVBoxLayout(PanelExplorer);
    explorerLayout->setContentsMargins(0, 0, 0, 0);
    auto* explorerBar = new QToolBar(PanelExplorer);
    explorerBar->setObjectName("ExplorerBar");
    explorerLayout->addWidget(explorerBar);
    Splitter1 = new QSplitter(Qt::Horizontal, PanelExplorer);
    Splitter1->setObjectName("Splitter1");
    // The folder tree and the folder list of the Explorer panel, kept in
    // step: choosing a folder in the tree shows it in the list.
    ArvoreTv = new TPTShellTree(Splitter1);
    ArvoreTv->setObjectName("ArvoreTv");
    ArvoreTv->setProperty("Tag", -1);
    ArquivosView = new TPTShellList(Splitter1);
    ArquivosView->setObjectName("ArquivosView");
    ArquivosView->setProperty("Tag", -1);
    ArquivosView->SetMultiSelect(true);
    ArquivosView->SetViewStyle(TShellViewStyle::vsReport);
    // The link runs one way, from tree to list. An empty path is not passed on, so the list then
    // keeps the folder it shows.
    connect(ArvoreTv, &TPTShellTree::FolderChanged, this, [this](const QString& path) {
        if (!path.isEmpty()) ArquivosView->SetFolder(path.toStdString());
    });
    Splitter1->setStretchFactor(1, 1);
    explorerLayout->addWidget(Splitter1, 1);
    PanelExplorer->hide();

    cxGrid1 = new TListingView(Splitter2);
    cxGrid1->setObjectName("cxGrid1");
    cxGrid1->setProperty("Tag", -1);
    cxGridTV = cxGrid1;
    ListingModel = new TListingModel(this);
    // The model has to be set before the header work and the selection connection below: the
    // header has no sections without a model, and setModel gives the view a new selection model,
    // which would lose a connection made earlier.
    cxGrid1->setModel(ListingModel);
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->setTextElideMode(Qt::ElideRight);
    cxGrid1->setWordWrap(false);
    cxGrid1->setTabKeyNavigation(false);
    cxGrid1->verticalHeader()->hide();
    cxGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The row height follows the font: a font 16 pixels high gives rows of 22.
    cxGrid1->verticalHeader()->setDefaultSectionSize(cxGrid1->fontMetrics().height() + 6);
    QHeaderView* header = cxGrid1->horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    header->setHighlightSections(false);
    header->setMinimumSectionSize(22);
    // One width per column, in the order of the column constants. A column added without a width
    // still compiles, but its entry would be 0.
    static constexpr int kWidths[lcColumnCount] = {22, 220, 110, 80, 50, 90, 90, 55, 160, 90, 80, 50, 90, 110, 80};
    for (int c = 0; c < lcColumnCount; ++c) header->resizeSection(c, kWidths[c]);
    // Has to follow the Interactive mode set above for the whole header, which would overwrite it.
    // It keeps the user from resizing the icon column.
    header->setSectionResizeMode(lcIcone, QHeaderView::Fixed);
    // Set before sorting is switched on, because setSortingEnabled sorts at once by the column
    // that the indicator shows.
    header->setSortIndicator(lcArquivo, Qt::AscendingOrder);
    cxGrid1->setSortingEnabled(true);
    connect(header, &QHeaderView::sectionMoved, this, [header](int, int oldVisual, int newVisual) {
        // The icon column stays first.
        if (oldVisual == 0 || newVisual == 0) {
            // Undoes the move by making it backwards: a column dragged from place 3 to place 0 is
            // sent from 0 back to 3. Signals are blocked because moveSection would otherwise emit
            // sectionMoved again and call this handler from within itself.
            const QSignalBlocker block(header);
            header->moveSection(newVisual, oldVisual);
        }
    });
    // The icon column is not offered for sorting. A click on it puts the indicator back to the
    // column and order that the model reports, with signals blocked so that the correction is not
    // taken for a new sort request.
    connect(header, &QHeaderView::sortIndicatorChanged, this, [this, header](int section, Qt::SortOrder) {
        if (section == lcIcone) {
            const QSignalBlocker block(header);
            header->setSortIndicator(ListingModel->SortColumn(), ListingModel->SortOrder());
        }
    });
    connect(cxGrid1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { cxGridTVSelectionChanged(); });
    Splitter2->setStretchFactor(1, 1);
    layout->addWidget(Splitter2, 1);
    setCentralWidget(central);

    dxStatusBar1 = new QStatusBar(this);
    dxStatusBar1->setObjectName("dxStatusBar1");
    dxStatusBar1->setSizeGripEnabled(true);
    for (size_t k = 0; k < StatusPanels.size(); ++k) {
        auto* l = new QLabel(dxStatusBar1);
        l->setObjectName(QStringLiteral("StatusPanel%1").arg(k));
        l->setProperty("Tag", -1);
        l->setMinimumWidth(k == 0 ? 120 : 110);
        l->installEventFilter(this);
        // The first panel gets twice the stretch of the others, and so a larger share of a wide
        // window.
        dxStatusBar1->addWidget(l, k == 0 ? 2 : 1);
        StatusPanels[k] = l;
    }
    dxStatusBar1->installEventFilter(this);
    setStatusBar(dxStatusBar1);

    // The timers are only set up here. ConexaoTimer, with a period of 10 seconds, is started by
    // FormShow or ApplySettingsToWindow, and only while ChannelAlerts is on.
    ConexaoTimer = new QTimer(this);
    ConexaoTimer->setObjectName("ConexaoTimer");
    ConexaoTimer->setInterval(10000);
    NoticiasTimer = new QTimer(this);
    NoticiasTimer->setObjectName("NoticiasTimer");
    NoticiasTimer->setInterval(500);
    HttpCli1 = new THttpCli(this);
    HttpCli1->setObjectName("HttpCli1");

    FormPlacement = new TKvtPlacement(this);
    FormPlacement->setObjectName("FormPlacement");
    FormPlacement->UseRegistry = true;
    FormPlacement->IniSection = "Posicoes\\Form Principal";
    FormPlacement->Options = {TPlacementOption::fpState, TPlacementOption::fpPosition,
                              TPlacementOption::fpActiveControl};
    // The smallest size for a visible window. FormCreate takes the height limit away again for
    // command-line runs.
    TWinMinMaxInfo limits;
    limits.MinTrackWidth = 640;
    limits.MinTrackHeight = 480;
    FormPlacement->SetMinMaxInfo(limits);
    resize(800, 560);
}

// Actions must be made here to be found later: actions_ is the list that Action searches and that
// the end of CreateActions walks. The hint is a text number written as digits and waits in the
// tooltip for translation; with an empty hint the tooltip is left alone.
QAction* TFormPrincipal::NewAction(const std::string& name, int textId, const std::string& hint, bool large) {
    auto* a = new QAction(this);
    a->setObjectName(QString::fromStdString(name));
    a->setProperty("Tag", textId);
    if (!hint.empty()) a->setToolTip(QString::fromStdString(hint));
    if (large) a->setProperty("LargeButton", true);
    actions_.push_back(a);
    return a;
}

// Searches the list in order and gives null for an unknown name. Several callers use the result
// without a test, so renaming an action means changing each string that looks it up.
QAction* TFormPrincipal::Action(const std::string& name) const {
    for (QAction* a : actions_)
        if (a->objectName().toStdString() == name) return a;
    return nullptr;
}

void TFormPrincipal::CreateActions() {
    // The menu bar ("Main Menu").
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu");
    auto submenu = [&](const char* name, int textId) {
        auto* m = new QMenu(bar);
        m->setObjectName(name);
        m->setProperty("Tag", textId);
        bar->addMenu(m);
        return m;
    };
    QMenu* fileMenu = submenu("mnuArquivo", txtMenuFile);
    fileMenu->addAction(NewAction("dxBarButton1", 26));
    fileMenu->addAction(NewAction("dxBarButton2", 1));
    Reabrir1 = new QMenu(fileMenu);
    Reabrir1->setObjectName("Reabrir1");
    Reabrir1->setProperty("Tag", txtMenuReopen);
    fileMenu->addMenu(Reabrir1);
    QAction* clear = NewAction("LimparHistoricoMainMenu", txtMenuClearHistory);
    connect(clear, &QAction::triggered, this, [this] { LimparHistoricoMainMenuClick(); });
    fileMenu->addAction(clear);
    fileMenu->addAction(NewAction("mnuFecharArquivo1", 11));
    fileMenu->addSeparator();
    QAction* exit = NewAction("dxBarButton5", 14);
    connect(exit, &QAction::triggered, this, [this] { close(); });
    fileMenu->addAction(exit);

    QMenu* actionsMenu = submenu("mnuAcoes", txtMenuActions);
    // InstalarBtn alone gets a hint number. The comparison builds a std::string so that the
    // characters are compared, not two pointers.
    for (auto [name, id] : {std::pair{"mnuAdicionar1", 2}, std::pair{"mnuExtrair1", 3}, std::pair{"mnuExcluir1", 558},
                            std::pair{"mnuVisualizar1", 16}, std::pair{"dxBarButton11", 17},
                            std::pair{"mnuTestarArquivo1", 745}, std::pair{"mnuReparaZip", 717},
                            std::pair{"dxBarButton18", 9}, std::pair{"dxBarButton14", 609},
                            std::pair{"InstalarBtn", 701}})
        actionsMenu->addAction(NewAction(name, id, name == std::string("InstalarBtn") ? "702" : ""));

    QMenu* toolsMenu = submenu("mnuFerramentas", txtMenuTools);
    for (auto [name, id] : {std::pair{"dxBarButton12", 4}, std::pair{"dxBarButton16", 7},
                            std::pair{"dxBarButton15", 6}, std::pair{"dxBarButton13", 5},
                            std::pair{"dxBarButton17", 8}, std::pair{"dxBarButton22", 746}})
        toolsMenu->addAction(NewAction(name, id));
    QMenu* helpMenu = submenu("mnuAjuda", 288);
    QAction* help = NewAction("dxBarButton23", 21);
    help->setShortcut(QKeySequence(Qt::Key_F1));
    helpMenu->addAction(help);

    // The large bars and their compact twins shown with the Explorer panel.
    struct Button {
        const char* large;
        const char* mini;
        int textId;
        const char* hint;
    };
    // Each row makes two separate actions with the same text and hint, a large one and a compact
    // one. The names follow a pattern that ApplyLanguageCaptions relies on: NovoBtn belongs to
    // BtnNovo. AntiVirusBtn with BtnVirus departs from it and is handled there by name.
    static constexpr Button kMain[] = {
        {"BtnNovo", "NovoBtn", 26, "109"},         {"BtnAbrir", "AbrirBtn", 1, "110"},
        {"BtnAdicionar", "AdicionarBtn", 2, "111"}, {"BtnExtrair", "ExtrairBtn", 3, "112"},
        {"BtnExplorer", "ExplorerBtn", 5, "114"},
    };
    static constexpr Button kAdvanced[] = {
        {"BtnScripts", "ScriptsBtn", 4, "113"},        {"BtnEmail", "EmailBtn", 609, "610"},
        {"BtnProcurar", "ProcurarBtn", 6, "115"},      {"BtnExecutaveis", "ExecutaveisBtn", 7, "116"},
        {"BtnConfig", "ConfigBtn", 8, "117"},          {"BtnVirus", "AntiVirusBtn", 9, "118"},
        {"BtnInstalar", nullptr, 701, "702"},
    };
    auto makeBar = [&](const char* name, const char* title) {
        auto* t = new QToolBar(QString::fromLatin1(title), this);
        t->setObjectName(name);
        t->setProperty("Tag", -1);
        t->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        addToolBar(Qt::TopToolBarArea, t);
        return t;
    };
    ToolBar = makeBar("ToolBar", "ToolBar");
    ToolBarAvancada = makeBar("ToolBarAvancada", "ToolBarAvancada");
    ToolBarMini = makeBar("ToolBarMini", "ToolBarMini");
    ToolbarAvancada1Mini = makeBar("ToolbarAvancada1Mini", "ToolbarAvancada1Mini");
    ToolbarAvancada2Mini = makeBar("ToolbarAvancada2Mini", "ToolbarAvancada2Mini");
    for (QToolBar* mini : {ToolBarMini, ToolbarAvancada1Mini, ToolbarAvancada2Mini}) {
        mini->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        mini->hide();
    }
    for (const Button& b : kMain) {
        ToolBar->addAction(NewAction(b.large, b.textId, b.hint, true));
        ToolBarMini->addAction(NewAction(b.mini, b.textId, b.hint));
    }
    int k = 0;
    for (const Button& b : kAdvanced) {
        ToolBarAvancada->addAction(NewAction(b.large, b.textId, b.hint, true));
        // k advances only for rows that have a compact twin. The first three, ScriptsBtn, EmailBtn
        // and ProcurarBtn, go to the first compact bar, the next three to the second, and
        // BtnInstalar goes to neither.
        if (b.mini) (k++ < 3 ? ToolbarAvancada1Mini : ToolbarAvancada2Mini)->addAction(NewAction(b.mini, b.textId, b.hint));
    }
    // The language combo sits on the advanced bar; its items keep their texts.
    mnuIdiomaCb = new QComboBox(ToolBarAvancada);
    mnuIdiomaCb->setObjectName("mnuIdiomaCb");
    mnuIdiomaCb->setProperty("Tag", -1);
    // The order matters: index 0 is read as English and index 1 as Portuguese in FormCreate,
    // ApplyLanguageCaptions and mnuIdiomaCbChange.
    mnuIdiomaCb->addItems({QStringLiteral("English"), QStringLiteral("Português (Brasil)")});
    ToolBarAvancada->addWidget(mnuIdiomaCb);
    // The activated signal comes only from a choice by the user, so setting the index in code does
    // not run the language change.
    connect(mnuIdiomaCb, &QComboBox::activated, this, [this](int) { mnuIdiomaCbChange(); });

    // The floating channel bar.
    TBVornixTV = new QToolBar(QStringLiteral("TBVornixTV"), this);
    TBVornixTV->setObjectName("TBVornixTV");
    TBVornixTV->setProperty("Tag", -1);
    // These flags make the bar a top-level window without a frame, although the main window stays
    // its parent. It is not placed by any layout, which is why FormCreate moves it itself.
    TBVornixTV->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    TBVornixTV->hide();
    QAction* watchNow = NewAction("AssistirVornixTVAction", 913);
    TBVornixTV->addAction(watchNow);

    // The Explorer panel's own buttons.
    auto* explorerBar = PanelExplorer->findChild<QToolBar*>("ExplorerBar");
    explorerBar->addAction(NewAction("UpOneLevelBtn", -1, "154"));
    QAction* tree = NewAction("ArvoreBtn", -1, "155");
    tree->setCheckable(true);
    tree->setChecked(true);
    // Connected after setChecked, so that the initial checked state does not run ArvoreBtnClick
    // during creation.
    connect(tree, &QAction::toggled, this, [this](bool) { ArvoreBtnClick(); });
    explorerBar->addAction(tree);
    explorerBar->addAction(NewAction("NovaPastaBtn", -1, "156"));
    QAction* icons = NewAction("IconsBtn", -1, "755", true);
    // Replaces the -1 from NewAction with the current view style of the folder list.
    // ReadExplorerSettings loads the stored style into it and WriteExplorerSettings saves it from
    // there.
    icons->setProperty("Tag", 3);
    explorerBar->addAction(icons);
    for (auto [n, icon] : {std::pair{"UpOneLevelBtn", QStyle::SP_FileDialogToParent},
                           std::pair{"ArvoreBtn", QStyle::SP_DirIcon},
                           std::pair{"NovaPastaBtn", QStyle::SP_FileDialogNewFolder},
                           std::pair{"IconsBtn", QStyle::SP_FileDialogListView}})
        Action(n)->setIcon(style()->standardIcon(icon));
    explorerBar->setToolButtonStyle(Qt::ToolButtonIconOnly);

    // The grid's pop-up.
    ArquivoPopMenu = new QMenu(this);
    ArquivoPopMenu->setObjectName("ArquivoPopMenu");
    ArquivoPopMenu->setProperty("Tag", -1);
    for (auto [name, id] : {std::pair{"Abrir1", 620}, std::pair{"Abrircom1", 731}, std::pair{"Descompactar1", 734},
                            std::pair{"Excluir1", 558}, std::pair{"SelecionarTodos1", 733}})
        ArquivoPopMenu->addAction(NewAction(name, id));
    connect(Action("SelecionarTodos1"), &QAction::triggered, cxGrid1, &QTableView::selectAll);
    // Adds the actions to the window as well, so that a shortcut such as F1 is tied to the window
    // and not just to its menu. It has to run last: an action not yet placed in a menu or bar has
    // no associated objects and is passed over.
    for (QAction* a : actions_)
        if (a->parent() == this && !a->associatedObjects().isEmpty()) addAction(a);
}

// ---- Lifecycle -------------------------------------------------------------------------------------

void TFormPrincipal::FormCreate() {
    // The channel bar floats over the middle of the screen.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centres the bar and then shifts it 10 pixels left and 60 up. On a 1920 by 1080 screen, a
        // bar of 200 by 40 goes to x = 960 - 100 - 10 = 850 and y = 540 - 20 - 60 = 460.
        const QRect s = screen->geometry();
        const QSize b = TBVornixTV->sizeHint();
        TBVornixTV->move(s.width() / 2 - b.width() / 2 - 10, s.height() / 2 - b.height() / 2 - 60);
    }
    // Two arguments or more make a command-line run. A single argument still gets a visible
    // window, and FormShow sees to it.
    CommandLineMode = Arguments.size() >= 2;
    ListingIconIndexes.SetSorted(true);
    ListingIconIndexes.Duplicates = rtl::TDuplicates::dupIgnore;
    // The settings are loaded before they are applied, since the column flags, the temporary
    // folder and ChannelAlerts come from them. The window has not been shown yet, so the channel
    // timer is left for FormShow to start.
    LoadSettings();
    ApplySettingsToWindow();

    LanguageBase = ReadLanguageBase();
    // A base that is neither English nor Portuguese gives -1, which leaves the combo without a
    // choice.
    mnuIdiomaCb->setCurrentIndex(LanguageBase == kEnglishBase ? 0 : LanguageBase == kPortugueseBase ? 1 : -1);

    SoundsAllowed = true;
    ListingMask = "*";
    ArchiveFileName.clear();
    DefaultSeedKeys = {0x12345678u, 0x23456789u, 0x34567890u};
    if (Quarvo1->SeedHeaderKeys)
        Quarvo1->SeedHeaderKeys->SetKeys(DefaultSeedKeys[0], DefaultSeedKeys[1], DefaultSeedKeys[2]);

    // Needs LanguageBase from above, because the thousands separator in the listing depends on it.
    SetGridCaptions();
    TranslateForm(this);
    FixFormScaling(*this);
    SfxBuildActive = false;

    // The library is initialised before a handle is created, and the handle has to exist before
    // events can be attached to it. The window owns the handle, which FormClose or the destructor
    // destroys.
    vendorzip::XceedZipInitDLL();
    XceedHandle = vendorzip::XzCreateXceedZipA();
    // The progress window's cancel stops what this handle runs.
    ProgramVendorHandle = XceedHandle;
    // The library's events come to this window.
    vendorzip::XzSetXceedZipWindow(XceedHandle, [this](rtl::Integer event, vendorzip::TXzEventRecord& record) {
        XceedNotify(event, record);
    });

    if (CommandLineMode) {
        // The window of a command-line run is never seen.
        FormPlacement->Active = false;
        // The minimum height of 480 set in CreateWidgets would not let the window shrink. Without
        // it the window can be 1 pixel high at y = -100, above the top edge of the screen.
        TWinMinMaxInfo limits = FormPlacement->MinMaxInfo();
        limits.MinTrackHeight = 0;
        FormPlacement->SetMinMaxInfo(limits);
        setGeometry(x(), -100, width(), 1);
        std::string first = Arguments[0];
        // The cast matters for bytes above 127: as a plain char they may be negative, and
        // std::toupper is undefined for such values.
        for (char& c : first) c = char(std::toupper(static_cast<unsigned char>(c)));
        if (first == "/INST") {
            InstallOrUpdate(Arguments);
            // The run is over at this point and the rest of the set-up is skipped. The non-zero
            // ExitCode also keeps FormActivate from running the command line afterwards.
            ExitCode = 167;
            RunEnded = true;
            return;
        }
    } else {
        // The first start of this version installs it for the user; later
        // starts find the version stored and return at once.
        InstallOrUpdate(Arguments);
        FillArcTypeNames();
        LoadRecentArchives();
        // Sounds are held back while the stored panel state is restored, since no user action lies
        // behind it. ReadExplorerSettings sets the tree button with its signals blocked, so
        // ArvoreBtnClick has to be called here to bring the tree in line with the button.
        SoundsAllowed = false;
        ReadExplorerSettings();
        ArvoreBtnClick();
        SoundsAllowed = true;
    }
    UpdateCommandsAndTitle();

    std::string first = Arguments.empty() ? "" : Arguments[0];
    for (char& c : first) c = char(std::toupper(static_cast<unsigned char>(c)));
    // With /DEINST neither the Scripts folder is created nor the stored placement applied.
    if (first != "/DEINST") {
        // The backup scripts' folder.
        const std::string data = platform::DataDir();
        const std::string scripts = data.empty() ? "" : data + "/Scripts";
        // An empty data folder counts as a failure without MakeDirs being tried. The mode 0700
        // gives access to the owner alone. The message then still names a path, built from
        // UserDataHome when DataDir gave none.
        if (scripts.empty() || !platform::MakeDirs(scripts, 0700)) {
            ShowMessageBox(LanguageText(txtCannotCreateFolderShort) + "\r" + (data.empty() ? platform::UserDataHome() + "/vornix" : data) +
                               "/Scripts/\r\r" + LanguageText(txtCheckWriteAccess),
                           TMessageBoxKind::mbkError, kOkButton);
            ExitCode = 167;
            RunEnded = true;
            return;
        }
        // Command-line runs have switched Active off, so a stored position cannot bring their
        // hidden window back onto the screen.
        if (FormPlacement->Active) FormPlacement->ApplyStoredPlacement();
    }
}

void TFormPrincipal::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Qt sends a show event each time the window is shown, not just the first time. The flag keeps
    // FormShow to one run, and ApplySettingsToWindow reads it to know whether the timer may be
    // started.
    if (!shownOnce_) {
        shownOnce_ = true;
        FormShow();
    }
}

void TFormPrincipal::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // ActivationChange arrives both when the window gains activation and when it loses it; the
    // second test lets only the gain through.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

// Together with FormActivate this decides where the command line runs: none for no arguments, here
// for exactly one, and in FormActivate for two or more. No count is handled in both places.
void TFormPrincipal::FormShow() {
    if (Arguments.size() < 2) PlaySoundResource("INICIO");
    // One argument opens that archive and the channel check starts; both
    // come with their own commands (command line, notice check).
    if (ChannelAlerts && !HttpCli1->Busy()) ConexaoTimer->start();
    // Once the window is on screen.
    if (Arguments.size() == 1) QTimer::singleShot(0, this, [this] { RunCommandLine(); });
}

void TFormPrincipal::FormActivate() {
    update();
    // Only the first activation: a script run may have left 168 or 169.
    if (ExitCode == 0) {
        // Set before the run on purpose. A box opened and closed by the command line activates the
        // window again, and with ExitCode still 0 that would start the same run a second time.
        ExitCode = 167;
        // The command line runs once, at the first activation.
        if (Arguments.size() >= 2) RunCommandLine();
    }
}

void TFormPrincipal::closeEvent(QCloseEvent* event) {
    // After FormClose has run, closed_ is true, and a further close event skips both the question
    // and the teardown and is simply accepted.
    if (!closed_ && OperationRunning()) {
        // Nothing is torn down under a running engine loop: the user is
        // asked first, a Yes cancels the operation as its Abort button
        // would, and the window closes once it has ended (CloseWhenIdle).
        event->ignore();
        // A cancel is already under way and CloseWhenIdle will close the window, so further
        // attempts to close are ignored without asking again.
        if (closeRequested_) return;
        if (ShowMessageBox(LanguageText(txtCloseWhileRunning), TMessageBoxKind::mbkQuestion, kYesNoButtons) != mrYes)
            return;
        // The question runs its own event loop, so the operation may finish while it is open. This
        // event has already been ignored, so a new close is posted in its place, and that one
        // meets an idle window.
        if (!OperationRunning()) {
            // It ended while the question was on screen.
            QTimer::singleShot(0, this, [this] { close(); });
            return;
        }
        // Set before the cancel, so that a close event arriving while the operation winds down
        // does not bring up the question again.
        closeRequested_ = true;
        CancelRunningOperation();
        QTimer::singleShot(kCloseRetryMs, this, [this] { CloseWhenIdle(); });
        return;
    }
    if (!closed_) FormClose();
    event->accept();
}

// Looks again every kCloseRetryMs and does not wait in place, so control returns to the
// operation's own loops and they can end. An open modal box delays the closing in the same way.
void TFormPrincipal::CloseWhenIdle() {
    // Still inside the operation's loops, or in a box it left open: later.
    if (OperationRunning() || QApplication::activeModalWidget()) {
        QTimer::singleShot(kCloseRetryMs, this, [this] { CloseWhenIdle(); });
        return;
    }
    // Cleared before close(), so that if another operation has started by then, closeEvent asks
    // the user again and does not drop the request.
    closeRequested_ = false;
    close();
}

// Marks the window closed first, so that neither a second close event nor the destructor repeats
// the work. The steps sit in separate try blocks: a failure while releasing the library handle
// does not keep the settings from being saved, and the tables at the end are freed in either case.
void TFormPrincipal::FormClose() {
    closed_ = true;
    try {
        hide();
        WriteExplorerSettings();
        try {
            if (XceedHandle) {
                if (ProgramVendorHandle == XceedHandle) ProgramVendorHandle = 0;
                vendorzip::XzDestroyXceedZip(XceedHandle);
                XceedHandle = 0;
            }
            QApplication::setOverrideCursor(Qt::WaitCursor);
        } catch (...) {
        }
        try {
            DeleteTempItems();
            // A save that failed is said, not swallowed: the user's changes
            // of this session are not in the file.
            if (!SaveSettings())
                ShowMessageBox(LanguageText(txtSettingsNotSaved) + "\r" + SettingsFileName(),
                               TMessageBoxKind::mbkError, kOkButton);
            TempItems.Clear();
            ListingIconIndexes.Clear();
            ClearListerSpecs();
        } catch (...) {
        }
    } catch (...) {
    }
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    // The model lets go of the tables before they are freed, so that it is not left pointing at
    // freed rows. The loop above it is needed because override cursors stack, and each one set
    // takes one restore.
    ListingModel->Attach(nullptr, nullptr);
    FreeTempTable(ListingTable, true);
    FreeTempTable(AddedFilesTable, true);
}

void TFormPrincipal::DeleteTempItems() {
    // Goes from the last item to the first, so something placed inside a folder that was listed
    // earlier is removed before the folder itself.
    for (int i = TempItems.Count() - 1; i >= 0; --i) {
        const std::string item = TempItems[i];
        // The overloads that take an error code do not throw for a file that cannot be deleted.
        // The error is not looked at, and the remaining items still get their turn.
        std::error_code ec;
        if (item.empty()) continue;
        // A trailing slash marks a folder that is deleted with all it contains; the slash is cut
        // off first, so "/tmp/x/" is removed as "/tmp/x". An entry without one goes through
        // remove, which deletes a file or an empty folder but not a filled one.
        if (item.back() == '/' || item.back() == '\\') {
            std::filesystem::remove_all(item.substr(0, item.size() - 1), ec);
        } else {
            std::filesystem::remove(item, ec);
        }
    }
    TempItems.Clear();
}

// ---- Settings on the window --------------------------------------------------------------------

void TFormPrincipal::SetColumnVisibility() {
    // These six optional columns are the same six that FilledColumns turns into bits. A new
    // optional column has to be added in both places.
    cxGrid1->setColumnHidden(lcCompressao, !ShowMethodColumn);
    cxGrid1->setColumnHidden(lcCRC, !ShowCrcColumn);
    cxGrid1->setColumnHidden(lcAtributos, !ShowAttributesColumn);
    cxGrid1->setColumnHidden(lcPosicao, !ShowPositionColumn);
    cxGrid1->setColumnHidden(lcCriptografia, !ShowEncryptionColumn);
    cxGrid1->setColumnHidden(lcVolumeID, !ShowVolumeColumn);
}

void TFormPrincipal::ApplyGridLines() {
    cxGrid1->setShowGrid(ShowGridLines);
    cxGrid1->setGridStyle(Qt::SolidLine);
    cxGrid1->setStyleSheet(QStringLiteral("QTableView { gridline-color: #E4E4E4; }"));
}

// Packs the optional columns into bits, with the position in the array giving the bit: method is
// bit 0, CRC bit 1, and so on to volume at bit 5. With only CRC and position shown, the mask is 2
// + 8 = 10. The order must match the one behind listedColumns_, with which it is compared.
uint32_t TFormPrincipal::FilledColumns() const {
    const bool shown[] = {ShowMethodColumn,   ShowCrcColumn,        ShowAttributesColumn,
                          ShowPositionColumn, ShowEncryptionColumn, ShowVolumeColumn};
    uint32_t mask = 0;
    for (size_t k = 0; k < std::size(shown); ++k)
        if (shown[k]) mask |= 1u << k;
    return mask;
}

// The mask test picks out columns that are wanted but not yet filled. Wanted 10 with listed 2
// leaves 8, so the archive is listed again; wanted 2 with listed 10 leaves 0, because hiding a
// column needs no new listing. While an operation runs, the new listing is left out.
void TFormPrincipal::ApplySettingsToWindow() {
    ApplyGridLines();
    SetColumnVisibility();
    // A column switched on that the listing did not fill is filled now: the
    // archive is listed again.
    if ((FilledColumns() & ~listedColumns_) != 0 && ListingTable && !ArchiveFileName.empty() && !OperationRunning())
        OpenArchive();
    for (TZipCommon* w : Writers()) w->SetTempDir(TempFolder);
    // Before the first show the timer is left alone, since FormShow starts it. Calling start on a
    // timer that is already running begins its 10 seconds again.
    if (ConexaoTimer) {
        if (!ChannelAlerts) ConexaoTimer->stop();
        else if (shownOnce_ && !HttpCli1->Busy()) ConexaoTimer->start();
    }
}

void TFormPrincipal::SetGridCaptions() {
    static constexpr std::pair<int, int> kCaptions[] = {
        {lcArquivo, 30}, {lcTipo, 31}, {lcData, 739}, {lcHora, 740}, {lcSize, 33}, {lcPacked, 34},
        {lcRatio, 35},   {lcCaminho, 36}, {lcCompressao, 918}, {lcAtributos, 37}, {lcCriptografia, 919},
        {lcPosicao, 920},
    };
    for (auto [column, id] : kCaptions)
        ListingModel->setHeaderData(column, Qt::Horizontal, QString::fromStdString(LanguageText(id)), Qt::DisplayRole);
    ListingModel->setHeaderData(lcCRC, Qt::Horizontal, QStringLiteral("CRC"), Qt::DisplayRole);
    ListingModel->setHeaderData(lcVolumeID, Qt::Horizontal, QStringLiteral("Volume ID"), Qt::DisplayRole);
    ListingModel->setHeaderData(lcIcone, Qt::Horizontal, QString(), Qt::DisplayRole);
    ListingModel->DateFormat = LanguageText(txtListingDateFormat);
    if (ListingModel->DateFormat.empty()) ListingModel->DateFormat = "dd/mm/yyyy";
    // English shows 1,234,567; any other base shows 1.234.567.
    ListingModel->ThousandsSeparator = LanguageBase == kEnglishBase ? "," : ".";
}

// Runs again at each language change. The tooltips are first set back to their text numbers,
// because TranslateForm works from the numbers and the tooltips may already hold words in the
// previous language. The resets therefore have to stay above that call.
void TFormPrincipal::ApplyLanguageCaptions() {
    SetGridCaptions();

    for (auto [name, hint] : {std::pair{"BtnNovo", "109"}, std::pair{"BtnAbrir", "110"},
                              std::pair{"BtnAdicionar", "111"}, std::pair{"BtnExtrair", "112"},
                              std::pair{"BtnExplorer", "114"}, std::pair{"BtnScripts", "113"},
                              std::pair{"BtnEmail", "610"}, std::pair{"BtnProcurar", "115"},
                              std::pair{"BtnExecutaveis", "116"}, std::pair{"BtnConfig", "117"},
                              std::pair{"BtnVirus", "118"}, std::pair{"InstalarBtn", "702"}})
        if (QAction* a = Action(name)) a->setToolTip(QString::fromLatin1(hint));
    // Compact buttons and menu items carry their hints as numbers too.
    for (const char* name : {"NovoBtn", "AbrirBtn", "AdicionarBtn", "ExtrairBtn", "ExplorerBtn", "ScriptsBtn",
                             "EmailBtn", "ProcurarBtn", "ExecutaveisBtn", "ConfigBtn", "AntiVirusBtn"}) {
        // Finds the large twin by moving the last three letters to the front: NovoBtn gives Novo
        // and then BtnNovo. AntiVirusBtn gives BtnAntiVirus, which does not exist, so it is mapped
        // to BtnVirus. The large button's tooltip is copied, so the loop above must already have
        // reset it to a number.
        const std::string large = "Btn" + std::string(name).substr(0, std::string(name).size() - 3);
        QAction* big = Action(large == "BtnAntiVirus" ? "BtnVirus" : large);
        if (QAction* a = Action(name); a && big) a->setToolTip(big->toolTip());
    }
    for (auto [name, hint] : {std::pair{"UpOneLevelBtn", "154"}, std::pair{"ArvoreBtn", "155"},
                              std::pair{"NovaPastaBtn", "156"}, std::pair{"IconsBtn", "755"}})
        if (QAction* a = Action(name)) a->setToolTip(QString::fromLatin1(hint));
    VornixTvLbl->setText(QString::fromStdString(LanguageText(txtNewEpisodes)));
    TranslateForm(this);
    // TranslateForm leaves the menus' own actions alone: their captions
    // follow their menus.
    const QSignalBlocker block(mnuIdiomaCb);
    // A base that is neither of the two leaves the combo as it is.
    if (LanguageBase == kPortugueseBase) mnuIdiomaCb->setCurrentIndex(1);
    else if (LanguageBase == kEnglishBase) mnuIdiomaCb->setCurrentIndex(0);
    WriteLanguageBase(LanguageBase);
    UpdateCommandsAndTitle();
    cxGrid1->viewport()->update();
}

// Index -1, when nothing is chosen, keeps the present base, and the captions are then simply
// applied again. The choice is stored by ApplyLanguageCaptions, through WriteLanguageBase.
void TFormPrincipal::mnuIdiomaCbChange() {
    switch (mnuIdiomaCb->currentIndex()) {
    case 0: LanguageBase = kEnglishBase; break;
    case 1: LanguageBase = kPortugueseBase; break;
    default: break;
    }
    ApplyLanguageCaptions();
    // The status bar's texts follow the language too.
    if (!CommandLineMode) FillArcTypeNames();
    UpdateStatusBar(false);
}

// ---- Explorer panel settings ---------------------------------------------------------------------

void TFormPrincipal::ReadExplorerSettings() {
    platform::IniFile ini(SettingsFileName());
    // The default stands there twice for two cases: the text is used when the key is missing, the
    // number when the stored text is not a valid number.
    const int treeWidth = int(TextToInt64Def(ini.ReadString("Explorer", "Largura Arvore", "204"), 204));
    // Signals are blocked so that setChecked does not run ArvoreBtnClick halfway through;
    // FormCreate calls it once everything has been read.
    Action("ArvoreBtn")->blockSignals(true);
    Action("ArvoreBtn")->setChecked(SimNaoToBool(ini.ReadString("Explorer", "Arvore", "S")));
    Action("ArvoreBtn")->blockSignals(false);
    const int height = int(TextToInt64Def(ini.ReadString("Explorer", "AView", "182"), 182));
    // Remembered apart from the widget, so that WriteExplorerSettings can save the height again
    // when the panel is hidden at the end.
    explorerHeight_ = height;
    PanelExplorer->resize(PanelExplorer->width(), height);
    // The lower part gets what is left of the window but never less than 100. With a window 560
    // high, a panel of 182 leaves 378, while a panel of 500 would leave 60 and the list is given
    // 100.
    Splitter2->setSizes({height, std::max(100, this->height() - height)});
    Splitter1->setSizes({treeWidth, std::max(100, width() - treeWidth)});
    ShowExplorerPanel(SimNaoToBool(ini.ReadString("Explorer", "Ativo", "N")));
    // The columns as the user left them: order and widths.
    const QByteArray columns =
        QByteArray::fromBase64(QByteArray::fromStdString(ini.ReadString("Grid", "Colunas", "")));
    // The saved header state also carries which columns were hidden, so the visibility is set
    // again from the settings after a successful restore. Without that, an old state could hide a
    // column that is now switched on.
    if (!columns.isEmpty() && cxGrid1->horizontalHeader()->restoreState(columns)) SetColumnVisibility();
    const int style = int(TextToInt64Def(ini.ReadString("Explorer", "Estilo", "3"), 3));
    Action("IconsBtn")->setProperty("Tag", style);
    // The number comes from a file the user can edit, so its range is tested before the cast. With
    // any other value the list keeps the report style from CreateWidgets.
    if (style >= 0 && style <= 3) ArquivosView->SetViewStyle(TShellViewStyle(style));
}

void TFormPrincipal::WriteExplorerSettings() {
    platform::IniFile ini(SettingsFileName());
    const QList<int> sizes = Splitter1->sizes();
    // FormClose hides the window before it calls this, so the tree no longer counts as visible and
    // its width is taken from the splitter.
    const int treeWidth = ArvoreTv->isVisible() || sizes.isEmpty() ? ArvoreTv->width() : sizes[0];
    ini.WriteString("Explorer", "Largura Arvore", std::to_string(treeWidth));
    ini.WriteString("Explorer", "Arvore", BoolToSimNao(Action("ArvoreBtn")->isChecked()));
    // A hidden panel is saved with its remembered height. Anything under kMinExplorerHeight is
    // replaced by 182, the same default that ReadExplorerSettings uses, so the panel does not come
    // back too small to use.
    const int panelHeight = ExplorerPanelVisible() ? PanelExplorer->height() : explorerHeight_;
    ini.WriteString("Explorer", "AView", std::to_string(panelHeight >= kMinExplorerHeight ? panelHeight : 182));
    ini.WriteString("Explorer", "Estilo", std::to_string(Action("IconsBtn")->property("Tag").toInt()));
    ini.WriteString("Explorer", "Ativo", BoolToSimNao(ExplorerPanelVisible()));
    // The header state is binary, so it is stored as Base64 to fit in a text file;
    // ReadExplorerSettings decodes it.
    ini.WriteString("Grid", "Colunas", cxGrid1->horizontalHeader()->saveState().toBase64().toStdString());
}

bool TFormPrincipal::eventFilter(QObject* watched, QEvent* event) {
    // Reacts to a mouse release on the status bar or on a label directly inside it, then hands the
    // event to the base class so that normal handling goes on.
    if (event->type() == QEvent::MouseButtonRelease &&
        (watched == dxStatusBar1 || (watched->parent() == dxStatusBar1 && qobject_cast<QLabel*>(watched))))
        dxStatusBar1Click();
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace vornix

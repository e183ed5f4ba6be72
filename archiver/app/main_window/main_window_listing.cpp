// Opening an archive in the main window: the listing, the status bar, the
// commands and the title.
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QStatusBar>
#include <algorithm>
#include <QDialog>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>

#include "archiver/app/file_routines.h"
#include "archiver/app/language_texts.h"
#include "archiver/app/main_window/main_window.h"
#include "ui/message_box.h"
#include "archiver/app/prompts/progress_window.h"
#include "archiver/app/text_routines.h"
#include "archiver/codecs/percent.h"
#include "archiver/formats/format_registry.h"
#include "archiver/formats/lister/lister.h"
#include "archiver/app/automation_seams.h"
#include "ui/run_modal.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

// Opens an archive in the main window and keeps the grid, status bar, commands and title in step
// with it. OpenArchive replaces the listing table, finds the type and starts Quarvo1->ReadArchive;
// Quarvo1Read turns a reported entry into a row, an SFX list item or script totals, depending on
// Quarvo1->Tag. UpdateStatusBar then sums rows or takes stored totals, and UpdateCommandsAndTitle
// derives what is enabled from the type. The grid model is given a plain pointer to the table, so
// it is detached before the table is freed or replaced.
bool IsRealType(TArcType t) {
    return t != TArcType::atNA && t != TArcType::atUnsupported && t != TArcType::atFileOpenErr &&
           t != TArcType::atUnknown;
}

std::string UpperTrim(const std::string& s) { return rtl::UpperCase(rtl::Trim(s)); }

// The lower-cased extension of a file name ("" without one).
std::string ExtensionOf(std::string_view fileName) {
    const size_t dot = fileName.rfind('.');
    // Only the last dot counts: "a.tar.gz" gives "gz", ".profile" gives "profile", and "name."
    // gives an empty string.
    if (dot == std::string_view::npos || dot + 1 == fileName.size()) return {};
    std::string ext(fileName.substr(dot + 1));
    // The cast matters for bytes above 127: std::tolower is undefined for negative values other
    // than EOF, which a signed char would pass.
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace

// Starts from the lister's type and turns a plain zip into atZipMV when a neighbour shows it is
// split: "set.zip" with "set.z02" beside it. Both spellings are tried because file systems may be
// case-sensitive. The disk is asked on each such call, so the answer can change while the archive
// stays open.
TArcType TFormPrincipal::CurrentArchiveType() const {
    if (!Quarvo1) return TArcType::atNA;
    TArcType t = Quarvo1->ArcType();
    if (t == TArcType::atZip && !ArchiveFileName.empty()) {
        // A split set: the part before the last one lies beside it.
        std::error_code ec;
        const std::filesystem::path p(ArchiveFileName);
        for (const char* ext : {".z02", ".Z02"}) {
            std::filesystem::path part = p;
            part.replace_extension(ext);
            // With the error code, a folder that cannot be read counts as "no such part" instead
            // of throwing.
            if (std::filesystem::exists(part, ec)) return TArcType::atZipMV;
        }
    }
    return t;
}

bool TFormPrincipal::TypeAllowsChanges(TArcType T) const {
    // bzip2 files count as changeable though no writer makes them.
    if (T == TArcType::atBz2) return true;
    // Both conditions are needed: the format must permit changes and the window must have a writer
    // for it.
    return FormatCanChange(T) && WriterOfType(T) != nullptr;
}

bool TFormPrincipal::TypeAllowsExtract(TArcType T) const {
    // Split and spanned zip sets always count as extractable; a
    // self-extracting zip goes to the vendor library calls.
    if (T == TArcType::atZipDS || T == TArcType::atZipMV || T == TArcType::atZipExe) return true;
    return ReaderOfType(T) != nullptr;
}

void TFormPrincipal::ClearListerSpecs() {
    Quarvo1->FileSpec.Clear();
    Quarvo1->ExcludeSpec.Clear();
}

// The name passes through empty first, so the second call is a real change of name even when the
// lister already had this file.
void TFormPrincipal::ReopenListerFile() {
    Quarvo1->SetArchiveFile("");
    Quarvo1->SetArchiveFile(ArchiveFileName);
}

void TFormPrincipal::BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

// Qt stacks override cursors, one for each BusyCursor call. Popping until none is left means the
// calls need not be paired, but it also removes a cursor that other code has pushed.
void TFormPrincipal::IdleCursor() {
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    if (cxGrid1->isVisible()) cxGrid1->setFocus();
}

// Fills a table indexed by the numeric value of the type; a type not set here stays blank. The
// first four names come from the current language, so this must run again after a language change.
void TFormPrincipal::FillArcTypeNames() {
    ArcTypeNames.fill({});
    auto set = [this](TArcType t, std::string name) { ArcTypeNames[size_t(t)] = std::move(name); };
    set(TArcType::atNA, LanguageText(txtTypeNotAvailable));
    set(TArcType::atUnsupported, LanguageText(txtTypeNotSupported));
    set(TArcType::atFileOpenErr, LanguageText(txtTypeError));
    set(TArcType::atUnknown, LanguageText(txtTypeUnknown));
    set(TArcType::atAce, "ACE       ");
    set(TArcType::atArc, "ARC       ");
    set(TArcType::atArcExe, "ARC SFX   ");
    set(TArcType::atArj, "ARJ       ");
    set(TArcType::atArjExe, "ARJ SFX   ");
    set(TArcType::atBh, "BH        ");
    set(TArcType::atBhExe, "BH  SFX   ");
    set(TArcType::atCab, "CAB       ");
    set(TArcType::atGZip, "GZip      ");
    set(TArcType::atHA, "HA        ");
    set(TArcType::atJar, "Java JAR  ");
    set(TArcType::atLha, "LHA       ");
    set(TArcType::atLhaExe, "LHA SFX   ");
    set(TArcType::atLzh, "LZH       ");
    set(TArcType::atLzhExe, "LZH SFX   ");
    set(TArcType::atMsGZ, "MsGZ      ");
    set(TArcType::atPak, "PAK       ");
    set(TArcType::atPakExe, "PAK SFX   ");
    set(TArcType::atRar, "RAR       ");
    set(TArcType::atRarExe, "RAR SFX   ");
    set(TArcType::atTar, "TAR       ");
    set(TArcType::atUUE, "UUE       ");
    set(TArcType::atZip, "ZIP       ");
    set(TArcType::atZipExe, "ZIP SFX   ");
    set(TArcType::atZipDS, "ZIP MVol  ");
    set(TArcType::atZipMV, "ZIP MVol  ");
    set(TArcType::atZoo, "ZOO       ");
}

// ---- OpenArchive ------------------------------------------------------------------------------

void TFormPrincipal::OpenArchive() {
    // The grid lets go of the old listing; it sees the new one once, at the end.
    ListingModel->Attach(nullptr, nullptr);
    ListingIconIndexes.Clear();
    FreeTempTable(ListingTable, true);
    // The new table is made before anything can fail, so the steps after the try block can use it
    // even when nothing was read.
    ListingTable = std::make_unique<TListingTable>();
    // UpdateStatusBar shows these totals for types whose rows it does not add up, so the sums of
    // the previous archive must not survive.
    ListedUnpackedTotal = 0;
    ListedPackedTotal = 0;
    listedColumns_ = FilledColumns();

    if (Quarvo1->MainComment) Quarvo1->MainComment->Clear();
    if (!ArchiveFileName.empty()) Quarvo1->SetArchiveFile(ArchiveFileName);

    const TArcType t = CurrentArchiveType();
    // This flag and the next are worked out once, before the read, because Quarvo1Read needs them
    // for each entry and CurrentArchiveType may go to the disk.
    listingCabinet_ = t == TArcType::atCab;
    archiveIsTgz_ = UpperTrim(rtl::ExtractFileExt(ArchiveFileName)) == ".TGZ";
    try {
        if (t == TArcType::atUnsupported || t == TArcType::atUnknown) {
            ShowMessageBox(LanguageText(txtUnknownFormat) + "\r" + ArchiveFileName, TMessageBoxKind::mbkError, kOkButton);
        } else if (t >= TArcType::atAce) {
            Quarvo1->FileSpec.Clear();
            Quarvo1->FileSpec.Add("*.*");
            Quarvo1->ExcludeSpec.Clear();
            // Reserves one row for every 64 bytes of archive to save regrowing: 6,400,000 bytes
            // give room for 100,000 rows. A negative size counts as 0, and the guess stops at
            // 1,048,576 rows, reached at 64 MiB. It is no limit on entries, and the surplus is
            // given back by shrink_to_fit below.
            ListingTable->Rows.reserve(size_t(std::max<int64_t>(0, Quarvo1->ArchiveSize / 64)) > 1u << 20
                                           ? 1u << 20
                                           : size_t(std::max<int64_t>(0, Quarvo1->ArchiveSize / 64)));
            Quarvo1->ReadArchive();
            AddRecentArchive();
        } else {
            ShowMessageBox(LanguageText(txtCannotOpenArchive) + "\r" + ArchiveFileName, TMessageBoxKind::mbkError, kOkButton);
        }
    } catch (...) {
        // The engine has shown its error; the grid shows what was read.
    }
    // Rows of a cabinet carry no packed size, so the size of the whole file stands in for it; it
    // must be known before UpdateStatusBar runs.
    if (listingCabinet_) GetFileSize64(ArchiveFileName, cabinetFileSize_);

    ListingTable->Rows.shrink_to_fit();
    ListingModel->Attach(ListingTable.get(), &FileTypes);
    UpdateStatusBar(false);
    ShowProgressWindow(false, true);
}

// The entry's data come from the sender but the branch from Quarvo1->Tag, so the Tag has to be set
// before a walk begins. A sender that is not a TZipCommon is ignored.
void TFormPrincipal::Quarvo1Read(rtl::TComponent* Sender, int32_t Offset, int32_t Filenum) {
    (void)Filenum;
    auto* c = dynamic_cast<TZipCommon*>(Sender);
    if (!c) return;
    switch (int(Quarvo1->Tag)) {
    case ocInteractive:
    case ocCommandLine: {
        if (c->EntryAttr & 0x10) return;  // the listing shows files only
        if (!ListingTable) ListingTable = std::make_unique<TListingTable>();
        const std::string& stored = c->EntryFileName;
        // Either slash may separate folders: "docs/a/readme.txt" gives the name "readme.txt" and
        // the path "docs/a/", with the final slash kept. fileName is a view into the component's
        // own string, so that string must not change until the row is done.
        const size_t sep = stored.find_last_of("/\\");
        const std::string_view fileName =
            sep == std::string::npos ? std::string_view(stored) : std::string_view(stored).substr(sep + 1);
        TListingRow row;
        row.Arquivo.reserve(fileName.size() + 1);
        row.Arquivo.assign(fileName);
        // The star becomes part of the stored name, so code that needs the real name must allow
        // for it. The extension below is taken from fileName, which has no star.
        if (c->EntryEncrypted) row.Arquivo += '*';
        if (sep != std::string::npos) row.Caminho.assign(stored, 0, sep + 1);
        const std::string ext = ExtensionOf(fileName);
        TTextPool& pool = ListingTable->Pool;
        row.Tipo = ListingTable->TypeName(ext);
        // In a .tgz, an entry without an extension is shown with the icon of a tar file.
        row.Icone = (archiveIsTgz_ && ext.empty()) ? FileTypes.IconIndex("tar") : FileTypes.IconIndex(ext);
        // Grows the list of flags on demand: index 7 on an empty list makes it 8 long. The index
        // must not be negative, as it is used as a position right after. Through these flags each
        // icon is added to ListingIconIndexes once in a walk.
        if (row.Icone >= int32_t(iconSeen_.size())) iconSeen_.resize(size_t(row.Icone) + 1, false);
        if (!iconSeen_[size_t(row.Icone)]) {
            iconSeen_[size_t(row.Icone)] = true;
            ListingIconIndexes.Add(std::to_string(row.Icone));
        }
        row.DateTime = c->EntryDate.Value;
        row.Size = c->UnpackedSize;
        if (!listingCabinet_) {
            row.Packed = c->PackedSize;
            row.Ratio = int16_t(c->EntryRatio);
        }
        if (ShowCrcColumn) {
            row.Crc = c->EntryCrc;
            // Zero is itself a possible CRC, so this flag is what tells a known value from a
            // missing one. HasPosition does the same for offset 0.
            row.HasCrc = true;
        }
        if (ShowMethodColumn) {
            const std::string m = UpperTrim(c->MethodName);
            int id = 0;
            if (m == "DFLT-F") id = 635;
            else if (m == "DFLT-N") id = 637;
            else if (m == "DFLT-X") id = 636;
            else if (m == "STORED") id = 917;
            // The trimmed, upper-cased name serves only the comparison; a method without a
            // language text is shown just as the component named it.
            row.Comp = pool.Intern(id ? LanguageText(id) : c->MethodName);
        }
        if (ShowAttributesColumn) row.Atrib = pool.Intern(c->GetAttributeText(c->EntryAttr, '-'));
        if (ShowPositionColumn) {
            row.Posicao = Offset;
            row.HasPosition = true;
        }
        if (ShowEncryptionColumn)
            row.Cripto = pool.Intern(EncryptionMethodName(c->GetEntryEncryptionMethod(TEncryptionMethod::emZip_V2)));
        if (ShowVolumeColumn) row.Volume = pool.Intern(rtl::ExtractFileName(c->VolumeName));
        ListingTable->Rows.push_back(std::move(row));
        break;
    }
    case ocSfxBuild:
        if (FormSFX) {
            // Folder entries are not filtered out in this branch or the script one, unlike in the
            // listing.
            const QString item = QString::fromStdString(LanguageText(txtFolderItem) + "\\" + c->EntryFileName);
            if (FormSFX->ArquivosLb) FormSFX->ArquivosLb->addItem(item);
            if (FormSFX->ArquivosInternosLb) FormSFX->ArquivosInternosLb->addItem(item);
        }
        break;
    case ocScriptRun:
        if (FrmExecuta) {
            // These add to what the form already holds; nothing here sets them back to zero
            // between archives.
            FrmExecuta->PackedSize += c->PackedSize;
            FrmExecuta->TotalSize += c->UnpackedSize;
            FrmExecuta->FileCount += 1;
        }
        break;
    default: break;
    }
}

void TFormPrincipal::Quarvo1Activate(rtl::TComponent* Sender) {
    (void)Sender;
    const int tag = int(Quarvo1->Tag);
    // Walks for an SFX build or a script stop here and leave the cursor, status text and icon
    // flags as they are.
    if (tag != ocInteractive && tag != ocCommandLine && tag != ocTest) return;
    BusyCursor();
    iconSeen_.clear();
    const QString text = QString::fromStdString(LanguageText(txtReadingArchiveInfo));
    StatusPanels[0]->setText(text);
    cxGrid1->EmptyText = text;
    cxGrid1->viewport()->update();
    if (tag == ocTest) ShowProgressWindow(true, false);
}

void TFormPrincipal::Quarvo1Deactivate(rtl::TComponent* Sender) {
    (void)Sender;
    // There is no test of the tag, so this also runs after walks that set no cursor; IdleCursor
    // then finds nothing to pop.
    IdleCursor();
    StatusPanels[0]->clear();
    // The text belongs to the walk: an archive without files shows an empty grid.
    cxGrid1->EmptyText.clear();
    if (int(Quarvo1->Tag) == ocTest) ShowProgressWindow(false, true);
}

// ---- Status bar, commands and title ---------------------------------------------------------------

void TFormPrincipal::UpdateStatusBar(bool SelectedOnly) {
    auto clear = [this] {
        for (QLabel* l : StatusPanels) l->clear();
    };
    if (!ListingTable) {
        clear();
        return;
    }
    const TArcType t = CurrentArchiveType();
    std::vector<int> selected;
    if (SelectedOnly) selected = CollectSelectedRecords();
    // Asking for the selection with nothing selected falls back to the whole archive, so the bar
    // does not show zeros.
    const bool countingSelection = SelectedOnly && !selected.empty();
    int64_t size = 0, packed = 0;
    int count = 0;
    if (countingSelection) {
        for (int r : selected) {
            const TListingRow& row = ListingTable->Rows[size_t(r)];
            size += row.Size;
            // A negative packed size counts as 0 so that it cannot lower the sum: 100, -1 and 50
            // give 150.
            packed += std::max<int64_t>(0, row.Packed);
            ++count;
        }
    } else {
        count = ListingTable->RecordCount();
        // For these three types the rows are added up afresh; other types, plain atZip among them,
        // use the totals kept beside the listing.
        if (t == TArcType::atZipExe || t == TArcType::atZipDS || t == TArcType::atZipMV) {
            for (const TListingRow& row : ListingTable->Rows) {
                size += row.Size;
                packed += std::max<int64_t>(0, row.Packed);
            }
        } else {
            size = ListedUnpackedTotal;
            packed = ListedPackedTotal;
            if (t == TArcType::atCab) packed = cabinetFileSize_;
        }
    }
    if (count == 0) {
        clear();
        dxStatusBar1->repaint();
        return;
    }
    // The size can still be 0 here, when the counted files are all empty, so CompressRatio64 must
    // accept that.
    const int ratio = CompressRatio64(size, packed);
    const size_t typeIndex = size_t(t);
    StatusPanels[0]->setText(QString::fromStdString(typeIndex < ArcTypeNames.size() ? ArcTypeNames[typeIndex] : ""));
    StatusPanels[1]->setText(QString::fromStdString(countingSelection ? LanguageText(txtSelectedCount) + std::to_string(count)
                                                                      : LanguageText(txtFilesLabel) + ": " + std::to_string(count)));
    StatusPanels[2]->setText(QString::fromStdString(LanguageText(txtSizeLabel) + ": " + FormatByteSize(size)));
    StatusPanels[3]->setText(QString::fromStdString(LanguageText(txtPackedLabel) + ": " + FormatByteSize(packed)));
    StatusPanels[4]->setText(QString::fromStdString(LanguageText(txtRatioLabel) + ": " + std::to_string(ratio) + "%"));
    dxStatusBar1->repaint();
}

void TFormPrincipal::UpdateCommandsAndTitle() {
    const TArcType t = CurrentArchiveType();
    const bool changes = TypeAllowsChanges(t), extract = TypeAllowsExtract(t);
    auto enable = [this](std::initializer_list<const char*> names, bool on) {
        // A name without an action is skipped, so a missing menu item does no harm.
        for (const char* n : names)
            if (QAction* a = Action(n)) a->setEnabled(on);
    };
    enable({"mnuExcluir1", "Excluir1"}, changes);
    enable({"mnuVisualizar1", "Abrir1", "Abrircom1"}, extract);
    // Testing is narrower than extracting: cabinets and spanned or split zips can be extracted but
    // not tested from this command.
    enable({"mnuTestarArquivo1"},
           extract && t != TArcType::atCab && t != TArcType::atZipDS && t != TArcType::atZipMV);
    enable({"mnuReparaZip"}, t == TArcType::atZip || t == TArcType::atZipExe);
    enable({"mnuFecharArquivo1"}, changes || extract);
    std::string title = "Vornix 9.0 - ";
    if (IsRealType(t)) title += ArchiveFileName + " (" + ListingMask + ")";
    setWindowTitle(QString::fromStdString(title));
    // Only an archive that could be read goes into the recent list: a
    // missing or unreadable file would come back as an error on every reopen.
    if (IsRealType(t)) AddRecentArchive();
}

// Takes the comment from the component's memory if it holds one, else from the archive at the
// position the lister noted. Text is emptied first, so it stays empty when there is no comment or
// the file cannot be opened or positioned.
void TFormPrincipal::GetZipComment(TZipCommon* Component, std::string& Text) {
    Text.clear();
    if (!Component) return;
    if (Component->MainComment && Component->MainComment->Size() > 0) {
        rtl::Word len = 0;
        Component->MainComment->GetComment(Text, len);
        return;
    }
    // The lister keeps where the comment lies; it is read from the archive.
    if (Component->ZipCommentPosition < 0 || Component->ZipCommentLength <= 0) return;
    // A zip file keeps the comment length in 16 bits, so 65535 is the largest real value; the cap
    // also bounds the buffer.
    const int64_t len = std::min<int64_t>(Component->ZipCommentLength, 65535);
    std::ifstream f(Component->GetArchiveFile(), std::ios::binary);
    if (!f || !f.seekg(Component->ZipCommentPosition)) return;
    Text.resize(size_t(len));
    f.read(Text.data(), len);
    // A file that ends early gives a shorter text: if 200 bytes were expected and 150 read, the 50
    // filler zeros are cut off.
    Text.resize(size_t(std::max<std::streamsize>(0, f.gcount())));
}

void TFormPrincipal::ShowArchiveComment() {
    const TArcType t = Quarvo1->ArcType();
    if (t != TArcType::atZip && t != TArcType::atZipExe && t != TArcType::atZipDS && t != TArcType::atZipMV) return;
    // The setting decides whether comments are shown at all.
    if (!ShowZipComment) return;
    std::string comment;
    GetZipComment(Quarvo1, comment);
    // A comment of blanks alone opens no window.
    if (rtl::Trim(comment).empty()) return;
    // Shown in a log-style window of its own, read-only.
    QDialog box(this);
    box.setObjectName("FrmUltimasAcoes");
    box.setWindowTitle(QString::fromStdString(LanguageText(txtArchiveComment)));
    auto* layout = new QVBoxLayout(&box);
    auto* memo = new QPlainTextEdit(&box);
    memo->setObjectName("UltimasAcoesMemo");
    memo->setReadOnly(true);
    memo->setPlainText(QString::fromStdString(comment));
    layout->addWidget(memo);
    box.resize(480, 320);
    RunModal(box);
}

void TFormPrincipal::CloseListing() {
    // The name goes first: with it empty, CurrentArchiveType no longer looks for split parts, so
    // the commands and title below are worked out for a closed archive.
    ArchiveFileName.clear();
    Quarvo1->SetArchiveFile("");
    ListingMask = "*";
    UpdateCommandsAndTitle();
    // The grid must let go before the next line frees the table, or it could paint from freed
    // rows.
    ListingModel->Attach(nullptr, nullptr);
    FreeTempTable(ListingTable, true);
    UpdateStatusBar(false);
}

}  // namespace vornix

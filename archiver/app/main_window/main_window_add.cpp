// The add-files flow: the add dialog prepared for the archive, then the
// chosen writer set up from its choices and run.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <memory>

#include "archiver/app/dialogs/add_files_dialog.h"
#include "archiver/app/language_texts.h"
#include "archiver/app/main_window/main_window.h"
#include "archiver/app/text_ids.h"
#include "ui/message_box.h"
#include "archiver/app/prompts/progress_window.h"
#include "archiver/app/prompts/running_operation.h"
#include "ui/run_modal.h"
#include "archiver/app/shell/shell_widgets.h"
#include "archiver/app/shell_routines.h"
#include "archiver/app/system_routines.h"
#include "ui/check_list_box.h"
#include "archiver/engine/streams/memory_streams.h"
#include "archiver/formats/gzip/gzip_writer.h"
#include "archiver/formats/lha/lha_writer.h"
#include "archiver/formats/lister/lister.h"
#include "archiver/formats/zip/zip_writer.h"
#include "platform/file_attributes.h"
#include "platform/hooks.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

// The format an open archive is preselected with: by its detected type.
TAddFormat FormatOfType(TArcType t) {
    switch (t) {
    case TArcType::atBh:
    case TArcType::atBhExe: return TAddFormat::afBh;
    case TArcType::atCab: return TAddFormat::afCab;
    case TArcType::atLha:
    case TArcType::atLhaExe:
    case TArcType::atLzh:
    case TArcType::atLzhExe: return TAddFormat::afLha;
    case TArcType::atTar:
    case TArcType::atTarGZip: return TAddFormat::afTar;
    case TArcType::atJar:
    case TArcType::atJarExe: return TAddFormat::afJar;
    case TArcType::atGZip:
    case TArcType::atMsGZ: return TAddFormat::afGz;
    default: return TAddFormat::afZip;
    }
}

// The method of a method name the combo lists (text 74 for storing); 0
// (store) for a name that is none of them.
TCompressMethod MethodOfName(const std::string& name) {
    const std::string names[] = {LanguageText(txtDontCompress), LanguageText(txtCompress), "Fuse",     "Frozen5", "Frozen6",
                                 "MsZip",          "Lzx",            "Quantum",  "UUEncode", "XXEncode",
                                 "Base64",         "Tarred",         "TarGZip"};
    for (int k = 0; k < int(std::size(names)); ++k)
        if (names[k] == name) return TCompressMethod(k);
    return TCompressMethod::cmStore;
}

// The method of an encryption choice of the dialog (the seed-key choice is
// the traditional cipher with the keys the user gave).
TEncryptionMethod CipherMethod(TAddCipher cipher) {
    switch (cipher) {
    case TAddCipher::acAes128: return TEncryptionMethod::emAes2_128;
    case TAddCipher::acAes192: return TEncryptionMethod::emAes2_192;
    case TAddCipher::acAes256: return TEncryptionMethod::emAes2_256;
    case TAddCipher::acZip2:
    case TAddCipher::acSeedKeys: break;
    }
    return TEncryptionMethod::emZip_V2;
}

// The method a writer of the window is made with: what it writes unless the
// dialog names another of its methods.
TCompressMethod DesignedMethod(const TFormPrincipal& form, const TCompBase* writer) {
    if (writer == form.Lha1) return TCompressMethod::cmFrozen5;
    if (writer == dynamic_cast<const TCompBase*>(form.BlakHole1)) return TCompressMethod::cmFuse;
    if (writer == dynamic_cast<const TCompBase*>(form.MakeCAB1)) return TCompressMethod::cmMsZip;
    if (writer == dynamic_cast<const TCompBase*>(form.Tar1)) return TCompressMethod::cmTarred;
    return TCompressMethod::cmDeflate;
}

}  // namespace

void TFormPrincipal::AddFilesToArchive(bool NewArchive, const rtl::TStringList* Items) {
    // One operation at a time: the engine pumps events while it runs.
    if (OperationRunning() || AddFilesDialog) return;
    // 1-2.
    OverwriteMode = 0;
    const TArcType openType = NewArchive ? TArcType::atNA : CurrentArchiveType();
    // A new archive starts with the format its name says (zip for a name no
    // writer knows); an open one with its own, a gzipped tar staying one.
    TAddFormat preselected = FormatOfType(openType);
    bool tarGzip = openType == TArcType::atTarGZip;
    if (NewArchive && !FormatOfArchiveName(ArchiveFileName, preselected, tarGzip)) preselected = TAddFormat::afZip;

    // 3. The dialog belongs to the flow until its very end.
    auto dialog = std::make_unique<TfrmAddFiles>();
    TfrmAddFiles& f = *dialog;
    AddFilesDialog = dialog.get();
    AddDialogInsertPath = f.CaminhoEdit;
    struct Release {
        TFormPrincipal* form;
        std::unique_ptr<TfrmAddFiles>& dialog;
        ~Release() {
            form->AddFilesDialog = nullptr;
            form->AddDialogInsertPath = nullptr;
            dialog.reset();
            platform::ProcessMessages();
        }
    } release{this, dialog};

    f.ArchivePath = ArchiveFileName;
    // 7. The format, and which formats may be chosen.
    std::array<bool, kAddFormatCount> available{};
    const TZipCommon* writers[kAddFormatCount] = {static_cast<TZipCommon*>(Zip1), static_cast<TZipCommon*>(Lha1), BlakHole1, MakeCAB1, static_cast<TZipCommon*>(Jar1), static_cast<TZipCommon*>(GZip1), Tar1};
    for (int k = 0; k < kAddFormatCount; ++k) available[size_t(k)] = writers[k] != nullptr;
    f.SelectFormat(preselected);
    if (tarGzip) f.MetodoCb->setCurrentText("TarGZip");
    f.EnableFormats(NewArchive, available);

    // 4. The short form with the given items.
    if (Items) {
        for (int i = 0; i < Items->Count(); ++i) {
            const std::string item = (*Items)[i];
            const QFileInfo info(QString::fromStdString(item));
            if (info.exists() && !info.isDir())
                f.AddListItem(item, 2);
            else
                f.AddListItem(rtl::IncludeTrailingPathDelimiter(item) + "*.*", 1);
        }
        f.ShowShortForm(ArchiveFileName);
        f.UpdateTotals(0, true, true);
        f.UpdateOkButton();
    }
    // 5.
    f.setWindowTitle(QString::fromStdString(LanguageText(txtAddingFilesTo) + ArchiveFileName));
    // 6. The start folder.
    std::string start;
    switch (AddFolderMode) {
    case 1: start = rtl::ExtractFileDir(ArchiveFileName); break;
    case 2: start = LastAddFolder; break;
    case 3: start = AddFixedFolder; break;
    default: break;
    }
    if (!start.empty() && !FolderAccessible(start)) start.clear();
    if (!Items) f.OpenStartFolder(start);
    // 8.
    f.GravarCaminhoRelativoRb->setChecked(true);
    f.AcaoCb->setCurrentIndex(0);
    // 9. An existing archive: no split, and a zip shows its comment.
    std::string keptComment;
    if (!NewArchive) {
        f.MultiplasPartesEdt->hide();
        f.MultiplasPartesBtn->hide();
        if (openType == TArcType::atZip) {
            GetZipComment(Quarvo1, keptComment);
            f.ComentariosMemo->setPlainText(QString::fromStdString(keptComment));
        }
    }

    // The writer of a format; an open self-extracting zip has none.
    auto writerFor = [this, openType](TAddFormat format, bool isNew) -> TCompBase* {
        if (!isNew && openType == TArcType::atZipExe) return nullptr;
        switch (format) {
        case TAddFormat::afZip: return Zip1;
        case TAddFormat::afLha: return Lha1;
        case TAddFormat::afBh: return dynamic_cast<TCompBase*>(BlakHole1);
        case TAddFormat::afCab: return dynamic_cast<TCompBase*>(MakeCAB1);
        case TAddFormat::afJar: return Jar1;
        case TAddFormat::afGz: return GZip1;
        case TAddFormat::afTar: return dynamic_cast<TCompBase*>(Tar1);
        }
        return nullptr;
    };
    // Choices no writer can carry out are refused while the dialog is still
    // open, so the user keeps the selection and may change the choice.
    f.ConfirmChoices = [this, &f, &writerFor, Items, NewArchive] {
        const bool isNew = Items ? !QFileInfo::exists(QString::fromStdString(rtl::Trim(f.DestinoEdit->text().toStdString())))
                                 : NewArchive;
        TCompBase* writer = writerFor(f.CheckedFormat(), isNew);
        if (writer && !SplitterConnected && ParseSizeText(rtl::Trim(f.SplitText())) != 0) {
            ShowMessageBox(LanguageText(kTxtSplitUnavailable), TMessageBoxKind::mbkError, kOkButton);
            return false;
        }
        // A password asks for encryption: a format that has none (lha,
        // cabinet, tar, gzip), or that would take a weaker cipher than the
        // one chosen (BH has the traditional one only), is refused before
        // anything is written, never written in plain or with the weaker
        // cipher unsaid.
        if (writer && !f.Password.empty()) {
            const TEncryptionMethod wanted = CipherMethod(f.CheckedCipher());
            writer->SetEncryptionMethod(wanted);
            const bool taken = IsZipCryptArcType(writer->ArcType()) && writer->EncryptionMethod() == wanted;
            writer->SetEncryptionMethod(TEncryptionMethod::emNone);
            if (!taken) {
                ShowMessageBox(LanguageText(kTxtCipherUnavailable), TMessageBoxKind::mbkError, kOkButton);
                return false;
            }
        }
        return true;
    };

    // 10.
    if (RunModal(f) != 1) return;

    // 11-13.
    if (Items) {
        ArchiveFileName = rtl::Trim(f.DestinoEdit->text().toStdString());
        NewArchive = !QFileInfo::exists(QString::fromStdString(ArchiveFileName));
    }
    if (!f.ArquivosLv->IsComputer() && !f.ArquivosLv->Folder().empty()) LastAddFolder = f.ArquivosLv->Folder();
    const TAddFormat format = f.CheckedFormat();
    if (NewArchive) {
        const bool gzipped = MethodOfName(f.MetodoCb->currentText().toStdString()) == TCompressMethod::cmTarGzip;
        ArchiveFileName = ArchiveNameForFormat(ArchiveFileName, format, gzipped);
    }

    // 14.
    TCompBase* writer = writerFor(format, NewArchive);
    CurrentCompressor = writer;
    // The totals the progress window shows count this run's entries only.
    AddPackedKB = 0;
    AddUnpackedKB = 0;
    MeasureFreeSpace();

    bool gzipMessage = false;
    // The .gz files the gzip writer made in this run, one per file.
    std::vector<std::string> gzipped;
    constexpr size_t kGzipNamesShown = 20;
    auto ending = [&] {
        // 17.
        if (format == TAddFormat::afGz) {
            if (f.FileSpecs.Count() == 1 && !f.FileSpecs[0].empty() && f.FileSpecs[0][0] == '|') {
                // The file the gzip writer wrote for that one file.
                const std::string outFolder = GZip1->DefaultDir.empty()
                                                  ? rtl::ExtractFilePath(ArchiveFileName)
                                                  : rtl::IncludeTrailingPathDelimiter(GZip1->DefaultDir);
                ArchiveFileName = GZip1->TargetName(f.FileSpecs[0].substr(1), outFolder);
            } else {
                gzipMessage = true;
                ShowProgressWindow(false, false);
                IdleCursor();
                // Each file got a .gz of its own: the message says where.
                std::string text = LanguageText(txtGzipPerFile);
                if (!gzipped.empty()) text += "\n";
                for (size_t k = 0; k < gzipped.size() && k < kGzipNamesShown; ++k) text += "\n" + gzipped[k];
                if (gzipped.size() > kGzipNamesShown)
                    text += "\n(+" + std::to_string(gzipped.size() - kGzipNamesShown) + ")";
                ShowMessageBox(text, TMessageBoxKind::mbkInformation, kOkButton);
            }
        }
        ShowProgressWindow(false, false);
        CurrentCompressor = nullptr;
        ReopenListerFile();
        Quarvo1->FileSpec.Clear();
        Quarvo1->FileSpec.Add("*");
        Quarvo1->ExcludeSpec.Clear();
        ListingMask = "*";
        if (!gzipMessage) OpenArchive();
        UpdateCommandsAndTitle();
        IdleCursor();
    };

    struct Busy {
        bool& flag;
        bool was;
        explicit Busy(bool& f) : flag(f), was(f) { flag = true; }
        ~Busy() { flag = was; }
    };
    try {
        if (writer) {
            Busy busy(OperationActive);
            // 15.1
            ShowProgressWindow(true, true);
            if (FrmProgress && FrmProgress->MensagemLb)
                FrmProgress->MensagemLb->setText(QString::fromStdString(LanguageText(txtScanningFolder)));
            platform::ProcessMessages();
            // 15.2
            if (f.AcaoCb->currentIndex() == 0) writer->Switch = TSwitch::swAdd;
            if (f.AcaoCb->currentIndex() == 1) writer->Switch = TSwitch::swMove;
            writer->SetArchiveFile(ArchiveFileName);
            ApplyAttributeFlags(writer, f.AttributeMask);
            // 15.3 Levels for zip, jar, bh and gz; method names for the others.
            // Every run starts from the writer's own method, so that neither
            // a store chosen in an earlier run nor a method the writer does
            // not take (a cabinet's Lzx) leaves the last run's method behind.
            const TCompressMethod designed = DesignedMethod(*this, writer);
            if (format == TAddFormat::afLha || format == TAddFormat::afTar || format == TAddFormat::afCab) {
                writer->SetCompressMethod(designed);
                writer->SetCompressMethod(MethodOfName(f.MetodoCb->currentText().toStdString()));
                // The tar writer reads the name by its method: a gzipped tar
                // takes it once the method is known.
                if (format == TAddFormat::afTar) writer->SetArchiveFile(ArchiveFileName);
            } else {
                switch (f.MetodoCb->currentIndex()) {
                case 0: writer->SetCompressMethod(TCompressMethod::cmStore); break;
                case 1:
                case 2:
                case 3:
                    writer->SetCompressMethod(designed);
                    writer->DeflateType = f.MetodoCb->currentIndex() == 1   ? TDeflateType::dtDeflateF
                                          : f.MetodoCb->currentIndex() == 2 ? TDeflateType::dtDeflateN
                                                                            : TDeflateType::dtDeflateX;
                    break;
                default: break;
                }
            }
            // 15.4
            writer->StoredDirNames = TStoredDirNames::sdAbsoluteNoRoot;
            if (f.NaoGravarRb->isChecked()) writer->StoredDirNames = TStoredDirNames::sdNone;
            if (f.GravarCaminhoRelativoRb->isChecked()) writer->StoredDirNames = TStoredDirNames::sdRelative;
            if (f.GravarCaminhoCompletoRb->isChecked()) writer->StoredDirNames = TStoredDirNames::sdAbsoluteNoRoot;
            if (f.GravarCaminhoRelativoComRaizRb->isChecked())
                writer->StoredDirNames = TStoredDirNames::sdRelativeStoreStart;
            // 15.5
            writer->ExcludeSpec.Clear();
            writer->FileSpec.Clear();
            for (int i = 0; i < f.FileSpecs.Count(); ++i) writer->FileSpec.Add(f.FileSpecs[i]);
            if (writer->FileSpec.Count() > 0) {
                // 15.6 The stored names go through the window's handler,
                // which puts the dialog's insert path in front of them.
                writer->OnReplaceFile = [this](rtl::TObject* s, rtl::String& fileName, const rtl::String& newName,
                                               rtl::TDateTime d, rtl::TDateTime nd, rtl::Int64 size,
                                               rtl::Int64 newSize, rtl::Integer attr, rtl::Integer newAttr,
                                               bool& replace) {
                    Zip1ReplaceFile(s, fileName, newName, d, nd, size, newSize, attr, newAttr, replace);
                };
                const auto previousRename = writer->OnRenameFile;
                writer->OnRenameFile = [this](rtl::TObject* s, const rtl::String& fileName, rtl::String& newName) {
                    Zip1RenameFile(s, fileName, newName);
                };
                writer->SetTempDir(WriterTempDir());
                // 15.7
                writer->StoreEmptySubDirs = f.PastasVaziasChk->isChecked();
                writer->RecurseDirs = false;
                writer->DateAttribute = TDateAttribute(std::clamp(f.DataArquivosCb->currentIndex(), 0, 2));
                // 15.8
                auto defaultKeys = [writer] {
                    if (IsZipCryptArcType(writer->ArcType()) && writer->SeedDataKeys)
                        SetDefaultSeedKeys(*writer->SeedDataKeys);
                };
                defaultKeys();
                writer->SetEncryptionMethod(TEncryptionMethod::emNone);
                writer->Password.clear();
                if (!f.Password.empty()) {
                    writer->Password = f.Password;
                    writer->SetEncryptionMethod(CipherMethod(f.CheckedCipher()));
                    if (f.CheckedCipher() == TAddCipher::acSeedKeys && writer->SeedDataKeys)
                        writer->SeedDataKeys->SetKeys(f.SeedKey1, f.SeedKey2, f.SeedKey3);
                }
                // 15.9
                const std::string split = rtl::Trim(f.SplitText());
                if (!split.empty()) writer->SetPartSize(ParseSizeText(split));
                CompressorSplitSize = split.empty() ? 0 : ParseSizeText(split);
                LastAddSplit = false;
                // 15.10 Nothing of the password, cipher, part size or date
                // mode outlives the run, also when it fails.
                struct CleanUp {
                    TCompBase* w;
                    std::function<void()> keys;
                    decltype(writer->OnRenameFile) rename;
                    int64_t& splitSize;
                    ~CleanUp() {
                        splitSize = 0;
                        w->OnRenameFile = rename;
                        w->Password.clear();
                        w->SetEncryptionMethod(TEncryptionMethod::emNone);
                        keys();
                        w->SetPartSize(0);
                        w->DateAttribute = TDateAttribute::daFileDate;
                    }
                } cleanUp{writer, defaultKeys, previousRename, CompressorSplitSize};
                struct KeepEnd {
                    TCompBase* w;
                    TOnEnd end;
                    ~KeepEnd() { w->OnEnd = end; }
                } keepEnd{writer, writer->OnEnd};
                if (format == TAddFormat::afGz)
                    writer->OnEnd = [&gzipped, end = keepEnd.end](rtl::TObject* s, const rtl::String& name, bool pass) {
                        if (pass && QFileInfo::exists(QString::fromStdString(name))) gzipped.push_back(name);
                        if (end) end(s, name, pass);
                    };
                writer->Compress();
            }
            // 15.11
            if (FrmProgress && FrmProgress->MensagemLb)
                FrmProgress->MensagemLb->setText(QString::fromStdString(LanguageText(txtReadingArchiveInfo)));
            // 15.12 The archive bit of every file written, cleared.
            if (f.ResetArchiveAtribChk->isChecked() && AddedFilesTable) {
                for (const TAddedFilesTable::TRow& row : AddedFilesTable->Rows)
                    platform::SetFileAttributes(row.Arquivo, uint32_t(row.Atrib) & ~platform::kAttrArchive);
            }
            // 15.13 The comment typed in the memo.
            if (writer == Zip1) {
                const std::string memo = f.ComentariosMemo->toPlainText().toStdString();
                if (!(keptComment.empty() && memo.empty()) && memo != keptComment &&
                    QFileInfo::exists(QString::fromStdString(ArchiveFileName))) {
                    Zip1->SetArchiveFile(ArchiveFileName);
                    if (Zip1->BeginCommentEdit() > 0 && Zip1->MainComment) {
                        Zip1->MainComment->SetComment(std::string_view(memo));
                        Zip1->EndCommentEdit(true);
                    }
                }
                ReopenListerFile();
            }
        }
        // 16.
        AddRecentArchive();
    } catch (const std::exception&) {
        // The writer has reported its numbered error through the error
        // event already; like any failed operation the run simply ends here,
        // with the window listing what the archive now holds.
        ending();
        return;
    }
    ending();
}

}  // namespace vornix

// Dragging entries out of the grid and dropping files and folders on it.
#include "archiver/app/main_window/main_window_drag.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "archiver/app/http_client.h"
#include "archiver/app/language_texts.h"
#include "archiver/app/main_window/main_window.h"
#include "archiver/app/prompts/progress_window.h"
#include "archiver/formats/lister/lister.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

namespace fs = std::filesystem;

const QString kUriList = QStringLiteral("text/uri-list");

}  // namespace

// ---- TDragMimeData --------------------------------------------------------------------------

TDragMimeData::TDragMimeData(TFormPrincipal* form, const rtl::TStringList& names) : form_(form), names_(names) {}

std::unique_ptr<TDragMimeData> TDragMimeData::ForSelection(TFormPrincipal& form) {
    rtl::TStringList names;
    form.GetSelectedEntryNames(names);
    if (names.Count() == 0) return nullptr;
    return std::make_unique<TDragMimeData>(&form, names);
}

QStringList TDragMimeData::formats() const { return {kUriList}; }

bool TDragMimeData::hasFormat(const QString& mimeType) const { return mimeType == kUriList; }

const QList<QUrl>& TDragMimeData::ExtractedUrls() const {
    // Marked before the extraction: it pumps events, and a target asking
    // again meanwhile must not start a second one.
    if (asked_ || !form_) return urls_;
    asked_ = true;
    ++extractions_;
    for (const std::string& path : form_->DragEntriesOut(names_))
        urls_.append(QUrl::fromLocalFile(QString::fromStdString(path)));
    return urls_;
}

QVariant TDragMimeData::retrieveData(const QString& mimeType, QMetaType type) const {
    if (mimeType != kUriList) return {};
    const QList<QUrl>& urls = ExtractedUrls();
    if (type.id() == QMetaType::QUrl) return urls.isEmpty() ? QVariant() : QVariant(urls.first());
    if (type.id() == QMetaType::QVariantList) {
        QVariantList list;
        for (const QUrl& u : urls) list.append(u);
        return list;
    }
    QByteArray bytes;
    for (const QUrl& u : urls) bytes += u.toEncoded() + "\r\n";
    return bytes;
}

// ---- TGridDragDrop ---------------------------------------------------------------------------

TGridDragDrop::TGridDragDrop(TFormPrincipal& form) : QObject(&form), form_(form) {}

std::vector<std::string> TGridDragDrop::LocalPaths(const QMimeData* data) {
    std::vector<std::string> out;
    if (!data || !data->hasFormat(kUriList)) return out;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const std::string path = url.toLocalFile().toStdString();
        if (!path.empty()) out.push_back(path);
    }
    return out;
}

bool TGridDragDrop::Accepts(const QMimeData* data) const {
    if (form_.DragOutRunning || form_.OperationRunning()) return false;
    if (!data || !data->hasFormat(kUriList)) return false;
    return !LocalPaths(data).empty();
}

bool TGridDragDrop::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        pressPos_ = e->position().toPoint();
        pressedOnRow_ = e->button() == Qt::LeftButton && form_.cxGrid1->indexAt(pressPos_).isValid();
        break;
    }
    case QEvent::MouseButtonRelease: pressedOnRow_ = false; break;
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!pressedOnRow_ || !(e->buttons() & Qt::LeftButton)) break;
        if ((e->position().toPoint() - pressPos_).manhattanLength() < QApplication::startDragDistance()) break;
        pressedOnRow_ = false;
        // The press selected the row under it (or kept the selection it
        // was part of): the drag carries the selection.
        if (form_.cxGrid1->selectionModel()->selectedRows().isEmpty()) break;
        form_.cxGridTVStartDrag();
        return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* e = static_cast<QDropEvent*>(event);
        if (Accepts(e->mimeData())) {
            e->setDropAction(Qt::CopyAction);
            e->accept();
        } else {
            e->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        if (!Accepts(e->mimeData())) {
            e->ignore();
            return true;
        }
        const std::vector<std::string> paths = LocalPaths(e->mimeData());
        e->setDropAction(Qt::CopyAction);
        e->accept();
        // The add asks questions and runs a while: the drag source gets its
        // answer first.
        QPointer<TFormPrincipal> form(&form_);
        QTimer::singleShot(0, &form_, [form, paths] {
            if (form) form->DFArquivosLvTargetDop(paths);
        });
        return true;
    }
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

// ---- The window's side --------------------------------------------------------------------------

void TFormPrincipal::ConnectDragAndNotice() {
    auto* filter = new TGridDragDrop(*this);
    GridDragDrop = filter;
    // The filter takes the drags and drops before the view's own handling
    // (which would drop rows on rows).
    cxGrid1->setAcceptDrops(true);
    cxGrid1->viewport()->setAcceptDrops(true);
    cxGrid1->viewport()->installEventFilter(filter);

    connect(ConexaoTimer, &QTimer::timeout, this, [this] { ConexaoTimerTimer(); });
    HttpCli1->OnRequestDone = [this](QObject*, THttpRequest, uint16_t) { HttpCli1RequestDone(); };
    HttpCli1->OnSocketError = [this](QObject*) { HttpCli1SocketError(); };
}

void TFormPrincipal::cxGridTVStartDrag() {
    if (DragOutRunning || OperationRunning()) return;
    std::unique_ptr<TDragMimeData> data = TDragMimeData::ForSelection(*this);
    if (!data) return;
    auto* drag = new QDrag(cxGrid1);
    drag->setMimeData(data.release());
    // Cleared also when the drag ends with an exception, and not touched
    // when the window went away meanwhile.
    struct Running {
        QPointer<TFormPrincipal> form;
        explicit Running(TFormPrincipal* f) : form(f) { form->DragOutRunning = true; }
        ~Running() {
            if (form) form->DragOutRunning = false;
        }
    } running(this);
    auto* filter = static_cast<TGridDragDrop*>(GridDragDrop);
    if (filter && filter->RunDrag) {
        filter->RunDrag(*drag, Qt::CopyAction);
        drag->deleteLater();
    } else {
        drag->exec(Qt::CopyAction, Qt::CopyAction);
    }
}

std::vector<std::string> TFormPrincipal::DragEntriesOut(const rtl::TStringList& Names) {
    std::vector<std::string> out;
    if (Names.Count() == 0 || ArchiveFileName.empty() || OperationRunning()) return out;
    try {
        // A folder of its own for every drag: the minutes and seconds in the
        // name, made unique by mkdtemp.
        const std::time_t now = std::time(nullptr);
        struct tm local {};
        localtime_r(&now, &local);
        char stamp[8];
        std::snprintf(stamp, sizeof stamp, "%02d%02d", local.tm_min, local.tm_sec);
        const std::string temp = TempFolderPath();
        std::error_code ec;
        fs::create_directories(temp, ec);
        std::string pattern = temp + "SZ" + stamp + "XXXXXX";
        if (!::mkdtemp(pattern.data())) return out;
        DragFolder = pattern + "/";
        TempItems.Add(DragFolder);
        // The entries themselves, not their names in every folder.
        rtl::TStringList specs;
        for (int i = 0; i < Names.Count(); ++i) specs.Add(EntrySpecOfName(Names[i]));
        std::string used;
        ExtractArchive(specs, DragFolder, false, used, 7);
        for (const fs::directory_entry& e : fs::directory_iterator(pattern, ec))
            out.push_back(e.path().string());
        std::sort(out.begin(), out.end());
    } catch (...) {
        // The engine reported its error already; the drop gets what is there.
    }
    return out;
}

void TFormPrincipal::DFArquivosLvTargetDop(const std::vector<std::string>& Paths) {
    if (OperationRunning()) return;
    bool progressShown = false;
    try {
        rtl::TStringList items;
        for (std::string path : Paths) {
            while (path.size() > 1 && path.back() == '/') path.pop_back();
            if (path.empty()) continue;
            std::error_code ec;
            // The open archive dropped on its own listing would go into
            // itself (as its previous copy): left out.
            if (!ArchiveFileName.empty() && fs::equivalent(path, ArchiveFileName, ec)) continue;
            // Every folder, also one whose name has a dot, is added with
            // its contents.
            if (fs::is_directory(path, ec))
                items.Add(">" + rtl::IncludeTrailingPathDelimiter(path) + "*.*");
            else
                items.Add("|" + path);
        }
        std::error_code ec;
        if (items.Count() > 0) {
            bool creating = false;
            bool adding = !ArchiveFileName.empty() && fs::exists(ArchiveFileName, ec);
            if (!adding) {
                // An existing name chosen here may be opened, but gets
                // nothing of the drop.
                const std::string chosen = AskNewArchivePath(true);
                if (!chosen.empty()) {
                    ArchiveFileName = chosen;
                    creating = adding = true;
                }
            }
            if (adding) {
                ShowProgressWindow(true, true);
                progressShown = true;
                AddToArchive(items, true, creating, "000000", 0, 0, "", TSwitch::swAdd,
                             TStoredDirNames::sdRelative, false);
                if (FrmProgress && FrmProgress->MensagemLb)
                    FrmProgress->MensagemLb->setText(QString::fromStdString(LanguageText(txtReadingArchiveInfo)));
                if (creating && !fs::exists(ArchiveFileName, ec)) {
                    // Nothing was written: there is no archive to list.
                    ArchiveFileName.clear();
                    UpdateCommandsAndTitle();
                } else {
                    ReopenListerFile();
                    ClearListerSpecs();
                    Quarvo1->FileSpec.Add("*");
                    ListingMask = "*";
                    OpenArchive();
                    UpdateCommandsAndTitle();
                }
            }
        }
    } catch (...) {
        // The engine showed its own error; the window carries on.
    }
    if (progressShown) ShowProgressWindow(false, false);
    UpdateStatusBar(false);
}

}  // namespace vornix

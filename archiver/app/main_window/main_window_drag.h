#pragma once
// Dragging entries out of the main window's grid and dropping files on it.
#include <QDrag>
#include <QList>
#include <QMimeData>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtl/strings.h"

namespace vornix {

class TFormPrincipal;

// The data of a drag out of the grid. It offers text/uri-list only, and the
// entries are extracted the first time a drop target asks for it (a drag
// that is cancelled extracts nothing); later requests get the same URIs.
class TDragMimeData : public QMimeData {
public:
    TDragMimeData(TFormPrincipal* form, const rtl::TStringList& names);

    // For the grid's selection; null when no row is selected.
    static std::unique_ptr<TDragMimeData> ForSelection(TFormPrincipal& form);

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;
    const rtl::TStringList& Names() const { return names_; }
    // How many times the entries were extracted (0 or 1).
    int Extractions() const { return extractions_; }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    const QList<QUrl>& ExtractedUrls() const;

    QPointer<TFormPrincipal> form_;
    rtl::TStringList names_;
    mutable bool asked_ = false;
    mutable int extractions_ = 0;
    mutable QList<QUrl> urls_;
};

// Installed on the grid's viewport: a left-button drag that starts on a
// row drags the selection out; text/uri-list drops of local files are
// handed to DFArquivosLvTargetDop once the drop event has returned.
class TGridDragDrop : public QObject {
public:
    explicit TGridDragDrop(TFormPrincipal& form);

    // Whether the grid takes a drop of `data` now: it carries at least one
    // local file, no drag out of the grid and no operation is running.
    bool Accepts(const QMimeData* data) const;
    // The local paths of a drop (other URIs are left out).
    static std::vector<std::string> LocalPaths(const QMimeData* data);
    // Runs a drag the grid started, in place of QDrag::exec(actions, copy)
    // when set (tests: offscreen Qt runs no drag).
    std::function<void(QDrag& drag, Qt::DropActions actions)> RunDrag;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TFormPrincipal& form_;
    QPoint pressPos_;
    bool pressedOnRow_ = false;
};

}  // namespace vornix

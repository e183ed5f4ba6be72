/*
 * Stateless helpers for window sizing, grid painting, progress display, page borders and the modal
 * channel window. Results go back through reference parameters, and the restored flag that links
 * one window-state change to the next belongs to the caller. The border setters funnel through the
 * page-style interface and do nothing until a body is loaded.
 */
#include "archiver/app/form_routines.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QWidget>
#include <QWindowStateChangeEvent>
#include <memory>

#include "archiver/app/automation_seams.h"
#include "ui/run_modal.h"
#include "archiver/app/text_routines.h"

namespace vornix {

void FixFormScaling(QWidget&) {}

bool IsWindowsXP() { return WindowsVersionCode() == 10; }

uint16_t WindowsVersionCode() { return kLinuxVersionCode; }

std::string WindowsPlatformText() { return "NT"; }

void ConstrainMaximizedForm(QWidget& form, bool restored, int& minWidth, int& minHeight) {
    // The two sizes stay untouched for a form that is not maximized, so the caller must initialise
    // them.
    if (!form.isMaximized()) return;
    if (restored) {
        minWidth = 640;
        minHeight = 480;
        return;
    }
    // A form without a screen uses the primary one; with no screen at all, 1024 x 768 stands in.
    QScreen* screen = form.screen() ? form.screen() : QGuiApplication::primaryScreen();
    QSize size = screen ? screen->geometry().size() : QSize(1024, 768);
    minWidth = size.width();
    minHeight = size.height();
}

void NoteWindowStateChange(QWidget& form, const QWindowStateChangeEvent& change, bool& restored) {
    // The flag is only ever set here, not cleared, so once the form has left the maximized state a
    // later maximize takes the 640 x 480 branch.
    if ((change.oldState() & Qt::WindowMaximized) && !(form.windowState() & Qt::WindowMaximized)) restored = true;
    int minWidth = 0, minHeight = 0;
    ConstrainMaximizedForm(form, restored, minWidth, minHeight);
}

void GridOriginInForm(const QWidget& control, int& x, int& y) {
    x = 0;
    y = 0;
    // The walk stops before the window itself, whose x and y are a position on the desktop. A grid
    // at (10, 20) in a panel at (5, 30) gives (15, 50).
    for (const QWidget* w = &control; w && !w->isWindow(); w = w->parentWidget()) {
        x += w->x();
        y += w->y();
    }
}

void PaintGridEmptyText(QPainter& painter, const QRect& area, const QColor& background, const std::string& text) {
    painter.fillRect(area, background);
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, QString::fromStdString(text));
}

void SetProgressPercent(QProgressBar& bar, int done, int total) {
    // The product is made in 64 bits because done * 100 leaves the int range above about 21
    // million. The division truncates: 1 of 3 gives 33.
    int64_t percent = int64_t(done) * 100 / (total == 0 ? 1 : total);
    if (bar.value() != int(percent)) bar.setValue(int(percent));
    // Pending events run inside this call, so handlers can re-enter the code that reports the
    // progress.
    QCoreApplication::processEvents();
}

void ShowChannel(bool refresh) {
    // The window has no parent and belongs to this pointer, which frees it when the modal run
    // ends.
    std::unique_ptr<TFormChannel> channel(CreateChannelWindow(nullptr));
    if (!channel) return;
    if (refresh) channel->BaixarTopicosBtnClick(channel.get());
    RunModal(*channel);
}

void SetBrowserBorderColor(TBrowserPageStyle* browser, const std::string& color) {
    if (browser && browser->HasBody()) browser->SetBodyBorderColor(color);
}

void SetBrowserBorderStyle(TBrowserPageStyle* browser, const std::string& style) {
    if (browser && browser->HasBody()) browser->SetBodyBorderStyle(style);
}

void ShowBrowserBorder(TBrowserPageStyle* browser, bool show) { SetBrowserBorderStyle(browser, show ? "" : "none"); }

std::string ShortenPathToWidth(const std::string& fileName, const QFontMetrics& metrics, int maxWidth) {
    // Hands the font's width measurement to the text-only overload as a callback; widths are in
    // pixels of the decoded UTF-8 text.
    return ShortenPathToWidth(
        fileName, [&](const std::string& s) { return metrics.horizontalAdvance(QString::fromStdString(s)); },
        maxWidth);
}

}  // namespace vornix

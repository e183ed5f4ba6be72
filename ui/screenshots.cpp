/*
 * Renders a widget to a PNG in a folder made on demand, and leaves the widget shown or hidden as
 * it was.
 */
#include "ui/screenshots.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include "ui/ui_texts.h"

namespace vornix {

std::string SaveScreenshot(QWidget& window, const std::string& className, const std::string& folder) {
    const char* lang = UiLanguageBase() == kEnglishBase ? "en" : "pt";
    QString dir = QString::fromStdString(folder);
    if (!QDir().mkpath(dir)) return {};
    QString path = QString("%1/%2-%3.png").arg(dir, QString::fromStdString(className), lang);
    bool shown = window.isVisible();
    if (!shown) window.show();
    // Lets pending show, layout and paint events run first, so the grab sees the window settled.
    QApplication::processEvents();
    QPixmap shot = window.grab();
    if (!shown) window.hide();
    return !shot.isNull() && shot.save(path, "PNG") ? path.toStdString() : std::string();
}

}  // namespace vornix

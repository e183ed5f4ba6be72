/*
 * Renders a window into a PNG named after its class and the current language, making the folder
 * when needed and returning an empty string on failure.
 */
#include "tests/support/app/screenshots.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include "archiver/app/language_texts.h"
#include "archiver/app/vornix_settings.h"

namespace apptest {

std::string SaveScreenshot(QWidget& window, const std::string& className) {
    const char* lang = vornix::FormPrincipal->LanguageBase == vornix::kEnglishBase ? "en" : "pt";
    QString dir = QString(VORNIX_BUILD_DIR) + "/screenshots";
    if (!QDir().mkpath(dir)) return {};
    QString path = QString("%1/%2-%3.png").arg(dir, QString::fromStdString(className), lang);
    // A hidden window is shown just for the grab, then hidden again.
    bool shown = window.isVisible();
    if (!shown) window.show();
    // Lets pending layout and paint events run before the grab.
    QApplication::processEvents();
    QPixmap shot = window.grab();
    if (!shown) window.hide();
    return !shot.isNull() && shot.save(path, "PNG") ? path.toStdString() : std::string();
}

}  // namespace apptest

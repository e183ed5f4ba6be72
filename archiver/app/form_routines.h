#pragma once
// Small routines the forms of the workbench and the automation share.
#include <cstdint>
#include <string>

class QColor;
class QFontMetrics;
class QPainter;
class QProgressBar;
class QRect;
class QWidget;
class QWindowStateChangeEvent;

namespace vornix {

// Qt scales forms with the screen itself: nothing to do.
void FixFormScaling(QWidget& form);
// Plain panels everywhere: never the XP look.
bool IsWindowsXP();
// A code of ours for this platform; never 10 (the XP code).
uint16_t WindowsVersionCode();
inline constexpr uint16_t kLinuxVersionCode = 100;
// "NT": the family whose behaviour ours follows.
std::string WindowsPlatformText();

// For a maximized form only: 640 x 480 when `restored`, else the screen's size.
void ConstrainMaximizedForm(QWidget& form, bool restored, int& minWidth, int& minHeight);
// A window-state change of `form`: leaving the maximized state sets
// `restored` (the restore command of other desktops has no event of its own
// here), then the maximized-size rule above runs.
void NoteWindowStateChange(QWidget& form, const QWindowStateChangeEvent& change, bool& restored);
// The control's position in its form's client area.
void GridOriginInForm(const QWidget& control, int& x, int& y);
// Fills `area` with `background` and draws `text` centred with word wrap (a
// message in an empty listing).
void PaintGridEmptyText(QPainter& painter, const QRect& area, const QColor& background, const std::string& text);
// Done * 100 / Total (Total 0 counts as 1); sets the bar only when that
// changed, then processes pending events.
void SetProgressPercent(QProgressBar& bar, int done, int total);

// The channel window, shown modally and freed; with refresh its topics are
// fetched first. Without a registered channel window the user is told that
// it is not available.
void ShowChannel(bool refresh);

// The style of the body of the page a browser control shows; the channel
// window's browser implements it.
class TBrowserPageStyle {
public:
    virtual ~TBrowserPageStyle() = default;
    // False when no page or no body is loaded.
    virtual bool HasBody() const = 0;
    virtual void SetBodyBorderColor(const std::string& color) = 0;
    virtual void SetBodyBorderStyle(const std::string& style) = 0;
};
void SetBrowserBorderColor(TBrowserPageStyle* browser, const std::string& color);
void SetBrowserBorderStyle(TBrowserPageStyle* browser, const std::string& style);
// False: "none"; true: "" (the page's own border).
void ShowBrowserBorder(TBrowserPageStyle* browser, bool show);

// ShortenPathToWidth measured with a font.
std::string ShortenPathToWidth(const std::string& fileName, const QFontMetrics& metrics, int maxWidth);

}  // namespace vornix

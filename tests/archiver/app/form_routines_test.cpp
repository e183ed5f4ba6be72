/*
 * Checks the form helpers on real widgets, an off-screen image and a fake browser page. Most tests
 * set up a widget, call one helper and compare the geometry, value or pixels with numbers worked
 * out by hand. The last test drives a modal window through a script, which stands in for the user
 * and closes the dialog. That script and the window factory are global, so the test resets them on
 * every pass.
 */
#include "archiver/app/form_routines.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QWidget>

#include <QDialog>
#include <QPointer>

#include "archiver/app/automation_seams.h"
#include "ui/run_modal.h"
#include "tests/support/app/automation_fakes.h"

namespace {

using namespace vornix;

TEST(FormRoutines, PlatformAnswers) {
    EXPECT_FALSE(IsWindowsXP());
    EXPECT_NE(WindowsVersionCode(), 10);
    EXPECT_EQ(WindowsPlatformText(), "NT");
    QWidget form;
    form.resize(300, 200);
    FixFormScaling(form);
    EXPECT_EQ(form.size(), QSize(300, 200));
}

TEST(FormRoutines, ConstrainMaximizedForm) {
    QWidget form;
    // The odd starting values make it visible whether the helper wrote to them.
    int w = 1, h = 2;
    ConstrainMaximizedForm(form, true, w, h);
    EXPECT_EQ(w, 1);  // not maximized: untouched
    form.showMaximized();
    ConstrainMaximizedForm(form, true, w, h);
    EXPECT_EQ(QSize(w, h), QSize(640, 480));
    ConstrainMaximizedForm(form, false, w, h);
    // Without the constraint the size is that of the full screen, not the area left over by
    // panels.
    EXPECT_EQ(QSize(w, h), form.screen()->geometry().size());
}

TEST(FormRoutines, GridOriginInForm) {
    QWidget form;
    QWidget panel(&form);
    panel.move(10, 20);
    QWidget grid(&panel);
    grid.move(3, 4);
    int x = -1, y = -1;
    GridOriginInForm(grid, x, y);
    // The offsets of the nested widgets add up: 10 + 3 across and 20 + 4 down.
    EXPECT_EQ(QPoint(x, y), QPoint(13, 24));
}

TEST(FormRoutines, SetProgressPercent) {
    QProgressBar bar;
    bar.setRange(0, 100);
    // A total of 0 counts as finished and must not cause a division. For 2000000000 of 2000000000,
    // done * 100 would overflow a 32-bit int, so the percentage needs wider arithmetic.
    struct Case {
        int done, total, percent;
    } cases[] = {{1, 4, 25}, {1, 0, 100}, {0, 10, 0}, {2000000000, 2000000000, 100}, {3, 3, 100}};
    for (const auto& c : cases) {
        SetProgressPercent(bar, c.done, c.total);
        EXPECT_EQ(bar.value(), c.percent) << c.done << "/" << c.total;
    }
}

TEST(FormRoutines, PaintGridEmptyTextFillsAndWrites) {
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // pixels are read.
        QPainter p(&image);
        PaintGridEmptyText(p, QRect(0, 0, 200, 100), QColor(255, 255, 240), "Nothing here");
    }
    EXPECT_EQ(image.pixelColor(1, 1), QColor(255, 255, 240));
    bool inked = false;
    // Row 50 is the middle of the 100-pixel height, so a pixel there that differs from the
    // background means text was drawn through the centre.
    for (int x = 0; x < 200 && !inked; ++x) inked = image.pixelColor(x, 50) != QColor(255, 255, 240);
    EXPECT_TRUE(inked);
}

class FakePage : public TBrowserPageStyle {
public:
    bool Body = true;
    // "unset" tells a setter that was never called apart from one called with an empty string,
    // which is what showing the border does.
    std::string Color = "unset", Style = "unset";
    bool HasBody() const override { return Body; }
    void SetBodyBorderColor(const std::string& c) override { Color = c; }
    void SetBodyBorderStyle(const std::string& s) override { Style = s; }
};

TEST(FormRoutines, BrowserBorders) {
    FakePage page;
    SetBrowserBorderColor(&page, "#FF0000");
    EXPECT_EQ(page.Color, "#FF0000");
    ShowBrowserBorder(&page, false);
    EXPECT_EQ(page.Style, "none");
    ShowBrowserBorder(&page, true);
    EXPECT_EQ(page.Style, "");
    page.Body = false;
    // Style is still empty from the call that showed the border, so "solid" would appear here if
    // the helper wrote to a page without a body.
    SetBrowserBorderStyle(&page, "solid");
    EXPECT_EQ(page.Style, "");
    SetBrowserBorderColor(nullptr, "x");  // no page: nothing
}

TEST(FormRoutines, ShortenPathWithAFont) {
    QFont font;
    QFontMetrics fm(font);
    std::string path = "/home/user/Documents/Archives/backup.zip";
    // The limit is measured with the same font, one pixel more than the expected short form, so
    // the test doesn't rely on a particular font being installed.
    std::string shortened = ShortenPathToWidth(path, fm, fm.horizontalAdvance(".../Archives/backup.zip") + 1);
    EXPECT_LE(fm.horizontalAdvance(QString::fromStdString(shortened)),
              fm.horizontalAdvance(".../Archives/backup.zip") + 1);
    EXPECT_NE(shortened.find("backup.zip"), std::string::npos);
    EXPECT_EQ(ShortenPathToWidth(path, fm, 100000), path);
}

}  // namespace

namespace {

TEST(FormRoutines, ShowChannelRefreshesWhenAskedAndFreesTheWindow) {
    for (bool refresh : {false, true}) {
        int downloads = -1;
        bool shown = false;
        // QPointer turns null when its object is destroyed, which lets the test see after the call
        // that the window was freed.
        QPointer<apptest::FakeFormChannel> made;
        auto old = vornix::RegisterChannelWindow([&](QWidget* owner) {
            auto* w = new apptest::FakeFormChannel(owner);
            made = w;
            return w;
        });
        // The counter has to be read while the dialog is open, because the window no longer exists
        // once ShowChannel returns. The cast holds because the factory above makes the window as a
        // FakeFormChannel.
        vornix::SetModalScript([&](QDialog& form) {
            shown = true;
            downloads = static_cast<apptest::FakeFormChannel&>(form).DownloadsStarted;
            form.reject();
        });
        vornix::ShowChannel(refresh);
        // Both the script and the factory refer to locals of this pass, so neither may stay
        // registered beyond it.
        vornix::SetModalScript({});
        vornix::RegisterChannelWindow(old);
        EXPECT_TRUE(shown);
        EXPECT_EQ(downloads, refresh ? 1 : 0);
        EXPECT_TRUE(made.isNull());
    }
}

}  // namespace

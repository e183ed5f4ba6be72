/*
 * Checks a widget that plays a strip of 32-pixel square frames laid side by side: defaults, choice
 * of frame, timer and painting. Playback is stepped by calling TimerTick directly, so no test
 * waits for real time; the timer is only examined for its existence and interval. Painted colours
 * are read back from a grabbed image. The last test loads four strips by name through
 * LoadIconStrip and checks their size and corner colour.
 */
#include "ui/ci_animated.h"

#include "ui/message_box.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTimer>

namespace {

using namespace vornix;

// Each frame has its own blue, 10 times its number, so a grabbed pixel tells which frame was
// painted: frame 2 gives (0, 0, 20). The green 4 by 4 corner serves as the key colour.
QImage Strip(int frames) {
    QImage strip(32 * frames, 32, QImage::Format_RGB32);
    for (int n = 0; n < frames; ++n) {
        // The painter ends with each pass of the loop, before the next one starts on the same
        // image; Qt allows one active painter per device.
        QPainter p(&strip);
        p.fillRect(32 * n, 0, 32, 32, QColor(0, 0, 10 * n));
        p.fillRect(32 * n, 0, 4, 4, QColor(0, 255, 0));
    }
    return strip;
}

TEST(TciAnimated, Defaults) {
    TciAnimated a;
    EXPECT_EQ(a.Interval(), 0);
    EXPECT_EQ(a.FrameCount(), 1);
    EXPECT_EQ(a.Frame(), 0);
    EXPECT_EQ(a.Pausa, 0);
    EXPECT_FALSE(a.Play());
    EXPECT_FALSE(a.Reverse);
    EXPECT_TRUE(a.Loop);
    EXPECT_EQ(a.TransparentColor(), -1);
    EXPECT_EQ(a.size(), QSize(30, 30));
    EXPECT_EQ(a.Timer(), nullptr);
}

// With seven frames, numbers too high wrap round (8 gives 1, 10 gives 3), while a negative number
// gives the last frame: -5 gives 6. The callback fires only when the frame really changes.
TEST(TciAnimated, FrameTable) {
    struct Case {
        int start, set, expected;
        bool fires;
    } cases[] = {
        {0, -1, 6, true}, {0, 7, 0, false}, {0, 3, 3, true}, {3, 10, 3, false}, {6, -5, 6, false}, {2, 8, 1, true},
    };
    for (const auto& c : cases) {
        TciAnimated a;
        a.SetFrameCount(7);
        a.SetFrame(c.start);
        int fired = 0;
        // Attached after the start frame is set, so that only the second SetFrame is counted.
        a.OnChangeFrame = [&](QObject* sender) {
            EXPECT_EQ(sender, &a);
            ++fired;
        };
        a.SetFrame(c.set);
        EXPECT_EQ(a.Frame(), c.expected) << c.start << " " << c.set;
        EXPECT_EQ(fired, c.fires ? 1 : 0) << c.start << " " << c.set;
    }
    // A count below one still gives a frame.
    TciAnimated a;
    a.SetFrameCount(0);
    a.SetFrame(5);
    EXPECT_EQ(a.Frame(), 0);
}

// The timer needs both conditions, playing and an interval above zero. Whichever changes last
// creates it, and losing either one removes it.
TEST(TciAnimated, TimerExistsWhilePlayingWithAPositiveInterval) {
    TciAnimated a;
    a.SetPlay(true);
    EXPECT_EQ(a.Timer(), nullptr);
    a.SetInterval(200);
    ASSERT_NE(a.Timer(), nullptr);
    EXPECT_EQ(a.Timer()->interval(), 200);
    a.SetInterval(0);
    EXPECT_EQ(a.Timer(), nullptr);
    a.SetInterval(50);
    a.SetPlay(false);
    EXPECT_EQ(a.Timer(), nullptr);
    a.SetPlay(true);
    EXPECT_NE(a.Timer(), nullptr);
}

TEST(TciAnimated, RunsForwardAndBackwardAndStopsWithoutLoop) {
    struct Case {
        bool reverse, loop;
        int start;
        std::vector<int> frames;
        bool playing;
    } cases[] = {
        {false, true, 0, {1, 2, 3, 0, 1}, true},
        {false, false, 0, {1, 2, 3}, false},
        {true, true, 0, {3, 2, 1, 0, 3}, true},
        {true, false, 3, {2, 1, 0}, false},
    };
    for (const auto& c : cases) {
        TciAnimated a;
        a.SetFrameCount(4);
        a.SetFrame(c.start);
        a.Reverse = c.reverse;
        a.Loop = c.loop;
        // A positive interval makes the timer exist, so its removal at the end of a run can be
        // seen. The ticks are made by hand.
        a.SetInterval(200);
        a.SetPlay(true);
        for (int f : c.frames) {
            a.TimerTick();
            EXPECT_EQ(a.Frame(), f);
        }
        // Without Loop, play stops on the tick that reaches the final frame, not one tick later:
        // frames 1, 2, 3 and then stopped.
        EXPECT_EQ(a.Play(), c.playing);
        EXPECT_EQ(a.Timer() != nullptr, c.playing);
    }
}

TEST(TciAnimated, PaintsTheFrameWithTheKeyInTheBackground) {
    TciAnimated a;
    a.resize(32, 10);
    // Setting a strip takes over its height, so 10 becomes 32; the null image further down leaves
    // the default 30.
    a.SetBitMap(Strip(3));
    EXPECT_EQ(a.height(), 32);
    a.SetFrameCount(3);
    a.SetFrame(2);
    QPalette pal = a.palette();
    // A background that occurs nowhere in the strip proves that the keyed corner shows the widget
    // behind it.
    pal.setColor(a.backgroundRole(), QColor(200, 100, 50));
    a.setPalette(pal);
    QImage plain = a.grab().toImage();
    EXPECT_EQ(plain.pixelColor(10, 10), QColor(0, 0, 20));
    EXPECT_EQ(plain.pixelColor(1, 1), QColor(0, 255, 0));
    a.SetTransparentColor(0x00FF00);
    QImage keyed = a.grab().toImage();
    EXPECT_EQ(keyed.pixelColor(1, 1), QColor(200, 100, 50));
    EXPECT_EQ(keyed.pixelColor(10, 10), QColor(0, 0, 20));
    // No strip: white.
    TciAnimated empty;
    empty.SetBitMap(QImage());
    EXPECT_EQ(empty.height(), 30);
    EXPECT_EQ(empty.grab().toImage().pixelColor(5, 5), QColor(255, 255, 255));
}

TEST(TciAnimated, TheShippedStripsHaveTheirFrames) {
    struct Case {
        const char* file;
        int frames;
    } cases[] = {{"excldlg.dat", 4}, {"errodlg.dat", 6}, {"infdlg.dat", 6}, {"intdlg.dat", 7}};
    for (const auto& c : cases) {
        QImage strip = LoadIconStrip(c.file);
        EXPECT_EQ(strip.size(), QSize(32 * c.frames, 32)) << c.file;
        // The corners are the key colour.
        EXPECT_EQ(strip.pixelColor(0, 0), QColor(0, 255, 0)) << c.file;
    }
}

}  // namespace

/*
 * Plays a horizontal strip of equally wide frames. Each timeout runs TimerTick, which moves one
 * frame on through SetFrame; that requests a repaint, and paintEvent cuts the current frame out of
 * the strip. A timer exists only while playing with a positive interval. The widget's own width
 * serves as the frame width, so it has to match the strip.
 */
#include "ui/ci_animated.h"

#include <QPainter>
#include <QTimer>

namespace vornix {

TciAnimated::TciAnimated(QWidget* parent) : QWidget(parent) {
    // Opaque: the control paints its whole area.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(30, 30);
}

TciAnimated::~TciAnimated() { StopTimer(); }

void TciAnimated::StartTimer() {
    // Dropping the old timer first lets a changed interval take effect; an interval of 0 leaves
    // none running even while Play is true.
    StopTimer();
    if (!FPlay || FInterval <= 0) return;
    FTimer = new QTimer(this);
    connect(FTimer, &QTimer::timeout, this, &TciAnimated::TimerTick);
    FTimer->start(FInterval);
}

void TciAnimated::StopTimer() {
    delete FTimer;
    FTimer = nullptr;
}

void TciAnimated::SetInterval(int Value) {
    if (Value == FInterval) return;
    FInterval = Value;
    StartTimer();
}

void TciAnimated::SetFrameCount(int Value) { FFrameCount = Value < 1 ? 1 : Value; }

void TciAnimated::SetFrame(int Value) {
    // With 4 frames, 4 wraps to 0 and -1 gives 3, which is how both directions loop.
    int frame = Value < 0 ? FFrameCount - 1 : Value % FFrameCount;
    if (frame == FFrame) return;
    FFrame = frame;
    if (OnChangeFrame) OnChangeFrame(this);
    update();
}

void TciAnimated::SetBitMap(const QImage& Value) {
    FBitMap = Value;
    resize(width(), FBitMap.height() > 0 ? FBitMap.height() : 30);
    update();
}

void TciAnimated::SetPlay(bool Value) {
    if (Value == FPlay) return;
    FPlay = Value;
    if (FPlay)
        StartTimer();
    else
        StopTimer();
}

void TciAnimated::SetTransparentColor(int Value) {
    if (Value == FTransparentColor) return;
    FTransparentColor = Value;
    update();
}

QColor TciAnimated::Color() const { return palette().color(backgroundRole()); }

void TciAnimated::TimerTick() {
    if (!Reverse) {
        SetFrame(FFrame + 1);
        if (FFrame == FFrameCount - 1 && !Loop) SetPlay(false);
    } else {
        SetFrame(FFrame - 1);
        if (FFrame == 0 && !Loop) SetPlay(false);
    }
}

void TciAnimated::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QRect dest(0, 0, width(), height());
    if (FBitMap.height() <= 0) {
        painter.fillRect(dest, Qt::white);
        return;
    }
    // At a width of 30, frame 2 covers x 60 to 89 of the strip.
    QRect source(width() * FFrame, 0, width(), height());
    QImage frame = FBitMap.copy(source).convertToFormat(QImage::Format_ARGB32);
    if (FTransparentColor >= 0) {
        // qRgb sets alpha to 255, so pixels are made opaque for the comparison and their own alpha
        // does not count.
        QRgb key = qRgb((FTransparentColor >> 16) & 0xFF, (FTransparentColor >> 8) & 0xFF, FTransparentColor & 0xFF);
        QRgb fill = Color().rgb();
        for (int y = 0; y < frame.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(frame.scanLine(y));
            for (int x = 0; x < frame.width(); ++x)
                if ((line[x] | 0xFF000000u) == key) line[x] = fill;
        }
    }
    painter.drawImage(dest.topLeft(), frame);
}

}  // namespace vornix

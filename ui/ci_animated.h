#pragma once
// TciAnimated: shows one frame of a bitmap strip at a time and steps through
// the frames on a timer (the animated icon of the message and input boxes).
#include <QImage>
#include <QWidget>
#include <functional>

class QTimer;

namespace vornix {

class TciAnimated : public QWidget {
    Q_OBJECT

public:
    explicit TciAnimated(QWidget* parent = nullptr);
    ~TciAnimated() override;

    int Interval() const { return FInterval; }
    void SetInterval(int Value);
    int FrameCount() const { return FFrameCount; }
    // Counts below 1 count as 1, so a frame can always be computed.
    void SetFrameCount(int Value);
    int Frame() const { return FFrame; }
    // Negative: the last frame; else Value modulo FrameCount. A change fires
    // OnChangeFrame and repaints.
    void SetFrame(int Value);
    int Pausa = 0;  // kept with the control; not used by it
    const QImage& BitMap() const { return FBitMap; }
    // Copies the strip; the height becomes the strip's (30 when it is empty).
    void SetBitMap(const QImage& Value);
    bool Play() const { return FPlay; }
    void SetPlay(bool Value);
    bool Reverse = false;
    bool Loop = true;
    // 0xRRGGBB painted in Color instead; -1 for none.
    int TransparentColor() const { return FTransparentColor; }
    void SetTransparentColor(int Value);
    QColor Color() const;

    std::function<void(QObject* Sender)> OnChangeFrame;

    // One step of the animation (what the timer runs).
    void TimerTick();
    // The timer while one runs (tests look at it).
    QTimer* Timer() const { return FTimer; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void StartTimer();
    void StopTimer();

    int FInterval = 0;
    int FFrameCount = 1;
    int FFrame = 0;
    bool FPlay = false;
    int FTransparentColor = -1;
    QImage FBitMap;
    QTimer* FTimer = nullptr;
};

}  // namespace vornix

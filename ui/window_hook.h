#pragma once
// Window hooks: handlers that see every event of a widget before and after
// the widget's own handling. One TControlHook per hooked widget (an event
// filter living as the widget's child, so it goes with it); any number of
// TKvtWindowHook components attach to it.
#include <QObject>
#include <functional>
#include <vector>

class QEvent;
class QWidget;

namespace vornix {

class TControlHook;

// (Sender, the event, Handled). A before-handler that sets Handled keeps the
// event from the widget, except deferred deletion, which always reaches it.
using THookMessageEvent = std::function<void(QObject* Sender, QEvent* Msg, bool& Handled)>;

class TKvtWindowHook : public QObject {
    Q_OBJECT

public:
    explicit TKvtWindowHook(QObject* owner = nullptr);
    ~TKvtWindowHook() override;

    bool Active() const { return FActive; }
    void SetActive(bool Value);
    QWidget* WinControl() const { return FWinControl; }
    // Detaches from the old widget and attaches to the new one when active.
    void SetWinControl(QWidget* Value);
    // True when WinControl is the form that owns the hook.
    bool IsForm() const;

    THookMessageEvent BeforeMessage;
    THookMessageEvent AfterMessage;

    virtual void DoBeforeMessage(QEvent* Msg, bool& Handled);
    virtual void DoAfterMessage(QEvent* Msg, bool& Handled);

private:
    void HookControl();
    void UnhookControl();

    bool FActive = true;
    QWidget* FWinControl = nullptr;
    TControlHook* FControlHook = nullptr;  // the one this hook is attached to
    QMetaObject::Connection FDestroyed;
    friend class TControlHook;
};

class TControlHook : public QObject {
    Q_OBJECT

public:
    explicit TControlHook(QWidget* control);
    ~TControlHook() override;

    QWidget* Control() const { return FControl; }
    const std::vector<TKvtWindowHook*>& Hooks() const { return FHooks; }
    // Adds a hook once; the filter is installed while any hook is attached.
    void AddHook(TKvtWindowHook* hook);
    void RemoveHook(TKvtWindowHook* hook);
    // Before or after handlers, from the last attached to the first, until
    // one sets Handled. A handler's exception is reported and swallowed.
    void CallHooks(QEvent* Msg, bool after, bool& Handled);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* FControl;
    std::vector<TKvtWindowHook*> FHooks;
    bool FAttached = false;
};

// The control hooks live with their widgets: finding one is a look among the
// widget's children, and nothing is kept program-wide.
struct THookList {
    static TControlHook* FindControlHook(QWidget* control);
    static TControlHook* GetControlHook(QWidget* control);
};

}  // namespace vornix

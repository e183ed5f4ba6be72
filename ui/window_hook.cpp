/*
 * Lets handlers run before and after a widget's own event handling. Hooks of one widget share an
 * event filter object that is the widget's child, made when the first hook attaches and released
 * when the last one leaves. That filter runs the before-handlers, delivers the event itself, then
 * runs the after-handlers. Hook and filter hold raw pointers to each other, so whichever dies
 * first clears the other's.
 */
#include "ui/window_hook.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <exception>

namespace vornix {

TKvtWindowHook::TKvtWindowHook(QObject* owner) : QObject(owner) {}

TKvtWindowHook::~TKvtWindowHook() {
    FActive = false;
    UnhookControl();
    QObject::disconnect(FDestroyed);
}

void TKvtWindowHook::SetActive(bool Value) {
    if (Value == FActive) return;
    FActive = Value;
    if (FActive)
        HookControl();
    else
        UnhookControl();
}

void TKvtWindowHook::SetWinControl(QWidget* Value) {
    if (Value == FWinControl) return;
    UnhookControl();
    QObject::disconnect(FDestroyed);
    FWinControl = Value;
    // A widget that goes away clears the hook's control.
    if (FWinControl)
        FDestroyed = connect(FWinControl, &QObject::destroyed, this, [this] { FWinControl = nullptr; });
    // While inactive the widget is only remembered; SetActive(true) attaches to it later.
    if (FActive) HookControl();
}

bool TKvtWindowHook::IsForm() const { return FWinControl && FWinControl == parent(); }

void TKvtWindowHook::DoBeforeMessage(QEvent* Msg, bool& Handled) {
    if (BeforeMessage) BeforeMessage(this, Msg, Handled);
}

void TKvtWindowHook::DoAfterMessage(QEvent* Msg, bool& Handled) {
    if (AfterMessage) AfterMessage(this, Msg, Handled);
}

void TKvtWindowHook::HookControl() {
    if (!FActive || !FWinControl) return;
    TControlHook* hook = THookList::GetControlHook(FWinControl);
    hook->AddHook(this);
    FControlHook = hook;
}

void TKvtWindowHook::UnhookControl() {
    TControlHook* hook = FControlHook;
    // Cleared first, so this hook no longer points at a control hook that RemoveHook may schedule
    // for deletion.
    FControlHook = nullptr;
    if (hook) hook->RemoveHook(this);
}

TControlHook::TControlHook(QWidget* control) : QObject(control), FControl(control) {
    setObjectName("TControlHook");
}

TControlHook::~TControlHook() {
    if (FAttached) FControl->removeEventFilter(this);
    // Hooks still attached outlive their widget: they forget it.
    for (TKvtWindowHook* hook : FHooks) {
        hook->FControlHook = nullptr;
        if (hook->FWinControl == FControl) hook->FWinControl = nullptr;
    }
}

void TControlHook::AddHook(TKvtWindowHook* hook) {
    if (std::find(FHooks.begin(), FHooks.end(), hook) != FHooks.end()) return;
    FHooks.push_back(hook);
    if (!FAttached) {
        FControl->installEventFilter(this);
        FAttached = true;
    }
}

void TControlHook::RemoveHook(TKvtWindowHook* hook) {
    FHooks.erase(std::remove(FHooks.begin(), FHooks.end(), hook), FHooks.end());
    if (FHooks.empty() && FAttached) {
        FControl->removeEventFilter(this);
        FAttached = false;
        // No longer found, so a new hook gets a fresh control hook; freed
        // later, never inside the filter call that may have led here.
        setObjectName(QString());
        deleteLater();
    }
}

void TControlHook::CallHooks(QEvent* Msg, bool after, bool& Handled) {
    // A copy: a handler may attach or detach hooks.
    std::vector<TKvtWindowHook*> hooks = FHooks;
    // Attached as A, B, C, they run C, B, A; if B sets Handled, A is not called.
    for (auto it = hooks.rbegin(); it != hooks.rend() && !Handled; ++it) {
        // A handler may have detached or destroyed this hook, so the copied pointer is looked up
        // in the live list before it is used.
        if (std::find(FHooks.begin(), FHooks.end(), *it) == FHooks.end()) continue;
        try {
            if (after)
                (*it)->DoAfterMessage(Msg, Handled);
            else
                (*it)->DoBeforeMessage(Msg, Handled);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vornix: window hook: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "vornix: window hook: unknown error\n");
        }
    }
}

bool TControlHook::eventFilter(QObject* watched, QEvent* event) {
    if (watched != FControl || FHooks.empty()) return false;
    bool handled = false;
    CallHooks(event, false, handled);
    bool destroying = event->type() == QEvent::DeferredDelete;
    if (handled && !destroying) return true;
    // The widget's own handling, then the after-handlers. Deferred deletion
    // goes its usual way so the widget is always destroyed.
    if (destroying) return false;
    QPointer<QWidget> alive(FControl);
    // Called directly so that code can run after it; returning true below then keeps Qt from
    // delivering the event twice. The cast is needed because event() is protected in QWidget but
    // public in QObject.
    static_cast<QObject*>(FControl)->event(event);
    // This object is the widget's child, so it is gone too and no member may be touched.
    if (!alive) return true;
    // Handled here only stops the remaining after-handlers; the filter's result stays true.
    bool afterHandled = false;
    CallHooks(event, true, afterHandled);
    return true;
}

TControlHook* THookList::FindControlHook(QWidget* control) {
    if (!control) return nullptr;
    return control->findChild<TControlHook*>("TControlHook", Qt::FindDirectChildrenOnly);
}

TControlHook* THookList::GetControlHook(QWidget* control) {
    TControlHook* hook = FindControlHook(control);
    return hook ? hook : new TControlHook(control);
}

}  // namespace vornix

/*
 * Checks how TKvtWindowHook objects intercept the events of a widget: the order of their
 * callbacks, how one stops an event, and what happens when a hook or its widget goes away. Hooks
 * on the same widget share one control hook, found through THookList. Most checks send a
 * QEvent::User and compare a log written by the callbacks and the recording widget. Other event
 * types are ignored there, as Qt may send its own.
 */
#include "ui/window_hook.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <string>
#include <vector>

namespace {

using namespace vornix;

// A widget that records the events it handles itself.
class TRecorder : public QWidget {
public:
    std::vector<std::string>* Log = nullptr;

protected:
    bool event(QEvent* e) override {
        if (Log && e->type() == QEvent::User) Log->push_back("widget");
        return QWidget::event(e);
    }
};

TEST(WindowHook, BeforeFromLastToFirstThenTheWidgetThenAfter) {
    // The log is declared before the widget and the hooks, so it is destroyed after them and their
    // references stay valid.
    std::vector<std::string> log;
    TRecorder w;
    w.Log = &log;
    TKvtWindowHook first, second;
    auto record = [&](const std::string& name) {
        // The name is copied because the parameter is gone once record returns, while the callback
        // runs later.
        return [&, name](QObject*, QEvent* e, bool&) {
            if (e->type() == QEvent::User) log.push_back(name);
        };
    };
    first.BeforeMessage = record("first-before");
    first.AfterMessage = record("first-after");
    second.BeforeMessage = record("second-before");
    second.AfterMessage = record("second-after");
    first.SetWinControl(&w);
    second.SetWinControl(&w);
    ASSERT_NE(THookList::FindControlHook(&w), nullptr);
    EXPECT_EQ(THookList::FindControlHook(&w)->Hooks().size(), 2u);
    QEvent e(QEvent::User);
    QCoreApplication::sendEvent(&w, &e);
    // Both phases run from the last hook attached to the first; the after callbacks do not mirror
    // the before order.
    EXPECT_EQ(log, (std::vector<std::string>{"second-before", "first-before", "widget", "second-after", "first-after"}));
}

TEST(WindowHook, HandledStopsTheEventAndInactiveHooksSeeNothing) {
    std::vector<std::string> log;
    TRecorder w;
    w.Log = &log;
    TKvtWindowHook first, second;
    first.BeforeMessage = [&](QObject*, QEvent* e, bool&) {
        if (e->type() == QEvent::User) log.push_back("first");
    };
    second.BeforeMessage = [&](QObject*, QEvent* e, bool& handled) {
        if (e->type() == QEvent::User) {
            log.push_back("second");
            // Setting handled ends the delivery, so neither the earlier hook nor the widget logs
            // anything.
            handled = true;
        }
    };
    first.SetWinControl(&w);
    second.SetWinControl(&w);
    QEvent e(QEvent::User);
    QCoreApplication::sendEvent(&w, &e);
    EXPECT_EQ(log, (std::vector<std::string>{"second"}));
    log.clear();
    second.SetActive(false);
    QCoreApplication::sendEvent(&w, &e);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "widget"}));
    // The last hook going frees the control hook later.
    first.SetActive(false);
    // The lookup has to return null at once, even though the object itself is freed later.
    EXPECT_EQ(THookList::FindControlHook(&w), nullptr);
    log.clear();
    QCoreApplication::sendEvent(&w, &e);
    EXPECT_EQ(log, (std::vector<std::string>{"widget"}));
}

TEST(WindowHook, DestructionAlwaysReachesTheWidgetAndClearsTheHook) {
    auto* w = new QWidget;
    QPointer<QWidget> alive(w);
    TKvtWindowHook hook;
    hook.BeforeMessage = [](QObject*, QEvent*, bool& handled) { handled = true; };  // swallows everything
    hook.SetWinControl(w);
    w->deleteLater();
    // No event loop is running to carry out deleteLater, so the deferred delete is sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(hook.WinControl(), nullptr);
    // Hooks going away before their widget leave it working.
    QWidget other;
    {
        TKvtWindowHook shortLived;
        shortLived.SetWinControl(&other);
    }
    QEvent e(QEvent::User);
    QCoreApplication::sendEvent(&other, &e);
    SUCCEED();
}

TEST(WindowHook, IsFormWhenHookingItsOwner) {
    QWidget form;
    // The form is the hook's parent and deletes it. Being a form hook depends on the hooked widget
    // being that owner, so moving to a child turns it off.
    auto* hook = new TKvtWindowHook(&form);
    hook->SetWinControl(&form);
    EXPECT_TRUE(hook->IsForm());
    QWidget child(&form);
    hook->SetWinControl(&child);
    EXPECT_FALSE(hook->IsForm());
}

}  // namespace

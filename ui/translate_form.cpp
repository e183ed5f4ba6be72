#include "ui/translate_form.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolBar>
#include <QWidget>
#include <optional>
#include <stdexcept>

#include "ui/ui_texts.h"

namespace vornix {

namespace {

struct NotANumber : std::runtime_error {
    NotANumber() : std::runtime_error("text id is not a number") {}
};

QString Text(int64_t id) {
    if (id < INT32_MIN || id > INT32_MAX) return {};
    return QString::fromStdString(UiText(int32_t(id)));
}

// A hint or item holds a text id: anything else stops this control.
QString TextOfNumber(const QString& number) {
    bool ok = false;
    qlonglong id = number.trimmed().toLongLong(&ok);
    if (!ok) throw NotANumber();
    return Text(id);
}

std::optional<int64_t> TagOf(const QObject* o) {
    QVariant v = o->property("Tag");
    if (!v.isValid()) return std::nullopt;
    bool ok = false;
    qlonglong tag = v.toLongLong(&ok);
    return ok ? std::optional<int64_t>(tag) : std::optional<int64_t>(0);
}

// A form's caption holds its text id; thousands dots are allowed and
// anything else that is not a number stands for id 0.
int64_t CaptionId(const QString& caption) {
    QString digits = caption;
    digits.remove(QLatin1Char('.'));
    bool ok = false;
    qlonglong id = digits.trimmed().toLongLong(&ok);
    return ok ? id : 0;
}

template <class Get, class Set>
void TranslateHint(Get get, Set set) {
    QString hint = get();
    if (!hint.isEmpty()) set(TextOfNumber(hint));
}

// The tab widget and index when `w` is one of its pages.
QTabWidget* TabPageOf(QWidget* w, int& index) {
    auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
    if (!stack) return nullptr;
    auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget());
    if (!tabs) return nullptr;
    index = tabs->indexOf(w);
    return index >= 0 ? tabs : nullptr;
}

void TranslateWidget(QWidget* w, int64_t tag) {
    auto hintOf = [w] { TranslateHint([w] { return w->toolTip(); }, [w](const QString& t) { w->setToolTip(t); }); };
    if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(Text(tag));
        hintOf();
    } else if (qobject_cast<QAbstractItemView*>(w)) {
        hintOf();
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setText(Text(tag));
        hintOf();
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        group->setTitle(Text(tag));
        hintOf();
    } else if (int index; QTabWidget* tabs = TabPageOf(w, index)) {
        tabs->setTabText(index, Text(tag));
        TranslateHint([&] { return tabs->tabToolTip(index); }, [&](const QString& t) { tabs->setTabToolTip(index, t); });
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        hintOf();
        for (int i = 0; i < combo->count(); ++i) combo->setItemText(i, TextOfNumber(combo->itemText(i)));
    } else if (qobject_cast<QMenu*>(w)) {
        static_cast<QMenu*>(w)->setTitle(Text(tag));
    } else if (qobject_cast<QFrame*>(w)) {
        w->setAccessibleName(Text(tag));
    }
}

bool OnToolBar(QAction* a) {
    for (QObject* o : a->associatedObjects()) {
        if (qobject_cast<QToolBar*>(o)) return true;
        if (auto* w = qobject_cast<QWidget*>(o); w && qobject_cast<QToolBar*>(w->parentWidget())) return true;
    }
    return false;
}

void TranslateAction(QAction* a, std::optional<int64_t> tag) {
    // Read before the caption changes: without a tool tip of its own an
    // action reports its text as one.
    const QString hint = a->toolTip();
    auto translateHint = [a, &hint] {
        if (!hint.isEmpty()) a->setToolTip(TextOfNumber(hint));
    };
    if (a->property("LargeButton").toBool()) {
        QString name = a->objectName().toUpper();
        if (name != "VISUALBTN" && name != "ICONSBTN") a->setText(Text(tag.value_or(0)));
        translateHint();
        return;
    }
    if (!tag) return;
    if (OnToolBar(a)) {
        if (*tag != -1) a->setText(Text(*tag));
        translateHint();
    } else if (*tag != -1) {
        a->setText(Text(*tag));
    }
}

}  // namespace

void TranslateForm(QWidget* form) {
    if (!form) return;
    QString caption = form->windowTitle();
    if (!caption.isEmpty()) form->setWindowTitle(Text(CaptionId(caption)));

    for (QObject* o : form->findChildren<QObject*>()) {
        try {
            if (auto* a = qobject_cast<QAction*>(o)) {
                // A submenu is translated through its QMenu; its menu action
                // carries no Tag of its own.
                if (a->menu() && !a->property("Tag").isValid()) continue;
                TranslateAction(a, TagOf(a));
                continue;
            }
            auto* w = qobject_cast<QWidget*>(o);
            if (!w) continue;
            auto tag = TagOf(w);
            if (!tag || *tag == -1) continue;
            TranslateWidget(w, *tag);
        } catch (const std::exception&) {
            // This control stays as far as it got; the others go on.
        }
    }
}

}  // namespace vornix

#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QMap>
#include <QMenuBar>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace testing_support {

// Modal flows: the call that shows a dialog blocks, so the test's step is set up before it and
// run from the dialog's own event loop as soon as a window of type W is visible; the test then
// checks done(). Polling, not a delay: the step never runs before the dialog is there.
template <typename W>
class WhenShown {
  public:
    explicit WhenShown(std::function<void(W*)> step) : step_(std::move(step)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(0);
    }
    WhenShown(const WhenShown&) = delete;
    WhenShown& operator=(const WhenShown&) = delete;

    bool done() const { return done_; }

  private:
    void poll() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* target = qobject_cast<W*>(w);
            if (!target || !target->isVisible()) continue;
            timer_.stop();
            done_ = true;
            step_(target);
            return;
        }
    }

    std::function<void(W*)> step_;
    QTimer timer_;
    bool done_ = false;
};

// The names of the widgets Tab visits from first, until it comes back (at most limit).
inline QStringList tabChain(QWidget* first, qsizetype limit = 40) {
    QStringList names;
    first->setFocus();
    EXPECT_TRUE(QTest::qWaitFor([first] { return first->hasFocus(); }));
    QWidget* at = first;
    do {
        names << at->objectName();
        QTest::keyClick(at, Qt::Key_Tab);
        at = QApplication::focusWidget();
    } while (at && at != first && names.size() < limit);
    return names;
}

// Access keys that more than one visible control of window carries, as "Alt+F: 参照(&F) |
// ファイル名(&F)": buttons, labels with a buddy, group boxes and the menu bar's menus.
inline QStringList accessKeyClashes(const QWidget* window) {
    QMap<QString, QStringList> owners;
    const auto note = [&owners](const QString& text) {
        const QKeySequence key = QKeySequence::mnemonic(text);
        if (!key.isEmpty()) owners[key.toString()] << text;
    };
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window)) continue;
        if (const auto* button = qobject_cast<const QAbstractButton*>(w)) note(button->text());
        if (const auto* label = qobject_cast<const QLabel*>(w); label && label->buddy())
            note(label->text());
        if (const auto* box = qobject_cast<const QGroupBox*>(w)) note(box->title());
        if (const auto* bar = qobject_cast<const QMenuBar*>(w)) {
            for (const QAction* menu : bar->actions())
                if (menu->isVisible()) note(menu->text());
        }
    }
    QStringList clashes;
    for (auto it = owners.cbegin(); it != owners.cend(); ++it)
        if (it.value().size() > 1)
            clashes << it.key() + QStringLiteral(": ") + it.value().join(" | ");
    return clashes;
}

}  // namespace testing_support

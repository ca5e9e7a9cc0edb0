#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QString>
#include <QTextCursor>
#include <QWidget>
#include <initializer_list>

// Small helpers that every window of the suite uses when it builds its controls.
namespace Widgets {

// A fixed dialog frame without minimise and maximise buttons.
inline constexpr Qt::WindowFlags kFixedDialog =
    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

// The control with the name the suite gives it ("Cmd(0)"), so tests find it.
template <typename W>
W* named(W* widget, const QString& name) {
    widget->setObjectName(name);
    return widget;
}

// Buttons in a row at the right-hand side.
inline QHBoxLayout* buttonRow(std::initializer_list<QWidget*> buttons) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (QWidget* b : buttons)
        row->addWidget(b);
    return row;
}

// A text box's whole text replaced as one edit, so one undo brings the old text back.
inline void replaceText(QPlainTextEdit* box, const QString& text) {
    QTextCursor cursor(box->document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    cursor.endEditBlock();
}

// The output-type list on value. A stored type the list does not offer (5, or 6: the
// script-free form) gets one more entry of its own, text(181 + value), so that saving keeps it.
template <typename Text>
void showOutputType(QComboBox* list, int value, Text text) {
    const int offered =
        list->property("offered").isValid() ? list->property("offered").toInt() : list->count();
    list->setProperty("offered", offered);
    while (list->count() > offered)
        list->removeItem(list->count() - 1);
    if (value >= offered) list->addItem(text(181 + value), value);
    list->setCurrentIndex(value >= offered ? offered : value);
}
// The value of the list's current entry.
inline int outputType(const QComboBox* list) {
    const QVariant own = list->currentData();
    return own.isValid() ? own.toInt() : list->currentIndex();
}

// For an event filter on a multi-line box: Ctrl+Tab types a tab character. True when taken.
bool insertTabOnCtrlTab(QObject* watched, QEvent* event);

// Keyboard rules of every window (README, window conventions).

// A side button (browse, preview, copy, Cancel, Back, a destructive one): Enter presses it only
// when the user has moved the focus onto it; anywhere else Enter stays with the main button.
void sideButton(QAbstractButton* button);

// The control that takes the focus when area is shown: its first visible, enabled control that
// Tab reaches and that is not a push button or a link, which act rather than take input (of a
// group of option buttons, the chosen one).
QWidget* firstInput(QWidget* area);

// Gives the focus to area's first input, else to fallback (Next, or the main button).
void focusFirstInput(QWidget* area, QWidget* fallback);

// Tells screen readers that a status or heading label now reads something new.
void announce(QLabel* label);

}  // namespace Widgets

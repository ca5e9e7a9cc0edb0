#pragma once

#include <QHBoxLayout>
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

// For an event filter on a multi-line box: Ctrl+Tab types a tab character. True when taken.
bool insertTabOnCtrlTab(QObject* watched, QEvent* event);

}  // namespace Widgets

#pragma once

#include <QMessageBox>
#include <QString>
#include <optional>

// Every message box of the suite goes through here, so that tests can answer them: with a
// next answer set, the box is not shown and that answer is given instead.
namespace MessageBoxes {

QMessageBox::StandardButton Show(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                 const QString& text,
                                 QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// A box that tells and blocks nothing: it stays on the screen beside the windows, which go on
// working, until the user closes it. Tests: a next answer set takes its place.
void Tell(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text);

// An input box: the typed text, or nothing for Cancel.
std::optional<QString> InputBox(QWidget* parent, const QString& prompt, const QString& title,
                                const QString& defaultText = {});

void SetNextAnswer(QMessageBox::StandardButton answer);
// Tests: the next input box gives this (nothing: Cancel) without being shown.
void SetNextInput(std::optional<QString> input);
// The text of the last box, shown or answered.
QString LastText();
// Tests: forgets answers not yet used and the last text.
void ResetForTests();

}  // namespace MessageBoxes

#pragma once

#include <QMessageBox>
#include <QString>

// Every message box of the suite goes through here, so that tests can answer them: with a
// next answer set, the box is not shown and that answer is given instead.
namespace MessageBoxes {

QMessageBox::StandardButton Show(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                 const QString& text,
                                 QMessageBox::StandardButtons buttons = QMessageBox::Ok);

void SetNextAnswer(QMessageBox::StandardButton answer);
// The text of the last box, shown or answered.
QString LastText();

}  // namespace MessageBoxes

#pragma once

#include <QApplication>
#include <memory>

// The Qt side of a program's start, the same for every program with windows.
namespace QtStart {

// The application, with Qt's own texts in the display language; without a desktop session,
// one line on standard error naming the program, and nothing (Qt would abort the process).
std::unique_ptr<QApplication> MakeApplication(int& argc, char** argv, const QString& program,
                                              bool japanese);

// Qt's own texts (file dialogs, input box buttons, text-box menus) in the display language,
// from the translations installed with Qt.
void UseQtTranslations(bool japanese);

}  // namespace QtStart

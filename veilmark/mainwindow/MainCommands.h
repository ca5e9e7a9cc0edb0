#pragma once

#include <QString>

class QWidget;

// Commands that several windows share.
namespace MainCommands {

// Shows text as a page in the browser, without waiting for it. The page file is removed when
// owner is destroyed (or the program ends): the desktop's opener returns before the browser has
// read it.
void ShowPreviewPage(const QString& text, QWidget* owner);

// The help document beside the programs.
QString HelpFilePath();
bool HelpFileExists();
void OpenHelpFile(QWidget* owner);

}  // namespace MainCommands

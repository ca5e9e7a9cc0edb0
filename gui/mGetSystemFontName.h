#pragma once

#include <QString>

class QWidget;
class cIniControl;

// The font name every window of Veilmark uses, decided once per run from the two settings that
// Typepick writes and from the system's font.
namespace mGetSystemFontName {

// Forced: the system font as it is. Otherwise the configured name, then "MS UI Gothic" on
// newer Windows (never here), then the system font with Tahoma and Terminal replaced.
QString DecideFontName(bool forcedUseSystemFont, const QString& useFontName, bool isVistaOrLater,
                       const QString& systemFont);

// Reads the settings on the first call that gives a name and keeps the result for the run.
QString GetSystemFontName(const cIniControl& settings);
// Tests: forget the decided name.
void ResetForTests();

// Gives every text-showing widget of the window, its menus included, the window font's name;
// sizes and styles stay.
void ApplyWindowFont(QWidget* window, const cIniControl& settings);

}  // namespace mGetSystemFontName

/*
 * Decides one window font family per run from two settings and the system's general font, keeps it
 * in a file-level string, and sets that family on a window, its children with fonts of their own
 * and its separate windows such as menus.
 */
#include "gui/mGetSystemFontName.h"

#include <QFontDatabase>
#include <QWidget>

#include "common/SettingKeys.h"

namespace mGetSystemFontName {
namespace {
QString g_fontName;
}

// Example: not forced, no configured name, system font Tahoma gives "MS UI Gothic"; forced, any
// configured name is ignored and the system family comes back.
QString DecideFontName(bool forcedUseSystemFont, const QString& useFontName, bool isVistaOrLater,
                       const QString& systemFont) {
    if (!forcedUseSystemFont) {
        if (!useFontName.isEmpty()) return useFontName;
        if (isVistaOrLater) return QStringLiteral("MS UI Gothic");
        if (systemFont == QLatin1String("Tahoma") || systemFont == QLatin1String("Terminal")) {
            return QStringLiteral("MS UI Gothic");
        }
    }
    return systemFont;
}

QString GetSystemFontName(const cIniControl& settings) {
    // An empty cached name counts as undecided, so an empty result is decided again on every call.
    if (!g_fontName.isEmpty()) return g_fontName;
    // Windows Vista or later is never the case on this desktop.
    const bool forced = setting_keys::ReadOn(settings, setting_keys::kForcedUseSystemFont,
                                             setting_keys::Reader::WindowFont);
    const QString configured = QString::fromStdU16String(setting_keys::ReadText(
        settings, setting_keys::kUseFontName, setting_keys::Reader::WindowFont));
    // With isVistaOrLater false, only a configured name or the Tahoma/Terminal swap can replace
    // the system family.
    g_fontName = DecideFontName(forced, configured, false,
                                QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    return g_fontName;
}

void ResetForTests() {
    g_fontName.clear();
}

void ApplyWindowFont(QWidget* window, const cIniControl& settings) {
    const QString name = GetSystemFontName(settings);
    // An empty name leaves every font as it is.
    if (name.isEmpty()) return;
    QFont font = window->font();
    font.setFamily(name);
    window->setFont(font);  // children without a font of their own follow
    for (QWidget* child : window->findChildren<QWidget*>()) {
        // Menus are windows of their own and inherit nothing: they take the name too.
        if (!child->testAttribute(Qt::WA_SetFont) && !child->isWindow()) continue;
        QFont own = child->font();
        own.setFamily(name);
        child->setFont(own);
    }
}

}  // namespace mGetSystemFontName

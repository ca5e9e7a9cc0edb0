/*
 * Builds the context each program starts from. StartUp sets the code page from the locale, gives
 * the engine its single-byte test, installs the text table, opens the settings file if one was
 * named, and picks the language stored there. The language and code page live in process-wide
 * state, so the context's accessors only forward to it; the settings file is the one thing the
 * context owns.
 */
#include "common/AppContext.h"

#include <cstdio>
#include <cstdlib>

#include "common/SettingKeys.h"
#include "common/Text.h"
#include "engine/VeilmarkCore.h"
#include "platform/CodePage.h"
#include "platform/Files.h"

cIniControl& AppContext::settings() {
    if (!settings_) {
        std::fputs("internal error: settings used by a program that named no settings file\n",
                   stderr);
        std::abort();
    }
    return *settings_;
}

bool AppContext::japanese() const {
    return ModuleMain::IsJapanese();
}

void AppContext::setJapanese(bool japanese) {
    ModuleMain::SetJapanese(japanese);
}

const std::string& AppContext::codePage() const {
    return platform::codepage::current();
}

AppContext StartUp(const AppContext::Options& options) {
    platform::codepage::useLocale();
    VeilmarkCore::SetSingleByteTest(&platform::codepage::isSingleByte);
    ModuleMain::UseTextTable(options.texts);

    AppContext context;
    // A full path wins over a name; with neither, settings_ stays empty and settings() aborts if
    // asked.
    if (!options.settingsPath.empty()) {
        context.settings_.emplace(options.settingsPath);
    } else if (!options.settingsName.empty()) {
        const std::string folder =
            options.programFolder.empty() ? platform::programFolder() : options.programFolder;
        context.settings_.emplace(
            text::fromBytes(platform::settingsFilePath(folder, options.settingsName)));
    }
    // Japanese unless a settings file exists and its language entry reads nonzero.
    context.setJapanese(!context.settings_ ||
                        setting_keys::Read(*context.settings_, setting_keys::kLanguage,
                                           setting_keys::Reader::Start) == 0);
    return context;
}

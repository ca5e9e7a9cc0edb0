#pragma once

#include <optional>
#include <span>
#include <string>

#include "common/ModuleMain.h"
#include "common/cIniControl.h"

// What a program sets up once, at its start: the locale's code page, its text table, the
// display language and its settings file. Every entry point makes one with StartUp and hands
// windows what they need of it; nothing reaches for a process-wide settings object.
class AppContext final {
  public:
    struct Options {
        std::span<const ModuleMain::NumberedText> texts{};  // the program's text table
        // The settings file: a name placed by the location rule ("Veilmark.ini"), or a full
        // path (tests and tools); neither: the program has none.
        std::string settingsName{};
        std::u16string settingsPath{};
        std::string programFolder{};  // ending with "/"; empty: the running program's folder
    };

    AppContext(AppContext&&) = default;
    AppContext& operator=(AppContext&&) = default;
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    // The settings file named at start. Asked of a program that named none, it ends the process
    // with a message: a window that read or wrote an unset settings object would lose the
    // user's settings without a word.
    cIniControl& settings();
    bool hasSettings() const { return settings_.has_value(); }

    // The display language, for the whole program: windows opened later use it too.
    bool japanese() const;
    void setJapanese(bool japanese);

    const std::string& codePage() const;

  private:
    friend AppContext StartUp(const Options& options);
    AppContext() = default;

    std::optional<cIniControl> settings_;
};

// Sets up the process: the code page from the locale, the engine's single-byte test, the text
// table, the settings file and the language stored there (Japanese without one).
AppContext StartUp(const AppContext::Options& options);

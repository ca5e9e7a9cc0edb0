#pragma once

#include <string>
#include <string_view>

#include "platform/FileResult.h"

// The start-up shortcut as this desktop has it: a desktop entry in the XDG autostart folder.
// Paths are bytes, as the system names files. Keeps no state.
namespace cShellLink {

inline constexpr std::string_view kStartupEntryName = "Veilmark Background Process.desktop";

// The user's autostart folder ($XDG_CONFIG_HOME/autostart, default ~/.config/autostart), without
// a trailing "/"; false when there is no configuration folder to hold it.
bool GetSystemFolderPath(std::string& sfPath);

// The start-up entry's full path, or "" when the autostart folder cannot be found.
std::string StartupEntryPath();

// One argument of an Exec line, quoted by the desktop-entry rules when it holds a blank, a
// comma or a reserved character; "%" doubled. Not yet escaped as a string value.
std::string QuoteExecArgument(std::string_view argument);

// The whole entry that starts ExeFile at log-in, with IconFile as its icon; empty when a path
// cannot stand in a desktop entry (not UTF-8, or a control character in it).
std::string StartupEntryText(std::string_view ExeFile, std::string_view IconFile);

// Writes the entry atomically, making the autostart folder when it is missing.
platform::FileResult CreateShellLink(const std::string& LnkFile, std::string_view ExeFile,
                                     std::string_view IconFile);

// Removes the entry; an entry already gone is no failure.
platform::FileResult RemoveShellLink(const std::string& LnkFile);

}  // namespace cShellLink

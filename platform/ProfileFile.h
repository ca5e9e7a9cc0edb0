#pragma once

#include <string>
#include <string_view>

// Profile files ("[Section]" and "key=value" lines) with the Windows semantics: names match
// without regard to ASCII case, blanks around names and values are dropped, a value in
// matching double quotes or apostrophes loses them. All texts are code-page bytes.
namespace platform {

// The value, or the default when the file, the section or the key is missing. Every call
// reads the file afresh.
std::string getProfileString(const std::string& path, std::string_view section,
                             std::string_view key, std::string_view defaultValue);

// Sets one key, creating the file and the section when needed; other lines stay as they are.
// The change is made under an exclusive lock (a ".lock" file beside the file, the user's own
// and mode 0600, or the file itself in a folder that takes none) on a fresh read and lands
// atomically, so concurrent writers of other keys lose nothing. False, with the file unchanged,
// when it exists but cannot be read, when a section, key or value holds CR, LF or NUL, or when
// a termination signal (see catchTermination) came while the lock was waited for.
bool writeProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value);

}  // namespace platform

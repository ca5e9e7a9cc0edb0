#pragma once

#include <string>

// What the About box says besides the system's description.
namespace AboutText {

// "Version 3.05 (Build: 317)": the minor number with two digits.
std::u16string VersionLine(int major, int minor, int revision);
// "Veilmark", a line break and the version line of this build.
std::u16string NameAndVersion();

inline constexpr char16_t kMaker[] = u"The Veilmark Project";
inline constexpr char16_t kHomePage[] = u"https://veilmark.example/";
inline constexpr char16_t kMailAddress[] = u"support@veilmark.example";

// The label texts and their link targets; the mail link writes the at sign as "%40".
std::u16string HomePageText();
std::u16string HomePageLink();
std::u16string MailText();
std::u16string MailLink();

}  // namespace AboutText

/*
 * Builds the About box's texts as UTF-16 strings from the version numbers and the fixed constants
 * in its header.
 */
#include "veilmark/about/AboutText.h"

#include "veilmark/about/VeilmarkVersion.h"

namespace AboutText {
namespace {

// to_string gives ASCII digits, so each one is widened directly to a char16_t.
std::u16string number(int n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

}  // namespace

std::u16string VersionLine(int major, int minor, int revision) {
    // Only a minor number from 0 to 9 gets a leading zero: 5 gives "05", 12 gives "12", -3 stays
    // "-3".
    const std::u16string minorText =
        minor >= 0 && minor < 10 ? u"0" + number(minor) : number(minor);
    return u"Version " + number(major) + u"." + minorText + u" (Build: " + number(revision) + u")";
}

std::u16string NameAndVersion() {
    return u"Veilmark\n" + VersionLine(VeilmarkVersion::kMajor, VeilmarkVersion::kMinor,
                                       VeilmarkVersion::kRevision);
}

std::u16string HomePageText() {
    return u"HomePage : " + std::u16string(kHomePage);
}

std::u16string HomePageLink() {
    return kHomePage;
}

std::u16string MailText() {
    return u"E-Mail : " + std::u16string(kMailAddress);
}

std::u16string MailLink() {
    std::u16string address = kMailAddress;
    // The at sign is replaced by "%40" before "mailto:" is added.
    address.replace(address.find(u'@'), 1, u"%40");
    return u"mailto:" + address;
}

}  // namespace AboutText

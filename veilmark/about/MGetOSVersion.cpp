/*
 * Turns a Windows version record into an edition name plus build, and Linux facts into a
 * distribution, machine and kernel line. DescribeWindows trims the service-pack text, then sends
 * 9x records to windows9x and NT records to windowsNT. For major 6 windowsNT hands off to
 * DescribeProductType, and for 5.2 servers to server2003Edition. GetOSVersionText, the entry the
 * About box uses, reads platform::osFacts and goes only through DescribeLinux.
 */
#include "veilmark/about/MGetOSVersion.h"

#include <algorithm>
#include <cstdint>

#include "common/Text.h"
#include "platform/OsFacts.h"

namespace MGetOSVersion {
namespace {

constexpr unsigned kEnterprise = 0x0002;
constexpr unsigned kTerminalServer = 0x0010;
constexpr unsigned kEmbedded = 0x0040;
constexpr unsigned kDatacenter = 0x0080;
constexpr unsigned kPersonal = 0x0200;
constexpr unsigned kBlade = 0x0400;

// Widens the ASCII digits of std::to_string one char16_t each; a negative number keeps its leading
// minus, as the 9x build can be.
std::u16string number(long long n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

// Only ASCII a to z change, so the service-pack comparisons in windows9x match " a" as " A".
std::u16string upper(std::u16string s) {
    for (char16_t& c : s) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    }
    return s;
}

// The 9x family: the service-pack letter and the low build number pick the release within 4.0 and
// 4.10, and any other version gives empty text.
std::u16string windows9x(const WindowsVersion& v, int build) {
    const std::u16string sp = upper(v.servicePack);
    if (v.major == 4 && v.minor == 0) {
        if (sp == u" A") return u"Windows 95 (Service Pack 1)";
        if (sp == u" B") {
            if (build == 1111) return u"Windows 95 (OSR 2.0)";
            if (build == 1212) return u"Windows 95 (OSR 2.1)";
            return {};
        }
        if (sp == u" C") return u"Windows 95 (OSR 2.5)";
        return u"Windows 95";
    }
    if (v.major == 4 && v.minor == 10) {
        if (build == 1998 && sp == u" A") return u"Windows 98 (Service Pack 1)";
        if (build == 2222) return u"Windows 98 Second Edition";
        return u"Windows 98";
    }
    if (v.major == 4 && v.minor == 90) return u"Windows Me";
    return {};
}

// Datacenter, enterprise, web, standard: the x64 order of the 2003 server editions.
std::u16string x64ServerEdition(unsigned suite) {
    if (suite & kDatacenter) return u" Datacenter x64 Edition";
    if (suite & kEnterprise) return u" Enterprise x64 Edition";
    if (suite & kBlade) return u" Web x64 Edition";
    return u" Standard x64 Edition";
}

std::u16string server2003Edition(const WindowsVersion& v) {
    const unsigned suite = v.suiteMask;
    if (v.architecture == 6) {
        if (suite & kDatacenter) return u" Datacenter Edition for Itanium-based Systems";
        if (suite & kEnterprise) return u" Enterprise Edition for Itanium-based Systems";
        return {};
    }
    // The x64 row tests datacenter before enterprise, so a suite mask holding both bits (0x0082)
    // reads Datacenter x64 here but Enterprise in the 32-bit row below.
    if (v.architecture == 9 || v.wow64) return x64ServerEdition(suite);
    // The 32-bit row tests the enterprise bit first.
    if (suite & kEnterprise) return u" Enterprise Edition";
    if (suite & kDatacenter) return u" Datacenter Edition";
    if (suite & kBlade) return u" Web Edition";
    return u" Standard Edition";
}

std::u16string windowsNT(const WindowsVersion& v) {
    const unsigned suite = v.suiteMask;
    if (v.major >= 7) return u"Windows 8 later";
    if (v.major == 6) {
        const std::u16string x64 = v.wow64 ? u" x64 Edition" : u"";
        // Vista to 8.1: with wow64 set, DescribeProductType leaves out " Edition", so product type
        // 7 at minor 1 gives "Windows Server 2008 R2 Standard x64 Edition" rather than "Windows
        // Server 2008 R2 Standard Edition".
        if (v.minor <= 3) return DescribeProductType(v) + x64;
        return u"Windows 8.1 Later" + x64;
    }
    if (v.major == 5) {
        switch (v.minor) {
            case 0:
                if (v.productType == 1) return u"Windows 2000 Professional";
                if (v.productType == 2 || v.productType == 3) {
                    if (suite & kDatacenter) return u"Windows 2000 DataCenter Server";
                    if (suite & kEnterprise) return u"Windows 2000 Advanced Server";
                    return u"Windows 2000 Server";
                }
                return u"Windows 2000";
            case 1:
                // The personal bit is tested before the product type; within it Media Center wins
                // over Starter when both metrics are non-zero.
                if (suite & kPersonal) {
                    if (v.mediaCenter != 0) return u"Windows XP Media Center Edition";
                    if (v.starter != 0) return u"Windows XP Starter Edition";
                    return u"Windows XP Home Edition";
                }
                if (v.productType == 1) {
                    if (v.architecture == 6) return u"Windows XP 64-Bit Edition";
                    if (v.architecture == 9) return u"Windows XP Professional x64 Edition";
                    if (suite & kEmbedded) return u"Windows XP Embedded";
                    if (v.tabletPc != 0) return u"Windows XP Tablet PC Edition";
                    if (v.mediaCenter != 0) return u"Windows XP Media Center Edition";
                    return u"Windows XP Professional";
                }
                if (v.productType == 3) return u"Windows Server 2003";
                return u"Windows XP";
            case 2:
                if (v.productType == 1) return u"Windows XP Professional x64 Edition";
                return std::u16string(u"Windows Server 2003") + (v.serverR2 == 1 ? u" R2" : u"") +
                       server2003Edition(v);
            default:
                return u"Windows 2003 later";
        }
    }
    // NT 4 and earlier: without the extended record neither product type nor suite mask is looked
    // at, and only the family is named.
    if (!v.extendedCallOk) return u"Windows NT";
    // The minor is padded to two digits: minor 0 becomes "000" then "00", giving "4.00"; minor 51
    // becomes "0051" then "51", giving "3.51".
    std::u16string minor = u"00" + number(v.minor);
    const std::u16string version = number(v.major) + u"." + minor.substr(minor.size() - 2);
    if (v.productType == 1) return u"Windows NT Workstation " + version;
    if (v.productType == 2 || v.productType == 3) {
        return u"Windows NT Server " + version +
               ((suite & kTerminalServer) ? u" Terminal Server Edition" : u"");
    }
    return u"Windows NT " + version;
}

// The four names of one minor version; home is empty except at minor 1.
struct Names {
    const char16_t* desktop;
    const char16_t* server;
    const char16_t* storage;
    const char16_t* home;
};

// Any minor from 3 up falls to the default row.
Names namesOf(unsigned minor) {
    switch (minor) {
        case 0:
            return {u"Windows Vista", u"Windows Server 2008", u"Windows Storage Server 2008", u""};
        case 1:
            return {u"Windows 7", u"Windows Server 2008 R2", u"Windows Storage Server 2008 R2",
                    u"Windows Home Server 2011"};
        case 2:
            return {u"Windows 8", u"Windows Server 2012", u"Windows Storage Server 2012", u""};
        default:
            return {u"Windows 8.1", u"Windows Server 2012", u"Windows Storage Server 2012", u""};
    }
}

bool oneOf(unsigned type, std::initializer_list<unsigned> types) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

}  // namespace

// The desktop table is searched first, then the server, storage and Hyper-V groups; a product type
// found nowhere yields the bare desktop name. Worked: minor 1 with type 48 gives "Windows 7
// Professional"; minor 2 with type 20, without wow64, gives "Windows Storage Server 2012 Express
// Edition".
std::u16string DescribeProductType(const WindowsVersion& v) {
    const Names n = namesOf(v.minor);
    const std::u16string d = n.desktop, s = n.server, t = n.storage;
    const std::u16string e = v.wow64 ? u"" : u" Edition";
    struct Desktop {
        unsigned type;
        const char16_t* suffix;
    };
    static constexpr Desktop kDesktop[] = {
        {101, u""},
        {98, u" N"},
        {99, u""},
        {100, u""},
        {11, u" Starter"},
        {2, u" Home Basic"},
        {5, u" Home Basic N"},
        {3, u" Home Premium"},
        {26, u" Home Premium N"},
        {6, u" Business"},
        {16, u" Business N"},
        {48, u" Professional"},
        {49, u" Professional N"},
        {4, u" Enterprise"},
        {27, u" Enterprise N"},
        {1, u" Ultimate"},
        {28, u" Ultimate N"},
    };
    const unsigned type = v.productInfo;
    for (const Desktop& row : kDesktop) {
        if (row.type == type) return d + row.suffix;
    }
    if (oneOf(type, {19, 34})) return n.home;
    if (type == 18) return s + u" Cluster Server" + e;
    if (oneOf(type, {8, 12, 37, 39, 80})) return s + u" Datacenter" + e;
    if (oneOf(type, {10, 14, 15, 38, 41, 72, 84})) return s + u" Enterprise" + e;
    if (oneOf(type, {7, 13, 36, 40})) return s + u" Standard" + e;
    if (oneOf(type, {17, 29})) return s + u" Web Server" + e;
    if (type == 23) return t + u" Enterprise" + e;
    if (type == 20) return t + u" Express" + e;
    if (type == 21) return t + u" Standard" + e;
    if (type == 22) return t + u" Workgroup" + e;
    if (type == 42) return u"Hyper-V Server" + e;
    return d;
}

std::u16string DescribeWindows(const WindowsVersion& version) {
    if (!version.versionCallOk) return {};
    // The service-pack text ends at its first zero character.
    WindowsVersion v = version;
    // find yields npos when there is no zero, and min then keeps the whole text; "Service Pack 3"
    // followed by zeros is cut to its 14 characters.
    v.servicePack.resize(std::min(v.servicePack.size(), v.servicePack.find(u'\0')));
    if (v.platformId == 1) {
        // The 9x build number holds the version in its high bits.
        const int build = static_cast<int16_t>(v.buildNumber & 0xFFFF);
        return windows9x(v, build) + u" Build: " + number(build);
    }
    // Any family other than 1 and 2 gives empty text, with no build.
    if (v.platformId != 2) return {};
    std::u16string text = windowsNT(v);
    if (!v.servicePack.empty()) text += u" (" + v.servicePack + u")";
    return text + u" Build: " + number(v.buildNumber);
}

// An empty name falls back to "Linux" and an empty machine adds no space; the kernel release is
// appended even when empty, so all-empty inputs give "Linux Build: ".
std::u16string DescribeLinux(std::u16string_view prettyName, std::u16string_view machine,
                             std::u16string_view kernelRelease) {
    std::u16string text = prettyName.empty() ? u"Linux" : std::u16string(prettyName);
    if (!machine.empty()) text += u" " + std::u16string(machine);
    return text + u" Build: " + std::u16string(kernelRelease);
}

// Every text is converted from UTF-8 before joining; DescribeWindows is not reached from here.
std::u16string GetOSVersionText() {
    const platform::OsFacts facts = platform::osFacts();
    return DescribeLinux(text::fromUtf8(facts.prettyName), text::fromUtf8(facts.machine),
                         text::fromUtf8(facts.kernelRelease));
}

}  // namespace MGetOSVersion

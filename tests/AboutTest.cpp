// The About box's texts without its window: the system description and the version line.
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "TestSupport.h"
#include "platform/OsFacts.h"
#include "veilmark/about/AboutText.h"
#include "veilmark/about/MGetOSVersion.h"

using MGetOSVersion::WindowsVersion;
using testing_support::u16;
using testing_support::u8;

namespace {

// A record as the version calls of a Windows NT system give it.
WindowsVersion nt(unsigned major, unsigned minor, unsigned build, std::u16string servicePack,
                  int productType, unsigned suite = 0) {
    // Both version calls succeed, so the rows differ only in version, service pack, product type
    // and suite mask. The expected lines show product type 1 giving workstation names (NT 4.0
    // Workstation, XP Professional) and 3 giving server names.
    return {.versionCallOk = true,
            .platformId = 2,
            .major = major,
            .minor = minor,
            .buildNumber = build,
            .servicePack = std::move(servicePack),
            .extendedCallOk = true,
            .productType = productType,
            .suiteMask = suite};
}

// The record is taken by value, so each row changes its own copy and the shared win95 and win98se
// records stay as they are. The rows' captureless lambdas convert to the function pointer.
WindowsVersion with(WindowsVersion v, void (*change)(WindowsVersion&)) {
    change(v);
    return v;
}

}  // namespace

TEST(MGetOSVersion, DescribesEveryWindowsEdition) {
    // The 9x build number packs major and minor into its top two bytes, so only the low 16 bits
    // (2222) reach the output. The service pack text " A " is what the expected line shows as
    // "Second Edition".
    const WindowsVersion win98se{.versionCallOk = true,
                                 .platformId = 1,
                                 .major = 4,
                                 .minor = 10,
                                 .buildNumber = (4u << 24) | (10u << 16) | 2222u,
                                 .servicePack = u" A "};
    // The edge rows start from this record. The lower-case " b" still gives "OSR 2.0", but only
    // for a build the table knows: build 1000 yields an empty name and just " Build: 1000".
    // 0x0400FFFF keeps 0xFFFF, which as a signed 16-bit number prints -1.
    const WindowsVersion win95{.versionCallOk = true,
                               .platformId = 1,
                               .major = 4,
                               .minor = 0,
                               .buildNumber = (4u << 24) | 1111u,
                               .servicePack = u" b"};
    // Each row has a label for failure messages, the record and the exact expected line. An empty
    // expected line comes from a failed version call or an unknown platform, and a leading blank
    // before "Build:" means the name came out empty.
    const struct {
        const char* what;
        WindowsVersion version;
        const char* expected;
    } cases[] = {
        {"XP Professional SP3", nt(5, 1, 2600, u"Service Pack 3", 1, 0x0100),
         "Windows XP Professional (Service Pack 3) Build: 2600"},
        {"64-bit 7 Home Premium SP1",
         with(nt(6, 1, 7601, u"Service Pack 1", 1, 0x0300),
              [](WindowsVersion& v) {
                  // A 32-bit program on a 64-bit system (wow64) gets the "x64" word just as the
                  // x64 architecture does in the 2003 rows.
                  v.productInfo = 3;
                  v.wow64 = true;
              }),
         "Windows 7 Home Premium x64 Edition (Service Pack 1) Build: 7601"},
        {"98 SE", win98se, "Windows 98 Second Edition Build: 2222"},
        {"2000 Advanced Server SP4", nt(5, 0, 2195, u"Service Pack 4", 3, 0x0002),
         "Windows 2000 Advanced Server (Service Pack 4) Build: 2195"},
        {"XP Home", nt(5, 1, 2600, u"", 1, 0x0200), "Windows XP Home Edition Build: 2600"},
        {"Vista Ultimate SP2",
         with(nt(6, 0, 6002, u"Service Pack 2", 1), [](WindowsVersion& v) { v.productInfo = 1; }),
         "Windows Vista Ultimate (Service Pack 2) Build: 6002"},
        {"NT 4.0 Server SP6", nt(4, 0, 1381, u"Service Pack 6", 3),
         "Windows NT Server 4.00 (Service Pack 6) Build: 1381"},
        // The 32-bit row tests the enterprise bit first, the x64 rows the datacenter bit.
        {"2003 Datacenter, 32-bit, both bits", nt(5, 2, 3790, u"", 3, 0x0082),
         "Windows Server 2003 Enterprise Edition Build: 3790"},
        {"2003 Datacenter, x64, both bits",
         with(nt(5, 2, 3790, u"", 3, 0x0082), [](WindowsVersion& v) { v.architecture = 9; }),
         "Windows Server 2003 Datacenter x64 Edition Build: 3790"},
        {"2003 Datacenter, 32-bit program on 64-bit, both bits",
         with(nt(5, 2, 3790, u"", 3, 0x0082), [](WindowsVersion& v) { v.wow64 = true; }),
         "Windows Server 2003 Datacenter x64 Edition Build: 3790"},
        {"2008 R2 Standard, 64-bit",
         with(nt(6, 1, 7601, u"Service Pack 1", 3),
              [](WindowsVersion& v) {
                  // This row and the next share the record except for wow64, and only the "x64"
                  // word separates their expected lines.
                  v.productInfo = 7;
                  v.wow64 = true;
              }),
         "Windows Server 2008 R2 Standard x64 Edition (Service Pack 1) Build: 7601"},
        {"2008 R2 Standard, 32-bit",
         with(nt(6, 1, 7601, u"Service Pack 1", 3), [](WindowsVersion& v) { v.productInfo = 7; }),
         "Windows Server 2008 R2 Standard Edition (Service Pack 1) Build: 7601"},
        // Edges of the tables.
        {"9x service pack in lower case", win95, "Windows 95 (OSR 2.0) Build: 1111"},
        {"95 OSR 2 of an unknown build",
         with(win95, [](WindowsVersion& v) { v.buildNumber = (4u << 24) | 1000u; }),
         " Build: 1000"},
        {"9x build read as a signed 16-bit number",
         with(win95, [](WindowsVersion& v) { v.buildNumber = 0x0400FFFFu; }), " Build: -1"},
        {"Me", with(win98se, [](WindowsVersion& v) { v.minor = 90; }), "Windows Me Build: 2222"},
        {"unknown 9x", with(win98se, [](WindowsVersion& v) { v.minor = 20; }), " Build: 2222"},
        {"service pack cut at its zero",
         nt(5, 1, 2600, std::u16string(u"Service Pack 2\0junk", 19), 1),
         "Windows XP Professional (Service Pack 2) Build: 2600"},
        {"NT 3.51 Workstation", nt(3, 51, 1057, u"Service Pack 5", 1),
         "Windows NT Workstation 3.51 (Service Pack 5) Build: 1057"},
        {"NT 4.0 Terminal Server", nt(4, 0, 1381, u"", 3, 0x0010),
         "Windows NT Server 4.00 Terminal Server Edition Build: 1381"},
        {"NT 4.0 without the extended record",
         with(nt(4, 0, 1381, u"Service Pack 1", 1),
              [](WindowsVersion& v) { v.extendedCallOk = false; }),
         "Windows NT (Service Pack 1) Build: 1381"},
        {"XP Media Center",
         with(nt(5, 1, 2600, u"", 1, 0x0200), [](WindowsVersion& v) { v.mediaCenter = 1; }),
         "Windows XP Media Center Edition Build: 2600"},
        {"XP Tablet PC", with(nt(5, 1, 2600, u"", 1), [](WindowsVersion& v) { v.tabletPc = 1; }),
         "Windows XP Tablet PC Edition Build: 2600"},
        {"XP Professional x64", nt(5, 2, 3790, u"", 1),
         "Windows XP Professional x64 Edition Build: 3790"},
        {"2003 R2 Itanium without edition bits",
         with(nt(5, 2, 3790, u"", 3),
              [](WindowsVersion& v) {
                  // With serverR2 set and no edition bits, the expected name is plain "Windows
                  // Server 2003 R2": no edition word and nothing for this architecture value.
                  v.architecture = 6;
                  v.serverR2 = 1;
              }),
         "Windows Server 2003 R2 Build: 3790"},
        {"2003 Web", nt(5, 2, 3790, u"", 3, 0x0400), "Windows Server 2003 Web Edition Build: 3790"},
        {"Vista with an unknown product type", nt(6, 0, 6000, u"", 1), "Windows Vista Build: 6000"},
        {"Home Server 2011",
         with(nt(6, 1, 7601, u"", 3), [](WindowsVersion& v) { v.productInfo = 19; }),
         "Windows Home Server 2011 Build: 7601"},
        {"Hyper-V Server",
         with(nt(6, 2, 9200, u"", 3), [](WindowsVersion& v) { v.productInfo = 42; }),
         "Hyper-V Server Edition Build: 9200"},
        {"8.1 Storage Workgroup",
         with(nt(6, 3, 9600, u"", 3), [](WindowsVersion& v) { v.productInfo = 22; }),
         "Windows Storage Server 2012 Workgroup Edition Build: 9600"},
        {"6.4", with(nt(6, 4, 9841, u"", 1), [](WindowsVersion& v) { v.wow64 = true; }),
         "Windows 8.1 Later x64 Edition Build: 9841"},
        {"10", nt(10, 0, 19045, u"", 1), "Windows 8 later Build: 19045"},
        {"2003 and later 5.x", nt(5, 3, 4000, u"", 3), "Windows 2003 later Build: 4000"},
        {"failed version call",
         with(nt(5, 1, 2600, u"", 1), [](WindowsVersion& v) { v.versionCallOk = false; }), ""},
        {"unknown platform",
         with(nt(5, 1, 2600, u"", 1), [](WindowsVersion& v) { v.platformId = 3; }), ""},
    };
    // The result is converted to UTF-8 so that a mismatch prints readably next to the row's label.
    for (const auto& c : cases)
        EXPECT_EQ(u8(MGetOSVersion::DescribeWindows(c.version)), c.expected) << c.what;
}

// The expected text is built here independently: PRETTY_NAME from /etc/os-release, else "Linux"
// when the file or key is missing, then uname's machine and release.
TEST(MGetOSVersion, DescribesThisLinuxSystem) {
    std::ifstream file("/etc/os-release");
    std::ostringstream content;
    content << file.rdbuf();
    std::smatch name;
    const std::string release = content.str();
    std::string pretty = "Linux";
    // The key must start the text or a line. An optional opening quote is skipped and the value
    // runs to the next quote or newline, which is enough for a plain or double-quoted value.
    if (std::regex_search(release, name, std::regex("(^|\n)PRETTY_NAME=\"?([^\"\n]*)")))
        pretty = name[2];
    utsname system{};
    ASSERT_EQ(uname(&system), 0);
    EXPECT_EQ(u8(MGetOSVersion::GetOSVersionText()),
              pretty + " " + system.machine + " Build: " + system.release);
    // The Windows-only queries answer false on this system.
    EXPECT_FALSE(MGetOSVersion::IsVistaOrLater());
    EXPECT_FALSE(MGetOSVersion::IsWow64());
    // An empty pretty name falls back to "Linux", as the expected text shows.
    EXPECT_EQ(MGetOSVersion::DescribeLinux(u"", u"x86_64", u"6.1.0"), u"Linux x86_64 Build: 6.1.0");
}

// Values are read as a shell would read them. Double quotes take backslash escapes (\" and \$ in
// the third row), single quotes keep a backslash as it is, and an unquoted value stands as
// written. A key that only begins with PRETTY_NAME, or empty content, gives an empty string.
TEST(OsFacts, ReadsShellQuotedOsReleaseValues) {
    const struct {
        const char* content;
        const char* expected;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Single quoted \\ stays'", "Single quoted \\ stays"},
        {"PRETTY_NAME=\"Say \\\"hi\\\" \\$x\"", "Say \"hi\" $x"},
        {"PRETTY_NAME=Plain", "Plain"},
        {"PRETTY_NAME_X=\"no\"\nNAME=x\n", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::osReleaseValue(c.content, "PRETTY_NAME"), c.expected) << c.content;
}

TEST(AboutText, VersionLineAndLinks) {
    // The minor number always prints two digits: 5 gives "05", 12 stays "12" and 0 gives "00".
    EXPECT_EQ(AboutText::VersionLine(3, 5, 317), u"Version 3.05 (Build: 317)");
    EXPECT_EQ(AboutText::VersionLine(3, 12, 1), u"Version 3.12 (Build: 1)");
    EXPECT_EQ(AboutText::VersionLine(1, 0, 0), u"Version 1.00 (Build: 0)");
    // Only the first 17 UTF-16 units are compared: "Veilmark" (8), the newline (1) and "Version "
    // (8). The version number after them may change freely.
    EXPECT_EQ(AboutText::NameAndVersion().substr(0, 17), u"Veilmark\nVersion ");
    EXPECT_EQ(AboutText::HomePageLink(), u"https://veilmark.example/");
    EXPECT_EQ(AboutText::HomePageText(), u"HomePage : https://veilmark.example/");
    EXPECT_EQ(AboutText::MailText(), u"E-Mail : support@veilmark.example");
    // The link percent-encodes "@" as %40, while the displayed mail text keeps it.
    EXPECT_EQ(AboutText::MailLink(), u"mailto:support%40veilmark.example");
}

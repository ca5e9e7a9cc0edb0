#pragma once

#include <string>

// The one-line description of the running system that the About box shows. The Windows edition
// tables work on a version record, so every Windows edition is described as that system would be.
namespace MGetOSVersion {

// What the Windows version calls report.
struct WindowsVersion {
    bool versionCallOk = false;  // the plain version call succeeded
    int platformId = 0;          // 1: the 9x family, 2: the NT family
    unsigned major = 0;
    unsigned minor = 0;
    unsigned buildNumber = 0;
    std::u16string servicePack{};
    bool extendedCallOk = false;  // the extended record: product type and suite mask
    int productType = 0;          // 1 workstation, 2 domain controller, 3 server
    unsigned suiteMask = 0;
    int architecture = 0;      // 6 Itanium, 9 x64
    unsigned productInfo = 0;  // the product type of Vista and later
    bool wow64 = false;        // a 32-bit program on 64-bit Windows
    // System metrics.
    int tabletPc = 0;
    int mediaCenter = 0;
    int starter = 0;
    int serverR2 = 0;
};

// The edition text and its build; empty when the call failed or the family is unknown.
std::u16string DescribeWindows(const WindowsVersion& version);

// The edition of Windows Vista to 8.1 by the product type, without " x64 Edition".
std::u16string DescribeProductType(const WindowsVersion& version);

// This system: the distribution's name, the machine and " Build: " with the kernel release.
std::u16string DescribeLinux(std::u16string_view prettyName, std::u16string_view machine,
                             std::u16string_view kernelRelease);

// The running system's description.
std::u16string GetOSVersionText();

// Windows facts, never true here.
constexpr bool IsVistaOrLater() {
    return false;
}
constexpr bool IsWow64() {
    return false;
}

}  // namespace MGetOSVersion

#pragma once

#include <string>
#include <string_view>

namespace platform {

// What the About box tells of the running system.
struct OsFacts {
    std::string prettyName;     // PRETTY_NAME of os-release; empty when none says
    std::string machine;        // the machine architecture, as uname reports it
    std::string kernelRelease;  // the kernel's release
};

OsFacts osFacts();

// The value of one key of an os-release text, its shell quoting removed; empty when absent.
std::string osReleaseValue(std::string_view content, std::string_view key);

}  // namespace platform

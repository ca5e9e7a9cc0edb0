/*
 * Builds and manages the XDG autostart desktop entry. StartupEntryPath locates it,
 * StartupEntryText composes it, CreateShellLink writes it and RemoveShellLink deletes it. Paths
 * with control characters or invalid UTF-8 are refused.
 */
#include "veilmark/settings/cShellLink.h"

#include <unistd.h>

#include <cerrno>

#include "platform/CodePage.h"
#include "platform/Files.h"

namespace cShellLink {
namespace {

// Any of these forces quotes around an Exec argument; the blank is among them, so a path with
// spaces is always quoted.
constexpr std::string_view kReserved = " \t\"'\\><~|&;$*?#()`,";

bool hasControl(std::string_view text) {
    for (const char c : text) {
        // Below 0x20 includes tab and newline, and a newline would split the entry's key=value
        // lines; 0x7f is DEL.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    }
    return false;
}

// A string value: backslashes are escaped before the Exec quoting is read.
std::string stringValue(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

bool GetSystemFolderPath(std::string& sfPath) {
    const std::string config = platform::configHome();
    if (config.empty()) return false;
    sfPath = config + "/autostart";
    return true;
}

std::string StartupEntryPath() {
    std::string folder;
    if (!GetSystemFolderPath(folder)) return {};
    return folder + "/" + std::string(kStartupEntryName);
}

std::string QuoteExecArgument(std::string_view argument) {
    const bool quote =
        argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
    std::string out;
    if (quote) out += '"';
    // For a$b%: the $ forces quotes and is escaped, and the % is doubled, giving "a\$b%%". An
    // empty argument becomes "".
    for (const char c : argument) {
        if (c == '%') {
            out += "%%";
            continue;
        }
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        out += c;
    }
    if (quote) out += '"';
    return out;
}

std::string StartupEntryText(std::string_view ExeFile, std::string_view IconFile) {
    for (const std::string_view path : {ExeFile, IconFile}) {
        if (hasControl(path) || !platform::codepage::isValidUtf8(path)) return {};
    }
    std::string text =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Veilmark Background Process\n"
        "Comment=Veilmark\n"
        "Exec=" +
        stringValue(QuoteExecArgument(ExeFile)) + "\n";
    if (!IconFile.empty()) text += "Icon=" + stringValue(IconFile) + "\n";
    text += "Terminal=false\n";
    return text;
}

platform::FileResult CreateShellLink(const std::string& LnkFile, std::string_view ExeFile,
                                     std::string_view IconFile) {
    if (LnkFile.empty() || ExeFile.empty()) return platform::FileResult::failed(ENOENT);
    const std::string text = StartupEntryText(ExeFile, IconFile);
    if (text.empty()) return platform::FileResult::failed(EILSEQ);
    const std::string folder = LnkFile.substr(0, LnkFile.rfind('/'));
    // For .../.config/autostart/E.desktop, folder is .../.config/autostart and parent is
    // .../.config. The parent's result is ignored; only the folder's failure counts, with errno as
    // the reason.
    const std::string parent = folder.substr(0, folder.rfind('/'));
    if (!parent.empty()) platform::makeDirectory(parent);
    if (!platform::makeDirectory(folder)) return platform::FileResult::failed(errno);
    return platform::writeFileAtomic(LnkFile, text);
}

platform::FileResult RemoveShellLink(const std::string& LnkFile) {
    // ENOENT is treated as success, because a missing entry is already the wanted state.
    if (::unlink(LnkFile.c_str()) != 0 && errno != ENOENT)
        return platform::FileResult::failed(errno);
    return {};
}

}  // namespace cShellLink

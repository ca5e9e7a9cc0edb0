/*
 * Gathers the system facts: PRETTY_NAME from the first os-release file that opens, and the machine
 * and kernel release from uname, each left empty when its source fails.
 */
#include "platform/OsFacts.h"

#include <sys/utsname.h>

#include <fstream>
#include <sstream>

namespace platform {

std::string osReleaseValue(std::string_view content, std::string_view key) {
    while (!content.empty()) {
        const size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
        // The key must be followed at once by "=": for key NAME, "PRETTY_NAME=x" and "NAME =x" are
        // both skipped, and the first match wins.
        if (line.size() <= key.size() || line.substr(0, key.size()) != key ||
            line[key.size()] != '=')
            continue;
        line.remove_prefix(key.size() + 1);
        // Shell quoting: double quotes with backslash escapes, or single quotes.
        std::string value;
        char quote = 0;
        // Quotes are dropped and backslash escapes outside single quotes: "Foo \"X\"" gives Foo
        // "X", while 'a\b' keeps its backslash.
        for (size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (quote == 0 && (c == '"' || c == '\'')) {
                quote = c;
            } else if (c == quote) {
                quote = 0;
            } else if (c == '\\' && quote != '\'' && i + 1 < line.size()) {
                value += line[++i];
            } else {
                value += c;
            }
        }
        return value;
    }
    return {};
}

OsFacts osFacts() {
    OsFacts facts;
    // Only the first file that opens is read, even when it lacks the key.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream file(path);
        if (!file) continue;
        std::ostringstream content;
        content << file.rdbuf();
        facts.prettyName = osReleaseValue(content.str(), "PRETTY_NAME");
        break;
    }
    utsname names{};
    if (uname(&names) == 0) {
        facts.machine = names.machine;
        facts.kernelRelease = names.release;
    }
    return facts;
}

}  // namespace platform

// The settings-file parser and writer: on any existing file, a key written is read back as
// written, and a second key written after it leaves the first as it was.
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "FuzzInput.h"
#include "platform/ProfileFile.h"

namespace {

// A name or value the file can hold as it is: no line break, no blank or quote at its ends;
// names hold no "[", "]" or "=" either.
std::string usable(std::string s, bool name) {
    std::string r;
    for (char c : s) {
        if (c == '\r' || c == '\n' || c == '\0' || (name && (c == '[' || c == ']' || c == '=')))
            continue;
        r.push_back(c);
    }
    // Cut before the ends are trimmed: a cut can leave blanks at the end, which the file drops.
    if (r.size() > 200) r.resize(200);
    while (!r.empty() && (r.back() == ' ' || r.back() == '\t'))
        r.pop_back();
    while (!r.empty() && (r.front() == ' ' || r.front() == '\t' || (name && r.front() == ';')))
        r.erase(0, 1);
    if (!name && !r.empty() && (r.front() == '"' || r.front() == '\'')) r.insert(0, "x");
    return r;
}

const std::string& folder() {
    static const std::string path = [] {
        std::string t = "/tmp/vmfuzz-XXXXXX";
        if (const char* dir = std::getenv("TMPDIR")) t = std::string(dir) + "/vmfuzz-XXXXXX";
        return std::string(mkdtemp(t.data()));
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const std::string content = in.bytes();
    const std::string section = usable(in.bytes(), true);
    const std::string key = usable(in.bytes(), true);
    const std::string value = usable(in.bytes(), false);
    const std::string otherKey = usable(in.bytes(), true);
    const std::string otherValue = usable(in.bytes(), false);
    if (section.empty() || key.empty()) return 0;

    const std::string path = folder() + "/Veilmark.ini";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    require(platform::writeProfileString(path, section, key, value));
    require(platform::getProfileString(path, section, key, "\x01") == value);
    if (otherKey.empty()) return 0;
    bool same = otherKey.size() == key.size();
    for (size_t i = 0; same && i < key.size(); ++i)
        same = std::tolower(static_cast<unsigned char>(key[i])) ==
               std::tolower(static_cast<unsigned char>(otherKey[i]));
    if (same) return 0;
    require(platform::writeProfileString(path, section, otherKey, otherValue));
    require(platform::getProfileString(path, section, otherKey, "\x01") == otherValue);
    require(platform::getProfileString(path, section, key, "\x01") == value);
    return 0;
}

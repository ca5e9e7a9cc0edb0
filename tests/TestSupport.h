#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/CodePage.h"

namespace testing_support {

// A private folder under the test's TMPDIR, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "vmtest-XXXXXX").string();
        path_ = mkdtemp(templ.data());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::u16string u16(std::string_view utf8) {
    return platform::codepage::decodeUtf8(utf8);
}
inline std::string u8(std::u16string_view s) {
    return platform::codepage::encodeUtf8(s);
}

// A program of the build put into folder (a hard link, else a copy), so that it finds its
// settings and siblings there; gives its path.
inline std::string installProgram(const std::string& folder, const std::string& name) {
    const std::string source = std::string(std::getenv("VEILMARK_BIN")) + "/" + name;
    const std::string target = folder + "/" + name;
    std::error_code ec;
    std::filesystem::create_hard_link(source, target, ec);
    if (ec) std::filesystem::copy_file(source, target, ec);
    return target;
}

// Pins the code page for one test and restores UTF-8 afterwards.
class PinCodePage {
  public:
    explicit PinCodePage(const std::string& name) { platform::codepage::use(name); }
    PinCodePage(const PinCodePage&) = delete;
    PinCodePage& operator=(const PinCodePage&) = delete;
    ~PinCodePage() { platform::codepage::use("UTF-8"); }
};

}  // namespace testing_support

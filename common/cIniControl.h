#pragma once

#include <string>
#include <string_view>

// The settings file: one object per program, pointed at the file by its path.
class cIniControl final {
  public:
    cIniControl() = default;
    explicit cIniControl(std::u16string fileName) : INIFilename_(std::move(fileName)) {}

    const std::u16string& INIFilename() const { return INIFilename_; }
    void setINIFilename(std::u16string fileName) { INIFilename_ = std::move(fileName); }

    // The key's value, or Default when the key or the file is missing; an empty text when no
    // file is set. At most 254 bytes of the code page, never cut inside a character.
    std::u16string ReadINI(std::u16string_view Section, std::u16string_view Entry,
                           std::u16string_view Default) const;

    // Non-zero on success, 0 when no file is set or the write failed.
    long WriteINI(std::u16string_view Section, std::u16string_view Entry,
                  std::u16string_view WriteData) const;

    // Typed readers. A value that is neither a whole number nor True/False (any case) reads
    // as the default; True counts as -1 and False as 0, any number other than 0 as true.
    int ReadNumber(std::u16string_view Section, std::u16string_view Entry, int Default) const;
    bool ReadBoolean(std::u16string_view Section, std::u16string_view Entry, bool Default) const;

  private:
    std::u16string INIFilename_;
};

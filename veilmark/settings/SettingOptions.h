#pragma once

class cIniControl;

// The default output settings that the settings window shows and writes (Setting.Main); the
// clipboard agent reads the same keys at each conversion.
struct SettingOptions {
    int encodeType = 2;  // Combo, 0 to 4
    int useHexCode = 0;  // CboCode, 0 to 3

    static constexpr int kEncodeTypes = 5;
    static constexpr int kHexCodes = 4;

    // A missing key, a value that is no number or an index off the list reads as the default.
    static SettingOptions Load(const cIniControl& settings);
    // Both keys in decimal digits; false when a write failed.
    bool Save(const cIniControl& settings) const;
};

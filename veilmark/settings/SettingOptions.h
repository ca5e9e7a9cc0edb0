#pragma once

class cIniControl;

// The default output settings that the settings window shows and writes (Setting.Main); the
// clipboard agent reads the same keys at each conversion.
struct SettingOptions {
    int encodeType = 2;  // Combo, 0 to 4; 5 and 6 only from the file
    int useHexCode = 0;  // CboCode, 0 to 3

    static constexpr int kEncodeTypes = 5;  // the types the list offers
    static constexpr int kHexCodes = 4;

    // As the settings window reads them (common/SettingKeys.cpp); the agent has its own defaults.
    static SettingOptions Load(const cIniControl& settings);
    // Both keys in decimal digits; false when a write failed.
    bool Save(const cIniControl& settings) const;
};

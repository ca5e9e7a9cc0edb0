/*
 * Loads and stores the two default output keys through setting_keys, reading them as the settings
 * window does.
 */
#include "veilmark/settings/SettingOptions.h"

#include "common/SettingKeys.h"

namespace {
constexpr auto kReader = setting_keys::Reader::SettingsWindow;
}

SettingOptions SettingOptions::Load(const cIniControl& settings) {
    return {.encodeType = setting_keys::Read(settings, setting_keys::kEncodeType, kReader),
            .useHexCode = setting_keys::Read(settings, setting_keys::kUseHexCode, kReader)};
}

bool SettingOptions::Save(const cIniControl& settings) const {
    // Both writes are attempted even when the first fails, and the result is true only when both
    // succeed.
    const bool encode = setting_keys::Write(settings, setting_keys::kEncodeType, encodeType);
    return setting_keys::Write(settings, setting_keys::kUseHexCode, useHexCode) && encode;
}

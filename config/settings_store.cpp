#include "config/settings_store.h"

#include "config/settings_names.h"
#include "platform/win32.h"
#include "scene/scene_settings.h"
#include "scene/scene_state.h"

#include <cstdint>

namespace {

// The range a stored value must lie in to be taken; anything else counts as absent.
struct Range {
    int32_t low;
    int32_t high;
};
constexpr Range anyValue = {INT32_MIN, INT32_MAX};
constexpr Range countRange = {minimumSetting, maximumCount};
constexpr Range densityRange = {minimumSetting, maximumDensity};

// Queries one value into the 4-byte buffer. The buffer is cleared first, so a value shorter than
// 4 bytes reads as its bytes followed by zeros; the type is not examined.
void queryInto(HKEY key, const char* name, BYTE (&buffer)[4], int32_t& field, Range range) {
    DWORD type = 0;
    DWORD size = sizeof buffer;
    buffer[0] = buffer[1] = buffer[2] = buffer[3] = 0;
    // Data longer than 4 bytes fails here with ERROR_MORE_DATA, so the field keeps what it had, as
    // it does for a missing value.
    if (RegQueryValueExA(key, name, nullptr, &type, buffer, &size) != ERROR_SUCCESS) {
        return;
    }
    // Put together low byte first, whatever the host's byte order: C8 00 00 00 reads as 200 and FF
    // FF FF FF as -1.
    const auto bits = static_cast<uint32_t>(buffer[0]) | static_cast<uint32_t>(buffer[1]) << 8 |
                      static_cast<uint32_t>(buffer[2]) << 16 |
                      static_cast<uint32_t>(buffer[3]) << 24;
    const auto value = static_cast<int32_t>(bits);
    if (value >= range.low && value <= range.high) {
        field = value;
    }
}

bool store(HKEY key, const char* name, int32_t field) {
    const auto bits = static_cast<uint32_t>(field);
    const BYTE data[4] = {static_cast<BYTE>(bits), static_cast<BYTE>(bits >> 8),
                          static_cast<BYTE>(bits >> 16), static_cast<BYTE>(bits >> 24)};
    return RegSetValueExA(key, name, 0, REG_DWORD, data, sizeof data) == ERROR_SUCCESS;
}

} // namespace

void loadSettings() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, settingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return;
    }
    BYTE buffer[4];
    queryInto(key, viewModeValue, buffer, sceneState.sceneSettings.viewMode, anyValue);
    queryInto(key, numZephylsValue, buffer, sceneState.sceneSettings.numZephyls, countRange);
    queryInto(key, numChasersValue, buffer, sceneState.sceneSettings.numChasers, countRange);
    queryInto(key, densityValue, buffer, sceneState.sceneSettings.density, densityRange);
    RegCloseKey(key);
}

bool saveSettings() {
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, settingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, &key, &disposition) != ERROR_SUCCESS) {
        return false;
    }
    // Every write is made, whatever the one before it gave; the close's result tells whether they
    // reached the store.
    bool stored = store(key, numZephylsValue, sceneState.sceneSettings.numZephyls);
    stored = store(key, viewModeValue, sceneState.sceneSettings.viewMode) && stored;
    stored = store(key, numChasersValue, sceneState.sceneSettings.numChasers) && stored;
    stored = store(key, densityValue, sceneState.sceneSettings.density) && stored;
    return RegCloseKey(key) == ERROR_SUCCESS && stored;
}

bool frameRateRequested() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, settingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    BYTE buffer[4];
    // Stays 0 when the value is absent, which then counts as not requested.
    int32_t shown = 0;
    queryInto(key, showFrameRateValue, buffer, shown, anyValue);
    RegCloseKey(key);
    return shown != 0;
}

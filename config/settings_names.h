// Where the four settings are stored: the key under HKEY_CURRENT_USER and the names of its
// REG_DWORD values. The settings store reads and writes them there, and the XScreenSaver hack
// replaces them for one run; neither spells them anywhere else.
#pragma once

constexpr const char* settingsKey = "Software\\Nimbrel\\ScreenSavers\\Zephyls";

constexpr const char* viewModeValue = "VIEW_MODE";
constexpr const char* numZephylsValue = "NUM_ZEPHYLS";
constexpr const char* numChasersValue = "NUM_CHASERS";
constexpr const char* densityValue = "DENSITY";

// Not a setting: the XScreenSaver hack's -fps replaces it with 1 for its run. Nothing stores it.
constexpr const char* showFrameRateValue = "SHOW_FPS";

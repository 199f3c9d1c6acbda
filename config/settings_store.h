// Loading and saving the settings under their key of HKEY_CURRENT_USER (config/settings_names.h).
#pragma once

void loadSettings();
void saveSettings();

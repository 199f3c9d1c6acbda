// Loading and saving the settings under HKEY_CURRENT_USER\Software\Nimbrel\ScreenSavers\Zephyls.
#pragma once

void loadSettings();
void saveSettings();

// Loading and saving the settings under their key of HKEY_CURRENT_USER (config/settings_names.h).
#pragma once

void loadSettings();
// Writes all four values, which land together or not at all; true when they were stored. The saver
// and the dialog go on as Win32 programs do after a failed write, and ignore the result.
bool saveSettings();
// True when the value showFrameRateValue under the key is a non-zero number: the hack's -fps.
bool frameRateRequested();

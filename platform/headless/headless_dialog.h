// The headless backend's dialog hooks: a model with no view. headless_backend.cpp puts them in
// its Backend struct.
#pragma once

#include "platform/core/backend.h"

namespace headless {

// A fixed-pitch font of 6 x 13 pixels a character, which gives Windows' usual base units.
bool measureDialogText(const char* text, int* width, int* height);
// No theme: the system colours stay Windows' defaults.
bool themeColors(core::ThemeColors* colors);
core::NativeId createDialogView(const core::DialogModel& d);
void showDialogView(core::NativeId view);
void destroyDialogView(core::NativeId view);
void updateDialogControl(core::NativeId view, const core::DialogControl& c);
void focusDialogControl(core::NativeId view, int index);
void waitDialogEvents(core::NativeId view, int timeoutMs, int wakeFd);

} // namespace headless

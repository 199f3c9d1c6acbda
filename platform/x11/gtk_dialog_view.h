// The X11 backend's dialog hooks: GTK 3 views of the core's dialogs (gtk_dialog_view.cpp).
#pragma once

#include "platform/core/backend.h"

namespace x11 {

bool measureDialogText(const char* text, int* width, int* height);
bool themeColors(core::ThemeColors* colors);
core::NativeId createDialogView(const core::DialogModel& d);
void showDialogView(core::NativeId view);
void destroyDialogView(core::NativeId view);
void updateDialogControl(core::NativeId view, const core::DialogControl& c);
void focusDialogControl(core::NativeId view, int index);
void waitDialogEvents(core::NativeId view, int timeoutMs, int wakeFd);
// Whether a dialog view exists: only then does the backend's wait run GLib's main context.
bool dialogViewsOpen();

} // namespace x11

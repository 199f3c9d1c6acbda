// Dialog views in GTK 3, for the backends whose sessions have GTK: the X11 backend (GDK on X) and
// the Wayland backend (GDK on Wayland). A backend names GDK's backend and its own needs once with
// setup(), puts the view hooks below in its Backend table (waitDialogEvents made with its own
// wait), and waits through waitWithDialogs(), which runs GTK's sources while views are open.
// GTK itself is in a module loaded by the first call that needs it (gtk_dialog_view.cpp).
#pragma once

#include "platform/core/backend.h"

namespace gtkview {

struct Setup {
    const char* gdkBackend = nullptr; // the only GDK backend allowed ("x11", "wayland")
    // Runs once GTK is up (the X11 backend puts its error handler back in front of GTK's).
    void (*afterInit)() = nullptr;
    // The native id of a new view where GDK's windows have none of their own (not on X11).
    core::NativeId (*newId)() = nullptr;
};
// Before the first view; a later call before GTK is up replaces it.
void setup(const Setup& s);

bool measureDialogText(const char* text, int* width, int* height);
bool themeColors(core::ThemeColors* colors);
core::NativeId createDialogView(const core::DialogModel& d);
void showDialogView(core::NativeId view);
void destroyDialogView(core::NativeId view);
void updateDialogControl(core::NativeId view, const core::DialogControl& c);
void focusDialogControl(core::NativeId view, int index);
// What a view's editor changed during the wait, reported once the wait is over.
void afterDialogWait(core::NativeId view);
// The waitDialogEvents hook of a backend whose own wait is `Wait`.
template <void (*Wait)(int timeoutMs, int wakeFd)>
void waitDialogEvents(core::NativeId view, int timeoutMs, int wakeFd) {
    Wait(timeoutMs, wakeFd);
    afterDialogWait(view);
}
// Whether a dialog view exists: only then does a backend's wait run GLib's main context.
bool dialogViewsOpen();

// Blocks until one of the descriptors (-1: none) is readable or the timeout (-1: none) passes,
// in GLib's default main context while a view is open, so GTK's sources run in the same wait and
// one that ran ends it; in plain poll otherwise (that wait allocates nothing).
void waitWithDialogs(int displayFd, int timeoutMs, int wakeFd);

} // namespace gtkview

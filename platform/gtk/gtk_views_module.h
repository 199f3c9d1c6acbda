// What passes between zephyls_gtk, linked into the executable, and the module of GTK's dialog
// views (gtk_views.cpp), which it loads when the first view is wanted: a saver that shows no
// dialog never maps GTK and its libraries. The module reaches the core only through CoreCalls,
// and the loader calls the views only through ViewCalls.
#pragma once

#include "platform/gtk/gtk_dialog_view.h"

namespace gtkview {

// The file name of the module, in the layer's modules folder (core::openLayerModule).
constexpr const char* moduleFile = "zephyls-gtk.so";
// Its one exported function: zephyls_gtk_views(const CoreCalls*, const Setup*), which keeps both
// pointers (the loader's setup may still change before GTK is up) and returns the views' calls.
constexpr const char* moduleEntry = "zephyls_gtk_views";

struct CoreCalls {
    uint64_t (*monotonicMs)();
    void (*dialogClicked)(core::NativeId view, int index, bool second);
    void (*dialogFocused)(core::NativeId view, int index);
    void (*dialogInserted)(core::NativeId view, int index, const char* text, bool typed);
    void (*dialogSelected)(core::NativeId view, int index, int start, int end);
    void (*dialogTextReplaced)(core::NativeId view, int index, const char* text, int caret);
    void (*dialogKey)(core::NativeId view, int index, int vk, bool shift);
    void (*dialogArrow)(core::NativeId view, int index, bool up);
    void (*dialogCloseBox)(core::NativeId view);
};

// The functions of gtk_dialog_view.h that need GTK, and the wait that runs GLib's main context,
// false when another thread runs it (the caller then waits without it).
struct ViewCalls {
    bool (*measureDialogText)(const char* text, int* width, int* height);
    bool (*themeColors)(core::ThemeColors* colors);
    core::NativeId (*createDialogView)(const core::DialogModel& d);
    void (*showDialogView)(core::NativeId view);
    void (*destroyDialogView)(core::NativeId view);
    void (*updateDialogControl)(core::NativeId view, const core::DialogControl& c);
    void (*focusDialogControl)(core::NativeId view, int index);
    void (*afterDialogWait)(core::NativeId view);
    bool (*dialogViewsOpen)();
    bool (*waitInMainContext)(int displayFd, int timeoutMs, int wakeFd);
};

using ModuleEntry = const ViewCalls* (*)(const CoreCalls* core, const Setup* setup);

} // namespace gtkview

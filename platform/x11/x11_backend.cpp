// The X11 backend's instance of the core's Backend struct; the hooks live in x11_window.cpp,
// x11_events.cpp and x11_gl.cpp, the dialogs' in GTK's views (platform/gtk/). Glyphs come from
// fontconfig's fonts through Pango (platform/pango), the fonts GTK draws the dialogs with.
#include "platform/x11/x11_backend.h"

#include "platform/gtk/gtk_dialog_view.h"
#include "platform/pango/pango_glyphs.h"
#include "platform/x11/x11_internal.h"

const core::Backend& x11Backend() {
    static const core::Backend backend{
        .name = "x11",
        .displayName = "X",
        .open = x11::open,
        .createWindow = x11::createWindow,
        .destroyWindow = x11::destroyWindow,
        .showWindow = x11::showWindow,
        .setTitle = x11::setTitle,
        .moveWindow = x11::moveWindow,
        .windowExists = x11::windowExists,
        .clientSize = x11::clientSize,
        .findTopLevel = x11::findTopLevel,
        .setForeground = x11::setForeground,
        .foreground = x11::foreground,
        .screenRect = x11::screenRect,
        .cursorPos = x11::cursorPos,
        .setCursorHidden = x11::setCursorHidden,
        .nowMs = core::monotonicMs,
        .waitEvents = x11::waitEvents,
        .sleep = core::sleepMs,
        .pixelFormats = x11::pixelFormats,
        .createContext = x11::createContext,
        .makeCurrent = x11::makeCurrent,
        .deleteContext = x11::deleteContext,
        .swapBuffers = x11::swapBuffers,
        .rasterizeGlyphs = pango_glyphs::rasterize,
        .measureDialogText = gtkview::measureDialogText,
        .themeColors = gtkview::themeColors,
        .createDialogView = gtkview::createDialogView,
        .showDialogView = gtkview::showDialogView,
        .destroyDialogView = gtkview::destroyDialogView,
        .updateDialogControl = gtkview::updateDialogControl,
        .focusDialogControl = gtkview::focusDialogControl,
        .waitDialogEvents = gtkview::waitDialogEvents<x11::waitEvents>,
    };
    return backend;
}

void x11CloseDisplay() {
    x11::closeDisplay();
}

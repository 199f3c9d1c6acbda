// The Wayland backend's instance of the core's Backend struct; the hooks live in
// wayland_display.cpp, wayland_window.cpp, wayland_input.cpp and wayland_egl.cpp, the dialogs'
// in GTK's views (platform/gtk/) on GDK's own Wayland connection. Glyphs come from fontconfig's
// fonts through Pango (platform/pango), as on X11.
#include "platform/wayland/wayland_backend.h"

#include "platform/gtk/gtk_dialog_view.h"
#include "platform/pango/pango_glyphs.h"
#include "platform/wayland/wayland_internal.h"

const core::Backend& waylandBackend() {
    static const core::Backend backend{
        .name = "wayland",
        .displayName = "Wayland",
        .open = wl::open,
        .createWindow = wl::createWindow,
        .destroyWindow = wl::destroyWindow,
        .showWindow = wl::showWindow,
        .setTitle = wl::setTitle,
        .moveWindow = wl::moveWindow,
        .windowExists = wl::windowExists,
        .clientSize = wl::clientSize,
        .findTopLevel = wl::findTopLevel,
        .setForeground = wl::setForeground,
        .foreground = wl::foreground,
        .screenRect = wl::screenRect,
        .cursorPos = wl::cursorPos,
        .setCursorHidden = wl::setCursorHidden,
        .nowMs = core::monotonicMs,
        .waitEvents = wl::waitEvents,
        .sleep = core::sleepMs,
        .pixelFormats = wl::pixelFormats,
        .createContext = wl::createContext,
        .makeCurrent = wl::makeCurrent,
        .deleteContext = wl::deleteContext,
        .swapBuffers = wl::swapBuffers,
        .rasterizeGlyphs = pango_glyphs::rasterize,
        .measureDialogText = gtkview::measureDialogText,
        .themeColors = gtkview::themeColors,
        .createDialogView = gtkview::createDialogView,
        .showDialogView = gtkview::showDialogView,
        .destroyDialogView = gtkview::destroyDialogView,
        .updateDialogControl = gtkview::updateDialogControl,
        .focusDialogControl = gtkview::focusDialogControl,
        .waitDialogEvents = gtkview::waitDialogEvents<wl::waitEvents>,
    };
    return backend;
}

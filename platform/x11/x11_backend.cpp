// The X11 backend's instance of the core's Backend struct; the hooks live in x11_window.cpp,
// x11_events.cpp and x11_glx.cpp.
#include "platform/x11/x11_backend.h"

#include "platform/x11/x11_internal.h"

const core::Backend& x11Backend() {
    static const core::Backend backend{
        .name = "x11",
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
        .nowMs = x11::nowMs,
        .waitEvents = x11::waitEvents,
        .sleep = x11::sleep,
        .pixelFormats = x11::pixelFormats,
        .createContext = x11::createContext,
        .makeCurrent = x11::makeCurrent,
        .deleteContext = x11::deleteContext,
        .swapBuffers = x11::swapBuffers,
        // Until the GTK view of dialogs is linked in, the core finds no dialog view and
        // DialogBoxParamA fails as Win32 does when a dialog cannot be made.
        .createDialogView = nullptr,
        .showDialogView = nullptr,
        .destroyDialogView = nullptr,
        .updateDialogControl = nullptr,
        .focusDialogControl = nullptr,
        .waitDialogEvents = nullptr,
    };
    return backend;
}

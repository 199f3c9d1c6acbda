// Event translation and waiting of the X11 backend.
//
// Implements: key and button presses and releases, motion, focus changes, size changes, exposure
// and destruction from outside, each reported to the core as what happened (the core makes the
// messages and decides the activation); and a wait that blocks on the X connection, the core's
// wake pipe and a timeout (gtkview::waitWithDialogs, which runs GTK's sources too while a dialog
// view is up). Lacks: the wheel and double clicks; the layer's users need neither.
#include "platform/gtk/gtk_dialog_view.h"
#include "platform/keys/keysym_keys.h"
#include "platform/x11/x11_internal.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <algorithm>
#include <vector>

namespace x11 {
namespace {

unsigned modifiersOf(unsigned state) {
    unsigned modifiers = 0;
    modifiers |= (state & ShiftMask) != 0 ? core::modShift : 0;
    modifiers |= (state & ControlMask) != 0 ? core::modControl : 0;
    modifiers |= (state & Mod1Mask) != 0 ? core::modAlt : 0;
    return modifiers;
}

core::PointerFact pointerAt(int x, int y, unsigned state) {
    unsigned held = 0;
    held |= (state & Button1Mask) != 0 ? core::heldLeft : 0;
    held |= (state & Button2Mask) != 0 ? core::heldMiddle : 0;
    held |= (state & Button3Mask) != 0 ? core::heldRight : 0;
    return core::PointerFact{x, y, held, modifiersOf(state)};
}

HWND hwndOf(Window w) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(w));
}

bool isLayerWindow(Window w) {
    return state().windows.count(w) != 0;
}

// The key's symbol, regardless of Shift, so that Shift+1 is still the key '1' as in Win32. NOTE:
// the X protocol's keyboard encoding gives a key whose second symbol is a keypad one (the
// keypad's digits and decimal point) that symbol while Num Lock is on and Shift is not.
KeySym keySymOf(const XKeyEvent& event) {
    XKeyEvent copy = event;
    const KeySym second = XLookupKeysym(&copy, 1);
    if (IsKeypadKey(second) && (event.state & ShiftMask) == 0 &&
        (event.state & XkbKeysymToModifiers(event.display, XK_Num_Lock)) != 0) {
        return second;
    }
    return XLookupKeysym(&copy, 0);
}

void translateKey(const XKeyEvent& event) {
    core::KeyFact key;
    key.virtualKey = keys::virtualKeyOfKeysym(static_cast<uint32_t>(keySymOf(event)));
    // NOTE: X key codes are the evdev codes plus 8; the scan code is the evdev code.
    key.scanCode = event.keycode - 8;
    key.pressed = event.type == KeyPress;
    key.modifiers = modifiersOf(event.state);
    core::keyEvent(hwndOf(event.window), key);
}

void translateButton(const XButtonEvent& event) {
    core::MouseButton button = core::MouseButton::Left;
    switch (event.button) {
    case Button1:
        button = core::MouseButton::Left;
        break;
    case Button2:
        button = core::MouseButton::Middle;
        break;
    case Button3:
        button = core::MouseButton::Right;
        break;
    default:
        return; // the wheel and extra buttons
    }
    core::buttonEvent(hwndOf(event.window), button, event.type == ButtonPress,
                      pointerAt(event.x, event.y, event.state));
}

void translateConfigure(const XConfigureEvent& event) {
    State& s = state();
    if (s.foreignParents.count(event.window) != 0) {
        core::foreignWindowResized(static_cast<core::NativeId>(event.window), event.width,
                                   event.height);
        return;
    }
    auto it = s.windows.find(event.window);
    if (it == s.windows.end()) {
        return;
    }
    if (it->second.width != event.width || it->second.height != event.height) {
        it->second.width = event.width;
        it->second.height = event.height;
        glWindowResized(event.window, event.width, event.height);
        core::windowResized(hwndOf(event.window), event.width, event.height);
    }
}

bool ignoredFocusChange(const XFocusChangeEvent& event) {
    return event.mode == NotifyGrab || event.mode == NotifyUngrab ||
           event.detail == NotifyInferior || event.detail == NotifyPointer;
}

// A layer window or a foreign parent was destroyed. The server took every window inside it too;
// the backend forgets them, and the core, told of the window, finds what else went with it.
void translateDestroy(Window w) {
    State& s = state();
    if (!isLayerWindow(w) && s.foreignParents.count(w) == 0) {
        return;
    }
    forgetTree(w);
    core::nativeWindowGone(static_cast<core::NativeId>(w));
}

// Tells the core which layer windows became viewable or unviewable. NOTE: X reports no event to a
// window when an ancestor is unmapped, so after any map change in the batch (of a layer window, a
// foreign parent or one of its ancestors, whose structure events the backend follows) every layer
// window's map state is asked for: IsViewable means it and all its ancestors are mapped.
void reportViewability(Display* d) {
    State& s = state();
    std::vector<std::pair<Window, bool>> changed;
    for (auto& [w, info] : s.windows) {
        XWindowAttributes attributes;
        ErrorTrap trap;
        const bool viewable =
            XGetWindowAttributes(d, w, &attributes) != 0 && attributes.map_state == IsViewable;
        if (!trap.failed() && viewable != info.viewable) {
            info.viewable = viewable;
            changed.emplace_back(w, viewable);
        }
    }
    for (auto [w, viewable] : changed) {
        core::windowViewable(hwndOf(w), viewable);
    }
}

// Hands every event that Xlib has read or can read without blocking to the core.
void drainEvents(Display* d) {
    State& s = state();
    bool mapChanged = false;
    bool reparented = false;
    while (!s.dead && XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        switch (event.type) {
        case KeyPress:
        case KeyRelease:
            if (isLayerWindow(event.xkey.window)) {
                translateKey(event.xkey);
            }
            break;
        case ButtonPress:
        case ButtonRelease:
            if (isLayerWindow(event.xbutton.window)) {
                translateButton(event.xbutton);
            }
            break;
        case MotionNotify:
            if (isLayerWindow(event.xmotion.window)) {
                core::pointerMoved(
                    hwndOf(event.xmotion.window),
                    pointerAt(event.xmotion.x, event.xmotion.y, event.xmotion.state));
            }
            break;
        case FocusIn:
        case FocusOut:
            if (isLayerWindow(event.xfocus.window) && !ignoredFocusChange(event.xfocus)) {
                core::focusChanged(hwndOf(event.xfocus.window), event.type == FocusIn);
            }
            break;
        case ConfigureNotify:
            translateConfigure(event.xconfigure);
            break;
        case Expose:
            if (event.xexpose.count == 0 && isLayerWindow(event.xexpose.window)) {
                core::windowExposed(hwndOf(event.xexpose.window));
            }
            break;
        case DestroyNotify:
            translateDestroy(event.xdestroywindow.window);
            break;
        case MapNotify:
        case UnmapNotify:
            mapChanged = true;
            break;
        case ReparentNotify:
            reparented = true;
            mapChanged = true;
            break;
        case VisibilityNotify:
            // Sent only to a viewable window; its own children never count as covering it.
            if (isLayerWindow(event.xvisibility.window)) {
                core::windowObscured(hwndOf(event.xvisibility.window),
                                     event.xvisibility.state == VisibilityFullyObscured);
            }
            break;
        default:
            break;
        }
    }
    if (reparented && !s.dead) {
        watchForeignAncestors(d);
    }
    if (mapChanged && !s.dead) {
        reportViewability(d);
    }
}

// A wait longer than any frame's timer: the program has stopped drawing.
constexpr int longWaitMs = 100;

} // namespace

void waitEvents(int timeoutMs, int wakeFd) {
    State& s = state();
    if (s.dead) {
        // The connection broke during an earlier call: the loss is news to hand on, not a wait.
        reportLossIfDead();
        return;
    }
    Display* d = s.display;
    if (d == nullptr) {
        gtkview::waitWithDialogs(-1, timeoutMs, wakeFd);
        return;
    }
    // The last frame swapped reaches its window before the loop sleeps for long; a loop that
    // draws on a timer shows it at its next swap (x11_gl.cpp).
    if (timeoutMs < 0 || timeoutMs > longWaitMs) {
        finishPendingFrame();
    }
    if (XPending(d) == 0 && !s.dead) {
        gtkview::waitWithDialogs(ConnectionNumber(d), timeoutMs, wakeFd);
    }
    if (!s.dead) {
        drainEvents(d);
    }
    reportLossIfDead();
}

} // namespace x11

// Event translation and waiting of the X11 backend.
//
// Implements: key and button presses and releases, motion, focus changes, size changes, exposure
// and destruction from outside, each reported to the core as what happened (the core makes the
// messages and decides the activation); and a wait that blocks on the X connection, the core's
// wake pipe and a timeout: in poll, or in GLib's default main context while a dialog view is up,
// so that GTK's sources run in the same wait. Lacks: the wheel and double clicks; the layer's users
// need neither.
#include "platform/x11/gtk_dialog_view.h"
#include "platform/x11/x11_internal.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <glib.h>

#include <poll.h>

#include <algorithm>
#include <vector>

namespace x11 {
namespace {

// Win32 virtual-key codes that program code does not name, so win32.h does not declare them.
constexpr WPARAM vkNone = 0xFF;
constexpr WPARAM vkPause = 0x13;
constexpr WPARAM vkCapital = 0x14;
constexpr WPARAM vkPrior = 0x21;
constexpr WPARAM vkNext = 0x22;
constexpr WPARAM vkEnd = 0x23;
constexpr WPARAM vkHome = 0x24;
constexpr WPARAM vkSnapshot = 0x2C;
constexpr WPARAM vkInsert = 0x2D;
constexpr WPARAM vkLWin = 0x5B;
constexpr WPARAM vkRWin = 0x5C;
constexpr WPARAM vkApps = 0x5D;
constexpr WPARAM vkNumpad0 = 0x60;
constexpr WPARAM vkMultiply = 0x6A;
constexpr WPARAM vkAdd = 0x6B;
constexpr WPARAM vkSubtract = 0x6D;
constexpr WPARAM vkDecimal = 0x6E;
constexpr WPARAM vkDivide = 0x6F;
constexpr WPARAM vkNumLock = 0x90;
constexpr WPARAM vkScroll = 0x91;
constexpr int functionKeys = 24;

struct SymbolKey {
    KeySym sym;
    WPARAM vk;
};

constexpr SymbolKey symbolKeys[] = {
    {XK_Return, VK_RETURN},
    {XK_KP_Enter, VK_RETURN},
    {XK_Escape, VK_ESCAPE},
    {XK_Tab, VK_TAB},
    {XK_ISO_Left_Tab, VK_TAB},
    {XK_space, VK_SPACE},
    {XK_BackSpace, VK_BACK},
    {XK_Delete, VK_DELETE},
    {XK_KP_Delete, VK_DELETE},
    {XK_Left, VK_LEFT},
    {XK_Up, VK_UP},
    {XK_Right, VK_RIGHT},
    {XK_Down, VK_DOWN},
    {XK_KP_Left, VK_LEFT},
    {XK_KP_Up, VK_UP},
    {XK_KP_Right, VK_RIGHT},
    {XK_KP_Down, VK_DOWN},
    {XK_Shift_L, VK_SHIFT},
    {XK_Shift_R, VK_SHIFT},
    {XK_Control_L, VK_CONTROL},
    {XK_Control_R, VK_CONTROL},
    {XK_Alt_L, VK_MENU},
    {XK_Alt_R, VK_MENU},
    {XK_Meta_L, VK_MENU},
    {XK_Meta_R, VK_MENU},
    {XK_Super_L, vkLWin},
    {XK_Super_R, vkRWin},
    {XK_Menu, vkApps},
    {XK_Pause, vkPause},
    {XK_Caps_Lock, vkCapital},
    {XK_Prior, vkPrior},
    {XK_Next, vkNext},
    {XK_End, vkEnd},
    {XK_Home, vkHome},
    {XK_Print, vkSnapshot},
    {XK_Insert, vkInsert},
    {XK_KP_Multiply, vkMultiply},
    {XK_KP_Add, vkAdd},
    {XK_KP_Subtract, vkSubtract},
    {XK_KP_Decimal, vkDecimal},
    {XK_KP_Divide, vkDivide},
    {XK_Num_Lock, vkNumLock},
    {XK_Scroll_Lock, vkScroll},
    {XK_semicolon, 0xBA},
    {XK_equal, 0xBB},
    {XK_comma, 0xBC},
    {XK_minus, 0xBD},
    {XK_period, 0xBE},
    {XK_slash, 0xBF},
    {XK_grave, 0xC0},
    {XK_bracketleft, 0xDB},
    {XK_backslash, 0xDC},
    {XK_bracketright, 0xDD},
    {XK_apostrophe, 0xDE},
};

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
    key.virtualKey = static_cast<UINT>(virtualKey(keySymOf(event)));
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

// Blocks in poll until the X connection or the wake pipe is readable or the timeout passes; the
// wait of the saver modes, where no dialog runs, allocates nothing.
void block(int xFd, int timeoutMs, int wakeFd) {
    pollfd fds[2];
    nfds_t n = 0;
    for (const int fd : {xFd, wakeFd}) {
        if (fd >= 0) {
            fds[n++] = pollfd{fd, POLLIN, 0};
        }
    }
    if (n == 0 && timeoutMs < 0) {
        return;
    }
    // A signal ends the wait early; its handler has written to the wake pipe.
    poll(fds, n, timeoutMs);
}

// The same wait while a dialog view is up: GLib's default main context runs in it, so GTK's
// sources are dispatched, and one that ran ends the wait too (it may have given the core
// something to do). Our descriptors go into the context's own poll rather than into sources of
// their own, so nothing is created or destroyed per wait.
void blockInMainContext(int xFd, int timeoutMs, int wakeFd) {
    GMainContext* context = g_main_context_default();
    if (!g_main_context_acquire(context)) {
        // Another thread runs the context: wait without it rather than return at once and spin.
        block(xFd, timeoutMs, wakeFd);
        return;
    }
    // Kept between waits: it grows only when GLib has more descriptors than ever before.
    static std::vector<GPollFD> fds(16);
    const uint64_t deadline =
        timeoutMs >= 0 ? core::monotonicMs() + static_cast<uint64_t>(timeoutMs) : 0;
    for (;;) {
        nfds_t ours = 0;
        for (const int fd : {xFd, wakeFd}) {
            if (fd >= 0) {
                fds[ours++] = GPollFD{fd, static_cast<gushort>(G_IO_IN | G_IO_HUP | G_IO_ERR), 0};
            }
        }
        gint priority = 0;
        g_main_context_prepare(context, &priority);
        gint glibTimeout = -1;
        gint theirs = 0;
        for (;;) {
            const gint room = static_cast<gint>(fds.size() - ours);
            theirs = g_main_context_query(context, priority, &glibTimeout, fds.data() + ours, room);
            if (theirs <= room) {
                break;
            }
            fds.resize(ours + static_cast<size_t>(theirs));
        }
        int wait = glibTimeout;
        if (timeoutMs >= 0) {
            const uint64_t now = core::monotonicMs();
            const int left = now >= deadline ? 0 : static_cast<int>(deadline - now);
            wait = wait < 0 ? left : std::min(wait, left);
        }
        g_poll(fds.data(), static_cast<guint>(ours) + static_cast<guint>(theirs), wait);
        bool ready = false;
        for (nfds_t i = 0; i < ours; ++i) {
            ready = ready || fds[i].revents != 0;
        }
        bool dispatched = false;
        if (g_main_context_check(context, priority, fds.data() + ours, theirs)) {
            g_main_context_dispatch(context);
            dispatched = true;
        }
        // An iteration with nothing to do for anyone was a wake-up of GLib's own.
        if (ready || dispatched || (timeoutMs >= 0 && core::monotonicMs() >= deadline) ||
            (ours == 0 && timeoutMs < 0)) {
            break;
        }
    }
    g_main_context_release(context);
}

// One wait of the backend, on the dialogs' main context only while one is up.
void wait(int xFd, int timeoutMs, int wakeFd) {
    if (dialogViewsOpen()) {
        blockInMainContext(xFd, timeoutMs, wakeFd);
    } else {
        block(xFd, timeoutMs, wakeFd);
    }
}

} // namespace

WPARAM virtualKey(KeySym sym) {
    if (sym >= XK_a && sym <= XK_z) {
        return 'A' + static_cast<WPARAM>(sym - XK_a);
    }
    if (sym >= XK_A && sym <= XK_Z) {
        return 'A' + static_cast<WPARAM>(sym - XK_A);
    }
    if (sym >= XK_0 && sym <= XK_9) {
        return '0' + static_cast<WPARAM>(sym - XK_0);
    }
    if (sym >= XK_KP_0 && sym <= XK_KP_9) {
        return vkNumpad0 + static_cast<WPARAM>(sym - XK_KP_0);
    }
    if (sym >= XK_F1 && sym < XK_F1 + functionKeys) {
        return VK_F1 + static_cast<WPARAM>(sym - XK_F1);
    }
    for (const SymbolKey& key : symbolKeys) {
        if (key.sym == sym) {
            return key.vk;
        }
    }
    // Every key still arrives as a key press, so that any key can end a saver.
    return vkNone;
}

void waitEvents(int timeoutMs, int wakeFd) {
    State& s = state();
    if (s.dead) {
        // The connection broke during an earlier call: the loss is news to hand on, not a wait.
        reportLossIfDead();
        return;
    }
    Display* d = s.display;
    if (d == nullptr) {
        wait(-1, timeoutMs, wakeFd);
        return;
    }
    if (XPending(d) == 0 && !s.dead) {
        wait(ConnectionNumber(d), timeoutMs, wakeFd);
    }
    if (!s.dead) {
        drainEvents(d);
    }
    reportLossIfDead();
}

} // namespace x11

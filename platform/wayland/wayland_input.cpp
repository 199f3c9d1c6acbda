// Input of the Wayland backend: the seat's keyboard and pointer, reported to the core as facts.
//
// Implements: the keymap the compositor sends, read from its file no further than the file's own
// size and the size stated, and compiled with xkbcommon; keys as virtual keys through
// the table shared with the X11 backend, the evdev code as the scan code, Shift, Control and Alt
// as the state held before the key; the keyboard focus per window (a focus that moves between
// two surfaces of one window is no change); pointer motion and the three buttons over the
// deepest layer window under the pointer; the pointer hidden over windows that hide it.
// Lacks: key repeat, the wheel and touch; the layer's users need none of them.
#include "platform/keys/keysym_keys.h"
#include "platform/wayland/wayland_internal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

namespace wl {
namespace {

constexpr uint32_t seatVersion = 5;
// The evdev codes of the three buttons (linux/input-event-codes.h).
constexpr uint32_t buttonLeft = 0x110;
constexpr uint32_t buttonRight = 0x111;
constexpr uint32_t buttonMiddle = 0x112;
// No keymap comes near this (a full one is about 60 KiB); a larger file is not read.
constexpr size_t largestKeymap = 16u << 20;

// NOTE: positions come from the compositor, surface-local and unbounded (outside the surface
// while a button is held), over outputs anywhere in the layout's 32 bits: the sums saturate.
int saturated(int64_t value) {
    return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

unsigned modifiers() {
    xkb_state* k = state().keyState;
    if (k == nullptr) {
        return 0;
    }
    auto active = [k](const char* name) {
        return xkb_state_mod_name_is_active(k, name, XKB_STATE_MODS_EFFECTIVE) > 0;
    };
    unsigned m = 0;
    m |= active(XKB_MOD_NAME_SHIFT) ? core::modShift : 0;
    m |= active(XKB_MOD_NAME_CTRL) ? core::modControl : 0;
    m |= active(XKB_MOD_NAME_ALT) ? core::modAlt : 0;
    return m;
}

// ---- Keyboard ----

// The keymap's text as the file holds it. The stated size is the compositor's word only: the
// file's own size bounds what is read (a mapping past its end would fault), and the text ends at
// its first NUL or at the end, whichever comes first.
std::string keymapText(int fd, uint32_t statedSize) {
    struct stat file {};
    if (fstat(fd, &file) != 0 || file.st_size <= 0) {
        return {};
    }
    const size_t length = std::min(
        {static_cast<size_t>(statedSize), static_cast<size_t>(file.st_size), largestKeymap});
    std::string text(length, '\0');
    size_t got = 0;
    while (got < length) {
        const ssize_t n = pread(fd, text.data() + got, length - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    if (const size_t nul = text.find('\0'); nul != std::string::npos) {
        text.resize(nul);
    }
    return text;
}

void keymap(void*, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    State& s = state();
    const std::string text =
        format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 ? keymapText(fd, size) : std::string();
    close(fd);
    if (text.empty()) {
        return;
    }
    if (s.xkb == nullptr) {
        s.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    }
    xkb_keymap* map = s.xkb != nullptr ? xkb_keymap_new_from_buffer(s.xkb, text.data(), text.size(),
                                                                    XKB_KEYMAP_FORMAT_TEXT_V1,
                                                                    XKB_KEYMAP_COMPILE_NO_FLAGS)
                                       : nullptr;
    if (map == nullptr) {
        return;
    }
    if (s.keyState != nullptr) {
        xkb_state_unref(s.keyState);
    }
    if (s.keymap != nullptr) {
        xkb_keymap_unref(s.keymap);
    }
    s.keymap = map;
    s.keyState = xkb_state_new(map);
}

void keyboardEnter(void*, wl_keyboard*, uint32_t, wl_surface* surface, wl_array*) {
    State& s = state();
    const core::NativeId window = windowOfSurface(surface);
    if (window == 0) {
        return;
    }
    if (s.pendingLeave == window) {
        // From one of the window's surfaces to another: no change of focus.
        s.pendingLeave = 0;
        s.keyboardFocus = window;
        return;
    }
    if (s.pendingLeave != 0) {
        core::focusChanged(hwndOf(s.pendingLeave), false);
        s.pendingLeave = 0;
    }
    s.keyboardFocus = window;
    core::focusChanged(hwndOf(window), true);
}

// NOTE: the surface is null when the client destroyed it before the event came.
void keyboardLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {
    State& s = state();
    if (s.keyboardFocus != 0) {
        s.pendingLeave = s.keyboardFocus;
        s.keyboardFocus = 0;
    }
}

// The key's symbol regardless of Shift, so that Shift+1 is still the key '1' as in Win32, as the
// X11 backend reads it; but a keypad key's symbol as the state makes it, Num Lock and all.
// NOTE: xkbcommon numbers keys as X does, the evdev code plus 8.
xkb_keysym_t keySymOf(uint32_t code) {
    State& s = state();
    if (s.keyState == nullptr) {
        return XKB_KEY_NoSymbol;
    }
    const xkb_keycode_t key = code + 8;
    const xkb_keysym_t shifted = xkb_state_key_get_one_sym(s.keyState, key);
    if (shifted >= XKB_KEY_KP_Space && shifted <= XKB_KEY_KP_Equal) {
        return shifted;
    }
    const xkb_keysym_t* syms = nullptr;
    const xkb_layout_index_t layout = xkb_state_key_get_layout(s.keyState, key);
    if (xkb_keymap_key_get_syms_by_level(s.keymap, key, layout, 0, &syms) == 1) {
        return syms[0];
    }
    return shifted;
}

void key(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t code, uint32_t keyState) {
    State& s = state();
    if (s.keyboardFocus == 0) {
        return;
    }
    core::KeyFact fact;
    fact.virtualKey = keys::virtualKeyOfKeysym(keySymOf(code));
    fact.scanCode = code;
    fact.pressed = keyState == WL_KEYBOARD_KEY_STATE_PRESSED;
    fact.modifiers = modifiers();
    core::keyEvent(hwndOf(s.keyboardFocus), fact);
}

void keyModifiers(void*, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                  uint32_t locked, uint32_t group) {
    if (xkb_state* k = state().keyState; k != nullptr) {
        xkb_state_update_mask(k, depressed, latched, locked, 0, 0, group);
    }
}

void repeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}

const wl_keyboard_listener keyboardListener = {keymap, keyboardEnter, keyboardLeave,
                                               key,    keyModifiers,  repeatInfo};

// ---- Pointer ----

core::PointerFact pointerFact(core::NativeId window) {
    State& s = state();
    const Rect r = layoutRect(window);
    return core::PointerFact{saturated(int64_t{s.pointerX} - r.x),
                             saturated(int64_t{s.pointerY} - r.y), s.buttons, modifiers()};
}

// Where the pointer is now, in the layout, from a position in one of our surfaces.
bool placePointer(wl_surface* surface, wl_fixed_t sx, wl_fixed_t sy) {
    State& s = state();
    for (const auto& [id, info] : s.windows) {
        for (const auto& part : info.surfaces) {
            if (part->surface == surface) {
                const POINT at = surfacePoint(*part, sx, sy);
                s.pointerX = at.x;
                s.pointerY = at.y;
                s.pointerWindow = windowAt(id, s.pointerX, s.pointerY);
                return true;
            }
        }
    }
    return false;
}

// The position at an entry is no movement: the cursor stays where it was (where the first entry
// found it), so only the motion after it counts.
void pointerEnter(void*, wl_pointer*, uint32_t serial, wl_surface* surface, wl_fixed_t sx,
                  wl_fixed_t sy) {
    State& s = state();
    const POINT before = cursorPos();
    if (!placePointer(surface, sx, sy)) {
        return;
    }
    s.pointerSerial = serial;
    s.pointerSurface = surface;
    s.cursorOffsetX = saturated(int64_t{before.x} - s.pointerX);
    s.cursorOffsetY = saturated(int64_t{before.y} - s.pointerY);
    s.cursorKnown = true;
    const WindowInfo* top = infoOf(topLevelOf(s.pointerWindow));
    if (top != nullptr && top->cursorHidden) {
        hidePointer();
    }
}

void pointerLeave(void*, wl_pointer*, uint32_t, wl_surface*) {
    state().pointerWindow = 0;
    state().pointerSurface = nullptr;
}

void motion(void*, wl_pointer*, uint32_t, wl_fixed_t sx, wl_fixed_t sy) {
    State& s = state();
    if (s.pointerSurface == nullptr) {
        return;
    }
    if (!placePointer(s.pointerSurface, sx, sy)) {
        return;
    }
    core::pointerMoved(hwndOf(s.pointerWindow), pointerFact(s.pointerWindow));
}

void button(void*, wl_pointer*, uint32_t, uint32_t, uint32_t code, uint32_t buttonState) {
    State& s = state();
    core::MouseButton which = core::MouseButton::Left;
    unsigned held = 0;
    switch (code) {
    case buttonLeft:
        which = core::MouseButton::Left;
        held = core::heldLeft;
        break;
    case buttonMiddle:
        which = core::MouseButton::Middle;
        held = core::heldMiddle;
        break;
    case buttonRight:
        which = core::MouseButton::Right;
        held = core::heldRight;
        break;
    default:
        return;
    }
    if (s.pointerWindow == 0) {
        return;
    }
    const bool pressed = buttonState == WL_POINTER_BUTTON_STATE_PRESSED;
    // The held buttons as before the change, as the core expects them.
    core::buttonEvent(hwndOf(s.pointerWindow), which, pressed, pointerFact(s.pointerWindow));
    s.buttons = pressed ? (s.buttons | held) : (s.buttons & ~held);
}

void axis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
void frame(void*, wl_pointer*) {}
void axisSource(void*, wl_pointer*, uint32_t) {}
void axisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void axisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}

const wl_pointer_listener pointerListener = {pointerEnter, pointerLeave, motion,     button,
                                             axis,         frame,        axisSource, axisStop,
                                             axisDiscrete, nullptr};

// ---- Seat ----

void capabilities(void*, wl_seat* seat, uint32_t caps) {
    State& s = state();
    const bool keyboard = (caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    const bool pointer = (caps & WL_SEAT_CAPABILITY_POINTER) != 0;
    if (keyboard && s.keyboard == nullptr) {
        s.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(s.keyboard, &keyboardListener, nullptr);
    } else if (!keyboard && s.keyboard != nullptr) {
        // release is a request of version 3; an older seat's keyboard is only forgotten.
        if (wl_keyboard_get_version(s.keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
            wl_keyboard_release(s.keyboard);
        } else {
            wl_keyboard_destroy(s.keyboard);
        }
        s.keyboard = nullptr;
    }
    if (pointer && s.pointer == nullptr) {
        s.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(s.pointer, &pointerListener, nullptr);
    } else if (!pointer && s.pointer != nullptr) {
        if (wl_pointer_get_version(s.pointer) >= WL_POINTER_RELEASE_SINCE_VERSION) {
            wl_pointer_release(s.pointer);
        } else {
            wl_pointer_destroy(s.pointer);
        }
        s.pointer = nullptr;
        s.pointerWindow = 0;
    }
}

void seatName(void*, wl_seat*, const char*) {}

const wl_seat_listener seatListener = {capabilities, seatName};

// The compositor has sent all it had before the sync: a leave still pending is final.
void focusSynced(void*, wl_callback* callback, uint32_t) {
    State& s = state();
    wl_callback_destroy(callback);
    s.focusSync = nullptr;
    if (s.pendingLeave != 0) {
        const core::NativeId left = s.pendingLeave;
        s.pendingLeave = 0;
        core::focusChanged(hwndOf(left), false);
    }
}

const wl_callback_listener focusSyncListener = {focusSynced};

} // namespace

void bindSeat(wl_registry* registry, uint32_t name, uint32_t version) {
    State& s = state();
    s.seat = static_cast<wl_seat*>(
        wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, seatVersion)));
    wl_seat_add_listener(s.seat, &seatListener, nullptr);
}

POINT cursorPos() {
    State& s = state();
    if (!s.cursorKnown) {
        // Before the pointer first enters a surface of ours, the cursor is at the layout's centre.
        const RECT screen = screenRect();
        return POINT{static_cast<LONG>((int64_t{screen.left} + screen.right) / 2),
                     static_cast<LONG>((int64_t{screen.top} + screen.bottom) / 2)};
    }
    return POINT{saturated(int64_t{s.pointerX} + s.cursorOffsetX),
                 saturated(int64_t{s.pointerY} + s.cursorOffsetY)};
}

void hidePointer() {
    State& s = state();
    if (s.pointer != nullptr) {
        wl_pointer_set_cursor(s.pointer, s.pointerSerial, nullptr, 0, 0);
    }
}

void settleFocus() {
    State& s = state();
    if (s.pendingLeave == 0 || s.focusSync != nullptr) {
        return;
    }
    // An entry into another surface of the same window may follow in the compositor's next
    // message; the answer to a sync, which comes after it, tells. Nothing waits for the answer:
    // a compositor that stops answering leaves the focus as it was, and the loop goes on.
    s.focusSync = wl_display_sync(s.display);
    wl_callback_add_listener(s.focusSync, &focusSyncListener, nullptr);
    wl_display_flush(s.display);
}

} // namespace wl

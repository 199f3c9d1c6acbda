// Input from the backends made into Win32's messages: keys as WM_KEYDOWN or WM_SYSKEYDOWN and their
// releases with lParam packed as Win32 packs it, buttons and motion with their MK_* flags, and
// focus changes into the application's activation.
#include "platform/core/window_internal.h"

namespace core {
namespace {

// Win32's mouse-key flags of WM_MOUSEMOVE and the button messages.
constexpr WPARAM mkLButton = 0x0001;
constexpr WPARAM mkRButton = 0x0002;
constexpr WPARAM mkShift = 0x0004;
constexpr WPARAM mkControl = 0x0008;
constexpr WPARAM mkMButton = 0x0010;

// lParam of a key message: the repeat count in the low word, the scan code in bits 16 to 23, the
// context bit (Alt held) and, for a release, the previous-state and transition bits.
constexpr LPARAM keyRepeatOnce = 1;
constexpr LPARAM keyContextAlt = LPARAM{1} << 29;
constexpr LPARAM keyPreviousState = LPARAM{1} << 30;
constexpr LPARAM keyTransition = static_cast<LPARAM>(uint32_t{1} << 31);

constexpr UINT vkF10 = VK_F1 + 9;

struct Input {
    // The window the focus last left in the current batch, while no focus-in followed.
    HWND focusLeftFrom = nullptr;
};

Input& input() {
    static Input i;
    return i;
}

WPARAM mouseKeys(unsigned held, unsigned modifiers) {
    WPARAM keys = 0;
    keys |= (held & heldLeft) != 0 ? mkLButton : 0;
    keys |= (held & heldMiddle) != 0 ? mkMButton : 0;
    keys |= (held & heldRight) != 0 ? mkRButton : 0;
    keys |= (modifiers & modShift) != 0 ? mkShift : 0;
    keys |= (modifiers & modControl) != 0 ? mkControl : 0;
    return keys;
}

} // namespace

void keyEvent(HWND hwnd, const KeyFact& key) {
    // Win32 reports Alt itself, and every key pressed or released while it is held, as a system
    // key; and F10, the key that opens a window's menu, without the Alt bit.
    bool alt = (key.modifiers & modAlt) != 0 || (key.pressed && key.virtualKey == VK_MENU);
    bool system = alt || key.virtualKey == vkF10;
    LPARAM lParam = keyRepeatOnce | (static_cast<LPARAM>(key.scanCode & 0xFF) << 16);
    if (alt) {
        lParam |= keyContextAlt;
    }
    if (!key.pressed) {
        lParam |= keyPreviousState | keyTransition;
    }
    UINT message =
        key.pressed ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    postInput(hwnd, message, key.virtualKey, lParam);
}

void buttonEvent(HWND hwnd, MouseButton button, bool pressed, const PointerFact& at) {
    UINT message = 0;
    unsigned flag = 0;
    switch (button) {
    case MouseButton::Left:
        message = pressed ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        flag = heldLeft;
        break;
    case MouseButton::Middle:
        message = pressed ? WM_MBUTTONDOWN : WM_MBUTTONUP;
        flag = heldMiddle;
        break;
    case MouseButton::Right:
        message = pressed ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        flag = heldRight;
        break;
    }
    // The display reports the buttons held before the event; Win32 those held after it.
    unsigned held = pressed ? at.held | flag : at.held & ~flag;
    postInput(hwnd, message, mouseKeys(held, at.modifiers), MAKELPARAM(at.x, at.y));
}

void pointerMoved(HWND hwnd, const PointerFact& at) {
    postInput(hwnd, WM_MOUSEMOVE, mouseKeys(at.held, at.modifiers), MAKELPARAM(at.x, at.y));
}

// A focus-out followed by a focus-in of another layer window is a move inside the application; a
// focus-in of the window that lost the focus means the focus went elsewhere and came back.
void focusChanged(HWND hwnd, bool in) {
    Input& i = input();
    if (findWindow(hwnd) == nullptr) {
        return;
    }
    if (!in) {
        i.focusLeftFrom = hwnd;
        return;
    }
    if (i.focusLeftFrom == hwnd) {
        appActivation(false);
    }
    if (i.focusLeftFrom == nullptr || i.focusLeftFrom == hwnd) {
        appActivation(true);
    }
    i.focusLeftFrom = nullptr;
}

void endNativeBatch() {
    Input& i = input();
    if (i.focusLeftFrom == nullptr) {
        return;
    }
    i.focusLeftFrom = nullptr;
    // A focus-out that no focus-in followed: the focus is elsewhere unless the display says not.
    if (connectionIsLost()) {
        return;
    }
    HWND focus = hwndOfNative(backend().foreground());
    if (findWindow(focus) == nullptr) {
        appActivation(false);
    }
}

void resetInput() {
    input() = Input();
}

} // namespace core

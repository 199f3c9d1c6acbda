// The layer's behaviour suite on the X11 backend, under a private Xvfb. Input, activation and
// foreign windows are real X events and windows, made through a second connection of the test's
// own (keys and buttons are sent events; motion moves the real pointer); time is real. A lost
// connection is a killed server, and the next test starts a new one.
#include "tests/core/suite_backend.h"

#include <gtest/gtest.h>

#include "platform/core/core_testing.h"
#include "platform/x11/x11_backend.h"
#include "tests/support/x_server.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>

namespace {

testsupport::XServer& server() {
    static testsupport::XServer s;
    return s;
}

Window focusSink = 0;

// The test's connection has handled its requests, and the backend has read what the server sent
// it until then: a round trip on the backend's connection, which foreground() makes.
void settle() {
    XSync(server().connection(), False);
    x11Backend().foreground();
}

bool startServer() {
    if (!server().start(1280, 720)) {
        return false;
    }
    setenv("DISPLAY", server().displayName().c_str(), 1);
    Display* d = server().connection();
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    focusSink = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, CopyFromParent, InputOnly,
                              CopyFromParent, CWOverrideRedirect, &attributes);
    XMapWindow(d, focusSink);
    XSync(d, False);
    return true;
}

// The keypad's digits and its decimal point, which a keyboard gives with Num Lock on.
constexpr WPARAM vkNumpad0 = 0x60;
constexpr WPARAM vkDecimal = 0x6E;

bool needsNumLock(WPARAM vk) {
    return (vk >= vkNumpad0 && vk <= vkNumpad0 + 9) || vk == vkDecimal;
}

KeySym keySymOf(WPARAM vk) {
    if (vk >= 'A' && vk <= 'Z') {
        return XK_a + (vk - 'A');
    }
    if (vk >= '0' && vk <= '9') {
        return XK_0 + (vk - '0');
    }
    if (vk >= VK_F1 && vk < VK_F1 + 12) {
        return XK_F1 + (vk - VK_F1);
    }
    if (vk >= vkNumpad0 && vk <= vkNumpad0 + 9) {
        return XK_KP_0 + (vk - vkNumpad0);
    }
    switch (vk) {
    case VK_RETURN:
        return XK_Return;
    case VK_ESCAPE:
        return XK_Escape;
    case VK_TAB:
        return XK_Tab;
    case VK_SPACE:
        return XK_space;
    case VK_BACK:
        return XK_BackSpace;
    case VK_DELETE:
        return XK_Delete;
    case VK_LEFT:
        return XK_Left;
    case VK_UP:
        return XK_Up;
    case VK_RIGHT:
        return XK_Right;
    case VK_DOWN:
        return XK_Down;
    case VK_SHIFT:
        return XK_Shift_L;
    case VK_CONTROL:
        return XK_Control_L;
    case VK_MENU:
        return XK_Alt_L;
    case 0x6A:
        return XK_KP_Multiply;
    case 0x6B:
        return XK_KP_Add;
    case 0x6D:
        return XK_KP_Subtract;
    case vkDecimal:
        return XK_KP_Decimal;
    case 0x6F:
        return XK_KP_Divide;
    case 0xBA:
        return XK_semicolon;
    case 0xBB:
        return XK_equal;
    case 0xBC:
        return XK_comma;
    case 0xBD:
        return XK_minus;
    case 0xBE:
        return XK_period;
    case 0xBF:
        return XK_slash;
    default:
        return NoSymbol;
    }
}

void sendKey(HWND hwnd, WPARAM vk, bool down, bool alt) {
    Display* d = server().connection();
    XEvent event{};
    XKeyEvent& key = event.xkey;
    key.type = down ? KeyPress : KeyRelease;
    key.display = d;
    key.window = static_cast<Window>(reinterpret_cast<uintptr_t>(hwnd));
    key.root = DefaultRootWindow(d);
    key.time = CurrentTime;
    key.same_screen = True;
    key.state =
        (alt ? Mod1Mask : 0) | (needsNumLock(vk) ? XkbKeysymToModifiers(d, XK_Num_Lock) : 0);
    key.keycode = XKeysymToKeycode(d, keySymOf(vk));
    XSendEvent(d, key.window, False, down ? KeyPressMask : KeyReleaseMask, &event);
    settle();
}

} // namespace

namespace suite {

const Capabilities& capabilities() {
    static const Capabilities c{false, true, true};
    return c;
}

void reset() {
    if (server().connection() == nullptr) {
        // The last test lost its server: a new one, and the backend connects to it afresh.
        x11CloseDisplay();
        core::setBackend(nullptr);
        if (!startServer()) {
            std::fputs("x11 suite: cannot start Xvfb again\n", stderr);
            std::exit(1);
        }
    }
    core::setBackend(&x11Backend());
    core::resetWindowing();
}

void advance(uint32_t ms) {
    x11Backend().sleep(ms);
}

void injectKey(HWND hwnd, WPARAM vk, bool alt) {
    sendKey(hwnd, vk, true, alt);
}

void injectKeyUp(HWND hwnd, WPARAM vk, bool alt) {
    sendKey(hwnd, vk, false, alt);
}

void injectMotion(HWND hwnd, int x, int y) {
    // The real pointer moves, so GetCursorPos follows; the server reports the motion to the window
    // under it.
    XWarpPointer(server().connection(), None,
                 static_cast<Window>(reinterpret_cast<uintptr_t>(hwnd)), 0, 0, 0, 0, x, y);
    settle();
}

void injectButton(HWND hwnd, UINT message, int x, int y) {
    Display* d = server().connection();
    XEvent event{};
    XButtonEvent& button = event.xbutton;
    bool down = message == WM_LBUTTONDOWN || message == WM_MBUTTONDOWN || message == WM_RBUTTONDOWN;
    button.type = down ? ButtonPress : ButtonRelease;
    button.display = d;
    button.window = static_cast<Window>(reinterpret_cast<uintptr_t>(hwnd));
    button.root = DefaultRootWindow(d);
    button.x = x;
    button.y = y;
    button.same_screen = True;
    button.button = message == WM_LBUTTONDOWN || message == WM_LBUTTONUP   ? Button1
                    : message == WM_MBUTTONDOWN || message == WM_MBUTTONUP ? Button2
                                                                           : Button3;
    // As the server reports it: a button being released is still held.
    button.state = down ? 0 : Button1Mask << (button.button - Button1);
    XSendEvent(d, button.window, False, down ? ButtonPressMask : ButtonReleaseMask, &event);
    settle();
}

void injectActivation(HWND window, bool active) {
    Display* d = server().connection();
    Window target = active ? static_cast<Window>(reinterpret_cast<uintptr_t>(window)) : focusSink;
    XSetInputFocus(d, target, RevertToParent, CurrentTime);
    settle();
}

void injectConnectionLost() {
    server().kill();
}

HWND createForeignWindow(const char* className, const char* title, int width, int height) {
    Display* d = server().connection();
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 0, 0, 0);
    XClassHint hint;
    std::string name = "other";
    std::string cls = className;
    hint.res_name = name.data();
    hint.res_class = cls.data();
    XSetClassHint(d, w, &hint);
    XStoreName(d, w, title);
    XMapWindow(d, w);
    settle();
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(w));
}

void destroyForeignWindow(HWND hwnd) {
    XDestroyWindow(server().connection(), static_cast<Window>(reinterpret_cast<uintptr_t>(hwnd)));
    settle();
}

void resizeForeignWindow(HWND hwnd, int width, int height) {
    XResizeWindow(server().connection(), static_cast<Window>(reinterpret_cast<uintptr_t>(hwnd)),
                  static_cast<unsigned>(width), static_cast<unsigned>(height));
    settle();
}

// Without the frameStall capability no test calls it.
void stallFrames(bool) {}

// Without the outputs capability no test calls this.
bool addOutput() {
    return false;
}

} // namespace suite

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!startServer()) {
        std::puts("Xvfb is not available: the X11 run of the layer suite is skipped");
        return 77;
    }
    return RUN_ALL_TESTS();
}

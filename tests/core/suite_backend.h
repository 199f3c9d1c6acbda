// What the layer's behaviour suite needs from the backend it runs on. Each suite executable links
// one implementation: headless_suite_backend.cpp here; an X11 one can run the same test bodies
// under a private X server. Tests skip by capability, never by backend name.
#pragma once

#include "platform/win32.h"

#include <cstdint>

namespace suite {

struct Capabilities {
    bool virtualClock = false;   // advance() moves time without waiting
    bool injection = false;      // input, activation and a lost connection can be injected
    bool foreignWindows = false; // windows of "another process" can be made and destroyed
    bool frameStall = false;     // the display can stop taking frames, as outputs that are off
    bool outputs = false;        // outputs can be added, so that a window can span several
};

const Capabilities& capabilities();
// Before each test: the backend selected and the layer's windowing state at its start.
void reset();
void advance(uint32_t ms);
// A key pressed or released, with Alt held or not.
void injectKey(HWND hwnd, WPARAM vk, bool alt = false);
void injectKeyUp(HWND hwnd, WPARAM vk, bool alt = false);
void injectMotion(HWND hwnd, int x, int y);
void injectButton(HWND hwnd, UINT message, int x, int y);
// The input focus comes to `window` from another application, or leaves it for one.
void injectActivation(HWND window, bool active);
void injectConnectionLost();
HWND createForeignWindow(const char* className, const char* title, int width, int height);
void destroyForeignWindow(HWND hwnd);
void resizeForeignWindow(HWND hwnd, int width, int height);
// The display stops taking frames (every output off) or takes them again.
void stallFrames(bool stalled);
// Adds an output beside the others; false when none could be added. It may stay for the rest of
// the run, so a test that adds one comes last in its file.
bool addOutput();

} // namespace suite

#define REQUIRE_CAPABILITY(name)                                                                   \
    do {                                                                                           \
        if (!suite::capabilities().name) {                                                         \
            GTEST_SKIP() << "the backend lacks " #name;                                            \
        }                                                                                          \
    } while (false)

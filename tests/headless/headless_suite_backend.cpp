// The behaviour suite on the headless backend: every capability.
#include "tests/core/suite_backend.h"

#include "platform/testing.h"

namespace suite {

// Connects the shared behaviour suite to the headless backend by passing each hook on to the
// matching headless function, apart from the frame stall, which does nothing here.
const Capabilities& capabilities() {
    static const Capabilities c{true, true, true};
    return c;
}

void reset() {
    // Installing the backend again is what clears the layer: windows and timers left by an earlier
    // test are forgotten.
    headless::useHeadlessBackend();
}

void advance(uint32_t ms) {
    headless::advance(ms);
}

void injectKey(HWND hwnd, WPARAM vk, bool alt) {
    headless::injectKey(hwnd, vk, alt);
}

void injectKeyUp(HWND hwnd, WPARAM vk, bool alt) {
    headless::injectKeyUp(hwnd, vk, alt);
}

void injectMotion(HWND hwnd, int x, int y) {
    headless::injectMotion(hwnd, x, y);
}

void injectButton(HWND hwnd, UINT message, int x, int y) {
    headless::injectButton(hwnd, message, x, y);
}

void injectActivation(HWND window, bool active) {
    // Activation is injected as a focus change, the event from which the layer has to work out the
    // activation messages itself.
    headless::injectFocus(window, active);
}

void injectConnectionLost() {
    headless::injectConnectionLost();
}

HWND createForeignWindow(const char* className, const char* title, int width, int height) {
    return headless::createForeignWindow(className, title, width, height);
}

void destroyForeignWindow(HWND hwnd) {
    headless::destroyForeignWindow(hwnd);
}

void resizeForeignWindow(HWND hwnd, int width, int height) {
    headless::resizeForeignWindow(hwnd, width, height);
}

// Without the frameStall capability no test calls it.
void stallFrames(bool) {}

// Without the outputs capability no test calls this.
bool addOutput() {
    return false;
}

} // namespace suite

// The layer's behaviour suite on the Wayland backend, under a private headless sway: the same test
// bodies as on the headless and X11 backends, as far as its capabilities go. Time is real; input
// comes from the compositor's seat, which a test cannot aim at one window, and Wayland shows no
// other client's windows, so the tests that inject input or make foreign windows skip. Frames
// can be stopped: sway stands still. Outputs can be added: sway's headless backend makes them, and
// (sway 1.7 can neither remove nor disable one) they stay for the rest of the run.
#include "tests/core/suite_backend.h"

#include <gtest/gtest.h>

#include "platform/core/core_testing.h"
#include "platform/wayland/wayland_backend.h"
#include "tests/support/sway.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

testsupport::Sway& sway() {
    static testsupport::Sway s;
    return s;
}

} // namespace

namespace suite {

const Capabilities& capabilities() {
    static const Capabilities c{false, false, false, true, true};
    return c;
}

void reset() {
    core::setBackend(&waylandBackend());
    core::resetWindowing();
}

void advance(uint32_t ms) {
    waylandBackend().sleep(ms);
}

// Without the injection capability no test calls these.
void injectKey(HWND, WPARAM, bool) {}
void injectKeyUp(HWND, WPARAM, bool) {}
void injectMotion(HWND, int, int) {}
void injectButton(HWND, UINT, int, int) {}
void injectActivation(HWND, bool) {}
void injectConnectionLost() {}
HWND createForeignWindow(const char*, const char*, int, int) {
    return nullptr;
}
void destroyForeignWindow(HWND) {}
void resizeForeignWindow(HWND, int, int) {}

// sway stands still: no frame callback comes, as for outputs that are off.
void stallFrames(bool stalled) {
    sway().pause(stalled);
}

bool addOutput() {
    return !sway().createOutput().empty();
}

} // namespace suite

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (const std::string problem = sway().start(); !problem.empty()) {
        std::printf("%s: the Wayland run of the layer suite is skipped\n", problem.c_str());
        return 77;
    }
    for (const std::string& entry : sway().environment()) {
        const size_t equals = entry.find('=');
        setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
    return RUN_ALL_TESTS();
}

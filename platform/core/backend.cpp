// Backend selection: the backend in use is opened on the first call that needs it. When it cannot
// open, the layer goes on without a display, so every mode fails through its own path.
#include "platform/core/backend.h"
#include "platform/notice/notice.h"

#include <poll.h>
#include <sched.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace core {
namespace {

// ---- What the layer answers when there is no display: no windows, no input, no GL ----

void absentWait(int timeoutMs, int wakeFd) {
    pollfd wake{wakeFd, POLLIN, 0};
    poll(&wake, wakeFd >= 0 ? 1 : 0, timeoutMs);
}

const Backend& absentDisplay() {
    static const Backend b{
        .name = "none",
        .displayName = "absent",
        .open = [] { return true; },
        .createWindow = [](const NativeWindowRequest&) -> NativeId { return 0; },
        .destroyWindow = [](NativeId) {},
        .showWindow = [](NativeId, bool) {},
        .setTitle = [](NativeId, const char*) {},
        .moveWindow = [](NativeId, int, int, int, int) {},
        .windowExists = [](NativeId) { return false; },
        .clientSize = [](NativeId, int*, int*) { return false; },
        .findTopLevel = [](const char*, const char*) -> NativeId { return 0; },
        .setForeground = [](NativeId) {},
        .foreground = []() -> NativeId { return 0; },
        .screenRect =
            [] {
                return RECT{0, 0, 0, 0};
            },
        .cursorPos =
            [] {
                return POINT{0, 0};
            },
        .setCursorHidden = [](NativeId, bool) {},
        .nowMs = monotonicMs,
        .waitEvents = absentWait,
        .sleep = sleepMs,
        .pixelFormats = [](PIXELFORMATDESCRIPTOR*, int) { return 0; },
        .createContext = [](NativeId) -> void* { return nullptr; },
        .makeCurrent = [](NativeId, void*) { return false; },
        .deleteContext = [](void*) {},
        .swapBuffers = [](NativeId) {},
        // Without a display no GL context is current, so no glyph is ever asked for.
        .rasterizeGlyphs = [](const FontRequest&, uint32_t, uint32_t,
                              std::vector<GlyphBitmap>*) { return false; },
        .measureDialogText = [](const char*, int*, int*) { return false; },
        .themeColors = [](ThemeColors*) { return false; },
        .createDialogView = [](const DialogModel&) -> NativeId { return 0; },
        .showDialogView = [](NativeId) {},
        .destroyDialogView = [](NativeId) {},
        .updateDialogControl = [](NativeId, const DialogControl&) {},
        .focusDialogControl = [](NativeId, int) {},
        .waitDialogEvents = [](NativeId, int timeoutMs,
                               int wakeFd) { absentWait(timeoutMs, wakeFd); },
    };
    return b;
}

struct Selection {
    const Backend* backend = nullptr;
    bool opened = false;
};

Selection& selection() {
    static Selection s;
    return s;
}

} // namespace

uint64_t monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

void sleepMs(uint32_t ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    timespec pause{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

void setBackend(const Backend* b) {
    Selection& s = selection();
    if (s.backend != b) {
        s.backend = b;
        s.opened = false;
    }
}

bool backendSelected() {
    return selection().backend != nullptr;
}

const Backend& backend() {
    Selection& s = selection();
    if (s.backend == nullptr) {
        notice::say("no display backend is linked in");
        std::exit(1);
    }
    if (!s.opened) {
        if (!s.backend->open()) {
            // A Linux-only failure, told once; what the program then asks for fails as Win32 calls
            // fail, so the mode ends with its own failure value.
            notice::say("cannot open the %s display", s.backend->displayName);
            s.backend = &absentDisplay();
        }
        s.opened = true;
    }
    return *s.backend;
}

} // namespace core

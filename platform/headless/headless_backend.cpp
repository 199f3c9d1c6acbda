// The headless backend: no display. Native windows exist only as records of what the core asked
// for; time is a virtual clock that waiting advances instead of sleeping; input, activation,
// resizes and lost windows are injected through platform/testing.h. Like a real display it takes
// no call for a window it does not have, nor any after its connection is lost: such a call aborts.
//
// Implements every hook; glyphs come from fontconfig's fonts through Pango (platform/pango), as
// on X11. Lacks: pixels of a window outside GL (nothing is drawn for GDI).
#include "platform/testing.h"

#include "platform/core/backend.h"
#include "platform/headless/headless_backend.h"
#include "platform/headless/headless_dialog.h"
#include "platform/headless/headless_gl.h"
#include "platform/pango/pango_glyphs.h"

#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace headless {
namespace {

// How long a wait with nothing to wait for may block on the self-pipe before it counts as a hang.
constexpr int hangMs = 2000;

} // namespace

State& state() {
    static State s;
    return s;
}

void resetState() {
    state() = State();
}

namespace {

bool open() {
    return true;
}

// The window a call names. A real display refuses a window it no longer has, and a lost one
// refuses every call; either is a fault of the caller, so the test ends here.
NativeWindow& named(core::NativeId id, const char* call) {
    State& s = state();
    auto it = s.windows.find(id);
    if (s.connectionLost || it == s.windows.end()) {
        std::fprintf(stderr, "headless: %s names window 0x%llx, which the display %s\n", call,
                     static_cast<unsigned long long>(id),
                     s.connectionLost ? "lost with its connection" : "does not have");
        std::abort();
    }
    return it->second;
}

core::NativeId createWindow(const core::NativeWindowRequest& request) {
    State& s = state();
    core::NativeId id = s.nextId++;
    s.windows[id] = NativeWindow{request.parent, request.x, request.y,         request.width,
                                 request.height, false,     request.className, request.title,
                                 false,          false};
    return id;
}

void destroyWindow(core::NativeId id) {
    named(id, "destroyWindow");
    state().windows.erase(id);
    if (state().foreground == id) {
        state().foreground = 0;
    }
}

void showWindow(core::NativeId id, bool visible) {
    named(id, "showWindow").visible = visible;
}

void setTitle(core::NativeId id, const char* title) {
    named(id, "setTitle").title = title;
}

void moveWindow(core::NativeId id, int x, int y, int width, int height) {
    NativeWindow& w = named(id, "moveWindow");
    w.x = x;
    w.y = y;
    w.width = width;
    w.height = height;
    glWindowResized(id, width, height);
}

bool windowExists(core::NativeId id) {
    return state().windows.count(id) != 0;
}

bool clientSize(core::NativeId id, int* width, int* height) {
    auto it = state().windows.find(id);
    if (it == state().windows.end()) {
        return false;
    }
    *width = it->second.width;
    *height = it->second.height;
    return true;
}

// Only windows of "other processes" are searched: the core searches its own windows itself.
core::NativeId findTopLevel(const char* className, const char* title) {
    for (const auto& [id, w] : state().windows) {
        if (!w.foreign || w.parent != 0) {
            continue;
        }
        bool classMatch = className == nullptr || strcasecmp(w.className.c_str(), className) == 0;
        bool titleMatch = title == nullptr || strcasecmp(w.title.c_str(), title) == 0;
        if (classMatch && titleMatch) {
            return id;
        }
    }
    return 0;
}

void setForeground(core::NativeId id) {
    named(id, "setForeground");
    state().foreground = id;
}

core::NativeId foreground() {
    return state().foreground;
}

RECT screenRect() {
    return state().screen;
}

POINT cursorPos() {
    return state().cursor;
}

void setCursorHidden(core::NativeId id, bool hidden) {
    named(id, "setCursorHidden").cursorHidden = hidden;
}

uint64_t nowMs() {
    return state().clock;
}

bool readable(int fd, int timeoutMs) {
    if (fd < 0) {
        return false;
    }
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0;
}

// Injected events are "native input": they are handed over first. Otherwise the clock jumps to
// the end of the wait, which is when the next timer is due.
void waitEvents(int timeoutMs, int wakeFd) {
    State& s = state();
    if (!s.pending.empty()) {
        auto pending = std::move(s.pending);
        s.pending.clear();
        for (auto& event : pending) {
            event();
        }
        return;
    }
    if (readable(wakeFd, 0)) {
        return;
    }
    if (timeoutMs > 0) {
        s.clock += static_cast<uint64_t>(timeoutMs);
        return;
    }
    if (timeoutMs < 0 && !readable(wakeFd, hangMs)) {
        // Nothing can ever arrive: a real loop would block forever, so the test has a fault.
        std::fputs("headless: the message loop waits with no timer, no input and no signal\n",
                   stderr);
        std::abort();
    }
}

void sleep(uint32_t ms) {
    // A copy: the observer may replace itself.
    if (auto observer = state().onSleep) {
        observer(ms);
    }
    state().clock += ms;
}

const core::Backend headlessBackend{
    .name = "headless",
    .displayName = "headless",
    .open = open,
    .createWindow = createWindow,
    .destroyWindow = destroyWindow,
    .showWindow = showWindow,
    .setTitle = setTitle,
    .moveWindow = moveWindow,
    .windowExists = windowExists,
    .clientSize = clientSize,
    .findTopLevel = findTopLevel,
    .setForeground = setForeground,
    .foreground = foreground,
    .screenRect = screenRect,
    .cursorPos = cursorPos,
    .setCursorHidden = setCursorHidden,
    .nowMs = nowMs,
    .waitEvents = waitEvents,
    .sleep = sleep,
    .pixelFormats = pixelFormats,
    .createContext = createContext,
    .makeCurrent = makeCurrent,
    .deleteContext = deleteContext,
    .swapBuffers = swapBuffers,
    .rasterizeGlyphs = pango_glyphs::rasterize,
    .measureDialogText = measureDialogText,
    .themeColors = themeColors,
    .createDialogView = createDialogView,
    .showDialogView = showDialogView,
    .destroyDialogView = destroyDialogView,
    .updateDialogControl = updateDialogControl,
    .focusDialogControl = focusDialogControl,
    .waitDialogEvents = waitDialogEvents,
};

} // namespace

const core::Backend& backend() {
    return headlessBackend;
}

void resizeForeignWindow(HWND hwnd, int width, int height) {
    const auto id = static_cast<core::NativeId>(reinterpret_cast<uintptr_t>(hwnd));
    state().pending.push_back([id, width, height] {
        State& s = state();
        auto it = s.windows.find(id);
        if (it == s.windows.end()) {
            return;
        }
        it->second.width = width;
        it->second.height = height;
        core::foreignWindowResized(id, width, height);
    });
}

bool selectByDefault() {
    if (!core::backendSelected()) {
        resetState();
        core::setBackend(&headlessBackend);
    }
    return true;
}

} // namespace headless

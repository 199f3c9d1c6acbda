// The windowing part of platform/testing.h: selection and reset, the virtual clock, injected
// native events, foreign windows, read-back of the mirror and of the core's windows, classes and
// timers, and message loops for tests.
#include "platform/testing.h"

#include "platform/core/core_testing.h"
#include "platform/headless/headless_backend.h"
#include "platform/headless/headless_gl.h"

#include <algorithm>

namespace headless {
namespace {

// More messages than any test needs: a window that never validates would otherwise loop forever.
constexpr int pumpLimit = 100000;

core::NativeId idOf(HWND hwnd) {
    return core::nativeIdOf(hwnd);
}

HWND hwndOf(core::NativeId id) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(id));
}

// Nothing runs here: the event waits in `pending` for the next wait. The callers capture their
// arguments by value, but their lambdas look up window state only on delivery.
void inject(std::function<void()> event) {
    state().pending.push_back(std::move(event));
}

// Looks the handle up in the backend's own mirror, not in the core's windows. The pointer is good
// until that window is erased.
const NativeWindow* native(HWND hwnd) {
    auto it = state().windows.find(idOf(hwnd));
    return it != state().windows.end() ? &it->second : nullptr;
}

// The screen position of a native window's client origin, following native parents.
POINT screenOriginOf(core::NativeId id) {
    POINT p{0, 0};
    // The walk ends at parent 0 or an unknown id. The bound of 64 stops it if parents form a ring.
    // A child at (10, 5) inside a parent at (100, 50) gives (110, 55).
    for (int depth = 0; depth < 64; ++depth) {
        auto it = state().windows.find(id);
        if (it == state().windows.end()) {
            break;
        }
        p.x += it->second.x;
        p.y += it->second.y;
        id = it->second.parent;
    }
    return p;
}

// PM_NOREMOVE leaves the WM_QUIT in the queue, where runUntilQuit later takes it and reads its
// exit code.
bool quitWaiting() {
    MSG m;
    return PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
}

// Runs the loop until `deadline` or a waiting WM_QUIT; returns the messages run.
int runUntil(uint64_t deadline) {
    int ran = 0;
    for (;;) {
        // Messages run before the deadline is checked, so those already due at the deadline are
        // still handled. The clock is read afterwards because a handler may have moved it.
        ran += pumpQueued();
        uint64_t t = state().clock;
        if (quitWaiting() || t >= deadline) {
            return ran;
        }
        int wait = core::msUntilAnyTimer(t);
        // The clock jumps straight to the next timer or the deadline, whichever is nearer; a
        // negative wait means no timer. At 1000000 with the deadline at 1000100 and a timer due in
        // 30, it moves to 1000030.
        uint64_t step = wait < 0 ? deadline - t : std::min<uint64_t>(wait, deadline - t);
        // At least 1 ms, since a timer due at once gives a wait of 0 and the clock would stand
        // still forever. The deadline is at least 1 ms off here, so this never oversteps it.
        state().clock += std::max<uint64_t>(step, 1);
    }
}

} // namespace

void useHeadlessBackend() {
    core::setBackend(&backend());
    core::resetWindowing();
    resetState();
}

// The 64-bit clock is cut to 32 bits, so this reading wraps to 0 after 4294967295 while the
// deadlines in runUntil keep counting.
uint32_t now() {
    return static_cast<uint32_t>(state().clock);
}

// Moves the clock only and dispatches nothing; runFor moves it and runs the messages on the way.
void advance(uint32_t ms) {
    state().clock += ms;
}

// Places the cursor without telling the core; injectMotion does both.
void setCursorPos(LONG x, LONG y) {
    state().cursor = POINT{x, y};
}

void setScreenRect(RECT rect) {
    state().screen = rect;
}

void injectKey(HWND hwnd, WPARAM vk, bool alt) {
    core::KeyFact key{static_cast<UINT>(vk), 0, true, alt ? core::modAlt : 0};
    inject([=] { core::keyEvent(hwnd, key); });
}

void injectKeyUp(HWND hwnd, WPARAM vk, bool alt) {
    core::KeyFact key{static_cast<UINT>(vk), 0, false, alt ? core::modAlt : 0};
    inject([=] { core::keyEvent(hwnd, key); });
}

void injectButton(HWND hwnd, UINT message, int x, int y) {
    core::MouseButton button = core::MouseButton::Left;
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        button = core::MouseButton::Left;
        break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        button = core::MouseButton::Middle;
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        button = core::MouseButton::Right;
        break;
    default:
        // Any other message, a double click included, queues no event.
        return;
    }
    bool pressed =
        message == WM_LBUTTONDOWN || message == WM_MBUTTONDOWN || message == WM_RBUTTONDOWN;
    // As a display reports it: a button being released is still held.
    unsigned held = 0;
    if (!pressed) {
        held = button == core::MouseButton::Left     ? core::heldLeft
               : button == core::MouseButton::Middle ? core::heldMiddle
                                                     : core::heldRight;
    }
    inject([=] { core::buttonEvent(hwnd, button, pressed, core::PointerFact{x, y, held, 0}); });
}

void injectMotion(HWND hwnd, int x, int y) {
    inject([=] {
        // Worked out on delivery, so a window moved after the call still gives the right place.
        // The cursor is set before the core hears of the motion, so handlers read the new
        // position.
        POINT origin = screenOriginOf(idOf(hwnd));
        state().cursor = POINT{origin.x + x, origin.y + y};
        core::pointerMoved(hwnd, core::PointerFact{x, y, 0, 0});
    });
}

void injectFocus(HWND hwnd, bool in) {
    inject([=] {
        // As a display reports a move of the focus: out of the window that had it, then in.
        State& s = state();
        core::NativeId id = idOf(hwnd);
        if (!in) {
            // Only the window that holds the foreground gives it up; a focus-out for another
            // window leaves the holder in place.
            if (s.foreground == id) {
                s.foreground = 0;
            }
            core::focusChanged(hwnd, false);
            return;
        }
        core::NativeId previous = s.foreground;
        // Changed before either report, so handlers of the loss already see the new foreground
        // window. When the window held it already, only the focus-in is reported.
        s.foreground = id;
        if (previous != 0 && previous != id) {
            core::focusChanged(hwndOf(previous), false);
        }
        core::focusChanged(hwnd, true);
    });
}

void injectResize(HWND hwnd, int width, int height) {
    inject([=] {
        // The window may be gone by delivery. Then the mirror and the framebuffer are left alone,
        // but the core is still told.
        auto it = state().windows.find(idOf(hwnd));
        if (it != state().windows.end()) {
            it->second.width = width;
            it->second.height = height;
            glWindowResized(it->first, width, height);
        }
        core::windowResized(hwnd, width, height);
    });
}

void injectExpose(HWND hwnd) {
    inject([=] { core::windowExposed(hwnd); });
}

void injectViewable(HWND hwnd, bool viewable) {
    inject([=] { core::windowViewable(hwnd, viewable); });
}

void injectObscured(HWND hwnd, bool fullyObscured) {
    inject([=] { core::windowObscured(hwnd, fullyObscured); });
}

void injectConnectionLost() {
    inject([] {
        // Set before the core is told, so that whatever it does in response already finds the
        // display cut off.
        state().connectionLost = true;
        core::connectionLost();
    });
}

HWND createForeignWindow(const char* className, const char* title, int width, int height) {
    State& s = state();
    // Drawn from the backend's one id counter. The window enters the mirror only: the core is not
    // told of it.
    core::NativeId id = s.nextId++;
    NativeWindow w;
    w.width = width;
    w.height = height;
    w.visible = true;
    w.className = className != nullptr ? className : "";
    w.title = title != nullptr ? title : "";
    w.foreign = true;
    s.windows[id] = w;
    return hwndOf(id);
}

void destroyForeignWindow(HWND hwnd) {
    core::NativeId id = idOf(hwnd);
    inject([id] {
        State& s = state();
        // The display takes the window and every native window inside it.
        std::vector<core::NativeId> gone{id};
        // By index, because `gone` grows during the loop and a push may move its elements. For A
        // holding B holding C it becomes A, B, C, and the reports below go C, B, A.
        for (size_t i = 0; i < gone.size(); ++i) {
            for (const auto& [child, w] : s.windows) {
                if (w.parent == gone[i]) {
                    gone.push_back(child);
                }
            }
        }
        // All are erased before the first report, so a handler finds none of them in the mirror.
        for (core::NativeId g : gone) {
            s.windows.erase(g);
        }
        // Each one is reported, the innermost first, as a display names them.
        for (auto g = gone.rbegin(); g != gone.rend(); ++g) {
            core::nativeWindowGone(*g);
        }
    });
}

bool nativeWindowExists(HWND hwnd) {
    return native(hwnd) != nullptr;
}

bool nativeVisible(HWND hwnd) {
    const NativeWindow* w = native(hwnd);
    return w != nullptr && w->visible;
}

std::string nativeTitle(HWND hwnd) {
    const NativeWindow* w = native(hwnd);
    return w != nullptr ? w->title : std::string();
}

bool cursorHiddenOver(HWND hwnd) {
    const NativeWindow* w = native(hwnd);
    return w != nullptr && w->cursorHidden;
}

HWND nativeForeground() {
    return hwndOf(state().foreground);
}

WindowFacts windowFacts(HWND hwnd) {
    WindowFacts f;
    core::WindowRecord w;
    if (!core::windowRecord(hwnd, &w)) {
        return f;
    }
    f.exists = true;
    f.style = w.style;
    f.exStyle = w.exStyle;
    f.className = w.className;
    f.classInstance = w.classInstance;
    f.classStyle = w.classStyle;
    f.classBrush = w.classBrush;
    f.classIcon = w.classIcon;
    f.classCursor = w.classCursor;
    return f;
}

std::vector<TimerFacts> timersOf(HWND hwnd) {
    std::vector<TimerFacts> out;
    for (const core::TimerInfo& t : core::windowTimers(hwnd)) {
        out.push_back(TimerFacts{t.id, t.interval});
    }
    return out;
}

void onSleep(std::function<void(DWORD ms)> callback) {
    state().onSleep = std::move(callback);
}

HBRUSH erasedWith(HWND hwnd) {
    return core::erasedWith(hwnd);
}

int eraseCount(HWND hwnd) {
    return core::eraseCount(hwnd);
}

int swapCount(HWND hwnd) {
    // A lookup with find, so that asking about a window that never swapped gives 0 and adds no
    // entry.
    auto it = state().swaps.find(idOf(hwnd));
    return it != state().swaps.end() ? it->second : 0;
}

int pumpQueued() {
    int ran = 0;
    MSG m;
    // Looks before it removes: a WM_QUIT ends the loop and stays queued for quitWaiting and
    // runUntilQuit.
    while (ran < pumpLimit && PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE)) {
        if (m.message == WM_QUIT) {
            break;
        }
        PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);
        TranslateMessage(&m);
        DispatchMessageA(&m);
        ++ran;
    }
    return ran;
}

// May end before the time is up, with the clock short of it, when a WM_QUIT is waiting; that
// message stays queued.
int runFor(uint32_t ms) {
    return runUntil(state().clock + ms);
}

bool runUntilQuit(uint32_t maxMs, int* exitCode) {
    runUntil(state().clock + maxMs);
    MSG m;
    // Takes the WM_QUIT out, so a later run does not stop on it. Without one, `exitCode` is left
    // untouched.
    if (PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        if (exitCode != nullptr) {
            *exitCode = static_cast<int>(m.wParam);
        }
        return true;
    }
    return false;
}

} // namespace headless

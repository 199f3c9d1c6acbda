/*
 * Gives the layer's tests a window class whose procedure logs every message before answering it.
 * SetUp resets the layer and registers the class; a test then creates windows with makeWindow,
 * replaces answers with on, pumps the queue with drain and reads the log through received or
 * sequence. The log, the handlers and the window list are shared static state, so SetUp clears
 * them for each test.
 */
#include "tests/core/layer_fixture.h"

#include <algorithm>
#include <map>

namespace {

std::map<UINT, LayerTest::Handler>& handlers() {
    static std::map<UINT, LayerTest::Handler> h;
    return h;
}

// May hold handles of windows already destroyed, so users check IsWindow first.
std::vector<HWND>& made() {
    static std::vector<HWND> m;
    return m;
}

LRESULT CALLBACK recordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Logged before the answer, so messages sent while handling this one come after it in the log.
    LayerTest::received().push_back(Received{hwnd, message, wParam, lParam});
    auto it = handlers().find(message);
    if (it != handlers().end()) {
        // A copy: the handler may replace itself.
        LayerTest::Handler h = it->second;
        return h(hwnd, wParam, lParam);
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

} // namespace

const char* const LayerTest::className = "LayerTestClass";
HBRUSH LayerTest::classBrush = reinterpret_cast<HBRUSH>(uintptr_t{0xB0B0});
HCURSOR LayerTest::classCursor = reinterpret_cast<HCURSOR>(uintptr_t{0xC0C0});

void LayerTest::SetUp() {
    suite::reset();
    received().clear();
    handlers().clear();
    made().clear();
    WNDCLASSA wc = {};
    wc.lpfnWndProc = recordingProc;
    wc.hbrBackground = classBrush;
    wc.hCursor = classCursor;
    wc.lpszClassName = className;
    RegisterClassA(&wc); // fails harmlessly where the class survived the last test
}

void LayerTest::TearDown() {
    // Goes first because handlers may refer to locals of the finished test, and the destruction
    // below still calls the window procedure.
    handlers().clear();
    for (HWND w : made()) {
        if (IsWindow(w)) {
            DestroyWindow(w);
        }
    }
    MSG m;
    // Leftover messages are discarded without dispatch.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            break;
        }
    }
}

HWND LayerTest::makeWindow(DWORD style, HWND parent, int width, int height) {
    HWND w = CreateWindowExA(0, className, "layer test", style, 10, 20, width, height, parent,
                             nullptr, nullptr, nullptr);
    if (w != nullptr) {
        made().push_back(w);
    }
    return w;
}

void LayerTest::on(UINT message, Handler handler) {
    handlers()[message] = std::move(handler);
}

std::vector<Received>& LayerTest::received() {
    static std::vector<Received> r;
    return r;
}

std::vector<std::pair<HWND, UINT>> LayerTest::sequence(std::initializer_list<UINT> only) {
    std::vector<std::pair<HWND, UINT>> out;
    for (const Received& r : received()) {
        if (std::find(only.begin(), only.end(), r.message) != only.end()) {
            out.emplace_back(r.hwnd, r.message);
        }
    }
    return out;
}

std::vector<MSG> LayerTest::drain() {
    std::vector<MSG> taken;
    MSG m;
    // The limit ends the drain even if handling messages keeps producing new ones. WM_QUIT is
    // returned in the list but not dispatched.
    while (taken.size() < 1000 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        taken.push_back(m);
        if (m.message != WM_QUIT) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }
    return taken;
}

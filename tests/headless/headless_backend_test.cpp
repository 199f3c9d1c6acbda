// What only the headless backend can show: its mirror of the layer's windows, the virtual clock
// under the test loops, injected resizes and exposes, and the core's handling of a backend that
// cannot open its display.
#include "tests/core/layer_fixture.h"

#include "platform/core/backend.h"
#include "platform/core/window_internal.h"
#include "platform/headless/headless_backend.h"
#include "platform/testing.h"

namespace {

// Drives the window layer through its Win32 calls and checks the outcome on the backend's side,
// and injects display events on the backend's side to check which messages reach the windows.
// Creating a window leaves messages behind, so tests that count or inspect messages drain or clear
// them before the step they measure. Time is virtual: runFor, runUntilQuit and Sleep move the
// clock, which makes exact tick counts possible. The last test swaps in a backend that cannot open
// and must put the working one back afterwards.
class HeadlessTest : public LayerTest {};

TEST_F(HeadlessTest, TheMirrorFollowsTheLayersWindows) {
    HWND w = makeWindow(WS_POPUP | WS_VISIBLE);
    ASSERT_TRUE(headless::nativeWindowExists(w));
    EXPECT_TRUE(headless::nativeVisible(w));
    SetWindowTextA(w, "Screen Saver");
    EXPECT_EQ(headless::nativeTitle(w), "Screen Saver");
    ShowWindow(w, SW_HIDE);
    EXPECT_FALSE(headless::nativeVisible(w));

    // SetCursor returns the cursor it replaces; it is kept so that the same one can be set again
    // below.
    HCURSOR arrow = SetCursor(nullptr);
    EXPECT_TRUE(headless::cursorHiddenOver(w));
    // Created while the cursor is already hidden, so it has to pick up the current state rather
    // than wait for the next SetCursor.
    HWND later = makeWindow(WS_POPUP | WS_VISIBLE);
    EXPECT_TRUE(headless::cursorHiddenOver(later)) << "a new window hides it too";
    SetCursor(arrow);
    EXPECT_FALSE(headless::cursorHiddenOver(w));
    EXPECT_FALSE(headless::cursorHiddenOver(later));

    EXPECT_TRUE(SetForegroundWindow(later));
    EXPECT_EQ(headless::nativeForeground(), later);
    EXPECT_EQ(GetForegroundWindow(), later);
    DestroyWindow(later);
    EXPECT_FALSE(headless::nativeWindowExists(later));
}

TEST_F(HeadlessTest, AResizeSendsTheNewSizeAndRepaintsARedrawClass) {
    WNDCLASSA wc = {};
    // These styles invalidate the whole client area when the width or height changes; they are
    // what earns this window a WM_PAINT after the resize.
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "HeadlessRedrawClass";
    RegisterClassA(&wc);
    HWND redraw = CreateWindowExA(0, "HeadlessRedrawClass", "", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                                  nullptr, nullptr, nullptr, nullptr);
    HWND plain = makeWindow(WS_POPUP | WS_VISIBLE);
    // Showing the two windows leaves paints and recorded messages of its own. They are flushed
    // here so that what is found below comes from the resizes.
    drain();
    received().clear();
    headless::injectResize(plain, 640, 480);
    headless::injectResize(redraw, 64, 48);
    MSG m;
    // WM_PAINT is handed out when no posted message is waiting, so finding it first shows that no
    // size message was posted. PM_NOREMOVE leaves it in place for the drain below.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.hwnd, redraw);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_PAINT));
    drain();
    std::vector<LPARAM> sizes;
    for (const Received& r : received()) {
        if (r.message == WM_SIZE) {
            sizes.push_back(r.lParam);
        }
    }
    EXPECT_EQ(sizes, std::vector<LPARAM>{MAKELPARAM(640, 480)}) << "only the recording class";
    RECT rc;
    // This window's procedure is DefWindowProcA, which records nothing, so its new size is read
    // back from the layer. A popup without a border has a client area as large as the window.
    GetClientRect(redraw, &rc);
    EXPECT_EQ(rc.right, 64);
    EXPECT_EQ(rc.bottom, 48);
    DestroyWindow(redraw);
}

TEST_F(HeadlessTest, AnExposeRepaintsWithTheClassBrush) {
    HWND w = makeWindow(WS_POPUP | WS_VISIBLE);
    drain();
    // Taken after the first paint has been drained, so that the difference counts the erasure
    // caused by the expose alone.
    int before = headless::eraseCount(w);
    headless::injectExpose(w);
    drain();
    EXPECT_EQ(headless::eraseCount(w), before + 1);
    EXPECT_EQ(headless::erasedWith(w), classBrush);
}

// A saver window with a child that a timer invalidates, as the saver's repaint timer does: while
// the display reports that the child cannot be seen it gets no WM_PAINT, its timer still runs,
// and the first WM_PAINT after it can be seen again repaints it whole.
TEST_F(HeadlessTest, AWindowThatCannotBeSeenGetsNoPaintUntilItCanAgain) {
    struct Case {
        const char* name;
        bool parentUnviewable; // else the child itself is reported
        bool obscured;         // wholly covered, else unmapped
    };
    const Case cases[] = {
        {"unmapped", false, false},
        {"parentUnmapped", true, false},
        {"obscured", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND parent = makeWindow(WS_POPUP | WS_VISIBLE);
        HWND child = makeWindow(WS_CHILD | WS_VISIBLE, parent, 200, 100);
        std::vector<RECT> painted;
        // BeginPaint validates the update region; without it the same WM_PAINT would come back
        // again and again. The parent is painted through this handler too, hence the check for the
        // child.
        on(WM_PAINT, [&](HWND h, WPARAM, LPARAM) -> LRESULT {
            PAINTSTRUCT ps;
            BeginPaint(h, &ps);
            if (h == child) {
                painted.push_back(ps.rcPaint);
            }
            EndPaint(h, &ps);
            return 0;
        });
        on(WM_TIMER, [&](HWND, WPARAM, LPARAM) -> LRESULT {
            // Much smaller than the 200 by 100 child, so that a repaint of the whole child can be
            // told from one of the part the timer invalidates.
            const RECT corner = {0, 0, 10, 10};
            InvalidateRect(child, &corner, FALSE);
            return 0;
        });
        SetTimer(child, 102, 33, nullptr);
        // Ticks fall at 33, 66 and 99 ms, and each one invalidates the child, so at least three
        // paints are due.
        headless::runFor(100);
        EXPECT_GE(painted.size(), 3u) << "painted while it can be seen";

        HWND reported = c.parentUnviewable ? parent : child;
        auto report = [&](bool seen) {
            if (c.obscured) {
                // This call takes true for covered, the opposite sense of the viewable call below,
                // hence the negation.
                headless::injectObscured(reported, !seen);
            } else {
                headless::injectViewable(reported, seen);
            }
        };
        report(false);
        painted.clear();
        received().clear();
        headless::runFor(1000);
        EXPECT_TRUE(painted.empty());
        // The second runs from 100 to 1100 ms after the timer was set. The ticks in it are the 4th
        // at 132 ms to the 33rd at 1089 ms, which makes 30.
        EXPECT_EQ(sequence({WM_TIMER}).size(), 30u) << "the timer goes on";

        report(true);
        // Running the clock here would let the timer invalidate the child again. Delivering just
        // what is queued shows that the single paint comes from the report.
        headless::pumpQueued();
        ASSERT_EQ(painted.size(), 1u);
        EXPECT_EQ(painted[0].right, 200);
        EXPECT_EQ(painted[0].bottom, 100);
        // The next row reuses both message handlers with new windows, so the timer and the windows
        // go first. The drain runs while the locals that the handlers refer to still exist.
        KillTimer(child, 102);
        DestroyWindow(parent);
        drain();
    }
}

TEST_F(HeadlessTest, TheTestLoopsJumpFromTimerToTimer) {
    HWND w = makeWindow(WS_POPUP);
    SetTimer(w, 1, 33, nullptr);
    uint32_t start = headless::now();
    headless::runFor(1000);
    // The last tick is at 990 ms, yet the clock must end at exactly 1000: the loop covers the full
    // span instead of stopping at the last timer.
    EXPECT_EQ(headless::now() - start, 1000u);
    EXPECT_EQ(sequence({WM_TIMER}).size(), 30u);

    on(WM_TIMER, [](HWND, WPARAM, LPARAM) -> LRESULT {
        PostQuitMessage(4);
        return 0;
    });
    int code = -1;
    start = headless::now();
    // The loop returns true because the first tick posts the quit message, and it passes on that
    // message's code. It must stop there, within one 33 ms period, and not use up the 1000 ms.
    EXPECT_TRUE(headless::runUntilQuit(1000, &code));
    EXPECT_EQ(code, 4);
    EXPECT_LE(headless::now() - start, 33u);
    KillTimer(w, 1);
    // With the timer gone nothing posts a quit message, so the time runs out and the result is
    // false.
    EXPECT_FALSE(headless::runUntilQuit(100));
}

TEST_F(HeadlessTest, SleepMovesTheVirtualClockAfterItsObserverSeesIt) {
    uint32_t start = headless::now();
    std::vector<std::pair<DWORD, uint32_t>> seen; // each Sleep's argument, and the clock then
    headless::onSleep([&seen](DWORD ms) { seen.emplace_back(ms, headless::now()); });
    Sleep(250);
    // The observer holds a reference to a local, so it is removed before the test ends. This also
    // keeps the second Sleep out of the list while the clock still counts it: 250 + 5 = 255.
    headless::onSleep(nullptr);
    Sleep(5);
    EXPECT_EQ(headless::now() - start, 255u);
    EXPECT_EQ(GetTickCount() - start, 255u);
    EXPECT_EQ(seen, (std::vector<std::pair<DWORD, uint32_t>>{{250, start}}));
}

// Each test starts on a clean layer, whatever the one before it in the same process left.
TEST_F(HeadlessTest, UsingTheBackendAgainForgetsEveryWindowAndTimer) {
    HWND w = makeWindow(WS_POPUP | WS_VISIBLE);
    ASSERT_NE(w, nullptr);
    SetTimer(w, 1, 10, nullptr);
    // Installing the backend a second time is the reset itself; the old handle must then be
    // unknown to the layer, to the mirror and to the timer list.
    headless::useHeadlessBackend();
    EXPECT_FALSE(IsWindow(w));
    EXPECT_FALSE(headless::nativeWindowExists(w));
    EXPECT_TRUE(headless::timersOf(w).empty());
}

TEST_F(HeadlessTest, WindowsWithoutAPeerHaveCoreHandlesAndTheSameMessages) {
    HWND top = core::createWindowWithoutPeer(0, className, "control", WS_POPUP | WS_VISIBLE, 0, 0,
                                             30, 20, nullptr, nullptr, nullptr, nullptr);
    // Made by the ordinary helper, but under a parent without a peer, so it must come out without
    // a peer as well.
    HWND child = makeWindow(WS_CHILD | WS_VISIBLE, top);
    ASSERT_NE(top, nullptr);
    ASSERT_NE(child, nullptr);
    for (HWND w : {top, child}) {
        // The top three bits mark a handle given out by the core, so both windows must have all
        // three set.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(w) & 0xE0000000u, 0xE0000000u);
        EXPECT_FALSE(headless::nativeWindowExists(w));
        EXPECT_TRUE(IsWindow(w));
    }
    // WM_CREATE comes before WM_SIZE for each window, and the top window has received both before
    // its child is created.
    EXPECT_EQ(sequence({WM_CREATE, WM_SIZE}),
              (std::vector<std::pair<HWND, UINT>>{
                  {top, WM_CREATE}, {top, WM_SIZE}, {child, WM_CREATE}, {child, WM_SIZE}}));
    DestroyWindow(top);
    EXPECT_FALSE(IsWindow(top));
    EXPECT_FALSE(IsWindow(child));
}

// After one line, the layer goes on without a display: nothing can be made and nothing exists.
TEST(HeadlessNoDisplayTest, ABackendWithoutADisplayFailsEveryWindowAfterOneLine) {
    // Static because the core is given its address, not a copy. It is the working headless backend
    // with open replaced by one that fails; the display name set here appears in the expected
    // error line.
    static const core::Backend noDisplay = [] {
        core::Backend b = headless::backend();
        b.open = [] { return false; };
        b.displayName = "X";
        return b;
    }();
    ::testing::internal::CaptureStderr();
    core::setBackend(&noDisplay);
    const DWORD start = GetTickCount();
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "NoDisplayTest";
    RegisterClassA(&wc);
    EXPECT_EQ(CreateWindowExA(0, "NoDisplayTest", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr,
                              nullptr, nullptr, nullptr),
              nullptr);
    // Any handle will do here: with no display, no window can exist for it to name.
    EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(1)));
    EXPECT_EQ(FindWindowA("NoDisplayTest", nullptr), nullptr);
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    Sleep(20);
    EXPECT_GE(GetTickCount() - start, 20u) << "time still runs";
    // Several calls above need a display, yet the complete output must be this one line, so the
    // failure is reported once and not per call.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "zephyls: cannot open the X display\n");
    // The backend is shared by the whole process, so later tests would otherwise inherit the one
    // that cannot open.
    headless::useHeadlessBackend();
}

} // namespace

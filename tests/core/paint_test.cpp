// Painting: update regions, generated WM_PAINT, BeginPaint's erase and validation.
#include "tests/core/layer_fixture.h"

namespace {

// beginPaint says whether the handler calls BeginPaint and EndPaint; paintsAgain whether a second
// WM_PAINT is then expected.
struct ValidationCase {
    const char* name;
    bool beginPaint;
    bool paintsAgain;
};

class PaintValidation : public LayerTest, public ::testing::WithParamInterface<ValidationCase> {};

TEST_P(PaintValidation, OnlyBeginPaintEndsThePaintMessages) {
    const ValidationCase& c = GetParam();
    HWND w = makeWindow(WS_POPUP | WS_VISIBLE);
    // Takes the messages of creating and showing the window, so the WM_PAINT below stems from the
    // invalidations made here.
    drain();
    on(WM_PAINT, [&](HWND h, WPARAM, LPARAM) -> LRESULT {
        if (c.beginPaint) {
            PAINTSTRUCT ps;
            BeginPaint(h, &ps);
            EndPaint(h, &ps);
        }
        return 0;
    });
    // Two invalidations join one update region and give one WM_PAINT. With two messages, the
    // beginPaint case would find another after the first dispatch.
    InvalidateRect(w, nullptr, FALSE);
    InvalidateRect(w, nullptr, FALSE);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_PAINT));
    DispatchMessageA(&m);
    // WM_PAINT is generated while the update region is not empty, so taking it with PM_REMOVE does
    // not end it. BeginPaint empties the region; a handler that merely returns 0 leaves it, and
    // the message comes again.
    EXPECT_EQ(PeekMessageA(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE) != FALSE, c.paintsAgain);
}

INSTANTIATE_TEST_SUITE_P(Cases, PaintValidation,
                         ::testing::Values(ValidationCase{"beginPaint", true, false},
                                           ValidationCase{"noBeginPaint", false, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// A nonzero answer to WM_ERASEBKGND means the background is done. An answer of 0 leaves it to the
// painter, which BeginPaint reports as fErase TRUE. In the noErase case the message is not sent,
// so its answer of 1 plays no part.
struct EraseCase {
    const char* name;
    BOOL eraseFlag;
    LRESULT eraseAnswer; // what the window answers to WM_ERASEBKGND
    bool erased;         // WM_ERASEBKGND was sent
    BOOL fErase;
};

class PaintErase : public LayerTest, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(PaintErase, BeginPaintErasesOnlyWhenAsked) {
    const EraseCase& c = GetParam();
    HWND w = makeWindow(WS_POPUP | WS_VISIBLE);
    drain();
    on(WM_ERASEBKGND, [&](HWND, WPARAM, LPARAM) -> LRESULT { return c.eraseAnswer; });
    InvalidateRect(w, nullptr, c.eraseFlag);
    // Showing the window may have erased it already; from here the record holds only what
    // BeginPaint sends.
    received().clear();
    PAINTSTRUCT ps;
    ASSERT_NE(BeginPaint(w, &ps), nullptr);
    EXPECT_EQ(!sequence({WM_ERASEBKGND}).empty(), c.erased);
    EXPECT_EQ(ps.fErase, c.fErase);
    // A null rectangle invalidates the whole client area, 200 x 100 by the defaults of makeWindow.
    EXPECT_EQ(ps.rcPaint.right, 200);
    EXPECT_EQ(ps.rcPaint.bottom, 100);
    EndPaint(w, &ps);
}

INSTANTIATE_TEST_SUITE_P(Cases, PaintErase,
                         ::testing::Values(EraseCase{"noErase", FALSE, 1, false, FALSE},
                                           EraseCase{"erasedByHandler", TRUE, 1, true, FALSE},
                                           EraseCase{"leftToPainter", TRUE, 0, true, TRUE}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(LayerTest, UpdateRegionIsClippedAndGrowsToCoverEveryRectangle) {
    HWND w = makeWindow(WS_POPUP | WS_VISIBLE);
    drain();
    RECT a = {10, 10, 20, 20};
    RECT b = {150, 50, 400, 90}; // reaches past the right edge
    InvalidateRect(w, &a, FALSE);
    InvalidateRect(w, &b, FALSE);
    PAINTSTRUCT ps;
    BeginPaint(w, &ps);
    // rcPaint is the box around both rectangles, cut to the client area: left 10 and top 10 come
    // from a, bottom 90 from b, and right is b's 400 limited to 200.
    EXPECT_EQ(ps.rcPaint.left, 10);
    EXPECT_EQ(ps.rcPaint.top, 10);
    EXPECT_EQ(ps.rcPaint.right, 200);
    EXPECT_EQ(ps.rcPaint.bottom, 90);
    EndPaint(w, &ps);
    // Lies wholly outside the 200 x 100 client area, so it adds nothing to the update region.
    RECT outside = {300, 300, 400, 400};
    InvalidateRect(w, &outside, FALSE);
    // NOTE: a compositor may expose the window late, once it has placed its surface (a loaded
    // machine's sway does): that paints the whole client area, never the part outside it.
    MSG m;
    if (PeekMessageA(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) {
        BeginPaint(w, &ps);
        EXPECT_EQ(ps.rcPaint.left, 0);
        EXPECT_EQ(ps.rcPaint.top, 0);
        EXPECT_EQ(ps.rcPaint.right, 200);
        EXPECT_EQ(ps.rcPaint.bottom, 100);
        EndPaint(w, &ps);
    }
}

TEST_F(LayerTest, AHiddenWindowPaintsWhenShown) {
    HWND w = makeWindow(WS_POPUP);
    // The region is kept while the window is hidden, but no WM_PAINT is made from it until the
    // window is shown.
    InvalidateRect(w, nullptr, FALSE);
    MSG m;
    EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    // ShowWindow returns whether the window was visible before, hence FALSE here and TRUE for the
    // hide at the end.
    EXPECT_FALSE(ShowWindow(w, SW_SHOW));
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    EXPECT_EQ(m.hwnd, w);
    drain();
    // The invalidation above asked for no erase, so this one is due to the showing.
    EXPECT_FALSE(sequence({WM_ERASEBKGND}).empty()) << "a window being shown is erased";
    EXPECT_TRUE(ShowWindow(w, SW_HIDE));
}

TEST_F(LayerTest, APaintMessageWaitsForEverythingElse) {
    HWND w = makeWindow(WS_POPUP | WS_VISIBLE);
    drain();
    // Invalidated before the two posts, yet its message is expected last: WM_PAINT is given out
    // only when no posted message waits.
    InvalidateRect(w, nullptr, FALSE);
    PostMessageA(w, WM_USER, 0, 0);
    PostMessageA(w, WM_USER + 1, 0, 0);
    std::vector<UINT> order;
    for (const MSG& m : drain()) {
        order.push_back(m.message);
    }
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER, WM_USER + 1, WM_PAINT}));
}

// A window that is shown but whose display takes no frames (every output off) is painted no more
// while its timer goes on invalidating it, and is painted again once frames are taken.
int framePaints = 0;

// Draws nothing, since the swap alone hands the display a frame. As in the GL tests, the timer
// invalidates and the paint follows from that, so framePaints counts frames swapped and not timer
// ticks.
LRESULT CALLBACK framePacedProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        SwapBuffers(BeginPaint(hwnd, &ps));
        EndPaint(hwnd, &ps);
        ++framePaints;
        return 0;
    }
    if (message == WM_TIMER) {
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Dispatches what comes for `ms` of real time; the window's timer ends every wait.
void pumpFor(DWORD ms) {
    // The time is tested only between messages, so the call may run over by one wait or one
    // handler. Without a running timer GetMessageA could block far beyond ms.
    const DWORD start = GetTickCount();
    MSG m;
    while (GetTickCount() - start < ms && GetMessageA(&m, nullptr, 0, 0) > 0) {
        DispatchMessageA(&m);
    }
}

TEST_F(LayerTest, AWindowWhoseDisplayTakesNoFramesIsNotPaintedUntilItDoesAgain) {
    REQUIRE_CAPABILITY(frameStall);
    WNDCLASSA wc = {};
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = framePacedProc;
    wc.lpszClassName = "FramePacedClass";
    RegisterClassA(&wc);
    HWND w = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100,
                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    HDC dc = GetDC(w);
    PIXELFORMATDESCRIPTOR pfd = {};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.cColorBits = 24;
    // Must come before wglCreateContext, which takes the DC's pixel format as it is then.
    SetPixelFormat(dc, ChoosePixelFormat(dc, &pfd), &pfd);
    HGLRC context = wglCreateContext(dc);
    ASSERT_NE(context, nullptr);
    wglMakeCurrent(dc, context);
    SetTimer(w, 1, 33, nullptr);
    framePaints = 0;
    pumpFor(1000);
    // A 33 ms timer ticks about 30 times in 1000 ms; asking for more than 5 leaves room for a slow
    // machine.
    EXPECT_GT(framePaints, 5) << "painted on the timer";

    suite::stallFrames(true);
    pumpFor(600); // the last frames' callbacks become overdue
    // Read after the 600 ms, so frames painted while the stall takes hold are not counted against
    // the next check.
    const int stalled = framePaints;
    pumpFor(1000);
    // The timer still invalidates the window all this time; the paint has to be held back, not
    // just left without a cause.
    EXPECT_EQ(framePaints, stalled) << "no frame is taken, so none is painted";
    suite::stallFrames(false);
    pumpFor(1000);
    EXPECT_GT(framePaints, stalled) << "painted again once frames are taken";

    KillTimer(w, 1);
    // The context is released from the thread and deleted while its window and DC still exist.
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
    ReleaseDC(w, dc);
    DestroyWindow(w);
}

} // namespace

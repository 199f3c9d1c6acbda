// The GL window: its palette, its view fitting, its paint and timer handling, the input it hands
// to the saver window, and its destruction.
#include "host/gl_window.h"
#include "host/host_state.h"
#include "render/render_state.h"
#include "scene/scene_state.h"

#include "host/dismissal.h"
#include "platform/gl.h"
#include "render/frame.h"
#include "render/scene_setup.h"
#include "scene/scene_settings.h"
#include "tests/host/host_fixture.h"

#include <cstring>
#include <vector>

namespace {

class GlWindowTest : public HostTest {
  protected:
    // A window of an own-DC class with the given pixel format set, as the GL window's DC.
    void useFormat(const PIXELFORMATDESCRIPTOR& format) {
        headless::setPixelFormats({format});
        HWND w = makeWindow("PaletteTest", "", nullptr);
        hostState.glDC = GetDC(w);
        SetPixelFormat(hostState.glDC, 1, &format);
    }

    // The saver window with its GL window, as runSaver makes them.
    void makeSaver() { hostState.saverWindow = makeHostWindow(nullptr); }
};

PIXELFORMATDESCRIPTOR paletteFormat(DWORD flags) {
    PIXELFORMATDESCRIPTOR f = {};
    f.nSize = sizeof f;
    f.nVersion = 1;
    f.dwFlags = flags;
    f.iPixelType = PFD_TYPE_RGBA;
    f.cColorBits = 8;
    f.cRedBits = 3;
    f.cRedShift = 0;
    f.cGreenBits = 3;
    f.cGreenShift = 3;
    f.cBlueBits = 2;
    f.cBlueShift = 6;
    return f;
}

TEST_F(GlWindowTest, AFormatThatNeedsAPaletteGetsTheSpreadLevels) {
    useFormat(paletteFormat(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER |
                            PFD_NEED_PALETTE));
    setupPalette();
    ASSERT_NE(hostState.glPalette, nullptr);
    EXPECT_EQ(headless::selectedPalette(hostState.glDC), hostState.glPalette);
    const std::vector<PALETTEENTRY> e = headless::paletteEntries(hostState.glPalette);
    ASSERT_EQ(e.size(), 256u);
    auto rgb = [](const PALETTEENTRY& p) {
        return std::vector<int>{p.peRed, p.peGreen, p.peBlue, p.peFlags};
    };
    EXPECT_EQ(rgb(e[1]), (std::vector<int>{36, 0, 0, 0}));
    EXPECT_EQ(rgb(e[73]), (std::vector<int>{36, 36, 85, 0}));
    EXPECT_EQ(rgb(e[255]), (std::vector<int>{255, 255, 255, 0}));
    const std::vector<int> redGreenLevels = {0, 36, 72, 109, 145, 182, 218, 255};
    const std::vector<int> blueLevels = {0, 85, 170, 255};
    for (size_t i = 0; i < redGreenLevels.size(); ++i) {
        EXPECT_EQ(e[i].peRed, redGreenLevels[i]);
        EXPECT_EQ(e[i << 3].peGreen, redGreenLevels[i]);
    }
    for (size_t i = 0; i < blueLevels.size(); ++i) {
        EXPECT_EQ(e[i << 6].peBlue, blueLevels[i]);
    }
}

TEST_F(GlWindowTest, AChannelWithoutBitsIsZeroInEveryEntry) {
    PIXELFORMATDESCRIPTOR f = paletteFormat(PFD_NEED_PALETTE);
    f.cBlueBits = 0;
    useFormat(f);
    setupPalette();
    for (const PALETTEENTRY& p : headless::paletteEntries(hostState.glPalette)) {
        EXPECT_EQ(p.peBlue, 0);
    }
}

TEST_F(GlWindowTest, AFormatWithoutThePaletteFlagGetsNoPalette) {
    useFormat(paletteFormat(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER));
    HPALETTE before = headless::selectedPalette(hostState.glDC);
    setupPalette();
    EXPECT_EQ(hostState.glPalette, nullptr);
    EXPECT_EQ(headless::selectedPalette(hostState.glDC), before);
}

// What the GL window asks ChoosePixelFormat and SetPixelFormat for, as the layer received it.
TEST_F(GlWindowTest, ThePixelFormatRequestAsksForDoubleBufferedRgbaAnd24ColourBitsOnly) {
    makeSaver();
    const headless::PixelFormatRequests asked = headless::pixelFormatRequests(hostState.glWindow);
    for (const PIXELFORMATDESCRIPTOR& r : {asked.chosen, asked.set}) {
        EXPECT_EQ(r.nSize, 40);
        EXPECT_EQ(r.nVersion, 1);
        // PFD_DOUBLEBUFFER | PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DEPTH_DONTCARE
        EXPECT_EQ(r.dwFlags, 0x20000025u);
        EXPECT_EQ(static_cast<int>(r.iPixelType), 0); // PFD_TYPE_RGBA
        EXPECT_EQ(static_cast<int>(r.cColorBits), 24);
        PIXELFORMATDESCRIPTOR rest = r;
        rest.nSize = 0;
        rest.nVersion = 0;
        rest.dwFlags = 0;
        rest.iPixelType = 0;
        rest.cColorBits = 0;
        const PIXELFORMATDESCRIPTOR zero = {};
        EXPECT_EQ(std::memcmp(&rest, &zero, sizeof rest), 0) << "a field beyond the five is set";
    }
}

// The ids only the layer sees; the intervals as the virtual clock runs, a tick and a frame each
// 33 ms after the windows were made.
TEST_F(GlWindowTest, TheTickAndRepaintTimersFireEvery33Ms) {
    makeSaver();
    const std::vector<headless::TimerFacts> tick = headless::timersOf(hostState.saverWindow);
    const std::vector<headless::TimerFacts> repaint = headless::timersOf(hostState.glWindow);
    ASSERT_EQ(tick.size(), 1u);
    EXPECT_EQ(tick[0].id, 101u);
    ASSERT_EQ(repaint.size(), 1u);
    EXPECT_EQ(repaint[0].id, 102u);

    pumpQueued(); // the paint that creation asks for
    const uint32_t start = headless::now();
    uint32_t ticks = renderState.frameCount;
    int swaps = headless::swapCount(hostState.glWindow);
    std::vector<uint32_t> tickTimes;
    std::vector<uint32_t> frameTimes;
    for (uint32_t ms = 0; ms < 10 * 33 + 20; ++ms) {
        headless::runFor(1);
        if (renderState.frameCount != ticks) {
            tickTimes.push_back(headless::now() - start);
            ticks = renderState.frameCount;
        }
        if (headless::swapCount(hostState.glWindow) != swaps) {
            frameTimes.push_back(headless::now() - start);
            swaps = headless::swapCount(hostState.glWindow);
        }
    }
    std::vector<uint32_t> expected;
    for (uint32_t i = 1; i <= 10; ++i) {
        expected.push_back(33 * i);
    }
    EXPECT_EQ(tickTimes, expected);
    EXPECT_EQ(frameTimes, expected);
}

TEST_F(GlWindowTest, ASizeMessageFitsTheViewportAndTheAspect) {
    makeSaver();
    SendMessageA(hostState.glWindow, WM_SIZE, SIZE_RESTORED, MAKELPARAM(800, 600));
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 800);
    EXPECT_EQ(viewport[3], 600);
    EXPECT_EQ(renderState.viewWidth, 800);
    EXPECT_EQ(renderState.viewHeight, 600);
    EXPECT_EQ(renderState.aspect, 1.3333334f);
    // A height of 0 has no aspect ratio: the previous one stays.
    SendMessageA(hostState.glWindow, WM_SIZE, SIZE_RESTORED, MAKELPARAM(640, 0));
    EXPECT_EQ(renderState.viewWidth, 640);
    EXPECT_EQ(renderState.viewHeight, 0);
    EXPECT_EQ(renderState.aspect, 1.3333334f);
    // Both halves of lParam are unsigned: 40000 x 20000 is beyond what GL renders, and the window
    // is cut down to its limit.
    const WindowSize limit = hostState.glWindowLimit;
    ASSERT_GT(limit.width, 0);
    ASSERT_LT(limit.width, 40000);
    ASSERT_LT(limit.height, 20000);
    SendMessageA(hostState.glWindow, WM_SIZE, SIZE_RESTORED, MAKELPARAM(40000, 20000));
    EXPECT_EQ(renderState.viewWidth, limit.width);
    EXPECT_EQ(renderState.viewHeight, limit.height);
}

// The client size of a window.
WindowSize clientOf(HWND hwnd) {
    RECT r = {0, 0, 0, 0};
    GetClientRect(hwnd, &r);
    return {r.right, r.bottom};
}

bool operator==(const WindowSize& a, const WindowSize& b) {
    return a.width == b.width && a.height == b.height;
}

// Runs every queued message but the paints: a frame of the largest size GL allows would need a
// buffer of a gigabyte.
void pumpAllButPaint() {
    MSG m;
    bool ran = true;
    while (ran) {
        ran = false;
        for (const auto& [low, high] :
             {std::pair<UINT, UINT>{0, WM_PAINT - 1}, {WM_PAINT + 1, 0xFFFF}}) {
            while (PeekMessageA(&m, nullptr, low, high, PM_REMOVE)) {
                DispatchMessageA(&m);
                ran = true;
            }
        }
    }
}

// A preview whose parent grows past what the GL implementation renders (a driver crashed there):
// the GL window stays at the origin cut to that limit, with the view fitted to it, while the
// saver window takes the whole parent; once the parent is small again the GL window fills it.
TEST_F(GlWindowTest, AGlWindowStaysWithinWhatGlRendersWhereverItsParentGrows) {
    HWND parent = headless::createForeignWindow("Settings", "", 320, 240);
    hostState.previewMode = true;
    hostState.saverWindow = makeHostWindow(parent);
    ASSERT_NE(hostState.glWindow, nullptr);
    const WindowSize limit = hostState.glWindowLimit;
    ASSERT_GT(limit.width, 0);
    ASSERT_GT(limit.height, 0);
    struct Case {
        int width;
        int height;
        WindowSize gl;
    };
    const Case cases[] = {
        {32705, 32705, limit},
        {640, 480, {640, 480}},
        {limit.width + 1, 300, {limit.width, 300}},
        {400, limit.height + 1, {400, limit.height}},
        {limit.width, limit.height, limit},
        {320, 240, {320, 240}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        headless::resizeForeignWindow(parent, c.width, c.height);
        pumpAllButPaint();
        EXPECT_TRUE(clientOf(hostState.saverWindow) == (WindowSize{c.width, c.height}));
        EXPECT_TRUE(clientOf(hostState.glWindow) == c.gl)
            << clientOf(hostState.glWindow).width << " x " << clientOf(hostState.glWindow).height;
        EXPECT_EQ(renderState.viewWidth, c.gl.width);
        EXPECT_EQ(renderState.viewHeight, c.gl.height);
    }
}

TEST_F(GlWindowTest, EraseDoesNothingAndAnyTimerRepaints) {
    makeSaver();
    EXPECT_EQ(SendMessageA(hostState.glWindow, WM_ERASEBKGND, 0, 0), 1);
    MSG m = {};
    while (PeekMessageA(&m, hostState.glWindow, WM_PAINT, WM_PAINT, PM_REMOVE)) {
        DispatchMessageA(&m);
    }
    ASSERT_FALSE(PeekMessageA(&m, hostState.glWindow, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    EXPECT_EQ(SendMessageA(hostState.glWindow, WM_TIMER, 55, 0), 0);
    EXPECT_TRUE(PeekMessageA(&m, hostState.glWindow, WM_PAINT, WM_PAINT, PM_NOREMOVE));
}

TEST_F(GlWindowTest, InputOverTheGlWindowRequestsACloseOfTheSaverWindow) {
    makeSaver();
    for (UINT message : {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN, WM_KEYDOWN}) {
        SendMessageA(hostState.glWindow, message, 0, 0);
        EXPECT_EQ(takeCloses(hostState.glWindow), 0);
        EXPECT_EQ(takeCloses(hostState.saverWindow), 1);
    }
    setCursorPos(hostState.lastCursorPos.x + 3, hostState.lastCursorPos.y + 2);
    SendMessageA(hostState.glWindow, WM_MOUSEMOVE, 0, 0);
    EXPECT_EQ(takeCloses(hostState.saverWindow), 1);
    EXPECT_EQ(SendMessageA(hostState.glWindow, WM_SETCURSOR, 0, 0), 1);
}

TEST_F(GlWindowTest, OnWindows9xAClickOverTheGlWindowClosesOnlyAfterThePassword) {
    headless::setWin9x(true);
    hostState.isWin9x = true;
    storePasswordFlag(1);
    BOOL answer = FALSE;
    headless::installPasswordCpl([&](HWND) { return answer; });
    loadPasswordComponent();
    makeSaver();
    SendMessageA(hostState.glWindow, WM_LBUTTONDOWN, 1, 0);
    pumpQueued();
    EXPECT_TRUE(IsWindow(hostState.saverWindow));
    advanceClock(200);
    answer = TRUE;
    SendMessageA(hostState.glWindow, WM_LBUTTONDOWN, 1, 0);
    pumpQueued();
    EXPECT_FALSE(IsWindow(hostState.saverWindow));
    EXPECT_EQ(headless::passwordVerifyCalls().size(), 2u);
    unloadPasswordComponent();
}

TEST_F(GlWindowTest, DestroyingTheGlWindowSavesTheSettingsReleasesThePaletteAndPostsQuit) {
    headless::setPixelFormats({paletteFormat(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL |
                                             PFD_DOUBLEBUFFER | PFD_NEED_PALETTE)});
    makeSaver();
    HPALETTE palette = hostState.glPalette;
    ASSERT_NE(palette, nullptr);
    sceneState.sceneSettings.density = 321;
    DestroyWindow(hostState.glWindow);
    EXPECT_EQ(storedSetting("DENSITY"), 321);
    EXPECT_EQ(hostState.glPalette, nullptr);
    EXPECT_TRUE(headless::paletteEntries(palette).empty());
    MSG m = {};
    EXPECT_TRUE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

} // namespace

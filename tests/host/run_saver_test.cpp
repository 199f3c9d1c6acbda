// runSaver from start to end on the headless backend: the single-instance rule, the windows it
// makes, the password component around the loop, and the exit codes.
#include "host/host_state.h"
#include "host/saver_window.h"
#include "render/render_state.h"
#include "scene/scene_state.h"

#include "host/gl_window.h"
#include "render/frame.h"
#include "scene/scene_settings.h"
#include "tests/host/host_fixture.h"

#include <string>

namespace {

// Drives runSaver from its call to its return and checks what it leaves behind. The call blocks in
// a message loop, so each test that expects a loop first queues a delayed message with schedule,
// whose optional callback runs inside the loop, before that message is handled, while the windows
// still exist. The callbacks copy what they see into locals, and the checks follow once runSaver
// has returned. Host, render and scene state are globals shared with the code under test, so tests
// prepare them before the call and read results from them afterwards.
class RunSaverTest : public HostTest {};

TEST_F(RunSaverTest, AKeyEndsAFullScreenRunWithZeroAndTheSettingsSaved) {
    storeSetting("NUM_ZEPHYLS", 12);
    uint32_t ticksSeen = 0;
    RECT box = {};
    RECT client = {};
    // The sampling has to happen here: by the time runSaver returns, both windows are destroyed
    // and GetClientRect would have nothing to measure.
    schedule(500, WM_KEYDOWN, VK_SPACE, [&] {
        ticksSeen = renderState.frameCount;
        HDC screen = GetDC(nullptr);
        GetClipBox(screen, &box);
        ReleaseDC(nullptr, screen);
        GetClientRect(hostState.saverWindow, &client);
        sceneState.sceneSettings.numChasers = 9; // what a saver saves is what it holds at the end
    });
    const uint32_t before = renderState.frameCount;
    EXPECT_EQ(runSaver(nullptr), 0);
    EXPECT_GT(ticksSeen - before, 10u);
    EXPECT_EQ(client.right, box.right - box.left);
    EXPECT_EQ(client.bottom, box.bottom - box.top);
    EXPECT_FALSE(IsWindow(hostState.saverWindow));
    EXPECT_FALSE(IsWindow(hostState.glWindow));
    // 12 went from the store into the scene at the start and back at the end, while 9 existed only
    // in memory, so both loading and saving are covered.
    EXPECT_EQ(storedSetting("NUM_ZEPHYLS"), 12);
    EXPECT_EQ(storedSetting("NUM_CHASERS"), 9);
    EXPECT_EQ(hostState.queryCancelAutoPlayMsg, 0u);
}

TEST_F(RunSaverTest, ARunningFullScreenSaverIsRaisedAndNothingElseHappens) {
    headless::setWin9x(true);
    hostState.isWin9x = true;
    // The whole Windows 9x password setup is in place, so that the zero counts at the end show
    // runSaver stopping ahead of it rather than having nothing to load.
    storePasswordFlag(1);
    headless::installPasswordCpl(TRUE);
    storeSetting("NUM_ZEPHYLS", 12);
    HWND running =
        headless::createForeignWindow("WindowsScreenSaverClass", "Screen Saver", 1280, 720);
    HWND other = makeWindow("Other", "", nullptr);
    SetForegroundWindow(other);
    EXPECT_EQ(runSaver(nullptr), 0);
    EXPECT_EQ(GetForegroundWindow(), running);
    EXPECT_EQ(hostState.saverWindow, nullptr);
    // The stored 12 was not read: the scene still holds the 10 it had before the call.
    EXPECT_EQ(sceneState.sceneSettings.numZephyls, 10);
    EXPECT_EQ(headless::moduleRefCount("PASSWORD.CPL"), 0);
    // This counts calls instead of reading the state, so a notice switched on and off again would
    // show up as 2.
    EXPECT_EQ(headless::screenSaverRunningCalls(), 0);
}

TEST_F(RunSaverTest, ARunningPreviewDoesNotCountAsARunningSaver) {
    // Same class as a full-screen saver but a different title and size, so a search by class alone
    // would wrongly stop the run.
    headless::createForeignWindow("WindowsScreenSaverClass", "Preview", 320, 240);
    schedule(100, WM_KEYDOWN, VK_SPACE);
    EXPECT_EQ(runSaver(nullptr), 0);
    // The handle stays in hostState after the window is gone, so a non-null value shows that one
    // was made.
    EXPECT_NE(hostState.saverWindow, nullptr);
}

TEST_F(RunSaverTest, OnWindows9xThePasswordComponentIsLoadedForTheRunAndReleasedAfter) {
    headless::setWin9x(true);
    hostState.isWin9x = true;
    storePasswordFlag(1);
    headless::installPasswordCpl(TRUE);
    bool runningNotice = false;
    // Starts at a value no count can have, so a callback that never ran cannot pass for a result.
    int refCount = -1;
    UINT autoPlay = 0;
    schedule(200, WM_KEYDOWN, VK_SPACE, [&] {
        runningNotice = headless::screenSaverRunning();
        refCount = headless::moduleRefCount("PASSWORD.CPL");
        autoPlay = hostState.queryCancelAutoPlayMsg;
    });
    EXPECT_EQ(runSaver(nullptr), 0);
    EXPECT_TRUE(runningNotice);
    EXPECT_EQ(refCount, 1);
    EXPECT_EQ(autoPlay, RegisterWindowMessageA("QueryCancelAutoPlay"));
    EXPECT_EQ(headless::passwordVerifyCalls().size(), 1u);
    EXPECT_FALSE(headless::screenSaverRunning());
    EXPECT_EQ(headless::screenSaverRunningCalls(), 2);
    EXPECT_EQ(headless::moduleRefCount("PASSWORD.CPL"), 0);
}

TEST_F(RunSaverTest, ARefusedPasswordKeepsTheSaverRunningUntilTheNextAttemptSucceeds) {
    headless::setWin9x(true);
    hostState.isWin9x = true;
    storePasswordFlag(1);
    int attempts = 0;
    // The first call counts to 1 and refuses, the second counts to 2 and accepts.
    headless::installPasswordCpl([&](HWND) { return ++attempts >= 2; });
    schedule(100, WM_KEYDOWN, VK_SPACE);
    // Sent while the loop is still running after the refusal; without this second input nothing
    // would ask again and runSaver would not return.
    schedule(400, WM_LBUTTONDOWN, 1);
    EXPECT_EQ(runSaver(nullptr), 0);
    EXPECT_EQ(attempts, 2);
}

TEST_F(RunSaverTest, APreviewFillsItsParentAtTheOriginAndLeavesTheCursorAlone) {
    HWND parent = makePreviewParent();
    RECT saverRect = {};
    RECT glRect = {};
    bool hidden = true;
    showCursor();
    schedule(100, WM_CLOSE, 0, [&] {
        GetClientRect(hostState.saverWindow, &saverRect);
        GetClientRect(hostState.glWindow, &glRect);
        hidden = cursorHidden();
        // Input never ends a preview: these are ignored, the close that follows is granted.
        PostMessageA(hostState.saverWindow, WM_KEYDOWN, VK_SPACE, 0);
        PostMessageA(hostState.glWindow, WM_LBUTTONDOWN, 1, 0);
    });
    EXPECT_EQ(runSaver(parent), 0);
    EXPECT_TRUE(hostState.previewMode);
    EXPECT_EQ(saverRect.right, 320);
    EXPECT_EQ(saverRect.bottom, 240);
    EXPECT_EQ(glRect.right, 320);
    EXPECT_EQ(glRect.bottom, 240);
    EXPECT_FALSE(hidden);
    EXPECT_TRUE(IsWindow(parent));
}

TEST_F(RunSaverTest, TheWindowsCarryTheirStylesAndClassesAndOnlyFullScreenTakesTheForeground) {
    struct Case {
        const char* mode;
        bool preview;
        DWORD style;
        DWORD exStyle;
        const char* title;
    };
    const Case cases[] = {
        // WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_TOPMOST
        {"full screen", false, 0x96000000, 0x00000008, "Screen Saver"},
        // WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN
        {"preview", true, 0x52000000, 0, "Preview"},
    };
    const HINSTANCE module = GetModuleHandleA(nullptr);
    const HICON programIcon = LoadIconA(module, MAKEINTRESOURCEA(108));
    // Checked up front, because the class icon is compared with this handle below and two nulls
    // would also match.
    ASSERT_NE(programIcon, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        resetWindowing();
        HWND parent = c.preview ? makePreviewParent() : nullptr;
        HWND other = makeWindow("Other", "", nullptr);
        SetForegroundWindow(other);
        headless::WindowFacts saver;
        headless::WindowFacts gl;
        std::string title;
        HWND foreground = nullptr;
        // WM_CLOSE ends both modes, while a key would end only the full-screen run. The facts are
        // copied now because the windows are gone afterwards.
        schedule(100, WM_CLOSE, 0, [&] {
            saver = headless::windowFacts(hostState.saverWindow);
            gl = headless::windowFacts(hostState.glWindow);
            title = headless::nativeTitle(hostState.saverWindow);
            foreground = headless::nativeForeground();
        });
        EXPECT_EQ(runSaver(parent), 0);
        ASSERT_TRUE(saver.exists);
        EXPECT_EQ(saver.style, c.style);
        EXPECT_EQ(saver.exStyle, c.exStyle);
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(saver.className, "WindowsScreenSaverClass");
        EXPECT_EQ(saver.classInstance, module);
        // CS_OWNDC | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW; icon 100 does not exist.
        EXPECT_EQ(saver.classStyle, 0x2Bu);
        EXPECT_EQ(saver.classBrush, GetStockObject(BLACK_BRUSH));
        EXPECT_EQ(saver.classIcon, nullptr);
        EXPECT_EQ(saver.classCursor, nullptr);

        ASSERT_TRUE(gl.exists);
        // WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN
        EXPECT_EQ(gl.style, 0x56000000u);
        EXPECT_EQ(gl.exStyle, 0u);
        EXPECT_EQ(gl.className, "NTDEVCLASS");
        EXPECT_EQ(gl.classInstance, module);
        // CS_OWNDC | CS_HREDRAW | CS_VREDRAW
        EXPECT_EQ(gl.classStyle, 0x23u);
        EXPECT_EQ(gl.classBrush, nullptr);
        EXPECT_EQ(gl.classIcon, programIcon);
        EXPECT_EQ(gl.classCursor, nullptr);

        EXPECT_EQ(foreground, c.preview ? other : hostState.saverWindow);
    }
}

TEST_F(RunSaverTest, APreviewRunsBesideAFullScreenSaverWithoutThePasswordComponent) {
    headless::setWin9x(true);
    hostState.isWin9x = true;
    storePasswordFlag(1);
    headless::installPasswordCpl(TRUE);
    HWND running =
        headless::createForeignWindow("WindowsScreenSaverClass", "Screen Saver", 1280, 720);
    HWND parent = makePreviewParent();
    HWND other = makeWindow("Other", "", nullptr);
    SetForegroundWindow(other);
    HWND ranIn = nullptr;
    int refCount = -1;
    schedule(100, WM_CLOSE, 0, [&] {
        ranIn = GetParent(hostState.saverWindow);
        refCount = headless::moduleRefCount("PASSWORD.CPL");
    });
    EXPECT_EQ(runSaver(parent), 0);
    EXPECT_EQ(ranIn, parent);
    EXPECT_NE(GetForegroundWindow(), running);
    EXPECT_EQ(refCount, 0);
    EXPECT_EQ(headless::screenSaverRunningCalls(), 0);
    EXPECT_TRUE(headless::passwordVerifyCalls().empty());
}

TEST_F(RunSaverTest, APreviewWhoseParentIsDestroyedEnds) {
    HWND parent = makePreviewParent();
    // WM_NULL does nothing itself and only carries the callback. Destroying the parent takes its
    // child, the saver window, with it, and that destruction posts the quit that ends the loop.
    schedule(100, WM_NULL, 0, [&] { DestroyWindow(parent); });
    EXPECT_EQ(runSaver(parent), 0);
    EXPECT_FALSE(IsWindow(hostState.saverWindow));
}

TEST_F(RunSaverTest, TheGlWindowKeepsASizeMeasuredBefore) {
    // A size already stored wins over fitting the GL window to the saver's client area, which here
    // is the whole screen.
    hostState.glWindowSize = {50, 40};
    RECT glRect = {};
    schedule(100, WM_KEYDOWN, VK_SPACE, [&] { GetClientRect(hostState.glWindow, &glRect); });
    EXPECT_EQ(runSaver(nullptr), 0);
    EXPECT_EQ(glRect.right, 50);
    EXPECT_EQ(glRect.bottom, 40);
}

TEST_F(RunSaverTest, WhenTheSaverClassCannotBeRegisteredNoLoopRunsAndTheComponentIsReleased) {
    headless::setWin9x(true);
    hostState.isWin9x = true;
    storePasswordFlag(1);
    headless::installPasswordCpl(TRUE);
    WNDCLASSA taken = {};
    taken.lpfnWndProc = DefWindowProcA;
    taken.lpszClassName = "WindowsScreenSaverClass";
    // Windows refuses a second class of the same name from one module, so taking the name here
    // makes runSaver's own registration fail.
    ASSERT_NE(RegisterClassA(&taken), 0);
    // No message was scheduled, so a loop would have nothing to end it; returning at all shows
    // that none was entered.
    EXPECT_EQ(runSaver(nullptr), saverStartFailed);
    EXPECT_EQ(hostState.saverWindow, nullptr);
    EXPECT_EQ(headless::moduleRefCount("PASSWORD.CPL"), 0);
    EXPECT_FALSE(headless::screenSaverRunning());
}

} // namespace

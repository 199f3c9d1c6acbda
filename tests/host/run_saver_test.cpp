// runSaver from start to end on the headless backend: the single-instance rule, the windows it
// makes, the password component around the loop, and the exit codes.
#include "host/saver_window.h"

#include "host/gl_window.h"
#include "render/frame.h"
#include "scene/scene_settings.h"
#include "tests/host/host_fixture.h"

namespace {

class RunSaverTest : public HostTest {};

TEST_F(RunSaverTest, AKeyEndsAFullScreenRunWithZeroAndTheSettingsSaved) {
    storeSetting("NUM_ZEPHYLS", 12);
    uint32_t ticksSeen = 0;
    RECT box = {};
    RECT client = {};
    schedule(500, WM_KEYDOWN, VK_SPACE, [&] {
        ticksSeen = frameCount;
        HDC screen = GetDC(nullptr);
        GetClipBox(screen, &box);
        ReleaseDC(nullptr, screen);
        GetClientRect(saverWindow, &client);
        sceneSettings.numChasers = 9; // what a saver saves is what it holds at the end
    });
    const uint32_t before = frameCount;
    EXPECT_EQ(runSaver(nullptr), 0);
    EXPECT_GT(ticksSeen - before, 10u);
    EXPECT_EQ(client.right, box.right - box.left);
    EXPECT_EQ(client.bottom, box.bottom - box.top);
    EXPECT_FALSE(IsWindow(saverWindow));
    EXPECT_FALSE(IsWindow(glWindow));
    EXPECT_EQ(storedSetting("NUM_ZEPHYLS"), 12);
    EXPECT_EQ(storedSetting("NUM_CHASERS"), 9);
    EXPECT_EQ(queryCancelAutoPlayMsg, 0u);
}

TEST_F(RunSaverTest, ARunningFullScreenSaverIsRaisedAndNothingElseHappens) {
    headless::setWin9x(true);
    isWin9x = true;
    storePasswordFlag(1);
    headless::installPasswordCpl(TRUE);
    storeSetting("NUM_ZEPHYLS", 12);
    HWND running =
        headless::createForeignWindow("WindowsScreenSaverClass", "Screen Saver", 1280, 720);
    HWND other = makeWindow("Other", "", nullptr);
    SetForegroundWindow(other);
    EXPECT_EQ(runSaver(nullptr), 0);
    EXPECT_EQ(GetForegroundWindow(), running);
    EXPECT_EQ(saverWindow, nullptr);
    EXPECT_EQ(sceneSettings.numZephyls, 10);
    EXPECT_EQ(headless::moduleRefCount("PASSWORD.CPL"), 0);
    EXPECT_EQ(headless::screenSaverRunningCalls(), 0);
}

TEST_F(RunSaverTest, ARunningPreviewDoesNotCountAsARunningSaver) {
    headless::createForeignWindow("WindowsScreenSaverClass", "Preview", 320, 240);
    schedule(100, WM_KEYDOWN, VK_SPACE);
    EXPECT_EQ(runSaver(nullptr), 0);
    EXPECT_NE(saverWindow, nullptr);
}

TEST_F(RunSaverTest, OnWindows9xThePasswordComponentIsLoadedForTheRunAndReleasedAfter) {
    headless::setWin9x(true);
    isWin9x = true;
    storePasswordFlag(1);
    headless::installPasswordCpl(TRUE);
    bool runningNotice = false;
    int refCount = -1;
    UINT autoPlay = 0;
    schedule(200, WM_KEYDOWN, VK_SPACE, [&] {
        runningNotice = headless::screenSaverRunning();
        refCount = headless::moduleRefCount("PASSWORD.CPL");
        autoPlay = queryCancelAutoPlayMsg;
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
    isWin9x = true;
    storePasswordFlag(1);
    int attempts = 0;
    headless::installPasswordCpl([&](HWND) { return ++attempts >= 2; });
    schedule(100, WM_KEYDOWN, VK_SPACE);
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
        GetClientRect(saverWindow, &saverRect);
        GetClientRect(glWindow, &glRect);
        hidden = cursorHidden();
        // Input never ends a preview: these are ignored, the close that follows is granted.
        PostMessageA(saverWindow, WM_KEYDOWN, VK_SPACE, 0);
        PostMessageA(glWindow, WM_LBUTTONDOWN, 1, 0);
    });
    EXPECT_EQ(runSaver(parent), 0);
    EXPECT_TRUE(previewMode);
    EXPECT_EQ(saverRect.right, 320);
    EXPECT_EQ(saverRect.bottom, 240);
    EXPECT_EQ(glRect.right, 320);
    EXPECT_EQ(glRect.bottom, 240);
    EXPECT_FALSE(hidden);
    EXPECT_TRUE(IsWindow(parent));
}

TEST_F(RunSaverTest, APreviewWhoseParentIsDestroyedEnds) {
    HWND parent = makePreviewParent();
    schedule(100, WM_NULL, 0, [&] { DestroyWindow(parent); });
    EXPECT_EQ(runSaver(parent), 0);
    EXPECT_FALSE(IsWindow(saverWindow));
}

TEST_F(RunSaverTest, TheGlWindowKeepsASizeMeasuredBefore) {
    glWindowSize = {50, 40};
    RECT glRect = {};
    schedule(100, WM_KEYDOWN, VK_SPACE, [&] { GetClientRect(glWindow, &glRect); });
    EXPECT_EQ(runSaver(nullptr), 0);
    EXPECT_EQ(glRect.right, 50);
    EXPECT_EQ(glRect.bottom, 40);
}

TEST_F(RunSaverTest, WhenTheSaverClassCannotBeRegisteredNoLoopRunsAndTheComponentIsReleased) {
    headless::setWin9x(true);
    isWin9x = true;
    storePasswordFlag(1);
    headless::installPasswordCpl(TRUE);
    WNDCLASSA taken = {};
    taken.lpfnWndProc = DefWindowProcA;
    taken.lpszClassName = "WindowsScreenSaverClass";
    ASSERT_NE(RegisterClassA(&taken), 0);
    EXPECT_EQ(runSaver(nullptr), saverStartFailed);
    EXPECT_EQ(saverWindow, nullptr);
    EXPECT_EQ(headless::moduleRefCount("PASSWORD.CPL"), 0);
    EXPECT_FALSE(headless::screenSaverRunning());
}

} // namespace

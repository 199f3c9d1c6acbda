// The saver window's class procedure and the program's procedure behind it, on real windows of
// the headless backend with a real GL window inside.
#include "host/host_state.h"
#include "host/saver_window.h"
#include "render/render_state.h"
#include "scene/scene_state.h"

#include "host/gl_window.h"
#include "render/frame.h"
#include "scene/scene_settings.h"
#include "tests/host/host_fixture.h"

#include <string>
#include <utility>
#include <vector>

namespace {

// Exercises the saver window directly, without runSaver's loop: makeSaver creates it in either
// mode, and the tests then send it single messages or let the headless clock run. The window
// reacts by changing hostState, renderState, the stored settings or the cursor, and the checks
// read those. hostState.closeAllowed acts as a switch across several handlers: once it is set,
// ticking and hiding the cursor stop. Tests that go through several cases destroy the window and
// reset the saver state after each one, so that no case sees what the last one left.
class SaverWindowTest : public HostTest {
  protected:
    // A saver window made the way runSaver makes it, full screen or inside a preview parent.
    HWND makeSaver(bool preview) {
        // Set before the window is made, because creation already acts on the mode, for instance
        // when it decides whether to hide the cursor.
        hostState.previewMode = preview;
        HWND parent = preview ? makeWindow("PreviewParent", "", nullptr) : nullptr;
        hostState.saverWindow = makeHostWindow(parent);
        return hostState.saverWindow;
    }

    std::string title(HWND w) {
        char text[64] = {};
        GetWindowTextA(w, text, sizeof text);
        return text;
    }
};

TEST_F(SaverWindowTest, CreationDetachesTheInputContextAndDestructionRestoresIt) {
    // A made-up handle that is only compared, so its value needs no real context behind it.
    HIMC context = reinterpret_cast<HIMC>(uintptr_t{0x5151});
    headless::installImm32(true, context);
    HWND w = makeSaver(false);
    ASSERT_EQ(headless::immCalls().size(), 1u);
    EXPECT_EQ(headless::immCalls()[0].window, w);
    EXPECT_EQ(headless::immCalls()[0].context, nullptr);
    DestroyWindow(w);
    ASSERT_EQ(headless::immCalls().size(), 2u);
    EXPECT_EQ(headless::immCalls()[1].window, w);
    // The handle that was detached at creation comes back here, so it has to be remembered for as
    // long as the window lives.
    EXPECT_EQ(headless::immCalls()[1].context, context);
}

TEST_F(SaverWindowTest, AnInputMethodModuleThatIsNotLoadedIsNeverLoaded) {
    headless::installImm32(false, reinterpret_cast<HIMC>(uintptr_t{0x5151}));
    DestroyWindow(makeSaver(false));
    EXPECT_TRUE(headless::immCalls().empty());
    EXPECT_EQ(headless::moduleRefCount("IMM32.DLL"), 0);
}

TEST_F(SaverWindowTest, CreationStoresTheCursorAndHidesItOnlyInFullScreen) {
    for (bool preview : {false, true}) {
        SCOPED_TRACE(preview ? "preview" : "full screen");
        setCursorPos(321, 123);
        // Made visible in each round, since the full-screen round before it hides the cursor and
        // the preview round must not inherit that.
        showCursor();
        HWND w = makeSaver(preview);
        EXPECT_EQ(hostState.lastCursorPos.x, 321);
        EXPECT_EQ(hostState.lastCursorPos.y, 123);
        EXPECT_EQ(cursorHidden(), !preview);
        DestroyWindow(w);
        resetSaverState();
    }
}

TEST_F(SaverWindowTest, TheTitleNeverChanges) {
    for (bool preview : {false, true}) {
        HWND w = makeSaver(preview);
        const std::string before = title(w);
        // The default handling would store the text and return TRUE, so a 0 together with the old
        // title shows that the message is swallowed.
        EXPECT_EQ(SendMessageA(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("changed")), 0);
        EXPECT_EQ(title(w), before);
        DestroyWindow(w);
        resetSaverState();
    }
}

TEST_F(SaverWindowTest, FullScreenSwallowsWindowSwitchingAndTheSaverCommand) {
    HWND w = makeSaver(false);
    for (WPARAM command : {SC_NEXTWINDOW, SC_PREVWINDOW, SC_SCREENSAVE}) {
        EXPECT_EQ(SendMessageA(w, WM_SYSCOMMAND, command, 0), 0);
        EXPECT_TRUE(IsWindow(w));
    }
    // Every other command is handed on; the default closes on SC_CLOSE.
    SendMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindow(w));
}

TEST_F(SaverWindowTest, PreviewHandsSystemCommandsOn) {
    HWND w = makeSaver(true);
    SendMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindow(w));
}

// With the QueryCancelAutoPlay id set to WM_SYSCOMMAND, a command that reaches the end of the
// chain posts a close request, which shows that it was handed on rather than swallowed.
TEST_F(SaverWindowTest, FullScreenSwallowsExactlyThreeCommandValuesAndAPreviewNone) {
    struct Case {
        WPARAM command;
        bool swallowedInFullScreen;
    };
    // The match is on the whole value. 0xF04F would turn into SC_NEXTWINDOW if the low four bits
    // were masked off, and 0x1F040 if the value were cut to 16 bits, yet both must be handed on.
    const Case cases[] = {
        {0xF040, true},   {0xF050, true},  {0xF140, true},  {0xF041, false},
        {0xF04F, false},  {0xF052, false}, {0xF143, false}, {0xF14F, false},
        {0x1F040, false}, {0xF030, false}, {0xF100, false}, {0x0000, false},
    };
    for (bool preview : {false, true}) {
        HWND w = makeSaver(preview);
        hostState.queryCancelAutoPlayMsg = WM_SYSCOMMAND;
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << (preview ? "preview " : "full screen ") << std::hex << c.command);
            const bool swallowed = !preview && c.swallowedInFullScreen;
            const LRESULT result = SendMessageA(w, WM_SYSCOMMAND, c.command, 0);
            EXPECT_EQ(takeCloses(w), swallowed ? 0 : 1);
            // Only a swallowed command has a fixed result; for the others the posted close is the
            // evidence.
            if (swallowed) {
                EXPECT_EQ(result, 0);
            }
        }
        hostState.queryCancelAutoPlayMsg = 0;
        DestroyWindow(w);
        resetSaverState();
    }
}

TEST_F(SaverWindowTest, HelpInAPreviewGoesToTheParentNamingItself) {
    for (UINT message : {WM_HELP, WM_CONTEXTMENU}) {
        HWND w = makeSaver(true);
        HWND parent = GetParent(w);
        EXPECT_EQ(SendMessageA(w, message, 0, 0x1234), 1);
        MSG m = {};
        // The message is looked for in the queue under the parent's handle, so it must have been
        // posted, not sent.
        ASSERT_TRUE(PeekMessageA(&m, parent, message, message, PM_REMOVE));
        EXPECT_EQ(m.wParam, reinterpret_cast<WPARAM>(parent));
        EXPECT_EQ(m.lParam, 0x1234);
        DestroyWindow(w);
        resetSaverState();
    }
}

TEST_F(SaverWindowTest, AnyTimerIdTicksUntilACloseIsGranted) {
    HWND w = makeSaver(false);
    const uint32_t before = renderState.frameCount;
    SendMessageA(w, WM_TIMER, tickTimerId, 0);
    // A second id advances the scene just as well, because the handler does not tell timers apart.
    SendMessageA(w, WM_TIMER, 7, 0);
    EXPECT_EQ(renderState.frameCount, before + 2);
    hostState.closeAllowed = 1;
    EXPECT_EQ(SendMessageA(w, WM_TIMER, tickTimerId, 0), 0);
    // Two ticks ran before the close was granted; the third timer message leaves the count alone.
    EXPECT_EQ(renderState.frameCount, before + 2);
}

TEST_F(SaverWindowTest, PaintingHidesTheCursorInFullScreenUntilACloseIsGranted) {
    struct Case {
        const char* name;
        bool preview;
        int32_t allowed;
        bool hides;
    };
    const Case cases[] = {{"full screen", false, 0, true},
                          {"full screen, close granted", false, 1, false},
                          {"preview", true, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND w = makeSaver(c.preview);
        hostState.closeAllowed = c.allowed;
        // Undoes the hiding done at creation, so that the state checked below comes from WM_PAINT
        // alone.
        showCursor();
        InvalidateRect(w, nullptr, FALSE);
        SendMessageA(w, WM_PAINT, 0, 0);
        EXPECT_EQ(cursorHidden(), c.hides);
        hostState.closeAllowed = 0;
        DestroyWindow(w);
        resetSaverState();
    }
}

// Sleep(0) gives the rest of the time slice away before the scene moves on, never after it.
TEST_F(SaverWindowTest, EveryTickIsPrecededByASleepOfZeroUntilACloseIsGranted) {
    makeSaver(false);
    pumpQueued();
    std::vector<std::pair<DWORD, uint32_t>> sleeps; // the argument, and the ticks run before it
    headless::onSleep([&](DWORD ms) { sleeps.emplace_back(ms, renderState.frameCount); });
    const uint32_t before = renderState.frameCount;
    headless::runFor(5 * tickIntervalMs);
    ASSERT_EQ(renderState.frameCount, before + 5);
    std::vector<std::pair<DWORD, uint32_t>> expected;
    // Each pair holds the count before its tick, from before + 0 to before + 4. A sleep placed
    // after the tick would record before + 1 first and fail.
    for (uint32_t i = 0; i < 5; ++i) {
        expected.emplace_back(0, before + i);
    }
    EXPECT_EQ(sleeps, expected);
    hostState.closeAllowed = 1;
    sleeps.clear();
    headless::runFor(3 * tickIntervalMs);
    EXPECT_EQ(renderState.frameCount, before + 5);
    EXPECT_TRUE(sleeps.empty());
    hostState.closeAllowed = 0;
}

TEST_F(SaverWindowTest, CreationLoadsTheSettingsAndFitsTheGlWindowToTheClientArea) {
    sceneState.sceneSettings.numZephyls = 3; // replaced by the stored value
    storeSetting("NUM_ZEPHYLS", 7);
    HWND w = makeSaver(false);
    EXPECT_EQ(sceneState.sceneSettings.numZephyls, 7);
    ASSERT_TRUE(IsWindow(hostState.glWindow));
    EXPECT_EQ(GetParent(hostState.glWindow), w);
    RECT client = {};
    RECT gl = {};
    GetClientRect(w, &client);
    GetClientRect(hostState.glWindow, &gl);
    EXPECT_EQ(gl.right, client.right);
    EXPECT_EQ(gl.bottom, client.bottom);
    // The size measured here is also kept in hostState, and a later GL window uses a stored size
    // as it is instead of measuring again.
    EXPECT_EQ(hostState.glWindowSize.width, client.right);
    EXPECT_EQ(hostState.glWindowSize.height, client.bottom);
    char text[64] = {};
    GetWindowTextA(hostState.glWindow, text, sizeof text);
    EXPECT_STREQ(text, "Zephyl OpenGL Screen Saver");
}

TEST_F(SaverWindowTest, DestructionSavesTheSettingsDestroysTheGlWindowAndPostsQuit) {
    HWND w = makeSaver(false);
    HWND gl = hostState.glWindow;
    sceneState.sceneSettings.numChasers = 44;
    DestroyWindow(w);
    EXPECT_FALSE(IsWindow(gl));
    EXPECT_EQ(storedSetting("NUM_CHASERS"), 44);
    MSG m = {};
    // WM_QUIT belongs to the thread and not to a window, so the search uses a null handle and no
    // range.
    EXPECT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(m.wParam, 0u);
}

// The GL window saves when it goes first, and the saver window saves on its own afterwards.
TEST_F(SaverWindowTest, EachWindowSavesTheSettingsWhenItIsDestroyed) {
    HWND w = makeSaver(false);
    sceneState.sceneSettings.numChasers = 44;
    DestroyWindow(hostState.glWindow);
    EXPECT_EQ(storedSetting("NUM_CHASERS"), 44);
    // A new value tells the two saves apart: if the saver window did not save, the store would
    // still hold 44.
    sceneState.sceneSettings.numChasers = 45;
    DestroyWindow(w);
    EXPECT_EQ(storedSetting("NUM_CHASERS"), 45);
}

} // namespace

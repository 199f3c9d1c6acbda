// What reaches the layer from outside: signals, a lost display connection, a foreign parent that
// goes away, the application's activation, and keys and buttons as Win32 packs them.
#include "tests/core/layer_fixture.h"

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Feeds the windowing layer real signals, injected native events and changes to foreign windows,
// then checks which messages come out, in which order and with which parameters. Most tests make
// windows, drain the queue and clear the log to drop the messages of creation, cause one event,
// then drain again and compare. The messages returned by drain are those taken from the queue,
// while received and sequence show what reached the window procedures, sent messages included.
// Parameterized fixtures pair a test body with a table of cases. Tests that depend on an ability
// of the platform backend ask for it with REQUIRE_CAPABILITY first.
class Signals : public LayerTest, public ::testing::WithParamInterface<int> {};

// The close goes to the windows that are roots within the layer: the popup, and a child whose
// parent is foreign. The popup's own child gets no WM_CLOSE and goes down with its parent.
TEST_P(Signals, PostCloseToEveryRootWindowAndWakeTheLoop) {
    HWND top = makeWindow(WS_POPUP | WS_VISIBLE);
    HWND child = makeWindow(WS_CHILD | WS_VISIBLE, top);
    HWND preview = nullptr;
    // Without foreign windows preview stays null, and the test expects one close instead of two.
    if (suite::capabilities().foreignWindows) {
        HWND host = suite::createForeignWindow("Host", "host", 100, 100);
        preview = makeWindow(WS_CHILD | WS_VISIBLE, host);
    }
    drain();
    received().clear();
    // raise returns only after the handler has run on this thread. If the layer had installed
    // none, the signal's default action would end the test process here.
    ASSERT_EQ(raise(GetParam()), 0);
    MSG m;
    std::vector<HWND> closed;
    // GetMessageA blocks until the signal's close arrives; nothing else is pending.
    while (closed.size() < (preview != nullptr ? 2u : 1u)) {
        // Compared with 1 because GetMessageA returns 0 for WM_QUIT and -1 for an error, and
        // neither may pass as a message.
        ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
        if (m.message == WM_CLOSE) {
            closed.push_back(m.hwnd);
        }
        // Dispatching hands WM_CLOSE to the window procedure, and the IsWindow checks below depend
        // on the destruction that follows.
        DispatchMessageA(&m);
    }
    EXPECT_EQ(closed.front(), top);
    if (preview != nullptr) {
        EXPECT_EQ(closed.back(), preview);
        EXPECT_FALSE(IsWindow(preview));
    }
    EXPECT_FALSE(IsWindow(top)) << "DefWindowProcA's close destroyed it";
    EXPECT_FALSE(IsWindow(child));
}

// Test names may hold only letters, digits and underscores, so the signal's number serves as the
// name.
INSTANTIATE_TEST_SUITE_P(Each, Signals, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& p) { return std::to_string(p.param); });

TEST_F(LayerTest, ASignalWithNoWindowLeftStillEndsTheProcess) {
    // The window comes and goes before the fork: a child that spoke on the display connection it
    // shares with this process would put the two out of step for the tests that follow.
    HWND w = makeWindow(WS_POPUP);
    DestroyWindow(w);
    // Empties the stdio buffers before the fork, so that the child does not start with a copy of
    // output still unwritten.
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        raise(SIGTERM);
        // Reached only if the signal did not kill the child, and then WIFSIGNALED below is false
        // and the test fails. _exit also skips the exit handlers inherited from this process,
        // which could use the shared display connection.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The child has to die of the signal itself; an ordinary exit with some code does not count.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

// The two ways a loop can end after the loss: the top window's WM_DESTROY handler posts a quit and
// its code has to survive, or nobody posts one and the loop still ends, with code 0.
struct LossCase {
    const char* name;
    bool destroyPostsQuit;
    int exitCode;
};

class ConnectionLoss : public LayerTest, public ::testing::WithParamInterface<LossCase> {};

TEST_P(ConnectionLoss, DestroysEveryWindowAndEndsTheLoop) {
    REQUIRE_CAPABILITY(injection);
    const LossCase& c = GetParam();
    HWND top = makeWindow(WS_POPUP | WS_VISIBLE);
    HWND child = makeWindow(WS_CHILD | WS_VISIBLE, top);
    // With a live timer there could always be another message to wait for, yet the loop has to
    // end.
    SetTimer(top, 1, 33, nullptr);
    on(WM_DESTROY, [&](HWND h, WPARAM, LPARAM) -> LRESULT {
        // The handler runs for the child too, so the handle is compared to post the quit for the
        // top window alone.
        if (h == top && c.destroyPostsQuit) {
            PostQuitMessage(c.exitCode);
        }
        return 0;
    });
    suite::injectConnectionLost();
    MSG m;
    int messages = 0;
    // The limit keeps a loop that is fed without end from running forever, and the check below it
    // reports that case.
    while (GetMessageA(&m, nullptr, 0, 0) > 0 && messages < 100) {
        DispatchMessageA(&m);
        ++messages;
    }
    EXPECT_LT(messages, 100);
    // GetMessageA fills in the message even when it returns 0 for WM_QUIT, so the exit code can be
    // read from it after the loop.
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(static_cast<int>(m.wParam), c.exitCode);
    // WM_DESTROY goes from parent to child and WM_NCDESTROY from child to parent, so the parent's
    // is the last message of all.
    EXPECT_EQ(
        sequence({WM_DESTROY, WM_NCDESTROY}),
        (std::vector<std::pair<HWND, UINT>>{
            {top, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {top, WM_NCDESTROY}}));
    EXPECT_EQ(makeWindow(WS_POPUP), nullptr) << "no window without a display";
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), 0) << "and no wait for one";
}

INSTANTIATE_TEST_SUITE_P(Cases, ConnectionLoss,
                         ::testing::Values(LossCase{"destroyPostsQuit", true, 5},
                                           LossCase{"nothingPostsQuit", false, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(LayerTest, AForeignParentThatGoesAwayTakesItsLayerChildren) {
    REQUIRE_CAPABILITY(foreignWindows);
    HWND host = suite::createForeignWindow("Host", "host", 320, 240);
    HWND preview = makeWindow(WS_CHILD | WS_VISIBLE, host, 320, 240);
    HWND inner = makeWindow(WS_CHILD | WS_VISIBLE, preview);
    // Has no tie to the host and has to survive, which shows that only the host's own descendants
    // are destroyed.
    HWND unrelated = makeWindow(WS_POPUP);
    ASSERT_NE(inner, nullptr);
    // The layer has to know the foreign window as a parent, although it did not create it.
    EXPECT_EQ(GetParent(preview), host);
    suite::destroyForeignWindow(host);
    // The loss of the host arrives as a native event, and the layer acts on it while the queue is
    // drained.
    drain();
    EXPECT_EQ(sequence({WM_DESTROY, WM_NCDESTROY}),
              (std::vector<std::pair<HWND, UINT>>{{preview, WM_DESTROY},
                                                  {inner, WM_DESTROY},
                                                  {inner, WM_NCDESTROY},
                                                  {preview, WM_NCDESTROY}}));
    EXPECT_FALSE(IsWindow(host));
    EXPECT_FALSE(IsWindow(preview));
    EXPECT_TRUE(IsWindow(unrelated));
}

TEST_F(LayerTest, AForeignParentsNewSizeReachesEveryLayerWindowThatCoveredIt) {
    REQUIRE_CAPABILITY(foreignWindows);
    HWND host = suite::createForeignWindow("Host", "host", 320, 240);
    // Spells out the position, because whether a window covers its parent depends on its origin as
    // well as its size.
    auto child = [](HWND parent, int x, int y, int width, int height) {
        return CreateWindowExA(0, className, "cover", WS_CHILD | WS_VISIBLE, x, y, width, height,
                               parent, nullptr, nullptr, nullptr);
    };
    // The first three each cover their parent exactly and form a chain below the host. The fourth
    // has the right size but starts 10 to the right, and the fifth is 100 wide instead of 320, so
    // neither covers its parent and both must keep their size.
    HWND preview = child(host, 0, 0, 320, 240);
    HWND picture = child(preview, 0, 0, 320, 240);
    HWND deeper = child(picture, 0, 0, 320, 240);
    HWND offset = child(preview, 10, 0, 320, 240);
    HWND narrower = child(preview, 0, 0, 100, 240);
    ASSERT_NE(deeper, nullptr);
    drain();
    received().clear();

    suite::resizeForeignWindow(host, 400, 300);
    drain();
    struct Expected {
        HWND hwnd;
        LONG width;
        LONG height;
    };
    for (const Expected& e :
         {Expected{preview, 400, 300}, Expected{picture, 400, 300}, Expected{deeper, 400, 300},
          Expected{offset, 320, 240}, Expected{narrower, 100, 240}}) {
        // A client rectangle starts at (0, 0), so right and bottom are the width and height.
        RECT r{};
        ASSERT_TRUE(GetClientRect(e.hwnd, &r));
        EXPECT_EQ(r.right, e.width);
        EXPECT_EQ(r.bottom, e.height);
    }
    std::vector<std::pair<HWND, LPARAM>> sizes;
    for (const Received& r : received()) {
        if (r.message == WM_SIZE) {
            sizes.emplace_back(r.hwnd, r.lParam);
        }
    }
    // Each window that grew gets a single WM_SIZE, parents before children, and the two that did
    // not cover their parent get none.
    EXPECT_EQ(sizes, (std::vector<std::pair<HWND, LPARAM>>{{preview, MAKELPARAM(400, 300)},
                                                           {picture, MAKELPARAM(400, 300)},
                                                           {deeper, MAKELPARAM(400, 300)}}));

    // A parent that changes in one direction only is followed too.
    for (const Expected& next : {Expected{deeper, 400, 200}, Expected{deeper, 300, 200}}) {
        suite::resizeForeignWindow(host, next.width, next.height);
        drain();
        RECT r{};
        ASSERT_TRUE(GetClientRect(deeper, &r));
        EXPECT_EQ(r.right, next.width);
        EXPECT_EQ(r.bottom, next.height);
    }
    DestroyWindow(preview);
}

// Steps of the focus: `second` names the second top-level window, else the first; a drain ends
// the batch of native events so far.
struct FocusStep {
    bool second;
    bool in;
    bool drainAfter;
};

// An empty list in activateApp is a claim too: no WM_ACTIVATEAPP may reach the first window at
// all.
struct ActivationCase {
    const char* name;
    std::vector<FocusStep> steps;
    std::vector<WPARAM> activateApp; // WM_ACTIVATEAPP's wParam at the first window, in order
};

class Activation : public LayerTest, public ::testing::WithParamInterface<ActivationCase> {};

TEST_P(Activation, FollowsTheFocusInAndOutOfTheApplication) {
    REQUIRE_CAPABILITY(injection);
    HWND top = makeWindow(WS_POPUP | WS_VISIBLE);
    HWND second = makeWindow(WS_VISIBLE);
    // The application starts out active, so that a loss of focus in the first step is a real
    // change. The activation done here is drained and cleared, so it is not counted.
    suite::injectActivation(top, true);
    drain();
    received().clear();
    for (const FocusStep& step : GetParam().steps) {
        suite::injectActivation(step.second ? second : top, step.in);
        // Steps without a drain stay in one batch with those that follow, so the layer can judge
        // them together: an out followed by an in may be a move between its own windows.
        if (step.drainAfter) {
            drain();
        }
    }
    drain();
    std::vector<WPARAM> activateApp;
    for (const Received& r : received()) {
        // The second window is left out, so the list shows one window's view and holds each change
        // once.
        if (r.message == WM_ACTIVATEAPP && r.hwnd == top) {
            activateApp.push_back(r.wParam);
        }
    }
    EXPECT_EQ(activateApp, GetParam().activateApp);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Activation,
    ::testing::Values(
        // Out with no way back in: the focus is on another application's window.
        ActivationCase{"leavesTheApplication", {{false, false, true}}, {0}},
        ActivationCase{
            "leavesAndComesBackLater", {{false, false, true}, {false, true, true}}, {0, 1}},
        // Out and in of the same window in one batch: it went elsewhere and came back.
        ActivationCase{"leavesAndComesBackAtOnce",
                       {{false, false, false}, {false, false, false}, {false, true, false}},
                       {0, 1}},
        // Out of one of its windows and into another: the application stays active.
        ActivationCase{"movesBetweenItsWindows", {{true, true, false}}, {}}),
    [](const auto& p) { return std::string(p.param.name); });

struct KeyCase {
    const char* name;
    WPARAM vk;
    bool pressed;
    // The Alt state given to the injected event. For a press of Alt itself it is false, as the key
    // was not down before, yet the Alt bit is still expected in the message.
    bool alt;
    UINT message;
    LPARAM flags; // lParam's bits 29 to 31: Alt held, the previous state, the transition
};

class KeyMessages : public LayerTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyMessages, CarryTheVirtualKeyAndWin32sLParam) {
    REQUIRE_CAPABILITY(injection);
    const KeyCase& c = GetParam();
    HWND w = makeWindow(WS_POPUP | WS_VISIBLE);
    drain();
    if (c.pressed) {
        suite::injectKey(w, c.vk, c.alt);
    } else {
        suite::injectKeyUp(w, c.vk, c.alt);
    }
    std::vector<MSG> keys;
    for (const MSG& m : drain()) {
        // The range from WM_KEYDOWN to WM_SYSKEYUP has WM_CHAR in its middle. It is left out
        // because a letter's press can be translated into one, which would make two messages of a
        // single key.
        if (m.message >= WM_KEYDOWN && m.message <= WM_SYSKEYUP && m.message != WM_CHAR) {
            keys.push_back(m);
        }
    }
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].hwnd, w);
    EXPECT_EQ(keys[0].message, c.message);
    EXPECT_EQ(keys[0].wParam, c.vk);
    EXPECT_EQ(keys[0].lParam & 0xFFFF, 1) << "a repeat count of one";
    // The mask keeps bits 29 to 31 alone, so the scan code and the extended-key bit are not
    // compared.
    EXPECT_EQ(keys[0].lParam & 0xE0000000, c.flags);
}

constexpr LPARAM altBit = LPARAM{1} << 29;
// Sets bits 30 and 31 together: on a release the key was down before, and it is now going up.
constexpr LPARAM releaseBits = LPARAM{3} << 30;
// Function keys are numbered without gaps, so F1 + 8 is F9 and F1 + 9 is F10.
constexpr WPARAM vkF9 = VK_F1 + 8;
constexpr WPARAM vkF10 = VK_F1 + 9;
// The keypad's keys with Num Lock on.
constexpr WPARAM vkNumpad0 = 0x60;
// The keypad digits follow vkNumpad0 in order: 0x60 + 5 is 0x65.
constexpr WPARAM vkNumpad5 = 0x65;
constexpr WPARAM vkNumpad9 = 0x69;
constexpr WPARAM vkMultiply = 0x6A;
constexpr WPARAM vkAdd = 0x6B;
constexpr WPARAM vkSubtract = 0x6D;
constexpr WPARAM vkDecimal = 0x6E;
constexpr WPARAM vkDivide = 0x6F;

// The flags add up from the two constants: a plain press has 0, a plain release 0xC0000000, and a
// release with Alt held 0xE0000000.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyMessages,
    ::testing::Values(
        KeyCase{"press", 'A', true, false, WM_KEYDOWN, 0},
        KeyCase{"release", 'A', false, false, WM_KEYUP, releaseBits},
        KeyCase{"pressWithAlt", 'X', true, true, WM_SYSKEYDOWN, altBit},
        KeyCase{"releaseWithAlt", 'X', false, true, WM_SYSKEYUP, altBit | releaseBits},
        // Alt itself is a system key, though it was not held before its press.
        KeyCase{"altPressed", VK_MENU, true, false, WM_SYSKEYDOWN, altBit},
        KeyCase{"altReleased", VK_MENU, false, true, WM_SYSKEYUP, altBit | releaseBits},
        // F10 opens a window's menu, so Win32 makes it a system key without the Alt bit.
        KeyCase{"f10", vkF10, true, false, WM_SYSKEYDOWN, 0},
        KeyCase{"f10Released", vkF10, false, false, WM_SYSKEYUP, releaseBits},
        KeyCase{"f10WithAlt", vkF10, true, true, WM_SYSKEYDOWN, altBit},
        KeyCase{"f9", vkF9, true, false, WM_KEYDOWN, 0},
        KeyCase{"shift", VK_SHIFT, true, false, WM_KEYDOWN, 0},
        KeyCase{"control", VK_CONTROL, true, false, WM_KEYDOWN, 0},
        KeyCase{"numpad0", vkNumpad0, true, false, WM_KEYDOWN, 0},
        KeyCase{"numpad5", vkNumpad5, true, false, WM_KEYDOWN, 0},
        KeyCase{"numpad9Released", vkNumpad9, false, false, WM_KEYUP, releaseBits},
        KeyCase{"numpad5WithAlt", vkNumpad5, true, true, WM_SYSKEYDOWN, altBit},
        KeyCase{"multiply", vkMultiply, true, false, WM_KEYDOWN, 0},
        KeyCase{"add", vkAdd, true, false, WM_KEYDOWN, 0},
        KeyCase{"subtract", vkSubtract, true, false, WM_KEYDOWN, 0},
        KeyCase{"decimal", vkDecimal, true, false, WM_KEYDOWN, 0},
        KeyCase{"divide", vkDivide, true, false, WM_KEYDOWN, 0}),
    [](const auto& p) { return std::string(p.param.name); });

struct ButtonCase {
    UINT message;
    WPARAM keys; // the MK_* flags: the buttons held after the event
};

class ButtonMessages : public LayerTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(ButtonMessages, CarryTheButtonsHeldAfterTheEvent) {
    REQUIRE_CAPABILITY(injection);
    HWND w = makeWindow(WS_POPUP | WS_VISIBLE);
    drain();
    // The coordinates differ from each other, so swapped halves of lParam would be noticed.
    suite::injectButton(w, GetParam().message, 3, 4);
    std::vector<MSG> buttons;
    for (const MSG& m : drain()) {
        if (m.message == GetParam().message) {
            buttons.push_back(m);
        }
    }
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0].wParam, GetParam().keys);
    EXPECT_EQ(buttons[0].lParam, MAKELPARAM(3, 4));
}

// A press counts its own button among those held, while a release leaves none held and so expects
// 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ButtonMessages,
    ::testing::Values(ButtonCase{WM_LBUTTONDOWN, 0x0001}, ButtonCase{WM_LBUTTONUP, 0},
                      ButtonCase{WM_RBUTTONDOWN, 0x0002}, ButtonCase{WM_RBUTTONUP, 0},
                      ButtonCase{WM_MBUTTONDOWN, 0x0010}, ButtonCase{WM_MBUTTONUP, 0}),
    [](const auto& p) { return std::to_string(p.param.message); });

TEST_F(LayerTest, MouseInputSetsTheCursorFirstAndKeepsOnlyTheLatestMove) {
    REQUIRE_CAPABILITY(injection);
    HWND top = makeWindow(WS_POPUP | WS_VISIBLE);
    HWND w = makeWindow(WS_CHILD | WS_VISIBLE, top); // at (10, 20) inside a popup at (10, 20)
    drain();
    received().clear();
    // Two moves without a drain between them: the first has to be dropped, so only (7, 9) may
    // appear below.
    suite::injectMotion(w, 1, 1);
    suite::injectMotion(w, 7, 9);
    suite::injectButton(w, WM_LBUTTONDOWN, 7, 9);
    std::vector<MSG> taken = drain();
    // The click is taken before the move although it was injected after it, and each of the two
    // mouse messages is preceded by its own round of WM_SETCURSOR.
    auto seq = sequence({WM_SETCURSOR, WM_MOUSEMOVE, WM_LBUTTONDOWN});
    // DefWindowProcA asks the parent first whether it sets the cursor.
    EXPECT_EQ(seq, (std::vector<std::pair<HWND, UINT>>{{w, WM_SETCURSOR},
                                                       {top, WM_SETCURSOR},
                                                       {w, WM_LBUTTONDOWN},
                                                       {w, WM_SETCURSOR},
                                                       {top, WM_SETCURSOR},
                                                       {w, WM_MOUSEMOVE}}));
    for (const MSG& m : taken) {
        if (m.message == WM_MOUSEMOVE) {
            EXPECT_EQ(m.lParam, MAKELPARAM(7, 9));
            // Both the popup and the child sit at (10, 20) in their parents, so x is 10 + 10 + 7 =
            // 27 and y is 20 + 20 + 9 = 49.
            EXPECT_EQ(m.pt.x, 20 + 7) << "in screen coordinates";
            EXPECT_EQ(m.pt.y, 40 + 9);
        }
    }
    // The cursor position has to agree with the latest injected event, also in screen coordinates.
    POINT p;
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p.x, 20 + 7);
    EXPECT_EQ(p.y, 40 + 9);
}

} // namespace

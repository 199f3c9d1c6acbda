// What reaches the layer from outside: signals, a lost display connection, a foreign parent that
// goes away, and the application's activation.
#include "tests/platform/layer_fixture.h"

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Pushes outside events into the layer and checks which windows hear of them, in what order, and
// which survive. An event is injected or raised, the message loop runs through drain or
// GetMessageA, and the checks read the log of received messages, often cut down by sequence to the
// message types of interest. Foreign windows serve as parents where the backend supports them;
// tests that cannot do without such an ability name it first. Creation fills the log too, so
// several tests drain and clear it before the event.
class Signals : public LayerTest, public ::testing::WithParamInterface<int> {};

// A root here is a window whose parent is not a layer window: the popup, and also a preview inside
// a foreign host. The child gets no close of its own and goes when its parent is destroyed.
TEST_P(Signals, PostCloseToEveryRootWindowAndWakeTheLoop) {
    HWND top = makeWindow(WS_POPUP | WS_VISIBLE);
    HWND child = makeWindow(WS_CHILD | WS_VISIBLE, top);
    HWND preview = nullptr;
    if (suite::capabilities().foreignWindows) {
        HWND host = suite::createForeignWindow("Host", "host", 100, 100);
        preview = makeWindow(WS_CHILD | WS_VISIBLE, host);
    }
    drain();
    received().clear();
    ASSERT_EQ(raise(GetParam()), 0);
    MSG m;
    std::vector<HWND> closed;
    // GetMessageA blocks until the signal's close arrives; nothing else is pending.
    while (closed.size() < (preview != nullptr ? 2u : 1u)) {
        ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
        if (m.message == WM_CLOSE) {
            closed.push_back(m.hwnd);
        }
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

// Names each case by its signal number, for example 15 for SIGTERM, as a test name may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Each, Signals, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& p) { return std::to_string(p.param); });

TEST_F(LayerTest, ASignalWithNoWindowLeftStillEndsTheProcess) {
    // Output still buffered at the fork would exist in both processes and could be printed twice.
    fflush(nullptr);
    // The signal is meant to kill the process, so it is raised in a child and the parent reads the
    // outcome.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        HWND w = makeWindow(WS_POPUP);
        DestroyWindow(w);
        raise(SIGTERM);
        // Reached only if the signal was swallowed; the normal exit it gives makes the WIFSIGNALED
        // check fail.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

// destroyPostsQuit makes the WM_DESTROY handler post exitCode itself; without it the layer has to
// end the loop on its own, with code 0.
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
    SetTimer(top, 1, 33, nullptr);
    on(WM_DESTROY, [&](HWND h, WPARAM, LPARAM) -> LRESULT {
        if (h == top && c.destroyPostsQuit) {
            PostQuitMessage(c.exitCode);
        }
        return 0;
    });
    suite::injectConnectionLost();
    MSG m;
    int messages = 0;
    // The limit keeps a loop that never gets WM_QUIT from hanging the test; reaching 100 fails
    // below.
    while (GetMessageA(&m, nullptr, 0, 0) > 0 && messages < 100) {
        DispatchMessageA(&m);
        ++messages;
    }
    EXPECT_LT(messages, 100);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(static_cast<int>(m.wParam), c.exitCode);
    // WM_DESTROY travels from parent to child, and WM_NCDESTROY comes back from child to parent,
    // so a parent's final message is the last of all.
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
    HWND unrelated = makeWindow(WS_POPUP);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(GetParent(preview), host);
    suite::destroyForeignWindow(host);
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
    auto child = [](HWND parent, int x, int y, int width, int height) {
        return CreateWindowExA(0, className, "cover", WS_CHILD | WS_VISIBLE, x, y, width, height,
                               parent, nullptr, nullptr, nullptr);
    };
    // A window follows the host's size if it starts at 0, 0 and is exactly as large as its parent.
    // The first three form such a chain; offset drops out by its x of 10, narrower by its width of
    // 100.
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
    // Sizes go from the outermost window inwards, and the two that did not cover their parent get
    // no WM_SIZE.
    EXPECT_EQ(sizes, (std::vector<std::pair<HWND, LPARAM>>{{preview, MAKELPARAM(400, 300)},
                                                           {picture, MAKELPARAM(400, 300)},
                                                           {deeper, MAKELPARAM(400, 300)}}));
    DestroyWindow(preview);
}

TEST_F(LayerTest, ActivationChangesReachTheRootWindows) {
    REQUIRE_CAPABILITY(injection);
    HWND top = makeWindow(WS_POPUP | WS_VISIBLE);
    drain();
    received().clear();
    suite::injectActivation(false);
    suite::injectActivation(false); // no change, no message
    suite::injectActivation(true);
    drain();
    std::vector<WPARAM> activateApp;
    for (const Received& r : received()) {
        if (r.message == WM_ACTIVATEAPP) {
            EXPECT_EQ(r.hwnd, top);
            activateApp.push_back(r.wParam);
        }
    }
    // Three injections give two messages: 0 for losing the activation, 1 for getting it back.
    EXPECT_EQ(activateApp, (std::vector<WPARAM>{0, 1}));
}

TEST_F(LayerTest, MouseInputSetsTheCursorFirstAndKeepsOnlyTheLatestMove) {
    REQUIRE_CAPABILITY(injection);
    HWND top = makeWindow(WS_POPUP | WS_VISIBLE);
    HWND w = makeWindow(WS_CHILD | WS_VISIBLE, top); // at (10, 20) inside a popup at (10, 20)
    drain();
    received().clear();
    suite::injectMotion(w, 1, 1);
    suite::injectMotion(w, 7, 9);
    suite::injectButton(w, WM_LBUTTONDOWN, 7, 9);
    std::vector<MSG> taken = drain();
    // The move to 1, 1 is gone, replaced by the one to 7, 9, and that one arrives after the button
    // although it was injected before. Each of the two is preceded by its own WM_SETCURSOR.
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
            // The popup's 10, 20 and the child's 10, 20 add up to an origin of 20, 40, so the
            // point 7, 9 becomes 27, 49.
            EXPECT_EQ(m.pt.x, 20 + 7) << "in screen coordinates";
            EXPECT_EQ(m.pt.y, 40 + 9);
        }
    }
    POINT p;
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p.x, 20 + 7);
    EXPECT_EQ(p.y, 40 + 9);
}

} // namespace

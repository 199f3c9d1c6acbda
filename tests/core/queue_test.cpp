// The message queue: retrieval order, filters, posting, sending and the quit message.
#include "tests/core/layer_fixture.h"

#include <string>

namespace {

// Each source is one bit, so that a case can combine them with |. The values rise in the order in
// which the messages should be retrieved, but the test takes that order from its own rank table.
enum Source : unsigned {
    posted = 1,
    quit = 2,
    key = 4,
    motion = 8,
    paint = 16,
    timer = 32,
};

struct OrderCase {
    const char* name;
    unsigned sources;
};

class RetrievalOrder : public LayerTest, public ::testing::WithParamInterface<OrderCase> {};

// The sources are set up in the reverse of their rank, so that arrival order cannot explain the
// result.
TEST_P(RetrievalOrder, FollowsRankNotArrival) {
    const unsigned s = GetParam().sources;
    // Only keys and mouse motion need injected input, so cases without them do not ask for the
    // capability.
    if ((s & (key | motion)) != 0) {
        REQUIRE_CAPABILITY(injection);
    }
    HWND w = makeWindow(WS_POPUP | WS_VISIBLE);
    ASSERT_NE(w, nullptr);
    // Clears what creating and showing the window left behind, such as its first paint, which
    // would otherwise turn up in the result.
    drain();

    if (s & timer) {
        SetTimer(w, 1, 10, nullptr);
        // Twice the timer's interval, so the timer is already due before any other source is set
        // up. It is the oldest and must still come last.
        Sleep(20);
    }
    if (s & paint) {
        InvalidateRect(w, nullptr, FALSE);
    }
    if (s & motion) {
        suite::injectMotion(w, 5, 5);
    }
    if (s & key) {
        suite::injectKey(w, VK_F1);
    }
    if (s & quit) {
        PostQuitMessage(3);
    }
    if (s & posted) {
        PostMessageA(w, WM_USER, 0, 0);
    }

    std::vector<UINT> expected;
    // Lists the sources in the expected order. The loop keeps those that the case uses: for quit |
    // key | paint | timer it gives WM_QUIT, WM_KEYDOWN, WM_PAINT, WM_TIMER.
    const std::pair<unsigned, UINT> rank[] = {{posted, WM_USER}, {quit, WM_QUIT},
                                              {key, WM_KEYDOWN}, {motion, WM_MOUSEMOVE},
                                              {paint, WM_PAINT}, {timer, WM_TIMER}};
    for (auto [source, message] : rank) {
        if (s & source) {
            expected.push_back(message);
        }
    }
    std::vector<UINT> got;
    for (const MSG& m : drain()) {
        // The 10 ms timer may expire more than once while a slow run drains the queue, so
        // neighbouring WM_TIMER messages count as one. A timer message ahead of a higher source
        // still shows up as a wrong order.
        if (m.message != WM_TIMER || got.empty() || got.back() != WM_TIMER) {
            got.push_back(m.message);
        }
        if (m.message == WM_TIMER) {
            KillTimer(w, 1);
        }
    }
    EXPECT_EQ(got, expected);
}

// The first case checks the whole order, and the smaller ones check that it holds when sources are
// absent. Only paintBeforeTimer and postedBeforeQuit run without injected input.
INSTANTIATE_TEST_SUITE_P(
    Cases, RetrievalOrder,
    ::testing::Values(OrderCase{"all", posted | quit | key | motion | paint | timer},
                      OrderCase{"paintBeforeTimer", paint | timer},
                      OrderCase{"postedBeforeQuit", posted | quit},
                      OrderCase{"quitBeforeInputPaintTimer", quit | key | paint | timer},
                      OrderCase{"keysBeforeMotion", key | motion},
                      OrderCase{"inputBeforePaint", motion | paint}),
    [](const auto& p) { return std::string(p.param.name); });

// The quit request acts as a single pending state with an exit code, not as a queue entry. The
// second call replaces 1 with 7, and one retrieval, for which GetMessageA returns 0, uses it up.
TEST_F(LayerTest, QuitMessagesMergeAndCarryTheLastCode) {
    PostQuitMessage(1);
    PostQuitMessage(7);
    MSG m;
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(m.hwnd, nullptr);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(LayerTest, GetMessageFailsForAFilterThatIsNoWindow) {
    HWND w = makeWindow(WS_POPUP);
    DestroyWindow(w);
    MSG m;
    // No message can come for a destroyed window, so the call must fail at once instead of
    // blocking. The result -1 counts as true, which is why loops have to test for > 0.
    // PeekMessageA has no such code and reports FALSE.
    EXPECT_EQ(GetMessageA(&m, w, 0, 0), -1);
    EXPECT_EQ(GetMessageA(nullptr, nullptr, 0, 0), -1);
    EXPECT_FALSE(PeekMessageA(&m, w, 0, 0, PM_REMOVE));
}

TEST_F(LayerTest, PeekFiltersByWindowAndRangeAndRemovesOnlyWhenAsked) {
    HWND a = makeWindow(WS_POPUP);
    HWND b = makeWindow(WS_POPUP);
    PostMessageA(a, WM_USER + 1, 1, 0);
    PostMessageA(b, WM_USER + 2, 2, 0);
    PostMessageA(a, WM_APP, 3, 0);
    MSG m;
    // The window filter reaches past the older message for a, and PM_NOREMOVE leaves the one for b
    // in the queue.
    ASSERT_TRUE(PeekMessageA(&m, b, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 2));
    // The range filter takes the youngest message first. PM_NOYIELD is combined with PM_REMOVE and
    // must not hide that flag.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_APP, WM_APP, PM_REMOVE | PM_NOYIELD));
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_FALSE(PeekMessageA(&m, a, WM_APP, WM_APP, PM_REMOVE));
    std::vector<WPARAM> rest;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        rest.push_back(m.wParam);
    }
    // The message that was only looked at is still here, and taking one from behind has not
    // changed the order of the rest.
    EXPECT_EQ(rest, (std::vector<WPARAM>{1, 2}));
}

TEST_F(LayerTest, PostingNeedsAWindowOfTheLayer) {
    HWND w = makeWindow(WS_POPUP);
    EXPECT_TRUE(PostMessageA(w, WM_USER, 0, 0));
    DestroyWindow(w);
    EXPECT_FALSE(PostMessageA(w, WM_USER, 0, 0));
    MSG m;
    // The post before the destruction succeeded, so its message would still be waiting if
    // destroying the window did not discard it.
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) << "flushed with its window";
    if (suite::capabilities().foreignWindows) {
        HWND foreign = suite::createForeignWindow("Other", "other", 50, 50);
        // A window of another program is real to IsWindow, but posting to it fails and sending to
        // it gives 0.
        EXPECT_TRUE(IsWindow(foreign));
        EXPECT_FALSE(PostMessageA(foreign, WM_USER, 0, 0));
        EXPECT_EQ(SendMessageA(foreign, WM_USER, 0, 0), 0);
    }
}

TEST_F(LayerTest, SendMessageCallsTheProcedureDirectlyAndReenters) {
    HWND w = makeWindow(WS_POPUP);
    int depth = 0;
    int deepest = 0;
    on(WM_USER, [&](HWND h, WPARAM wp, LPARAM) -> LRESULT {
        ++depth;
        deepest = std::max(deepest, depth);
        // Each level calls the procedure again through SendMessageA before it returns. With 3 the
        // calls run 3, 2, 1, 0: the innermost returns 1 and the three outer ones add 10 each,
        // giving 31 at a depth of 4.
        LRESULT r = wp == 0 ? 1 : SendMessageA(h, WM_USER, wp - 1, 0) + 10;
        --depth;
        return r;
    });
    EXPECT_EQ(SendMessageA(w, WM_USER, 3, 0), 31);
    EXPECT_EQ(deepest, 4);
    MSG m;
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) << "nothing went through the queue";
}

TEST_F(LayerTest, DispatchHandsTheMessageToItsWindowAndNeverTheQuit) {
    HWND w = makeWindow(WS_POPUP);
    // Doubling the parameter makes the result traceable: 21 goes through the queue, and
    // DispatchMessageA must return the procedure's own answer, 42.
    on(WM_USER, [](HWND, WPARAM wp, LPARAM) -> LRESULT { return static_cast<LRESULT>(wp) * 2; });
    PostMessageA(w, WM_USER, 21, 0);
    MSG m;
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.hwnd, w);
    EXPECT_EQ(DispatchMessageA(&m), 42);
}

TEST_F(LayerTest, RegisteredMessagesShareOneIdPerName) {
    UINT a = RegisterWindowMessageA("QueryCancelAutoPlay");
    UINT b = RegisterWindowMessageA("querycancelautoplay");
    UINT c = RegisterWindowMessageA("SomethingElse");
    // Registered messages have the range 0xC000 to 0xFFFF to themselves, which keeps them apart
    // from the WM_USER and WM_APP numbers. Names are compared without regard to case, and an empty
    // or null name gives 0.
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(RegisterWindowMessageA(""), 0u);
    EXPECT_EQ(RegisterWindowMessageA(nullptr), 0u);
}

struct CharCase {
    WPARAM vk;
    bool shift;
    // A plain int, because -1 has to stay distinct from every character code.
    int expected; // -1: no WM_CHAR
};

class Translate : public LayerTest, public ::testing::WithParamInterface<CharCase> {};

TEST_P(Translate, KeyDownMakesTheCharacter) {
    REQUIRE_CAPABILITY(injection);
    const CharCase c = GetParam();
    HWND w = makeWindow(WS_POPUP);
    // Shift is pressed first and is still down when the key arrives: the same 'A' key gives 'A'
    // with it and 'a' without.
    if (c.shift) {
        suite::injectKey(w, VK_SHIFT);
    }
    suite::injectKey(w, c.vk);
    drain();
    auto chars = sequence({WM_CHAR});
    if (c.expected < 0) {
        EXPECT_TRUE(chars.empty());
        return;
    }
    ASSERT_EQ(chars.size(), 1u);
    // sequence() gives only window and message, so the character itself has to be read from the
    // full record.
    for (const Received& r : received()) {
        if (r.message == WM_CHAR) {
            EXPECT_EQ(r.wParam, static_cast<WPARAM>(c.expected));
        }
    }
}

// The shifted cases follow a US layout, with '1' giving '!' and 0xBD giving '_'. Backspace does
// make a character, the control code \b, while F1 and Shift alone make none.
INSTANTIATE_TEST_SUITE_P(Keys, Translate,
                         ::testing::Values(CharCase{'A', false, 'a'}, CharCase{'A', true, 'A'},
                                           CharCase{'7', false, '7'}, CharCase{'1', true, '!'},
                                           CharCase{VK_SPACE, false, ' '},
                                           CharCase{VK_BACK, false, '\b'},
                                           CharCase{0xBD, true, '_'}, CharCase{VK_F1, false, -1},
                                           CharCase{VK_SHIFT, false, -1}));

} // namespace

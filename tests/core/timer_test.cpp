// Timers: generated WM_TIMER, one per due timer, restarting, killing, the minimum interval.
#include "tests/core/layer_fixture.h"

namespace {

// Drives timers through the message queue: a test sets them, lets time pass by Sleep,
// suite::advance or a waiting GetMessageA, and then counts the WM_TIMER messages it takes out.
// This helper counts them by timer id alone, whichever window they belong to. Tests that check
// exact milliseconds need the virtual clock and are skipped on a backend without it; the others
// hold on a real clock too.
int timerMessages(const std::vector<MSG>& taken, UINT_PTR id) {
    int n = 0;
    for (const MSG& m : taken) {
        n += m.message == WM_TIMER && m.wParam == id ? 1 : 0;
    }
    return n;
}

TEST_F(LayerTest, GetMessageWaitsForTheTimerAndNamesItInWParam) {
    HWND w = makeWindow(WS_POPUP);
    ASSERT_NE(SetTimer(w, 101, 33, nullptr), 0u);
    DWORD before = GetTickCount();
    MSG m;
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(m.hwnd, w);
    EXPECT_EQ(m.wParam, 101u);
    // The unsigned difference stays right even if the tick count wraps during the wait. A real
    // clock may wake late, so only the virtual one is held to exactly 33.
    EXPECT_GE(GetTickCount() - before, 33u);
    if (suite::capabilities().virtualClock) {
        EXPECT_EQ(GetTickCount() - before, 33u) << "the wait ends when the timer is due";
    }
}

TEST_F(LayerTest, ASlowHandlerGetsOneTimerMessageNotABacklog) {
    HWND w = makeWindow(WS_POPUP);
    SetTimer(w, 1, 10, nullptr);
    SetTimer(w, 2, 15, nullptr);
    bool slept = false;
    on(WM_TIMER, [&](HWND, WPARAM, LPARAM) -> LRESULT {
        // Only the first handler sleeps. In 200 ms the timers pass 20 and 13 periods, yet each may
        // leave just one message. Sleeping in every handler would make both due again during the
        // drain.
        if (!slept) {
            slept = true;
            Sleep(200); // many intervals of both timers
        }
        return 0;
    });
    MSG m;
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
    DispatchMessageA(&m);
    std::vector<MSG> taken = drain();
    EXPECT_EQ(timerMessages(taken, 1), 1);
    EXPECT_EQ(timerMessages(taken, 2), 1);
    EXPECT_EQ(taken.size(), 2u);
}

// In ms from the first call: the second call at 20 moves the due time from 30 to 50, so 40 gives
// nothing and 50 gives one message. The interval of 100 set at 50 then ends at 150, not at 149.
TEST_F(LayerTest, SetTimerAgainReplacesAndRestartsTheInterval) {
    REQUIRE_CAPABILITY(virtualClock);
    HWND w = makeWindow(WS_POPUP);
    SetTimer(w, 7, 30, nullptr);
    suite::advance(20);
    SetTimer(w, 7, 30, nullptr);
    suite::advance(20);
    EXPECT_EQ(timerMessages(drain(), 7), 0) << "40 ms after the first call, 20 after the second";
    suite::advance(10);
    EXPECT_EQ(timerMessages(drain(), 7), 1);
    SetTimer(w, 7, 100, nullptr); // a new interval
    suite::advance(99);
    EXPECT_EQ(timerMessages(drain(), 7), 0);
    suite::advance(1);
    EXPECT_EQ(timerMessages(drain(), 7), 1);
}

TEST_F(LayerTest, TimersKeepTheirRateAcrossLateRetrieval) {
    REQUIRE_CAPABILITY(virtualClock);
    HWND w = makeWindow(WS_POPUP);
    SetTimer(w, 1, 33, nullptr);
    DWORD start = GetTickCount();
    int ticks = 0;
    MSG m;
    // The loop covers 990 ms, 30 periods of 33. Tick 3 comes at 99 and its handler runs until 139,
    // so tick 4, due at 132, is late, but tick 5 still comes at 165. Counting each period from the
    // retrieval would drift and give fewer than 30.
    while (GetTickCount() - start < 33 * 30) {
        ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
        // Every third handler overruns the next due time by 7 ms: late, but no period is lost.
        if (m.message == WM_TIMER && ++ticks % 3 == 0) {
            suite::advance(40);
        }
    }
    EXPECT_EQ(ticks, 30);
}

TEST_F(LayerTest, NoTimerMessageAfterKillTimerOrDestroyWindow) {
    HWND w = makeWindow(WS_POPUP);
    HWND other = makeWindow(WS_POPUP);
    SetTimer(w, 1, 10, nullptr);
    SetTimer(other, 1, 10, nullptr);
    // Both timers are overdue here but their messages have not been taken, so killing a timer must
    // also drop a tick that is already due.
    Sleep(30);
    EXPECT_TRUE(KillTimer(w, 1));
    EXPECT_FALSE(KillTimer(w, 1));
    DestroyWindow(other);
    EXPECT_FALSE(KillTimer(other, 1)) << "destroying the window killed it";
    Sleep(30);
    // Both windows use id 1, so this one count covers the killed timer and the destroyed window's.
    EXPECT_EQ(timerMessages(drain(), 1), 0);
}

TEST_F(LayerTest, IntervalsBelowTenMillisecondsBecomeTen) {
    REQUIRE_CAPABILITY(virtualClock);
    HWND w = makeWindow(WS_POPUP);
    SetTimer(w, 1, 1, nullptr);
    suite::advance(9);
    EXPECT_EQ(timerMessages(drain(), 1), 0);
    suite::advance(1);
    EXPECT_EQ(timerMessages(drain(), 1), 1);
}

TEST_F(LayerTest, PeekRemovesOnlyTheTimerMessagesOfOneWindow) {
    HWND a = makeWindow(WS_POPUP);
    HWND b = makeWindow(WS_POPUP);
    // The timer of b is set first, so taking the oldest due timer without regard to the window
    // filter would return the wrong one.
    SetTimer(b, 1, 10, nullptr);
    SetTimer(a, 1, 10, nullptr);
    Sleep(20);
    PostMessageA(a, WM_USER, 0, 0);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, a, WM_TIMER, WM_TIMER, PM_REMOVE | PM_NOYIELD));
    EXPECT_EQ(m.hwnd, a);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
    EXPECT_FALSE(PeekMessageA(&m, a, WM_TIMER, WM_TIMER, PM_REMOVE | PM_NOYIELD));
    std::vector<std::pair<HWND, UINT>> rest;
    for (const MSG& r : drain()) {
        rest.emplace_back(r.hwnd, r.message);
    }
    // The posted message comes out before b's timer message, although that timer was due before
    // the post.
    EXPECT_EQ(rest, (std::vector<std::pair<HWND, UINT>>{{a, WM_USER}, {b, WM_TIMER}}));
}

TEST_F(LayerTest, ATimerProcedureRunsOnDispatch) {
    // A lambda converts to a plain function pointer only without captures, so the results go
    // through statics. They outlive the test, hence the reset of the handle before use.
    static HWND calledWith = nullptr;
    static UINT_PTR calledId = 0;
    calledWith = nullptr;
    HWND w = makeWindow(WS_POPUP);
    SetTimer(w, 9, 10, [](HWND h, UINT, UINT_PTR id, DWORD) {
        calledWith = h;
        calledId = id;
    });
    Sleep(10);
    drain();
    EXPECT_EQ(calledWith, w);
    EXPECT_EQ(calledId, 9u);
    EXPECT_TRUE(sequence({WM_TIMER}).empty()) << "the procedure, not the window, gets it";
}

TEST_F(LayerTest, APostedTimerMessageCannotNameAProcedure) {
    static bool called = false;
    called = false;
    TIMERPROC stray = [](HWND, UINT, UINT_PTR, DWORD) { called = true; };
    HWND w = makeWindow(WS_POPUP);
    PostMessageA(w, WM_TIMER, 5, reinterpret_cast<LPARAM>(stray));
    drain();
    // Timer 6 exists but was set without a procedure, so a matching id must not make the posted
    // pointer callable either. The count of 2 below needs the drain to come before this timer's
    // own 10 ms are up.
    SetTimer(w, 6, 10, nullptr);
    PostMessageA(w, WM_TIMER, 6, reinterpret_cast<LPARAM>(stray));
    drain();
    EXPECT_FALSE(called);
    EXPECT_EQ(sequence({WM_TIMER}).size(), 2u) << "the window gets them as plain messages";
}

TEST_F(LayerTest, TickCountWrapsAt32Bits) {
    REQUIRE_CAPABILITY(virtualClock);
    DWORD start = GetTickCount();
    // Moves the clock to the largest 32-bit value from wherever it started. Two more milliseconds
    // pass through 0 and end at 1.
    suite::advance(0xFFFFFFFFu - start);
    EXPECT_EQ(GetTickCount(), 0xFFFFFFFFu);
    suite::advance(2);
    EXPECT_EQ(GetTickCount(), 1u);
}

} // namespace

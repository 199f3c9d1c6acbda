// The Windows 9x password path: the component's loading and release with the running notice, the
// verification that may swallow a close, its 200 ms gap, and the password change.
#include "host/dismissal.h"
#include "host/host_state.h"

#include "tests/host/host_fixture.h"

#include <cstring>

namespace {

// Drives the password path from the stored flag through loading the component to the closes it
// refuses or lets through. SetUp switches both the headless layer and hostState to Windows 9x,
// after the base set-up has reset the program state. Most close tests start from loadedSaver,
// which stores the flag and installs a component before loading it, because the load attaches
// nothing unless both are there. They then send WM_CLOSE to defaultSaverProc, move the virtual
// clock where time matters, and check hostState, the window and the verify calls the layer
// recorded.
class PasswordTest : public HostTest {
  protected:
    void SetUp() override {
        HostTest::SetUp();
        headless::setWin9x(true);
        hostState.isWin9x = true;
    }

    // A saver window with the password component loaded, answering as the callback says.
    HWND loadedSaver(std::function<BOOL(HWND)> verify) {
        storePasswordFlag(1);
        headless::installPasswordCpl(std::move(verify));
        loadPasswordComponent();
        EXPECT_NE(hostState.verifyPwdFn, nullptr);
        return makeRulesWindow();
    }
};

TEST_F(PasswordTest, TheComponentLoadsOnlyWithAPasswordInForceAndTheExportPresent) {
    enum class Cpl { withExport, withoutExport, missing };
    struct Case {
        const char* name;
        DWORD type; // REG_NONE: no value at all
        // Raw bytes written with their own length, so that a row can vary the size of the value as
        // well as its type.
        std::vector<BYTE> value;
        Cpl cpl;
        bool loads;
    };
    // The rows change one condition at a time. The bytes 0, 0, 0, 2 have a zero first byte and
    // still count as a password, while the five bytes of "1234" with its terminator exceed the
    // four the read accepts.
    const Case cases[] = {
        {"password set", REG_DWORD, {1, 0, 0, 0}, Cpl::withExport, true},
        {"any non-zero byte counts", REG_DWORD, {0, 0, 0, 2}, Cpl::withExport, true},
        {"a one-byte value counts by its byte", REG_BINARY, {1}, Cpl::withExport, true},
        {"password off", REG_DWORD, {0, 0, 0, 0}, Cpl::withExport, false},
        {"no value", REG_NONE, {}, Cpl::withExport, false},
        {"a value longer than 4 bytes fails the read",
         REG_SZ,
         {'1', '2', '3', '4', 0},
         Cpl::withExport,
         false},
        {"component without the export", REG_DWORD, {1, 0, 0, 0}, Cpl::withoutExport, false},
        {"no component", REG_DWORD, {1, 0, 0, 0}, Cpl::missing, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a reset layer, so the notice calls counted below belong to that row
        // alone. Windows 9x mode is therefore set again after the reset.
        headless::resetSystem();
        headless::setWin9x(true);
        if (c.type != REG_NONE) {
            storePasswordValue(c.type, c.value.data(), static_cast<DWORD>(c.value.size()));
        } else {
            storePasswordValue(REG_NONE, nullptr, 0);
        }
        if (c.cpl == Cpl::withExport) {
            headless::installPasswordCpl(TRUE);
        } else if (c.cpl == Cpl::withoutExport) {
            headless::installPasswordCplWithoutExport();
        }

        loadPasswordComponent();
        EXPECT_EQ(hostState.verifyPwdFn != nullptr, c.loads);
        EXPECT_EQ(hostState.passwordModule != nullptr, c.loads);
        EXPECT_EQ(headless::screenSaverRunning(), c.loads);
        EXPECT_EQ(headless::screenSaverRunningCalls(), c.loads ? 1 : 0);
        if (c.cpl != Cpl::missing) {
            // A component without the export must end at 0 as well: a module opened to look for
            // the export may not stay loaded when the export is missing.
            EXPECT_EQ(headless::moduleRefCount("PASSWORD.CPL"), c.loads ? 1 : 0);
        }

        unloadPasswordComponent();
        EXPECT_EQ(hostState.verifyPwdFn, nullptr);
        EXPECT_EQ(hostState.passwordModule, nullptr);
        EXPECT_FALSE(headless::screenSaverRunning());
        // Loading and unloading each give one notice, which makes 2. When nothing was loaded,
        // unloading must give none.
        EXPECT_EQ(headless::screenSaverRunningCalls(), c.loads ? 2 : 0);
        if (c.cpl != Cpl::missing) {
            EXPECT_EQ(headless::moduleRefCount("PASSWORD.CPL"), 0);
        }
    }
}

TEST_F(PasswordTest, LoadingTwiceReleasesTheFirstComponent) {
    storePasswordFlag(1);
    headless::installPasswordCpl(TRUE);
    loadPasswordComponent();
    loadPasswordComponent();
    // A count of 2 would mean that the second load kept the first hold, and the single unload
    // below would then leave 1.
    EXPECT_EQ(headless::moduleRefCount("PASSWORD.CPL"), 1);
    EXPECT_TRUE(headless::screenSaverRunning());
    unloadPasswordComponent();
    EXPECT_EQ(headless::moduleRefCount("PASSWORD.CPL"), 0);
}

TEST_F(PasswordTest, NothingLoadsOutsideWindows9x) {
    headless::setWin9x(false);
    hostState.isWin9x = false;
    storePasswordFlag(1);
    headless::installPasswordCpl(TRUE);
    loadPasswordComponent();
    EXPECT_EQ(hostState.verifyPwdFn, nullptr);
    EXPECT_EQ(headless::moduleRefCount("PASSWORD.CPL"), 0);
    // Called directly to show that the notice checks the platform itself and does not rely on the
    // load having been refused.
    setScreenSaverRunning(1);
    EXPECT_EQ(headless::screenSaverRunningCalls(), 0);
}

TEST_F(PasswordTest, ARefusedPasswordSwallowsTheCloseAndMovesTheReferencePoint) {
    HWND w = loadedSaver([](HWND) {
        showCursor(); // the dialog shows the cursor
        return FALSE;
    });
    // The reference point starts away from the cursor, so the checks below can tell that the
    // refusal moved it from 10, 10 to 300, 200.
    hostState.lastCursorPos = {10, 10};
    setCursorPos(300, 200);
    EXPECT_EQ(defaultSaverProc(w, WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(IsWindow(w));
    EXPECT_EQ(hostState.closeAllowed, 0);
    EXPECT_EQ(hostState.lastCursorPos.x, 300);
    EXPECT_EQ(hostState.lastCursorPos.y, 200);
    // The callback showed a cursor, so this holds only if the cursor was hidden again after the
    // dialog.
    EXPECT_TRUE(cursorHidden());
    EXPECT_EQ(headless::passwordVerifyCalls().size(), 1u);
    EXPECT_EQ(headless::passwordVerifyCalls()[0], w);
}

TEST_F(PasswordTest, AnAcceptedPasswordLetsTheCloseDestroyTheWindow) {
    HWND w = loadedSaver([](HWND) { return TRUE; });
    // The window is destroyed inside this call, so no messages need pumping before the checks.
    defaultSaverProc(w, WM_CLOSE, 0, 0);
    EXPECT_EQ(hostState.closeAllowed, 1);
    EXPECT_FALSE(IsWindow(w));
}

TEST_F(PasswordTest, DuringAVerificationClosesAreRefusedAndTheVerifyRequestIsStillAnswered) {
    HWND w = loadedSaver([](HWND) { return TRUE; });
    // Set by hand to put the procedure in the state it has while the component's dialog is up,
    // without a nested message loop.
    hostState.verifyInProgress = true;
    hostState.lastCursorPos = {0, 0};
    setCursorPos(77, 88);
    EXPECT_EQ(defaultSaverProc(w, WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(IsWindow(w));
    EXPECT_EQ(hostState.lastCursorPos.x, 77);
    EXPECT_EQ(hostState.lastCursorPos.y, 88);
    // WM_APP asks for the verification itself and returns the callback's answer, here 1. The
    // single verify call counted below comes from this request, which shows that the refused close
    // asked nothing.
    EXPECT_EQ(defaultSaverProc(w, WM_APP, 0, 0), 1);
    EXPECT_EQ(headless::passwordVerifyCalls().size(), 1u);
}

TEST_F(PasswordTest, ClosesWithin200msOfARefusalAreSwallowedWithoutAsking) {
    HWND w = loadedSaver([](HWND) { return FALSE; });
    defaultSaverProc(w, WM_CLOSE, 0, 0);
    ASSERT_EQ(headless::passwordVerifyCalls().size(), 1u);
    // At 199 ms the close is still swallowed, and the 1 ms that follows completes the gap. This
    // also shows that a swallowed close does not restart the gap: if it did, the third close would
    // come only 1 ms into a new one.
    advanceClock(199);
    defaultSaverProc(w, WM_CLOSE, 0, 0);
    EXPECT_EQ(headless::passwordVerifyCalls().size(), 1u);
    advanceClock(1);
    defaultSaverProc(w, WM_CLOSE, 0, 0);
    EXPECT_EQ(headless::passwordVerifyCalls().size(), 2u);
    EXPECT_TRUE(IsWindow(w));
}

TEST_F(PasswordTest, TheGapIsMeasuredAcrossTheWrapOfTheTickCounter) {
    HWND w = loadedSaver([](HWND) { return FALSE; });
    // The refused attempt ends 50 ms before the counter wraps to 0.
    setTickCount(0xFFFFFFCEu);
    defaultSaverProc(w, WM_CLOSE, 0, 0);
    ASSERT_EQ(headless::passwordVerifyCalls().size(), 1u);
    // Confirms the starting point of the sums below: 0xFFFFFFCE is 50 short of the wrap.
    ASSERT_EQ(hostState.lastVerifyTick, 0xFFFFFFCEu);
    advanceClock(199);
    // The counter has wrapped and reads 149, yet 149 - 0xFFFFFFCE in unsigned arithmetic is 199,
    // so the close still falls inside the gap. One more millisecond makes it 200.
    ASSERT_LT(GetTickCount(), 200u);
    defaultSaverProc(w, WM_CLOSE, 0, 0);
    EXPECT_EQ(headless::passwordVerifyCalls().size(), 1u);
    advanceClock(1);
    defaultSaverProc(w, WM_CLOSE, 0, 0);
    EXPECT_EQ(headless::passwordVerifyCalls().size(), 2u);
}

TEST_F(PasswordTest, ClosesQueuedBeforeTheDialogAreSwallowedWhileItIsUp) {
    int dispatchedInside = 0;
    HWND w = loadedSaver([&](HWND) {
        // The component's modal dialog keeps dispatching the saver's messages.
        dispatchedInside = pumpQueued();
        return TRUE;
    });
    // The keys and the click only queue closes, so four are waiting before the first one is
    // dispatched.
    for (UINT key : {VK_SPACE, VK_RETURN, VK_ESCAPE}) {
        defaultSaverProc(w, WM_KEYDOWN, key, 0);
    }
    defaultSaverProc(w, WM_LBUTTONDOWN, 1, 0);
    // The first close opens the dialog; the other three arrive while it is up.
    pumpQueued();
    // Four closes were queued and one is being handled by the outer pump, so the nested pump runs
    // the other three. None of them may start a second verification.
    EXPECT_EQ(dispatchedInside, 3);
    EXPECT_EQ(headless::passwordVerifyCalls().size(), 1u);
    EXPECT_FALSE(IsWindow(w));
}

TEST_F(PasswordTest, UpToTwoPendingTimerMessagesAreRemovedBeforeTheDialog) {
    // Stays at -1 if the callback never runs, which keeps that case apart from a run that finds no
    // timers.
    int timersLeft = -1;
    HWND w = loadedSaver([&](HWND window) {
        timersLeft = 0;
        MSG m;
        while (PeekMessageA(&m, window, WM_TIMER, WM_TIMER, PM_REMOVE)) {
            ++timersLeft;
        }
        return FALSE;
    });
    for (UINT_PTR id : {1, 2, 3}) {
        SetTimer(w, id, 33, nullptr);
    }
    // After 40 ms each 33 ms timer has come due once, the second round being due at 66 ms. Of the
    // three pending messages two are removed before the dialog, which leaves one for the callback
    // to count.
    advanceClock(40);
    defaultSaverProc(w, WM_CLOSE, 0, 0);
    EXPECT_EQ(timersLeft, 1);
}

TEST_F(PasswordTest, ThePasswordChangeCallsMprWithTheProviderAndReleasesIt) {
    HWND w = makeRulesWindow();
    changePassword(w); // no MPR.DLL: nothing happens
    headless::installMpr();
    changePassword(w);
    // One record after two calls shows that the call made without the library reached no provider.
    ASSERT_EQ(headless::mprCalls().size(), 1u);
    EXPECT_EQ(headless::mprCalls()[0].provider, "SCRSAVE");
    EXPECT_EQ(headless::mprCalls()[0].parent, w);
    EXPECT_EQ(headless::mprCalls()[0].reserved1, 0u);
    EXPECT_EQ(headless::mprCalls()[0].reserved2, 0u);
    // The library is held only for the length of the call, so no reference may remain afterwards.
    EXPECT_EQ(headless::moduleRefCount("MPR.DLL"), 0);
}

} // namespace

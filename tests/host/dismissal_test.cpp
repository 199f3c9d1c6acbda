// The dismissal rules of the saver window's chain, message by message and state by state.
#include "host/dismissal.h"
#include "host/host_state.h"

#include "host/saver_window.h"
#include "tests/host/host_fixture.h"

#include <string>
#include <tuple>
#include <vector>

namespace {

// Feeds messages to the saver's default procedure and checks two effects: how many closes were
// requested and whether the cursor was hidden. The direct tests set the shared hostState by hand
// and send messages to one rules window; the parameterized tests at the end run a whole saver and
// inject keys and buttons through the backend. Requested closes are counted rather than carried
// out, and taking the count clears it, so one window can serve a whole table. A WM_CLOSE that is
// granted does destroy the window.
struct RuleCase {
    const char* name;
    UINT message;
    WPARAM wParam;
    bool closes;
    bool hidesCursor;
};

// For some messages wParam decides. Losing activation closes while gaining it does not, and
// WM_POWER closes for one of its four values here. WM_POWERBROADCAST closes for all three listed,
// including a value that is neither suspend nor resume.
const RuleCase ruleCases[] = {
    {"activateapp lost", WM_ACTIVATEAPP, 0, true, false},
    {"activateapp gained", WM_ACTIVATEAPP, 1, false, false},
    {"showwindow shown", WM_SHOWWINDOW, 1, false, true},
    {"showwindow hidden", WM_SHOWWINDOW, 0, false, false},
    {"setcursor", WM_SETCURSOR, 0, false, true},
    {"power critical resume", WM_POWER, PWR_CRITICALRESUME, true, false},
    {"power suspend request", WM_POWER, 0, false, false},
    {"power suspend", WM_POWER, 2, false, false},
    {"power resume", WM_POWER, 4, false, false},
    {"keydown", WM_KEYDOWN, VK_SPACE, true, false},
    {"syskeydown", WM_SYSKEYDOWN, VK_MENU, true, false},
    {"lbuttondown", WM_LBUTTONDOWN, 1, true, false},
    {"rbuttondown", WM_RBUTTONDOWN, 2, true, false},
    {"mbuttondown", WM_MBUTTONDOWN, 0x10, true, false},
    {"powerbroadcast suspend", WM_POWERBROADCAST, 4, true, false},
    {"powerbroadcast resume", WM_POWERBROADCAST, 7, true, false},
    {"powerbroadcast other", WM_POWERBROADCAST, 0x8013, true, false},
};

class DismissalTest : public HostTest {};

TEST_F(DismissalTest, EveryRowOfTheMessageTableInFullScreen) {
    HWND w = makeRulesWindow();
    for (const RuleCase& c : ruleCases) {
        SCOPED_TRACE(c.name);
        // An earlier row may have hidden the cursor; showing it again makes the check below speak
        // for this row alone.
        showCursor();
        const LRESULT result = defaultSaverProc(w, c.message, c.wParam, 0);
        EXPECT_EQ(takeCloses(w), c.closes ? 1 : 0);
        EXPECT_EQ(cursorHidden(), c.hidesCursor);
        if (c.message == WM_SETCURSOR) {
            // A result of 1 tells the sender that the cursor has been dealt with; otherwise
            // default handling could set a visible one again.
            EXPECT_EQ(result, 1);
        }
    }
}

// In a preview, after a granted close and while a verification runs, no rule requests a close.
TEST_F(DismissalTest, NoRuleAppliesInPreviewAfterAGrantedCloseOrDuringAVerification) {
    struct State {
        const char* name;
        bool preview;
        int32_t allowed;
        bool verifying;
    };
    // Each row turns on one of the three conditions and leaves the other two off, so each must be
    // enough by itself to hold back a close.
    const State states[] = {{"preview", true, 0, false},
                            {"close granted", false, 1, false},
                            {"verifying", false, 0, true}};
    HWND w = makeRulesWindow();
    setCursorPos(500, 500); // far beyond the threshold from the reference point
    for (const State& s : states) {
        // All three fields are written for each state, which also clears the one that the previous
        // row had set.
        hostState.previewMode = s.preview;
        hostState.closeAllowed = s.allowed;
        hostState.verifyInProgress = s.verifying;
        for (const RuleCase& c : ruleCases) {
            SCOPED_TRACE(std::string(s.name) + ": " + c.name);
            defaultSaverProc(w, c.message, c.wParam, 0);
            EXPECT_EQ(takeCloses(w), 0);
        }
        // Mouse movement is missing from the table because its outcome depends on the cursor
        // position. From the point set above it would close a full-screen saver.
        defaultSaverProc(w, WM_MOUSEMOVE, 0, 0);
        EXPECT_EQ(takeCloses(w), 0) << s.name;
    }
}

TEST_F(DismissalTest, PreviewClosesOnWmCloseWithoutAPassword) {
    // The layer's version setting and the host's own flag are separate, and both have to say
    // Windows 9x for this setup.
    headless::setWin9x(true);
    hostState.isWin9x = true;
    storePasswordFlag(1);
    headless::installPasswordCpl(FALSE);
    loadPasswordComponent();
    // Without a loaded component the empty list of verify calls below would prove nothing.
    ASSERT_NE(hostState.verifyPwdFn, nullptr);
    hostState.previewMode = true;
    HWND w = makeRulesWindow();
    defaultSaverProc(w, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_TRUE(headless::passwordVerifyCalls().empty());
    unloadPasswordComponent();
}

// Each row moves the cursor to a point and says whether that move closes; the reference point
// is (100, 100) and moves only when the rule fires.
struct MouseStep {
    LONG x;
    LONG y;
    bool closes;
};

struct MouseCase {
    const char* name;
    std::vector<MouseStep> steps;
};

TEST_F(DismissalTest, TheMouseRuleCountsTheTotalOffsetFromTheReferencePoint) {
    // The rule adds the horizontal and vertical distances and fires when the sum exceeds 4: (102,
    // 102) gives 2 + 2 = 4 and stays, (103, 102) gives 3 + 2 = 5 and closes. In the long row the
    // close at (105, 100) makes that point the new reference, so (105, 104) is 4 away and (105,
    // 105) is 5. Going back and forth covers 9 pixels but is never more than 3 away.
    const MouseCase cases[] = {
        {"exactly 4 does not close", {{104, 100, false}, {100, 104, false}, {96, 100, false}}},
        {"2 and 2 does not close", {{102, 102, false}, {98, 98, false}, {102, 98, false}}},
        {"3 and 2 closes", {{103, 102, true}}},
        {"3 and 2 backwards closes", {{97, 98, true}}},
        {"one-pixel steps close past 4, then count from the new reference",
         {{101, 100, false},
          {102, 100, false},
          {103, 100, false},
          {104, 100, false},
          {105, 100, true},
          {105, 101, false},
          {105, 104, false},
          {105, 105, true}}},
        {"back and forth never adds up", {{103, 100, false}, {100, 100, false}, {103, 100, false}}},
    };
    HWND w = makeRulesWindow();
    for (const MouseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A closing step moves the reference point, so it is put back before each row.
        hostState.lastCursorPos = {100, 100};
        for (const MouseStep& s : c.steps) {
            setCursorPos(s.x, s.y);
            // The coordinates in lParam play no part; only the cursor position counts.
            defaultSaverProc(w, WM_MOUSEMOVE, 0, MAKELPARAM(900, 900));
            EXPECT_EQ(takeCloses(w), s.closes ? 1 : 0) << s.x << "," << s.y;
        }
    }
}

TEST_F(DismissalTest, QueryCancelAutoPlayAnswersByComponentAndAlwaysRequestsAClose) {
    HWND w = makeRulesWindow();
    // This message has no fixed number: it is registered by name at run time, and the procedure
    // compares against the value stored in hostState.
    hostState.queryCancelAutoPlayMsg = RegisterWindowMessageA("QueryCancelAutoPlay");
    ASSERT_NE(hostState.queryCancelAutoPlayMsg, 0u);
    struct Case {
        const char* name;
        bool component;
        bool preview;
        LRESULT answer;
    };
    const Case cases[] = {{"with a component", true, false, 1},
                          {"without a component", false, false, 0},
                          {"in preview, with a component", true, true, 1},
                          {"in preview, without a component", false, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A non-null function pointer is what counts as having a component. It is cleared first,
        // so a row without one does not keep the pointer set by the row before.
        hostState.verifyPwdFn = nullptr;
        if (c.component) {
            hostState.verifyPwdFn = [](HWND) -> BOOL { return TRUE; };
        }
        hostState.previewMode = c.preview;
        EXPECT_EQ(defaultSaverProc(w, hostState.queryCancelAutoPlayMsg, 0, 0), c.answer);
        // Unlike the rules in the table, this message requests a close in preview mode too.
        EXPECT_EQ(takeCloses(w), 1);
    }
}

TEST_F(DismissalTest, OutsideWindows9xACloseIsGrantedAndTheVerifyRequestGetsTheDefault) {
    HWND w = makeRulesWindow();
    // WM_APP is the saver's request to verify the password. Outside Windows 9x it gets no special
    // treatment and returns the default 0.
    EXPECT_EQ(defaultSaverProc(w, WM_APP, 0, 0), 0);
    defaultSaverProc(w, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(w));
}

TEST_F(DismissalTest, Windows9xWithoutAComponentGrantsTheFirstClose) {
    hostState.isWin9x = true;
    HWND w = makeRulesWindow();
    // With no component to ask, the verification counts as passed. The close that follows is
    // therefore granted at once and leaves closeAllowed at 1.
    EXPECT_EQ(defaultSaverProc(w, WM_APP, 0, 0), 1);
    defaultSaverProc(w, WM_CLOSE, 0, 0);
    EXPECT_EQ(hostState.closeAllowed, 1);
    EXPECT_FALSE(IsWindow(w));
}

// Input as the display reports it, over the GL window of a running saver: what each key and
// button becomes in the layer, and whether the message it becomes ends a full-screen saver. A
// release alone never does; nothing ends a preview.
struct InputCase {
    // Becomes part of a GoogleTest name, so it has to be unique and made of letters and digits,
    // without the blanks used in the tables above.
    const char* name;
    enum Kind { KeyDown, KeyUp, Button } kind;
    // A virtual key code for the two key kinds, a button message such as WM_LBUTTONDOWN for
    // Button.
    WPARAM vkOrMessage;
    bool alt;
    bool endsFullScreen;
};

// Function keys have consecutive codes, so F4 is three after F1 and F10 is nine after it.
constexpr WPARAM vkF4 = VK_F1 + 3;
constexpr WPARAM vkF10 = VK_F1 + 9;
constexpr WPARAM vkNumpad5 = 0x65;
constexpr WPARAM vkAdd = 0x6B;
constexpr WPARAM vkUnknown = 0xFF;

// Alt on its own, Alt with a letter, F10 and Alt+F4 are listed because Windows reports them as
// system keys, by a different message than plain ones. They have to end the saver all the same.
const InputCase inputCases[] = {
    {"space", InputCase::KeyDown, VK_SPACE, false, true},
    {"letter", InputCase::KeyDown, 'Q', false, true},
    {"enter", InputCase::KeyDown, VK_RETURN, false, true},
    {"escape", InputCase::KeyDown, VK_ESCAPE, false, true},
    {"shiftAlone", InputCase::KeyDown, VK_SHIFT, false, true},
    {"controlAlone", InputCase::KeyDown, VK_CONTROL, false, true},
    {"altAlone", InputCase::KeyDown, VK_MENU, false, true},
    {"f10", InputCase::KeyDown, vkF10, false, true},
    {"altWithALetter", InputCase::KeyDown, 'X', true, true},
    {"altF4", InputCase::KeyDown, vkF4, true, true},
    {"keypadDigit", InputCase::KeyDown, vkNumpad5, false, true},
    {"keypadPlus", InputCase::KeyDown, vkAdd, false, true},
    {"unknownKey", InputCase::KeyDown, vkUnknown, false, true},
    {"letterReleased", InputCase::KeyUp, 'Q', false, false},
    {"altReleased", InputCase::KeyUp, VK_MENU, true, false},
    {"leftButton", InputCase::Button, WM_LBUTTONDOWN, false, true},
    {"middleButton", InputCase::Button, WM_MBUTTONDOWN, false, true},
    {"rightButton", InputCase::Button, WM_RBUTTONDOWN, false, true},
    {"leftButtonReleased", InputCase::Button, WM_LBUTTONUP, false, false},
    {"middleButtonReleased", InputCase::Button, WM_MBUTTONUP, false, false},
    {"rightButtonReleased", InputCase::Button, WM_RBUTTONUP, false, false},
};

// Test names say the case; GoogleTest would print the bytes.
void PrintTo(const InputCase& input, std::ostream* os) {
    *os << input.name;
}

// The bool is true for a preview. The 21 inputs are combined with both values, which gives 42
// tests.
class Inputs : public HostTest,
               public ::testing::WithParamInterface<std::tuple<InputCase, bool>> {};

TEST_P(Inputs, EndAFullScreenSaverAsTheRulesSayAndNeverAPreview) {
    const auto& [input, preview] = GetParam();
    // The buttons come where the cursor is (the full-screen GL window's client area starts at the
    // screen's origin), so that no movement comes with them.
    setCursorPos(100, 100);
    // A null parent makes runSaver start the full-screen mode.
    HWND parent = preview ? makePreviewParent() : nullptr;
    bool injected = false;
    bool upAfterwards = false;
    schedule(300, WM_NULL, 0, [&] {
        // Recorded before the input is sent, because the input may end the saver and destroy this
        // window.
        injected = IsWindow(hostState.glWindow) != FALSE;
        switch (input.kind) {
        case InputCase::KeyDown:
            headless::injectKey(hostState.glWindow, input.vkOrMessage, input.alt);
            break;
        case InputCase::KeyUp:
            headless::injectKeyUp(hostState.glWindow, input.vkOrMessage, input.alt);
            break;
        case InputCase::Button:
            headless::injectButton(hostState.glWindow, static_cast<UINT>(input.vkOrMessage), 100,
                                   100);
            break;
        }
    });
    // Runs only while the saver is up: it ends a saver that the input did not end.
    schedule(1000, WM_CLOSE, 0, [&] { upAfterwards = IsWindow(hostState.saverWindow) != FALSE; });
    // Returns when the saver has ended. Both scheduled actions run inside this call, so their
    // references to the locals above stay valid.
    EXPECT_EQ(runSaver(parent), 0);
    // Guards against an empty pass: without a GL window at 300 ms no input would have been
    // delivered.
    EXPECT_TRUE(injected);
    // An input that ends the saver at 300 ms keeps the action at 1000 ms from running, so the flag
    // stays false. In a preview, or after a mere release, the saver is still up and the flag
    // becomes true.
    EXPECT_EQ(upAfterwards, preview || !input.endsFullScreen);
}

INSTANTIATE_TEST_SUITE_P(Each, Inputs,
                         ::testing::Combine(::testing::ValuesIn(inputCases), ::testing::Bool()),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param).name) +
                                    (std::get<1>(p.param) ? "InPreview" : "InFullScreen");
                         });

} // namespace

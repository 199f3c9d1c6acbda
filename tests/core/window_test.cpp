// Windows: the message orders of creation and destruction, DefWindowProcA's defaults, the queries.
#include "tests/core/layer_fixture.h"

#include <cstring>
#include <string>

namespace {

using Sequence = std::vector<std::pair<HWND, UINT>>;

// Checks the window calls of the layer from a program's side: a test creates windows of the
// fixture's class, whose received messages are recorded, and sequence() cuts that record down to
// chosen messages as pairs of window and message in order of arrival. A handler given to on()
// answers one message in the test's own way, which is how the tests refuse a creation or act in
// the middle of a destruction. Creating a window already fills the record, so tests of a later
// phase clear it first. lifeMessages is the wide filter of the creation tests; a message outside
// it can come without failing them.
const std::initializer_list<UINT> lifeMessages = {
    WM_NCCREATE,     WM_NCCALCSIZE,  WM_CREATE,     WM_SIZE,     WM_MOVE,
    WM_SHOWWINDOW,   WM_ACTIVATEAPP, WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS,
    WM_PARENTNOTIFY, WM_DESTROY,     WM_NCDESTROY};

TEST_F(LayerTest, AVisiblePopupIsCreatedSizedShownAndActivatedInOrder) {
    HWND w = makeWindow(WS_POPUP | WS_VISIBLE);
    ASSERT_NE(w, nullptr);
    // The whole filtered list is compared, so a message that is missing, repeated or out of place
    // fails. WM_PARENTNOTIFY, WM_DESTROY and WM_NCDESTROY are in the filter too, which proves that
    // a popup's creation sends none of them.
    EXPECT_EQ(sequence(lifeMessages), (Sequence{{w, WM_NCCREATE},
                                                {w, WM_NCCALCSIZE},
                                                {w, WM_CREATE},
                                                {w, WM_SIZE},
                                                {w, WM_MOVE},
                                                {w, WM_SHOWWINDOW},
                                                {w, WM_ACTIVATEAPP},
                                                {w, WM_NCACTIVATE},
                                                {w, WM_ACTIVATE},
                                                {w, WM_SETFOCUS}}));
    // The pairs carry no parameters, so these are checked in a second pass. The ifs cannot pass
    // for want of a message, since the comparison above has already counted each one.
    for (const Received& r : received()) {
        if (r.message == WM_SIZE) {
            EXPECT_EQ(r.wParam, static_cast<WPARAM>(SIZE_RESTORED));
            // Width in the low word, height in the high word: 200 by 100 is 0x006400C8.
            EXPECT_EQ(r.lParam, MAKELPARAM(200, 100));
        }
        if (r.message == WM_MOVE) {
            EXPECT_EQ(r.lParam, MAKELPARAM(10, 20));
        }
        if (r.message == WM_SHOWWINDOW || r.message == WM_ACTIVATEAPP ||
            r.message == WM_NCACTIVATE) {
            EXPECT_EQ(r.wParam, 1u) << r.message;
        }
        if (r.message == WM_ACTIVATE) {
            // Only the low word holds the kind of activation; the high word tells whether the
            // window is minimized and is not compared.
            EXPECT_EQ(LOWORD(r.wParam), WA_ACTIVE);
        }
    }
}

TEST_F(LayerTest, OnlyTheFirstActiveWindowOfTheApplicationHearsActivateApp) {
    HWND first = makeWindow(WS_POPUP | WS_VISIBLE);
    HWND second = makeWindow(WS_POPUP | WS_VISIBLE);
    EXPECT_EQ(sequence({WM_ACTIVATEAPP}), (Sequence{{first, WM_ACTIVATEAPP}}));
    // The second pair for the first window is its deactivation: it must hear that it lost the
    // activation before the second window hears that it gained it.
    EXPECT_EQ(sequence({WM_NCACTIVATE, WM_ACTIVATE}), (Sequence{{first, WM_NCACTIVATE},
                                                                {first, WM_ACTIVATE},
                                                                {first, WM_NCACTIVATE},
                                                                {first, WM_ACTIVATE},
                                                                {second, WM_NCACTIVATE},
                                                                {second, WM_ACTIVATE}}));
    EXPECT_EQ(GetForegroundWindow(), second);
    // The active window goes last, so that the application is left with no window at all before
    // the next one is made.
    DestroyWindow(first);
    DestroyWindow(second);
    received().clear();
    HWND again = makeWindow(WS_POPUP | WS_VISIBLE);
    EXPECT_EQ(sequence({WM_ACTIVATEAPP}), (Sequence{{again, WM_ACTIVATEAPP}}))
        << "the application was inactive without a window";
}

TEST_F(LayerTest, AChildIsSizedThenItsParentIsNotified) {
    HWND parent = makeWindow(WS_POPUP);
    received().clear();
    HWND child = makeWindow(WS_CHILD | WS_VISIBLE, parent, 50, 40);
    ASSERT_NE(child, nullptr);
    // The child is created with WS_VISIBLE, yet the list has no WM_SHOWWINDOW and no activation
    // message. The parent is told only after the child has its size and place.
    EXPECT_EQ(sequence(lifeMessages), (Sequence{{child, WM_NCCREATE},
                                                {child, WM_NCCALCSIZE},
                                                {child, WM_CREATE},
                                                {child, WM_SIZE},
                                                {child, WM_MOVE},
                                                {parent, WM_PARENTNOTIFY}}));
    for (const Received& r : received()) {
        if (r.message == WM_PARENTNOTIFY) {
            // The low word names the event the parent is told of; lParam is then the child's
            // handle.
            EXPECT_EQ(LOWORD(r.wParam), WM_CREATE);
            EXPECT_EQ(r.lParam, reinterpret_cast<LPARAM>(child));
        }
    }
    EXPECT_EQ(GetParent(child), parent);
    RECT rc;
    ASSERT_TRUE(GetClientRect(child, &rc));
    EXPECT_EQ(rc.right, 50);
    EXPECT_EQ(rc.bottom, 40);
}

// MoveWindow sends WM_MOVE and WM_SIZE for what it changed, before it returns.
TEST_F(LayerTest, MoveWindowSendsTheMoveAndSizeOfWhatChanged) {
    HWND parent = makeWindow(WS_POPUP);
    HWND child = makeWindow(WS_CHILD | WS_VISIBLE, parent, 50, 40);
    struct Case {
        int x, y, width, height;
        Sequence sent;
    };
    // The rows build on each other, as each starts from where the one before left the child. Row
    // three keeps 5,6 and so expects WM_SIZE alone; row four changes both and expects the move
    // before the size. A row that is moved or inserted changes what the next one should expect.
    const Case cases[] = {
        {10, 20, 50, 40, {}}, // where and as large as makeWindow made it
        {5, 6, 50, 40, {{child, WM_MOVE}}},
        {5, 6, 70, 30, {{child, WM_SIZE}}},
        {0, 0, 20, 10, {{child, WM_MOVE}, {child, WM_SIZE}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " +
                     std::to_string(c.width) + "x" + std::to_string(c.height));
        received().clear();
        ASSERT_TRUE(MoveWindow(child, c.x, c.y, c.width, c.height, FALSE));
        EXPECT_EQ(sequence({WM_MOVE, WM_SIZE}), c.sent);
        for (const Received& r : received()) {
            if (r.message == WM_MOVE) {
                EXPECT_EQ(r.lParam, MAKELPARAM(c.x, c.y));
            }
            if (r.message == WM_SIZE) {
                EXPECT_EQ(r.lParam, MAKELPARAM(c.width, c.height));
            }
        }
        RECT rc;
        ASSERT_TRUE(GetClientRect(child, &rc));
        EXPECT_EQ(rc.right, c.width);
        EXPECT_EQ(rc.bottom, c.height);
    }
    // A handle that no create call returned makes the move fail.
    EXPECT_FALSE(MoveWindow(reinterpret_cast<HWND>(0x20000004), 0, 0, 1, 1, FALSE));
}

TEST_F(LayerTest, CreationPassesTheCreateStruct) {
    int param = 0;
    CREATESTRUCTA seen = {};
    std::string name;
    on(WM_CREATE, [&](HWND, WPARAM, LPARAM lp) -> LRESULT {
        // Copying the struct copies only the pointer to the name, so the text is copied into a
        // string of its own while the message is being handled.
        seen = *reinterpret_cast<CREATESTRUCTA*>(lp);
        name = seen.lpszName;
        // Zero lets the creation go on; -1 here would refuse it, as the CreationRefused cases
        // show.
        return 0;
    });
    HWND w = CreateWindowExA(WS_EX_TOPMOST, className, "Screen Saver", WS_POPUP, 1, 2, 30, 40,
                             nullptr, nullptr, nullptr, &param);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(seen.lpCreateParams, &param);
    EXPECT_EQ(seen.x, 1);
    EXPECT_EQ(seen.y, 2);
    EXPECT_EQ(seen.cx, 30);
    EXPECT_EQ(seen.cy, 40);
    EXPECT_EQ(seen.dwExStyle, static_cast<DWORD>(WS_EX_TOPMOST));
    EXPECT_EQ(name, "Screen Saver");
    char title[32];
    // The count leaves out the terminating null: "Screen Saver" has 12 characters.
    EXPECT_EQ(GetWindowTextA(w, title, 32), 12);
    EXPECT_STREQ(title, "Screen Saver");
    DestroyWindow(w);
}

// One way for a window procedure to refuse its own creation, and the messages the window still
// gets.
struct RefusalCase {
    const char* name;
    UINT refusing;
    // What the handler returns for the refusing message: -1 refuses at WM_CREATE, FALSE at
    // WM_NCCREATE.
    LRESULT answer;
    // Messages without their window, because the table is built before any window exists.
    std::vector<UINT> expected;
};

class CreationRefused : public LayerTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CreationRefused, DestroysTheWindowAndReturnsNull) {
    const RefusalCase& c = GetParam();
    HWND seen = nullptr;
    on(c.refusing, [&](HWND h, WPARAM, LPARAM) -> LRESULT {
        // The creation returns null, so the handler is the only place where the test can learn the
        // handle of the refused window.
        seen = h;
        return c.answer;
    });
    EXPECT_EQ(makeWindow(WS_POPUP | WS_VISIBLE), nullptr);
    ASSERT_NE(seen, nullptr);
    EXPECT_FALSE(IsWindow(seen));
    std::vector<UINT> got;
    for (auto [h, m] : sequence(lifeMessages)) {
        got.push_back(m);
    }
    EXPECT_EQ(got, c.expected);
}

// The later the refusal, the more has to be undone. A window refused at WM_CREATE gets both
// WM_DESTROY and WM_NCDESTROY; one refused at WM_NCCREATE never got as far as WM_CREATE and gets
// WM_NCDESTROY alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreationRefused,
    ::testing::Values(
        RefusalCase{"createMinusOne",
                    WM_CREATE,
                    -1,
                    {WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}},
        RefusalCase{"ncCreateFalse", WM_NCCREATE, FALSE, {WM_NCCREATE, WM_NCDESTROY}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(LayerTest, DestroyingAParentDestroysItsChildrenInOrder) {
    HWND parent = makeWindow(WS_POPUP | WS_VISIBLE);
    HWND child = makeWindow(WS_CHILD | WS_VISIBLE, parent);
    HWND grandchild = makeWindow(WS_CHILD | WS_VISIBLE, child);
    bool childAliveInParentDestroy = false;
    on(WM_DESTROY, [&](HWND h, WPARAM, LPARAM) -> LRESULT {
        if (h == parent) {
            // Noted inside the parent's handler, since this state is gone by the time
            // DestroyWindow returns.
            childAliveInParentDestroy = IsWindow(child) && IsWindow(grandchild);
        }
        return 0;
    });
    // The timer and the posted message are left pending on the descendants, to show that
    // destroying the parent clears away what belongs to them as well.
    SetTimer(child, 1, 10, nullptr);
    PostMessageA(grandchild, WM_USER, 0, 0);
    received().clear();
    ASSERT_TRUE(DestroyWindow(parent));
    // WM_DESTROY goes from the parent down, WM_NCDESTROY from the grandchild back up, so a window
    // gets its last message after those of its descendants.
    EXPECT_EQ(sequence({WM_DESTROY, WM_NCDESTROY}), (Sequence{{parent, WM_DESTROY},
                                                              {child, WM_DESTROY},
                                                              {grandchild, WM_DESTROY},
                                                              {grandchild, WM_NCDESTROY},
                                                              {child, WM_NCDESTROY},
                                                              {parent, WM_NCDESTROY}}));
    EXPECT_TRUE(childAliveInParentDestroy);
    for (HWND w : {parent, child, grandchild}) {
        EXPECT_FALSE(IsWindow(w));
    }
    // Twice the timer's 10 ms, so a timer that was still alive would be due before the queue is
    // drained.
    Sleep(20);
    EXPECT_TRUE(drain().empty()) << "timers killed and queued messages flushed";
    EXPECT_FALSE(DestroyWindow(parent));
}

TEST_F(LayerTest, AChildDestroyedByItsParentsDestroyHandlerEndsFirst) {
    HWND parent = makeWindow(WS_POPUP);
    HWND child = makeWindow(WS_CHILD, parent);
    on(WM_DESTROY, [&](HWND h, WPARAM, LPARAM) -> LRESULT {
        // The handler also runs for the child, from within the nested DestroyWindow, and must do
        // nothing there. The child gets both its messages before the parent's handler returns, and
        // no second pair afterwards.
        if (h == parent) {
            DestroyWindow(child);
        }
        return 0;
    });
    received().clear();
    DestroyWindow(parent);
    EXPECT_EQ(sequence({WM_DESTROY, WM_NCDESTROY}), (Sequence{{parent, WM_DESTROY},
                                                              {child, WM_DESTROY},
                                                              {child, WM_NCDESTROY},
                                                              {parent, WM_NCDESTROY}}));
}

TEST_F(LayerTest, CloseAndTheCloseCommandDestroyByDefault) {
    for (UINT how : {0u, 1u}) {
        HWND w = makeWindow(WS_POPUP);
        received().clear();
        if (how == 0) {
            SendMessageA(w, WM_CLOSE, 0, 0);
        } else {
            SendMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        EXPECT_FALSE(IsWindow(w)) << how;
        // For SC_CLOSE this shows that the default handling goes through WM_CLOSE, so a program
        // that handles WM_CLOSE has a say in both cases.
        EXPECT_FALSE(sequence({WM_CLOSE}).empty()) << how;
    }
}

TEST_F(LayerTest, DefaultTextHandlingAndTruncation) {
    HWND w = makeWindow(WS_POPUP);
    EXPECT_TRUE(SetWindowTextA(w, "Screen Saver"));
    EXPECT_EQ(SendMessageA(w, WM_GETTEXTLENGTH, 0, 0), 12);
    char buffer[7];
    // A buffer of 7 takes 6 characters and the terminator, which cuts "Screen Saver" down to
    // "Screen".
    EXPECT_EQ(GetWindowTextA(w, buffer, 7), 6);
    EXPECT_STREQ(buffer, "Screen");
    EXPECT_FALSE(sequence({WM_SETTEXT, WM_GETTEXT}).empty()) << "both go through the procedure";
    // This handler answers in place of the default, so the new text is not stored and the zero
    // comes back as a failure.
    on(WM_SETTEXT, [](HWND, WPARAM, LPARAM) -> LRESULT { return 0; });
    EXPECT_FALSE(SetWindowTextA(w, "Other"));
    // Six is the length of the old text as cut by the buffer; "Other" would give 5.
    EXPECT_EQ(GetWindowTextA(w, buffer, 7), 6);
}

TEST_F(LayerTest, DefaultCursorAndBackground) {
    HWND w = makeWindow(WS_POPUP);
    SetCursor(nullptr);
    SendMessageA(w, WM_SETCURSOR, reinterpret_cast<WPARAM>(w), MAKELPARAM(1, WM_MOUSEMOVE));
    // SetCursor returns the cursor it replaces, which serves here to read what WM_SETCURSOR set.
    // The cursor was cleared beforehand so that the change shows.
    EXPECT_EQ(SetCursor(nullptr), classCursor);
    EXPECT_EQ(SendMessageA(w, WM_ERASEBKGND, 0, 0), 1);

    WNDCLASSA bare = {};
    bare.lpfnWndProc = DefWindowProcA;
    bare.lpszClassName = "LayerBareClass";
    RegisterClassA(&bare);
    HWND plain = CreateWindowExA(0, "LayerBareClass", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(SendMessageA(plain, WM_ERASEBKGND, 0, 0), 0) << "no brush, nothing erased";
    HCURSOR before = SetCursor(nullptr);
    SendMessageA(plain, WM_SETCURSOR, reinterpret_cast<WPARAM>(plain), MAKELPARAM(1, 0));
    // Reads the cursor and puts back the saved one in a single call.
    EXPECT_EQ(SetCursor(before), nullptr) << "no class cursor leaves the cursor alone";
    DestroyWindow(plain);
}

TEST_F(LayerTest, ClassesRegisterOnceAndWindowsNeedAClass) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "layertestclass"; // the fixture's class, in another case
    // Class names are compared without regard to case, so this counts as a second registration and
    // returns 0.
    EXPECT_EQ(RegisterClassA(&wc), 0);
    wc.lpszClassName = nullptr;
    EXPECT_EQ(RegisterClassA(&wc), 0);
    wc.lpszClassName = "Q"; // the shortest name there is, and no other test's
    EXPECT_NE(RegisterClassA(&wc), 0);
    HWND shortName =
        CreateWindowExA(0, "Q", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(shortName, nullptr);
    DestroyWindow(shortName);
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                              nullptr),
              nullptr);
    EXPECT_EQ(makeWindow(WS_CHILD), nullptr) << "a child needs a parent";
}

TEST_F(LayerTest, FindWindowSeesTopLevelWindowsByClassAndTitle) {
    HWND top = CreateWindowExA(0, className, "Screen Saver", WS_POPUP, 0, 0, 10, 10, nullptr,
                               nullptr, nullptr, nullptr);
    // Of the same class as its parent, so that only its being a child can keep FindWindowA from
    // returning it.
    HWND child = CreateWindowExA(0, className, "Preview", WS_CHILD, 0, 0, 10, 10, top, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(FindWindowA(className, "Screen Saver"), top);
    EXPECT_EQ(FindWindowA(className, "Preview"), nullptr) << "children are not searched";
    DestroyWindow(top);
    EXPECT_EQ(FindWindowA(className, "Screen Saver"), nullptr);
    // Runs only where the suite can create a window from outside the program. Such a window must
    // be found, measured and brought to the foreground like one of its own.
    if (suite::capabilities().foreignWindows) {
        HWND other = suite::createForeignWindow("WindowsScreenSaverClass", "Screen Saver", 5, 5);
        EXPECT_EQ(FindWindowA("WindowsScreenSaverClass", "Screen Saver"), other);
        RECT rc;
        ASSERT_TRUE(GetClientRect(other, &rc));
        EXPECT_EQ(rc.right, 5);
        EXPECT_EQ(GetParent(other), nullptr);
        EXPECT_TRUE(SetForegroundWindow(other));
        EXPECT_EQ(GetForegroundWindow(), other);
    }
    EXPECT_FALSE(IsWindow(nullptr));
    EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(uintptr_t{0xE0FFFFFF})));
}

TEST_F(LayerTest, SetCursorReturnsThePreviousCursor) {
    makeWindow(WS_POPUP | WS_VISIBLE);
    HCURSOR first = SetCursor(nullptr);
    EXPECT_NE(first, nullptr) << "the arrow until the program sets another";
    EXPECT_EQ(SetCursor(classCursor), nullptr);
    // Shows that the class cursor was in force and leaves the cursor as the test found it.
    EXPECT_EQ(SetCursor(first), classCursor);
}

} // namespace

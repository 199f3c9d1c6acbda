// The layer's dialog manager and controls on the configuration dialog's template, with a
// procedure that records what it receives: message order, focus, notifications, the dialog-item
// calls and the up-down control.
#include "tests/core/dialog_fixture.h"

#include "resources/resource_ids.h"

#include <cstring>

namespace {

// Opens modal dialogs without a display and gives them one shared dialog procedure, which logs
// each message into a global vector and answers from three global settings. A test sets those
// answers, hands steps to run or runDialog, and the steps send input and read the log while the
// dialog waits. The modal result is checked once the call has returned. Several tests send input
// in one step and check it in the next, so that the dialog's loop has handled it in between. The
// globals outlive a fixture object, so SetUp resets them before each test.
struct Received {
    UINT message;
    WORD id;
    WORD code;
    LPARAM lParam;
};

// Holds no window handle, so messages of two nested dialogs that share the procedure cannot be
// told apart here.
std::vector<Received> received;
// What the recording procedure answers WM_INITDIALOG and WM_CLOSE with.
INT_PTR initAnswer = TRUE;
// FALSE leaves WM_CLOSE unanswered, and IDCANCEL follows. With TRUE the dialog stays open, so the
// test has to end it itself.
INT_PTR closeAnswer = FALSE;
// Ends the dialog during WM_INITDIALOG with this result when set.
INT_PTR endDuringInit = 0;

// Logs before the switch, so the message that ends the dialog is recorded too. The id and code are
// the two halves of wParam whatever the message is; they mean a control and its notification only
// for WM_COMMAND.
INT_PTR CALLBACK recordingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    received.push_back({message, LOWORD(wParam), HIWORD(wParam), lParam});
    switch (message) {
    case WM_INITDIALOG:
        // Zero stands for "leave the dialog open", so zero itself cannot be used as an early
        // result. The procedure still returns initAnswer after EndDialog.
        if (endDuringInit != 0) {
            EndDialog(dialog, endDuringInit);
        }
        return initAnswer;
    case WM_CLOSE:
        return closeAnswer;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            // The offset keeps these results apart from a bare 0 or -1: IDOK (1) ends the dialog
            // with 101, IDCANCEL (2) with 102.
            EndDialog(dialog, 100 + LOWORD(wParam));
        }
        // All commands are claimed as handled, notifications from edits and buttons included.
        return TRUE;
    default:
        return FALSE;
    }
}

// Returns the codes in order of arrival, so one comparison checks order and count together. It
// covers everything since the log was last cleared, which is why tests clear the log just before
// the action they examine.
std::vector<WORD> notifications(WORD id) {
    std::vector<WORD> codes;
    for (const Received& r : received) {
        if (r.message == WM_COMMAND && r.id == id) {
            codes.push_back(r.code);
        }
    }
    return codes;
}

class DialogManagerTest : public DialogTest {
  protected:
    // Tests change the answers and do not put them back, so each test starts from the defaults set
    // here: focus is accepted, the close box is not answered, and nothing ends early.
    void SetUp() override {
        DialogTest::SetUp();
        received.clear();
        initAnswer = TRUE;
        closeAnswer = FALSE;
        endDuringInit = 0;
    }

    // For tests that need neither a creation parameter nor an owner; the others call runDialog
    // directly.
    INT_PTR run(std::vector<Step> steps) {
        return runDialog(IDD_CONFIG, recordingProc, std::move(steps));
    }
};

// 4242 is an arbitrary creation parameter that has to arrive unchanged as the lParam of
// WM_INITDIALOG.
TEST_F(DialogManagerTest, SetFontThenInitDialogThenFocusOnTheFirstTabStop) {
    INT_PTR result = runDialog(IDD_CONFIG, recordingProc, {[](HWND dialog) {
                                   EXPECT_EQ(headless::activeDialog(), dialog);
                                   EXPECT_EQ(headless::dialogFocusId(), IDOK);
                                   EXPECT_EQ(headless::dialogViewCount(), 1);
                               }},
                               4242);
    // Stops the test before the indexed reads below could run past the end of a short log.
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received[0].message, UINT(WM_SETFONT));
    EXPECT_EQ(received[1].message, UINT(WM_INITDIALOG));
    EXPECT_EQ(received[1].lParam, 4242);
    // The steps ran out: the close box sends WM_CLOSE, and without an answer IDCANCEL follows.
    EXPECT_EQ(result, 102);
    // The last entry is the IDCANCEL command that ended the dialog with 100 + 2, and WM_CLOSE has
    // to stand directly before it.
    EXPECT_EQ(received.back().message, UINT(WM_COMMAND));
    EXPECT_EQ(received[received.size() - 2].message, UINT(WM_CLOSE));
    EXPECT_EQ(headless::dialogViewCount(), 0);
    EXPECT_EQ(headless::activeDialog(), nullptr);
}

// By returning FALSE from WM_INITDIALOG a procedure says that it has dealt with the focus itself,
// so the dialog manager sets none and the focus id reads 0.
TEST_F(DialogManagerTest, NoFocusWhenInitDialogReturnsFalse) {
    initAnswer = FALSE;
    run({[](HWND) { EXPECT_EQ(headless::dialogFocusId(), 0); }});
}

// Calls DialogBoxParamA directly because the test needs its own idle callback: if the loop ran
// even once, idled would become true.
TEST_F(DialogManagerTest, EndDialogDuringInitDialogEndsBeforeTheLoop) {
    endDuringInit = 77;
    bool idled = false;
    headless::onDialogIdle([&idled](HWND) { idled = true; });
    EXPECT_EQ(DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_CONFIG), nullptr,
                              recordingProc, 0),
              77);
    EXPECT_FALSE(idled);
    EXPECT_EQ(headless::dialogViewCount(), 0);
}

// In order: an unknown template id, a name instead of an id, an owner that is no window, a missing
// procedure, and a view that cannot be made. All give -1, which none of the procedure's own
// results equals.
TEST_F(DialogManagerTest, DialogsThatCannotBeMadeReturnMinusOne) {
    auto open = [](LPCSTR name, HWND owner, DLGPROC proc) {
        return DialogBoxParamA(GetModuleHandleA(nullptr), name, owner, proc, 0);
    };
    EXPECT_EQ(open(MAKEINTRESOURCEA(4242), nullptr, recordingProc), -1);
    EXPECT_EQ(open("CONFIG", nullptr, recordingProc), -1);
    EXPECT_EQ(open(MAKEINTRESOURCEA(IDD_CONFIG), reinterpret_cast<HWND>(0x1234567), recordingProc),
              -1);
    EXPECT_EQ(open(MAKEINTRESOURCEA(IDD_CONFIG), nullptr, nullptr), -1);
    // All the arguments are valid from here on, so the -1 below can come only from the view.
    headless::failDialogViews(true);
    EXPECT_EQ(open(MAKEINTRESOURCEA(IDD_CONFIG), nullptr, recordingProc), -1);
    EXPECT_TRUE(received.empty()) << "no message reaches a dialog that was never made";
}

// Each case opens its own dialog, and the focus starts on OK. One Tab therefore reaches the first
// edit, where Enter still presses the default button and gives 101, while Enter on a focused
// Cancel presses Cancel itself and gives 102.
TEST_F(DialogManagerTest, KeysAndCloseBoxSendTheirCommands) {
    struct Case {
        const char* what;
        std::function<void()> act;
        INT_PTR result;
    } cases[] = {
        {"Enter on OK", [] { headless::pressDialogKey(VK_RETURN); }, 101},
        {"Enter in an edit",
         [] {
             headless::pressDialogKey(VK_TAB);
             headless::pressDialogKey(VK_RETURN);
         },
         101},
        {"Enter on a focused Cancel",
         [] {
             headless::focusDialogItem(IDCANCEL);
             headless::pressDialogKey(VK_RETURN);
         },
         102},
        {"Space on OK", [] { headless::pressDialogKey(VK_SPACE); }, 101},
        {"Esc", [] { headless::pressDialogKey(VK_ESCAPE); }, 102},
        {"the close box", [] { headless::pressDialogCloseBox(); }, 102},
    };
    for (const Case& c : cases) {
        received.clear();
        // The step holds c by reference. That works because run is modal and returns only after
        // the step has run.
        EXPECT_EQ(run({[&c](HWND) { c.act(); }}), c.result) << c.what;
    }
}

// The second step finds the dialog still open and ends it. Without that call, the close box
// pressed after the last step would be answered as well and the dialog would never end.
TEST_F(DialogManagerTest, CloseBoxAnsweredByTheProcedureSendsNoCancel) {
    closeAnswer = TRUE;
    run({[](HWND) { headless::pressDialogCloseBox(); },
         [](HWND dialog) {
             EXPECT_TRUE(notifications(IDCANCEL).empty());
             EndDialog(dialog, 5);
         }});
}

TEST_F(DialogManagerTest, SetTextSendsOneUpdateBeforeOneChange) {
    run({[](HWND dialog) {
        // Drops the messages of the dialog's opening, so that only those caused by the new text
        // are compared.
        received.clear();
        EXPECT_TRUE(SetDlgItemTextA(dialog, IDC_NUM_ZEPHYLS, "123"));
        EXPECT_EQ(notifications(IDC_NUM_ZEPHYLS), std::vector<WORD>({EN_UPDATE, EN_CHANGE}));
        EXPECT_FALSE(SetDlgItemTextA(dialog, 4242, "x"));
    }});
}

// The size passed in counts the terminating zero, but the returned length does not. With "123456",
// a size of 4 copies "123" and returns 3, a size of 16 returns 6, and a size of 1 leaves room for
// the zero alone and returns 0.
TEST_F(DialogManagerTest, GetDlgItemTextCountsTheTerminatingZero) {
    run({[](HWND dialog) {
        SetDlgItemTextA(dialog, IDC_NUM_ZEPHYLS, "123456");
        char buffer[16];
        // Filled with a visible character, so that a missing terminator is not hidden by a zero
        // that happened to be in the buffer.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(GetDlgItemTextA(dialog, IDC_NUM_ZEPHYLS, buffer, 4), 3u);
        EXPECT_STREQ(buffer, "123");
        EXPECT_EQ(GetDlgItemTextA(dialog, IDC_NUM_ZEPHYLS, buffer, 16), 6u);
        EXPECT_STREQ(buffer, "123456");
        EXPECT_EQ(GetDlgItemTextA(dialog, IDC_NUM_ZEPHYLS, buffer, 1), 0u);
        EXPECT_STREQ(buffer, "");
        EXPECT_EQ(GetDlgItemTextA(dialog, 4242, buffer, 16), 0u);
        EXPECT_STREQ(buffer, "");
        EXPECT_EQ(GetDlgItem(dialog, 4242), nullptr);
        EXPECT_NE(GetDlgItem(dialog, IDC_NUM_ZEPHYLS), nullptr);
    }});
}

TEST_F(DialogManagerTest, FocusMovesAlongTheTabStopsWithItsNotifications) {
    run({[](HWND dialog) {
             // The text is for the selection check in the last step. It is set before the log is
             // cleared, so that its EN_UPDATE and EN_CHANGE stay out of the lists compared below.
             SetDlgItemTextA(dialog, IDC_NUM_ZEPHYLS, "123");
             received.clear();
             for (int i = 0; i < 6; ++i) {
                 headless::pressDialogKey(VK_TAB);
             }
         },
         [](HWND) {
             // Six tabs from OK went round once: OK, the three fields, Cancel, About, OK.
             EXPECT_EQ(headless::dialogFocusId(), IDOK);
             // One round enters and leaves each field once, so a second pair here would mean that
             // the focus came past twice.
             EXPECT_EQ(notifications(IDC_NUM_ZEPHYLS),
                       std::vector<WORD>({EN_SETFOCUS, EN_KILLFOCUS}));
             EXPECT_EQ(notifications(IDC_NUM_CHASERS),
                       std::vector<WORD>({EN_SETFOCUS, EN_KILLFOCUS}));
             // The second argument holds Shift, which walks backwards: from OK, the first stop,
             // the focus wraps to About, the last.
             headless::pressDialogKey(VK_TAB, true);
         },
         [](HWND) {
             EXPECT_EQ(headless::dialogFocusId(), IDC_ABOUT);
             // Two more steps back from About pass Cancel and reach the density field.
             headless::pressDialogKey(VK_TAB, true);
             headless::pressDialogKey(VK_TAB, true);
         },
         [](HWND) {
             EXPECT_EQ(headless::dialogFocusId(), IDC_DENSITY);
             headless::focusDialogItem(IDC_NUM_ZEPHYLS);
         },
         [](HWND) {
             EXPECT_EQ(headless::dialogFocusId(), IDC_NUM_ZEPHYLS);
             headless::DialogSelection all = headless::dialogItemSelection(IDC_NUM_ZEPHYLS);
             EXPECT_EQ(all.start, 0);
             EXPECT_EQ(all.end, 3) << "an edit selects all of its text when it gains the focus";
         }});
}

TEST_F(DialogManagerTest, NumberEditRefusesTypedNonDigitsButTakesPastedText) {
    run({[](HWND dialog) {
             SetDlgItemTextA(dialog, IDC_NUM_ZEPHYLS, "12");
             headless::focusDialogItem(IDC_NUM_ZEPHYLS);
             // Gaining the focus selected all of "12". The selection is collapsed to a caret
             // behind the text, as otherwise the first digit typed would replace it.
             headless::selectInDialog(IDC_NUM_ZEPHYLS, 2, 2);
         },
         [](HWND) {
             received.clear();
             headless::typeInDialog("a-");
         },
         [](HWND) {
             EXPECT_EQ(headless::dialogItemText(IDC_NUM_ZEPHYLS), "12");
             EXPECT_TRUE(notifications(IDC_NUM_ZEPHYLS).empty());
             // The digits at both ends of the range.
             headless::typeInDialog("09");
         },
         [](HWND) {
             EXPECT_EQ(headless::dialogItemText(IDC_NUM_ZEPHYLS), "1209");
             // Each typed character is a change of its own, so two digits give two pairs of
             // notifications.
             EXPECT_EQ(notifications(IDC_NUM_ZEPHYLS),
                       std::vector<WORD>({EN_UPDATE, EN_CHANGE, EN_UPDATE, EN_CHANGE}));
             // Selects the leading "1", which the paste replaces: "1209" becomes "x y" followed by
             // "209", with the caret behind the pasted text at 3.
             headless::selectInDialog(IDC_NUM_ZEPHYLS, 0, 1);
             headless::pasteInDialog("x y");
         },
         [](HWND) {
             EXPECT_EQ(headless::dialogItemText(IDC_NUM_ZEPHYLS), "x y209");
             headless::DialogSelection caret = headless::dialogItemSelection(IDC_NUM_ZEPHYLS);
             EXPECT_EQ(caret.start, 3);
             EXPECT_EQ(caret.end, 3);
             // Backspace takes the "y" before the caret and Delete the "2" after it, so "x y209"
             // becomes "x 09".
             headless::pressDialogKey(VK_BACK);
             headless::pressDialogKey(VK_DELETE);
         },
         [](HWND) { EXPECT_EQ(headless::dialogItemText(IDC_NUM_ZEPHYLS), "x 09"); }});
}

TEST_F(DialogManagerTest, CheckRadioButtonMarksOneOrNone) {
    run({[](HWND dialog) {
             EXPECT_TRUE(CheckRadioButton(dialog, IDC_CHASE, IDC_SNAPSHOT, IDC_ROTATE));
             EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_CHASE), UINT(BST_UNCHECKED));
             EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_ROTATE), UINT(BST_CHECKED));
             // This id is none of the three buttons, so the call clears them all and marks none.
             CheckRadioButton(dialog, IDC_CHASE, IDC_SNAPSHOT, IDC_CHASE + 7);
             for (int id : {IDC_CHASE, IDC_ROTATE, IDC_SNAPSHOT}) {
                 EXPECT_EQ(IsDlgButtonChecked(dialog, id), UINT(BST_UNCHECKED)) << id;
             }
             received.clear();
             headless::clickDialogItem(IDC_SNAPSHOT);
         },
         [](HWND dialog) {
             EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_SNAPSHOT), UINT(BST_CHECKED));
             EXPECT_EQ(notifications(IDC_SNAPSHOT), std::vector<WORD>({BN_CLICKED}));
             // The recording procedure never touches the buttons, so the clearing checked in the
             // next step is the work of the radio group itself.
             headless::clickDialogItem(IDC_CHASE);
         },
         [](HWND dialog) {
             EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_CHASE), UINT(BST_CHECKED));
             EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_SNAPSHOT), UINT(BST_UNCHECKED));
             headless::clickDialogItem(IDC_ROTATE);
         },
         [](HWND dialog) {
             // The group starts before the buttons: the one above the clicked one is cleared too.
             EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_ROTATE), UINT(BST_CHECKED));
             EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_CHASE), UINT(BST_UNCHECKED));
             EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_SNAPSHOT), UINT(BST_UNCHECKED));
         }});
}

TEST_F(DialogManagerTest, UpDownClampsAndWritesItsBuddyOnlyWhenTheTextChanges) {
    run({[](HWND dialog) {
             // The low word is the upper limit and the high word the lower one, so the range is 1
             // to 500.
             SendDlgItemMessageA(dialog, IDC_ZEPHYLS_SPIN, UDM_SETRANGE, 0, MAKELONG(500, 1));
             EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_ZEPHYLS_SPIN, UDM_GETRANGE, 0, 0),
                       MAKELONG(500, 1));
             SendDlgItemMessageA(dialog, IDC_ZEPHYLS_SPIN, UDM_SETPOS, 0, 10);
             EXPECT_EQ(headless::dialogItemText(IDC_NUM_ZEPHYLS), "10");
             // UDM_SETPOS returns the previous position, 10, while the new one, 600, is clamped to
             // 500.
             EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_ZEPHYLS_SPIN, UDM_SETPOS, 0, 600), 10);
             EXPECT_EQ(headless::dialogItemText(IDC_NUM_ZEPHYLS), "500");
             received.clear();
             SendDlgItemMessageA(dialog, IDC_ZEPHYLS_SPIN, UDM_SETPOS, 0, 500);
             EXPECT_TRUE(notifications(IDC_NUM_ZEPHYLS).empty())
                 << "the same text is not written again";
             SetDlgItemTextA(dialog, IDC_NUM_ZEPHYLS, "42");
             // The position is read back from the buddy's text, not from the last UDM_SETPOS. A
             // high word of 0 reports success.
             EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_ZEPHYLS_SPIN, UDM_GETPOS, 0, 0),
                       MAKELONG(42, 0));
             SetDlgItemTextA(dialog, IDC_NUM_ZEPHYLS, "4x");
             // "4x" is not a number, so the last good position, 42, comes back with 1 in the high
             // word to report the error.
             EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_ZEPHYLS_SPIN, UDM_GETPOS, 0, 0),
                       MAKELONG(42, 1));
             SetDlgItemTextA(dialog, IDC_NUM_ZEPHYLS, "7");
             headless::focusDialogItem(IDC_NUM_ZEPHYLS);
             // The keys go to the focused edit, yet they move the up-down. From 7 the two presses
             // give 8 and 9, and the click on the down arrow brings it back to 8.
             headless::pressDialogKey(VK_UP);
             headless::pressDialogKey(VK_UP);
             headless::clickDialogArrow(IDC_ZEPHYLS_SPIN, false);
         },
         [](HWND) {
             // The arrows start from the buddy's text, 7.
             EXPECT_EQ(headless::dialogItemText(IDC_NUM_ZEPHYLS), "8");
         }});
}

TEST_F(DialogManagerTest, AlignRightPutsTheUpDownOnItsBuddysRightEdge) {
    run({[](HWND) {
        headless::DialogRect edit = headless::dialogItemRect(IDC_NUM_ZEPHYLS);
        headless::DialogRect spin = headless::dialogItemRect(IDC_ZEPHYLS_SPIN);
        EXPECT_EQ(edit.width, 31);
        // The up-down starts where the edit ends, at 89 + 31 = 120.
        EXPECT_EQ(spin.x, 89 + 31);
        EXPECT_EQ(spin.y, 40);
        EXPECT_EQ(spin.width, 9);
        EXPECT_EQ(spin.height, 12);
    }});
}

// The dialog's own loop takes the WM_QUIT, so it has to post it again, with its exit code, for the
// loop outside. The dialog itself returns 0.
TEST_F(DialogManagerTest, QuitInsideTheDialogEndsItAndIsPostedAgain) {
    INT_PTR result = run({[](HWND) { PostQuitMessage(5); }});
    EXPECT_EQ(result, 0);
    MSG msg;
    // PM_REMOVE also takes the quit out of the queue, where it would otherwise end a later message
    // loop.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_QUIT));
    EXPECT_EQ(msg.wParam, 5u);
}

TEST_F(DialogManagerTest, NestedDialogTakesTheInputWhileItsOwnerWaits) {
    HWND outer = nullptr;
    run({[this, &outer](HWND dialog) {
        outer = dialog;
        // Runs within a step of the outer dialog, so the outer loop is held up in this call until
        // the inner dialog has ended.
        INT_PTR inner = runDialog(IDD_ABOUT, recordingProc, {[outer](HWND innerDialog) {
                                      EXPECT_NE(innerDialog, outer);
                                      EXPECT_EQ(headless::activeDialog(), innerDialog);
                                      headless::pressDialogKey(VK_ESCAPE);
                                  }},
                                  0, dialog);
        // Esc reached the inner dialog only and ended it with 100 + IDCANCEL. The outer one is
        // still open and is the active dialog again.
        EXPECT_EQ(inner, 102);
        EXPECT_EQ(headless::activeDialog(), outer);
        headless::onDialogIdle(nullptr);
    }});
}

} // namespace

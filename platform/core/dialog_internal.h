// The dialog manager's state: running dialogs and their controls, shared by the manager
// (dialog_manager.cpp) and the control classes (controls_*.cpp). The part a view mirrors,
// DialogModel and DialogControl, is in backend.h.
//
// Dialogs and their controls have handles of their own, numbered above every X window id and
// above the window table's own numbers, so a dialog handle is never mistaken for a window.
#pragma once

#include "platform/core/backend.h"
#include "platform/core/resources.h"

#include <deque>
#include <string>

namespace core {

// Something the user did in a dialog's view; queued and run by the modal loop.
struct DialogEvent {
    enum Kind {
        Click,        // a button, or a static with SS_NOTIFY
        DoubleClick,  // the second press of a double-click
        Focus,        // the user put the focus on a control
        TextInput,    // text put over the current selection; typed or pasted
        Selection,    // the caret or selection moved to [selStart, selEnd)
        TextReplaced, // the view's editor changed the whole text (paste, delete, cut)
        Key,          // a virtual key the dialog manager handles (Tab, Enter, Esc, Up, Down, ...)
        Arrow,        // an up-down arrow; `up` tells which
        CloseBox,
    };
    Kind kind = Click;
    int index = -1;
    std::string text;
    int selStart = 0;
    int selEnd = 0;
    bool typed = false;
    int key = 0;
    bool shift = false;
    bool up = false;
};

// A running dialog: the model its view mirrors, and what only its modal loop uses.
struct Dialog : DialogModel {
    DLGPROC proc = nullptr;
    // Dialog base units of the views' font.
    int baseX = 6;
    int baseY = 13;
    bool ended = false;
    INT_PTR result = 0;
    std::deque<DialogEvent> events;
};

Dialog* findDialog(HWND hwnd);
Dialog* findDialogByView(NativeId view);

// ---- The dialog manager (dialog_manager.cpp) ----

// Moves the focus as Win32 does: EN_KILLFOCUS from the edit that loses it, select-all and
// EN_SETFOCUS in the edit that gains it.
void setDialogFocus(Dialog& d, int index);
// WM_COMMAND for a control id with BN_CLICKED, as Enter, Esc and the close box send it.
void sendCommand(Dialog& d, int id);

// ---- Control classes (controls_*.cpp) ----

// One function per class, for the messages a control of that kind answers.
LRESULT buttonMessage(Dialog& d, DialogControl& c, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT editMessage(Dialog& d, DialogControl& c, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT staticMessage(Dialog& d, DialogControl& c, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT upDownMessage(Dialog& d, DialogControl& c, UINT message, WPARAM wParam, LPARAM lParam);
// WM_SETTEXT, WM_GETTEXT and WM_GETTEXTLENGTH as every control answers them; `handled` is set
// when the message was one of those.
LRESULT textMessage(DialogControl& c, UINT message, WPARAM wParam, LPARAM lParam, bool* handled);
// A click on a push button or a radio button: BM_CLICK, a mouse click, Space.
void clickButton(Dialog& d, DialogControl& c, bool second);
// Edit keys that change the text: VK_BACK and VK_DELETE.
void editKey(Dialog& d, DialogControl& c, int vk);
// Text typed or pasted into an edit over its selection.
void editInput(Dialog& d, DialogControl& c, const std::string& text, bool typed);
// The up-down control whose buddy is this control and that takes the arrow keys; nullptr if none.
DialogControl* arrowKeyUpDown(Dialog& d, const DialogControl& buddy);

// The kind for a template control's class and style; false for a class that is not registered.
bool controlKindFor(const ControlTemplate& tmpl, ControlKind* kind);
// Registers the common controls' up-down class (InitCommonControls; also done at first use).
void registerCommonControls();
// A message sent to a control (SendDlgItemMessageA, SetDlgItemTextA and the like).
LRESULT controlMessage(Dialog& d, DialogControl& c, UINT message, WPARAM wParam, LPARAM lParam);
// Sends WM_COMMAND with the control's id and a notification code to the dialog procedure.
void notifyParent(Dialog& d, const DialogControl& c, WORD code);
// Mirrors a control's state onto the view.
void mirrorControl(Dialog& d, const DialogControl& c);
// Asks the dialog procedure for a static control's colours (WM_CTLCOLORSTATIC).
void queryStaticColors(Dialog& d, DialogControl& c);
// Sets an edit's text as WM_SETTEXT does: one EN_UPDATE before the view shows it, EN_CHANGE after.
void setEditText(Dialog& d, DialogControl& c, const std::string& text, int caret);
// Steps an up-down control by one (up or down) within its range, rewriting its buddy.
void stepUpDown(Dialog& d, DialogControl& c, bool up);

} // namespace core

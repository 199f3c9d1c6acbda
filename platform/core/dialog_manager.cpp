// The dialog manager: DialogBoxParamA with its modal loop, EndDialog, the dialog-item calls, focus
// and keyboard navigation, and the events that a dialog's view reports.
//
// A dialog is built from its template in resources/, gets WM_SETFONT and WM_INITDIALOG, is shown,
// and then runs its own loop: the view's events first, then the thread's messages for every other
// window, then a wait in the backend. EndDialog only sets a flag that the loop checks.
#include "platform/core/core_testing.h"
#include "platform/core/dialog_internal.h"

#include "platform/core/system_internal.h"
#include "platform/core/window_internal.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace core {

// Runs modal dialogs over a stack of open ones, of which the last is the one taking input. The
// backend's view calls the dialog... functions, which only queue events; the modal loop later
// takes them out one by one and turns them into focus changes, control updates and WM_COMMAND
// calls to the dialog's procedure. That procedure may open another dialog, whose loop then runs
// nested inside the first. The stack, the handle counter and the cancel flag are shared by all
// these loops, so a dialog must be on the stack before its procedure gets a first message and stay
// there until its loop has returned.
void reapShellChildren(); // dialog_shell.cpp

namespace {

// Above X window ids (top three bits clear) and the window table's own numbers.
constexpr uintptr_t firstDialogHandle = 0xF0000000u;

// The dialogs are kept in opening order, so back() is the innermost. Each is held by pointer
// because the loops and handlers keep a Dialog& while a nested dialog grows the vector; storing
// them by value would leave those references dangling.
struct Manager {
    std::vector<std::unique_ptr<Dialog>> dialogs;
    uintptr_t nextHandle = firstDialogHandle;
    // A signal arrived while dialogs ran: each ends as Cancel ends it, until none is left.
    bool cancelling = false;
};

Manager& manager() {
    static Manager m;
    return m;
}

// Dialogs and their controls draw from one counter that is never set back, so a handle kept from
// an ended dialog does not match a later one.
HWND newHandle() {
    return reinterpret_cast<HWND>(manager().nextHandle++);
}

// A stand-in font handle for WM_SETFONT: the template's font is the view's business.
int dialogFont;

// Goes by kind alone, for focus that the view reports; whether Tab stops at a control is decided
// by its style in isTabStop.
bool focusable(const DialogControl& c) {
    return c.kind == ControlKind::PushButton || c.kind == ControlKind::RadioButton ||
           c.kind == ControlKind::Edit;
}

bool isTabStop(const DialogControl& c) {
    return (c.style & WS_TABSTOP) != 0 && (c.style & WS_VISIBLE) != 0 &&
           (c.style & WS_DISABLED) == 0;
}

// Returns the first match in template order, so of several controls that share an id only the
// first can be reached by id.
DialogControl* findControl(Dialog& d, int id) {
    for (DialogControl& c : d.controls) {
        if (c.id == id) {
            return &c;
        }
    }
    return nullptr;
}

DialogControl* controlAt(Dialog& d, int index) {
    if (index < 0 || index >= static_cast<int>(d.controls.size())) {
        return nullptr;
    }
    return &d.controls[static_cast<size_t>(index)];
}

// Builds the model of a dialog from its template; nullptr when a control's class is unknown.
std::unique_ptr<Dialog> build(const DialogTemplate& t, DLGPROC proc) {
    auto d = std::make_unique<Dialog>();
    d->hwnd = newHandle();
    d->proc = proc;
    d->source = &t;
    for (const ControlTemplate& ct : t.controls) {
        DialogControl c;
        // One unknown class gives up the whole dialog. Nothing is registered at this point, so
        // dropping the pointer is the entire clean-up.
        if (!controlKindFor(ct, &c.kind)) {
            return nullptr;
        }
        c.hwnd = newHandle();
        c.index = static_cast<int>(d->controls.size());
        c.id = ct.id;
        c.style = ct.style;
        c.x = ct.x;
        c.y = ct.y;
        c.width = ct.width;
        c.height = ct.height;
        c.text = ct.text;
        // An auto-buddy up-down pairs with the control just before it in the template. The index
        // test keeps back() off an empty vector, and the reference is finished with before
        // push_back, which may move the elements.
        if (c.kind == ControlKind::UpDown && (c.style & UDS_AUTOBUDDY) != 0 && c.index > 0) {
            c.buddy = c.index - 1;
            DialogControl& buddy = d->controls.back();
            if ((c.style & UDS_ALIGNRIGHT) != 0) {
                // The up-down sits on the buddy's right edge; the buddy gives up that width.
                c.width = std::min(c.width, buddy.width);
                // For example, a buddy at x 10 with width 40 and an up-down of width 11 become a
                // buddy of width 29 and an up-down at x 39. The width was capped first, so the
                // buddy's cannot go below zero.
                buddy.width -= c.width;
                c.x = buddy.x + buddy.width;
                c.y = buddy.y;
                c.height = buddy.height;
            }
        }
        d->controls.push_back(std::move(c));
    }
    return d;
}

// Dialog units to pixels, rounded to the nearest pixel as MapDialogRect does.
int toPixels(int units, int base, int divisor) {
    // The product is widened so it cannot overflow int. Half the divisor is added away from zero
    // because division truncates: 7 units at base 6 over 4 give (42 + 2) / 4 = 11, and -7 units
    // give -11.
    long long scaled = static_cast<long long>(units) * base;
    return static_cast<int>((scaled + (scaled >= 0 ? divisor / 2 : -(divisor / 2))) / divisor);
}

// Sizes the dialog from its views' font as Windows sizes a dialog from its font: the horizontal
// base unit is the average width of the 52 letters, rounded, the vertical one the line height.
void layOut(Dialog& d) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    int width = 0;
    int height = 0;
    const Backend& b = backend();
    // The measuring hook is optional. Without it, or when it yields no usable size, the base units
    // already in the dialog stay in force.
    if (b.measureDialogText != nullptr && b.measureDialogText(alphabet, &width, &height) &&
        width > 0 && height > 0) {
        // Divides by 52 with rounding, in integers: a width of 338 gives 13, then 14 / 2 = 7 for
        // an average of 6.5, while 312 gives 12, then 13 / 2 = 6.
        d.baseX = (width / 26 + 1) / 2;
        d.baseY = height;
    }
    // A horizontal dialog unit is a quarter of the base width and a vertical one an eighth of the
    // base height, hence the divisors 4 and 8.
    d.clientWidth = toPixels(d.source->width, d.baseX, 4);
    d.clientHeight = toPixels(d.source->height, d.baseY, 8);
    for (DialogControl& c : d.controls) {
        // The far edges are converted from x + width and y + height, not by adding a rounded size
        // to a rounded origin. Controls that touch in dialog units therefore touch in pixels too.
        c.pixels = {toPixels(c.x, d.baseX, 4), toPixels(c.y, d.baseY, 8),
                    toPixels(c.x + c.width, d.baseX, 4), toPixels(c.y + c.height, d.baseY, 8)};
    }
}

int firstTabStop(const Dialog& d) {
    for (const DialogControl& c : d.controls) {
        if (isTabStop(c)) {
            return c.index;
        }
    }
    return -1;
}

// The next (or previous) tab stop after the focused control, wrapping around.
int nextTabStop(const Dialog& d, bool backwards) {
    int n = static_cast<int>(d.controls.size());
    // With nothing focused, the start is chosen so that the first step lands on an end: forwards
    // from n - 1 to 0, backwards from 0 to n - 1.
    int start = d.focus >= 0 ? d.focus : (backwards ? 0 : n - 1);
    for (int step = 1; step <= n; ++step) {
        // The second + n is needed because % keeps the sign: going back from 0 among 5 controls
        // gives -1 % 5 = -1, then 4. The last step returns to the start itself, so a lone tab stop
        // finds itself again.
        int i = ((start + (backwards ? -step : step)) % n + n) % n;
        if (isTabStop(d.controls[static_cast<size_t>(i)])) {
            return i;
        }
    }
    return -1;
}

void closeBox(Dialog& d) {
    // A procedure that returns anything but FALSE has dealt with WM_CLOSE itself; otherwise the
    // close box acts like Esc.
    if (d.proc(d.hwnd, WM_CLOSE, 0, 0) == FALSE) {
        sendCommand(d, IDCANCEL);
    }
}

// Keys act on the focus as it stands when the event is run, not when it was reported, since an
// earlier event in the queue may have moved it.
void key(Dialog& d, int vk, bool shift) {
    DialogControl* focused = controlAt(d, d.focus);
    switch (vk) {
    case VK_TAB: {
        int next = nextTabStop(d, shift);
        if (next >= 0) {
            setDialogFocus(d, next);
        }
        return;
    }
    case VK_RETURN:
        // A focused push button is the default one; otherwise the dialog's default id.
        sendCommand(d, focused != nullptr && focused->kind == ControlKind::PushButton ? focused->id
                                                                                      : IDOK);
        return;
    case VK_ESCAPE:
        sendCommand(d, IDCANCEL);
        return;
    case VK_SPACE:
        if (focused != nullptr && (focused->kind == ControlKind::PushButton ||
                                   focused->kind == ControlKind::RadioButton)) {
            clickButton(d, *focused, false);
        }
        return;
    case VK_UP:
    case VK_DOWN:
        if (focused != nullptr) {
            if (DialogControl* spin = arrowKeyUpDown(d, *focused)) {
                stepUpDown(d, *spin, vk == VK_UP);
            }
        }
        return;
    case VK_BACK:
    case VK_DELETE:
        if (focused != nullptr && focused->kind == ControlKind::Edit) {
            editKey(d, *focused, vk);
        }
        return;
    default:
        return;
    }
}

// Close box and key events are handled first because they need no control; the rest are dropped
// when no control can be found for them.
void run(Dialog& d, const DialogEvent& e) {
    if (e.kind == DialogEvent::CloseBox) {
        closeBox(d);
        return;
    }
    if (e.kind == DialogEvent::Key) {
        key(d, e.key, e.shift);
        return;
    }
    // A negative index means the view named no control, and the focused one is taken instead.
    DialogControl* c = controlAt(d, e.index >= 0 ? e.index : d.focus);
    if (c == nullptr) {
        return;
    }
    switch (e.kind) {
    case DialogEvent::Click:
    case DialogEvent::DoubleClick: {
        bool second = e.kind == DialogEvent::DoubleClick;
        if (c->kind == ControlKind::PushButton || c->kind == ControlKind::RadioButton) {
            // The focus moves before the click is handled, so an edit control that loses it sends
            // EN_KILLFOCUS to the procedure first.
            setDialogFocus(d, c->index);
            clickButton(d, *c, second);
        } else if (c->kind == ControlKind::Static && (c->style & SS_NOTIFY) != 0) {
            notifyParent(d, *c, second ? STN_DBLCLK : STN_CLICKED);
        } else if (c->kind == ControlKind::Edit) {
            setDialogFocus(d, c->index);
        }
        return;
    }
    case DialogEvent::Focus:
        if (focusable(*c)) {
            setDialogFocus(d, c->index);
        }
        return;
    case DialogEvent::TextInput:
    case DialogEvent::TextReplaced:
    case DialogEvent::Selection:
        if (c->kind != ControlKind::Edit) {
            return;
        }
        // Must come before the selection is set below: an edit control that gains the focus has
        // all its text selected, which would overwrite the reported range.
        setDialogFocus(d, c->index);
        if (e.kind == DialogEvent::TextInput) {
            editInput(d, *c, e.text, e.typed);
        } else if (e.kind == DialogEvent::Selection) {
            // The view may report the ends in either order or beyond the text. With 5 characters,
            // a report of 7 to 2 becomes the selection 2 to 5.
            int size = static_cast<int>(c->text.size());
            c->selStart = std::clamp(std::min(e.selStart, e.selEnd), 0, size);
            c->selEnd = std::clamp(std::max(e.selStart, e.selEnd), 0, size);
            mirrorControl(d, *c);
        } else if (e.text != c->text) {
            // Only text that differs goes through setEditText; a report of the same text just
            // moves the caret, which dialogTextReplaced passes in selEnd.
            setEditText(d, *c, e.text, e.selEnd);
        } else {
            c->selStart = c->selEnd = std::clamp(e.selEnd, 0, static_cast<int>(c->text.size()));
        }
        return;
    case DialogEvent::Arrow:
        if (c->kind == ControlKind::UpDown) {
            stepUpDown(d, *c, e.up);
        }
        return;
    default:
        return;
    }
}

// Queues a view's report for the dialog it belongs to, when that dialog takes input.
void report(NativeId view, DialogEvent e) {
    auto& dialogs = manager().dialogs;
    // Only the innermost dialog takes input, and only until it has ended. Reports for an outer
    // dialog are dropped, not kept for when the inner one closes.
    if (dialogs.empty() || dialogs.back()->view != view || dialogs.back()->ended) {
        return;
    }
    dialogs.back()->events.push_back(std::move(e));
}

// Ends a dialog as Cancel (or Esc) does; one whose procedure ignores IDCANCEL is ended all the
// same.
void cancel(Dialog& d) {
    sendCommand(d, IDCANCEL);
    if (!d.ended) {
        EndDialog(d.hwnd, IDCANCEL);
    }
}

// The modal loop; false when it ended on WM_QUIT or with the display.
bool modalLoop(Dialog& d) {
    while (!d.ended) {
        if (connectionIsLost()) {
            return false;
        }
        if (manager().cancelling) {
            cancel(d);
            continue;
        }
        if (!d.events.empty()) {
            // The event leaves the queue before it is run, because handling it may start a nested
            // loop or cause new events to be queued.
            DialogEvent e = std::move(d.events.front());
            d.events.pop_front();
            run(d, e);
            continue;
        }
        MSG msg;
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // The quit is for the loop outside the dialog.
                PostQuitMessage(static_cast<int>(msg.wParam));
                return false;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            continue;
        }
        // The peek took any signal and ran the deferred events; what they asked for is done
        // before the wait, whose wake-up they have used up.
        if (manager().cancelling || !d.events.empty()) {
            continue;
        }
        reapShellChildren();
        // Until the next timer of the thread's windows is due, or a signal arrives.
        backend().waitDialogEvents(d.view, msUntilNextTimer(nullptr, backend().nowMs()),
                                   signalWakeFd());
        endNativeBatch();
    }
    return true;
}

// Lists the hooks the dialog code calls without a null check. Text measuring is left out because
// layOut can do without it.
bool backendShowsDialogs() {
    const Backend& b = backend();
    return b.createDialogView != nullptr && b.showDialogView != nullptr &&
           b.destroyDialogView != nullptr && b.updateDialogControl != nullptr &&
           b.focusDialogControl != nullptr && b.waitDialogEvents != nullptr;
}

} // namespace

void cancelDialogsForSignal() {
    // With no dialog open the flag stays clear, so a signal cannot cancel a dialog that is opened
    // later.
    manager().cancelling = !manager().dialogs.empty();
}

// A null handle finds nothing, since handles count up from firstDialogHandle; DialogBoxParamA
// relies on this when there is no owner.
Dialog* findDialog(HWND hwnd) {
    for (auto& d : manager().dialogs) {
        if (d->hwnd == hwnd) {
            return d.get();
        }
    }
    return nullptr;
}

const DialogModel* innermostDialog() {
    const auto& dialogs = manager().dialogs;
    return dialogs.empty() ? nullptr : dialogs.back().get();
}

const DialogModel* findDialogModel(HWND dialog) {
    return findDialog(dialog);
}

const DialogModel* findDialogModelByView(NativeId view) {
    return findDialogByView(view);
}

// An unknown view and a dialog that has ended both count as not idle.
bool dialogIdle(NativeId view) {
    const Dialog* d = findDialogByView(view);
    return d != nullptr && !d->ended && d->events.empty();
}

Dialog* findDialogByView(NativeId view) {
    for (auto& d : manager().dialogs) {
        if (d->view == view) {
            return d.get();
        }
    }
    return nullptr;
}

// Repeating the current focus does nothing, so a view that reports back a focus it was just given
// causes no second round of notifications.
void setDialogFocus(Dialog& d, int index) {
    if (index == d.focus || controlAt(d, index) == nullptr) {
        return;
    }
    int old = d.focus;
    // Stored before EN_KILLFOCUS goes out, so a procedure that moves the focus from that
    // notification does so from the new state, and the check below can notice it.
    d.focus = index;
    if (DialogControl* lost = controlAt(d, old);
        lost != nullptr && lost->kind == ControlKind::Edit) {
        notifyParent(d, *lost, EN_KILLFOCUS);
    }
    if (d.focus != index) {
        return; // the notification moved the focus on
    }
    DialogControl& gained = d.controls[static_cast<size_t>(index)];
    if (gained.kind == ControlKind::Edit) {
        gained.selStart = 0;
        gained.selEnd = static_cast<int>(gained.text.size());
        mirrorControl(d, gained);
    }
    backend().focusDialogControl(d.view, index);
    if (gained.kind == ControlKind::Edit) {
        notifyParent(d, gained, EN_SETFOCUS);
    }
}

// The command is sent even when no control has the id, with a null handle. Esc and Enter thus
// reach the procedure of a dialog without Cancel or OK buttons.
void sendCommand(Dialog& d, int id) {
    DialogControl* c = findControl(d, id);
    d.proc(d.hwnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
           reinterpret_cast<LPARAM>(c != nullptr ? c->hwnd : nullptr));
}

void notifyParent(Dialog& d, const DialogControl& c, WORD code) {
    d.proc(d.hwnd, WM_COMMAND, MAKEWPARAM(c.id, code), reinterpret_cast<LPARAM>(c.hwnd));
}

void mirrorControl(Dialog& d, const DialogControl& c) {
    // There is nothing to update until the view exists; the view is created from the finished
    // model.
    if (d.view != 0) {
        backend().updateDialogControl(d.view, c);
    }
}

// The procedure answers by setting colours on the DC it is handed and returning a brush. The
// colours count only if the brush is a known one, and must be read before ReleaseDC, which frees
// this DC and its state.
void queryStaticColors(Dialog& d, DialogControl& c) {
    HDC dc = GetDC(nullptr);
    INT_PTR brush = d.proc(d.hwnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                           reinterpret_cast<LPARAM>(c.hwnd));
    COLORREF fill = 0;
    c.customColors = brush != 0 && brushColor(reinterpret_cast<HBRUSH>(brush), &fill) &&
                     dcColors(dc, &c.textColor, &c.backColor);
    c.brushColor = fill;
    ReleaseDC(nullptr, dc);
}

// Like the other reports below, this only queues; the procedure is not called from inside the
// backend's callback but from the modal loop.
void dialogClicked(NativeId view, int index, bool second) {
    DialogEvent e;
    e.kind = second ? DialogEvent::DoubleClick : DialogEvent::Click;
    e.index = index;
    report(view, std::move(e));
}

void dialogFocused(NativeId view, int index) {
    DialogEvent e;
    e.kind = DialogEvent::Focus;
    e.index = index;
    report(view, std::move(e));
}

void dialogInserted(NativeId view, int index, const char* text, bool typed) {
    DialogEvent e;
    e.kind = DialogEvent::TextInput;
    e.index = index;
    e.text = text != nullptr ? text : "";
    e.typed = typed;
    report(view, std::move(e));
}

// The ends are passed on unsorted and unchecked; run puts them in order and limits them to the
// text.
void dialogSelected(NativeId view, int index, int start, int end) {
    DialogEvent e;
    e.kind = DialogEvent::Selection;
    e.index = index;
    e.selStart = start;
    e.selEnd = end;
    report(view, std::move(e));
}

void dialogTextReplaced(NativeId view, int index, const char* text, int caret) {
    DialogEvent e;
    e.kind = DialogEvent::TextReplaced;
    e.index = index;
    e.text = text != nullptr ? text : "";
    e.selStart = e.selEnd = caret;
    report(view, std::move(e));
}

void dialogKey(NativeId view, int index, int vk, bool shift) {
    DialogEvent e;
    e.kind = DialogEvent::Key;
    // Recorded only; the key handler uses the dialog's own focus.
    e.index = index;
    e.key = vk;
    e.shift = shift;
    report(view, std::move(e));
}

void dialogArrow(NativeId view, int index, bool up) {
    DialogEvent e;
    e.kind = DialogEvent::Arrow;
    e.index = index;
    e.up = up;
    report(view, std::move(e));
}

void dialogCloseBox(NativeId view) {
    DialogEvent e;
    e.kind = DialogEvent::CloseBox;
    report(view, std::move(e));
}

} // namespace core

using namespace core;

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc,
                        LPARAM initParam) {
    registerCommonControls();
    // Only the program's own module and integer resource ids are accepted. Every failure before
    // the dialog is on the stack returns -1, unlike the 0 of a dialog cut short by WM_QUIT.
    if ((instance != nullptr && instance != executableModule()) || templateName == nullptr ||
        !IS_INTRESOURCE(templateName) || proc == nullptr || !backendShowsDialogs()) {
        return -1;
    }
    const DialogTemplate* t =
        findDialogTemplate(static_cast<int>(reinterpret_cast<uintptr_t>(templateName)));
    // The owner may be one of these dialogs or an ordinary window, which live in separate tables,
    // so both are tried before a non-null owner is refused.
    Dialog* ownerDialog = findDialog(owner);
    if (t == nullptr || (owner != nullptr && ownerDialog == nullptr && !IsWindow(owner))) {
        return -1;
    }
    std::unique_ptr<Dialog> built = build(*t, proc);
    if (!built) {
        return -1;
    }
    built->ownerView = ownerDialog != nullptr ? ownerDialog->view : nativeIdOf(owner);
    // Refers to the heap object, so it stays valid when the pointer is moved onto the stack below.
    Dialog& d = *built;
    layOut(d);
    // Comes after layOut, which supplies the pixel sizes, and before the dialog joins the stack,
    // so a failure leaves nothing to undo there.
    d.view = backend().createDialogView(d);
    if (d.view == 0) {
        return -1;
    }
    auto& dialogs = manager().dialogs;
    dialogs.push_back(std::move(built));
    installSignalHandlers();
    setRunningDialogCount(static_cast<int>(dialogs.size()));

    if ((t->style & DS_SETFONT) != 0) {
        proc(d.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(&dialogFont), FALSE);
    }
    int first = firstTabStop(d);
    DialogControl* firstControl = controlAt(d, first);
    INT_PTR focusDefault =
        proc(d.hwnd, WM_INITDIALOG,
             reinterpret_cast<WPARAM>(firstControl ? firstControl->hwnd : nullptr), initParam);
    // A procedure that set the focus itself during WM_INITDIALOG keeps its choice even if it
    // returns TRUE. Without a tab stop, first is -1 and the call changes nothing.
    if (focusDefault != FALSE && d.focus < 0) {
        setDialogFocus(d, first);
    }
    // The procedure may already have called EndDialog. The dialog is then never shown, and the
    // loop returns at once with the result it gave.
    if (!d.ended) {
        for (DialogControl& c : d.controls) {
            if (c.kind == ControlKind::Static) {
                queryStaticColors(d, c);
                mirrorControl(d, c);
            }
        }
        backend().showDialogView(d.view);
        if (d.focus >= 0) {
            backend().focusDialogControl(d.view, d.focus);
        }
    }
    bool ended = modalLoop(d);
    // Read before the erase below, which destroys the dialog that d refers to.
    INT_PTR result = ended ? d.result : 0;
    backend().destroyDialogView(d.view);
    std::erase_if(dialogs, [&d](const std::unique_ptr<Dialog>& p) { return p.get() == &d; });
    setRunningDialogCount(static_cast<int>(dialogs.size()));
    // A cancel request stays set while outer dialogs remain, so their loops end as well, and is
    // cleared with the last one so that the next dialog opens normally.
    manager().cancelling = manager().cancelling && !dialogs.empty();
    return result;
}

// Works for any open dialog, not just the innermost; an outer one goes away once control is back
// in its own loop. The object outlives this call, so the procedure can go on using the handle, and
// a second call replaces the result.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    Dialog* d = findDialog(dialog);
    if (d == nullptr) {
        return FALSE;
    }
    d->ended = true;
    d->result = result;
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
    Dialog* d = findDialog(dialog);
    DialogControl* c = d != nullptr ? findControl(*d, id) : nullptr;
    return c != nullptr ? c->hwnd : nullptr;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    Dialog* d = findDialog(dialog);
    DialogControl* c = d != nullptr ? findControl(*d, id) : nullptr;
    return c != nullptr ? controlMessage(*d, *c, msg, wParam, lParam) : 0;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR text, int maxCount) {
    if (text == nullptr || maxCount <= 0) {
        return 0;
    }
    // Emptied first, so the caller gets a valid empty string even when the dialog or the control
    // does not exist.
    text[0] = '\0';
    return static_cast<UINT>(SendDlgItemMessageA(
        dialog, id, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(text)));
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    // Checked separately because SendDlgItemMessageA returns 0 for a missing control, which could
    // not be told from a 0 that the control itself returned.
    if (GetDlgItem(dialog, id) == nullptr) {
        return FALSE;
    }
    return static_cast<BOOL>(
        SendDlgItemMessageA(dialog, id, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
    Dialog* d = findDialog(dialog);
    if (d == nullptr) {
        return FALSE;
    }
    for (DialogControl& c : d->controls) {
        // Selects by id range, not by position, and ends with only the id in check set. If check
        // lies outside first to last, every button in the range is cleared.
        if (c.id >= first && c.id <= last) {
            controlMessage(*d, c, BM_SETCHECK, c.id == check ? BST_CHECKED : BST_UNCHECKED, 0);
        }
    }
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    return static_cast<UINT>(SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0));
}

void InitCommonControls() {
    registerCommonControls();
}

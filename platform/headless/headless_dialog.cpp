// Dialogs on the headless backend: views that exist only as numbers, and the dialog part of
// platform/testing.h. What a test does to a dialog is reported through the core's dialog events,
// exactly as a real view reports a user's actions, and the modal loop runs it.
#include "platform/headless/headless_dialog.h"

#include "platform/core/core_testing.h"
#include "platform/testing.h"

#include <cstring>
#include <set>

namespace headless {
namespace {

// View ids of their own, so that they never look like a window's.
constexpr core::NativeId firstViewId = 0x1F000000u;
// Idle rounds after which a dialog that nobody ends is closed, so a test can never hang.
constexpr int idleRoundsBeforeClose = 1000;

// One instance serves all dialogs, nested ones included. An id stays in live from createDialogView
// to destroyDialogView, and nextId only counts up, so a number is not handed out twice. idleRounds
// counts idle rounds in a row, not in total.
struct Views {
    std::set<core::NativeId> live;
    core::NativeId nextId = firstViewId;
    std::function<void(HWND)> idle;
    bool failViews = false;
    int idleRounds = 0;
};

Views& views() {
    static Views v;
    return v;
}

const core::DialogModel* innermost() {
    return core::innermostDialog();
}

// A null dialog means the innermost one. The first control with the id wins, and the result points
// into the core's model, so read it before reporting an event that could change that model.
const core::DialogControl* controlOf(HWND dialog, int id) {
    const core::DialogModel* d = dialog != nullptr ? core::findDialogModel(dialog) : innermost();
    if (d == nullptr) {
        return nullptr;
    }
    for (const core::DialogControl& c : d->controls) {
        if (c.id == id) {
            return &c;
        }
    }
    return nullptr;
}

// The innermost dialog's view and the index of a control in it; false when there is none.
bool target(int id, core::NativeId* view, int* index) {
    // Both lookups use the same innermost dialog, so view and index belong together. On false
    // neither output is written.
    const core::DialogModel* d = innermost();
    const core::DialogControl* c = controlOf(nullptr, id);
    if (d == nullptr || c == nullptr) {
        return false;
    }
    *view = d->view;
    *index = c->index;
    return true;
}

} // namespace

// Counts bytes, so "OK" measures 12 x 13 and an empty string 0 x 13. The text must not be null.
bool measureDialogText(const char* text, int* width, int* height) {
    *width = 6 * static_cast<int>(std::strlen(text));
    *height = 13;
    return true;
}

bool themeColors(core::ThemeColors* /*colors*/) {
    return false;
}

core::NativeId createDialogView(const core::DialogModel& /*d*/) {
    Views& v = views();
    // A failed creation uses up no id and adds nothing to live; 0 stands for "no view".
    if (v.failViews) {
        return 0;
    }
    core::NativeId id = v.nextId++;
    v.live.insert(id);
    return id;
}

void showDialogView(core::NativeId /*view*/) {}

void destroyDialogView(core::NativeId view) {
    views().live.erase(view);
}

void updateDialogControl(core::NativeId /*view*/, const core::DialogControl& /*c*/) {}

void focusDialogControl(core::NativeId /*view*/, int /*index*/) {}

// One call is one round of the modal loop. It never blocks: the timeout and the wake descriptor
// are ignored, and a view other than the innermost dialog's gets no round.
void waitDialogEvents(core::NativeId view, int /*timeoutMs*/, int /*wakeFd*/) {
    Views& v = views();
    const core::DialogModel* d = innermost();
    if (d == nullptr || d->view != view) {
        return;
    }
    // A copy: the callback may install another one, or open a nested dialog that does.
    std::function<void(HWND)> idle = v.idle;
    if (idle) {
        // The callback runs before the idle check, so what it does to the dialog counts in this
        // same round. It may also end the dialog, so after it only the view number is used, not d.
        idle(d->hwnd);
    }
    if (core::dialogIdle(view)) {
        // Without a callback nothing more can happen, so the first idle round closes the dialog.
        // With one, the count must reach 1000: the 999th idle round in a row still leaves it open.
        if (!idle || ++v.idleRounds >= idleRoundsBeforeClose) {
            // Cleared before the close is reported, so that a dialog opened in response starts its
            // own count from 0.
            v.idleRounds = 0;
            core::dialogCloseBox(view);
        }
    } else {
        v.idleRounds = 0;
    }
}

// Replaces the earlier callback; an empty one removes it, and dialogs then close at their first
// idle round.
void onDialogIdle(std::function<void(HWND dialog)> callback) {
    views().idle = std::move(callback);
}

void failDialogViews(bool fail) {
    views().failViews = fail;
}

HWND activeDialog() {
    const core::DialogModel* d = innermost();
    return d != nullptr ? d->hwnd : nullptr;
}

HWND dialogOwner(HWND dialog) {
    const core::DialogModel* d = dialog != nullptr ? core::findDialogModel(dialog) : innermost();
    if (d == nullptr || d->ownerView == 0) {
        return nullptr;
    }
    // An owner that is itself a dialog is known by its view number, which is no window handle, so
    // it has to be translated through its model.
    if (const core::DialogModel* owner = core::findDialogModelByView(d->ownerView);
        owner != nullptr) {
        return owner->hwnd;
    }
    // Otherwise the number is a window's native id, which has the same value as its HWND.
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(d->ownerView));
}

// Each byte is reported as its own insertion: "ab" gives two events, "a" and then "b". The index
// -1 names no particular control.
void typeInDialog(const char* text) {
    const core::DialogModel* d = innermost();
    if (text == nullptr || d == nullptr) {
        return;
    }
    for (const char* p = text; *p != '\0'; ++p) {
        char one[2] = {*p, '\0'};
        core::dialogInserted(d->view, -1, one, true);
    }
}

void pasteInDialog(const char* text) {
    if (const core::DialogModel* d = innermost(); d != nullptr && text != nullptr) {
        // The whole text goes in as one insertion, and the last argument, false, tells it from
        // typing.
        core::dialogInserted(d->view, -1, text, false);
    }
}

void selectInDialog(int id, int start, int end) {
    core::NativeId view = 0;
    int index = -1;
    if (target(id, &view, &index)) {
        core::dialogSelected(view, index, start, end);
    }
}

void focusDialogItem(int id) {
    core::NativeId view = 0;
    int index = -1;
    if (target(id, &view, &index)) {
        core::dialogFocused(view, index);
    }
}

void clickDialogItem(int id) {
    core::NativeId view = 0;
    int index = -1;
    if (target(id, &view, &index)) {
        core::dialogClicked(view, index, false);
    }
}

void doubleClickDialogItem(int id) {
    core::NativeId view = 0;
    int index = -1;
    if (target(id, &view, &index)) {
        // The first click is reported as a plain one, the second as a double. The target is looked
        // up once, so both go to the same view and index even if the first click opens another
        // dialog.
        core::dialogClicked(view, index, false);
        core::dialogClicked(view, index, true);
    }
}

void pressDialogKey(int vk, bool shift) {
    if (const core::DialogModel* d = innermost()) {
        core::dialogKey(d->view, -1, vk, shift);
    }
}

void clickDialogArrow(int id, bool up) {
    core::NativeId view = 0;
    int index = -1;
    if (target(id, &view, &index)) {
        core::dialogArrow(view, index, up);
    }
}

void pressDialogCloseBox() {
    if (const core::DialogModel* d = innermost()) {
        core::dialogCloseBox(d->view);
    }
}

// A missing control and an empty one both give an empty string.
std::string dialogItemText(int id, HWND dialog) {
    const core::DialogControl* c = controlOf(dialog, id);
    return c != nullptr ? c->text : std::string();
}

bool dialogItemChecked(int id, HWND dialog) {
    const core::DialogControl* c = controlOf(dialog, id);
    return c != nullptr && c->checked;
}

DialogSelection dialogItemSelection(int id) {
    const core::DialogControl* c = controlOf(nullptr, id);
    return c != nullptr ? DialogSelection{c->selStart, c->selEnd} : DialogSelection{};
}

int dialogFocusId() {
    const core::DialogModel* d = innermost();
    if (d == nullptr || d->focus < 0) {
        return 0;
    }
    // The model keeps the focus as an index into controls, while tests work with ids; a negative
    // index means no focus and was answered with 0 above.
    return d->controls[static_cast<size_t>(d->focus)].id;
}

DialogColors dialogItemColors(int id) {
    const core::DialogControl* c = controlOf(nullptr, id);
    if (c == nullptr) {
        return {};
    }
    return DialogColors{c->customColors, c->textColor, c->backColor, c->brushColor};
}

DialogRect dialogItemRect(int id) {
    const core::DialogControl* c = controlOf(nullptr, id);
    return c != nullptr ? DialogRect{c->x, c->y, c->width, c->height} : DialogRect{};
}

int dialogViewCount() {
    return static_cast<int>(views().live.size());
}

// live and nextId are left alone: a view that was not destroyed still shows in dialogViewCount,
// and its number is not given out again.
void resetDialogs() {
    Views& v = views();
    v.idle = nullptr;
    v.failViews = false;
    v.idleRounds = 0;
}

} // namespace headless

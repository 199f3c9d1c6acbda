// Button controls: push buttons, auto radio buttons and group boxes.
#include "platform/core/dialog_internal.h"

namespace core {
namespace {

// An auto radio button's group runs from the last WS_GROUP control at or before it to the control
// before the next WS_GROUP; checking it clears the other radio buttons there.
void checkInGroup(Dialog& d, DialogControl& c) {
    size_t first = static_cast<size_t>(c.index);
    while (first > 0 && (d.controls[first].style & WS_GROUP) == 0) {
        --first;
    }
    for (size_t i = first; i < d.controls.size(); ++i) {
        DialogControl& other = d.controls[i];
        if (i > first && (other.style & WS_GROUP) != 0) {
            break;
        }
        if (other.kind == ControlKind::RadioButton && other.checked != (&other == &c)) {
            other.checked = &other == &c;
            mirrorControl(d, other);
        }
    }
}

} // namespace

void clickButton(Dialog& d, DialogControl& c, bool second) {
    if (c.kind == ControlKind::RadioButton) {
        checkInGroup(d, c);
        // Radio buttons report the second press of a double-click as such; push buttons as a
        // click.
        notifyParent(d, c, second ? BN_DOUBLECLICKED : BN_CLICKED);
    } else if (c.kind == ControlKind::PushButton) {
        notifyParent(d, c, BN_CLICKED);
    }
}

LRESULT buttonMessage(Dialog& d, DialogControl& c, UINT message, WPARAM wParam, LPARAM lParam) {
    bool handled = false;
    LRESULT result = textMessage(c, message, wParam, lParam, &handled);
    if (handled) {
        if (message == WM_SETTEXT) {
            mirrorControl(d, c);
        }
        return result;
    }
    switch (message) {
    case BM_GETCHECK:
        return c.checked ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK:
        if (c.kind == ControlKind::RadioButton && c.checked != (wParam == BST_CHECKED)) {
            c.checked = wParam == BST_CHECKED;
            mirrorControl(d, c);
        }
        return 0;
    case BM_CLICK:
        clickButton(d, c, false);
        return 0;
    default:
        return 0;
    }
}

} // namespace core

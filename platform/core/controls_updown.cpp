// The up-down control (msctls_updown32): a range and a position, with a buddy control beside it.
// With UDS_SETBUDDYINT every new position is written into the buddy as decimal text, and the
// position is read back from the buddy's text before it is used.
#include "platform/core/dialog_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace core {
namespace {

int low(const DialogControl& c) {
    return std::min(c.lower, c.upper);
}
int high(const DialogControl& c) {
    return std::max(c.lower, c.upper);
}

DialogControl* buddyOf(Dialog& d, const DialogControl& c) {
    if (c.buddy < 0 || c.buddy >= static_cast<int>(d.controls.size())) {
        return nullptr;
    }
    return &d.controls[static_cast<size_t>(c.buddy)];
}

// The position the buddy's text names; false when the text is not a number in the range.
bool buddyPosition(Dialog& d, const DialogControl& c, int* position) {
    DialogControl* buddy = buddyOf(d, c);
    if (buddy == nullptr || (c.style & UDS_SETBUDDYINT) == 0) {
        return false;
    }
    std::string digits;
    for (char ch : buddy->text) {
        if (ch != ',' || (c.style & UDS_NOTHOUSANDS) != 0) {
            digits.push_back(ch);
        }
    }
    if (digits.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(digits.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || value < low(c) || value > high(c)) {
        return false;
    }
    *position = static_cast<int>(value);
    return true;
}

std::string positionText(const DialogControl& c) {
    const std::string digits = std::to_string(std::abs(static_cast<long>(c.position)));
    const bool separators = (c.style & UDS_NOTHOUSANDS) == 0;
    std::string text = c.position < 0 ? "-" : "";
    for (size_t i = 0; i < digits.size(); ++i) {
        if (separators && i > 0 && (digits.size() - i) % 3 == 0) {
            text += ',';
        }
        text += digits[i];
    }
    return text;
}

// Writes the position into the buddy; nothing is written when the text would not change.
void writeBuddy(Dialog& d, DialogControl& c) {
    DialogControl* buddy = buddyOf(d, c);
    if (buddy == nullptr || (c.style & UDS_SETBUDDYINT) == 0) {
        return;
    }
    std::string text = positionText(c);
    if (text != buddy->text) {
        controlMessage(d, *buddy, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
}

} // namespace

DialogControl* arrowKeyUpDown(Dialog& d, const DialogControl& buddy) {
    for (DialogControl& c : d.controls) {
        if (c.kind == ControlKind::UpDown && c.buddy == buddy.index &&
            (c.style & UDS_ARROWKEYS) != 0) {
            return &c;
        }
    }
    return nullptr;
}

void stepUpDown(Dialog& d, DialogControl& c, bool up) {
    buddyPosition(d, c, &c.position);
    // The up arrow moves toward the range's upper value, which may be the smaller one.
    int delta = (c.upper >= c.lower) == up ? 1 : -1;
    c.position = std::clamp(c.position + delta, low(c), high(c));
    writeBuddy(d, c);
}

LRESULT upDownMessage(Dialog& d, DialogControl& c, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case UDM_SETRANGE:
        c.upper = static_cast<int16_t>(LOWORD(lParam));
        c.lower = static_cast<int16_t>(HIWORD(lParam));
        return 0;
    case UDM_GETRANGE:
        return MAKELONG(c.upper, c.lower);
    case UDM_SETPOS: {
        int old = c.position;
        c.position =
            std::clamp(static_cast<int>(static_cast<int16_t>(LOWORD(lParam))), low(c), high(c));
        writeBuddy(d, c);
        return old;
    }
    case UDM_GETPOS: {
        // The high word is non-zero when the buddy's text is not a valid position.
        bool valid = (c.style & UDS_SETBUDDYINT) == 0 || buddyPosition(d, c, &c.position);
        return MAKELONG(c.position, valid ? 0 : 1);
    }
    case UDM_GETBUDDY: {
        DialogControl* buddy = buddyOf(d, c);
        return reinterpret_cast<LRESULT>(buddy != nullptr ? buddy->hwnd : nullptr);
    }
    case UDM_SETBUDDY: {
        DialogControl* old = buddyOf(d, c);
        c.buddy = -1;
        for (const DialogControl& other : d.controls) {
            if (other.hwnd == reinterpret_cast<HWND>(wParam)) {
                c.buddy = other.index;
            }
        }
        return reinterpret_cast<LRESULT>(old != nullptr ? old->hwnd : nullptr);
    }
    default: {
        bool handled = false;
        return textMessage(c, message, wParam, lParam, &handled);
    }
    }
}

} // namespace core

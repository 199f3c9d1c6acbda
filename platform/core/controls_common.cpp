// The control classes that dialog templates may name, and the messages every control answers.
#include "platform/core/dialog_internal.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace core {
namespace {

// Until registerCommonControls sets this, controlKindFor refuses the up-down class; no code here
// clears it again.
bool commonControlsRegistered = false;

bool sameClass(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

} // namespace

void registerCommonControls() {
    commonControlsRegistered = true;
}

bool controlKindFor(const ControlTemplate& tmpl, ControlKind* kind) {
    if (sameClass(tmpl.className, "Button")) {
        // The low four bits hold the button type, so other style bits do not affect the choice:
        // 0x50010009 & 0xF is 9, BS_AUTORADIOBUTTON.
        switch (tmpl.style & 0xF) {
        case BS_PUSHBUTTON:
        case BS_DEFPUSHBUTTON:
            *kind = ControlKind::PushButton;
            return true;
        case BS_AUTORADIOBUTTON:
            *kind = ControlKind::RadioButton;
            return true;
        case BS_GROUPBOX:
            *kind = ControlKind::GroupBox;
            return true;
        default:
            // An unsupported button type fails like an unknown class, and *kind keeps its old
            // value.
            return false;
        }
    }
    if (sameClass(tmpl.className, "Static")) {
        *kind = ControlKind::Static;
        return true;
    }
    if (sameClass(tmpl.className, "Edit")) {
        *kind = ControlKind::Edit;
        return true;
    }
    if (commonControlsRegistered && sameClass(tmpl.className, UPDOWN_CLASSA)) {
        *kind = ControlKind::UpDown;
        return true;
    }
    return false;
}

// Has no Dialog, so it can only store text: buttonMessage and staticMessage mirror the control
// after a handled WM_SETTEXT, while editMessage takes that message first in order to send its
// notifications.
LRESULT textMessage(DialogControl& c, UINT message, WPARAM wParam, LPARAM lParam, bool* handled) {
    *handled = true;
    switch (message) {
    case WM_SETTEXT: {
        const char* text = reinterpret_cast<const char*>(lParam);
        // Building a std::string from a null pointer is undefined, so null becomes empty text.
        c.text = text != nullptr ? text : "";
        return TRUE;
    }
    case WM_GETTEXT: {
        // wParam counts the terminating zero.
        char* out = reinterpret_cast<char*>(lParam);
        if (out == nullptr || wParam == 0) {
            return 0;
        }
        // The zero check above keeps the subtraction from wrapping. With "Hello" and wParam 4, n
        // is 3: "Hel" and a zero are written, and 3 is returned.
        size_t n = std::min(c.text.size(), static_cast<size_t>(wParam) - 1);
        std::memcpy(out, c.text.data(), n);
        out[n] = '\0';
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(c.text.size());
    default:
        *handled = false;
        // Empty text also gives 0, so callers must test `handled`, not the result.
        return 0;
    }
}

LRESULT controlMessage(Dialog& d, DialogControl& c, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (c.kind) {
    case ControlKind::PushButton:
    case ControlKind::RadioButton:
    case ControlKind::GroupBox:
        return buttonMessage(d, c, message, wParam, lParam);
    case ControlKind::Edit:
        return editMessage(d, c, message, wParam, lParam);
    case ControlKind::Static:
        return staticMessage(d, c, message, wParam, lParam);
    case ControlKind::UpDown:
        return upDownMessage(d, c, message, wParam, lParam);
    }
    return 0;
}

} // namespace core

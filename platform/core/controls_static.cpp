// Static controls: text whose colours the dialog procedure may choose (WM_CTLCOLORSTATIC), and
// with SS_NOTIFY clicks and double-clicks reported to it (handled by the dialog manager).
#include "platform/core/dialog_internal.h"

namespace core {

LRESULT staticMessage(Dialog& d, DialogControl& c, UINT message, WPARAM wParam, LPARAM lParam) {
    bool handled = false;
    LRESULT result = textMessage(c, message, wParam, lParam, &handled);
    if (handled && message == WM_SETTEXT) {
        // New text is painted, and painting asks for the colours again.
        queryStaticColors(d, c);
        mirrorControl(d, c);
    }
    return result;
}

} // namespace core

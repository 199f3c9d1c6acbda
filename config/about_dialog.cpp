// The About box: template 109 and aboutDialogProc. Its two links open their own text.
#include "config/config_dialog.h"

#include "resources/resource_ids.h"

namespace {

void openLink(const char* target) {
    ShellExecuteA(nullptr, "open", target, nullptr, nullptr, SW_SHOWNORMAL);
}

} // namespace

INT_PTR CALLBACK aboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
            // Esc and the title bar's close box also arrive as IDCANCEL, so they end the box here
            // too; the id becomes DialogBoxParamA's result, which the configuration dialog
            // ignores.
            EndDialog(dialog, LOWORD(wParam));
            break;
        case IDC_MAIL_LINK:
            openLink(ZEPHYLS_MAIL_LINK);
            break;
        case IDC_WEB_LINK:
            openLink(ZEPHYLS_WEB_LINK);
            break;
        default:
            break;
        }
        return FALSE;
    case WM_CTLCOLORSTATIC: {
        HWND control = reinterpret_cast<HWND>(lParam);
        if (control == GetDlgItem(dialog, IDC_WEB_LINK) ||
            control == GetDlgItem(dialog, IDC_MAIL_LINK)) {
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, RGB(0, 0, 255));
            // The text's own background must match the brush returned below, or the link would
            // stand on a strip of another colour.
            SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
            // For this message the return value is itself the brush that fills the control; the
            // system owns it, so it must not be deleted.
            return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
        }
        // FALSE leaves the other static controls in their default colours.
        return FALSE;
    }
    default:
        return FALSE;
    }
}

/*
 * Turns the process's command line into one run of the saver, its preview, its settings dialog or
 * a password change. Control passes from hostEntry through saverMain, which fills hostState before
 * runGuarded calls runSwitch, since the modes read the instance and platform from there. The
 * chosen mode's result travels back the same way and becomes the exit code.
 */
#include "host/entry.h"

#include "config/config_dialog.h"
#include "host/dismissal.h"
#include "host/fault_guard.h"
#include "host/host_state.h"
#include "host/saver_window.h"
#include "host/usage.h"
#include "resources/resource_ids.h"

namespace {

// The result when no mode could start: an unknown switch, a password change off Windows 9x, or a
// preview without a live window.
constexpr int badSwitch = -1;

// Leaves out 0, so that a loop skipping these characters stops at the end of the string. The cast
// keeps bytes above 127 from counting as negative.
bool isBlankOrControl(char c) {
    const auto code = static_cast<unsigned char>(c);
    return code >= 1 && code <= 32;
}

const char* skipSpaces(const char* p) {
    while (*p == ' ') {
        ++p;
    }
    return p;
}

// The size must be filled in before the call. A failed call counts as not Windows 9x.
bool detectWin9x() {
    static_assert(sizeof(OSVERSIONINFOA) == 148, "the size GetVersionExA expects");
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    return GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
}

HWND windowOrForeground(HWND window) {
    if (window == nullptr || !IsWindow(window)) {
        return GetForegroundWindow();
    }
    return window;
}

// Only the first switch letter counts; blanks, "-" and "/" may precede it in any number.
int runSwitch(void* arg) {
    const char* p = static_cast<const char*>(arg);
    for (;; ++p) {
        switch (*p) {
        // Reached when the text is empty or holds nothing but blanks, dashes and slashes.
        case '\0':
            return showConfigDialog(nullptr);
        case ' ':
        case '-':
        case '/':
            continue;
        case 'S':
        case 's':
            return runSaver(nullptr);
        case 'P':
        case 'p':
        case 'L':
        case 'l':
            // Both "/p1234" and "/p 1234" give 1234; "/p:1234" gives 0, as the colon is no digit,
            // and is reported.
            return startPreview(skipSpaces(p + 1));
        case 'C':
        case 'c': {
            ++p;
            HWND parent = nullptr;
            // The colon must follow the letter directly: "/c:1234" names window 1234, while "/c
            // 1234" falls back to the foreground window.
            if (*p == ':') {
                parent = parseWindowHandle(p + 1);
            }
            return showConfigDialog(windowOrForeground(parent));
        }
        case 'A':
        case 'a':
            if (!hostState.isWin9x) {
                reportNoPasswordChange();
                return badSwitch;
            }
            return startChangePassword(skipSpaces(p + 1));
        default:
            reportUnknownSwitch(static_cast<const char*>(arg));
            return badSwitch;
        }
    }
}

} // namespace

const char* skipProgramName(const char* commandLine) {
    const char* p = commandLine;
    if (*p == '"') {
        do {
            // CharNextA steps over a double-byte character whole, so its second byte is never
            // taken for the closing quote.
            p = CharNextA(p);
        } while (*p != '\0' && *p != '"');
        if (*p == '"') {
            ++p;
        }
    } else if (static_cast<unsigned char>(*p) > ' ') {
        while (*p != '\0' && static_cast<unsigned char>(*p) > ' ') {
            p = CharNextA(p);
        }
    }
    while (isBlankOrControl(*p)) {
        ++p;
    }
    return p;
}

void hostEntry() {
    const char* rest = skipProgramName(GetCommandLineA());
    ExitProcess(static_cast<UINT>(saverMain(GetModuleHandleA(nullptr), rest)));
}

int32_t saverMain(HINSTANCE instance, const char* text) {
    hostState.appInstance = instance;
    hostState.isWin9x = detectWin9x();
    return runGuarded(runSwitch, const_cast<char*>(text));
}

HWND parseWindowHandle(const char* text) {
    uint32_t value = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
        // "12x" gives 12, and 4294967297 wraps to 1.
        value = value * 10u + static_cast<uint32_t>(*p - '0');
    }
    return reinterpret_cast<HWND>(static_cast<UINT_PTR>(value));
}

int startPreview(const char* text) {
    HWND parent = parseWindowHandle(text);
    if (parent != nullptr && IsWindow(parent)) {
        return runSaver(parent);
    }
    reportNoPreviewWindow(parent);
    return badSwitch;
}

int startChangePassword(const char* text) {
    changePassword(windowOrForeground(parseWindowHandle(text)));
    return 0;
}

int showConfigDialog(HWND parent) {
    return static_cast<int>(DialogBoxParamA(hostState.appInstance, MAKEINTRESOURCEA(IDD_CONFIG),
                                            parent, configDialogProc, 0));
}

/*
 * Picks a full-screen or preview placement, creates the saver window and pumps its messages until
 * WM_QUIT. Each message enters hostWindowProc, which answers it or lets it fall through to
 * saverWindowProc, and what that does not handle goes on to defaultSaverProc. The two procedures
 * and their helpers share their data through hostState. Its previewMode must be set before the
 * window is created, because WM_CREATE runs inside CreateWindowExA and already reads it.
 */
#include "host/saver_window.h"

#include "config/settings_store.h"
#include "host/dismissal.h"
#include "host/gl_window.h"
#include "host/host_state.h"
#include "render/frame.h"
#include "resources/resource_ids.h"

namespace {

constexpr const char* saverClassName = "WindowsScreenSaverClass";
constexpr const char* saverTitle = "Screen Saver";
constexpr const char* previewTitle = "Preview";
constexpr const char* glClassName = "NTDEVCLASS";
constexpr const char* glTitle = "Zephyl OpenGL Screen Saver";
constexpr int saverIconId = 100; // the resources hold no such icon, so the class has none

struct SaverPlacement {
    DWORD exStyle = 0;
    DWORD style = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    const char* title = "";
};

// CS_OWNDC gives the GL window one device context for its whole life, so the pixel format set on
// it stays in force.
void registerGlClass() {
    WNDCLASSA wc = {};
    wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = glWindowProc;
    wc.hInstance = hostState.appInstance;
    wc.hIcon = LoadIconA(hostState.appInstance, MAKEINTRESOURCEA(IDI_ZEPHYLS));
    wc.lpszClassName = glClassName;
    RegisterClassA(&wc);
}

void createGlWindow(HWND window) {
    registerGlClass();
    // A width of 0 means that no size has been chosen, so the GL window fills the client area. A
    // client rectangle starts at 0,0, so right and bottom are its width and height.
    if (hostState.glWindowSize.width == 0) {
        RECT client = {0, 0, 0, 0};
        GetClientRect(window, &client);
        hostState.glWindowSize = {client.right, client.bottom};
    }
    hostState.glWindow = CreateWindowExA(
        0, glClassName, glTitle, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
        hostState.glWindowSize.width, hostState.glWindowSize.height, window, nullptr,
        hostState.appInstance, nullptr);
}

void detachInputContext(HWND window) {
    // GetModuleHandleA finds the library only if the process has already loaded it and adds no
    // reference, so nothing has to be freed later.
    hostState.imeModule = GetModuleHandleA("IMM32.DLL");
    if (hostState.imeModule == nullptr) {
        return;
    }
    hostState.immAssociateContextFn =
        procAs<ImmAssociateContextFn>(GetProcAddress(hostState.imeModule, "ImmAssociateContext"));
    if (hostState.immAssociateContextFn != nullptr) {
        // Associating a null context switches the input method off for this window; the previous
        // context is kept for restoreInputContext at WM_DESTROY.
        hostState.savedImeContext = hostState.immAssociateContextFn(window, nullptr);
    }
}

void restoreInputContext(HWND window) {
    if (hostState.imeModule != nullptr && hostState.immAssociateContextFn != nullptr &&
        hostState.savedImeContext != nullptr) {
        hostState.immAssociateContextFn(window, hostState.savedImeContext);
    }
}

// The screen can grow or shrink under a running saver (a monitor plugged in or out): a GL
// window that filled the saver window keeps filling it; one of a size of its own keeps that.
void followClientSize(int width, int height) {
    RECT gl = {0, 0, 0, 0};
    // The comparison needs the old client size, so saverClientSize is updated only afterwards.
    // With a saver going from 1920x1080 to 1280x720, a 1920x1080 GL window is resized and a
    // 640x480 one is left alone.
    if (hostState.glWindow != nullptr && GetClientRect(hostState.glWindow, &gl) &&
        gl.right == hostState.saverClientSize.width &&
        gl.bottom == hostState.saverClientSize.height) {
        MoveWindow(hostState.glWindow, 0, 0, width, height, FALSE);
    }
    hostState.saverClientSize = {width, height};
}

// Help asked for inside a preview belongs to the display settings that own the preview.
LRESULT forwardHelpToParent(HWND window, UINT message, LPARAM lParam) {
    HWND parent = GetParent(window);
    if (parent != nullptr && IsWindow(parent)) {
        // wParam becomes the parent's own handle in place of the preview's. Posting does not wait
        // for the parent, which may belong to another process.
        PostMessageA(parent, message, reinterpret_cast<WPARAM>(parent), lParam);
    }
    return 1;
}

bool isFilteredSystemCommand(WPARAM command) {
    return command == SC_NEXTWINDOW || command == SC_PREVWINDOW || command == SC_SCREENSAVE;
}

// x and y stay 0, so the child covers the parent's client area from its top left corner. If
// GetClientRect fails, the size is 0 by 0.
SaverPlacement previewPlacement(HWND parent) {
    RECT client = {0, 0, 0, 0};
    GetClientRect(parent, &client);
    SaverPlacement p;
    p.style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN;
    p.width = client.right;
    p.height = client.bottom;
    p.title = previewTitle;
    return p;
}

SaverPlacement fullScreenPlacement() {
    HDC screen = GetDC(nullptr);
    RECT box = {0, 0, 0, 0};
    // The origin need not be 0: a box from -1920 to 1920 gives x = -1920 and a width of 3840.
    GetClipBox(screen, &box);
    ReleaseDC(nullptr, screen);
    SaverPlacement p;
    p.exStyle = WS_EX_TOPMOST;
    p.style = WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    p.x = box.left;
    p.y = box.top;
    p.width = box.right - box.left;
    p.height = box.bottom - box.top;
    p.title = saverTitle;
    return p;
}

} // namespace

int runSaver(HWND parent) {
    WNDCLASSA wc = {};
    wc.style = CS_OWNDC | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = hostWindowProc;
    wc.hInstance = hostState.appInstance;
    wc.hIcon = LoadIconA(hostState.appInstance, MAKEINTRESOURCEA(saverIconId));
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = saverClassName;

    SaverPlacement placement;
    if (parent != nullptr) {
        placement = previewPlacement(parent);
        hostState.previewMode = true;
    } else {
        placement = fullScreenPlacement();
        // The search needs both class and title, so a running preview, titled differently, does
        // not stop a full-screen start. A match is brought to the front and this run ends with 0,
        // before the password component is loaded.
        HWND running = FindWindowA(saverClassName, saverTitle);
        if (running != nullptr && IsWindow(running)) {
            SetForegroundWindow(running);
            return 0;
        }
        loadPasswordComponent();
    }
    hostState.queryCancelAutoPlayMsg =
        hostState.isWin9x ? RegisterWindowMessageA("QueryCancelAutoPlay") : 0;

    if (RegisterClassA(&wc) != 0) {
        hostState.saverWindow =
            CreateWindowExA(placement.exStyle, saverClassName, placement.title, placement.style,
                            placement.x, placement.y, placement.width, placement.height, parent,
                            nullptr, hostState.appInstance, nullptr);
    }
    // Stays in force when either the class registration or the window creation fails.
    int exitCode = saverStartFailed;
    if (hostState.saverWindow != nullptr) {
        if (parent == nullptr) {
            SetForegroundWindow(hostState.saverWindow);
        }
        MSG msg = {};
        while (GetMessageA(&msg, nullptr, 0, 0)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        // WM_QUIT ends the loop and carries the PostQuitMessage value in wParam, 0 from both
        // WM_DESTROY handlers here.
        exitCode = static_cast<int>(msg.wParam);
    }
    // Also reached in preview mode, where loadPasswordComponent was not called.
    unloadPasswordComponent();
    return exitCode;
}

// A break passes the message on to saverWindowProc; a return ends its handling here.
LRESULT CALLBACK hostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        detachInputContext(window);
        GetCursorPos(&hostState.lastCursorPos);
        if (!hostState.previewMode) {
            SetCursor(nullptr);
        }
        break;
    case WM_DESTROY:
        restoreInputContext(window);
        PostQuitMessage(0);
        break;
    case WM_SETTEXT:
        // Swallowing the message keeps the title given at creation, which the FindWindowA search
        // in runSaver relies on.
        return 0;
    case WM_SIZE:
        followClientSize(LOWORD(lParam), HIWORD(lParam));
        break;
    case WM_PAINT:
        // Once closeAllowed is set, painting and input get only the system's default handling and
        // ticks are dropped, so none of them reaches saverWindowProc.
        if (hostState.closeAllowed != 0) {
            return DefWindowProcA(window, message, wParam, lParam);
        }
        if (!hostState.previewMode) {
            SetCursor(nullptr);
        }
        break;
    case WM_HELP:
    case WM_CONTEXTMENU:
        if (hostState.previewMode) {
            return forwardHelpToParent(window, message, lParam);
        }
        break;
    case WM_SYSCOMMAND:
        // Dropped when full screen, so these commands neither switch to another window nor start a
        // screen saver again.
        if (!hostState.previewMode && isFilteredSystemCommand(wParam)) {
            return 0;
        }
        break;
    case WM_TIMER:
        if (hostState.closeAllowed != 0) {
            return 0;
        }
        // Offers the rest of the time slice to other ready threads before the scene is advanced.
        Sleep(0);
        break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        if (hostState.closeAllowed != 0) {
            return DefWindowProcA(window, message, wParam, lParam);
        }
        break;
    default:
        break;
    }
    return saverWindowProc(window, message, wParam, lParam);
}

LRESULT saverWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        loadSettings();
        createGlWindow(window);
        // Started last, so that tickScene runs only after the settings are loaded and the GL
        // window has been requested.
        SetTimer(window, tickTimerId, tickIntervalMs, nullptr);
        return 0;
    case WM_DESTROY:
        saveSettings();
        KillTimer(window, tickTimerId);
        // Windows sends WM_DESTROY to a parent before its children are destroyed, so the GL window
        // still exists here.
        DestroyWindow(hostState.glWindow);
        PostQuitMessage(0);
        return 0;
    case WM_TIMER:
        tickScene();
        return 0;
    default:
        return defaultSaverProc(window, message, wParam, lParam);
    }
}

// The window table, the message queue, timers and painting: what the core's window files share.
// Backends do not include this header; they see backend.h, and the headless backend core_testing.h.
//
// Handles: a window with a native peer has the peer's id as its HWND (top three bits clear). A
// window without one gets a core-assigned id, 0xE0000000 | n, from createWindowWithoutPeer(); every
// descendant of such a window is peerless too. Dialog controls are made that way.
#pragma once

#include "platform/core/backend.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace core {

// Messages and codes the core generates that program code does not name.
constexpr UINT wmSysChar = 0x0106;
constexpr WORD htClient = 1;
constexpr uint32_t peerlessTag = 0xE0000000u;
constexpr uint32_t peerlessMask = 0xF0000000u;

struct WindowClass {
    std::string name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH brush = nullptr;
    ATOM atom = 0;
};

struct Window {
    HWND hwnd = nullptr;
    const WindowClass* cls = nullptr;
    WNDPROC proc = nullptr;
    HWND parent = nullptr; // a layer window, a foreign window, or nullptr
    Window* layerParent = nullptr;
    std::vector<Window*> children; // in creation order
    DWORD style = 0;
    DWORD exStyle = 0;
    int x = 0; // position in the parent's client area (the screen for a top-level window)
    int y = 0;
    int width = 0;
    int height = 0;
    std::string title;
    bool visible = false;
    bool hasPeer = false;    // a native window mirrors this one
    bool peerGone = false;   // the native window went away outside the layer
    bool destroying = false; // WM_DESTROY has been sent
    // A child that covered its parent's client area and that its program cut down to a smaller
    // size at the origin (to what its GL can draw, say): it follows the parent still.
    bool cutToFit = false;
    // What the backend last reported of the native window: unmapped (or under an unmapped
    // ancestor), or wholly covered. Either one holds back WM_PAINT.
    bool viewable = true;
    bool obscured = false;
    // Painting: the update region's bounding box.
    bool invalid = false;
    bool erasePending = false;
    RECT update{};
    // The brush DefWindowProcA last erased with, and how often it erased.
    HBRUSH erasedWith = nullptr;
    int eraseCount = 0;
};

// ---- Window table (window_table.cpp) ----

// The layer window with this handle, including one whose destruction is under way; else nullptr.
Window* findWindow(HWND hwnd);
// Every layer window in creation order.
std::vector<Window*> allWindows();
// The same without a copy, for a walk that creates and destroys no window.
size_t windowCount();
Window* windowAt(size_t index);
// Layer windows whose parent is not a layer window: what signals and activation address.
std::vector<HWND> rootWindows();
// Same arguments as CreateWindowExA; makes a window without a native peer.
HWND createWindowWithoutPeer(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                             int y, int width, int height, HWND parent, HMENU menu,
                             HINSTANCE instance, LPVOID param);
// The application gains or loses the activation: when that is a change, the active window is
// deactivated or the last active one reactivated, and the root windows get WM_ACTIVATEAPP. Runs
// when the loop next retrieves a message.
void appActivation(bool active);
// Destroys every layer window with Win32's messages; with `peersGone` no native window is touched.
void destroyAllWindows(bool peersGone);
// Forgets every window and class without a message, and the cursor and activation state.
void resetWindowTable();
// The window's origin in screen coordinates, following layer parents.
POINT screenOrigin(const Window& w);

// ---- Message queue (message_queue.cpp) ----

// Runs an event of the backend the next time the loop retrieves a message, before anything else
// (as Win32 delivers sent messages first), so that no window procedure runs inside the backend.
void deferEvent(std::function<void()> event);
// Queues an input message for a layer window (keys and buttons in order, the latest WM_MOUSEMOVE
// per window); a mouse message also records the cursor point in screen coordinates.
void postInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Waits as the backend's waitEvents hook does, then ends the batch of events it handed over.
void waitNative(int timeoutMs);
// Drops every queued message of a window (its destruction).
void flushMessages(HWND hwnd);
// Forgets every queued message, the quit request, the deferred events and the key state.
void resetQueue();
// True once the backend reported that the display connection is gone.
bool connectionIsLost();

// ---- Input (input_events.cpp) ----

// Ends a batch of native events, the ones a wait handed over: focus that left the application's
// windows without coming back to one of them deactivates it.
void endNativeBatch();
// Forgets a batch's focus changes.
void resetInput();

// ---- Timers (timers.cpp) ----

struct DueTimer {
    HWND hwnd;
    UINT_PTR id;
    TIMERPROC proc;
};
// Window filters as GetMessageA's: nullptr matches every timer, (HWND)-1 only thread timers.
// The first timer, in due order, that is due at `now` and matches the filter; with `consume` it is
// rescheduled as its WM_TIMER is taken.
bool takeDueTimer(HWND filter, uint64_t now, bool consume, DueTimer* out);
// Milliseconds until the next matching timer is due (0 when one is due), -1 when there is none.
int msUntilNextTimer(HWND filter, uint64_t now);
// True when `proc` is the procedure of the live timer (hwnd, id).
bool isTimerProc(HWND hwnd, UINT_PTR id, TIMERPROC proc);
void killWindowTimers(HWND hwnd);
void resetTimers();

// ---- Painting (paint.cpp) ----

// Marks the whole client area of a window invalid.
void invalidateWhole(Window& w, bool erase);
// The first window, in creation order, that is visible, can be seen, is invalid and matches the
// filter.
HWND nextWindowToPaint(HWND filter);
// True while the window and each of its layer ancestors are visible.
bool isShown(const Window& w);
// True while the window is shown and nothing the backend reported keeps it from being seen.
bool canBeSeen(const Window& w);

// ---- Signals (signals.cpp) ----

// Installs the SIGTERM, SIGINT and SIGHUP handlers and the self-pipe, once.
void installSignalHandlers();
// The self-pipe's read end, -1 before the handlers are installed.
int signalWakeFd();
// Drains the pipe; true when a signal arrived since the last call.
bool takeSignals();
// The number of root windows, for the handlers, which restore the default action when it is 0
// and no dialog runs.
void setRootWindowCount(int count);
// The number of running dialogs, for the handlers: a signal while one runs ends every dialog.
void setRunningDialogCount(int count);
// While on, a signal ends the process at once by its default action: for waits that may not end.
void setSignalsEndProcess(bool on);
// True once SIGTERM, SIGINT or SIGHUP has arrived in this process.
bool terminationRequested();

// ---- Dialogs (dialog_manager.cpp) ----

// A signal arrived: every running dialog ends as Cancel ends it.
void cancelDialogsForSignal();

} // namespace core

// The thread's message queue: posted and input messages, WM_QUIT, and the WM_PAINT and WM_TIMER
// messages that are generated at retrieval. Retrieval order, as Win32's: sent (the backend's
// deferred events), posted, WM_QUIT, input, WM_MOUSEMOVE, WM_PAINT, WM_TIMER.
#include "platform/core/window_internal.h"

#include <deque>
#include <map>
#include <string>
#include <strings.h>

namespace core {
namespace {

struct Queue {
    std::deque<std::function<void()>> deferred;
    std::deque<MSG> posted;
    std::deque<MSG> input;  // keys and buttons
    std::deque<MSG> motion; // at most one WM_MOUSEMOVE per window, the latest
    bool quitPosted = false;
    int exitCode = 0;
    bool connectionLost = false;
    // Follows Shift as key messages are removed from the queue, not as they arrive, so
    // TranslateMessage sees the state that belongs to the key being handled even when later keys
    // are already waiting.
    bool shiftDown = false;
    // Screen position of the latest mouse message, stamped into every MSG built here, including
    // those that have nothing to do with the mouse.
    POINT lastPoint{};
    std::map<std::string, UINT> registered; // upper-cased name -> id
};

Queue& queue() {
    static Queue q;
    return q;
}

// A filter value, not a window: it selects only messages whose hwnd is null, while a null filter
// selects everything.
const HWND threadOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));

struct Filter {
    HWND hwnd;
    UINT min;
    UINT max;

    // Zero for both bounds means no filtering. Otherwise the bounds are inclusive and compared
    // with the low 16 bits of the message.
    bool range(UINT message) const {
        UINT low = message & 0xFFFF;
        return (min == 0 && max == 0) || (min <= low && low <= max);
    }
    bool window(HWND target) const {
        if (hwnd == nullptr) {
            return true;
        }
        return hwnd == threadOnly ? target == nullptr : target == hwnd;
    }
    bool matches(const MSG& m) const { return range(m.message) && window(m.hwnd); }
};

bool isMouseMessage(UINT message) {
    return message >= WM_MOUSEMOVE && message <= WM_MBUTTONUP;
}

DWORD now32() {
    return static_cast<DWORD>(backend().nowMs());
}

// Takes the first matching message out of (or copies it from) a queue.
bool takeFrom(std::deque<MSG>& from, const Filter& f, bool remove, MSG* out) {
    for (auto it = from.begin(); it != from.end(); ++it) {
        if (f.matches(*it)) {
            *out = *it;
            if (remove) {
                from.erase(it);
            }
            return true;
        }
    }
    return false;
}

// The character a key makes on a US layout, 0 for none.
char characterOf(WPARAM vk, bool shift) {
    // Indexed by the digit's value: '2' with Shift takes index 2, which is '@'.
    static const char shiftedDigits[] = ")!@#$%^&*(";
    struct Oem {
        WPARAM vk;
        char plain;
        char shifted;
    };
    static const Oem oem[] = {{0xBA, ';', ':'}, {0xBB, '=', '+'}, {0xBC, ',', '<'},
                              {0xBD, '-', '_'}, {0xBE, '.', '>'}, {0xBF, '/', '?'},
                              {0xC0, '`', '~'}, {0xDB, '[', '{'}, {0xDC, '\\', '|'},
                              {0xDD, ']', '}'}, {0xDE, '\'', '"'}};
    if (vk >= 'A' && vk <= 'Z') {
        // Letter key codes equal the upper-case ASCII letters, so without Shift 'A' (65) becomes
        // 65 + 32 = 97, 'a'.
        return static_cast<char>(shift ? vk : vk + ('a' - 'A'));
    }
    if (vk >= '0' && vk <= '9') {
        return shift ? shiftedDigits[vk - '0'] : static_cast<char>(vk);
    }
    if (vk >= 0x60 && vk <= 0x69) {
        return static_cast<char>('0' + (vk - 0x60));
    }
    for (const Oem& o : oem) {
        if (o.vk == vk) {
            return shift ? o.shifted : o.plain;
        }
    }
    switch (vk) {
    case VK_SPACE:
        return ' ';
    case VK_RETURN:
        return '\r';
    case VK_BACK:
        return '\b';
    case VK_TAB:
        return '\t';
    case VK_ESCAPE:
        return 0x1B;
    case 0x6A:
        return '*';
    case 0x6B:
        return '+';
    case 0x6D:
        return '-';
    case 0x6E:
        return '.';
    case 0x6F:
        return '/';
    default:
        return 0;
    }
}

void runDeferredAndSignals() {
    Queue& q = queue();
    if (takeSignals()) {
        for (HWND root : rootWindows()) {
            PostMessageA(root, WM_CLOSE, 0, 0);
        }
        cancelDialogsForSignal();
    }
    while (!q.deferred.empty()) {
        // The event is moved out and popped before it runs, because it may defer more events or
        // retrieve messages itself. Neither then runs it twice, and whatever it adds is picked up
        // by the same loop.
        std::function<void()> event = std::move(q.deferred.front());
        q.deferred.pop_front();
        event();
    }
}

// Hands the backend's pending native events to the event interface, without waiting.
void pollNative() {
    if (!queue().connectionLost) {
        waitNative(0);
    }
}

bool retrieve(const Filter& f, bool remove, MSG* out) {
    Queue& q = queue();
    runDeferredAndSignals();
    if (takeFrom(q.posted, f, remove, out)) {
        return true;
    }
    // WM_QUIT belongs to no window, so a filter for one window leaves it pending, as does a
    // message range that excludes it.
    if (q.quitPosted && (f.hwnd == nullptr || f.hwnd == threadOnly) && f.range(WM_QUIT)) {
        *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.exitCode), 0, now32(), q.lastPoint};
        if (remove) {
            q.quitPosted = false;
        }
        return true;
    }
    // Motion has its own queue, searched second, so a click that arrived after a move is still
    // retrieved before it.
    if (takeFrom(q.input, f, remove, out) || takeFrom(q.motion, f, remove, out)) {
        // A peek that leaves the message queued must not change the Shift state or send
        // WM_SETCURSOR, or both would happen again at the real removal.
        if (remove) {
            if (out->message == WM_KEYDOWN && out->wParam == VK_SHIFT) {
                q.shiftDown = true;
            } else if (out->message == WM_KEYUP && out->wParam == VK_SHIFT) {
                q.shiftDown = false;
            }
            // The cursor is set for the window under the mouse before the mouse message.
            if (isMouseMessage(out->message) && findWindow(out->hwnd) != nullptr) {
                SendMessageA(out->hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(out->hwnd),
                             MAKELPARAM(htClient, out->message));
            }
        }
        return true;
    }
    // Nothing is removed for WM_PAINT, whatever the flag says. The window keeps being reported
    // until BeginPaint clears its update region, and until then WM_TIMER below is not reached by a
    // filter that admits both.
    if (f.range(WM_PAINT) && f.hwnd != threadOnly) {
        if (HWND h = nextWindowToPaint(f.hwnd)) {
            *out = MSG{h, WM_PAINT, 0, 0, now32(), q.lastPoint};
            return true;
        }
    }
    DueTimer t;
    if (f.range(WM_TIMER) && takeDueTimer(f.hwnd, backend().nowMs(), remove, &t)) {
        *out = MSG{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), now32(), q.lastPoint};
        return true;
    }
    return false;
}

bool validFilter(HWND hwnd) {
    return hwnd == nullptr || hwnd == threadOnly || findWindow(hwnd) != nullptr;
}

} // namespace

// The event runs at the start of the next retrieval, not inside the caller, so it may do work that
// would be unsafe in the middle of a backend callback.
void deferEvent(std::function<void()> event) {
    queue().deferred.push_back(std::move(event));
}

// Drops what is queued for one window. Thread messages, a pending quit and deferred events stay.
void flushMessages(HWND hwnd) {
    Queue& q = queue();
    for (auto* from : {&q.posted, &q.input, &q.motion}) {
        std::erase_if(*from, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
    }
}

bool connectionIsLost() {
    return queue().connectionLost;
}

// Also forgets registered message names, so their ids start again at 0xC000, and clears a lost
// connection.
void resetQueue() {
    queue() = Queue();
    resetInput();
}

// The batch is closed only after the backend has delivered its events, so a focus-out and the
// focus-in that follows it in the same wait are judged together.
void waitNative(int timeoutMs) {
    backend().waitEvents(timeoutMs, signalWakeFd());
    endNativeBatch();
}

void postInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = findWindow(hwnd);
    if (w == nullptr) {
        return;
    }
    Queue& q = queue();
    if (isMouseMessage(message)) {
        POINT origin = screenOrigin(*w);
        // Client coordinates can be negative, as when the mouse is left of the window. The cast
        // restores the sign: a low word of 0xFFFB is -5, so an origin of 100 gives 95, not 65631.
        q.lastPoint = POINT{origin.x + static_cast<int16_t>(LOWORD(lParam)),
                            origin.y + static_cast<int16_t>(HIWORD(lParam))};
    }
    MSG m{hwnd, message, wParam, lParam, now32(), q.lastPoint};
    if (message == WM_MOUSEMOVE) {
        // A newer move overwrites the waiting one in place, so a slow program sees only the latest
        // position and the queue cannot grow with motion.
        for (MSG& pending : q.motion) {
            if (pending.hwnd == hwnd) {
                pending = m;
                return;
            }
        }
        q.motion.push_back(m);
        return;
    }
    q.input.push_back(m);
}

// Repeated reports are ignored. The windows are destroyed through a deferred event, at the next
// retrieval.
void connectionLost() {
    Queue& q = queue();
    if (q.connectionLost) {
        return;
    }
    q.connectionLost = true;
    deferEvent([] { destroyAllWindows(true); });
}

} // namespace core

using namespace core;

BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (msg == nullptr || !validFilter(hwnd)) {
        return -1;
    }
    Filter f{hwnd, filterMin, filterMax};
    pollNative();
    for (;;) {
        if (retrieve(f, true, msg)) {
            return msg->message == WM_QUIT ? 0 : 1;
        }
        // Deferred events, or a WM_SETCURSOR handler, may have destroyed the filter window, for
        // which no message could ever come.
        if (!validFilter(hwnd)) {
            return -1;
        }
        // Tested only after retrieval found nothing, so messages already queued, and those posted
        // while the windows are destroyed, are still delivered.
        if (queue().connectionLost) {
            // Nothing can arrive any more: the loop ends as if the quit message had come.
            *msg = MSG{nullptr, WM_QUIT, 0, 0, 0, queue().lastPoint};
            return 0;
        }
        // A filter that excludes WM_TIMER gets no timer deadline, since waking for a timer it
        // cannot return would be useless.
        int timeout = f.range(WM_TIMER) ? msUntilNextTimer(hwnd, backend().nowMs()) : -1;
        waitNative(timeout);
    }
}

// Unlike GetMessageA, this returns TRUE for WM_QUIT as well, so callers must check the message
// themselves.
BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
    if (msg == nullptr || !validFilter(hwnd)) {
        return FALSE;
    }
    pollNative();
    return retrieve(Filter{hwnd, filterMin, filterMax}, (removeMsg & PM_REMOVE) != 0, msg) ? TRUE
                                                                                           : FALSE;
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // A null window posts to the thread; a window of another process cannot be posted to.
    if (hwnd != nullptr && findWindow(hwnd) == nullptr) {
        return FALSE;
    }
    Queue& q = queue();
    q.posted.push_back(MSG{hwnd, msg, wParam, lParam, now32(), q.lastPoint});
    return TRUE;
}

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = findWindow(hwnd);
    if (w == nullptr || w->proc == nullptr) {
        return 0;
    }
    // The procedure may destroy its own window, so w must not be used after this call.
    return w->proc(hwnd, msg, wParam, lParam);
}

LRESULT DispatchMessageA(const MSG* msg) {
    if (msg == nullptr) {
        return 0;
    }
    // Only the procedure a live timer was set with is called: a posted WM_TIMER cannot make the
    // layer jump to an address of its choosing.
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    if (msg->message == WM_TIMER && isTimerProc(msg->hwnd, msg->wParam, proc)) {
        proc(msg->hwnd, WM_TIMER, msg->wParam, static_cast<DWORD>(backend().nowMs()));
        return 0;
    }
    return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL TranslateMessage(const MSG* msg) {
    if (msg == nullptr) {
        return FALSE;
    }
    bool sys = msg->message == WM_SYSKEYDOWN;
    if (msg->message != WM_KEYDOWN && !sys) {
        return msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP ? TRUE : FALSE;
    }
    char c = characterOf(msg->wParam, queue().shiftDown);
    if (c != 0) {
        // Posted messages are retrieved before input, so the character reaches the program ahead
        // of the next key even if that key is already queued.
        PostMessageA(msg->hwnd, sys ? wmSysChar : WM_CHAR,
                     static_cast<WPARAM>(static_cast<unsigned char>(c)), msg->lParam);
    }
    return TRUE;
}

// Only a flag is set, so messages already posted come out first. A second call before retrieval
// just replaces the exit code.
void PostQuitMessage(int exitCode) {
    Queue& q = queue();
    q.quitPosted = true;
    q.exitCode = exitCode;
}

UINT RegisterWindowMessageA(LPCSTR name) {
    if (name == nullptr || name[0] == '\0') {
        return 0;
    }
    std::string key = name;
    for (char& c : key) {
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    auto& registered = queue().registered;
    auto it = registered.find(key);
    if (it != registered.end()) {
        return it->second;
    }
    if (registered.size() >= 0x4000) {
        return 0;
    }
    // Names are never removed singly, so the count gives the next free id: the first name gets
    // 0xC000, the third 0xC002. The limit of 0x4000 names keeps the last id at 0xFFFF.
    UINT id = 0xC000 + static_cast<UINT>(registered.size());
    registered[key] = id;
    return id;
}

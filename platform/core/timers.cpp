// SetTimer and KillTimer, and the time functions. A timer is never queued: its WM_TIMER is made
// when the queue is read and the timer is due, so a slow handler gets one message, not a backlog.
#include "platform/core/core_testing.h"
#include "platform/core/window_internal.h"

#include <algorithm>
#include <climits>

namespace core {
namespace {

constexpr UINT minimumInterval = 10;
constexpr UINT maximumInterval = 0x7FFFFFFF;
// Ids SetTimer hands out for timers without a window.
constexpr UINT_PTR firstThreadTimerId = 0x7F00;

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT interval;
    uint64_t due;
    TIMERPROC proc;
};

std::vector<Timer>& timers() {
    static std::vector<Timer> t;
    return t;
}

bool matches(const Timer& t, HWND filter) {
    if (filter == nullptr) {
        return true;
    }
    if (filter == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) {
        return t.hwnd == nullptr;
    }
    return t.hwnd == filter;
}

Timer* find(HWND hwnd, UINT_PTR id) {
    for (Timer& t : timers()) {
        if (t.hwnd == hwnd && t.id == id) {
            return &t;
        }
    }
    return nullptr;
}

} // namespace

bool takeDueTimer(HWND filter, uint64_t now, bool consume, DueTimer* out) {
    Timer* best = nullptr;
    for (Timer& t : timers()) {
        if (matches(t, filter) && t.due <= now && (best == nullptr || t.due < best->due)) {
            best = &t;
        }
    }
    if (best == nullptr) {
        return false;
    }
    *out = DueTimer{best->hwnd, best->id, best->proc};
    if (consume) {
        // The next period follows the last one, so the rate holds over time; a period missed
        // entirely is dropped rather than delivered late.
        best->due += best->interval;
        if (best->due <= now) {
            best->due = now + best->interval;
        }
    }
    return true;
}

int msUntilNextTimer(HWND filter, uint64_t now) {
    int64_t best = -1;
    for (const Timer& t : timers()) {
        if (!matches(t, filter)) {
            continue;
        }
        int64_t wait = t.due <= now ? 0 : static_cast<int64_t>(t.due - now);
        if (best < 0 || wait < best) {
            best = wait;
        }
    }
    return static_cast<int>(std::min<int64_t>(best, INT_MAX));
}

int msUntilAnyTimer(uint64_t now) {
    return msUntilNextTimer(nullptr, now);
}

bool isTimerProc(HWND hwnd, UINT_PTR id, TIMERPROC proc) {
    Timer* t = find(hwnd, id);
    return t != nullptr && proc != nullptr && t->proc == proc;
}

std::vector<TimerInfo> windowTimers(HWND hwnd) {
    std::vector<TimerInfo> out;
    for (const Timer& t : timers()) {
        if (t.hwnd == hwnd) {
            out.push_back(TimerInfo{t.id, t.interval});
        }
    }
    return out;
}

void killWindowTimers(HWND hwnd) {
    std::erase_if(timers(), [hwnd](const Timer& t) { return t.hwnd == hwnd; });
}

void resetTimers() {
    timers().clear();
}

} // namespace core

using namespace core;

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    if (hwnd != nullptr && findWindow(hwnd) == nullptr) {
        return 0;
    }
    UINT interval = std::clamp(elapse, minimumInterval, maximumInterval);
    if (hwnd == nullptr && (id == 0 || find(nullptr, id) == nullptr)) {
        id = firstThreadTimerId;
        while (find(nullptr, id) != nullptr) {
            ++id;
        }
    }
    uint64_t due = backend().nowMs() + interval;
    // An existing timer of the same window and id is replaced and starts its interval afresh.
    if (Timer* existing = find(hwnd, id)) {
        *existing = Timer{hwnd, id, interval, due, proc};
    } else {
        timers().push_back(Timer{hwnd, id, interval, due, proc});
    }
    return hwnd == nullptr || id != 0 ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    auto& all = timers();
    auto it = std::find_if(all.begin(), all.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == all.end()) {
        return FALSE;
    }
    all.erase(it);
    return TRUE;
}

DWORD GetTickCount() {
    return static_cast<DWORD>(backend().nowMs());
}

void Sleep(DWORD milliseconds) {
    backend().sleep(milliseconds);
}

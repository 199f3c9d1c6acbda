// Update regions and painting: InvalidateRect, BeginPaint, EndPaint. A window's update region is
// kept as its bounding box; WM_PAINT is generated while it is not empty and the window can be
// seen. As on Windows, a window that nobody can see (unmapped, under an unmapped parent, wholly
// covered) collects invalid areas but gets no WM_PAINT until it can be seen again.
#include "platform/core/core_testing.h"
#include "platform/core/system_internal.h"
#include "platform/core/window_internal.h"

#include <algorithm>

namespace core {
namespace {

void addToUpdate(Window& w, const RECT& r, bool erase) {
    RECT clipped = {std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0),
                    std::min<LONG>(r.right, w.width), std::min<LONG>(r.bottom, w.height)};
    if (clipped.left >= clipped.right || clipped.top >= clipped.bottom) {
        return;
    }
    if (!w.invalid) {
        w.update = clipped;
    } else {
        w.update = RECT{std::min(w.update.left, clipped.left), std::min(w.update.top, clipped.top),
                        std::max(w.update.right, clipped.right),
                        std::max(w.update.bottom, clipped.bottom)};
    }
    w.invalid = true;
    w.erasePending = w.erasePending || erase;
}

} // namespace

void invalidateWhole(Window& w, bool erase) {
    addToUpdate(w, RECT{0, 0, w.width, w.height}, erase);
}

HBRUSH erasedWith(HWND hwnd) {
    const Window* w = findWindow(hwnd);
    return w != nullptr ? w->erasedWith : nullptr;
}

int eraseCount(HWND hwnd) {
    const Window* w = findWindow(hwnd);
    return w != nullptr ? w->eraseCount : 0;
}

bool isShown(const Window& w) {
    for (const Window* a = &w; a != nullptr; a = a->layerParent) {
        if (!a->visible) {
            return false;
        }
    }
    return true;
}

bool canBeSeen(const Window& w) {
    if (w.obscured || !isShown(w)) {
        return false;
    }
    for (const Window* a = &w; a != nullptr; a = a->layerParent) {
        if (!a->viewable) {
            return false;
        }
    }
    return true;
}

HWND nextWindowToPaint(HWND filter) {
    // Asked on every wait for a message: it walks the table in place.
    for (size_t i = 0; i < windowCount(); ++i) {
        const Window* w = windowAt(i);
        if ((filter == nullptr || w->hwnd == filter) && w->invalid && !w->destroying &&
            canBeSeen(*w)) {
            return w->hwnd;
        }
    }
    return nullptr;
}

} // namespace core

using namespace core;

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    if (hwnd == nullptr) {
        // No window: the whole screen, so every window of the layer.
        for (Window* w : allWindows()) {
            invalidateWhole(*w, erase != FALSE);
        }
        return TRUE;
    }
    Window* w = findWindow(hwnd);
    if (w == nullptr) {
        return FALSE;
    }
    addToUpdate(*w, rect != nullptr ? *rect : RECT{0, 0, w->width, w->height}, erase != FALSE);
    return TRUE;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
    Window* w = findWindow(hwnd);
    if (w == nullptr || ps == nullptr) {
        return nullptr;
    }
    *ps = PAINTSTRUCT{};
    ps->hdc = GetDC(hwnd);
    ps->rcPaint = w->invalid ? w->update : RECT{0, 0, 0, 0};
    bool erase = w->erasePending;
    w->invalid = false;
    w->erasePending = false;
    w->update = RECT{};
    if (erase) {
        // fErase tells the caller that nobody erased the background.
        ps->fErase = SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(ps->hdc), 0) == 0;
    }
    return ps->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (ps == nullptr || findWindow(hwnd) == nullptr) {
        return FALSE;
    }
    ReleaseDC(hwnd, ps->hdc);
    return TRUE;
}

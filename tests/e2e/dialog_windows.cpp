/*
 * Finds a dialog by its window name and reads its controls' places from the X window tree, where a
 * two-integer property marks each control. One recursive walk gathers them and a sort puts them in
 * order. The waiting functions repeat that whole read on every poll, so nothing is cached and a
 * control that moves is seen at its new place.
 */
#include "tests/e2e/dialog_windows.h"

#include "tests/support/process.h"
#include "tests/support/screen.h"

#include <X11/Xatom.h>

#include <algorithm>

namespace testsupport {
namespace {

// Adds the control windows at or below w, whose top-left corner lies at (originX, originY).
void collectControls(Display* d, Window w, int originX, int originY,
                     std::vector<ControlWindow>* out) {
    const Atom property = XInternAtom(d, "_ZEPHYLS_DIALOG_CONTROL", False);
    for (Window child : queryTree(d, w).children) {
        XWindowAttributes attrs;
        if (XGetWindowAttributes(d, child, &attrs) == 0) {
            continue;
        }
        // X gives a position relative to the parent, so offsets add up on the way down: a child at
        // (10, 20) in a container at (5, 5) lies at (15, 25).
        const int x = originX + attrs.x;
        const int y = originY + attrs.y;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, child, property, 0, 2, False, XA_INTEGER, &type, &format, &items,
                               &after, &data) == Success &&
            data != nullptr && format == 32 && items == 2 && attrs.map_state == IsViewable) {
            // Xlib hands back format 32 items as longs, even where a long has 64 bits.
            const long* values = reinterpret_cast<const long*>(data);
            out->push_back({static_cast<int>(values[0]), static_cast<int>(values[1]), x, y,
                            attrs.width, attrs.height});
        }
        if (data != nullptr) {
            XFree(data);
        }
        // Descends through unmarked windows too, since a control may sit inside a plain container.
        collectControls(d, child, x, y, out);
    }
}

// GTK maps a control's window at (-1, -1), one pixel large (times GDK_SCALE), before it places it.
bool placed(const ControlWindow& c) {
    // At GDK_SCALE=2 the unplaced window is 2 pixels large, hence more than 2.
    return c.x >= 0 && c.y >= 0 && c.width > 2 && c.height > 2;
}

} // namespace

Window findTopLevel(Display* d, const std::string& wanted) {
    for (Window w : viewableTopLevels(d)) {
        if (windowName(d, w) == wanted) {
            return w;
        }
    }
    return 0;
}

std::vector<ControlWindow> controlWindows(Display* d, Window dialog) {
    std::vector<ControlWindow> out;
    collectControls(d, dialog, 0, 0, &out);
    std::sort(out.begin(), out.end(),
              [](const ControlWindow& a, const ControlWindow& b) { return a.index < b.index; });
    return out;
}

std::vector<ControlWindow> placedControls(Display* d, Window dialog, size_t count, int timeoutMs) {
    std::vector<ControlWindow> controls;
    waitFor(timeoutMs, [&] {
        controls = controlWindows(d, dialog);
        // The count is tested first because all_of accepts an empty list.
        return controls.size() >= count && std::all_of(controls.begin(), controls.end(), placed);
    });
    // After a timeout this is the last list read, placed or not.
    return controls;
}

Point centreOf(Display* d, Window dialog, int id, int timeoutMs) {
    Point centre = {-1, -1};
    waitFor(timeoutMs, [&] {
        for (const ControlWindow& c : controlWindows(d, dialog)) {
            if (c.id == id && placed(c)) {
                centre = {c.x + c.width / 2, c.y + c.height / 2};
                return true;
            }
        }
        return false;
    });
    return centre;
}

} // namespace testsupport

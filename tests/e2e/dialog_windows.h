// What a dialog of the real executable shows on the X server: its top-level window and the
// windows of its controls, which the view names with their template index and id.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace testsupport {

struct Point {
    int x;
    int y;
};

// A control's X window; the rectangle is in the dialog's client pixels.
struct ControlWindow {
    int index = -1;
    int id = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The first viewable top-level window with this name; 0 when there is none.
Window findTopLevel(Display* d, const std::string& wanted);
// The dialog's mapped control windows, in template order.
std::vector<ControlWindow> controlWindows(Display* d, Window dialog);
// The dialog's control windows once `count` of them have their place and size (GTK maps a
// control's window before it places it); fewer after timeoutMs.
std::vector<ControlWindow> placedControls(Display* d, Window dialog, size_t count, int timeoutMs);
// The middle of the control with this id, once it is placed; (-1, -1) when it never is.
Point centreOf(Display* d, Window dialog, int id, int timeoutMs);

} // namespace testsupport

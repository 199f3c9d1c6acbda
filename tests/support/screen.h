// What a test sees on the screen of its X server: the kinds of pixels a window shows, and the
// top-level windows.
#pragma once

#include "tests/support/pixel_counts.h"

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace testsupport {

// Counts the kinds of pixels of a window's (or the root's) current contents.
PixelCounts countPixels(Display* display, Window window);

// A window's parent and its children from the bottom of the stack to the top; an empty tree
// (parent 0) when the window does not exist.
struct WindowTree {
    Window parent = 0;
    std::vector<Window> children;
};
WindowTree queryTree(Display* display, Window window);

// The viewable children of the root window, from the bottom of the stack to the top.
std::vector<Window> viewableTopLevels(Display* display);

// A window's name (WM_NAME); empty when it has none.
std::string windowName(Display* display, Window window);

} // namespace testsupport

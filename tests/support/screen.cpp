/*
 * Asks an X server what it shows and turns each answer into plain values, with failure shown as an
 * empty result. Memory that Xlib hands out is released here, so callers have nothing to free.
 * viewableTopLevels filters the list from queryTree and so keeps its stacking order.
 */
#include "tests/support/screen.h"

#include <X11/Xutil.h>

namespace testsupport {

PixelCounts countPixels(Display* display, Window window) {
    PixelCounts counts;
    XWindowAttributes attrs;
    if (XGetWindowAttributes(display, window, &attrs) == 0) {
        return counts;
    }
    // XGetImage raises BadMatch for a window that is not viewable, so a null image is seen here
    // only when the X error handler returns.
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attrs.width),
                              static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return counts;
    }
    for (int y = 0; y < attrs.height; ++y) {
        for (int x = 0; x < attrs.width; ++x) {
            // Assumes eight bits each with red highest: 0xff8000 counts as 255, 128, 0.
            const unsigned long p = XGetPixel(image, x, y);
            counts.add(static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
                       static_cast<int>(p & 0xff));
        }
    }
    XDestroyImage(image);
    return counts;
}

WindowTree queryTree(Display* display, Window window) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    WindowTree tree;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) {
        return tree;
    }
    tree.parent = parent;
    // Without children both pointers are null and the list stays empty.
    tree.children.assign(children, children + count);
    if (children != nullptr) {
        XFree(children);
    }
    return tree;
}

std::vector<Window> viewableTopLevels(Display* display) {
    std::vector<Window> viewable;
    for (Window w : queryTree(display, DefaultRootWindow(display)).children) {
        XWindowAttributes attrs;
        if (XGetWindowAttributes(display, w, &attrs) != 0 && attrs.map_state == IsViewable) {
            viewable.push_back(w);
        }
    }
    return viewable;
}

std::string windowName(Display* display, Window window) {
    char* text = nullptr;
    std::string name;
    if (XFetchName(display, window, &text) != 0 && text != nullptr) {
        name = text;
        XFree(text);
    }
    return name;
}

} // namespace testsupport

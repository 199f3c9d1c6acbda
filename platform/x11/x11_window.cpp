// Native windows of the X11 backend: layer windows, foreign windows, the screen and the pointer.
//
// Implements: the display connection, creating, showing, moving and destroying layer windows,
// full-screen popups (override-redirect, raised, keyboard and pointer grabbed), children of
// foreign windows, WM_CLASS and WM_NAME for FindWindowA across processes, focus, the blank cursor.
// Lacks: window-manager decorations and WM_DELETE_WINDOW; the layer's windows need neither.
#include "platform/gtk/gtk_dialog_view.h"
#include "platform/x11/x11_backend.h"
#include "platform/x11/x11_internal.h"

#include <strings.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace x11 {
namespace {

constexpr long inputMask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                           PointerMotionMask | ExposureMask | StructureNotifyMask |
                           VisibilityChangeMask;

// How often and how long to retry a grab that another client holds for a moment (a menu closing,
// the window manager).
constexpr int grabAttempts = 20;
constexpr long grabRetryNs = 10'000'000;

int clampSize(int size) {
    return std::max(size, 1);
}

WindowInfo* infoOf(Window id) {
    auto it = state().windows.find(id);
    return it != state().windows.end() ? &it->second : nullptr;
}

void setNames(Display* d, Window w, const char* className, const char* title) {
    XClassHint hint;
    std::string name = "zephyls";
    std::string cls = className != nullptr ? className : "";
    hint.res_name = name.data();
    hint.res_class = cls.data();
    XSetClassHint(d, w, &hint);
    setTitle(static_cast<core::NativeId>(w), title);
}

// Grabs keyboard and pointer for a full-screen window, retrying briefly while another client
// holds a grab.
void grabInput(Display* d, Window w, WindowInfo& info) {
    bool keyboard = false;
    bool pointer = false;
    for (int attempt = 0; attempt < grabAttempts && !(keyboard && pointer); ++attempt) {
        if (attempt > 0) {
            timespec pause{0, grabRetryNs};
            nanosleep(&pause, nullptr);
        }
        if (!keyboard) {
            keyboard =
                XGrabKeyboard(d, w, True, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
        }
        if (!pointer) {
            pointer =
                XGrabPointer(d, w, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                             GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
        }
    }
    info.grabbed = keyboard || pointer;
}

void releaseInput(Display* d, WindowInfo& info) {
    if (info.grabbed) {
        XUngrabKeyboard(d, CurrentTime);
        XUngrabPointer(d, CurrentTime);
        info.grabbed = false;
    }
}

} // namespace

// NOTE: X tells a window nothing when an ancestor is unmapped, so the backend follows the map
// changes of every ancestor of a foreign parent below the root too (a preview's parent inside a
// settings window that is hidden, say); a reparenting of one of them means a new chain to follow.
// Masks of ancestors that are the backend's own windows or foreign parents already stay as they
// are; the others keep StructureNotify for the life of the connection, which costs only events
// the backend reads past.
void watchForeignAncestors(Display* d) {
    State& s = state();
    for (const auto& [parent, count] : s.foreignParents) {
        Window at = parent;
        while (true) {
            Window rootReturn = 0;
            Window up = 0;
            Window* children = nullptr;
            unsigned int n = 0;
            ErrorTrap trap;
            const Status ok = XQueryTree(d, at, &rootReturn, &up, &children, &n);
            if (children != nullptr) {
                XFree(children);
            }
            if (ok == 0 || trap.failed() || up == 0 || up == s.root) {
                break;
            }
            at = up;
            if (s.windows.count(at) == 0 && s.foreignParents.count(at) == 0) {
                s.touched.insert(at);
                XSelectInput(d, at, StructureNotifyMask);
            }
        }
    }
}

namespace {

// Starts following a foreign parent's size and destruction; false when it does not exist.
bool watchForeignParent(Display* d, Window parent) {
    State& s = state();
    s.touched.insert(parent);
    auto it = s.foreignParents.find(parent);
    if (it != s.foreignParents.end()) {
        ++it->second;
        return true;
    }
    ErrorTrap trap;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(d, parent, &attributes) == 0) {
        return false;
    }
    // Another client's event mask on the window is its own; this only adds ours.
    XSelectInput(d, parent, StructureNotifyMask);
    if (trap.failed()) {
        return false;
    }
    s.foreignParents[parent] = 1;
    watchForeignAncestors(d);
    return true;
}

Cursor blankCursor(Display* d) {
    State& s = state();
    if (s.blankCursor == 0) {
        char empty = 0;
        Pixmap pixmap = XCreateBitmapFromData(d, s.root, &empty, 1, 1);
        XColor black{};
        s.blankCursor = XCreatePixmapCursor(d, pixmap, pixmap, &black, &black, 0, 0);
        XFreePixmap(d, pixmap);
    }
    return s.blankCursor;
}

std::string windowTitle(Display* d, Window w) {
    State& s = state();
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(d, w, s.netWmName, 0, 1024, False, s.utf8String, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr && type == s.utf8String && format == 8) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        return title;
    }
    if (data != nullptr) {
        XFree(data);
    }
    char* name = nullptr;
    if (XFetchName(d, w, &name) != 0 && name != nullptr) {
        title = name;
        XFree(name);
    }
    return title;
}

// True when the window's WM_CLASS class and its title match; a null pattern matches anything.
// Win32 compares both without regard to case.
bool matches(Display* d, Window w, const char* className, const char* title) {
    if (className != nullptr) {
        XClassHint hint{};
        if (XGetClassHint(d, w, &hint) == 0) {
            return false;
        }
        bool same = hint.res_class != nullptr && strcasecmp(hint.res_class, className) == 0;
        XFree(hint.res_name);
        XFree(hint.res_class);
        if (!same) {
            return false;
        }
    }
    return title == nullptr || strcasecmp(windowTitle(d, w).c_str(), title) == 0;
}

} // namespace

State& state() {
    static State s;
    return s;
}

bool open() {
    State& s = state();
    if (s.display != nullptr) {
        return !s.dead;
    }
    s.display = x11ConnectDisplay();
    if (s.display == nullptr) {
        return false;
    }
    x11InstallErrorHandler();
    // GTK's X error handler comes with it; ours goes in front of it again.
    gtkview::setup({"x11", [] { x11InstallErrorHandler(); }, nullptr});
    s.screen = DefaultScreen(s.display);
    s.root = RootWindow(s.display, s.screen);
    s.netWmName = XInternAtom(s.display, "_NET_WM_NAME", False);
    s.utf8String = XInternAtom(s.display, "UTF8_STRING", False);
    chooseGlVisual();
    return true;
}

void closeDisplay() {
    State& s = state();
    if (s.display != nullptr) {
        dropFrames();
        if (s.glGc != nullptr && !s.dead) {
            XFreeGC(s.display, s.glGc);
        }
        XCloseDisplay(s.display);
    }
    s = State();
}

void unwatchForeignParent(Display* d, Window parent) {
    State& s = state();
    auto it = s.foreignParents.find(parent);
    if (it == s.foreignParents.end()) {
        return;
    }
    if (--it->second == 0) {
        s.foreignParents.erase(it);
        XSelectInput(d, parent, NoEventMask);
    }
}

void forgetTree(Window top) {
    State& s = state();
    auto below = [&](Window w) {
        for (Window at = w;;) {
            if (at == top) {
                return true;
            }
            auto it = s.windows.find(at);
            if (it == s.windows.end()) {
                return false;
            }
            at = it->second.parent;
        }
    };
    std::vector<Window> forgotten;
    for (const auto& [id, info] : s.windows) {
        if (below(id)) {
            forgotten.push_back(id);
        }
    }
    for (Window id : forgotten) {
        Window parent = s.windows[id].parent;
        bool foreignParent = !s.windows[id].topLevel && s.windows.count(parent) == 0;
        s.windows.erase(id);
        dropFrame(id);
        if (foreignParent && parent != top && liveDisplay() != nullptr) {
            unwatchForeignParent(liveDisplay(), parent);
        }
    }
    s.foreignParents.erase(top);
}

Window topLevelOf(Window id) {
    WindowInfo* info = infoOf(id);
    while (info != nullptr && !info->topLevel) {
        WindowInfo* up = infoOf(info->parent);
        if (up == nullptr) {
            return id; // the child of a foreign window heads the layer's windows there
        }
        id = info->parent;
        info = up;
    }
    return info != nullptr ? id : 0;
}

core::NativeId createWindow(const core::NativeWindowRequest& request) {
    Display* d = liveDisplay();
    if (d == nullptr) {
        return 0;
    }
    State& s = state();
    Window parent = request.parent != 0 ? static_cast<Window>(request.parent) : s.root;
    bool foreignParent = request.parent != 0 && infoOf(parent) == nullptr;
    if (foreignParent && !watchForeignParent(d, parent)) {
        return 0;
    }
    // The program sizes its full-screen window from the screen's rectangle; the window keeps the
    // rectangle the core holds, so the two never disagree.
    bool fullScreen = request.fullScreen && request.parent == 0;

    XSetWindowAttributes attributes{};
    unsigned long mask = CWEventMask;
    attributes.event_mask = inputMask | (request.parent == 0 ? FocusChangeMask : 0);
    Visual* visual = CopyFromParent;
    int depth = CopyFromParent;
    if (request.glCapable && s.haveGlVisual) {
        // Every frame fills the window: no background, so the server never clears under it.
        visual = s.glVisual.visual;
        depth = s.glVisual.depth;
        attributes.colormap = s.glColormap;
        attributes.border_pixel = 0;
        attributes.background_pixmap = None;
        mask |= CWColormap | CWBorderPixel | CWBackPixmap;
    } else {
        attributes.background_pixel = BlackPixel(d, s.screen);
        mask |= CWBackPixel;
    }
    if (fullScreen) {
        attributes.override_redirect = True;
        mask |= CWOverrideRedirect;
    }

    ErrorTrap trap;
    Window w = XCreateWindow(d, parent, request.x, request.y,
                             static_cast<unsigned>(clampSize(request.width)),
                             static_cast<unsigned>(clampSize(request.height)), 0, depth,
                             InputOutput, visual, mask, &attributes);
    if (trap.failed() || w == 0) {
        if (foreignParent) {
            unwatchForeignParent(d, parent);
        }
        return 0;
    }
    s.touched.insert(w);
    WindowInfo info;
    info.parent = parent;
    info.topLevel = request.parent == 0;
    info.fullScreen = fullScreen;
    info.width = request.width;
    info.height = request.height;
    s.windows[w] = info;
    if (info.topLevel) {
        setNames(d, w, request.className, request.title);
    }
    return static_cast<core::NativeId>(w);
}

void destroyWindow(core::NativeId id) {
    Display* d = liveDisplay();
    State& s = state();
    auto it = s.windows.find(id);
    if (d == nullptr || it == s.windows.end()) {
        return;
    }
    WindowInfo info = it->second;
    s.windows.erase(it);
    dropFrame(id);
    releaseInput(d, info);
    if (infoOf(info.parent) == nullptr && !info.topLevel) {
        unwatchForeignParent(d, info.parent);
    }
    // The window may be gone already with a destroyed parent; the error that brings is expected.
    XDestroyWindow(d, id);
    XFlush(d);
}

void showWindow(core::NativeId id, bool visible) {
    Display* d = liveDisplay();
    WindowInfo* info = infoOf(id);
    if (d == nullptr || info == nullptr) {
        return;
    }
    if (!visible) {
        releaseInput(d, *info);
        XUnmapWindow(d, id);
        XFlush(d);
        return;
    }
    if (info->topLevel) {
        XMapRaised(d, id);
    } else {
        XMapWindow(d, id);
    }
    if (info->fullScreen) {
        // An override-redirect window is viewable once the server has handled the map; focus and
        // grabs need a viewable window.
        XSync(d, False);
        {
            ErrorTrap trap;
            XSetInputFocus(d, id, RevertToParent, CurrentTime);
            trap.failed();
        }
        grabInput(d, id, *info);
    }
    XFlush(d);
}

void setTitle(core::NativeId id, const char* title) {
    Display* d = liveDisplay();
    WindowInfo* info = infoOf(id);
    if (d == nullptr || info == nullptr || !info->topLevel) {
        return;
    }
    const char* text = title != nullptr ? title : "";
    XStoreName(d, id, text);
    XChangeProperty(d, id, state().netWmName, state().utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text),
                    static_cast<int>(std::strlen(text)));
    XFlush(d);
}

void moveWindow(core::NativeId id, int x, int y, int width, int height) {
    Display* d = liveDisplay();
    WindowInfo* info = infoOf(id);
    if (d == nullptr || info == nullptr) {
        return;
    }
    info->width = width;
    info->height = height;
    XMoveResizeWindow(d, id, x, y, static_cast<unsigned>(clampSize(width)),
                      static_cast<unsigned>(clampSize(height)));
    XFlush(d);
    glWindowResized(id, width, height);
}

bool windowExists(core::NativeId id) {
    int width = 0;
    int height = 0;
    return clientSize(id, &width, &height);
}

bool clientSize(core::NativeId id, int* width, int* height) {
    Display* d = liveDisplay();
    if (d == nullptr || id == 0) {
        return false;
    }
    state().touched.insert(id);
    ErrorTrap trap;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(d, id, &attributes) == 0 || trap.failed()) {
        return false;
    }
    *width = attributes.width;
    *height = attributes.height;
    return true;
}

core::NativeId findTopLevel(const char* className, const char* title) {
    Display* d = liveDisplay();
    if (d == nullptr) {
        return 0;
    }
    // Windows of other clients may vanish during the walk; their errors end in this trap.
    ErrorTrap trap;
    Window rootReturn = 0;
    Window parentReturn = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, state().root, &rootReturn, &parentReturn, &children, &count) == 0) {
        return 0;
    }
    Window found = 0;
    for (unsigned i = count; i-- > 0 && found == 0;) {
        if (matches(d, children[i], className, title)) {
            found = children[i];
            continue;
        }
        // NOTE: a reparenting window manager puts each client window inside a frame of its own.
        Window* inner = nullptr;
        unsigned innerCount = 0;
        if (XQueryTree(d, children[i], &rootReturn, &parentReturn, &inner, &innerCount) != 0) {
            for (unsigned j = 0; j < innerCount && found == 0; ++j) {
                if (matches(d, inner[j], className, title)) {
                    found = inner[j];
                }
            }
            if (inner != nullptr) {
                XFree(inner);
            }
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return static_cast<core::NativeId>(found);
}

void setForeground(core::NativeId id) {
    Display* d = liveDisplay();
    if (d == nullptr || id == 0) {
        return;
    }
    state().touched.insert(id);
    ErrorTrap trap;
    XRaiseWindow(d, id);
    XSetInputFocus(d, id, RevertToParent, CurrentTime);
    trap.failed();
}

core::NativeId foreground() {
    Display* d = liveDisplay();
    if (d == nullptr) {
        return 0;
    }
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    if (focus == None || focus == PointerRoot) {
        return 0;
    }
    Window top = topLevelOf(focus);
    return static_cast<core::NativeId>(top != 0 ? top : focus);
}

RECT screenRect() {
    Display* d = liveDisplay();
    if (d == nullptr) {
        return RECT{0, 0, 0, 0};
    }
    State& s = state();
    return RECT{0, 0, DisplayWidth(d, s.screen), DisplayHeight(d, s.screen)};
}

POINT cursorPos() {
    Display* d = liveDisplay();
    POINT p{0, 0};
    if (d == nullptr) {
        return p;
    }
    Window rootReturn = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int x = 0;
    int y = 0;
    unsigned buttons = 0;
    if (XQueryPointer(d, state().root, &rootReturn, &child, &rootX, &rootY, &x, &y, &buttons)) {
        p.x = rootX;
        p.y = rootY;
    }
    return p;
}

void setCursorHidden(core::NativeId id, bool hidden) {
    Display* d = liveDisplay();
    if (d == nullptr || infoOf(id) == nullptr) {
        return;
    }
    if (hidden) {
        XDefineCursor(d, id, blankCursor(d));
    } else {
        XUndefineCursor(d, id);
    }
    XFlush(d);
}

} // namespace x11

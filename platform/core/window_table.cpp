// The window table: classes, creation and destruction in Win32's message order, activation, the
// cursor, titles and the queries about windows of the layer and of other processes.
#include "platform/core/core_testing.h"
#include "platform/core/dialog_internal.h"
#include "platform/core/system_internal.h"
#include "platform/core/window_internal.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <strings.h>

namespace core {
namespace {

// Keeps the classes and windows of the layer in one table and turns requests from programs and
// reports from the backend into Win32's messages. Creation, destruction, activation and showing
// call window procedures directly through SendMessageA, and a procedure may destroy a window, so
// code that goes on after a send looks the handle up again. Reports about native windows record
// the new state at once and leave their messages to deferEvent, so that no window procedure runs
// inside the backend. Native calls about a layer window depend mostly on livePeer, which turns
// false when its peer or the display connection has gone.
constexpr DWORD wsExNoParentNotify = 0x00000004;
// What SetCursor returns before the program set any cursor: the system's arrow.
const HCURSOR arrowCursor = reinterpret_cast<HCURSOR>(uintptr_t{0x10003});

// The vectors own their entries through unique_ptr, so the raw pointers in Window (cls,
// layerParent, children) stay good while the vectors grow. Activation and focus are held as
// handles instead, and forget clears them when their window goes.
struct Table {
    std::vector<std::unique_ptr<WindowClass>> classes;
    std::vector<std::unique_ptr<Window>> windows; // creation order
    uint32_t nextPeerless = 1;
    HWND active = nullptr;     // the active top-level window
    HWND lastActive = nullptr; // the one to reactivate when the application regains the focus
    HWND focus = nullptr;
    bool appActive = false;
    HCURSOR cursor = arrowCursor;
};

Table& table() {
    static Table t;
    return t;
}

bool sameName(const char* a, const char* b) {
    return strcasecmp(a, b) == 0;
}

// An atom arrives as a small integer in place of the name pointer, so it must be told apart before
// the name is read as a string. Names compare without regard to case, as in Win32: "Main" and
// "MAIN" are one class.
WindowClass* findClass(LPCSTR name) {
    for (auto& c : table().classes) {
        bool match = IS_INTRESOURCE(name)
                         ? c->atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(name))
                         : sameName(c->name.c_str(), name);
        if (match) {
            return c.get();
        }
    }
    return nullptr;
}

NativeId idOf(HWND hwnd) {
    return nativeIdOf(hwnd);
}

LRESULT send(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendMessageA(hwnd, message, wParam, lParam);
}

bool isChild(const Window& w) {
    return (w.style & WS_CHILD) != 0;
}

// The guard before native calls on a layer window. It is false for a peerless window, for one
// whose native window went away by itself, and for every window once the display connection is
// lost.
bool livePeer(const Window& w) {
    return w.hasPeer && !w.peerGone && !connectionIsLost();
}

// Counts windows without a layer parent, children of a foreign window included, and passes the
// number to the signal code. It has to run after each change of the window list, because the
// handlers choose between the default action and an orderly end by this count.
void updateRootCount() {
    int count = 0;
    for (auto& w : table().windows) {
        count += w->layerParent == nullptr ? 1 : 0;
    }
    setRootWindowCount(count);
}

// The window that holds a window's native peer: a child's parent, or the foreign window a
// top-level window of the layer was made in; nullptr for one made on the screen.
HWND nativeParent(const Window& w) {
    // A popup owned by a layer window has a layer parent but no WS_CHILD: its parent is just its
    // owner, so the result is nullptr and its peer is made on the screen.
    return w.parent != nullptr && (isChild(w) || w.layerParent == nullptr) ? w.parent : nullptr;
}

// After this livePeer is false for the whole subtree, so forget still sends nothing native for it
// while the Win32 messages of the destruction go out as usual.
void markPeersGone(Window& w) {
    w.peerGone = true;
    for (Window* c : w.children) {
        markPeersGone(*c);
    }
}

// Works on a copy of the handles, since a procedure may create or destroy windows while the
// message goes round. A root destroyed by an earlier receiver is skipped.
void sendToRoots(UINT message, WPARAM wParam, LPARAM lParam) {
    for (HWND root : rootWindows()) {
        if (findWindow(root) != nullptr) {
            send(root, message, wParam, lParam);
        }
    }
}

// The active window is cleared before the first message, so a handler that calls back into here
// finds nothing to deactivate and the messages go out once. WM_KILLFOCUS follows only if the focus
// is still on the old window after its handlers ran.
void deactivate(HWND next) {
    Table& t = table();
    HWND previous = t.active;
    if (previous == nullptr) {
        return;
    }
    t.active = nullptr;
    send(previous, WM_NCACTIVATE, FALSE, 0);
    send(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(next));
    if (t.focus == previous) {
        t.focus = nullptr;
        send(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(next), 0);
    }
}

// Makes a top-level window the active one: the previous one is deactivated first, and the
// application hears WM_ACTIVATEAPP when it was not active.
void activate(Window& w) {
    Table& t = table();
    // The handle is copied because the messages below may destroy the window and leave the
    // reference dangling. From here on the code works with the handle alone.
    HWND hwnd = w.hwnd;
    if (t.active == hwnd) {
        return;
    }
    HWND previous = t.active;
    deactivate(hwnd);
    if (!t.appActive) {
        t.appActive = true;
        sendToRoots(WM_ACTIVATEAPP, TRUE, 0);
    }
    // Handlers of the deactivation and of WM_ACTIVATEAPP have run by now. If one of them destroyed
    // the window, storing its handle as active would leave the table naming a window that does not
    // exist.
    if (findWindow(hwnd) == nullptr) {
        return;
    }
    t.active = hwnd;
    t.lastActive = hwnd;
    send(hwnd, WM_NCACTIVATE, TRUE, 0);
    send(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
    // A WM_ACTIVATE handler may have destroyed the window or activated another one. In the second
    // case the nested call has already set the focus, and setting it here would take it away from
    // the newer window.
    if (findWindow(hwnd) != nullptr && t.active == hwnd) {
        t.focus = hwnd;
        send(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    }
}

// Shows or hides a window; `notify` sends WM_SHOWWINDOW, `activateIt` activates a shown
// top-level window.
void setVisible(Window& w, bool show, bool notify, bool activateIt) {
    HWND hwnd = w.hwnd;
    if (w.visible == show) {
        return;
    }
    // WM_SHOWWINDOW goes out while the old state still stands, and its handler may destroy the
    // window. The check must come before the next use of w.
    if (notify) {
        send(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
        if (findWindow(hwnd) == nullptr) {
            return;
        }
    }
    w.visible = show;
    // The WS_VISIBLE bit repeats the visible flag for code that reads the style, such as
    // windowRecord, so the two have to change together.
    w.style = show ? (w.style | WS_VISIBLE) : (w.style & ~static_cast<DWORD>(WS_VISIBLE));
    if (livePeer(w)) {
        backend().showWindow(idOf(hwnd), show);
    }
    if (show) {
        invalidateWhole(w, true);
        if (activateIt && !isChild(w)) {
            activate(w);
        }
    } else if (table().active == hwnd) {
        // Hiding the active window leaves the application without an active window; no other one
        // is picked. lastActive keeps the handle, but appActivation reactivates that window only
        // if it is visible by then.
        deactivate(nullptr);
    }
}

// Removes a window whose WM_NCDESTROY has run.
void forget(HWND hwnd) {
    Table& t = table();
    Window* w = findWindow(hwnd);
    if (w == nullptr) {
        return;
    }
    // Handles can be given out again, for instance when the peerless counter wraps. A timer or
    // queued message left behind would then reach an unrelated later window.
    killWindowTimers(hwnd);
    flushMessages(hwnd);
    releaseWindowGraphics(hwnd);
    if (livePeer(*w)) {
        backend().destroyWindow(idOf(hwnd));
    }
    if (w->layerParent != nullptr) {
        std::erase(w->layerParent->children, w);
    }
    for (Window* c : w->children) {
        c->layerParent = nullptr; // children that outlive it (a handler re-parented nothing)
    }
    if (t.active == hwnd) {
        t.active = nullptr;
    }
    if (t.lastActive == hwnd) {
        t.lastActive = nullptr;
    }
    if (t.focus == hwnd) {
        t.focus = nullptr;
    }
    // This frees the Window, so w must not be used after it. The steps that need its peer, parent
    // or children therefore stand above.
    std::erase_if(t.windows, [hwnd](const auto& p) { return p->hwnd == hwnd; });
    updateRootCount();
    // With its last top-level window the application loses the activation, so the next window
    // it shows hears WM_ACTIVATEAPP again.
    if (std::none_of(t.windows.begin(), t.windows.end(),
                     [](const auto& p) { return !isChild(*p); })) {
        t.appActive = false;
    }
}

// Returns handles rather than pointers, so a caller can send messages while walking them: a child
// destroyed meanwhile is simply not found, where a pointer would dangle.
std::vector<HWND> childHandles(const Window& w) {
    std::vector<HWND> handles;
    for (Window* c : w.children) {
        handles.push_back(c->hwnd);
    }
    return handles;
}

// WM_DESTROY goes to a window before its children, which still exist meanwhile.
void sendDestroy(HWND hwnd, std::vector<HWND>& order) {
    Window* w = findWindow(hwnd);
    if (w == nullptr || w->destroying) {
        return;
    }
    w->destroying = true;
    order.push_back(hwnd);
    send(hwnd, WM_DESTROY);
    if (Window* still = findWindow(hwnd)) {
        for (HWND c : childHandles(*still)) {
            sendDestroy(c, order);
        }
    }
}

// The layer window with this native id, or the layer windows whose foreign parent it is.
std::vector<HWND> windowsGoneWith(NativeId id) {
    std::vector<HWND> handles;
    for (auto& w : table().windows) {
        bool self = idOf(w->hwnd) == id;
        bool foreignChild =
            w->layerParent == nullptr && w->parent != nullptr && idOf(w->parent) == id;
        if (self || foreignChild) {
            handles.push_back(w->hwnd);
        }
    }
    return handles;
}

// The highest native window that went with `id`. The display destroys a window's descendants
// with it and may name them first, so an ancestor that no longer exists went in the same
// destruction even while its own report is still to come; destroying from there keeps Win32's
// order, the parent's WM_DESTROY before its children's.
NativeId highestGone(NativeId id) {
    // With A holding B holding C, and C reported first: if A and B no longer exist, the walk
    // climbs from C to B to A and returns A. If A still exists it stops at B. An id that is no
    // layer window comes back unchanged. Once the connection is lost the backend is not asked, and
    // only the peerGone marks count.
    NativeId top = id;
    Window* w = findWindow(hwndOfNative(id));
    while (w != nullptr && nativeParent(*w) != nullptr) {
        HWND parent = nativeParent(*w);
        Window* up = findWindow(parent);
        bool gone = (up != nullptr && up->peerGone) ||
                    (!connectionIsLost() && !backend().windowExists(idOf(parent)));
        if (!gone) {
            break;
        }
        top = idOf(parent);
        w = up; // a foreign parent ends the walk
    }
    return top;
}

HWND createWindow(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                  int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param,
                  bool wantPeer) {
    if (className == nullptr || connectionIsLost()) {
        return nullptr;
    }
    const WindowClass* cls = findClass(className);
    Window* layerParent = parent != nullptr ? findWindow(parent) : nullptr;
    bool child = (style & WS_CHILD) != 0;
    // Refuses an unknown class, a child without a parent, a layer parent that is being destroyed
    // and a parent handle that names no window. A parent under destruction has had its children
    // listed or soon will, so a late child could miss its WM_DESTROY.
    if (cls == nullptr || (child && parent == nullptr) ||
        (layerParent != nullptr && layerParent->destroying) ||
        (parent != nullptr && layerParent == nullptr && !IsWindow(parent))) {
        return nullptr;
    }
    auto fix = [](int v) { return v == CW_USEDEFAULT ? 0 : v; };
    x = fix(x);
    y = fix(y);
    width = std::max(0, fix(width));
    height = std::max(0, fix(height));

    auto w = std::make_unique<Window>();
    w->cls = cls;
    w->proc = cls->proc;
    w->parent = parent;
    w->layerParent = layerParent;
    // The window starts hidden even if WS_VISIBLE was asked for, so the creation messages run
    // before it is seen. The setVisible call near the end puts the bit back.
    w->style = style & ~static_cast<DWORD>(WS_VISIBLE);
    w->exStyle = exStyle;
    w->x = x;
    w->y = y;
    w->width = width;
    w->height = height;
    // A peer needs a native window to sit in, so a peerless layer parent makes its descendants
    // peerless whatever the caller wanted. A foreign parent is native and does not prevent a peer.
    w->hasPeer = wantPeer && (layerParent == nullptr || layerParent->hasPeer);
    if (w->hasPeer) {
        NativeWindowRequest request;
        request.parent = idOf(nativeParent(*w));
        request.x = x;
        request.y = y;
        request.width = width;
        request.height = height;
        request.style = style;
        request.exStyle = exStyle;
        request.glCapable = (cls->style & CS_OWNDC) != 0;
        request.fullScreen = !child && (style & WS_POPUP) != 0;
        request.className = cls->name.c_str();
        request.title = windowName != nullptr ? windowName : "";
        NativeId id = backend().createWindow(request);
        if (id == 0) {
            return nullptr;
        }
        w->hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(id));
    } else {
        Table& t = table();
        w->hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(peerlessTag | t.nextPeerless));
        // The counter stays within the low 28 bits so that it cannot run into the tag: after
        // 0x0FFFFFFF the sum is 0x10000000 and the mask brings it back to 0. The handles still
        // begin with 0xE.
        t.nextPeerless = (t.nextPeerless + 1) & ~peerlessMask;
    }
    HWND hwnd = w->hwnd;
    Window* created = w.get();
    // The window must be in the table before its first message. DefWindowProcA answers 0 for a
    // handle it cannot find, and a 0 from WM_NCCREATE would cancel the creation.
    table().windows.push_back(std::move(w));
    if (layerParent != nullptr) {
        layerParent->children.push_back(created);
    } else {
        installSignalHandlers();
    }
    updateRootCount();
    // SetCursor reaches the windows that exist when it is called. A window made while the cursor
    // is hidden has to be told here, or the pointer would show over it.
    if (table().cursor == nullptr && livePeer(*created)) {
        backend().setCursorHidden(idOf(hwnd), true);
    }

    // The fields are filled by position in CREATESTRUCTA's order, which puts height before width
    // and y before x. The style is the one the caller passed, WS_VISIBLE included, although the
    // window's own style lacks that bit for now.
    CREATESTRUCTA cs = {param,
                        instance,
                        menu,
                        parent,
                        height,
                        width,
                        y,
                        x,
                        static_cast<LONG>(style),
                        windowName,
                        cls->name.c_str(),
                        exStyle};
    // A refusal here ends the window with WM_NCDESTROY alone, without WM_DESTROY, as it was not
    // yet created. Setting destroying first makes a DestroyWindow call from that handler return at
    // once instead of running the teardown twice.
    if (send(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) == 0) {
        if (findWindow(hwnd) != nullptr) {
            findWindow(hwnd)->destroying = true;
            send(hwnd, WM_NCDESTROY);
            forget(hwnd);
        }
        return nullptr;
    }
    // The procedure may shrink the rectangle to reserve a border. For a window at 10,20 of 300 by
    // 200 it gets {10, 20, 310, 220}; if it lowers right to 290, the client width becomes 280. An
    // inverted rectangle gives size 0.
    RECT frame = {x, y, x + width, y + height};
    if (findWindow(hwnd) != nullptr) {
        send(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&frame));
    }
    if (Window* c = findWindow(hwnd)) {
        c->width = std::max(0, static_cast<int>(frame.right - frame.left));
        c->height = std::max(0, static_cast<int>(frame.bottom - frame.top));
    }
    // Here the window counts as created, so a -1 from WM_CREATE goes through DestroyWindow and the
    // program gets both WM_DESTROY and WM_NCDESTROY to release what it had set up.
    if (findWindow(hwnd) == nullptr ||
        send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    // Looked up afresh because WM_CREATE may have destroyed the window even while returning
    // success.
    Window* c = findWindow(hwnd);
    if (c == nullptr) {
        return nullptr;
    }
    send(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(c->width, c->height));
    send(hwnd, WM_MOVE, 0, MAKELPARAM(x, y));
    // Tells a layer parent of its new child unless the child's extended style declines it. The
    // parent is looked up again, since the messages above may have destroyed it. For a child the
    // menu argument carries its control id, of which the low 16 bits are sent.
    if (child && layerParent != nullptr && (exStyle & wsExNoParentNotify) == 0 &&
        findWindow(parent) != nullptr) {
        WORD menuId = static_cast<WORD>(reinterpret_cast<uintptr_t>(menu));
        send(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, menuId),
             reinterpret_cast<LPARAM>(hwnd));
    }
    c = findWindow(hwnd);
    if (c != nullptr && (style & WS_VISIBLE) != 0) {
        // A child shown by its creation gets no WM_SHOWWINDOW, while a top-level window gets it
        // and is activated.
        setVisible(*c, true, !child, true);
    }
    return findWindow(hwnd) != nullptr ? hwnd : nullptr;
}

} // namespace

// A linear search over the table. The pointer holds until forget erases the window, which a
// message sent in between can cause, so callers keep the handle and search again after a send.
Window* findWindow(HWND hwnd) {
    if (hwnd == nullptr) {
        return nullptr;
    }
    for (auto& w : table().windows) {
        if (w->hwnd == hwnd) {
            return w.get();
        }
    }
    return nullptr;
}

std::vector<Window*> allWindows() {
    std::vector<Window*> list;
    for (auto& w : table().windows) {
        list.push_back(w.get());
    }
    return list;
}

size_t windowCount() {
    return table().windows.size();
}

// The index must be below windowCount(); it is not checked. Creating or destroying a window shifts
// what an index means.
Window* windowAt(size_t index) {
    return table().windows[index].get();
}

std::vector<HWND> rootWindows() {
    std::vector<HWND> roots;
    for (auto& w : table().windows) {
        if (w->layerParent == nullptr) {
            roots.push_back(w->hwnd);
        }
    }
    return roots;
}

POINT screenOrigin(const Window& w) {
    // A child's position is in its parent's client area, a top-level window's on the screen.
    POINT p = {0, 0};
    // Adds positions up to and including the first window that is not a child. A child at 10,20
    // inside a child at 5,5 of a top-level window at 100,200 gives 115,225. An owned popup ends
    // the walk at itself, because its position is already on the screen.
    for (const Window* a = &w; a != nullptr; a = isChild(*a) ? a->layerParent : nullptr) {
        p.x += a->x;
        p.y += a->y;
    }
    return p;
}

HWND createWindowWithoutPeer(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                             int y, int width, int height, HWND parent, HMENU menu,
                             HINSTANCE instance, LPVOID param) {
    return createWindow(exStyle, className, windowName, style, x, y, width, height, parent, menu,
                        instance, param, false);
}

void destroyAllWindows(bool peersGone) {
    // The roots are a copy, and each is looked up again because the handlers of one window's
    // destruction may destroy another root.
    for (HWND root : rootWindows()) {
        if (Window* w = findWindow(root)) {
            if (peersGone) {
                markPeersGone(*w);
            }
            DestroyWindow(root);
        }
    }
}

void nativeWindowGone(NativeId id) {
    // Marked now, so that nothing touches the dead windows; destroyed when the loop runs next.
    for (HWND hwnd : windowsGoneWith(id)) {
        markPeersGone(*findWindow(hwnd));
    }
    // The event keeps the id, not a Window pointer, as the windows may be gone when it runs. The
    // set is worked out anew from the highest vanished ancestor; windows already destroyed by then
    // are not found.
    deferEvent([id] {
        NativeId top = highestGone(id);
        for (HWND hwnd : windowsGoneWith(top)) {
            if (Window* w = findWindow(hwnd)) {
                markPeersGone(*w);
                DestroyWindow(hwnd);
            }
        }
    });
}

void appActivation(bool active) {
    deferEvent([active] {
        Table& t = table();
        if (active == t.appActive) {
            return;
        }
        if (!active) {
            HWND previous = t.active;
            if (previous != nullptr) {
                // lastActive is left as it is, so the return of the activation can find this
                // window. Unlike deactivate, this path sends WM_ACTIVATEAPP before WM_KILLFOCUS,
                // and so checks afterwards that the window still exists and holds the focus.
                t.active = nullptr;
                send(previous, WM_NCACTIVATE, FALSE, 0);
                send(previous, WM_ACTIVATE, WA_INACTIVE, 0);
            }
            t.appActive = false;
            sendToRoots(WM_ACTIVATEAPP, FALSE, 0);
            if (previous != nullptr && t.focus == previous && findWindow(previous) != nullptr) {
                t.focus = nullptr;
                send(previous, WM_KILLFOCUS, 0, 0);
            }
            return;
        }
        Window* last = findWindow(t.lastActive);
        if (last != nullptr && last->visible) {
            // appActive is still false here, so activate itself sends WM_ACTIVATEAPP. The other
            // branch has no window to activate and must send it on its own.
            activate(*last);
        } else {
            t.appActive = true;
            sendToRoots(WM_ACTIVATEAPP, TRUE, 0);
        }
    });
}

namespace {

// Records a window's new client size, repaints it as its class asks, and sends WM_SIZE.
// Win32 never resizes an embedded preview; the layer makes a child of a foreign window follow
// that window's size, and with it each layer child that covered the child's whole client area
// (at 0,0 with the old size, or cut down from it by its program), at every depth, so the picture
// keeps filling the foreign window.
void resizeWindow(Window& w, int width, int height, bool followingForeignParent) {
    // The old size is kept because the loop below compares the children with it after w has taken
    // the new one.
    const int oldWidth = w.width;
    const int oldHeight = w.height;
    w.width = std::max(0, width);
    w.height = std::max(0, height);
    if ((w.cls->style & (CS_HREDRAW | CS_VREDRAW)) != 0) {
        invalidateWhole(w, true);
    }
    HWND hwnd = w.hwnd;
    // WM_SIZE carries the size at delivery, not the one at the time of the report. Two resizes
    // before the loop runs give two messages that both name the final size.
    deferEvent([hwnd] {
        if (Window* still = findWindow(hwnd)) {
            send(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(still->width, still->height));
        }
    });
    if (!followingForeignParent) {
        return;
    }
    for (Window* child : w.children) {
        // When a parent goes from 800 by 600 to 400 by 300, a child of 800 by 600 at 0,0 follows,
        // and so does a smaller one marked cutToFit. A plain 200 by 100 child keeps its size. No
        // message is sent inside this loop, so no handler can change the list of children under
        // it.
        const bool covered = child->width == oldWidth && child->height == oldHeight;
        if (child->destroying || child->x != 0 || child->y != 0 || !(covered || child->cutToFit) ||
            (child->width == w.width && child->height == w.height)) {
            continue;
        }
        child->cutToFit = false;
        if (livePeer(*child)) {
            backend().moveWindow(idOf(child->hwnd), 0, 0, w.width, w.height);
        }
        resizeWindow(*child, w.width, w.height, true);
    }
}

} // namespace

void windowResized(HWND hwnd, int width, int height) {
    Window* w = findWindow(hwnd);
    // A report of the size already recorded, for instance one that MoveWindow stored before asking
    // the backend, ends here and causes no second WM_SIZE.
    if (w == nullptr || (w->width == width && w->height == height)) {
        return;
    }
    resizeWindow(*w, width, height, false);
}

void windowMoved(HWND hwnd, int x, int y) {
    Window* w = findWindow(hwnd);
    if (w == nullptr || (w->x == x && w->y == y)) {
        return;
    }
    w->x = x;
    w->y = y;
    deferEvent([hwnd, x, y] {
        if (findWindow(hwnd) != nullptr) {
            send(hwnd, WM_MOVE, 0, MAKELPARAM(x, y));
        }
    });
}

void foreignWindowResized(NativeId id, int width, int height) {
    HWND foreign = reinterpret_cast<HWND>(static_cast<uintptr_t>(id));
    for (auto& w : table().windows) {
        if (w->destroying || w->parent != foreign || w->layerParent != nullptr ||
            (w->width == width && w->height == height)) {
            continue;
        }
        if (livePeer(*w)) {
            backend().moveWindow(idOf(w->hwnd), w->x, w->y, width, height);
        }
        resizeWindow(*w, width, height, true);
    }
}

void windowExposed(HWND hwnd) {
    if (Window* w = findWindow(hwnd)) {
        invalidateWhole(*w, true);
    }
}

namespace {

// A window that comes into sight is painted whole, with its children, as Windows repaints what
// it uncovers.
void reportSight(HWND hwnd, bool Window::*flag, bool value) {
    Window* w = findWindow(hwnd);
    if (w == nullptr || w->*flag == value) {
        return;
    }
    std::vector<Window*> tree;
    for (Window* v : allWindows()) {
        for (const Window* a = v; a != nullptr; a = a->layerParent) {
            if (a == w) {
                tree.push_back(v);
                break;
            }
        }
    }
    std::vector<bool> before;
    for (Window* v : tree) {
        before.push_back(canBeSeen(*v));
    }
    w->*flag = value;
    for (size_t i = 0; i < tree.size(); ++i) {
        if (!before[i] && canBeSeen(*tree[i])) {
            invalidateWhole(*tree[i], true);
        }
    }
}

} // namespace

void windowViewable(HWND hwnd, bool viewable) {
    reportSight(hwnd, &Window::viewable, viewable);
}

void windowObscured(HWND hwnd, bool fullyObscured) {
    reportSight(hwnd, &Window::obscured, fullyObscured);
}

bool windowRecord(HWND hwnd, WindowRecord* out) {
    const Window* w = findWindow(hwnd);
    if (w == nullptr) {
        return false;
    }
    out->style = w->style;
    out->exStyle = w->exStyle;
    if (w->cls != nullptr) {
        out->className = w->cls->name;
        out->classInstance = w->cls->instance;
        out->classStyle = w->cls->style;
        out->classBrush = w->cls->brush;
        out->classIcon = w->cls->icon;
        out->classCursor = w->cls->cursor;
    }
    return true;
}

void resetWindowing() {
    resetWindowTable();
    resetQueue();
    resetTimers();
}

void resetWindowTable() {
    Table& t = table();
    // No message is sent and no native window is destroyed here. The new Table counts peerless ids
    // from 1 again, so timers and graphics of the old handles must go first or they would attach
    // to new windows.
    for (auto& w : t.windows) {
        killWindowTimers(w->hwnd);
        releaseWindowGraphics(w->hwnd);
    }
    t = Table();
    updateRootCount();
}

} // namespace core

using namespace core;

ATOM RegisterClassA(const WNDCLASSA* wc) {
    if (wc == nullptr || wc->lpszClassName == nullptr || IS_INTRESOURCE(wc->lpszClassName) ||
        wc->lpszClassName[0] == '\0' || wc->lpfnWndProc == nullptr ||
        findClass(wc->lpszClassName) != nullptr) {
        return 0;
    }
    auto& classes = table().classes;
    auto c = std::make_unique<WindowClass>();
    c->name = wc->lpszClassName;
    c->style = wc->style;
    c->proc = wc->lpfnWndProc;
    c->instance = wc->hInstance;
    c->icon = wc->hIcon;
    c->cursor = wc->hCursor;
    c->brush = wc->hbrBackground;
    // The first class gets 0xC000, the third 0xC002. Classes are not removed one by one, so the
    // count does not repeat a value while the table lives.
    c->atom = static_cast<ATOM>(0xC000 + classes.size());
    ATOM atom = c->atom;
    classes.push_back(std::move(c));
    return atom;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
    return createWindow(exStyle, className, windowName, style, x, y, width, height, parent, menu,
                        instance, param, true);
}

// For A with children B and C, and D inside B, WM_DESTROY goes to A, B, D, C and WM_NCDESTROY to
// C, D, B, A. The reversed list puts descendants before their ancestors, and forget releases each
// window right after its last message.
BOOL DestroyWindow(HWND hwnd) {
    Window* w = findWindow(hwnd);
    if (w == nullptr) {
        return FALSE;
    }
    if (w->destroying) {
        return TRUE;
    }
    // Win32 hides a window before its WM_DESTROY, so what the handlers do then (a save that
    // waits for another process's lock, say) happens with the window off the screen and the
    // input it held let go.
    if (w->visible && livePeer(*w)) {
        backend().showWindow(idOf(hwnd), false);
    }
    std::vector<HWND> order;
    sendDestroy(hwnd, order);
    // WM_NCDESTROY: children first, the window last.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (findWindow(*it) != nullptr) {
            send(*it, WM_NCDESTROY);
            forget(*it);
        }
    }
    return TRUE;
}

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = findWindow(hwnd);
    if (w == nullptr) {
        return 0;
    }
    switch (msg) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        if (cs != nullptr && cs->lpszName != nullptr) {
            w->title = cs->lpszName;
        }
        return TRUE;
    }
    case WM_NCACTIVATE:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of the command are masked off because Win32 uses them internally, so
        // SC_CLOSE is recognised whatever they hold.
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            send(hwnd, WM_CLOSE);
        }
        return 0;
    case WM_SETCURSOR:
        // A parent that answers TRUE has set the cursor for its child.
        if (isChild(*w) && w->layerParent != nullptr && send(w->parent, msg, wParam, lParam) != 0) {
            return TRUE;
        }
        if (LOWORD(lParam) == htClient && w->cls->cursor != nullptr) {
            SetCursor(w->cls->cursor);
            return TRUE;
        }
        return FALSE;
    case WM_ERASEBKGND:
        if (w->cls->brush == nullptr) {
            return 0;
        }
        // Nothing is drawn here: the brush is noted and counted, and 1 tells the caller that the
        // background is handled. A class without a brush answers 0, which leaves the erasing open.
        w->erasedWith = w->cls->brush;
        ++w->eraseCount;
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_SETTEXT: {
        const char* text = reinterpret_cast<const char*>(lParam);
        w->title = text != nullptr ? text : "";
        if (livePeer(*w)) {
            backend().setTitle(idOf(hwnd), w->title.c_str());
        }
        return TRUE;
    }
    case WM_GETTEXT: {
        char* out = reinterpret_cast<char*>(lParam);
        if (out == nullptr || wParam == 0) {
            return 0;
        }
        // Leaves room for the terminator: for the title "Settings" and a buffer of 5, four
        // characters and the zero are written and 4 is returned. A buffer of 0 was turned away
        // above, since wParam - 1 would wrap to a huge count.
        size_t n = std::min<size_t>(w->title.size(), wParam - 1);
        std::memcpy(out, w->title.data(), n);
        out[n] = '\0';
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(w->title.size());
    default:
        return 0;
    }
}

BOOL IsWindow(HWND hwnd) {
    // Layer windows and dialogs are answered from their own tables. What remains is taken for a
    // native id, and the backend is asked only if the value can be one.
    if (findWindow(hwnd) != nullptr || findDialog(hwnd) != nullptr) {
        return TRUE;
    }
    uintptr_t value = reinterpret_cast<uintptr_t>(hwnd);
    // Core-assigned handles and values beyond 32 bits name no native window.
    if (value == 0 || value > 0xFFFFFFFFu || (value & peerlessTag) != 0 || connectionIsLost()) {
        return FALSE;
    }
    return backend().windowExists(static_cast<NativeId>(value)) ? TRUE : FALSE;
}

HWND GetParent(HWND hwnd) {
    Window* w = findWindow(hwnd);
    return w != nullptr ? w->parent : nullptr;
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
    // The layer's own windows are searched first, in creation order, and the first match wins; the
    // backend is asked about other windows after that. A null class or title matches anything.
    for (auto& w : table().windows) {
        // Top-level windows only, owned popups included.
        if (isChild(*w) || w->destroying) {
            continue;
        }
        bool classMatch = className == nullptr || sameName(w->cls->name.c_str(), className);
        bool titleMatch = windowName == nullptr || sameName(w->title.c_str(), windowName);
        if (classMatch && titleMatch) {
            return w->hwnd;
        }
    }
    if (connectionIsLost()) {
        return nullptr;
    }
    NativeId id = backend().findTopLevel(className, windowName);
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(id));
}

BOOL SetForegroundWindow(HWND hwnd) {
    Window* w = findWindow(hwnd);
    if (w != nullptr) {
        if (w->destroying || isChild(*w)) {
            return FALSE;
        }
        if (livePeer(*w)) {
            backend().setForeground(idOf(hwnd));
        }
        // The layer activates its window at once instead of waiting for the backend to report a
        // focus change, so the activation messages have gone out when the call returns.
        activate(*w);
        return TRUE;
    }
    if (!IsWindow(hwnd)) {
        return FALSE;
    }
    backend().setForeground(idOf(hwnd));
    return TRUE;
}

HWND GetForegroundWindow() {
    NativeId id = connectionIsLost() ? 0 : backend().foreground();
    HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(id));
    // A layer child that has the focus stands for its top-level window.
    Window* w = findWindow(hwnd);
    while (w != nullptr && isChild(*w) && w->layerParent != nullptr) {
        w = w->layerParent;
    }
    if (w != nullptr) {
        return w->hwnd;
    }
    // A foreign foreground window is returned as its native id. When the backend names none, or
    // the connection is lost, the layer's own active window stands in.
    return hwnd != nullptr ? hwnd : table().active;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    if (rect == nullptr) {
        return FALSE;
    }
    if (Window* w = findWindow(hwnd)) {
        *rect = RECT{0, 0, w->width, w->height};
        return TRUE;
    }
    if (!IsWindow(hwnd)) {
        return FALSE;
    }
    int width = 0;
    int height = 0;
    if (!backend().clientSize(idOf(hwnd), &width, &height)) {
        return FALSE;
    }
    *rect = RECT{0, 0, width, height};
    return TRUE;
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
    if (findWindow(hwnd) == nullptr) {
        return FALSE;
    }
    // The text travels as a message so that the program's procedure can act on it or change it;
    // DefWindowProcA is what stores the title and passes it to the native window.
    return send(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0 ? TRUE : FALSE;
}

int GetWindowTextA(HWND hwnd, LPSTR text, int maxCount) {
    if (text == nullptr || maxCount <= 0) {
        return 0;
    }
    // The buffer is terminated first, so it holds an empty string even if the window is unknown or
    // its procedure writes nothing.
    text[0] = '\0';
    if (findWindow(hwnd) == nullptr) {
        return 0;
    }
    return static_cast<int>(
        send(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(text)));
}

// Moves and sizes the window at once, with WM_MOVE and WM_SIZE sent for what changed. The layer's
// windows have no frame, so the rectangle is the client area.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    Window* w = findWindow(hwnd);
    if (w == nullptr || w->destroying) {
        return FALSE;
    }
    width = std::max(0, width);
    height = std::max(0, height);
    if (const Window* parent = w->layerParent) {
        // Uses the old position and size, so it must run before they are overwritten. A child that
        // filled an 800 by 600 parent and moves to 640 by 480 at 0,0 is marked cutToFit, and a
        // further cut to 320 by 240 keeps the mark. Moving it off the origin or back to the full
        // size clears it.
        const bool following =
            w->x == 0 && w->y == 0 &&
            ((w->width == parent->width && w->height == parent->height) || w->cutToFit);
        w->cutToFit = following && x == 0 && y == 0 && width <= parent->width &&
                      height <= parent->height &&
                      (width < parent->width || height < parent->height);
    }
    const bool moved = w->x != x || w->y != y;
    const bool resized = w->width != width || w->height != height;
    w->x = x;
    w->y = y;
    w->width = width;
    w->height = height;
    // The new geometry is stored before the backend is called and before any message, so handlers
    // and later native reports meet the final values.
    if (livePeer(*w)) {
        backend().moveWindow(idOf(hwnd), x, y, width, height);
    }
    if (repaint || (resized && (w->cls->style & (CS_HREDRAW | CS_VREDRAW)) != 0)) {
        invalidateWhole(*w, true);
    }
    if (moved) {
        send(hwnd, WM_MOVE, 0, MAKELPARAM(x, y));
    }
    if (resized && findWindow(hwnd) != nullptr) {
        send(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
    }
    return TRUE;
}

BOOL ShowWindow(HWND hwnd, int cmdShow) {
    Window* w = findWindow(hwnd);
    if (w == nullptr) {
        return FALSE;
    }
    // Win32 returns the earlier state, not success, so it is read before the change; the handlers
    // may also destroy the window during setVisible.
    BOOL wasVisible = w->visible ? TRUE : FALSE;
    if (!w->destroying) {
        setVisible(*w, cmdShow != SW_HIDE, true, true);
    }
    return wasVisible;
}

BOOL GetCursorPos(LPPOINT point) {
    if (point == nullptr || connectionIsLost()) {
        return FALSE;
    }
    *point = backend().cursorPos();
    return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor) {
    Table& t = table();
    HCURSOR previous = t.cursor;
    t.cursor = cursor;
    bool hidden = cursor == nullptr;
    // The backend knows just hidden or shown here, so it is called when the cursor changes between
    // null and non-null. Swapping one visible cursor for another changes the table alone.
    if (hidden != (previous == nullptr)) {
        for (auto& w : t.windows) {
            if (livePeer(*w)) {
                backend().setCursorHidden(idOf(w->hwnd), hidden);
            }
        }
    }
    return previous;
}

#include "hack/own_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace {

// The keys that end the window, grabbed with any modifiers: a passive grab takes them while the
// window or a window inside it (the saver's GL window) has the focus, before the saver sees them.
constexpr KeySym endKeys[] = {XK_q, XK_Escape};

Window createWindow(Display* d, Atom deleteWindow) {
    const int screen = DefaultScreen(d);
    Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, 800, 600, 0,
                                   BlackPixel(d, screen), BlackPixel(d, screen));
    XStoreName(d, w, "Zephyls");
    XClassHint hint = {const_cast<char*>("zephyls"), const_cast<char*>("Zephyls")};
    XSetClassHint(d, w, &hint);
    XSetWMProtocols(d, w, &deleteWindow, 1);
    for (KeySym key : endKeys) {
        XGrabKey(d, XKeysymToKeycode(d, key), AnyModifier, w, False, GrabModeAsync, GrabModeAsync);
    }
    XMapWindow(d, w);
    XSync(d, False);
    return w;
}

bool ends(const XEvent& e, Atom deleteWindow) {
    if (e.type == ClientMessage) {
        return static_cast<Atom>(e.xclient.data.l[0]) == deleteWindow;
    }
    if (e.type == KeyPress) {
        XKeyEvent key = e.xkey;
        const KeySym sym = XLookupKeysym(&key, 0);
        return sym == XK_q || sym == XK_Escape;
    }
    return false;
}

// The child's life: make the window, hand its id over, then wait for what ends it. Xlib's own
// handler ends the child when the server closes its connection (a window manager's kill).
[[noreturn]] void ownWindow(int handOver, pid_t hack) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    Display* d = getppid() == hack ? XOpenDisplay(nullptr) : nullptr;
    uint32_t id = 0;
    Window w = 0;
    Atom deleteWindow = None;
    if (d != nullptr) {
        deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
        w = createWindow(d, deleteWindow);
        id = static_cast<uint32_t>(w);
    }
    const bool handedOver = write(handOver, &id, sizeof id) == static_cast<ssize_t>(sizeof id);
    close(handOver);
    if (d == nullptr || !handedOver) {
        _exit(1);
    }
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (ends(e, deleteWindow)) {
            XDestroyWindow(d, w);
            XSync(d, False);
            _exit(0);
        }
    }
}

} // namespace

uint32_t openOwnWindow() {
    int handOver[2];
    if (pipe(handOver) != 0) {
        return 0;
    }
    const pid_t hack = getpid();
    const pid_t child = fork();
    if (child == 0) {
        close(handOver[0]);
        ownWindow(handOver[1], hack);
    }
    close(handOver[1]);
    uint32_t id = 0;
    if (child < 0 || read(handOver[0], &id, sizeof id) != static_cast<ssize_t>(sizeof id)) {
        id = 0;
    }
    close(handOver[0]);
    return id;
}

// X error handling: errors never end the process, and a lost connection becomes a core event.
//
// NOTE: Xlib's default handlers exit the process. An X error about a window of another process
// that vanished (a preview parent, a window FindWindowA looked at) is ordinary here, and a lost
// connection must end the message loop like a closed window, so both are handled by us.
#include "platform/x11/x11_internal.h"

namespace x11 {
namespace {

ErrorTrap* innermostTrap = nullptr;
XErrorHandler previousHandler = nullptr;
XErrorHandler xlibDefaultHandler = nullptr;

int handleIoError(Display*) {
    state().dead = true;
    return 0;
}

// Returning from the exit handler keeps the process alive; Xlib marks the display as broken and
// its later calls return without touching the connection.
void handleIoExit(Display*, void*) {
    state().dead = true;
}

} // namespace

int handleError(Display* display, XErrorEvent* event) {
    for (ErrorTrap* trap = innermostTrap; trap != nullptr; trap = trap->outer_) {
        if (event->serial >= trap->firstSerial_) {
            if (trap->error_ == 0) {
                trap->error_ = event->error_code;
            }
            return 0;
        }
    }
    if (state().touched.count(event->resourceid) != 0) {
        return 0;
    }
    // An error about something a toolkit made is the toolkit's to judge; Xlib's own default
    // handler would exit, so it is never called.
    if (previousHandler != nullptr && previousHandler != xlibDefaultHandler) {
        return previousHandler(display, event);
    }
    return 0;
}

void x11InstallErrorHandler(Display* toolkitDisplay) {
    XErrorHandler before = XSetErrorHandler(handleError);
    if (before != handleError) {
        if (xlibDefaultHandler == nullptr) {
            xlibDefaultHandler = before;
        }
        previousHandler = before;
    }
    XSetIOErrorHandler(handleIoError);
    if (state().display != nullptr) {
        XSetIOErrorExitHandler(state().display, handleIoExit, nullptr);
    }
    if (toolkitDisplay != nullptr) {
        XSetIOErrorExitHandler(toolkitDisplay, handleIoExit, nullptr);
    }
}

ErrorTrap::ErrorTrap() : outer_(innermostTrap), firstSerial_(0) {
    if (Display* d = liveDisplay()) {
        firstSerial_ = NextRequest(d);
    }
    innermostTrap = this;
}

ErrorTrap::~ErrorTrap() {
    // The trap's requests must be answered while it is innermost, or a later trap would catch
    // their errors.
    if (!synced_) {
        failed();
    }
    innermostTrap = outer_;
}

bool ErrorTrap::failed() {
    synced_ = true;
    if (Display* d = liveDisplay()) {
        XSync(d, False);
    }
    return error_ != 0 || state().dead;
}

void reportLossIfDead() {
    State& s = state();
    if (s.dead && !s.lossReported) {
        s.lossReported = true;
        dropFrames();
        s.windows.clear();
        s.foreignParents.clear();
        core::connectionLost();
    }
}

} // namespace x11

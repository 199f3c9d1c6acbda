// X error handling: errors never end the process, and a lost connection becomes a core event, or
// ends the process when it comes inside a GLX call (GlxCall).
//
// NOTE: Xlib's default handlers exit the process. An X error about a window of another process
// that vanished (a preview parent, a window FindWindowA looked at) is ordinary here, and a lost
// connection must end the message loop like a closed window, so both are handled by us.
#include "platform/x11/x11_internal.h"

#include <poll.h>
#include <unistd.h>

#include <csignal>

namespace x11 {
namespace {

ErrorTrap* innermostTrap = nullptr;
XErrorHandler previousHandler = nullptr;
XErrorHandler xlibDefaultHandler = nullptr;

int glxCallDepth = 0;
volatile sig_atomic_t glxConnection = -1;
volatile sig_atomic_t glxLossExit = 0;
struct sigaction beforeGlxCall;

// The status a connection lost inside a GLX call ends the process with (see GlxCall).
int lossExitStatus() {
    return state().windows.empty() ? 255 : 0;
}

// A fault inside a GLX call on a connection that the server has closed is the GL library reading
// a reply that never came: the process ends as the loss would end it. Any other fault goes back to
// the handler that was there before (the default one, or a sanitizer's), which the return
// re-raises.
void onGlxFault(int) {
    pollfd p{glxConnection, POLLRDHUP, 0};
    if (glxConnection >= 0 && poll(&p, 1, 0) == 1 &&
        (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
        _exit(glxLossExit);
    }
    sigaction(SIGSEGV, &beforeGlxCall, nullptr);
}

int handleIoError(Display*) {
    state().dead = true;
    if (glxCallDepth > 0) {
        _exit(lossExitStatus());
    }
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

// Xlib reports a loss that it sees; the GL library also talks to the server on its own, and a
// loss seen only there shows as a fault, which the handler of the call's lifetime takes.
GlxCall::GlxCall() {
    if (glxCallDepth++ == 0) {
        glxConnection = state().display != nullptr ? ConnectionNumber(state().display) : -1;
        glxLossExit = lossExitStatus();
        struct sigaction action = {};
        action.sa_handler = onGlxFault;
        sigemptyset(&action.sa_mask);
        sigaction(SIGSEGV, &action, &beforeGlxCall);
    }
}

GlxCall::~GlxCall() {
    if (--glxCallDepth == 0) {
        sigaction(SIGSEGV, &beforeGlxCall, nullptr);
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
        s.windows.clear();
        s.foreignParents.clear();
        core::connectionLost();
    }
}

} // namespace x11

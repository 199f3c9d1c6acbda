// SIGTERM, SIGINT and SIGHUP: the handler only sets a flag and writes to a self-pipe, whose read
// end wakes the message loop; the loop then posts WM_CLOSE to the root windows and ends the
// running dialogs as Cancel does. With nothing to close, or inside a wait that may not end, the
// signal gets its default action, so the process stays killable. SIGPIPE, once a backend asks,
// only makes the write that raised it fail.
#include "platform/core/window_internal.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace core {
namespace {

volatile sig_atomic_t signalArrived = 0;
volatile sig_atomic_t rootCount = 0;
volatile sig_atomic_t dialogCount = 0;
volatile sig_atomic_t endProcess = 0;
volatile sig_atomic_t terminationSeen = 0;
int pipeFds[2] = {-1, -1};
bool installed = false;

void onSignal(int sig) {
    terminationSeen = 1;
    if ((rootCount == 0 && dialogCount == 0) || endProcess != 0) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    signalArrived = 1;
    if (pipeFds[1] >= 0) {
        char byte = 1;
        // A full pipe already wakes the loop; the result does not matter.
        ssize_t ignored = write(pipeFds[1], &byte, 1);
        (void)ignored;
    }
}

} // namespace

void installSignalHandlers() {
    if (installed) {
        return;
    }
    installed = true;
    if (pipe(pipeFds) == 0) {
        for (int fd : pipeFds) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    } else {
        pipeFds[0] = pipeFds[1] = -1;
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(sig, &action, nullptr);
    }
}

void surviveClosedSockets() {
    // A handler rather than SIG_IGN: an ignored signal stays ignored in the programs the process
    // starts, a caught one goes back to its default there.
    struct sigaction action = {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, nullptr);
}

int signalWakeFd() {
    return pipeFds[0];
}

bool takeSignals() {
    // The pipe is drained first and always: a byte left behind would wake every later wait at
    // once, and a signal that comes after the drain still finds its flag below or the next time.
    char buffer[64];
    while (pipeFds[0] >= 0 && read(pipeFds[0], buffer, sizeof buffer) > 0) {
    }
    if (signalArrived == 0) {
        return false;
    }
    signalArrived = 0;
    return true;
}

void setRootWindowCount(int count) {
    rootCount = count;
}

void setRunningDialogCount(int count) {
    dialogCount = count;
}

void setSignalsEndProcess(bool on) {
    endProcess = on ? 1 : 0;
}

bool terminationRequested() {
    return terminationSeen != 0;
}

} // namespace core

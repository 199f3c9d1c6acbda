// The connection to the X server, with a bound on the wait for its answer. XOpenDisplay waits
// without end for the server's reply to the connection set-up, so it runs on a thread of its own
// that the caller waits for at most core::displayAnswerMs. A server that has not answered by then
// is left to that thread, which closes the connection should the answer still come; the
// process's exit ends it otherwise.
#include "platform/x11/x11_backend.h"

#include <X11/Xlib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

struct Attempt {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    Display* display = nullptr;
};

} // namespace

Display* x11ConnectDisplay() {
    core::surviveClosedSockets();
    const auto attempt = std::make_shared<Attempt>();
    try {
        std::thread([attempt] {
            Display* d = XOpenDisplay(nullptr);
            const std::lock_guard<std::mutex> hold(attempt->lock);
            if (attempt->abandoned) {
                if (d != nullptr) {
                    XCloseDisplay(d);
                }
                return;
            }
            attempt->display = d;
            attempt->done = true;
            attempt->finished.notify_one();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the connection is made here, without the bound.
        return XOpenDisplay(nullptr);
    }
    std::unique_lock<std::mutex> hold(attempt->lock);
    if (!attempt->finished.wait_for(hold, std::chrono::milliseconds(core::displayAnswerMs),
                                    [&] { return attempt->done; })) {
        attempt->abandoned = true;
        return nullptr;
    }
    return attempt->display;
}

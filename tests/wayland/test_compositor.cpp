// The test compositor's thread and socket, and the calls a test makes, each run on that thread.
#include "tests/support/process.h"
#include "tests/wayland/compositor_internal.h"

#include <wlr-layer-shell-unstable-v1-server-protocol.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace testsupport {

// The thread and its queue of calls; kept beside the compositor's state, outside of it.
struct TaskQueue {
    // Guards `tasks` alone. The two flags below are set by tasks and read on the compositor's
    // thread, so they need no lock.
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    int wake = -1; // an eventfd: the compositor's thread wakes when a task comes
    wl_event_source* source = nullptr;
    // While set, the thread's loop waits on `wake` alone and leaves the Wayland event loop
    // undispatched, so clients go unread and the frame clock stands still.
    bool silent = false;
    // Set by the destructor's last task. The loop tests it once the dispatch or runAll() that ran
    // the task has returned.
    bool stopping = false;
    std::thread thread;

    // Drains the whole queue on each wake, because an eventfd adds its writes up: three calls
    // queued before the thread wakes leave a count of 3, which one read resets to 0. Reading
    // before draining matters, as a task queued during the drain then raises the count again and
    // causes another wake, at worst one that finds the queue empty.
    void runAll() {
        uint64_t count = 0;
        ssize_t ignored = read(wake, &count, sizeof count);
        (void)ignored;
        for (;;) {
            std::function<void()> task;
            {
                // The lock covers only taking the task. It is released before the task runs, so
                // another thread can queue a call meanwhile without waiting for this one to end.
                std::lock_guard lock(mutex);
                if (tasks.empty()) {
                    return;
                }
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            task();
        }
    }
};

namespace {

constexpr int frameIntervalMs = 16;

// Counts one client out when it goes. Each client gets a watch of its own, allocated in
// clientCreated() and freed by its own `gone` callback.
struct ClientWatch {
    wl_listener gone{}; // first, so the listener's address is the watch's
    TestCompositor::Server* server = nullptr;
};

// The listener for new clients, followed by the server it counts them for.
struct CreatedListener {
    wl_listener listener{};
    TestCompositor::Server* server = nullptr;
};

// Runs on the compositor's thread as libwayland accepts a client. The cast from listener to
// CreatedListener holds only while `listener` is that struct's first member.
void clientCreated(wl_listener* listener, void* data) {
    auto* server = reinterpret_cast<CreatedListener*>(listener)->server;
    auto* watch = new ClientWatch;
    watch->server = server;
    watch->gone.notify = [](wl_listener* l, void*) {
        auto* w = reinterpret_cast<ClientWatch*>(l);
        --w->server->clients;
        ++w->server->clientsGone;
        // Unlinked before the delete, since the list node lies inside the watch and the client's
        // listener list would otherwise point at freed memory.
        wl_list_remove(&w->gone.link);
        delete w;
    };
    ++server->clients;
    wl_client_add_destroy_listener(static_cast<wl_client*>(data), &watch->gone);
}

// Counts the tick whatever the frame settings are, so frameTicks() goes on rising while frame
// callbacks are turned off.
int onFrameClock(void* data) {
    auto* server = static_cast<TestCompositor::Server*>(data);
    server->frameTick();
    ++server->frameTicks;
    // A libwayland timer fires once per arming, so each tick arms the next. Without this line the
    // clock would stop after its first tick.
    wl_event_source_timer_update(server->frameClock, frameIntervalMs);
    return 0;
}

int onTasks(int, uint32_t, void* data) {
    static_cast<TaskQueue*>(data)->runAll();
    return 0;
}

} // namespace

// Lives behind a unique_ptr, which keeps its address fixed: the display links to
// `created.listener`, and the eventfd's source and the thread hold pointers to `queue`.
struct TestCompositor::Threading {
    TaskQueue queue;
    CreatedListener created;
};

void TestCompositor::Server::postError(wl_resource* resource, uint32_t code,
                                       const std::string& message) {
    // Kept for lastError(). Errors that libwayland raises by itself do not pass through here and
    // leave it unchanged.
    lastError = message;
    // The message goes through "%s" so that a percent sign in it is not read as a format.
    wl_resource_post_error(resource, code, "%s", message.c_str());
}

TestCompositor::TestCompositor(CompositorOptions options)
    : server_(std::make_unique<Server>()), threading_(std::make_unique<Threading>()) {
    server_->options = options;
    server_->keymap = defaultKeymap();
}

TestCompositor::~TestCompositor() {
    TaskQueue& q = threading_->queue;
    // No thread means start() was not called or returned an error before making one. No loop runs
    // then, so the display, if there is one, can be destroyed from here.
    if (!q.thread.joinable()) {
        if (server_->display != nullptr) {
            wl_display_destroy(server_->display);
        }
        return;
    }
    // The event loop frees only the sources it made itself.
    run([&q](Server& s) {
        // Clients go first, while the loop's thread and the server's state still exist, because
        // their destroy listeners count them out in that state.
        wl_display_destroy_clients(s.display);
        wl_event_source_remove(s.frameClock);
        wl_event_source_remove(q.source);
        q.stopping = true;
    });
    // Only after the join does the display belong to this thread alone. Until then the loop may
    // still be flushing or dispatching it.
    q.thread.join();
    wl_display_destroy(server_->display);
    close(q.wake);
}

// Everything is set up on the caller's thread, and the compositor's thread starts last. A client
// may connect as soon as listen() succeeds, but it waits in the kernel's queue until the loop
// runs, by which time the globals exist.
std::string TestCompositor::start() {
    Server& s = *server_;
    TaskQueue& q = threading_->queue;
    s.display = wl_display_create();
    if (s.display == nullptr) {
        return "wl_display_create failed";
    }
    s.loop = wl_display_get_event_loop(s.display);
    socketPath_ = dir_.path() + "/wayland-test";
    // Close-on-exec keeps the listening socket out of the programs a test starts.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for its closing NUL: Linux gives sun_path 108 bytes, so 107
    // characters is the longest path that fits.
    if (fd < 0 || socketPath_.size() >= sizeof address.sun_path) {
        return "no socket for the test compositor";
    }
    std::strcpy(address.sun_path, socketPath_.c_str());
    // Once wl_display_add_socket_fd succeeds the display owns the descriptor and closes it when
    // destroyed.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 16) != 0 || wl_display_add_socket_fd(s.display, fd) != 0) {
        close(fd);
        return std::string("cannot serve ") + socketPath_ + ": " + std::strerror(errno);
    }
    threading_->created.server = &s;
    threading_->created.listener.notify = clientCreated;
    wl_display_add_client_created_listener(s.display, &threading_->created.listener);

    s.createSurfaceGlobals();
    s.createOutputGlobals();
    s.createShellGlobal();
    s.createSeatGlobal();
    s.frameClock = wl_event_loop_add_timer(s.loop, onFrameClock, &s);
    wl_event_source_timer_update(s.frameClock, frameIntervalMs);

    // Non-blocking, so a read with nothing pending returns at once and cannot stall the
    // compositor's thread.
    q.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    q.source = wl_event_loop_add_fd(s.loop, q.wake, WL_EVENT_READABLE, onTasks, &q);
    q.thread = std::thread([&s, &q] {
        while (!q.stopping) {
            // Tasks are the only thing served here, which is how setSilent(false) still gets
            // through and ends the silence.
            if (q.silent) {
                pollfd wake{q.wake, POLLIN, 0};
                poll(&wake, 1, -1);
                q.runAll();
                continue;
            }
            // Events queued by the callbacks of the last dispatch, such as the frame clock's, must
            // leave before the next dispatch blocks without a time limit.
            wl_display_flush_clients(s.display);
            wl_event_loop_dispatch(s.loop, -1);
        }
    });
    return "";
}

// WAYLAND_DISPLAY holds the socket's absolute path, which libwayland clients use as it is, without
// joining it to XDG_RUNTIME_DIR.
std::vector<std::string> TestCompositor::environment() const {
    return {"XDG_RUNTIME_DIR=" + dir_.path(), "WAYLAND_DISPLAY=" + socketPath_, "DISPLAY="};
}

// Queues fn, wakes the thread and blocks until fn has run, which is why the callers' lambdas can
// capture locals by reference. It needs a successful start() first: with no thread to drain the
// queue, the wait would not end.
void TestCompositor::run(const std::function<void(Server&)>& fn) const {
    TaskQueue& q = threading_->queue;
    // A call made on the compositor's own thread must run directly. Queued, it would wait for a
    // task that only this same, now blocked, thread could run.
    if (std::this_thread::get_id() == q.thread.get_id()) {
        fn(*server_); // inside batch(): the outer call flushes
        return;
    }
    std::promise<void> done;
    {
        std::lock_guard lock(q.mutex);
        q.tasks.emplace_back([&] {
            fn(*server_);
            // Tested after fn, because fn may be what turned the silence on or off.
            if (!q.silent) {
                wl_display_flush_clients(server_->display);
            }
            done.set_value();
        });
    }
    const uint64_t one = 1;
    // The task is queued before the wake is written, so the thread finds it when it wakes.
    ssize_t ignored = write(q.wake, &one, sizeof one);
    (void)ignored;
    done.get_future().wait();
}

// ---- Outputs ----

namespace {

// In 120ths: a scale of 2 gives 240, a scale of 0 or below counts as 1 and gives 120, and a stated
// 180 (one and a half) is taken as it stands.
uint32_t preferredScaleOf(const OutputSpec& spec) {
    return spec.preferredScale != 0 ? spec.preferredScale
                                    : static_cast<uint32_t>(std::max(spec.scale, 1)) * 120;
}

} // namespace

uint32_t TestCompositor::addOutput(const OutputSpec& spec) {
    uint32_t id = 0;
    run([&](Server& s) {
        auto o = std::make_unique<CompositorOutput>();
        o->id = id = s.nextOutputId++;
        o->spec = spec;
        o->preferredScale = preferredScaleOf(spec);
        s.announce(*o);
        // Moving the pointer into the list leaves the output itself where it is on the heap, so
        // its address is the same as when it was announced.
        s.outputs.push_back(std::move(o));
    });
    return id;
}

void TestCompositor::removeOutput(uint32_t id, bool closeSurfaces) {
    run([&](Server& s) {
        CompositorOutput* o = s.outputOf(id);
        if (o == nullptr) {
            return;
        }
        if (closeSurfaces) {
            for (auto& layer : s.layers) {
                // Surfaces whose resource is gone, or that were told already, are passed over, so
                // removing an output does not send `closed` twice.
                if (layer->view.output == id && layer->resource != nullptr &&
                    !layer->view.closedSent) {
                    layer->view.closedSent = true;
                    zwlr_layer_surface_v1_send_closed(layer->resource);
                }
            }
        }
        s.withdraw(*o);
    });
}

// A preferred scale that changed with it is sent after the description, as a compositor does.
void TestCompositor::changeOutput(uint32_t id, const OutputSpec& spec) {
    bool rescaled = false;
    run([&](Server& s) {
        if (CompositorOutput* o = s.outputOf(id); o != nullptr) {
            o->spec = spec;
            s.describe(*o);
            // Compared with the scale in force, not with the old spec's. After
            // setPreferredScale(id, 180), a change to a spec of plain scale 1 finds 180 against
            // 120 and sends 120, undoing the override.
            rescaled = o->preferredScale != preferredScaleOf(spec);
        }
    });
    if (rescaled) {
        // A second trip to the compositor's thread, so clients may be served between the
        // description and the scale unless the caller wraps both in batch().
        setPreferredScale(id, preferredScaleOf(spec));
    }
}

int TestCompositor::xdgOutputsOf(uint32_t id) const {
    int n = 0;
    run([&](Server& s) {
        for (const auto& o : s.outputs) {
            if (o->id == id) {
                n = static_cast<int>(o->xdg.size());
            }
        }
    });
    return n;
}

void TestCompositor::setPreferredScale(uint32_t id, uint32_t scale) {
    run([&](Server& s) {
        CompositorOutput* o = s.outputOf(id);
        if (o == nullptr) {
            return;
        }
        // Stored before the loop, since sendPreferredScale() is handed only the surface.
        o->preferredScale = scale;
        for (auto& layer : s.layers) {
            if (layer->view.output == id && layer->surface != nullptr) {
                s.sendPreferredScale(*layer->surface);
            }
        }
    });
}

int TestCompositor::fractionalScales() const {
    int n = 0;
    run([&](Server& s) { n = s.fractionalScales; });
    return n;
}

uint32_t TestCompositor::outputBoundVersion(uint32_t id) const {
    uint32_t version = 0;
    run([&](Server& s) {
        for (const auto& o : s.outputs) {
            if (o->id == id && !o->resources.empty()) {
                // With several bindings this is the version of the last one in the list.
                version = static_cast<uint32_t>(wl_resource_get_version(o->resources.back()));
            }
        }
    });
    return version;
}

// ---- Layer surfaces ----

std::vector<LayerSurfaceView> TestCompositor::layerSurfaces() const {
    // Filled with copies on the compositor's thread, so the caller holds a snapshot that later
    // commits and configures do not alter.
    std::vector<LayerSurfaceView> views;
    run([&](Server& s) {
        for (const auto& layer : s.layers) {
            views.push_back(layer->view);
        }
    });
    return views;
}

std::vector<LayerSurfaceView> TestCompositor::liveSurfacesOn(uint32_t output) const {
    std::vector<LayerSurfaceView> live;
    // Filters a single snapshot, so the surfaces returned all belong to the same moment.
    for (const LayerSurfaceView& v : layerSurfaces()) {
        if (!v.destroyed && v.output == output) {
            live.push_back(v);
        }
    }
    return live;
}

void TestCompositor::configure(uint32_t surface, uint32_t width, uint32_t height) {
    run([&](Server& s) {
        if (CompositorLayerSurface* layer = s.layerOf(surface); layer != nullptr) {
            s.sendConfigure(*layer, width, height);
        }
    });
}

void TestCompositor::closeSurface(uint32_t surface) {
    run([&](Server& s) {
        if (CompositorLayerSurface* layer = s.layerOf(surface); layer != nullptr) {
            layer->view.closedSent = true;
            zwlr_layer_surface_v1_send_closed(layer->resource);
        }
    });
}

void TestCompositor::forceConfigure(uint32_t width, uint32_t height) {
    run([&](Server& s) { s.forcedConfigure = std::make_pair(width, height); });
}

void TestCompositor::clearForcedConfigure() {
    run([](Server& s) { s.forcedConfigure.reset(); });
}

// ---- Frames and buffers ----

void TestCompositor::setSendingFrames(bool on) {
    run([on](Server& s) { s.sendingFrames = on; });
}

void TestCompositor::setReleasingBuffers(bool on) {
    run([on](Server& s) { s.releasingBuffers = on; });
}

uint64_t TestCompositor::frameTicks() const {
    uint64_t n = 0;
    run([&](Server& s) { n = s.frameTicks; });
    return n;
}

size_t TestCompositor::heldBuffers() const {
    size_t n = 0;
    run([&](Server& s) {
        for (const BufferRef& b : s.held) {
            // Entries whose buffer pointer is null stay in the list but are not counted.
            n += b.buffer != nullptr ? 1 : 0;
        }
    });
    return n;
}

// ---- Silence ----

void TestCompositor::setSilent(bool silent) {
    TaskQueue& q = threading_->queue;
    run([&q, silent](Server& s) {
        // Has to come before the flag: once silent, neither the loop nor run() flushes.
        wl_display_flush_clients(s.display); // what was sent before still arrives
        q.silent = silent;
    });
}

void TestCompositor::batch(const std::function<void()>& steps) {
    // The steps occupy the compositor's thread, and their own calls take run()'s direct path. A
    // step that waits for a client to react would wait in vain, as nothing is read until the batch
    // ends.
    run([&steps](Server&) { steps(); });
}

// ---- Seat ----

void TestCompositor::sendKeymap(const std::string& contents, uint32_t statedSize, uint32_t format) {
    run([&](Server& s) {
        // All three are stored before the loop, because sendKeymapTo() is given only the keyboard.
        s.keymap = contents;
        s.keymapStated = statedSize;
        s.keymapFormat = format;
        for (wl_resource* k : s.keyboards) {
            s.sendKeymapTo(k);
        }
    });
}

int TestCompositor::keyboards() const {
    int n = 0;
    run([&](Server& s) { n = static_cast<int>(s.keyboards.size()); });
    return n;
}

void TestCompositor::keyboardEnter(uint32_t surface) {
    run([&](Server& s) {
        // A layer surface's entry can outlast its wl_surface, so both are checked. An unknown id
        // leaves the focus as it was.
        if (CompositorLayerSurface* layer = s.layerOf(surface);
            layer != nullptr && layer->surface != nullptr) {
            s.focusKeyboard(layer->surface);
        }
    });
}

void TestCompositor::setSeatCapabilities(bool keyboard, bool pointer) {
    run([&](Server& s) {
        s.options.keyboard = keyboard;
        s.options.pointer = pointer;
        for (wl_resource* seat : s.seats) {
            s.sendCapabilities(seat);
        }
    });
}

void TestCompositor::keyboardLeave() {
    run([](Server& s) { s.focusKeyboard(nullptr); });
}

void TestCompositor::key(uint32_t code, bool pressed) {
    run([&](Server& s) {
        // Without a focused surface the key is dropped, not kept for a later enter.
        if (s.keyboardFocus == nullptr) {
            return;
        }
        // One serial for the event, shared by every keyboard the focused client has bound.
        const uint32_t serial = wl_display_next_serial(s.display);
        const uint32_t time = static_cast<uint32_t>(nowMs());
        for (wl_resource* k : s.keyboards) {
            // A client may hold several wl_keyboard objects and each gets the key; those of other
            // clients hear nothing.
            if (wl_resource_get_client(k) == wl_resource_get_client(s.keyboardFocus->resource)) {
                wl_keyboard_send_key(k, serial, time, code,
                                     pressed ? WL_KEYBOARD_KEY_STATE_PRESSED
                                             : WL_KEYBOARD_KEY_STATE_RELEASED);
            }
        }
    });
}

void TestCompositor::modifiers(uint32_t depressed, uint32_t latched, uint32_t locked,
                               uint32_t group) {
    run([&](Server& s) {
        if (s.keyboardFocus == nullptr) {
            return;
        }
        const uint32_t serial = wl_display_next_serial(s.display);
        for (wl_resource* k : s.keyboards) {
            if (wl_resource_get_client(k) == wl_resource_get_client(s.keyboardFocus->resource)) {
                wl_keyboard_send_modifiers(k, serial, depressed, latched, locked, group);
            }
        }
    });
}

int TestCompositor::pointers() const {
    int n = 0;
    run([&](Server& s) { n = static_cast<int>(s.pointers.size()); });
    return n;
}

void TestCompositor::pointerEnter(uint32_t surface, double x, double y) {
    run([&](Server& s) {
        if (CompositorLayerSurface* layer = s.layerOf(surface);
            layer != nullptr && layer->surface != nullptr) {
            s.focusPointer(layer->surface, x, y);
        }
    });
}

void TestCompositor::pointerLeave() {
    run([](Server& s) { s.focusPointer(nullptr, 0, 0); });
}

// Each of the pointer's events goes to the pointers of the client it is over, ended by a frame.
void TestCompositor::pointerMotion(double x, double y) {
    run([&](Server& s) {
        if (s.pointerFocus == nullptr) {
            return;
        }
        const uint32_t time = static_cast<uint32_t>(nowMs());
        for (wl_resource* p : s.pointers) {
            if (wl_resource_get_client(p) == wl_resource_get_client(s.pointerFocus->resource)) {
                // Coordinates go out as 24.8 fixed point: 10.5 is sent as 2688, which is 10.5
                // times 256.
                wl_pointer_send_motion(p, time, wl_fixed_from_double(x), wl_fixed_from_double(y));
                // The frame event exists from wl_pointer version 5 on, so a pointer bound lower
                // must not be sent one.
                if (wl_resource_get_version(p) >= WL_POINTER_FRAME_SINCE_VERSION) {
                    wl_pointer_send_frame(p);
                }
            }
        }
    });
}

void TestCompositor::pointerButton(uint32_t code, bool pressed) {
    run([&](Server& s) {
        if (s.pointerFocus == nullptr) {
            return;
        }
        // A button carries a serial, unlike a motion, because clients quote it in later requests
        // that must stem from user input.
        const uint32_t serial = wl_display_next_serial(s.display);
        const uint32_t time = static_cast<uint32_t>(nowMs());
        for (wl_resource* p : s.pointers) {
            if (wl_resource_get_client(p) == wl_resource_get_client(s.pointerFocus->resource)) {
                wl_pointer_send_button(p, serial, time, code,
                                       pressed ? WL_POINTER_BUTTON_STATE_PRESSED
                                               : WL_POINTER_BUTTON_STATE_RELEASED);
                if (wl_resource_get_version(p) >= WL_POINTER_FRAME_SINCE_VERSION) {
                    wl_pointer_send_frame(p);
                }
            }
        }
    });
}

// ---- Clients ----

int TestCompositor::clients() const {
    int n = 0;
    // Clients connected at this moment: clientCreated() adds one and the client's watch takes it
    // off again.
    run([&](Server& s) { n = s.clients; });
    return n;
}

int TestCompositor::clientsGone() const {
    int n = 0;
    run([&](Server& s) { n = s.clientsGone; });
    return n;
}

std::string TestCompositor::lastError() const {
    std::string e;
    run([&](Server& s) { e = s.lastError; });
    return e;
}

} // namespace testsupport

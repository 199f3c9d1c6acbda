// The other things on a user's desktop, for tests on a wlroots compositor: one surface of a
// single colour, and a report of the input that reaches it.
//   window normal|fullscreen RRGGBB       an xdg top-level window (app id zephyls-test-RRGGBB)
//   layer LAYER ANCHOR W H ZONE RRGGBB    a layer surface on the focused output: LAYER is
//                                         background, bottom, top or overlay, ANCHOR the layer
//                                         shell's edge bits, ZONE its exclusive zone
// It prints "ready" once the compositor has shown its first frame, then one line for each input
// event it gets: "keyboard enter", "keyboard leave", "key CODE STATE", "pointer enter",
// "pointer leave", "motion", "button CODE STATE". Each line on its stdin makes it print "synced"
// once it has told every event the compositor sent before. It runs until its stdin ends.
#include <wayland-client.h>
#include <wlr-layer-shell-unstable-v1-client.h>
#include <xdg-shell-client.h>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// These stay null until the registry announces the matching global. main checks the ones its mode
// needs after the first round trip; a missing seat is accepted and merely means no input is
// reported.
wl_compositor* compositor = nullptr;
wl_shm* shm = nullptr;
wl_seat* seat = nullptr;
xdg_wm_base* wmBase = nullptr;
zwlr_layer_shell_v1* layerShell = nullptr;

wl_surface* surface = nullptr;
uint32_t colour = 0;
// For a layer surface these start as the size given on the command line, then hold the size last
// drawn. configured falls back on them when the compositor leaves an axis open.
int width = 0;
int height = 0;
bool ready = false;

void say(const char* line) {
    std::printf("%s\n", line);
    // stdout is fully buffered when it is a pipe, so without the flush a reader waiting for a line
    // would not see it in time.
    std::fflush(stdout);
}

void frameDone(void*, wl_callback* callback, uint32_t) {
    wl_callback_destroy(callback);
    // Each draw asks for a frame callback, so this runs again after a resize; the flag keeps
    // "ready" to a single line.
    if (!ready) {
        ready = true;
        say("ready");
    }
}
const wl_callback_listener frameListener = {frameDone};

// A buffer of the configured size in the surface's colour, committed with a frame callback.
void draw() {
    // Four bytes per pixel: at 320 by 240 the stride is 1280 and the buffer 307200 bytes.
    const int stride = width * 4;
    const size_t size = static_cast<size_t>(stride) * height;
    const int fd = memfd_create("zephyls-desktop-client", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        std::perror("zephyls_desktop_client: buffer");
        std::exit(1);
    }
    auto* pixels =
        static_cast<uint32_t*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    for (size_t i = 0; i < size / 4; ++i) {
        // XRGB ignores the top byte, which is simply filled: 336699 is stored as 0xFF336699.
        pixels[i] = 0xFF000000u | colour;
    }
    munmap(pixels, size);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(size));
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    // libwayland duplicates the descriptor when it queues the request, so the local copy can be
    // closed before anything is flushed. Destroying the pool is fine too, since the buffer keeps
    // the memory alive.
    close(fd);
    wl_surface_attach(surface, buffer, 0, 0);
    wl_surface_damage(surface, 0, 0, width, height);
    // The callback must be requested before the commit, as it belongs to the commit that follows
    // it.
    wl_callback_add_listener(wl_surface_frame(surface), &frameListener, nullptr);
    wl_surface_commit(surface);
}

void configured(int w, int h) {
    // A size of 0 leaves the choice to the client.
    width = w > 0 ? w : width > 0 ? width : 320;
    height = h > 0 ? h : height > 0 ? height : 240;
    draw();
}

void layerConfigure(void*, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t w, uint32_t h) {
    // The ack comes before the commit made in draw, so that the commit counts as the answer to
    // this configure.
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    configured(static_cast<int>(w), static_cast<int>(h));
}
// The compositor has dismissed the surface, so there is nothing left to show and the process ends
// with success.
void layerClosed(void*, zwlr_layer_surface_v1*) {
    std::exit(0);
}
const zwlr_layer_surface_v1_listener layerListener = {layerConfigure, layerClosed};

// The toplevel's configure only proposes a size. The xdg_surface configure that follows closes the
// sequence, so the size waits here and drawing happens there.
int pendingWidth = 0;
int pendingHeight = 0;
void xdgSurfaceConfigure(void*, xdg_surface* xdg, uint32_t serial) {
    xdg_surface_ack_configure(xdg, serial);
    configured(pendingWidth, pendingHeight);
}
const xdg_surface_listener xdgSurfaceListener = {xdgSurfaceConfigure};
void toplevelConfigure(void*, xdg_toplevel*, int32_t w, int32_t h, wl_array*) {
    pendingWidth = w;
    pendingHeight = h;
}
// A close request is ignored; the window stays until stdin ends.
void toplevelClose(void*, xdg_toplevel*) {}
// Bound at version 1: the later events never come.
const xdg_toplevel_listener toplevelListener = {toplevelConfigure, toplevelClose, nullptr, nullptr};

// A compositor may treat a client that does not answer pings as hung.
void ping(void*, xdg_wm_base* base, uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}
const xdg_wm_base_listener wmBaseListener = {ping};

void keyboardKeymap(void*, wl_keyboard*, uint32_t, int fd, uint32_t) {
    // The descriptor belongs to the client once received and would leak if left open. The keymap
    // itself is not needed, as keys are reported by their raw codes.
    close(fd);
}
void keyboardEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {
    say("keyboard enter");
}
void keyboardLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {
    say("keyboard leave");
}
void keyboardKey(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
    say(("key " + std::to_string(key) + " " + std::to_string(state)).c_str());
}
void keyboardModifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void keyboardRepeat(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener keyboardListener = {keyboardKeymap, keyboardEnter,     keyboardLeave,
                                               keyboardKey,    keyboardModifiers, keyboardRepeat};

void pointerEnter(void*, wl_pointer*, uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t) {
    say("pointer enter");
}
void pointerLeave(void*, wl_pointer*, uint32_t, wl_surface*) {
    say("pointer leave");
}
void pointerMotion(void*, wl_pointer*, uint32_t, wl_fixed_t, wl_fixed_t) {
    say("motion");
}
void pointerButton(void*, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
    say(("button " + std::to_string(button) + " " + std::to_string(state)).c_str());
}
void pointerAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
// The seat is bound at version 1: the later events never come.
const wl_pointer_listener pointerListener = {
    pointerEnter, pointerLeave, pointerMotion, pointerButton, pointerAxis,
    nullptr,      nullptr,      nullptr,       nullptr,       nullptr};

wl_keyboard* keyboard = nullptr;
wl_pointer* pointer = nullptr;
// The event carries the full set of capabilities each time, so it is compared with the objects
// held: one is created when its bit appears and destroyed when it goes, and a repeated event
// changes nothing. At version 1 neither object has a release request, so the plain destroy is
// used.
void seatCapabilities(void*, wl_seat*, uint32_t caps) {
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0 && keyboard == nullptr) {
        keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(keyboard, &keyboardListener, nullptr);
    } else if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) == 0 && keyboard != nullptr) {
        wl_keyboard_destroy(keyboard);
        keyboard = nullptr;
    }
    if ((caps & WL_SEAT_CAPABILITY_POINTER) != 0 && pointer == nullptr) {
        pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(pointer, &pointerListener, nullptr);
    } else if ((caps & WL_SEAT_CAPABILITY_POINTER) == 0 && pointer != nullptr) {
        wl_pointer_destroy(pointer);
        pointer = nullptr;
    }
}
void seatName(void*, wl_seat*, const char*) {}
const wl_seat_listener seatListener = {seatCapabilities, seatName};

// The advertised version is not looked at, so the compositor must offer at least the versions
// bound here, 4 for wl_compositor and 1 for the others. Only the first seat is used.
void global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    const auto is = [&](const wl_interface& i) { return std::strcmp(interface, i.name) == 0; };
    if (is(wl_compositor_interface)) {
        compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    } else if (is(wl_shm_interface)) {
        shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (is(wl_seat_interface) && seat == nullptr) {
        seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        wl_seat_add_listener(seat, &seatListener, nullptr);
    } else if (is(xdg_wm_base_interface)) {
        wmBase =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(wmBase, &wmBaseListener, nullptr);
    } else if (is(zwlr_layer_shell_v1_interface)) {
        layerShell = static_cast<zwlr_layer_shell_v1*>(
            wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, 1));
    }
}
void globalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener = {global, globalRemove};

// Any name not listed, "top" included, gives the top layer.
uint32_t layerNamed(const std::string& name) {
    return name == "background" ? ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND
           : name == "bottom"   ? ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM
           : name == "overlay"  ? ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY
                                : ZWLR_LAYER_SHELL_V1_LAYER_TOP;
}

int usage() {
    std::fputs("usage: zephyls_desktop_client window normal|fullscreen RRGGBB\n"
               "       zephyls_desktop_client layer LAYER ANCHOR W H ZONE RRGGBB\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // The argument count includes the program name, so window takes three arguments and layer
    // seven. Both end with the colour, which is why it can be read from the last one.
    const bool window = argc == 4 && std::strcmp(argv[1], "window") == 0;
    const bool layer = argc == 8 && std::strcmp(argv[1], "layer") == 0;
    if (!window && !layer) {
        return usage();
    }
    colour = static_cast<uint32_t>(std::strtoul(argv[argc - 1], nullptr, 16));
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fputs("zephyls_desktop_client: no compositor\n", stderr);
        return 1;
    }
    wl_registry_add_listener(wl_display_get_registry(display), &registryListener, nullptr);
    // The registry sends its current globals before it answers this round trip, so a pointer still
    // null afterwards means the compositor lacks that global.
    wl_display_roundtrip(display);
    if (compositor == nullptr || shm == nullptr || (window && wmBase == nullptr) ||
        (layer && layerShell == nullptr)) {
        std::fputs("zephyls_desktop_client: the compositor lacks a global\n", stderr);
        return 1;
    }
    surface = wl_compositor_create_surface(compositor);
    if (window) {
        xdg_surface* xdg = xdg_wm_base_get_xdg_surface(wmBase, surface);
        xdg_surface_add_listener(xdg, &xdgSurfaceListener, nullptr);
        xdg_toplevel* toplevel = xdg_surface_get_toplevel(xdg);
        xdg_toplevel_add_listener(toplevel, &toplevelListener, nullptr);
        xdg_toplevel_set_app_id(toplevel, (std::string("zephyls-test-") + argv[3]).c_str());
        // Any other word, not just "normal", leaves an ordinary window.
        if (std::strcmp(argv[2], "fullscreen") == 0) {
            xdg_toplevel_set_fullscreen(toplevel, nullptr);
        }
    } else {
        // The null output leaves the choice of screen to the compositor.
        zwlr_layer_surface_v1* ls = zwlr_layer_shell_v1_get_layer_surface(
            layerShell, surface, nullptr, layerNamed(argv[2]), "zephyls-test");
        zwlr_layer_surface_v1_add_listener(ls, &layerListener, nullptr);
        zwlr_layer_surface_v1_set_anchor(ls, static_cast<uint32_t>(std::atoi(argv[3])));
        // Kept in the globals as well as sent, so that configured can fall back on them if the
        // compositor answers 0.
        width = std::atoi(argv[4]);
        height = std::atoi(argv[5]);
        zwlr_layer_surface_v1_set_size(ls, static_cast<uint32_t>(width),
                                       static_cast<uint32_t>(height));
        zwlr_layer_surface_v1_set_exclusive_zone(ls, std::atoi(argv[6]));
    }
    // Commits with no buffer attached: both shells require this first, and a buffer may follow
    // only after the configure it brings. The first draw therefore happens inside the loop below.
    wl_surface_commit(surface);
    // Events until stdin ends.
    pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        // Requests made by the handlers are only queued; unless they are flushed before the poll,
        // both sides could wait for each other.
        wl_display_flush(display);
        if (poll(fds, 2, -1) < 0) {
            continue;
        }
        // A closed pipe may report a hang-up with no data, so both flags lead to the read, which
        // then returns 0 and ends the program.
        if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
            char c;
            // Reading single bytes leaves the rest in the pipe for the next poll, so two lines
            // arriving together still give two "synced" lines.
            if (read(STDIN_FILENO, &c, 1) <= 0) {
                return 0;
            }
            // The compositor answers the round trip after everything it sent before.
            if (c == '\n') {
                // The round trip runs the handlers of every event it receives, so their lines are
                // printed before "synced".
                if (wl_display_roundtrip(display) < 0) {
                    return 1;
                }
                say("synced");
                // Going on to the dispatch with a stale poll result could block there, waiting for
                // events while stdin goes unread.
                continue; // the round trip read what the poll saw
            }
        }
        if ((fds[0].revents & POLLIN) != 0 && wl_display_dispatch(display) < 0) {
            return 1;
        }
    }
}

// The test compositor's seat: wl_seat with a keyboard and a pointer, the keymap sent in a sealed
// memory file (of any contents and any stated size), and focus, keys and pointer events the test
// sends to a layer surface.
#include "tests/wayland/compositor_internal.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>

namespace testsupport {
namespace {

using Server = TestCompositor::Server;

// Offers a seat and delivers keyboard and pointer focus to the clients that bound it. Binding the
// seat sends its capabilities, and asking it for a keyboard or pointer stores the new resource in
// the server's lists; a keyboard also gets the keymap at once. focusKeyboard and focusPointer then
// pick from those lists the resources of the surface's client, sending leave to the old surface
// before enter to the new one. The lists hold plain pointers, so each listed resource has a
// destroy handler that removes it.
Server* serverOf(wl_resource* resource) {
    return static_cast<Server*>(wl_resource_get_user_data(resource));
}

void releaseResource(wl_client*, wl_resource* resource) {
    wl_resource_destroy(resource);
}

const struct wl_keyboard_interface keyboardImplementation = {releaseResource};

// Cursor requests are accepted and ignored; the entry must still exist, because libwayland aborts
// on a request whose handler is null.
void setCursor(wl_client*, wl_resource*, uint32_t, wl_resource*, int32_t, int32_t) {}
const struct wl_pointer_interface pointerImplementation = {setCursor, releaseResource};
const struct wl_touch_interface touchImplementation = {releaseResource};

// The destroy handlers run on release and on client disconnect alike, and need the server as the
// resource's user data.
void seatGone(wl_resource* resource) {
    std::erase(serverOf(resource)->seats, resource);
}

void keyboardGone(wl_resource* resource) {
    std::erase(serverOf(resource)->keyboards, resource);
}
void pointerGone(wl_resource* resource) {
    std::erase(serverOf(resource)->pointers, resource);
}

// Sends nothing by itself: a pointer made while a surface already has the focus gets no enter
// until the next focusPointer call.
void getPointer(wl_client* client, wl_resource* seat, uint32_t id) {
    wl_resource* resource =
        wl_resource_create(client, &wl_pointer_interface, wl_resource_get_version(seat), id);
    if (resource == nullptr) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(resource, &pointerImplementation, serverOf(seat), pointerGone);
    serverOf(seat)->pointers.push_back(resource);
}

void getKeyboard(wl_client* client, wl_resource* seat, uint32_t id) {
    Server* server = serverOf(seat);
    wl_resource* resource =
        wl_resource_create(client, &wl_keyboard_interface, wl_resource_get_version(seat), id);
    if (resource == nullptr) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(resource, &keyboardImplementation, server, keyboardGone);
    server->keyboards.push_back(resource);
    // The keymap goes out before any enter or key event, since the client needs it to interpret
    // key codes.
    server->sendKeymapTo(resource);
    if (wl_resource_get_version(resource) >= WL_KEYBOARD_REPEAT_INFO_SINCE_VERSION) {
        // 25 repeats per second, starting after a key is held for 600 ms.
        wl_keyboard_send_repeat_info(resource, 25, 600);
    }
}

void getTouch(wl_client* client, wl_resource* seat, uint32_t id) {
    wl_resource* resource =
        wl_resource_create(client, &wl_touch_interface, wl_resource_get_version(seat), id);
    if (resource == nullptr) {
        wl_client_post_no_memory(client);
        return;
    }
    // Touch objects are in no list and get no events, so they carry neither user data nor a
    // destroy handler.
    wl_resource_set_implementation(resource, &touchImplementation, nullptr, nullptr);
}

const struct wl_seat_interface seatImplementation = {getPointer, getKeyboard, getTouch,
                                                     releaseResource};

void bindSeat(wl_client* client, void* data, uint32_t version, uint32_t id) {
    auto* server = static_cast<Server*>(data);
    wl_resource* resource = wl_resource_create(client, &wl_seat_interface, version, id);
    if (resource == nullptr) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(resource, &seatImplementation, server, seatGone);
    server->seats.push_back(resource);
    server->sendCapabilities(resource);
    if (version >= WL_SEAT_NAME_SINCE_VERSION) {
        wl_seat_send_name(resource, "seat0");
    }
}

// The resources of a list that belong to the client of a surface.
std::vector<wl_resource*> ofClient(const std::vector<wl_resource*>& all, wl_resource* surface) {
    // An event may only name objects of the client that receives it, so enter and leave must skip
    // the keyboards and pointers of other clients. The surface resource must not be null.
    std::vector<wl_resource*> found;
    for (wl_resource* r : all) {
        if (wl_resource_get_client(r) == wl_resource_get_client(surface)) {
            found.push_back(r);
        }
    }
    return found;
}

} // namespace

std::string TestCompositor::defaultKeymap() {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // Only the layout is fixed; the null fields take the defaults of libxkbcommon.
    const xkb_rule_names names = {nullptr, nullptr, "us", nullptr, nullptr};
    xkb_keymap* map = context != nullptr
                          ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS)
                          : nullptr;
    std::string text;
    if (map != nullptr) {
        char* s = xkb_keymap_get_as_string(map, XKB_KEYMAP_FORMAT_TEXT_V1);
        // Copied before the free below, as the caller owns the string xkbcommon returns. If the
        // context, the keymap or the string can't be made, the result is empty.
        text = s != nullptr ? s : "";
        free(s);
        xkb_keymap_unref(map);
    }
    xkb_context_unref(context);
    return text;
}

void Server::createSeatGlobal() {
    if (options.seatVersion > 0) {
        wl_global_create(display, &wl_seat_interface, static_cast<int>(options.seatVersion), this,
                         bindSeat);
    }
}

void Server::sendKeymapTo(wl_resource* keyboard) {
    // Each keyboard gets a file of its own, and sealing has to be allowed at creation or the seals
    // below would be refused.
    const int fd = memfd_create("keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        return;
    }
    const bool written =
        write(fd, keymap.data(), keymap.size()) == static_cast<ssize_t>(keymap.size());
    // Has to follow the write, since F_SEAL_WRITE blocks later writes. From here on neither side
    // can change the contents or size, and F_SEAL_SEAL fixes the set of seals.
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    if (written) {
        // A nonzero keymapStated replaces the real size, so a test can state one that doesn't
        // match the file. With 0, a keymap of 100 bytes is stated as 101.
        const uint32_t stated =
            keymapStated != 0 ? keymapStated : static_cast<uint32_t>(keymap.size() + 1);
        // libwayland duplicates the descriptor when it queues the event, so the local one can be
        // closed straight after. A short or failed write sends no keymap at all.
        wl_keyboard_send_keymap(keyboard, keymapFormat, fd, stated);
    }
    ::close(fd);
}

// Null only takes the focus away. Focusing the surface that already has it still sends a leave and
// a fresh enter. The old surface's resource must still be alive here, as leave names it.
void Server::focusKeyboard(CompositorSurface* surface) {
    if (keyboardFocus != nullptr) {
        const uint32_t serial = wl_display_next_serial(display);
        for (wl_resource* k : ofClient(keyboards, keyboardFocus->resource)) {
            wl_keyboard_send_leave(k, serial, keyboardFocus->resource);
        }
    }
    keyboardFocus = surface;
    if (surface == nullptr) {
        return;
    }
    // The array stays empty: no key counts as held when the focus arrives.
    wl_array keys;
    wl_array_init(&keys);
    const uint32_t serial = wl_display_next_serial(display);
    for (wl_resource* k : ofClient(keyboards, surface->resource)) {
        wl_keyboard_send_enter(k, serial, surface->resource, &keys);
        // The protocol wants the modifiers after enter; all zero means none pressed or locked, and
        // the first layout group.
        wl_keyboard_send_modifiers(k, serial, 0, 0, 0, 0);
    }
    wl_array_release(&keys);
}

void Server::focusPointer(CompositorSurface* surface, double x, double y) {
    if (pointerFocus != nullptr) {
        const uint32_t serial = wl_display_next_serial(display);
        for (wl_resource* p : ofClient(pointers, pointerFocus->resource)) {
            wl_pointer_send_leave(p, serial, pointerFocus->resource);
            // From version 5 on, pointer events are grouped and the client waits for a frame to
            // handle them; older pointers don't know the event.
            if (wl_resource_get_version(p) >= WL_POINTER_FRAME_SINCE_VERSION) {
                wl_pointer_send_frame(p);
            }
        }
    }
    pointerFocus = surface;
    if (surface == nullptr) {
        return;
    }
    const uint32_t serial = wl_display_next_serial(display);
    for (wl_resource* p : ofClient(pointers, surface->resource)) {
        // x and y are relative to the surface and go out as 24.8 fixed point, so 10.5 is sent as
        // 2688.
        wl_pointer_send_enter(p, serial, surface->resource, wl_fixed_from_double(x),
                              wl_fixed_from_double(y));
        if (wl_resource_get_version(p) >= WL_POINTER_FRAME_SINCE_VERSION) {
            wl_pointer_send_frame(p);
        }
    }
}

void Server::sendCapabilities(wl_resource* seat) {
    // Built from the options on each call, so calling it again after they change tells the client
    // that a device came or went. With both off it sends 0, a seat without devices.
    uint32_t caps = 0;
    caps |= options.keyboard ? WL_SEAT_CAPABILITY_KEYBOARD : 0;
    caps |= options.pointer ? WL_SEAT_CAPABILITY_POINTER : 0;
    wl_seat_send_capabilities(seat, caps);
}

} // namespace testsupport

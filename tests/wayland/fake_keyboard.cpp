// A keyboard for tests on KWin, which has no virtual-keyboard protocol: KWin's fake input
// (org_kde_kwin_fake_input), driven by lines on stdin.
//   key CODE      presses and releases the key of this evdev code (57 is the space bar)
// It prints "ready" once KWin has taken the request to use fake input and "ok" after each line,
// once KWin has handled it. It stays connected until stdin closes, so that the device it makes
// is there before the client under test starts and never goes while it runs.
#include <fake-input-client.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

namespace {

org_kde_kwin_fake_input* fakeInput = nullptr;

void global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    // keyboard_key came with version 4.
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
        fakeInput = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
    }
}

void globalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {global, globalRemove};

// WL_KEYBOARD_KEY_STATE_* values, which the request takes.
constexpr uint32_t released = 0;
constexpr uint32_t pressed = 1;

} // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fputs("zephyls_fake_keyboard: no compositor\n", stderr);
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    wl_display_roundtrip(display);
    if (fakeInput == nullptr) {
        std::fputs("zephyls_fake_keyboard: the compositor has no fake input (version 4)\n", stderr);
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fakeInput, "zephyls tests", "keys for the saver");
    if (wl_display_roundtrip(display) < 0) {
        std::fputs("zephyls_fake_keyboard: the compositor refused fake input\n", stderr);
        return 1;
    }
    std::cout << "ready" << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream words(line);
        std::string command;
        uint32_t code = 0;
        if (!(words >> command >> code) || command != "key") {
            std::fprintf(stderr, "zephyls_fake_keyboard: cannot read \"%s\"\n", line.c_str());
            return 2;
        }
        org_kde_kwin_fake_input_keyboard_key(fakeInput, code, pressed);
        org_kde_kwin_fake_input_keyboard_key(fakeInput, code, released);
        if (wl_display_roundtrip(display) < 0) {
            std::fputs("zephyls_fake_keyboard: the compositor went away\n", stderr);
            return 1;
        }
        std::cout << "ok" << std::endl;
    }
    wl_display_disconnect(display);
    return 0;
}

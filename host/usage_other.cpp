// Platforms with a terminal: one line on standard error names the fault and the switches.
#include "host/usage.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr const char* usage = "usage: zephyls [/s | /p <window id> | /c[:<window id>]]";

// The text as the user typed it, with a character that would not show (a tab, a byte of a
// broken code) written as \xNN.
std::string shown(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 32 || c >= 127 || c == '"' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Without a display the layer has already said so in a line of its own, and a window the user
// named cannot be looked for: the screen is then empty.
bool displayOpen() {
    HDC screen = GetDC(nullptr);
    RECT box = {};
    GetClipBox(screen, &box);
    ReleaseDC(nullptr, screen);
    return box.right > box.left && box.bottom > box.top;
}

} // namespace

void reportUnknownSwitch(const char* text) {
    std::fprintf(stderr,
                 "zephyls: unknown switch \"%s\" (the XScreenSaver hack, which takes -root and "
                 "the other hack options, is another program of the same name); %s\n",
                 shown(text).c_str(), usage);
}

void reportNoPreviewWindow(HWND window) {
    if (window == nullptr) {
        std::fprintf(stderr, "zephyls: /p needs the decimal id of an X window to draw in; %s\n",
                     usage);
    } else if (displayOpen()) {
        const auto id = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window));
        std::fprintf(stderr, "zephyls: /p %lu: the display has no window %lu; %s\n", id, id, usage);
    }
}

void reportNoPasswordChange() {
    std::fprintf(stderr,
                 "zephyls: /a changes the screen-saver password of Windows 9x, which this system "
                 "does not have; %s\n",
                 usage);
}

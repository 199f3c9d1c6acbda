// A plain X client standing in for another process's window, such as the display settings'
// preview: it maps a 320x240 window named "foreign preview parent", prints its id in decimal, then
// obeys lines on stdin, answering each with "ok": "resize W H", "unmap", "map", "destroy" (the
// window goes away; the program stays until stdin closes) and "quit".
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "foreign_window: no display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 40, 40, 320, 240, 0,
                                        BlackPixel(display, screen), BlackPixel(display, screen));
    XStoreName(display, window, "foreign preview parent");
    XMapRaised(display, window);
    XSync(display, False);
    std::printf("%lu\n", window);
    std::fflush(stdout);

    char line[128];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        unsigned width = 0;
        unsigned height = 0;
        if (std::strncmp(line, "quit", 4) == 0) {
            break;
        }
        if (std::strncmp(line, "destroy", 7) == 0 && window != 0) {
            XDestroyWindow(display, window);
            window = 0;
        } else if (std::strncmp(line, "unmap", 5) == 0 && window != 0) {
            XUnmapWindow(display, window);
        } else if (std::strncmp(line, "map", 3) == 0 && window != 0) {
            XMapRaised(display, window);
        } else if (std::sscanf(line, "resize %u %u", &width, &height) == 2 && window != 0) {
            XResizeWindow(display, window, width, height);
        }
        XSync(display, False);
        std::printf("ok\n");
        std::fflush(stdout);
    }
    XCloseDisplay(display);
    return 0;
}

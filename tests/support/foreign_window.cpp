// A plain X client standing in for another process's window, such as the display settings'
// preview: it maps a 320x240 window named "foreign preview parent", prints its id in decimal, then
// obeys lines on stdin, answering each with "ok": "resize W H", "move X Y", "unmap", "map",
// "destroy" (the window goes away; the program stays until stdin closes) and "quit". With the
// argument "nested" the window is the child of a top-level window of its own, as a preview sits in
// a settings window, and "unmap-top" and "map-top" hide and show that one.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "foreign_window: no display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const bool nested = argc > 1 && std::strcmp(argv[1], "nested") == 0;
    Window top = 0;
    if (nested) {
        top = XCreateSimpleWindow(display, RootWindow(display, screen), 40, 40, 400, 300, 0,
                                  BlackPixel(display, screen), BlackPixel(display, screen));
        XStoreName(display, top, "foreign settings window");
    }
    Window window = XCreateSimpleWindow(display, nested ? top : RootWindow(display, screen),
                                        nested ? 0 : 40, nested ? 0 : 40, 320, 240, 0,
                                        BlackPixel(display, screen), BlackPixel(display, screen));
    XStoreName(display, window, "foreign preview parent");
    XMapRaised(display, window);
    if (nested) {
        XMapRaised(display, top);
    }
    XSync(display, False);
    std::printf("%lu\n", window);
    std::fflush(stdout);

    char line[128];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        unsigned width = 0;
        unsigned height = 0;
        int x = 0;
        int y = 0;
        if (std::strncmp(line, "quit", 4) == 0) {
            break;
        }
        if (std::strncmp(line, "destroy", 7) == 0 && window != 0) {
            XDestroyWindow(display, window);
            window = 0;
        } else if (std::strncmp(line, "unmap-top", 9) == 0 && top != 0) {
            XUnmapWindow(display, top);
        } else if (std::strncmp(line, "map-top", 7) == 0 && top != 0) {
            XMapRaised(display, top);
        } else if (std::strncmp(line, "unmap", 5) == 0 && window != 0) {
            XUnmapWindow(display, window);
        } else if (std::strncmp(line, "map", 3) == 0 && window != 0) {
            XMapRaised(display, window);
        } else if (std::sscanf(line, "resize %u %u", &width, &height) == 2 && window != 0) {
            XResizeWindow(display, window, width, height);
        } else if (std::sscanf(line, "move %d %d", &x, &y) == 2 && window != 0) {
            XMoveWindow(display, window, x, y);
        }
        XSync(display, False);
        std::printf("ok\n");
        std::fflush(stdout);
    }
    XCloseDisplay(display);
    return 0;
}

// A plain X client standing in for another process's window, such as the display settings'
// preview: it prints its window id, then obeys "resize W H", "destroy" and "quit" on stdin.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

int main() {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        return 1;
    }
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 320, 240, 0, 0, 0);
    XMapWindow(d, w);
    XSync(d, False);
    std::printf("window %lu\n", w);
    std::fflush(stdout);
    char line[128];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        unsigned width = 0;
        unsigned height = 0;
        if (std::sscanf(line, "resize %u %u", &width, &height) == 2) {
            XResizeWindow(d, w, width, height);
        } else if (std::strncmp(line, "destroy", 7) == 0) {
            XDestroyWindow(d, w);
        } else if (std::strncmp(line, "quit", 4) == 0) {
            break;
        }
        XSync(d, False);
        std::printf("done\n");
        std::fflush(stdout);
    }
    XCloseDisplay(d);
    return 0;
}

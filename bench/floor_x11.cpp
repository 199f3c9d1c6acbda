// The least an X11 program does to show the saver's first frame: one override-redirect window over
// the screen, a GL context of the same kind as the saver's (desktop GL on EGL's surfaceless
// platform, drawing into a framebuffer object), the same scene set up and drawn once, read back
// and put into the window through a shared segment. Then it waits: for a key press, on which it
// exits at once, or for SIGTERM, which ends it as cleanly. It has no message loop, no settings
// file, no fonts and no dialog library. startup_bench times it beside the saver.
#include "platform/egl/gl_context.h"
#include "render/frame.h"
#include "render/scene_setup.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <GL/gl.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr GLenum bgra = 0x80E1;        // GL_BGRA
constexpr GLenum uint8888Rev = 0x8367; // GL_UNSIGNED_INT_8_8_8_8_REV
constexpr long inputMask = KeyPressMask | ExposureMask;

// An image of the window's size in a shared segment; nullptr when the server cannot attach one.
XImage* sharedImage(Display* d, Visual* visual, int depth, int width, int height,
                    XShmSegmentInfo* shm) {
    if (!XShmQueryExtension(d)) {
        return nullptr;
    }
    XImage* image = XShmCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, shm,
                                    static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (image == nullptr) {
        return nullptr;
    }
    shm->shmid =
        shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
    shm->shmaddr = image->data = static_cast<char*>(shmat(shm->shmid, nullptr, 0));
    shm->readOnly = False;
    XShmAttach(d, shm);
    shmctl(shm->shmid, IPC_RMID, nullptr);
    return image;
}

} // namespace

int main() {
    std::signal(SIGTERM, [](int) { std::_Exit(0); });
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        std::fputs("floor_x11: cannot open the display\n", stderr);
        return 1;
    }
    const int screen = DefaultScreen(d);
    const int width = DisplayWidth(d, screen);
    const int height = DisplayHeight(d, screen);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(d, screen);
    attributes.event_mask = inputMask;
    const Window window =
        XCreateWindow(d, RootWindow(d, screen), 0, 0, static_cast<unsigned>(width),
                      static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XMapRaised(d, window);
    XSetInputFocus(d, window, RevertToParent, CurrentTime);
    XFlush(d);

    egl::Context* gl = egl::Context::create(egl::surfacelessGl());
    if (gl == nullptr || !gl->drawIntoFramebuffer(EGL_NO_SURFACE, width, height)) {
        std::fputs("floor_x11: no GL context\n", stderr);
        return 1;
    }
    setupScene();
    resizeView(width, height);
    drawFrame();

    XShmSegmentInfo shm{};
    Visual* visual = DefaultVisual(d, screen);
    const int depth = DefaultDepth(d, screen);
    XImage* image = sharedImage(d, visual, depth, width, height, &shm);
    const GC gc = XCreateGC(d, window, 0, nullptr);
    if (image != nullptr) {
        gl->readTopDown(width, height, bgra, uint8888Rev, image->data, image->bytes_per_line);
        XShmPutImage(d, window, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width),
                     static_cast<unsigned>(height), False);
    } else {
        image = XCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                             static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
        image->data = static_cast<char*>(
            std::malloc(static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(height)));
        gl->readTopDown(width, height, bgra, uint8888Rev, image->data, image->bytes_per_line);
        XPutImage(d, window, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
    }
    XFlush(d);

    // A key press ends it at once, as it ends the saver.
    for (;;) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type == KeyPress) {
            std::_Exit(0);
        }
    }
}

/* Preloaded beside first_swap_probe by startup_bench --timeline: appends to the file that
 * ZEPHYLS_TIMELINE_FILE names one line "<ms> <event>" for each first time the program reaches a
 * step of its start, in milliseconds since ZEPHYLS_TIMELINE_ZERO (the spawner's monotonic clock
 * when it spawned the program): the dynamic loader done (this probe's constructor), the display
 * connected, EGL initialised, the first GL contexts made, the starfield's list begun, the first
 * frame drawn, then read out, put or swapped, and the process's end (its destructor). */
#define _GNU_SOURCE
#include <EGL/egl.h>
#include <GL/gl.h>
#include <X11/Xlib.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

struct wl_display;

static double zeroMs = -1.0;
static int out = -1;

static double sinceZero(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6 - zeroMs;
}

static void note(const char* event) {
    if (out < 0) {
        return;
    }
    char line[96];
    const int n = snprintf(line, sizeof line, "%.3f %s\n", sinceZero(), event);
    if (n > 0 && write(out, line, (size_t)n) < 0) {
        out = -1;
    }
}

/* Each event once: the first time only. */
#define ONCE(event)                                                                                \
    do {                                                                                           \
        static int done = 0;                                                                       \
        if (!done) {                                                                               \
            done = 1;                                                                              \
            note(event);                                                                           \
        }                                                                                          \
    } while (0)

#define NEXT(type, name) ((type)dlsym(RTLD_NEXT, name))

__attribute__((constructor)) static void started(void) {
    const char* zero = getenv("ZEPHYLS_TIMELINE_ZERO");
    const char* path = getenv("ZEPHYLS_TIMELINE_FILE");
    if (zero == NULL || path == NULL) {
        return;
    }
    zeroMs = atof(zero);
    out = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    note("libraries loaded");
}

__attribute__((destructor)) static void ended(void) {
    note("exit");
}

struct wl_display* wl_display_connect(const char* name) {
    struct wl_display* d = NEXT(struct wl_display* (*)(const char*), "wl_display_connect")(name);
    ONCE("display connected");
    return d;
}

Display* XOpenDisplay(const char* name) {
    Display* d = NEXT(Display * (*)(const char*), "XOpenDisplay")(name);
    ONCE("display connected");
    return d;
}

EGLBoolean eglInitialize(EGLDisplay display, EGLint* major, EGLint* minor) {
    const EGLBoolean ok = NEXT(EGLBoolean(*)(EGLDisplay, EGLint*, EGLint*), "eglInitialize")(
        display, major, minor);
    ONCE("EGL initialised");
    return ok;
}

EGLContext eglCreateContext(EGLDisplay display, EGLConfig config, EGLContext share,
                            const EGLint* attributes) {
    const EGLContext c =
        NEXT(EGLContext(*)(EGLDisplay, EGLConfig, EGLContext, const EGLint*), "eglCreateContext")(
            display, config, share, attributes);
    static int contexts = 0;
    if (++contexts <= 2) {
        note(contexts == 1 ? "first GL context" : "second GL context");
    }
    return c;
}

EGLBoolean eglSwapBuffers(EGLDisplay display, EGLSurface surface) {
    const EGLBoolean ok =
        NEXT(EGLBoolean(*)(EGLDisplay, EGLSurface), "eglSwapBuffers")(display, surface);
    ONCE("first swap");
    return ok;
}

/* The shared-memory put of the X11 backend and of floor_x11. */
Bool XShmPutImage(Display* display, Drawable drawable, GC gc, XImage* image, int srcX, int srcY,
                  int dstX, int dstY, unsigned width, unsigned height, Bool sendEvent);

Bool XShmPutImage(Display* display, Drawable drawable, GC gc, XImage* image, int srcX, int srcY,
                  int dstX, int dstY, unsigned width, unsigned height, Bool sendEvent) {
    const Bool put = NEXT(Bool(*)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned,
                                  unsigned, Bool),
                          "XShmPutImage")(display, drawable, gc, image, srcX, srcY, dstX, dstY,
                                          width, height, sendEvent);
    if (width > 1 && height > 1) {
        ONCE("first frame put");
    }
    return put;
}

/* The scene's set-up compiles the starfield into a list; each frame calls it. */
void glNewList(GLuint list, GLenum mode) {
    ONCE("starfield list begun");
    NEXT(void (*)(GLuint, GLenum), "glNewList")(list, mode);
}

static int drawn = 0;

void glCallList(GLuint list) {
    ONCE("first frame drawn");
    drawn = 1;
    NEXT(void (*)(GLuint), "glCallList")(list);
}

/* A frame read out of GL to be shown: into the X11 put's buffer, or into a Wayland surface's
 * shared memory, which is committed at once. */
void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                  void* pixels) {
    NEXT(void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*), "glReadPixels")(
        x, y, width, height, format, type, pixels);
    if (drawn) {
        ONCE("first frame read out");
    }
}

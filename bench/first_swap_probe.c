/* Preloaded into the programs the benchmarks run: after every frame shown it rewrites the file
 * that ZEPHYLS_PROBE_FILE names with "<first frame ms> <frames so far>", times on the monotonic
 * clock. The first frame is the moment every one of ZEPHYLS_PROBE_OUTPUTS (default 1) windows or
 * surfaces has shown one.
 *
 * A frame shown is, on X11, an image put (tests/support/frame_put_hook.h) that covers the whole
 * drawable it goes to, in colour: not the 1x1 bitmap of a blank cursor, nor a part of a window.
 * On Wayland it is, once the scene's starfield list has been drawn (glCallList), so that a surface
 * painted black before the scene does not count: an eglSwapBuffers (one surface), or a glReadPixels
 * of a program connected to a Wayland display, which reads a frame's part into a surface's
 * shared-memory buffer that it commits at once (one part for each output). */
#define _GNU_SOURCE
#include "tests/support/frame_put_hook.h"

#include <EGL/egl.h>
#include <GL/gl.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

enum { maxTargets = 16 };

static long frames = 0;
static double firstMs = -1.0;
static int out = -1;
static int sceneDrawn = 0;
/* The windows or surfaces that have shown a frame, until every one of them has. */
static const void* shown[maxTargets];
static int shownCount = 0;

static double nowMs(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

static int wantedTargets(void) {
    const char* text = getenv("ZEPHYLS_PROBE_OUTPUTS");
    const int n = text != NULL ? atoi(text) : 1;
    return n < 1 ? 1 : n > maxTargets ? maxTargets : n;
}

static void frameShown(const void* target, double atMs) {
    ++frames;
    if (firstMs < 0) {
        int known = 0;
        for (int i = 0; i < shownCount; ++i) {
            known |= shown[i] == target;
        }
        if (!known && shownCount < maxTargets) {
            shown[shownCount++] = target;
        }
        if (shownCount < wantedTargets()) {
            return;
        }
        firstMs = atMs;
        const char* path = getenv("ZEPHYLS_PROBE_FILE");
        out = path != NULL ? open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
    }
    if (out >= 0) {
        char line[64];
        const int n = snprintf(line, sizeof line, "%.3f %20ld\n", firstMs, frames);
        if (n > 0 && pwrite(out, line, (size_t)n, 0) < 0) {
            out = -1;
        }
    }
}

/* The last drawable whose size was asked, so that a window's frames ask once. */
static Drawable sizedDrawable = 0;
static unsigned sizedWidth = 0;
static unsigned sizedHeight = 0;

static int coversDrawable(Display* display, Drawable drawable, const XImage* image, unsigned width,
                          unsigned height) {
    if (image == NULL || image->depth <= 1) {
        return 0;
    }
    if (drawable != sizedDrawable) {
        /* Looked up, not linked: a program without Xlib never puts an image. */
        static Status (*getGeometry)(Display*, Drawable, Window*, int*, int*, unsigned*, unsigned*,
                                     unsigned*, unsigned*) = NULL;
        if (getGeometry == NULL) {
            *(void**)(&getGeometry) = dlsym(RTLD_DEFAULT, "XGetGeometry");
        }
        Window root;
        int x, y;
        unsigned border, depth;
        if (getGeometry == NULL || !getGeometry(display, drawable, &root, &x, &y, &sizedWidth,
                                                &sizedHeight, &border, &depth)) {
            return 0;
        }
        sizedDrawable = drawable;
    }
    return width == sizedWidth && height == sizedHeight;
}

static void beforeFramePut(void) {}

static void afterFramePut(Display* display, Drawable drawable, const XImage* image, unsigned width,
                          unsigned height) {
    const double at = nowMs();
    if (coversDrawable(display, drawable, image, width, height)) {
        frameShown((const void*)drawable, at);
    }
}

void glCallList(GLuint list) {
    static void (*next)(GLuint) = NULL;
    if (next == NULL) {
        *(void**)(&next) = dlsym(RTLD_NEXT, "glCallList");
    }
    sceneDrawn = 1;
    if (next != NULL) {
        next(list);
    }
}

struct wl_display;
static int onWayland = 0;
static long partsRead = 0;

struct wl_display* wl_display_connect(const char* name) {
    static struct wl_display* (*next)(const char*) = NULL;
    if (next == NULL) {
        *(void**)(&next) = dlsym(RTLD_NEXT, "wl_display_connect");
    }
    struct wl_display* d = next != NULL ? next(name) : NULL;
    onWayland = d != NULL;
    return d;
}

void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                  void* pixels) {
    static void (*next)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*) = NULL;
    if (next == NULL) {
        *(void**)(&next) = dlsym(RTLD_NEXT, "glReadPixels");
    }
    if (next != NULL) {
        next(x, y, width, height, format, type, pixels);
    }
    if (onWayland && sceneDrawn) {
        /* Each read is a part of its own until every output has shown one. */
        frameShown((const void*)++partsRead, nowMs());
    }
}

EGLBoolean eglSwapBuffers(EGLDisplay display, EGLSurface surface) {
    static EGLBoolean (*next)(EGLDisplay, EGLSurface) = NULL;
    if (next == NULL) {
        *(void**)(&next) = dlsym(RTLD_NEXT, "eglSwapBuffers");
    }
    const EGLBoolean swapped = next != NULL ? next(display, surface) : EGL_FALSE;
    if (swapped && sceneDrawn) {
        frameShown(surface, nowMs());
    }
    return swapped;
}

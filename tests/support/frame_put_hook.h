/* For the probes that tests and benchmarks preload into the saver: one frame shown is one image
 * put into a window (XShmPutImage, or XPutImage where the server cannot attach a shared segment),
 * whoever puts it: the X11 backend's swap, or the GL library's own in the GLX reference. A probe
 * that includes this defines beforeFramePut() and afterFramePut(), which run around every put;
 * the latter is told where the image went and how much of it. */
#ifndef ZEPHYLS_FRAME_PUT_HOOK_H
#define ZEPHYLS_FRAME_PUT_HOOK_H

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <dlfcn.h>

static void beforeFramePut(void);
static void afterFramePut(Display* display, Drawable drawable, const XImage* image, unsigned width,
                          unsigned height);

Bool XShmPutImage(Display* display, Drawable drawable, GC gc, XImage* image, int srcX, int srcY,
                  int dstX, int dstY, unsigned width, unsigned height, Bool sendEvent) {
    static Bool (*next)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned, unsigned,
                        Bool) = NULL;
    if (next == NULL) {
        *(void**)(&next) = dlsym(RTLD_NEXT, "XShmPutImage");
    }
    beforeFramePut();
    const Bool put = next != NULL ? next(display, drawable, gc, image, srcX, srcY, dstX, dstY,
                                         width, height, sendEvent)
                                  : False;
    afterFramePut(display, drawable, image, width, height);
    return put;
}

int XPutImage(Display* display, Drawable drawable, GC gc, XImage* image, int srcX, int srcY,
              int dstX, int dstY, unsigned width, unsigned height) {
    static int (*next)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned, unsigned) =
        NULL;
    if (next == NULL) {
        *(void**)(&next) = dlsym(RTLD_NEXT, "XPutImage");
    }
    beforeFramePut();
    const int put = next != NULL
                        ? next(display, drawable, gc, image, srcX, srcY, dstX, dstY, width, height)
                        : 0;
    afterFramePut(display, drawable, image, width, height);
    return put;
}

#endif

/*
 * Opens one surfaceless EGL display for the process and makes desktop GL contexts and pbuffers
 * from it. Whichever function is called first runs setup(), and its result, good or failed, is
 * kept from then on. A display of EGL_NO_DISPLAY is the sign of failure, which createContext() and
 * createPbuffer() test before they ask EGL for anything.
 */
#include "platform/egl/egl_surfaceless.h"

#include <EGL/eglext.h>

namespace egl {
namespace {

struct Setup {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
};

const Setup& setup() {
    // The initialiser of a local static runs once, even when several threads make the first call
    // together; a failure is kept too and not retried.
    static const Setup s = [] {
        Setup r;
        EGLDisplay d =
            eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (d == EGL_NO_DISPLAY || eglInitialize(d, nullptr, nullptr) != EGL_TRUE) {
            return r;
        }
        // EGL takes the sizes as minimums, and only its first match is asked for.
        const EGLint attributes[] = {EGL_SURFACE_TYPE,
                                     EGL_PBUFFER_BIT,
                                     EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_BIT,
                                     EGL_RED_SIZE,
                                     8,
                                     EGL_GREEN_SIZE,
                                     8,
                                     EGL_BLUE_SIZE,
                                     8,
                                     EGL_ALPHA_SIZE,
                                     8,
                                     EGL_DEPTH_SIZE,
                                     24,
                                     EGL_STENCIL_SIZE,
                                     8,
                                     EGL_NONE};
        EGLint found = 0;
        if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE ||
            eglChooseConfig(d, attributes, &r.config, 1, &found) != EGL_TRUE || found < 1) {
            r.config = nullptr;
            return r;
        }
        // Set last, so that a display other than EGL_NO_DISPLAY means that a config was found as
        // well.
        r.display = d;
        return r;
    }();
    return s;
}

} // namespace

EGLDisplay display() {
    return setup().display;
}

EGLConfig config() {
    return setup().config;
}

EGLContext createContext() {
    if (display() == EGL_NO_DISPLAY) {
        return EGL_NO_CONTEXT;
    }
    // The bound API belongs to the calling thread, which need not be the one that opened the
    // display.
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
        return EGL_NO_CONTEXT;
    }
    const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    return eglCreateContext(display(), config(), EGL_NO_CONTEXT, attributes);
}

EGLSurface createPbuffer(int width, int height) {
    if (display() == EGL_NO_DISPLAY) {
        return EGL_NO_SURFACE;
    }
    const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    // The same config as the contexts', so that eglMakeCurrent can pair the two.
    return eglCreatePbufferSurface(display(), config(), size);
}

} // namespace egl

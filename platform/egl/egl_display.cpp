#include "platform/egl/egl_display.h"

#include "platform/egl/gl_context.h"
#include "platform/notice/notice.h"

#include <EGL/eglext.h>
#include <GL/gl.h>

#include <algorithm>
#include <tuple>
#include <vector>

namespace egl {
namespace {

// How far a field misses the request: first any shortfall, then any excess.
std::pair<int, int> miss(int wanted, int have) {
    return {std::max(0, wanted - have), std::max(0, have - wanted)};
}

std::string text(const char* s) {
    return s != nullptr ? s : "";
}

} // namespace

Bits configBits(EGLDisplay display, EGLConfig config) {
    auto value = [&](EGLint attribute) {
        EGLint v = 0;
        eglGetConfigAttrib(display, config, attribute, &v);
        return static_cast<int>(v);
    };
    return {value(EGL_RED_SIZE),   value(EGL_GREEN_SIZE), value(EGL_BLUE_SIZE),
            value(EGL_ALPHA_SIZE), value(EGL_DEPTH_SIZE), value(EGL_STENCIL_SIZE)};
}

EGLConfig chooseConfig(EGLDisplay display, EGLint surfaceType, const Request& request) {
    const EGLint attributes[] = {EGL_SURFACE_TYPE, surfaceType,           EGL_RENDERABLE_TYPE,
                                 EGL_OPENGL_BIT,   EGL_COLOR_BUFFER_TYPE, EGL_RGB_BUFFER,
                                 EGL_NONE};
    EGLint count = 0;
    if (eglChooseConfig(display, attributes, nullptr, 0, &count) != EGL_TRUE || count < 1) {
        return nullptr;
    }
    std::vector<EGLConfig> configs(static_cast<size_t>(count));
    if (eglChooseConfig(display, attributes, configs.data(), count, &count) != EGL_TRUE) {
        return nullptr;
    }
    configs.resize(static_cast<size_t>(std::max(count, 0)));
    EGLConfig best = nullptr;
    auto bestRank = std::make_tuple(miss(0, 0), miss(0, 0), miss(0, 0), miss(0, 0));
    for (EGLConfig c : configs) {
        const Bits b = configBits(display, c);
        // Red, green and blue of 8 bits each: a channel of more is as far off as one of fewer.
        const int colour = std::abs(b.red - 8) + std::abs(b.green - 8) + std::abs(b.blue - 8);
        const auto rank =
            std::make_tuple(std::make_pair(colour, 0), miss(request.alpha, b.alpha),
                            miss(request.depth, b.depth), miss(request.stencil, b.stencil));
        if (best == nullptr || rank < bestRank) {
            best = c;
            bestRank = rank;
        }
    }
    return best;
}

namespace {

// Why the surfaceless display could not be had, for the line that says there is no GL.
const char* surfacelessProblem = nullptr;

} // namespace

EGLDisplay surfacelessDisplay() {
    static const EGLDisplay d = [] {
        EGLDisplay display =
            eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display == EGL_NO_DISPLAY) {
            surfacelessProblem = "EGL has no vendor with the surfaceless platform: Mesa's EGL "
                                 "(on Debian, libegl-mesa0) is not installed or does not load";
            return EGL_NO_DISPLAY;
        }
        if (eglInitialize(display, nullptr, nullptr) != EGL_TRUE) {
            surfacelessProblem = "Mesa's EGL finds no GL driver to load (on Debian, "
                                 "libgl1-mesa-dri is not installed or does not load)";
            return EGL_NO_DISPLAY;
        }
        return display;
    }();
    return d;
}

EGLContext createContext(EGLDisplay display, EGLConfig config) {
    if (display == EGL_NO_DISPLAY || config == nullptr) {
        return EGL_NO_CONTEXT;
    }
    // The bound API belongs to the calling thread, which need not be the one that opened the
    // display.
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
        return EGL_NO_CONTEXT;
    }
    const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    return eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
}

bool openGl(Gl* out, EGLDisplay display, EGLint surfaceType, const Request& request) {
    Gl& gl = *out;
    // Opened again (with another request): the earlier probe's context goes with the rest.
    delete gl.spare;
    gl = Gl{};
    if (display == EGL_NO_DISPLAY) {
        return false;
    }
    gl.display = display;
    gl.config = chooseConfig(display, surfaceType, request);
    if (gl.config == nullptr) {
        return false;
    }
    // NOTE: the bits are read from a framebuffer bound to a context, not from the config: what
    // a pixel format reports must be what GL draws into, and a driver may store a format other
    // than the one asked for.
    Context* probe = Context::create(gl);
    if (probe == nullptr || !probe->drawIntoFramebuffer(EGL_NO_SURFACE, 1, 1)) {
        delete probe;
        gl.config = nullptr;
        return false;
    }
    gl.bits = Context::boundBits();
    gl.vendor = text(eglQueryString(display, EGL_VENDOR));
    gl.renderer = text(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    gl.version = text(reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    Context::release(display);
    probe->forgetBinding();
    gl.spare = probe;
    return true;
}

void tellChoice(const char* backend, const Gl& gl, const char* present) {
    static bool told = false;
    if (told || !notice::debugging()) {
        return;
    }
    told = true;
    const Bits& b = gl.bits;
    notice::say("GL on %s: EGL vendor %s, renderer %s, version %s; config red %d, green %d, "
                "blue %d, alpha %d, depth %d, stencil %d; present: %s",
                backend, gl.vendor.c_str(), gl.renderer.c_str(), gl.version.c_str(), b.red, b.green,
                b.blue, b.alpha, b.depth, b.stencil, present);
}

Gl& surfacelessGl() {
    static Gl gl;
    static const bool opened = [] {
        const EGLDisplay display = surfacelessDisplay();
        const bool ok = openGl(&gl, display, EGL_PBUFFER_BIT, {8, 24, 0});
        if (!ok) {
            notice::say("no GL, so no picture: %s",
                        display == EGL_NO_DISPLAY
                            ? surfacelessProblem
                            : "the GL driver makes no desktop GL context of 8-bit colour");
        }
        return ok;
    }();
    static_cast<void>(opened);
    return gl;
}

} // namespace egl

// The EGL side of every backend's GL: a display (Mesa's surfaceless platform, or a display
// server's), the one config chooser, and what the framebuffers drawn into really have. Program
// code never includes this.
#pragma once

#include <EGL/egl.h>

#include <string>

namespace egl {

class Context;

// The bits of a buffer GL draws into, per channel and per ancillary buffer.
struct Bits {
    int red = 0;
    int green = 0;
    int blue = 0;
    int alpha = 0;
    int depth = 0;
    int stencil = 0;
    bool operator==(const Bits&) const = default;
};

// What a backend asks for: red, green and blue of 8 bits each, and the alpha, depth and stencil
// bits given. The chooser takes the closest config there is.
struct Request {
    int alpha = 0;
    int depth = 24;
    int stencil = 0;
};

// The bits of an EGL config.
Bits configBits(EGLDisplay display, EGLConfig config);

// Of the configs that render desktop GL on surfaces of `surfaceType` (EGL_WINDOW_BIT,
// EGL_PBUFFER_BIT), the closest to the request: per field in the order colour, alpha, depth,
// stencil, the least shortfall first and then the least excess. nullptr when there is none.
EGLConfig chooseConfig(EGLDisplay display, EGLint surfaceType, const Request& request);

// The process's display on Mesa's surfaceless platform, opened at the first call and never
// terminated: drivers are not safe to tear down while other code may still hold their symbols.
// EGL_NO_DISPLAY when EGL or the platform is missing.
EGLDisplay surfacelessDisplay();

// A desktop GL compatibility context (glBegin, display lists and feedback work) of the config,
// sharing no objects; EGL_NO_CONTEXT when unavailable.
EGLContext createContext(EGLDisplay display, EGLConfig config);

// One display's GL for a backend: the config chosen for its request, and the bits of the
// framebuffers its contexts draw into, read back from one that was bound (see Context).
struct Gl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    Bits bits;
    // For the debug line: the EGL vendor, the GL renderer and version.
    std::string vendor;
    std::string renderer;
    std::string version;
    // The context that read the bits, which the first Context::create hands out: a driver's
    // first context is the costly one.
    Context* spare = nullptr;
    // False when no config fits or no context can be made: no GL then.
    bool ok() const { return config != nullptr; }
};

// Chooses the config on an initialised display and reads what its framebuffers have from one
// bound to a context of it, into `gl`, which must stay where it is while its contexts live.
// False, with gl->ok() false, when there is no GL. A gl opened before is opened anew: its probe
// context goes, and contexts made of it must be gone already.
bool openGl(Gl* gl, EGLDisplay display, EGLint surfaceType, const Request& request);

// With ZEPHYLS_DEBUG=1, says once what GL the process draws with: the backend, the EGL vendor,
// the GL renderer and version, the bits of the framebuffers and how a frame reaches the display.
void tellChoice(const char* backend, const Gl& gl, const char* present);

// The surfaceless display's GL, opened at the first call, for backends whose frames reach their
// display by other means than EGL (X11's put, headless memory). It asks for 8 alpha bits, so that
// a frame is kept in the 32-bit layout that is read out as it is, 24 depth bits and no stencil.
Gl& surfacelessGl();

} // namespace egl

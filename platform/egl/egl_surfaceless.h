// EGL on Mesa's surfaceless platform: desktop GL without an X server, for the headless backend's
// contexts and the offscreen context of tests and tools. Program code never includes this.
#pragma once

#include <EGL/egl.h>

namespace egl {

// The process's display, opened at the first call and never terminated: drivers are not safe to
// tear down while other code may still hold their symbols. EGL_NO_DISPLAY when EGL, the platform
// or a suitable config is missing.
EGLDisplay display();
// The config every context and pbuffer uses: RGBA 8 bits each, depth 24, stencil 8.
EGLConfig config();
// A desktop GL compatibility context (glBegin, display lists and feedback work) that shares no
// objects; EGL_NO_CONTEXT when unavailable.
EGLContext createContext();
// A pbuffer of width x height pixels (each at least 1); EGL_NO_SURFACE when unavailable.
EGLSurface createPbuffer(int width, int height);

} // namespace egl

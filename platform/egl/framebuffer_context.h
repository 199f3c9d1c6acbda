// A desktop GL context that draws into a framebuffer object of its own instead of a window: EGL on
// Mesa's surfaceless platform, so the GL library never talks to a display server and nothing
// another client does (destroying a window, closing the connection) can reach it. A display
// backend sizes the framebuffer to the window the context is current on and copies each finished
// frame out (readTopDown) to show it with calls of its own. Program code never includes this.
#pragma once

#include <EGL/egl.h>
#include <GL/gl.h>

#include <vector>

namespace egl {

class FramebufferContext {
  public:
    // A compatibility context (glBegin, display lists and feedback work) sharing no objects;
    // nullptr when EGL, the surfaceless platform or a suitable config is missing.
    static FramebufferContext* create();
    ~FramebufferContext();
    FramebufferContext(const FramebufferContext&) = delete;
    FramebufferContext& operator=(const FramebufferContext&) = delete;

    // Makes the context current on this thread, drawing into its framebuffer sized to
    // width x height (see resize). The first time, the viewport and scissor box are set to that
    // size, as a window system does for a window. False when EGL refuses.
    bool makeCurrent(int width, int height);
    // Leaves no context current on this thread.
    static void releaseCurrent();

    // Sizes the framebuffer of the current context: each side at least 1 and at most what the
    // driver can draw (GL_MAX_VIEWPORT_DIMS, GL_MAX_RENDERBUFFER_SIZE, GL_MAX_TEXTURE_SIZE). The
    // pixels are lost, as after a window's resize. Call it only while this context is current.
    void resize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }

    // Reads the top-left width x height pixels of the colour buffer, which the context must be
    // current on, in `format` and `type` (GL_BGRA with GL_UNSIGNED_INT_8_8_8_8_REV, say), rows
    // from the top down, `stride` bytes apart, into `out`. Waits for the drawing to finish; the
    // program's pixel-store state is kept. width and height are at most the framebuffer's.
    void readTopDown(int width, int height, GLenum format, GLenum type, void* out, int stride);

    // The alpha and depth bits of every framebuffer (red, green and blue have 8 each). There is
    // no stencil buffer: clearing the depth of a packed depth and stencil buffer costs llvmpipe a
    // read of every pixel, a fifth more CPU for the saver's frame.
    static constexpr int alphaBits = 8;
    static constexpr int depthBits = 24;

  private:
    explicit FramebufferContext(EGLContext context) : context_(context) {}
    void createFramebuffer();

    EGLContext context_;
    unsigned framebuffer_ = 0;
    unsigned color_ = 0; // a texture, so that its storage takes the layout of the frames read
    unsigned depth_ = 0;
    int width_ = 0;
    int height_ = 0;
    int maxWidth_ = 1;
    int maxHeight_ = 1;
    bool packInvert_ = false;        // GL_MESA_pack_invert: glReadPixels can hand rows top-down
    std::vector<unsigned char> row_; // one row, for turning the picture without that extension
};

} // namespace egl

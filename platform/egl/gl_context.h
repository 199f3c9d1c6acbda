// A desktop GL context of a backend's display (egl::Gl) that draws into a framebuffer object of
// its own, or straight into a window surface's back buffer where the backend has one that is
// exactly the window. Every backend's GL window draws through this: the X11 backend reads each
// finished frame out (readTopDown, or startRead and mapRead) and shows it with calls of its own,
// the Wayland backend draws into its surfaces or copies or reads the framebuffer's parts into them
// (blitToSurface, readRegionTopDown), the headless backend keeps the frame in memory. Program code
// never includes this.
#pragma once

#include "platform/egl/egl_display.h"

#include <GL/gl.h>

#include <cstddef>
#include <vector>

namespace egl {

class Context {
  public:
    // A compatibility context (glBegin, display lists and feedback work) sharing no objects;
    // nullptr when the display has no GL. Hands out the display's spare context first.
    static Context* create(Gl& gl);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Makes the context current on this thread, bound to `surface` (EGL_NO_SURFACE for none),
    // drawing into its framebuffer sized to width x height (see resize). False when EGL refuses.
    bool drawIntoFramebuffer(EGLSurface surface, int width, int height);
    // Makes the context current drawing into the surface's own back buffer, which the config's
    // bits must equal the framebuffer's for (see Gl::bits). False when EGL refuses.
    bool drawIntoSurface(EGLSurface surface, int width, int height);
    // Copies a rectangle of the framebuffer (GL's coordinates: rows from the bottom) into the
    // back buffer of `surface` at (toX, toY), binding the context to that surface; the program's
    // framebuffer binding comes back with the next draw call of this class.
    void blitToSurface(EGLSurface surface, int x, int y, int width, int height, int toX, int toY);
    // Leaves no context current on this thread.
    static void release(EGLDisplay display);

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
    // The same for the width x height pixels whose top-left corner is x pixels from the left and
    // `top` rows from the top; the rectangle lies inside the framebuffer.
    void readRegionTopDown(int x, int top, int width, int height, GLenum format, GLenum type,
                           void* out, int stride);

    // The read that overlaps what comes after it: startRead has the top-left width x height
    // pixels copied into the next of two pixel pack buffers, where a driver that draws
    // elsewhere (a GPU) copies them while the program goes on; mapRead then waits for the oldest
    // read not yet released and hands out its pixels, rows `width * 4` bytes apart, until
    // releaseRead. At most two reads are pending. The context must be current for each; the
    // pixel pack buffers go with it.
    void startRead(int width, int height, GLenum format, GLenum type);
    // The pixels of the oldest pending read, nullptr when none is pending or the map fails; rows
    // from the top down when topDown is true, else from the bottom up.
    const unsigned char* mapRead(int* width, int* height, bool* topDown);
    // Done with the oldest pending read (mapped or not).
    void releaseRead();

    // What the bound draw buffer has: the bits GL reports for it.
    static Bits boundBits();
    // Forgets that it was ever bound, so that its next bind sets the viewport (see
    // drawIntoFramebuffer); for a context that was only bound to be measured.
    void forgetBinding() { bound_ = false; }

  private:
    Context(const Gl& gl, EGLContext context) : gl_(gl), context_(context) {}
    // Binds the context to the surface, keeping the program's viewport and scissor box.
    bool bind(EGLSurface surface, int width, int height);
    void createFramebuffer();
    // Sets the pixel-store state of a read of rows `stride` bytes apart, top-down where it can.
    void packState(int stride);

    const Gl& gl_;
    EGLContext context_;
    bool bound_ = false; // bound once for the program: its viewport is its own since
    GLint viewport_[4] = {0, 0, 0, 0};
    GLint scissor_[4] = {0, 0, 0, 0};
    unsigned framebuffer_ = 0;
    unsigned color_ = 0; // a texture, so that its storage takes the layout of the frames read
    unsigned depth_ = 0; // depth, or depth and stencil packed when the request has stencil
    int width_ = 0;
    int height_ = 0;
    int maxWidth_ = 1;
    int maxHeight_ = 1;
    bool packInvert_ = false;        // GL_MESA_pack_invert: glReadPixels can hand rows top-down
    std::vector<unsigned char> row_; // one row, for turning the picture without that extension
    // The overlapped reads: two pixel pack buffers used in turn, and the reads pending in them,
    // the oldest first.
    struct Read {
        int buffer = 0;
        int width = 0;
        int height = 0;
    };
    unsigned packBuffers_[2] = {0, 0};
    size_t packBytes_[2] = {0, 0};
    Read reads_[2];
    int pendingReads_ = 0;
    int nextBuffer_ = 0;
    bool mapped_ = false;
};

} // namespace egl

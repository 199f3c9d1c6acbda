// The framebuffer functions are GL 3.0's, which libOpenGL exports; declared before gl.h comes in.
#define GL_GLEXT_PROTOTYPES
#include "platform/egl/gl_context.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstring>

namespace egl {
namespace {

// The context that a Context last bound, whose viewport a bind of another one must keep.
Context* current = nullptr;

// Binds a renderbuffer for a moment and gives it storage, keeping the program's binding.
void store(GLuint renderbuffer, GLenum format, int width, int height) {
    GLint bound = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(bound));
}

// Gives the colour texture storage, keeping the program's binding. NOTE: Mesa picks the storage of
// a texture of an unsized internal format from the layout of the data it is made from, so a colour
// buffer made from BGRA words is kept as BGRA, the layout of a 24-bit X visual and of a Wayland
// XRGB8888 buffer: reading a frame in that layout, or copying it into such a surface, is then a
// copy of its rows, where RGBA storage converts each pixel. Without alpha it is kept as BGRX.
void storeColour(GLuint texture, bool alpha, int width, int height) {
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, alpha ? GL_RGBA : GL_RGB, width, height, 0, GL_BGRA,
                 GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
}

// The renderbuffer format of the config's depth and stencil bits. No stencil unless the config
// has one: clearing the depth of a packed depth and stencil buffer costs llvmpipe a read of every
// pixel, a fifth more CPU for the saver's frame.
GLenum depthFormat(const Bits& config) {
    if (config.stencil > 0) {
        return config.depth > 24 ? GL_DEPTH32F_STENCIL8 : GL_DEPTH24_STENCIL8;
    }
    if (config.depth <= 16) {
        return GL_DEPTH_COMPONENT16;
    }
    return config.depth > 24 ? GL_DEPTH_COMPONENT32 : GL_DEPTH_COMPONENT24;
}

GLint integer(GLenum name) {
    GLint v = 0;
    glGetIntegerv(name, &v);
    return v;
}

} // namespace

Context* Context::create(Gl& gl) {
    if (gl.spare != nullptr) {
        Context* c = gl.spare;
        gl.spare = nullptr;
        return c;
    }
    EGLContext context = createContext(gl.display, gl.config);
    return context != EGL_NO_CONTEXT ? new Context(gl, context) : nullptr;
}

Context::~Context() {
    // The framebuffer and its buffers go with the context, which shares them with none.
    if (eglGetCurrentContext() == context_) {
        release(gl_.display);
    }
    if (current == this) {
        current = nullptr;
    }
    eglDestroyContext(gl_.display, context_);
}

// NOTE: Mesa sets a context's viewport and scissor box to the size of the first surface it is
// bound to; bound without one at first (before its window is shown), it would do so later, over
// the program's. So every bind keeps both, except the program's first, which sets them to the
// window's size as a window system does.
bool Context::bind(EGLSurface surface, int width, int height) {
    if (current != nullptr && eglGetCurrentContext() == current->context_) {
        glGetIntegerv(GL_VIEWPORT, current->viewport_);
        glGetIntegerv(GL_SCISSOR_BOX, current->scissor_);
    }
    if (eglMakeCurrent(gl_.display, surface, surface, context_) != EGL_TRUE) {
        return false;
    }
    current = this;
    if (framebuffer_ == 0) {
        createFramebuffer();
    }
    if (bound_) {
        glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
        glScissor(scissor_[0], scissor_[1], scissor_[2], scissor_[3]);
    } else {
        bound_ = true;
        glViewport(0, 0, std::clamp(width, 1, maxWidth_), std::clamp(height, 1, maxHeight_));
        glScissor(0, 0, std::clamp(width, 1, maxWidth_), std::clamp(height, 1, maxHeight_));
    }
    return true;
}

bool Context::drawIntoFramebuffer(EGLSurface surface, int width, int height) {
    if (!bind(surface, width, height)) {
        return false;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    resize(width, height);
    return true;
}

bool Context::drawIntoSurface(EGLSurface surface, int width, int height) {
    if (!bind(surface, width, height)) {
        return false;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

void Context::blitToSurface(EGLSurface surface, int x, int y, int width, int height, int toX,
                            int toY) {
    if (!bind(surface, width_, height_)) {
        return;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(x, y, x + width, y + height, toX, toY, toX + width, toY + height,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

void Context::release(EGLDisplay display) {
    if (current != nullptr && eglGetCurrentContext() == current->context_) {
        glGetIntegerv(GL_VIEWPORT, current->viewport_);
        glGetIntegerv(GL_SCISSOR_BOX, current->scissor_);
    }
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void Context::createFramebuffer() {
    GLint viewport[2] = {1, 1};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    const int side = std::min(integer(GL_MAX_RENDERBUFFER_SIZE), integer(GL_MAX_TEXTURE_SIZE));
    maxWidth_ = std::max(1, std::min(viewport[0], side));
    maxHeight_ = std::max(1, std::min(viewport[1], side));
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    packInvert_ =
        extensions != nullptr && std::strstr(extensions, "GL_MESA_pack_invert") != nullptr;

    const Bits config = configBits(gl_.display, gl_.config);
    glGenFramebuffers(1, &framebuffer_);
    glGenTextures(1, &color_);
    glGenRenderbuffers(1, &depth_);
    // Storage first: a renderbuffer is attached only once it has some.
    storeColour(color_, config.alpha > 0, 1, 1);
    store(depth_, depthFormat(config), 1, 1);
    width_ = 1;
    height_ = 1;
    const GLint bound = integer(GL_FRAMEBUFFER_BINDING);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_, 0);
    glFramebufferRenderbuffer(
        GL_FRAMEBUFFER, config.stencil > 0 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
        GL_RENDERBUFFER, depth_);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
}

void Context::resize(int width, int height) {
    width = std::clamp(width, 1, maxWidth_);
    height = std::clamp(height, 1, maxHeight_);
    if (width == width_ && height == height_) {
        return;
    }
    const Bits config = configBits(gl_.display, gl_.config);
    storeColour(color_, config.alpha > 0, width, height);
    store(depth_, depthFormat(config), width, height);
    width_ = width;
    height_ = height;
    row_.resize(static_cast<size_t>(width) * 4);
}

void Context::packState(int stride) {
    glPixelStorei(GL_PACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_PACK_LSB_FIRST, GL_FALSE);
    glPixelStorei(GL_PACK_ROW_LENGTH, stride / 4);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    if (packInvert_) {
        glPixelStorei(GL_PACK_INVERT_MESA, GL_TRUE);
    }
}

void Context::readTopDown(int width, int height, GLenum format, GLenum type, void* out,
                          int stride) {
    readRegionTopDown(0, 0, std::min(width, width_), std::min(height, height_), format, type, out,
                      stride);
}

void Context::readRegionTopDown(int x, int top, int width, int height, GLenum format, GLenum type,
                                void* out, int stride) {
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    packState(stride);
    const GLint buffer = integer(GL_PIXEL_PACK_BUFFER_BINDING);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // GL numbers rows from the bottom: the part starts top + height rows below the top.
    glReadPixels(x, height_ - top - height, width, height, format, type, out);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(buffer));
    glPopClientAttrib();
    if (!packInvert_) {
        auto* rows = static_cast<unsigned char*>(out);
        const size_t bytes = static_cast<size_t>(width) * 4;
        for (int upper = 0, lower = height - 1; upper < lower; ++upper, --lower) {
            unsigned char* a = rows + static_cast<size_t>(upper) * static_cast<size_t>(stride);
            unsigned char* b = rows + static_cast<size_t>(lower) * static_cast<size_t>(stride);
            std::memcpy(row_.data(), a, bytes);
            std::memcpy(a, b, bytes);
            std::memcpy(b, row_.data(), bytes);
        }
    }
}

void Context::startRead(int width, int height, GLenum format, GLenum type) {
    width = std::min(width, width_);
    height = std::min(height, height_);
    if (packBuffers_[0] == 0) {
        glGenBuffers(2, packBuffers_);
    }
    if (pendingReads_ == 2) {
        releaseRead(); // the oldest is never shown
    }
    const int buffer = nextBuffer_;
    nextBuffer_ = 1 - nextBuffer_;
    const GLint bound = integer(GL_PIXEL_PACK_BUFFER_BINDING);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffers_[buffer]);
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    if (packBytes_[buffer] != bytes) {
        glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_STREAM_READ);
        packBytes_[buffer] = bytes;
    }
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    packState(width * 4);
    glReadPixels(0, height_ - height, width, height, format, type, nullptr);
    glPopClientAttrib();
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(bound));
    reads_[pendingReads_++] = Read{buffer, width, height};
}

const unsigned char* Context::mapRead(int* width, int* height, bool* topDown) {
    if (pendingReads_ == 0) {
        return nullptr;
    }
    const GLint bound = integer(GL_PIXEL_PACK_BUFFER_BINDING);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffers_[reads_[0].buffer]);
    const void* pixels = glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(bound));
    mapped_ = pixels != nullptr;
    *width = reads_[0].width;
    *height = reads_[0].height;
    *topDown = packInvert_;
    return static_cast<const unsigned char*>(pixels);
}

void Context::releaseRead() {
    if (pendingReads_ == 0) {
        return;
    }
    if (mapped_) {
        const GLint bound = integer(GL_PIXEL_PACK_BUFFER_BINDING);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffers_[reads_[0].buffer]);
        glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(bound));
        mapped_ = false;
    }
    reads_[0] = reads_[1];
    --pendingReads_;
}

Bits Context::boundBits() {
    return {integer(GL_RED_BITS),   integer(GL_GREEN_BITS), integer(GL_BLUE_BITS),
            integer(GL_ALPHA_BITS), integer(GL_DEPTH_BITS), integer(GL_STENCIL_BITS)};
}

} // namespace egl

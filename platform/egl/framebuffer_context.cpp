// The framebuffer functions are GL 3.0's, which libOpenGL exports; declared before gl.h comes in.
#define GL_GLEXT_PROTOTYPES
#include "platform/egl/framebuffer_context.h"

#include "platform/egl/egl_surfaceless.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstring>

namespace egl {
namespace {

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
// buffer made from BGRA words is kept as BGRA, the layout of a 24-bit X visual: reading a frame in
// that layout is then a copy of its rows, where reading RGBA storage as BGRA converts each pixel.
void storeColour(GLuint texture, int width, int height) {
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                 nullptr);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
}

} // namespace

FramebufferContext* FramebufferContext::create() {
    EGLContext context = createContext();
    return context != EGL_NO_CONTEXT ? new FramebufferContext(context) : nullptr;
}

FramebufferContext::~FramebufferContext() {
    // The framebuffer and its renderbuffers go with the context, which shares them with none.
    if (eglGetCurrentContext() == context_) {
        releaseCurrent();
    }
    eglDestroyContext(display(), context_);
}

bool FramebufferContext::makeCurrent(int width, int height) {
    if (eglMakeCurrent(display(), EGL_NO_SURFACE, EGL_NO_SURFACE, context_) != EGL_TRUE) {
        return false;
    }
    const bool first = framebuffer_ == 0;
    if (first) {
        createFramebuffer();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    resize(width, height);
    if (first) {
        glViewport(0, 0, width_, height_);
        glScissor(0, 0, width_, height_);
    }
    return true;
}

void FramebufferContext::releaseCurrent() {
    eglMakeCurrent(display(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void FramebufferContext::createFramebuffer() {
    GLint viewport[2] = {1, 1};
    GLint renderbuffer = 1;
    GLint texture = 1;
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    const int side = std::min(renderbuffer, texture);
    maxWidth_ = std::max(1, std::min(viewport[0], side));
    maxHeight_ = std::max(1, std::min(viewport[1], side));
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    packInvert_ =
        extensions != nullptr && std::strstr(extensions, "GL_MESA_pack_invert") != nullptr;

    glGenFramebuffers(1, &framebuffer_);
    glGenTextures(1, &color_);
    glGenRenderbuffers(1, &depth_);
    // Storage first: a renderbuffer is attached only once it has some.
    storeColour(color_, 1, 1);
    store(depth_, GL_DEPTH_COMPONENT24, 1, 1);
    width_ = 1;
    height_ = 1;
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
}

void FramebufferContext::resize(int width, int height) {
    width = std::clamp(width, 1, maxWidth_);
    height = std::clamp(height, 1, maxHeight_);
    if (width == width_ && height == height_) {
        return;
    }
    storeColour(color_, width, height);
    store(depth_, GL_DEPTH_COMPONENT24, width, height);
    width_ = width;
    height_ = height;
    row_.resize(static_cast<size_t>(width) * 4);
}

void FramebufferContext::readTopDown(int width, int height, GLenum format, GLenum type, void* out,
                                     int stride) {
    width = std::min(width, width_);
    height = std::min(height, height_);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_PACK_LSB_FIRST, GL_FALSE);
    glPixelStorei(GL_PACK_ROW_LENGTH, stride / 4);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    if (packInvert_) {
        glPixelStorei(GL_PACK_INVERT_MESA, GL_TRUE);
    }
    // GL numbers rows from the bottom: the top-left part starts height rows below the top.
    glReadPixels(0, height_ - height, width, height, format, type, out);
    glPopClientAttrib();
    if (!packInvert_) {
        auto* rows = static_cast<unsigned char*>(out);
        const size_t bytes = static_cast<size_t>(width) * 4;
        for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
            unsigned char* a = rows + static_cast<size_t>(top) * static_cast<size_t>(stride);
            unsigned char* b = rows + static_cast<size_t>(bottom) * static_cast<size_t>(stride);
            std::memcpy(row_.data(), a, bytes);
            std::memcpy(a, b, bytes);
            std::memcpy(b, row_.data(), bytes);
        }
    }
}

} // namespace egl

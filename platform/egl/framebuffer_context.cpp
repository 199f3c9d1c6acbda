// The framebuffer functions are GL 3.0's, which libOpenGL exports; declared before gl.h comes in.
#define GL_GLEXT_PROTOTYPES
#include "platform/egl/framebuffer_context.h"

#include "platform/egl/egl_surfaceless.h"

#include <GL/glext.h>

#include <algorithm>
#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// Turns `count` RGBA pixels into BGRA in place.
void swapRedAndBlue(unsigned char* pixels, size_t count) {
    size_t i = 0;
#ifdef __SSE2__
    // Four pixels at a time, as little-endian words: alpha and green stay, red and blue trade.
    const __m128i stay = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
    const __m128i low = _mm_set1_epi32(0xFF);
    for (; i + 4 <= count; i += 4) {
        auto* at = reinterpret_cast<__m128i*>(pixels + i * 4);
        const __m128i v = _mm_loadu_si128(at);
        const __m128i red = _mm_and_si128(v, low);
        const __m128i blue = _mm_and_si128(_mm_srli_epi32(v, 16), low);
        _mm_storeu_si128(
            at, _mm_or_si128(_mm_and_si128(v, stay), _mm_or_si128(blue, _mm_slli_epi32(red, 16))));
    }
#endif
    for (; i < count; ++i) {
        std::swap(pixels[i * 4], pixels[i * 4 + 2]);
    }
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
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    maxWidth_ = std::max(1, std::min(viewport[0], renderbuffer));
    maxHeight_ = std::max(1, std::min(viewport[1], renderbuffer));
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    packInvert_ =
        extensions != nullptr && std::strstr(extensions, "GL_MESA_pack_invert") != nullptr;

    glGenFramebuffers(1, &framebuffer_);
    glGenRenderbuffers(1, &color_);
    glGenRenderbuffers(1, &depth_);
    // Storage first: a renderbuffer is attached only once it has some.
    store(color_, GL_RGBA8, 1, 1);
    store(depth_, GL_DEPTH_COMPONENT24, 1, 1);
    width_ = 1;
    height_ = 1;
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
}

void FramebufferContext::resize(int width, int height) {
    width = std::clamp(width, 1, maxWidth_);
    height = std::clamp(height, 1, maxHeight_);
    if (width == width_ && height == height_) {
        return;
    }
    store(color_, GL_RGBA8, width, height);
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
    // NOTE: llvmpipe keeps RGBA8 as RGBA bytes and converts any other layout pixel by pixel: a
    // BGRA frame costs it twice as long as its copy of RGBA rows followed by the swap below.
    const bool swap = std::endian::native == std::endian::little && format == GL_BGRA &&
                      type == GL_UNSIGNED_INT_8_8_8_8_REV;
    // GL numbers rows from the bottom: the top-left part starts height rows below the top.
    glReadPixels(0, height_ - height, width, height, swap ? GL_RGBA : format,
                 swap ? GL_UNSIGNED_BYTE : type, out);
    glPopClientAttrib();
    if (swap) {
        for (int y = 0; y < height; ++y) {
            swapRedAndBlue(static_cast<unsigned char*>(out) +
                               static_cast<size_t>(y) * static_cast<size_t>(stride),
                           static_cast<size_t>(width));
        }
    }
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

// egl::Context on Mesa's surfaceless display: the size its framebuffer takes, the viewport a
// first make-current sets, and the picture handed out top-down in either byte layout.
#define GL_GLEXT_PROTOTYPES
#include "platform/egl/gl_context.h"

#include <gtest/gtest.h>

#include <GL/glext.h>

#include <memory>
#include <vector>

namespace {

class GlContextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        context.reset(egl::Context::create(egl::surfacelessGl()));
        if (context == nullptr) {
            GTEST_SKIP() << "EGL has no surfaceless desktop GL";
        }
    }

    std::unique_ptr<egl::Context> context;
};

TEST_F(GlContextTest, TakesTheSizeAskedForWithinOneAndTheDriversLimit) {
    ASSERT_TRUE(context->drawIntoFramebuffer(EGL_NO_SURFACE, 8, 8));
    GLint viewport[2] = {0, 0};
    GLint renderbuffer = 0;
    GLint texture = 0;
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    const int maxWidth = std::min({viewport[0], renderbuffer, texture});
    const int maxHeight = std::min({viewport[1], renderbuffer, texture});
    struct Case {
        int width, height, expectedWidth, expectedHeight;
    };
    const Case cases[] = {
        {640, 480, 640, 480},
        {0, 0, 1, 1},
        {-5, 3, 1, 3},
        {maxWidth + 1, 2, maxWidth, 2},
        {2, maxHeight + 7, 2, maxHeight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        context->resize(c.width, c.height);
        EXPECT_EQ(context->width(), c.expectedWidth);
        EXPECT_EQ(context->height(), c.expectedHeight);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

TEST_F(GlContextTest, TheFirstMakeCurrentSetsTheViewportAndLaterOnesKeepTheProgramsOwn) {
    ASSERT_TRUE(context->drawIntoFramebuffer(EGL_NO_SURFACE, 300, 200));
    GLint box[4] = {};
    glGetIntegerv(GL_VIEWPORT, box);
    EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{0, 0, 300, 200}));
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{0, 0, 300, 200}));

    glViewport(0, 0, 10, 20);
    egl::Context::release(egl::surfacelessGl().display);
    ASSERT_TRUE(context->drawIntoFramebuffer(EGL_NO_SURFACE, 50, 60));
    EXPECT_EQ(context->width(), 50);
    glGetIntegerv(GL_VIEWPORT, box);
    EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{0, 0, 10, 20}));
}

// A 9 x 3 picture (two groups of four pixels and one more to a row): the top row in one colour, the
// rows below in another, each channel with low bits of its own and alpha not 1, so that no bit of a
// channel can come from another. Read into rows with padding after each, which must stay as it was.
TEST_F(GlContextTest, HandsThePictureOutTopDownInTheLayoutAskedFor) {
    constexpr int width = 9;
    constexpr int height = 3;
    constexpr int stride = width * 4 + 8;
    constexpr unsigned char padding = 0xEE;
    ASSERT_TRUE(context->drawIntoFramebuffer(EGL_NO_SURFACE, width, height));
    glClearColor(0x13 / 255.0f, 0x25 / 255.0f, 0x36 / 255.0f, 0x48 / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, height - 1, width, 1);
    glClearColor(0x41 / 255.0f, 0x52 / 255.0f, 0x64 / 255.0f, 0x78 / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    // The program's own pixel-store state, which the read must leave alone.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 3);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 1);

    struct Case {
        const char* name;
        GLenum format;
        std::vector<unsigned char> top, below; // a pixel's bytes
    };
    const Case cases[] = {
        {"BGRA", GL_BGRA, {0x64, 0x52, 0x41, 0x78}, {0x36, 0x25, 0x13, 0x48}},
        {"RGBA", GL_RGBA, {0x41, 0x52, 0x64, 0x78}, {0x13, 0x25, 0x36, 0x48}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> pixels(stride * height, padding);
        context->readTopDown(width, height, c.format, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data(),
                             stride);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const unsigned char* p = &pixels[static_cast<size_t>(y * stride + x * 4)];
                EXPECT_EQ(std::vector<unsigned char>(p, p + 4), y == 0 ? c.top : c.below)
                    << "pixel " << x << ", " << y;
            }
            for (int i = width * 4; i < stride; ++i) {
                EXPECT_EQ(pixels[static_cast<size_t>(y * stride + i)], padding) << "row " << y;
            }
        }
        // A part is the top-left one.
        std::vector<unsigned char> part(2 * 4 * 2, padding);
        context->readTopDown(2, 2, c.format, GL_UNSIGNED_INT_8_8_8_8_REV, part.data(), 2 * 4);
        EXPECT_EQ(std::vector<unsigned char>(part.begin(), part.begin() + 4), c.top);
        EXPECT_EQ(std::vector<unsigned char>(part.begin() + 8, part.begin() + 12), c.below);
    }
    GLint alignment = 0;
    GLint rowLength = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength);
    EXPECT_EQ(alignment, 1);
    EXPECT_EQ(rowLength, 3);
    GLint skipPixels = 0;
    glGetIntegerv(GL_PACK_SKIP_PIXELS, &skipPixels);
    EXPECT_EQ(skipPixels, 1);
}

// Clears the 4 x 3 framebuffer to `below`, its top row to `top` and the top-left pixel to
// `corner`, each given as one byte for every channel.
void paint(unsigned char below, unsigned char top, unsigned char corner) {
    auto clear = [](unsigned char v, int x, int y, int w, int h) {
        glScissor(x, y, w, h);
        glClearColor(v / 255.0f, v / 255.0f, v / 255.0f, v / 255.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    };
    glEnable(GL_SCISSOR_TEST);
    clear(below, 0, 0, 4, 3);
    clear(top, 0, 2, 4, 1);
    clear(corner, 0, 2, 1, 1);
    glDisable(GL_SCISSOR_TEST);
}

// The overlapped read: two reads pending at once come out oldest first, each the top-left part
// asked for, with its size and which way its rows run; once released, none is left to map.
TEST_F(GlContextTest, OverlappedReadsComeOutOldestFirstAsTheTopLeftPart) {
    ASSERT_TRUE(context->drawIntoFramebuffer(EGL_NO_SURFACE, 4, 3));
    paint(0x10, 0x20, 0x30);
    context->startRead(2, 2, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV);
    paint(0x40, 0x50, 0x60);
    context->startRead(3, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV);
    paint(0x70, 0x70, 0x70); // drawing goes on meanwhile

    struct Expected {
        int width, height;
        std::vector<std::vector<unsigned char>> rows; // each row's first byte of every pixel
    };
    const Expected reads[] = {{2, 2, {{0x30, 0x20}, {0x10, 0x10}}}, {3, 1, {{0x60, 0x50, 0x50}}}};
    for (const Expected& e : reads) {
        SCOPED_TRACE(std::to_string(e.width) + " x " + std::to_string(e.height));
        int width = 0;
        int height = 0;
        bool topDown = false;
        const unsigned char* p = context->mapRead(&width, &height, &topDown);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(width, e.width);
        ASSERT_EQ(height, e.height);
        for (int y = 0; y < height; ++y) {
            const int row = topDown ? y : height - 1 - y;
            std::vector<unsigned char> got;
            for (int x = 0; x < width; ++x) {
                got.push_back(p[static_cast<size_t>((row * width + x) * 4)]);
            }
            EXPECT_EQ(got, e.rows[static_cast<size_t>(y)]) << "row " << y << " from the top";
        }
        context->releaseRead();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    int width = 0;
    int height = 0;
    bool topDown = false;
    EXPECT_EQ(context->mapRead(&width, &height, &topDown), nullptr) << "none left";

    // The first buffer again, at its size, which its release let go of.
    context->startRead(2, 2, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV);
    const unsigned char* p = context->mapRead(&width, &height, &topDown);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 0x70);
    context->releaseRead();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace

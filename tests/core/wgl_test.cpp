// WGL on the headless backend: real Mesa contexts drawing into pbuffers the size of the window,
// and glyphs of fontconfig's fonts compiled into display lists by wglUseFontBitmapsA.
#include "platform/gl.h"
#include "platform/testing.h"
#include "platform/win32.h"

#include "tests/core/system_fixture.h"

#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Drives the wgl calls on a small window and judges them by what GL itself reports: pixels read
// back, state queries and the context EGL holds current. The first fixture leaves a context
// created but not current, so a test that draws makes it current itself. The font fixture built on
// it does that in its set-up and adds a projection of one unit to a pixel, so that a glyph's
// display list can be run at a known pen position and its marks counted in pixel rows.
class Wgl : public SystemFixture {
  protected:
    void SetUp() override {
        SystemFixture::SetUp();
        window = createWindow(CS_OWNDC, 64, 32);
        dc = GetDC(window);
        PIXELFORMATDESCRIPTOR request{};
        request.nSize = 40;
        request.nVersion = 1;
        request.dwFlags = 0x20000025;
        request.cColorBits = 24;
        // The format has to be set before the context is created: a DC without one gets a null
        // context, as the failure test below checks.
        ASSERT_TRUE(SetPixelFormat(dc, ChoosePixelFormat(dc, &request), &request));
        context = wglCreateContext(dc);
        // A skip here keeps the test body from running, but TearDown still runs and finds a null
        // context.
        if (context == nullptr) {
            GTEST_SKIP() << "no EGL context on the surfaceless Mesa platform";
        }
    }
    void TearDown() override {
        // Null after a skipped set-up, and after a test that deleted the context itself and
        // cleared the member. The context goes before the base class resets the system.
        if (context != nullptr) {
            wglDeleteContext(context);
        }
        SystemFixture::TearDown();
    }

    // Reads one pixel of the current context's buffer as RGBA bytes. GL counts rows from the
    // bottom, so (63, 31) is the top right corner of a 64 x 32 window.
    static std::array<GLubyte, 4> pixel(int x, int y) {
        std::array<GLubyte, 4> p{};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        return p;
    }

    HWND window = nullptr;
    HDC dc = nullptr;
    HGLRC context = nullptr;
};

TEST_F(Wgl, CurrentContextDrawsIntoTheWindowsBuffer) {
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    GLint viewport[4] = {};
    // The test has set no viewport: GL takes it from the size of the buffer when a context is
    // first made current.
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 64);
    EXPECT_EQ(viewport[3], 32);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(pixel(63, 31), (std::array<GLubyte, 4>{255, 0, 0, 255}));
    GLint depthBits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    EXPECT_GT(depthBits, 0) << "the scene relies on a depth buffer";
    EXPECT_TRUE(SwapBuffers(dc));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
    // Asks EGL directly, so the release is seen below the wgl layer and not just in its result.
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    EXPECT_TRUE(wglMakeCurrent(dc, context)) << "current again";
    EXPECT_NE(eglGetCurrentContext(), EGL_NO_CONTEXT);
}

// What DescribePixelFormat says of the window's format is what GL then draws into.
TEST_F(Wgl, TheDescribedFormatIsTheBufferGlDrawsInto) {
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    PIXELFORMATDESCRIPTOR d{};
    ASSERT_GT(DescribePixelFormat(dc, GetPixelFormat(dc), sizeof d, &d), 0);
    auto bits = [](GLenum which) {
        // A query that GL refuses leaves -1, which no byte field of the descriptor can equal.
        GLint n = -1;
        glGetIntegerv(which, &n);
        return n;
    };
    EXPECT_EQ(bits(GL_RED_BITS), d.cRedBits);
    EXPECT_EQ(bits(GL_GREEN_BITS), d.cGreenBits);
    EXPECT_EQ(bits(GL_BLUE_BITS), d.cBlueBits);
    EXPECT_EQ(bits(GL_ALPHA_BITS), d.cAlphaBits);
    EXPECT_EQ(bits(GL_DEPTH_BITS), d.cDepthBits);
    EXPECT_EQ(bits(GL_STENCIL_BITS), d.cStencilBits);
    // The colour bits count red, green and blue, and at most the alpha bits besides.
    const int rgb = d.cRedBits + d.cGreenBits + d.cBlueBits;
    // With 8 bits in each of the four channels, 24 to 32 would pass.
    EXPECT_GE(d.cColorBits, rgb);
    EXPECT_LE(d.cColorBits, rgb + d.cAlphaBits);
}

TEST_F(Wgl, BufferFollowsTheWindowSize) {
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    headless::injectResize(window, 200, 100);
    headless::pumpQueued();
    glViewport(0, 0, 200, 100);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // glClear is not bounded by the viewport, and this pixel lies outside the first 64 x 32, so it
    // turns green only if the buffer itself has grown.
    EXPECT_EQ(pixel(199, 99), (std::array<GLubyte, 4>{0, 255, 0, 255}));
    SwapBuffers(dc);
    EXPECT_EQ(pixel(199, 99), (std::array<GLubyte, 4>{0, 255, 0, 255})) << "kept after a swap";
}

TEST_F(Wgl, DeletingTheCurrentContextReleasesIt) {
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    EXPECT_TRUE(wglDeleteContext(context));
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    // The old handle is kept on purpose up to here, to show that a deleted context can be neither
    // deleted again nor made current. It is cleared afterwards so that TearDown leaves it alone.
    EXPECT_FALSE(wglDeleteContext(context)) << "already deleted";
    EXPECT_FALSE(wglMakeCurrent(dc, context));
    context = nullptr;
    // Without a current context GL calls do nothing, and nothing breaks.
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(glGetString(GL_VERSION), nullptr);
}

TEST_F(Wgl, FailuresAreReportedByResultOnly) {
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(wglCreateContext(screen), nullptr);
    EXPECT_FALSE(wglMakeCurrent(screen, context));
    EXPECT_FALSE(SwapBuffers(screen));
    ReleaseDC(nullptr, screen);

    // Made like the fixture's window except for its size and the missing SetPixelFormat, so the
    // refusals below come from the format.
    HWND plain = createWindow(CS_OWNDC, 16, 16);
    HDC noFormat = GetDC(plain);
    EXPECT_EQ(wglCreateContext(noFormat), nullptr) << "no pixel format set";
    EXPECT_FALSE(wglMakeCurrent(noFormat, context));
    EXPECT_FALSE(SwapBuffers(noFormat));

    EXPECT_EQ(wglCreateContext(nullptr), nullptr);
    // A live handle of the wrong kind: being non-null is not enough to pass as a context.
    EXPECT_FALSE(wglMakeCurrent(dc, reinterpret_cast<HGLRC>(dc)));
    EXPECT_FALSE(wglDeleteContext(nullptr));
    EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr)) << "releasing is always possible";
}

// What one glyph's display list did: the lit pixels around a pen put at (penX, penY), and how
// far it moved the raster position.
struct GlyphMarks {
    int lit = 0;
    // The two limits start crossed, so the first lit pixel replaces both. They mean something only
    // when lit is above 0; their difference still fits an int when nothing was lit.
    int lowestRow = 1 << 30; // relative to the pen's baseline: negative below it
    int highestRow = -(1 << 30);
    int litRows = 0; // rows with any lit pixel
    float advance = 0.0f;
};

class WglFonts : public Wgl {
  protected:
    // The pen stands clear of the edges: 10 rows remain below the baseline for descenders, and
    // rows 10 to 31 for the rest.
    static constexpr int penX = 4;
    static constexpr int penY = 10;

    void SetUp() override {
        Wgl::SetUp();
        // The skip in the base set-up returns only from that function, so it has to be asked for
        // here before the null context is used.
        if (IsSkipped()) {
            return;
        }
        ASSERT_TRUE(wglMakeCurrent(dc, context));
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0.0, 64.0, 0.0, 32.0, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    static HFONT font(int height) {
        // With no face name, pitch and family choose the font. The test of equal advances relies
        // on the fixed pitch.
        return CreateFontA(height, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY,
                           FIXED_PITCH | FF_MODERN, nullptr);
    }

    // Runs one list in white on a cleared black buffer, then scans the whole 64 x 32 window for
    // what it lit. Needs the context current and the fixture's projection.
    static GlyphMarks draw(GLuint list) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // The colour must come before glRasterPos2i, which stores the current colour with the
        // raster position; glyph bitmaps are drawn in that stored colour.
        glColor3f(1.0f, 1.0f, 1.0f);
        glRasterPos2i(penX, penY);
        GLfloat before[4] = {};
        glGetFloatv(GL_CURRENT_RASTER_POSITION, before);
        glCallList(list);
        GLfloat after[4] = {};
        glGetFloatv(GL_CURRENT_RASTER_POSITION, after);
        GlyphMarks m;
        m.advance = after[0] - before[0];
        std::array<GLubyte, 64 * 32 * 4> rgba{};
        glReadPixels(0, 0, 64, 32, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        for (int y = 0; y < 32; ++y) {
            bool rowLit = false;
            for (int x = 0; x < 64; ++x) {
                // Red alone tells white from black. The pixel at the pen, x 4 and y 10, starts at
                // byte (10 * 64 + 4) * 4 = 2576.
                if (rgba[static_cast<size_t>((y * 64 + x) * 4)] == 255) {
                    ++m.lit;
                    rowLit = true;
                    // Row 10 counts as 0, the baseline; a descender reaching row 8 gives -2.
                    m.lowestRow = std::min(m.lowestRow, y - penY);
                    m.highestRow = std::max(m.highestRow, y - penY);
                }
            }
            m.litRows += rowLit;
        }
        return m;
    }
};

TEST_F(WglFonts, EachListDrawsItsGlyphOnThePenAndMovesItOn) {
    HFONT f = font(-14);
    ASSERT_NE(f, nullptr);
    EXPECT_NE(SelectObject(dc, f), nullptr) << "the DC's first font comes back";
    const GLuint base = glGenLists(95);
    // The program's own unpacking is left as it was.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    // The 95 lists take characters 32 to 126 in order, so 'W', which is 87, lands in base + 55.
    ASSERT_TRUE(wglUseFontBitmapsA(dc, 32, 95, base));
    GLint alignment = 0;
    // 8 is not GL's initial value of 4, so a call that merely put the default back would be
    // noticed.
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 8);

    struct Case {
        char c;
        bool marks;
        bool belowBaseline; // a descender
    };
    const Case cases[] = {{' ', false, false}, {'W', true, false}, {'8', true, false},
                          {'.', true, false},  {'p', true, true},  {'g', true, true}};
    float advance = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.c + "'");
        const GlyphMarks m = draw(base + static_cast<GLuint>(c.c - 32));
        EXPECT_EQ(m.lit > 0, c.marks);
        if (c.marks) {
            EXPECT_EQ(m.lowestRow < 0, c.belowBaseline) << "lowest row " << m.lowestRow;
            EXPECT_GT(m.highestRow, 0);
            EXPECT_LE(m.highestRow, 14) << "within the em above the baseline";
        }
        // A fixed-pitch face moves the pen alike for every character, the blank too.
        EXPECT_GT(m.advance, 4.0f);
        // The blank comes first and sets the advance that the other characters must match exactly.
        if (advance == 0.0f) {
            advance = m.advance;
        }
        EXPECT_EQ(m.advance, advance);
    }
    EXPECT_GT(draw(base + ('W' - 32)).lit, draw(base + ('.' - 32)).lit);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glDeleteLists(base, 95);
    EXPECT_TRUE(DeleteObject(f));
}

TEST_F(WglFonts, TheHeightOfTheFontSizesItsGlyphs) {
    // CreateFontA's heights: below 0 the em, above 0 the cell (ascent and descent, more than the
    // em), 0 the system font's size, an em of 16.
    const int heights[] = {-10, -16, 0, -18, 24, -24};
    const GLuint base = glGenLists(static_cast<GLsizei>(std::size(heights)));
    std::vector<int> capitals;
    for (size_t i = 0; i < std::size(heights); ++i) {
        HFONT f = font(heights[i]);
        SelectObject(dc, f);
        const GLuint list = base + static_cast<GLuint>(i);
        ASSERT_TRUE(wglUseFontBitmapsA(dc, 'H', 1, list)) << heights[i];
        const GlyphMarks m = draw(list);
        // 'H' has no descender and its stems are unbroken, so the span of lit rows is the capital
        // height: rows 0 to 9 give 10.
        capitals.push_back(m.highestRow - m.lowestRow + 1);
        DeleteObject(f);
    }
    // The names follow the order of heights above; a change to one needs the same change to the
    // other.
    const auto [em10, em16, none, em18, cell24, em24] = std::array<int, 6>{
        capitals[0], capitals[1], capitals[2], capitals[3], capitals[4], capitals[5]};
    EXPECT_GE(em10, 5);
    // The ems stand at 2.4 to 1, so asking for twice the height leaves room for rounding to whole
    // pixels.
    EXPECT_GE(em24, em10 * 2) << em10 << " then " << em24;
    EXPECT_EQ(none, em16);
    EXPECT_GT(cell24, em18) << "a cell of 24 has an em near 20";
    EXPECT_LT(cell24, em24);
    glDeleteLists(base, static_cast<GLsizei>(std::size(heights)));
}

// The gap between the bars of '=' stays clear in a glyph wider than a byte of its bitmap.
TEST_F(WglFonts, BlankRowsOfAGlyphStayBlank) {
    HFONT f = font(-24);
    SelectObject(dc, f);
    const GLuint list = glGenLists(1);
    ASSERT_TRUE(wglUseFontBitmapsA(dc, '=', 1, list));
    const GlyphMarks m = draw(list);
    EXPECT_GT(m.lit, 0);
    // Bars in rows 4 to 5 and 9 to 10 would light 4 rows of a span of 7; a filled gap would make
    // the two numbers equal.
    EXPECT_LT(m.litRows, m.highestRow - m.lowestRow + 1) << "no gap between the bars";
    glDeleteLists(list, 1);
    DeleteObject(f);
}

TEST_F(WglFonts, GlyphsNeedACurrentContextAValidDcAndAnsiCharacters) {
    const GLuint base = glGenLists(1);
    HFONT f = font(-12);
    SelectObject(dc, f);
    // The range is judged as a whole: 255 alone would fit, but a count of 2 reaches 256.
    EXPECT_FALSE(wglUseFontBitmapsA(dc, 255, 2, base)) << "past the ANSI code page";
    EXPECT_FALSE(wglUseFontBitmapsA(dc, 256, 1, base));
    EXPECT_FALSE(wglUseFontBitmapsA(nullptr, 'A', 1, base));
    // glGenLists made this list empty, so calling it is valid and shows whether a refused call
    // left anything in it.
    const GlyphMarks refused = draw(base);
    EXPECT_EQ(refused.lit, 0) << "a refused call compiles nothing";
    EXPECT_EQ(refused.advance, 0.0f);
    // A deleted font leaves the DC with its first font, which still has glyphs.
    EXPECT_TRUE(DeleteObject(f));
    EXPECT_TRUE(wglUseFontBitmapsA(dc, 'A', 1, base));
    EXPECT_GT(draw(base).lit, 0);
    EXPECT_EQ(SelectObject(dc, reinterpret_cast<HGDIOBJ>(dc)), nullptr)
        << "only fonts are selected";
    ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
    // The same DC, character and list succeeded a moment ago; only the released context differs.
    EXPECT_FALSE(wglUseFontBitmapsA(dc, 'A', 1, base)) << "no current context";
}

} // namespace

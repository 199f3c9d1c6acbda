// ChoosePixelFormat, SetPixelFormat, GetPixelFormat and DescribePixelFormat over the headless
// backend's formats.
#include "platform/testing.h"
#include "platform/win32.h"

#include "tests/core/system_fixture.h"

#include <gtest/gtest.h>

namespace {

// The GL window's request: double-buffered RGBA for a window and OpenGL, 24 colour bits, any depth.
PIXELFORMATDESCRIPTOR glWindowRequest() {
    PIXELFORMATDESCRIPTOR r{};
    r.nSize = 40;
    r.nVersion = 1;
    // Depth is left open and double buffering is asked for in these flags. The cases below build
    // their variants by clearing PFD_DEPTH_DONTCARE or PFD_DOUBLEBUFFER, so both have to be set
    // here for those cases to mean anything.
    r.dwFlags = 0x20000025;
    r.iPixelType = PFD_TYPE_RGBA;
    r.cColorBits = 24;
    return r;
}

// Fields without a parameter stay zero, among them the bits and shifts of the single colours, so a
// test that looks at those has to fill them in itself.
PIXELFORMATDESCRIPTOR format(DWORD flags, BYTE type, BYTE colorBits, BYTE depthBits) {
    PIXELFORMATDESCRIPTOR f{};
    f.nSize = sizeof f;
    f.nVersion = 1;
    f.dwFlags = flags;
    f.iPixelType = type;
    f.cColorBits = colorBits;
    f.cDepthBits = depthBits;
    return f;
}

constexpr DWORD gl = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;

class PixelFormats : public SystemFixture {
  protected:
    void SetUp() override {
        // The base fixture must be set up before a window can be created on it.
        SystemFixture::SetUp();
        window = createWindow(CS_OWNDC, 64, 32);
        dc = GetDC(window);
        // A fatal failure in SetUp makes the test framework skip the test body, so the tests can
        // use dc without checking it again.
        ASSERT_NE(dc, nullptr);
    }
    HWND window = nullptr;
    HDC dc = nullptr;
};

// Runs on the backend's default formats, so it checks the properties of the chosen format instead
// of expecting a fixed number.
TEST_F(PixelFormats, GlWindowRequestGetsADoubleBufferedRgbaFormat) {
    PIXELFORMATDESCRIPTOR request = glWindowRequest();
    int chosen = ChoosePixelFormat(dc, &request);
    ASSERT_GT(chosen, 0);
    PIXELFORMATDESCRIPTOR d{};
    ASSERT_GT(DescribePixelFormat(dc, chosen, sizeof d, &d), 0);
    EXPECT_EQ(d.iPixelType, PFD_TYPE_RGBA);
    // The format may have more flags than were asked for, so only the requested bits are compared.
    EXPECT_EQ(d.dwFlags & 0x25u, 0x25u);
    EXPECT_GE(d.cColorBits, 24);
    EXPECT_TRUE(SetPixelFormat(dc, chosen, &request));
    EXPECT_EQ(GetPixelFormat(dc), chosen);
}

TEST_F(PixelFormats, ChoosesTheBestMatch) {
    // Formats are numbered from 1 by their place in this list. Inserting or moving an entry
    // changes the expected numbers below.
    headless::setPixelFormats({
        format(gl, PFD_TYPE_RGBA, 32, 24),                    // 1: single-buffered
        format(gl | PFD_DOUBLEBUFFER, PFD_TYPE_RGBA, 16, 16), // 2: too few colours
        format(gl | PFD_DOUBLEBUFFER, PFD_TYPE_RGBA, 32, 16), // 3
        format(gl | PFD_DOUBLEBUFFER, PFD_TYPE_RGBA, 32, 24), // 4
        format(gl | PFD_NEED_PALETTE | PFD_DOUBLEBUFFER, PFD_TYPE_COLORINDEX, 8, 16), // 5
        format(PFD_DRAW_TO_WINDOW | PFD_DOUBLEBUFFER, PFD_TYPE_RGBA, 32, 24), // 6: no OpenGL
    });
    struct Case {
        const char* what;
        PIXELFORMATDESCRIPTOR request;
        int expected;
    };
    // Formats 3 and 4 differ only in depth. With depth left open they tie and the lower number
    // wins; with the flag cleared, cDepthBits counts and the 24 bits of format 4 beat the 16 of
    // format 3.
    PIXELFORMATDESCRIPTOR depth24 = glWindowRequest();
    depth24.dwFlags &= ~PFD_DEPTH_DONTCARE;
    depth24.cDepthBits = 24;
    PIXELFORMATDESCRIPTOR single = glWindowRequest();
    single.dwFlags &= ~PFD_DOUBLEBUFFER;
    // The double-buffer bit stays set, yet the added flag outweighs it, so the single-buffered
    // format 1 is as good as the others and comes first.
    PIXELFORMATDESCRIPTOR bufferDontCare = glWindowRequest();
    bufferDontCare.dwFlags |= 0x40000000;
    // The pixel type decides here: format 5 is the one colour index format, and it is chosen
    // although it needs a palette that the request does not mention.
    PIXELFORMATDESCRIPTOR indexed = format(gl | PFD_DOUBLEBUFFER, PFD_TYPE_COLORINDEX, 8, 0);
    // A missing capability rules a format out and is not just a worse match, so the answer is 0
    // and not the nearest format.
    PIXELFORMATDESCRIPTOR gdi = glWindowRequest();
    gdi.dwFlags |= PFD_SUPPORT_GDI;
    // Asks for no capability and no colours, so a blank entry past the last format would match
    // better than any real one.
    PIXELFORMATDESCRIPTOR anything = format(0, PFD_TYPE_RGBA, 0, 0);
    anything.dwFlags = PFD_DEPTH_DONTCARE;
    const Case cases[] = {
        {"depth left open: the first good one", glWindowRequest(), 3},
        {"depth 24 asked for", depth24, 4},
        {"single buffer asked for", single, 1},
        {"buffering left open", bufferDontCare, 1},
        {"colour index", indexed, 5},
        {"a capability no format has", gdi, 0},
        {"nothing in particular: only the formats there are", anything, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChoosePixelFormat(dc, &c.request), c.expected) << c.what;
    }
    EXPECT_EQ(ChoosePixelFormat(dc, nullptr), 0);
    EXPECT_EQ(ChoosePixelFormat(nullptr, &cases[0].request), 0);
    // An explicit empty list leaves nothing to choose from, so a request that matched a moment ago
    // must now give 0.
    headless::setPixelFormats({});
    EXPECT_EQ(ChoosePixelFormat(dc, &cases[0].request), 0) << "no formats at all";
}

TEST_F(PixelFormats, AWindowsFormatIsSetOnce) {
    PIXELFORMATDESCRIPTOR request = glWindowRequest();
    EXPECT_EQ(GetPixelFormat(dc), 0);
    // The two refused numbers must not use up the window's one chance: format 2 is still accepted
    // after them.
    EXPECT_FALSE(SetPixelFormat(dc, 0, &request));
    EXPECT_FALSE(SetPixelFormat(dc, 3, &request)) << "past the last format";
    EXPECT_TRUE(SetPixelFormat(dc, 2, &request));
    // Repeating the current format succeeds, so code that sets it twice keeps working. Only a
    // change is refused, and the refusal leaves format 2 in place.
    EXPECT_TRUE(SetPixelFormat(dc, 2, &request)) << "the same one again";
    EXPECT_FALSE(SetPixelFormat(dc, 1, &request)) << "a different one";
    EXPECT_EQ(GetPixelFormat(dc), 2);

    // This window's class has no CS_OWNDC, so its DC is given back after use. The format must
    // still be there on the DC fetched next.
    HWND other = createWindow(0, 10, 10);
    HDC common = GetDC(other);
    EXPECT_TRUE(SetPixelFormat(common, 1, &request));
    ReleaseDC(other, common);
    common = GetDC(other);
    EXPECT_EQ(GetPixelFormat(common), 1) << "the format belongs to the window, not the DC";
    ReleaseDC(other, common);

    // The screen DC has no window that could hold a format, so setting fails and reading gives 0.
    HDC screen = GetDC(nullptr);
    EXPECT_FALSE(SetPixelFormat(screen, 1, &request));
    EXPECT_EQ(GetPixelFormat(screen), 0);
    ReleaseDC(nullptr, screen);
    EXPECT_FALSE(SetPixelFormat(nullptr, 1, &request));
}

TEST_F(PixelFormats, DescribeReportsTheCountAndFillsWhenAsked) {
    PIXELFORMATDESCRIPTOR palettized{};
    palettized.nSize = sizeof palettized;
    palettized.nVersion = 1;
    palettized.dwFlags = gl | PFD_DOUBLEBUFFER | PFD_NEED_PALETTE;
    palettized.iPixelType = PFD_TYPE_RGBA;
    palettized.cColorBits = 8;
    // The colours fill the 8 bits without a gap: red in bits 0 to 2, green in bits 3 to 5 and blue
    // in bits 6 and 7. Each shift is the sum of the widths before it.
    palettized.cRedBits = 3;
    palettized.cRedShift = 0;
    palettized.cGreenBits = 3;
    palettized.cGreenShift = 3;
    palettized.cBlueBits = 2;
    palettized.cBlueShift = 6;
    headless::setPixelFormats({format(gl, PFD_TYPE_RGBA, 32, 24), palettized});

    // The return value is the highest format number and not a plain success flag. With a null
    // descriptor even the format number 0 is accepted.
    EXPECT_EQ(DescribePixelFormat(dc, 0, 0, nullptr), 2) << "no descriptor: just the count";
    PIXELFORMATDESCRIPTOR d{};
    EXPECT_EQ(DescribePixelFormat(dc, 2, sizeof d, &d), 2);
    EXPECT_EQ(d.dwFlags, palettized.dwFlags);
    EXPECT_EQ(d.cColorBits, 8);
    EXPECT_EQ(d.cGreenShift, 3);
    EXPECT_EQ(d.cBlueBits, 2);
    EXPECT_EQ(d.cBlueShift, 6);

    PIXELFORMATDESCRIPTOR partial{};
    partial.cColorBits = 77;
    // Eight bytes hold nSize and nVersion, two bytes each, and the four of dwFlags. The colour
    // depth comes later in the structure, so the 77 must survive.
    EXPECT_EQ(DescribePixelFormat(dc, 2, 8, &partial), 2);
    EXPECT_EQ(partial.dwFlags, palettized.dwFlags) << "the first 8 bytes are copied";
    EXPECT_EQ(partial.cColorBits, 77) << "nothing past them";

    // Once a descriptor is to be filled, the number must lie in 1 to 2. Both neighbours, 0 and 3,
    // fail, and so does a null DC.
    EXPECT_EQ(DescribePixelFormat(dc, 0, sizeof d, &d), 0);
    EXPECT_EQ(DescribePixelFormat(dc, 3, sizeof d, &d), 0);
    EXPECT_EQ(DescribePixelFormat(nullptr, 1, sizeof d, &d), 0);
}

} // namespace

// The GL contract of every backend: the pixel format a window's DC describes is the buffer GL
// draws into, wherever the window is (not shown yet, on one output, across several) and after a
// resize; a make-current on a destroyed window fails and leaves no context current; a swap on a
// hidden window is harmless and keeps the picture.
#define GL_GLEXT_PROTOTYPES
#include "platform/gl.h"

#include "tests/core/layer_fixture.h"

#include <GL/glext.h>

#include <array>
#include <string>

namespace {

// The checks compare two of these as the text of show(), so a mismatch prints both in full, such
// as "8/8/8 alpha 0 depth 24 stencil 0".
struct Bits {
    int red, green, blue, alpha, depth, stencil;
    bool operator==(const Bits&) const = default;
};

std::string show(const Bits& b) {
    return std::to_string(b.red) + "/" + std::to_string(b.green) + "/" + std::to_string(b.blue) +
           " alpha " + std::to_string(b.alpha) + " depth " + std::to_string(b.depth) + " stencil " +
           std::to_string(b.stencil);
}

Bits described(HDC dc) {
    // Zeroed first, so a DescribePixelFormat that fills in nothing gives six zeros instead of
    // stray stack values.
    PIXELFORMATDESCRIPTOR d{};
    DescribePixelFormat(dc, GetPixelFormat(dc), sizeof d, &d);
    return {d.cRedBits, d.cGreenBits, d.cBlueBits, d.cAlphaBits, d.cDepthBits, d.cStencilBits};
}

GLint integer(GLenum name) {
    // glGetIntegerv leaves v untouched when it raises an error, so a refused query returns -1,
    // which no buffer size can equal.
    GLint v = -1;
    glGetIntegerv(name, &v);
    return v;
}

// The bound draw buffer's bits, as GL reports them for the buffer.
Bits reported() {
    return {integer(GL_RED_BITS),   integer(GL_GREEN_BITS), integer(GL_BLUE_BITS),
            integer(GL_ALPHA_BITS), integer(GL_DEPTH_BITS), integer(GL_STENCIL_BITS)};
}

// The same bits, read from the attachments themselves: the window's own buffers, or a
// framebuffer object's.
Bits attached() {
    // Binding 0 is the window's own framebuffer. GL names its buffers differently from those of a
    // framebuffer object (GL_BACK_LEFT against GL_COLOR_ATTACHMENT0), and a name of the wrong kind
    // raises a GL error.
    const bool own = integer(GL_DRAW_FRAMEBUFFER_BINDING) == 0;
    auto size = [](GLenum attachment, GLenum what) {
        GLint type = GL_NONE;
        glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, attachment,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
        // Asking for a size where nothing is attached is a GL error. The early 0 avoids it and
        // matches a descriptor that has 0 bits there, as with a format without stencil.
        if (type == GL_NONE) {
            return 0;
        }
        GLint v = 0;
        glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, attachment, what, &v);
        return static_cast<int>(v);
    };
    const GLenum color = own ? GL_BACK_LEFT : GL_COLOR_ATTACHMENT0;
    const GLenum depth = own ? GL_DEPTH : GL_DEPTH_ATTACHMENT;
    const GLenum stencil = own ? GL_STENCIL : GL_STENCIL_ATTACHMENT;
    return {size(color, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE),
            size(color, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE),
            size(color, GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE),
            size(color, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE),
            size(depth, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE),
            size(stencil, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE)};
}

// Checks that the current context draws into what the DC describes.
void expectDescribedIsDrawnInto(HDC dc, const char* where) {
    SCOPED_TRACE(where);
    const Bits d = described(dc);
    EXPECT_EQ(show(reported()), show(d)) << "glGetIntegerv";
    EXPECT_EQ(show(attached()), show(d)) << "glGetFramebufferAttachmentParameteriv";
    // Catches an error raised by the queries above, and also one still pending from GL calls made
    // before this check.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

std::array<GLubyte, 4> pixel(int x, int y) {
    std::array<GLubyte, 4> p{};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return p;
}

// Clears the whole of a width x height buffer to red and reads back its far corner.
std::array<GLubyte, 4> clearAndReadCorner(int width, int height) {
    // GL counts rows from the bottom, so (width - 1, height - 1) is the top right pixel. A buffer
    // smaller than the given size would not contain it. The viewport does not limit glClear, which
    // covers the whole buffer.
    glViewport(0, 0, width, height);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    return pixel(width - 1, height - 1);
}

// Alpha 255 holds with or without an alpha channel: the clear writes 1.0, and GL reads a missing
// alpha as 1.0.
constexpr std::array<GLubyte, 4> red = {255, 0, 0, 255};

// The frames a window of the GL class painted, each checked against the DC's description.
int paints = 0;

// Draws with whatever context is current on the thread, so a test needs one current on this window
// before it dispatches messages. A timer tick only invalidates; the WM_PAINT that follows does the
// drawing, and its BeginPaint validates the window, so one tick leads to at most one frame.
LRESULT CALLBACK glProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        expectDescribedIsDrawnInto(dc, "at a paint");
        // Blue, so that a red pixel read after some frames can only come from a clear made after
        // them.
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        SwapBuffers(dc);
        EndPaint(hwnd, &ps);
        ++paints;
        return 0;
    }
    if (message == WM_TIMER) {
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

class GlContract : public LayerTest {
  protected:
    void SetUp() override {
        LayerTest::SetUp();
        WNDCLASSA wc = {};
        // The window keeps one DC for its whole life, so each later GetDC or BeginPaint gives the
        // DC whose pixel format glWindow set.
        wc.style = CS_OWNDC;
        wc.lpfnWndProc = glProc;
        wc.lpszClassName = "GlContractClass";
        RegisterClassA(&wc);
        paints = 0;
    }
    void TearDown() override {
        // A context is released from the thread before it is deleted, and the contexts go before
        // their windows.
        wglMakeCurrent(nullptr, nullptr);
        for (HGLRC c : contexts) {
            wglDeleteContext(c);
        }
        for (HWND w : windows) {
            // Some tests destroy their windows themselves, and those handles are still in the
            // list.
            if (IsWindow(w)) {
                DestroyWindow(w);
            }
        }
        LayerTest::TearDown();
    }

    // A window of the GL class with the saver's pixel format and a context current on it.
    HWND glWindow(DWORD style, int x, int y, int width, int height, HWND parent = nullptr) {
        HWND w = CreateWindowExA(0, "GlContractClass", "", style, x, y, width, height, parent,
                                 nullptr, nullptr, nullptr);
        if (w == nullptr) {
            return nullptr;
        }
        // Recorded before the GL setup, so TearDown destroys the window even when no context can
        // be made.
        windows.push_back(w);
        HDC dc = GetDC(w);
        PIXELFORMATDESCRIPTOR request = {};
        request.nSize = sizeof request;
        request.nVersion = 1;
        request.dwFlags =
            PFD_DOUBLEBUFFER | PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DEPTH_DONTCARE;
        request.iPixelType = PFD_TYPE_RGBA;
        request.cColorBits = 24;
        HGLRC context = nullptr;
        // The pixel format has to be set before wglCreateContext, which makes a context for the
        // format the DC has.
        if (SetPixelFormat(dc, ChoosePixelFormat(dc, &request), &request)) {
            context = wglCreateContext(dc);
        }
        if (context == nullptr || !wglMakeCurrent(dc, context)) {
            ADD_FAILURE() << "no GL context";
            return nullptr;
        }
        contexts.push_back(context);
        return w;
    }

    // Paints frames on a 33 ms timer until `count` more were painted (or 20 s went by).
    static void paintFrames(HWND w, int count) {
        // Counted from the present total: with 3 frames already painted, a call for 3 more waits
        // for 6.
        const int until = paints + count;
        SetTimer(w, 1, 33, nullptr);
        const DWORD start = GetTickCount();
        MSG m;
        // The timer makes GetMessageA return regularly, so the 20 s limit is tested even when
        // nothing else arrives. The unsigned difference stays right when the tick count wraps.
        // WM_QUIT (0) and an error (-1) end the loop too.
        while (paints < until && GetTickCount() - start < 20000 &&
               GetMessageA(&m, nullptr, 0, 0) > 0) {
            DispatchMessageA(&m);
        }
        KillTimer(w, 1);
        EXPECT_GE(paints, until) << "frames painted";
    }

    std::vector<HWND> windows;
    std::vector<HGLRC> contexts;
};

TEST_F(GlContract, TheDescribedFormatIsDrawnIntoBeforeTheWindowIsShownAndOnItsOutput) {
    HWND w = glWindow(WS_POPUP, 10, 20, 200, 100);
    ASSERT_NE(w, nullptr);
    HDC dc = GetDC(w);
    expectDescribedIsDrawnInto(dc, "not shown yet");
    const Bits d = described(dc);
    // The alpha size is copied from the description itself, so any alpha passes; the other five
    // are fixed.
    EXPECT_EQ(show(d), show({8, 8, 8, d.alpha, 24, 0})) << "8-bit channels, depth 24, no stencil";
    EXPECT_EQ(clearAndReadCorner(200, 100), red);

    ShowWindow(w, SW_SHOW);
    // Each of these frames also runs the format check in glProc.
    paintFrames(w, 10);
    expectDescribedIsDrawnInto(dc, "shown");
    EXPECT_EQ(clearAndReadCorner(200, 100), red);
}

TEST_F(GlContract, AResizedWindowDrawsIntoItsNewSizeInTheSameFormat) {
    struct Case {
        const char* what;
        bool child;
    };
    for (const Case c : {Case{"a top-level window", false}, Case{"a child window", true}}) {
        SCOPED_TRACE(c.what);
        HWND parent = c.child ? makeWindow(WS_POPUP | WS_VISIBLE, nullptr, 300, 200) : nullptr;
        HWND w = glWindow(c.child ? WS_CHILD | WS_VISIBLE : WS_POPUP | WS_VISIBLE, 0, 0, 120, 60,
                          parent);
        ASSERT_NE(w, nullptr);
        HDC dc = GetDC(w);
        paintFrames(w, 3);
        // No message is dispatched between this and the clear, so the buffer has to have its new
        // size by the next GL call. The pixel read, (249, 149), lies outside the old 120 x 60.
        MoveWindow(w, 0, 0, 250, 150, FALSE);
        EXPECT_EQ(clearAndReadCorner(250, 150), red) << "at once";
        expectDescribedIsDrawnInto(dc, "resized");
        paintFrames(w, 3);
        EXPECT_EQ(clearAndReadCorner(250, 150), red) << "frames later";
        DestroyWindow(w);
        if (parent != nullptr) {
            DestroyWindow(parent);
        }
    }
}

TEST_F(GlContract, MakeCurrentOnADestroyedWindowFailsAndLeavesNoContextCurrent) {
    HWND w = glWindow(WS_POPUP | WS_VISIBLE, 10, 20, 64, 32);
    ASSERT_NE(w, nullptr);
    HDC dc = GetDC(w);
    // glWindow appends the context it made, so the last one belongs to w.
    HGLRC context = contexts.back();
    DestroyWindow(w);
    EXPECT_FALSE(wglMakeCurrent(dc, context));
    EXPECT_EQ(glGetString(GL_VERSION), nullptr) << "no context is current";
    glClear(GL_COLOR_BUFFER_BIT); // and GL calls do nothing

    HWND other = glWindow(WS_POPUP, 0, 0, 32, 16);
    ASSERT_NE(other, nullptr);
    // glWindow has just made its own context current on this window; this replaces it with the
    // first one. That can work because both windows asked for the same pixel format, which WGL
    // requires of a context and its DC.
    EXPECT_TRUE(wglMakeCurrent(GetDC(other), context)) << "the context lives on";
    EXPECT_EQ(clearAndReadCorner(32, 16), red);
}

TEST_F(GlContract, ASwapOnAHiddenWindowKeepsThePicture) {
    HWND w = glWindow(WS_POPUP, 10, 20, 80, 40);
    ASSERT_NE(w, nullptr);
    HDC dc = GetDC(w);
    EXPECT_EQ(clearAndReadCorner(80, 40), red);
    // GL in general leaves the back buffer undefined after a swap. Here two swaps with no drawing
    // between them must leave the corner (79, 39) red.
    EXPECT_TRUE(SwapBuffers(dc));
    EXPECT_TRUE(SwapBuffers(dc));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(pixel(79, 39), red) << "the frame is still there";
    expectDescribedIsDrawnInto(dc, "hidden, after swaps");
}

TEST_F(GlContract, TheDescribedFormatIsDrawnIntoAcrossSeveralOutputs) {
    REQUIRE_CAPABILITY(outputs);
    HDC screen = GetDC(nullptr);
    RECT before{};
    GetClipBox(screen, &before);
    ASSERT_TRUE(suite::addOutput());
    // The display's events come in the waits; a timer bounds each.
    HWND waiter = makeWindow(WS_POPUP);
    SetTimer(waiter, 1, 50, nullptr);
    RECT after = before;
    const DWORD start = GetTickCount();
    MSG m;
    // Ends once the screen's right edge has moved, so the new output is expected to extend the
    // screen to the right.
    while (after.right <= before.right && GetTickCount() - start < 20000 &&
           GetMessageA(&m, nullptr, 0, 0) > 0) {
        DispatchMessageA(&m);
        GetClipBox(screen, &after);
    }
    KillTimer(waiter, 1);
    ReleaseDC(nullptr, screen);
    ASSERT_GT(after.right, before.right) << "the screen takes in the new output";

    // Covers the whole enlarged screen, so the corner read at the end lies at its far right edge.
    HWND w = glWindow(WS_POPUP | WS_VISIBLE, after.left, after.top, after.right - after.left,
                      after.bottom - after.top);
    ASSERT_NE(w, nullptr);
    paintFrames(w, 10);
    expectDescribedIsDrawnInto(GetDC(w), "across two outputs");
    EXPECT_EQ(clearAndReadCorner(after.right - after.left, after.bottom - after.top), red);
}

} // namespace

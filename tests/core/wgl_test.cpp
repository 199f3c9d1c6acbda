// WGL on the headless backend: real Mesa contexts drawing into pbuffers the size of the window.
#include "platform/gl.h"
#include "platform/testing.h"
#include "platform/win32.h"

#include "tests/core/system_fixture.h"

#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <array>

namespace {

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
        ASSERT_TRUE(SetPixelFormat(dc, ChoosePixelFormat(dc, &request), &request));
        context = wglCreateContext(dc);
        if (context == nullptr) {
            GTEST_SKIP() << "no EGL context on the surfaceless Mesa platform";
        }
    }
    void TearDown() override {
        if (context != nullptr) {
            wglDeleteContext(context);
        }
        SystemFixture::TearDown();
    }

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
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    EXPECT_TRUE(wglMakeCurrent(dc, context)) << "current again";
    EXPECT_NE(eglGetCurrentContext(), EGL_NO_CONTEXT);
}

TEST_F(Wgl, BufferFollowsTheWindowSize) {
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    headless::injectResize(window, 200, 100);
    headless::pumpQueued();
    SwapBuffers(dc);
    EGLint width = 0;
    EGLint height = 0;
    EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
    eglQuerySurface(eglGetCurrentDisplay(), surface, EGL_WIDTH, &width);
    eglQuerySurface(eglGetCurrentDisplay(), surface, EGL_HEIGHT, &height);
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 100);
    glViewport(0, 0, 200, 100);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(pixel(199, 99), (std::array<GLubyte, 4>{0, 255, 0, 255}));
}

TEST_F(Wgl, DeletingTheCurrentContextReleasesIt) {
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    EXPECT_TRUE(wglDeleteContext(context));
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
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

    HWND plain = createWindow(CS_OWNDC, 16, 16);
    HDC noFormat = GetDC(plain);
    EXPECT_EQ(wglCreateContext(noFormat), nullptr) << "no pixel format set";
    EXPECT_FALSE(wglMakeCurrent(noFormat, context));
    EXPECT_FALSE(SwapBuffers(noFormat));

    EXPECT_EQ(wglCreateContext(nullptr), nullptr);
    EXPECT_FALSE(wglMakeCurrent(dc, reinterpret_cast<HGLRC>(dc)));
    EXPECT_FALSE(wglDeleteContext(nullptr));
    EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr)) << "releasing is always possible";
}

} // namespace

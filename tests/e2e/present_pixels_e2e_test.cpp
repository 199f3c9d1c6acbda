// The X11 present path by its pixels: the layer probe paints every pixel of two GL windows side by
// side in a colour that says where it is (coded_pixels.h), and the windows, read back from the
// server, must hold exactly that picture at odd sizes and after each resize, on either way of
// reading a frame.
// GoogleTest first: Xlib's headers define None, a name that GoogleTest uses.
#include <gtest/gtest.h>

#include "tests/e2e/coded_pixels.h"
#include "tests/support/process.h"
#include "tests/support/screen.h"
#include "tests/support/x_server.h"

#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using testsupport::Process;

constexpr int lineTimeoutMs = 5000;
constexpr int pictureTimeoutMs = 30000;

unsigned long fieldOf(const std::string& line, int field) {
    size_t at = 0;
    for (int i = 0; i < field; ++i) {
        at = line.find(' ', at) + 1;
    }
    return std::strtoul(line.c_str() + at, nullptr, 10);
}

// How window `w`, the probe's half `half`, differs from the picture of `width` x `height` it
// should show: "" when it shows exactly that, else its size or the first wrong pixel and how many
// are wrong.
std::string differs(Display* d, Window w, int half, int width, int height) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, w, &a) == 0) {
        return "no window";
    }
    if (a.width != width || a.height != height) {
        return "size " + std::to_string(a.width) + " x " + std::to_string(a.height);
    }
    XImage* image = XGetImage(d, w, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return "no image";
    }
    std::string first;
    long wrong = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long got = XGetPixel(image, x, y) & 0xFFFFFF;
            const uint32_t want = codedPixel(half, x, y);
            if (got != want && wrong++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "(%d, %d) is %06lx, not %06x", x, y, got, want);
                first = text;
            }
        }
    }
    XDestroyImage(image);
    return wrong == 0 ? "" : first + "; " + std::to_string(wrong) + " pixels wrong";
}

struct Size {
    int width;
    int height;
};

// Odd widths split into halves of unequal width, heights and widths past 256 and 512 (where the
// blue channel's bits change), thin strips and a tiny window, in an order that grows and shrinks.
const Size sizes[] = {{320, 240}, {333, 211}, {97, 601},  {1201, 3},  {3, 2},    {257, 513},
                      {1025, 7},  {640, 480}, {640, 479}, {641, 479}, {641, 480}};

class PresentPixels : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (!testsupport::haveTool("Xvfb")) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        ASSERT_TRUE(server.start(1400, 800));
    }
    testsupport::XServer server;
};

TEST_P(PresentPixels, EveryPixelOfEachWindowIsWhereTheFrameHasItAfterEachResize) {
    Process parent;
    ASSERT_TRUE(parent.start({FOREIGN_EXE}, server.environment(), true));
    const unsigned long foreign = std::stoul(parent.readLine(lineTimeoutMs));
    std::vector<std::string> environment = server.environment();
    environment.push_back(std::string("ZEPHYLS_X11_OVERLAP=") + GetParam());
    Process probe;
    ASSERT_TRUE(probe.start({PROBE_EXE, "coded " + std::to_string(foreign)}, environment, true));
    const std::string ready = probe.waitFor("ready ", lineTimeoutMs);
    ASSERT_FALSE(ready.empty()) << probe.transcript();
    const Window halves[] = {fieldOf(ready, 2), fieldOf(ready, 3)};
    ASSERT_FALSE(probe.waitFor("painted", lineTimeoutMs).empty()) << probe.transcript();
    Display* d = server.connection();
    for (const Size& s : sizes) {
        SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
        parent.writeLine("resize " + std::to_string(s.width) + " " + std::to_string(s.height));
        ASSERT_EQ(parent.readLine(lineTimeoutMs), "ok");
        const int widths[] = {s.width / 2, s.width - s.width / 2};
        std::string left;
        std::string right;
        const bool shown = testsupport::waitFor(pictureTimeoutMs, [&] {
            left = differs(d, halves[0], 0, widths[0], s.height);
            right = differs(d, halves[1], 1, widths[1], s.height);
            return left.empty() && right.empty();
        });
        ASSERT_TRUE(shown) << "left: " << left << "\nright: " << right;
    }
    parent.writeLine("destroy");
    EXPECT_EQ(probe.waitExit(lineTimeoutMs), 0);
}

INSTANTIATE_TEST_SUITE_P(Reads, PresentPixels, ::testing::Values("0", "1"), [](const auto& p) {
    return std::string(p.param[0] == '1' ? "Overlapped" : "AtTheSwap");
});

} // namespace

// The hack's -fps text by its pixels, over a starfield so dense that the black behind the text
// stands out: a black backing in the lower left corner, the same distance from the corner at
// every window size, holding white text and nothing else, whose first cells ("FPS: ") look the
// same whatever rate follows them.
#include "tests/support/x_server_suite.h"

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

constexpr int timeoutMs = 20000;
// What a reading says when the pixels just outside the backing are as dark as it is.
constexpr const char* unclearEdge = "the backing reaches past (5, 5)";

// The backing and the text in it, in pixels from the window's lower left corner (x to the right,
// y up), inclusive.
struct Box {
    int left = 0;
    int bottom = 0;
    int right = -1;
    int top = -1;
};

struct Reading {
    Box backing;
    Box text;                             // the white pixels' bounds
    std::vector<std::vector<bool>> white; // [y from the bottom][x] inside the backing
    std::string problem;                  // "" when the corner reads as backing and text
};

std::string describe(const Box& b) {
    return std::to_string(b.left) + ".." + std::to_string(b.right) + " x " +
           std::to_string(b.bottom) + ".." + std::to_string(b.top);
}

Reading readCorner(Display* d, Window w) {
    Reading r;
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, w, &a) == 0) {
        r.problem = "no window";
        return r;
    }
    const int height = a.height;
    const int span = std::min(a.width, 300);
    const int rows = std::min(height, 80);
    XImage* image = XGetImage(d, w, 0, height - rows, static_cast<unsigned>(span),
                              static_cast<unsigned>(rows), AllPlanes, ZPixmap);
    if (image == nullptr) {
        r.problem = "no image";
        return r;
    }
    auto at = [&](int x, int y) { return XGetPixel(image, x, rows - 1 - y) & 0xFFFFFF; };
    auto dark = [&](int x, int y) {
        const unsigned long p = at(x, y);
        return p == 0 || p == 0xFFFFFF;
    };
    // The text: the pure white pixels of the corner, which nothing of the scene is.
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < span; ++x) {
            if (at(x, y) != 0xFFFFFF) {
                continue;
            }
            if (r.text.right < r.text.left) {
                r.text = {x, y, x, y};
            }
            r.text = {std::min(r.text.left, x), std::min(r.text.bottom, y),
                      std::max(r.text.right, x), std::max(r.text.top, y)};
        }
    }
    if (r.text.right < r.text.left) {
        r.problem = "no text";
    } else {
        // The backing: black and white only, from the corner's (5, 5) to where the starfield's
        // grey shows on its right and at its top, the text 3 pixels inside it at least.
        auto darkRow = [&](int y, int from, int to) {
            for (int x = from; x <= to; ++x) {
                if (!dark(x, y)) {
                    return false;
                }
            }
            return true;
        };
        auto darkColumn = [&](int x, int from, int to) {
            for (int y = from; y <= to; ++y) {
                if (!dark(x, y)) {
                    return false;
                }
            }
            return true;
        };
        int top = r.text.top;
        while (top + 1 < rows && darkRow(top + 1, 5, r.text.right + 3)) {
            ++top;
        }
        int right = r.text.right;
        while (right + 1 < span && darkColumn(right + 1, 5, top)) {
            ++right;
        }
        r.backing = {5, 5, right, top};
        if (!darkColumn(5, 5, top) || !darkRow(5, 5, right)) {
            r.problem = "the backing does not reach (5, 5): " + describe(r.backing);
        } else if (darkColumn(4, 5, top) || darkRow(4, 5, right)) {
            r.problem = unclearEdge;
        }
        for (int y = 5; y <= top; ++y) {
            std::vector<bool> line;
            for (int x = 5; x <= right; ++x) {
                line.push_back(at(x, y) == 0xFFFFFF);
            }
            r.white.push_back(line);
        }
    }
    XDestroyImage(image);
    return r;
}

class FrameRateText : public XServerSuite {
  protected:
    TempDir config;
};

TEST_F(FrameRateText, SitsOnItsBackingAtTheSameCornerOfEveryWindow) {
    const std::vector<std::string> env = {"DISPLAY=" + x->displayName(),
                                          "XDG_CONFIG_HOME=" + config.path()};
    Display* d = x->connection();
    std::vector<Reading> readings;
    // Each run's scene follows the clock's second, as the hack seeds it. A view that leaves the
    // pixels just outside the backing black cannot show where the backing ends, so such a run is
    // tried again with the scene of a later second.
    constexpr int attempts = 4;
    // Odd sizes, and one window resized after its text has shown.
    for (const char* size : {"321 241", "333 251", "resized"}) {
        SCOPED_TRACE(size);
        Reading r;
        for (int attempt = 1; attempt <= attempts; ++attempt) {
            Process parent;
            ASSERT_TRUE(parent.start({FOREIGN_WINDOW_EXE}, env, true));
            const std::string id = parent.readLine(timeoutMs);
            ASSERT_FALSE(id.empty());
            const auto window = static_cast<Window>(std::stoul(id));
            parent.writeLine(std::string("resize ") + (size[0] == 'r' ? "500 300" : size));
            ASSERT_EQ(parent.readLine(timeoutMs), "ok");
            const time_t started = std::time(nullptr);
            Process hack;
            ASSERT_TRUE(hack.start({HACK_EXE, "-window-id", id, "-fps", "-density", "1", "-mode",
                                    "snapshot", "-zephyls", "1", "-chasers", "1"},
                                   env));
            auto shown = [&] {
                r = readCorner(d, window);
                return r.problem.empty() || r.problem == unclearEdge;
            };
            ASSERT_TRUE(waitFor(timeoutMs, shown)) << r.problem;
            if (r.problem.empty() && size[0] == 'r') {
                parent.writeLine("resize 377 233");
                ASSERT_EQ(parent.readLine(timeoutMs), "ok");
                XSync(d, False);
                ASSERT_TRUE(waitFor(timeoutMs, [&] {
                    XWindowAttributes a{};
                    return XGetWindowAttributes(d, window, &a) != 0 && a.width == 377 && shown();
                })) << r.problem;
            }
            hack.signal(SIGTERM);
            EXPECT_EQ(hack.waitExit(timeoutMs), 0);
            if (r.problem.empty()) {
                break;
            }
            std::printf("attempt %d: %s\n", attempt, r.problem.c_str());
            // The hack took the second it started in or the next as its seed.
            ASSERT_TRUE(waitFor(timeoutMs, [&] { return std::time(nullptr) > started + 1; }));
        }
        ASSERT_EQ(r.problem, "") << "in each of " << attempts << " scenes";
        readings.push_back(r);
    }
    // The text's pen starts 8 pixels from the left and the bottom, its backing 3 further out; the
    // text has no descenders.
    for (const Reading& r : readings) {
        EXPECT_EQ(r.backing.left, 5) << describe(r.backing);
        EXPECT_EQ(r.backing.bottom, 5) << describe(r.backing);
        EXPECT_EQ(r.text.bottom, 8) << describe(r.text);
        EXPECT_GE(r.text.left, 8) << describe(r.text);
        EXPECT_LE(r.text.left, 10) << describe(r.text);
        EXPECT_EQ(r.text.left, readings[0].text.left) << describe(r.text);
        EXPECT_GE(r.backing.right - r.text.right, 3) << describe(r.backing);
        EXPECT_LE(r.backing.right - r.text.right, 16) << describe(r.backing);
        EXPECT_GE(r.backing.top - r.text.top, 3) << describe(r.backing);
        EXPECT_EQ(r.backing.top, readings[0].backing.top);
    }
    // The same "FPS: " in each: the columns up to where two readings first differ cover at least
    // the five cells of the nine or more of the whole text.
    for (size_t i = 1; i < readings.size(); ++i) {
        const Reading& a = readings[0];
        const Reading& b = readings[i];
        int same = 0;
        for (;; ++same) {
            bool equal = true;
            for (size_t y = 0; y < a.white.size() && y < b.white.size(); ++y) {
                const size_t column = static_cast<size_t>(same);
                equal = equal && column < a.white[y].size() && column < b.white[y].size() &&
                        a.white[y][column] == b.white[y][column];
            }
            if (!equal) {
                break;
            }
        }
        const int width = a.backing.right - a.backing.left + 1;
        EXPECT_GE(same * 9, width * 5 - 6 * 9) << same << " of " << width << " columns alike";
    }
}

} // namespace

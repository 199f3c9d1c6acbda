// The hack's -mode by the picture: how the starfield moves between frames says where the camera
// is, and each mode moves it its own way.
#include "tests/support/x_server_suite.h"

#include "tests/support/process.h"
#include "tests/support/screen.h"
#include "tests/support/temp_dir.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

constexpr int timeoutMs = 20000;

// A picture of `w`, 0xRRGGBB a pixel; empty when it cannot be read.
std::vector<uint32_t> picture(Display* d, Window w) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, w, &a) == 0) {
        return {};
    }
    XImage* image = XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width),
                              static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return {};
    }
    std::vector<uint32_t> pixels;
    pixels.reserve(static_cast<size_t>(a.width) * static_cast<size_t>(a.height));
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
        }
    }
    XDestroyImage(image);
    return pixels;
}

// The starfield's pixels of a picture: true where a pixel is grey (equal, non-black channels).
std::vector<bool> stars(const std::vector<uint32_t>& pixels) {
    std::vector<bool> grey;
    grey.reserve(pixels.size());
    for (uint32_t p : pixels) {
        const uint32_t r = p >> 16;
        grey.push_back(r != 0 && r == (p >> 8 & 0xFF) && r == (p & 0xFF));
    }
    return grey;
}

// The picture once it has changed `frames` times after `from`, so that at least that many
// frames lie between the two however slowly the machine draws; empty after timeoutMs.
std::vector<uint32_t> framesLater(Display* d, Window w, std::vector<uint32_t> from, int frames) {
    for (int seen = 0; seen < frames; ++seen) {
        std::vector<uint32_t> now;
        if (!waitFor(timeoutMs, [&] {
                now = picture(d, w);
                return !now.empty() && now != from;
            })) {
            return {};
        }
        from = std::move(now);
    }
    return from;
}

int count(const std::vector<bool>& v) {
    return static_cast<int>(std::count(v.begin(), v.end(), true));
}

// Of the star pixels of `before`, the share that are star pixels in `after` too.
double kept(const std::vector<bool>& before, const std::vector<bool>& after) {
    int both = 0;
    for (size_t i = 0; i < before.size() && i < after.size(); ++i) {
        both += before[i] && after[i];
    }
    return count(before) == 0 ? 0.0 : static_cast<double>(both) / count(before);
}

// How the starfield moves over a run of pictures taken six frames apart.
struct Motion {
    int pairs = 0;          // pairs of pictures in a row, both with stars enough to compare
    int still = 0;          // of those, the pairs whose stars stayed put (nine in ten of them)
    int moved = 0;          // and those whose stars mostly moved (fewer than half stayed)
    int most = 0;           // the most star pixels of one picture
    bool collapsed = false; // a picture with under a twentieth of the most shown before it
};

// What a mode shows: chase flies through the starfield, so its stars move in every picture and it
// never shrinks away; rotate turns the whole scene with a pulsing scale that shrinks it to a point
// and back (the first time within about 90 frames); snapshot holds the camera still for 500 frames
// between jumps.
struct ModeCase {
    const char* mode;
    const char* stored; // the stored mode the option replaces, as VIEW_MODE
    bool stands;        // the stars stay put between pictures
    bool collapses;
};

const ModeCase modeCases[] = {
    {"chase", "2", false, false},
    {"rotate", "2", false, true},
    {"snapshot", "0", true, false},
};

void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.mode;
}

class HackModes : public XServerSuite, public ::testing::WithParamInterface<ModeCase> {
  protected:
    TempDir config;
};

TEST_P(HackModes, TheCameraMovesAsTheModeSays) {
    const ModeCase& c = GetParam();
    std::filesystem::create_directories(config.path() + "/zephyls");
    std::ofstream(config.path() + "/zephyls/user.reg")
        << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Nimbrel\\ScreenSavers\\Zephyls]\n"
        << "\"VIEW_MODE\"=dword:0000000" << c.stored << "\n";
    const std::vector<std::string> env = {"DISPLAY=" + x->displayName(),
                                          "XDG_CONFIG_HOME=" + config.path()};
    Process parent;
    ASSERT_TRUE(parent.start({FOREIGN_WINDOW_EXE}, env, true));
    const std::string id = parent.readLine(timeoutMs);
    ASSERT_FALSE(id.empty());
    const auto window = static_cast<Window>(std::stoul(id));
    Process hack;
    ASSERT_TRUE(hack.start({HACK_EXE, "-window-id", id, "-mode", c.mode}, env));
    Display* d = x->connection();
    std::vector<uint32_t> shown;
    ASSERT_TRUE(waitFor(timeoutMs, [&] { return count(stars(shown = picture(d, window))) > 0; }));
    // Forty pairs of pictures six frames apart (a tenth of a second at 60 Hz), and for rotate on
    // until it has shrunk once, which it does every 360 frames.
    Motion m;
    std::vector<bool> last = stars(shown);
    for (int i = 0; i < 40 || (c.collapses && !m.collapsed && i < 180); ++i) {
        shown = framesLater(d, window, shown, 6);
        ASSERT_FALSE(shown.empty()) << "the picture stopped changing";
        std::vector<bool> now = stars(shown);
        const int n = count(now);
        m.collapsed = m.collapsed || (m.most >= 1000 && n * 20 < m.most);
        m.most = std::max(m.most, n);
        if (count(last) >= 500 && n >= 500) {
            const double share = kept(last, now);
            ++m.pairs;
            m.still += share > 0.9;
            m.moved += share < 0.5;
        }
        last = std::move(now);
    }
    hack.signal(SIGTERM);
    EXPECT_EQ(hack.waitExit(timeoutMs), 0);
    const std::string seen = std::to_string(m.still) + " still and " + std::to_string(m.moved) +
                             " moved of " + std::to_string(m.pairs) + " pairs, at most " +
                             std::to_string(m.most) + " star pixels";
    ASSERT_GE(m.pairs, 20) << seen;
    // Snapshot's one jump in 500 frames may fall between two pictures, rotate's shrinking scene
    // keeps its stars near the middle for a while.
    if (c.stands) {
        EXPECT_GE(m.still, m.pairs - 3) << seen;
    } else {
        EXPECT_GE(m.moved, m.pairs * 2 / 3) << seen;
    }
    EXPECT_EQ(m.collapsed, c.collapses) << seen;
}

INSTANTIATE_TEST_SUITE_P(Each, HackModes, ::testing::ValuesIn(modeCases),
                         [](const auto& p) { return std::string(p.param.mode); });

} // namespace

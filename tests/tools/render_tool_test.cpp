// zephyls-render, run as a separate process: the PNG and the animated GIF it writes and its
// usage errors.
#include "platform/egl/offscreen_gl.h"
#include "render/frame.h"
#include "render/scene_setup.h"
#include "scene/scene_state.h"
#include "tests/support/program_state.h"

#include <gtest/gtest.h>

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

int render(const std::string& args) {
    const int status = std::system(("'" ZEPHYLS_RENDER "' " + args + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether this machine can draw offscreen, asked here rather than read from the tool's failure, so
// that a tool that cannot draw fails the tests instead of skipping them.
bool canDrawOffscreen() {
    static const bool ok = OffscreenGl(1, 1).ok();
    return ok;
}

struct Image {
    png_uint_32 width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Reads an 8-bit RGB PNG with libpng's simplified API; an empty image when it cannot.
Image readPng(const fs::path& path) {
    Image out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return out;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        return out;
    }
    out.width = image.width;
    out.height = image.height;
    out.rgb = std::move(pixels);
    return out;
}

struct Animation {
    std::vector<Image> frames;
    std::vector<int> delaysCs;
    bool loops = false;
};

// Decodes every frame of a GIF (each a full-size image with its own or the global colour map).
Animation readGif(const fs::path& path) {
    Animation out;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &error);
        return out;
    }
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& saved = gif->SavedImages[i];
        const ColorMapObject* map =
            saved.ImageDesc.ColorMap != nullptr ? saved.ImageDesc.ColorMap : gif->SColorMap;
        Image frame;
        frame.width = static_cast<png_uint_32>(saved.ImageDesc.Width);
        frame.height = static_cast<png_uint_32>(saved.ImageDesc.Height);
        for (int p = 0; map != nullptr && p < saved.ImageDesc.Width * saved.ImageDesc.Height; ++p) {
            const GifColorType c = map->Colors[saved.RasterBits[p]];
            frame.rgb.insert(frame.rgb.end(), {c.Red, c.Green, c.Blue});
        }
        out.frames.push_back(std::move(frame));
        GraphicsControlBlock control{};
        out.delaysCs.push_back(
            DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK ? control.DelayTime : -1);
        for (int e = 0; e < saved.ExtensionBlockCount; ++e) {
            const ExtensionBlock& block = saved.ExtensionBlocks[e];
            out.loops =
                out.loops || (block.Function == APPLICATION_EXT_FUNC_CODE &&
                              std::string(reinterpret_cast<char*>(block.Bytes),
                                          static_cast<size_t>(block.ByteCount)) == "NETSCAPE2.0");
        }
    }
    DGifCloseFile(gif, &error);
    return out;
}

// The mean difference of two images' channels; 255 when their sizes differ.
double meanDifference(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size() ||
        a.rgb.empty()) {
        return 255;
    }
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        sum += std::abs(a.rgb[i] - b.rgb[i]);
    }
    return sum / static_cast<double>(a.rgb.size());
}

std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a GIF's bytes say about looping: its NETSCAPE2.0 application blocks, the loop count of the
// first, and whether that block comes before the first frame (viewers read it there). Walks the
// file's blocks as a decoder does; `wellFormed` is false when they do not end in the trailer.
struct GifLoop {
    bool wellFormed = false;
    int loopBlocks = 0;
    long loopCount = -1;
    bool beforeFirstFrame = false;
    int frames = 0;
};

GifLoop loopOf(const std::string& bytes) {
    GifLoop out;
    const auto at = [&](size_t i) {
        return i < bytes.size() ? static_cast<unsigned>(static_cast<uint8_t>(bytes[i])) : 0u;
    };
    const auto colourTable = [&](size_t flags) {
        return (at(flags) & 0x80) != 0 ? size_t{3} << ((at(flags) & 7) + 1) : 0;
    };
    // Skips the data sub-blocks from i; the position after their zero terminator.
    const auto skipSubBlocks = [&](size_t i) {
        while (i < bytes.size() && at(i) != 0) {
            i += 1 + at(i);
        }
        return i + 1;
    };
    if (bytes.compare(0, 6, "GIF89a") != 0) {
        return out;
    }
    size_t i = 13 + colourTable(10);
    while (i < bytes.size()) {
        const unsigned introducer = at(i);
        if (introducer == 0x3B) {
            out.wellFormed = i + 1 == bytes.size();
            return out;
        }
        if (introducer == 0x2C) {
            ++out.frames;
            i = skipSubBlocks(i + 10 + colourTable(i + 9) + 1);
        } else if (introducer == 0x21) {
            const bool application = at(i + 1) == 0xFF;
            if (application && at(i + 2) == 11 && bytes.compare(i + 3, 11, "NETSCAPE2.0") == 0) {
                if (++out.loopBlocks == 1 && at(i + 14) == 3 && at(i + 15) == 1) {
                    out.loopCount = at(i + 16) | at(i + 17) << 8;
                    out.beforeFirstFrame = out.frames == 0;
                }
            }
            i = skipSubBlocks(i + 2);
        } else {
            return out;
        }
    }
    return out;
}

class RenderTool : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("zephyls-render-test-" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

} // namespace

TEST_F(RenderTool, WritesTheSameSceneAtTheAskedSizeEveryRun) {
    if (!canDrawOffscreen()) {
        GTEST_SKIP() << "no offscreen GL context";
    }
    const fs::path a = dir / "a.png", b = dir / "b.png";
    const std::string args = "--seed 11 --ticks 30 --view-mode 2 --zephyls 20 --size 200x120 -o ";
    const int status = render(args + "'" + a.string() + "'");
    ASSERT_EQ(status, 0);
    ASSERT_EQ(render(args + "'" + b.string() + "'"), 0);
    EXPECT_EQ(bytesOf(a), bytesOf(b));

    const Image image = readPng(a);
    ASSERT_EQ(image.width, 200u);
    ASSERT_EQ(image.height, 120u);
    int red = 0, grey = 0;
    for (size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
        const int r = image.rgb[i], g = image.rgb[i + 1], bl = image.rgb[i + 2];
        red += r >= 60 && g * 3 < r && bl * 3 < r;
        grey += r > 0 && r == g && g == bl;
    }
    EXPECT_GT(red, 10);
    EXPECT_GT(grey, 10);

    const fs::path other = dir / "other.png";
    ASSERT_EQ(render("--seed 12 --ticks 30 --view-mode 2 --zephyls 20 --size 200x120 -o '" +
                     other.string() + "'"),
              0);
    EXPECT_NE(bytesOf(other), bytesOf(a)) << "the seed picks the swarms";
}

// Frame k of an animation is the still of k more ticks, and the frames follow at 30 a second.
TEST_F(RenderTool, AnAnimatedGifHoldsOneTickPerFrameAtThirtyFramesASecond) {
    if (!canDrawOffscreen()) {
        GTEST_SKIP() << "no offscreen GL context";
    }
    const std::string scene = "--seed 5 --view-mode 1 --size 160x90 ";
    const fs::path gif = dir / "a.gif";
    const int status = render(scene + "--ticks 20 --frames 7 -o '" + gif.string() + "'");
    ASSERT_EQ(status, 0);
    const Animation animation = readGif(gif);
    ASSERT_EQ(animation.frames.size(), 7u);
    EXPECT_TRUE(animation.loops);
    EXPECT_EQ(animation.delaysCs, (std::vector<int>{3, 3, 4, 3, 3, 4, 3}));

    for (int frame : {0, 6}) {
        const fs::path still = dir / ("still" + std::to_string(frame) + ".png");
        ASSERT_EQ(render(scene + "--ticks " + std::to_string(20 + frame) + " -o '" +
                         still.string() + "'"),
                  0);
        // The colour maps are quantized, so a frame matches its still closely, not exactly.
        EXPECT_LT(meanDifference(animation.frames[static_cast<size_t>(frame)], readPng(still)), 2.0)
            << "frame " << frame;
    }
    EXPECT_GT(meanDifference(animation.frames[0], animation.frames[6]), 2.0) << "it moves";
}

TEST_F(RenderTool, BadArgumentsAreUsageErrorsAndWriteNothing) {
    const fs::path out = dir / "x.png";
    const std::string o = " -o '" + out.string() + "'";
    for (const std::string& args :
         {std::string("--size 0x10") + o, "--size 640" + o, "--size 64x48x" + o,
          "--zephyls 501" + o, "--chasers 0" + o, "--density 30001" + o, "--view-mode -1" + o,
          "--seed 4294967296" + o, "--ticks" + o, "--colour 3" + o, std::string("--seed 1"),
          "--frames 0" + o, "--frames 2" + o, "--frames 3001" + o}) {
        EXPECT_EQ(render(args), 2) << args;
        EXPECT_FALSE(fs::exists(out)) << args;
    }
    for (const char* name : {"x.jpg", "x.gif.txt", "gif"}) {
        EXPECT_EQ(render(std::string("-o '") + (dir / name).string() + "'"), 2) << name;
        EXPECT_FALSE(fs::exists(dir / name)) << name;
    }
    EXPECT_EQ(render("-o '" + (dir / "missing" / "x.png").string() + "'"), 1);
    EXPECT_EQ(render("--frames 2 -o '" + (dir / "missing" / "x.gif").string() + "'"), 1);
}

// Browsers and viewers play a GIF once unless its NETSCAPE2.0 block, ahead of the frames, asks for
// a loop count of 0: for ever.
TEST_F(RenderTool, AnAnimatedGifAsksToLoopForEverBeforeItsFirstFrame) {
    if (!canDrawOffscreen()) {
        GTEST_SKIP() << "no offscreen GL context";
    }
    const fs::path gif = dir / "loop.gif";
    const int status = render("--size 32x18 --frames 3 -o '" + gif.string() + "'");
    ASSERT_EQ(status, 0);
    const GifLoop loop = loopOf(bytesOf(gif));
    EXPECT_TRUE(loop.wellFormed);
    EXPECT_EQ(loop.frames, 3);
    EXPECT_EQ(loop.loopBlocks, 1);
    EXPECT_EQ(loop.loopCount, 0);
    EXPECT_TRUE(loop.beforeFirstFrame);
}

// A picture is made as any file the user creates: read and write for all, less the umask.
TEST_F(RenderTool, PicturesAreMadeWithTheUsersUmask) {
    if (!canDrawOffscreen()) {
        GTEST_SKIP() << "no offscreen GL context";
    }
    for (const mode_t mask : {0002, 0027, 0077}) {
        for (const char* name : {"still.png", "moving.gif"}) {
            const fs::path out = dir / name;
            char umask[16];
            std::snprintf(umask, sizeof umask, "umask %03o; ", static_cast<unsigned>(mask));
            SCOPED_TRACE(umask + std::string(name));
            const std::string frames = out.extension() == ".gif" ? "--frames 2 " : "";
            const int status =
                std::system((umask + std::string("'" ZEPHYLS_RENDER "' ") + "--size 32x18 " +
                             frames + "-o '" + out.string() + "' 2>/dev/null")
                                .c_str());
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            struct stat st {};
            ASSERT_EQ(stat(out.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
            fs::remove(out);
        }
    }
}

// The scene of a seed after its ticks, drawn here as the tool says it draws it: the saver's set-up,
// the swarms built again from the seed, the view fitted to the size, the ticks, one frame.
std::vector<uint8_t> drawnHere(uint32_t seed, uint64_t ticks, int32_t viewMode, int width,
                               int height) {
    testsupport::resetProgramState();
    sceneState.sceneSettings.viewMode = viewMode;
    OffscreenGl gl(width, height);
    setupScene();
    sceneState.zephyls.clear();
    sceneState.chasers.clear();
    populateScene(seed);
    resizeView(width, height);
    for (uint64_t tick = 0; tick < ticks; ++tick) {
        tickScene();
    }
    drawFrame();
    return gl.readRgb();
}

// A still shows exactly the scene after the ticks asked for, down to a picture of one pixel, and
// ends in the IEND chunk that strict readers require. A GIF of that one pixel (the body the Chase
// camera looks at) keeps its colour, to the precision of the GIF's colour map.
TEST_F(RenderTool, APictureIsTheSceneAfterItsTicks) {
    if (!canDrawOffscreen()) {
        GTEST_SKIP() << "no offscreen GL context";
    }
    struct Case {
        uint32_t seed;
        uint64_t ticks;
        int32_t viewMode;
        int width, height;
    };
    const std::string iend("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    for (const Case& c : {Case{3, 0, 0, 64, 36}, Case{4, 17, 1, 50, 40}, Case{9, 1, 0, 1, 1}}) {
        const std::string args = "--seed " + std::to_string(c.seed) + " --ticks " +
                                 std::to_string(c.ticks) + " --view-mode " +
                                 std::to_string(c.viewMode) + " --size " + std::to_string(c.width) +
                                 "x" + std::to_string(c.height) + " -o ";
        SCOPED_TRACE(args);
        const fs::path png = dir / "still.png";
        ASSERT_EQ(render(args + "'" + png.string() + "'"), 0);
        const std::vector<uint8_t> here = drawnHere(c.seed, c.ticks, c.viewMode, c.width, c.height);
        const Image still = readPng(png);
        EXPECT_EQ(still.width, static_cast<png_uint_32>(c.width));
        EXPECT_EQ(still.rgb, here);
        const std::string bytes = bytesOf(png);
        EXPECT_EQ(bytes.substr(bytes.size() < 12 ? 0 : bytes.size() - 12), iend);
        if (c.width * c.height != 1) {
            continue;
        }
        ASSERT_NE(here, std::vector<uint8_t>(3, 0)) << "the one pixel shows a body";
        const fs::path gif = dir / "still.gif";
        ASSERT_EQ(render(args + "'" + gif.string() + "'"), 0);
        const Animation animation = readGif(gif);
        ASSERT_EQ(animation.frames.size(), 1u);
        ASSERT_EQ(animation.frames[0].rgb.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(animation.frames[0].rgb[i], here[i], 7) << "channel " << i;
        }
    }
}

// A run that fails says what failed on one line of stderr, with the file's path when it could not
// be written; a run that works says nothing there.
TEST_F(RenderTool, AFailureSaysWhatFailedOnOneLine) {
    const std::string png = (dir / "x.png").string(), missing = (dir / "missing").string();
    struct Case {
        const char* env;
        std::string args;
        int status;
        std::string says; // empty: stderr is empty
    };
    const Case cases[] = {
        {"", "-o '" + png + "' --seed", 2, "--seed needs a value"},
        {"", "-o '" + png + "' stray", 2, "unknown argument 'stray'"},
        {"", "--colour 3 -o '" + png + "'", 2, "unknown flag '--colour'"},
        // glvnd finds no EGL driver: the tool cannot draw.
        {"__EGL_VENDOR_LIBRARY_DIRS=/nonexistent ", "-o '" + png + "'", 1,
         "no offscreen GL context"},
        {"", "-o '" + missing + "/x.png'", 1, missing + "/x.png"},
        {"", "--frames 2 -o '" + missing + "/x.gif'", 1, "cannot write " + missing + "/x.gif"},
        {"", "--size 8x8 -o '" + png + "'", 0, ""},
    };
    for (const Case& c : cases) {
        if (c.status != 2 && c.env[0] == '\0' && !canDrawOffscreen()) {
            continue;
        }
        SCOPED_TRACE(c.env + c.args);
        const fs::path err = dir / "stderr.txt";
        const int status = std::system(
            (std::string(c.env) + "'" ZEPHYLS_RENDER "' " + c.args + " 2>'" + err.string() + "'")
                .c_str());
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        const std::string said = bytesOf(err);
        if (c.says.empty()) {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_NE(said.find(c.says), std::string::npos) << said;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        }
    }
}

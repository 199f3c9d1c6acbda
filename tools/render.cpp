// zephyls-render: draws the scene offscreen and writes one frame as a PNG, or several as an
// animated GIF at 30 frames a second.
//
//   zephyls-render [--seed S] [--ticks N] [--view-mode M] [--zephyls Z] [--chasers C]
//                  [--density D] [--size WxH] [--frames F] -o FILE.png|FILE.gif
//
// It runs the saver's own set-up on an offscreen GL context, then builds the swarms again from
// the seed S (default 1, as zephyls-trace does), so a picture is the same on every run and shows
// the bodies that zephyls-trace prints for the same flags. Then it fits the projection to the
// size (default 640x360), as the GL window does on its first size message, runs N ticks
// (default 0) and draws one frame. With F frames (default 1) it goes on as the saver does, one
// tick between one frame and the next; a .gif file gets them all, a .png only one.
#include "platform/egl/offscreen_gl.h"
#include "platform/gl.h"
#include "render/frame.h"
#include "render/scene_setup.h"
#include "scene/scene_state.h"
#include "scene/swarms.h"
#include "tools/animated_gif.h"
#include "tools/tool_args.h"

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const tool_args::Usage usage{
    "zephyls-render",
    "usage: zephyls-render [--seed S] [--ticks N] [--view-mode M] [--zephyls Z] [--chasers C] "
    "[--density D] [--size WxH] [--frames F] -o FILE.png|FILE.gif",
    "Draws the scene offscreen and writes one frame as a PNG, or several as an animated GIF.\n"
    "  --seed S       seed of the swarms (default 1)\n"
    "  --ticks N      ticks before the first frame (default 0)\n"
    "  --view-mode M  camera mode: 0 Chase, 1 Rotate, 2 Snapshot (default 0)\n"
    "  --zephyls Z    zephyls, 1 to 500 (default 10)\n"
    "  --chasers C    chasers, 1 to 500 (default 25)\n"
    "  --density D    star spacing, 1 to 30000 (default 200)\n"
    "  --size WxH     picture size, each side 1 to 8192 (default 640x360)\n"
    "  --frames F     frames, 1 to 3000, one tick apart; more than one needs a .gif (default 1)\n"
    "  -o FILE        the .png or .gif file to write\n"
    "  -h, --help     print this help\n"};

struct Options : tool_args::Run {
    int width = 640;
    int height = 360;
    uint64_t frames = 1;
    bool gif = false;
    std::string output;
};

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// WxH, each side from 1 to 8192 pixels.
bool parseSize(const char* text, Options& options) {
    uint64_t w = 0, h = 0;
    const char* rest = nullptr;
    if (!tool_args::parseNumber(text, 1, 8192, w, &rest) || *rest != 'x' ||
        !tool_args::parseNumber(rest + 1, 1, 8192, h)) {
        return false;
    }
    options.width = static_cast<int>(w);
    options.height = static_cast<int>(h);
    return true;
}

int parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (tool_args::isHelp(flag)) {
            options.help = true;
            return 0;
        }
        const char* text = i + 1 < argc ? argv[++i] : nullptr;
        if (text == nullptr) {
            return usage.error(flag.rfind('-', 0) == 0 ? flag + " needs a value"
                                                       : "unknown argument '" + flag + "'");
        }
        if (flag == "-o") {
            options.output = text;
            continue;
        }
        if (flag == "--frames") {
            if (!tool_args::parseNumber(text, 1, 3000, options.frames)) {
                return usage.error("bad value '" + std::string(text) + "' for --frames");
            }
            continue;
        }
        if (flag == "--size") {
            if (!parseSize(text, options)) {
                return usage.error("bad size '" + std::string(text) + "', expected WxH");
            }
            continue;
        }
        const tool_args::Numeric* numeric = tool_args::sharedNumeric(flag);
        if (numeric == nullptr) {
            return usage.error("unknown flag '" + flag + "'");
        }
        uint64_t v = 0;
        if (!tool_args::parseNumber(text, numeric->low, numeric->high, v)) {
            return usage.error("bad value '" + std::string(text) + "' for " + flag);
        }
        tool_args::applyShared(*numeric, v, options);
    }
    if (options.output.empty()) {
        return usage.error("-o FILE.png or -o FILE.gif is required");
    }
    options.gif = endsWith(options.output, ".gif");
    if (!options.gif && !endsWith(options.output, ".png")) {
        return usage.error("the output must be a .png or a .gif file");
    }
    if (!options.gif && options.frames > 1) {
        return usage.error("more than one frame needs a .gif file");
    }
    return 0;
}

// Writes 8-bit RGB rows, top row first. False on any failure; the message goes to stderr.
bool writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(("zephyls-render: " + path).c_str());
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool written = false;
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                     8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        const size_t row = static_cast<size_t>(width) * 3;
        for (int y = 0; y < height; ++y) {
            png_write_row(png, rgb.data() + static_cast<size_t>(y) * row);
        }
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    if (std::fclose(file) != 0) {
        written = false;
    }
    if (!written) {
        std::fprintf(stderr, "zephyls-render: cannot write %s\n", path.c_str());
    }
    return written;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (const int status = parseOptions(argc, argv, options); status != 0) {
        return status;
    }
    if (options.help) {
        return usage.help();
    }
    OffscreenGl gl(options.width, options.height);
    if (!gl.ok()) {
        std::fprintf(stderr, "zephyls-render: no offscreen GL context (EGL surfaceless platform "
                             "with desktop OpenGL)\n");
        return 1;
    }

    setupScene();
    // The set-up seeded with the clock; the seed given makes the picture reproducible.
    sceneState.zephyls.clear();
    sceneState.chasers.clear();
    populateScene(options.seed);

    resizeView(options.width, options.height);

    for (uint64_t tick = 0; tick < options.ticks; ++tick) {
        tickScene();
    }
    if (!options.gif) {
        drawFrame();
        return writePng(options.output, options.width, options.height, gl.readRgb()) ? 0 : 1;
    }
    AnimatedGif gif(options.output, options.width, options.height);
    for (uint64_t frame = 0; frame < options.frames && gif.ok(); ++frame) {
        if (frame > 0) {
            tickScene();
        }
        drawFrame();
        gif.addFrame(gl.readRgb(), delayAtThirtyFps(frame));
    }
    if (!gif.finish()) {
        std::fprintf(stderr, "zephyls-render: cannot write %s\n", options.output.c_str());
        return 1;
    }
    return 0;
}

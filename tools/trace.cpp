// zephyls-trace: runs the scene without a display and prints the starfield and every body.
//
//   zephyls-trace [--seed S] [--ticks N] [--zephyls Z] [--chasers C] [--density D]
//                 [--stars K|all] [--view-mode M] [--settings] [--save]
//
// Set-up follows the saver's: the starfield's points from the generator's start state, then the
// seed, both swarms and the 50 warm-up passes; then N ticks, chasers first. --settings loads the
// stored settings at its place among the flags (later flags override them); --save writes the
// settings back at the end, and a save that is refused fails the run with status 1. With
// --view-mode M each tick is the saver's own tick in that view mode, camera animation included, and
// a last line gives the camera's angles and scale. Every float is printed with %.9g.
#include "config/settings_store.h"
#include "render/frame.h"
#include "render/render_state.h"
#include "render/scene_setup.h"
#include "scene/random.h"
#include "scene/scene_settings.h"
#include "scene/scene_state.h"
#include "scene/star_points.h"
#include "scene/swarms.h"
#include "tools/tool_args.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const tool_args::Usage usage{
    "zephyls-trace",
    "usage: zephyls-trace [--seed S] [--ticks N] [--zephyls Z] [--chasers C] [--density D] "
    "[--stars K|all] [--view-mode M] [--settings] [--save]",
    "Runs the scene without a display and prints the starfield and every body.\n"
    "  --seed S       seed of the swarms (default 1)\n"
    "  --ticks N      ticks to run after the warm-up (default 0)\n"
    "  --zephyls Z    zephyls, 1 to 500 (default 10)\n"
    "  --chasers C    chasers, 1 to 500 (default 25)\n"
    "  --density D    star spacing, 1 to 30000 (default 200)\n"
    "  --stars K|all  star points to print (default 0; the count is always printed)\n"
    "  --view-mode M  tick as the saver does in camera mode M (0 Chase, 1 Rotate, 2 Snapshot)\n"
    "  --settings     load the stored settings here; later flags override them\n"
    "  --save         store the settings at the end\n"
    "  -h, --help     print this help\n"};

struct Options : tool_args::Run {
    uint64_t stars = 0;
    bool allStars = false;
    bool viewMode = false; // ticks run tickScene in sceneState.sceneSettings.viewMode
    bool save = false;
};

struct StarPoint {
    float x, y, z;
};

// Reads the flags in order, applying counts and density to the settings as they come. Returns 0,
// or the exit status of a usage error.
int parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (tool_args::isHelp(flag)) {
            options.help = true;
            return 0;
        }
        if (flag == "--settings") {
            loadSettings();
            continue;
        }
        if (flag == "--save") {
            options.save = true;
            continue;
        }
        static const tool_args::Numeric starsFlag{"--stars", 0, UINT32_MAX};
        const tool_args::Numeric* numeric =
            flag == starsFlag.name ? &starsFlag : tool_args::sharedNumeric(flag);
        if (numeric == nullptr) {
            return usage.error("unknown flag '" + flag + "'");
        }
        const char* text = i + 1 < argc ? argv[++i] : nullptr;
        if (numeric == &starsFlag && text != nullptr && std::strcmp(text, "all") == 0) {
            options.allStars = true;
            continue;
        }
        uint64_t v = 0;
        if (!tool_args::parseNumber(text, numeric->low, numeric->high, v)) {
            return usage.error(text == nullptr
                                   ? flag + " needs a value"
                                   : "bad value '" + std::string(text) + "' for " + flag);
        }
        if (numeric == &starsFlag) {
            options.stars = v;
            options.allStars = false;
            continue;
        }
        tool_args::applyShared(*numeric, v, options);
        if (flag == "--view-mode") {
            options.viewMode = true;
        }
    }
    return 0;
}

void printFloats(const Vec4& v) {
    std::printf(" %.9g %.9g %.9g\n", static_cast<double>(v.x), static_cast<double>(v.y),
                static_cast<double>(v.z));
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

    // The starfield is drawn while the generator is still in its start state.
    std::vector<StarPoint> stars;
    uint64_t starCount = 0;
    generateStarPoints(15.0f, starStep(sceneState.sceneSettings.density),
                       [&](float x, float y, float z) {
                           if (options.allStars || starCount < options.stars) {
                               stars.push_back({x, y, z});
                           }
                           ++starCount;
                       });

    rng::srand(options.seed);
    syncZephyls();
    syncChasers();
    for (int pass = 0; pass < 50; ++pass) {
        stepSwarms();
    }
    for (uint64_t tick = 0; tick < options.ticks; ++tick) {
        if (options.viewMode) {
            tickScene();
        } else {
            stepSwarms();
        }
    }

    std::printf("stars %llu\n", static_cast<unsigned long long>(starCount));
    for (const StarPoint& s : stars) {
        std::printf("s %.9g %.9g %.9g\n", static_cast<double>(s.x), static_cast<double>(s.y),
                    static_cast<double>(s.z));
    }
    for (size_t i = 0; i < sceneState.zephyls.size(); ++i) {
        std::printf("z %zu", i);
        printFloats(sceneState.zephyls[i].position);
    }
    for (size_t i = 0; i < sceneState.chasers.size(); ++i) {
        const Mover& c = sceneState.chasers[i];
        const bool hasTarget =
            c.target >= 0 && static_cast<size_t>(c.target) < sceneState.zephyls.size();
        std::printf("c %zu %d", i, hasTarget ? static_cast<int>(c.target) : -1);
        printFloats(c.position);
    }
    if (options.viewMode) {
        std::printf("camera %.9g %.9g %.9g %.9g\n", static_cast<double>(renderState.camera.angleX),
                    static_cast<double>(renderState.camera.angleY),
                    static_cast<double>(renderState.camera.angleZ),
                    static_cast<double>(renderState.camera.scale));
    }
    // A refused save has said why on stderr; it fails the run.
    const bool saved = !options.save || saveSettings();
    return std::fflush(stdout) == 0 && saved ? 0 : 1;
}

// zephyls-trace: runs the scene without a display and prints the starfield and every body.
//
//   zephyls-trace [--seed S] [--ticks N] [--zephyls Z] [--chasers C] [--density D]
//                 [--stars K|all] [--view-mode M] [--settings] [--save]
//
// Set-up follows the saver's: the starfield's points from the generator's start state, then the
// seed, both swarms and the 50 warm-up passes; then N ticks, chasers first. --settings loads the
// stored settings at its place among the flags (later flags override them); --save writes the
// settings back at the end. With --view-mode M each tick is the saver's own tick in that view
// mode, camera animation included, and a last line gives the camera's angles and scale. Every
// float is printed with %.9g.
#include "config/scene_settings.h"
#include "config/settings_store.h"
#include "render/frame.h"
#include "render/scene_setup.h"
#include "scene/random.h"
#include "scene/star_points.h"
#include "scene/swarms.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const usage = "usage: zephyls-trace [--seed S] [--ticks N] [--zephyls Z] [--chasers C] "
                          "[--density D] [--stars K|all] [--view-mode M] [--settings] [--save]";

struct Options {
    uint32_t seed = 1;
    uint64_t ticks = 0;
    uint64_t stars = 0;
    bool allStars = false;
    bool viewMode = false; // ticks run tickScene in sceneSettings.viewMode
    bool save = false;
};

struct StarPoint {
    float x, y, z;
};

int usageError(const std::string& problem) {
    std::fprintf(stderr, "zephyls-trace: %s; %s\n", problem.c_str(), usage);
    return 2;
}

// Parses a decimal number from low to high, digits only.
bool parseNumber(const char* text, uint64_t low, uint64_t high, uint64_t& out) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    uint64_t v = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (v > high) {
            return false;
        }
    }
    if (v < low) {
        return false;
    }
    out = v;
    return true;
}

// Reads the flags in order, applying counts and density to the settings as they come. Returns 0,
// or the exit status of a usage error.
int parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--settings") {
            loadSettings();
            continue;
        }
        if (flag == "--save") {
            options.save = true;
            continue;
        }
        struct Numeric {
            const char* name;
            uint64_t low;
            uint64_t high;
        };
        static const Numeric numerics[] = {
            {"--seed", 0, UINT32_MAX},     {"--ticks", 0, UINT32_MAX}, {"--zephyls", 1, 500},
            {"--chasers", 1, 500},         {"--density", 1, 30000},    {"--stars", 0, UINT32_MAX},
            {"--view-mode", 0, INT32_MAX},
        };
        const Numeric* numeric = nullptr;
        for (const Numeric& n : numerics) {
            if (flag == n.name) {
                numeric = &n;
            }
        }
        if (numeric == nullptr) {
            return usageError("unknown flag '" + flag + "'");
        }
        const char* text = i + 1 < argc ? argv[++i] : nullptr;
        if (flag == "--stars" && text != nullptr && std::strcmp(text, "all") == 0) {
            options.allStars = true;
            continue;
        }
        uint64_t v = 0;
        if (!parseNumber(text, numeric->low, numeric->high, v)) {
            return usageError(text == nullptr
                                  ? flag + " needs a value"
                                  : "bad value '" + std::string(text) + "' for " + flag);
        }
        if (flag == "--seed") {
            options.seed = static_cast<uint32_t>(v);
        } else if (flag == "--ticks") {
            options.ticks = v;
        } else if (flag == "--zephyls") {
            sceneSettings.numZephyls = static_cast<int32_t>(v);
        } else if (flag == "--chasers") {
            sceneSettings.numChasers = static_cast<int32_t>(v);
        } else if (flag == "--density") {
            sceneSettings.density = static_cast<int32_t>(v);
        } else if (flag == "--view-mode") {
            sceneSettings.viewMode = static_cast<int32_t>(v);
            options.viewMode = true;
        } else {
            options.stars = v;
            options.allStars = false;
        }
    }
    return 0;
}

// One pass over the bodies, chasers first: a warm-up pass or a tick of the scene.
void stepBodies() {
    for (Mover& c : chasers) {
        c.step();
    }
    for (Mover& z : zephyls) {
        z.step();
    }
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

    // The starfield is drawn while the generator is still in its start state.
    std::vector<StarPoint> stars;
    uint64_t starCount = 0;
    generateStarPoints(15.0f, starStep(sceneSettings.density), [&](float x, float y, float z) {
        if (options.allStars || starCount < options.stars) {
            stars.push_back({x, y, z});
        }
        ++starCount;
    });

    rng::srand(options.seed);
    syncZephyls();
    syncChasers();
    for (int pass = 0; pass < 50; ++pass) {
        stepBodies();
    }
    for (uint64_t tick = 0; tick < options.ticks; ++tick) {
        if (options.viewMode) {
            tickScene();
        } else {
            stepBodies();
        }
    }

    std::printf("stars %llu\n", static_cast<unsigned long long>(starCount));
    for (const StarPoint& s : stars) {
        std::printf("s %.9g %.9g %.9g\n", static_cast<double>(s.x), static_cast<double>(s.y),
                    static_cast<double>(s.z));
    }
    for (size_t i = 0; i < zephyls.size(); ++i) {
        std::printf("z %zu", i);
        printFloats(zephyls[i].position);
    }
    for (size_t i = 0; i < chasers.size(); ++i) {
        const Mover& c = chasers[i];
        const bool hasTarget = c.target >= 0 && static_cast<size_t>(c.target) < zephyls.size();
        std::printf("c %zu %d", i, hasTarget ? static_cast<int>(c.target) : -1);
        printFloats(c.position);
    }
    if (options.viewMode) {
        std::printf("camera %.9g %.9g %.9g %.9g\n", static_cast<double>(camera.angleX),
                    static_cast<double>(camera.angleY), static_cast<double>(camera.angleZ),
                    static_cast<double>(camera.scale));
    }
    if (options.save) {
        saveSettings();
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

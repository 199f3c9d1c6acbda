/*
 * Turns flag text into checked numbers and stores them. A tool looks a flag up in the table,
 * parses its value against that entry's range, then applies it, which writes either to the tool's
 * own run or to the global scene settings. Applying does no range check, so parsing has to come
 * first.
 */
#include "tools/tool_args.h"

#include "scene/scene_settings.h"
#include "scene/scene_state.h"

#include <cstdio>
#include <cstring>

namespace tool_args {
namespace {

const Numeric sharedNumerics[] = {
    {"--seed", 0, UINT32_MAX},
    {"--ticks", 0, UINT32_MAX},
    {"--view-mode", 0, INT32_MAX},
    {"--zephyls", minimumSetting, maximumCount},
    {"--chasers", minimumSetting, maximumCount},
    {"--density", minimumSetting, maximumDensity},
};

} // namespace

int Usage::error(const std::string& problem) const {
    std::fprintf(stderr, "%s: %s; %s\n", tool, problem.c_str(), text);
    return 2;
}

int Usage::help() const {
    std::printf("%s\n%s", text, flags);
    // Flushing brings out write errors that buffering would hide from printf.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

bool isHelp(const std::string& flag) {
    return flag == "--help" || flag == "-h";
}

bool parseNumber(const char* text, uint64_t low, uint64_t high, uint64_t& out, const char** end) {
    // Turns away empty text, signs and leading spaces.
    if (text == nullptr || *text < '0' || *text > '9') {
        return false;
    }
    uint64_t v = 0;
    const char* p = text;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        // Stopping as soon as the limit is passed keeps v from wrapping on long input: with high
        // 8192, "81920" fails at its fifth digit. On failure, out and end stay untouched.
        if (v > high) {
            return false;
        }
    }
    if ((end == nullptr && *p != '\0') || v < low) {
        return false;
    }
    if (end != nullptr) {
        *end = p;
    }
    out = v;
    return true;
}

const Numeric* sharedNumeric(const std::string& flag) {
    for (const Numeric& n : sharedNumerics) {
        if (flag == n.name) {
            // Points into the static table, so it stays valid for the whole run.
            return &n;
        }
    }
    return nullptr;
}

void applyShared(const Numeric& flag, uint64_t value, Run& run) {
    // Used only for the scene settings; the seed has its own unsigned cast, as it may exceed
    // INT32_MAX. A new table entry needs a branch below, or its value is silently dropped.
    const auto setting = static_cast<int32_t>(value);
    if (std::strcmp(flag.name, "--seed") == 0) {
        run.seed = static_cast<uint32_t>(value);
    } else if (std::strcmp(flag.name, "--ticks") == 0) {
        run.ticks = value;
    } else if (std::strcmp(flag.name, "--view-mode") == 0) {
        sceneState.sceneSettings.viewMode = setting;
    } else if (std::strcmp(flag.name, "--zephyls") == 0) {
        sceneState.sceneSettings.numZephyls = setting;
    } else if (std::strcmp(flag.name, "--chasers") == 0) {
        sceneState.sceneSettings.numChasers = setting;
    } else if (std::strcmp(flag.name, "--density") == 0) {
        sceneState.sceneSettings.density = setting;
    }
}

} // namespace tool_args

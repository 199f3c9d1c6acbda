// Flag parsing shared by zephyls-trace and zephyls-render: decimal values in a range, the numeric
// flags both tools take (the seed, the tick count and the scene's settings) and the usage error.
#pragma once

#include <cstdint>
#include <string>

namespace tool_args {

// A flag that takes a decimal value from low to high.
struct Numeric {
    const char* name;
    uint64_t low;
    uint64_t high;
};

// What both tools run: the swarms built from a seed, then a number of ticks.
struct Run {
    uint32_t seed = 1;
    uint64_t ticks = 0;
};

// A tool's name and its usage line.
struct Usage {
    const char* tool;
    const char* text;
    // Prints "TOOL: PROBLEM; USAGE" to stderr and returns the exit status of a usage error, 2.
    int error(const std::string& problem) const;
};

// Parses a decimal number from low to high, digits only. With `end`, parsing stops at the first
// non-digit, which `end` receives; without it the whole text must be digits.
bool parseNumber(const char* text, uint64_t low, uint64_t high, uint64_t& out,
                 const char** end = nullptr);

// The shared numeric flag of that name (--seed, --ticks, --view-mode, --zephyls, --chasers or
// --density), or nullptr.
const Numeric* sharedNumeric(const std::string& flag);

// Applies a shared numeric flag's value: the seed and the ticks to `run`, the rest to
// sceneSettings.
void applyShared(const Numeric& flag, uint64_t value, Run& run);

} // namespace tool_args

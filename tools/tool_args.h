// Flag parsing shared by zephyls-trace and zephyls-render: decimal values in a range, the numeric
// flags both tools take (the seed, the tick count and the scene's settings), the usage error and
// the help that --help and -h print.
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
    bool help = false; // --help or -h was given: the tool prints its help and runs nothing
};

// A tool's name, its usage line and what its flags mean.
struct Usage {
    const char* tool;
    const char* text;
    const char* flags; // lines of "  --flag  meaning", each ending in a newline
    // Prints "TOOL: PROBLEM; USAGE" to stderr and returns the exit status of a usage error, 2.
    int error(const std::string& problem) const;
    // Prints the usage line and the flags to stdout and returns the exit status of help, 0 (1
    // when stdout cannot be written).
    int help() const;
};

// True for the flags that ask for help: --help and -h.
bool isHelp(const std::string& flag);

// Parses a decimal number from low to high, digits only. With `end`, parsing stops at the first
// non-digit, which `end` receives; without it the whole text must be digits.
bool parseNumber(const char* text, uint64_t low, uint64_t high, uint64_t& out,
                 const char** end = nullptr);

// The shared numeric flag of that name (--seed, --ticks, --view-mode, --zephyls, --chasers or
// --density), or nullptr.
const Numeric* sharedNumeric(const std::string& flag);

// Applies a shared numeric flag's value: the seed and the ticks to `run`, the rest to
// sceneState.sceneSettings.
void applyShared(const Numeric& flag, uint64_t value, Run& run);

} // namespace tool_args

// The target search against the plain scan on many more hostile layouts than the scene test runs
// (tests/support/target_layouts.h): every search path on every layout of the seeds asked for.
// Prints, per kind of layout, the layouts and searches checked, how often the grid answered a
// hinted search itself, how often rounding made the scan's answer other than the exact minimum,
// and the disagreements; exits 1 when there is one.
//
//     target_layouts [--seeds N] [--first SEED]
#include "tests/support/target_layouts.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    uint32_t seeds = 200000;
    uint32_t first = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seeds") == 0 && i + 1 < argc) {
            seeds = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--first") == 0 && i + 1 < argc) {
            first = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else {
            std::fprintf(stderr, "usage: target_layouts [--seeds N] [--first SEED]\n");
            return 2;
        }
    }
    LayoutChecker checker;
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t s = 0; s < seeds; ++s) {
        checker.check(hostileLayout(first + s), layoutKindOf(first + s));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("seeds %u to %u, %.1f s, %.0f layouts a second\n\n", first, first + seeds - 1,
                seconds, seeds / seconds);
    std::printf("%-10s %9s %12s %14s %13s %15s\n", "layout", "layouts", "searches", "grid searches",
                "grid answers", "rounding won");
    auto row = [](const char* name, const LayoutChecker::Figures& f) {
        std::printf("%-10s %9llu %12llu %14llu %12.1f%% %15llu\n", name,
                    static_cast<unsigned long long>(f.layouts),
                    static_cast<unsigned long long>(f.searches),
                    static_cast<unsigned long long>(f.gridQuestions),
                    f.gridQuestions ? 100.0 * static_cast<double>(f.gridAnswers) /
                                          static_cast<double>(f.gridQuestions)
                                    : 0.0,
                    static_cast<unsigned long long>(f.roundingMatters));
    };
    for (int k = 0; k < layoutKinds; ++k) {
        const auto kind = static_cast<LayoutKind>(k);
        row(layoutKindName(kind), checker.figures(kind));
    }
    row("all", checker.figures());
    std::printf("\ndisagreements with the scan: %llu\n",
                static_cast<unsigned long long>(checker.disagreementCount()));
    for (const std::string& d : checker.disagreements()) {
        std::printf("  %s\n", d.c_str());
    }
    return checker.disagreementCount() == 0 ? 0 : 1;
}

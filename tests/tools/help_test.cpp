// --help and -h of zephyls-trace and zephyls-render: the usage and the flags on standard output,
// nothing on standard error, status 0, and nothing run or written.
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

struct Output {
    int status = -1;
    std::string out;
};

// Runs the command with standard error joined to standard output when `joinErr`, else dropped.
Output run(const std::string& command, bool joinErr) {
    Output r;
    FILE* pipe = popen((command + (joinErr ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
    if (pipe == nullptr) {
        return r;
    }
    char buffer[4096];
    for (size_t n = 0; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        r.out.append(buffer, n);
    }
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(ToolHelp, HelpFlagsPrintTheUsageAndRunNothing) {
    const testsupport::TempDir config;
    const std::filesystem::path picture = std::filesystem::path(config.path()) / "x.png";
    struct Case {
        const char* tool;
        const char* exe;
        std::string args;
    };
    const Case cases[] = {
        {"zephyls-trace", ZEPHYLS_TRACE, "--help"},
        {"zephyls-trace", ZEPHYLS_TRACE, "-h"},
        // After other flags, and before a --save that must then store nothing.
        {"zephyls-trace", ZEPHYLS_TRACE, "--seed 3 --ticks 9 --settings --zephyls 40 -h --save"},
        {"zephyls-render", ZEPHYLS_RENDER, "--help"},
        {"zephyls-render", ZEPHYLS_RENDER, "-h"},
        {"zephyls-render", ZEPHYLS_RENDER, "--size 64x48 -o '" + picture.string() + "' --help"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.args);
        const std::string command =
            "XDG_CONFIG_HOME='" + config.path() + "' '" + c.exe + "' " + c.args;
        const Output out = run(command, false);
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(out.out.rfind("usage: " + std::string(c.tool) + " [--seed S]", 0), 0u) << out.out;
        EXPECT_NE(out.out.find("\n  -h, --help "), std::string::npos) << out.out;
        const Output joined = run(command, true);
        EXPECT_EQ(joined.out, out.out) << "standard error is not empty";
        EXPECT_TRUE(std::filesystem::is_empty(config.path())) << "it ran and wrote a file";
    }
}

} // namespace

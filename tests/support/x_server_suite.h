// A GoogleTest fixture whose tests share one private Xvfb for the whole suite and drive it with
// xdotool; every test skips when either tool is missing.
#pragma once

// GoogleTest comes before Xlib, whose macros (None, Bool) collide with its names.
#include <gtest/gtest.h>

#include "tests/support/x_server.h"

#include <string>
#include <vector>

namespace testsupport {

class XServerSuite : public ::testing::Test {
  protected:
    // Starts the suite's 1280x720 server when Xvfb and xdotool are both installed.
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    // Skips the test when the suite has no server; a fixture's own SetUp checks IsSkipped().
    void SetUp() override;

    // Runs xdotool with these arguments on the server; true when it exits 0.
    static bool xdotool(const std::vector<std::string>& args);

    // The suite's server; null when it could not be started.
    static XServer* x;
};

} // namespace testsupport

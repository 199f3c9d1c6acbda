/*
 * Keeps one server in a static pointer from suite set-up to tear-down; while it is null, SetUp
 * skips the test.
 */
#include "tests/support/x_server_suite.h"

#include "tests/support/process.h"

namespace testsupport {

XServer* XServerSuite::x = nullptr;

void XServerSuite::SetUpTestSuite() {
    if (!haveTool("Xvfb") || !haveTool("xdotool")) {
        return;
    }
    x = new XServer;
    if (!x->start()) {
        delete x;
        x = nullptr;
    }
}

void XServerSuite::TearDownTestSuite() {
    delete x;
    x = nullptr;
}

void XServerSuite::SetUp() {
    if (x == nullptr) {
        GTEST_SKIP() << "needs Xvfb and xdotool";
    }
}

bool XServerSuite::xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    // Dereferences x, so call this only from a test that SetUp has not skipped.
    return runTool(*x, argv);
}

} // namespace testsupport

// The desktop client (desktop_client.cpp) as the desktop tests run it: a window or layer surface
// of one colour that prints the input it gets. Its tests define CLIENT_EXE.
#pragma once

#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// A client in a compositor's environment, shown before it returns.
inline std::unique_ptr<Process> startDesktopClient(const std::vector<std::string>& environment,
                                                   const std::vector<std::string>& args,
                                                   int timeoutMs) {
    auto p = std::make_unique<Process>();
    std::vector<std::string> argv = {CLIENT_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_TRUE(p->start(argv, environment, true));
    EXPECT_EQ(p->waitFor("ready", timeoutMs), "ready") << args[0] << " " << args[1];
    return p;
}

// Everything a client has told of the input it got up to now: it answers a sync after a round
// trip, so by then it has printed every event the compositor sent before.
inline const std::string& toldSoFar(Process& client, int timeoutMs) {
    client.writeLine("sync");
    EXPECT_EQ(client.waitFor("synced", timeoutMs), "synced") << client.transcript();
    return client.transcript();
}

} // namespace testsupport

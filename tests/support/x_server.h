// A private Xvfb for a test: a display it picks itself, -noreset so that the last client leaving
// does not reset it, and a connection of the test's own.
#pragma once

#include <X11/Xlib.h>

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

class XServer {
  public:
    XServer() = default;
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    // Closes the connection and stops the server.
    ~XServer();

    // Starts the server at width x height x 24 and connects to it; false when Xvfb is missing or
    // does not come up. A server that was killed may be started again.
    bool start(int width = 1280, int height = 720);
    // Closes the test's connection and kills the server at once, as a crash would.
    void kill();
    // The server's process id, -1 while none runs.
    pid_t pid() const { return pid_; }
    // ":N", empty while no server runs.
    const std::string& displayName() const { return displayName_; }
    // The test's own connection; null while no server runs.
    Display* connection() const { return connection_; }
    // The entries of a program's environment that put it on this server.
    std::vector<std::string> environment() const { return {"DISPLAY=" + displayName_}; }

  private:
    void end(int sig);

    pid_t pid_ = -1;
    std::string displayName_;
    Display* connection_ = nullptr;
};

// Runs a tool (xdotool, say) on the server to completion, for 10 s at most; true when it exits 0.
bool runTool(const XServer& server, const std::vector<std::string>& argv);

} // namespace testsupport

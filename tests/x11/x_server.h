// A private Xvfb for one test, and the programs a test starts on it.
#pragma once

#include <X11/Xlib.h>

#include <sys/types.h>
#include <time.h>

#include <string>
#include <vector>

namespace x11test {

// True when an executable of this name is on PATH.
bool haveTool(const char* name);
double nowMs();

// Xvfb on a free display, with -noreset so that the last client leaving does not reset it.
class XServer {
  public:
    XServer() = default;
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer();

    // Starts the server and connects to it; false when it cannot be started.
    bool start(int width = 1280, int height = 720);
    // Closes the test's connection and kills the server at once, as a crash would.
    void kill();
    const std::string& name() const { return name_; }
    // The test's own connection.
    Display* display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string name_;
    Display* display_ = nullptr;
};

// A program started on the server, with its stdout readable line by line and its stdin writable.
class Program {
  public:
    Program() = default;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program();

    bool start(const XServer& server, const std::vector<std::string>& argv);
    pid_t pid() const { return pid_; }
    // One line of output, without its newline; empty after timeoutMs or at the end of output.
    std::string readLine(int timeoutMs);
    // Reads lines until one starts with `prefix`; returns it, or empty after timeoutMs.
    std::string waitFor(const std::string& prefix, int timeoutMs);
    // Every line read so far, for failure messages.
    const std::string& transcript() const { return transcript_; }
    // Reads the rest of the output once the program has ended; returns the whole transcript.
    const std::string& finish();
    void send(const std::string& line);
    void signal(int sig);
    // Waits up to timeoutMs; the exit status, or -1 when it is still running or was killed.
    int waitExit(int timeoutMs);

  private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    bool exited_ = false;
    int status_ = -1;
    std::string buffer_;
    std::string transcript_;
};

// Runs a tool on the server to completion; true when it exits 0.
bool runTool(const XServer& server, const std::vector<std::string>& argv);

// Polls until pred() holds or timeoutMs passes; returns pred()'s last value.
template <class Pred>
bool poll(int timeoutMs, Pred pred) {
    double end = nowMs() + timeoutMs;
    while (!pred()) {
        if (nowMs() > end) {
            return pred();
        }
        struct timespec pause = {0, 5'000'000};
        nanosleep(&pause, nullptr);
    }
    return true;
}

} // namespace x11test

// A private X server and the processes of one end-to-end run: Xvfb on a free display, programs
// started with their own environment, pointer and key input through xdotool, screenshots.
#pragma once

#include <X11/Xlib.h>

#include <sys/types.h>

#include <string>
#include <vector>

namespace e2e {

// True when an executable of this name is on PATH.
bool haveTool(const char* name);

// Milliseconds of a monotonic clock.
double nowMs();

class XSession {
  public:
    XSession() = default;
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;
    ~XSession();

    // Starts Xvfb on a free display of the given size; false when it cannot be started.
    bool start(int width, int height);
    const std::string& displayName() const { return display_; }
    Display* connection() const { return connection_; }

  private:
    pid_t server_ = -1;
    std::string display_;
    Display* connection_ = nullptr;
};

// A program started by the test, with DISPLAY and extra "NAME=value" entries in its environment.
class Process {
  public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    // Starts the program; stdinPipe/stdoutPipe give the test the other ends of its stdin/stdout.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               bool pipes = false);
    pid_t pid() const { return pid_; }
    bool running();
    // Waits up to timeoutMs for the exit; the exit status (0..255), or -1 on a timeout or signal.
    int waitExit(int timeoutMs);
    // Reads one line of the program's stdout, up to timeoutMs; empty on a timeout or EOF.
    std::string readLine(int timeoutMs);
    void writeLine(const std::string& line);
    void signal(int sig);
    // The rusage of the ended process, filled in by waitExit.
    double cpuSeconds() const { return cpuSeconds_; }
    long maxRssKb() const { return maxRssKb_; }

  private:
    pid_t pid_ = -1;
    int status_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string buffered_;
    double cpuSeconds_ = 0.0;
    long maxRssKb_ = 0;
};

// Runs a tool (xdotool, say) to completion with DISPLAY set; true when it exits 0.
bool runTool(const XSession& x, const std::vector<std::string>& argv);

struct PixelCounts {
    int red = 0;  // clearly red: the zephyls' trails
    int grey = 0; // equal, non-black channels: the starfield
    int nonBlack = 0;
};
// Counts the kinds of pixels of a window's (or the root's) current contents.
PixelCounts countPixels(Display* display, Window window);

// Polls until pred() holds or timeoutMs passes; returns pred()'s last value.
template <class Pred>
bool waitFor(int timeoutMs, Pred pred);

// A fresh temporary directory, removed with its contents by the destructor.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

std::string readFile(const std::string& path);

} // namespace e2e

#include <unistd.h>

template <class Pred>
bool e2e::waitFor(int timeoutMs, Pred pred) {
    const double end = nowMs() + timeoutMs;
    while (!pred()) {
        if (nowMs() > end) {
            return pred();
        }
        usleep(10000);
    }
    return true;
}

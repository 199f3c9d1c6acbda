// Programs a test starts: spawned with their own argv and environment, read and written through
// pipes, waited for with a timeout, killed when the test is done with them or the test process
// ends.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <string>
#include <vector>

namespace testsupport {

// True when an executable of this name is on PATH.
bool haveTool(const char* name);

// Milliseconds of a monotonic clock.
double nowMs();

// Polls until pred() holds or timeoutMs passes; returns pred()'s last value.
template <class Pred>
bool waitFor(int timeoutMs, Pred pred) {
    const double end = nowMs() + timeoutMs;
    while (!pred()) {
        if (nowMs() > end) {
            return pred();
        }
        timespec interval = {0, 5'000'000};
        nanosleep(&interval, nullptr);
    }
    return true;
}

// Starts argv[0] from PATH as a child that the kernel kills (SIGKILL) when the thread that
// started it ends, so that nothing a test starts outlives a test process killed by a timeout.
// Its environment is the test's, where the "NAME=value" entries of env replace those of the same
// name; stdio[0..2] become its stdin, stdout and stderr (-1 keeps the test's). Returns the pid, or
// -1 when the program cannot be started. The kernel drops the request when the program changes
// its user (setpriv, say); such a program on a private Xvfb still ends with the server.
pid_t spawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const int (&stdio)[3]);

// A program started by the test; one that is still running when this goes is killed.
class Process {
  public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    // Starts argv[0] from PATH with the test's environment, where the "NAME=value" entries of env
    // replace those of the same name. With pipes, the test writes the program's stdin and reads
    // its stdout; otherwise the program shares the test's.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
               bool pipes = false);
    pid_t pid() const { return pid_; }
    bool running();
    // Waits up to timeoutMs for the exit; the exit status (0..255), or -1 on a timeout or signal.
    int waitExit(int timeoutMs);

    // One line of output, without its newline; empty after timeoutMs or at the end of output.
    std::string readLine(int timeoutMs);
    // Reads lines until one starts with `prefix`; returns it, or empty after timeoutMs or once the
    // program has ended without printing it.
    std::string waitFor(const std::string& prefix, int timeoutMs);
    // Every line read so far, for failure messages.
    const std::string& transcript() const { return transcript_; }
    // Reads the rest of the output once the program has ended; returns the whole transcript.
    const std::string& finish();
    void writeLine(const std::string& line);
    void signal(int sig);

    // The rusage of the ended process, filled in by waitExit.
    double cpuSeconds() const { return cpuSeconds_; }
    long maxRssKb() const { return maxRssKb_; }

  private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string buffered_;
    std::string transcript_;
    double cpuSeconds_ = 0.0;
    long maxRssKb_ = 0;
};

} // namespace testsupport

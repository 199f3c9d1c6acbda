/*
 * Runs other programs as children of a test and talks with them through pipes, a line at a time.
 * Process::start makes the pipes and passes the child's ends to spawnChild, which returns a pid
 * only once exec has succeeded. After that readLine collects output in buffered_ and moves
 * finished lines to transcript_; waitFor and finish are loops around it. Process reaps its child
 * in waitExit alone, and exited_ records this so that the pid is neither waited for nor signalled
 * again.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

extern char** environ;

namespace testsupport {

namespace {

// The pointers lead into the given strings, which must stay alive and unchanged while the result
// is used; the closing null is the end mark execve expects.
std::vector<char*> cStrings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

// The test's environment with the given entries replacing any of the same name.
std::vector<std::string> childEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    auto overridden = [&](const std::string& entry) {
        // The name keeps its "=", so "HOME=/root" is replaced by "HOME=/tmp" but not by
        // "HOMEDIR=/tmp".
        const std::string name = entry.substr(0, entry.find('=') + 1);
        for (const std::string& e : extra) {
            if (e.compare(0, name.size(), name) == 0) {
                return true;
            }
        }
        return false;
    };
    for (char** e = environ; *e != nullptr; ++e) {
        if (!overridden(*e)) {
            env.emplace_back(*e);
        }
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The executable that execvp would run for name, searched on the test's PATH; empty if none.
std::string findExecutable(const std::string& name) {
    // As with execvp, a name with a slash is a path already and PATH is not searched; whether it
    // can run shows only at execve.
    if (name.find('/') != std::string::npos) {
        return name;
    }
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = dir + "/" + name;
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

void closeAll(std::initializer_list<int> fds) {
    for (int fd : fds) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

} // namespace

bool haveTool(const char* name) {
    return !findExecutable(name).empty();
}

// Each stdio entry is the descriptor to become the child's 0, 1 or 2; a negative one leaves the
// child with the test's own.
pid_t spawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const int (&stdio)[3]) {
    if (argv.empty()) {
        return -1;
    }
    // Everything the child needs is made before the fork: between fork and exec it may only call
    // async-signal-safe functions.
    const std::string path = findExecutable(argv[0]);
    if (path.empty()) {
        return -1;
    }
    std::vector<std::string> args = argv;
    std::vector<std::string> envs = childEnvironment(env);
    std::vector<char*> a = cStrings(args);
    std::vector<char*> e = cStrings(envs);
    // The child writes errno here when exec fails; a successful exec closes it unwritten.
    int report[2] = {-1, -1};
    if (pipe2(report, O_CLOEXEC) != 0) {
        return -1;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have ended before the line above took effect.
        if (getppid() != parent) {
            _exit(127);
        }
        for (int target = 0; target < 3; ++target) {
            const int fd = stdio[target];
            if (fd == target) {
                // dup2 onto the same number does nothing and would leave a close-on-exec flag set,
                // so the flag is cleared by hand. The copies dup2 makes below do not carry it.
                fcntl(fd, F_SETFD, 0);
            } else if (fd >= 0) {
                dup2(fd, target);
            }
        }
        execve(path.c_str(), a.data(), e.data());
        const int error = errno;
        ssize_t ignored = write(report[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    // The parent's copy of the write end has to go first, or the read below would never see end of
    // file after a successful exec.
    close(report[1]);
    int error = 0;
    ssize_t n = -1;
    do {
        n = pid > 0 ? read(report[0], &error, sizeof error) : 0;
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    if (pid < 0) {
        return -1;
    }
    if (n > 0) {
        // Bytes in the pipe mean exec failed; the child is on its way out and is reaped here,
        // since the caller gets no pid to wait for.
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

// The monotonic clock keeps timeouts right when the system time is changed.
double nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

Process::~Process() {
    if (running()) {
        kill(pid_, SIGKILL);
        waitExit(2000);
    }
    closeAll({toChild_, fromChild_});
}

bool Process::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    bool pipes) {
    if (argv.empty()) {
        return false;
    }
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (pipes && (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)) {
        closeAll({in[0], in[1]});
        return false;
    }
    pid_ = spawnChild(argv, env, {in[0], out[1], -1});
    // Once the child's ends are closed here, its exit can show as end of file on fromChild_.
    // Without pipes the values are -1 and closeAll skips them.
    closeAll({in[0], out[1]});
    if (pid_ < 0) {
        closeAll({in[1], out[0]});
        return false;
    }
    toChild_ = in[1];
    fromChild_ = out[0];
    return true;
}

bool Process::running() {
    // waitExit also returns -1 for a child ended by a signal, so exited_ is tested again after the
    // call has had its chance to set it.
    return pid_ > 0 && !exited_ && waitExit(0) == -1 && !exited_;
}

int Process::waitExit(int timeoutMs) {
    if (pid_ <= 0) {
        return -1;
    }
    if (!exited_) {
        int status = 0;
        rusage usage{};
        // Qualified because the member waitFor would otherwise hide the polling helper. WNOHANG
        // keeps each try from blocking, so the timeout holds.
        testsupport::waitFor(timeoutMs, [&] {
            exited_ = wait4(pid_, &status, WNOHANG, &usage) == pid_;
            return exited_;
        });
        if (!exited_) {
            return -1;
        }
        status_ = status;
        // Seconds and microseconds are summed apart: 1.25 s user and 0.5 s system give 1 + 750000
        // / 1e6 = 1.75.
        cpuSeconds_ = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        maxRssKb_ = usage.ru_maxrss;
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

// Returns the next line without its newline. An empty string can mean a blank line, a timeout or
// the end of output.
std::string Process::readLine(int timeoutMs) {
    const double end = nowMs() + timeoutMs;
    for (;;) {
        const size_t eol = buffered_.find('\n');
        if (eol != std::string::npos) {
            std::string line = buffered_.substr(0, eol);
            buffered_.erase(0, eol + 1);
            transcript_ += line + "\n";
            return line;
        }
        // Recomputed each round, so output trickling in without a newline cannot extend the
        // deadline; an unfinished line stays in buffered_ for the next call.
        const int left = static_cast<int>(end - nowMs());
        pollfd p = {fromChild_, POLLIN, 0};
        if (fromChild_ < 0 || left <= 0 || poll(&p, 1, left) <= 0) {
            return {};
        }
        char chunk[512];
        const ssize_t n = read(fromChild_, chunk, sizeof chunk);
        if (n <= 0) {
            return {};
        }
        buffered_.append(chunk, static_cast<size_t>(n));
    }
}

std::string Process::waitFor(const std::string& prefix, int timeoutMs) {
    const double end = nowMs() + timeoutMs;
    while (nowMs() < end) {
        // This cast and the one in readLine both drop fractions: with 5.4 ms left, 6 is passed and
        // about 5 polled, where 5 would leave 4.
        std::string line = readLine(static_cast<int>(end - nowMs()) + 1);
        if (!line.empty() && line.compare(0, prefix.size(), prefix) == 0) {
            return line;
        }
        // Stops early only when nothing is buffered and the child has an exit code, so lines
        // already received are still looked at.
        if (line.empty() && buffered_.empty() && waitExit(0) != -1) {
            return {};
        }
    }
    return {};
}

// Drains output until a blank line, 200 ms without a finished line, or the end of output.
const std::string& Process::finish() {
    while (!readLine(200).empty()) {
    }
    return transcript_;
}

void Process::writeLine(const std::string& line) {
    const std::string text = line + "\n";
    if (toChild_ < 0 || write(toChild_, text.data(), text.size()) < 0) {
        return; // the child has gone; the test notices through its exit
    }
}

void Process::signal(int sig) {
    // A reaped pid may be given to an unrelated process, so no signal is sent once exited_ is set.
    if (pid_ > 0 && !exited_) {
        kill(pid_, sig);
    }
}

} // namespace testsupport

/*
 * Runs a private X server and a test's client programs as child processes and talks to them
 * through pipes. The server must be up before a program starts, because the program finds it
 * through DISPLAY. A program's output collects in a buffer, from which readLine cuts lines and
 * adds them to the transcript; waitFor and finish are built on it. Once waitExit has reaped a
 * program, exited_ stops later signals and waits, since the system may have given that pid to
 * another process.
 */
#include "tests/x11/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace x11test {
namespace {

// Starts argv with DISPLAY set; the child's stdin and stdout are the given descriptors.
pid_t spawn(const std::string& display, const std::vector<std::string>& argv, int in, int out) {
    // A failed fork returns -1 to the caller on the same path as the parent's pid. A negative in
    // or out leaves the child with the test's own descriptor.
    pid_t pid = fork();
    if (pid != 0) {
        return pid;
    }
    if (in >= 0) {
        dup2(in, 0);
    }
    if (out >= 0) {
        dup2(out, 1);
    }
    setenv("DISPLAY", display.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when exec fails. _exit skips the exit handlers and stdio buffers copied from
    // the test, which would otherwise run or print twice.
    _exit(127);
}

} // namespace

bool haveTool(const char* name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

// The monotonic clock keeps deadlines right when the system time is set. 2 s and 500,000,000 ns
// give 2500.0.
double nowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

XServer::~XServer() {
    kill();
}

bool XServer::start(int width, int height) {
    if (!haveTool("Xvfb")) {
        return false;
    }
    // Xvfb picks a free display itself and writes its number to this pipe once it listens.
    int fds[2];
    if (pipe(fds) != 0) {
        return false;
    }
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        int null = ::open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp", "-screen",
               "0", screen.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent's copy of the write end has to go, or a server that dies early would never show
    // as end of file and the loop would run its full ten seconds.
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    double end = nowMs() + 10000;
    while (nowMs() < end && ::poll(&p, 1, 100) >= 0) {
        char c = 0;
        // Nothing came within 100 ms. A hang-up goes on to read, which returns 0 and ends the
        // loop.
        if ((p.revents & (POLLIN | POLLHUP)) == 0) {
            continue;
        }
        // The newline ends the number: "99\n" gives display ":99".
        if (read(fds[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        kill();
        return false;
    }
    name_ = ":" + number;
    display_ = XOpenDisplay(name_.c_str());
    return display_ != nullptr;
}

void XServer::kill() {
    // The test's own connection goes first: Xlib would end the test process when it breaks.
    if (display_ != nullptr) {
        XCloseDisplay(display_);
        display_ = nullptr;
    }
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        // Reaping leaves no zombie, and the pid of -1 makes a second call, such as the
        // destructor's, do nothing.
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

Program::~Program() {
    if (pid_ > 0 && !exited_) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (in_ >= 0) {
        close(in_);
    }
    if (out_ >= 0) {
        close(out_);
    }
}

bool Program::start(const XServer& server, const std::vector<std::string>& argv) {
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) {
        return false;
    }
    // The child must not inherit the test's ends: holding the write end of its own stdin, it would
    // never see end of file there.
    fcntl(toChild[1], F_SETFD, FD_CLOEXEC);
    fcntl(fromChild[0], F_SETFD, FD_CLOEXEC);
    pid_ = spawn(server.name(), argv, toChild[0], fromChild[1]);
    // With the child's ends closed here, reading reports end of file once the program has ended.
    close(toChild[0]);
    close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
    return pid_ > 0;
}

std::string Program::readLine(int timeoutMs) {
    double end = nowMs() + timeoutMs;
    while (true) {
        // Buffered lines are served first, even with no time left. A chunk "a\nb" returns "a" and
        // keeps "b" until its newline arrives.
        size_t newline = buffer_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffer_.substr(0, newline);
            buffer_.erase(0, newline + 1);
            transcript_ += line + "\n";
            return line;
        }
        int left = static_cast<int>(end - nowMs());
        pollfd p{out_, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, left) <= 0) {
            return "";
        }
        char chunk[512];
        ssize_t n = read(out_, chunk, sizeof chunk);
        if (n <= 0) {
            return "";
        }
        buffer_.append(chunk, static_cast<size_t>(n));
    }
}

std::string Program::waitFor(const std::string& prefix, int timeoutMs) {
    double end = nowMs() + timeoutMs;
    while (nowMs() < end) {
        // The cast cuts fractions, so 0.4 ms left would become 0; the added 1 keeps the wait from
        // being empty.
        std::string line = readLine(static_cast<int>(end - nowMs()) + 1);
        if (line.compare(0, prefix.size(), prefix) == 0 && !line.empty()) {
            return line;
        }
        // At end of output readLine returns at once, so a program that has exited ends the search
        // early instead of using up the timeout.
        if (line.empty() && buffer_.empty() && waitExit(0) != -1) {
            return "";
        }
    }
    return "";
}

const std::string& Program::finish() {
    while (!readLine(200).empty()) {
    }
    return transcript_;
}

void Program::send(const std::string& line) {
    std::string text = line + "\n";
    ssize_t ignored = write(in_, text.data(), text.size());
    (void)ignored;
}

void Program::signal(int sig) {
    if (pid_ > 0 && !exited_) {
        ::kill(pid_, sig);
    }
}

int Program::waitExit(int timeoutMs) {
    double end = nowMs() + timeoutMs;
    while (!exited_) {
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        // With WNOHANG, waitpid returns 0 while the program runs. It hands out the status only
        // once, so status_ keeps it for later calls.
        if (r == pid_) {
            exited_ = true;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        // Tested after waitpid, so a timeout of 0 still checks once, as waitFor needs.
        if (nowMs() >= end) {
            return -1;
        }
        timespec pause{0, 2'000'000};
        nanosleep(&pause, nullptr);
    }
    return status_;
}

bool runTool(const XServer& server, const std::vector<std::string>& argv) {
    pid_t pid = spawn(server.name(), argv, -1, -1);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

} // namespace x11test

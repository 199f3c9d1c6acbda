#include "tests/support/x_server.h"

#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Reads the display number Xvfb writes once it accepts connections; empty when it does not.
std::string readDisplayNumber(int fd, int timeoutMs) {
    std::string number;
    const double end = nowMs() + timeoutMs;
    while (number.find('\n') == std::string::npos && nowMs() < end) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
            continue;
        }
        char chunk[16];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        number.append(chunk, static_cast<size_t>(n));
    }
    const size_t eol = number.find('\n');
    return eol == std::string::npos ? std::string() : number.substr(0, eol);
}

} // namespace

XServer::~XServer() {
    end(SIGTERM);
}

void XServer::kill() {
    end(SIGKILL);
}

void XServer::end(int sig) {
    // The test's own connection goes first: Xlib would end the test process when it breaks.
    if (connection_ != nullptr) {
        XCloseDisplay(connection_);
        connection_ = nullptr;
    }
    if (pid_ > 0) {
        ::kill(pid_, sig);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    displayName_.clear();
}

bool XServer::start(int width, int height) {
    if (!haveTool("Xvfb")) {
        return false;
    }
    // Xvfb picks a free display itself and writes its number to this pipe (-displayfd), so
    // parallel test processes never race for one. Only the write end reaches Xvfb.
    int fds[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    fcntl(fds[1], F_SETFD, 0);
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const pid_t pid = spawnChild({"Xvfb", "-displayfd", std::to_string(fds[1]), "-noreset",
                                  "-nolisten", "tcp", "-screen", "0", screen},
                                 {}, {-1, devNull, devNull});
    if (devNull >= 0) {
        close(devNull);
    }
    close(fds[1]);
    const std::string number = pid > 0 ? readDisplayNumber(fds[0], 10000) : std::string();
    close(fds[0]);
    if (pid < 0) {
        return false;
    }
    pid_ = pid;
    if (!number.empty()) {
        displayName_ = ":" + number;
        connection_ = XOpenDisplay(displayName_.c_str());
    }
    if (connection_ == nullptr) {
        kill();
        return false;
    }
    return true;
}

bool runTool(const XServer& server, const std::vector<std::string>& argv) {
    Process tool;
    return tool.start(argv, server.environment()) && tool.waitExit(10000) == 0;
}

} // namespace testsupport

/*
 * Starts a private X server and child programs for a test, then watches them through exit
 * statuses, pipes and window pixels. XSession::start has to succeed before its display name or
 * connection is of use; runTool passes that name to a short-lived Process. Process keeps the raw
 * wait status in a field that stays negative until waitExit has reaped the child, and its other
 * methods test that field before they touch the pid. Deadlines are measured with nowMs, and the
 * destructors end and reap what is still running.
 */
#include "tests/e2e/x_session.h"

#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace e2e {

namespace {

// The result points into the given strings, so the caller must keep them alive and unchanged until
// the spawn returns. The closing null is the end mark that argv and envp arrays need.
std::vector<char*> cStrings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

// The test's environment with DISPLAY and the given entries replacing any of the same name.
std::vector<std::string> childEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    auto overridden = [&](const std::string& entry) {
        // The '=' stays in the compared name, so an extra "HOME=/x" replaces "HOME=/root" but
        // leaves "HOMEPAGE=y" alone.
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

double nowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

XSession::~XSession() {
    // The connection is closed while the server still lives, because Xlib's default reaction to a
    // lost server is to exit the whole process.
    if (connection_ != nullptr) {
        XCloseDisplay(connection_);
    }
    if (server_ > 0) {
        kill(server_, SIGTERM);
        waitpid(server_, nullptr, 0);
    }
}

bool XSession::start(int width, int height) {
    // Xvfb picks a free display itself and writes its number to the pipe (-displayfd), so
    // parallel test processes never race for one.
    int numberPipe[2] = {-1, -1};
    if (pipe2(numberPipe, O_CLOEXEC) != 0) {
        return false;
    }
    std::vector<std::string> argv = {
        "Xvfb",     "-displayfd", "3",
        "-noreset", "-nolisten",  "tcp",
        "-screen",  "0",          std::to_string(width) + "x" + std::to_string(height) + "x24"};
    std::vector<char*> args = cStrings(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, numberPipe[1], 3);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy of the write end closed, the read below sees end of file if Xvfb dies
    // before it reports a display.
    close(numberPipe[1]);
    if (rc != 0) {
        close(numberPipe[0]);
        return false;
    }
    std::string number;
    const double end = nowMs() + 10000;
    // The number may arrive in pieces, so reading goes on until the newline that ends it: "99\n"
    // becomes display ":99". Polling in slices of 100 ms lets the 10 s limit be checked even when
    // nothing arrives.
    while (number.find('\n') == std::string::npos && nowMs() < end) {
        pollfd p = {numberPipe[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
            continue;
        }
        char chunk[16];
        const ssize_t n = read(numberPipe[0], chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        number.append(chunk, static_cast<size_t>(n));
    }
    close(numberPipe[0]);
    const size_t eol = number.find('\n');
    Display* d = nullptr;
    if (eol != std::string::npos) {
        display_ = ":" + number.substr(0, eol);
        d = XOpenDisplay(display_.c_str());
    }
    // Covers a timeout, an early end of file and a refused connection alike. The child is reaped
    // here and server_ stays unset, so the destructor has nothing to end.
    if (d == nullptr) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        display_.clear();
        return false;
    }
    server_ = pid;
    connection_ = d;
    return true;
}

Process::~Process() {
    // running() also reaps a child that has already ended, so the kill goes only to one that is
    // still there.
    if (pid_ > 0 && status_ < 0 && running()) {
        kill(pid_, SIGKILL);
        waitExit(2000);
    }
    if (toChild_ >= 0) {
        close(toChild_);
    }
    if (fromChild_ >= 0) {
        close(fromChild_);
    }
}

bool Process::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    bool pipes) {
    std::vector<std::string> args = argv;
    std::vector<std::string> envs = childEnvironment(env);
    std::vector<char*> a = cStrings(args);
    std::vector<char*> e = cStrings(envs);
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipes) {
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            return false;
        }
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    }
    // The program is looked up by args[0], so argv must not be empty.
    const int rc = posix_spawnp(&pid_, args[0].c_str(), &actions, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&actions);
    if (pipes) {
        // The child's ends are closed here, otherwise readLine would get no end of file after the
        // child exits, as the test itself would still hold a write end.
        close(in[0]);
        close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
    }
    return rc == 0;
}

bool Process::running() {
    if (status_ >= 0 || pid_ <= 0) {
        return false;
    }
    // waitExit gives -1 both for a live child and for one killed by a signal; only the live one
    // leaves status_ negative.
    return waitExit(0) == -1 && status_ < 0;
}

int Process::waitExit(int timeoutMs) {
    if (status_ >= 0) {
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    int status = 0;
    rusage usage = {};
    bool ended = false;
    // wait4 can reap a child just once. That works here because waitFor stops calling the
    // predicate as soon as it returns true. With a timeout of 0 this is a brief check.
    waitFor(timeoutMs, [&] {
        ended = wait4(pid_, &status, WNOHANG, &usage) == pid_;
        return ended;
    });
    if (!ended) {
        return -1;
    }
    // The raw status is kept, so later calls answer without waiting: exit code 3 is stored as 768
    // and decoded again above, while death by signal 9 is stored as 9 and reported as -1.
    status_ = status;
    cpuSeconds_ = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    maxRssKb_ = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Bytes past the newline stay in buffered_ for the next call: after "a\nb" arrives, "a" is
// returned and "b" is kept. The buffer is searched before the clock is checked, so a complete
// buffered line is returned even with a timeout of 0. An empty line looks the same to the caller
// as a timeout.
std::string Process::readLine(int timeoutMs) {
    const double end = nowMs() + timeoutMs;
    for (;;) {
        const size_t eol = buffered_.find('\n');
        if (eol != std::string::npos) {
            std::string line = buffered_.substr(0, eol);
            buffered_.erase(0, eol + 1);
            return line;
        }
        const int left = static_cast<int>(end - nowMs());
        pollfd p = {fromChild_, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0) {
            return {};
        }
        char chunk[256];
        const ssize_t n = read(fromChild_, chunk, sizeof chunk);
        if (n <= 0) {
            return {};
        }
        buffered_.append(chunk, static_cast<size_t>(n));
    }
}

void Process::writeLine(const std::string& line) {
    const std::string text = line + "\n";
    if (write(toChild_, text.data(), text.size()) < 0) {
        return; // the child has gone; the test notices through its exit
    }
}

void Process::signal(int sig) {
    // Once the child is reaped the kernel may give its pid to another process, so nothing is sent
    // after that.
    if (pid_ > 0 && status_ < 0) {
        kill(pid_, sig);
    }
}

bool runTool(const XSession& x, const std::vector<std::string>& argv) {
    Process tool;
    if (!tool.start(argv, {"DISPLAY=" + x.displayName()})) {
        return false;
    }
    // A timeout or death by signal yields -1 and so counts as failure; a tool still running then
    // is killed by the destructor of the local Process.
    return tool.waitExit(10000) == 0;
}

PixelCounts countPixels(Display* display, Window window) {
    PixelCounts counts;
    XWindowAttributes attrs;
    if (XGetWindowAttributes(display, window, &attrs) == 0) {
        // Failure gives all-zero counts, which a caller cannot tell from a black window.
        return counts;
    }
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attrs.width),
                              static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return counts;
    }
    for (int y = 0; y < attrs.height; ++y) {
        for (int x = 0; x < attrs.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            // The shifts rely on pixels laid out as 0xRRGGBB.
            const int r = static_cast<int>((p >> 16) & 0xff);
            const int g = static_cast<int>((p >> 8) & 0xff);
            const int b = static_cast<int>(p & 0xff);
            if (r != 0 || g != 0 || b != 0) {
                ++counts.nonBlack;
            }
            // Red must exceed three times each other channel: (41, 13, 13) counts since 41 > 39,
            // but (120, 40, 40) adds only to nonBlack. No pixel is both red and grey.
            if (r > 40 && r > 3 * g && r > 3 * b) {
                ++counts.red;
            } else if (r == g && g == b && r > 0) {
                ++counts.grey;
            }
        }
    }
    XDestroyImage(image);
    return counts;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zephyls-e2e-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real name. On failure path_
    // stays empty and the destructor removes nothing.
    if (mkdtemp(pattern.data()) != nullptr) {
        path_ = pattern;
    }
}

TempDir::~TempDir() {
    if (!path_.empty()) {
        std::error_code ignored;
        // The error_code overload reports failure without a filesystem exception, which must not
        // leave a destructor.
        std::filesystem::remove_all(path_, ignored);
    }
}

// A file that cannot be opened reads as an empty string. Reading runs to end of file without
// asking for the size, which suits /proc files that report a size of 0.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace e2e

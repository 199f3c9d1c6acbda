// The saver and the hack against display sockets that misbehave from the first byte: one that
// accepts and never answers, and one that accepts and closes at once. Every run ends with one line
// on stderr and status 255, never with a hang or a signal.
//
// The sockets are the test's own: X clients find one as display :N by its abstract name, Wayland
// clients by its path. Whether a server's close comes before the client's first write or after it
// is the scheduler's choice; a shim preloaded into the client (connect_hold.c) makes it come
// before.
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace testsupport;

namespace {

constexpr int exitTimeoutMs = 30000;
const std::string noX = "zephyls: cannot open the X display";
const std::string noWayland = "zephyls: cannot open the Wayland display";

// A listening Unix socket that accepts every connection and either keeps it, saying nothing, or
// closes it at once.
class Listener {
  public:
    enum class Peer { Silent, Closing };

    // An X display of the first free number from 600 up.
    explicit Listener(Peer peer) : peer_(peer) {
        for (int n = 600; n < 700 && fd_ < 0; ++n) {
            const std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
            if (listenOn(name, true)) {
                display_ = ":" + std::to_string(n);
                abstractName_ = name;
            }
        }
        start();
    }
    // A Wayland display at a path.
    Listener(Peer peer, const std::string& path) : peer_(peer) {
        listenOn(path, false);
        start();
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener() {
        if (stop_[1] >= 0 && write(stop_[1], "x", 1) == 1 && server_.joinable()) {
            server_.join();
        }
        for (int fd : {fd_, stop_[0], stop_[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    bool listening() const { return fd_ >= 0 && server_.joinable(); }
    const std::string& display() const { return display_; }
    const std::string& abstractName() const { return abstractName_; }

  private:
    bool listenOn(const std::string& name, bool abstract) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path + (abstract ? 1 : 0), name.c_str(),
                     sizeof address.sun_path - 2);
        const socklen_t size =
            abstract ? static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())
                     : static_cast<socklen_t>(sizeof address);
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd, 64) != 0) {
            close(fd);
            return false;
        }
        fd_ = fd;
        return true;
    }
    void start() {
        if (fd_ >= 0 && pipe(stop_) == 0) {
            server_ = std::thread([this] { serve(); });
        }
    }
    void serve() {
        std::vector<int> kept;
        for (;;) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 || fds[1].revents != 0) {
                break;
            }
            const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0 && peer_ == Peer::Closing) {
                close(client);
            } else if (client >= 0) {
                kept.push_back(client);
            }
        }
        for (int fd : kept) {
            close(fd);
        }
    }

    Peer peer_;
    int fd_ = -1;
    int stop_[2] = {-1, -1};
    std::string display_;
    std::string abstractName_;
    std::thread server_;
};

// One start of a program, its stderr read as its output.
struct Launch {
    std::string name;
    std::vector<std::string> argv;
    std::vector<std::string> env;
    std::string line; // the one line it must print
};

class DisplayConnect : public ::testing::Test {
  protected:
    std::vector<std::string> environment(const std::string& x, const std::string& wayland,
                                         const char* forced) const {
        return {"DISPLAY=" + x, "WAYLAND_DISPLAY=" + wayland,
                std::string("ZEPHYLS_DISPLAY=") + forced, "XDG_CONFIG_HOME=" + dir.path(),
                "XDG_RUNTIME_DIR=" + dir.path()};
    }
    // The saver's modes and the hack on an X display.
    std::vector<Launch> xRuns(const std::string& display) const {
        const auto env = environment(display, "", "");
        return {{"/s", {ZEPHYLS_EXE, "/s"}, env, noX},
                {"/c", {ZEPHYLS_EXE, "/c"}, env, noX},
                {"/p", {ZEPHYLS_EXE, "/p", "4194305"}, env, noX},
                {"hack", {HACK_EXE, "-root"}, env, noX},
                {"hack window", {HACK_EXE}, env, noX}};
    }
    // Starts every run at once and checks each one's end.
    static void expectEach(const std::vector<Launch>& runs) {
        std::vector<std::unique_ptr<Process>> started;
        for (const Launch& run : runs) {
            std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" \"$@\" 2>&1"};
            argv.insert(argv.end(), run.argv.begin(), run.argv.end());
            started.push_back(std::make_unique<Process>());
            ASSERT_TRUE(started.back()->start(argv, run.env, true)) << run.name;
        }
        for (size_t i = 0; i < runs.size(); ++i) {
            Process& p = *started[i];
            const int status = p.waitExit(exitTimeoutMs);
            if (status == -1 && p.running()) {
                p.signal(SIGKILL);
                ADD_FAILURE() << runs[i].name << ": still running after " << exitTimeoutMs << " ms";
                continue;
            }
            EXPECT_EQ(status, 255) << runs[i].name << " (-1: ended by a signal)";
            EXPECT_EQ(p.finish(), runs[i].line + "\n") << runs[i].name;
        }
    }

    TempDir dir;
};

// A server that takes the connection and never answers it: each run gives up on its own.
TEST_F(DisplayConnect, ADisplayThatNeverAnswersEndsEachRunWithItsLine) {
    const Listener x(Listener::Peer::Silent);
    ASSERT_TRUE(x.listening()) << "no free X display number";
    const std::string socket = dir.path() + "/wayland-silent";
    const Listener wayland(Listener::Peer::Silent, socket);
    ASSERT_TRUE(wayland.listening());
    std::vector<Launch> runs = xRuns(x.display());
    // On Wayland: chosen for /s and /c by WAYLAND_DISPLAY alone, then X (absent here) once the
    // compositor has not answered; or forced, for every mode.
    const auto automatic = environment("", socket, "");
    const auto forced = environment("", socket, "wayland");
    runs.push_back({"/s on Wayland", {ZEPHYLS_EXE, "/s"}, automatic, noX});
    runs.push_back({"/c on Wayland", {ZEPHYLS_EXE, "/c"}, automatic, noX});
    runs.push_back({"/s forced", {ZEPHYLS_EXE, "/s"}, forced, noWayland});
    runs.push_back({"/c forced", {ZEPHYLS_EXE, "/c"}, forced, noWayland});
    runs.push_back({"/p forced", {ZEPHYLS_EXE, "/p", "4194305"}, forced, noWayland});
    expectEach(runs);
}

// A server that closes each connection as soon as it takes it: each run as it comes (its first
// write most often goes before the close), and held at its connect until the close, so that its
// first write fails.
TEST_F(DisplayConnect, ADisplayThatHangsUpAtOnceEndsEachRunWithItsLine) {
    const Listener x(Listener::Peer::Closing);
    ASSERT_TRUE(x.listening()) << "no free X display number";
    std::vector<Launch> runs;
    for (Launch run : xRuns(x.display())) {
        runs.push_back(run);
        run.name += ", held until the close";
        // A sanitizer's runtime wants to come first, before any preloaded library.
        run.env.insert(run.env.end(),
                       {"LD_PRELOAD=" CONNECT_HOLD, "ZEPHYLS_HOLD_SOCKET=" + x.abstractName(),
                        "ASAN_OPTIONS=verify_asan_link_order=0"});
        runs.push_back(run);
    }
    expectEach(runs);
}

} // namespace

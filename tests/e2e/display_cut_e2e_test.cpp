// The saver whose X connection is cut after its n-th request, for every n through its start and
// a few past it: whatever request the cut falls on, it ends with an exit code of its own and never
// with a signal (a crash inside GL on a connection already gone, say).
//
// A proxy of the test's own stands between the saver and the suite's server: it listens on a TCP
// display, forwards one connection to the server's socket, counts the requests that pass and
// closes both sides once n have.
#include "tests/support/x_server_suite.h"

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace testsupport;

namespace {

constexpr int exitTimeoutMs = 20000;

// Counts the requests in the client's byte stream: the connection set-up first, then each
// request by its length field (or, when that is 0, the big-requests length that follows).
class RequestCounter {
  public:
    void feed(const char* data, size_t n) {
        buffer_.append(data, n);
        for (;;) {
            size_t length = 0;
            if (!setUpDone_) {
                if (buffer_.size() < 12) {
                    return;
                }
                length = 12 + padded(read16(6)) + padded(read16(8));
            } else {
                if (buffer_.size() < 4) {
                    return;
                }
                length = 4u * read16(2);
                if (length == 0) {
                    if (buffer_.size() < 8) {
                        return;
                    }
                    length = 4u * read32(4);
                }
            }
            if (buffer_.size() < length) {
                return;
            }
            buffer_.erase(0, length);
            if (setUpDone_) {
                ++requests_;
            }
            setUpDone_ = true;
        }
    }
    int requests() const { return requests_; }

  private:
    static size_t padded(size_t n) { return (n + 3) / 4 * 4; }
    // The client's own byte order, which on this machine is the test's.
    uint16_t read16(size_t at) const {
        uint16_t v;
        std::memcpy(&v, buffer_.data() + at, sizeof v);
        return v;
    }
    uint32_t read32(size_t at) const {
        uint32_t v;
        std::memcpy(&v, buffer_.data() + at, sizeof v);
        return v;
    }

    std::string buffer_;
    bool setUpDone_ = false;
    int requests_ = 0;
};

// A listening TCP socket on the first free display number from 50 up; -1 when there is none.
int listenOnFreeDisplay(int& display) {
    for (display = 50; display < 200; ++display) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(6000 + display));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(fd, 1) == 0) {
            return fd;
        }
        close(fd);
    }
    return -1;
}

int connectToServer(const std::string& displayName) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = "/tmp/.X11-unix/X" + displayName.substr(1);
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Forwards one client of `listener` to the server until `cutAfter` requests have passed, or
// either side closes, or the client has not come within the exit timeout.
void proxyOnce(int listener, const std::string& server, int cutAfter) {
    pollfd waiting{listener, POLLIN, 0};
    if (poll(&waiting, 1, exitTimeoutMs) != 1) {
        return;
    }
    const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    const int upstream = connectToServer(server);
    RequestCounter counter;
    char data[65536];
    while (client >= 0 && upstream >= 0 && counter.requests() < cutAfter) {
        pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
        if (poll(fds, 2, exitTimeoutMs) <= 0) {
            break;
        }
        if (fds[0].revents != 0) {
            const ssize_t n = read(client, data, sizeof data);
            if (n <= 0 || write(upstream, data, static_cast<size_t>(n)) != n) {
                break;
            }
            counter.feed(data, static_cast<size_t>(n));
        }
        if (fds[1].revents != 0) {
            const ssize_t n = read(upstream, data, sizeof data);
            if (n <= 0 || write(client, data, static_cast<size_t>(n)) != n) {
                break;
            }
        }
    }
    for (int fd : {client, upstream}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

// One mode and a range of cut points: the ranges of one mode together cover every request of its
// start and first frames, and a few past them; as tests of their own they run side by side.
struct Cuts {
    const char* mode;
    int first;
    int last;
    int step;
};

void PrintTo(const Cuts& cuts, std::ostream* out) {
    *out << cuts.mode << " cuts " << cuts.first << " to " << cuts.last << " by " << cuts.step;
}

class DisplayCut : public XServerSuite, public ::testing::WithParamInterface<Cuts> {
  protected:
    TempDir config;
};

TEST_P(DisplayCut, TheSaverEndsWithoutACrashWhicheverRequestTheCutFallsOn) {
    const Cuts& cuts = GetParam();
    const std::string mode = cuts.mode;
    int display = 0;
    const int listener = listenOnFreeDisplay(display);
    ASSERT_GE(listener, 0) << "no free TCP display";
    for (int cut = cuts.first; cut <= cuts.last; cut += cuts.step) {
        SCOPED_TRACE(mode + " cut after request " + std::to_string(cut));
        std::thread proxy(proxyOnce, listener, x->displayName(), cut);
        std::vector<std::string> argv = {ZEPHYLS_EXE, mode};
        if (mode == "/p") {
            argv.push_back(std::to_string(DefaultRootWindow(x->connection())));
        }
        Process saver;
        ASSERT_TRUE(saver.start(argv, {"DISPLAY=127.0.0.1:" + std::to_string(display),
                                       "XDG_CONFIG_HOME=" + config.path()}));
        const int status = saver.waitExit(exitTimeoutMs);
        proxy.join();
        if (status == -1 && saver.running()) {
            saver.signal(SIGKILL);
            ADD_FAILURE() << "still running " << exitTimeoutMs << " ms after the cut";
        } else {
            EXPECT_NE(status, -1) << "ended by a signal";
        }
    }
    close(listener);
}

INSTANTIATE_TEST_SUITE_P(Start, DisplayCut,
                         ::testing::Values(Cuts{"/s", 1, 20, 1}, Cuts{"/s", 21, 40, 1},
                                           Cuts{"/s", 41, 60, 1}, Cuts{"/s", 70, 200, 10},
                                           Cuts{"/p", 1, 20, 1}, Cuts{"/p", 21, 40, 1},
                                           Cuts{"/p", 41, 60, 1}, Cuts{"/p", 70, 200, 10}),
                         [](const ::testing::TestParamInfo<Cuts>& run) {
                             return std::string(run.param.mode[1] == 's' ? "FullScreen"
                                                                         : "Preview") +
                                    std::to_string(run.param.first) + "To" +
                                    std::to_string(run.param.last);
                         });

} // namespace

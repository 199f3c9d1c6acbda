// Benchmarks of the real saver on Wayland (sway on its headless backend, run as an ordinary user)
// beside the same saver on X11 (Xvfb), both 1280x720, at the defaults. They print figures and
// assert nothing:
// - steady CPU of `zephyls /s` on each, run at the same time so both share the machine's load,
//   and their ratio (Wayland / X11), round after round (--rounds R, default 5; --seconds N the
//   window, default 8); the compositor's and the X server's own CPU are not counted;
// - CPU with every output taking no frames (the compositor stopped: sway 1.7's headless outputs
//   cannot be powered off);
// - with --cpu EXE..., instead: the steady CPU of each executable's `/s` at the defaults, all of
//   them at the same time on one sway with --outputs N outputs (default 1; the second is 480x360,
//   to the first's right), round after round, and each one's median against the first's.
#include "tests/support/process.h"
#include "tests/support/sway.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_server.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

constexpr int width = 1280;
constexpr int height = 720;
constexpr int halfWidth = 960; // each of two outputs side by side, against one twice as wide
constexpr int warmUpMs = 1500;
constexpr int startRuns = 5;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The CPU seconds a running process has used so far, from /proc (utime and stime, fields 14, 15).
double cpuSecondsSoFar(pid_t pid) {
    const std::string text = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = text.rfind(')');
    if (end == std::string::npos) {
        return 0.0;
    }
    std::vector<std::string> fields;
    for (size_t pos = end + 2; pos < text.size();) {
        const size_t next = text.find(' ', pos);
        fields.push_back(text.substr(pos, next - pos));
        if (next == std::string::npos) {
            break;
        }
        pos = next + 1;
    }
    if (fields.size() < 13) {
        return 0.0;
    }
    return (std::stod(fields[11]) + std::stod(fields[12])) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

// One round: every saver started at once (`/s` of each executable, each in its environment),
// left to warm up, then each one's share of a core over the window, in percent, and ended.
// Empty, with a line on stderr, when one cannot start (*started false) or does not end cleanly.
std::vector<double> sharesTogether(const std::vector<std::string>& exes,
                                   const std::vector<std::vector<std::string>>& environments,
                                   int windowMs, bool* started) {
    *started = true;
    std::vector<std::unique_ptr<Process>> savers;
    for (size_t i = 0; i < exes.size(); ++i) {
        savers.push_back(std::make_unique<Process>());
        if (!savers.back()->start({exes[i], "/s"}, environments[i])) {
            std::fprintf(stderr, "wayland_bench: cannot start %s\n", exes[i].c_str());
            *started = false;
            return {};
        }
    }
    usleep(warmUpMs * 1000);
    std::vector<double> start;
    for (const auto& saver : savers) {
        start.push_back(cpuSecondsSoFar(saver->pid()));
    }
    const double t0 = nowMs();
    usleep(static_cast<useconds_t>(windowMs) * 1000);
    const double seconds = (nowMs() - t0) / 1000.0;
    std::vector<double> shares;
    for (size_t i = 0; i < savers.size(); ++i) {
        shares.push_back((cpuSecondsSoFar(savers[i]->pid()) - start[i]) / seconds * 100.0);
        savers[i]->signal(SIGTERM);
    }
    bool clean = true;
    for (const auto& saver : savers) {
        clean = saver->waitExit(5000) == 0 && clean;
    }
    if (!clean) {
        std::fputs("wayland_bench: a saver did not end cleanly; round left out\n", stderr);
        return {};
    }
    return shares;
}

class Bench {
  public:
    Bench(XServer& x, Sway& sway) : x_(x), sway_(sway) {}

    std::vector<std::string> x11Environment() const {
        return {"DISPLAY=" + x_.displayName(), "XDG_CONFIG_HOME=" + config_.path(),
                "WAYLAND_DISPLAY="};
    }
    std::vector<std::string> waylandEnvironment(std::vector<std::string> more = {}) const {
        std::vector<std::string> env = sway_.environment();
        env.push_back("XDG_CONFIG_HOME=" + waylandConfig_.path());
        env.insert(env.end(), more.begin(), more.end());
        return env;
    }

    // The Wayland environment with another runtime folder: the compositor's socket is named by
    // its full path.
    std::vector<std::string> apartEnvironment(const std::string& runtime) const {
        std::vector<std::string> env = waylandEnvironment();
        const std::string folderKey = "XDG_RUNTIME_DIR=";
        const std::string socketKey = "WAYLAND_DISPLAY=";
        std::string folder;
        for (const std::string& e : env) {
            if (e.rfind(folderKey, 0) == 0) {
                folder = e.substr(folderKey.size());
            }
        }
        for (std::string& e : env) {
            if (e.rfind(folderKey, 0) == 0) {
                e = folderKey + runtime;
            } else if (e.rfind(socketKey, 0) == 0) {
                e = socketKey + folder + "/" + e.substr(socketKey.size());
            }
        }
        return env;
    }

    // Both savers at once over the same window, round after round.
    void steadyCpu(int rounds, int windowMs) {
        std::vector<double> x11;
        std::vector<double> wayland;
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round) {
            bool started = true;
            const std::vector<double> shares =
                sharesTogether({ZEPHYLS_EXE, ZEPHYLS_EXE}, {x11Environment(), waylandEnvironment()},
                               windowMs, &started);
            if (!started) {
                return;
            }
            if (shares.empty()) {
                continue;
            }
            x11.push_back(shares[0]);
            wayland.push_back(shares[1]);
            ratios.push_back(shares[0] > 0 ? shares[1] / shares[0] : 0.0);
            std::printf("  round %d: X11 %5.1f %%, Wayland %5.1f %% of a core, ratio %.3f\n",
                        round + 1, shares[0], shares[1], ratios.back());
        }
        std::printf("steady CPU at the defaults, %dx%d: X11 median %.1f %%, Wayland median %.1f "
                    "%% of a core; Wayland / X11 median %.3f (%zu rounds of %d ms)\n",
                    width, height, median(x11), median(wayland), median(ratios), ratios.size(),
                    windowMs);
    }

    // The saver while no output takes frames: the compositor stands still.
    void cpuWithoutFrames(int windowMs) {
        Process saver;
        if (!saver.start({ZEPHYLS_EXE, "/s"}, waylandEnvironment())) {
            return;
        }
        usleep(warmUpMs * 1000);
        const double drawing0 = cpuSecondsSoFar(saver.pid());
        const double d0 = nowMs();
        usleep(static_cast<useconds_t>(windowMs) * 1000);
        const double drawing =
            (cpuSecondsSoFar(saver.pid()) - drawing0) / ((nowMs() - d0) / 1000.0);
        sway_.pause(true);
        usleep(1000 * 1000); // the last frames' callbacks become overdue
        const double idle0 = cpuSecondsSoFar(saver.pid());
        const double i0 = nowMs();
        usleep(static_cast<useconds_t>(windowMs) * 1000);
        const double idle = (cpuSecondsSoFar(saver.pid()) - idle0) / ((nowMs() - i0) / 1000.0);
        sway_.pause(false);
        saver.signal(SIGTERM);
        saver.waitExit(5000);
        std::printf("CPU on Wayland at the defaults: drawing %.2f %%, with no output taking frames "
                    "%.2f %% of a core (%d ms each)\n",
                    drawing * 100.0, idle * 100.0, windowMs);
    }

    // Two outputs of 960x720 beside one of 1920x720, each under a sway of its own, both savers at
    // once over the same window, round after round: the cost of a second output.
    void twoOutputsBesideOne(int rounds, int windowMs) {
        Sway one;
        Sway two;
        if (const std::string problem = one.start(2 * halfWidth, height); !problem.empty()) {
            std::printf("wayland_bench: %s\n", problem.c_str());
            return;
        }
        if (const std::string problem = two.start(halfWidth, height); !problem.empty()) {
            std::printf("wayland_bench: %s\n", problem.c_str());
            return;
        }
        const std::string second = two.createOutput();
        const std::string size = std::to_string(halfWidth) + "x" + std::to_string(height);
        if (second.empty() || two.swaymsg({"output", second, "resolution", size, "position",
                                           std::to_string(halfWidth), "0"})
                                  .empty()) {
            std::puts("wayland_bench: cannot make the second output");
            return;
        }
        std::vector<double> single;
        std::vector<double> pair;
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round) {
            std::vector<std::string> oneEnv = one.environment();
            std::vector<std::string> twoEnv = two.environment();
            oneEnv.push_back("XDG_CONFIG_HOME=" + config_.path());
            twoEnv.push_back("XDG_CONFIG_HOME=" + waylandConfig_.path());
            bool started = true;
            const std::vector<double> shares =
                sharesTogether({ZEPHYLS_EXE, ZEPHYLS_EXE}, {oneEnv, twoEnv}, windowMs, &started);
            if (!started) {
                return;
            }
            if (shares.empty()) {
                continue;
            }
            single.push_back(shares[0]);
            pair.push_back(shares[1]);
            ratios.push_back(shares[0] > 0 ? shares[1] / shares[0] : 0.0);
            std::printf("  round %d: one output %5.1f %%, two outputs %5.1f %% of a core, ratio "
                        "%.3f\n",
                        round + 1, shares[0], shares[1], ratios.back());
        }
        std::printf(
            "steady CPU at the defaults on Wayland: one output of %dx%d median %.1f %%, two "
            "of %dx%d median %.1f %% of a core; two / one median %.3f (%zu rounds of %d "
            "ms)\n",
            2 * halfWidth, height, median(single), halfWidth, height, median(pair), median(ratios),
            ratios.size(), windowMs);
    }

    // Every executable's saver at once on the compositor, round after round. Each has a runtime
    // folder of its own, where it lists its windows, so that none finds another and ends as a
    // second saver does.
    void cpuOf(const std::vector<std::string>& exes, int rounds, int windowMs, int outputs) {
        std::vector<std::unique_ptr<TempDir>> runtimes;
        std::vector<std::vector<std::string>> environments;
        for (size_t i = 0; i < exes.size(); ++i) {
            runtimes.push_back(std::make_unique<TempDir>());
            environments.push_back(apartEnvironment(runtimes.back()->path()));
        }
        std::vector<std::vector<double>> shares(exes.size());
        for (int round = 0; round < rounds; ++round) {
            bool started = true;
            const std::vector<double> sharesNow =
                sharesTogether(exes, environments, windowMs, &started);
            if (!started) {
                return;
            }
            if (sharesNow.empty()) {
                continue;
            }
            for (size_t i = 0; i < exes.size(); ++i) {
                shares[i].push_back(sharesNow[i]);
                std::printf("  round %d, %s: %5.1f %% of a core\n", round + 1, exes[i].c_str(),
                            sharesNow[i]);
            }
        }
        const double first = median(shares[0]);
        for (size_t i = 0; i < exes.size(); ++i) {
            std::printf("median of %zu on %d output(s), %s: %5.1f %% of a core, %.3f x the first\n",
                        shares[i].size(), outputs, exes[i].c_str(), median(shares[i]),
                        first > 0 ? median(shares[i]) / first : 0.0);
        }
    }

  private:
    XServer& x_;
    Sway& sway_;
    // Savers that run at the same time keep their settings apart: two saving at their end at
    // once would find each other's lock.
    TempDir config_;
    TempDir waylandConfig_;
};

} // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    int seconds = 8;
    int outputs = 1;
    std::vector<std::string> exes;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--outputs") == 0 && i + 1 < argc) {
            outputs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--cpu") == 0) {
            while (i + 1 < argc && argv[i + 1][0] != '-') {
                exes.emplace_back(argv[++i]);
            }
        }
    }
    XServer x;
    if (!x.start(width, height)) {
        std::puts("wayland_bench: Xvfb is not available");
        return 0;
    }
    Sway sway;
    if (const std::string problem = sway.start(width, height); !problem.empty()) {
        std::printf("wayland_bench: %s\n", problem.c_str());
        return 0;
    }
    Bench bench(x, sway);
    if (!exes.empty()) {
        for (int i = 1; i < outputs; ++i) {
            if (sway.createOutput().empty()) {
                std::puts("wayland_bench: sway made no further output");
                return 0;
            }
        }
        bench.cpuOf(exes, rounds, seconds * 1000, outputs);
        return 0;
    }
    bench.steadyCpu(rounds, seconds * 1000);
    bench.cpuWithoutFrames(seconds * 1000);
    bench.twoOutputsBesideOne(rounds, seconds * 1000);
    return 0;
}

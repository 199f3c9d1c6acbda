// Benchmarks of the real saver under Xvfb at 1280x720. They print figures and assert nothing:
// - start to first frame (the first buffer swap) at the defaults and at density 1;
// - key press to process exit, and a preview's parent destroyed to process exit;
// - steady CPU use of `zephyls /s` as a ratio to bench/reference_glx, which draws the same
//   primitives on the same 33 ms timer with plain GLX;
// - peak memory at the largest counts and density 1;
// - the intervals between swaps and the heap that our own code holds, beside the peak RSS.
// With --cpu EXE..., only the steady CPU of `EXE /s` at the defaults: every executable at the same
// time, each on a server of its own, over the same window, round after round (--rounds R, default
// 5; --seconds N a window, default 8). So builds of two commits share the machine's load, which
// on a busy machine moves a figure more than the difference between them.
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_server.h"

#include <X11/extensions/XTest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

constexpr int warmUpMs = 1500;
constexpr int cpuWindowMs = 8000;
constexpr int runs = 5;

struct Settings {
    const char* label;
    int zephyls;
    int chasers;
    int density;
};

const Settings defaults = {"defaults (10 + 25, density 200)", 10, 25, 200};
const Settings densityOne = {"density 1 (10 + 25)", 10, 25, 1};
const Settings largest = {"500 + 500, density 200", 500, 500, 200};
const Settings largestDensityOne = {"500 + 500, density 1", 500, 500, 1};

void writeStore(const std::string& configHome, const Settings& s) {
    const std::string dir = configHome + "/zephyls";
    mkdir(dir.c_str(), 0700);
    std::ofstream out(dir + "/user.reg");
    char text[512];
    std::snprintf(text, sizeof text,
                  "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Nimbrel\\ScreenSavers\\Zephyls]\n"
                  "\"VIEW_MODE\"=dword:00000000\n\"NUM_ZEPHYLS\"=dword:%08x\n"
                  "\"NUM_CHASERS\"=dword:%08x\n\"DENSITY\"=dword:%08x\n",
                  static_cast<unsigned>(s.zephyls), static_cast<unsigned>(s.chasers),
                  static_cast<unsigned>(s.density));
    out << text;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The CPU seconds a running process has used so far, from /proc.
double cpuSecondsSoFar(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t end = text.rfind(')');
    if (end == std::string::npos) {
        return 0.0;
    }
    // Fields after the command: state is field 3; utime and stime are fields 14 and 15.
    std::vector<std::string> fields;
    size_t pos = end + 2;
    while (pos < text.size()) {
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
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return (std::stod(fields[11]) + std::stod(fields[12])) / ticks;
}

struct Probe {
    double firstMs = -1.0;
    long swaps = 0;
};

// What the preloaded probe last wrote: the time of the first swap and the swaps so far.
Probe probeRead(const std::string& path) {
    Probe p;
    std::ifstream in(path);
    if (!(in >> p.firstMs >> p.swaps)) {
        return Probe();
    }
    return p;
}

// A run that ends otherwise than with exit code 0 is reported: its figure is left out.
bool endedCleanly(Process& p, const std::string& what) {
    const int status = p.waitExit(5000);
    if (status != 0) {
        std::fprintf(stderr, "saver_bench: %s ended with status %d\n", what.c_str(), status);
    }
    return status == 0;
}

class Bench {
  public:
    explicit Bench(XServer& x) : x_(x) {}

    std::vector<std::string> environment(const TempDir& config, const std::string& probe) const {
        return {"DISPLAY=" + x_.displayName(), "XDG_CONFIG_HOME=" + config.path(),
                "LD_PRELOAD=" FIRST_SWAP_PROBE, "ZEPHYLS_PROBE_FILE=" + probe};
    }

    // Starts the saver full screen and waits for its first swap; the time it took, or -1.
    double startToFirstFrame(Process& saver, const TempDir& config, const Settings& s) {
        writeStore(config.path(), s);
        const std::string probe = config.path() + "/swaps";
        unlink(probe.c_str());
        const double start = nowMs();
        if (!saver.start({ZEPHYLS_EXE, "/s"}, environment(config, probe))) {
            return -1.0;
        }
        double swapped = -1.0;
        waitFor(30000, [&] {
            swapped = probeRead(probe).firstMs;
            return swapped >= 0;
        });
        return swapped < 0 ? -1.0 : swapped - start;
    }

    void firstFrame(const Settings& s) {
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            TempDir config;
            Process saver;
            const double t = startToFirstFrame(saver, config, s);
            saver.signal(SIGTERM);
            if (endedCleanly(saver, std::string("first frame, ") + s.label) && t >= 0) {
                times.push_back(t);
            }
        }
        std::printf("start to first frame, %-32s median %7.1f ms (%zu runs)\n", s.label,
                    median(times), times.size());
    }

    void keyToExit() {
        Display* d = x_.connection();
        const KeyCode space = XKeysymToKeycode(d, XStringToKeysym("space"));
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            TempDir config;
            Process saver;
            if (startToFirstFrame(saver, config, defaults) < 0) {
                continue;
            }
            usleep(500000);
            const double pressed = nowMs();
            XTestFakeKeyEvent(d, space, True, 0);
            XTestFakeKeyEvent(d, space, False, 0);
            XFlush(d);
            if (endedCleanly(saver, "key press")) {
                times.push_back(nowMs() - pressed);
            }
        }
        std::printf("key press to exit, defaults                   median %7.1f ms (%zu runs)\n",
                    median(times), times.size());
    }

    // A preview whose parent window goes away: from its destruction to the saver's exit.
    void parentGoneToExit() {
        Display* d = x_.connection();
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            TempDir config;
            writeStore(config.path(), defaults);
            const Window parent =
                XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 320, 240, 0, 0, 0);
            XMapWindow(d, parent);
            XSync(d, False);
            const std::string probe = config.path() + "/swaps";
            Process saver;
            if (!saver.start({ZEPHYLS_EXE, "/p", std::to_string(parent)},
                             environment(config, probe)) ||
                !waitFor(30000, [&] { return probeRead(probe).swaps > 0; })) {
                XDestroyWindow(d, parent);
                continue;
            }
            usleep(300000);
            const double destroyed = nowMs();
            XDestroyWindow(d, parent);
            XFlush(d);
            if (endedCleanly(saver, "preview parent gone")) {
                times.push_back(nowMs() - destroyed);
            }
        }
        std::printf("preview parent gone to exit                   median %7.1f ms (%zu runs)\n",
                    median(times), times.size());
    }

    // CPU seconds per second of a program over the steady window, and its peak memory.
    struct Usage {
        double cpu = 0.0;
        double fps = 0.0;
        long rssKb = 0;
    };
    Usage steadyUsage(const std::vector<std::string>& argv, const TempDir& config) {
        Process p;
        Usage u;
        const std::string probe = config.path() + "/swaps";
        unlink(probe.c_str());
        if (!p.start(argv, environment(config, probe))) {
            return u;
        }
        usleep(warmUpMs * 1000);
        const double c0 = cpuSecondsSoFar(p.pid());
        const long s0 = probeRead(probe).swaps;
        const double t0 = nowMs();
        usleep(cpuWindowMs * 1000);
        const double c1 = cpuSecondsSoFar(p.pid());
        const long s1 = probeRead(probe).swaps;
        const double t1 = nowMs();
        p.signal(SIGTERM);
        endedCleanly(p, argv[0]);
        const double seconds = (t1 - t0) / 1000.0;
        u.cpu = (c1 - c0) / seconds;
        u.fps = static_cast<double>(s1 - s0) / seconds;
        u.rssKb = p.maxRssKb();
        return u;
    }

    void cpuRatio(const Settings& s) {
        TempDir config;
        writeStore(config.path(), s);
        const Usage saver = steadyUsage({ZEPHYLS_EXE, "/s"}, config);
        const Usage reference =
            steadyUsage({REFERENCE_GLX, "--zephyls", std::to_string(s.zephyls), "--chasers",
                         std::to_string(s.chasers), "--density", std::to_string(s.density)},
                        config);
        std::printf("steady CPU, %-32s saver %5.1f %% at %4.1f fps, reference %5.1f %% at %4.1f "
                    "fps, ratio %.2f; peak RSS saver %ld MB, reference %ld MB\n",
                    s.label, saver.cpu * 100.0, saver.fps, reference.cpu * 100.0, reference.fps,
                    reference.cpu > 0 ? saver.cpu / reference.cpu : 0.0, saver.rssKb / 1024,
                    reference.rssKb / 1024);
    }

    // The saver full screen for the warm-up and the steady window, with every swap's time and our
    // code's heap recorded by the preloaded frame probe.
    void framePacing(const Settings& s) {
        TempDir config;
        writeStore(config.path(), s);
        const std::string frames = config.path() + "/frames";
        Process p;
        if (!p.start({ZEPHYLS_EXE, "/s"},
                     {"DISPLAY=" + x_.displayName(), "XDG_CONFIG_HOME=" + config.path(),
                      "LD_PRELOAD=" FRAME_PROBE, "ZEPHYLS_FRAME_FILE=" + frames})) {
            return;
        }
        usleep((warmUpMs + cpuWindowMs) * 1000);
        p.signal(SIGTERM);
        if (!endedCleanly(p, std::string("frame pacing, ") + s.label)) {
            return;
        }
        std::vector<double> times;
        size_t heap = 0;
        size_t heapPeak = 0;
        std::ifstream in(frames);
        std::string line;
        while (std::getline(in, line)) {
            double t = 0;
            if (std::sscanf(line.c_str(), "%lf %zu %zu", &t, &heap, &heapPeak) == 3) {
                times.push_back(t);
            }
        }
        // The steady window: every swap from the end of the warm-up after the first one.
        std::vector<double> intervals;
        for (size_t i = 1; i < times.size(); ++i) {
            if (times[i - 1] >= times.front() + warmUpMs) {
                intervals.push_back(times[i] - times[i - 1]);
            }
        }
        if (intervals.empty()) {
            std::fprintf(stderr, "saver_bench: no frames for %s\n", s.label);
            return;
        }
        double span = 0;
        for (const double i : intervals) {
            span += i;
        }
        std::sort(intervals.begin(), intervals.end());
        const double p99 = intervals[std::min(intervals.size() - 1, intervals.size() * 99 / 100)];
        // Against a frame every 33 ms: the frames that the span should have held, less those shown.
        const double expected = span / 33.0;
        const double dropped = std::max(0.0, expected - static_cast<double>(intervals.size()));
        std::printf(
            "frame intervals, %-32s median %5.1f ms, p99 %5.1f ms, max %5.1f ms, %zu frames, "
            "%.0f dropped against 1000/33 a second\n",
            s.label, median(intervals), p99, intervals.back(), intervals.size(), dropped);
        std::printf("heap of our code, %-32s %7.1f KB (at most %.1f KB); peak RSS %ld MB\n",
                    s.label, static_cast<double>(heap) / 1024.0,
                    static_cast<double>(heapPeak) / 1024.0, p.maxRssKb() / 1024);
    }

  private:
    XServer& x_;
};

// The steady CPU of each executable's `/s` at the defaults, all running at once on servers of
// their own; every round, then each one's median and its ratio to the first's. The CPU of each
// one's server is printed beside it: what a build asks of the server is part of its cost.
void cpuSideBySide(const std::vector<std::string>& executables, int rounds, int seconds) {
    const size_t n = executables.size();
    std::vector<XServer> servers(n);
    for (XServer& server : servers) {
        if (!server.start(1280, 720)) {
            std::fprintf(stderr, "saver_bench: Xvfb did not start\n");
            return;
        }
    }
    std::vector<std::vector<double>> cpu(n);
    std::vector<std::vector<double>> serverCpu(n);
    for (int round = 1; round <= rounds; ++round) {
        std::vector<TempDir> configs(n);
        std::vector<Process> savers(n);
        for (size_t i = 0; i < n; ++i) {
            writeStore(configs[i].path(), defaults);
            savers[i].start({executables[i], "/s"}, {"DISPLAY=" + servers[i].displayName(),
                                                     "XDG_CONFIG_HOME=" + configs[i].path()});
        }
        usleep(warmUpMs * 1000);
        std::vector<double> before(n);
        std::vector<double> serverBefore(n);
        for (size_t i = 0; i < n; ++i) {
            before[i] = cpuSecondsSoFar(savers[i].pid());
            serverBefore[i] = cpuSecondsSoFar(servers[i].pid());
        }
        const double t0 = nowMs();
        usleep(static_cast<useconds_t>(seconds) * 1000000);
        const double wall = (nowMs() - t0) / 1000.0;
        for (size_t i = 0; i < n; ++i) {
            const double used = (cpuSecondsSoFar(savers[i].pid()) - before[i]) / wall;
            const double served = (cpuSecondsSoFar(servers[i].pid()) - serverBefore[i]) / wall;
            savers[i].signal(SIGTERM);
            if (endedCleanly(savers[i], executables[i])) {
                cpu[i].push_back(used);
                serverCpu[i].push_back(served);
                std::printf("round %d, %s: %5.2f %% of a core, its server %5.2f %%\n", round,
                            executables[i].c_str(), used * 100.0, served * 100.0);
            }
        }
        std::fflush(stdout);
    }
    const double first = median(cpu[0]);
    for (size_t i = 0; i < n; ++i) {
        const double m = median(cpu[i]);
        std::printf(
            "median of %zu, %s: %5.2f %% of a core, %.3f x the first; its server %5.2f %%\n",
            cpu[i].size(), executables[i].c_str(), m * 100.0, first > 0 ? m / first : 0.0,
            median(serverCpu[i]) * 100.0);
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> cpuOf;
    int rounds = 5;
    int seconds = 8;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--cpu") == 0) {
            while (i + 1 < argc && argv[i + 1][0] != '-') {
                cpuOf.push_back(argv[++i]);
            }
        } else {
            std::fprintf(stderr, "usage: saver_bench [--cpu EXE... [--rounds R] [--seconds N]]\n");
            return 1;
        }
    }
    if (!haveTool("Xvfb")) {
        std::fprintf(stderr, "saver_bench: needs Xvfb\n");
        return 1;
    }
    if (!cpuOf.empty()) {
        cpuSideBySide(cpuOf, rounds, seconds);
        return 0;
    }
    XServer x;
    if (!x.start(1280, 720)) {
        std::fprintf(stderr, "saver_bench: Xvfb did not start\n");
        return 1;
    }
    Bench bench(x);
    bench.firstFrame(defaults);
    bench.firstFrame(densityOne);
    bench.keyToExit();
    bench.parentGoneToExit();
    bench.cpuRatio(defaults);
    bench.cpuRatio(largest);
    bench.cpuRatio(densityOne);
    bench.cpuRatio(largestDensityOne);
    bench.framePacing(defaults);
    bench.framePacing(largestDensityOne);
    return 0;
}

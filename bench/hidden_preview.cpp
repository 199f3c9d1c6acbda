// The cost of a preview that nobody can see: `zephyls /p` inside an X window of the benchmark, the
// child of a top-level window as a preview sits in a settings window, that is left unmapped, then
// mapped, then hidden with the top-level window, then unmapped again. For each phase the
// saver's CPU use (user + system, from /proc) and the frames it swapped (counted by the preloaded
// probe).
// Prints figures and asserts nothing. Flags: --seconds N per phase (default 10).
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_server.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

using namespace testsupport;

namespace {

constexpr int settleMs = 1000;

double cpuSecondsSoFar(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t end = text.rfind(')');
    unsigned long utime = 0;
    unsigned long stime = 0;
    // After the command: the state is field 3, utime and stime are fields 14 and 15.
    if (end == std::string::npos ||
        std::sscanf(text.c_str() + end + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu",
                    &utime, &stime) != 2) {
        return 0.0;
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long swapsSoFar(const std::string& probe) {
    std::ifstream in(probe);
    double first = 0;
    long swaps = 0;
    return in >> first >> swaps ? swaps : 0;
}

void phase(const char* name, pid_t pid, const std::string& probe, int seconds) {
    usleep(settleMs * 1000);
    const double cpu = cpuSecondsSoFar(pid);
    const long swaps = swapsSoFar(probe);
    const double start = nowMs();
    usleep(static_cast<useconds_t>(seconds) * 1000000);
    const double wall = (nowMs() - start) / 1000.0;
    const double used = cpuSecondsSoFar(pid) - cpu;
    std::printf(
        "hidden_preview: %-16s %.1f s, CPU %.2f s = %.2f %% of a core, %.1f frames a second\n",
        name, wall, used, 100.0 * used / wall,
        static_cast<double>(swapsSoFar(probe) - swaps) / wall);
}

} // namespace

int main(int argc, char** argv) {
    int seconds = 10;
    if (argc == 3 && std::strcmp(argv[1], "--seconds") == 0) {
        seconds = std::atoi(argv[2]);
    }
    XServer x;
    if (seconds <= 0 || !x.start(1280, 720)) {
        std::fprintf(stderr, "hidden_preview: bad --seconds or no Xvfb\n");
        return 1;
    }
    Display* d = x.connection();
    const Window top = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 700, 520, 0, 0, 0);
    const Window parent = XCreateSimpleWindow(d, top, 0, 0, 640, 480, 0, 0, 0);
    XMapWindow(d, top);
    XSync(d, False);

    TempDir config;
    const std::string probe = config.path() + "/probe";
    Process saver;
    if (!saver.start({ZEPHYLS_EXE, "/p", std::to_string(parent)},
                     {"DISPLAY=" + x.displayName(), "XDG_CONFIG_HOME=" + config.path(),
                      "LD_PRELOAD=" FIRST_SWAP_PROBE, "ZEPHYLS_PROBE_FILE=" + probe})) {
        std::fprintf(stderr, "hidden_preview: the saver did not start\n");
        return 1;
    }
    phase("unmapped parent", saver.pid(), probe, seconds);
    XMapWindow(d, parent);
    XSync(d, False);
    phase("mapped parent", saver.pid(), probe, seconds);
    XUnmapWindow(d, top);
    XSync(d, False);
    phase("top unmapped", saver.pid(), probe, seconds);
    XMapWindow(d, top);
    XUnmapWindow(d, parent);
    XSync(d, False);
    phase("unmapped again", saver.pid(), probe, seconds);

    XDestroyWindow(d, parent);
    XSync(d, False);
    const int status = saver.waitExit(5000);
    if (status != 0) {
        std::fprintf(stderr, "hidden_preview: the saver ended with status %d\n", status);
        return 1;
    }
    return 0;
}

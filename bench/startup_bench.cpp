// The saver's first frame and last moment, each beside a floor program in the same run. They print
// figures and assert nothing:
// - start to first frame of `zephyls /s` at the defaults under Xvfb, and under a headless sway on
//   one output and on two, beside floor_x11 and floor_wayland, which show the same scene with the
//   least code the job needs; the first frame is what the preloaded first_swap_probe sees;
// - key press to process exit, on X11 (an XTest key; with a settings file and on a first run
//   without one) and on Wayland (a key of the benchmark's own virtual keyboard), beside the same
//   floors, which exit on the key.
// Each round runs every program once, in turn, so that all of them share the machine's load.
// --rounds R (default 9); --saver LABEL=EXE adds another build of the saver (a build of an
// earlier commit, say) to every figure. With --timeline first, instead, the median time of each
// step of the start (bench/timeline_probe.c) of each program on X11 and on Wayland.
#include "tests/support/process.h"
#include "tests/support/sway.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_server.h"

#include "virtual-keyboard-unstable-v1-client.h"

#include <X11/extensions/XTest.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

constexpr int width = 1280;
constexpr int height = 720;
constexpr int settleMs = 300; // after the first frame, before the key
constexpr uint32_t evdevSpace = 57;

struct Program {
    std::string label;
    std::string exe;
    bool saver = true; // else the floor of its display
};

struct Samples {
    std::string label;
    std::vector<double> ms;
};

double quantile(std::vector<double> v, double q) {
    if (v.empty()) {
        return 0.0;
    }
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

// One line per program: the median, the spread (lowest and highest) and the runs; the floor's
// line comes last, and every other line says how far its median is from the floor's.
void report(const char* figure, const std::vector<Samples>& samples) {
    std::printf("%s\n", figure);
    const double floorMedian = quantile(samples.back().ms, 0.5);
    for (const Samples& s : samples) {
        std::printf("  %-14s median %6.1f ms  (lowest %6.1f, highest %6.1f, %zu runs)",
                    s.label.c_str(), quantile(s.ms, 0.5), quantile(s.ms, 0.0), quantile(s.ms, 1.0),
                    s.ms.size());
        if (&s != &samples.back()) {
            std::printf("  floor %+6.1f ms", quantile(s.ms, 0.5) - floorMedian);
        }
        std::printf("\n");
    }
    std::fflush(stdout);
}

// The first frame's time that the probe wrote, or -1.
double probeFirstMs(const std::string& path) {
    std::ifstream in(path);
    double first = -1.0;
    return in >> first ? first : -1.0;
}

// Waits for the process to end and returns the monotonic time it ended at, to the millisecond's
// fraction (a pidfd, not a poll of wait()); -1 when it did not end within timeoutMs.
double exitTime(Process& p, int timeoutMs) {
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, p.pid(), 0));
    double at = -1.0;
    if (fd >= 0) {
        pollfd pfd = {fd, POLLIN, 0};
        if (poll(&pfd, 1, timeoutMs) == 1) {
            at = nowMs();
        }
        close(fd);
    }
    if (p.waitExit(timeoutMs) != 0) {
        return -1.0;
    }
    return at;
}

void writeDefaultStore(const std::string& configHome) {
    const std::string dir = configHome + "/zephyls";
    mkdir(dir.c_str(), 0700);
    std::ofstream(dir + "/user.reg")
        << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Nimbrel\\ScreenSavers\\Zephyls]\n"
           "\"VIEW_MODE\"=dword:00000000\n\"NUM_ZEPHYLS\"=dword:0000000a\n"
           "\"NUM_CHASERS\"=dword:00000019\n\"DENSITY\"=dword:000000c8\n";
}

// A keyboard of the benchmark's own on the compositor's seat, so that a key press has a known
// time. It lives through every Wayland run, so the seat has a keyboard before each client starts.
class VirtualKeyboard {
  public:
    bool open(const std::vector<std::string>& environment) {
        for (const std::string& entry : environment) {
            const size_t eq = entry.find('=');
            setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
        }
        display_ = wl_display_connect(nullptr);
        if (display_ == nullptr) {
            return false;
        }
        wl_registry* registry = wl_display_get_registry(display_);
        wl_registry_add_listener(registry, &registryListener, this);
        wl_display_roundtrip(display_);
        if (seat_ == nullptr || manager_ == nullptr) {
            return false;
        }
        keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager_, seat_);
        xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        xkb_keymap* keymap =
            xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (keymap == nullptr) {
            return false;
        }
        char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
        const size_t size = std::strlen(text) + 1;
        const int fd = memfd_create("keymap", MFD_CLOEXEC);
        const bool written = fd >= 0 && write(fd, text, size) == static_cast<ssize_t>(size);
        std::free(text);
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
        if (!written) {
            return false;
        }
        zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                       static_cast<uint32_t>(size));
        close(fd);
        return wl_display_roundtrip(display_) >= 0;
    }

    // Presses and releases a key (an evdev code); the time the press left for the compositor.
    double press(uint32_t key) {
        const uint32_t stamp = static_cast<uint32_t>(nowMs());
        zwp_virtual_keyboard_v1_key(keyboard_, stamp, key, WL_KEYBOARD_KEY_STATE_PRESSED);
        wl_display_flush(display_);
        const double at = nowMs();
        zwp_virtual_keyboard_v1_key(keyboard_, stamp, key, WL_KEYBOARD_KEY_STATE_RELEASED);
        wl_display_flush(display_);
        return at;
    }

  private:
    static void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                         uint32_t) {
        auto* self = static_cast<VirtualKeyboard*>(data);
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && self->seat_ == nullptr) {
            self->seat_ =
                static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
            self->manager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
                wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
        }
    }
    static void onGlobalRemove(void*, wl_registry*, uint32_t) {}
    static constexpr wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

    wl_display* display_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwp_virtual_keyboard_manager_v1* manager_ = nullptr;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
};

enum class Session { x11, wayland };

class Bench {
  public:
    Bench(XServer& x, Sway& sway, std::vector<Program> savers)
        : x_(x), sway_(sway), savers_(std::move(savers)) {}

    bool openKeyboard() { return keyboard_.open(sway_.environment()); }

    // Starts a program and waits for its first frame on `outputs` outputs; the time from the
    // spawn to that frame, or -1. With `store`, the saver finds a settings file of the defaults.
    double start(Process& p, const Program& program, Session on, int outputs, bool store,
                 const TempDir& config) {
        if (store) {
            writeDefaultStore(config.path());
        }
        const std::string probe = config.path() + "/frames";
        const double spawned = nowMs();
        char zero[32];
        std::snprintf(zero, sizeof zero, "%.3f", spawned);
        std::vector<std::string> env = {"XDG_CONFIG_HOME=" + config.path(),
                                        timeline_ ? "LD_PRELOAD=" FIRST_SWAP_PROBE
                                                    ":" TIMELINE_PROBE
                                                  : "LD_PRELOAD=" FIRST_SWAP_PROBE,
                                        "ZEPHYLS_PROBE_FILE=" + probe,
                                        "ZEPHYLS_PROBE_OUTPUTS=" + std::to_string(outputs),
                                        "ZEPHYLS_TIMELINE_FILE=" + config.path() + "/timeline",
                                        std::string("ZEPHYLS_TIMELINE_ZERO=") + zero};
        if (on == Session::x11) {
            env.push_back("DISPLAY=" + x_.displayName());
            env.push_back("WAYLAND_DISPLAY=");
        } else {
            const std::vector<std::string> w = sway_.environment();
            env.insert(env.end(), w.begin(), w.end());
        }
        std::vector<std::string> argv = {program.exe};
        if (program.saver) {
            argv.push_back("/s");
        }
        if (!p.start(argv, env)) {
            return -1.0;
        }
        double first = -1.0;
        waitFor(30000, [&] {
            first = probeFirstMs(probe);
            return first >= 0 || !p.running();
        });
        return first < 0 ? -1.0 : first - spawned;
    }

    std::vector<Program> programs(const Program& floor) const {
        std::vector<Program> all = savers_;
        all.push_back(floor);
        return all;
    }

    void firstFrame(const char* figure, const Program& floor, Session on, int outputs, int rounds) {
        std::vector<Program> all = programs(floor);
        std::vector<Samples> samples;
        for (const Program& p : all) {
            samples.push_back({p.label, {}});
        }
        for (int round = 0; round < rounds; ++round) {
            for (size_t i = 0; i < all.size(); ++i) {
                TempDir config;
                Process p;
                const double t = start(p, all[i], on, outputs, true, config);
                p.signal(SIGTERM);
                if (p.waitExit(10000) == 0 && t >= 0) {
                    samples[i].ms.push_back(t);
                } else {
                    std::fprintf(stderr, "startup_bench: %s: a run failed; left out\n",
                                 all[i].label.c_str());
                }
            }
        }
        report(figure, samples);
    }

    // The steps of each program's start (timeline_probe), the median of each over the rounds,
    // in the order of their medians.
    void timeline(const char* figure, const Program& floor, Session on, int outputs, int rounds) {
        timeline_ = true;
        std::printf("%s\n", figure);
        for (const Program& program : programs(floor)) {
            std::vector<std::pair<std::string, std::vector<double>>> steps;
            for (int round = 0; round < rounds; ++round) {
                TempDir config;
                Process p;
                start(p, program, on, outputs, true, config);
                p.signal(SIGTERM);
                p.waitExit(10000);
                std::ifstream in(config.path() + "/timeline");
                double ms = 0.0;
                std::string event;
                while (in >> ms && std::getline(in >> std::ws, event)) {
                    auto it = std::find_if(steps.begin(), steps.end(),
                                           [&](const auto& step) { return step.first == event; });
                    if (it == steps.end()) {
                        steps.push_back({event, {}});
                        it = steps.end() - 1;
                    }
                    it->second.push_back(ms);
                }
            }
            std::sort(steps.begin(), steps.end(), [](const auto& a, const auto& b) {
                return quantile(a.second, 0.5) < quantile(b.second, 0.5);
            });
            std::printf("  %s:", program.label.c_str());
            for (const auto& [event, ms] : steps) {
                std::printf(" %s %.1f;", event.c_str(), quantile(ms, 0.5));
            }
            std::printf("\n");
        }
        std::fflush(stdout);
        timeline_ = false;
    }

    void keyToExit(const char* figure, const Program& floor, Session on, bool store, int rounds) {
        std::vector<Program> all = programs(floor);
        std::vector<Samples> samples;
        for (const Program& p : all) {
            samples.push_back({p.label, {}});
        }
        Display* d = x_.connection();
        const KeyCode space = XKeysymToKeycode(d, XStringToKeysym("space"));
        for (int round = 0; round < rounds; ++round) {
            for (size_t i = 0; i < all.size(); ++i) {
                TempDir config;
                Process p;
                if (start(p, all[i], on, 1, store, config) < 0) {
                    std::fprintf(stderr, "startup_bench: %s: no first frame\n",
                                 all[i].label.c_str());
                    continue;
                }
                usleep(settleMs * 1000);
                double pressed = 0.0;
                if (on == Session::x11) {
                    XTestFakeKeyEvent(d, space, True, 0);
                    XFlush(d);
                    pressed = nowMs();
                    XTestFakeKeyEvent(d, space, False, 0);
                    XFlush(d);
                } else {
                    pressed = keyboard_.press(evdevSpace);
                }
                const double ended = exitTime(p, 10000);
                if (ended >= 0) {
                    samples[i].ms.push_back(ended - pressed);
                } else {
                    std::fprintf(stderr, "startup_bench: %s: did not exit cleanly on the key\n",
                                 all[i].label.c_str());
                }
            }
        }
        report(figure, samples);
    }

  private:
    XServer& x_;
    Sway& sway_;
    std::vector<Program> savers_;
    VirtualKeyboard keyboard_;
    bool timeline_ = false; // the timeline probe goes in too
};

} // namespace

int main(int argc, char** argv) {
    int rounds = 9;
    const bool timeline = argc > 1 && std::strcmp(argv[1], "--timeline") == 0;
    std::vector<Program> savers = {{"saver", ZEPHYLS_EXE, true}};
    for (int i = timeline ? 2 : 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0) {
            rounds = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--saver") == 0) {
            const std::string spec = argv[i + 1];
            const size_t eq = spec.find('=');
            if (eq == std::string::npos) {
                std::fputs("startup_bench: --saver LABEL=EXE\n", stderr);
                return 2;
            }
            savers.push_back({spec.substr(0, eq), spec.substr(eq + 1), true});
        }
    }
    const Program floorX11 = {"floor", FLOOR_X11, false};
    const Program floorWayland = {"floor", FLOOR_WAYLAND, false};

    XServer x;
    if (!x.start(width, height)) {
        std::puts("startup_bench: Xvfb is not available");
        return 0;
    }
    Sway sway;
    if (const std::string problem = sway.start(width, height); !problem.empty()) {
        std::printf("startup_bench: %s\n", problem.c_str());
        return 0;
    }
    Bench bench(x, sway, savers);
    std::printf("%d rounds, %dx%d, defaults\n", rounds, width, height);
    if (timeline) {
        bench.timeline("timeline of the start, X11 (ms after the spawn)", floorX11, Session::x11, 1,
                       rounds);
        bench.timeline("timeline of the start, Wayland, one output", floorWayland, Session::wayland,
                       1, rounds);
        return 0;
    }
    bench.firstFrame("start to first frame, X11", floorX11, Session::x11, 1, rounds);
    bench.keyToExit("key press to exit, X11", floorX11, Session::x11, true, rounds);
    bench.keyToExit("key press to exit, X11, first run (no settings file)", floorX11, Session::x11,
                    false, rounds);
    bench.firstFrame("start to first frame, Wayland, one output", floorWayland, Session::wayland, 1,
                     rounds);
    if (bench.openKeyboard()) {
        bench.keyToExit("key press to exit, Wayland", floorWayland, Session::wayland, true, rounds);
    } else {
        std::puts("startup_bench: the compositor offers no virtual keyboard");
    }
    if (sway.createOutput().empty()) {
        std::puts("startup_bench: cannot add a second output");
        return 0;
    }
    bench.firstFrame("start to first frame, Wayland, two outputs", floorWayland, Session::wayland,
                     2, rounds);
    return 0;
}

// Time of loadSettings and saveSettings on a store in a private temporary folder: a load opens the
// key (one read and parse of the file), queries four values and closes it; a save's close reads
// the file under the lock once and, when a value changes, rewrites it with a flush.
// saveSettingsBench saves what the file holds already, as a saver does when it ends;
// saveChangedSettings and the large stores' saves change one value each time. The large stores hold
// n further values in the settings key itself, where each value once cost a pass over the others.
//
// With --memory it prints instead the peak memory that one load of a large store adds, for a store
// of 160k values and for a file of comment lines at the size limit.
//
// With --contention it prints the time of one save of four changed settings while other processes
// want the lock: a storm of processes saving at once, beside a floor in which the same processes
// each replace the file with one bare locked write (lock, read, flushed temporary file, rename);
// a save whose lock another process takes as soon as the file first appears, and one whose lock
// another holds while it keeps replacing the file, each beside the wait that a save is allowed.
#include "config/settings_store.h"
#include "platform/core/registry_store.h"
#include "scene/scene_settings.h"
#include "scene/scene_state.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct PrivateStore {
    PrivateStore() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zephyls-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            root = pattern;
            setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
        }
    }
    ~PrivateStore() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    // Writes the store file; returns its size in bytes.
    size_t write(const std::string& text) const {
        std::filesystem::create_directories(root + "/zephyls");
        std::ofstream(root + "/zephyls/user.reg", std::ios::binary) << text;
        return text.size();
    }
    std::string root;
};

// The settings key with the four settings and n more dword values.
std::string storeOfValues(int n) {
    std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Nimbrel\\ScreenSavers\\Zephyls]\n"
                       "\"NUM_ZEPHYLS\"=dword:0000000a\n\"VIEW_MODE\"=dword:00000000\n"
                       "\"NUM_CHASERS\"=dword:00000019\n\"DENSITY\"=dword:000000c8\n";
    char line[64];
    for (int i = 0; i < n; ++i) {
        std::snprintf(line, sizeof line, "\"Value%07d\"=dword:%08x\n", i, i);
        text += line;
    }
    return text;
}

// Comment lines up to the store's size limit.
std::string storeOfComments() {
    std::string text = "REGEDIT4\n";
    while (text.size() + 2 <= core::reg::maxStoreBytes) {
        text += ";\n";
    }
    return text;
}

void addPerValue(benchmark::State& state) {
    state.counters["per value"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void loadSettingsBench(benchmark::State& state) {
    PrivateStore store;
    saveSettings();
    for (auto _ : state) {
        loadSettings();
        benchmark::DoNotOptimize(sceneState.sceneSettings);
    }
}
BENCHMARK(loadSettingsBench)->Unit(benchmark::kMicrosecond);

void saveSettingsBench(benchmark::State& state) {
    PrivateStore store;
    for (auto _ : state) {
        saveSettings();
    }
}
BENCHMARK(saveSettingsBench)->Unit(benchmark::kMicrosecond);

// A save in which one of the four values differs from the file's, so that one write rewrites it.
void saveOneChange() {
    sceneState.sceneSettings.density = sceneState.sceneSettings.density == 200 ? 201 : 200;
    saveSettings();
}

void saveChangedSettings(benchmark::State& state) {
    PrivateStore store;
    for (auto _ : state) {
        saveOneChange();
    }
    sceneState.sceneSettings = SceneSettings{};
}
BENCHMARK(saveChangedSettings)->Unit(benchmark::kMicrosecond);

void loadLargeStore(benchmark::State& state) {
    PrivateStore store;
    store.write(storeOfValues(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        loadSettings();
        benchmark::DoNotOptimize(sceneState.sceneSettings);
    }
    addPerValue(state);
}
BENCHMARK(loadLargeStore)->Arg(10000)->Arg(40000)->Arg(160000)->Unit(benchmark::kMillisecond);

void saveLargeStore(benchmark::State& state) {
    PrivateStore store;
    store.write(storeOfValues(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        saveOneChange();
    }
    sceneState.sceneSettings = SceneSettings{};
    addPerValue(state);
}
BENCHMARK(saveLargeStore)->Arg(10000)->Arg(40000)->Arg(160000)->Unit(benchmark::kMillisecond);

// Resident memory now, in kB.
long residentKb() {
    long pages = 0;
    long resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f != nullptr) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE) / 1024;
}

// Loads the store in a child process and prints the peak memory the load added.
void printLoadMemory(const char* name, const std::string& text) {
    PrivateStore store;
    const size_t bytes = store.write(text);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return;
    }
    const pid_t child = fork();
    if (child == 0) {
        const long before = residentKb();
        loadSettings();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const long added = usage.ru_maxrss - before;
        if (::write(pipeFds[1], &added, sizeof added) != sizeof added) {
            _exit(1);
        }
        _exit(0);
    }
    long added = 0;
    close(pipeFds[1]);
    const bool got = read(pipeFds[0], &added, sizeof added) == sizeof added;
    close(pipeFds[0]);
    waitpid(child, nullptr, 0);
    if (got) {
        std::printf("%-22s file %6.1f MB, peak memory of a load +%6.1f MB (%.1f x the file)\n",
                    name, static_cast<double>(bytes) / 1e6, static_cast<double>(added) / 1e3,
                    static_cast<double>(added) * 1024 / static_cast<double>(bytes));
    }
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The floor's save: what any save of the file must do at the least, with the lock waited for
// without a bound.
void bareSave(const std::string& folder, int round) {
    const int lock = open((folder + "/user.reg.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    flock(lock, LOCK_EX);
    std::string text;
    {
        std::ifstream in(folder + "/user.reg", std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    text += "; " + std::to_string(round) + "\n";
    const std::string temp = folder + "/.bare." + std::to_string(getpid()) + ".tmp";
    const int f = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (f >= 0) {
        benchmark::DoNotOptimize(::write(f, text.data(), text.size()));
        fsync(f);
        close(f);
        rename(temp.c_str(), (folder + "/user.reg").c_str());
        const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        fsync(dir);
        close(dir);
    }
    close(lock);
}

// Runs `writers` processes that start together and each make `rounds` saves; gives every save's
// time in seconds.
std::vector<double> storm(int writers, int rounds, bool bare) {
    PrivateStore store;
    store.write(storeOfValues(0));
    const std::string folder = store.root + "/zephyls";
    int start[2];
    int times[2];
    if (pipe(start) != 0 || pipe(times) != 0) {
        return {};
    }
    for (int w = 0; w < writers; ++w) {
        if (fork() == 0) {
            close(start[1]);
            char go = 0;
            if (read(start[0], &go, 1) != 0) {
                _exit(1);
            }
            for (int r = 0; r < rounds; ++r) {
                const auto begin = std::chrono::steady_clock::now();
                if (bare) {
                    bareSave(folder, r);
                } else {
                    sceneState.sceneSettings =
                        SceneSettings{w % 2, 10 + w + r, 20 + w + r, 100 + w * rounds + r};
                    saveSettings();
                }
                const double took = secondsSince(begin);
                if (::write(times[1], &took, sizeof took) != sizeof took) {
                    _exit(1);
                }
            }
            _exit(0);
        }
    }
    close(start[0]);
    close(start[1]);
    close(times[1]);
    std::vector<double> out;
    double took = 0;
    while (read(times[0], &took, sizeof took) == sizeof took) {
        out.push_back(took);
    }
    close(times[0]);
    while (wait(nullptr) > 0) {
    }
    std::sort(out.begin(), out.end());
    return out;
}

void printStorm(const char* name, const std::vector<double>& t) {
    if (t.empty()) {
        return;
    }
    std::printf("%-34s saves %4zu  median %8.2f ms  p90 %8.2f ms  max %8.2f ms\n", name, t.size(),
                t[t.size() / 2] * 1e3, t[t.size() * 9 / 10] * 1e3, t.back() * 1e3);
}

// One save of four changed settings on a first run, while another process takes the lock as soon
// as the store file appears and keeps it for three seconds. Prints the save's time and how many of
// the four values the file holds after it.
void printLockTakenMidSave() {
    PrivateStore store;
    const std::string folder = store.root + "/zephyls";
    std::filesystem::create_directories(folder);
    const pid_t holder = fork();
    if (holder == 0) {
        const int lock = open((folder + "/user.reg.lock").c_str(), O_RDWR | O_CREAT, 0600);
        struct stat st {};
        while (stat((folder + "/user.reg").c_str(), &st) != 0) {
        }
        while (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        }
        usleep(3000000);
        _exit(0);
    }
    usleep(100000); // the holder is watching
    sceneState.sceneSettings = SceneSettings{1, 11, 22, 333};
    const auto begin = std::chrono::steady_clock::now();
    saveSettings();
    const double took = secondsSince(begin);
    core::reg::releaseStore();
    sceneState.sceneSettings = SceneSettings{};
    loadSettings();
    const SceneSettings& s = sceneState.sceneSettings;
    const int landed =
        (s.viewMode == 1) + (s.numZephyls == 11) + (s.numChasers == 22) + (s.density == 333);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    std::printf("lock taken when the file appears   save %8.2f ms, %d of 4 values landed "
                "(a save may wait 1500 ms)\n",
                took * 1e3, landed);
}

// One save of a changed setting while another process holds the lock and replaces the file every
// 50 ms, as a process saving again and again does, for twelve seconds. Prints how long the save
// waited before it gave up.
void printLockHeldWhileSavesLand() {
    PrivateStore store;
    const std::string folder = store.root + "/zephyls";
    store.write(storeOfValues(0));
    const int lock = open((folder + "/user.reg.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    flock(lock, LOCK_EX);
    const pid_t holder = fork();
    if (holder == 0) {
        for (int i = 0; i < 240; ++i) {
            usleep(50000);
            const std::string temp = folder + "/other.tmp";
            std::ofstream(temp) << storeOfValues(0) << "; save " << i << "\n";
            rename(temp.c_str(), (folder + "/user.reg").c_str());
        }
        _exit(0);
    }
    close(lock); // the holder keeps it
    sceneState.sceneSettings.density = 333;
    const auto begin = std::chrono::steady_clock::now();
    saveSettings();
    const double took = secondsSince(begin);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    sceneState.sceneSettings = SceneSettings{};
    std::printf("lock held while saves land        save %8.2f ms before it gave up "
                "(a save may wait 1500 ms)\n",
                took * 1e3);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--contention") == 0) {
        for (const int writers : {2, 8}) {
            const std::string label = std::to_string(writers) + " writers x 20 saves";
            printStorm((label + ", saveSettings").c_str(), storm(writers, 20, false));
            printStorm((label + ", floor").c_str(), storm(writers, 20, true));
        }
        // Each in a process of its own: a save that gave up changes how the next one waits.
        for (void (*scenario)() : {printLockTakenMidSave, printLockHeldWhileSavesLand}) {
            std::fflush(stdout);
            if (fork() == 0) {
                scenario();
                std::fflush(stdout);
                _exit(0);
            }
            wait(nullptr);
        }
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--memory") == 0) {
        printLoadMemory("160k values", storeOfValues(160000));
        printLoadMemory("comment lines at limit", storeOfComments());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

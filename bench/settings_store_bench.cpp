// Time of loadSettings and saveSettings on a store in a private temporary folder: a load opens the
// key (one read and parse of the file), queries four values and closes it; a save reads the file
// under the lock per value and, when a value changes, rewrites it with a flush. saveSettingsBench
// saves what the file holds already, as a saver does when it ends; saveChangedSettings and the
// large stores' saves change one value each time. The large stores hold n further values in the
// settings key itself, where each value once cost a pass over the others.
//
// With --memory it prints instead the peak memory that one load of a large store adds, for a store
// of 160k values and for a file of comment lines at the size limit.
#include "config/settings_store.h"
#include "platform/core/registry_store.h"
#include "scene/scene_settings.h"
#include "scene/scene_state.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

} // namespace

int main(int argc, char** argv) {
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

// Time of loadSettings and saveSettings on a store in a private temporary folder: a load reads the
// file once per call, a save rewrites it under the lock with a flush per value.
#include "config/settings_store.h"
#include "scene/scene_settings.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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
    std::string root;
};

void loadSettingsBench(benchmark::State& state) {
    PrivateStore store;
    saveSettings();
    for (auto _ : state) {
        loadSettings();
        benchmark::DoNotOptimize(sceneSettings);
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

} // namespace

BENCHMARK_MAIN();

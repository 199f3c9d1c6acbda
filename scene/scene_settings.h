// The four user settings and the ranges they are taken from. The process's record is
// sceneState.sceneSettings (scene_state.h); persistence is in config/settings_store.h.
#pragma once

#include <cstdint>

// The camera modes that viewMode names. Any other value is kept as it is and moves no camera.
enum ViewMode : int32_t { chaseMode = 0, rotateMode = 1, snapshotMode = 2 };

// A count of zephyls or of chasers, and the starfield density, are taken from 1 to these.
constexpr int32_t minimumSetting = 1;
constexpr int32_t maximumCount = 500;
constexpr int32_t maximumDensity = 30000;

struct SceneSettings {
    int32_t viewMode = chaseMode; // a ViewMode, or any other value
    int32_t numZephyls = 10;
    int32_t numChasers = 25;
    int32_t density = 200;
};

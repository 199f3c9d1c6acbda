// The four user settings, one process-wide record. Persistence is in config/settings_store.h.
#pragma once

#include <cstdint>

struct SceneSettings {
    int32_t viewMode = 0; // 0 Chase, 1 Rotate, 2 Snapshot; any other value is kept as it is
    int32_t numZephyls = 10;
    int32_t numChasers = 25;
    int32_t density = 200;
};

extern SceneSettings sceneSettings;

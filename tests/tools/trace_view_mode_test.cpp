// zephyls-trace --view-mode runs the saver's own tick: its bodies and camera line match the same
// ticks run in this process.
#include "render/frame.h"
#include "render/render_state.h"
#include "render/scene_setup.h"
#include "scene/scene_settings.h"
#include "scene/scene_state.h"
#include "scene/swarms.h"
#include "tests/support/program_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct TraceRun {
    int status = -1;
    std::string out;
};

TraceRun trace(const std::string& args) {
    TraceRun r;
    FILE* pipe = popen(("'" ZEPHYLS_TRACE "' " + args + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return r;
    }
    char buffer[65536];
    for (size_t n = 0; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        r.out.append(buffer, n);
    }
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The body and camera lines the trace prints, for the scene as it stands in this process.
std::string expectedTail() {
    std::string out;
    char line[200];
    for (size_t i = 0; i < sceneState.zephyls.size(); ++i) {
        const Vec4& p = sceneState.zephyls[i].position;
        std::snprintf(line, sizeof line, "z %zu %.9g %.9g %.9g\n", i, static_cast<double>(p.x),
                      static_cast<double>(p.y), static_cast<double>(p.z));
        out += line;
    }
    for (size_t i = 0; i < sceneState.chasers.size(); ++i) {
        const Mover& c = sceneState.chasers[i];
        const bool hasTarget =
            c.target >= 0 && static_cast<size_t>(c.target) < sceneState.zephyls.size();
        std::snprintf(line, sizeof line, "c %zu %d %.9g %.9g %.9g\n", i, hasTarget ? c.target : -1,
                      static_cast<double>(c.position.x), static_cast<double>(c.position.y),
                      static_cast<double>(c.position.z));
        out += line;
    }
    std::snprintf(line, sizeof line, "camera %.9g %.9g %.9g %.9g\n",
                  static_cast<double>(renderState.camera.angleX),
                  static_cast<double>(renderState.camera.angleY),
                  static_cast<double>(renderState.camera.angleZ),
                  static_cast<double>(renderState.camera.scale));
    return out + line;
}

std::string withoutStars(const std::string& out) {
    const size_t end = out.find('\n');
    return end == std::string::npos ? out : out.substr(end + 1);
}

} // namespace

// Snapshot's three draws every 500 ticks shift every later leg, so the bodies only match when
// the trace ticks exactly as tickScene does; Rotate ends on a known row of its table.
TEST(TraceViewMode, TicksAreTheSaversTicks) {
    struct Case {
        int32_t mode;
        uint32_t ticks;
        const char* camera; // the last line, where the table fixes it
    };
    const Case cases[] = {{2, 1201, nullptr},
                          {1, 271, "camera 135 270 67.5 -2\n"},
                          {0, 40, "camera 0 0 0 1\n"},
                          {9, 40, "camera 0 0 0 1\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const TraceRun run =
            trace("--seed 5 --zephyls 4 --chasers 6 --ticks " + std::to_string(c.ticks) +
                  " --view-mode " + std::to_string(c.mode));
        ASSERT_EQ(run.status, 0);

        testsupport::resetProgramState();
        sceneState.sceneSettings.numZephyls = 4;
        sceneState.sceneSettings.numChasers = 6;
        sceneState.sceneSettings.viewMode = c.mode;
        populateScene(5);
        for (uint32_t i = 0; i < c.ticks; ++i) {
            tickScene();
        }
        EXPECT_EQ(withoutStars(run.out), expectedTail());
        if (c.camera != nullptr) {
            EXPECT_TRUE(run.out.ends_with(c.camera)) << run.out;
        }
    }
}

// Chase draws nothing, so its bodies are those of the bare stepping; only the camera line is new.
TEST(TraceViewMode, AddsOnlyTheCameraLine) {
    const TraceRun plain = trace("--seed 3 --ticks 120 --stars 2");
    const TraceRun chase = trace("--seed 3 --ticks 120 --stars 2 --view-mode 0");
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(chase.status, 0);
    EXPECT_EQ(chase.out, plain.out + "camera 0 0 0 1\n");
    EXPECT_EQ(plain.out.find("camera"), std::string::npos);
}

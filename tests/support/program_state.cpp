#include "tests/support/program_state.h"

#include "host/host_state.h"
#include "render/render_state.h"
#include "scene/scene_state.h"

namespace testsupport {

// config/ keeps no state of its own: the settings it loads and saves are the scene's.
void resetProgramState() {
    sceneState.reset();
    renderState.reset();
    hostState.reset();
}

} // namespace testsupport

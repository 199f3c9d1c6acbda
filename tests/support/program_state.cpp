#include "tests/support/program_state.h"

#include "host/gl_window.h"
#include "host/host_state.h"
#include "render/frame.h"
#include "render/scene_setup.h"
#include "scene/random.h"
#include "scene/scene_settings.h"
#include "scene/swarms.h"

namespace testsupport {

void resetProgramState() {
    // Scene.
    sceneSettings = SceneSettings();
    zephyls.clear();
    chasers.clear();
    rng::srand(1);
    // Rendering. A display list of an earlier test's context means nothing to the next one.
    frameCount = 0;
    starfieldList = 0;
    viewWidth = 12;
    viewHeight = 12;
    aspect = 1.0f;
    resetCamera();
    // Host.
    appInstance = nullptr;
    isWin9x = false;
    previewMode = false;
    saverWindow = nullptr;
    glWindow = nullptr;
    glWindowSize = WindowSize();
    queryCancelAutoPlayMsg = 0;
    imeModule = nullptr;
    immAssociateContextFn = nullptr;
    savedImeContext = nullptr;
    closeAllowed = 0;
    verifyInProgress = false;
    lastCursorPos = {0, 0};
    lastVerifyTick = noVerifyTick;
    passwordModule = nullptr;
    verifyPwdFn = nullptr;
    // GL window.
    glDC = nullptr;
    glContext = nullptr;
    glPalette = nullptr;
}

} // namespace testsupport

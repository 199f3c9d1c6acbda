/*
 * Sets up the view and the fixed GL state, compiles the starfield into a display list, then fills
 * the swarms and warms them up. Set-up and resizing both go through loadProjection, which reads
 * the view values in renderState, so those must be stored first. The starfield and the swarms draw
 * from one shared random source, so the order of building and seeding decides which numbers each
 * gets.
 */
#include "render/scene_setup.h"

#include "platform/gl.h"
#include "render/render_state.h"
#include "scene/random.h"
#include "scene/scene_settings.h"
#include "scene/scene_state.h"
#include "scene/star_points.h"
#include "scene/swarms.h"

#include <ctime>
#include <limits>

namespace {

constexpr float starfieldExtent = 15.0f;
constexpr int warmUpPasses = 50;

} // namespace

void loadProjection() {
    glViewport(0, 0, renderState.viewWidth, renderState.viewHeight);
    glMatrixMode(GL_PROJECTION);
    // gluPerspective multiplies the current matrix; without this reset each resize would stack
    // another projection on the last.
    glLoadIdentity();
    gluPerspective(static_cast<double>(fieldOfView), static_cast<double>(renderState.aspect),
                   static_cast<double>(nearPlane), static_cast<double>(farPlane));
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void resizeView(int32_t width, int32_t height) {
    renderState.viewWidth = width;
    renderState.viewHeight = height;
    // A client height of 0 has no aspect ratio; the previous one stays.
    if (height != 0) {
        renderState.aspect =
            static_cast<float>(static_cast<double>(width) / static_cast<double>(height));
    }
    loadProjection();
}

void resetCamera() {
    renderState.camera = Camera();
}

void emitStarPoints(float extent, float step) {
    // A step that is not positive would never reach the limit; it gives the one first point.
    const float s = step > 0.0f ? step : std::numeric_limits<float>::infinity();
    glBegin(GL_POINTS);
    generateStarPoints(extent, s, [](float x, float y, float z) { glVertex3f(x, y, z); });
    glEnd();
}

void buildStarfield() {
    // Before the first build the list is 0, which GL silently ignores here.
    glDeleteLists(renderState.starfieldList, 1);
    renderState.starfieldList = glGenLists(1);
    glNewList(renderState.starfieldList, GL_COMPILE);
    // Density 200 gives step 2.0; the running sum stays below 15^3 = 3375, so 1688 points are
    // emitted. A larger density gives fewer.
    emitStarPoints(starfieldExtent, starStep(sceneState.sceneSettings.density));
    glEndList();
}

void populateScene(uint32_t seed) {
    rng::srand(seed);
    // Zephyls come first, because each new chaser picks its target among those already present.
    syncZephyls();
    syncChasers();
    for (int pass = 0; pass < warmUpPasses; ++pass) {
        stepSwarms();
    }
}

void setupScene() {
    loadProjection();
    resetCamera();

    glShadeModel(GL_SMOOTH);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineWidth(2.0f);
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_NORMALIZE);

    // Built before the seeding, so every run shows the same starfield for a density.
    buildStarfield();
    populateScene(static_cast<uint32_t>(std::time(nullptr)));

    glPointSize(2.0f);
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_EXP);
    // Exponential fog keeps e^(-0.18 d) of a fragment's colour, about 17 percent at distance 10.
    glFogf(GL_FOG_DENSITY, 0.18f);
    glFogfv(GL_FOG_COLOR, fogColor);
    glClearColor(fogColor[0], fogColor[1], fogColor[2], 1.0f);
}

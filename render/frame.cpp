#include "render/frame.h"

#include "platform/gl.h"
#include "render/render_state.h"
#include "render/scene_setup.h"
#include "scene/random.h"
#include "scene/scene_settings.h"
#include "scene/scene_state.h"
#include "scene/swarms.h"

#include <cmath>
#include <cstddef>

namespace {

constexpr float degreesToRadians = 0.017453292f;
constexpr uint32_t snapshotInterval = 500;

void animateCamera(uint32_t f) {
    switch (sceneState.sceneSettings.viewMode) {
    case rotateMode:
        renderState.camera.angleX = static_cast<float>(f % 720u) * 0.5f;
        renderState.camera.angleY = static_cast<float>(f % 360u);
        renderState.camera.angleZ = static_cast<float>(f % 1440u) * 0.25f;
        renderState.camera.scale =
            static_cast<float>(std::sin(static_cast<double>(renderState.camera.angleY) *
                                        static_cast<double>(degreesToRadians)) -
                               1.0);
        break;
    case snapshotMode:
        if (f % snapshotInterval == 0) {
            renderState.camera.angleX = static_cast<float>(rng::rand() % 3600) * 0.1f;
            renderState.camera.angleY = static_cast<float>(rng::rand() % 3600) * 0.1f;
            renderState.camera.angleZ = static_cast<float>(rng::rand() % 3600) * 0.1f;
        }
        break;
    default: // Chase moves no camera; other values animate nothing.
        break;
    }
}

void applyCamera() {
    switch (sceneState.sceneSettings.viewMode) {
    case chaseMode: {
        // Without a chaser there is nothing to follow: the scene is seen from its origin.
        if (sceneState.chasers.empty()) {
            break;
        }
        const Mover& c = sceneState.chasers.front();
        const Vec4 eye = c.position - c.heading;
        gluLookAt(static_cast<double>(eye.x), static_cast<double>(eye.y),
                  static_cast<double>(eye.z), static_cast<double>(c.position.x),
                  static_cast<double>(c.position.y), static_cast<double>(c.position.z), 0.0, 1.0,
                  0.0);
        break;
    }
    case rotateMode:
    case snapshotMode:
        glTranslatef(renderState.camera.translation.x, renderState.camera.translation.y,
                     renderState.camera.translation.z);
        glRotatef(renderState.camera.angleX, 1.0f, 0.0f, 0.0f);
        glRotatef(renderState.camera.angleY, 0.0f, 1.0f, 0.0f);
        glRotatef(renderState.camera.angleZ, 0.0f, 0.0f, 1.0f);
        glScalef(renderState.camera.scale, renderState.camera.scale, renderState.camera.scale);
        break;
    default:
        break;
    }
}

} // namespace

void tickScene() {
    animateCamera(renderState.frameCount);
    stepSwarms();
    ++renderState.frameCount;
}

void drawTrail(const Mover& mover) {
    glColor4fv(mover.color.data());
    glBegin(GL_LINE_STRIP);
    // From the second-oldest entry to the newest; the oldest, in slot trailHead, is left out.
    for (int32_t i = mover.trailHead + 1; i < mover.trailLength; ++i) {
        glVertex3fv(mover.trail[static_cast<size_t>(i)].data());
    }
    for (int32_t i = 0; i < mover.trailHead; ++i) {
        glVertex3fv(mover.trail[static_cast<size_t>(i)].data());
    }
    glEnd();
}

void drawFrame() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPushMatrix();
    applyCamera();
    glColor3f(0.5f, 0.5f, 0.5f);
    glCallList(renderState.starfieldList);
    // The trails test depth against the stars but write none: a smooth wide segment's blended
    // fringe would otherwise hide the next segment's first pixels and break the line at its joints.
    glDepthMask(GL_FALSE);
    for (const Mover& c : sceneState.chasers) {
        drawTrail(c);
    }
    for (const Mover& z : sceneState.zephyls) {
        drawTrail(z);
    }
    glDepthMask(GL_TRUE); // glClear writes depth only through the mask
    glPopMatrix();
    glFlush();
}

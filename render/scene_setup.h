// Scene set-up: the view values and projection, the camera, the fixed GL state, the starfield
// display list and the creation and warm-up of the swarms. Needs only a current GL context; it
// knows no window. The values it sets are renderState's (render_state.h).
#pragma once

#include <cstdint>

constexpr float fieldOfView = 120.0f; // vertical, degrees
constexpr float nearPlane = 0.1f;
constexpr float farPlane = 100.0f;

// Black, opaque: the fog and the clear colour.
inline constexpr float fogColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// Runs once per GL context, with it current: projection, camera, fixed state, starfield, then
// the time-seeded swarms and their warm-up, point size, fog and clear colour.
void setupScene();
// Seeds the random source with `seed`, grows both swarms to the configured counts and runs the
// 50 warm-up passes; setupScene does this with the current time.
void populateScene(uint32_t seed);
// Replaces the starfield list by one compiled for the current density setting.
void buildStarfield();
// Emits the starfield's points as one GL_POINTS block into the list being compiled.
void emitStarPoints(float extent, float step);
// Viewport and perspective projection from the view values; leaves an identity modelview.
void loadProjection();
// Refits the view values, the viewport and the projection to a client size; the GL window does
// this on every size message.
void resizeView(int32_t width, int32_t height);
void resetCamera();

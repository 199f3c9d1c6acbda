// The per-tick camera animation and motion, and the per-frame drawing.
#pragma once

#include <cstdint>

// Animates the camera for the view mode, steps every chaser then every zephyl, counts the tick.
void tickScene();
// Draws one frame into the current GL context: clear, camera, starfield, every trail, flush.
void drawFrame();

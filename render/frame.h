// The per-tick camera animation and motion, and the per-frame drawing.
#pragma once

struct Mover;

// Animates the camera for the view mode, steps every chaser then every zephyl, counts the tick.
void tickScene();
// Draws one frame into the current GL context: clear, camera, starfield, every trail, flush.
void drawFrame();
// Draws a mover's trail into the current GL context as one line strip in its colour, from the
// second-oldest entry to the newest.
void drawTrail(const Mover& mover);

// Everything render/ keeps from one frame to the next, in one record with its own reset: a value
// added here starts over with the rest in every test.
#pragma once

#include "render/frame_rate.h"
#include "scene/vec4.h"

#include <cstdint>

struct Camera {
    float angleX = 0.0f; // degrees
    float angleY = 0.0f;
    float angleZ = 0.0f;
    float scale = 1.0f;
    Vec4 translation{0.0f, 0.0f, -3.0f, 1.0f}; // x, y, z applied before the rotations
};

struct RenderState {
    // Ticks since program start; wraps modulo 2^32.
    uint32_t frameCount = 0;
    // The client size of the GL window and its aspect ratio; 12 x 12 until the first resize.
    int32_t viewWidth = 12;
    int32_t viewHeight = 12;
    float aspect = 1.0f;
    Camera camera;
    // The display list of the starfield; 0 until the first build. A reset forgets the list
    // without deleting it: a list of an earlier context means nothing to the next one.
    uint32_t starfieldList = 0;
    // The frame rate shown with -fps, counted by countFrame.
    FrameRateMeter frameRate;

    void reset() { *this = RenderState(); }
};

extern RenderState renderState;

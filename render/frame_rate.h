// The frame rate as XScreenSaver's hacks show it with -fps: frames per second over the last
// second, measured about once a second and drawn as small text in the lower left corner.
#pragma once

#include <cstdint>
#include <string>

// The characters that the text's display lists hold, one list each from the first: the printable
// ASCII ones, as wglUseFontBitmaps makes them.
constexpr uint32_t frameRateFirstChar = 32;
constexpr uint32_t frameRateCharCount = 95;

struct FrameRateMeter {
    bool counting = false;
    uint32_t sinceMs = 0; // when the frames now counted began
    uint32_t frames = 0;
    std::string text; // empty until the first second has been measured
};

// Counts one frame shown at nowMs (GetTickCount's clock, which wraps). Once a second or more has
// passed since the count began, the text becomes the rate over that time and a new count begins.
void countFrame(uint32_t nowMs);
// Draws the text into the current GL context in the lower left corner of the view, white on a black
// backing that covers it to textHeight pixels above the baseline, with the display lists from
// listBase for the characters from frameRateFirstChar. It leaves the GL state as it found it.
void drawFrameRate(uint32_t listBase, int textHeight);

// The headless backend's state, shared by its Backend struct (headless_backend.cpp) and its
// control surface (headless_testing.cpp).
#pragma once

#include "platform/core/backend.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace headless {

struct NativeWindow {
    core::NativeId parent = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool visible = false;
    std::string className;
    std::string title;
    bool cursorHidden = false;
    bool foreign = false; // made by a test as a window of another process
};

struct State {
    uint64_t clock = 1000000; // far from 0, so that no difference of two readings is negative
    RECT screen{0, 0, 1280, 720};
    POINT cursor{0, 0};
    core::NativeId nextId = 0x00200001;
    std::map<core::NativeId, NativeWindow> windows;
    core::NativeId foreground = 0;
    // Set when a test cuts the display off: from then on no call may name a window.
    bool connectionLost = false;
    // Injected native events, handed to the core's event interface by the next wait.
    std::vector<std::function<void()>> pending;
    // What tests observe: swaps that reached the backend per window, and a Sleep observer.
    std::map<core::NativeId, int> swaps;
    std::function<void(uint32_t)> onSleep;
};

State& state();
// Back to the start: no windows, the clock at its start, the default screen and cursor.
void resetState();
const core::Backend& backend();

} // namespace headless

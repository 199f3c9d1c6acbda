// The headless backend's GL hooks, for its Backend struct (headless_backend.cpp).
//
// Contexts are real: the egl layer's, on Mesa's surfaceless platform, a desktop GL compatibility
// context drawing into a framebuffer the size of the window, so GL calls of program code execute
// and tests can read pixels back. Without EGL, createContext returns nullptr and GL calls have no
// effect.
#pragma once

#include "platform/core/backend.h"

namespace headless {

// Backend::pixelFormats: the list that testing.h sets (a default list at start).
int pixelFormats(PIXELFORMATDESCRIPTOR* out, int capacity);
// Backend::createContext: nullptr when EGL or a suitable config is unavailable.
void* createContext(core::NativeId id);
// Backend::makeCurrent: (0, nullptr) releases; otherwise binds a framebuffer of the window's size.
bool makeCurrent(core::NativeId id, void* context);
// Backend::deleteContext: releases it first when it is current.
void deleteContext(void* context);
// Backend::swapBuffers: flushes; the frame stays in the framebuffer, which no display shows.
void swapBuffers(core::NativeId id);
// A window took a new client size: the framebuffer of the context current on it follows, before
// the program's WM_SIZE.
void glWindowResized(core::NativeId id, int width, int height);

} // namespace headless

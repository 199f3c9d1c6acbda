// The headless backend's GL hooks, for its Backend struct (headless_backend.cpp).
//
// Contexts are real: EGL on Mesa's surfaceless platform, a desktop GL compatibility context drawing
// into a pbuffer the size of the window, so GL calls of program code execute and tests can read
// pixels back. Without EGL, createContext returns nullptr and GL calls have no effect.
#pragma once

#include "platform/core/backend.h"

namespace headless {

// Backend::pixelFormats: the list that testing.h sets (a default list at start).
int pixelFormats(PIXELFORMATDESCRIPTOR* out, int capacity);
// Backend::createContext: nullptr when EGL or a suitable config is unavailable.
void* createContext(core::NativeId id);
// Backend::makeCurrent: (0, nullptr) releases; otherwise binds a pbuffer of the window's size.
bool makeCurrent(core::NativeId id, void* context);
// Backend::deleteContext: releases it first when it is current.
void deleteContext(void* context);
// Backend::swapBuffers: flushes; a pbuffer has no front buffer to show. Follows a size change.
void swapBuffers(core::NativeId id);

} // namespace headless

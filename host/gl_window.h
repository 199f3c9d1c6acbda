// The GL window: the "NTDEVCLASS" child that fills the saver window, owns the OpenGL context,
// repaints the scene on its own timer and hands its input to the host's dismissal rules.
#pragma once

#include "platform/win32.h"

#include <cstdint>

constexpr UINT_PTR repaintTimerId = 102;
constexpr UINT repaintIntervalMs = 33;
extern const PIXELFORMATDESCRIPTOR pixelFormatRequest;

LRESULT CALLBACK glWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Creates and realizes a logical palette when glDC's pixel format needs one.
void setupPalette();

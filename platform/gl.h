// The GL header wrapper of the program code: OpenGL 1.1 and GLU, on either platform.
#pragma once

#include "platform/win32.h"

#include <GL/gl.h>
#include <GL/glu.h>

// The window of -window: a top-level window of the hack's own, which the window manager's close
// button, q and Escape end.
#pragma once

#include <cstdint>

// Opens the window on the display of $DISPLAY and returns its id, or 0 when it cannot. A child
// process owns it, so that its events are read without touching the saver's own connection: the
// child destroys the window on WM_DELETE_WINDOW, q or Escape (the saver then ends as a preview
// whose window went away), and dies with the hack, which takes the window with it.
uint32_t openOwnWindow();

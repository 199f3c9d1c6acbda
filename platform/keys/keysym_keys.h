// Key symbols (the numbers X11 and xkbcommon share) made into Win32 virtual-key codes, for the
// backends that read keys through them.
#pragma once

#include "platform/win32.h"

#include <cstdint>

namespace keys {

// The Win32 virtual-key code of a key symbol; 0xFF for keys that have none, so that every key
// still arrives as a key press and any key can end a saver.
UINT virtualKeyOfKeysym(uint32_t sym);

} // namespace keys

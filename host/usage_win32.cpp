// Windows: an unknown switch ends the saver silently.
#include "host/usage.h"

void reportUnknownSwitch() {}

// Platforms without structured exceptions: the mode runs unguarded.
#include "host/fault_guard.h"

int runGuarded(int (*mode)(void*), void* arg) {
    return mode(arg);
}

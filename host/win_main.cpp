// The platform's entry of a windowed program: its arguments play no part.
#include "host/entry.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    hostEntry();
}

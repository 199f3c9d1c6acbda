#include "scene/random.h"

namespace rng {

namespace {
uint32_t currentState = 1;
} // namespace

int rand() {
    currentState = currentState * 214013u + 2531011u;
    return static_cast<int>((currentState >> 16) & 0x7fffu);
}

void srand(uint32_t seed) {
    currentState = seed;
}

uint32_t state() {
    return currentState;
}

} // namespace rng

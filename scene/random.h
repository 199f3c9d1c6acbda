// The process-wide random source: a 32-bit linear congruential generator, 1 at process start.
#pragma once

#include <cstdint>

namespace rng {

// state = state * 214013 + 2531011 (mod 2^32); returns bits 16..30 of the new state (0..32767).
int rand();
void srand(uint32_t seed);
uint32_t state();

} // namespace rng

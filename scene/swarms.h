// The two swarms and the operations that bring them to the configured sizes.
#pragma once

#include "scene/mover.h"

#include <vector>

extern std::vector<Mover> zephyls;
extern std::vector<Mover> chasers;

void syncZephyls();
void syncChasers();
// One step of every chaser, then of every zephyl.
void stepSwarms();

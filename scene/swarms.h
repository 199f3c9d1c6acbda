// The operations that bring the two swarms (sceneState.zephyls and .chasers, scene_state.h) to the
// configured sizes and step them.
#pragma once

#include "scene/mover.h"

#include <vector>

void syncZephyls();
void syncChasers();
// One step of every chaser, then of every zephyl.
void stepSwarms();

// Mover: one body of the scene, a zephyl or a chaser, with its 50-slot trail ring.
#pragma once

#include "scene/vec4.h"

#include <array>
#include <cstdint>

class TargetPositions;

struct Mover {
    static constexpr int32_t noTarget = -1;
    static constexpr int32_t trailSlots = 50;

    bool isZephyl = false;
    int32_t target =
        noTarget; // index into sceneState.zephyls; an index not below its size names none
    Vec4 heading;
    Vec4 desiredHeading;
    Vec4 turnStep;
    float legDuration = 0.0f;
    float legElapsed = 0.0f;
    Vec4 color;
    std::array<Vec4, trailSlots> trail;
    int32_t trailLength = trailSlots;
    int32_t trailHead = 0;
    int32_t speedMin = 0; // set by the swarms when the mover is created
    int32_t speedMax = 0;
    Vec4 position;
    Vec4 speed;

    Mover();

    void pushTrail();
    // A zephyl's step, or a chaser's: toward its target, then retarget() among the zephyls.
    void step();
    // The same, a chaser retargeting among `targets`, the zephyls' positions laid out beforehand.
    void step(const TargetPositions& targets);
    void newLeg();
    // Chases the nearest zephyl (the first of equally near ones); none when there are no zephyls.
    void retarget();
    void retarget(const TargetPositions& targets);
};

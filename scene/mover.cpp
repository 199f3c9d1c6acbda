/*
 * Advances one body per step. A zephyl flies along a heading that turns a little each step until
 * its leg runs out, when newLeg draws a destination, a duration and a speed; a chaser heads for
 * its target's current position, then searches again for the nearest zephyl. Legs draw from the
 * shared random source, so the order in which zephyls step affects their paths.
 */
#include "scene/mover.h"

#include "scene/random.h"
#include "scene/scene_state.h"
#include "scene/swarms.h"
#include "scene/target_positions.h"

#include <cstddef>

namespace {

Vec4 initialHeading() {
    Vec4 h(1.0f, 1.0f, 1.0f, 0.0f);
    h.normalize();
    return h;
}

// The zephyls laid out for a mover that steps or retargets on its own; kept between calls, so that
// its storage is reused.
const TargetPositions& currentZephyls() {
    static TargetPositions targets;
    targets.assign(sceneState.zephyls);
    return targets;
}

} // namespace

Mover::Mover() : heading(initialHeading()), desiredHeading(heading) {}

void Mover::pushTrail() {
    // trailHead is the next slot to write; once the ring is full it is also the oldest, which this
    // overwrites.
    trail[static_cast<size_t>(trailHead)] = position;
    ++trailHead;
    if (trailHead == trailLength) {
        trailHead = 0;
    }
}

void Mover::step() {
    static const TargetPositions none; // a zephyl's step looks at no targets
    step(isZephyl ? none : currentZephyls());
}

void Mover::step(const TargetPositions& targets) {
    if (isZephyl) {
        // Choosing a leg takes the whole step, without moving. A new zephyl has both values at 0,
        // so its first step moves and its second draws a leg.
        if (legElapsed > legDuration) {
            newLeg();
            return;
        }
        const Vec4 next = position + speed * heading;
        pushTrail();
        position = next;
        heading += turnStep;
        heading.normalize();
        legElapsed = legElapsed + 1.0f;
        return;
    }
    // The index can be stale after the swarm shrinks; the chaser then stays put and only
    // retargets.
    if (target >= 0 && static_cast<size_t>(target) < sceneState.zephyls.size()) {
        heading = sceneState.zephyls[static_cast<size_t>(target)].position - position;
        heading.normalize();
        const Vec4 next = position + speed * heading;
        pushTrail();
        position = next;
    }
    retarget(targets);
}

void Mover::newLeg() {
    const int32_t loX = static_cast<int32_t>(boxMin.x);
    const int32_t loY = static_cast<int32_t>(boxMin.y);
    const int32_t loZ = static_cast<int32_t>(boxMin.z);
    const int32_t hiX = static_cast<int32_t>(boxMax.x);
    const int32_t hiY = static_cast<int32_t>(boxMax.y);
    const int32_t hiZ = static_cast<int32_t>(boxMax.z);
    // The upper bound is exclusive: bounds -5 and 5 give -5 to 4. Bounds that truncate to the same
    // integer would divide by zero.
    const int32_t dy = rng::rand() % (hiY - loY) + loY;
    const int32_t dx = rng::rand() % (hiX - loX) + loX;
    const int32_t dz = rng::rand() % (hiZ - loZ) + loZ;
    const Vec4 destination(static_cast<float>(dx), static_cast<float>(dy), static_cast<float>(dz),
                           0.0f);
    desiredHeading = destination - position;
    desiredHeading.normalize();

    legDuration = static_cast<float>((rng::rand() % 9000 + 1000) * static_cast<double>(0.01f));
    legElapsed = 0.0f;
    turnStep = (desiredHeading - heading) / legDuration;
    turnStep.normalize();

    // The swarms draw speedMin from 10..49 and speedMax from 50..99, so the span is at least 1.
    // With 10 and 50, speeds run from 0.02 to 0.098.
    const int32_t span = speedMax - speedMin;
    const int32_t sy = rng::rand() % span + speedMin;
    const int32_t sx = rng::rand() % span + speedMin;
    const int32_t sz = rng::rand() % span + speedMin;
    const double unit = 0.002f;
    speed = Vec4(static_cast<float>(sx * unit), static_cast<float>(sy * unit),
                 static_cast<float>(sz * unit), 0.0f);
}

void Mover::retarget() {
    retarget(currentZephyls());
}

void Mover::retarget(const TargetPositions& targets) {
    target = targets.nearest(position, target);
}

#include "scene/mover.h"

#include "scene/random.h"
#include "scene/swarms.h"

#include <cstddef>

namespace {

Vec4 initialHeading() {
    Vec4 h(1.0f, 1.0f, 1.0f, 0.0f);
    h.normalize();
    return h;
}

// Squared distance between two positions, with the roundings the target choice depends on:
// x and y differences in single precision, the z difference and the sum in double.
double squaredDistance(const Vec4& from, const Vec4& to) {
    const float ex = to.x - from.x;
    const float ey = to.y - from.y;
    const double ez = static_cast<double>(to.z) - static_cast<double>(from.z);
    return (ez * ez + static_cast<double>(ey) * ey) + static_cast<double>(ex) * ex;
}

} // namespace

Mover::Mover() : heading(initialHeading()), desiredHeading(heading) {}

void Mover::pushTrail() {
    trail[static_cast<size_t>(trailHead)] = position;
    ++trailHead;
    if (trailHead == trailLength) {
        trailHead = 0;
    }
}

void Mover::step() {
    if (isZephyl) {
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
    if (target >= 0 && static_cast<size_t>(target) < zephyls.size()) {
        heading = zephyls[static_cast<size_t>(target)].position - position;
        heading.normalize();
        const Vec4 next = position + speed * heading;
        pushTrail();
        position = next;
    }
    retarget();
}

void Mover::newLeg() {
    const int32_t loX = static_cast<int32_t>(boxMin.x);
    const int32_t loY = static_cast<int32_t>(boxMin.y);
    const int32_t loZ = static_cast<int32_t>(boxMin.z);
    const int32_t hiX = static_cast<int32_t>(boxMax.x);
    const int32_t hiY = static_cast<int32_t>(boxMax.y);
    const int32_t hiZ = static_cast<int32_t>(boxMax.z);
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

    const int32_t span = speedMax - speedMin;
    const int32_t sy = rng::rand() % span + speedMin;
    const int32_t sx = rng::rand() % span + speedMin;
    const int32_t sz = rng::rand() % span + speedMin;
    const double unit = 0.002f;
    speed = Vec4(static_cast<float>(sx * unit), static_cast<float>(sy * unit),
                 static_cast<float>(sz * unit), 0.0f);
}

void Mover::retarget() {
    if (zephyls.empty()) {
        target = noTarget;
        return;
    }
    int32_t best = 0;
    float bestDistance = static_cast<float>(squaredDistance(position, zephyls[0].position));
    for (size_t i = 1; i < zephyls.size(); ++i) {
        const double d = squaredDistance(position, zephyls[i].position);
        if (d < static_cast<double>(bestDistance)) {
            bestDistance = static_cast<float>(d);
            best = static_cast<int32_t>(i);
        }
    }
    target = best;
}

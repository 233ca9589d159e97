/*
 * Fades fog from its present values to a target. Start records both ends and the length, and
 * Update moves distances and colour along by the engine's frame time until it lands exactly on the
 * target.
 */
#include "env/envFogChanger.h"

#include "eng/engUtil.h"

void envFogChanger::Init(const envYFogInfo& fog) {
    current = fog;
    start = fog;
    target = fog;
}

void envFogChanger::Start(const envYFogInfo& fog, int frames) {
    if (frames != 0) {
        active = 1;
        // Starting from current lets a new fade take over a running one without a jump.
        start = current;
        target = fog;
        elapsed = 0;
        // Frames count as sixtieths of a second: 90 give 1.5.
        duration = static_cast<f32>(frames) / 60.0f;
    } else {
        active = 0;
        current = start = target = fog;
        elapsed = 0;
        duration = 0;
    }
}

void envFogChanger::Update() {
    if (!active) return;
    elapsed += engGetFrameTime();
    if (elapsed < duration) {
        f32 t = elapsed / duration;
        if (t < 0.0f) t = 0.0f;
        if (t > 1.0f) t = 1.0f;
        current.nearDist = start.nearDist + t * (target.nearDist - start.nearDist);
        current.farDist = start.farDist + t * (target.farDist - start.farDist);
        auto mix = [t](u8 a, u8 b) {
            return static_cast<u8>(static_cast<int>(static_cast<f32>(a) + t * (static_cast<f32>(b) - static_cast<f32>(a))));
        };
        current.r = mix(start.r, target.r);
        current.g = mix(start.g, target.g);
        current.b = mix(start.b, target.b);
        current.flags = target.flags;
    } else {
        active = 0;
        current = target;
    }
}

// The effects' generic particle systems: those built by hand rather than
// from a definition (the emitter values and the one set-up the impact and
// spray effects share), and the test that a system they follow still lives.
#pragma once
#include "particle/particle.h"
#include "plt/types.h"
#include "vecmath.h"

class SfxManager;

// The emitter values of a system built by hand.
struct CodedSystem {
    u16 count;
    int repeat;
    u32 spriteId;
    tRGBAVector colour;
    u64 blend;
    Vector3d positionVariance, velocityVariance, gravity, gravityVariance, particleVelocity;
    float particleLife;
    float maxAlpha;
    float particleWakeVariance;
    float particleLifeVariance;
};

// Builds a generic system by hand at `at`; null when the pool is empty. A
// manager without its definition store leaves the system as it was made.
// `afterInit` runs on the set-up system before its colour is given.
GenericSystem* sfx_codedSetUp(SfxManager& m, const CodedSystem& c, const Point4d& at,
                              void (*afterInit)(GenericSystem*) = nullptr);

// Whether `system` is still one of the manager's live generic systems and
// carries `id` (a pool item reused by another system does not count).
bool sfx_isLiveSystem(const ParticleManager* pm, const GenericSystem* system, u32 id);

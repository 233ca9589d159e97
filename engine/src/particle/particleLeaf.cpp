// Falling leaves: the leaf system (its set-up, release, dust devils and
// wandering) and the leaves (falling, lying, whirling and respawning). The
// game supplies the falling step, the carrying and the travel paths.
#include <cmath>
#include <new>

#include "particle/particle.h"
#include "sprite/spriteEd.h"
#include "sprite/spriteMan.h"
#include "tSystem/sysStatus.h"

// Running dust devils are shared between all leaf systems through this table: a system with a
// travel path sits in one slot, and Leaf::Update scans the slots so that its leaves can be caught
// by another system's whirl. A null slot is free. Holders store the slot number plus one
// (Leaf::dustDevil, LeafSystem::dustDevilPath), which leaves 0 to mean the leaf's own system, or
// no path.
LeafSystem* g_pDustDevils[kDustDevilSlots];
Vector2d g_dust_controls[kDustDevilSlots][4];
// The second coordinate of a path point is world z, not height: LeafSystem::Update steers
// position.z towards it.
Vector2d g_dust_points[kDustDevilSlots][kDustDevilPathPoints];

// Forgets the slots and paths without touching the systems they point to. Leaves that were riding
// a slot find it null on their next Update and fall.
void ClearDustDevils() {
    for (u32 i = 0; i < kDustDevilSlots; i++) {
        g_pDustDevils[i] = nullptr;
        for (Vector2d& c : g_dust_controls[i]) c = Vector2d(0.0f, 0.0f);
        for (Vector2d& p : g_dust_points[i]) p = Vector2d(0.0f, 0.0f);
    }
}

namespace {

constexpr float kTwoPi = 6.2831855f;

void hide(Sprite* s) { s->flags |= SPRITE_FLAG_HIDDEN; }
void show(Sprite* s) { s->flags &= static_cast<u8>(~SPRITE_FLAG_HIDDEN); }

// An angle past a whole turn either way starts again at 0.
float wrapTurn(float a) { return (a > kTwoPi || a < -kTwoPi) ? 0.0f : a; }

// A uniform draw (d mod range + start) / 32768.
float drawRange(mmRand& r, u32 range, u32 start) { return static_cast<float>(r.rand() % range + start) / 32768.0f; }

}  // namespace

// ---- Leaf ----------------------------------------------------------------------------------

Leaf::Leaf()
    : prevPosition(0, 0, 0, 1), spin{0, 0, 0}, sprite(nullptr), velocity(0, 0, 0), spriteId(0), gravity(0, 0, 0),
      birthTime(0), system(nullptr), lastBehaviourTime(0), life(0), wakeTime(0), lastUpdate(0), whirlRadius(0),
      whirlAngle(0), whirlSpeed(0), whirlTargetSpeed(0), whirlRise(0), whirlMaxRise(0), driftTarget{0, 0},
      behaviourInterval(0), restHeight(kLeafUnsetHeight), whirlCentre{0, 0}, whirlEnterTime(0), dustDevil(0),
      newBehaviour(0), serial(0), state(LEAF_FALLING), spinBits(0), sinkBits(0), riseBits(0) {
    type = PARTICLE_LEAF;
    particleFlags = 0;
}

Leaf::~Leaf() {
    // The sprite manager frees it at its next release pass.
    if (sprite) sprite->lifetime = 0;
    sprite = nullptr;
    particleFlags = 0;
}

// The downcast relies on Init, which turns away ids below 150 and takes its sprite from
// DrawRotSprite. Callers must allow for null when Init gave no sprite.
xyzAngle* Leaf::Rotation() const { return sprite ? &static_cast<Sprite_TexRot*>(sprite)->angles : nullptr; }

void Leaf::SetRotation(const xyzAngle& a) {
    if (xyzAngle* r = Rotation()) *r = a;
}

// Gives the leaf its sprite from the store's record; spriteId has to be set beforehand. On any
// early return sprite stays null, and the other methods test for that. A missing record still
// yields a sprite, with texture 0 and no angles.
void Leaf::Init(ParticleManager* pm, SpriteEd* store) {
    // Ids run in blocks of fifty by sprite kind, and only 150 and up can be a leaf: 30 is refused
    // by the first message, 70 by the second, 120 by the third.
    if (spriteId < 150) {
        if (spriteId < 50)
            sysStatus::Error("Leaf Particles cannot be untextured unrotated sprites!\n");
        else if (spriteId < 100)
            sysStatus::Error("Leaf Particles cannot be textured unrotated sprites!\n");
        else
            sysStatus::Error("Leaf Particles cannot be untextured rotated sprites!\n");
        return;
    }
    if (!pm || !pm->spriteManager || !store) return;
    Sprite* def = store->SpriteRecord(spriteId);
    EdSpriteRTX* d = static_cast<EdSpriteRTX*>(def);
    Sprite_TexRot* s = pm->spriteManager->DrawRotSprite(d ? d->texture : 0, def, d ? &d->angles : nullptr);
    if (!s) return;
    if (d) {
        s->anim.firstFrame = s->anim.currentFrame = d->firstFrame;
        s->anim.frameCount = static_cast<u16>(d->frameCount);
        s->anim.animMode = static_cast<u8>(d->animMode);
        // The record counts in tenths, so a stored 5 becomes 0.5.
        s->anim.frameDuration = static_cast<float>(d->frameDuration) * 0.1f;
        s->anim.lastFrameTime = pm->currentTime;
        d->previewed = 1;
    }
    sprite = s;
    // The destructor later sets this to 0, the value that lets the sprite manager free the sprite;
    // until then it stays at -1.
    sprite->lifetime = -1;
    if (def) {
        sprSetAlphaRegister(sprite, def->alpha1);
        for (int i = 0; i < 4; i++) sprite->colour[i] = def->colour[i];
        // Only a fourth-corner alpha of exactly 128 goes to pass 0; 127 or 129 goes to pass 1.
        sprite->pass = def->colour[3].a != 128 ? 1 : 0;
    }
    // Of the record's flags only the screen-aligned bit is kept. The sprite starts hidden because
    // the leaf is still asleep; Update shows it on waking.
    sprite->flags = static_cast<u8>(((def ? def->flags : 0) & SPRITE_FLAG_SCREENALIGNED) | SPRITE_FLAG_HIDDEN);
}

// Changes one trait per call, picked by a draw: about one time in six the rise bits, one in six
// the sink bits, otherwise the spin. Needs the system set, since the random numbers come from its
// generator.
void Leaf::RandomBehaviour() {
    if (!system) return;
    mmRand& r = system->rand;
    // The draw spans 1.0 to 7.0 before truncation, so c is 1 to 7, with 7 reached only by the very
    // top value.
    const u32 c = static_cast<u32>((r.rand() % 196609 + 32768) / 32768.0f);
    if (c == 1) {
        riseBits = static_cast<u8>((r.rand() % 8355841) / 32768.0f);
    } else if (c == 2) {
        sinkBits = static_cast<u8>((r.rand() % 229377) / 32768.0f);
    } else {
        // b runs from 0 to 256; the top value 256 wraps to 0 in the byte.
        const u32 b = static_cast<u32>((r.rand() % 8388609) / 32768.0f);
        spinBits = static_cast<u8>(b);
        if (!ScreenAligned()) {
            // The whole byte, taken as signed, sets the speed while its low three bits choose the
            // axes. With 5 the speed is 5 * pi / 1024, about 0.015 per step, on the first and
            // third axes; 133 reads as -123 and turns the other way. Axes not chosen keep their
            // old spin.
            const float s = static_cast<float>(static_cast<s8>(spinBits)) * 3.14159265f / 1024.0f;
            if (spinBits & 1) spin[0] = s;
            if (spinBits & 2) spin[1] = s;
            if (spinBits & 4) spin[2] = s;
        } else {
            // A screen-aligned leaf shows no tumbling, so the draw nudges its gravity instead. The
            // high four bits give the size and bit 8 the sign: 88 aims at +0.0005, 80 at -0.0005.
            // Each call moves only 0.0001 towards that aim.
            float t = static_cast<float>((b % 256) >> 4) * 0.0001f;
            if (!(b & 8)) t = -t;
            if (gravity.y < t)
                gravity.y += 0.0001f;
            else if (gravity.y > t)
                gravity.y -= 0.0001f;
        }
    }
    newBehaviour = 1;
}

// Repeats the gravity nudge of RandomBehaviour from the stored spinBits, without drawing a new
// number.
void Leaf::RandomiseYVel() {
    float t = static_cast<float>(spinBits >> 4) * 0.0001f;
    if (!(spinBits & 8)) t = -t;
    if (gravity.y < t)
        gravity.y += 0.0001f;
    else if (gravity.y > t)
        gravity.y -= 0.0001f;
}

// Reapplies the stored spinBits to the spin by the same rule as RandomBehaviour, whether or not
// the sprite is screen-aligned.
void Leaf::RandomiseRotation() {
    const float s = static_cast<float>(static_cast<s8>(spinBits)) * 3.14159265f / 1024.0f;
    if (spinBits & 1) spin[0] = s;
    if (spinBits & 2) spin[1] = s;
    if (spinBits & 4) spin[2] = s;
}

// The box only grows here; it shrinks back to a point when the system goes through Setup.
void Leaf::UpdateExtents() {
    if (!sprite || !system) return;
    const Point4d& p = sprite->position;
    Vector3d& lo = system->extentsMin;
    Vector3d& hi = system->extentsMax;
    lo = Vector3d(std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z));
    hi = Vector3d(std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z));
}

// Respawns a leaf that has sunk below the area's corner height: it gets a new pose, velocity and
// place above the origin, then goes back to sleep. The state is reset too, so callers must not
// assume the leaf is still whirling afterwards.
void Leaf::LeafTestYPosition(Leaf* leaf, LeafSystem* s, ParticleManager* pm) {
    if (!leaf || !s || !leaf->sprite) return;
    // A corner height of 0, which Setup leaves behind, switches respawning off.
    if (s->areaCornerA.y == 0.0f || !(leaf->sprite->position.y < s->areaCornerA.y)) return;
    if (!leaf->ScreenAligned()) {
        xyzAngle a;
        a.x = s->DrawAngle();
        a.y = s->DrawAngle();
        a.z = s->DrawAngle();
        leaf->SetRotation(a);
    }
    leaf->RandomBehaviour();
    leaf->velocity = Vector3d(s->particleVelocity.x + s->SignedDraw(s->velocityVariance.x),
                              s->particleVelocity.y + s->SignedDraw(s->velocityVariance.y),
                              s->particleVelocity.z + s->SignedDraw(s->velocityVariance.z));
    leaf->restHeight = kLeafUnsetHeight;
    // Placed round origin rather than position, because a wandering dust devil moves position away
    // while origin stays put. The height is the origin's, with no spread.
    const float x = s->origin.x + s->SignedDraw(s->positionVariance.x);
    const float z = s->origin.z + s->SignedDraw(s->positionVariance.z);
    leaf->sprite->position = Point4d(x, s->origin.y, z, 1.0f);
    hide(leaf->sprite);
    // Both positions must agree after the jump, or the leaf would seem to have travelled from
    // where it vanished.
    leaf->prevPosition = leaf->sprite->position;
    // Without PF_AWAKE, Update keeps the leaf hidden until wakeTime has passed since the new
    // birthTime.
    leaf->particleFlags &= ~(u32{kLeafWhirlOut} | u32{PF_AWAKE});
    leaf->driftTarget[0] = leaf->driftTarget[1] = 0.0f;
    leaf->behaviourInterval = s->DrawBehaviourInterval();
    leaf->birthTime = leaf->lastBehaviourTime = pm->currentTime;
    leaf->state = LEAF_FALLING;
    leaf->whirlSpeed = 0.0f;
    leaf->dustDevil = 0;
}

void Leaf::Catch(LeafSystem* by, u16 slot, float distance, float dx, float dz, float now) {
    dustDevil = slot;
    // A leaf caught again while whirling keeps its first entry time, which limits how long
    // DustDevil lets it move up or down.
    if (state != LEAF_WHIRLING) whirlEnterTime = now;
    whirlRadius = distance;
    whirlTargetSpeed = (by->dustDevilRadius - distance + 1.0f) * by->dustDevilStrength * 0.4f * 0.5f;
    whirlMaxRise = (by->dustDevilRadius - distance) * by->dustDevilStrength * 0.1f;
    // The angle matches the leaf's present place, so the first step of the circle starts where it
    // already is.
    whirlAngle = std::atan2(dz, dx);
    state = LEAF_WHIRLING;
    // Both start near zero and build up step by step in DustDevil.
    whirlRise = whirlSpeed = 0.001f;
}

// Runs one frame of the leaf: wait to wake, change behaviour, act by state, then look for a dust
// devil to join or leave. The leaf is taken out of leafCounts under its old state and put back
// under its new one at the end, so the system's tally follows every state change made in between.
void Leaf::Update(tRenderEnv*, ParticleManager* pm) {
    if (!system) {
        pm->KillParticle(this);
        return;
    }
    if (pm->paused || !(particleFlags & PF_ALIVE)) return;
    LeafSystem* own = system;
    const float now = pm->currentTime;
    if (state < 3 && own->leafCounts[state]) own->leafCounts[state]--;
    if (!(particleFlags & PF_AWAKE)) {
        if (now - birthTime > wakeTime) {
            particleFlags |= PF_AWAKE;
            // A non-zero user means the system is masked; the leaf wakes all the same, and
            // UnmaskParticles shows it later.
            if (sprite && !sprite->user) show(sprite);
            birthTime = now;
            state = LEAF_FALLING;
        }
    } else {
        // Time since the last update in sixtieths of a second. Anything under 2 counts as one
        // step: 0.03 s gives 1.8 and becomes 1, while 0.05 s gives 3.
        float factor = (now - lastUpdate) * 60.0f;
        if (factor < 2.0f) factor = 1.0f;
        if (now - lastBehaviourTime > behaviourInterval) {
            lastBehaviourTime = now;
            RandomBehaviour();
        }
        // The devil carrying this leaf has given up its slot, so the leaf drops out of the whirl.
        // The flag set here lasts until it lands or respawns.
        if (dustDevil && dustDevil <= kDustDevilSlots && !g_pDustDevils[dustDevil - 1]) {
            state = LEAF_FALLING;
            dustDevil = 0;
            particleFlags |= kLeafWhirlOut;
        }
        if (sprite) {
            switch (state) {
            case LEAF_FALLING:
                if (DetectEnvCollision(factor)) {
                    state = LEAF_LANDED;
                    whirlSpeed = 0.0f;
                    velocity = Vector3d(0, 0, 0);
                    particleFlags &= ~kLeafWhirlOut;
                }
                UpdateExtents();
                LeafTestYPosition(this, own, pm);
                break;
            case LEAF_LANDED:
                prevPosition = sprite->position;
                // DustDevil measures its height limit from this, so a leaf that has never landed
                // has no limit.
                restHeight = sprite->position.y;
                // Only a visible leaf marked for carrying, in a system that allows it, is tested
                // against objects; once moved, it falls again.
                if (!(sprite->flags & SPRITE_FLAG_HIDDEN) && (particleFlags & kLeafCarry) && (own->systemFlags & PSF_CARRY))
                    if (DetectObjCollision(own, factor)) state = LEAF_FALLING;
                break;
            case LEAF_WHIRLING:
                if (sprite->flags & SPRITE_FLAG_HIDDEN) {
                    state = LEAF_FALLING;
                    dustDevil = 0;
                } else {
                    DustDevil(pm, factor);
                }
                break;
            default:
                sysStatus::Error("Unknown Leaf State!");
                return;
            }
            // Caught by its own system's dust devil.
            bool done = false;
            const float dx = sprite->position.x - own->position.x, dz = sprite->position.z - own->position.z;
            const float d2 = dx * dx + dz * dz;
            if (own->dustDevilStrength > 0.0f && d2 < own->dustDevilRadiusSq) {
                // The devil must have run longer than the leaf's own interval, so leaves join one
                // after another and not all at once.
                const bool ripe = now - own->startTime > behaviourInterval;
                const bool whirling = state == LEAF_WHIRLING;
                if (ripe && (!whirling || std::fmod(now - whirlEnterTime, 60.0f) == 0.0f)) {
                    Catch(own, 0, std::sqrt(d2), dx, dz, now);
                    done = true;
                } else if (ripe && whirling) {
                    // Already whirling inside its own system's devil: the leaf now belongs to that
                    // one, and the other devils are not searched.
                    dustDevil = 0;
                    done = true;
                }
            } else if (state == LEAF_WHIRLING && dustDevil == 0) {
                // Its own devil has ended or no longer reaches it. The search below may still hand
                // the leaf to another.
                state = LEAF_FALLING;
            }
            // Caught by another system's dust devil.
            if (!done) {
                bool held = false;
                for (u16 slot = 0; slot < kDustDevilSlots && !held; slot++) {
                    LeafSystem* s = g_pDustDevils[slot];
                    if (!s || s == own || !(s->dustDevilStrength > 0.0f)) continue;
                    const float ex = sprite->position.x - s->position.x, ez = sprite->position.z - s->position.z;
                    const float e2 = ex * ex + ez * ez;
                    if (!(e2 < s->dustDevilRadiusSq)) continue;
                    const bool ripe = now - s->startTime > behaviourInterval;
                    const bool whirling = state == LEAF_WHIRLING;
                    // A whirling leaf stays held by a devil that reaches it, without a new catch.
                    // A leaf that is not whirling goes on to the next slot, as this devil is too
                    // young for it.
                    if (!ripe || (whirling && std::fmod(now - whirlEnterTime, 60.0f) != 0.0f)) {
                        if (whirling) held = true;
                        continue;
                    }
                    Catch(s, static_cast<u16>(slot + 1), std::sqrt(e2), ex, ez, now);
                    held = true;
                }
                // No devil reaches the leaf any more, so it falls.
                if (!held && state == LEAF_WHIRLING) {
                    dustDevil = 0;
                    state = LEAF_FALLING;
                }
            }
        }
    }
    // Kept up to date during sleep as well, so the first awake update does not count the whole
    // sleep as elapsed steps.
    lastUpdate = now;
    if (state < 3) own->leafCounts[state]++;
}

// Advances the whirl by whole steps, so a factor of 3.6 runs three. The place is computed afresh
// from centre, radius and angle on each step, which makes the leaf follow a devil that is itself
// moving.
void Leaf::DustDevil(ParticleManager* pm, float factor) {
    if (!sprite || !system) return;
    const float now = pm->currentTime;
    xyzAngle rot = *Rotation();
    Point4d pos = sprite->position;
    LeafSystem* centreSystem = system;
    // The slot is checked for null again; without a live one the leaf circles its own system.
    if (dustDevil && dustDevil <= kDustDevilSlots && g_pDustDevils[dustDevil - 1]) centreSystem = g_pDustDevils[dustDevil - 1];
    const s32 steps = static_cast<s32>(factor);
    for (s32 i = 0; i < steps; i++) {
        prevPosition = pos;
        // Spinning up to a target of 0.12 from 0.001 takes about 119 steps, roughly two seconds at
        // 60 steps a second.
        if (whirlSpeed < whirlTargetSpeed) whirlSpeed += 0.001f;
        if (!ScreenAligned()) {
            rot.x = wrapTurn(rot.x + spin[0]);
            rot.y = wrapTurn(rot.y + spin[1]);
        }
        rot.z = wrapTurn(rot.z + spin[2]);
        const float cx = centreSystem->position.x, cz = centreSystem->position.z;
        if (dustDevil) {
            whirlCentre[0] = cx;
            whirlCentre[1] = cz;
        }
        // The sum is the longest interval DrawBehaviourInterval can give. Height changes only for
        // that long less the leaf's own interval: with frequency 5, variance 2 and interval 4, for
        // 3 seconds after entering. After that the leaf circles at a constant height.
        const float m = centreSystem->randomFrequency + centreSystem->frequencyVariance;
        pos.x = cx + whirlRadius * std::cos(whirlAngle);
        pos.z = cz + whirlRadius * std::sin(whirlAngle);
        whirlAngle += whirlSpeed;
        if (whirlAngle >= kTwoPi) whirlAngle = 0.0f;
        if (now - whirlEnterTime < m - behaviourInterval) {
            // One shared bit between the two bytes is enough to make the leaf climb.
            if (spinBits & riseBits) {
                if (whirlRise < whirlMaxRise) whirlRise += 0.01f;
                velocity.y += whirlRise;
            }
            if (restHeight != kLeafUnsetHeight) {
                // The ceiling is about 2 units above the resting place, spread slightly by serial
                // number so that leaves do not line up: serial 130 gives 2.0002.
                const float h = static_cast<float>(serial % 128) * 0.0001f + 2.0f;
                if (pos.y > restHeight + h) {
                    if (sinkBits & 1)
                        velocity.y -= whirlRise;
                    else
                        velocity.y += 0.0001f;
                }
            }
            // Speed here is per step, so a leaf climbs or sinks at most 0.02 units each step.
            if (velocity.y < -0.02f) velocity.y = -0.02f;
            if (velocity.y > 0.02f) velocity.y = 0.02f;
            pos.y += velocity.y;
        }
    }
    SetRotation(rot);
    // Must be written before the two calls below, which read the sprite's position. The respawn
    // test comes last because it may replace both the position and the rotation.
    sprite->position = pos;
    UpdateExtents();
    LeafTestYPosition(this, system, pm);
}

// ---- LeafSystem ----------------------------------------------------------------------------

LeafSystem::LeafSystem()
    : origin(0, 0, 0, 1), particles{}, whirlWindDrift(0, 0), dustDevilDuration(0), dustDevilStrength(0),
      spriteEd(nullptr), dustDevilRadius(0), randomFrequency(0), frequencyVariance(0), driftTime(0), lastDriftTime(0),
      driftSpeed(0), dustDevilRadiusSq(0), leafCounts{0, 0, 0}, dustDevilPath(0),
      areaCornerA{kLeafAreaUnset, kLeafAreaUnset, kLeafAreaUnset},
      areaCornerB{kLeafAreaUnset, kLeafAreaUnset, kLeafAreaUnset} {
    type = PART_SYS_LEAF;
    numParticles = 0;
}

LeafSystem::~LeafSystem() {
    // A system killed during its dust devil gives its slot back.
    ReleaseDustDevilSlot();
    for (u32 i = 0; i < numParticles; i++)
        if (particles[i]) {
            // The leaves are not deleted here. With no system, each one asks the manager to kill
            // it on its next Update.
            particles[i]->system = nullptr;
            particles[i] = nullptr;
        }
}

// Emptying the slot is also the signal to the leaves of other systems, which fall once they find
// it null.
void LeafSystem::ReleaseDustDevilSlot() {
    for (LeafSystem*& s : g_pDustDevils)
        if (s == this) s = nullptr;
    dustDevilPath = 0;
}

// Uniform between frequency minus variance and frequency plus variance, in steps of 1/32768: 5 and
// 2 give 3 to 7.
float LeafSystem::DrawBehaviourInterval() {
    const s32 lo = static_cast<s32>((randomFrequency - frequencyVariance) * 32768.0f);
    const s32 hi = static_cast<s32>((randomFrequency + frequencyVariance) * 32768.0f);
    const u32 d = rand.rand();
    // A negative variance from a definition leaves no range: lo.
    if (hi - lo + 1 <= 0) return static_cast<float>(lo) / 32768.0f;
    return static_cast<float>(lo + static_cast<s32>(d % static_cast<u32>(hi - lo + 1))) / 32768.0f;
}

// From 0 to just under a whole turn, as 205888 / 32768 is about 6.2832.
float LeafSystem::DrawAngle() { return static_cast<float>(rand.rand() % 205888) / 32768.0f; }

// Draws starting values for each leaf. Sprites are made only while PSF_PARTICLES_READY is clear,
// so a second Setup reuses them. The system pointer has to be set before UpdateExtents, which does
// nothing without it.
void LeafSystem::SetupLeaves(ParticleManager* pm, bool growExtents) {
    for (u32 i = 0; i < numParticles; i++) {
        Leaf* q = particles[i];
        if (!q) continue;
        if (!(systemFlags & PSF_PARTICLES_READY)) {
            q->Init(pm, spriteEd);
            q->system = this;
        }
        Vector3d pos(position.x, position.y, position.z);
        GenerateRandomVec(&pos, &positionVariance);
        Vector3d vel = particleVelocity;
        GenerateRandomVec(&vel, &velocityVariance);
        Vector3d grav = particleGravity;
        GenerateRandomVec(&grav, &particleGravityVariance);
        const float lifeDrawn = particleLife + SignedDraw(particleLifeVariance);
        if (q->sprite) q->sprite->position = Point4d(pos.x, pos.y, pos.z, 1.0f);
        q->velocity = vel;
        q->gravity = grav;
        q->life = lifeDrawn;
        q->wakeTime = particleWakeVariance > 0.0f ? UnsignedDraw(particleWakeVariance) : 0.0f;
        if (growExtents) q->UpdateExtents();
    }
}

// Starts the system at a point with the values it already holds. The position must be set before
// SetupLeaves, which scatters the leaves round it, and the ready flag after, or no sprites would
// be made. Clearing PSF_AWAKE makes the next Update go through WakeUpSystem.
void LeafSystem::Setup(ParticleManager* pm, const Point4d* p) {
    numFinished = 0;
    dustDevilStrength = 0.0f;
    dustDevilPath = 0;
    systemFlags &= ~PSF_AWAKE;
    origin = position = *p;
    extentsMin = extentsMax = Vector3d(p->x, p->y, p->z);
    areaCornerA = areaCornerB = LeafArea{0.0f, 0.0f, 0.0f};
    SetupTiming(pm);
    SetupLeaves(pm, false);
    systemFlags |= PSF_ACTIVE | PSF_PARTICLES_READY;
}

// Takes the values from a definition first, then starts as the other Setup does, but lets the
// extents grow over the scattered leaves. A null definition changes nothing.
void LeafSystem::Setup(ParticleManager* pm, EdSystem* d) {
    if (!d) return;
    particleVelocity = d->velocity;
    positionVariance = d->positionVariance;
    velocityVariance = d->velocityVariance;
    particleGravity = d->gravity;
    particleGravityVariance = d->gravityVariance;
    wakeTime = d->wakeTime;
    wakeTimeVariance = d->wakeTimeVariance;
    sleepTime = d->sleepTime;
    sleepTimeVariance = d->sleepTimeVariance;
    particleWakeVariance = d->particleWakeVariance;
    particleLife = d->particleLife;
    particleLifeVariance = d->particleLifeVariance;
    // Flags are only added: a bit already set on the system stays set even if the definition lacks
    // it.
    systemFlags |= d->flags & (PSF_CONTINUOUS | PSF_ATTACHED);
    repeatCount = d->repeatCount;
    const Point4d at = d->position;
    numFinished = 0;
    dustDevilStrength = 0.0f;
    dustDevilPath = 0;
    systemFlags &= ~PSF_AWAKE;
    origin = position = at;
    extentsMin = extentsMax = Vector3d(at.x, at.y, at.z);
    areaCornerA = areaCornerB = LeafArea{0.0f, 0.0f, 0.0f};
    SetupTiming(pm);
    SetupLeaves(pm, true);
    systemFlags |= PSF_ACTIVE | PSF_PARTICLES_READY;
}

// Once the wait is over, redraws nearly everything SetupLeaves chose and marks the leaves alive.
// They are still asleep at this point; each then waits for its own wakeTime.
void LeafSystem::WakeUpSystem(ParticleManager* pm) {
    const float now = pm->currentTime;
    if (!(now - startTime > wakeTime)) return;
    leafCounts[0] = leafCounts[1] = leafCounts[2] = 0;
    systemFlags |= PSF_AWAKE;
    for (u32 i = 0; i < numParticles; i++) {
        Leaf* q = particles[i];
        if (!q) continue;
        q->birthTime = now;
        // A plain assignment, so the awake, whirl-out and carry bits of an earlier run are
        // dropped.
        q->particleFlags = PF_ALIVE;
        Vector3d pos(position.x, position.y, position.z);
        GenerateRandomVec(&pos, &positionVariance);
        Vector3d vel = particleVelocity;
        GenerateRandomVec(&vel, &velocityVariance);
        Vector3d grav;
        // Sideways gravity is centred on 0 here, and the vertical part takes an unsigned draw on
        // top of its base value.
        grav.x = SignedDraw(particleGravityVariance.x);
        grav.y = particleGravity.y + UnsignedDraw(particleGravityVariance.y);
        grav.z = SignedDraw(particleGravityVariance.z);
        const float lifeDrawn = particleLife + SignedDraw(particleLifeVariance);
        if (q->sprite && !q->ScreenAligned()) {
            xyzAngle a;
            a.x = DrawAngle();
            a.y = DrawAngle();
            a.z = DrawAngle();
            q->SetRotation(a);
        }
        q->RandomBehaviour();
        q->behaviourInterval = DrawBehaviourInterval();
        q->lastBehaviourTime = now;
        if (q->sprite) {
            q->prevPosition = q->sprite->position;
            q->sprite->position = Point4d(pos.x, pos.y, pos.z, 1.0f);
        }
        q->velocity = vel;
        q->gravity = grav;
        q->life = lifeDrawn;
        q->driftTarget[0] = q->driftTarget[1] = 0.0f;
        // The draw lies between 1 and 2, so about three leaves in ten can be carried.
        if (static_cast<float>(rand.rand() % 32769 + 32768) / 32768.0f >= 1.7f) q->particleFlags |= kLeafCarry;
        q->wakeTime = particleWakeVariance > 0.0f ? UnsignedDraw(particleWakeVariance) : 0.0f;
        q->state = LEAF_FALLING;
        q->dustDevil = 0;
        leafCounts[LEAF_FALLING]++;
    }
    driftSpeed = drawRange(rand, 1607, 32);
}

// Marks the sprites through user as well as hiding them, so a leaf that wakes while masked stays
// out of sight.
void LeafSystem::MaskParticles() {
    for (u32 i = 0; i < numParticles; i++) {
        Leaf* q = particles[i];
        if (!q || !(q->particleFlags & PF_ALIVE) || !q->sprite) continue;
        q->sprite->user = 1;
        hide(q->sprite);
    }
    systemFlags |= PSF_MASKED;
}

void LeafSystem::UnmaskParticles() {
    for (u32 i = 0; i < numParticles; i++) {
        Leaf* q = particles[i];
        if (!q || !(q->particleFlags & PF_ALIVE) || !q->sprite) continue;
        q->sprite->user = 0;
        // Sleeping leaves remain hidden and appear when they wake.
        if (q->particleFlags & PF_AWAKE) show(q->sprite);
    }
    // The bit is toggled, not cleared, so this must only follow MaskParticles.
    systemFlags ^= PSF_MASKED;
}

// Draws a duration of 10 to 30 seconds, a strength of about 0.1 to 0.5 and a radius of 1 to 4.
// Resetting startTime also restarts the system's life clock and the time leaves wait before they
// are caught.
void LeafSystem::StartDustDevil(float now) {
    startTime = now;
    dustDevilDuration = drawRange(rand, 20 * 32768 + 1, 10 * 32768);
    dustDevilStrength = drawRange(rand, 13109, 3276);
    dustDevilRadius = drawRange(rand, 98305, 32768);
    dustDevilRadiusSq = dustDevilRadius * dustDevilRadius;
    dustDevilPath = static_cast<u8>(InitDustDevilTravel(this) + 1);
}

// Passes through waking, expiry and then either following a joint or running a dust devil. A
// strength above 0 is what marks a devil as running.
void LeafSystem::Update(tRenderEnv* env, ParticleManager* pm) {
    if (!(systemFlags & PSF_ACTIVE)) return;
    const float now = pm->currentTime;
    if (!(systemFlags & PSF_AWAKE)) {
        WakeUpSystem(pm);
        return;
    }
    // A negative life never expires.
    if (life >= 0.0f && now - startTime > life) {
        systemFlags &= ~PSF_ACTIVE;
        pm->KillSystem(this);
        return;
    }
    // Every way through this block returns, so an attached system neither starts a dust devil nor
    // reaches CullExtents.
    if (systemFlags & PSF_ATTACHED) {
        Point4d j;
        if (!attachObject || !attachJoint || !JointPosition(&j)) return;
        const Vector3d d(j.x - position.x, j.y - position.y, j.z - position.z);
        if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f) return;
        u32 alive = 0, awake = 0;
        for (u32 i = 0; i < numParticles; i++) {
            Leaf* q = particles[i];
            if (!q || !(q->particleFlags & PF_ALIVE) || !q->sprite) continue;
            // Only sleeping leaves travel with the joint; those already awake are left behind to
            // fall where they are.
            if (!(q->particleFlags & PF_AWAKE)) {
                q->prevPosition = q->sprite->position;
                Point4d& p = q->sprite->position;
                p = Point4d(p.x + d.x, p.y + d.y, p.z + d.z, p.w);
            } else {
                awake++;
            }
            alive++;
        }
        // With every leaf awake the system stays put, and the gap to the joint builds up until a
        // leaf sleeps again and is moved by the whole of it.
        if (awake < alive) origin = position = Point4d(j.x, j.y, j.z, 1.0f);
        return;
    }
    if (dustDevilStrength > 0.0f) {
        if (dustDevilPath == 0) {
            if (now - lastDriftTime > driftTime) {
                lastDriftTime = now;
                if (areaCornerA.y == kLeafAreaUnset) {
                    // With no area set, the target lies within 0.5 of the origin on each axis.
                    whirlWindDrift.x = origin.x + static_cast<float>(static_cast<s32>(rand.rand() % 32769) - 16384) / 32768.0f;
                    whirlWindDrift.y = origin.z + static_cast<float>(static_cast<s32>(rand.rand() % 32769) - 16384) / 32768.0f;
                } else {
                    // The reach is half the span covering both corners and the origin: corners at
                    // -4 and 10 with the origin at 0 allow 7 either way.
                    const float loX = std::fmin(std::fmin(areaCornerA.x, origin.x), areaCornerB.x);
                    const float hiX = std::fmax(std::fmax(areaCornerA.x, origin.x), areaCornerB.x);
                    whirlWindDrift.x = origin.x + SignedDraw((hiX - loX) / 2.0f);
                    const float loZ = std::fmin(std::fmin(areaCornerA.z, origin.z), areaCornerB.z);
                    const float hiZ = std::fmax(std::fmax(areaCornerA.z, origin.z), areaCornerB.z);
                    whirlWindDrift.y = origin.z + SignedDraw((hiZ - loZ) / 2.0f);
                }
                driftSpeed = drawRange(rand, 1607, 32);
            }
            // Both tests in turn: a step past the point is taken back.
            if (position.x < whirlWindDrift.x) position.x += driftSpeed;
            if (whirlWindDrift.x < position.x) position.x -= driftSpeed;
            if (position.z < whirlWindDrift.y) position.z += driftSpeed;
            if (whirlWindDrift.y < position.z) position.z -= driftSpeed;
        } else if (dustDevilPath <= kDustDevilSlots) {
            const Vector2d* P = g_dust_points[dustDevilPath - 1];
            const float elapsed = now - startTime;
            Vector2d target;
            if (elapsed < dustDevilDuration) {
                // The path is weighted by the whole run's t, not the segment's.
                const float t = elapsed / dustDevilDuration;
                u32 k = static_cast<u32>(32.0f * t);
                if (k > kDustDevilPathPoints - 1) k = kDustDevilPathPoints - 1;
                // The point after the last is the last.
                const u32 k1 = k + 1 < kDustDevilPathPoints ? k + 1 : kDustDevilPathPoints - 1;
                // With 5 of 20 seconds gone, t is 0.25 and k is 8, so the target is three quarters
                // of point 8 and one quarter of point 9.
                target = Vector2d(P[k].x * (1.0f - t) + P[k1].x * t, P[k].y * (1.0f - t) + P[k1].y * t);
            } else {
                target = P[kDustDevilPathPoints - 1];
            }
            // Moves one axis by at most 0.05 per update and lands exactly on the target once that
            // close, which prevents jitter round it.
            auto approach = [](float& v, float to) {
                const float d = to - v;
                if (std::fabs(d) <= 0.05f)
                    v = to;
                else
                    v += d > 0.0f ? 0.05f : -0.05f;
            };
            approach(position.x, target.x);
            approach(position.z, target.y);
        }
        if (now - startTime > dustDevilDuration) {
            dustDevilStrength = 0.0f;
            // Leaves of other systems learn of the end from the emptied slot; the system's own
            // leaves learn it from the zero strength.
            if (dustDevilPath) ReleaseDustDevilSlot();
        } else {
            const float r = drawRange(rand, 16351233, 32768);
            // The draw spans 1 to 500, so the strength changes in about 4 percent of updates. A
            // leaf already caught keeps the speeds worked out by Catch.
            if (r >= 9.0f && r <= 29.5f) dustDevilStrength = drawRange(rand, 13109, 3276);
        }
    } else if (leafCounts[LEAF_LANDED] >= 16) {
        const float r = drawRange(rand, 16351233, 32768);
        // With at least 16 leaves lying, about one update in a thousand starts a devil.
        if (r >= 9.0f && r <= 9.5f) StartDustDevil(now);
    }
    CullExtents(env);
}

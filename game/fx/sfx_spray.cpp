// Blood that stays with a body part for a while, each a particle system that
// a slot of the effect manager follows: the jet from a cut limb, the burst
// where a blow struck (its drops swell and ride with the joint) and the drops
// off the weapon that are thrown along its swing.
#include "char/chrHier.h"
#include "char/engObj3D.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "fx/sfx_coded.h"
#include "obj/actor.h"
#include "particle/particle.h"
#include "sprite/spriteEd.h"

namespace {

enum : u32 {
    kSequentialSlots = 14,  // the counts stop here; later effects search for a free slot
    kJetBloodId = 0x4322,
    kImpactBloodSystem = 27,
    kWeaponBloodSystem = 29,
};

// The slot a new effect takes: `count` while fewer than 14 have been taken,
// then the first of the 15 without a system; -1 when all are busy.
template <class Slot>
int freeSlot(u32 count, const Slot (&slots)[SfxManager::kBloodSlots]) {
    if (count < kSequentialSlots) return static_cast<int>(count);
    for (u32 i = 0; i < SfxManager::kBloodSlots; i++)
        if (!slots[i].system) return static_cast<int>(i);
    return -1;
}
// The slot is taken: a sequential one counts.
void takeSlot(u32& count) {
    if (count < kSequentialSlots) count++;
}

Hier* skeleton(EngObj3D* object) { return object && object->hiers && object->hierCount ? &object->hiers[0] : nullptr; }

// The joint's world position; `fallback` when the skeleton has no such joint.
Point4d jointPosition(EngObj3D* object, u32 joint, const Point4d& fallback) {
    Point4d p = fallback;
    if (Hier* h = skeleton(object)) h->GetJointPos(joint, &p);
    return p;
}

// A slot whose body went stays free rather than occupied for the level;
// its system, if it still lives, runs out untagged so a new occupant of the
// slot is not mistaken for it.
template <class Slot>
void releaseSlot(const ParticleManager* pm, Slot& slot) {
    if (sfx_isLiveSystem(pm, slot.system, slot.id)) slot.system->id = 0;
    slot.system = nullptr;
}

// Each live particle of `s`.
template <class F>
void eachAlive(GenericSystem* s, F f) {
    for (u32 i = 0; i < s->numParticles; i++)
        if (GenericParticle* q = s->particles[i]; q && (q->particleFlags & PF_ALIVE)) f(q);
}

void grow(GenericParticle* q, float width, float height) {
    if (!q->sprite) return;
    q->sprite->width += width;
    q->sprite->height += height;
}

void carry(GenericParticle* q, const Vector3d& d) {
    if (!q->sprite) return;
    const Point4d& p = q->sprite->position;
    q->sprite->position = Point4d(p.x + d.x, p.y + d.y, p.z + d.z, 1.0f);
}

Vector3d between(const Point4d& from, const Point4d& to) { return Vector3d(to.x - from.x, to.y - from.y, to.z - from.z); }

}  // namespace

bool sfx_isLiveSystem(const ParticleManager* pm, const GenericSystem* system, u32 id) {
    if (!pm || !system) return false;
    for (GenericSystem* s = pm->FirstGenericSystem(); s; s = ParticleManager::NextGenericSystem(s))
        if (s == system) return s->id == id;
    return false;
}

// ---- jets from cut limbs ------------------------------------------------------------------------

bool SfxManager::createJetBlood(Point4d* position, Vector3d* velocity, Vector3d* offset, EngObj3D* object,
                                unsigned int joint, float duration, Actor* actor, float width, float height) {
    if (!game.debug.jettingBlood || !spriteEd || !particleManager || !object) return true;
    const Point4d at = jointPosition(object, joint, *object->getPosition());
    if (position) *position = at;
    // A jet that no slot follows would spurt for ever: it is not made.
    const int i = freeSlot(jetBloodCount, jetBlood);
    if (i < 0) return true;
    const Vector3d v = (velocity ? *velocity : Vector3d(0.0f, 0.0f, 0.0f)) * 0.3f;
    CodedSystem c{};
    c.count = 32;
    c.repeat = -1;
    c.spriteId = 69;
    c.colour = tRGBAVector{64, 0, 0, 128};
    c.blend = 0x44;
    c.positionVariance = Vector3d(0.065f, 0.035f, 0.065f);
    c.velocityVariance = Vector3d(0.015f, 0.017f, 0.015f);
    c.gravity = Vector3d(0.0f, -0.009f, 0.0f);
    c.gravityVariance = Vector3d(0.0f, 0.0f, 0.0f);
    c.particleVelocity = v;
    c.particleWakeVariance = 0.205f;
    c.particleLife = 0.3f;
    c.particleLifeVariance = 0.2f;
    c.maxAlpha = 48.0f;
    GenericSystem* s = sfx_codedSetUp(*this, c, at, [](GenericSystem* g) {
        g->id = kJetBloodId;
        g->systemFlags |= PSF_CONTINUOUS;
    });
    if (!s) return true;
    for (u32 k = 0; k < s->numParticles; k++)
        if (GenericParticle* q = s->particles[k]; q && q->sprite) {
            q->sprite->width = width;
            q->sprite->height = height;
        }
    takeSlot(jetBloodCount);
    sfxJetBlood& slot = jetBlood[i];
    slot.offset = offset ? *offset : Vector3d(0.0f, 0.0f, 0.0f);
    slot.velocity = v;
    slot.one = 1.0f;
    slot.system = s;
    slot.engObj = object;
    slot.actor = actor;
    slot.joint = joint;
    slot.startTime = now();
    slot.duration = duration;
    return true;
}

void SfxManager::updateJetBlood() {
    ParticleManager* pm = particleManager;
    const float t = now();
    for (sfxJetBlood& slot : jetBlood) {
        if (!slot.system) continue;
        if (!sfx_isLiveSystem(pm, slot.system, kJetBloodId)) {
            slot.system = nullptr;
            continue;
        }
        if (!slot.engObj || t - slot.startTime >= slot.duration) {
            pm->KillSystem(slot.system);
            slot.system = nullptr;
            continue;
        }
        Matrix M = slot.engObj->matrix, R = slot.engObj->matrix;
        if (Hier* h = skeleton(slot.engObj)) {
            h->GetJointMatrix(slot.joint, &M);
            h->GetJointMatrix(1, &R);
        }
        const Point4d e = Point4d(slot.offset.x, slot.offset.y, slot.offset.z, 1.0f) * M;
        slot.system->SetPosition(e.x, e.y, e.z);
        R.m[3][0] = R.m[3][1] = R.m[3][2] = 0.0f;
        R.m[3][3] = 1.0f;
        const Point4d v = Point4d(slot.velocity.x, slot.velocity.y, slot.velocity.z, slot.one) * R;
        slot.system->SetParticleVelocity(v.x, v.y, v.z);
    }
}

// ---- bursts where a blow struck -----------------------------------------------------------------

bool SfxManager::createImpactBlood(Point4d* position, Vector3d*, Vector3d*, EngObj3D* object, unsigned int joint) {
    if (!spriteEd || !particleManager || !position) return true;
    ParticleSystem* made = spriteEd->CreateParticleSystemByID(particleManager, kImpactBloodSystem, *position);
    if (!made || made->type != PART_SYS_GENERIC) return true;
    GenericSystem* s = static_cast<GenericSystem*>(made);
    const int i = freeSlot(impactBloodCount, impactBlood);
    if (i < 0) return true;
    takeSlot(impactBloodCount);
    sfxImpactBlood& slot = impactBlood[i];
    slot.system = s;
    s->id = slot.id;
    slot.engObj = object;
    slot.joint = joint;
    slot.jointPosition = jointPosition(object, joint, *position);
    if (game.debug.planarBlood) createPlanarBlood(&slot.jointPosition, nullptr, s, slot.id);
    return true;
}

void SfxManager::updateImpactBlood() {
    ParticleManager* pm = particleManager;
    for (sfxImpactBlood& slot : impactBlood) {
        if (!slot.system) continue;
        if (!slot.engObj) {
            releaseSlot(pm, slot);
            continue;
        }
        const Point4d j = jointPosition(slot.engObj, slot.joint, slot.jointPosition);
        if (!sfx_isLiveSystem(pm, slot.system, slot.id)) {
            slot.system = nullptr;
            continue;
        }
        const Vector3d d = between(slot.system->GetPosition(), j);
        eachAlive(slot.system, [&](GenericParticle* q) {
            grow(q, 6.0f, 4.0f);
            carry(q, d);
        });
        slot.system->SetPosition(j.x, j.y, j.z);
        slot.jointPosition = j;
    }
}

// ---- drops off the weapon -----------------------------------------------------------------------

bool SfxManager::createWeaponBlood00(Point4d* position, Vector3d*, Vector3d*, EngObj3D* object, unsigned int joint,
                                     Actor* attacker) {
    if (!spriteEd || !particleManager || !position) return true;
    // The drops follow the attacker's weapon: without one there is nothing to follow.
    Hier* weapon = attacker ? attacker->getCurrWeaponHier() : nullptr;
    if (!weapon) return true;
    ParticleSystem* made = spriteEd->CreateParticleSystemByID(particleManager, kWeaponBloodSystem, *position);
    if (!made || made->type != PART_SYS_GENERIC) return true;
    GenericSystem* s = static_cast<GenericSystem*>(made);
    for (u32 k = 0; k < s->numParticles; k++)
        if (GenericParticle* q = s->particles[k]) q->velocity = Vector3d(0.0f, 0.0f, 0.0f);
    const int i = freeSlot(weaponBloodCount, weaponBlood);
    if (i < 0) return true;
    takeSlot(weaponBloodCount);
    sfxWeaponBlood& slot = weaponBlood[i];
    slot.system = s;
    s->id = slot.id;
    slot.attacker = attacker;
    slot.engObj = object;
    slot.joint = joint;
    slot.jointPosition = jointPosition(object, joint, *position);
    slot.weaponTip = *position;
    weapon->GetTaggedVerticesWorld(2, &slot.weaponTip, 1);
    return true;
}

void SfxManager::updateWeaponBlood00() {
    ParticleManager* pm = particleManager;
    for (sfxWeaponBlood& slot : weaponBlood) {
        if (!slot.system) continue;
        if (!slot.engObj) {
            releaseSlot(pm, slot);
            continue;
        }
        Hier* weapon = slot.attacker ? slot.attacker->getCurrWeaponHier() : nullptr;
        if (!weapon || !sfx_isLiveSystem(pm, slot.system, slot.id)) {
            releaseSlot(pm, slot);
            continue;
        }
        const Point4d j = jointPosition(slot.engObj, slot.joint, slot.jointPosition);
        Point4d tip = slot.weaponTip;
        weapon->GetTaggedVerticesWorld(2, &tip, 1);
        const Vector3d u = between(slot.weaponTip, tip).Normalized();
        slot.weaponTip = tip;
        const Vector3d d = between(slot.system->GetPosition(), j);
        eachAlive(slot.system, [&](GenericParticle* q) {
            grow(q, 10.0f, 6.0f);
            if (q->particleFlags & PF_AWAKE) return;
            carry(q, d);
            q->velocity = u * 0.055f;
        });
        slot.system->SetPosition(j.x, j.y, j.z);
        slot.jointPosition = j;
    }
}

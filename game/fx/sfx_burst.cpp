// One-shot particle bursts the objects ask for: an undead's earth burst and
// debris, the pick-up sparkle (plain, and with coloured trails behind its
// particles), the necromancer's ground debris and the feathers of the raven
// and of the ambient birds.
#include "char/chrHier.h"
#include "char/engObj3D.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "fx/sfx_coded.h"
#include "fx/sfx_trails.h"
#include "particle/particle.h"
#include "sprite/spriteMan.h"

namespace {

enum : u64 { kBlendAdd = 0x48 };

// What one burst is made of; a width of 0 keeps the definition's size.
struct Burst {
    eParticleSystem kind;
    u16 count;
    Vector3d positionVariance, velocityVariance, gravity, particleVelocity;
    float life;  // the particles' life (generic) or the system's (leaf)
    float particleLifeVariance, particleWakeVariance, wakeTime, wakeTimeVariance;
    float maxAlpha;        // generic
    float frequency;       // leaf
    u32 spriteId;
    u8 r, g, b, a;
    float width, height;
    u32 flags;       // generic: system flags set before the colour
    bool setColour;  // generic: SetParticleRGBA with the colour
};

void paint(Sprite* s, const Burst& b, bool generic) {
    if (!s) return;
    for (SprColour& c : s->colour) c = SprColour{b.r, b.g, b.b, b.a};
    s->pass = b.a != 128 ? 1 : 0;
    if (b.width != 0.0f) {
        s->width = b.width;
        s->height = b.height;
    }
    if (generic) sprSetAlphaRegister(s, kBlendAdd);
}

// The bursts' common set-up; null when no system could be made. Without the
// manager's sprite definitions the system stays made but is never set up.
ParticleSystem* makeBurst(SfxManager& m, const Burst& b, const Point4d& at, bool* setUp = nullptr) {
    if (setUp) *setUp = false;
    ParticleManager* pm = m.particleManager;
    if (!pm) return nullptr;
    ParticleSystem* s = pm->CreateSystem(b.kind, b.count, 0);
    if (!s) return nullptr;
    s->SetPositionVariance(b.positionVariance);
    s->SetVelocityVariance(b.velocityVariance);
    s->SetParticleGravity(b.gravity);
    s->SetParticleGravityVariance(0.0f, 0.0f, 0.0f);
    const bool generic = b.kind == PART_SYS_GENERIC;
    if (generic) s->particleLife = b.life;
    else s->life = b.life;
    s->particleLifeVariance = b.particleLifeVariance;
    s->particleWakeVariance = b.particleWakeVariance;
    s->wakeTime = b.wakeTime;
    s->wakeTimeVariance = b.wakeTimeVariance;
    s->SetParticleVelocity(b.particleVelocity);
    if (generic) {
        GenericSystem* g = static_cast<GenericSystem*>(s);
        // numParticles stays the count the manager could make: a dry pool
        // gives fewer, and the run ends when those are done.
        g->maxAlpha = b.maxAlpha;
        g->fadeReverse = 1;
        g->type = PART_SYS_GENERIC;
        g->fadeOverLife = 1;
        for (u32 i = 0; i < g->numParticles && i < kSystemParticles; i++)
            if (g->particles[i]) g->particles[i]->spriteId = b.spriteId;
        if (!m.spriteEd) return s;
        g->spriteEd = m.spriteEd;
    } else {
        LeafSystem* l = static_cast<LeafSystem*>(s);
        l->type = PART_SYS_LEAF;
        l->SetRandomFrequency(b.frequency);
        for (u32 i = 0; i < l->numParticles && i < kSystemParticles; i++)
            if (l->particles[i]) l->particles[i]->spriteId = b.spriteId;
        if (!m.spriteEd) return s;
        l->spriteEd = m.spriteEd;
    }
    pm->InitSystem(s, &at);
    if (generic) {
        GenericSystem* g = static_cast<GenericSystem*>(s);
        if (b.flags) g->SetSystemFlags(b.flags);
        if (b.setColour) {
            const tRGBAVector c{b.r, b.g, b.b, b.a};
            g->SetParticleRGBA(&c);
        }
        for (u32 i = 0; i < g->numParticles && i < kSystemParticles; i++)
            if (g->particles[i]) paint(g->particles[i]->sprite, b, true);
    } else {
        LeafSystem* l = static_cast<LeafSystem*>(s);
        for (u32 i = 0; i < l->numParticles && i < kSystemParticles; i++)
            if (l->particles[i]) paint(l->particles[i]->sprite, b, false);
    }
    if (setUp) *setUp = true;
    return s;
}

Burst generic(u16 count, u32 spriteId, u8 r, u8 g, u8 b, u8 a, float maxAlpha) {
    Burst x{};
    x.kind = PART_SYS_GENERIC;
    x.count = count;
    x.spriteId = spriteId;
    x.r = r, x.g = g, x.b = b, x.a = a;
    x.maxAlpha = maxAlpha;
    return x;
}

Burst feathers(u8 r, u8 g, u8 b, float frequency) {
    Burst x{};
    x.kind = PART_SYS_LEAF;
    x.count = 4;
    x.spriteId = 153;
    x.r = r, x.g = g, x.b = b, x.a = 128;
    x.frequency = frequency;
    return x;
}

void takeVectors(Burst& b, const Vector3d* posVar, const Vector3d* velVar, const Vector3d* gravity) {
    if (posVar) b.positionVariance = *posVar;
    if (velVar) b.velocityVariance = *velVar;
    if (gravity) b.gravity = *gravity;
}

// The trail colour of a burst whose id's second nibble is 2: red and blue
// drawn from 32 to 128, no green.
u32 randomTrailColour() {
    const u32 blue = static_cast<u32>((0x100000 + mm_rand.rand() % 0x300001) / 32768) & 0xFF;
    const u32 red = static_cast<u32>((0x100000 + mm_rand.rand() % 0x300001) / 32768) & 0xFF;
    return red | blue << 16;
}

}  // namespace

// ---- the undead ------------------------------------------------------------------------------

void SfxManager::createUndeadIsh(Point4d* pos) {
    if (!pos) return;
    Burst b = generic(12, 59, 44, 83, 38, 64, 64.0f);
    b.positionVariance = Vector3d(1.335f, 1.335f, 1.335f);
    b.gravity = Vector3d(0.0f, 0.00007f, 0.0f);
    b.life = 4.6f;
    b.particleWakeVariance = 0.18f;
    b.width = 500.0f;
    b.height = 250.0f;
    makeBurst(*this, b, Point4d(pos->x, pos->y, pos->z, 1.0f));
}

int SfxManager::createUndeadDebris(Point4d* pos, Vector3d* posVar, Vector3d* velVar, Vector3d* gravity, float life,
                                   float lifeVar, Actor*) {
    if (!pos) return 1;
    Burst b = generic(8, 73, 32, 32, 32, 32, 128.0f);
    takeVectors(b, posVar, velVar, gravity);
    b.life = life;
    b.particleLifeVariance = lifeVar;
    b.wakeTimeVariance = 0.8f * life;
    b.flags = PSF_CULL;
    b.setColour = true;
    b.width = b.height = 50.0f;
    if (ParticleSystem* s = makeBurst(*this, b, *pos)) s->id = 0;
    return 1;
}

// ---- the pick-up sparkle -----------------------------------------------------------------------

ParticleSystem* SfxManager::createPickUpEffect(Point4d* pos, Vector3d* posVar, Vector3d* velVar, Vector3d* gravity,
                                               float life, float wakeVar, unsigned int spriteId, unsigned char r,
                                               unsigned char g, unsigned char b, unsigned char a, unsigned int count) {
    if (!game.debug.pickupFx || !pos) return nullptr;
    Burst x = generic(static_cast<u16>(count), spriteId, r, g, b, a, 64.0f);
    takeVectors(x, posVar, velVar, gravity);
    x.life = life;
    x.particleWakeVariance = wakeVar;
    x.setColour = true;
    return makeBurst(*this, x, *pos);
}

ParticleSystem* SfxManager::createPickUpEffec(Point4d* pos, Vector3d* posVar, Vector3d* velVar, Vector3d* gravity,
                                              float life, float wakeVar, unsigned int spriteId, unsigned char r,
                                              unsigned char g, unsigned char b, unsigned char a, unsigned int id) {
    if (!game.debug.pickupFx || !pos) return nullptr;
    Burst x = generic(kPickUpTrails, spriteId, r, g, b, a, 64.0f);
    takeVectors(x, posVar, velVar, gravity);
    x.life = life;
    x.particleWakeVariance = wakeVar;
    x.setColour = true;
    ParticleSystem* s = makeBurst(*this, x, *pos);
    if (!s) return nullptr;
    s->id = id;
    AfterPickUpEffect e{};
    e.id = id;
    e.system = s;
    for (Partikle& t : e.trails) t.count = 0;
    e.startTime = now();
    e.life = life;
    e.colour = u32{r} | u32{g} << 8 | u32{b} << 16;
    if (pickUpEffectCount >= kPickUpEffects) {
        for (u32 i = 1; i < kPickUpEffects; i++) pickUpEffects[i - 1] = pickUpEffects[i];
        pickUpEffectCount = kPickUpEffects - 1;
    }
    pickUpEffects[pickUpEffectCount++] = e;
    return s;
}

namespace {

// The record's system, when it is still the live system of its id. The
// record is checked by its system as well as its id: an id alone also finds
// a newer burst of the same id, whose particles this record never followed.
GenericSystem* liveBurst(const SfxManager& m, const AfterPickUpEffect& e) {
    ParticleManager* pm = m.particleManager;
    if (!pm || !pm->FindEnvID(e.id)) return nullptr;
    GenericSystem* g = static_cast<GenericSystem*>(e.system);
    return sfx_isLiveSystem(pm, g, e.id) ? g : nullptr;
}

}  // namespace

void SfxManager::UpdatePickUpEffect() {
    // The trail slots start again at 0 each frame.
    FX28PacketIdx = 0;
    bool anyAlive = false;
    for (u32 k = 0; k < pickUpEffectCount && k < kPickUpEffects; k++) {
        AfterPickUpEffect& e = pickUpEffects[k];
        GenericSystem* g = liveBurst(*this, e);
        if (!g) continue;
        anyAlive = true;
        // The system's own particle count (at most the 16 trails), not a fixed 16.
        for (u32 i = 0; i < g->numParticles && i < kPickUpTrails; i++) {
            GenericParticle* q = g->particles[i];
            if (!q || !q->sprite) continue;
            const u32 colour = (e.id & 0xF0) == 0x20 ? randomTrailColour() : e.colour;
            Partikle& t = e.trails[i];
            if (t.count >= 6) {
                for (int j = 1; j < 6; j++) {
                    t.points[j - 1] = t.points[j];
                    t.colours[j - 1] = t.colours[j];
                }
                t.count = 5;
            }
            t.points[t.count] = q->sprite->position;
            t.colours[t.count] = colour;
            t.count++;
            t.drawTrails();
        }
    }
    if (!anyAlive) pickUpEffectCount = 0;
}

void SfxManager::pausePickUpEffect() {
    // The trail slots start again at 0 each frame.
    FX28PacketIdx = 0;
    for (u32 k = 0; k < pickUpEffectCount && k < kPickUpEffects; k++) {
        AfterPickUpEffect& e = pickUpEffects[k];
        GenericSystem* g = liveBurst(*this, e);
        if (!g) continue;
        for (u32 i = 0; i < g->numParticles && i < kPickUpTrails; i++)
            if (g->particles[i] && g->particles[i]->sprite) e.trails[i].drawTrails();
    }
}

// ---- debris and feathers -----------------------------------------------------------------------

int SfxManager::NecroGroundDebris(Point4d* pos, Vector3d* velocity, Vector3d* posVar, Vector3d* velVar,
                                  Vector3d* gravity, float life, float lifeVar) {
    if (!pos) return 1;
    Burst b = generic(4, 62, 229, 82, 30, 64, 128.0f);
    takeVectors(b, posVar, velVar, gravity);
    if (velocity) b.particleVelocity = *velocity;
    b.life = life;
    b.particleLifeVariance = lifeVar;
    makeBurst(*this, b, *pos);
    return 1;
}

int SfxManager::BirdFeathersEffect(Point4d* pos, Vector3d* posVar, Vector3d* velVar, Vector3d* gravity, float life,
                                   float lifeVar) {
    if (!pos) return 1;
    Burst b = feathers(24, 24, 24, 1.0f);
    takeVectors(b, posVar, velVar, gravity);
    b.life = life;
    b.particleLifeVariance = lifeVar;
    makeBurst(*this, b, *pos);
    return 1;
}

int SfxManager::AmbientBirdFeathersEffect(Point4d* pos, Vector3d* posVar, Vector3d* velVar, Vector3d* gravity,
                                          float life, float lifeVar, EngObjBase* object, unsigned char r,
                                          unsigned char g, unsigned char b) {
    if (!pos) return 1;
    Burst x = feathers(r, g, b, 10.0f);
    takeVectors(x, posVar, velVar, nullptr);
    const float drop = static_cast<float>(mm_rand.rand() % 14) / 32768.0f;
    if (gravity) x.gravity = Vector3d(gravity->x, gravity->y - drop, gravity->z);
    else x.gravity = Vector3d(0.0f, -drop, 0.0f);
    x.life = life;
    x.particleLifeVariance = lifeVar;
    x.particleWakeVariance = 0.015f;
    x.wakeTime = 0.2f;
    x.wakeTimeVariance = 1.3f;
    bool setUp = false;
    ParticleSystem* s = makeBurst(*this, x, *pos, &setUp);
    if (!s || !setUp || !object || object->objectKind < 0) return 1;
    EngObj3D* e = static_cast<EngObj3D*>(object);
    Hier* h = e->hiers && e->hierCount ? &e->hiers[0] : nullptr;
    if (h && h->joints && h->jointCount > 1) s->Attach(object, &h->joints[1]);
    return 1;
}

// Short-lived hit effects fired at a point and forgotten: blood bursts,
// weapon sparks with their flash, dust puffs and water splashes; and the
// lock-on icon over a locked target.
#include "collis/msc.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "fx/sfx_coded.h"
#include "fx/weather.h"
#include "obj/actor.h"
#include "obj/obj3d.h"
#include "particle/particle.h"
#include "sprite/spriteEd.h"
#include "sprite/spriteMan.h"

namespace {

enum : u64 {
    kBlendAdd = 0x48,       // Cs x As + Cd
    kBlendSubtract = 0x44,  // (Cs - Cd) x As + Cd
};

// The flash's texture alternates call by call.
u8 frames;

// Indexed by spark kind, so createSpark must turn away kinds above 2 before it reads a row. The
// third column is a yes/no choice: the 1 in the middle row selects kBlendSubtract, the zeros
// select kBlendAdd.
constexpr u32 kSparkA[3][3] = {{32, 54, 0}, {16, 71, 1}, {16, 54, 0}};  // count, sprite, blend 0x44

}  // namespace

// ---- coded systems ------------------------------------------------------------------------------

GenericSystem* sfx_codedSetUp(SfxManager& m, const CodedSystem& c, const Point4d& at,
                              void (*afterInit)(GenericSystem*)) {
    // Null comes back when there is no particle manager or CreateSystem yields nothing. Callers
    // that need to touch the system pass afterInit instead of working on the result.
    ParticleManager* pm = m.particleManager;
    if (!pm) return nullptr;
    ParticleSystem* made = pm->CreateSystem(PART_SYS_GENERIC, c.count, c.repeat);
    if (!made) return nullptr;
    GenericSystem* s = static_cast<GenericSystem*>(made);
    // Movement and life settings are in place before InitSystem runs; colour, pass and blend
    // follow it because they go to the particles and their sprites.
    s->SetPositionVariance(c.positionVariance);
    s->SetVelocityVariance(c.velocityVariance);
    s->SetParticleGravityVariance(c.gravityVariance);
    s->SetParticleGravity(c.gravity);
    s->SetParticleVelocity(c.particleVelocity);
    s->particleWakeVariance = c.particleWakeVariance;
    s->particleLife = c.particleLife;
    s->particleLifeVariance = c.particleLifeVariance;
    s->wakeTime = 0.0f;
    s->wakeTimeVariance = 0.0f;
    s->fadeOverLife = 1;
    s->fadeReverse = 1;
    s->maxAlpha = c.maxAlpha;
    // Without a sprite editor the system is returned configured but not initialised: no sprite
    // ids, no colour, and afterInit is not called.
    if (!m.spriteEd) return s;
    for (u32 i = 0; i < s->numParticles; i++)
        if (s->particles[i]) s->particles[i]->spriteId = c.spriteId;
    s->spriteEd = m.spriteEd;
    pm->InitSystem(s, &at);
    // The hook sees an initialised system, but runs before the colour and blend below, so anything
    // it did to those would be overwritten.
    if (afterInit) afterInit(s);
    s->SetParticleRGBA(&c.colour);
    for (u32 i = 0; i < s->numParticles; i++) {
        GenericParticle* q = s->particles[i];
        if (!q || !q->sprite) continue;
        // An alpha of exactly 128 puts the sprite in pass 0, any other value in pass 1. The dust's
        // alpha of 32 therefore goes to pass 1.
        q->sprite->pass = c.colour.a == 128 ? 0 : 1;
        sprSetAlphaRegister(q->sprite, c.blend);
    }
    return s;
}

// ---- blood --------------------------------------------------------------------------------------

bool SfxManager::createBlood(Point4d* pos, unsigned int, Vector3d* velocity) {
    // True is returned on every path, so a caller cannot tell from the result whether blood
    // appeared.
    if (!spriteEd || !particleManager || !pos) return true;
    ParticleSystem* s = spriteEd->CreateParticleSystemByID(particleManager, 28, *pos);
    if (!s) return true;
    // A null velocity keeps the one that came with system 28.
    if (velocity) s->SetParticleVelocity(*velocity);
    s->SetPositionVariance(0.035f, 0.035f, 0.035f);
    s->SetParticleGravityVariance(0.01f, 0.003f, 0.01f);
    s->SetParticleGravity(0.0f, 0.0f, 0.0f);
    s->SetVelocityVariance(0.18f, 0.185f, 0.18f);
    // Again, so the particles start with these values.
    s->Setup(particleManager, pos);
    // The type is tested before the cast, as createPlanarBlood takes a GenericSystem. The system
    // and the planar blood are given the same tag.
    if (game.debug.planarBlood && s->type == PART_SYS_GENERIC) {
        s->id = kPlanarBloodTag;
        createPlanarBlood(pos, nullptr, static_cast<GenericSystem*>(s), kPlanarBloodTag);
    }
    return true;
}

// Called every frame, it acts on one frame in 16, when the low four bits of the frame counter are
// zero. False means no attempt was made.
bool sfx_generateBloodFromJoint(Actor* actor, unsigned int joint) {
    if (game.frameCounter & 15) return false;
    if (!actor) return false;
    const Point4d* jp = actor->getJointPosition(joint);
    if (!jp) return false;
    // Works on a copy, so createBlood gets a pointer to a local point and not to the actor's
    // joint.
    Point4d p = *jp;
    // Without joint 18 there is no direction to spray in: no blood.
    const Point4d* rp = actor->getJointPosition(18);
    if (!rp) return false;
    const float dx = p.x - rp->x, dy = p.y - rp->y, dz = p.z - rp->z;
    // The 1 added under the root keeps the divisor from being zero when the joint is joint 18
    // itself; the velocity is then (0, 8, 0). With dx = 3 and no other offset, k is about 0.316
    // and the x velocity about 0.095, so the sideways part stays below 0.1 while the upward part
    // is fixed.
    const float k = mathSafeRecip(mathSafeSqrt(dx * dx + dy * dy + dz * dz + 1.0f));
    Vector3d velocity(0.1f * dx * k, 8.0f, 0.1f * dz * k);
    if (gSfxManager) gSfxManager->createBlood(&p, static_cast<unsigned>(mscai_getRandomInt(1, 8)), &velocity);
    return true;
}

// ---- sparks -------------------------------------------------------------------------------------

Vector3d sfx_sparkDirection(const Vector3d& velocity) {
    // Downward motion is flattened before normalising, so the result points level or up with
    // length 0.1: (3, -4, 0) becomes (0.1, 0, 0), and (3, 4, 0) becomes (0.06, 0.08, 0).
    Vector3d v = velocity;
    if (v.y < 0.0f) v.y = 0.0f;
    return v.Normalized() * 0.1f;
}

bool SfxManager::createSpark(Point4d* pos, unsigned int, Vector3d* direction, unsigned char kind,
                             unsigned int userWord) {
    if (kind > 2 || !pos) return true;
    // With no direction the spray below gets zero velocity and zero velocity variance.
    const Vector3d dir = direction ? *direction : Vector3d(0.0f, 0.0f, 0.0f);
    CodedSystem c{};
    c.repeat = 1;
    c.positionVariance = Vector3d(0.47f, 0.47f, 0.47f);
    c.gravity = Vector3d(0.0f, -0.00125f, 0.0f);
    c.gravityVariance = Vector3d(-0.0025f, 0.0f, -0.0025f);
    c.particleLife = kind == 1 ? 0.9f : 0.2f;
    c.colour = tRGBAVector{128, 128, 128, 128};

    // A: the burst.
    c.count = static_cast<u16>(kSparkA[kind][0]);
    c.spriteId = kSparkA[kind][1];
    c.blend = kSparkA[kind][2] ? kBlendSubtract : kBlendAdd;
    c.particleVelocity = Vector3d(0.0f, 0.0f, 0.0f);
    c.velocityVariance = Vector3d(0.025f, 0.025f, 0.025f);
    c.maxAlpha = 70.0f;
    sfx_codedSetUp(*this, c, *pos);

    // B: the spray along the blow (made even when A could not be).
    if (kind != 2) {
        // The block reuses c, so life, gravity, position variance and blend carry over from the
        // burst. Kind 0 also changes the colour, and its alpha of 96 moves the spray to pass 1
        // while the burst stays in pass 0.
        const float along = kind == 0 ? 1.5f : 0.15f;
        c.count = static_cast<u16>(kind == 0 ? 32 : 16);
        c.spriteId = kind == 0 ? 55 : 71;
        if (kind == 0) c.colour = tRGBAVector{178, 34, 34, 96};
        c.particleVelocity = dir * along;
        c.velocityVariance = dir * along;
        c.maxAlpha = 60.0f;
        sfx_codedSetUp(*this, c, *pos);
    }

    // Kind 1 leaves before the counter is touched, so it does not disturb the alternation of the
    // flashes.
    if (kind == 1) return true;
    // The flash, faded out over 0.3 s.
    const bool second = (frames++ & 1) != 0;
    SpriteInfo f{};
    f.position = *pos;
    f.width = f.height = kind == 0 ? 600.0f : 200.0f;
    f.texture = second ? 21 : 20;
    f.startTime = now();
    f.duration = 0.3f;
    // The rate is the reciprocal of the duration, 1 / 0.3; change the two together.
    f.rate = 3.33333f;
    f.active = 1;
    f.r = f.g = f.b = 128;
    f.alpha = second ? 92 : 48;
    f.userWord = userWord;
    DrawFadeOutSprite(&f);
    return true;
}

// ---- dust and splashes --------------------------------------------------------------------------

bool SfxManager::createDust(Point4d* point, unsigned char surface) {
    if (!point) return true;
    // The tint is read through the same pointer, so for surfaces outside 3 to 5 the caller must
    // pass the position of a whole sfxDustPoint, not a bare Point4d.
    const sfxDustPoint* d = reinterpret_cast<const sfxDustPoint*>(point);
    // Surfaces 3, 4 and 5 become splash sizes 0, 1 and 2. The splash's own result is dropped.
    if (surface >= 3 && surface <= 5) {
        createSplash(point, static_cast<unsigned char>(surface - 3));
        return true;
    }
    CodedSystem c{};
    c.count = 4;
    c.repeat = 0;
    c.spriteId = 56;
    c.positionVariance = Vector3d(0.02f, 0.0f, 0.02f);
    c.velocityVariance = Vector3d(0.05f, 0.005f, 0.05f);
    c.gravity = Vector3d(0.0f, -0.002f, 0.0f);
    c.particleLife = 0.3f;
    c.maxAlpha = 32.0f;
    c.blend = kBlendAdd;
    // Masking keeps eight bits and does not clamp: 1.0 gives 255, but 2.0 gives 510, which wraps
    // to 254.
    auto tint = [](float v) { return static_cast<u32>(mathFloatToInt(255.0f * v) & 255); };
    c.colour = tRGBAVector{tint(d->r), tint(d->g), tint(d->b), 32};
    const Point4d at(point->x, point->y + 0.3f, point->z, point->w);
    sfx_codedSetUp(*this, c, at, [](GenericSystem* s) {
        s->systemFlags |= PSF_LOD;
        s->id = 0;
    });
    return true;
}

// False means a needed manager, the position or the loaded rain was lacking. Once those are
// present the result is true, even if no system could be made.
bool SfxManager::createSplash(Point4d* pos, unsigned char size) {
    if (!weatherManager || !pos) return false;
    if (!(weatherManager->flags & WeatherManager::kRainLoaded) || !spriteEd || !particleManager) return false;
    ParticleSystem* made = spriteEd->CreateParticleSystemByID(particleManager, 26, *pos);
    if (!made || made->type != PART_SYS_GENERIC) return true;
    GenericSystem* s = static_cast<GenericSystem*>(made);
    s->systemFlags &= ~PSF_REPEAT;
    // Sizes 0, 1 and 2 give alpha 16, 20 and 24, and below a sprite side of 100, 120 and 140.
    const u32 alpha = 4u * size + 16u;
    s->maxAlpha = static_cast<float>(alpha);
    const tRGBAVector colour{128, 128, 128, alpha};
    s->SetParticleRGBA(&colour);
    const float side = static_cast<float>(size) * 40.0f * 0.5f + 100.0f;
    for (u32 i = 0; i < s->numParticles; i++)
        if (GenericParticle* q = s->particles[i]; q && q->sprite) {
            q->sprite->pass = alpha == 128 ? 0 : 1;
            q->sprite->width = q->sprite->height = side;
        }
    return true;
}

// ---- the lock icon ------------------------------------------------------------------------------

bool SfxManager::drawLockIcon(Point4d* pos, eLock lock, Rgba colour, int userWord) {
    if (pauseApplied || !spriteManager || !pos) return true;
    Sprite t;
    t.position = Point4d(pos->x, pos->y, pos->z, 1.0f);
    t.width = t.height = 12.0f;
    for (SprColour& c : t.colour) c = SprColour{colour.r, colour.g, colour.b, colour.a};
    // Any lock value other than 0, 1 or 2 falls through to texture 2.
    const eSpriteTextures texture = lock == 0 ? 5 : lock == 1 ? 3 : lock == 2 ? 4 : 2;
    Sprite_TexNoRot* s = spriteManager->DrawSprite(texture, &t, SPRITE_FLAG_NONPERSP);
    if (userWord && s) s->user = static_cast<u32>(userWord);
    return true;
}

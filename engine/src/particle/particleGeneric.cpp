// The generic emitter and its particles: start values, release, fades,
// level of detail, culling, repeats and respawns.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "particle/lensflare.h"
#include "particle/particle.h"
#include "sprite/spriteEd.h"
#include "sprite/spriteMan.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/sysStatus.h"

namespace {

// Runs an emitter from its start values to its return to the pool. Setup gives the particles their
// sprites once and draws fresh start values; GenericSystem::Update then wakes the system,
// releases, fades and respawns particles, and ends or repeats the run. GenericParticle::Update
// carries the motion and age of a single particle. The two sides meet in the particle flags and in
// birthTime and lastUpdate, while the sprite's user mark lets masking and level of detail keep a
// sprite hidden when its particle wakes.
void hide(Sprite* s) { s->flags |= SPRITE_FLAG_HIDDEN; }
void show(Sprite* s) { s->flags &= static_cast<u8>(~SPRITE_FLAG_HIDDEN); }

// The alpha word the fades write: the second vertex's colour of a textured
// unrotated sprite (the colour a GS sprite is drawn with), the same word of a
// rotated one; the drawing colour's alpha on the untextured kinds.
void writeAlpha(Sprite* s, s32 alpha) {
    switch (s->kind) {
    case SPRITE_TEXNOROT: {
        Sprite_TexNoRot* t = static_cast<Sprite_TexNoRot*>(s);
        // Alpha is the fourth 32-bit word of the 16-byte colour. Vertex and sprite colour get the
        // same value so that they agree.
        if (t->vtx) std::memcpy(reinterpret_cast<u8*>(&t->vtx->rgba2) + 12, &alpha, 4);
        s->colour[1].a = alpha;
        break;
    }
    case SPRITE_TEXROT: {
        Sprite_TexRot* t = static_cast<Sprite_TexRot*>(s);
        if (t->vtx) std::memcpy(reinterpret_cast<u8*>(&t->vtx->rgba2) + 12, &alpha, 4);
        s->colour[1].a = alpha;
        break;
    }
    case SPRITE_NOROT: {
        Sprite_NoRot* t = static_cast<Sprite_NoRot*>(s);
        if (t->vtx) std::memcpy(reinterpret_cast<u8*>(&t->vtx->rgba2) + 12, &alpha, 4);
        s->colour[1].a = alpha;
        break;
    }
    case SPRITE_ROT: {
        Sprite_Rot* t = static_cast<Sprite_Rot*>(s);
        for (SprVertex4_s* v : {t->vtx, t->vtx2})
            if (v) {
                std::memcpy(reinterpret_cast<u8*>(&v->rgba1) + 12, &alpha, 4);
                std::memcpy(reinterpret_cast<u8*>(&v->rgba2) + 12, &alpha, 4);
            }
        for (SprColour& c : s->colour) c.a = alpha;
        break;
    }
    default: break;
    }
}

void putColour(SprQword& q, const SprColour& c) { std::memcpy(&q, &c, 16); }

float clamp01(float a) { return a < 0.0f ? 0.0f : a > 1.0f ? 1.0f : a; }

// Float to integer as the console converts: out-of-range values saturate.
s32 truncAlpha(float v) {
    // This is the largest float below 2^31; from there up the cast would no longer fit.
    if (v >= 2147483520.0f) return 0x7FFFFFFF;
    if (v <= -2147483648.0f) return static_cast<s32>(0x80000000u);
    return static_cast<s32>(v);
}

}  // namespace

// ---- GenericParticle -----------------------------------------------------------------------

GenericParticle::GenericParticle()
    : velocity(0, 0, 0), sprite(nullptr), gravity(0, 0, 0), life(0.0f), birthTime(0.0f), wakeTime(0.0f),
      lastUpdate(0.0f), invLife(0.0f), spriteId(0), serial(0) {
    type = PARTICLE_GENERIC;
    particleFlags = 0;
}

GenericParticle::~GenericParticle() {
    // The sprite manager frees it at its next release pass.
    if (sprite) sprite->lifetime = 0;
    sprite = nullptr;
    particleFlags = 0;
}

void GenericParticle::Init(ParticleManager* pm, SpriteEd* store) {
    if (!pm || !pm->spriteManager || !store) return;
    SpriteManager* sm = pm->spriteManager;
    Sprite* def = store->SpriteRecord(spriteId);
    Sprite* made = nullptr;
    // The id alone picks the sprite kind: below 50 plain, 50 to 99 textured, 100 to 149 rotated,
    // from 150 rotated and textured. The casts below depend on the store keeping records of the
    // matching type in each range, so 120 must be an EdSpriteR.
    if (spriteId < 50) {
        made = sm->DrawSprite(def);
    } else if (spriteId < 100) {
        EdSprite* d = static_cast<EdSprite*>(def);
        Sprite_TexNoRot* s = sm->DrawSprite(d ? d->texture : 0, def, 0);
        if (s && d) {
            s->anim.firstFrame = s->anim.currentFrame = d->firstFrame;
            s->anim.frameCount = static_cast<u16>(d->frameCount);
            s->anim.animMode = static_cast<u8>(d->animMode);
            // The record counts the duration in tenths: 5 becomes 0.5.
            s->anim.frameDuration = static_cast<float>(d->frameDuration) * 0.1f;
            s->anim.lastFrameTime = pm->currentTime;
            d->previewed = 1;
        }
        made = s;
    } else if (spriteId < 150) {
        EdSpriteR* d = static_cast<EdSpriteR*>(def);
        made = sm->DrawRotSprite(def, d ? &d->angles : nullptr);
    } else {
        EdSpriteRTX* d = static_cast<EdSpriteRTX*>(def);
        Sprite_TexRot* s = sm->DrawRotSprite(d ? d->texture : 0, def, d ? &d->angles : nullptr);
        if (s && d) {
            s->anim.firstFrame = s->anim.currentFrame = d->firstFrame;
            s->anim.frameCount = static_cast<u16>(d->frameCount);
            s->anim.animMode = static_cast<u8>(d->animMode);
            s->anim.frameDuration = static_cast<float>(d->frameDuration) * 0.1f;
            s->anim.lastFrameTime = pm->currentTime;
            d->previewed = 1;
        }
        made = s;
    }
    sprite = made;
    if (!sprite) return;
    sprite->lifetime = -1;
    if (def) {
        sprSetAlphaRegister(sprite, def->alpha1);
        // Rotated sprites carry four colours and unrotated ones two. The alpha of the last one
        // picks the pass, with 128 being full opacity on the GS.
        const int corners = (sprite->kind == SPRITE_ROT || sprite->kind == SPRITE_TEXROT) ? 4 : 2;
        for (int i = 0; i < corners; i++) sprite->colour[i] = def->colour[i];
        sprite->pass = def->colour[corners - 1].a != 128 ? 1 : 0;
    }
    // Stays hidden until the particle wakes in Update.
    hide(sprite);
}

// A living particle first sleeps for wakeTime, then lives for life, and both are measured from
// birthTime, which is restarted on waking. Born at 10 with a wake time of 0.5 and a life of 2, it
// appears just after 10.5 and dies just after 12.5. Death clears PF_ALIVE and hides the sprite;
// the owning system decides whether it is used again.
void GenericParticle::Update(tRenderEnv*, ParticleManager* pm) {
    if (pm->paused || !(particleFlags & PF_ALIVE)) return;
    const float now = pm->currentTime;
    if (particleFlags & PF_AWAKE) {
        if (now - birthTime > life && !(particleFlags & PF_IMMORTAL)) {
            particleFlags &= ~PF_ALIVE;
            // A hidden sprite does not move, though its particle goes on ageing. Screen sprites
            // are left out as well: the lens flare keeps integer bits in their position, which
            // float arithmetic would ruin.
            if (sprite) hide(sprite);
        } else if (sprite && !(sprite->flags & (SPRITE_FLAG_HIDDEN | SPRITE_FLAG_SCREEN))) {
            if (pm->frameFactor == 1.0f) {
                velocity = velocity + gravity;
            } else {
                velocity = velocity + gravity * pm->frameFactor;
            }
            sprite->position.x += velocity.x;
            sprite->position.y += velocity.y;
            sprite->position.z += velocity.z;
        }
        // Also stamped on the update in which the particle dies, so a continuous system can
        // measure its pause from the death.
        lastUpdate = now;
    } else if (now - birthTime > wakeTime) {
        particleFlags |= PF_AWAKE;
        // A set user mark means the sprite is masked or cut by level of detail, so waking must not
        // reveal it.
        if (sprite && !sprite->user) show(sprite);
        lastUpdate = birthTime = now;
    }
}

void GenericParticle::ApplyAccel(float time) {
    // Turns seconds into sixtieths. A gap below two of them counts as one step of gravity; 0.1
    // seconds counts as about six.
    const float factor = (time - lastUpdate) * 60.0f;
    velocity = factor >= 2.0f ? velocity + gravity * factor : velocity + gravity;
}

// ---- GenericSystem -------------------------------------------------------------------------

GenericSystem::GenericSystem()
    : particles{}, effectData{}, spriteEd(nullptr), fadeOverLife(1), alphaTableOn(0), fadeReverse(1), maxAlpha(80.0f),
      alphaTable(nullptr), fadeInOut(0), fadeInEnd(0.0f), fadeOutStart(0.0f), effectFunction(nullptr), lodCount(0),
      previousLodCount(0), emissionRate(static_cast<float>(kSystemParticles)) {
    type = PART_SYS_GENERIC;
    numParticles = 0;
}

GenericSystem::~GenericSystem() {
    // Has to come while effectData is intact, since the slot of a pending depth read is kept
    // there.
    LensFlareRelease(this);
    // The pointers are just dropped; the particles are not deleted here.
    for (u32 i = 0; i < numParticles; i++) particles[i] = nullptr;
}

// Serves both the first start and a repeat. It puts the system back to sleep and resets the
// finished count, so Update goes through the wake time again.
void GenericSystem::Setup(ParticleManager* pm, const Point4d* p) {
    systemFlags &= ~PSF_AWAKE;
    position = *p;
    // The box starts as a single point and SetupParticle widens it, so this must come before the
    // loop.
    extentsMin = extentsMax = Vector3d(p->x, p->y, p->z);
    numFinished = 0;
    SetupTiming(pm);
    for (u32 i = 0; i < numParticles; i++) {
        GenericParticle* q = particles[i];
        if (!q) continue;
        // Sprites are made on the first run only, and before SetupParticle, which writes their
        // positions.
        if (!(systemFlags & PSF_PARTICLES_READY)) q->Init(pm, spriteEd);
        SetupParticle(q, 0.0f);
    }
    systemFlags |= PSF_ACTIVE | PSF_PARTICLES_READY;
}

// Copies the record first and starts afterwards, because the other Setup draws the particles'
// start values from these fields.
void GenericSystem::Setup(ParticleManager* pm, EdSystem* d) {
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
    // Just these two flags are taken from the record, and they are added: a flag already set on
    // the system is not cleared.
    systemFlags |= d->flags & (PSF_CONTINUOUS | PSF_ATTACHED);
    repeatCount = d->repeatCount;
    const Point4d at = d->position;
    Setup(pm, &at);
}

// Start values are the system's own settings varied at random. A respawn comes through here too,
// so the sprite is hidden again until its wake time has passed.
void GenericSystem::SetupParticle(GenericParticle* q, float) {
    Vector3d pos(position.x, position.y, position.z);
    GenerateRandomVec(&pos, &positionVariance);
    Vector3d vel = particleVelocity;
    GenerateRandomVec(&vel, &velocityVariance);
    Vector3d grav = particleGravity;
    GenerateRandomVec(&grav, &particleGravityVariance);
    const float life = particleLife + SignedDraw(particleLifeVariance);
    if (q->sprite) q->sprite->position = Point4d(pos.x, pos.y, pos.z, 1.0f);
    q->velocity = vel;
    q->gravity = grav;
    q->life = life;
    // Without a variance the wait is 0, and the particle wakes at the first update whose time is
    // later than its birth.
    q->wakeTime = particleWakeVariance > 0.0f ? UnsignedDraw(particleWakeVariance) : 0.0f;
    if (q->sprite) {
        hide(q->sprite);
        UpdateExtents(q);
    }
    // Must follow the new life, since the fades multiply the age by the inverse.
    q->SetInvLife();
}

void GenericSystem::UpdateExtents(GenericParticle* q) {
    if (!q->sprite) return;
    const Point4d& p = q->sprite->position;
    extentsMin = Vector3d(std::fmin(extentsMin.x, p.x), std::fmin(extentsMin.y, p.y), std::fmin(extentsMin.z, p.z));
    extentsMax = Vector3d(std::fmax(extentsMax.x, p.x), std::fmax(extentsMax.y, p.y), std::fmax(extentsMax.z, p.z));
}

void GenericSystem::MaskParticles() {
    const u32 n = ShownCount();
    for (u32 i = 0; i < n; i++)
        if (particles[i] && particles[i]->sprite) {
            // The mark outlasts the hiding: a particle that wakes while masked stays out of sight.
            particles[i]->sprite->user = 1;
            hide(particles[i]->sprite);
        }
    systemFlags |= PSF_MASKED;
}

void GenericSystem::UnmaskParticles() {
    const u32 n = ShownCount();
    for (u32 i = 0; i < n; i++) {
        GenericParticle* q = particles[i];
        if (!q || !(q->particleFlags & PF_ALIVE) || !q->sprite) continue;
        // A living particle loses its mark, but it is shown here only if awake; a sleeping one
        // appears when it wakes.
        q->sprite->user = 0;
        if (q->particleFlags & PF_AWAKE) show(q->sprite);
    }
    systemFlags ^= PSF_MASKED;
}

// Picks how many particles to show from the camera's distance on the ground plane; height is
// ignored. Without a camera the distance stays 0 and the full count is shown.
void GenericSystem::SetLevelOfDetail() {
    float d2 = 0.0f;
    if (tRenderEnv* env = tRenderEnv::pTheRenderEnv)
        if (env->camera) {
            const Matrix& m = env->camera->cameraToWorld;
            const float dx = m.m[3][0] - position.x, dz = m.m[3][2] - position.z;
            d2 = dx * dx + dz * dz;
        }
    previousLodCount = lodCount;
    if (d2 <= 100.0f) {
        lodCount = numParticles;
    } else {
        // Full detail reaches 10 units, as d2 is a squared distance. Beyond that, particles drop
        // out in pairs: at 25 units d2 is 625, (625 - 100) * 0.02 cuts to 10, and 20 are left out,
        // so 30 of 50 remain.
        const s32 steps = 2 * static_cast<s32>((d2 - 100.0f) * 0.02f);
        const s32 r = static_cast<u16>(std::min<s32>(static_cast<s32>(numParticles) - 2, steps));
        const s32 shown = static_cast<s32>(numParticles) - r;
        // At least two shown, and never more than the system has (a system of
        // 0 or 1 particles would otherwise claim 2).
        lodCount = static_cast<u16>(std::min<s32>(numParticles, std::max<s32>(2, shown)));
    }
    if (lodCount != previousLodCount) {
        // Showing comes first and hiding second, so both directions work. Going from 30 to 40 of
        // 50 shows 30 to 49 and then hides 40 to 49 again.
        for (u32 i = previousLodCount; i < numParticles; i++)
            if (particles[i] && particles[i]->sprite) {
                particles[i]->sprite->user = 0;
                show(particles[i]->sprite);
            }
        for (u32 i = lodCount; i < numParticles; i++)
            if (particles[i] && particles[i]->sprite) {
                particles[i]->sprite->user = 1;
                hide(particles[i]->sprite);
            }
    }
}

// Writes the colour to the sprite and to its vertex data, if it has any. Unrotated kinds take it
// in their second colour; rotated ones take it in all their colours and in both vertex blocks.
void GenericSystem::SetParticleRGBA(const tRGBAVector* c) {
    const SprColour colour{static_cast<s32>(c->r), static_cast<s32>(c->g), static_cast<s32>(c->b), static_cast<s32>(c->a)};
    for (u32 i = 0; i < numParticles; i++) {
        GenericParticle* q = particles[i];
        if (!q || !q->sprite) continue;
        Sprite* s = q->sprite;
        switch (s->kind) {
        case SPRITE_NOROT: {
            Sprite_NoRot* t = static_cast<Sprite_NoRot*>(s);
            s->colour[1] = colour;
            if (t->vtx) putColour(t->vtx->rgba2, colour);
            break;
        }
        case SPRITE_TEXNOROT: {
            Sprite_TexNoRot* t = static_cast<Sprite_TexNoRot*>(s);
            s->colour[1] = colour;
            if (t->vtx) putColour(t->vtx->rgba2, colour);
            s->pass = c->a != 128 ? 1 : 0;
            break;
        }
        case SPRITE_ROT: {
            Sprite_Rot* t = static_cast<Sprite_Rot*>(s);
            for (SprColour& k : s->colour) k = colour;
            for (SprVertex4_s* v : {t->vtx, t->vtx2})
                if (v) {
                    putColour(v->rgba1, colour);
                    putColour(v->rgba2, colour);
                }
            s->pass = c->a != 128 ? 1 : 0;
            break;
        }
        case SPRITE_TEXROT: {
            Sprite_TexRot* t = static_cast<Sprite_TexRot*>(s);
            for (SprColour& k : s->colour) k = colour;
            for (SprVertex6_s* v : {t->vtx, t->vtx2})
                if (v) {
                    putColour(v->rgba1, colour);
                    putColour(v->rgba2, colour);
                }
            s->pass = c->a != 128 ? 1 : 0;
            break;
        }
        default: sysStatus::Warning("Unknown sprite type!"); break;
        }
    }
}

void GenericSystem::SetParticleAlphaMode(unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
    // Packs four two-bit selectors into the GS ALPHA layout: 0, 1, 0, 1 gives 0x44, the ordinary
    // blend. Arguments must stay within 0 to 3, or they spill into the next field.
    const u64 value = static_cast<u64>(a) | static_cast<u64>(b) << 2 | static_cast<u64>(c) << 4 | static_cast<u64>(d) << 6;
    for (u32 i = 0; i < numParticles; i++) {
        GenericParticle* q = particles[i];
        if (!q || !q->sprite) continue;
        Sprite* s = q->sprite;
        // The range test relies on the four kinds being consecutive, from SPRITE_NOROT to
        // SPRITE_TEXROT.
        if (s->kind < SPRITE_NOROT || s->kind > SPRITE_TEXROT) {
            sysStatus::Warning("Unknown sprite type!");
            continue;
        }
        sprSetAlphaRegister(s, value);
    }
}

// The caller must not touch the system after this; both uses in Update return at once.
void GenericSystem::KillSelf(ParticleManager* pm) {
    systemFlags &= ~PSF_ACTIVE;
    pm->KillSystem(this);
}

// Follows the joint first, then either waits for the wake time, ends an expired system or runs the
// particles. Release, respawn and fades happen in one pass over the particles, and the test for a
// finished run comes after it so that it sees the current count.
void GenericSystem::Update(tRenderEnv* env, ParticleManager* pm) {
    const float now = pm->currentTime;
    // The guard keeps a negative rate, which has no valid unsigned value, out of the cast.
    const u32 emitting = emissionRate > 0.0f ? static_cast<u32>(emissionRate) : 0u;
    if (systemFlags & PSF_ACTIVE) {
        Point4d j;
        if (JointPosition(&j)) {
            const Vector3d d(j.x - position.x, j.y - position.y, j.z - position.z);
            if (d.x != 0.0f || d.y != 0.0f || d.z != 0.0f) {
                const u32 n = ShownCount();
                for (u32 i = 0; i < n; i++) {
                    GenericParticle* q = particles[i];
                    // Only particles still waiting to wake are carried along with the joint. Those
                    // already awake keep their own paths through the world.
                    if (!q || !q->sprite || !(q->particleFlags & PF_ALIVE) || (q->particleFlags & PF_AWAKE)) continue;
                    q->sprite->position = Point4d(q->sprite->position.x + d.x, q->sprite->position.y + d.y,
                                                  q->sprite->position.z + d.z, 1.0f);
                }
            }
            position = Point4d(j.x, j.y, j.z, 1.0f);
        }
        if (!(systemFlags & PSF_AWAKE)) {
            if (now - startTime > wakeTime) {
                systemFlags |= PSF_AWAKE;
                for (u32 i = 0; i < numParticles && i < emitting; i++)
                    if (particles[i]) {
                        particles[i]->birthTime = now;
                        // Assigned rather than added, which clears PF_AWAKE and PF_FINISHED from
                        // an earlier run and makes the particle wait for its own wake time again.
                        particles[i]->particleFlags = PF_ALIVE;
                    }
            }
            lastTime = now;
        } else if (life >= 0.0f && now - startTime > life) {
            KillSelf(pm);
            return;  // back in the pool: the effect function is not handed it
        } else {
            // While this pair of flags is set no particle is respawned, faded or newly counted as
            // finished; the system's own life still runs.
            if (!((systemFlags & PSF_MASKED) && (systemFlags & PSF_LEVEL))) {
                if (systemFlags & PSF_LOD) SetLevelOfDetail();
                for (u32 i = 0; i < numParticles; i++) {
                    GenericParticle* q = particles[i];
                    if (!q) continue;
                    if (!(q->particleFlags & (PF_ALIVE | PF_FINISHED))) {
                        if (systemFlags & PSF_CONTINUOUS) {
                            // The pause runs from lastUpdate, the time of the particle's death.
                            // Particles at or above the emission count are not respawned.
                            if (i < emitting && now - q->lastUpdate > sleepTime) {
                                SetupParticle(q, 0.0f);
                                q->particleFlags = PF_ALIVE;
                                q->birthTime = now;
                            }
                        } else {
                            // The flag makes sure that a dead particle is counted once, not at
                            // each update.
                            q->particleFlags |= PF_FINISHED;
                            numFinished++;
                        }
                    }
                    if (!(q->particleFlags & PF_ALIVE) || !(q->particleFlags & PF_AWAKE) || !q->sprite ||
                        (q->sprite->flags & SPRITE_FLAG_HIDDEN))
                        continue;
                    Sprite* s = q->sprite;
                    if (systemFlags & PSF_CULL) UpdateExtents(q);
                    // The share of life used up, held within 0 to 1 even if the particle is older
                    // than its life, as an immortal one can be.
                    auto age = [&] { return clamp01((now - q->birthTime) * q->invLife); };
                    const bool keep = (s->flags & SPRITE_FLAG_KEEP_ALPHA) != 0;
                    auto apply = [&](s32 alpha) {
                        if (keep) return;
                        writeAlpha(s, alpha);
                        s->pass = alpha != 128 ? 1 : 0;
                    };
                    // The three fades run in this order and each writes the same alpha, so with
                    // several switched on the last one wins.
                    if (fadeOverLife) {
                        const float a = age();
                        // With the constructor's settings the sprite fades out from 80: a quarter
                        // of the way through its life it has 80 * 0.75 = 60.
                        apply(truncAlpha(maxAlpha * (fadeReverse ? 1.0f - a : a)));
                    }
                    // A table switched on without a table is ignored.
                    if (alphaTableOn && alphaTable) {
                        const float a = age();
                        // The table needs 256 entries: age 0 reads entry 0 and age 1 entry 255.
                        apply(alphaTable[static_cast<s32>(a * 255.0f) % 256]);
                    }
                    // Rises, holds and falls. With maxAlpha 128, fadeInEnd 0.25 and fadeOutStart
                    // 0.75, ages of 0.125, 0.5 and 0.875 give 64, 128 and 64.
                    if (fadeInOut) {
                        const float a = age();
                        s32 alpha;
                        // Divisions through the guarded helpers: a fade-in ending at 0 or a
                        // fade-out starting at 1 divides by 0.
                        if (a <= fadeInEnd)
                            alpha = truncAlpha(mathSafeDiv(maxAlpha * a, fadeInEnd));
                        else if (a <= fadeOutStart)
                            alpha = truncAlpha(maxAlpha);
                        else
                            alpha = truncAlpha(mathClamp(maxAlpha * (1.0f - mathSafeDiv(a - fadeOutStart, 1.0f - fadeOutStart))));
                        apply(alpha);
                    }
                }
            }
            if (systemFlags & PSF_CULL) CullExtents(env);
            if (numFinished < numParticles) {
                // Stops advancing once the last particle has finished, so the pause before a
                // repeat is measured from the end of the run.
                lastTime = now;
            } else {
                bool repeat = false;
                if (systemFlags & PSF_REPEAT) {
                    // A negative count repeats without end and is not counted down.
                    if (repeatCount < 0)
                        repeat = true;
                    else
                        repeat = repeatCount-- >= 2;
                }
                if (!repeat) {
                    KillSelf(pm);
                    return;
                }
                if (now - lastTime > sleepTime) Setup(pm, &position);
            }
        }
    }
    // Called even when the system is not active, and after the particle pass, so the effect has
    // the last word on sprite positions and colours.
    if (effectFunction) effectFunction(this, env);
}

// The fog family of the effect manager: banks of ground fog built from grids
// of slow additive cloud systems, their fade-in and dimming around the
// player, the level-start grid and its slow turn, and the tables they read.
#include <cmath>
#include <cstring>

#include "eng/qmMath.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "obj/obj.h"
#include "particle/particle.h"
#include "plt/dma.h"
#include "plt/kernel.h"
#include "sprite/spriteEd.h"
#include "sprite/spriteMan.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/sysDisplayEnv.h"
#include "texManager/texGsWords.h"

// Builds banks of ground fog from grids of particle systems and animates them by writing straight
// into the particles' sprites. A bank is created with alpha zero; the per-frame update then raises
// it by fade-in time and afterwards dims it by the player's distance, with a second falloff for
// each sprite near the player. The tables must be filled before the code that reads them runs. The
// value of fogCloudKind selects matching creation and update paths. Separately, the layer
// functions project a flat rectangle and send it to the GS as a triangle strip built in the
// scratchpad.
u32 ZeeBeeTab[320];
u8 FogFadeTbl[256];
u8 TwistCloudTbl[MaxFogCloudHeight * MaxFogCloudWidth];
u32 CurrentFogWidth;

namespace {

enum : u64 { kBlendAdd = 0x48 };  // Cs x As + Cd

// The table's sine of x: the cosine-table entry of x - pi/2.
float tableSin(float x) { return qmCos(x - 1.5707964f); }

// Returns null for a missing system, one that is not generic, or an index past the particle count,
// so callers need only one test.
GenericParticle* cloudParticle(ParticleSystem* s, u32 i) {
    if (!s || s->type != PART_SYS_GENERIC) return nullptr;
    GenericSystem* g = static_cast<GenericSystem*>(s);
    return i < g->numParticles ? g->particles[i] : nullptr;
}

// The colour of the sprite's second vertex (the colour a GS sprite is drawn with).
void setSecondColour(Sprite* s, const SprColour& c) {
    // The colour is held twice, in the sprite and in its prepared vertex block. Both are written
    // so that they agree; sprite kinds without such a block get only the first write.
    s->colour[1] = c;
    SprVertex6_s* v = nullptr;
    if (s->kind == SPRITE_TEXNOROT) v = static_cast<Sprite_TexNoRot*>(s)->vtx;
    if (s->kind == SPRITE_TEXROT) v = static_cast<Sprite_TexRot*>(s)->vtx;
    if (v) std::memcpy(&v->rgba2, &c, sizeof c);
}

void setSecondAlpha(Sprite* s, u8 alpha) {
    SprColour c = s->colour[1];
    c.a = alpha;
    setSecondColour(s, c);
    // Alpha 128 is 1.0 to the GS blender. Only that value selects pass 0; any other, zero
    // included, selects pass 1.
    s->pass = alpha == 128 ? 0 : 1;
}

// Stores the raw bits of the word in w, with no conversion to float. Code that treats w as a
// number afterwards would misread it.
void setFourthWord(Sprite* s, u32 word) { std::memcpy(&s->position.w, &word, 4); }

// The start every fog system shares: a continuous generic system of `count`
// particles with the given spread, drift and fall, no fade over life.
GenericSystem* newFogGeneric(ParticleManager* pm, unsigned int count, Vector3d* posVar, Vector3d* velVar,
                             Vector3d* gravity, float life, float wakeVariance) {
    // Sets only what the fog variants have in common. The caller still has to set the life
    // variance, maximum alpha and sprite ids, and then call InitSystem.
    if (!pm) return nullptr;
    ParticleSystem* made = pm->CreateSystem(PART_SYS_GENERIC, static_cast<unsigned short>(count), 0);
    if (!made) return nullptr;
    GenericSystem* s = static_cast<GenericSystem*>(made);
    s->SetPositionVariance(*posVar);
    s->SetVelocityVariance(*velVar);
    s->SetParticleGravity(*gravity);
    s->SetParticleGravityVariance(0.0f, 0.0f, 0.0f);
    // With no base velocity, movement comes only from the velocity variance and gravity passed in.
    s->SetParticleVelocity(0.0f, 0.0f, 0.0f);
    s->particleLife = life;
    s->particleWakeVariance = wakeVariance;
    s->wakeTime = 0.0f;
    s->fadeReverse = 1;
    s->fadeOverLife = 0;
    s->systemFlags |= PSF_CONTINUOUS;
    return s;
}

// One cloud: a generic system of `count` particles of definition `id`.
GenericSystem* makeCloud(SfxManager& m, Point4d* at, Vector3d* posVar, Vector3d* velVar, Vector3d* gravity, float life,
                         float wakeVariance, unsigned int id, u8 r, u8 g, u8 b, u8 a, unsigned int count,
                         bool showAtOnce) {
    ParticleManager* pm = m.particleManager;
    GenericSystem* s = newFogGeneric(pm, count, posVar, velVar, gravity, life, wakeVariance);
    if (!s) return nullptr;
    s->particleLifeVariance = 0.2f;
    s->wakeTimeVariance = 0.0f;
    s->maxAlpha = 32.0f;
    // The pool may have given fewer particles than asked: the count is cut to them.
    if (count < s->numParticles) s->numParticles = static_cast<u16>(count);
    for (u32 i = 0; i < s->numParticles; i++)
        if (s->particles[i]) s->particles[i]->spriteId = id;
    s->spriteEd = m.spriteEd;
    // Without a sprite editor the system is returned before InitSystem. The result is then
    // non-null, but no colour, blend mode or visibility has been set on its sprites.
    if (!m.spriteEd) return s;
    pm->InitSystem(s, at);
    const tRGBAVector colour{r, g, b, a};
    s->SetParticleRGBA(&colour);
    const SprColour c{r, g, b, a};
    for (u32 i = 0; i < s->numParticles; i++) {
        GenericParticle* q = s->particles[i];
        if (!q || !q->sprite) continue;
        setSecondColour(q->sprite, c);
        q->sprite->pass = a == 128 ? 0 : 1;
        sprSetAlphaRegister(q->sprite, kBlendAdd);
        // Unhides the sprites and puts the bit pattern 0xFFFE0000 in their fourth word. That word
        // is a starting value: updatefogLevBB replaces it on each update of banks made this way.
        if (showAtOnce) {
            q->sprite->flags &= static_cast<u8>(~SPRITE_FLAG_HIDDEN);
            setFourthWord(q->sprite, static_cast<u32>(-131072));
        }
    }
    return s;
}

// The XZ turn of a cloud grid about a pivot: the first four particles of
// each cell (fewer when the pool made the cloud smaller).
void turnCell(ParticleSystem* sys, float s, float c, float px, float pz) {
    if (!sys || sys->type != PART_SYS_GENERIC) return;
    const u32 n = static_cast<GenericSystem*>(sys)->numParticles < 4 ? static_cast<GenericSystem*>(sys)->numParticles : 4;
    for (u32 i = 0; i < n; i++) {
        GenericParticle* q = cloudParticle(sys, i);
        if (!q || !q->sprite) continue;
        Point4d& p = q->sprite->position;
        // Both offsets are taken before either coordinate is written, so the z result does not use
        // the new x. With s = 1 and c = 0, a sprite one unit along +x from the pivot moves to one
        // unit along +z.
        const float x = p.x - px, z = p.z - pz;
        p.x = x * c - z * s + px;
        p.z = x * s + z * c + pz;
        // Resets w to 1.0, which also replaces any raw word that setFourthWord had left there.
        p.w = 1.0f;
    }
}

}  // namespace

// ---- the tables -------------------------------------------------------------------------------

void NewFogInit(float level) {
    // Fills a fade curve: 64 entries rising from zero, 128 held at the level, 64 falling. For a
    // level of 32 the step is 0.5, so entry 10 is 5, entry 192 is 32 and entry 255 is 0. The level
    // has to fit in a byte, since only the low eight bits are stored.
    const float step = level / 64.0f;
    float v = 0.0f;
    for (int i = 0; i < 64; i++, v += step) FogFadeTbl[i] = static_cast<u8>(static_cast<s32>(v));
    for (int i = 64; i < 192; i++) FogFadeTbl[i] = static_cast<u8>(static_cast<s32>(level));
    v = level;
    for (int i = 192; i < 256; i++, v -= step) FogFadeTbl[i] = static_cast<u8>(static_cast<s32>(v));
}

// Gives each cell a number that grows with its distance from row 2 and column 2. The whole of that
// row and column gets 0, while cell (0, 0) gets the square root of 2 * 2, which is 2. The values
// pick the turning rate in twistfogclouds.
void calcTwistCloudTbl() {
    for (int r = 0; r < MaxFogCloudHeight; r++)
        for (int c = 0; c < MaxFogCloudWidth; c++)
            TwistCloudTbl[r * MaxFogCloudWidth + c] =
                static_cast<u8>(std::floor(std::sqrt(static_cast<float>(std::abs(c - 2) * std::abs(r - 2)))));
}

float GetRandomX(float v) {
    // Works in steps of 1/32768 and returns a value between zero and v, both included. For v =
    // -0.5, k is -16384 and the remainder runs from 0 to 16384, giving -0.5 to 0. The added one
    // keeps the divisor from being zero when v is 0.
    const s32 k = static_cast<s32>(v * 32768.0f);
    const u32 d = mm_rand.rand();
    if (k >= 0) return static_cast<float>(d % static_cast<u32>(k + 1)) / 32768.0f;
    return static_cast<float>(k + static_cast<s32>(d % static_cast<u32>(-k + 1))) / 32768.0f;
}

void SfxManager::initFogSystems() {
    // Builds a falling curve in two straight parts and then bends it with a sine. The first 256
    // entries drop gently from 32768 to about 24550.
    float v = 32768.0f;
    for (int i = 0; i < 256; i++) {
        ZeeBeeTab[i] = static_cast<u32>(v);
        v -= 32.125492f;
    }
    // Continues from where the first loop left v, about 24544, and spreads the rest of the drop to
    // zero over the last 64 entries.
    const float step = v / 64.0f;
    for (int i = 256; i < 320; i++) {
        ZeeBeeTab[i] = static_cast<u32>(v);
        v -= step;
    }
    // Scales each entry by the sine of an angle falling from about a quarter turn to zero;
    // 0.003125 is 1/320. Entry 0 stays near 32768, entry 160 drops to about 19500 and the last
    // ends close to zero.
    for (int i = 0; i < 320; i++)
        ZeeBeeTab[i] = static_cast<u32>(static_cast<float>(ZeeBeeTab[i]) *
                                        tableSin((1.0f - static_cast<float>(i) * 0.003125f) * 1.5714285f));
    fogSystemCount = 0;
}

// ---- making clouds ------------------------------------------------------------------------------

GenericSystem* SfxManager::createfogLevB(Point4d* at, Vector3d* posVar, Vector3d* velVar, Vector3d* gravity,
                                         float life, float wakeVariance, unsigned int id, u8 r, u8 g, u8 b, u8 a,
                                         unsigned int count) {
    // The only variant that shows its sprites at once and writes their fourth word. The two below
    // leave the hidden flag and that word as InitSystem set them.
    return makeCloud(*this, at, posVar, velVar, gravity, life, wakeVariance, id, r, g, b, a, count, true);
}

GenericSystem* SfxManager::createfogLevBB(Point4d* at, Vector3d* posVar, Vector3d* velVar, Vector3d* gravity,
                                          float life, float wakeVariance, unsigned int id, u8 r, u8 g, u8 b, u8 a,
                                          unsigned int count) {
    return makeCloud(*this, at, posVar, velVar, gravity, life, wakeVariance, id, r, g, b, a, count, false);
}

GenericSystem* SfxManager::createFogCloud(Point4d* at, Vector3d* posVar, Vector3d* velVar, Vector3d* gravity,
                                          float life, float wakeVariance, unsigned int id, u8 r, u8 g, u8 b, u8 a,
                                          unsigned int count) {
    return makeCloud(*this, at, posVar, velVar, gravity, life, wakeVariance, id, r, g, b, a, count, false);
}

void SfxManager::createfogLevA(float size, Point4d* centre, unsigned int id, u8 r, u8 g, u8 b, u8 a,
                               unsigned int particles, sfxFogCloud* cells) {
    fogCloudWord = 1;
    const float dx = size / static_cast<float>(MaxFogCloudWidth), dz = size / static_cast<float>(MaxFogCloudHeight);
    // The grid is centred by starting half its size back, and its cells sit at their low corners.
    // With four columns and a size of 40 they stand at -20, -10, 0 and 10 from the centre, not at
    // +20.
    const Point4d corner(centre->x - size * 0.5f, centre->y, centre->z - size * 0.5f, 1.0f);
    // Particles spread five units in x and z but not in height, which keeps the bank flat.
    Vector3d posVar(5.0f, 0.0f, 5.0f), zero(0.0f, 0.0f, 0.0f), zero2(0.0f, 0.0f, 0.0f);
    for (int row = 0; row < MaxFogCloudHeight; row++)
        for (int col = 0; col < MaxFogCloudWidth; col++) {
            Point4d at(corner.x + static_cast<float>(col) * dx, corner.y, corner.z + static_cast<float>(row) * dz, 1.0f);
            // This choice has to agree with the branch taken in updateFogSytems. Changing
            // fogCloudKind while banks exist would send them through the update meant for the
            // other kind.
            GenericSystem* s =
                fogCloudKind ? createfogLevBB(&at, &posVar, &zero, &zero2, 172800.0f, 0.05f, id, r, g, b, a, particles)
                             : createfogLevB(&at, &posVar, &zero, &zero2, 172800.0f, 0.05f, id, r, g, b, a, particles);
            cells[row * MaxFogCloudWidth + col].system = s;
        }
}

void SfxManager::createfogclouds(float size, Point4d* corner, unsigned int texture, u8 r, u8 g, u8 b, u8 alpha,
                                 unsigned int count, sfxFogCloud* grid) {
    fogCloudWord = 1;
    const float dx = size / static_cast<float>(MaxFogCloudWidth), dz = size / static_cast<float>(MaxFogCloudHeight);
    Vector3d posVar(5.0f, 0.0f, 5.0f), zero(0.0f, 0.0f, 0.0f), zero2(0.0f, 0.0f, 0.0f);
    // Unlike createfogLevA, this takes the grid's low corner rather than its centre. The x
    // position restarts for each row while z carries on.
    Point4d at = *corner;
    for (int row = 0; row < MaxFogCloudHeight; row++) {
        at.x = corner->x;
        for (int col = 0; col < MaxFogCloudWidth; col++) {
            grid[row * MaxFogCloudWidth + col].system =
                createFogCloud(&at, &posVar, &zero, &zero2, 150.0f, 0.05f, texture, r, g, b, alpha, count);
            at.x += dx;
        }
        at.z += dz;
    }
}

bool SfxManager::createFogSytem(float size, Point4d* centre, u8 r, u8 g, u8 b, u8 alpha, float fadeIn) {
    // When every slot is taken, the first bank's systems are killed before the others shift down,
    // because the shift overwrites the only pointers to them held here.
    if (fogSystemCount >= kFogSystems) {
        // The oldest bank gives way.
        for (sfxFogCloud& c : fogSystems[0].clouds) {
            if (c.system && particleManager) particleManager->KillSystem(c.system);
            c.system = nullptr;
        }
        for (u32 i = 1; i < kFogSystems; i++) fogSystems[i - 1] = fogSystems[i];
        fogSystemCount = kFogSystems - 1;
    }
    sfxFogSystems& f = fogSystems[fogSystemCount];
    // After a shift this slot still holds copies of the pointers now owned by the slot before it.
    // Clearing them first keeps two banks from referring to the same systems.
    std::memset(f.clouds, 0, sizeof f.clouds);
    // Created with alpha 0, so the bank starts invisible and updateFogSytems brings it in. Four
    // particles per cell is also the most that turnCell moves.
    createfogLevA(size, centre, 59, r, g, b, 0, 4, f.clouds);
    f.centre[0] = centre->x;
    f.centre[1] = centre->y;
    f.centre[2] = centre->z;
    f.targetAlpha = static_cast<float>(alpha);
    f.fadeIn = fadeIn;
    f.startTime = now();
    fogSystemCount++;
    return true;
}

void SfxManager::destroyFogSystems() {
    if (!fogSystemCount) return;
    for (u32 i = 0; i < fogSystemCount && i < kFogSystems; i++)
        for (sfxFogCloud& c : fogSystems[i].clouds)
            if (c.system) {
                if (particleManager) particleManager->KillSystem(c.system);
                // Clearing the pointer prevents a second kill. The bank count is left as it was;
                // the update functions skip cells whose system is null.
                c.system = nullptr;
            }
}

// ---- the frame ----------------------------------------------------------------------------------

void SfxManager::updatefogLevBBB(Point4d* P, sfxFogSystems* f, u8 alpha) {
    for (int i = 0; i < MaxFogCloudWidth * MaxFogCloudHeight; i++) {
        ParticleSystem* s = f->clouds[i].system;
        if (!s || s->type != PART_SYS_GENERIC) continue;
        GenericSystem* g = static_cast<GenericSystem*>(s);
        for (u32 k = 0; k < g->numParticles; k++) {
            GenericParticle* q = g->particles[k];
            if (!q || !q->sprite) continue;
            Sprite* sp = q->sprite;
            // Height is ignored here: a sprite's dimming depends only on its horizontal distance
            // from the player.
            const float dx = sp->position.x - P->x, dz = sp->position.z - P->z;
            // Squared distance, less 16, clamped to 0..64. Sprites within 4 units of the player
            // are fully transparent and those beyond about 8.9 units get the full alpha. At 6
            // units, 36 - 16 = 20 gives a factor of 0.3125, so an alpha of 64 becomes 20.
            float d = dx * dx + dz * dz - 16.0f;
            d = d < 0.0f ? 0.0f : d > 64.0f ? 64.0f : d;
            const u8 a = static_cast<u8>(static_cast<s32>(d * 0.015625f * static_cast<float>(alpha)) & 0xFF);
            // Sprites flagged to keep their alpha are left out of the fade altogether.
            if (!(sp->flags & SPRITE_FLAG_KEEP_ALPHA)) setSecondAlpha(sp, a);
        }
    }
}

void SfxManager::updatefogLevBB(Point4d* P, sfxFogSystems* f, u8 alpha) {
    const float dx = f->centre[0] - P->x, dz = f->centre[2] - P->z;
    float e = std::sqrt(dx * dx + dz * dz);
    // Distance from the bank's centre is capped at 17 units and scaled onto the 320 table entries:
    // 8.5 units reads entry 159, and 17 or more reads the last. One word serves the whole bank,
    // whereas the alpha set afterwards varies by sprite.
    e = (e < 0.0f ? 0.0f : e > 17.0f ? 17.0f : e) / 17.0f;
    const u32 k = static_cast<u32>(static_cast<s32>(e * 319.0f)) & 0xFFFF;
    const u32 word = ZeeBeeTab[k < 320 ? k : 319];
    for (int i = 0; i < MaxFogCloudWidth * MaxFogCloudHeight; i++) {
        ParticleSystem* s = f->clouds[i].system;
        if (!s || s->type != PART_SYS_GENERIC) continue;
        GenericSystem* g = static_cast<GenericSystem*>(s);
        for (u32 n = 0; n < g->numParticles; n++)
            if (g->particles[n] && g->particles[n]->sprite) setFourthWord(g->particles[n]->sprite, word);
    }
    updatefogLevBBB(P, f, alpha);
}

void SfxManager::updateFogSytems(Point4d* P) {
    const float t0 = now();
    for (u32 i = 0; i < fogSystemCount && i < kFogSystems; i++) {
        sfxFogSystems& f = fogSystems[i];
        const float t = t0 - f.startTime;
        const float dx = P->x - f.centre[0], dy = P->y - f.centre[1], dz = P->z - f.centre[2];
        // Bank distance includes height, unlike the sprite falloff in updatefogLevBBB.
        const float d2 = dx * dx + dy * dy + dz * dz;
        if (!fogCloudKind) {
            // Until the fade-in ends, alpha follows time alone; after that, distance alone. With a
            // target of 64, halfway through the fade gives 32. Later, at 35 units, 1 - 1225/4900 =
            // 0.75 gives 48, and from 70 units on the result is 0.
            const s32 a = t > f.fadeIn ? static_cast<s32>(f.targetAlpha * (1.0f - (d2 < 4900.0f ? d2 : 4900.0f) / 4900.0f))
                                       : static_cast<s32>(t / f.fadeIn * f.targetAlpha);
            updatefogLevBB(P, &f, static_cast<u8>(a & 0xFF));
            continue;
        }
        // Beyond 50 units the whole bank is masked and its alpha work skipped. Masking here and
        // unmasking below run on every update, so a bank comes back as soon as the player is in
        // range again.
        if (d2 > 2500.0f) {
            for (int c = 0; c < MaxFogCloudWidth * MaxFogCloudHeight; c++) {
                ParticleSystem* s = f.clouds[c].system;
                if (!s || s->type != PART_SYS_GENERIC) continue;
                static_cast<GenericSystem*>(s)->MaskParticles();
                s->systemFlags |= PSF_MASKED | PSF_LEVEL;
            }
            continue;
        }
        for (int c = 0; c < MaxFogCloudWidth * MaxFogCloudHeight; c++) {
            ParticleSystem* s = f.clouds[c].system;
            if (!s || s->type != PART_SYS_GENERIC) continue;
            s->systemFlags &= ~(PSF_MASKED | PSF_LEVEL);
            static_cast<GenericSystem*>(s)->UnmaskParticles();
        }
        // Falls to zero at 50 units, the same radius at which the bank is masked, so once the
        // fade-in is over a bank has already dimmed out when it disappears. At 25 units, 1 -
        // 625/2500 leaves 0.75 of the target.
        const s32 a = t > f.fadeIn ? static_cast<s32>(f.targetAlpha * (1.0f - (d2 < 2500.0f ? d2 : 2500.0f) / 2500.0f))
                                   : static_cast<s32>(t / f.fadeIn * f.targetAlpha);
        updatefogLevBBB(P, &f, static_cast<u8>(a & 0xFF));
    }
}

void SfxManager::rotatefogclouds(sfxFogCloud* grid, float s, float c) {
    // The arguments are the sine and cosine of the step, not of a total angle. Positions are
    // turned in place, so each call adds to the previous ones, here about the fixed point x = 4, z
    // = 5.
    for (int i = 0; i < MaxFogCloudWidth * MaxFogCloudHeight; i++) turnCell(grid[i].system, s, c, 4.0f, 5.0f);
}

void SfxManager::twistfogclouds(sfxFogCloud* grid) {
    for (int i = 0; i < MaxFogCloudWidth * MaxFogCloudHeight; i++) {
        // The low two bits choose one of four turning rates. Cells in row 2 or column 2 use rate
        // 0, and cells with other rates drift apart from them as calls add up, which twists the
        // grid.
        const u8 k = TwistCloudTbl[i] & 3;
        turnCell(grid[i].system, twist_sin_rate[k], twist_cos_rate[k], 4.0f, 5.0f);
    }
}

void SfxManager::rotateFogSystem(sfxFogCloud* grid, float s, float c, Vector3d centre) {
    for (int i = 0; i < MaxFogCloudWidth * MaxFogCloudHeight; i++) turnCell(grid[i].system, s, c, centre.x, centre.z);
}

void SfxManager::follownecroclouds(sfxFogSystems* fog, Point4d* at) {
    if (!fog || !at) return;
    const float t = now() - fog->startTime;
    const bool fading = t < fog->fadeIn;
    // The zero used after the fade-in is never applied, because the sprite loop below is skipped
    // by then; the sprites keep the last alpha written to them.
    const u8 alpha = fading ? static_cast<u8>(static_cast<s32>(t / fog->fadeIn * fog->targetAlpha)) : 0;
    for (int row = 0; row < 2; row++)
        for (int column = 0; column < 4; column++) {
            // Uses the first eight cells as two rows of four, whatever the grid's own width.
            ParticleSystem* sys = fog->clouds[row * 4 + column].system;
            if (!sys) continue;
            // Moves the system's position rather than its sprites. The columns run from 5 units
            // below at->x to 10 above it, and the rows lie 5 and 2.5 units below at->z. This goes
            // on after the fade-in has ended.
            sys->position = Point4d(at->x - 5.0f + 5.0f * static_cast<float>(column), at->y,
                                    at->z - 5.0f + 2.5f * static_cast<float>(row), 1.0f);
            if (!fading || sys->type != PART_SYS_GENERIC) continue;
            GenericSystem* g = static_cast<GenericSystem*>(sys);
            for (u32 i = 0; i < g->numParticles; i++) {
                GenericParticle* q = g->particles[i];
                if (q && q->sprite && !(q->sprite->flags & SPRITE_FLAG_KEEP_ALPHA)) setSecondAlpha(q->sprite, alpha);
            }
        }
}

// ---- offered systems ----------------------------------------------------------------------------

GenericSystem* SfxManager::createGiantDust(Point4d* at, Vector3d* posVar, Vector3d* velVar, Vector3d* gravity,
                                           float life, float lifeVariance) {
    ParticleManager* pm = particleManager;
    // A one-off system, not built by newFogGeneric: it is not marked continuous here, and it turns
    // on the fade over life that the fog systems turn off.
    if (!pm) return nullptr;
    ParticleSystem* made = pm->CreateSystem(PART_SYS_GENERIC, 16, 0);
    if (!made) return nullptr;
    GenericSystem* s = static_cast<GenericSystem*>(made);
    s->SetPositionVariance(*posVar);
    s->SetVelocityVariance(*velVar);
    s->SetParticleGravity(*gravity);
    s->SetParticleGravityVariance(0.0f, 0.0f, 0.0f);
    s->SetParticleVelocity(0.0f, 0.0f, 0.0f);
    s->particleLife = life;
    s->particleLifeVariance = lifeVariance;
    // With all wake values at zero, no delay or random stagger is asked for.
    s->particleWakeVariance = 0.0f;
    s->wakeTime = s->wakeTimeVariance = 0.0f;
    s->fadeOverLife = 1;
    s->fadeReverse = 1;
    s->maxAlpha = 32.0f;
    for (u32 i = 0; i < s->numParticles; i++)
        if (s->particles[i]) s->particles[i]->spriteId = 56;
    s->spriteEd = spriteEd;
    if (!spriteEd) return s;
    pm->InitSystem(s, at);
    s->systemFlags |= PSF_CULL;
    const tRGBAVector colour{32, 32, 32, 32};
    s->SetParticleRGBA(&colour);
    for (u32 i = 0; i < s->numParticles; i++)
        if (s->particles[i] && s->particles[i]->sprite) sprSetAlphaRegister(s->particles[i]->sprite, kBlendAdd);
    return s;
}

GenericSystem* SfxManager::createFogSystem(Point4d* at, Vector3d* posVar, Vector3d* velVar, Vector3d* gravity,
                                           float life, float wakeVariance, unsigned int id, u8 r, u8 g, u8 b, u8 a,
                                           unsigned int count) {
    ParticleManager* pm = particleManager;
    GenericSystem* s = newFogGeneric(pm, count, posVar, velVar, gravity, life, wakeVariance);
    if (!s) return nullptr;
    s->particleLifeVariance = 0.0f;
    // A wide spread of wake times staggers the particles, so that they do not all pass through the
    // fade curve together.
    s->wakeTimeVariance = 5.9f;
    s->alphaTableOn = 1;
    // Points at the shared table instead of copying it. NewFogInit must have filled it or its
    // entries are zero, and calling that again changes the curve for existing systems too.
    s->alphaTable = FogFadeTbl;
    s->maxAlpha = static_cast<float>(a);
    s->id = 57005;
    s->systemFlags |= PSF_CONTINUOUS;
    for (u32 i = 0; i < s->numParticles; i++)
        if (s->particles[i]) s->particles[i]->spriteId = id;
    s->spriteEd = spriteEd;
    if (!spriteEd) return s;
    pm->InitSystem(s, at);
    // The colour starts with alpha 0, and the caller's alpha goes into maxAlpha above instead,
    // leaving visibility to the fade table.
    const tRGBAVector colour{r, g, b, 0};
    s->SetParticleRGBA(&colour);
    const SprColour c{r, g, b, 0};
    for (u32 i = 0; i < s->numParticles; i++) {
        GenericParticle* q = s->particles[i];
        if (!q || !q->sprite) continue;
        q->sprite->user = 1;
        setSecondColour(q->sprite, c);
        sprSetAlphaRegister(q->sprite, kBlendAdd);
    }
    return s;
}

// ---- the fog layer ---------------------------------------------------------------------

namespace {

enum : u32 {
    kLayerPrimStrip = 0x4,  // triangle strip
    kLayerPrimIip = 0x8,    // Gouraud
    kLayerPrimTme = 0x10,   // textured (ST, Q)
    kLayerPrimAbe = 0x40,   // alpha blended
    kLayerPrimCtxt = 0x200,  // the second context
    // RGBAQ, then XYZF2 in its packed form (depth from bit 4 of word 2).
    kLayerRegs = 0x41,
    // ST, RGBAQ, XYZF2.
    kLayerTexturedRegs = 0x412,
};

bool layerCornerOnScreen(const Point4d& p) {
    // Limits the corner to what the packet can hold: 16 bits for x and y, and a depth below
    // 16000000, which fits in 24 bits. The comparisons also reject NaN coordinates.
    return p.x > 0.0f && p.x < 65535.0f && p.y > 0.0f && p.y < 65535.0f && p.z > 0.0f && p.z < 16000000.0f;
}

}  // namespace

namespace {

// The layer's four corners on screen, (a.x, a.z), (b.x, a.z), (a.x, b.z),
// (b.x, b.z), at the first corner's height; false when one lies off screen.
bool layerCorners(const Vector3d& a, const Vector3d& b, Point4d screen[4]) {
    const tRenderEnv* env = tRenderEnv::pTheRenderEnv;
    if (!env || !env->camera) return false;
    // The rectangle is flat: all corners use the first point's height and the second point's
    // height is not read. The order, across and then down, is the zigzag a four-vertex strip
    // needs.
    const Point4d corners[4] = {
        {a.x, a.y, a.z, 1.0f}, {b.x, a.y, a.z, 1.0f}, {a.x, a.y, b.z, 1.0f}, {b.x, a.y, b.z, 1.0f}};
    for (int i = 0; i < 4; i++) {
        matrixRotTransPers(&screen[i], &env->camera->worldToScreen, &corners[i], 0);
        // One corner out of range drops the whole layer, because nothing here clips the strip.
        if (!layerCornerOnScreen(screen[i])) return false;
    }
    return true;
}

void layerXyz(u32* w, const Point4d& p) {
    // Screen positions go in as whole numbers of sixteenths of a pixel, the GS's 12.4 fixed-point
    // form.
    w[0] = static_cast<u32>(static_cast<s32>(p.x)) & 0xFFFF;
    w[1] = static_cast<u32>(static_cast<s32>(p.y)) & 0xFFFF;
    // Written unshifted although the register takes depth from bit 4, so the GS receives z / 16.
    w[2] = static_cast<u32>(static_cast<s32>(p.z));
    // Zero leaves the fog coefficient at 0 and the ADC bit clear; with that bit set, the vertex
    // would not trigger drawing.
    w[3] = 0;
}

// Sends `qwc` quadwords from the scratchpad on the GIF channel and waits for them.
void layerSend(void* packet, u32 qwc) {
    PltDmaChan* chan = pltDmaGetChan(PLT_DMA_GIF);
    while (chan->chcr & kDmaChcrStr) pltSpinWait();
    chan->chcr &= ~kDmaChcrTte;
    // The wait after this send is what lets callers build their next packet at the same scratchpad
    // address; without it they could overwrite data still being read.
    pltDmaSendN(chan, packet, qwc);
    while (chan->chcr & kDmaChcrStr) pltSpinWait();
}

// The textured strip of the two textured layers: a GIF tag, then ST (Q 1.0),
// RGBAQ and XYZF2 a corner, the texture's (s0, t0) at the first corner and
// (s1, t1) at the last; 13 quadwords.
u32 layerTexturedStrip(u32* packet, u32 prim, const Point4d screen[4], u8 r, u8 g, u8 bl, u8 alpha, float s0,
                       float t0, float s1, float t1) {
    u64* tag = reinterpret_cast<u64*>(packet);
    // The GIF tag: 4 loops, end of packet at bit 15, PRIM enabled at bit 46 with its value from
    // bit 47, and 3 registers per loop at bit 60. One tag plus 4 * 3 quadwords makes the 13
    // returned.
    tag[0] = 4u | (u64{1} << 15) | (u64{1} << 46) | (u64{prim} << 47) | (u64{3} << 60);
    // Register numbers are read from the lowest nibble up: 2 is ST, 1 is RGBAQ, 4 is XYZF2. ST
    // comes first because its Q is latched and used by the RGBAQ write that follows, and XYZF2
    // comes last because it completes the vertex.
    tag[1] = kLayerTexturedRegs;
    u32* w = packet + 4;
    const float st[4][2] = {{s0, t0}, {s1, t0}, {s0, t1}, {s1, t1}};
    for (int i = 0; i < 4; i++) {
        // The same Q at every corner means the texture is stretched linearly in screen space,
        // without perspective correction.
        const float q = 1.0f;
        std::memcpy(&w[0], &st[i][0], 4);
        std::memcpy(&w[1], &st[i][1], 4);
        std::memcpy(&w[2], &q, 4);
        w[3] = 0;
        w[4] = r;
        w[5] = g;
        w[6] = bl;
        w[7] = alpha;
        layerXyz(w + 8, screen[i]);
        w += 12;
    }
    return 13;
}

}  // namespace

void drawFogLayer(Vector3d a, Vector3d b, u8 r, u8 g, u8 bl, u8 alpha, u8 flags) {
    Point4d screen[4];
    if (!layerCorners(a, b, screen)) return;
    u32 prim = kLayerPrimStrip | kLayerPrimIip;
    // Only bit 0 of the flags is read. Without it the layer is drawn opaque and alpha does not
    // blend.
    if (flags & 1) prim |= kLayerPrimAbe;
    u32* packet = reinterpret_cast<u32*>(pltScratchpad());
    u64* tag = reinterpret_cast<u64*>(packet);
    tag[0] = 4u | (u64{1} << 15) | (u64{1} << 46) | (u64{prim} << 47) | (u64{2} << 60);
    tag[1] = kLayerRegs;
    u32* w = packet + 4;
    for (const Point4d& p : screen) {
        w[0] = r;
        w[1] = g;
        w[2] = bl;
        w[3] = alpha;
        layerXyz(w + 4, p);
        w += 8;
    }
    // One tag plus four corners of two quadwords each.
    layerSend(packet, 9);
}

void drawFogLayer1(Vector3d a, Vector3d b, u8 r, u8 g, u8 bl, u8 alpha, u8 flags, float s0, float t0, float s1,
                   float t1) {
    Point4d screen[4];
    if (!layerCorners(a, b, screen)) return;
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    if (!d) return;
    // The texture environment: the picture on show as a 1024 x 512 32-bit
    // texture, modulated by the colour, sampled nearest.
    u64* env = reinterpret_cast<u64*>(pltScratchpad());
    // A tag for three address-and-data writes. In each quadword the value comes first and the
    // register address second.
    env[0] = 3u | (u64{1} << 15) | (u64{1} << 60);
    env[1] = texgs::kRegsAd;
    // The display page is counted in GS pages, while TEX0 wants 256-byte blocks, 32 to a page:
    // page 70 becomes block 2240. The 10 and 9 are the base-two logarithms of 1024 and 512.
    env[2] = texgs::tex0(static_cast<u32>(d->displayPage) * 32, static_cast<u32>(d->frameBufferWidth), 0, 10, 9, 1,
                         0, 0, 0, 0, 0, 0);
    env[3] = texgs::kTex0_1;
    env[4] = 0;
    env[5] = texgs::kTex1_1;
    env[6] = 0;
    // The texture cache may still hold texels from before this picture was drawn, so it is flushed
    // before the strip samples it. The value written to this register does not matter.
    env[7] = texgs::kTexflush;
    layerSend(env, 4);
    u32 prim = kLayerPrimStrip | kLayerPrimIip | kLayerPrimTme;
    if (flags & 1) prim |= kLayerPrimAbe;
    u32* strip = reinterpret_cast<u32*>(pltScratchpad());
    // The strip is built while the arguments are evaluated, so it is complete before the send
    // starts. It reuses the scratchpad space of the texture packet, which has already been
    // transferred.
    layerSend(strip, layerTexturedStrip(strip, prim, screen, r, g, bl, alpha, s0, t0, s1, t1));
}

void drawFogLayer2(Vector3d a, Vector3d b, u8 r, u8 g, u8 bl, u8 alpha, u8 flags, float s0, float t0, float s1,
                   float t1) {
    Point4d screen[4];
    if (!layerCorners(a, b, screen)) return;
    // The second context draws with whatever texture it was last given.
    u32 prim = kLayerPrimStrip | kLayerPrimIip | kLayerPrimTme | kLayerPrimCtxt;
    if (flags & 1) prim |= kLayerPrimAbe;
    u32* strip = reinterpret_cast<u32*>(pltScratchpad());
    // No texture registers are written here, so the caller must have the second context's texture
    // set up before this strip is sent.
    layerSend(strip, layerTexturedStrip(strip, prim, screen, r, g, bl, alpha, s0, t0, s1, t1));
}

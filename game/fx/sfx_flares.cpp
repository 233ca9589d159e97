// The pulsing halos over pickups, the glints on enemies' weapons, the bow
// icons' ripple pulse after a pick-up and the growing flash of the lock-on
// and aim icons.
#include <cmath>

#include "flow/game.h"
#include "fx/sfx.h"
#include "obj/obj3d.h"
#include "obj/objmanager.h"
#include "particle/particle.h"
#include "sprite/spriteMan.h"

// Draws the additive sprite effects around pickups, glinting weapons and bow icons. Glow and glint
// flares live in per-frame lists: the update call draws what has been queued and then empties the
// list, so a flare that should stay visible has to be queued again for the next update. Bow icon
// pulses instead stay active until their own duration runs out. The angles and counters declared
// here are shared by the flares, which therefore turn and pulse together, and the counters step
// through 64-entry scale tables.
float zAngle = 0.0f, zAngle1 = 0.0f, zAngle2 = 2.0f;
u8 SSscale_inc;
float gl_Angle1 = 0.0f;
u8 gl_ScaleInc;

namespace {

// In the GS ALPHA register this is A=0, B=2, C=0, D=1, or 8 + 64: source colour times source
// alpha, added to the destination. Sprites drawn with it can only brighten the picture.
enum : u64 { kBlendAdd = 0x48 };
enum : u32 { kTexGlint = 10, kTexGlow = 11, kTexGlowSoft = 50, kTexHalo = 21 };

Sprite templateSprite(const Point4d& at, u8 r, u8 g, u8 b, u8 a, float width, float height) {
    Sprite t;
    t.position = at;
    for (SprColour& c : t.colour) c = SprColour{r, g, b, a};
    t.width = width;
    t.height = height;
    return t;
}

void shownAdditive(Sprite* s, bool rotated) {
    if (!s) return;
    if (rotated) s->flags |= SPRITE_FLAG_SCREENALIGNED;
    s->flags &= static_cast<u8>(~SPRITE_FLAG_HIDDEN);
    sprSetAlphaRegister(s, kBlendAdd);
}

// One screen-aligned rotated sprite turned by `angle` about the view axis.
void rotSprite(u32 texture, const Point4d& at, float width, float height, float angle, u8 r, u8 g, u8 b, u8 a) {
    SpriteManager* sm = gSfxManager ? gSfxManager->spriteManager : nullptr;
    if (!sm) return;
    Sprite t = templateSprite(at, r, g, b, a, width, height);
    // The shared angles keep growing, so they are wrapped to about one turn here rather than where
    // they are stepped.
    xyzAngle angles(0.0f, 0.0f, std::fmod(angle, 6.28f));
    shownAdditive(sm->DrawRotSprite(texture, &t, &angles), true);
}

// Packed colours hold red in the lowest byte: 0x50204080 gives red 0x80, green 0x40 and blue 0x20.
// The top byte is read separately, as a style switch for glows and as alpha for glints.
u8 red(u32 c) { return static_cast<u8>(c); }
u8 green(u32 c) { return static_cast<u8>(c >> 8); }
u8 blue(u32 c) { return static_cast<u8>(c >> 16); }
u8 alphaByte(float v) { return static_cast<u8>(mathFloatToInt(v)); }

// Falls back to the world origin when there is no player handle, no object behind it, or the
// object is not 3D, so callers need no null check.
Point4d playerPoint() {
    _Obj* o = gPlayer1Handle ? gPlayer1Handle->obj : nullptr;
    const Point4d* p = o && o->is3D() ? static_cast<Obj3D*>(o)->getPosition() : nullptr;
    return p ? *p : Point4d(0.0f, 0.0f, 0.0f, 1.0f);
}

}  // namespace

// ---- glow flares -----------------------------------------------------------------------------

void SfxManager::InsertGlowFlares(Point4d* position, float width, float height, unsigned int* colours,
                                  float period) {
    if (!position || !colours) return;
    const float t = now();
    // A full list loses its oldest flare: the entries shift down one slot and the count drops by
    // one, so the write below lands in the last slot, never past the array.
    if (glowCount >= kGlowFlares) {
        // Width and height stay with their slots.
        for (u32 i = 1; i < glowCount && i < kGlowFlares; i++) {
            sfxGlowFlare& to = glowFlares[i - 1];
            const sfxGlowFlare& from = glowFlares[i];
            to.position = from.position;
            for (int k = 0; k < 3; k++) to.colours[k] = from.colours[k];
            to.flag = from.flag;
            to.startTime = from.startTime;
            to.period = from.period;
        }
        glowCount = kGlowFlares - 1;
    }
    sfxGlowFlare& g = glowFlares[glowCount];
    g.position = *position;
    for (int k = 0; k < 3; k++) g.colours[k] = colours[k];
    g.width = width;
    g.height = height;
    g.flag = 0;
    g.period = period;
    g.startTime = t;
    glowCount++;
}

void SfxManager::UpdateGlowFlares() {
    const float t = now();
    pNumGlowFlares = glowCount;
    // With nothing queued the angles and the scale counter stand still, so the animation resumes
    // where it stopped.
    if (!glowCount) return;
    if (game.debug.pickupFx) {
        // One phase for all, from the first flare's period.
        const float phase = std::fmod(t, 2.0f * glowFlares[0].period);
        for (u32 i = 0; i < glowCount && i < kGlowFlares; i++) {
            sfxGlowFlare& g = glowFlares[i];
            drawGlowFlare(&g.position, &g.flag, &g.startTime, phase, g.period, g.colours);
        }
    }
    zAngle += 0.05f;
    zAngle1 += 0.09f;
    zAngle2 += 0.09f;
    SSscale_inc++;
    // The list is emptied even when the debug switch kept it from being drawn, so flares do not
    // pile up while the effect is off.
    glowCount = 0;
}

void SfxManager::drawGlowFlare(Point4d* position, unsigned char*, float*, float phase, float period,
                               unsigned int* colours) {
    if (!position || !colours) return;
    // The mask wraps the counter into the 64 entries, and the offsets put the layers out of step:
    // with i at 50, at(20) reads entry 6.
    const u32 i = SSscale_inc & 63;
    auto at = [i](u32 k) { return (i + k) & 63; };
    const Point4d& p = *position;
    // A non-zero top byte in the third colour selects three halos with fixed colours; the caller's
    // own colours are then ignored.
    if (colours[2] >> 24) {
        rotSprite(kTexHalo, p, ScaleTab0[i], ScaleTab2[i], zAngle, 0, 128, 128, 121);
        rotSprite(kTexHalo, p, ScaleTab2[at(20)], ScaleTab1[at(20)], zAngle1 + 1.2f, 128, 0, 128, 121);
        rotSprite(kTexHalo, p, ScaleTab2[at(32)], ScaleTab2[at(32)], zAngle2 + 3.2f, 64, 64, 0, 121);
        return;
    }
    // A triangle wave: with a period of 2, phases 1 and 3 both give 0.5. The clamps matter because
    // the phase is wrapped by the first flare's period; phase 3.5 against a period of 1 would give
    // -1.5.
    float pulse = phase > period ? 1.0f - (phase - period) / period : phase / period;
    if (pulse < 0.0f) pulse = 0.0f;
    if (pulse > 1.0f) pulse = 1.0f;
    const u32 c0 = colours[0], c1 = colours[1], c2 = colours[2];
    float s = ScaleTab0[i] * 0.9f;
    // This layer fades as the others brighten, which blends from the first colour towards the
    // other two. At pulse 0.5 the four alphas are about 45, 16, 24 and 52.
    rotSprite(kTexGlowSoft, p, s, s, zAngle, red(c0), green(c0), blue(c0), alphaByte((1.0f - pulse) * 90.0f));
    s = ScaleTab0[at(16)] * 0.9f;
    rotSprite(kTexGlowSoft, p, s, s, zAngle1 + 1.2f, red(c1), green(c1), blue(c1), alphaByte(pulse * 32.0f));
    s = ScaleTab0[at(32)] * 0.9f;
    rotSprite(kTexGlowSoft, p, s, s, zAngle2 + 3.2f, red(c2), green(c2), blue(c2), alphaByte(pulse * 48.0f));
    s = ScaleTab2[i];
    rotSprite(kTexGlow, p, s, s, zAngle + 3.2f, red(c2), green(c2), blue(c2),
              alphaByte((0.7f * pulse + 0.3f) * 80.0f));
}

// ---- glint flares ----------------------------------------------------------------------------

void SfxManager::UpdateGlintFlares() {
    for (u32 i = 0; i < glintCount && i < kGlintFlares; i++) {
        sfxGlintFlare& g = glintFlares[i];
        drawGlintFlare(&g.position, g.colour, &g.angle, g.index);
        // Stepped after drawing and kept in the slot, since clearing the count below leaves the
        // entry's contents untouched.
        g.index++;
        g.angle += 0.07f;
    }
    gl_Angle1 += 0.5f;
    gl_ScaleInc++;
    glintCount = 0;
}

void SfxManager::drawGlintFlare(Point4d* position, unsigned int colour, float* angle, unsigned char index) {
    if (!position || !angle) return;
    const u8 a = static_cast<u8>(colour >> 24);
    // The first layer pulses and turns by the flare's own index and angle, the second by the
    // shared counter and angle, so only the second is in step across flares.
    float s = ScaleTab3[index & 63];
    rotSprite(kTexGlint, *position, s, s, *angle, 128, 32, 0, a);
    s = ScaleTab1[gl_ScaleInc & 63] * 0.3f;
    rotSprite(kTexGlint, *position, s, s, gl_Angle1 + 1.2f, 250, 235, 215, a);
}

// ---- bow icons -------------------------------------------------------------------------------

void SfxManager::UpdateBowIcons() {
    const float t = now();
    // Read afresh on each update, so the ripples follow the player instead of staying where the
    // pick-up happened.
    Point4d P = playerPoint();
    if (!game.debug.pickupFx) return;
    for (sfxBowIcon& b : bowIcons) {
        if (!b.active) continue;
        // An entry whose time is up is only marked inactive, which frees no memory. Halfway
        // through, k is 0.5, so table entry 16 is used and the ripple strength is 0.25.
        if (t < b.startTime + b.duration) {
            const float k = (t - b.startTime) / b.duration;
            // The table has 32 entries; the index is kept inside it.
            u32 index = static_cast<u32>(mathFloatToInt(32.0f * k)) & 255;
            if (index > 31) index = 31;
            const float size = BIscale_tab[index] * 1.5f;
            InsertRippleSprites(&P, size, size, (1.0f - k) * 0.5f);
        } else {
            b.active = 0;
        }
    }
}

void SfxManager::DrawBowIconEffect(Point4d* position, float elapsed, float duration) {
    // The table has 32 entries; an elapsed time at or past the duration draws the largest.
    u32 k = static_cast<u32>(mathFloatToInt(elapsed / duration * 32.0f)) & 255;
    if (k > 31) k = 31;
    const float size = BIscale_tab[k] * 25.0f;
    BowIconEffect(position, size, size);
}

void SfxManager::BowIconEffect(Point4d* position, float width, float height) {
    if (!position || !spriteManager) return;
    Sprite t = templateSprite(*position, 128, 80, 0, 117, width, height);
    shownAdditive(spriteManager->DrawSprite(kTexHalo, &t, 0), false);
}

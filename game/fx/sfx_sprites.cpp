// Effect sprites of one frame, the fade-out sprites, blur trails, the
// bounded per-frame effect lists that the families draw, the charge timer
// and the block sparks.
#include <cstring>

#include "fx/sfx.h"
#include "obj/inventory.h"
#include "particle/particle.h"
#include "sprite/spriteMan.h"

namespace {

// In the GS alpha register 0x48 selects source times source alpha plus destination, so a sprite
// drawn with it can brighten what lies behind it but not darken it.
enum : u64 { kBlendAdd = 0x48 };

// A one-frame textured unrotated sprite at `at` in one colour; null when the
// sprite manager cannot make it.
Sprite_TexNoRot* effectSprite(SpriteManager* sm, eSpriteTextures texture, const Point4d& at, u8 r, u8 g, u8 b, u8 a,
                              float width, float height, u8 mode) {
    if (!sm) return nullptr;
    Sprite t;
    t.position = Point4d(at.x, at.y, at.z, 1.0f);
    for (SprColour& c : t.colour) c = SprColour{r, g, b, a};
    t.width = width;
    t.height = height;
    return sm->DrawSprite(texture, &t, mode);
}

void putWord(Sprite* s, u32 word) { std::memcpy(&s->position.w, &word, sizeof word); }

// The counted lists drop their oldest record when full.
template <class T>
T& insertSlot(T* records, u32& count, u32 capacity) {
    // Hands out records[count] without counting it: the caller fills the record and then raises
    // the count itself. With a capacity of 4 and a count of 4, records 1 to 3 move down to 0 to 2,
    // the count becomes 3 and records[3] is returned; the caller's increment brings it back to 4.
    if (count >= capacity) {
        for (u32 i = 1; i < capacity; i++) records[i - 1] = records[i];
        count = capacity - 1;
    }
    return records[count];
}

}  // namespace

// ---- one-frame sprites --------------------------------------------------------------------------

void SfxManager::DrawSprite(Point4d* pos, unsigned int texture, unsigned char r, unsigned char g, unsigned char b,
                            unsigned char a, float width, float height, unsigned char blend) {
    if (!pos) return;
    // Blend 2 gives 2 * 4 | 64 = 72, the same 0x48 as kBlendAdd, and 1 gives 0x44, which mixes
    // source and destination by the source alpha.
    Sprite_TexNoRot* s = effectSprite(spriteManager, texture, *pos, r, g, b, a, width, height, 0);
    // Blend 0 adds the source over itself, 1 blends, 2 adds.
    if (s && s->gif) sprSetAlphaRegister(s, static_cast<u64>(blend) * 4 | 64);
}

void SfxManager::drawNPerspSprite(eSpriteTextures texture, Point4d* pos, float width, float height, Rgba colour,
                                  int tag) {
    if (pauseApplied || !pos) return;
    Sprite_TexNoRot* s = effectSprite(spriteManager, texture, *pos, colour.r, colour.g, colour.b, colour.a, width,
                                      height, SPRITE_FLAG_NONPERSP);
    // A tag of 0 counts as no tag and leaves w at 1.0.
    if (tag && s) putWord(s, static_cast<u32>(tag));
}

// ---- fade-out sprites ---------------------------------------------------------------------------

void SfxManager::DrawFadeOutSprite(const SpriteInfo* info) {
    if (!info) return;
    // Nothing is drawn here: a copy waits in the first idle slot for DrawSpriteFadeOut. When all
    // slots are active the request is dropped and the running fades go on undisturbed. The copy
    // keeps the caller's startTime, so that must be set beforehand on the now() clock.
    for (SpriteInfo& f : fadeOutSprites)
        if (!f.active) {
            f = *info;
            f.active = 1;
            return;
        }
}

namespace {

void drawFadeOut(SpriteManager* sm, const SpriteInfo& f, u8 alpha) {
    Sprite_TexNoRot* s = effectSprite(sm, f.texture, f.position, f.r, f.g, f.b, alpha, f.width, f.height, 0);
    if (!s) return;
    sprSetAlphaRegister(s, kBlendAdd);
    putWord(s, f.userWord);
}

}  // namespace

void SfxManager::DrawSpriteFadeOut() {
    const float t = now();
    for (SpriteInfo& f : fadeOutSprites) {
        if (!f.active) continue;
        const float elapsed = t - f.startTime;
        // Written as a negated less-than so that an elapsed time that is not a number also ends
        // the fade and frees the slot.
        if (!(elapsed < f.duration)) {
            f.active = 0;
            continue;
        }
        // The fade is linear: an alpha of 128 with a rate of 0.5 is down to 64 after 1.0. A rate
        // of 1 / duration reaches 0 just as the slot expires.
        const s32 alpha = mathFloatToInt(static_cast<float>(f.alpha) * (1.0f - elapsed * f.rate));
        // Kept in the slot because pauseSpriteFadeOut draws with it while the clock is not
        // consulted.
        f.currentAlpha = static_cast<u8>(alpha);
        drawFadeOut(spriteManager, f, f.currentAlpha);
    }
}

// Draws the active sprites at the alpha of the last normal update and neither ages nor frees them,
// so a fade stands still on the screen.
void SfxManager::pauseSpriteFadeOut() {
    for (SpriteInfo& f : fadeOutSprites)
        if (f.active) drawFadeOut(spriteManager, f, f.currentAlpha);
}

void SfxManager::pauseEndSpriteFadeOut() {
    const float t = now();
    const float pauseStart = particleManager ? particleManager->pauseTime : 0.0f;
    // Moves the start so that the elapsed time is what it was when the pause began. Started at 10,
    // paused at 12 and resumed at 20, a sprite gets the start 20 - (12 - 10) = 18 and has still
    // aged 2.
    for (SpriteInfo& f : fadeOutSprites)
        if (f.active) f.startTime = t - (pauseStart - f.startTime);
}

// ---- blur trails --------------------------------------------------------------------------------

void sfxBlurSprites::InsertBlurSprite(Point4d* position, unsigned char r, unsigned char g, unsigned char b,
                                      unsigned char alpha) {
    if (!position) return;
    // A position exactly equal to the newest one is ignored, even with another colour or alpha, so
    // an object at rest does not pile up sprites on one spot.
    if (count) {
        const Point4d& last = entries[count - 1].position;
        if (last.x == position->x && last.y == position->y && last.z == position->z && last.w == position->w) return;
    }
    if (count >= kEntries) {
        for (int i = 1; i < kEntries; i++) entries[i - 1] = entries[i];
        count = kEntries - 1;
    }
    entries[count] = Entry{r, g, b, alpha, *position};
    count++;
}

void sfxBlurSprites::DrawBlurSprites(Point4d* position, float width, float height, eSpriteTextures texture,
                                     unsigned char r, unsigned char g, unsigned char b) {
    // New entries start at 120, a multiple of the step of 8 below: after 15 draws the alpha lands
    // exactly on 0, which the test in the loop takes as faded out. Such entries stay in the list
    // until newer ones push them out.
    InsertBlurSprite(position, r, g, b, 120);
    SpriteManager* sm = gSfxManager ? gSfxManager->spriteManager : nullptr;
    // The newest entry sits where the caller draws its own sprite.
    for (int i = 0; i + 1 < count; i++) {
        Entry& e = entries[i];
        if (!e.alpha) continue;
        if (Sprite_TexNoRot* s = effectSprite(sm, texture, e.position, e.r, e.g, e.b, e.alpha, width, height, 0))
            sprSetAlphaRegister(s, kBlendAdd);
        // The alpha falls even when no sprite could be made, so the trail fades at the same pace
        // either way.
        e.alpha = static_cast<u8>(e.alpha - 8);
    }
    calls++;
}

// ---- the per-frame lists ------------------------------------------------------------------------

void SfxManager::InsertGlintFlares(Point4d* pos, unsigned int colour) {
    if (!pos) return;
    if (glintCount >= kGlintFlares) {
        // The angle and the size index stay with their slot.
        for (u32 i = 1; i < kGlintFlares; i++) {
            glintFlares[i - 1].position = glintFlares[i].position;
            glintFlares[i - 1].colour = glintFlares[i].colour;
        }
        glintCount = kGlintFlares - 1;
    }
    glintFlares[glintCount].position = *pos;
    glintFlares[glintCount].colour = colour;
    glintCount++;
}

void SfxManager::InsertDistortSprites(Point4d* pos, float width, float height) {
    if (!pos) return;
    sfxDistortSprite& d = insertSlot(distortSprites, distortCount, kDistortSprites);
    d.position = *pos;
    d.width = width;
    d.height = height;
    distortCount++;
}

void SfxManager::InsertMBabySprite(Point4d* pos, float a, float b, float c) {
    if (!pos) return;
    sfxMBabySprite& m = insertSlot(mbabySprites, mbabyCount, kMBabySprites);
    m = sfxMBabySprite{*pos, a, b, c};
    mbabyCount++;
}

void SfxManager::UpdateMBabySprites() {
    for (u32 i = 0; i < mbabyCount && i < kMBabySprites; i++) {
        sfxMBabySprite& m = mbabySprites[i];
        UpdateTwirlSprite(&m.position, m.a, m.b, m.c, static_cast<u8>(i));
    }
    // The list is emptied after each update, so a sprite that should stay visible must be inserted
    // again before the next one.
    mbabyCount = 0;
}

void SfxManager::InsertBowIcons(Point4d* pos, float scale) {
    if (!pos) return;
    for (sfxBowIcon& b : bowIcons)
        if (!b.active) {
            b.startTime = now();
            // The scale argument is stored as the icon's duration. With no idle slot the icon is
            // dropped.
            b.duration = scale;
            b.position = *pos;
            b.active = 1;
            return;
        }
}

// ---- charges and blocks -------------------------------------------------------------------------

void SfxManager::eChargeInit(sfxCharge* charge) {
    if (!charge) return;
    const float t = now();
    // The first two times start now and the last two lie 0.5 later.
    charge->time[0] = charge->time[1] = t;
    charge->time[2] = charge->time[3] = t + 0.5f;
}

bool SfxManager::createAttackBlockSpark(Point4d* pos, unsigned int count, Vector3d* dir, eWeapon attacker,
                                        eWeapon blocker) {
    u8 kind = 0;
    // A taiaha gives kind 1 against any blocker. A sword or an axe gives 1 unless the blocker
    // holds a sword, so sword on axe is 1 and sword on sword is 0; other attackers give 0.
    if (attacker == kWeaponTaiaha) kind = 1;
    else if (attacker == kWeaponSword || attacker == kWeaponAxe) kind = blocker != kWeaponSword ? 1 : 0;
    createSpark(pos, count, dir, kind, 0);
    return true;
}

// Defence rolls of a struck enemy, the frame windows blocking asks about,
// the defend and get-hit vocals, and the translation every actor sound goes
// through (headless silence, rate-limited animal calls, stature voices and
// the surface a footstep lands on).
#include <cstdlib>
#include <cstring>

#include "npc/npcai.h"
#include "npc/npc.h"
#include "collis/mscai.h"
#include "combat/anmcmd.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "obj/actor.h"
#include "obj/obj3d.h"
#include "obj/objmanager.h"
#include "sound/sound.h"

// Each clock holds the game time up to and including which its call stays silent. At 0 the call is
// free as soon as the game time is above 0.
float mscai_allowBoarSniffTime = 0.0f, mscai_allowBaboonNormalTime = 0.0f, mscai_allowPelicanIdleTime = 0.0f;

namespace {

constexpr u8 kNoFrame = 255;
constexpr u32 kDefenceWordOffset = 28;

// The current hit case's window, first and last active frame (255 none).
struct HitWindow {
    // 255 also stands for a missing frame inside a case that exists, so found is kept apart from
    // the two frame numbers.
    u8 first = kNoFrame, last = kNoFrame;
    bool found = false;
};

// ---- what the actor and enemy records will answer --------------------------

Actor* asActor(Obj3D* a) { return a && a->isActor() ? static_cast<Actor*>(a) : nullptr; }
u32 actorAnim(Obj3D* a) {
    Actor* x = asActor(a);
    return x ? x->anim : 0;
}
u32 actorFrame(Obj3D* a) {
    Actor* x = asActor(a);
    return x ? x->currFrame : 0;
}
// Anything below the shape class has no such field to read and counts as whole, so it is never
// taken for headless.
u32 actorCutOff(Obj3D* a) {
    return a && a->objClass >= kObjShape ? static_cast<Shape*>(a)->cutOffParts : 0u;
}
bool actorIsAttacking(Obj3D* a) {
    Actor* x = asActor(a);
    return x && x->isAttacking();
}
// The hit case of the active command header at the actor's current frame.
HitWindow actorHitCase(Obj3D* a) {
    Actor* x = asActor(a);
    if (!x || !x->activeHeader) return {};
    const HeaderCase* c = x->activeHeader->findHitCase(x->currFrame);
    if (!c) return {};
    return {c->minFrame, c->maxFrame, true};
}
// Answers 0 for anything but an enemy. No row of the voice table has stature 0, so such an object
// finds no voice there.
u8 npcStature(Obj3D* a) { return a && a->objClass == kObjNpc ? static_cast<Npc*>(a)->getStature() : 0; }
// The defence word of the character record (its bytes 28 to 31: counter-defend
// base in bits 20-23, throw-defend base in 24-27, counter-defend cap in 28-31)
// and the word after it (throw-defend cap in bits 0-3); false without a
// record, which leaves base 0 and cap 100.
bool npcDefenceWords(const Actor* a, u32* defence, u32* next) {
    *defence = *next = 0;
    const CharacterData* d = a ? a->characterData : nullptr;
    if (!d) return false;
    const u8* info = reinterpret_cast<const u8*>(&d->info);
    // Copied byte by byte, which needs no alignment of the record and breaks no aliasing rule,
    // unlike reading it through a u32 pointer.
    std::memcpy(defence, info + kDefenceWordOffset, 4);
    std::memcpy(next, info + kDefenceWordOffset + 4, 4);
    return true;
}

bool isNpc(Obj3D* a) { return a && a->objClass == kObjNpc; }
bool isPlayer(Obj3D* a) { return a && a->objClass == kObjPlayer; }
bool isUndeadKind(u32 kind) { return (kind >= 47 && kind <= 50) || kind == 70; }

Obj3D* obj3dOf(ObjHandle* h) {
    return h && h->obj && h->obj->is3D() ? static_cast<Obj3D*>(h->obj) : nullptr;
}

// The remainder runs from 0 to 99, so a chance of 0 or less never succeeds and one of 100 or more
// always does.
bool rollPercent(int chance) { return static_cast<int>(game.random.rand() % 100u) < chance; }

}  // namespace

// ---- defence rolls ---------------------------------------------------------

int mscai_defendChance(u32 baseTens, u32 capTens, u32 bonus) {
    // Base 3, cap 5 and bonus 15 give 45 percent; with bonus 30 the sum is 60 and the cap holds it
    // at 50. The four-bit fields reach 15, so a cap above 10 limits nothing below certainty.
    const int cap = capTens == 0 ? 100 : static_cast<int>(capTens) * 10;
    const int chance = static_cast<int>(baseTens) * 10 + static_cast<int>(bonus);
    return chance < cap ? chance : cap;
}

namespace {
// The director's counter- or throw-defend bonus in percent.
u32 groupBonus(bool counter) {
    // Until the global pointer is set, the master embedded in the game object supplies the
    // bonuses.
    const NpcMaster* m = gNpcMaster ? gNpcMaster : &game.npcMaster;
    return counter ? m->fCounterDefendBonus : m->fThrowDefendBonus;
}
}  // namespace

bool mscai_actorCheckCounterDefend(Actor* a) {
    if (!isNpc(a) || a->life.hitPoints <= 0.0f) return false;
    // An earlier success must not outlive a new roll, so the flag is cleared before the dice are
    // thrown. A dead enemy has already left by then and keeps its flag as it was.
    a->flags3 &= ~kFlags3CounterDefend;
    u32 defence, next;
    // The result can be ignored: without a record both words are 0, so the chance is the group
    // bonus alone, up to 100.
    npcDefenceWords(a, &defence, &next);
    const int chance = mscai_defendChance((defence >> 20) & 15u, (defence >> 28) & 15u, groupBonus(true));
    if (rollPercent(chance)) {
        a->flags3 |= kFlags3CounterDefend;
        return true;
    }
    npcai_increaseCounterDefendFreq();
    return false;
}

bool mscai_actorCheckThrowDefend(Actor* a) {
    if (!isNpc(a)) return false;
    // Cleared before the life test, so a dead enemy loses the flag here and then counts as a
    // failed roll.
    a->flags3 &= ~kFlags3ThrowDefend;
    if (a->life.hitPoints <= 0.0f) {
        npcai_increaseThrowDefendFreq();
        return false;
    }
    u32 defence, next;
    npcDefenceWords(a, &defence, &next);
    // The base comes from the first word but the cap from the lowest four bits of the next one,
    // unlike the counter roll, which finds both in one word.
    const int chance = mscai_defendChance((defence >> 24) & 15u, next & 15u, groupBonus(false));
    if (rollPercent(chance)) {
        a->flags3 |= kFlags3ThrowDefend;
        return true;
    }
    npcai_increaseThrowDefendFreq();
    return false;
}

// Spends the success stored by the counter roll. It answers true once, on frame 5 or 6 of the
// player's animation, and clears the flag; outside those frames the flag stays set for a later
// call.
bool mscai_actorCheckCounterDefendReact(Obj3D* a) {
    if (!isNpc(a) || !(a->flags3 & kFlags3CounterDefend)) return false;
    Obj3D* player = obj3dOf(gPlayer1Handle);
    if (!player) return false;
    const u32 f = actorFrame(player);
    if (f != 5 && f != 6) return false;
    a->flags3 &= ~kFlags3CounterDefend;
    return true;
}

// The throw reactions and the frame each may start from.
struct ThrowReact {
    u32 anim, frame;
};
constexpr ThrowReact aThrowReacts[] = {{158, 8}, {147, 14}, {422, 12}, {162, 7}};

// Each reaction is open for two frames: animation 147 answers true at frames 14 and 15 and false
// at 13 or 16. An animation not in the table has no window.
bool mscai_throwReactWindow(u32 anim, u32 frame) {
    for (const ThrowReact& t : aThrowReacts)
        if (t.anim == anim) return frame == t.frame || frame == t.frame + 1;
    return false;
}

// Uses the enemy's own animation and frame, where the counter reaction watches the player's. The
// flag is spent only when the window is open, so asking early costs nothing.
bool mscai_actorCheckThrowDefendReact(Obj3D* a) {
    if (!isNpc(a) || !(a->flags3 & kFlags3ThrowDefend)) return false;
    if (!mscai_throwReactWindow(actorAnim(a), actorFrame(a))) return false;
    a->flags3 &= ~kFlags3ThrowDefend;
    return true;
}

// ---- blocking windows ------------------------------------------------------

unsigned char mscai_actorGetHitMinFrame(Obj3D* a) {
    if (!a || !a->isActor()) return kNoFrame;
    const HitWindow w = actorHitCase(a);
    return w.found ? w.first : kNoFrame;
}

// True means the block may be dropped. Every case without a blow to wait for ends it: no target, a
// target that is not attacking, or no hit case.
bool mscai_checkStopBlock(ObjHandle* self) {
    Obj3D* me = obj3dOf(self);
    if (!me || !me->isActor()) return true;
    Obj3D* t = obj3dOf(me->target);
    if (!t || !t->isActor() || !actorIsAttacking(t)) return true;
    const HitWindow w = actorHitCase(t);
    // A last frame of 255 is a marker, not a time; compared as a number it would hold the block
    // until the attacker passed frame 255.
    if (!w.found || w.last == kNoFrame) return true;
    // The last active frame is still blocked: with a window ending at 20, the block holds at 20
    // and stops at 21.
    return actorFrame(t) > w.last;
}

ObjHandle* mscai_checkAutoBlock(ObjHandle* self) {
    Obj3D* me = obj3dOf(self);
    if (!me || !gObjManager) return nullptr;
    ObjHandle* best = nullptr;
    float bestSqr = 0.0f;
    for (ObjHandle* h = gObjManager->getFirstObj(); h; h = obj_next(h)) {
        // The class test also justifies the cast below, which is made without asking is3D.
        if (h == self || !h->obj || h->obj->objClass < kObjNpc) continue;
        Obj3D* o = static_cast<Obj3D*>(h->obj);
        const HitWindow w = actorHitCase(o);
        if (!w.found) continue;
        // A blow starting at frame 12 is answered at frame 10. Starts of 0 and 1 are held at 0,
        // since the unsigned subtraction would wrap to a huge number.
        const u32 lead = w.first < 2 ? 0u : w.first - 2u;
        // The match is exact, so an attacker qualifies on this one frame and not on the frames
        // around it.
        if (actorFrame(o) != lead) continue;
        const Point4d* p = o->getPosition();
        const Point4d* q = me->getPosition();
        const float dx = p->x - q->x, dz = p->z - q->z;
        const float d = dx * dx + dz * dz;
        // Squared distance across the ground against 5.0 squared; exactly 5.0 still counts and
        // height is ignored.
        if (d > 25.0f) continue;
        // The strict comparison keeps the earlier object when two are equally near.
        if (!best || d < bestSqr) {
            best = h;
            bestSqr = d;
        }
    }
    return best;
}

// ---- vocals ----------------------------------------------------------------

bool mscai_actorCanVocal(Obj3D* a) { return a && !(actorCutOff(a) & kCutOffHead); }

// The result tells whether the actor has a voice, not whether a sound started: it is true even
// without a sound manager or when playing is refused.
bool mscai_actorPlayVocalSound(Obj3D* a, int id, Point4d* pos, sndAdvancedSettings* settings) {
    if (!mscai_actorCanVocal(a)) return false;
    if (!gSoundManager) return true;
    const sndAdvancedSettings* s = settings ? settings : &SoundManager::defaultAdvancedSettings;
    const int handle = pos ? gSoundManager->playSound(id, pos, s) : gSoundManager->playSound(id, -1, -1, s);
    // A refused sound leaves the actor's current ones running. Otherwise they are stopped before
    // the new handle is added, so that the new one is not stopped along with them.
    if (handle != -3) {
        a->stopAllSounds();
        a->addSoundHandle(handle, static_cast<u32>(id));
    }
    return true;
}

namespace {

// The voice of a character by its class and stature: defend, get-hit.
struct VocalIds {
    int defend, hit;
};
constexpr VocalIds kPlayerVocals = {187, 188};

// Undead and living voices of each enemy stature; -1 none.
struct StatureVocals {
    u8 stature;
    VocalIds undead, living;
};
constexpr StatureVocals aStatureVocals[] = {
    {kStatureSmall, {368, 369}, {277, 279}},
    {kStatureMedium, {438, 439}, {300, 301}},
    {kStatureLarge, {442, 443}, {305, 306}},
    {kStatureFemale, {353, 354}, {353, 354}},
};

// Null for a stature outside the table; the callers then play nothing yet still answer true.
const VocalIds* npcVocals(Obj3D* a) {
    const u8 s = npcStature(a);
    for (const StatureVocals& v : aStatureVocals)
        if (v.stature == s) return isUndeadKind(a->objId) && s != kStatureFemale ? &v.undead : &v.living;
    return nullptr;
}

bool playAtModel(Obj3D* a, int id) { return mscai_actorPlayVocalSound(a, id, a->getPosition(), nullptr); }

}  // namespace

// A chance of 100 or more skips the roll and draws no random number. False covers a null actor, a
// failed roll and a headless speaker, while a character with no voice gives true.
bool mscai_actorPlayDefendVocal(Obj3D* a, unsigned char chance) {
    if (!a || chance == 0) return false;
    if (chance < 100 && !rollPercent(chance)) return false;
    if (isPlayer(a)) return playAtModel(a, kPlayerVocals.defend);
    if (isNpc(a))
        if (const VocalIds* v = npcVocals(a)) return playAtModel(a, v->defend);
    return true;
}

bool mscai_actorPlayGetHitSound(Obj3D* a) {
    if (isPlayer(a)) {
        // The tuned value is a percentage: 0 never plays the cry and 100 or more always does. A
        // failed roll still returns true, so false is left for a headless player.
        if (static_cast<float>(game.random.rand() % 100u) < game_tune.getData(700))
            return playAtModel(a, kPlayerVocals.hit);
        return true;
    }
    if (isNpc(a) && static_cast<float>(game.random.rand() % 100u) < game_tune.getData(704))
        if (const VocalIds* v = npcVocals(a)) return playAtModel(a, v->hit);
    return true;
}

// ---- sound translation -----------------------------------------------------

void mscai_resetSpecialSounds() {
    // The clocks hold absolute game times. If the game time restarted while one still read 120,
    // its call would stay silent until 120 had passed again.
    mscai_allowBoarSniffTime = mscai_allowBaboonNormalTime = mscai_allowPelicanIdleTime = 0.0f;
}

namespace {

// These three tables are indexed by the id less 276. Id 277 becomes 300, 305 or 353, the living
// defend voices of the stature table, and 279 becomes 301, 306 or 354, its get-hit voices.
constexpr u16 aMediumNpcVocalRemap[5] = {298, 300, 299, 301, 302};
constexpr u16 aLargeNpcVocalRemap[5] = {303, 305, 304, 306, 307};
constexpr u16 aFemaleNpcVocalRemap[5] = {351, 353, 352, 354, 355};

// Ids lo to hi and the shift of each column A to G.
struct ContextRemapRow {
    s16 lo, hi;
    s8 shift[7];
};
// kColNone is 7, one past the end of the shift array, so it must be tested before it is used as an
// index.
enum { kColA, kColB, kColC, kColD, kColE, kColF, kColG, kColNone };
// The ranges do not overlap, so the order of the rows does not matter. With id 190, column A gives
// 196 and column B gives 235.
constexpr ContextRemapRow aContextRemap[12] = {
    {190, 195, {6, 45, 0, 18, 24, 39, 51}},
    {13, 13, {-2, 0, 0, 0, 0, 0, 0}},
    {14, 14, {0, 1, 0, 0, 0, 0, 0}},
    {26, 26, {-2, 0, 0, 0, 0, 0, 0}},
    {27, 27, {0, 1, 0, 0, 0, 0, 0}},
    {48, 48, {-2, 0, 0, 0, 0, 0, 0}},
    {49, 49, {0, 1, 0, 0, 0, 0, 0}},
    {64, 64, {-2, 0, 0, 0, 0, 0, 0}},
    {65, 65, {0, 1, 0, 0, 0, 0, 0}},
    {90, 92, {-6, -3, 0, 6, 9, 15, 0}},
    {149, 151, {-6, -3, 0, 12, 3, 18, 6}},
    {400, 406, {0, 0, 0, 0, 0, 0, 0}},
};
// The column each sound context 0 to 16 shifts by.
constexpr u8 aContextColumn[17] = {kColC,    kColNone, kColB, kColNone, kColNone, kColNone, kColC, kColA, kColE,
                                   kColB,    kColG,    kColB, kColNone, kColF,    kColNone, kColD, kColE};

using SurfaceTable = u8[18];
// In these tables the index is the surface underfoot and the value is the one whose sound is used.
// Every value must stay at 17 or below, and entry 17 is 17 in each table because that value means
// no shift.
constexpr SurfaceTable aRuinsSurfaceTable = {6, 6, 2, 6, 6, 6, 6, 7, 6, 6, 6, 6, 6, 13, 14, 15, 16, 17};
constexpr SurfaceTable aFortressSurfaceTable = {10, 10, 10, 10, 10, 10, 10, 7, 10, 10, 10, 10, 10, 10, 10, 10, 10, 17};
constexpr SurfaceTable aInnSurfaceTable = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 15, 7, 17};
constexpr SurfaceTable aIslandSurfaceTable = {7, 7, 2, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 15, 7, 17};
constexpr SurfaceTable aIslandExamSurfaceTable = {7, 7, 2, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 17};
constexpr SurfaceTable aIslandExam2SurfaceTable = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 17};
constexpr SurfaceTable aRuinsExamSurfaceTable = {6, 6, 6, 6, 6, 6, 6, 7, 6, 6, 6, 6, 6, 6, 6, 6, 6, 17};
constexpr SurfaceTable aBurialGroundSurfaceTable = {6, 6, 2, 6, 6, 6, 6, 7, 6, 6, 6, 6, 6, 6, 14, 15, 16, 17};
constexpr SurfaceTable aTrainingSurfaceTable = {6, 6, 2, 6, 6, 6, 6, 7, 6, 6, 6, 6, 6, 6, 15, 15, 16, 17};
constexpr SurfaceTable aVillageSurfaceTable = {6, 6, 2, 6, 6, 6, 6, 7, 6, 6, 6, 6, 6, 13, 15, 15, 16, 17};

// Indexed by level number. A null entry leaves the surface as it was found, and the bound of 38 in
// the translation must follow the size of this array.
constexpr const SurfaceTable* aLevelSurfaceTables[39] = {
    nullptr,                    nullptr,                    // 0, 1
    &aTrainingSurfaceTable,     &aTrainingSurfaceTable,     &aTrainingSurfaceTable,     &aTrainingSurfaceTable,
    &aTrainingSurfaceTable,                                 // 2-6
    &aInnSurfaceTable,          &aInnSurfaceTable,          &aInnSurfaceTable,          &aInnSurfaceTable,
    &aInnSurfaceTable,                                      // 7-11
    &aTrainingSurfaceTable,                                 // 12
    &aRuinsSurfaceTable,                                    // 13
    &aBurialGroundSurfaceTable,                             // 14
    &aRuinsExamSurfaceTable,                                // 15
    &aVillageSurfaceTable,      &aVillageSurfaceTable,      &aVillageSurfaceTable,  // 16-18
    nullptr,                                                // 19
    &aFortressSurfaceTable,     &aFortressSurfaceTable,     // 20, 21
    &aIslandSurfaceTable,       &aIslandSurfaceTable,       // 22, 23
    &aIslandExamSurfaceTable,                               // 24
    &aIslandExam2SurfaceTable,                              // 25
    &aIslandExamSurfaceTable,   &aIslandExamSurfaceTable,   // 26, 27
    &aIslandExam2SurfaceTable,                              // 28
    nullptr,                    nullptr,                    nullptr,  // 29-31
    &aRuinsSurfaceTable,        &aRuinsSurfaceTable,        &aRuinsSurfaceTable,        &aRuinsSurfaceTable,
    &aRuinsSurfaceTable,        &aRuinsSurfaceTable,        // 32-37
    nullptr,                                                // 38
};

// The clock of a rate-limited call, or null.
float* rateClock(int id) {
    switch (id) {
        case 283: return &mscai_allowBoarSniffTime;
        case 318: return &mscai_allowBaboonNormalTime;
        case 499: return &mscai_allowPelicanIdleTime;
        default: return nullptr;
    }
}

}  // namespace

// The order of the steps matters: fixed replacements and refusals come first, then the stature
// voice, and last the surface shift, which works on the id the earlier steps left.
int mscai_translateSoundFor(const mscaiSoundAsker& who, int level, int id) {
    // Answered before the headless test, so this pair is not silenced by it.
    if (who.objId == 71 && id == 387) return 240;
    if (who.headless && sound_isVocal(id)) return -3;
    if (float* clock = rateClock(id)) {
        // The clock belongs to the sound id and not to the asker, so one animal's call silences
        // the same call from all others. A refusal leaves the clock alone and does not lengthen
        // the wait.
        if (!(*clock < game.gameTime)) return -3;
        *clock = game.gameTime + 4.0f + static_cast<float>(std::rand() & 1023) * 4.0f / 1024.0f;
    }
    if (who.objClass >= kObjNpc && id >= 276 && id <= 280) {
        const u16* t = who.stature == kStatureMedium   ? aMediumNpcVocalRemap
                       : who.stature == kStatureLarge  ? aLargeNpcVocalRemap
                       : who.stature == kStatureFemale ? aFemaleNpcVocalRemap
                                                       : nullptr;
        // Small stature and stature 0 have no table and keep the id they asked for.
        if (t) id = t[id - 276];
    }
    u32 s = who.surface;
    // Tests the surface before the level table changes it. Fortress levels turn most surfaces into
    // 10 further down, and those must take the column shift instead of these fixed ids.
    if (s == 10) {
        if (id == 13) return 434;
        if (id == 26 || id == 48 || id == 64) return 429;
    }
    // On a ruins level surface 3 becomes 6, whose column C leaves id 190 alone, while surface 2
    // stays 2 and column B makes it 235. The value 255 fails the size test and passes through
    // unchanged.
    if (level >= 0 && level <= 38 && aLevelSurfaceTables[level] && s < 18) s = (*aLevelSurfaceTables[level])[s];
    for (const ContextRemapRow& row : aContextRemap) {
        if (id < row.lo || id > row.hi) continue;
        // The column table ends at 16, so 17 and the 255 of an unknown surface must leave here
        // with the id unshifted.
        if (s >= 17) return id;
        const u8 col = aContextColumn[s];
        return col == kColNone ? id : id + row.shift[col];
    }
    return id;
}

int mscai_actorTranslateSound(Obj3D* a, int id) {
    if (!a) return id;
    mscaiSoundAsker who;
    who.objClass = static_cast<u32>(a->objClass);
    who.objId = a->objId;
    // Non-enemies get stature 0, so they skip the stature remap even when their class is high
    // enough for it.
    who.stature = isNpc(a) ? npcStature(a) : 0;
    who.headless = (actorCutOff(a) & kCutOffHead) != 0;
    who.surface = a->collider.lastGroundSurface;
    // Without a level manager the level is 40, past the end of the surface tables, so the surface
    // is used as it stands.
    return mscai_translateSoundFor(who, gLevelManager ? static_cast<int>(gLevelManager->level) : 40, id);
}

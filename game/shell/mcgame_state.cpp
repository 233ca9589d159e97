// Saving and restoring the game: the slot file, unlocked-items file and
// slot summary built from the running game, a loaded slot put back into
// the running level, and the blocking reads and patches of a slot around
// the sage's level.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "camera/camera.h"
#include "char/chrHier.h"
#include "char/engObj3D.h"
#include "collis/mscai.h"
#include "env/envBase.h"
#include "env/envObjectData.h"
#include "env/envYEnvironment.h"
#include "flow/game.h"
#include "flow/scene.h"
#include "levelobj/ferry.h"
#include "levelobj/mscobj.h"
#include "levelobj/pickup.h"
#include "npc/npc_master.h"
#include "obj/lobrecord.h"
#include "obj/objstream.h"
#include "player/combosfx.h"
#include "player/player.h"
#include "player/spirit.h"
#include "player/vuduve.h"
#include "player/vuduve_hooks.h"
#include "script/fe_game.h"
#include "shell/mcgame_card.h"
#include "shell/mcgame_save.h"
#include "sound/movie.h"
#include "tSystem/mcMemCardManager.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysStatus.h"

namespace {

// Names both the directory of the save set and the main file inside it, which is why SagePaths
// prints it twice for the main file.
constexpr const char* kSaveDir = "BEQTMS-40872";
// The sage's level: a save at its end with no inn after it starts a new game.
constexpr int kLevelSageOwn = 1, kLevelNewGame = 7;
// Bits of the first active code word. restorePlayer tests them to choose the hit points and the
// least number of arrows; both also lie within kSageCheatBits.
constexpr u32 kStrongCode = 0x4000, kUnlimitedArrows = 0x2000;
constexpr u32 kSageCheatBits = 0x7700;
constexpr u32 kSageKeptCodes1 = 0xFFE00000u, kSageSavedCodes1 = 0x0001B6D7;
constexpr u32 kStatusWallFlag = 0x100, kStatusLadderFlag = 0x2;
// Bit 41 lies above the bits 0..38 that an end-of-game save clears, so the mark survives into the
// game that follows.
constexpr u64 kStoryDoneBit = 1ull << 41;
// Six bits, 53..58, one for each idol. In the high half of the story flags they are bits 21..26,
// which is the form storyFlagsHigh of the unlocked-items file holds them in.
constexpr u64 kIdolBits = 0x3Full << 53;
// Bits 0..38 go at the end of the game; 39..63 stay.
constexpr u64 kEndOfGameKept = ~((1ull << 39) - 1);
constexpr u32 kFerryKindA = 834, kFerryKindB = 837;
// The value 0x40 has two meanings by record type: in an enemy entry it marks an ambient creature,
// in an object entry it is one of the two ferry bank bits. The enemy and object branches must not
// share their flag handling.
constexpr u8 kFerryBanks = 0xC0, kAmbientFlag = 0x40, kRidingFerry = 0x20;
// Byte offsets into a level-object record, used with the lob_ readers and writers. Building and
// restoring go through the same constants, so a value always returns to the place it was taken
// from.
constexpr u32 kEnemyRecordBytes48 = 48, kEnemyRecordBytes56 = 56, kEnemyRecordHitPoints = 54,
              kEnemyRecordBlood = 55, kEnemyRecordFloat160 = 160, kEnemyRecordFloat164 = 164,
              kEnemyRecordFloat168 = 168;
// The saved weapons' order: sword, bow, taiaha, axe.
constexpr eWeapon kSavedWeapons[4] = {kWeaponSword, kWeaponBow, kWeaponTaiaha, kWeaponAxe};

struct PickupKind {
    const char* name;
    const char* model;
};
// Indexed by pickup kind minus 400, so the order is fixed by the ids: kind 400 takes the first
// health model, 403 the power pickup and 406 the idol model.
constexpr PickupKind kRavenPickups[7] = {
    {"HEALTH0", "models\\puhlth0.mod"}, {"HEALTH0", "models\\puhlth1.mod"}, {"HEALTH0", "models\\puhlth2.mod"},
    {"POWER", "models\\pupwr.mod"},     {"PUARW", "models\\puarw.mod"},     {"PUSCRL", "models\\puscrl.mod"},
    {"PUEGG0", "models\\idol.mod"},
};

// Checks the object's class before the cast and gives null when the handle is empty or holds
// something else. Saving and loading both go on without a player, so callers must test the result.
Player* savePlayer() {
    return gPlayer1Handle && gPlayer1Handle->obj && gPlayer1Handle->obj->objClass == kObjPlayer
               ? static_cast<Player*>(gPlayer1Handle->obj)
               : nullptr;
}

// Takes a null player, so it can be called directly on the result of savePlayer. The class check
// keeps another kind of object in the spirit's handle from being cast.
Spirit* saveRaven(Player* p) {
    ObjHandle* h = p ? p->getSpirit(0) : nullptr;
    return h && h->obj && h->obj->objClass == kObjSpirit ? static_cast<Spirit*>(static_cast<Obj3D*>(h->obj)) : nullptr;
}

Obj3D* live3D(ObjHandle* h) { return h && h->obj && h->obj->is3D() ? static_cast<Obj3D*>(h->obj) : nullptr; }

// Guards the cast of a weapon word read from the card: the ids up to the bow and the separate
// value for no weapon pass.
bool validWeapon(u32 w) { return w <= kWeaponBow || w == kWeaponNone; }
bool validWeaponStatus(u32 s) { return s <= kWeaponStolen || s == kWeaponNotOwned; }

// The level manager's challenge-counter bytes: byte 0, then the pairs.
void gatherCounters(const LevelManager& lm, u8 out[kMcgCounterBytes]) {
    out[0] = lm.challengeFlag;
    // The 46 bytes after the first are 23 pairs: byte 1 is [0][0], byte 2 is [0][1] and byte 46 is
    // [22][1]. scatterCounters must use the same arithmetic.
    for (u32 b = 1; b < kMcgCounterBytes; b++) out[b] = lm.challengeCounters[(b - 1) / 2][(b - 1) % 2];
}
void scatterCounters(LevelManager& lm, const u8 in[kMcgCounterBytes]) {
    lm.challengeFlag = in[0];
    for (u32 b = 1; b < kMcgCounterBytes; b++) lm.challengeCounters[(b - 1) / 2][(b - 1) % 2] = in[b];
}

// 6..1 for the highest of the six outfit bits of the active codes; 0 for none.
u8 outfitOf(u32 activeCodes0) {
    // Searches from the top, so when several bits are set the highest wins: 0x24 has bits 5 and 2
    // and gives 6. The result fits the low three bits of outfitIdols, and mcgLoadSageGame turns it
    // back into a bit with 1 << (outfit - 1).
    for (int bit = 5; bit >= 0; bit--)
        if (activeCodes0 & (1u << bit)) return static_cast<u8>(bit + 1);
    return 0;
}
u8 currentOutfit() { return outfitOf(Game::fPlayer1SecretCodeActiveFlags0); }

u32 idolCount(u64 storyFlags) {
    u32 n = 0;
    // Each pass clears the lowest set bit, so the loop runs once for each idol held, six times at
    // most, and flags outside the idol bits are not counted.
    for (u64 bits = storyFlags & kIdolBits; bits; bits &= bits - 1) n++;
    return n;
}
u32 idolFlagCount() { return idolCount(Game::sFlags); }

// Whether bytes [from, to) of a record are all zero.
bool zeroBytes(const void* record, size_t from, size_t to) {
    const u8* p = static_cast<const u8*>(record);
    for (size_t i = from; i < to; i++)
        if (p[i]) return false;
    return true;
}

// A slot file as the save set's creation writes it: the header and the
// three capacity words, the rest zero (no game was ever saved into it).
bool freshSlotFile(const GameSaveBufferFile& s) {
    using F = GameSaveBufferFile;
    // The four ranges step over the header and the three capacity words, since mcgInitSaveBuffer
    // fills those even when no game was saved. Each range after the first starts at the count
    // behind a capacity. A new nonzero field in the fresh image must be skipped here too, or an
    // unused slot would pass for a game.
    return zeroBytes(&s, offsetof(F, level), offsetof(F, enemyCapacity)) &&
           zeroBytes(&s, offsetof(F, enemyCount), offsetof(F, objectCapacity)) &&
           zeroBytes(&s, offsetof(F, objectCount), offsetof(F, challengeCapacity)) &&
           zeroBytes(&s, offsetof(F, challengeCount), sizeof(F));
}

// Bit i comes from entry i, and mcgActivateSavedGame unpacks the bits in the same order, 0x1 for
// camera shake up to 0x80 for the reversed camera. The audio bit is inverted: it is set for any
// mode but 1 and comes back as mode 0, so the order and the sense must change in both places
// together.
u8 optionBits() {
    const bool bits[8] = {Game::fPlayer1EnableCameraShake != 0, Game::fPlayer1EnableCameraWobble != 0,
                          Game::fPlayer1AudioPlaybackMode != 1,  Game::fPlayer1ForceFeedbackOn != 0,
                          Game::fPlayer1AlwaysShowHealth != 0,   Game::fPlayer1ShowInGameHints != 0,
                          Game::fSubtitles != 0,                 Game::fPlayer1CameraReverseY != 0};
    u8 options = 0;
    for (int i = 0; i < 8; i++) options = static_cast<u8>(options | (bits[i] ? 1 << i : 0));
    return options;
}

// The file has room for one ferry position. A null position leaves `saved` as it was, so a ferry
// found later can still fill the place.
void storeFerry(GameSaveBufferFile& save, const Point4d* at, bool& saved) {
    if (!at) return;
    save.ferryPosition[0] = at->x;
    save.ferryPosition[1] = at->y;
    save.ferryPosition[2] = at->z;
    saved = true;
}

// ---- building ---------------------------------------------------------------------------------

void buildPlayerBlock(GameSaveBufferFile& save, Player* p) {
    const Point4d* at = p->getPosition();
    save.position[0] = at->x, save.position[1] = at->y, save.position[2] = at->z;
    const xyzAngle r = p->model->getRotation();
    save.angles[0] = r.x, save.angles[1] = r.y, save.angles[2] = r.z;
    save.hitPoints = p->life.hitPoints;
    save.maxHitPoints = p->life.maxHitPoints;
    save.arrowCnt = p->inventory.getArrowCnt();
    save.levelChallengeDoneCnt = Game::fLevelChallengeDoneCnt;
    save.npcDeadAndFlashingCnt = Game::fNpcDeadAndFlashingCnt;
    save.weapon = p->currWeapon;
    save.moveMode = p->moveMode;
    save.cliffDir = p->cliffDir;
    save.wallWalk[0] = p->threadFacing[0];
    save.wallWalk[1] = p->threadFacing[1];
    // Only these two status flags are kept, each as a byte of 0 or 1. restorePlayer reads the wall
    // byte only in wall mode and the ladder byte only in ladder mode.
    save.wallStatus = (p->status & kStatusWallFlag) ? 1 : 0;
    save.ladderStatus = (p->status & kStatusLadderFlag) ? 1 : 0;
    const Point4d ladder = vuduve_getLadderDetectPos();
    save.ladderDetectPos[0] = ladder.x, save.ladderDetectPos[1] = ladder.y;
    save.ladderDetectPos[2] = ladder.z, save.ladderDetectPos[3] = ladder.w;
    for (u32 i = 0; i < 4; i++) {
        const eWeapon w = kSavedWeapons[i];
        // Written before the ownership test, so a weapon skipped by the continue carries a
        // definite mark and not a zero that could be read as another status.
        save.weaponStatus[i] = kWeaponNotOwned;
        if (!p->inventory.hasWeapon(w)) continue;
        save.weaponStatus[i] = static_cast<u8>(p->inventory.getWeaponStatus(w));
        Hier* h = p->inventory.getWeaponHier(w);
        if (!h || !h->jointCount) continue;
        const Matrix& m = h->joints[0].world;
        save.weaponPosition[i][0] = m.m[3][0], save.weaponPosition[i][1] = m.m[3][1];
        save.weaponPosition[i][2] = m.m[3][2];
        // The position is the translation row of the first joint's world matrix, and the facing is
        // the turn about the vertical axis taken from two elements of its first column. An
        // unturned matrix gives atan2(0, 1) = 0. A weapon without joints keeps its status but gets
        // no place of its own.
        save.weaponFacing[i] = std::atan2(m.m[2][0], m.m[0][0]);
    }
}

void buildRaven(GameSaveBufferFile& save, Spirit* s) {
    save.perchView = s->storyPerch;
    // The raven's target can be something other than a carried item, so only a live pickup is
    // recorded. Its object id is the kind that restorePlayer looks up in kRavenPickups.
    if (Obj3D* carried = live3D(s->target); carried && mscai_obj3dIsPickup(carried))
        save.ravenPickupKind = static_cast<u16>(carried->objId);
    // A raven in flight to a perch is saved as if it had arrived, by its destination. In other
    // states the perch stays at kMcgNoPerch, which mcgBuildSaveFiles wrote beforehand.
    if (s->state == kRavenAtPerch || s->state == kRavenLooking) save.perchWaypos = s->currPerch;
    else if (s->state == kRavenFlyToPerch) save.perchWaypos = s->destWaypos;
}

// Position and rotation come from the live object when it has a model, and otherwise from the
// placement record. The remaining fields come from the record, so buildLevelPart must put the live
// hit points and blood stage there before it calls this.
void fillEnemyEntry(GameSaveEnemyEntry& e, const envLevelObjectBase* r, u32 index, ObjHandle* live) {
    Obj3D* o = live3D(live);
    const bool modelled = o && o->model;
    for (int a = 0; a < 3; a++) {
        e.position[a] = modelled ? (&o->getPosition()->x)[a] : r->position[a];
        e.rotation[a] = lob_rotation(r, a);
    }
    if (modelled) {
        const xyzAngle rot = o->model->getRotation();
        e.rotation[0] = rot.x, e.rotation[1] = rot.y, e.rotation[2] = rot.z;
    }
    const bool ambient = live && live->obj && live->obj->objClass == kObjAmbient;
    // The ambient mark exists only in the file. restoreLevelObjects takes it off before it writes
    // the flags back, and uses it to know that currWaypos holds record bytes 56..59.
    e.flags = static_cast<u32>(lob_flags(r)) | (ambient ? kAmbientFlag : 0u);
    e.kind = lob_kind(r);
    e.index = index;
    e.word48 = lob_word(r, kEnemyRecordBytes48);
    e.float164 = lob_read<float>(r, kEnemyRecordFloat164);
    e.float168 = lob_read<float>(r, kEnemyRecordFloat168);
    e.flagWord = lob_flagWord(r);
    // The zero of a fresh entry would name level object 0, so -1 has to be written to say that
    // there is no simulation. fillSimulation replaces it when the enemy turns out to walk off
    // screen.
    e.simIndex = -1;
    if (ambient) e.currWaypos = lob_word(r, kEnemyRecordBytes56);
    e.float160 = lob_read<float>(r, kEnemyRecordFloat160);
    e.hitPoints = lob_read<u8>(r, kEnemyRecordHitPoints);
    e.bloodStage = lob_read<u8>(r, kEnemyRecordBlood) & 3u;
}

void fillSimulation(GameSaveEnemyEntry& e, u32 envId, const Point4d& pos, const Point4d& target, float facing,
                    u32 curr, u32 next, u32 flags, float animTime, u32 animFlags) {
    // Holds the flat level-object id, not the entry's place in the table; restoreLevelObjects
    // hands it back to the simulation as its environment id. Writing it also marks the entry as
    // taken for the live-enemy pass of buildLevelPart.
    e.simIndex = static_cast<s32>(envId);
    e.simPosition[0] = pos.x, e.simPosition[1] = pos.y, e.simPosition[2] = pos.z;
    e.simTarget[0] = target.x, e.simTarget[1] = target.y, e.simTarget[2] = target.z;
    e.simFacing = facing;
    e.currWaypos = curr;
    e.nextWaypos = next;
    e.simFlags = flags;
    e.simAnimTime = animTime;
    e.simAnimFlags = animFlags;
}

// Fills the enemy, object, challenge and switch tables in one walk over the level. It also changes
// the running level: hit points and blood stage are written into the records, the ferry bank bits
// are cleared and some enemies get their simulation flag. The order of its passes matters, since
// the simulation passes fill entries the placement walk has made.
void buildLevelPart(GameSaveBufferFile& save, envObjectManager* m, bool& ferrySaved) {
    // The enemies' hit points and blood stage go into their records first.
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
        _Obj* o = h->obj;
        if (!o || o->objClass != kObjNpc || !o->lobBase) continue;
        Actor* a = static_cast<Actor*>(static_cast<Obj3D*>(o));
        // The fraction is dropped, so an enemy with 0.6 hit points left is recorded with 0.
        const int hp = static_cast<int>(a->life.hitPoints);
        // Kept within the byte, so a dead enemy's negative hit points do not wrap.
        lob_write<u8>(o->lobBase, kEnemyRecordHitPoints, static_cast<u8>(hp < 0 ? 0 : hp > 255 ? 255 : hp));
        if (EngObj3D* model = a->getEngObj3D(); model && model->hierCount) {
            const u8 b = lob_read<u8>(o->lobBase, kEnemyRecordBlood);
            // The stage takes the low two bits; the upper six bits of the byte belong to the
            // record and are kept.
            lob_write<u8>(o->lobBase, kEnemyRecordBlood, static_cast<u8>((b & ~3u) | (model->getBloodStage(0) & 3u)));
        }
    }
    u32 enemies = 0, objects = 0;
    const u32 total = static_cast<u32>(m->world.GetTotal() + m->sky.GetTotal());
    // Flat index over the world's and then the sky's records. Kind 2 goes into the enemy table and
    // kind 0 into the object table; other kinds and missing records are passed over.
    // restoreLevelObjects repeats this walk with the same tests, so any change here must be made
    // there too.
    for (u32 i = 0; i < total; i++) {
        int kind = -1;
        envLevelObjectBase* r = obj_getLobRecord(i, &kind);
        if (!r) continue;
        if (kind == 2 && enemies < kMcgMaxEnemies) {
            fillEnemyEntry(save.enemies[enemies++], r, i, game.objManager.getObjWithEnvId(i));
        } else if (kind == 0 && objects < kMcgMaxObjects) {
            const u32 k = lob_kind(r);
            ObjHandle* live = game.objManager.getObjWithEnvId(i);
            Obj3D* o = live3D(live);
            // Takes the first live ferry whose record has no bank bit set, and only while no
            // position is stored; a ferry the player rides was stored earlier and wins. The call
            // comes before the flags are copied below, so any bank bits it sets on the record
            // reach the saved entry.
            if ((k == kFerryKindA || k == kFerryKindB) && o && o->model && !o->checkLobBaseFlagBit(kFerryBanks) &&
                !ferrySaved)
                storeFerry(save, ferry_SaveToMc(live, false), ferrySaved);
            GameSaveObjectEntry& e = save.objects[objects++];
            e.flags = lob_flags(r);
            e.flagWord = lob_flagWord(r);
            e.kind = k;
            e.index = i;
            // The bank bits tell a load which record takes the saved ferry position, so they stay
            // in the entry and are cleared from the running level's record.
            lob_setFlags(r, static_cast<u8>(lob_flags(r) & ~kFerryBanks));
        }
    }
    save.enemyCount = enemies;
    save.objectCount = objects;

    LevelManager& lm = game.levelManager;
    // Held to the capacity word in the file's own header, which mcgInitSaveBuffer sets to 16; the
    // loop below also holds it to the table.
    const u32 challenges = lm.challengeCount < save.challengeCapacity ? lm.challengeCount : save.challengeCapacity;
    u32 n = 0;
    for (; n < challenges && n < kMcgMaxChallenges; n++) {
        const LevelChallenge* c = lm.getNthLevelChallenge(n);
        if (!c) break;
        save.challenges[n].id = static_cast<u16>(c->id);
        save.challenges[n].done = c->done ? 1 : 0;
        save.challenges[n].newlyDone = c->newlyDone ? 1 : 0;
    }
    // Counts the entries really written, which is less than the level's number when the list ends
    // early.
    save.challengeCount = n;

    if (Player* p = savePlayer()) save.saveScrollCnt = p->saveScrollCnt;
    for (u32 i = 0; i < kMcgMoveChecks; i++) save.moveChecks[i] = gPlayerMoveCheckList.done[i];
    for (u32 g = 0; g < kMcgVisibleGroups; g++) {
        save.playerVisibleGroups[g] = game.objManager.visibleGroups[ObjManager::kVisibleToPlayer][g];
        save.ravenVisibleGroups[g] = game.objManager.visibleGroups[ObjManager::kVisibleToRaven][g];
    }
    for (u32 s = 0; s < kMcgSwitches; s++) save.switches[s] = lm.isSwitchOn(s) ? 1 : 0;

    // The director's off-screen walkers fill the entries of their placements.
    const u32 worldShared = static_cast<u32>(m->world.numPrivates + m->world.numObjects);
    for (SimEntry* s = game.npcMaster.firstSimEntry(); s; s = NpcMaster::nextSimEntry(s)) {
        // The unsigned subtraction wraps for an id below worldShared. The test on the next line
        // drops such an id, and one past the stored enemies, before the entry is used.
        const u32 entry = s->fEnvId - worldShared;
        if (s->fEnvId < worldShared || entry >= enemies) continue;
        fillSimulation(save.enemies[entry], s->fEnvId, s->fPos, s->fTargetPos, s->fFacing, s->fCurrWaypos,
                       s->fNextWaypos, s->fFlags, s->fAnimTime, s->fAnimFlags);
    }
    // Live enemies that could walk on off screen.
    for (u32 i = 0; i < game.npcMaster.fNumNpcs && i < NpcMaster::kMaxNpcs; i++) {
        ObjHandle* h = game.npcMaster.fNpcs[i];
        if (!h || !h->obj || (h->obj->objClass != kObjNpc && h->obj->objClass != kObjBoss)) continue;
        Npc* n = static_cast<Npc*>(static_cast<Obj3D*>(h->obj));
        const u32 envId = static_cast<u32>(n->envId);
        // The same id arithmetic as for the walkers above, for actors with a record behind them.
        // An actor that cannot be simulated keeps simIndex -1 and is restored from its placement
        // alone.
        if (!n->lobBase || envId < worldShared || envId - worldShared >= enemies || !n->isSimable()) continue;
        GameSaveEnemyEntry& e = save.enemies[envId - worldShared];
        // An entry already filled from the director's list is left alone, so its animation time
        // and flags are not overwritten with zeros.
        if (e.simIndex != -1) continue;
        n->setSimFlag();
        // Read again after setSimFlag, so the entry holds the flags as that call left them in the
        // record and not the copy taken during the walk.
        e.flags = lob_flags(n->lobBase);
        fillSimulation(e, envId, *n->getPosition(), n->targetPos, n->getFacing(), n->currWaypos, n->destWaypos,
                       n->flagBits, 0.0f, 0);
    }
}

// ---- restoring --------------------------------------------------------------------------------

void restorePlayer(const GameSaveBufferFile& save, Player* p) {
    p->setPosition(save.position[0], save.position[1], save.position[2]);
    // The creation position moves along with the player, so both agree on the saved place.
    p->creationPos = Point4d(save.position[0], save.position[1], save.position[2], 1.0f);
    // Of the three saved angles only the one about the vertical axis is put back.
    p->setFacing(save.angles[1]);
    // Tests the codes active in the running game: mcgActivateSavedGame calls this function before
    // it stores the file's active code words. With the code on, the saved hit points are not used
    // at all.
    if (Game::fPlayer1SecretCodeActiveFlags0 & kStrongCode) {
        p->life.maxHitPoints = p->life.hitPoints = vuduve_getSuperHitPoint(p);
    } else {
        // The maximum goes in first, so the saved limit is already in place when setHitPoint runs.
        p->life.maxHitPoints = save.maxHitPoints;
        p->life.setHitPoint(save.hitPoints);
    }
    u32 arrows = save.arrowCnt;
    // Raises a low count and leaves a high one: 3 saved arrows become 20, 35 stay 35.
    if ((Game::fPlayer1SecretCodeActiveFlags0 & kUnlimitedArrows) && arrows < 20) arrows = 20;
    p->inventory.setArrowCnt(arrows);
    Game::fLevelChallengeDoneCnt = static_cast<u8>(save.levelChallengeDoneCnt);
    Game::fNpcDeadAndFlashingCnt = static_cast<u8>(save.npcDeadAndFlashingCnt);
    // A weapon id the game does not have is left as the level started it.
    if (validWeapon(save.weapon)) p->setWeaponType(static_cast<eWeapon>(save.weapon), false);
    // The place or direction a mode depends on is set before its restore call. The ladder flag
    // goes in before the mode is restored and the wall flag after it. Any other saved mode leaves
    // the player in the one the level started.
    switch (save.moveMode) {
    case kMoveLadder:
        vuduve_setLadderDetectPos(save.ladderDetectPos[0], save.ladderDetectPos[1], save.ladderDetectPos[2],
                                  save.ladderDetectPos[3]);
        if (save.ladderStatus) p->status |= kStatusLadderFlag;
        vuduve_restoreLadderMode(p);
        break;
    case kMoveWall:
        p->setCliffDir(save.cliffDir);
        p->threadFacing[0] = save.wallWalk[0];
        p->threadFacing[1] = save.wallWalk[1];
        vuduve_restoreWallMode(p);
        if (save.wallStatus) p->status |= kStatusWallFlag;
        break;
    case kMoveRoof:
        p->setCliffDir(save.cliffDir);
        vuduve_restoreRoofMode(p);
        break;
    default: break;
    }
    for (u32 i = 0; i < 4; i++) {
        // A status byte outside the known values skips that weapon. Not owned is a known value and
        // is passed on like the others, so the level's starting weapons do not hide what the save
        // says.
        if (!validWeaponStatus(save.weaponStatus[i])) continue;
        const Point4d at(save.weaponPosition[i][0], save.weaponPosition[i][1], save.weaponPosition[i][2], 1.0f);
        vuduve_loadWeaponStatus(p, kSavedWeapons[i], static_cast<eWeaponStatus>(save.weaponStatus[i]), at,
                                save.weaponFacing[i]);
    }
    Spirit* raven = saveRaven(p);
    // Without a saved perch, or without a raven in the level, the bird stays where the level put
    // it.
    if (save.perchWaypos != kMcgNoPerch && raven) {
        spiritRaven_loadAtPerch(raven, static_cast<u16>(save.perchWaypos));
        raven->storyPerch = save.perchView;
    }
    const u32 kind = save.ravenPickupKind;
    // Zero means nothing was carried. The range test also guards the table index: 400 gives 0 and
    // 406 gives 6, the last entry.
    if (kind < 400 || kind > 406) return;
    const PickupKind& pk = kRavenPickups[kind - 400];
    ObjHandle* h = game.objManager.createObj(kObjMscobj, pk.name, pickupThread_Main, kind, pk.model);
    Obj3D* item = live3D(h);
    if (!item || !raven) return;
    raven->target = h;
    item->parent = raven->handle;
    item->attachToParent(0, 1, 255);
    if (item->objClass == kObjMscobj) {
        Mscobj* m = static_cast<Mscobj*>(item);
        // A carried item shows no icon of its own, so the one it was created with is removed and
        // the pointer cleared.
        if (m->icon) game.objManager.removeIcon(m->icon);
        m->icon = nullptr;
    }
    raven->setState(kRavenOffScreen);
}

// The placements walked as the builder walked them; false at the first
// record that does not match its entry.
bool restoreLevelObjects(const GameSaveBufferFile& save, envObjectManager* m) {
    // Entries past the saved counts (held to the tables) count as a mismatch.
    const u32 enemyCount = save.enemyCount < kMcgMaxEnemies ? save.enemyCount : kMcgMaxEnemies;
    const u32 objectCount = save.objectCount < kMcgMaxObjects ? save.objectCount : kMcgMaxObjects;
    u32 enemies = 0, objects = 0;
    const u32 total = static_cast<u32>(m->world.GetTotal() + m->sky.GetTotal());
    for (u32 i = 0; i < total; i++) {
        int kind = -1;
        envLevelObjectBase* r = obj_getLobRecord(i, &kind);
        if (!r) continue;
        // Must be the same test as in buildLevelPart, table limit included, or the two walks fall
        // out of step and later records meet the wrong entries.
        if (kind == 2 && enemies < kMcgMaxEnemies) {
            if (enemies >= enemyCount) return false;
            const GameSaveEnemyEntry& e = save.enemies[enemies++];
            // Kind and flat index must both agree. There is no rollback: records handled before a
            // mismatch keep their restored values, and the caller only warns.
            if (e.kind != lob_kind(r) || e.index != i) return false;
            const float dx = e.position[0] - r->position[0], dy = e.position[1] - r->position[1],
                        dz = e.position[2] - r->position[2];
            const Point4d at(e.position[0], e.position[1], e.position[2], 1.0f);
            // The limit is a squared distance, so it stands for 2 units. An offset of (1, 0, 1.5)
            // gives 3.25 and only the coordinates are rewritten; (2, 0, 1) gives 5 and the object
            // manager moves the record.
            if (dx * dx + dy * dy + dz * dz > 4.0f) m->MoveLevelObject(2, r, at);
            else std::memcpy(r->position, e.position, sizeof r->position);
            for (int a = 0; a < 3; a++) lob_write<float>(r, kLobOffRotation + 4u * static_cast<u32>(a), e.rotation[a]);
            u8 flags = static_cast<u8>(e.flags);
            lob_setFlagWord(r, static_cast<u16>(e.flagWord));
            lob_write<u32>(r, kEnemyRecordBytes48, e.word48);
            lob_write<float>(r, kEnemyRecordFloat160, e.float160);
            lob_write<float>(r, kEnemyRecordFloat164, e.float164);
            lob_write<float>(r, kEnemyRecordFloat168, e.float168);
            lob_write<u8>(r, kEnemyRecordHitPoints, static_cast<u8>(e.hitPoints));
            const u8 blood = lob_read<u8>(r, kEnemyRecordBlood);
            // Mirrors the builder: two bits come from the file, the other six stay as the level
            // has them.
            lob_write<u8>(r, kEnemyRecordBlood, static_cast<u8>((blood & ~3u) | (e.bloodStage & 3u)));
            if (e.simIndex != -1) {
                SimEntry s{};
                s.fEnvId = static_cast<u32>(e.simIndex);
                s.fPos = Point4d(e.simPosition[0], e.simPosition[1], e.simPosition[2], 1.0f);
                s.fTargetPos = Point4d(e.simTarget[0], e.simTarget[1], e.simTarget[2], 1.0f);
                s.fFacing = e.simFacing;
                s.fCurrWaypos = static_cast<u16>(e.currWaypos);
                s.fNextWaypos = static_cast<u16>(e.nextWaypos);
                s.fFlags = e.simFlags;
                // A pointer cannot be kept on the card, so the simulation entry is tied to the
                // record that was just matched.
                s.fEnemy = r;
                s.fAnimTime = e.simAnimTime;
                s.fAnimFlags = e.simAnimFlags;
                game.npcMaster.addSimEntry(&s);
            }
            // The mark is removed before the flags go into the record. For such a creature
            // currWaypos is the raw word of bytes 56..59, not a waypoint of the simulation.
            if (flags & kAmbientFlag) {
                flags = static_cast<u8>(flags & ~kAmbientFlag);
                lob_write<u32>(r, kEnemyRecordBytes56, e.currWaypos);
            }
            lob_setFlags(r, flags);
        } else if (kind == 0 && objects < kMcgMaxObjects) {
            if (objects >= objectCount) return false;
            const GameSaveObjectEntry& e = save.objects[objects++];
            if (e.kind != lob_kind(r) || e.index != i) return false;
            const u8 flags = static_cast<u8>(e.flags);
            lob_setFlags(r, flags);
            lob_setFlagWord(r, static_cast<u16>(e.flagWord));
            // An entry with a bank bit set marks a ferry moved from its placement, so it takes the
            // one saved ferry position. If the riding bit is set as well, and the kind is one of
            // the two ferries, the player is marked as standing on it.
            if (flags & kFerryBanks) {
                std::memcpy(r->position, save.ferryPosition, sizeof r->position);
                if ((flags & kRidingFerry) && (e.kind == kFerryKindA || e.kind == kFerryKindB))
                    if (Player* p = savePlayer()) p->flags2 |= kFlags2OnFerry;
            }
        }
    }
    return true;
}

// Puts the slot's lasting unlocks over the running game. The first code word is replaced whole,
// while of the second only the persistent bits are taken and the rest stay as they are. It
// therefore has to run after the slot file's own code words and story flags are in place.
void applyUnlockedItems(const UnlockedItemsFile& unl, bool afterDeath) {
    Game::fPlayer1SecretCodeFlags0 = unl.codeFlags0;
    Game::fPlayer1SecretCodeFlags1 =
        (Game::fPlayer1SecretCodeFlags1 & ~kMcgPersistentCodes1) | (unl.codeFlags1 & kMcgPersistentCodes1);
    // Override codes are merged into a normal load once and then cleared, so the next load does
    // not get them again. A continue after death leaves them pending.
    if (!afterDeath) {
        Game::fPlayer1SecretCodeFlags0 |= Game::overridePlayer1SecretCodeFlags0;
        Game::fPlayer1SecretCodeFlags1 |= Game::overridePlayer1SecretCodeFlags1;
        Game::overridePlayer1SecretCodeFlags0 = Game::overridePlayer1SecretCodeFlags1 = 0;
    }
    // The idol bits are cleared first, so the file can take idols away as well as add them. Bit 21
    // of the high word becomes bit 53, the first idol.
    Game::sFlags = (Game::sFlags & ~kIdolBits) | (static_cast<u64>(unl.storyFlagsHigh) << 32 | unl.storyFlagsLow);
    std::memcpy(Game::fArenaBestTimes, unl.arenaBestTimes, sizeof Game::fArenaBestTimes);
    std::memcpy(Game::fArenaBestBodyCnt, unl.arenaBestBodyCnt, sizeof Game::fArenaBestBodyCnt);
}

// ---- the blocking card operations of the sage functions ----------------------------------------

// Issues one card command and drives the manager until it is idle; false
// when the manager is missing or refuses.
bool runCardCommand(int command, const void* input, void* result) {
    mcMemCardManager* m = mcMemCardManager::pTheManager;
    if (!m) return false;
    const int a = static_cast<int>(reinterpret_cast<uintptr_t>(input));
    const int b = static_cast<int>(reinterpret_cast<uintptr_t>(result));
    if (!m->IssueCommand(command, a, b)) return false;
    while (!m->IsIdle()) m->Update();
    return true;
}

// Refused means the command never ran, so nothing is known of the file, and callers give up
// without a message. Short means it ran but moved another number of bytes than asked, which
// callers report.
enum CardIo { kIoRefused, kIoShort, kIoDone };

CardIo readCardFile(int cardSlot, const char* path, void* buffer, u32 size) {
    static mcReadFileInput in;
    static mcReadFileResult out;
    in = mcReadFileInput{};
    // The input and result records are static and shared by every call, so both are cleared each
    // time. Without that, a command that writes no count could leave the last call's count to be
    // taken for success.
    in.slot = cardSlot;
    std::snprintf(in.path, sizeof in.path, "%s", path);
    in.buffer = buffer;
    in.capacity = static_cast<s32>(size);
    out = mcReadFileResult{};
    if (!runCardCommand(kMcCmdReadFile, &in, &out)) return kIoRefused;
    // The count must match exactly, so a file cut short on the card is never taken as read.
    return out.bytesRead == static_cast<s32>(size) ? kIoDone : kIoShort;
}

CardIo writeCardFile(int cardSlot, const char* path, const void* data, u32 size) {
    static mcWriteFileInput in;
    static mcWriteFileResult out;
    in = mcWriteFileInput{};
    in.slot = cardSlot;
    std::snprintf(in.path, sizeof in.path, "%s", path);
    in.data = data;
    in.size = static_cast<s32>(size);
    out = mcWriteFileResult{};
    if (!runCardCommand(kMcCmdWriteFile, &in, &out)) return kIoRefused;
    return out.bytesWritten == static_cast<s32>(size) ? kIoDone : kIoShort;
}

struct SagePaths {
    char main[64], save[64], unl[64];
    // Slot 2 gives the names SAVE2 and UNL2 inside the directory; the main file is shared by all
    // slots. The slot number is not checked here, so callers run validSaveSlot first.
    explicit SagePaths(int slot) {
        std::snprintf(main, sizeof main, "%s/%s", kSaveDir, kSaveDir);
        std::snprintf(save, sizeof save, "%s/SAVE%i", kSaveDir, slot);
        std::snprintf(unl, sizeof unl, "%s/UNL%i", kSaveDir, slot);
    }
};

// The temp buffer held for one sage function: the slot file at its start,
// the unlocked-items file after it, the main file after that.
struct SageBuffer {
    // The lock lasts as long as the object, so every early return of a sage function releases the
    // buffer. Copying is deleted because a second destructor would unlock it twice.
    SageBuffer() { memLockTempBuffer(); }
    ~SageBuffer() { memUnlockTempBuffer(); }
    SageBuffer(const SageBuffer&) = delete;
    SageBuffer& operator=(const SageBuffer&) = delete;
    u8* base() const { return static_cast<u8*>(memGetTempBuffer()); }
    GameSaveBufferFile& save() const { return *reinterpret_cast<GameSaveBufferFile*>(base()); }
    UnlockedItemsFile& unl() const { return *reinterpret_cast<UnlockedItemsFile*>(base() + kMcgSaveBufferSize); }
    // The files lie end to end at offsets 0, 134840 and 135864, which makes 136136 bytes the
    // buffer has to hold. They do not overlap, so one can be read while another is still in use.
    GameSaveMainFile& main() const {
        return *reinterpret_cast<GameSaveMainFile*>(base() + kMcgSaveBufferSize + kMcgUnlockedItemsSize);
    }
};

// Reads the slot and unlocked-items files; false (with the warning of the
// function named) when either fails.
bool readSlotFiles(const SageBuffer& b, int cardSlot, const SagePaths& p, const char* who) {
    // The unlocked-items file is read only when the slot file came in whole, so a true result
    // means both images can be used.
    const CardIo s = readCardFile(cardSlot, p.save, &b.save(), kMcgSaveBufferSize);
    if (s == kIoRefused) return false;
    if (s != kIoDone) {
        sysStatus::WarningHold("%s - failed to read save buffer\n", who);
        return false;
    }
    const CardIo u = readCardFile(cardSlot, p.unl, &b.unl(), kMcgUnlockedItemsSize);
    if (u == kIoRefused) return false;
    if (u != kIoDone) {
        sysStatus::WarningHold("%s - failed to read unlocked items file\n", who);
        return false;
    }
    return true;
}

// Guards the file names as well as the index into the main file's slots.
bool validSaveSlot(int slot) { return slot >= 0 && slot < static_cast<int>(kMcgSlots); }

}  // namespace

void mcgBuildMainFileSummary(GameSaveBufferSummary& summary, int level, unsigned short flags, bool fullGame) {
    // Masked to three bits so that it fits bits 4..6 of outfitIdols. The count itself is saved,
    // not the number of idol flags; when the two differ the save goes on with a warning.
    const u8 idols = static_cast<u8>(Game::fIdolCnt & 7);
    if (Game::fIdolCnt != idolFlagCount())
        sysStatus::Warning("mcgBuildMainFileSummary-Game::fIdolCnt doesn't match Game::sFlags idol bits.\n");
    // A save of unlocked items alone leaves the slot's level, time and environment as they were
    // and changes only the idol count. The mask 0x8F keeps the outfit: 0x12 with 3 idols becomes
    // 0x32.
    if (!fullGame && !saveGameSaveFakeGame) {
        summary.outfitIdols = static_cast<u8>((summary.outfitIdols & 0x8F) | idols << 4);
        return;
    }
    summary.zero0 = 0;
    // A fake save stands for a game not yet begun, so it names level 7 and no play time whatever
    // the caller passed.
    summary.level = static_cast<u16>(saveGameSaveFakeGame ? kLevelNewGame : level);
    summary.gameSeconds = saveGameSaveFakeGame ? 0 : Game::gameSeconds;
    summary.flags = flags;
    // These two stand when there is no environment to ask; otherwise the state message below is
    // given the same record to fill.
    summary.envState.textureSet = 1;
    summary.envState.skyLayerShift = 0;
    summary.soundContext = gSoundManager ? gSoundManager->activeContextId : 0;
    summary.one = 1;
    // Outfit in the low bits, idols from bit 4: outfit 4 with 5 idols gives 0x54.
    summary.outfitIdols = static_cast<u8>(currentOutfit() | idols << 4);
    envBase* env = envBase::GetEnvironmentBase();
    if (!env) return;
    env->Message(ENV_MSG_GET_STATE, static_cast<int>(reinterpret_cast<intptr_t>(&summary.envState)));
    // Looking through the raven's eyes records the area the player stands in.
    Spirit* raven = saveRaven(savePlayer());
    Camera* c = gCameraManager ? gCameraManager->getCurrCamera() : nullptr;
    // Applies only while the camera follows the raven and the two areas differ. The cast turns -1
    // into 255, so a player's area that is not known is refused here and the environment's answer
    // stands.
    if (raven && c && c->target == raven->handle && raven->playerTextureSet != raven->ravenTextureSet &&
        static_cast<u8>(raven->playerTextureSet) < 255)
        summary.envState.textureSet = raven->playerTextureSet;
}

bool mcgRebuildSummary(GameSaveBufferSummary& summary, const GameSaveBufferFile& save, const UnlockedItemsFile& unl) {
    // Turns away a slot marked empty and one that still has its creation image, before any summary
    // is built from zeros.
    if (save.level == kMcgEmptyLevel || freshSlotFile(save)) return false;
    // As the builder writes it, but for the environment state and the sound
    // context, which only the main file kept.
    GameSaveBufferSummary s{};
    // A fake game is given level 7 and zero seconds, the same as mcgBuildMainFileSummary writes,
    // so the rebuilt summary agrees with the one the main file had.
    const bool fake = save.flags & kMcgFakeGame;
    s.level = fake ? static_cast<u16>(kLevelNewGame) : save.level;
    s.flags = save.flags;
    s.gameSeconds = fake ? 0 : save.gameSeconds;
    s.one = 1;
    // The idols a load of the slot gives: those of its unlocked items.
    const u32 idols = idolCount(static_cast<u64>(unl.storyFlagsHigh) << 32);
    s.outfitIdols = static_cast<u8>(outfitOf(save.activeCodes0) | idols << 4);
    // The check runs on the local copy, so the caller's summary is written only once the files
    // have passed.
    if (mcgCheckSavedGame(s, save, unl).what) return false;
    summary = s;
    return true;
}

// A rebuilt summary is zero-initialised, so its focal length is 0. LoadLevelStateFromMC relies on
// this test to fall back to the level's own start settings.
bool mcgSummaryHasLevelState(const envYState& state) { return state.focalLength != 0.0f; }

// Fills the three images from the running game and writes nothing to the card. The level and flags
// are settled first because the summary and the slot file both take them; the player, the ferry
// and the level tables follow. Fields with no source, such as the player block without a player,
// keep what the caller's image held, so the slot image should come from mcgInitSaveBuffer.
bool mcgBuildSaveFiles(GameSaveBufferFile& save, UnlockedItemsFile& unl, GameSaveBufferSummary& summary,
                       bool endOfLevel, bool endOfGame, bool fullGame) {
    LevelManager& lm = game.levelManager;
    int level = lm.level;
    u16 flags = 0;
    if (endOfLevel) {
        flags |= kMcgEndOfLevel;
        // A save at the end of a level names the place where play goes on: the next inn level if
        // there is one. Without one the level stays, except that level 1 becomes 7, a new game.
        const eLevel next = game.getNextInnLevel(lm.level);
        if (next != kLevelNone) level = next;
        else if (level == kLevelSageOwn) level = kLevelNewGame;
    }
    if (endOfGame) {
        flags |= kMcgEndOfGame | kMcgStoryDone;
        // Overrides the choice made for the end of a level, so a finished game goes on from level
        // 7 even when an inn level was found.
        level = kLevelNewGame;
    }
    if (Game::sFlags & kStoryDoneBit) flags |= kMcgStoryDone;
    if (saveGameSaveFakeGame) flags |= kMcgFakeGame;

    save.zero16 = 0;
    save.level = static_cast<u16>(level);
    mcgBuildMainFileSummary(summary, level, flags, fullGame);
    save.flags = flags;

    // At the end of the game bits 0..38 are dropped, while the story-done bit 41 and the idols at
    // 53..58 go along into the new game.
    save.storyFlags = endOfGame ? Game::sFlags & kEndOfGameKept : Game::sFlags;
    save.cameraStyle = static_cast<u8>(Game::fPlayer1CameraStyle);
    save.options = optionBits();
    save.levelCheatActive = Game::fLevelCheatActive ? 1 : 0;
    save.recentInnLevel = static_cast<u8>(Game::fRecentInnLevel);
    save.controlMethod = static_cast<u8>(Game::fPlayer1ControlMethod);
    if (gSoundManager) {
        save.music8 = static_cast<u8>(gSoundManager->getMusicParameter(8));
        save.music9 = static_cast<u8>(gSoundManager->getMusicParameter(9));
        save.music12 = static_cast<u8>(gSoundManager->getMusicParameter(12));
    }
    save.gameSeconds = Game::gameSeconds;
    save.screenX = Game::fPlayer1ScreenX;
    save.screenY = Game::fPlayer1ScreenY;
    save.difficulty = 1;
    save.soundEffectVolume = static_cast<u16>(Game::soundEffectVolume);
    save.musicVolume = static_cast<u16>(Game::musicVolume);
    save.savedPlayerPos[0] = saved_plyr_pos.x, save.savedPlayerPos[1] = saved_plyr_pos.y;
    save.savedPlayerPos[2] = saved_plyr_pos.z;
    save.savedPlayerFace = saved_plyr_face;
    save.levelCheatFromInn = Game::fLevelCheatFromInn ? 1 : 0;
    save.latestUnlockedMovieId = Game::latestUnlockedMovieId;
    save.movieSeenFlags = MovieManager::movieSeenFlags;

    Player* p = savePlayer();
    bool ferrySaved = false;
    // Set before the raven is looked at, because buildRaven writes a perch only for some states
    // and zero would be a valid perch number.
    save.perchWaypos = kMcgNoPerch;
    if (p && p->model) {
        buildPlayerBlock(save, p);
        if (Spirit* raven = saveRaven(p)) buildRaven(save, raven);
        // The ferry under the player is stored before the level walk, so ferrySaved keeps
        // buildLevelPart from replacing it with another one.
        if ((p->flags2 & kFlags2OnFerry) && p->target) storeFerry(save, ferry_SaveToMc(p->target, true), ferrySaved);
    }
    // The level's challenge counters, with or without a player.
    u8 counters[kMcgCounterBytes];
    gatherCounters(lm, counters);
    mcgWriteChallengeCounters(save, counters);
    save.codeFlags0 = Game::fPlayer1SecretCodeFlags0;
    save.codeFlags1 = Game::fPlayer1SecretCodeFlags1;
    save.activeCodes0 = Game::fPlayer1SecretCodeActiveFlags0;
    save.activeCodes1 = Game::fPlayer1SecretCodeActiveFlags1;
    save.nextMessageSlot = static_cast<u32>(IngameTextMessageGetNextMessageSlot());
    for (u32 i = 0; i < kMcgMessageBytes; i++)
        save.messages[i] = static_cast<u8>(IngameTextMessageGetMessageInSlot(static_cast<int>(i)));

    envObjectManager* m = envBase::GetObjectManager();
    // After the end of the game there is no level to return to, so its tables stay empty.
    // mcgActivateSavedGame does not read the enemy and object tables of such a save.
    if (!endOfGame && envBase::GetEnvironmentBase() && m) buildLevelPart(save, m, ferrySaved);

    unl.codeFlags0 = Game::fPlayer1SecretCodeFlags0;
    unl.codeFlags1 = Game::fPlayer1SecretCodeFlags1 & kMcgPersistentCodes1;
    std::memcpy(unl.arenaBestTimes, Game::fArenaBestTimes, sizeof unl.arenaBestTimes);
    std::memcpy(unl.arenaBestBodyCnt, Game::fArenaBestBodyCnt, sizeof unl.arenaBestBodyCnt);
    unl.storyFlagsLow = 0;
    // The six idol bits move from 53..58 to 21..26 of the high word. The low word is 0 because no
    // idol bit lies there.
    unl.storyFlagsHigh = static_cast<u32>((Game::sFlags & kIdolBits) >> 32);
    return true;
}

// Puts a loaded slot into the level that is already running. The player and placements come first,
// then story, challenges, options and messages, and the unlocked items last. The level has to be
// loaded beforehand, since the placement walk compares the file with its records.
bool mcgActivateSavedGame(const GameSaveBufferFile& save, const UnlockedItemsFile& unl, bool afterDeath) {
    if (save.flags & kMcgFakeGame) {
        // The new game is set up first and the unlocked items laid over it, so its setup cannot
        // wipe them. Nothing else of a fake save is used.
        game.newGame();
        applyUnlockedItems(unl, afterDeath);
        return true;
    }
    // A save at the end of a level or of the game goes on in another level, where the saved player
    // position and object tables would not fit.
    const bool levelSave = (save.flags & (kMcgEndOfLevel | kMcgEndOfGame)) == 0;
    Player* p = savePlayer();
    if (levelSave && p && mcgSaveHasPlayer(save)) restorePlayer(save, p);
    envBase* env = envBase::GetEnvironmentBase();
    if (env) {
        if (Spirit* raven = saveRaven(p))
            raven->playerTextureSet = static_cast<s8>(env->Message(ENV_MSG_GET_TEXTURE_SET, 0));
    }
    Game::fPlayer1ControlMethod = save.controlMethod;
    if (gSoundManager) {
        gSoundManager->setDeferredMusicParameter(8, save.music8);
        gSoundManager->setDeferredMusicParameter(9, save.music9);
        gSoundManager->setDeferredMusicParameter(12, save.music12);
    }
    Game::gameSeconds = save.gameSeconds;
    Game::difficulty = save.difficulty;
    envObjectManager* m = envBase::GetObjectManager();
    // Without an environment or object manager the load stops here and still returns true: the
    // control method, music, time and difficulty are set, the rest is not.
    if (!env || !m) return true;

    // A mismatch costs only the remaining enemies and objects. The warning is given and the story,
    // options and unlocks are still restored.
    if (levelSave && !restoreLevelObjects(save, m))
        sysStatus::WarningHold(
            "mcgActivateSavedGame-could not restore enemies and objects since data doesn't match saved data.\n");

    LevelManager& lm = game.levelManager;
    // The story flags go in before the available levels and the challenge list are set up, so both
    // calls see the saved progress and not that of the game before it.
    Game::sFlags = save.storyFlags;
    game.setAvailableLevels();
    lm.addLevelChallenges(true);
    const u32 challenges = save.challengeCount < kMcgMaxChallenges ? save.challengeCount : kMcgMaxChallenges;
    for (u32 n = 0; n < challenges; n++) {
        // Entries are matched by position, in the order buildLevelPart stored them. This needs the
        // list that addLevelChallenges has just set up; places the level does not fill are
        // skipped.
        LevelChallenge* c = lm.getNthLevelChallenge(n);
        if (!c) continue;
        c->done = save.challenges[n].done != 0;
        c->newlyDone = save.challenges[n].newlyDone != 0;
    }
    u8 counters[kMcgCounterBytes];
    // The running values are gathered first because the file has no place for counter bytes 17 and
    // 18; without this they would be written back uninitialised.
    gatherCounters(lm, counters);
    mcgReadChallengeCounters(save, counters);
    scatterCounters(lm, counters);

    Game::fPlayer1CameraStyle = save.cameraStyle;
    Game::fPlayer1EnableCameraShake = save.options & 0x1 ? 1 : 0;
    Game::fPlayer1EnableCameraWobble = save.options & 0x2 ? 1 : 0;
    Game::fPlayer1AudioPlaybackMode = save.options & 0x4 ? 0 : 1;
    Game::fPlayer1ForceFeedbackOn = save.options & 0x8 ? 1 : 0;
    Game::fPlayer1AlwaysShowHealth = save.options & 0x10 ? 1 : 0;
    Game::fPlayer1ShowInGameHints = save.options & 0x20 ? 1 : 0;
    Game::fSubtitles = save.options & 0x40 ? 1 : 0;
    Game::fPlayer1CameraReverseY = save.options & 0x80 ? 1 : 0;
    Game::fPlayer1ScreenX = save.screenX;
    Game::fPlayer1ScreenY = save.screenY;
    Game::soundEffectVolume = save.soundEffectVolume;
    Game::musicVolume = save.musicVolume;
    // The file holds no dialogue or movie volume, so both follow the sound effects.
    Game::dialogVolume = Game::movieVolume = save.soundEffectVolume;
    Game::fLevelCheatActive = save.levelCheatActive;
    Game::fLevelCheatFromInn = save.levelCheatFromInn ? 1 : 0;
    Game::latestUnlockedMovieId = save.latestUnlockedMovieId;
    // An inn level the game does not have means none.
    Game::fRecentInnLevel = save.recentInnLevel < kLevelCount ? save.recentInnLevel : u32{kLevelNone};
    saved_plyr_pos = Point4d(save.savedPlayerPos[0], save.savedPlayerPos[1], save.savedPlayerPos[2], 1.0f);
    saved_plyr_face = save.savedPlayerFace;
    MovieManager::movieSeenFlags = save.movieSeenFlags;
    if (p) p->setSaveScrollCnt(save.saveScrollCnt);
    // Both words come from the slot file for now. applyUnlockedItems at the end replaces the first
    // one and the persistent bits of the second.
    Game::fPlayer1SecretCodeFlags0 = save.codeFlags0;
    Game::fPlayer1SecretCodeFlags1 = save.codeFlags1;
    Game::fPlayer1SecretCodeActiveFlags0 = save.activeCodes0;
    Game::fPlayer1SecretCodeActiveFlags1 = save.activeCodes1;
    lm.checkLevelChallengeAlreadyAllDone();

    // After a death the messages the player has already collected stay. Otherwise the list is
    // emptied and the first 32 saved slots put back, with the next free slot held to 32, so a
    // saved 40 becomes 32.
    if (!afterDeath) {
        IngameTextMessageReset();
        for (u32 i = 0; i < kMcgMessageSlots; i++)
            IngameTextMessageSetMessageInSlot(static_cast<int>(i), save.messages[i]);
        IngameTextMessageSetNextMessageSlot(
            static_cast<int>(save.nextMessageSlot < kMcgMessageSlots ? save.nextMessageSlot : kMcgMessageSlots));
    }
    // Any nonzero word or byte read from the card becomes 1, here and for the visible groups and
    // switches below.
    for (u32 i = 0; i < kMcgMoveChecks; i++) gPlayerMoveCheckList.done[i] = save.moveChecks[i] ? 1 : 0;
    for (u32 g = 0; g < kMcgVisibleGroups; g++) {
        game.objManager.visibleGroups[ObjManager::kVisibleToPlayer][g] = save.playerVisibleGroups[g] ? 1 : 0;
        game.objManager.visibleGroups[ObjManager::kVisibleToRaven][g] = save.ravenVisibleGroups[g] ? 1 : 0;
    }
    for (u32 s = 0; s < kMcgSwitches; s++) lm.setSwitch(s, save.switches[s] != 0);
    // Comes last so that the slot's idols, first code word and arena records are those of the
    // unlocked-items file, not the copies set from the slot file above.
    applyUnlockedItems(unl, afterDeath);
    return true;
}

bool mcgLoadSageGame(int cardSlot, int slot) {
    if (!validSaveSlot(slot)) return false;
    SageBuffer b;
    const SagePaths paths(slot);
    if (!readSlotFiles(b, cardSlot, paths, "mcgLoadSageGame")) return false;
    const GameSaveBufferFile& save = b.save();
    const UnlockedItemsFile& unl = b.unl();
    // Joins the three parts of the second code word, one mask for each source, and adds the
    // pending override codes, which are cleared below so that they count once.
    Game::fPlayer1SecretCodeFlags1 = (Game::fPlayer1SecretCodeFlags1 & kSageKeptCodes1) |
                                     (unl.codeFlags1 & kMcgPersistentCodes1) | (save.codeFlags1 & kSageSavedCodes1) |
                                     Game::overridePlayer1SecretCodeFlags1;
    Game::fPlayer1SecretCodeFlags0 = unl.codeFlags0 | Game::overridePlayer1SecretCodeFlags0;
    Game::overridePlayer1SecretCodeFlags0 = Game::overridePlayer1SecretCodeFlags1 = 0;
    // Covers bits 42..52 and 59..63, which stay with the running game. Bits 0..41 come from the
    // slot file and the idols at 53..58 from the unlocked-items file, so the three parts make up
    // all 64 bits without overlap.
    constexpr u64 kKeptProgress = (((1ull << 53) - 1) & ~((1ull << 42) - 1)) | ~((1ull << 59) - 1);
    Game::sFlags = (Game::sFlags & kKeptProgress) | (save.storyFlags & ((1ull << 42) - 1)) |
                   (static_cast<u64>(unl.storyFlagsHigh) << 32 & kIdolBits);
    Game::fPlayer1SecretCodeActiveFlags0 = save.activeCodes0;
    Game::fPlayer1SecretCodeActiveFlags1 = save.activeCodes1;
    std::memcpy(Game::fArenaBestTimes, unl.arenaBestTimes, sizeof Game::fArenaBestTimes);
    std::memcpy(Game::fArenaBestBodyCnt, unl.arenaBestBodyCnt, sizeof Game::fArenaBestBodyCnt);
    // Read last, after the codes, story flags and arena records have been changed. When this read
    // fails the function returns false, but those changes stay.
    const CardIo r = readCardFile(cardSlot, paths.main, &b.main(), kMcgMainFileSize);
    if (r == kIoRefused) return false;
    if (r != kIoDone) {
        sysStatus::WarningHold("mcgLoadSageGame - failed to read main file\n");
        return false;
    }
    const u8 byte = b.main().slots[slot].outfitIdols;
    // The outfit is taken from the main file, so the six outfit bits copied from the slot file are
    // cleared first. Outfit 3 sets bit 2; 0 and the unused value 7 leave no outfit bit set.
    Game::fPlayer1SecretCodeActiveFlags0 &= ~0x3Fu;
    const u8 outfit = byte & 7;
    if (outfit >= 1 && outfit <= 6) Game::fPlayer1SecretCodeActiveFlags0 |= 1u << (outfit - 1);
    // A count above the six idols is held to six.
    const u8 idols = (byte >> 4) & 7;
    Game::fIdolCnt = idols > 6 ? 6 : idols;
    return true;
}

bool mcgSlotDamaged(int slot) {
    const mcgGameBufferSummary* s = mcgGetSummaryData(slot);
    if (!s) return false;
    // The main file holds the summaries of all slots, so damage to it marks each valid slot as
    // damaged.
    if (mcgMainFileDamaged()) return true;
    // A new game saved at the title names no level yet: not damaged.
    return s->used && s->level != kLevelNone && mcgSummaryLevelFault(s->level);
}

bool mcgCheckSlotOnCard(int cardSlot, int slot) {
    // Refuses when the temp buffer is already locked, because the reads below would overwrite what
    // its holder keeps there.
    if (!validSaveSlot(slot) || memIsTempBufferLocked()) return false;
    SageBuffer b;
    const SagePaths paths(slot);
    struct File {
        const char* path;
        void* data;
        u32 size;
        int kind;
    } const files[] = {{paths.main, &b.main(), kMcgMainFileSize, kMcgSaveFileMain},
                       {paths.save, &b.save(), kMcgSaveBufferSize, kMcgSaveFileSlot},
                       {paths.unl, &b.unl(), kMcgUnlockedItemsSize, kMcgSaveFileUnlocked}};
    for (const File& f : files) {
        const CardIo io = readCardFile(cardSlot, f.path, f.data, f.size);
        // A refused command says nothing about the file, so the check fails without reporting the
        // save as damaged.
        if (io == kIoRefused) return false;
        if (io != kIoDone) {
            mcgReportDamagedSave(slot, mcgSaveFault{f.kind, "it cannot be read whole"});
            return false;
        }
    }
    // Runs only after all three files came in whole, since it compares the summary with the other
    // two.
    const mcgSaveFault fault = mcgCheckSavedGame(b.main().slots[slot], b.save(), b.unl());
    if (fault.what) mcgReportDamagedSave(slot, fault);
    return !fault.what;
}

// Patches the cheat bits of a slot in place: both files are read, changed in the buffer and
// written back whole. The other bits and the main file keep their contents.
bool mcgSaveSageCheats(int cardSlot, int slot) {
    if (!validSaveSlot(slot)) return false;
    SageBuffer b;
    const SagePaths paths(slot);
    if (!readSlotFiles(b, cardSlot, paths, "mcgSaveSageCheats")) return false;
    GameSaveBufferFile& save = b.save();
    UnlockedItemsFile& unl = b.unl();
    // Only the bits of 0x7700 come from the running game: 0x0101 in the file and 0x4200 in the
    // game give 0x4201.
    save.codeFlags0 = (save.codeFlags0 & ~kSageCheatBits) | (Game::fPlayer1SecretCodeFlags0 & kSageCheatBits);
    // The unlocked-items file needs the same change, because a load takes the first code word from
    // it in the end and would otherwise undo the one in the slot file.
    unl.codeFlags0 = (unl.codeFlags0 & ~kSageCheatBits) | (Game::fPlayer1SecretCodeFlags0 & kSageCheatBits);
    save.activeCodes0 = (save.activeCodes0 & ~kSageCheatBits) | (Game::fPlayer1SecretCodeActiveFlags0 & kSageCheatBits);
    CardIo w = writeCardFile(cardSlot, paths.save, &save, kMcgSaveBufferSize);
    if (w == kIoRefused) return false;
    if (w != kIoDone) {
        sysStatus::WarningHold("mcgSaveSageCheats - failed to write save buffer\n");
        return false;
    }
    // The slot file is already on the card at this point, so a failure here returns false with
    // only that file changed.
    w = writeCardFile(cardSlot, paths.unl, &unl, kMcgUnlockedItemsSize);
    if (w == kIoRefused) return false;
    if (w != kIoDone) {
        sysStatus::WarningHold("mcgSaveSageCheats - failed to write unlocked items file\n");
        return false;
    }
    return true;
}

// Updates the outfit in the main file's summary first and then the code words of the slot file.
// The unlocked-items file is neither read nor written. A failure in the second half returns false
// with the new outfit already in the main file.
bool mcgSaveSageOutfit(int cardSlot, int slot) {
    if (!validSaveSlot(slot)) return false;
    SageBuffer b;
    const SagePaths paths(slot);
    GameSaveMainFile& main = b.main();
    CardIo io = readCardFile(cardSlot, paths.main, &main, kMcgMainFileSize);
    if (io == kIoRefused) return false;
    if (io != kIoDone) {
        sysStatus::WarningHold("mcgSaveSageOutfit - failed to read main file\n");
        return false;
    }
    u8& byte = main.slots[slot].outfitIdols;
    // Only the low three bits change, so the idol count stays: 0x32 with outfit 5 becomes 0x35.
    byte = static_cast<u8>((byte & ~7u) | currentOutfit());
    io = writeCardFile(cardSlot, paths.main, &main, kMcgMainFileSize);
    if (io == kIoRefused) return false;
    if (io != kIoDone) {
        sysStatus::WarningHold("mcgSaveSageOutfit - failed to write main file\n");
        return false;
    }
    GameSaveBufferFile& save = b.save();
    io = readCardFile(cardSlot, paths.save, &save, kMcgSaveBufferSize);
    if (io == kIoRefused) return false;
    if (io != kIoDone) {
        sysStatus::WarningHold("mcgSaveSageOutfit - failed to read save buffer\n");
        return false;
    }
    // All four code words are replaced whole here, unlike in mcgSaveSageCheats, so codes of the
    // slot file that the running game does not have are dropped.
    save.codeFlags0 = Game::fPlayer1SecretCodeFlags0;
    save.codeFlags1 = Game::fPlayer1SecretCodeFlags1;
    save.activeCodes0 = Game::fPlayer1SecretCodeActiveFlags0;
    save.activeCodes1 = Game::fPlayer1SecretCodeActiveFlags1;
    io = writeCardFile(cardSlot, paths.save, &save, kMcgSaveBufferSize);
    if (io == kIoRefused) return false;
    if (io != kIoDone) {
        sysStatus::WarningHold("mcgSaveSageOutfit - failed to write save buffer\n");
        return false;
    }
    return true;
}

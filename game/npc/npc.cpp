// The enemies: their kinds, life and queries. The waypoint manager does
// nothing in this game.
#include "npc/npc.h"

#include "npc/boss.h"

#include <cstring>

#include "env/envBase.h"
#include "env/envObjectData.h"
#include "flow/game.h"
#include "npc/npc_main.h"
#include "npc/npc_threads.h"
#include "player/vuduve.h"
#include "obj/lobrecord.h"
#include "collis/mscai.h"
#include "flow/levelload.h"
#include "flow/gametune.h"
#include "camera/camera.h"
#include "tSystem/sysStatus.h"
#include "tSystem/sysDisplayEnv.h"
#include "char/chrJoint.h"
#include "char/engObj3D.h"
#include "fx/sfx.h"
#include "char/chrHier.h"
#include <cmath>
#include "obj/objmanager.h"

// Sets enemies up, runs them each frame and answers questions about them, on top of what Actor
// does. A table indexed by kind gives weapon, meshes, extra animation sets and collision bone;
// init applies it after the Actor setup and then calls reset, which also lays out an enemy
// recorded as dead. processNpcData later replaces the default rates with those unpacked from the
// character data. Each frame update runs the Actor step, then the attack timers, and stops there
// once hit points are gone. The attacker slots are shared through gNpcMaster, and placement, saved
// hit points and flags come from the level record at lobBase, which may be null.
WayposManager* gWayposManager = nullptr;

// Walks the whole object list and clears the bits on objects of class kObjNpc alone; bosses keep
// theirs. Without an object manager the loop has nothing to walk.
void npc_clearFlagBitsOfAll(u32 bits) {
    for (ObjHandle* h = gObjManager ? gObjManager->getFirstObj() : nullptr; h; h = obj_next(h))
        if (h->obj && h->obj->objClass == kObjNpc) static_cast<Npc*>(static_cast<Obj3D*>(h->obj))->flagBits &= ~bits;
}

// Seen through the raven's eyes, an enemy shows what it carries: its weapon
// (or the horn of a horn blower) over its head, on an armour badge when it
// wears armour.
void npc_drawRavenViewIcons(Npc& n) {
    const Camera* cam = game.cameraManager.getCurrCamera();
    // The camera must be in mode 8 and also be following the raven; a missing sprite manager,
    // camera or target ends the call before anything is read through it.
    if (!gSfxManager || !cam || cam->mode != 8 || !cam->target || !cam->target->obj ||
        cam->target->obj->objId != kObjIdRaven)
        return;
    eSpriteTextures icon;
    float size = 12.0f;
    // Behaviour is tested before the weapon, so a horn blower with a sword shows icon 7 and not
    // 28. An enemy with none of these weapons returns here and gets no armour badge either.
    if (n.behaviorValue == kBehaviorHornBlower) icon = 7;
    else if (n.currWeapon == kWeaponSword) icon = 28;
    else if (n.currWeapon == kWeaponTaiaha) icon = 29, size = 16.0f;
    else if (n.currWeapon == kWeaponAxe) icon = 26, size = 16.0f;
    else if (n.currWeapon == kWeaponBow) icon = 27;
    else return;
    const Point4d* p = n.getPosition();
    Point4d at(p->x, p->y + 3.5f, p->z, 1.0f);
    const Rgba grey(128, 128, 128, 128);
    // Drawn ahead of the icon and two units larger: 14 for a 12-unit icon, 18 for a 16-unit one.
    if (n.inventory.armorCount) gSfxManager->drawNPerspSprite(48, &at, size + 2.0f, size + 2.0f, grey, 0);
    gSfxManager->drawNPerspSprite(icon, &at, size, size, grey, 0);
}

// ---- kinds ------------------------------------------------------------------------------

namespace {

// A row covers the kinds first to last inclusive, so 45 and 46 share one. The rest is weapon,
// detailed mesh, low-detail mesh, animation file, number of slots to load it into, and the bone
// for the collision cylinder. A null or zero entry means init skips that step. The ranges must not
// overlap, because the lookup takes the first match.
constexpr NpcKind kNpcKinds[] = {
    {9, 9, kWeaponSword, "characters\\ruins1\\simple.nim", "characters\\ruins1lo\\simple.geo", nullptr, 0, 116},
    {10, 10, kWeaponSword, "characters\\ruins2\\simple.nim", "characters\\ruins2lo\\simple.geo",
     "characters\\ruins1\\simple.nim", 3, 116},
    {12, 12, kWeaponSword, "characters\\ruins3\\simple.nim", "characters\\ruins3lo\\simple.geo", nullptr, 0, 116},
    {96, 96, kWeaponSword, "characters\\ruins4\\simple.nim", "characters\\ruins4lo\\simple.geo",
     "characters\\ruins3\\simple.nim", 2, 116},
    {11, 11, kWeaponBow, "characters\\ruinb1\\simple.nim", "characters\\ruinb1lo\\simple.geo", nullptr, 0, 0},
    {68, 68, kWeaponSword, "characters\\vllages1\\simple.nim", "characters\\vllages1lo\\simple.geo", nullptr, 0, 116},
    {69, 69, kWeaponBow, "characters\\vllageb1\\simple.nim", "characters\\vllageb1lo\\simple.geo", nullptr, 0, 0},
    {13, 13, kWeaponSword, "characters\\keeps1\\simple.nim", "characters\\keeps1lo\\simple.geo", nullptr, 0, 116},
    {14, 14, kWeaponSword, "characters\\keeps2\\simple.nim", "characters\\keeps2lo\\simple.geo",
     "characters\\keeps1\\simple.nim", 3, 116},
    {67, 67, kWeaponAxe, "characters\\keepa1\\simple.nim", "characters\\keepa1lo\\simple.geo", nullptr, 0, 115},
    {39, 39, kWeaponBow, "characters\\keepb1\\simple.nim", "characters\\keepb1lo\\simple.geo", nullptr, 0, 0},
    {43, 43, kWeaponSword, "characters\\cults1\\simple.nim", "characters\\cults1lo\\simple.geo", nullptr, 0, 116},
    {45, 46, kWeaponTaiaha, "characters\\cultt1\\simple.nim", "characters\\cultt1lo\\simple.geo", nullptr, 0, 116},
    {40, 40, kWeaponAxe, "characters\\culta1\\simple.nim", "characters\\culta1lo\\simple.geo", nullptr, 0, 115},
    {42, 42, kWeaponBow, "characters\\cultb1\\simple.nim", "characters\\cultb1lo\\simple.geo", nullptr, 0, 0},
    {47, 47, kWeaponSword, nullptr, nullptr, nullptr, 0, 116},
    {50, 50, kWeaponTaiaha, nullptr, nullptr, nullptr, 0, 116},
    {49, 49, kWeaponAxe, nullptr, nullptr, nullptr, 0, 115},
    {51, 53, kWeaponAxe, nullptr, nullptr, "characters\\undeada1\\simple.nim", 2, 115},
    {70, 70, kWeaponBow, nullptr, nullptr, nullptr, 0, 0},
};

// The mesh switch of a kind outside the table.
constexpr NpcKind kFallbackMeshes = {0, 0, kWeaponNone, "characters\\keeps1\\simple.nim",
                                     "characters\\keeps1lo\\simple.geo", nullptr, 0, 0};

// Kinds that share a stature. Places a row leaves out are filled with zero, which the lookup
// skips. The row for stature 3 uses all eleven, so another kind there needs a larger array.
struct StatureRow {
    u8 stature;
    u32 kinds[11];
};
constexpr StatureRow kStatures[] = {
    {1, {9, 10, 11, 39, 47, 69, 70}},
    {2, {13, 43, 50, 68}},
    {3, {12, 14, 40, 45, 46, 49, 51, 52, 53, 67, 96}},
    {4, {15}},
    {5, {42}},
};

// The armour meshes of hierarchy 0 an enemy shows only with armour.
constexpr u32 kArmourMasks[8] = {0x20000, 0x8000, 0x10000, 0x800, 0x1000, 0x2000, 0x4000, 0x80000};

// These are the kinds whose table row carries kWeaponBow, and isArcher lists them again; a new bow
// kind has to go into all three places.
bool isBowKind(u32 k) { return k == 11 || k == 39 || k == 42 || k == 69 || k == 70; }

float tuneOf(u32 slot) { return game_tune.getData(slot); }

// Null when there is no player actor, so callers test the result before using it.
Point4d* playerPos() {
    Actor* p = actor_of(gPlayer1Handle);
    return p ? p->getPosition() : nullptr;
}

}  // namespace

// Kind 52 finds the row 51 to 53. A kind outside the table, such as 15, gives null: init then
// leaves the enemy unarmed, and updateMesh uses the fallback meshes.
const NpcKind* npc_findKind(u32 kind) {
    for (const NpcKind& k : kNpcKinds)
        if (kind >= k.first && kind <= k.last) return &k;
    return nullptr;
}

u8 npc_statureOf(u32 kind) {
    // The test for a nonzero k keeps kind 0 from matching the zero padding of the first row, which
    // would give it stature 1. It falls through to 0, the answer for an unlisted kind.
    for (const StatureRow& r : kStatures)
        for (u32 k : r.kinds)
            if (k && k == kind) return r.stature;
    return 0;
}

// Fades the glint in between 5 and 9 units: 0 at 5 or nearer, 39 at 7 (2 x 0.25 x 79 = 39.5, cut
// down), and 79 from 9 onwards.
u8 npc_hornGlintAlpha(float dist) {
    if (dist <= 5.0f) return 0;
    const float d = dist < 9.0f ? dist : 9.0f;
    return static_cast<u8>((d - 5.0f) * 0.25f * 79.0f);
}

u32 gNpcVisStagger = 0;

// ---- life ---------------------------------------------------------------------------------

bool Npc::init(const char* file) {
    // A null file name falls back to this model, so Actor::init gets a real path.
    if (!file) file = "characters\\ruins1\\simple.nim";
    // Obj3D::init warns "failed to allocate" when the model cannot be had.
    if (!Actor::init(file)) return false;
    collider.wallMargin = 0.2f;
    flagBits = behaviorValue = wrapWaypoints = 0;
    caseFormation = fightType = origCaseFormation = origFightType = 0;
    archerShootTime = 0.0f;
    archerValue = 0.0f;
    mainEnemy = secondaryEnemy = 0;
    groupId = doorId = 0;
    range = 45;
    patrolNum = 0;
    for (u32& a : idleAnims) a = 0;
    beginAttackAnim = 0;
    faceTargetTime = attackDelay = waitTime = 0.0f;
    assignedPos = PolarPos{};
    soundPos = bigHornPos = gongPos = Point4d(0.0f, 0.0f, 0.0f, 1.0f);
    trackedAmbient = nullptr;
    heardArrow = 0;
    charInfo = nullptr;
    attackFreqMulti = attackFreqSingle = 0;
    attackRunningFreq = 100;
    defendFreqMulti = 30;
    defendFreqSingle = unreadyDefendFreq = sidestepFreq = backupFreq = counterFreq = 0;
    ctrAttackFreq = ctrBackupFreq = ctrSidestepFreq = 0;
    tauntFreq = 10;
    switchAttackerTime = multipleLockTime = 0.0f;
    hearingBufferTime = zoneTimer = dirAttackTimer = 0.0f;
    walkYDist = walkYInvDist = walkYStart = 0.0f;
    archerAccuracy = 75;
    arriveDist = 0.5f;
    extraSounds = 0;
    // The player's aim beam may take every enemy, placed or made by the game.
    canBeTargeted = 1;
    inventory.init(this);
    // The model can be null, so the steps below that use it test m first. The armour pieces start
    // hidden, and npc_enableArmors shows them again through the same masks.
    EngObj3D* m = getEngObj3D();
    if (objClass == kObjNpc && m && m->hierCount > 0)
        for (u32 mask : kArmourMasks) m->hiers[0].DrawEnable(mask, false);
    if (const NpcKind* k = npc_findKind(objId)) {
        setWeaponType(k->weapon, false);
        // With low detail on, the enemy starts on its far mesh and updateMesh swaps in the
        // detailed one as the camera comes close.
        if (m && game.lowDetail && k->lowDetail) m->changeMesh(k->lowDetail, true);
        // The one file is loaded into several slots, counted from 0: kind 10 loads its file into
        // slots 0, 1 and 2.
        for (u32 slot = 0; m && k->extraSets && slot < k->extraSetCount; slot++)
            m->loadAnimSet(static_cast<int>(slot), const_cast<char*>(k->extraSets), 1, 1, slot);
        // Bow kinds have bone 0 in the table and so get no weapon cylinder.
        if (k->volumeBone) addCollisionVolume(k->volumeBone, kVolumeCylinder, 0.2f, 0.5f);
        // Kind 43 has this sphere in addition to the cylinder its row gives it.
        if (objId == 43) addCollisionVolume(118, kVolumeSphere, 0.5f, 0.5f);
        if (m && isBowKind(objId)) m->disableHier(1);
    } else {
        setWeaponType(kWeaponNone, false);
    }
    // Must come before reset, which calls endVisSearch: that kills any search whose id is not -1,
    // and a leftover value here would be taken for a running search.
    visSearchId = -1;
    vuduveVisible = 0;
    visSearchFrames = 0;
    reset();
    wayposSet.init(0);
    const Point4d* at = getPosition();
    // The w component holds the original facing, here 0. getOriginalFacing returns it for an enemy
    // without a level record.
    creationPos = Point4d(at->x, at->y, at->z, 0.0f);
    if (m) {
        m->shadow.flags |= objShadow::kFlagDraw;
        m->shadow.colour = Rgba(128, 128, 128, 32);
    }
    inventory.setWeaponHier(currWeapon, getCurrWeaponHier());
    minDist = 2.0f;
    maxDist = 3.0f;
    // Only the two low bits count, so the blood stage is 0 to 3, and it is read for placed records
    // alone.
    if (lobBase && (lob_flagWord(lobBase) & kLobWordPlaced) && m)
        m->setBloodStage(lob_read<u8>(lobBase, 55) & 3, 0);
    // Comes after reset, which has already put the body into its recorded death pose.
    if (lobBase && (lob_flags(lobBase) & kLobFlagDead)) layDroppedWeapons();
    return true;
}

// Puts the weapon, and a horn blower's horn, where the level record says they fell. It reads
// lobBase without a test, so the caller must have checked it, as init does.
void Npc::layDroppedWeapons() {
    EngObj3D* m = getEngObj3D();
    if (!m) return;
    // Detaches one sub-hierarchy and places it freely. The record stores the place as a packed
    // offset from the body: with the body at x 10 and an unpacked offset of 0.5, the piece lies at
    // x 10.5. The angles are unpacked as they are, with nothing added. An index the model does not
    // have is skipped.
    auto lay = [&](u32 hier, u32 posOff, u32 rotOff) {
        if (hier >= m->hierCount) return;
        Hier& h = m->hiers[hier];
        mscai_actorDetachSubHier(this, &h);
        float d[3];
        msc_unpack6D4Triple(lob_word(lobBase, posOff), d);
        h.freePosition = Vector4d(lob_read<float>(lobBase, kLobOffPosition) + d[0],
                                  lob_read<float>(lobBase, kLobOffPosition + 4) + d[1],
                                  lob_read<float>(lobBase, kLobOffPosition + 8) + d[2], 1.0f);
        msc_unpack6D4Triple(lob_word(lobBase, rotOff), h.freeAngles);
    };
    // A bow sits in hierarchy 2, the other weapons in hierarchy 1.
    lay(currWeapon == kWeaponBow ? 2 : 1, kLobWeaponPose, kLobWeaponAngles);
    // The bit 0x8000 in this mask is also the one update tests to leave out the horn glint.
    flags3 |= 0x28000;
    if (lob_behaviour(lobBase) == kBehaviorHornBlower && m->hierCount >= 3) {
        lay(2, kLobHornPose, kLobHornAngles);
        m->enableHier(2, true);
        flags3 |= 0x50000;
    }
    m->enableAutoWeaponConstrain(false, -1);
}

// Turns the packed character data into hit points, rates and distances. Returns false without that
// data, leaving the defaults from init. charInfo points into characterData and is no copy, so it
// is good only as long as that data stays.
bool Npc::processNpcData() {
    if (!characterData) return false;
    charInfo = &characterData->info;
    const CharacterInfo& c = *charInfo;
    // A recorded corpse keeps both values at zero, so loading the data cannot bring it back to
    // life.
    const bool dead = lobBase && (lob_flags(lobBase) & kLobFlagDead);
    float maxHp = 0.0f, hp = 0.0f;
    if (!dead) {
        maxHp = static_cast<float>(c.hitPoints);
        // Halves the maximum, 100 to 50. The saved hit points of a placed enemy are read from its
        // record below and are not halved.
        if (Game::fPlayer1SecretCodeActiveFlags0 & 0x1000) maxHp *= 0.5f;
        hp = lobBase && (lob_flagWord(lobBase) & kLobWordPlaced) ? static_cast<float>(lob_read<u8>(lobBase, 54)) : maxHp;
    }
    // The maximum is set first and the current value after it, since a placed enemy may be wounded
    // already.
    life.init(maxHp);
    life.setHitPoint(hp);
    // The armour byte is the value the attack checks and the cut rule read. The
    // undead boss keeps the resistance its reset gave it (blows never count on it),
    // which its data, read after the reset, would otherwise take away.
    if (objId != kObjIdNecro) hitParam = c.armour;
    // Two rates share a byte, stored in tens: a part holding 3 becomes 30.
    const auto lo = [](u8 b) { return static_cast<u32>(CharacterInfo::low(b)) * 10; };
    const auto hi = [](u8 b) { return static_cast<u32>(CharacterInfo::high(b)) * 10; };
    attackFreqMulti = lo(c.multiRates);
    // Zero means "not given" here: the single-opponent rate then takes the rate against several.
    // The running attack rate falls back to 100 and the single defence rate to its multi rate in
    // the same way.
    attackFreqSingle = lo(c.singleRates) ? lo(c.singleRates) : attackFreqMulti;
    attackRunningFreq = hi(c.throwMaxRunAttack) ? hi(c.throwMaxRunAttack) : 100;
    defendFreqMulti = hi(c.multiRates);
    defendFreqSingle = hi(c.singleRates) ? hi(c.singleRates) : defendFreqMulti;
    // The bonuses come after the fallbacks; earlier, a missing single rate would become 20 and no
    // longer take the multi rate. A guard gets 20 and never the 10 as well.
    if (isNecroGuard()) {
        attackFreqMulti += 20, attackFreqSingle += 20, defendFreqMulti += 20, defendFreqSingle += 20;
    } else if (level_isUndeadLevel() && isSpotEnforcer()) {
        attackFreqMulti += 10, attackFreqSingle += 10, defendFreqMulti += 10, defendFreqSingle += 10;
    }
    unreadyDefendFreq = lo(c.unreadySidestep);
    sidestepFreq = hi(c.unreadySidestep);
    backupFreq = lo(c.backupCounter);
    counterFreq = hi(c.backupCounter);
    ctrAttackFreq = lo(c.ctrAttackBackup);
    ctrBackupFreq = hi(c.ctrAttackBackup);
    ctrSidestepFreq = lo(c.ctrSidestepTaunt);
    tauntFreq = hi(c.ctrSidestepTaunt);
    // Stored in half-seconds, so 5 becomes 2.5. The lock time on the next line is stored whole.
    switchAttackerTime = static_cast<float>(c.switchAttackerTime) * 0.5f;
    multipleLockTime = static_cast<float>(c.multipleLockTime);
    // Fighting distances are stored in hundredths: 150 becomes 1.5.
    minDist = static_cast<float>(c.minFightDistance) * 0.01f;
    maxDist = static_cast<float>(c.maxFightDistance) * 0.01f;
    if (Game::fPlayer1SecretCodeActiveFlags0 & 0x100) {
        // Adds but stops at 100: 90 raised by 20 gives 100, 50 gives 70.
        const auto raise = [](u32& v, u32 by) { v = v + by > 100 ? 100 : v + by; };
        raise(attackFreqMulti, 20);
        raise(defendFreqMulti, 10);
        raise(unreadyDefendFreq, 10);
    }
    // The armour test below reads the level record, so an enemy without one is finished here.
    if (!lobBase) return true;
    if (!dead && (lob_armour(lobBase) || isNecroGuard() || objId == 14)) npc_enableArmors(this);
    return true;
}

// Gives the enemy its armour strengths and shows the eight pieces that init hid. Returns 0 for a
// null enemy or one without character data, otherwise 1.
int npc_enableArmors(Npc* n) {
    if (!n || !n->characterData) return 0;
    const CharacterInfo& c = n->characterData->info;
    // The info block lists head, torso front, torso back, left arm, right arm, left leg, right leg.
    static constexpr u32 kPieceOfByte[7] = {0, 3, 4, 1, 2, 5, 6};
    // The data and the inventory order the pieces differently, so the index goes through the
    // table: byte 1, the torso front, becomes piece 3, and byte 3, the left arm, piece 1.
    for (u32 i = 0; i < 7; i++) n->inventory.addArmor(static_cast<eArmor>(kPieceOfByte[i]), c.partArmour[i]);
    // Piece 7 has no byte in the data and gets a fixed strength.
    n->inventory.addArmor(static_cast<eArmor>(7), 10.0f);
    if (EngObj3D* m = n->getEngObj3D(); m && m->hierCount > 0)
        for (u32 mask : kArmourMasks) m->hiers[0].DrawEnable(mask, true);
    return 1;
}

// Returns the enemy to its starting state, called from init as well as later. The living state is
// set first and a recorded death is laid over it, so that block has to stay below the idle
// animation and the status bits it replaces.
bool Npc::reset() {
    Actor::reset();
    if (objId == 47 || objId == 49 || objId == 50 || objId == 70) status |= 0x10;
    flags2 |= 0x8000;
    resetFlagBits();
    combatState = 0;
    leftSidestepCount = rightSidestepCount = 0;
    setAlertState(kAlertNone);
    setAnimation(idleAnims[0], 0, 4, 0, 0, 1.0f);
    // Formation and fight type go back to the values kept in the orig fields, undoing what was
    // assigned during play.
    caseFormation = origCaseFormation;
    fightType = origFightType;
    dirAttackCount = 0;
    alertTime = 0.0f;
    beginAttackAnim = 0;
    faceTargetTime = attackDelay = 0.0f;
    fixedHeight = outOfRangeWarned = 0;
    trackedAmbient = nullptr;
    // Done before the attack fields are cleared, so the director does not go on naming this enemy
    // as an attacker.
    giveUpAttackerSlot();
    pendingAttackCase = attackCase = nullptr;
    attackRange = 2.0f;
    target = gPlayer1Handle;
    inventory.reset();
    flagBits &= ~kNpcFlagHornDropped;
    archerTimer = 0;
    archerTurn = 0;
    endVisSearch();
    vuduveVisible = 0;
    visSearchFrames = 0;
    // Recorded as dead: no hit points, pinned posture, and the animation number, pitch and roll
    // taken from the record. It also takes back the status bit 0x10 that some kinds were given
    // above.
    if (lobBase && (lob_flags(lobBase) & kLobFlagDead)) {
        life.setHitPoint(0.0f);
        setPosture(kPosturePinned, true);
        setAnimation(lob_read<u32>(lobBase, 48), 0, 0, 255, 0, 1.0f);
        flags2 &= ~0x8000000u;
        status &= ~0x10u;
        setPitch(lob_read<float>(lobBase, kLobOffRotation));
        setRoll(lob_read<float>(lobBase, kLobOffRotation + 8));
    }
    if (EngObj3D* m = getEngObj3D(); m && m->hierCount > 0) {
        m->hiers[0].DrawEnable(0x100000, false);
        m->hiers[0].DrawEnable(0x200000, false);
    }
    return true;
}

// An id of -1 means no search is running, which makes a second call harmless. init, reset and
// destroy all depend on that.
void Npc::endVisSearch() {
    if (visSearchId != -1) game.visibilityManager.KillSearch(visSearchId);
    visSearchId = -1;
}

// Runs one frame. The result is false once hit points are gone, and that return sits below the
// attack timers: a dying attacker still counts them down and gives its slot back, but no longer
// looks, makes sounds or defends itself.
bool Npc::update() {
    if (posture != kPosturePinned) updateTgtPosDistSqr();  // posture 2: lying dead
    Actor::update();
    const float dt = game.frameTime;
    if (behaviorValue == kBehaviorHornBlower && life.hitPoints > 0.0f && !(flags3 & 0x8000)) {
        if (Point4d* p = playerPos()) {
            const float d = std::sqrt(msc_getDistanceSqr(getPosition(), p));
            // At 5 units or less the alpha would be 0, so nothing is drawn.
            if (d > 5.0f) {
                const u8 alpha = npc_hornGlintAlpha(d);
                // The horn glints at joint 0 of the third sub-hierarchy, while that one is in use.
                EngObj3D* m = getEngObj3D();
                Joint* j = m && m->hierCount >= 3 && m->hiers[2].enabled ? m->hiers[2].GetJoint(0) : nullptr;
                if (j && gSfxManager) {
                    Point4d at = j->position();
                    // The alpha goes into the top byte above the fixed colour: 79 is 0x4F and
                    // gives 0x4F808070.
                    gSfxManager->InsertGlintFlares(&at, 0x808070u | u32{alpha} << 24);
                }
            }
        }
    }
    CreatePoolingBlood(this);
    updateMesh();
    // When the time is up the bit is cleared first and the director told after, so the slot ends
    // once and also ends without a director.
    if (combatState & kNpcCombatDirAttackSlot) {
        dirAttackTimer -= dt;
        if (dirAttackTimer <= 0.0f) {
            combatState &= ~kNpcCombatDirAttackSlot;
            if (gNpcMaster) gNpcMaster->endDirAttack(this);
        }
    }
    // The hold ends by time or by leaving the 6.6 zone, whichever comes first.
    if (combatState & kNpcCombatZoneHold) {
        zoneTimer -= dt;
        if (zoneTimer <= 0.0f || (gNpcMaster && gNpcMaster->outsideOfZone(this, 6.6f))) {
            clearDirAttackFlags();
            combatState &= ~kNpcCombatZoneHold;
        }
    }
    if (life.hitPoints <= 0.0f) return false;
    // The undead's and the guards' glowing eyes at the model's tag-4 vertices:
    // the first undead kind shows one, and only bare-headed.
    if ((isUndead() || isNecroGuard()) && gSfxManager) {
        const bool oneEye = objId == 47;
        // Kind 47 shows its eye with no armour at all, or once the head piece is cut off. The
        // other kinds are not held to this.
        if (!oneEye || inventory.armorCount == 0 || (cutOffParts & kArmorPartBits[kArmorHead])) {
            Hier* h = getHier(0);
            Point4d eyes[2];
            // The limit passed is 1 or 2, so it never exceeds the two places in eyes. Without a
            // hierarchy the count is 0 and no sprite is drawn.
            const int n = h ? h->GetTaggedVerticesWorld(4, eyes, oneEye ? 1 : 2) : 0;
            for (int i = 0; i < n; i++) gSfxManager->DrawSprite(&eyes[i], 13, 44, 83, 38, 64, 15.0f, 10.0f, 1);
        }
    }
    // Counts display refreshes, not seconds: a frame that took two adds 2. Without a display
    // environment each frame adds 1.
    if (isArcher() && isArcherTimerOn()) {
        const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
        archerTimer += static_cast<u32>(d ? d->GetRecentVblanks() : 1);
    }
    if ((canSeeVuduve() || alertState == kAlertCombat) && !(status & 0x10000)) path.setSignal(0x20000000, nullptr);
    updateVuduveVisibility();
    inventory.update();
    // Worked out on every fourth frame and left standing in between, so the flag can lag by up to
    // three frames. It is cleared first, so it drops when the player changes weapon or the lock
    // group shrinks.
    if ((game.frameCounter & 3) == 0) {
        flagBits &= ~kNpcFlagInSweep;
        Actor* p = actor_of(gPlayer1Handle);
        // The group count walks the whole object list, so it comes last, after the cheap weapon
        // tests.
        if (p && (p->currWeapon == kWeaponTaiaha || p->currWeapon == kWeaponAxe) && lockGroupHoldsTwo()) {
            // Each of the two weapons has its own time limit in the tuning data: slot 147 for the
            // taiaha, 146 for the axe.
            const float stay = tuneOf(p->currWeapon == kWeaponTaiaha ? 147 : 146);
            if (lockTime < stay) flagBits |= kNpcFlagInSweep;
        }
    }
    updateJointRotations();
    npc_drawRavenViewIcons(*this);
    // Only enemies with the top bit set in this record word whistle. They do so while idle or
    // while stealth-locked and not yet alerted; otherwise a sound still held in slot 0 is stopped.
    if (lobBase && (lob_word(lobBase, kLobOffEnemy1) & 0x80000000u)) {
        // The behaviour thread it runs, not the thread its path happened to run last.
        const bool idle = npc_getActionNumber(handle) == 2;
        if (idle || (stealthLock != kStealthLockNone && alertState == kAlertNone))
            npc_whistle(this);
        else if (getSoundHandle(0) != -1)
            stopAllSounds();
    }
    // Reported once until reset clears the flag, not on each frame outside. Kind 71 sets the flag
    // too but prints nothing.
    if (!(combatState & kNpcCombatInCombat) && outOfRange() && !outOfRangeWarned) {
        outOfRangeWarned = 1;
        if (objId != 71)
            sysStatus::Warning("NPC %p, obj ID %d, env ID %d: Out of range!\n", static_cast<void*>(this),
                               static_cast<int>(objId), static_cast<int>(envId));
    }
    // Needs both switches on and an enemy in combat.
    if (game.debug.aiOn && game.debug.defendOn && alertState == kAlertCombat) {
        // The counter defence (0), then the throw defence (1): the enemy defends, the player is thrown off.
        for (u32 kind = 0; kind < 2; kind++) {
            const bool defends = kind == 0 ? mscai_actorCheckCounterDefendReact(this) : mscai_actorCheckThrowDefendReact(this);
            if (!defends) continue;
            Actor* p = actor_of(gPlayer1Handle);
            if (p) mscai_actorEndGrab(p);
            // Saves the current path while the threads of two actors are replaced; path_popCurrent
            // below restores it, so an exit added between them must pop as well.
            path_pushCurrent();
            // The header is taken off before the threads are killed, for the enemy here and for
            // the player below. Both get the same kind, so their two animations belong to one
            // defence.
            if (activeHeader) handle->setHeader(nullptr);
            path.killAllThreads();
            path.spawnThread(npcThread_CounterThrowDefend, kind);
            if (p) {
                if (p->activeHeader) p->handle->setHeader(nullptr);
                p->path.killAllThreads();
                p->path.spawnThread(vuduveThread_CounterThrowDefended, kind);
            }
            path_popCurrent();
        }
    }
    return true;
}

// True if at least one other enemy or boss shares this lock. The count includes this enemy itself,
// hence the 2. Without the first test the unlocked ones would all match each other.
bool Npc::lockGroupHoldsTwo() {
    if (lock == kLockNone) return false;
    u32 n = 0;
    for (ObjHandle* h = gObjManager ? gObjManager->getFirstObj() : nullptr; h; h = obj_next(h))
        if (h->obj && (h->obj->objClass == kObjNpc || h->obj->objClass == kObjBoss) &&
            static_cast<Obj3D*>(h->obj)->lock == lock)
            n++;
    return n >= 2;
}

// Swaps between the detailed and the low-detail mesh by distance to the camera. Bosses and undead
// are left alone.
void Npc::updateMesh() {
    EngObj3D* m = getEngObj3D();
    if (!m || !game.lowDetail || objClass != kObjNpc || mscai_isUndead(handle)) return;
    Camera* cam = game.cameraManager.getCurrCamera();
    if (!cam) return;
    const Point4d* at = getPosition();
    // Height is ignored, and the squared distance is compared with squared limits, which saves the
    // root.
    const float dx = cam->position.x - at->x, dz = cam->position.z - at->z;
    const float d = dx * dx + dz * dz;
    const NpcKind* k = npc_findKind(objId);
    if (!k || !k->lowDetail) k = &kFallbackMeshes;
    // Two limits keep the mesh from flickering at the edge: with 10 and 12, an enemy at 11 keeps
    // the mesh it has.
    const float hiRes = tuneOf(241), loRes = tuneOf(242);
    bool changed = false;
    if (m->isUsingLowDetailMesh() && d < hiRes * hiRes) {
        m->changeMesh(k->detailed, false);
        changed = true;
    } else if (!m->isUsingLowDetailMesh() && d > loRes * loRes) {
        m->changeMesh(k->lowDetail, true);
        changed = true;
    }
    if (!changed) return;
    // Reached only after a swap. The hidden hierarchy of a bow carrier has to be hidden again, as
    // init did for the bow kinds.
    flags2 &= ~0x8000000u;
    flags3 &= ~0x1u;
    if (currWeapon == kWeaponBow) m->disableHier(1);
}

bool Npc::draw() {
    Shape::draw();
    return true;
}

// Gives back what outlives the object's own fields: the attacker slot, playing sounds and a
// running visibility search.
bool Npc::destroy() {
    Actor::destroy();
    giveUpAttackerSlot();
    stopAllSounds();
    endVisSearch();
    inventory.destroy();
    return true;
}

// A main or secondary attacker gives up its slot in the director.
void Npc::giveUpAttackerSlot() {
    if (gNpcMaster) {
        // Compared by handle, so an enemy that holds no slot cannot clear another's. Its own marks
        // below are dropped even without a director.
        if (gNpcMaster->fMainEnemy == handle) gNpcMaster->clearMainEnemy();
        if (gNpcMaster->fSecondaryEnemy == handle) gNpcMaster->clearSecondaryEnemy();
    }
    mainEnemy = secondaryEnemy = 0;
}

bool Npc::removeReference(ObjHandle* dying) {
    Actor::removeReference(dying);
    // The pointer would otherwise outlast the object it names.
    if (trackedAmbient == dying) trackedAmbient = nullptr;
    return true;
}

bool Npc::die() {
    stopAllSounds();
    return true;
}

// Kill first, then spawn: the other way round the new thread would be killed too.
void Npc::resetThread(void (*fn)(), unsigned int param) {
    path.killAllThreads();
    path.spawnThread(fn, param);
}

// ---- queries ------------------------------------------------------------------------------

bool Npc::isUndead() const { return (objId >= 47 && objId <= 50) || objId == 70; }
// Behaviour 3 or 4 makes an archer of any kind; the listed kinds are archers whatever their
// behaviour.
bool Npc::isArcher() const {
    return behaviorValue == 3 || behaviorValue == 4 || objId == 11 || objId == 39 || objId == 42 || objId == 69 ||
           objId == 70;
}
// Behaviour 4 counts as static only without valid waypoints, so one with a patrol route does not.
bool Npc::isStatic() { return behaviorValue == 2 || behaviorValue == 3 || (behaviorValue == 4 && !hasValidWaypoints()); }
// An enforcer that stays put, either by its behaviour or because the director does not let it
// attack.
bool Npc::isSpotEnforcer() {
    return isEnforcer() && (isStatic() || (gNpcMaster && !gNpcMaster->enforcerCanAttack(this)));
}

namespace {
// Compares headings, not positions. The target's facing is turned by half a circle, so two actors
// face to face differ by 0. Up to 0.698 radians, 40 degrees, the normal rate holds; beyond that
// the unready one does. A target turned 90 degrees aside differs by 1.57 and gives the unready
// rate. Without a 3D target the normal rate is returned.
u32 blockRate(Npc* n, u32 facing) {
    Obj3D* t = n->target && n->target->obj && n->target->obj->is3D() ? static_cast<Obj3D*>(n->target->obj) : nullptr;
    if (!t) return facing;
    const float diff = msc_getAngleDiff(n->getFacing(), t->getFacing() + 3.14159265f);
    return diff > 0.698132f ? n->unreadyDefendFreq : facing;
}
}  // namespace
u32 Npc::getBlockRate() { return blockRate(this, defendFreqMulti); }
u32 Npc::getBlockSingleRate() { return blockRate(this, defendFreqSingle); }

// Idle slots start at 0, so animation 0 counts as idle until they are filled.
bool Npc::isIdleAnim(unsigned int a) const {
    for (u32 i : idleAnims)
        if (i == a) return true;
    return false;
}
bool Npc::isCornered() const { return (collider.flags & (0x200 | 0x400 | 0x800 | 0x2000 | 0x4000)) != 0; }
// The record flag 0x400 answers on its own. The alarm and the flag bits count only while thread 48
// is the current one, so the same enemy can give different answers to different callers.
bool Npc::permanentlyAgitated() {
    if (lobBase && (lob_flagWord(lobBase) & 0x400)) return true;
    if (g_curr_thread && g_curr_thread->threadId == 48)
        return (gNpcMaster && gNpcMaster->fGlobalAlarm) || (flagBits & (kNpcFlagAgitated | kNpcFlagGongTwice)) != 0;
    return false;
}

// For undead levels only. Animation 103 is enough by itself; animation 101 or a jumping player
// counts only if the player is at this enemy's height or higher.
bool Npc::forceRunAttack() {
    if (!level_isUndeadLevel()) return false;
    Actor* p = actor_of(gPlayer1Handle);
    if (!p) return false;
    if (anim == 103) return true;
    return (anim == 101 || mscai_actorIsJumpingUp(p)) && p->getPosition()->y >= getPosition()->y;
}

// Player animations 111 and 112 count at any height. Otherwise he must be on a ladder with this
// enemy above him by more than 0 and less than 4: 3 passes, 4 does not.
bool Npc::waitingForVuduveAtTopOfLadder() {
    Actor* p = actor_of(gPlayer1Handle);
    if (!p) return false;
    if (p->anim == 111 || p->anim == 112) return true;
    const float above = getPosition()->y - p->getPosition()->y;
    return p->moveMode == kMoveLadder && above > 0.0f && above < 4.0f;
}

// Squared, so compare it with squared limits. Without a player it is 0, the same as standing on
// him.
float Npc::distToVuduveSqr() {
    Point4d* p = playerPos();
    return p ? msc_getDistanceSqr(getPosition(), p) : 0.0f;
}

// The record supplies x and z only, so the height is the present one; without a record the full
// creation position is used. Here w is set to 1, since in creationPos it holds the facing.
bool Npc::getOriginalPos(Point4d* out) {
    if (!out) return false;
    if (lobBase)
        *out = Point4d(lob_homeX(lobBase), getPosition()->y, lob_homeZ(lobBase), 1.0f);
    else
        *out = Point4d(creationPos.x, creationPos.y, creationPos.z, 1.0f);
    return true;
}
float Npc::getOriginalFacing() { return lobBase ? lob_homeFacing(lobBase) : creationPos.w; }
// The new facing is kept in the level record, so an enemy without one refuses it and returns
// false.
bool Npc::setOriginalFacing(float f) {
    if (!lobBase) return false;
    lob_write<float>(lobBase, kLobOffHome, f);
    return true;
}

bool Npc::checkSimFlag() const { return lobBase && (lob_flags(lobBase) & kLobFlagSim); }
// Reads the flag byte and adds the one bit, leaving the others as they were. clearSimFlag takes
// out the same bit, and both return false without a record.
bool Npc::setSimFlag() {
    if (!lobBase) return false;
    lob_setFlags(lobBase, static_cast<u8>(lob_flags(lobBase) | kLobFlagSim));
    return true;
}
bool Npc::clearSimFlag() {
    if (!lobBase) return false;
    lob_setFlags(lobBase, static_cast<u8>(lob_flags(lobBase) & ~kLobFlagSim));
    return true;
}
bool Npc::isPresetSim() const { return lobBase && lob_simMove(lobBase); }
// Needs a route to follow, hit points left and no fight going on, and excludes door enemies.
bool Npc::isSimable() {
    return hasValidWaypoints() && !mscai_actorIsEnemyDoorNpc(this) && life.hitPoints > 0.0f &&
           alertState != kAlertCombat;
}

// Left and right steps cancel out: a left step first uses up a counted right one and returns 0.
// With two right steps counted, three left steps return 0, 0 and 1. Both counts start at 0 in
// reset, so at most one of them is above zero.
u32 Npc::increaseLeftSidestepCount() {
    if (rightSidestepCount) {
        rightSidestepCount--;
        return 0;
    }
    return ++leftSidestepCount;
}
u32 Npc::increaseRightSidestepCount() {
    if (leftSidestepCount) {
        leftSidestepCount--;
        return 0;
    }
    return ++rightSidestepCount;
}

bool Npc::updateJointRotations() {
    Obj3D* t = target && target->obj && target->obj->is3D() ? static_cast<Obj3D*>(target->obj) : nullptr;
    // A look joint of 255 means there is none to turn.
    if (t && lookJoint != 255) {
        const Point4d* p = t->getPosition();
        setLookJointTargetPos(p->x, p->y, p->z);
    }
    return true;
}

// A null on either side gives false, so two missing objects do not count as one group.
bool npc_checkSameGroupId(envLevelObjectBase* a, envLevelObjectBase* b) {
    return a && b && lob_groupId(a) == lob_groupId(b);
}



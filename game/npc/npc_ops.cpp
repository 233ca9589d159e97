// The enemy's waypoint operations, barks, whistle, block animations, respawn
// and kill challenges, and the blood pool of a death.
#include <cmath>
#include <cstdlib>

#include "collis/msc.h"
#include "collis/mscai.h"
#include "flow/game.h"
#include "flow/levelmanager.h"
#include "fx/sfx.h"
#include "npc/npc.h"
#include "npc/npcai.h"
#include "obj/lobrecord.h"
#include "obj/objmanager.h"
#include "sound/sound.h"
#include "tSystem/sysStatus.h"

namespace {

// Moves an enemy along its waypoints, plays its barks and block animations, and settles what
// follows a death: respawning, kill challenges and the blood pool. Waypoint code handles two kinds
// of number, a position inside the enemy's own set and an index in the waypoint manager, and
// getWayposIdx turns the first into the second. Most setters pick a destination, find the next
// point on the way and aim the enemy at it, with 9999 standing for no result. Barks choose a sound
// by stature and share one play routine. The manager is the global one if it is set, else the one
// inside the game object.
WayposManager* manager() { return gWayposManager ? gWayposManager : &game.wayposManager; }
// Can be null, for instance with no player present, so the callers test the result before reading
// a position.
Actor* player() { return actor_of(gPlayer1Handle); }

}  // namespace

// ---- waypoints ----------------------------------------------------------------------------

u32 Npc::getSubsetIndex(unsigned int kindBit) const {
    // Subset 0 is the main route; the optional subsets follow it in the fixed order gong, attack,
    // hearing, with absent kinds leaving no gap. The result 0 also stands for an absent kind, so
    // callers check the matching has-function as well.
    const bool gong = hasGongWaypoints(), attack = hasAttackWaypoints(), hearing = hasHearingWaypoints();
    switch (kindBit) {
    case kNpcFlagGongWaypoints: return gong ? 1 : 0;
    case kNpcFlagAttackWaypoints: return !attack ? 0 : (gong ? 2 : 1);
    // With gong and attack points present hearing is subset 3; with only one of them it is 2; with
    // neither it is 1.
    case kNpcFlagHearingWaypoints: return !hearing ? 0 : 1 + (gong ? 1 : 0) + (attack ? 1 : 0);
    default: return 0;
    }
}

bool Npc::hasValidWaypoints() const {
    // The first point must exist in the manager, and a set that is just one main waypoint does not
    // count, as it gives no route to walk.
    return manager()->getWaypos(wayposSet.getWayposIdx(0)) != nullptr && !wayposSet.hasSingleMainWaypoint();
}

bool Npc::setNextWaypos(bool dir) {
    // p is a position within the set; the setters below need the manager index, hence the
    // conversion. On 9999 the enemy keeps its present waypoint.
    const u16 p = wayposSet.getSubsetNextPos(currWaypos, dir);
    if (p == 9999) return false;
    const u16 w = wayposSet.getWayposIdx(p);
    setDestWaypos(w);
    setCurrWaypos(w);
    setTargetPosToWaypos(w);
    return true;
}

bool Npc::setWayposSubset(unsigned short subset) {
    if (subset >= wayposSet.subsetCnt) return false;
    const u16 start = wayposSet.getSubsetStartPos(subset);
    if (start == 9999) return false;
    const u16 dest = wayposSet.getWayposIdx(start);
    // The destination is the start of the subset, while the current waypoint becomes the next
    // point on the path there.
    setDestWaypos(dest);
    u16 next = getPathNextWaypos(dest);
    // Without a path the enemy heads straight for the destination.
    if (next == 9999) next = dest;
    setCurrWaypos(next);
    setTargetPosToWaypos(next);
    return true;
}

bool Npc::setCurrWayposToClosest() {
    u16 w = getClosestAttackWaypos(getPosition());
    // With no closest point found the enemy falls back to the first point of its set.
    if (w == 9999) w = wayposSet.getWayposIdx(0);
    setCurrWaypos(w);
    setDestWaypos(w);
    setTargetPosToWaypos(w);
    return true;
}

bool Npc::setClosestAttackWaypos() {
    Actor* p = player();
    // Measured from the player's position, not the enemy's, so the enemy goes to the attack point
    // that best covers the player.
    const u16 dest = p ? getClosestAttackWaypos(p->getPosition()) : 9999;
    if (dest == 9999) return false;
    setDestWaypos(dest);
    u16 curr = dest;
    // Only an enemy with a real route walks there point by point; otherwise it makes directly for
    // the destination.
    if (hasValidWaypoints()) curr = getPathNextWaypos(dest);
    setCurrWaypos(curr);
    setTargetPosToWaypos(curr);
    return true;
}

bool Npc::isCloserAttackPoint() {
    Actor* p = player();
    const u16 w = p ? getClosestAttackWaypos(p->getPosition()) : 9999;
    // Compares with the waypoint being walked to, so the answer turns true once the player has
    // moved nearer to another point.
    return w != 9999 && w != currWaypos;
}

bool Npc::setReturnHearingWaypos() {
    const Waypos* w = manager()->getWaypos(currWaypos);
    if (!w) return false;
    const u16 dest = w->getPathDest(0);
    setDestWaypos(dest);
    const u16 next = manager()->getPathNextWaypos(currWaypos, dest);
    // Two different values mean that there is no next point, so both are tested before the current
    // waypoint changes.
    if (next == 65535 || next == 9999) return false;
    setCurrWaypos(next);
    setTargetPosToWaypos(next);
    return true;
}

bool Npc::setFirstHearingWaypos() {
    const u32 s = getSubsetIndex(kNpcFlagHearingWaypoints);
    if (!hasHearingWaypoints() || s >= static_cast<u32>(wayposSet.subsetCnt)) return false;
    const u16 first = wayposSet.getSubsetStartPos(s);
    if (first == 9999) return false;
    u16 chosen = wayposSet.getWayposIdx(first);
    const u16 last = wayposSet.getSubsetLastPos(s);
    Actor* p = player();
    // There is a choice only when the subset holds at least two points and a player exists;
    // otherwise its first point is taken.
    if (last != 9999 && last > first && p) {
        const u16 second = wayposSet.getWayposIdx(static_cast<u16>(first + 1));
        const Waypos* a = manager()->getWaypos(chosen);
        const Waypos* b = manager()->getWaypos(second);
        Point4d ka, kb;
        if (!a || !b || !manager()->getPosition(a->getPathDest(0), &ka) || !manager()->getPosition(b->getPathDest(0), &kb))
            return false;
        // The distances are taken at the points the two waypoints lead to, not at the waypoints
        // themselves. If the first leads to within 6 units of the player and the second to within
        // 4, 16 is less than 36 and the second is chosen; a tie keeps the first.
        if (msc_getXZDistanceSqr(&kb, p->getPosition()) < msc_getXZDistanceSqr(&ka, p->getPosition())) chosen = second;
    }
    const Waypos* c = manager()->getWaypos(chosen);
    if (!c) return false;
    // The enemy first goes to the chosen waypoint, while its destination is already the point that
    // waypoint leads to.
    setCurrWaypos(chosen);
    setTargetPosToWaypos(chosen);
    setDestWaypos(c->getPathDest(0));
    return true;
}

bool Npc::atFirstWaypos() const {
    const u16 p = wayposSet.getWayposSetIdx(currWaypos);
    const u16 s = wayposSet.getCurrSubset(p);
    // First is meant within the subset that holds the current waypoint, not within the whole set;
    // a position in no subset gives false.
    return s != 9999 && p == wayposSet.getSubsetStartPos(s);
}

bool Npc::atLastWaypos() const {
    const u16 p = wayposSet.getWayposSetIdx(currWaypos);
    const u16 s = wayposSet.getCurrSubset(p);
    return s != 9999 && p == wayposSet.getSubsetLastPos(s);
}

bool Npc::syncWaypoint() const {
    const Waypos* w = manager()->getWaypos(currWaypos);
    // An enemy with patrol number 0 does not wait for others, whatever the waypoint says.
    return patrolNum != 0 && w && w->getSync() != 0;
}

bool Npc::hasCurWayposAnims() const {
    const Waypos* w = manager()->getWaypos(currWaypos);
    if (!w) {
        sysStatus::Warning("Trying to access invalid waypos.");
        return false;
    }
    return w->getParam(0) > 0;
}

u16 Npc::getAttackDest() const {
    const Waypos* w = manager()->getWaypos(currWaypos);
    const u16 key = w ? w->getPathDest(0) : 0;
    // A path destination of 0 counts as none, and the enemy then stays with its current waypoint;
    // a missing waypoint ends up the same way.
    return key == 0 ? currWaypos : key;
}

bool Npc::checkFarWaypoints(Point4d* centre, float size1, float size2) {
    // The enemy's own position is tested first, which spares the walk over the route when it is
    // already inside the box.
    if (msc_checkBoxVolume(centre, getPosition(), size1, size2)) return false;
    if (!hasValidWaypoints()) return true;
    for (s32 i = 0; i < wayposSet.posCnt; i++) {
        Point4d p;
        // One point inside the box is enough to make the route near; a point whose position cannot
        // be found is passed over.
        if (wayposSet.getWorldPos(static_cast<u16>(i), &p) && msc_checkBoxVolume(centre, &p, size1, size2))
            return false;
    }
    return true;
}

u16 Npc::getClosestAttackWaypos(Point4d* p) const {
    float best = 9999800320.0f;
    u16 bestPos = 0;
    bool any = false;
    auto visit = [&](u16 from, u16 to) {
        // The range includes its last position. The counter is wider than u16 so that a last value
        // of 65535 could not make it wrap and run for ever.
        for (u32 i = from; i <= to; i++) {
            Point4d at;
            // One point without a world position ends the whole search, and the caller then
            // returns 9999.
            if (!wayposSet.getWorldPos(static_cast<u16>(i), &at)) return false;
            const float dx = at.x - p->x, dy = at.y - p->y, dz = at.z - p->z;
            const float d = dx * dx + dy * dy + dz * dz;
            // Strictly less, so a tie keeps the point visited first. Attack points are visited
            // before the main route and therefore win ties.
            if (d < best) {
                best = d;
                bestPos = static_cast<u16>(i);
                any = true;
            }
        }
        return true;
    };
    if (!p) return 9999;
    if (hasAttackWaypoints()) {
        const u32 s = getSubsetIndex(kNpcFlagAttackWaypoints);
        if (s >= static_cast<u32>(wayposSet.subsetCnt)) return 9999;
        const u16 start = wayposSet.getSubsetStartPos(s);
        if (start == 9999) return 9999;
        if (!visit(start, wayposSet.getSubsetLastPos(s))) return 9999;
    }
    if (hasValidWaypoints()) {
        const u16 last = wayposSet.getSubsetLastPos(0);
        if (last != 9999 && !visit(0, last)) return 9999;
    }
    (void)any;
    // bestPos is a position in the set and is converted here. If neither group was searched it is
    // still 0, so the first point of the set is returned.
    return wayposSet.getWayposIdx(bestPos);
}

// ---- barks --------------------------------------------------------------------------------

namespace {

// Or-ing a low word into this gives a negative id: 0x50 becomes -65456 and 0x54 becomes -65452.
// The order of the low words is kept, so lo stays below hi.
constexpr s32 kStream = static_cast<s32>(0xFFFF0000u);
struct Range {
    s32 lo, hi;
};
// By stature 0 to 5; {0, 0}: nothing.
constexpr Range kTaunt[6] = {{0, 0}, {kStream | 0x50, kStream | 0x54}, {kStream | 0x5D, kStream | 0x60},
                             {kStream | 0x69, kStream | 0x6D}, {0, 0}, {kStream | 0x77, kStream | 0x7B}};
// The blocks of one stature lie side by side: for stature 1, taunts end at 0x54, the get-him calls
// run from 0x55 to 0x59 and these start at 0x5A. Widening one range would run into the next.
constexpr Range kCoward[6] = {{0, 0}, {kStream | 0x5A, kStream | 0x5C}, {kStream | 0x66, kStream | 0x68},
                              {kStream | 0x73, kStream | 0x76}, {0, 0}, {kStream | 0x81, kStream | 0x84}};
constexpr Range kGetHim[6] = {{0, 0}, {kStream | 0x55, kStream | 0x59}, {kStream | 0x61, kStream | 0x65},
                              {kStream | 0x6E, kStream | 0x72}, {0, 0}, {kStream | 0x7C, kStream | 0x80}};
// The undead's and the necro guards' taunt and coward sounds by stature.
constexpr s32 kUndeadTaunt[6] = {0, 367, 437, 441, 0, 367};
// Stature 5 shares the sounds of stature 1, and statures 0 and 4 are silent.
constexpr s32 kUndeadCoward[6] = {0, 370, 440, 444, 0, 370};

// Compares the low byte of a random number, 0 to 255: a threshold of 128 is met by 128 of 256
// values, one half, and 64 by 192, three quarters. A higher threshold makes a bark rarer.
bool coinUpper(u32 threshold) { return (std::rand() & 0xFF) >= static_cast<int>(threshold); }

// A zero lower bound marks a silent stature; the 0 is passed on so that playBark declines it.
s32 drawId(const Range& r) { return r.lo == 0 ? 0 : mscai_getRandomInt(r.lo, r.hi); }

int playBark(Npc* n, s32 id, sndAdvancedSettings* settings) {
    if (id == 0) return -3;
    // A vocal sound reports only 1 or -3, while other sounds return the sound manager's own
    // result, so a 1 from here is not necessarily a sound handle.
    if (sound_isVocal(id)) return mscai_actorPlayVocalSound(n, id, n->getPosition(), settings) ? 1 : -3;
    return gSoundManager ? gSoundManager->playSound(id, n->getPosition(), settings) : -3;
}

}  // namespace

int Npc::playTaunt() {
    if (!coinUpper(128)) return -3;
    // Indexes tables of six entries, so the stature must lie between 0 and 5.
    const u8 st = getStature();
    const s32 id = isUndead() || isNecroGuard() ? kUndeadTaunt[st] : drawId(kTaunt[st]);
    return playBark(this, id, nullptr);
}

int Npc::playCoward() {
    if (!coinUpper(128)) return -3;
    const u8 st = getStature();
    s32 id;
    // Small archers are tested first, so these calls win over both the undead table and the
    // stature.
    if (isSmallArcher()) id = mscai_getRandomInt(kStream | 0x8F, kStream | 0x91);
    else if (isUndead() || isNecroGuard()) id = kUndeadCoward[st];
    else id = drawId(kCoward[st]);
    return playBark(this, id, nullptr);
}

int Npc::playGetHim() {
    const bool alert = (flagBits & kNpcFlagAttackAlert) != 0;
    // An alerted enemy calls out without the draw; others do so in about three cases out of four.
    if (!alert && !coinUpper(64)) return -3;
    sndAdvancedSettings s;
    // The defaults go in first so that the alert distances set below are not overwritten.
    s.Default();
    if (alert) {
        s.nearDistance = 35.0f;
        s.farDistance = 70.0f;
    }
    const u8 st = getStature();
    // The undead and the necro guards have no get-him table of their own and reuse their taunts.
    s32 id;
    if (isSmallArcher()) id = mscai_getRandomInt(kStream | 0x8A, kStream | 0x8E);
    else if (isUndead() || isNecroGuard()) id = kUndeadTaunt[st];
    else id = drawId(kGetHim[st]);
    return playBark(this, id, &s);
}

int Npc::playHuhSound() {
    static constexpr s32 kHuh[6] = {0, 374, 375, 376, 0, 488};
    const s32 id = kHuh[getStature()];
    if (!id) return -3;
    return mscai_actorPlayVocalSound(this, id, getPosition(), nullptr) ? 1 : -3;
}

int npc_whistle(Npc* n) {
    if (!n) return 0;
    const s32 first = n->getSoundHandle(0);
    if (first != -1) {
        // A whistle still sounding counts as success and no second one is started. Once it has
        // ended, the old sounds are stopped before a new one begins.
        if (gSoundManager && gSoundManager->isSoundPlaying(first)) return 1;
        n->stopAllSounds();
    }
    static constexpr u32 kWhistle[6] = {0, 0xFFFF0023u, 0xFFFF0024u, 0xFFFF0025u, 0, 0xFFFF0026u};
    const u8 st = n->getStature();
    u32 id = kWhistle[st];
    // An undead of stature 1 has its own whistle; the other statures use the table whether undead
    // or not.
    if (st == 1 && n->isUndead()) id = 0xFFFF0027u;
    if (!id || !gSoundManager) return 0;
    sndAdvancedSettings s;
    s.Default();
    // The word after the tracking flag goes to the streamed effect as its playback flag.
    s.lockHandle = 1;
    const int h = gSoundManager->playSound(static_cast<int>(id), n->getPosition(), &s);
    if (h < 0) return 0;
    // Recording the handle lets a later call find the whistle and see whether it is still playing.
    n->addSoundHandle(h, id);
    return 1;
}

// ---- block and step animations --------------------------------------------------------------

namespace {
Npc* npcOfHandle(ObjHandle* h) {
    // Accepts kObjNpc alone, so for a boss handle the three animation functions below return false
    // and change nothing.
    return h && h->obj && h->obj->objClass == kObjNpc ? static_cast<Npc*>(h->obj) : nullptr;
}
}  // namespace

bool npcSetBlockAnim(ObjHandle* h) {
    Npc* n = npcOfHandle(h);
    if (!n) return false;
    const u32 height = n->getDefendHeight(n->target);
    // Without a 3D target the side stays 0, which selects the middle block of the given height.
    int side = 0;
    if (n->target && n->target->obj && n->target->obj->is3D()) {
        const Point4d* t = static_cast<Obj3D*>(n->target->obj)->getPosition();
        const Point4d* me = n->getPosition();
        side = static_cast<int>(msc_getRelDir4(n->getFacing(), std::atan2(t->x - me->x, t->z - me->z)));
    }
    u32 anim = 204;
    // Sides 2 and 6 have their own animations; other directions use the middle one. Height 3
    // shares its middle animation, 204, with height 2, so height 3 with side 6 gives 207 but with
    // side 0 gives 204. Larger heights also keep 204.
    if (height <= 1) anim = side == 2 ? 203 : side == 6 ? 202 : 201;
    else if (height == 2) anim = side == 2 ? 206 : side == 6 ? 205 : 204;
    else if (height == 3) anim = side == 2 ? 208 : side == 6 ? 207 : 204;
    return n->setAnimation(anim, 0, 4, 0, 0, 1.0f);
}

bool npcSetBlockHitAnim(ObjHandle* h) {
    Npc* n = npcOfHandle(h);
    if (!n) return false;
    Actor* t = actor_of(n->target);
    u32 anim;
    // An axe gives the same reaction whatever block is up.
    if (t && t->currWeapon == kWeaponAxe) {
        anim = 209;
    } else {
        // The reaction follows from the block now playing, so this has to run before another
        // animation replaces it: block 206 gives 220. Block 204 and anything unlisted give 216.
        switch (n->anim) {
        case 201: anim = 210; break;
        case 202: anim = 212; break;
        case 203: anim = 214; break;
        case 205: anim = 218; break;
        case 206: anim = 220; break;
        case 207: anim = 222; break;
        case 208: anim = 224; break;
        default: anim = 216; break;
        }
    }
    return n->setAnimation(anim, 0, 0, 0, 0, 1.0f);
}

bool npcSetCombatStepAnim(ObjHandle* h, eDir dir) {
    Npc* n = npcOfHandle(h);
    if (!n) return false;
    u32 anim;
    switch (static_cast<int>(dir)) {
    case 0: anim = 31; break;
    case 4: anim = 32; break;
    case 6: anim = 33; break;
    case 2: anim = 34; break;
    // Only the four straight directions have a step; for a diagonal the running animation is left
    // alone.
    default: return false;
    }
    return n->setAnimation(anim, 0, 4, 0, 0, 1.0f);
}

// ---- respawn and challenges ---------------------------------------------------------------

bool npc_checkRespawnKill(Npc* n) {
    if (!n || n->removeDelay > 0.0f) return false;
    // The first bit forbids rising again unless the second one is set as well.
    if ((n->flags3 & 0x8000) && !(n->flags3 & 0x20000)) return false;
    if (level_isArenaLevel() && Game::fArenaTimeAttack) return false;
    // At most one enemy rises a frame.
    if (npcai_getRespawnKillCnt() != 0) return false;
    envLevelObjectBase* r = n->lobBase;
    if (!r) return false;
    const u32 most = lob_respawnCount(r);
    // A limit of 0 means no respawn. With a limit of 2, a death count of 2 still passes and 3 is
    // refused.
    if (most == 0 || most < n->getDeathCnt()) return false;
    u32 living = 0;
    for (ObjHandle* h = gObjManager ? gObjManager->getFirstObj() : nullptr; h; h = obj_next(h)) {
        _Obj* o = h->obj;
        if (!o || o == n || o->objClass != kObjNpc || !o->lobBase) continue;
        // Counts living members of the same group; the dead enemy itself was skipped above.
        if (lob_groupId(o->lobBase) == lob_groupId(r) && static_cast<Npc*>(o)->life.hitPoints > 0.0f) living++;
    }
    // If the record asks for fewer than 2, one living companion lets the enemy rise and two do
    // not.
    return living < lob_respawnIfFewer(r);
}

int npc_checkKilledLevelChallenge() {
    LevelManager& lm = game.levelManager;
    // One kill count: the arena's (its challenge counter pair), which a restart takes back.
    const u32 n = lm.raiseChallengeCounter(LevelManager::kCounterKills);
    const auto done = [&](s32 c) { lm.setLevelChallengeDone(c, true, 0.25f); };
    if (level_isArenaLevel() && Game::fArenaTimeAttack) {
        const s32 level = lm.level;
        // Levels 32 to 36 use entries 0 to 4, so level 34 reads entry 2; any other level reads
        // entry 5.
        const float limit = Game::fArenaTimeAttackTimerLimits[level >= 32 && level <= 36 ? level - 32 : 5];
        if (Game::fArenaTimeAttackTimer <= limit) {
            bool allDead = true;
            // Dead is judged by posture here, not by hit points, so an enemy still falling keeps
            // the challenge open.
            for (ObjHandle* h = gObjManager ? gObjManager->getFirstObj() : nullptr; h; h = obj_next(h))
                if (h->obj && h->obj->objClass == kObjNpc && static_cast<Npc*>(h->obj)->posture != kPosturePinned)
                    allDead = false;
            if (allDead) done(34);
        }
        // Time attack ends here, so its kills do not count towards the body-count challenges
        // below.
        return 1;
    }
    // The tests are independent, so one kill can mark several: 30 kills at 250 seconds mark 36, 42
    // and 47.
    const float t = Game::fArenaBodyCntTimer;
    if (t <= 120.0f && n >= 15) done(35);
    if (t <= 300.0f) {
        if (n >= 18) done(36);
        if (n >= 28) done(42);
        if (n >= 30) done(47);
        if (n >= 31) done(52);
        if (n >= 55) done(56);
    }
    return 1;
}

// ---- the blood pool of a death --------------------------------------------------------------

int CreatePoolingBlood(Actor* a) {
    if (!a) return 0;
    // Posture 2: lying dead.
    if (a->prevPosture != kPosturePinned && a->posture == kPosturePinned && gSfxManager) {
        SfxManager& s = *gSfxManager;
        const u8 req = s.poolingBloodRequest;
        // On surface 22 no pool is made and the request stays pending.
        if (req && a->collider.groundSurface != 22) {
            if (req == 1 || req == kPosturePinned) {
                // Request 1 uses joint 1; the other accepted value takes the joint named in the
                // effects manager.
                const u32 joint = req == 1 ? 1 : s.poolingBloodJoint;
                if (Point4d* p = a->getJointPosition(joint, 0)) s.createPoolBlood(p);
            }
            // Cleared even when the joint had no position, so a request is not tried again for a
            // later body.
            s.poolingBloodRequest = 0;
        }
    }
    // Updated on each call with an actor, so the test above holds only on the first call after the
    // posture changes.
    a->prevPosture = a->posture;
    return 1;
}

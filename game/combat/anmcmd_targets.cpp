// The tests that find the target of a grab, a ground attack or a counter:
// a member of the lock group the key names, or the nearest fitting enemy,
// with the level's walls in between taken into account.
#include "collis/collider.h"
#include "collis/collision.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "combat/anmcmd.h"
#include "env/envBase.h"
#include "flow/game.h"
#include "flow/levelload.h"
#include "obj/lobrecord.h"
#include "obj/objmanager.h"
#include "pad/pad.h"
#include "player/player.h"

namespace {

constexpr float kPiF = 3.14159265f;
constexpr u32 kKeyGroup0 = 64, kKeyGroup1 = 128, kKeyGroup2 = 32;
constexpr u16 kCodeCheckAttacks = 3;
constexpr float kGrabHalfHeight = 1.5f;
constexpr float kGroundHalfHeight = 3.0f;
// Walls of these surface types stop a grab.
constexpr u32 kGrabWallFirst = 4, kGrabWallLast = 13;
// Five-bit surface number, compared after masking modelSurface with 0x1F. It is the only wall type
// that a counter reaches through.
constexpr u32 kSurfaceCounterGap = 27;
constexpr u32 kCounterFlagsMask = 0xE000;

Player* asPlayer(Actor* a) { return a && a->objClass == kObjPlayer ? static_cast<Player*>(a) : nullptr; }

// Tests the handle, its object and is3D() before the downcast, so a null result covers every way a
// handle can lack a position.
Obj3D* obj3dOf(ObjHandle* h) { return h && h->obj && h->obj->is3D() ? static_cast<Obj3D*>(h->obj) : nullptr; }

float degrees(u32 d) { return msc_normalizeAngle(static_cast<float>(d) * kPiF / 180.0f); }

// Compares the whole key, not single bits. Two group keys held together, 64 + 128 = 192, match
// nothing and give kLockNone, for which nearestMember returns null.
eLock groupOfKey(u32 key) {
    return key == kKeyGroup0 ? kLock0 : key == kKeyGroup1 ? kLock1 : key == kKeyGroup2 ? kLock2 : kLockNone;
}

// The type has to be tested first, because code() exists only on a CommandCase and the cast is
// unchecked.
bool enteredByAttackList(const Actor* a) {
    const HeaderCase& e = a->headerCase;
    return e.type() == kCaseCommand && static_cast<const CommandCase&>(e).code() == kCodeCheckAttacks;
}

// The nearest member of a lock group that passes `fits`; ties keep the
// earlier member.
template <class Fits>
ObjHandle* nearestMember(Player* p, eLock g, Fits fits) {
    // The range test also rejects kLockNone, which must not be used as an index into locks.
    if (!p || g < kLock0 || g > kLock2) return nullptr;
    ObjHandle* best = nullptr;
    float bestD = 0.0f;
    const PlayerLock& l = p->locks[g];
    // Bounded by kMaxMembers as well as by the count, so a count above the capacity cannot run
    // past the array.
    for (u32 i = 0; i < l.count && i < PlayerLock::kMaxMembers; i++) {
        ObjHandle* m = l.members[i];
        Obj3D* o = obj3dOf(m);
        if (!o) continue;
        // The verdict has three values: positive lets the member compete on distance, zero skips
        // it, and negative ends the whole search while keeping the best member found so far.
        int verdict = fits(m, o);
        if (verdict < 0) break;
        if (!verdict) continue;
        // Squared distances order the same way as real ones, so no root is needed. Height plays no
        // part here; inReach limits it.
        const float d = msc_getXZDistanceSqr(p->getPosition(), o->getPosition());
        if (!best || d < bestD) {
            best = m;
            bestD = d;
        }
    }
    return best;
}

bool inReach(Obj3D* from, Obj3D* o, float maxDistance, float halfHeight, float maxAngle) {
    if (!msc_checkCylinderVolume(from->getPosition(), o->getPosition(), maxDistance, halfHeight)) return false;
    // Signed: a member anywhere to the left passes.
    return mscai_getRelFacing(from->handle, msc_getAngle(from->getPosition(), o->getPosition())) <= maxAngle;
}

}  // namespace

// The lambda uses p without a test because nearestMember returns before calling it when p is null.
// Dummies are let in by objId, since the class test alone would turn them away.
ObjHandle* command_getGrabTargetWithLock(ObjHandle* h, eLock g, float maxDistance, float halfHeight, float maxAngle) {
    Player* p = asPlayer(actor_of(h));
    return nearestMember(p, g, [&](ObjHandle*, Obj3D* o) {
        if (o->objClass != kObjNpc && o->objId != kObjIdDummy) return 0;
        Actor* a = static_cast<Actor*>(o);
        if (a->life.hitPoints <= 0.0f || !mscai_actorIsGrabbable(a)) return 0;
        return inReach(p, o, maxDistance, halfHeight, maxAngle) ? 1 : 0;
    });
}

bool command_checkGrabAttack(Actor* a, HeaderCase* hc) {
    CommandCase* c = static_cast<CommandCase*>(hc);
    Player* p = asPlayer(a);
    if (!p || !c) return false;
    // When the current header was entered through the attack-list command, the frame limit is
    // skipped; otherwise the command must still be within maxFrame.
    if (!enteredByAttackList(p) && !command_checkFrame(p, c->maxFrame)) return false;
    // A zero in the case data means the default: 5.0 for the distance and a quarter turn for the
    // angle. The angle is stored in whole degrees, so 45 becomes about 0.785.
    const float maxDistance = c->data(2) ? msc_convertFixedToFloat(static_cast<long>(c->data(2)), 1) : 5.0f;
    const float maxAngle = c->data(3) ? degrees(c->data(3)) : kPiF / 2.0f;
    command_getFirstKeyPressed();
    u32 key = p->attackKey;
    // data(0) selects the key field to test. Values 1 and 2 refresh key2 or key3 before reading
    // it, so the update call has to stay ahead of the read; other values keep attackKey.
    if (c->data(0) == 1) {
        command_updateKeyM1(p);
        key = p->key2;
    } else if (c->data(0) == 2) {
        command_updateKeyM2(p);
        key = p->key3;
    }
    // One shared bit is enough, and a key of zero fails here every time.
    if (!(anmcmd_getKeySaved() & key)) return false;
    ObjHandle* target = nullptr;
    if (p->lock != kLockNone)
        target = command_getGrabTargetWithLock(p->handle, groupOfKey(key), maxDistance, kGrabHalfHeight, maxAngle);
    if (!target) {
        // Reached with no lock or when the group gave nobody. This search uses a fixed 5.0 and a
        // quarter turn, so the distance and angle in the case data shape the lock search only.
        Point4d at = *p->getPosition();
        target = level_isTrainingLevel()
                     ? mscai_findNearestObjWithId(kObjIdDummy, &at, 5.0f, kGrabHalfHeight, p->getFacing(), kPiF / 2.0f,
                                                  kSearchGrabbable)
                     : mscai_findNearestObj(kObjNpc, &at, 5.0f, kGrabHalfHeight, p->getFacing(), kPiF / 2.0f,
                                            kSearchGrabbable);
    }
    Obj3D* t = obj3dOf(target);
    if (!t) return false;
    const Point4d* from = p->getPosition();
    // The wall test runs level at 1.0 above the player's position; b1 takes its height from a1, so
    // a target standing higher or lower does not tilt the line.
    Point4d a1(from->x, from->y + 1.0f, from->z, 1.0f);
    Point4d b1(t->getPosition()->x, a1.y, t->getPosition()->z, 1.0f);
    gameCollideResult r{};
    if (evcollis_check(kEnvCollisWall, &a1, &b1, 99999.0f, &r, 71)) {
        // The low five bits hold the surface type: 0x25 masks to 5 and stops the grab, while 0x2E
        // masks to 14 and lets it through.
        const u32 surface = r.modelSurface & 0x1Fu;
        if (surface >= kGrabWallFirst && surface <= kGrabWallLast) return false;
    }
    p->target = target;
    return true;
}

ObjHandle* command_getGroundAttackTargetWithLock(ObjHandle* h, eLock g, float maxDistance, float halfHeight,
                                                 float maxAngle) {
    // Member order matters, because a living member that cannot be ground attacked stops the loop.
    // With a downed member, a standing one and then a nearer downed one, the first is returned and
    // the third is not looked at. Dead members are skipped before that test, so they do not stop
    // it.
    Player* p = asPlayer(actor_of(h));
    return nearestMember(p, g, [&](ObjHandle*, Obj3D* o) {
        if (o->objClass != kObjNpc) return 0;
        Actor* a = static_cast<Actor*>(o);
        if (a->life.hitPoints <= 0.0f) return 0;
        // A member still on its feet ends the search.
        if (!mscai_actorIsGroundAttackable(a)) return -1;
        return inReach(p, o, maxDistance, halfHeight, maxAngle) ? 1 : 0;
    });
}

bool command_checkGroundAttack(ObjHandle* h, HeaderCase* hc) {
    CommandCase* c = static_cast<CommandCase*>(hc);
    Actor* a = actor_of(h);
    if (!a || !c) return false;
    Player* p = asPlayer(a);
    const float maxDistance =
        c->data(0) ? msc_convertFixedToFloat(static_cast<long>(c->data(0)), 1) : p ? 4.0f : 5.0f;
    const float maxAngle = c->data(1) ? degrees(c->data(1)) : kPiF / 2.0f;
    ObjHandle* target = nullptr;
    if (!p) {
        Actor* player = actor_of(gPlayer1Handle);
        if (!player) return false;
        // An enemy can only target the player. The second branch has no reach test: it needs one
        // of the two necro guard states, the player jumping up, and this very handle to be the one
        // mscai_findNearestNecroGuardToAttackVud returns.
        if (mscai_actorIsGroundAttackable(player) && inReach(a, player, maxDistance, kGroundHalfHeight, maxAngle))
            target = gPlayer1Handle;
        else if ((mscai_isNecroGuardOnPlatform(h) || mscai_isNecroGuardOnGround(h)) &&
                 mscai_actorIsJumpingUp(player) && mscai_findNearestNecroGuardToAttackVud() == h)
            target = gPlayer1Handle;
    } else {
        Pad* pad = gPadManager ? gPadManager->getPad(0) : nullptr;
        const u32 key = pad && pad->recordCount > 0 ? static_cast<u32>(pad->records[0].keys) : 0;
        // Bits are tested in order, so 192 picks kLock0, and a key with neither bit, even zero,
        // falls to kLock2.
        const eLock g = (key & kKeyGroup0) ? kLock0 : (key & kKeyGroup1) ? kLock1 : kLock2;
        if (p->lock != kLockNone)
            target = command_getGroundAttackTargetWithLock(h, g, maxDistance, kGroundHalfHeight, maxAngle);
        // Searching without a lock group needs the first group to be empty and the key to be
        // exactly 64; any extra bit rules it out.
        if (!target && p->locks[0].count == 0 && key == kKeyGroup0) {
            Point4d at = *p->getPosition();
            target = mscai_findNearestObj(kObjNpc, &at, maxDistance, kGroundHalfHeight, p->getFacing(), maxAngle,
                                          kSearchGroundAttackable);
        }
    }
    if (!target) return false;
    a->target = target;
    // Done only on success, so a failed check leaves the key records for later checks. It also
    // runs when the attacker is not the player.
    if (gPadManager) gPadManager->resetKeyRecords(0);
    return true;
}

bool command_checkCounterAttack(ObjHandle* h, HeaderCase* hc) {
    CommandCase* c = static_cast<CommandCase*>(hc);
    Player* p = asPlayer(actor_of(h));
    if (!p || !c) return false;
    const u32 kind = c->data(0);
    // This bound also protects the index into the six-entry kWeaponOfKind below.
    if (kind > 5) return false;
    Point4d at = *p->getPosition();
    ObjHandle* eh = mscai_findNearestObj(kObjNpc, &at, 10.0f, 3.0f, p->getFacing(), kPiF / 2.0f, kSearchAttacking);
    Actor* e = actor_of(eh);
    if (!e) return false;
    // With no collision base there is nothing to test against, so the counter goes on as if no
    // wall stood between.
    if (envBase::pTheCollideBase) {
        Point4d a1(at.x, at.y + 1.0f, at.z, 1.0f);
        const Point4d* ep = e->getPosition();
        Point4d b1(ep->x, ep->y + 1.0f, ep->z, 1.0f);
        gameCollideResult r{};
        if (evcollis_check(kEnvCollisWall, &a1, &b1, 99999.0f, &r, 0) && (r.modelSurface & 0x1Fu) != kSurfaceCounterGap)
            return false;
    }
    const u32 frame = e->getCurrFrame();
    const HeaderCase* hit = e->activeHitCase;
    // The running hit case wins; the header is searched by frame only when none is active.
    if (!hit && e->activeHeader) hit = e->activeHeader->findHitCase(frame);
    if (!hit) return false;
    // The window opens two frames early: a hit case of 10 to 14 accepts frames 8 to 14. The test
    // on minFrame keeps the unsigned subtraction from wrapping, so a minFrame of 1 gives 0.
    const u32 first = hit->minFrame >= 2 ? hit->minFrame - 2u : 0u;
    if (frame < first || frame > hit->maxFrame) return false;
    static constexpr eWeapon kWeaponOfKind[6] = {kWeaponSword, kWeaponSword, kWeaponAxe,
                                                 kWeaponAxe,   kWeaponTaiaha, kWeaponTaiaha};
    if (e->currWeapon != kWeaponOfKind[kind]) return false;
    const bool fromLeft = msc_towardLeft(p->getFacing(), msc_getAngle(p->getPosition(), e->getPosition()));
    // Even kinds answer an enemy on the left, odd kinds one on the right.
    const bool sideFits = (kind % 2 == 0) == fromLeft;
    if (kind <= 1 && e->lobBase && !game.debug.randomStealth) {
        // The placement's counter flags choose the sword counter.
        const u32 flags = lob_word(e->lobBase, kLobOffRespawn) & kCounterFlagsMask;
        // Here the flags replace the side test. Kind 0 needs all three masked bits clear and kind
        // 1 needs exactly 0x2000, so a record with 0x4000 allows neither.
        if (!(kind == 0 ? flags == 0 : flags == 0x2000)) return false;
    } else if (!sideFits) {
        return false;
    }
    p->target = eh;
    return true;
}

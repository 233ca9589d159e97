// A blow landing: the attacker's attack bones against every other object's
// body, the victim joint the blow reaches, damage through the armour, the hit
// and block signals, and the sounds of flesh, armour and weapons meeting.
#include "collis/attack.h"

#include <cmath>

#include "char/chrHier.h"
#include "char/engObj3D.h"
#include "collis/collider.h"
#include "collis/colvolume.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "flow/levelload.h"
#include "obj/actor.h"
#include "obj/objmanager.h"
#include "script/frontend.h"
#include "sound/sound.h"
#include "player/player.h"
#include "player/vuduve_hooks.h"

namespace {

// Turns an attacker's active hit case into damage, signals, sounds and particles on the objects
// his attack bones touch. collider_checkAttackCollisionVsAllObj walks the object list,
// collider_checkAttackCollision filters a pair by class and distance, and the actor or non-actor
// test then tries the bones. On contact the ObjCollision record is filled, damage is worked out
// through the armour, and the effects follow. That order matters: the effects read rec->damage and
// the absorbed flag, which the damage step sets. The struck status bit keeps a victim other than
// the player from being hit again while it stands.
constexpr u32 kStatusBlocking = 0x8;
constexpr u32 kStatusStruck = 0x2000;  // already hit by the current blow
constexpr u32 kFlags2Absorbed = 0x4;   // the last blow went into armour
constexpr u32 kFlags3Immune = 0x6000;  // a defence roll came up
constexpr u32 kKindBoar = 26, kKindDummy = 66, kKindGong = 836;

// Null for a null handle, an empty one or an object that is not 3-D, so one pointer test covers
// all three cases before the cast pointer is used.
Obj3D* obj3d(ObjHandle* h) {
    _Obj* o = h ? h->obj : nullptr;
    return o && o->is3D() ? static_cast<Obj3D*>(o) : nullptr;
}
Actor* actorOf(ObjHandle* h) {
    _Obj* o = h ? h->obj : nullptr;
    return o && o->isActor() ? static_cast<Actor*>(o) : nullptr;
}
bool isPlayer(const _Obj* o) { return o && o->objClass == kObjPlayer; }
bool isNpc(const _Obj* o) { return o && o->objClass == kObjNpc; }

// The hit case's bytes: the two attack bones, the damage and the type word.
struct HitBytes {
    // A bone of 255 marks an unused slot, and both bone loops skip it.
    u8 bone[2];
    u8 damage;
    u32 type;
};
// Reads the hit case by raw byte offset: 8 and 9 the bones, 10 the damage, 12 and 13 the type, low
// byte first. HitCase must keep that layout. Bytes 0x23 and 0x01 give type 0x123, whose low four
// bits, 3, are the attack type used below.
HitBytes hitBytes(const HitCase* c) {
    const u8* b = reinterpret_cast<const u8*>(c);
    return {{b[8], b[9]}, b[10], static_cast<u32>(b[12]) | static_cast<u32>(b[13]) << 8};
}

HitCase* activeHitCase(ObjHandle* h) {
    Actor* a = actorOf(h);
    return a ? a->activeHitCase : nullptr;
}

eWeapon weaponOf(ObjHandle* h) {
    Actor* a = actorOf(h);
    return a ? a->currWeapon : kWeaponNone;
}

void playAt(int id, const Point4d* p) {
    if (gSoundManager) gSoundManager->playSound(id, p, &SoundManager::defaultAdvancedSettings);
}

// The armour sound of the attacker's weapon: sword and taiaha, axe.
int armorSoundOf(eWeapon w) {
    // Weapons outside these three answer -1, which the callers take as no armour sound.
    if (w == kWeaponSword || w == kWeaponTaiaha) return 19;
    if (w == kWeaponAxe) return 54;
    return -1;
}

// Blows the player has taken, for the help messages.
u32 fcollis_vudHelpHitCnt = 0;

// The blood of a clean blow of a blade on an enemy or the player: a burst at
// the struck joint, and drops off the weapon, each while its switch is on.
void bloodOfBlow(ObjHandle* attacker, ObjHandle* victim, eWeapon aw, u32 anim, const ObjCollision* rec,
                 const Point4d& contact) {
    Obj3D* A = obj3d(attacker);
    Actor* aa = actorOf(attacker);
    Actor* va = actorOf(victim);
    // The contact point is the fallback; the joint chosen for the record replaces it when the
    // victim has that joint.
    Point4d at = contact;
    if (const Point4d* j = va ? va->getJointPosition(rec->bone2) : nullptr) at = *j;
    // A grabbing player's finishing blows bleed from his weapon's tip.
    const bool tipBlow = (aw == kWeaponSword && (anim == 307 || anim == 310 || anim == 367)) ||
                         (aw == kWeaponTaiaha && (anim == 304 || anim == 370));
    if (isPlayer(A) && (A->status & kStatusGrabbing) && tipBlow)
        if (Hier* w = aa->getCurrWeaponHier()) w->GetTaggedVerticesWorld(2, &at, 1);
    Vector3d velocity(1.0f / 6.0f, 0.0f, 0.0f);
    if ((isPlayer(A) || isNpc(A)) && aa) velocity = sfx_sparkDirection(aa->weaponTipVelocity);
    const float facing = va->getFacing();
    Vector3d spread(0.02f * std::sin(facing), 0.0f, 0.02f * std::cos(facing));
    EngObj3D* model = va->getEngObj3D();
    if (game.debug.impactBlood)
        gSfxManager->createImpactBlood(&at, &spread, &velocity, model, isNpc(va) ? rec->bone2 : 1u);
    if (game.debug.weaponBlood) gSfxManager->createWeaponBlood00(&at, &spread, &velocity, model, rec->bone2, aa);
}

bool groundAttacking(ObjHandle* attacker, ObjHandle* victim) {
    Actor* p = actorOf(attacker);
    return p && mscai_actorGroundAttacking(p, victim);
}

}  // namespace

// ---- multi-hit challenges --------------------------------------------------

int collis_multiHitChallenge(u32 weapon, u32 anim, int hits) {
    // The count is of victims in one pass over the objects: two taiaha hits with animation 315
    // give 20, while one hit or an unlisted animation falls through to 0, which the caller takes
    // as no challenge.
    if (weapon == kWeaponTaiaha && hits >= 2) {
        if (anim == 319 || anim == 320) return 19;
        if (anim == 315 || anim == 316) return 20;
        if (anim == 317 || anim == 318) return 53;
    }
    if (weapon == kWeaponAxe && hits >= 3 && (anim == 319 || anim == 357)) return 57;
    return 0;
}

// Goes on after the first hit because the number of victims decides the multi-hit challenge. The
// challenge is looked up after the walk, when the count is complete, and for the player alone.
bool collider_checkAttackCollisionVsAllObj(ObjHandle* attacker) {
    if (!attacker || !attacker->obj || !gObjManager) return false;
    int hits = 0;
    for (ObjHandle* h = gObjManager->getFirstObj(); h; h = obj_next(h))
        if (h != attacker && h->obj && collider_checkAttackCollision(attacker, h)) hits++;
    if (isPlayer(attacker->obj)) {
        Actor* p = actorOf(attacker);
        if (const int c = collis_multiHitChallenge(p->currWeapon, p->anim, hits))
            game.levelManager.setLevelChallengeDone(c, true, 0.25f);
    }
    return hits > 0;
}

bool collider_checkAttackCollision(ObjHandle* attacker, ObjHandle* b) {
    Obj3D* A = obj3d(attacker);
    Obj3D* B = obj3d(b);
    if (!A || !B || B->objClass < kObj3D || B->parent == attacker) return false;
    // An Npc's blows reach the player alone, so enemies in a crowd do not hurt one another.
    if (isNpc(A) && !isPlayer(B)) return false;
    // A victim outside this cylinder is not tested at all, so it must not be smaller than the
    // attacker's reach. Two kinds and a guard on a platform get radius 10 instead of 5.
    float radius = 5.0f, halfHeight = 3.0f;
    if (mscai_isNecroGuardOnPlatform(attacker) && isPlayer(B)) {
        radius = halfHeight = 10.0f;
    } else if (A->objId == 15 || A->objId == 54) {
        radius = 10.0f;
    }
    // Added on top of whichever radius was chosen: 5 becomes 9 and 10 becomes 14.
    if (isPlayer(B) && (B->status & kStatusAiming) && weaponOf(b) == kWeaponBow) radius += 4.0f;
    if (!msc_checkCylinderVolume(A->getPosition(), B->getPosition(), radius, halfHeight)) return false;
    ObjCollision rec;
    // Every test starts from a clean record, so no point or bone of an earlier
    // contact reaches the victim's reactions.
    rec.init();
    bool hit = false;
    // Level objects take the simpler test, without posture, counter or joint choice; classes not
    // listed here cannot be hit.
    switch (B->objClass) {
    case kObjMscobj: hit = collider_checkActorVsNonActorAttackCollision(attacker, b, &rec); break;
    case kObjAmbient:
    case kObjExtras:
    case kObjNpc:
    case kObjBoss:
    case kObjPlayer: hit = collider_checkActorVsActorAttackCollision(attacker, b, &rec); break;
    default: break;
    }
    if (!hit) return false;
    // The 257th contact of a frame is not kept; its damage has been dealt.
    if (gObjManager && gObjManager->collisionCount < ObjManager::kCollisions) {
        // Both objects are given the index of one shared record, not a copy of it.
        const u32 index = gObjManager->collisionCount++;
        gObjManager->collisions[index] = rec;
        attacker->obj->addCollision(index);
        b->obj->addCollision(index);
    }
    return true;
}

bool collider_checkActorVsActorAttackCollision(ObjHandle* attacker, ObjHandle* victim, ObjCollision* rec) {
    Obj3D* V = obj3d(victim);
    if (!V) return false;
    // Cleared before the returns below, because the flag must speak of the current blow; the
    // effects read it to tell an absorbed blow from a clean one.
    V->flags2 &= ~kFlags2Absorbed;
    // A victim already struck gets no hit case, and the null check below then ends the test.
    HitCase* hc = (V->status & kStatusStruck) ? nullptr : activeHitCase(attacker);
    if (V->objClass < kObjNpc && V->objId != kKindBoar && V->objId != kKindDummy) return false;
    if (!hc) return false;
    const HitBytes hb = hitBytes(hc);
    if (isPlayer(attacker->obj)) {
        Actor* va = actorOf(victim);
        const u32 posture = va ? static_cast<u32>(va->posture) : 0u;
        if (posture == 2 || posture == 6 || posture == 9) {
            // In these postures the player reaches the victim by a ground attack or by the low
            // attack types alone. Type 0x1B masks to 11 and may land; 0x15 masks to 5 and is
            // turned away.
            const u32 t = hb.type & 15u;
            const bool low = t == 3 || t == 4 || t == 11 || t == 12 || t == 15;
            if (!groundAttacking(attacker, victim) && !low) return false;
        }
        // While the player ground-attacks his target only that target can be hit.
        Actor* pa = actorOf(attacker);
        if (pa && pa->target != victim && groundAttacking(attacker, pa->target)) return false;
    }
    // A countering player is not hit by the enemy he counters.
    if (isPlayer(V) && mscai_actorIsCountering(static_cast<Actor*>(V)) && static_cast<Actor*>(V)->target == attacker)
        return false;
    // The first bone that touches settles the blow, so its damage is dealt once even when both
    // bones reach the victim.
    for (int i = 0; i < 2; i++) {
        if (hb.bone[i] == 255) continue;
        if (collider_checkAttackBoneVsShapeCollision(attacker, victim, hb.bone[i], rec)) return true;
    }
    return false;
}

bool collider_checkAttackBoneVsShapeCollision(ObjHandle* attacker, ObjHandle* victim, unsigned short bone,
                                              ObjCollision* rec) {
    Obj3D* A = obj3d(attacker);
    Obj3D* V = obj3d(victim);
    if (!A || !V) return false;
    bool contact = A->collider.checkObjVolumeCollision(bone, V, rec);
    // With fewer frames a weapon moves further between two tests and could pass through a body, so
    // the in-between volume is tried as well.
    if (!contact && mscai_under60fps()) contact = A->collider.checkTweenObjVolumeCollision(bone, V, rec);
    // A necromancer's guard reaches the player jumping up at it: from a platform, or from the ground within
    // radius 9.0 and half-height 5.0 of him.
    const bool guardReaches = mscai_isNecroGuardOnPlatform(attacker) ||
                              (mscai_isNecroGuardOnGround(attacker) &&
                               msc_checkCylinderVolume(A->getPosition(), V->getPosition(), 9.0f, 5.0f));
    // With no real contact, the player's joint 23, or his position without it, becomes the contact
    // point. The bones 115 and 118 are overwritten below when a hit case is active.
    if (!contact && isPlayer(V) && mscai_actorIsJumpingUp(static_cast<Actor*>(V)) && guardReaches) {
        const Point4d* j = static_cast<Actor*>(V)->getJointPosition(23);
        if (!j) j = V->getPosition();
        rec->point[0] = j->x;
        rec->point[1] = j->y;
        rec->point[2] = j->z;
        rec->bone1 = 115;
        rec->bone2 = 118;
        contact = true;
    }
    if (!contact) return false;
    HitCase* hc = activeHitCase(attacker);
    if (hc) {
        rec->class1 = static_cast<u32>(A->objClass);
        rec->kind1 = A->objId;
        rec->obj1 = attacker;
        rec->obj2 = victim;
        rec->bone1 = bone;
        rec->kind2 = V->objId;
        rec->class2 = static_cast<u32>(V->objClass);
        rec->bone2 = collider_getCollisionBoneIdx(attacker, victim, bone, rec);
        rec->attackType = hitBytes(hc).type & 15u;
        // The mark makes the victim ignore further attack tests while it stands. The player is
        // left unmarked, so one enemy's blow does not shield him from another's.
        if (!isPlayer(V)) V->status |= kStatusStruck;
    }
    collider_checkAttackBoneCollisionDamage(attacker, victim, bone, rec);
    collider_checkAttackBoneCollisionEffect(attacker, victim, bone, rec);
    return true;
}

// Works like the actor version but without the in-between volume and the joint choice: bone2 is
// fixed at 1.
bool collider_checkActorVsNonActorAttackCollision(ObjHandle* attacker, ObjHandle* victim, ObjCollision* rec) {
    Obj3D* A = obj3d(attacker);
    Obj3D* V = obj3d(victim);
    if (!A || !V) return false;
    HitCase* hc = (V->status & kStatusStruck) ? nullptr : activeHitCase(attacker);
    if (!hc) return false;
    const HitBytes hb = hitBytes(hc);
    for (int i = 0; i < 2; i++) {
        if (hb.bone[i] == 255) continue;
        if (!A->collider.checkObjVolumeCollision(hb.bone[i], V, rec)) continue;
        rec->class1 = static_cast<u32>(A->objClass);
        rec->kind1 = A->objId;
        rec->obj1 = attacker;
        rec->obj2 = victim;
        rec->bone1 = hb.bone[i];
        rec->kind2 = V->objId;
        rec->class2 = static_cast<u32>(V->objClass);
        rec->bone2 = 1;
        rec->attackType = hb.type & 15u;
        if (!isPlayer(V)) V->status |= kStatusStruck;
        collider_checkAttackBoneCollisionDamage(attacker, victim, hb.bone[i], rec);
        collider_checkAttackBoneCollisionEffect(attacker, victim, hb.bone[i], rec);
        return true;
    }
    return false;
}

// ---- the joint a blow lands on ---------------------------------------------

u16 collis_armouredJoint(u32 attackType, u32 rel) {
    static constexpr u16 kSwing[4] = {1, 18, 10, 13};
    static constexpr u16 kLow[4] = {2, 6, 6, 2};
    // Sides come as 0, 2, 4 and 6, so halving gives the column. Attack type 5 from side 6 takes
    // kSwing[3], joint 13; type 3 from side 2 takes kLow[1], joint 6.
    const u32 col = (rel / 2) & 3u;
    switch (attackType) {
    case 2: case 5: case 6: case 7: case 8: case 10: case 14: return kSwing[col];
    case 3: case 4: case 11: case 12: case 15: return kLow[col];
    default: return 23;
    }
}

unsigned short collider_getCollisionBoneIdx(ObjHandle* attacker, ObjHandle* victim, unsigned short, ObjCollision* rec) {
    Actor* V = actorOf(victim);
    Obj3D* A = obj3d(attacker);
    if (!V || !A || (!isNpc(V) && !isPlayer(V))) return 1;
    Inventory* inv = V->getInventory();
    // With armour worn, posture, side and attack type pick the joint rather than distance, since
    // this joint decides which piece takes the blow.
    if (inv && inv->armorCount > 0) {
        const u32 p = static_cast<u32>(V->posture);
        if (p == 2 || p == 6 || p == 9) return 1;
        if (p == 4 || p == 7 || p == 8) return 23;
        const eDir rel = msc_getRelDir4(V->getFacing(), msc_getAngle(V->getPosition(), A->getPosition()));
        // The blow's own type: the record's is written after the joint.
        HitCase* hc = activeHitCase(attacker);
        return collis_armouredJoint(hc ? hitBytes(hc).type & 15u : 0u, static_cast<u32>(rel));
    }
    // Without armour the nearest of these joints in the ground plane wins; height is ignored.
    // Joints the model lacks are skipped, the earlier one wins a tie, and with none found the
    // answer is 1.
    static constexpr u16 kJoints[] = {10, 11, 14, 19, 3, 7, 23};
    const Point4d point(rec->point[0], rec->point[1], rec->point[2], 1.0f);
    u16 best = 1;
    float bestSqr = 0.0f;
    bool found = false;
    for (u16 j : kJoints) {
        const Point4d* jp = V->getJointPosition(j);
        if (!jp) continue;
        const float d = msc_getXZDistanceSqr(jp, &point);
        if (!found || d < bestSqr) {
            best = j;
            bestSqr = d;
            found = true;
        }
    }
    return best;
}

// ---- damage and armour -----------------------------------------------------

bool collider_checkAttackBoneCollisionDamage(ObjHandle* attacker, ObjHandle* victim, unsigned short bone,
                                             ObjCollision* rec) {
    Obj3D* A = obj3d(attacker);
    Obj3D* V = obj3d(victim);
    if (!A || !V) return false;
    float damage = 0.0f;
    if (HitCase* hc = activeHitCase(attacker)) damage = hitBytes(hc).damage;
    if (isNpc(A) && (Game::fPlayer1SecretCodeActiveFlags0 & 0x100)) damage *= 0.5f;
    // Stored before armour and the lock rule reduce it, so the effects pick the flesh sound by the
    // blow's full strength.
    rec->damage = damage;

    if (V->objId == kKindDummy || V->objId == kKindGong || V->objId == kKindBoar) {
        // Each hit costs two fifths of the maximum: from 100 it falls to 60, then 20, and the
        // third hit uses up the rest.
        if (V->objId == kKindBoar) V->life.addHitPoint(-0.4f * V->life.maxHitPoints);
        V->path.setSignal(kSignalHit, attacker);
        // On a training level a dummy hit counts toward the trainer's hits.
        if (V->objId == kKindDummy && isPlayer(A) && level_isTrainingLevel()) static_cast<Player*>(A)->training.enemyHits++;
        return false;
    }
    if (V->hitParam >= 100) return false;
    if (!isPlayer(A))
        if (Actor* aa = actorOf(attacker)) aa->setAnimHit(nullptr);
    if (V->isActor()) {
        if (V->flags3 & kFlags3Immune) return false;
        if (V->status & kStatusBlocking) {
            V->path.setSignal(kSignalBlocked, attacker);
            return false;
        }
    }
    if (isNpc(V) || isPlayer(V)) {
        const bool fromJoint = groundAttacking(attacker, victim);
        bool tookPart = false;
        // Each pass offers the remaining damage to one piece. With 12 damage and a piece at 5, the
        // piece is knocked off and 7 goes into the next pass, until no piece answers or nothing
        // remains.
        for (;;) {
            const float before = damage;
            if (!collider_checkArmorCollision(attacker, victim, bone, &damage, rec, fromJoint)) break;
            tookPart = true;
            // A worn piece with no points left answers true without taking
            // anything; stop when a pass absorbed nothing, or this never ends.
            if (!(damage > 0.0f) || !(damage < before)) break;
        }
        if (tookPart) {
            V->path.setSignal(kSignalHit, attacker);
            if (!(damage > 0.0f)) {
                V->flags2 |= kFlags2Absorbed;
                return false;
            }
            const int snd = armorSoundOf(weaponOf(attacker));
            if (snd >= 0) playAt(snd, A->getPosition());
        } else {
            // A blow that met no armour passes its damage on in impactDamage; one that went partly
            // through armour leaves that field alone.
            V->impactDamage = damage;
            V->path.setSignal(kSignalHit, attacker);
        }
    } else {
        V->path.setSignal(kSignalHit, attacker);
    }

    // The debug switches act here, after armour and signals, so the victim still reacts while his
    // life is spared.
    if (game.debug.damageOff || (isPlayer(V) && game.debug.vuduveDamageOff)) return false;
    // When the player has a lock set, his blows on a victim matching neither lock nor tgtLock
    // count half: 20 becomes 10.
    if (isPlayer(A) && (A->lock != kLockNone || A->tgtLock != kLockNone) && V->lock != A->lock &&
        V->lock != A->tgtLock)
        damage *= 0.5f;
    if (damage < 0.0f) damage = 0.0f;
    if (isPlayer(V) && mscai_actorCheckNoDamage(static_cast<Actor*>(V), damage)) damage = 0.0f;

    if (!V->life.refilling) {
        const float before = V->life.hitPoints;
        V->life.addHitPoint(-damage);
        // Death is taken at the step from above zero to zero or below, so further blows on a body
        // already at zero do not count it again.
        if (V->isActor() && before > 0.0f && V->life.hitPoints <= 0.0f) {
            if (isPlayer(A) && V->objClass == kObjNpc) vuduve_checkNpcKilledLevelChallenge(static_cast<Npc*>(V));
            V->incDeathCnt();
            mscai_actorCheckDropSubHiers(static_cast<Actor*>(V), attacker);
        }
        V->life.displayFrames = 50;
    }

    if (Game::fPlayer1ShowInGameHints && !level_isArenaLevel() && isPlayer(V) && V->life.hitPoints > 0.0f) {
        // Moves only for blows that leave the player alive, with hints on and outside the arena.
        // The fourth asks for message 14; from the seventh on 15 is asked for, if he holds a
        // weapon other than the bow, until it is marked done.
        fcollis_vudHelpHitCnt++;
        int message = -1;
        const eWeapon w = weaponOf(victim);
        if (fcollis_vudHelpHitCnt == 4)
            message = 14;
        else if (fcollis_vudHelpHitCnt >= 7 && w != kWeaponBow && w != kWeaponNone)
            message = 15;
        if (message >= 0 && gLevelManager && !IngameTextMessageDone(message))
            gLevelManager->postTextMessage(message, 0.25f);
    }

    if (isNpc(V) && V->life.maxHitPoints > 0.0f) {
        const float f = V->life.hitPoints / V->life.maxHitPoints;
        // Goes by the share of life left: 0.6 gives stage 1, 0.3 stage 2 and 0.1 stage 3. At three
        // quarters or more no stage is set, and an earlier one is not taken back.
        const u32 stage = f < 0.25f ? 3u : f < 0.5f ? 2u : f < 0.75f ? 1u : 0u;
        if (stage)
            if (EngObj3D* m = V->getEngObj3D()) m->setBloodStage(stage, 0);
    }
    if (isPlayer(A)) {
        Actor* pa = actorOf(attacker);
        if ((pa->currWeapon == kWeaponSword || pa->currWeapon == kWeaponTaiaha) && pa->anim == 303)
            if (Inventory* inv = pa->getInventory())
                if (!inv->isWeaponBloodStageOn(pa->currWeapon, 1)) inv->setWeaponBloodStage(pa->currWeapon, 1);
    }
    return true;
}

bool collider_checkArmorCollision(ObjHandle* attacker, ObjHandle* victim, unsigned short, float* damage,
                                  ObjCollision* rec, bool fromJoint) {
    Actor* V = actorOf(victim);
    Inventory* inv = V ? V->getInventory() : nullptr;
    // False tells the caller that no piece met the blow. True also covers a piece already used up,
    // which is why the caller watches whether the damage fell.
    if (!inv || inv->armorCount == 0) return false;
    if (Hier* h0 = V->getHier(0))
        if (h0->hiddenParts & kArmorPartBits[kArmorFlag]) {
            Vector3d v;
            collider_computeArmorFlyVel(attacker, victim, &v, kArmorFlag, false);
            inv->knockOffArmor(kArmorFlag, &v);
        }
    const u16 joint = rec->bone2;
    Armor* piece = game.debug.oldArmorOn ? inv->getArmor(joint, joint != 10) : inv->getArmorHit(joint, joint != 10);
    if (!piece) return false;
    if (!(piece->hitPoints > 0.0f)) return true;
    // The piece takes the smaller of the damage and its own points: 8 against 5 takes 5 and passes
    // on 3; 3 against 5 takes all and leaves the piece 2.
    const float absorbed = *damage < piece->hitPoints ? *damage : piece->hitPoints;
    *damage -= absorbed;
    piece->addHitPoint(-absorbed);
    if (!(piece->hitPoints > 0.0f)) {
        Vector3d v;
        collider_computeArmorFlyVel(attacker, victim, &v, piece->kind, fromJoint);
        inv->knockOffArmor(piece->kind, &v);
    }
    return true;
}

bool collider_computeArmorFlyVel(ObjHandle* attacker, ObjHandle* victim, Vector3d* out, eArmor kind, bool fromJoint) {
    *out = Vector3d(0.1f, 0.1f, 0.1f);
    // For ground attacks the piece flies along the heading from the victim's position to the
    // piece's joint, and mostly upward, instead of following the weapon.
    if (fromJoint) {
        // Indexed by eArmor, so its order and length must follow that enum; a kind outside it
        // keeps angle 0.
        static constexpr u32 kJointOfPiece[kArmorCount] = {23, 14, 19, 11, 11, 3, 7, 11};
        Actor* V = actorOf(victim);
        float a = 0.0f;
        if (V && kind < kArmorCount)
            if (const Point4d* j = V->getJointPosition(kJointOfPiece[kind])) a = msc_getAngle(V->getPosition(), j);
        *out = Vector3d(0.05f * std::sin(a), 0.16f, 0.05f * std::cos(a));
        return true;
    }
    if (Actor* A = actorOf(attacker)) {
        // The weapon tip's direction is kept and its speed replaced by 0.2. A velocity of (0, -3,
        // 4) becomes (0, -0.12, 0.16), and y is then raised to 0.04 so the piece lifts. A still
        // weapon leaves the default.
        Vector3d v = A->weaponTipVelocity;
        const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        if (len > 0.0f) {
            v = Vector3d(v.x / len * 0.2f, v.y / len * 0.2f, v.z / len * 0.2f);
            if (v.y < 0.04f) v.y = 0.04f;
            *out = v;
        }
    }
    return true;
}

// ---- effects ---------------------------------------------------------------

// The player's blow landed: the victim is his last struck object (the combo's
// target) and his struck flag lets a staged combo freeze the game.
static void markStruck(Player* p, ObjHandle* victim) {
    p->comboSfx.target = victim;
    p->comboSfx.hitLanded = 1;
}

// Must run after the damage step, whose flags choose between the clean, the counter-defended and
// the blocked or absorbed branch. The answer is false on every path, so it tells the caller
// nothing.
bool collider_checkAttackBoneCollisionEffect(ObjHandle* attacker, ObjHandle* victim, unsigned short,
                                             ObjCollision* rec) {
    Obj3D* A = obj3d(attacker);
    Obj3D* V = obj3d(victim);
    if (!A || !V) return false;
    const Point4d point(rec->point[0], rec->point[1], rec->point[2], 1.0f);
    if (isPlayer(A) && Game::fPlayer1ForceFeedbackOn && gPadManager) gPadManager->startFeedback(630, 0);
    if (V->objId == kKindDummy) {
        playAt(335, &point);
        if (isPlayer(A)) markStruck(static_cast<Player*>(A), victim);
        return false;
    }
    const eWeapon aw = weaponOf(attacker);
    if (isPlayer(A) && aw == kWeaponNone) {
        const u32 anim = actorOf(attacker)->anim;
        if (anim >= 350 && anim <= 352) playAt(71 + static_cast<int>(anim - 350), &point);
    }
    if (V->objClass < kObjActor) return false;
    if (isPlayer(A)) {
        if (V->status & kStatusBlocking) vuduve_checkComboSfxBlocked(static_cast<Player*>(A), victim);
        else markStruck(static_cast<Player*>(A), victim);
    }
    // Clean means not absorbed, not turned away by a defence roll, not blocked and not held off by
    // hitParam. Such a blow alone gets the get-hit sound, the flesh sounds and the blood.
    const bool clean = !(V->flags2 & kFlags2Absorbed) && !(V->flags3 & kFlags3Immune) &&
                       !(V->status & kStatusBlocking) && V->hitParam < 100;
    if (clean) {
        if (V->life.hitPoints > 0.0f) mscai_actorPlayGetHitSound(V);
        if ((isPlayer(V) || isNpc(V)) && (aw == kWeaponSword || aw == kWeaponTaiaha || aw == kWeaponAxe)) {
            const u32 k = V->objId;
            const bool undead = (k >= 47 && k <= 50) || k == 70;
            playAt(undead ? 366 : rec->damage >= 10.0f ? 124 : 123, V->getPosition());
        }
        if (isPlayer(A) && aw == kWeaponSword && actorOf(attacker)->anim == 315 && isNpc(V)) playAt(463, &point);
        // Blood at the victim's joint along the weapon's swing (none from the bow or no weapon).
        if (aw == kWeaponSword || aw == kWeaponTaiaha || aw == kWeaponAxe) {
            const u32 anim = actorOf(attacker) ? actorOf(attacker)->anim : 0;
            if (V->objClass >= kObjNpc && gSfxManager) bloodOfBlow(attacker, victim, aw, anim, rec, point);
            // The body of an enemy felled by these blows leaves a pool from joint 1.
            if (isNpc(V) && (anim == 337 || anim == 105) && gSfxManager) gSfxManager->poolingBloodRequest = 1;
        }
        return false;
    }
    if (V->flags3 & kFlags3CounterDefend) {
        if (isNpc(V)) mscai_actorPlayDefendVocal(V, 100);
        return false;
    }
    if (V->objClass < kObjNpc) return false;
    Actor* aa = actorOf(attacker);
    Actor* va = actorOf(victim);
    Point4d at = *V->getPosition();
    const Point4d* aj = aa ? aa->getJointPosition(20) : nullptr;
    const Point4d* vj = va ? va->getJointPosition(15) : nullptr;
    // The spark sits halfway between the attacker's joint 20 and the victim's joint 15; if either
    // is missing it stays at the victim's position.
    if (aj && vj) at = Point4d((aj->x + vj->x) * 0.5f, (aj->y + vj->y) * 0.5f, (aj->z + vj->z) * 0.5f, 1.0f);
    const eWeapon vw = weaponOf(victim);
    Vector3d direction(1.0f, 0.0f, 10.0f);
    if ((isPlayer(A) || isNpc(A)) && aa) direction = sfx_sparkDirection(aa->weaponTipVelocity);
    if ((isPlayer(A) || isNpc(A)) && vw != kWeaponNone) {
        // A blow taken by armour sounds by the attacker's weapon alone; otherwise the pair of
        // weapons picks the spark and the block sound.
        if (V->flags2 & kFlags2Absorbed) {
            const int snd = armorSoundOf(aw);
            if (snd >= 0) {
                if (gSfxManager) gSfxManager->createSpark(&at, 2, &direction, 0, 0);
                playAt(snd, &at);
            }
        } else {
            if (gSfxManager && !(isPlayer(A) && aw == kWeaponNone))
                gSfxManager->createAttackBlockSpark(&at, 2, &direction, aw, vw);
            collis_playBlockSound(aw, vw, V->getPosition());
            const float chance = game_tune.getData(isPlayer(A) ? 706 : 702);
            // Clamped to 0..255 before the cast, because converting a float outside the range of
            // unsigned char is undefined in C++.
            mscai_actorPlayDefendVocal(V, static_cast<unsigned char>(chance < 0.0f ? 0.0f : chance > 255.0f ? 255.0f : chance));
        }
    }
    return false;
}

int collis_blockSoundId(eWeapon a, eWeapon d) {
    static constexpr s16 kPairs[3][3] = {{17, 68, 68}, {68, 68, 68}, {52, 68, 68}};
    // Keeps both indices inside the 3 by 3 table, which needs kWeaponAxe to be 2. Rows are the
    // attacker's weapon, columns the defender's.
    if (a > kWeaponAxe || d > kWeaponAxe) return -1;
    return kPairs[a][d];
}

bool collis_playBlockSound(eWeapon a, eWeapon d, const Point4d* position) {
    const int id = collis_blockSoundId(a, d);
    if (id >= 0) playAt(id, position);
    return true;
}

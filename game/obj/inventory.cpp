/*
 * Keeps an actor's weapons, arrows and armour, and moves weapons between the player's back, a
 * hand, the ground and a thief. The sword, axe and taiaha are hierarchies of the player's model
 * while the bow is an object of its own, so most weapon methods branch on it. Weapon status stays
 * in the player's inventory; a non-player taking a weapon notes it in its own holding and
 * stolenWeapon. A theft runs from dropWeapon through the thief's pickupWeapon to dropStealWeapon,
 * after which the player's update spins the weapon where it was left. For armour, a hit joint is
 * mapped to a piece, and knockOffArmor hides that piece and launches a flying copy.
 */
#include "obj/inventory.h"

#include <cmath>

#include "combat/knockb.h"
#include "char/chrHier.h"
#include "char/chrJoint.h"
#include "char/engObj3D.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "npc/npc.h"
#include "obj/actor.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "sound/sound.h"

namespace {

constexpr float kPi = 3.14159265f;
// Added once per update, so the weapon turns backwards by two degrees each time and comes round in
// 180 updates.
constexpr float kStolenSpin = 6.248279f;  // 2 degrees short of a full turn
// Bits of the backpack's objectMask, indexed by eWeapon: the order here must follow that enum.
constexpr u32 kPackBits[4] = {0x2, 0x4, 0x8, 0x10};
constexpr u32 kStatusBowHeld = 0x1000100;

// The class check makes the downcast valid; callers also use a null result to tell a non-player
// owner.
Player* playerOf(Actor* a) { return a && a->objClass == kObjPlayer ? static_cast<Player*>(a) : nullptr; }
Player* thePlayer() {
    return gPlayer1Handle && gPlayer1Handle->obj && gPlayer1Handle->obj->objClass == kObjPlayer
               ? static_cast<Player*>(static_cast<Obj3D*>(gPlayer1Handle->obj))
               : nullptr;
}
Obj3D* bowObj(Player* p) { return p && p->bow && p->bow->obj ? static_cast<Obj3D*>(p->bow->obj) : nullptr; }

float wrapAngle(float a) {
    const float t = 2.0f * kPi;
    a = std::fmod(a, t);
    return a < 0.0f ? a + t : a;
}

void freeFromJoint(Hier* h) {
    h->ConstrainToJointPos(nullptr, nullptr);
    h->ConstrainToJointOrientation(nullptr);
}

// Stops the weapon and clears the two flags that pickupWeapon sets again when the player takes it
// back.
void clearWeaponMotion(Hier* h) {
    h->freeVelocity = Vector4d(0.0f, 0.0f, 0.0f, 0.0f);
    h->translationEnabled = 0;
    h->attached = 0;
}

// Points into the placed record itself, so a change made through it stays in the record. Null for
// an actor without one.
u32* recordState(Actor* a) {
    return a && a->lobBase ? reinterpret_cast<u32*>(reinterpret_cast<u8*>(a->lobBase) + kLobFlagWord) : nullptr;
}

}  // namespace

// Damage is a negative d. The result is clamped at both ends: 30 points less 40 leaves 0. The
// return value is true even then, so it does not tell whether the piece is used up.
bool Armor::addHitPoint(float d) {
    hitPoints += d;
    if (hitPoints < 0.0f) hitPoints = 0.0f;
    if (hitPoints > maxHitPoints) hitPoints = maxHitPoints;
    return true;
}

u32 inventory_playerWeaponHierIdx(eWeapon w) {
    switch (w) {
    case kWeaponSword: return 1;
    case kWeaponAxe: return 2;
    case kWeaponTaiaha: return 3;
    case kWeaponBow: return 4;
    // 255 means no hierarchy; setWeaponBloodStage rejects such an index by comparing it with
    // hierCount.
    default: return 255;
    }
}

// Only the torso joints look at front: joint 10 gives the front or the back piece, while joint 14
// is the left arm from either side. Joint 0 and those above 23 carry no armour.
eArmor inventory_armorOfJoint(u16 joint, bool front) {
    if (joint == 1 || joint == 10 || joint == 11) return front ? kArmorTorsoFront : kArmorTorsoBack;
    if (joint >= 2 && joint <= 5) return kArmorLeftLeg;
    if (joint >= 6 && joint <= 9) return kArmorRightLeg;
    if (joint >= 12 && joint <= 16) return kArmorLeftArm;
    if (joint >= 17 && joint <= 21) return kArmorRightArm;
    if (joint == 22 || joint == 23) return kArmorHead;
    return kArmorNone;
}

bool Inventory::init(Actor* o) {
    owner = o;
    for (u32 i = 0; i < kWeapons; i++) {
        weaponHiers[i] = nullptr;
        weaponStatus[i] = kWeaponNotOwned;
        blood[i] = 0;
    }
    arrows = 0;
    maxArrows = kMaxArrows;
    initArmors();
    holding = 0;
    stolenWeapon = kWeaponNone;
    return true;
}

// Unlike init, this fills the arrows to the maximum and keeps the weapons owned.
bool Inventory::reset() {
    arrows = maxArrows;
    resetArmors();
    holding = 0;
    stolenWeapon = kWeaponNone;
    for (u32 i = 0; i < kWeapons; i++) {
        blood[i] = 0;
        // Only weapons lying about or taken go back to the pack; one that is not owned stays that
        // way.
        if (weaponHiers[i] && (weaponStatus[i] == kWeaponDropped || weaponStatus[i] == kWeaponStolen))
            putBackWeapon(static_cast<eWeapon>(i));
    }
    if (Player* p = playerOf(owner)) {
        EngObj3D* m = p->getEngObj3D();
        // Clearing the blood bits leaves the model as it was, so the displayed stage is set to 0
        // separately. The bow is left out because it is not a hierarchy of the player's model.
        for (eWeapon w : {kWeaponSword, kWeaponTaiaha, kWeaponAxe})
            if (weaponHiers[w] && m && m->hierCount) m->setBloodStage(0, p->getWeaponHierIdx(w));
    }
    return true;
}

bool Inventory::update() {
    Player* p = playerOf(owner);
    if (!p) return true;
    for (u32 i = 0; i < kWeapons; i++) {
        const eWeapon w = static_cast<eWeapon>(i);
        // The bow too needs its entry in weaponHiers to get past this test, although its branch
        // works on p->bow.
        if (!weaponHiers[i] || weaponStatus[i] != kWeaponStolen) {
            if (gSfxManager) gSfxManager->StopDoriZezaWeaponEffect(i);
            continue;
        }
        if (w != kWeaponBow) {
            Hier* h = weaponHiers[i];
            h->freeAngles[1] = msc_sumAngles(h->freeAngles[1], kStolenSpin);
            // Velocity is zeroed on every update so that the weapon turns in place.
            h->freeVelocity = Vector4d(0.0f, 0.0f, 0.0f, 0.0f);
            Point4d at(h->freePosition.x, h->freePosition.y, h->freePosition.z, 1.0f);
            if (gSfxManager) gSfxManager->UpdateDoriZezaWeaponEffect(&at, i);
        } else if (Obj3D* bow = bowObj(p)) {
            if (bow->model) bow->model->rotate(0.0f, kStolenSpin, 0.0f);
            if (gSfxManager) gSfxManager->UpdateDoriZezaWeaponEffect(bow->getPosition(), 3);
            bow->velocity = Vector3d(0.0f, 0.0f, 0.0f);
            if (bow->isActor())
                if (EngObj3D* bm = bow->getEngObj3D(); bm && bm->hierCount)
                    bm->hiers[0].freeVelocity = Vector4d(0.0f, 0.0f, 0.0f, 0.0f);
        }
    }
    return true;
}

bool Inventory::setWeaponHier(eWeapon w, Hier* h) {
    if (w >= kWeapons) return false;
    weaponHiers[w] = h;
    return true;
}

bool Inventory::setWeaponStatus(eWeapon w, eWeaponStatus s) {
    if (w >= kWeapons) return false;
    weaponStatus[w] = s;
    return true;
}

// With several weapons down, the one that comes first in eWeapon is returned.
eWeapon Inventory::getDroppedWeapon() const {
    for (u32 i = 0; i < kWeapons; i++)
        if (weaponStatus[i] == kWeaponDropped || weaponStatus[i] == kWeaponStolen) return static_cast<eWeapon>(i);
    return kWeaponNone;
}

// Shows the weapon in the backpack and hides its other form: the bow object, or the hierarchy used
// in the hand. Nothing changes unless the owner is a player whose backpack is loaded.
bool Inventory::putBackWeapon(eWeapon w) {
    Player* p = playerOf(owner);
    if (!p || !p->backpackLoaded || w >= kWeapons) return false;
    weaponStatus[w] = kWeaponOnBack;
    p->backpack.objectMask |= kPackBits[w];
    if (w == kWeaponBow) {
        if (Obj3D* bow = bowObj(p)) bow->status |= kStatusNotDrawn;
    } else if (weaponHiers[w]) {
        weaponHiers[w]->drawn = 0;
    }
    return true;
}

// A player's weapon is physically released into the world; for another owner only the status and
// the current weapon type change. The early failures leave the status untouched.
bool Inventory::dropWeapon(eWeapon w) {
    if (!hasWeapon(w)) return false;
    if (Player* p = playerOf(owner)) {
        if (!p->backpackLoaded) return false;
        EngObj3D* m = p->getEngObj3D();
        const u32 idx = inventory_playerWeaponHierIdx(w);
        if (w == kWeaponBow) {
            if (!p->bow) {
                path_pushCurrent();
                p->bow = p->createBow();
                path_popCurrent();
                // The new bow needs a parent because detachBow refuses one without, and
                // obj_sendBowFlying would then do nothing.
                if (p->bow) static_cast<Obj3D*>(p->bow->obj)->parent = p->handle;
            }
            // Without a bow object there is nothing to pick up: the bow stays where it was.
            if (!p->bow) return false;
            p->backpack.objectMask &= ~kPackBits[w];
            if (m) m->enableHier(static_cast<int>(idx), false);
            static_cast<Obj3D*>(p->bow->obj)->status &= ~kStatusNotDrawn;
            obj_sendBowFlying(p->bow);
        } else {
            p->backpack.objectMask &= ~kPackBits[w];
            if (m) m->enableHier(static_cast<int>(idx), false);
            Hier* h = weaponHiers[w];
            h->drawn = 1;
            // Automatic constraining goes off before the joint is released, so that the weapon is
            // not tied to the hand again.
            if (m) m->enableAutoWeaponConstrain(false, static_cast<int>(idx));
            clearWeaponMotion(h);
            freeFromJoint(h);
            const Point4d* at = p->model ? p->model->getPosition() : p->getPosition();
            // From where it hangs: a weapon's offset from the model is the one
            // its own update keeps (the hand it is held in, or its animation's).
            const Vector4d& off = h->weaponRootOffset;
            h->freePosition = Vector4d(at->x + off.x, at->y + off.y, at->z + off.z, 1.0f);
            float a = wrapAngle(p->model ? p->model->getRotationY() : 0.0f);
            // At a wall the direction comes from the wall normal plus half a turn instead of from
            // the player's facing.
            if (p->collider.flags & kCollWallDetect) a = msc_sumAngles(mscai_obj3dGetWallNormalYRotation(p), kPi);
            // A throw of 0.1 along the ground with a slight lift: angle 0 goes along +z, a quarter
            // turn along +x.
            h->freeVelocity = Vector4d(0.1f * std::sin(a), 0.02f, 0.1f * std::cos(a), 0.0f);
        }
    }
    weaponStatus[w] = kWeaponDropped;
    // Empties the hand only if this was the weapon in use; dropping one from the back leaves the
    // current weapon alone.
    if (owner && owner->currWeapon == w) owner->setWeaponType(kWeaponNone, false);
    return true;
}

// Takes the bow off the hand that holds it and puts it `rise` above the
// holder; null when it is not held.
static Obj3D* detachBow(ObjHandle* h, float rise) {
    Obj3D* bow = h && h->obj ? static_cast<Obj3D*>(h->obj) : nullptr;
    // No parent means nobody holds the bow, so releasing it twice has no effect the second time.
    if (!bow || !bow->parent) return nullptr;
    // Read before the parent is cleared, since the holder's position is needed below.
    Obj3D* holder = bow->parent->obj ? static_cast<Obj3D*>(bow->parent->obj) : nullptr;
    bow->parent = nullptr;
    // 255 stands for no attachment in all three fields.
    bow->attachHier = bow->attachJoint = bow->attachMode = 255;
    EngObj3D* bm = bow->getEngObj3D();
    if (bm && bm->hierCount) freeFromJoint(&bm->hiers[0]);
    if (holder) {
        const Point4d* p = holder->getPosition();
        bow->setPosition(p->x, p->y + rise, p->z);
        // Brings the collider along after the bow has been moved directly.
        bow->collider.updatePosition();
    }
    return bow;
}

// Throws the bow with gravity and level collision on, so that it can fall and land. The push is
// along fixed world axes, whatever way the holder faces; the tilt is 55 degrees.
bool obj_sendBowFlying(ObjHandle* h) {
    Obj3D* bow = detachBow(h, 1.5f);
    if (!bow) return false;
    bow->velocity = Vector3d(0.1f, 0.1f, 0.0f);
    bow->status |= kStatusArrowNoFlight;
    bow->status &= ~kStatusNoGravity;
    bow->collider.enableEnvCollision(true);
    bow->setRotation(0.0f, 0.0f, 0.9599311f);
    return true;
}

// The counterpart for a thief's release: no velocity, gravity or level collision, so the bow hangs
// where update can spin it.
bool obj_releaseBow(ObjHandle* h) {
    Obj3D* bow = detachBow(h, 1.0f);
    if (!bow) return false;
    bow->velocity = Vector3d(0.0f, 0.0f, 0.0f);
    bow->status |= kStatusArrowNoFlight | kStatusNoGravity;
    bow->collider.enableEnvCollision(false);
    bow->setRotation(kPi / 2.0f, 0.0f, 0.9599311f);
    return true;
}

// For a non-player the weapon is still the player's own bow object or hierarchy, tied to joint 20
// of the taker. For the player it returns to the hand and becomes the current weapon. Neither case
// changes weaponStatus.
bool Inventory::pickupWeapon(eWeapon w) {
    if (w >= kWeapons || !owner) return false;
    Player* p = playerOf(owner);
    if (!p) {
        Player* pl = thePlayer();
        Hier* h0 = owner->getHier(0);
        Joint* j = h0 ? h0->GetJoint(20) : nullptr;
        if (w == kWeaponBow) {
            if (Obj3D* bow = bowObj(pl)) {
                if (EngObj3D* bm = bow->getEngObj3D(); bm && bm->hierCount) bm->hiers[0].ConstrainToJointFull(j, nullptr);
                bow->status |= kStatusBowHeld;
                bow->collider.enableEnvCollision(false);
                bow->parent = owner->handle;
            }
        } else if (pl && pl->inventory.hasWeapon(w)) {
            Hier* h = pl->inventory.weaponHiers[w];
            // The player's model must stop constraining this hierarchy itself before it is tied to
            // the taker's joint.
            if (EngObj3D* m = pl->getEngObj3D()) m->enableAutoWeaponConstrain(false, static_cast<int>(pl->getWeaponHierIdx(w)));
            clearWeaponMotion(h);
            h->ConstrainToJointFull(j, nullptr);
        }
        holding = 1;
        stolenWeapon = w;
        // Marks the theft in the taker's placed record; dropStealWeapon clears the same bit.
        if (u32* state = recordState(owner)) *state |= kStolenWeaponBits[w];
        return true;
    }
    if (w == kWeaponBow) {
        if (Obj3D* bow = bowObj(p)) {
            bow->status |= kStatusBowHeld;
            bow->collider.enableEnvCollision(false);
            bow->parent = p->handle;
            Hier* h0 = p->getHier(0);
            Joint* j = h0 ? h0->GetJoint(16) : nullptr;
            if (EngObj3D* bm = bow->getEngObj3D(); bm && bm->hierCount) bm->hiers[0].ConstrainToJointFull(j, nullptr);
        }
    } else if (weaponHiers[w]) {
        // Undoes clearWeaponMotion, so that the hierarchy is attached to the player again.
        weaponHiers[w]->translationEnabled = 1;
        weaponHiers[w]->attached = 1;
    }
    p->setWeaponType(w, false);
    return true;
}

bool Inventory::dropStealWeapon() {
    if (!holding || stolenWeapon == kWeaponNone || stolenWeapon >= kWeapons) return false;
    Player* pl = thePlayer();
    const eWeapon w = stolenWeapon;
    Hier* h = nullptr;
    if (w == kWeaponBow) {
        Obj3D* bow = bowObj(pl);
        EngObj3D* bm = bow ? bow->getEngObj3D() : nullptr;
        h = bm && bm->hierCount ? &bm->hiers[0] : nullptr;
    } else if (pl) {
        h = pl->inventory.weaponHiers[w];
    }
    // Leaves holding and stolenWeapon as they are, so the owner still counts as carrying the
    // weapon and a later call can try again.
    if (!h) return false;
    holding = 0;
    stolenWeapon = kWeaponNone;
    freeFromJoint(h);
    // Both ways of finding h go through pl, so pl is not null here. This status is what makes the
    // player's update spin the weapon and show its effect.
    if (pl->inventory.hasWeapon(w)) pl->inventory.weaponStatus[w] = kWeaponStolen;
    if (w != kWeaponBow) {
        const bool axe = w == kWeaponAxe;
        // The axe is pitched by 90 degrees and the others by 270. The yaw starts at 0 and is then
        // advanced by update.
        h->freeAngles[0] = axe ? kPi / 2.0f : 3.0f * kPi / 2.0f;
        h->freeAngles[1] = h->freeAngles[2] = 0.0f;
        const Point4d* at = owner->model ? owner->model->getPosition() : owner->getPosition();
        h->freePosition = Vector4d(at->x, at->y + (axe ? 0.5f : 2.0f), at->z, 1.0f);
    } else {
        // Works because pickupWeapon made the taker the bow's parent; the bow is placed one unit
        // above it.
        obj_releaseBow(pl->bow);
    }
    if (u32* state = recordState(owner)) *state &= ~kStolenWeaponBits[w];
    return true;
}

bool Inventory::setWeaponBloodStage(eWeapon w, u8 bits) {
    if (!hasWeapon(w)) return false;
    // The bits accumulate for isWeaponBloodStageOn, while the stage shown follows the latest call
    // alone: after 1 and then 4, blood holds 5 and the model shows stage 3.
    blood[w] |= bits;
    u32 stage = 0;
    switch (bits) {
    case 1: stage = 1; break;
    case 2: stage = 2; break;
    case 4: stage = 3; break;
    default: break;
    }
    EngObj3D* m = owner ? owner->getEngObj3D() : nullptr;
    const u32 idx = owner ? owner->getWeaponHierIdx(w) : 255;
    if (m && m->hierCount && idx < m->hierCount) m->setBloodStage(stage, idx);
    return false;
}

bool Inventory::isWeaponBloodStageOn(eWeapon w, u8 bits) const { return hasWeapon(w) && (blood[w] & bits); }

// Returns the arrows that did not fit: with a maximum of 10, adding 5 to 8 leaves 10 and returns
// 3.
u32 Inventory::addArrow(u32 n) {
    arrows += n;
    if (arrows > maxArrows) {
        const u32 excess = arrows - maxArrows;
        arrows = maxArrows;
        return excess;
    }
    return 0;
}

bool Inventory::setArrowCnt(u32 n) {
    arrows = n > maxArrows ? maxArrows : n;
    return true;
}

bool Inventory::removeArrow() {
    if (arrows == 0) return false;
    // With the unlimited-arrows code the count stays, but at least one arrow is still needed to
    // get this far.
    if (!(Game::fPlayer1SecretCodeActiveFlags0 & kUnlimitedArrows)) arrows--;
    return true;
}

bool Inventory::initArmors() {
    armorCount = 0;
    for (u32 i = 0; i < kArmorCount; i++) {
        Armor& a = armor[i];
        a.worn = 0;
        a.maxHitPoints = 0.0f;
        a.reset();
        // The kind of a piece equals its index in the array; getArmorHit relies on this when it
        // compares kinds.
        a.kind = static_cast<eArmor>(i);
    }
    return true;
}

bool Inventory::addArmor(eArmor kind, float hp) {
    if (kind >= kArmorCount) return false;
    Armor& a = armor[kind];
    a.kind = kind;
    a.maxHitPoints = hp;
    a.reset();
    armorCount++;
    a.worn = 1;
    return true;
}

bool Inventory::resetArmors() {
    Hier* h0 = owner ? owner->getHier(0) : nullptr;
    for (u32 i = 0; i < kArmorCount; i++) {
        Armor& a = armor[i];
        a.reset();
        // Pieces that were never worn are not touched, so a reset does not make them appear on the
        // model.
        if (a.worn && h0) {
            h0->DrawEnable(kArmorPartBits[i], true);
            h0->SetPartTextureSet(kArmorPartBits[i], 0);
        }
    }
    return true;
}

Armor* Inventory::getArmor(u16 joint, bool front) {
    const eArmor k = inventory_armorOfJoint(joint, front);
    if (k == kArmorNone) return nullptr;
    return armor[k].isOn() ? &armor[k] : nullptr;
}

// Finds the piece that takes a hit. Without a torso piece on the side struck there is none. A
// covered head or limb takes its own hit; other hits are passed to one of the head and limb pieces
// still on, and to the torso once those are gone.
Armor* Inventory::getArmorHit(u16 joint, bool front) {
    Armor* torso = &armor[front ? kArmorTorsoFront : kArmorTorsoBack];
    if (!torso->isOn()) return nullptr;
    Armor* a = getArmor(joint, front);
    if (a && a->kind != kArmorTorsoFront && a->kind != kArmorTorsoBack) return a;
    ExpertTable& t = game.npcMaster.fExpertTable;
    // The table belongs to the NPC master, so entries from an earlier use have to go first.
    t.reset();
    static constexpr struct {
        eArmor kind;
        s32 weight;
    } kWeights[] = {{kArmorHead, 10}, {kArmorLeftArm, 25}, {kArmorRightArm, 25}, {kArmorLeftLeg, 20}, {kArmorRightLeg, 20}};
    for (const auto& wgt : kWeights) {
        // Pieces that are off drop out, and the weights are not rescaled: all five give 100, head
        // and left arm alone give 10 and 25.
        if (!armor[wgt.kind].isOn()) continue;
        Expert e;
        e.id = static_cast<s32>(wgt.kind);
        e.weight = wgt.weight;
        t.addExpert(&e);
    }
    if (t.count == 0) return torso;
    Expert* e = t.choose();
    // The id is checked before it indexes the array; a failed choice falls back to the torso.
    return e && e->id >= 0 && e->id < static_cast<s32>(kArmorCount) ? &armor[e->id] : torso;
}

bool Inventory::knockOffArmor(eArmor kind, Vector3d* velocity) {
    if (kind >= kArmorCount || !owner) return false;
    const bool torso = kind == kArmorTorsoFront || kind == kArmorTorsoBack;
    armor[kind].stage = Armor::kKnockedOff;
    // Front and back come off together, whichever was named.
    if (torso) armor[kArmorTorsoFront].stage = armor[kArmorTorsoBack].stage = Armor::kKnockedOff;
    Hier* h0 = owner->getHier(0);
    bool spawned = false;
    auto knock = [&](eArmor k) {
        const u32 bit = kArmorPartBits[k];
        // A part already gone is skipped, so repeated calls launch no second piece.
        if (owner->cutOffParts & bit) return;
        if (h0) h0->DrawEnable(bit, false);
        owner->cutOffParts |= bit;
        // Only a piece that was made counts (its model may be missing).
        if (KnockbArmorFn fly = knockb_armorFunction(k); fly && velocity && fly(owner, velocity)) spawned = true;
    };
    if (torso) {
        knock(kArmorTorsoFront);
        knock(kArmorTorsoBack);
    } else {
        knock(kind);
    }
    // Played once, even when both torso pieces fly off.
    if (spawned) game.soundManager.playSound(82, owner->getPosition(), &SoundManager::defaultAdvancedSettings);
    // Tells whether a piece flew, not whether armour was lost: with a null velocity the parts are
    // hidden and the result is false.
    return spawned;
}

/*
 * Carries an arrow from launch to removal, and runs the practice target. arrowThread_Main loads
 * the tuning and arms the contact triggers on its first step; afterwards it just keeps the flying
 * sound in place. A contact ends the flight in one of the two hit triggers, which make the arrow
 * stick or glance off and start its removal countdown. arrowUpdate reads that countdown to crumble
 * an arrow stuck in the player. Flag 0x400 in flags3 marks a glancing arrow for the triggers and
 * the update alike, and pieces get their launch velocity through one shared global.
 */
#include "levelobj/arrow.h"

#include <cmath>

#include "camera/camera.h"
#include "char/chrHier.h"
#include "char/engObj3D.h"
#include "collis/collider.h"
#include "collis/mscai.h"
#include "combat/knockb.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "flow/gametune.h"
#include "levelobj/mscobj.h"
#include "mod/engModel.h"
#include "obj/actor.h"
#include "obj/objmanager.h"
#include "sound/sound.h"

// Written by arrowCreatePiece and read in the first step of arrowPieceThread_Main. There is one
// value for all pieces, so a piece launches with whatever was stored last before its thread first
// ran.
Vector3d fmscobj_arrow_piece_vel(0.0f, 0.0f, 0.0f);

namespace {

// The delay given to kill() when the arrow should vanish practically at once: in water, or once
// its last piece is made.
constexpr float kRemoveNow = 0.0199f;
constexpr float kPieceLife = 2.0f;
constexpr float kPieceSpeed = 0.04f;
// An arrow's own physics values (the object base's are 0.5 and 50.0).
constexpr float kArrowImpactFactor = 0.15f;
constexpr float kArrowPushWeight = 1.0f;
constexpr float kTailLength = 1.5f;

// The arrow's tuning: enemy arrows (kind 2) and the player's (kind 7).
struct ArrowTune {
    // These are slot numbers in game_tune, not the values themselves; tune() looks them up at the
    // time of use.
    u32 damage, gravity, duration;
};
constexpr ArrowTune kEnemyArrowTune = {240, 245, 243};
constexpr ArrowTune kPlayerArrowTune = {135, 140, 174};
// Anything that isn't an enemy arrow gets the player's slots, so a new arrow kind would fly with
// the player's tuning.
const ArrowTune& tuneOf(const Mscobj* a) { return a->objId == kObjIdArrow ? kEnemyArrowTune : kPlayerArrowTune; }
float tune(u32 slot) { return game_tune.getData(slot); }

// The surfaces an arrow tells apart.
enum : u8 { kSurfaceWater = 1, kSurfaceStone = 7, kSurfaceWood = 13 };
enum : int { kSndHitWood = 31, kSndHitStone = 34, kSndHitDirt = 35, kSndHitWater = 36 };

// The joints an arrow can stick in, by target, tried in this order.
struct StickJoints {
    // The entries are single bytes, which is why sizeof can serve as the count below. With a wider
    // type it would overrun the list.
    const u8* joints;
    u32 count;
};
constexpr u8 kFighterJoints[] = {23, 11, 10, 13, 18, 14, 19, 3, 7};
constexpr u8 kBoarBaboonJoints[] = {23, 13, 18, 2, 6};
constexpr u8 kPelicanJoints[] = {23, 22, 12, 13, 17, 18, 2, 6};
constexpr u8 kDummyJoints[] = {22, 11, 10, 2};
constexpr u32 kHeadJoint = 23;
constexpr u32 kModelJoint = 1;  // the model's own frame
enum : u32 { kKindBoar = 26, kKindBaboon = 93, kKindPelican = 97, kKindDummy = 66 };

// The class is tested before the id, so fighters share one list whatever their id. An empty result
// sends the arrow to the model's own frame.
StickJoints stickJointsOf(const _Obj* t) {
    if (t->objClass == kObjNpc || t->objClass == kObjPlayer) return {kFighterJoints, sizeof kFighterJoints};
    switch (t->objId) {
    case kKindBoar:
    case kKindBaboon: return {kBoarBaboonJoints, sizeof kBoarBaboonJoints};
    case kKindPelican: return {kPelicanJoints, sizeof kPelicanJoints};
    case kKindDummy: return {kDummyJoints, sizeof kDummyJoints};
    default: return {nullptr, 0};
    }
}

// Wider than the joint lists: 834 and 837 take arrows but have no list by id, so unless their
// class gives them one the arrow attaches to the model frame.
bool takesArrows(const _Obj* t) {
    if (t->objClass == kObjNpc || t->objClass == kObjBoss || t->objClass == kObjPlayer) return true;
    switch (t->objId) {
    case kKindBoar:
    case kKindBaboon:
    case 834:
    case 837:
    case kKindDummy:
    case kKindPelican: return true;
    default: return false;
    }
}

// Guards the cast to Actor in arrowCheckStickToBody; a class added here must really derive from
// Actor.
bool isActorClass(const _Obj* t) {
    return t->objClass == kObjAmbient || t->objClass == kObjExtras || t->objClass == kObjNpc ||
           t->objClass == kObjBoss || t->objClass == kObjPlayer;
}

Mscobj* currentArrow() { return g_curr_path ? mscobj_of(g_curr_path->owner) : nullptr; }

// The model's part word: bits 1, 2 and 4 show the arrow's three parts.
bool partShown(Mscobj* a, u32 part) {
    // Without a model nothing counts as shown, so no piece is broken off.
    EngModel* m = a->getEngModel();
    return m && (m->model.objectMask[0] & part);
}
// Hides the part and makes its piece.
void breakOff(Mscobj* a, u32 part, u32 piece) {
    // The part's bit is cleared before the piece is made. Later partShown() tests then fail, which
    // keeps a part from breaking off twice.
    if (EngModel* m = a->getEngModel()) m->model.objectMask[0] &= ~part;
    arrowCreatePiece(a, piece);
}

// The arrow's fourth mesh part (the tail) breaks off as piece 2, once.
void shedTail(Mscobj* a) {
    if (partShown(a, kArrowPart2)) breakOff(a, kArrowPart2, 2);
}

// The arrow stops flying: no damage, no trail, no sound, no object contacts.
void endFlight(Mscobj* a) {
    a->impactDamage = 0.0f;
    a->destroyFlare();
    a->stopAllSounds();
    a->flags2 |= 0x1000000;
}

}  // namespace

void arrowThread_Main() {
    _Thread* t = g_curr_thread;
    Mscobj* a = t ? mscobj_of(t->owner) : nullptr;
    if (!a) return;
    if (t->step == 0) {
        a->stopLookAt();
        a->levelObjImpactFactor = kArrowImpactFactor;
        a->shakeScale = kArrowPushWeight;
        const ArrowTune& k = tuneOf(a);
        a->impactDamage = tune(k.damage);
        // A positive tuning value gives a downward pull: 10 in the slot becomes -(2 * 10 * 0.0004)
        // = -0.008.
        a->gravity = -(2.0f * tune(k.gravity) * 0.0004f);
        a->path.addTrigger(kSignalObjContact, arrowObjHit_trigger, 0);
        a->path.addTrigger(kSignalWall, arrowEnvHit_trigger, 0);
        a->path.addTrigger(kSignalGround, arrowEnvHit_trigger, 0);
        t->step = 1;
        return;
    }
    // The flying sound the shooter started follows the arrow.
    Camera* cam = gCameraManager ? gCameraManager->getCamera() : nullptr;
    // Exactly one sound is followed, through handle 0. With none or several playing the volumes
    // are left alone.
    if (a->soundCount != 1 || !cam || !gSoundManager) return;
    int volume = 0, pan = 0;
    SoundManager::calculateVolumePan(a->getPosition(), cam->getPosition(), cam->getLookDir(), 2.0f, 7.0f, volume, pan);
    gSoundManager->setSoundVolumePan(a->soundHandles[0], volume, pan);
}

// Runs every frame beside the thread. The turn toward the velocity comes before the stateFlags
// test, so that test holds back just the crumbling. The result is true on every path.
bool arrowUpdate(Mscobj* a) {
    if (!a) return true;
    if (a->flags3 & 0x400) mscai_obj3dSpinToVelocity(a);
    if (game.stateFlags & 1) return true;
    // An enemy arrow in the player crumbles over its countdown: the tail
    // first, then the middle, and last the head with the arrow itself.
    _Obj* host = a->parent ? a->parent->obj : nullptr;
    // Arrows of the player, and those stuck in anything but the player, stay whole until their
    // countdown ends.
    if (a->objId != kObjIdArrow || !host || host->objClass != kObjPlayer) return true;
    // With a duration of 8, q is 2: the tail goes below 6, the middle below 4, the head below 2.
    // The chain breaks off at most one part a frame; if the middle is already gone, the second
    // test fails and the tail still gets its turn.
    const float c = a->removeDelay, q = tune(kEnemyArrowTune.duration) / 4.0f;
    if (c < q) {
        arrowCreatePiece(a, 0);
        a->kill(kRemoveNow);
    } else if (c < 2.0f * q && partShown(a, kArrowPart1)) {
        breakOff(a, kArrowPart1, 1);
    } else if (c < 3.0f * q && partShown(a, kArrowPart2)) {
        breakOff(a, kArrowPart2, 2);
    }
    return true;
}

// A glancing arrow just loses its tail and keeps its velocity. Any other is stopped before the
// sender is looked at, so it stops even when there is no sender or the target takes no arrows.
void arrowObjHit_trigger() {
    Mscobj* a = currentArrow();
    if (!a) return;
    endFlight(a);
    if (a->flags3 & 0x400) {
        shedTail(a);
    } else {
        // It stops where it touched.
        a->flags2 |= kFlags2NoGravity;
        a->collider.enableEnvCollision(false);
        a->velocity = Vector3d(0.0f, 0.0f, 0.0f);
        a->status &= ~kStatusPitchToVelocity;
        Trigger* tr = g_curr_trigger;
        ObjHandle* sender = tr ? tr->sender : nullptr;
        if (sender && sender->obj) arrowCheckStickToBody(a, sender);
    }
    // Both branches end in the same countdown, and this is the delay arrowUpdate divides into
    // quarters.
    a->kill(tune(tuneOf(a).duration));
}

// Serves walls and ground alike. The surface is judged first, since a stone hit sets the glancing
// flag that decides between bouncing and sticking further down.
void arrowEnvHit_trigger() {
    Mscobj* a = currentArrow();
    if (!a) return;
    endFlight(a);
    // The low five bits hold the surface: 0x27 & 0x1F is 7, stone. The bits above must be masked
    // off or no case would match.
    const u8 surface = a->collider.groundSurface & 0x1F;
    const Point4d* at = a->getPosition();
    const auto play = [&](int id) {
        if (gSoundManager) gSoundManager->playSound(id, at, &SoundManager::defaultAdvancedSettings);
    };
    switch (surface) {
    case kSurfaceWater:
        play(kSndHitWater);
        // A ripple at the arrow's position.
        game.sfxManager.envRippleActive = 1;
        if (at) game.sfxManager.envRipplePoint = *at;
        game.sfxManager.createEnvRipple();
        break;
    case kSurfaceStone:
        play(kSndHitStone);
        // Set here so that the test after the switch takes the glancing branch in this same call.
        // It is not cleared again here, so a later hit on wood or dirt does not make the arrow
        // stick.
        a->flags3 |= 0x400;
        break;
    case kSurfaceWood: play(kSndHitWood); break;
    default: play(kSndHitDirt); break;
    }
    if (a->flags3 & 0x400) {
        shedTail(a);
    } else {
        // It sticks in the surface.
        a->velocity = a->velocityOverride = a->impactVelocity = Vector3d(0.0f, 0.0f, 0.0f);
        a->status |= kStatusNoGravity;
        a->status &= ~(0x1000000u | kStatusPitchToVelocity | kStatusVelocityOverride);
    }
    // Water swallows the arrow almost at once; on other surfaces it stays for its tuned duration,
    // whether it stuck or glanced off.
    a->kill(surface == kSurfaceWater ? kRemoveNow : tune(tuneOf(a).duration));
}

// Picks the listed joint closest to the arrow. The caller must handle kArrowNoJoint, which comes
// back for a missing argument, a target without a list, or a list in which no joint has a
// position.
u32 arrowGetStickJointOnActor(Mscobj* a, Actor* target) {
    if (!a || !target) return kArrowNoJoint;
    const StickJoints list = stickJointsOf(target);
    if (!list.joints) return kArrowNoJoint;
    // Killed outright by this arrow: it takes it in the head.
    if (target->flags3 & 0x800) return kHeadJoint;
    // A living player is not hit in the head, so joint 23 is passed over for him. The return above
    // comes first, so a killing arrow can still use it.
    const bool livingPlayer = target->objClass == kObjPlayer && target->life.hitPoints > 0.0f;
    const Point4d* at = a->getPosition();
    u32 best = kArrowNoJoint;
    float bestDist = 0.0f;
    for (u32 i = 0; i < list.count; i++) {
        const u32 j = list.joints[i];
        if (livingPlayer && j == kHeadJoint) continue;
        const Point4d* p = target->getJointPosition(j);
        if (!p) continue;
        const float dx = p->x - at->x, dy = p->y - at->y, dz = p->z - at->z;
        // Squared distances are enough for comparing. For 4, 1, 1 the second joint wins, because
        // the third is not strictly nearer.
        const float d = dx * dx + dy * dy + dz * dz;
        // A tie keeps the earlier joint.
        if (best == kArrowNoJoint || d < bestDist) best = j, bestDist = d;
    }
    return best;
}

// Sticks the arrow in a body: finds the joint, sprays blood, attaches, then stores the arrow's tip
// and tail in the joint's own space so they can follow its movement. False means nothing was
// changed.
bool arrowCheckStickToBody(Mscobj* a, ObjHandle* target) {
    _Obj* t = target ? target->obj : nullptr;
    if (!a || !t || !takesArrows(t) || !t->is3D()) return false;
    Obj3D* body = static_cast<Obj3D*>(t);
    const bool actor = isActorClass(t);
    Actor* act = actor ? static_cast<Actor*>(body) : nullptr;
    u32 joint = kModelJoint;
    if (act) {
        joint = arrowGetStickJointOnActor(a, act);
        // An actor without a usable joint is treated like a plain object and takes the arrow in
        // its model frame.
        if (joint == kArrowNoJoint) joint = kModelJoint;
    }
    Hier* h0 = act ? act->getHier(0) : nullptr;
    // Non-null only with an actor and its first hierarchy, so the code below may use act wherever
    // jointAt is set.
    const Point4d* jointAt = act && h0 ? act->getJointPosition(joint) : nullptr;
    if (act && t->objId != kKindDummy && gSfxManager) {
        // Blood bursts at the joint, at the arrow's height.
        const Point4d* own = a->getPosition();
        Point4d at = jointAt ? Point4d(jointAt->x, own->y, jointAt->z, 1.0f) : *own;
        Vector3d spray(0.0f, -0.15f, 0.0f);
        gSfxManager->createBlood(&at, 32, &spray);
    }
    a->parent = target;
    a->attachToParent(0, joint, 255);
    // The inverse of the joint's matrix takes world points into joint space. If there is no model
    // or hierarchy to ask, the identity stays and the stored points are plain world coordinates.
    Matrix frame = Matrix::Identity();
    if (joint == kModelJoint) {
        if (body->model) frame = Inverse(body->model->matrix);
    } else if (h0) {
        Matrix m;
        h0->GetJointMatrix(joint, &m);
        frame = Inverse(m);
    }
    const Point4d* own = a->getPosition();
    Point4d hit(own->x, own->y, own->z, 1.0f);
    if (jointAt) {
        // The tip is moved onto the joint, not left where the arrow touched.
        hit = Point4d(jointAt->x, jointAt->y, jointAt->z, 1.0f);
        const u32 posture = act->posture;
        const bool keepHeight = (t->objId == kKindDummy && joint == 2) ||
                                ((posture == 0 || posture == 1 || posture == 5) && (joint == 22 || joint == 11 || joint == 10));
        // For these joints the arrow keeps its own height. With the joint at 1.2 and the arrow at
        // 1.5, the tip goes to the joint's x and z but stays at 1.5.
        if (keepHeight) hit.y = own->y;
    }
    const float* fwd = a->model ? a->model->matrix.m[2] : nullptr;
    Point4d tail = hit;
    // Steps back along the arrow's forward axis. With forward (0, 0, 1) and the tip at z 10, the
    // tail is at z 8.5. Without a model the tail equals the tip.
    if (fwd) tail = Point4d(hit.x - kTailLength * fwd[0], hit.y - kTailLength * fwd[1], hit.z - kTailLength * fwd[2], 1.0f);
    const Point4d h = hit * frame, tl = tail * frame;
    // Slots 4 to 6 hold the tip and 7 to 9 the tail. Slots 1 to 3 must stay untouched, as
    // arrowCreatePiece measures the arrow's last movement from them.
    a->setData(4, h.x);
    a->setData(5, h.y);
    a->setData(6, h.z);
    a->setData(7, tl.x);
    a->setData(8, tl.y);
    a->setData(9, tl.z);
    return true;
}

bool arrowCreatePiece(Mscobj* a, u32 piece) {
    if (!a || piece > 2) return false;
    const Point4d* at = a->getPosition();
    // An arrow that did not move this frame (stuck in a standing body) gives
    // its piece no direction: the piece just drops.
    const Vector3d step(at->x - a->getData(1), at->y - a->getData(2), at->z - a->getData(3));
    // Just the direction of the last movement counts: a step of (0, 0, 0.5) becomes (0, 0, 0.04).
    // It is stored before the piece exists, since the piece's thread picks it up on its first
    // step.
    fmscobj_arrow_piece_vel = step.Normalized() * kPieceSpeed;
    const MscobjKind* k = mscobj_getKind(a->objId == kObjIdArrowShot ? kObjIdArrowShot : kObjIdArrow);
    ObjHandle* h = game.objManager.createThreadObj(kObjMscobj, "ARROW", arrowPieceThread_Main, kMscobjIdArrowPiece,
                                                   k ? k->model : nullptr, nullptr, 0);
    Mscobj* p = mscobj_of(h);
    if (!p) return false;
    p->setPosition(at->x, at->y, at->z);
    p->setFacing(a->getFacing());
    p->setPitch(a->getPitch());
    // Shows the one part this piece stands for and leaves the other bits of the word alone. Piece
    // 2 clears the low three bits and sets 1 << 2, which is kArrowPart2.
    if (EngModel* m = p->getEngModel()) m->model.objectMask[0] = (m->model.objectMask[0] & ~kArrowParts) | (1u << piece);
    return true;
}

// The first step sets lifetime and physics and takes over the shared launch velocity; each later
// step turns the piece along its fall.
void arrowPieceThread_Main() {
    _Thread* t = g_curr_thread;
    Mscobj* p = t ? mscobj_of(t->owner) : nullptr;
    if (!p) return;
    if (t->step == 0) {
        p->kill(kPieceLife);
        p->velocity = fmscobj_arrow_piece_vel;
        p->gravity = kPieceGravity;
        p->levelObjImpactFactor = kArrowImpactFactor;
        p->shakeScale = kArrowPushWeight;
        t->step = 1;
        return;
    }
    mscai_obj3dSpinToVelocity(p);
}

// An NPC target is set up once and parked at step 255. Any other actor leaves the step alone and
// is checked on every run, so animation 1 is started again whenever something else has replaced
// it, unless the step was raised above 1.
void dummyThread_Main() {
    _Thread* t = g_curr_thread;
    _Obj* o = t && t->owner ? t->owner->obj : nullptr;
    if (!o || !o->isActor()) return;
    Actor* a = static_cast<Actor*>(static_cast<Obj3D*>(o));
    if (o->objClass == kObjNpc) {
        if (t->step != 0) return;
        t->threadId = 0;
        a->lookAtObj(gPlayer1Handle, 99999.0f);
        a->setAnimation(1, 0x10000, 4, 0, 0, 1.0f);
        a->path.addTrigger(kSignalHit, knockb_trigger, kTriggerStayArmed);
        a->setPosture(kPostureStand, true);
        t->step = 255;
        return;
    }
    if (t->step > 1 || a->anim == 1) return;
    a->stopLookAt();
    a->setAnimation(1, 0x10000, 4, 0, 0, 1.0f);
    a->setPosture(kPostureStand, true);
}

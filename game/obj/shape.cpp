/*
 * Handles the body of a character or model: where its joints and bones are, which parts have been
 * cut off, its collision volumes, its health display and the turn of its joints towards a look
 * target. dislocateBone looks the cut up in a table, hides the part on the body and has createBone
 * make it as an object of its own; cutOffParts remembers the cut and stops a second one.
 * updateLookJoint works out a turn and a tilt once per call and spreads them over several joints
 * through easeJoint. Lookups answer null when the model, hierarchy or joint is absent, and their
 * callers test for it.
 */
#include "obj/shape.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "char/chrHier.h"
#include "char/chrJoint.h"
#include "char/engObj3D.h"
#include "collis/msc.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "levelobj/extras.h"
#include "levelobj/mscobj.h"
#include "obj/actor.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "tSystem/sysStatus.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kHalfPi = 1.5707964f;

// Null means the joint cannot be cut, and dislocateBone then does nothing.
const ShapeCut* cutOf(u16 joint) {
    for (const ShapeCut& c : kShapeCuts)
        if (c.joint == joint) return &c;
    return nullptr;
}

float wrapAngle(float a) {
    const float t = 2.0f * kPi;
    a = std::fmod(a, t);
    return a < 0.0f ? a + t : a;
}

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

// Ranges include both ends and the first match wins.
const char* shape_partsFolder(u32 kind) {
    for (const ShapePartsFolder& f : kShapePartsFolders)
        if (kind >= f.firstKind && kind <= f.lastKind) return f.folder;
    return kShapePartsDefault;
}

const ShapeTorso* shape_torsoOf(u32 kind) {
    for (const ShapeTorso& t : kShapeTorsos)
        if (kind >= t.firstKind && kind <= t.lastKind) return &t;
    return nullptr;
}

// The table starts at kBoneFirst, so the range test must come before the subtraction is used as an
// index.
const ShapeBone* shape_bone(u16 bone) {
    return bone >= kBoneFirst && bone <= kBoneLast ? &kShapeBones[bone - kBoneFirst] : nullptr;
}

bool Shape::reset() {
    Obj3D::reset();
    if (Hier* h = getHier(0)) h->DrawEnable(kPartBody, true);
    // With no part marked as cut, dislocateBone accepts every cut in its table again.
    cutOffParts = 0;
    lookJoint = kJointNone;
    // Two degrees in radians: 2 * 3.14159 / 180 = 0.0349066.
    lookSpeed = 0.0349066f;
    lookTarget = Point4d(0.0f, 0.0f, 0.0f, 1.0f);
    alignJoint = kJointNone;
    alignRootJoint = kJointNone;
    alignSpeed = kHalfPi;
    alignTarget = Point4d(0.0f, 0.0f, 0.0f, 1.0f);
    return true;
}

bool Shape::draw() {
    if (!Obj3D::draw()) return false;
    const bool player = objClass == kObjPlayer;
    // The first test needs a running display count and some health left; the player's switch shows
    // the display even at zero health.
    const bool shown = (objClass >= kObjNpc && life.displayFrames != 0 && life.hitPoints > 0.0f) ||
                       (player && Game::fPlayer1AlwaysShowHealth);
    if (!shown || !model) return true;
    xyzAngle orient;
    model->calculateOrientation(collider.groundNormal, orient);
    const Actor* a = static_cast<const Actor*>(static_cast<Obj3D*>(this));
    // The pointer above is cast without a check, so moveMode is read only once the class is known
    // to be an actor.
    const eMoveMode mode = objClass >= kObjActor ? a->moveMode : kMoveNormal;
    Point4d anchor(0.0f, 0.0f, 0.0f, 1.0f);
    if (Point4d* j1 = getJointPosition(1)) {
        anchor.x = j1->x;
        anchor.z = j1->z;
    }
    // On the ground the display sits at the contact height, which does not bob with the feet. On a
    // ladder or in the air it takes the lower of joints 5 and 9: heights 1.2 and 0.9 give 0.9, or
    // 0.58 on a ladder.
    if (mode != kMoveLadder && (collider.flags & kCollGround)) {
        anchor.y = collider.groundPoint.y;
    } else {
        Point4d* l = getJointPosition(5);
        Point4d* r = getJointPosition(9);
        float y = l ? l->y : 0.0f;
        // Without the left joint y is only a placeholder 0, so the right one must win whatever its
        // height.
        if (r && (!l || r->y < y)) y = r->y;
        anchor.y = mode == kMoveLadder ? y - 0.32f : y;
    }
    life.draw(this, &anchor, &orient);
    return true;
}

Hier* Shape::getHier(u32 index) const {
    EngObj3D* m = getEngObj3D();
    return m && m->hiers && index < m->hierCount ? &m->hiers[index] : nullptr;
}

// Two ways of addressing: in hierarchy 0 the number goes through GetJoint, but for the bow and for
// other hierarchies it is a plain array index. The result points into the joint's world matrix, so
// it changes with the pose; copy it to keep a position.
Point4d* Shape::getJointPosition(u32 joint, u32 hier) {
    Hier* h = getHier(hier);
    if (!h || !h->joints) return nullptr;
    Joint* j = nullptr;
    if (hier == 0 && objId != kObjIdBow) {
        j = h->GetJoint(joint);
    } else {
        // An index past the joint array answers nothing rather than reading beyond it.
        if (joint >= h->jointCount) return nullptr;
        j = &h->joints[joint];
    }
    return j ? reinterpret_cast<Point4d*>(j->world.m[3]) : nullptr;
}

bool Shape::setJointRotation(u32 joint, float yaw, float pitch, float roll, bool flag) {
    Hier* h = getHier(0);
    Joint* j = h ? h->GetJoint(joint) : nullptr;
    if (!j) return false;
    // Takes effect in full at once, unlike easeJoint. Note the order: the parameters come as yaw,
    // pitch, roll but are passed on as pitch, yaw, roll.
    j->SetExtraRotation(pitch, yaw, roll, flag);
    return true;
}

bool Shape::getBoneEndPoints(u16 bone, Point4d* start, Point4d* end) {
    if (objClass < kObjNpc) return false;
    const ShapeBone* b = shape_bone(bone);
    // A bone outside the table has no end points: answer false without writing.
    if (!b) return false;
    // Both weapon bones give the ends of the current weapon, taken from its vertices tagged 1 and
    // 2. Room for two results lets the test tell a doubled tag from a single one.
    if (bone == kBoneLWeapon || bone == kBoneRWeapon) {
        Hier* w = static_cast<Actor*>(static_cast<Obj3D*>(this))->getCurrWeaponHier();
        if (!w) return false;
        Point4d p[2];
        if (w->GetTaggedVerticesWorld(1, p, 2) != 1) sysStatus::Error("weapon endpoint0 not tagged correctly");
        *start = p[0];
        if (w->GetTaggedVerticesWorld(2, p, 2) != 1) sysStatus::Error("weapon endpoint1 not tagged correctly");
        *end = p[0];
        return true;
    }
    // Both joints are found before anything is written, so a false answer leaves start and end
    // untouched.
    Point4d* s = getJointPosition(b->start);
    Point4d* e = getJointPosition(b->end);
    if (!s || !e) return false;
    *start = *s;
    *end = *e;
    return true;
}

bool Shape::getBoneCenter(u16 bone, Point4d* centre) {
    Point4d s, e;
    if (!getBoneEndPoints(bone, &s, &e)) return false;
    *centre = Point4d((s.x + e.x) * 0.5f, (s.y + e.y) * 0.5f, (s.z + e.z) * 0.5f, 1.0f);
    return true;
}

ObjHandle* Shape::dislocateBone(u16 joint) {
    const ShapeCut* c = cutOf(joint);
    Hier* h0 = getHier(0);
    if (!c || !h0) return nullptr;
    // One bit in common with an earlier cut is enough to refuse.
    if (cutOffParts & c->bits) return nullptr;
    ObjHandle* part = nullptr;
    auto takeOff = [&] {
        h0->DrawEnable(c->hide, false);
        if (c->show) h0->DrawEnable(c->show, true);
        cutOffParts |= c->bits;
    };
    // With createFirst the body is cut only if the part could be made; otherwise it is cut even
    // when createBone gives null. The order matters for joint 10 too, since createBone copies
    // cutOffParts to the torso: cutting first puts this cut's own bits in the copy.
    if (c->createFirst) {
        part = createBone(joint);
        if (part) takeOff();
    } else {
        takeOff();
        part = createBone(joint);
    }
    if (joint == 10 && part && part->obj) part->obj->age = 0.0f;
    if (objId != kObjIdDummy) {
        // The jet for joint 23 starts at joint 22, while the pool below still uses the cut joint
        // itself.
        const u32 bloodJoint = joint == 23 ? 22 : joint;
        Point4d out;
        Vector3d direction(c->dir[0], c->dir[1], c->dir[2]), offset(0.0f, 0.0f, 0.0f);
        game.sfxManager.createJetBlood(&out, &direction, &offset, getEngObj3D(), bloodJoint, c->size,
                                       isActor() ? static_cast<Actor*>(this) : nullptr, static_cast<float>(c->valueA),
                                       static_cast<float>(c->valueB));
        // The pool under the body comes from the cut joint.
        game.sfxManager.poolingBloodRequest = 2;
        game.sfxManager.poolingBloodJoint = joint;
    }
    if (part && part->obj && part->obj->is3D()) {
        Obj3D* p = static_cast<Obj3D*>(part->obj);
        // The part takes over the body's lights, so its shading matches at the moment of the cut.
        p->light[0] = light[0];
        p->light[1] = light[1];
    }
    return part;
}

// Makes and places the loose part but changes nothing on the body; hiding and bookkeeping are left
// to dislocateBone. Null when the tables have no entry for the joint or kind, or when no object
// could be created.
ObjHandle* Shape::createBone(u16 joint) {
    
    ObjHandle* h = nullptr;
    Point4d at(0.0f, 0.0f, 0.0f, 1.0f);
    if (joint == 10) {
        const ShapeTorso* t = shape_torsoOf(objId);
        if (!t) return nullptr;
        h = game.objManager.createThreadObj(kObjExtras, "TORSO", upperBodyPartThread_Main, kObjIdTorso, t->file, nullptr,
                                         0);
        if (!h) return nullptr;
        Actor* torso = static_cast<Actor*>(static_cast<Obj3D*>(h->obj));
        EngObj3D* tm = torso->getEngObj3D();
        if (t->animSource && tm) {
            tm->loadAnimSet(0, const_cast<char*>(t->animSource), 1, 1, 0);
            tm->loadAnimSet(1, const_cast<char*>(t->animSource), 1, 1, 1);
        }
        // Whatever the body had already lost is hidden on the torso as well.
        const u32 hide = cutOffParts | 0x4600F;
        if (Hier* th = torso->getHier(0)) {
            th->DrawEnable(hide, false);
            th->DrawEnable(kPartWaistStump, true);
        }
        // The torso is a shape with cuts of its own, so these bits keep dislocateBone from taking
        // off parts it does not have.
        torso->cutOffParts |= hide | kPartWaistStump;
        at = *getPosition();
        at.w = 1.0f;
    } else {
        const ShapeLimb* limb = nullptr;
        for (const ShapeLimb& l : kShapeLimbs)
            if (l.joint == joint) limb = &l;
        if (!limb) return nullptr;
        char file[96];
        std::snprintf(file, sizeof file, "%s%s", shape_partsFolder(objId), limb->model);
        h = game.objManager.createThreadObj(kObjMscobj, limb->name, bodyPartThread_Main, limb->kind, file, nullptr, 0);
        if (!h) return nullptr;
        u32 place = limb->placeJoint;
        if (objId == kObjIdDummy && (joint == 14 || joint == 19)) place = 22;
        if (Point4d* p = getJointPosition(place)) at = Point4d(p->x, p->y, p->z, 1.0f);
    }
    Obj3D* o = static_cast<Obj3D*>(h->obj);
    const float facing = wrapAngle(model ? model->getRotationY() : 0.0f);
    // The fourth component carries the facing here, not the usual 1.
    o->creationPos = Point4d(at.x, at.y, at.z, facing);
    o->setPosition(at.x, at.y, at.z);
    o->setFacing(facing);
    if (o->isActor()) static_cast<Actor*>(o)->lastGroundedPos = at;
    return h;
}

// False when the shape's list is full or the pool is empty. Indices are not checked for
// duplicates, and findCollisionVolume returns the one added first. The last argument is ignored.
bool Shape::addCollisionVolume(u32 index, eCollisionVolume kind, float radius, float) {
    if (volumeCount >= kMaxVolumes) return false;
    _CollisionVolume* v = reinterpret_cast<_CollisionVolume*>(game.objManager.volumePool.allocate());
    if (!v) return false;
    v->init(this, index, kind, radius);
    volumes[volumeCount++] = v;
    return true;
}

_CollisionVolume* Shape::findCollisionVolume(u32 index) const {
    for (u32 i = 0; i < volumeCount; i++)
        if (volumes[i]->index == index) return volumes[i];
    return nullptr;
}

// The volumes belong to a pool shared through the object manager, so they are handed back one by
// one before the count is cleared.
bool Shape::removeAllCollisionVolumes() {
    for (u32 i = 0; i < volumeCount; i++) {
        game.objManager.volumePool.deallocate(&volumes[i]->node);
        volumes[i] = nullptr;
    }
    volumeCount = 0;
    return true;
}

void Shape::easeJoint(u32 joint, float x, float y, bool flag) {
    Hier* h = getHier(0);
    Joint* j = h ? h->GetJoint(joint) : nullptr;
    if (!j) return;
    // Covers an eighth of the remaining way per call: from 0 towards 0.8 it goes 0.1, then 0.1875,
    // slowing as it nears. The speed therefore depends on how often it is called.
    const float nx = j->extra[0] + (x - j->extra[0]) * 0.125f;
    const float ny = j->extra[1] + (y - j->extra[1]) * 0.125f;
    j->SetExtraRotation(nx, ny, 0.0f, flag);
}

bool Shape::updateLookJoint() {
    if (objClass < kObjNpc || objClass > kObjPlayer || !model) return true;
    const bool player = objClass == kObjPlayer;
    // With nothing to look at, the joints ease back to rest. The two lists match those turned
    // below for joint 10, so an aim that has ended leaves no twist behind.
    if (lookJoint == kJointNone) {
        for (u32 j : {10u, 11u, 22u, 23u}) easeJoint(j, 0.0f, 0.0f, true);
        if (player)
            for (u32 j : {11u, 12u, 13u, 17u, 19u}) easeJoint(j, 0.0f, 0.0f, true);
        return true;
    }
    Actor* a = static_cast<Actor*>(static_cast<Obj3D*>(this));
    const bool bow = player && a->currWeapon == kWeaponBow;
    const bool lockedAim = bow && lock != kLockNone;
    const bool freeLook = bow && (status & kStatusFreeLook);
    Point4d src = *model->getPosition();
    src.w = 1.0f;
    // A locked aim measures its pitch from two units above the model's position.
    if (lockedAim) src.y += 2.0f;
    float yaw = msc_getAngle(&src, &lookTarget);
    float pitch = msc_getPitch(&src, &lookTarget);
    if (freeLook) {
        yaw = a->lookYaw;
        pitch = a->lookPitch;
    }
    const float facing = wrapAngle(model->getRotationY());
    // Held to a quarter turn either way, so a target behind the character does not twist the body
    // right round.
    const float turn = clampf(msc_getSignedAngleDiff(facing, yaw), -kHalfPi, kHalfPi);
    // Turns an angle such as 6.0 into -0.283 before the clamp; otherwise a slight tilt one way
    // would become the full limit the other way.
    if (pitch > kPi) pitch -= 2.0f * kPi;
    // Free look may tilt by 80 degrees, everything else by 45.
    const float tiltLimit = freeLook ? 1.3962634f : kPi / 4.0f;
    const float tilt = clampf(-pitch, -tiltLimit, tiltLimit);
    const bool flag = lockedAim || (status & kStatusFreeLook);
    // Each joint takes the share w of the angles: a turn of 1.0 over four joints at 0.25 adds up
    // to the whole, over two joints to half. With noYaw only the tilt is spread.
    auto steer = [&](std::initializer_list<u32> joints, float w, bool noYaw) {
        for (u32 j : joints) easeJoint(j, -tilt * w, noYaw ? 0.0f : -turn * w, flag);
    };
    switch (lookJoint) {
    case 23: steer({23}, 0.25f, false); break;
    case 22: steer({22, 23}, 0.25f, false); break;
    case 11: steer({11, 22, 23}, 0.33f, false); break;
    case 10:
        if (lockedAim) {
            steer({11, 12, 13, 17, 19}, 0.33f, true);
        } else if (freeLook) {
            const float f = facing;
            Matrix m;
            // Tilts about the horizontal axis that goes with the facing, then splits the matrix
            // into the three angles SetExtraRotation takes.
            m.SetArbitraryRotation(Vector3d(std::cos(f), 0.0f, -std::sin(f)), -msc_sumAngles(tilt, 0.032f));
            const float* e = &m.m[0][0];
            auto at = [&](int r, int c) { return e[4 * r + c]; };
            // Rounding can push the element just past 1, where asin would give NaN.
            const float x = std::asin(clampf(at(2, 1), -1.0f, 1.0f));
            float y = 0.0f, z;
            // With x at a quarter turn, y and z turn about the same axis and cannot be told apart,
            // so y stays 0 and z takes it all.
            if (x > -kHalfPi && x < kHalfPi) {
                y = std::atan2(at(2, 0), at(2, 2));
                z = std::atan2(-at(0, 1), at(1, 1));
            } else if (x >= kHalfPi) {
                z = std::atan2(at(0, 2), at(0, 0));
            } else {
                z = -std::atan2(at(0, 2), at(0, 0));
            }
            Hier* h = getHier(0);
            if (Joint* j = h ? h->GetJoint(10) : nullptr) j->SetExtraRotation(x, y, z, false);
            // Joint 10 carries the whole tilt, so any rotation left on joint 11 would add to it.
            // Both are set directly, without easing, and so follow the look angles at once.
            if (Joint* j = h ? h->GetJoint(11) : nullptr) j->SetExtraRotation(0.0f, 0.0f, 0.0f, false);
        } else {
            steer({10, 11, 22, 23}, 0.25f, false);
        }
        break;
    default: break;
    }
    return true;
}

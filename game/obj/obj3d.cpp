/*
 * Gives 3-D objects their model, pose, movement, attachment, turning and lock display. Classes
 * below kObjShape own an EngModel, the others an EngObj3D, both through the one model pointer.
 * calcVelocity adds up root motion, velocity, gravity, grab pull and wall push and leaves the sum
 * in the model's velocity. update first lets a parent place the object; failing that, it turns it,
 * tests the movement against the level and updates the model. The collider, the status and flag
 * words and the parent and target handles are shared by these steps, so their order matters.
 */
#include "obj/obj3d.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "combat/knockb.h"
#include "camera/camera.h"
#include "char/chrHier.h"
#include "char/chrJoint.h"
#include "char/engObj3D.h"
#include "collis/collision.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "env/envBase.h"
#include "env/envLighter.h"
#include "env/envTrigger.h"
#include "env/envYCollide.h"
#include "flow/flow.h"
#include "flow/game.h"
#include "flow/levelload.h"
#include "flow/gametune.h"
#include "flow/scene.h"
#include "mod/engModel.h"
#include "levelobj/mscobj.h"
#include "npc/npc.h"
#include "obj/objmanager.h"
#include "pad/pad.h"
#include "player/player.h"
#include "sound/sound.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysPrintf.h"
#include "tSystem/sysStatus.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"
#include "player/vuduve_hooks.h"

namespace {

constexpr float kPi = 3.14159265f;
// A look-at with this time has no end: update does not count it down.
constexpr float kNoTime = 99999.0f;
constexpr u32 kNoSoundId = 99999;
constexpr s32 kNoSoundHandle = -3;
// As attachHier or attachJoint this means that the object hangs on no joint of an actor. As
// attachMode it means that the object merely follows the joint, without being laid along the
// weapon line.
constexpr u32 kNotAttached = 255;
// The player's joints that carry his own arrow on the bow: the arrow's
// joint and the hand whose frame holds the string.
constexpr u32 kBowArrowJoint = 20, kBowHandJoint = 16;

float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// The level's colours that tint the lit objects, from its start settings;
// entry 0 is the one every object starts with.
constexpr u32 kLevelMixColours = sizeof(LevelStartInfo::colours) / sizeof(Rgba);
// The index is not checked here, so it must be below kLevelMixColours.
IColorVector levelMixColour(u32 i) {
    const Rgba& c = game.levelManager.startInfo.colours[i];
    return IColorVector{c.r, c.g, c.b, c.a};
}

Player* player1() {
    _Obj* o = gPlayer1Handle ? gPlayer1Handle->obj : nullptr;
    return o && o->objClass == kObjPlayer ? static_cast<Player*>(o) : nullptr;
}

bool isPlayer(const Obj3D* o) { return o->objClass == kObjPlayer; }

// Objects that are no actors answer 0, which is also a real posture, so callers that must tell
// them apart test the class as well.
int actorPosture(const Obj3D* o) { return o->isActor() ? static_cast<int>(static_cast<const Actor*>(o)->posture) : 0; }
int actorMoveMode(const Obj3D* o) {
    return o->isActor() ? static_cast<int>(static_cast<const Actor*>(o)->moveMode) : 0;
}

bool playerFlying() { return vuduve_isFlying(); }

// An arrow stuck in something keeps two anchor points in its frame: the
// point it went in and one back along its shaft. They give its position and
// its heading from the shaft to the point.
void placeByAnchors(Obj3D* o, const Matrix& frame) {
    // The anchors are points in the frame's own space, data 4 to 6 for the head and 7 to 9 for the
    // tail. Moving both through the current frame keeps the arrow fixed in a target that moves or
    // turns. Roll is left alone.
    if (o->objClass != kObjMscobj) return;
    const Mscobj* a = static_cast<const Mscobj*>(o);
    const Point4d head = Point4d(a->data[4], a->data[5], a->data[6], 1.0f) * frame;
    const Point4d tail = Point4d(a->data[7], a->data[8], a->data[9], 1.0f) * frame;
    o->setPosition(head.x, head.y, head.z);
    o->setFacing(msc_getAngle(&tail, &head));
    o->setPitch(msc_getPitch(&tail, &head));
}

EngObj3D* characterOf(_Obj* o) {
    if (!o || o->objClass < kObjShape) return nullptr;
    return static_cast<Obj3D*>(o)->getEngObj3D();
}

}  // namespace

// Steps tuned for 60 frames a second: the vertical blanks the last frame
// took when 1 or 2, and 1.0 when more.
float obj3d_frameFactor() {
    // Three or more blanks give 1.0 and not 3.0, so a stalled frame makes no large jump. Without a
    // display the factor is 1.0 too.
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    const int v = d ? d->GetRecentVblanks() : 1;
    return v == 1 || v == 2 ? static_cast<float>(v) : 1.0f;
}

// ---- life ---------------------------------------------------------------------------

bool Obj3D::init(const char* file) {
    // Fails when the pool has no model left. The collider, the life and the sounds are not set up
    // then, so such an object must not be used further.
    _Obj::init(file);
    if (gSceneManager) std::memcpy(light, &gSceneManager->lighting, sizeof light);
    else light[0] = light[1] = Matrix::Identity();
    model = nullptr;
    lighterSlot = -1;
    lookAtObjHandle = target = parent = nullptr;
    for (ObjHandle*& c : children) c = nullptr;
    childCount = 0;
    colorHoldFrames = 0;
    netVelocity = Vector3d(0.0f, 0.0f, 0.0f);
    if (objClass < kObjShape) {
        EngModel* m = static_cast<EngModel*>(game.objManager.allocateModel());
        if (m) {
            if (file) m->init(file, modLobCollisionSettings{});
            else m->init();
            model = m;
        }
    } else {
        EngObj3D* c = static_cast<EngObj3D*>(game.objManager.allocateCharacter());
        if (c) {
            if (file) c->init(const_cast<char*>(file), 2);
            else c->init();
            // A pooled character may still hold tints from its last use.
            std::memset(c->tintRows, 0, sizeof c->tintRows);
            model = c;
        }
    }
    if (!model) {
        if (file) sysStatus::Warning("failed to allocate %s\n", file);
        return false;
    }
    model->scale(1.0f, 1.0f, 1.0f);
    collider.init(this, 0.5f, 1.0f, 0.785f);
    collider.setSize(0.75f, 2.5f);
    creationPos = Point4d(0.0f, 0.0f, 0.0f, 0.0f);
    // Comes after the model and the collider are ready, because it places the model, turns it and
    // lets the collider follow. An actor's reset point is set by it as well.
    setCreationPosAndFacing(0.0f, 0.0f, 0.0f, 0.0f);
    // A player who continues into another level keeps the life he has; reset makes the same test.
    if (!mscai_obj3dCheckNoLifeReset(this)) life.init(5.0f);
    attachMode = attachHier = attachJoint = kNotAttached;
    target = nullptr;
    // The sound slots and dialogId must be emptied before reset. It calls stopAllSounds, which
    // would otherwise take leftover values for sounds of this object and stop them.
    for (u32 i = 0; i < kMaxSounds; i++) {
        soundHandles[i] = kNoSoundHandle;
        soundIds[i] = kNoSoundId;
    }
    soundCount = 0;
    dialogId = -1;
    reset();
    lightMixIndex = 0;
    if (objClass >= kObjShape) {
        // Classes from kObjShape up get a lighter slot of their own, which destroy has to give
        // back. The starting tint is entry 0, in step with lightMixIndex.
        lighterSlot = EnvironmentLighter::lighter.Register();
        if (game.levelRunning) EnvironmentLighter::lighter.SetMixColor(lighterSlot, levelMixColour(0));
    }
    getEnvLighting();
    if (EngObj3D* c = getEngObj3D()) c->lodDistance = static_cast<u8>(static_cast<int>(game_tune.getData(508)));
    return true;
}

// Returns the object to its creation position and facing, so setCreationPosAndFacing decides where
// it reappears. The model stays in place; position, facing, pitch and roll are written through it.
bool Obj3D::reset() {
    _Obj::reset();
    setLock(kLockNone);
    setTgtLock(kLockNone);
    beamTime = lockTime = 0.0f;
    lockPoint = Point4d(0.0f, 0.0f, 0.0f, 1.0f);
    lookAtMode = kLookAtNone;
    baseTurnSpeed = turnSpeed = 0.1f;
    targetDirOffset = 0.0f;
    lookAtPosition = Point4d(0.0f, 0.0f, 0.0f, 1.0f);
    lookAtObjHandle = nullptr;
    lookAtTime = kNoTime;
    // The target direction is the facing before the object goes back to its
    // creation facing.
    targetDir = getFacing();
    setPosition(creationPos.x, creationPos.y, creationPos.z);
    // The w of creationPos holds the creation facing and is no homogeneous coordinate.
    setFacing(creationPos.w);
    setTargetPos(0.0f, 0.0f, 0.0f);
    arriveDist = 1.0f;
    aimPos = Point4d(0.0f, 0.0f, 0.0f, 1.0f);
    target = parent = nullptr;
    detachFromParent();
    // Overwrites the distance that setTargetPos has just computed. Until a new target is set,
    // atTgtPos then fails for radii up to about 316, whose square is just below 99999.
    targetDistSqr = 99999.0f;
    if (!mscai_obj3dCheckNoLifeReset(this)) life.reset();
    collider.reset();
    velocity = velocityOverride = impactVelocity = Vector3d(0.0f, 0.0f, 0.0f);
    // calcVelocity adds this to the fall speed frame by frame; it is a step per frame and not an
    // acceleration per second.
    gravity = -0.007848f;
    levelObjImpactFactor = 0.5f;
    shakeScale = 50.0f;
    shakeCapY = shakeCapXZ = 0.6f;
    impactDamage = 0.0f;
    hitParam = 0;
    currWaypos = destWaypos = kWayposNone;
    if (EngObj3D* c = getEngObj3D()) {
        setColor(Rgba(128, 128, 128, 128), 0);
        c->velocity = Vector4d(0.0f, 0.0f, 0.0f, 1.0f);
    }
    // The children are forgotten here but live on; killAllChild is the call that removes them.
    for (ObjHandle*& c : children) c = nullptr;
    childCount = 0;
    drawPass = 0;
    dialogId = -1;
    setPitch(0.0f);
    setRoll(0.0f);
    stopAllSounds();
    return true;
}

// The model leaves the collision manager before it goes back to the pool, so that the manager
// keeps no pointer to a model that another object may receive. Setting lighterSlot to -1 and model
// to null makes a second call skip what is already released.
bool Obj3D::destroy() {
    collider.destroy();
    if (EngObj3D* c = getEngObj3D()) c->destroy();
    if (lighterSlot >= 0) EnvironmentLighter::lighter.Unregister(lighterSlot);
    lighterSlot = -1;
    if (EngModel* m = getEngModel()) game.envCollisionManager.RemoveModel(m);
    if (model) game.objManager.releaseEngineObject(model);
    model = nullptr;
    stopAllSounds();
    return true;
}

// An attached object takes a short way out: it is placed by its parent and its model is updated,
// but look-at, collision, life and lock icon are left out.
bool Obj3D::update() {
    const bool lying = isActor() && actorPosture(this) == 2;
    age = clampf(age + game.frameTime, 0.0f, 100000.0f);
    // Animation stops only after a first update has been made, so that a frozen object still gets
    // a pose.
    const bool frozen = (flags2 & kFlags2NoAnimate) && (flags2 & kFlags2Updated);
    if (checkAttachToParent()) {
        if (EngModel* m = getEngModel()) m->update();
        else if (EngObj3D* c = getEngObj3D()) c->update(!frozen);
        flags2 |= kFlags2Updated;
        return true;
    }
    if (lookAtMode != kLookAtNone && life.hitPoints > 0.0f) {
        // A time of zero or less at the start is not counted either, so such a look-at runs until
        // stopLookAt. In the frame in which the time runs out, stopLookAt sets the status bit that
        // keeps the turn below from happening.
        if (lookAtTime != kNoTime && !(lookAtTime <= 0.0f)) {
            lookAtTime -= game.frameTime;
            if (lookAtTime <= 0.0f) {
                lookAtTime = 0.0f;
                stopLookAt();
            }
        }
        updateTgtDir();
        if (!(status & kStatusNoLookAt)) rotateToTgtDir();
    }
    const bool flying = isPlayer(this) && playerFlying();
    // Arrows and the flying player do not take part in this level test.
    if (!flying && objId != kObjIdArrowShot && objId != kObjIdArrow) checkEnvCollision();
    // Plain models are moved here by velocity, after the collision test. Characters are not: their
    // displacement lies in the model's own velocity, which checkEnvCollision may just have
    // corrected.
    if (objClass < kObjShape && model) {
        Point4d* p = model->getPosition();
        model->setPosition(p->x + velocity.x, p->y + velocity.y, p->z + velocity.z);
        collider.updatePosition();
    }
    // The nose follows the flight while nothing is touched: with horizontal speed 1 and vertical
    // speed -1 the pitch is an eighth of a turn down. The signals come from the collision test
    // above, so the order matters. Without horizontal speed the pitch is zero.
    if ((status & kStatusPitchToVelocity) && !(path.signals & (kSignalGround | kSignalWall | kSignalObjContact))) {
        const float h = std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
        setPitch(h == 0.0f ? 0.0f : msc_normalizeAngle(std::atan2(velocity.y, h)));
    }
    if (EngModel* m = getEngModel()) {
        m->update();
    } else if (EngObj3D* c = getEngObj3D()) {
        bool animate = !frozen;
        // A frozen enemy is animated all the same while one of two flag pairs has its first bit
        // set and its second clear: 0x8000 without 0x20000, or 0x10000 without 0x40000.
        if (frozen && objClass == kObjNpc &&
            (((flags3 & 0x8000) && !(flags3 & 0x20000)) || ((flags3 & 0x10000) && !(flags3 & 0x40000))))
            animate = true;
        if (animate) flags3 |= kFlags3Animated;
        else flags3 &= ~kFlags3Animated;
        c->update(animate);
    }
    life.update();
    if (!lying) {
        updateDialog();
        if (lock != kLockNone) {
            // Counts how long the lock has been held; drawLockIcon plays its opening animation
            // while this is below a third. The player's own lock draws no icon on himself.
            lockTime = clampf(lockTime + game.frameTime, 0.0f, 100.0f);
            if (!isPlayer(this)) drawLockIcon();
        }
    }
    flags2 |= kFlags2Updated;
    if (isPlayer(this) && (flags2 & kFlags2OnFerry) && target && target->obj && target->obj->is3D()) {
        // The player's place in the ferry's frame, for the next frame's carry.
        Obj3D* ferry = static_cast<Obj3D*>(target->obj);
        // Multiplying by the inverse of the ferry's matrix turns the world position into one
        // relative to the deck, which stays the same while the ferry moves and turns.
        if (ferry->model) fcollis_prev_boat_pos = *getPosition() * Inverse(ferry->model->matrix);
    }
    return true;
}

// True means that the ground or a wall was met; a character's displacement has then been rewritten
// from the corrected collider position.
bool Obj3D::checkEnvCollision() {
    // The loose pieces of a fighter's model first.
    if (objClass == kObjPlayer || objClass == kObjNpc)
        mscai_actorCheckDetachedSubHierCollisions(static_cast<Actor*>(this));
    // Leaves before the signals are cleared, so a frozen object keeps the ground and wall signals
    // of its last test.
    if (flags2 & (kFlags2Frozen | kFlags2NoEnvTest)) return false;
    path.signals &= ~(kSignalGround | kSignalWall);
    if (status & kStatusNoEnvCollision) {
        // Clears the low sixteen collider flags except ground and wall; the upper half stays as
        // well.
        collider.flags &= ~(0xffffu & ~(kCollGround | kCollWall));
        return false;
    }
    collider.flags &= ~kCollGround;
    EngObj3D* character = getEngObj3D();
    Vector3d motion = velocity;
    // A character moves by the displacement that calcVelocity left in its model. Plain models and
    // a bow that nobody holds move by velocity.
    if (character && !(objId == kObjIdBow && !parent))
        motion = Vector3d(character->velocity.x, character->velocity.y, character->velocity.z);
    if (isActor()) {
        // One step is tested over less than the actor's own radius, so that a fast move cannot
        // skip past a thin wall. Radius 0.75 allows 0.7125: a move of (3, 4) has length 5 and is
        // scaled by 0.1425 to about (0.43, 0.57).
        const float cap = 0.95f * collider.radius;
        const float len = std::sqrt(motion.x * motion.x + motion.z * motion.z);
        if (len > cap && len > 0.0f) {
            motion.x *= cap / len;
            motion.z *= cap / len;
        }
    }
    const u32 r = collider.checkEnvCollision(&motion);
    if (r & kCollGround) {
        flags3 |= kFlags3OnGround;
        path.setSignal(kSignalGround, nullptr);
    }
    // With walls ignored the hit gives no signal, and further down the horizontal displacement
    // keeps its value.
    if ((r & kCollWall) && !(status & kStatusWallsIgnored)) path.setSignal(kSignalWall, nullptr);
    if (!(r & (kCollGround | kCollWall))) return false;
    if (character) {
        if (r & kCollGround) velocity.y = 0.0f;
        // Landing ends the fall for all characters, while a wall stops the horizontal speed of the
        // others but not the player's.
        if ((r & kCollWall) && !isPlayer(this)) velocity.x = velocity.z = 0.0f;
        const Point4d* c = collider.getPosition();
        const Point4d* m = getPosition();
        const Vector3d& s = model->scaleVector;
        const float sy = objId == 20 || objId == 25 ? 1.0f : s.y;
        Vector4d& d = character->velocity;
        // The displacement is the way from the object to where the collider ended, divided by the
        // model's scale: 0.3 units at scale 1.5 are stored as 0.2. The height is measured from
        // getBottomY because the origin need not be at the feet. Ids 20 and 25 are not divided in
        // y.
        d.y = (c->y - getBottomY()) / sy;
        if (!(status & kStatusWallsIgnored)) {
            d.x = (c->x - m->x) / s.x;
            d.z = (c->z - m->z) / s.z;
        }
        d.w = 1.0f;
    }
    return true;
}

bool Obj3D::draw() {
    if (status & kStatusNotDrawn) return false;
    if (EngObj3D* c = getEngObj3D()) {
        // A hold of 3 keeps the colour through two draws, and the third brings back the neutral
        // 128. Cut parts are never set back here.
        if (colorHoldFrames > 0) colorHoldFrames--;
        if (colorHoldFrames == 0 && objId != kObjIdCutPart) c->setColor(128, 128, 128, 128);
        getEnvLighting();
    }
    const GameDebugSwitches& dbg = game.debug;
    if ((dbg.debugEnvCollision || dbg.debugObjCollision) &&
        !(dbg.debugObjCollision && (status & kStatusArrowNoFlight)) && objClass >= kObj3D)
        collider.draw(gRenderEnv);
    return true;
}

// Missing light information is no failure: the object keeps the lighting it had.
bool Obj3D::getEnvLighting() {
    if (flags3 & kFlags3NoLighting) return true;
    elLightInfo* info = EnvironmentLighter::lighter.Update(lighterSlot, getPosition(), nullptr);
    if (!info) return true;
    light[0] = info->lightVectors;
    light[1] = info->lightColours;
    envBase* env = envBase::pTheEnvironmentBase;
    if ((info->flags & 0x8) && env && env->GetType() == ENV_TYPE_Y && envBase::pTheCollideBase) {
        const Point4d* p = getPosition();
        // The test needs a segment, so a short one of length 1 that ends at the object stands for
        // its position. The object's address goes along as the user word, and the callback turns
        // it back into the object whose tint changes.
        const Vector4d from(p->x - 1.0f, p->y, p->z, 1.0f), to(p->x, p->y, p->z, 1.0f);
        envYCollide* y = static_cast<envYCollide*>(envBase::pTheCollideBase);
        y->GetTriggerManager()->TestTriggers(&from, &to, obj3d_envTriggerCallback,
                                             static_cast<unsigned int>(reinterpret_cast<uintptr_t>(this)), 34, true);
    }
    const float t = game_tune.getData(289);
    EngObj3D* c = getEngObj3D();
    if ((flags2 & kFlags2Highlight) && c && !c->isUsingLowDetailMesh() && t > 0.0f) {
        // The light record as eight rows of four floats, counted from 1: the
        // second light points along the model's forward axis, takes a grey of
        // t/20, and the ambient row dims.
        light[0].m[0][1] = model->matrix.m[2][0];
        light[0].m[1][1] = model->matrix.m[2][1];
        light[0].m[2][1] = model->matrix.m[2][2];
        for (int i = 0; i < 3; i++) light[1].m[1][i] = t / 20.0f;
        // The ambient row is scaled by 0.75 at t = 100, by 0.23 at t = 20 and by 0.1 near zero, so
        // a weaker highlight also darkens the surroundings more.
        const float k = 0.75f - ((100.0f - t) / 100.0f) * 0.65f;
        for (int i = 0; i < 3; i++) light[1].m[3][i] *= k;
    }
    return true;
}

bool obj3d_envTriggerCallback(envTriggerHitInfo* hit, u32 user) {
    Obj3D* o = reinterpret_cast<Obj3D*>(static_cast<uintptr_t>(user));
    if (!hit || !hit->trigger || !o || !game.levelRunning) return true;
    u32 kind, index;
    std::memcpy(&kind, &hit->trigger->kind, 4);
    std::memcpy(&index, hit->trigger->data, 4);
    // The same index again changes nothing, so standing inside a trigger does not restart the
    // colour change each time the lighting is renewed.
    if (kind != 34 || index == o->lightMixIndex) return true;
    // An index past the level's colours changes no tint.
    if (index < kLevelMixColours)
        EnvironmentLighter::lighter.ChangeMixColor(o->lighterSlot, levelMixColour(index), 1.0f);
    // Stored even when the index has no colour, so that the same trigger is passed over next time.
    o->lightMixIndex = static_cast<u8>(index);
    return true;
}

bool Obj3D::drawShadow() {
    if (objClass != kObjPlayer && objClass != kObjNpc) return false;
    EngObj3D* c = getEngObj3D();
    if (!c) return false;
    const Point4d* p = getPosition();
    Point4d at(p->x, p->y, p->z, 1.0f);
    Vector3d normal(0.0f, 1.0f, 0.0f);
    // Level 0 is not tested for ground: the shadow lies flat at the object's own position.
    if (game.levelManager.level != 0) {
        CollideInput in;
        // Looks for ground from half a unit above the position to 4 units below. The start above
        // keeps a floor level with the feet from being missed. When nothing is hit, as high in the
        // air, no shadow is drawn, yet the answer is true.
        in.start = Point4d(p->x, p->y + 0.5f, p->z, 1.0f);
        in.end = Point4d(p->x, p->y - 4.0f, p->z, 1.0f);
        in.options = 0;
        gameCollideResult r;
        if (!game.envCollisionManager.Test(in, r) || !r.hit) return true;
        at = Point4d(r.point.x, r.point.y, r.point.z, 1.0f);
        normal = Vector3d(r.normal[0], r.normal[1], r.normal[2]);
    }
    c->shadow.flags |= objShadow::kFlagDraw;
    c->drawShadow(at, normal);
    return true;
}

// Moves the running dialogue with its speaker: volume and side are computed anew from the
// speaker's place and the camera. Without a dialogue of this object nothing is touched.
bool Obj3D::updateDialog() {
    Camera* cam = game.cameraManager.getCamera();
    if (!gSoundManager || !cam || dialogId == -1) return true;
    const int handle = gSoundManager->getDialogSoundHandle();
    if (handle == -3) return true;
    int volume = 0, pan = 0;
    SoundManager::calculateVolumePan(getPosition(), &cam->engCamera.position, cam->getLookDir(), 25.0f, 35.0f, volume,
                                     pan);
    gSoundManager->setSoundVolumePan(handle, volume, pan);
    return true;
}

bool Obj3D::stopAllSounds() {
    for (u32 i = 0; i < kMaxSounds; i++) {
        const s32 h = soundHandles[i];
        // A handle may have passed to another object's sound since it was stored. The id is
        // compared first, so that only a sound this object started is stopped. Handles outside 0
        // to 49 are skipped.
        if (gSoundManager && soundIds[i] != kNoSoundId && h >= 0 && h < 50 &&
            static_cast<u32>(gSoundManager->getSoundID(h)) == soundIds[i]) {
            gSoundManager->stopSound(h, soundIds[i]);
            gSoundManager->unlockSoundHandle(h);
        }
        soundHandles[i] = kNoSoundHandle;
        soundIds[i] = kNoSoundId;
    }
    soundCount = 0;
    // dialogEnded has already set dialogId to -1 for a line that is over, so a dialogue started
    // later by someone else is not cut short here.
    if (dialogId != -1) {
        if (gSoundManager) gSoundManager->playDialog(99999);
        dialogId = -1;
    }
    return true;
}

// ---- the model ----------------------------------------------------------------------

EngObj3D* Obj3D::getEngObj3D() const { return objClass >= kObjShape ? static_cast<EngObj3D*>(model) : nullptr; }
// This getter and getEngObj3D exclude each other by class: for a given object at least one of them
// is null. Callers use that to tell the two kinds of model apart before they use one.
EngModel* Obj3D::getEngModel() const { return objClass < kObjShape ? static_cast<EngModel*>(model) : nullptr; }
// The pointer leads into the model while there is one, so it must not be kept beyond destroy.
Point4d* Obj3D::getPosition() { return model ? model->getPosition() : &position; }

bool Obj3D::setPosition(float x, float y, float z) {
    if (model) {
        model->setPosition(x, y, z);
        model->getPosition()->w = 1.0f;
    } else {
        position = Point4d(x, y, z, 1.0f);
    }
    // The collider keeps its own position and has to be told of each move; without this the next
    // collision test would start from the old place.
    collider.updatePosition();
    return true;
}

// Both moves the object and sets where reset will bring it back. The facing travels in the w of
// creationPos.
bool Obj3D::setCreationPosAndFacing(float x, float y, float z, float facing) {
    creationPos = Point4d(x, y, z, facing);
    setPosition(x, y, z);
    setFacing(facing);
    if (isActor()) static_cast<Actor*>(this)->resetPoint = Point4d(x, y, z, 1.0f);
    return true;
}

bool Obj3D::setRotation(float p, float f, float r) {
    if (model) model->setRotation(xyzAngle(p, f, r), true);
    return true;
}

bool Obj3D::rotate(float p, float f, float r) {
    if (model) model->rotate(xyzAngle(p, f, r));
    return true;
}

// Sets the colour of the whole model for a number of draws, after which draw restores the neutral
// one. The overload with three floats changes the tint rows instead, and these do not run out.
bool Obj3D::setColor(Rgba c, u32 frames) {
    EngObj3D* m = getEngObj3D();
    if (!m) return false;
    colorHoldFrames = frames;
    m->setColor(c.r, c.g, c.b, c.a);
    return true;
}

bool Obj3D::setColor(float r, float g, float b) {
    EngObj3D* m = getEngObj3D();
    if (!m) return false;
    static const float kDrops[6] = {0.0f, 0.3f, 0.2f, 0.2f, 0.1f, 0.3f};
    // Each row is the given tint less a fixed drop, held at zero: (0.5, 0.7, 0.5) gives (0.2, 0.4,
    // 0.2) in the second row, whose drop is 0.3.
    for (int i = 0; i < 6; i++) {
        const float d = kDrops[i];
        m->tintRows[i] = Vector4d(std::fmax(r - d, 0.0f), std::fmax(g - d, 0.0f), std::fmax(b - d, 0.0f), 1.0f);
    }
    return true;
}

// ---- sizes --------------------------------------------------------------------------

float Obj3D::getCurrRadius() {
    // Starts from the radius measured on the model and then limits it. A player aiming the bow
    // gets that value at once, without limits. Elsewhere a measured 1.2 becomes 0.85 for a player
    // off the ferry and 1.0 for a player on it or for an enemy.
    float r = 0.0f;
    if (model) model->getSizeInfo(nullptr, &r, nullptr);
    Player* pl = isPlayer(this) ? static_cast<Player*>(this) : nullptr;
    if (pl && pl->getWeapon() == kWeaponBow && (status & kStatusAiming)) return r;
    const bool nailing = isActor() && (status & (kStatusGrabbing | kStatusHeld)) && pl &&
                         mscai_actorNailToWallGrabbing(pl);
    // In posture 0, or while nailing someone to a wall, the player has the collider's fixed
    // radius, so the swing of an animation does not push him about.
    if ((pl && actorPosture(this) == 0) || nailing) r = collider.radius;
    if (pl && !(flags2 & kFlags2OnFerry) && r > 0.85f) r = 0.85f;
    if ((pl || objClass == kObjNpc) && r > 1.0f) r = 1.0f;
    return r;
}

float Obj3D::getCurrHeight() {
    // These classes and ids are measured on the model, because their height changes with the pose;
    // the rest use the collider's current height.
    const bool sized = objClass == kObjNpc || objClass == kObjBoss || objClass == kObjPlayer || objId == 26 ||
                       objId == 66 || objId == 93 || objId == 97;
    if (!sized) return collider.currHeight;
    float h = 0.0f;
    if (model) model->getSizeInfo(nullptr, nullptr, &h);
    // A lying body counts as at most half a unit high, however far a limb sticks up.
    if ((objClass == kObjNpc || objId == 66) && actorPosture(this) == 2 && h > 0.5f) h = 0.5f;
    return h;
}

float Obj3D::getCurrBottomOffset() {
    if (objId == 15 || objId == 54) return 0.5f;
    if (objClass < kObjActor) return 0.0f;
    return 0.25f * collider.currHeight;
}

// The origin may lie at the middle or the top of the object. With height 2 and y at 5 the bottom
// is 4 for the half flag and 3 for the full one; the half flag wins when both are set.
float Obj3D::getBottomY() {
    float y = getPosition()->y;
    if (status & kStatusBottomHalf) y -= 0.5f * collider.currHeight;
    else if (status & kStatusBottomFull) y -= collider.currHeight;
    return y;
}

// ---- children, sounds, dialogue, references -----------------------------------------

bool Obj3D::addChild(ObjHandle* h) {
    // There is room for four children. A child is not looked for first, so adding it twice uses
    // two places.
    if (childCount > 3) return false;
    children[childCount++] = h;
    return true;
}

ObjHandle* Obj3D::getChild(u32 i) const { return i < childCount ? children[i] : nullptr; }

bool Obj3D::removeAllChild() {
    for (ObjHandle*& c : children) c = nullptr;
    childCount = 0;
    return true;
}

bool Obj3D::killAllChild() {
    // The small positive delay matters: with zero, _Obj::kill would give the child its remove
    // signal at once.
    for (u32 i = 0; i < childCount && i < kMaxChildren; i++)
        if (children[i] && children[i]->obj) children[i]->obj->kill(0.0199f);
    return removeAllChild();
}

// When the list is full the sound is not recorded, and stopAllSounds will then not stop it.
bool Obj3D::addSoundHandle(s32 handle, u32 id) {
    if (soundCount >= kMaxSounds) return false;
    soundHandles[soundCount] = handle;
    soundIds[soundCount] = id;
    soundCount++;
    return true;
}

s32 Obj3D::getSoundHandle(u32 i) const { return i < soundCount ? soundHandles[i] : kNoSoundHandle; }

// For a line that has finished by itself: the id is forgotten and nothing is stopped.
bool Obj3D::dialogEnded() {
    dialogId = -1;
    return true;
}

// Has to run for a dying object before its handle serves another one, or this object would look
// at, aim at or hang on a stranger. A look-at on the dying object ends, and an attachment to it is
// undone.
bool Obj3D::removeReference(ObjHandle* h) {
    path.removeReference(h);
    if (lookAtObjHandle == h) {
        lookAtObjHandle = nullptr;
        if (lookAtMode == kLookAtObj) stopLookAt();
    }
    if (target == h) target = nullptr;
    if (parent == h) {
        detachFromParent();
        parent = nullptr;
    }
    // The place becomes null but childCount stays, so the other children keep their indices and
    // the place is not used again until the list is emptied.
    for (ObjHandle*& c : children)
        if (c == h) c = nullptr;
    return true;
}

// ---- facing -------------------------------------------------------------------------

float Obj3D::getFacing() const { return model ? msc_normalizeAngle(model->rotation.y) : 0.0f; }
float Obj3D::getPitch() const { return model ? msc_normalizeAngle(model->rotation.x) : 0.0f; }
float Obj3D::getRoll() const { return model ? msc_normalizeAngle(model->rotation.z) : 0.0f; }

// Angles are stored as given and brought into range by the getters. The other two angles are read
// back first, so that only the facing changes; setPitch and setRoll work in the same way.
bool Obj3D::setFacing(float f) {
    if (!model) return true;
    const xyzAngle r = model->rotation;
    model->setRotation(xyzAngle(r.x, f, r.z), true);
    return true;
}

bool Obj3D::setPitch(float p) {
    if (!model) return true;
    const xyzAngle r = model->rotation;
    model->setRotation(xyzAngle(p, r.y, r.z), true);
    return true;
}

bool Obj3D::setRoll(float roll) {
    if (!model) return true;
    const xyzAngle r = model->rotation;
    model->setRotation(xyzAngle(r.x, r.y, roll), true);
    return true;
}

// The comparison is strict, so a tolerance of zero is never met.
bool Obj3D::isFacing(float angle, float tol) const { return msc_getAngleDiff(getFacing(), angle) < tol; }

bool Obj3D::isFacing(Point4d* p, float tol) { return isFacing(msc_getAngle(getPosition(), p), tol); }

// ---- turning and look-at ------------------------------------------------------------

bool Obj3D::updateTgtDir() {
    // Recomputes the wanted direction for the current mode; rotateToTgtDir does the turning. A
    // look-at whose object is gone keeps the last direction, while kLookAtTarget without a target
    // takes the present facing and so stops the turn.
    const Point4d* here = getPosition();
    switch (lookAtMode) {
    case kLookAtObj:
        if (lookAtObjHandle && lookAtObjHandle->obj) {
            _Obj* o = lookAtObjHandle->obj;
            const Point4d* there = o->is3D() ? static_cast<Obj3D*>(o)->getPosition() : &o->position;
            targetDir = msc_getAngle(here, there);
        }
        break;
    case kLookAtPos: targetDir = msc_getAngle(here, &lookAtPosition); break;
    case kLookAtTgtPos: targetDir = msc_getAngle(here, &targetPos); break;
    case kLookAtLock:
    case kLookAtTgtLock:
        // The player turns to its lock; other objects keep their target direction.
        if (isPlayer(this))
            targetDir = lookAtMode == kLookAtLock ? static_cast<Player*>(this)->getLockLookTargetDir()
                                                  : static_cast<Player*>(this)->getTgtLockLookTargetDir();
        break;
    case kLookAtPad1: {
        // The pad answers 99999 when the stick gives no direction; the object then keeps its
        // facing.
        const float a = game.padManager.getAngle(0);
        targetDir = a == 99999.0f ? getFacing() : a;
        break;
    }
    case kLookAtTarget:
        if (target && target->obj && target->obj->is3D())
            targetDir = msc_getAngle(here, static_cast<Obj3D*>(target->obj)->getPosition());
        else targetDir = getFacing();
        break;
    case kLookAtTgtDir: break;
    default: targetDir = getFacing(); break;
    }
    targetDir = msc_sumAngles(targetDir, targetDirOffset);
    return true;
}

bool Obj3D::rotateToTgtDir() {
    // The last step goes exactly to the target, which avoids swinging back and forth around it.
    // With a step of 0.1, facing 0 and target 0.25 the facing runs through 0.1, 0.2 and 0.25.
    const float step = turnSpeed * obj3d_frameFactor() * game.timeScale;
    const float facing = getFacing();
    if (msc_getAngleDiff(targetDir, facing) <= step) setFacing(targetDir);
    else if (msc_towardLeft(facing, targetDir)) setFacing(msc_rotateLeft(facing, step));
    else setFacing(msc_rotateRight(facing, step));
    return true;
}

// Lifts the block that stopLookAt sets; without that the direction would be updated but the object
// would not turn. The offset is cleared too, so a caller who wants one sets it after starting the
// look-at.
bool Obj3D::initLook(s32 mode, float t) {
    status &= ~kStatusNoLookAt;
    targetDirOffset = 0.0f;
    lookAtTime = t;
    lookAtMode = mode;
    return true;
}

// A null handle is refused and leaves the running look-at as it is.
bool Obj3D::lookAtObj(ObjHandle* h, float t) {
    if (!h) return false;
    lookAtObjHandle = h;
    return initLook(kLookAtObj, t);
}

bool Obj3D::lookAtPos(float x, float y, float z, float t) {
    lookAtPosition = Point4d(x, y, z, 1.0f);
    return initLook(kLookAtPos, t);
}

bool Obj3D::lookAtTgtPos(float t) { return initLook(kLookAtTgtPos, t); }
bool Obj3D::lookAtLock(float t) { return initLook(kLookAtLock, t); }
bool Obj3D::lookAtTgtLock(float t) { return initLook(kLookAtTgtLock, t); }
bool Obj3D::lookAtPad1(float t) { return initLook(kLookAtPad1, t); }
bool Obj3D::lookAtTarget(float t) { return initLook(kLookAtTarget, t); }
bool Obj3D::lookAtTgtDir(float t) { return initLook(kLookAtTgtDir, t); }

// The target direction becomes the present facing, so that no old direction is left to turn to
// when the next look-at begins.
bool Obj3D::stopLookAt() {
    lookAtMode = kLookAtNone;
    status |= kStatusNoLookAt;
    targetDir = getFacing();
    lookAtTime = kNoTime;
    targetDirOffset = 0.0f;
    return true;
}

// ---- targets and waypoints ----------------------------------------------------------

bool Obj3D::setTargetPos(float x, float y, float z) {
    // The distance to the target is cached here. After the object has moved, updateTgtPosDistSqr
    // must run before atTgtPos is asked, since that one reads the cached value.
    targetPos = Point4d(x, y, z, 1.0f);
    return updateTgtPosDistSqr();
}

bool Obj3D::updateTgtPosDistSqr() {
    targetDistSqr = msc_getXZDistanceSqr(getPosition(), &targetPos);
    return true;
}

// 100.0 is a marker in both arguments: for y it leaves out the height test, for xz it selects
// arriveDist. Other radii are squared to match the cached distance: 2 accepts a squared distance
// up to 4.
bool Obj3D::atTgtPos(float xz, float y) {
    if (y != 100.0f && std::fabs(targetPos.y - getPosition()->y) > y) return false;
    const float r = xz == 100.0f ? arriveDist : xz;
    return targetDistSqr <= r * r;
}

bool Obj3D::setTgtLock(eLock l) {
    tgtLock = l;
    return true;
}

bool Obj3D::setCurrWaypos(u16 id) {
    currWaypos = id;
    return true;
}

bool Obj3D::setDestWaypos(u16 id) {
    destWaypos = id;
    return true;
}

namespace {
WayposManager* waypos() { return gWayposManager ? gWayposManager : &game.wayposManager; }
}  // namespace

// An unknown waypoint answers false and leaves the old target position in force.
bool Obj3D::setTargetPosToWaypos(u16 id) {
    Point4d p;
    if (!waypos()->getPosition(id, &p)) return false;
    return setTargetPos(p.x, p.y, p.z);
}

bool Obj3D::atWaypos(u16 id, float radius, float height) {
    Point4d p;
    if (!waypos()->getPosition(id, &p)) return false;
    // A height of 100 or more becomes 1000, which in practice leaves just the radius to decide.
    const float h = height >= 100.0f ? 1000.0f : height;
    return msc_checkCylinderVolume(&p, getPosition(), radius, h);
}

u16 Obj3D::getPathNextWaypos(u16 id) { return waypos()->getPathNextWaypos(this, id); }
u16 Obj3D::getPathStartWaypos(u16 path, u8 which) { return waypos()->getPathStartWaypos(this, path, which); }

// ---- lock ---------------------------------------------------------------------------

bool Obj3D::setLock(eLock l) {
    lock = l;
    if (l != kLockNone) {
        const Point4d* p = getPosition();
        // The icon starts a quarter of the height above the top of an object that stands on its
        // origin; drawLockIcon lets it drift from there.
        lockPoint = Point4d(p->x, p->y + 1.25f * collider.currHeight, p->z, 1.0f);
    }
    // On other objects a lock shows as a tint, and releasing it gives the plain tint, slightly
    // bluish for the dead. The player is not tinted; his look-at and lock timer are handled below
    // instead.
    if (!isPlayer(this)) {
        switch (l) {
        case kLock0: setColor(0.5f, 0.7f, 0.5f); break;
        case kLock1: setColor(0.7f, 0.6f, 0.6f); break;
        case kLock2: setColor(0.7f, 0.4f, 0.4f); break;
        case kLockNone:
            if (life.hitPoints <= 0.0f) setColor(0.6f, 0.6f, 0.7f);
            else setColor(0.6f, 0.6f, 0.6f);
            break;
        default: break;
        }
        return true;
    }
    if (l == kLockNone) {
        // Only a look-at that follows the lock ends with it. One in another mode goes on after the
        // release.
        if (lookAtMode == kLookAtLock) {
            lookAtMode = kLookAtNone;
            status |= kStatusNoLookAt;
            targetDir = getFacing();
            lookAtTime = kNoTime;
            targetDirOffset = 0.0f;
        }
    } else {
        static_cast<Player*>(this)->timeInLock = 0.0f;
    }
    return true;
}

bool Obj3D::drawLockIcon() {
    const Point4d* p = getPosition();
    const Point4d goal(p->x, getBottomY() + 1.25f * getCurrHeight(), p->z, 1.0f);
    // The icon covers a quarter of the remaining way per call: a gap of 4 shrinks to 3, then 2.25.
    // This smooths out the bobbing of an animated body.
    lockPoint = Point4d(lockPoint.x + 0.25f * (goal.x - lockPoint.x), lockPoint.y + 0.25f * (goal.y - lockPoint.y),
                        lockPoint.z + 0.25f * (goal.z - lockPoint.z), 1.0f);
    // Off screen this moves lockPoint itself to the edge, so the icon drifts back from there when
    // the object comes into view.
    const bool offScreen = mscai_clipPosToCameraVolume(&lockPoint);
    Player* pl = player1();
    u8 alpha = 128;
    bool blink = false;
    bool armour = false;
    int flags = 0;
    // With the bow drawn the icon is dim and blinks, unless armour is left to shoot at or the
    // player is aiming at this object's head.
    if (pl && pl->getWeapon() == kWeaponBow) {
        alpha = 64;
        blink = true;
        Actor* self = isActor() ? static_cast<Actor*>(this) : nullptr;
        if (objId == 19 || (objClass == kObjNpc && mscai_actorHasArmorLeft(self))) {
            // The armour icon goes with it (sprite 8); the icons flash unless that piece is cut off.
            blink = false;
            armour = true;
            if (!self || !(self->cutOffParts & 0x80000u)) flags = 0x1c00;
        } else if ((pl->status & 0x200000u) && pl->aimTarget == handle) {
            // While the player aims at this very object with no hit area under the aim, no icon is
            // drawn at all. On the head it is steady and at full strength.
            if (pl->aimIconState == kAimIconNone) return false;
            if (pl->aimIconState == kAimIconHead) {
                blink = false;
                alpha = 128;
            }
        }
    }
    // The icon is hidden for four frames and shown for the next four. Returning here also leaves
    // out the off-screen marker.
    if (blink && (game.frameCounter & 7) < 4) return false;
    if (pl && pl->getWeapon() != kWeaponBow) {
        const float reach = vuduve_getMaxAttackDistance(pl);
        // Beyond the reach of the player's attack the icon is drawn at half strength. Both sides
        // are squared, which saves a square root.
        if (msc_getXZDistanceSqr(p, pl->getPosition()) > reach * reach) alpha = 64;
        if (lock == kLock1 && !vuduve_training4CanHitSquare()) alpha = 64;
    }
    Camera* cam = game.cameraManager.getCamera();
    const bool following = cam && pl && cam->target && cam->target->obj == pl;
    const Rgba colour(128, 128, 128, alpha);
    // During the first third of a second the closing animation takes the place of the icon.
    if (lockTime < 0.33333f) {
        // The lock-on animation.
        if (gSfxManager) gSfxManager->DrawBowIconEffect(&lockPoint, lockTime, 0.33333f);
    } else if ((following || !offScreen) && gSfxManager) {
        gSfxManager->drawLockIcon(&lockPoint, lock, colour, flags);
    }
    if (armour && !offScreen && gSfxManager) gSfxManager->drawNPerspSprite(8, &lockPoint, 12.0f, 12.0f, colour, flags);
    // The arrow model is added only while the camera follows the player, because it points from
    // him toward the object.
    if (offScreen && following) {
        mscai_drawLockMarker(&lockPoint, lock);
        // Once a game, after the hint on locking on: how to turn to an enemy off screen.
        if (pl && !IngameTextMessageShownAlready(30) && IngameTextMessageShownAlready(15) &&
            Game::fTextMessageTimer > 4.0f && pl->getWeapon() != kWeaponBow && pl->lock == lock)
            game.levelManager.postTextMessage(30, 0.0f);
    }
    return true;
}

// Moves an off-screen point to 5 units in front of the camera along the ray
// through the nearest allowed screen position.
bool mscai_clipPosToCameraVolume(Point4d* p) {
    // Answers false and leaves the point alone when it is already in view or there is no camera;
    // true means that the point was moved.
    const tRenderEnv* env = tRenderEnv::pTheRenderEnv;
    const tCamera* cam = env ? env->camera : nullptr;
    if (!p || !cam) return false;
    const sysDisplayEnv* display = sysDisplayEnv::pTheDisplayEnv;
    const float width = display ? static_cast<float>(display->settings.width) : 640.0f;
    const float height = display ? static_cast<float>(display->settings.height) : 448.0f;
    // Screen positions are counted in sixteenths of a pixel here, hence the factor 16.
    const float cx = cam->centreX * 16.0f, cy = cam->centreY * 16.0f;
    const float halfW = width * 0.5f * 16.0f, halfH = height * cam->scaleY * 0.5f * 16.0f;
    // The allowed rectangle lies inside the screen by 256 / 16 = 16 pixels at the sides and 512 /
    // 16 = 32 at top and bottom, so an icon at the edge is not cut off.
    const float left = cx - halfW + 256.0f, right = cx + halfW - 256.0f;
    const float top = cy - halfH + 512.0f, bottom = cy + halfH - 512.0f;
    auto project = [&](const Point4d& q, float& sx, float& sy, float& sz, float& w) {
        const Point4d s = Point4d(q.x, q.y, q.z, 1.0f) * cam->worldToScreen;
        w = s.w;
        // A point in the camera plane has no projection: it counts as just in
        // front of it, so the clip never divides by zero.
        const float rw = w == 0.0f ? 1.0e6f : 1.0f / w;
        sx = s.x * rw * 16.0f;
        sy = s.y * rw * 16.0f;
        sz = s.z * rw;
    };
    float sx, sy, sz, w;
    Point4d q = *p;
    project(q, sx, sy, sz, w);
    // A point behind the camera may project into the rectangle: it is never
    // on screen.
    if (w > 0.0f && sx >= left && sx <= right && sy >= top && sy <= bottom && sz >= 0.0f && sz <= 16777216.0f)
        return false;
    if (w >= -1.0f && w <= 1.0f) {
        const Point4d& e = cam->position;
        q = Point4d(q.x + 0.25f * (e.x - q.x), q.y + 0.25f * (e.y - q.y), q.z + 0.25f * (e.z - q.z), 1.0f);
        project(q, sx, sy, sz, w);
    }
    // Behind the camera the projection comes out mirrored through the screen centre. Reflecting it
    // back sends the icon to the side on which the object really is; otherwise an enemy behind on
    // the left would show on the right.
    if (w < 0.0f) {
        sx = 2.0f * cx - sx;
        sy = 2.0f * cy - sy;
        sz = -sz;
    }
    sx = clampf(sx, left, right);
    sy = clampf(sy, top, bottom);
    sz = clampf(sz, 0.0f, 16777216.0f);
    const float d = cam->screenDistance;
    // Undoes the projection: the distance from the centre in pixels, divided by scale and screen
    // distance, is the sideways step for each unit of depth. The ray is then built from the
    // camera's right, vertical and forward axes.
    const float vx = (sx / 16.0f - cam->centreX) / (cam->scaleX * d);
    const float vy = (sy / 16.0f - cam->centreY) / (cam->scaleY * d);
    const Matrix& m = cam->cameraToWorld;
    Vector3d ray(vx * m.m[0][0] + vy * m.m[1][0] + m.m[2][0], vx * m.m[0][1] + vy * m.m[1][1] + m.m[2][1],
                 vx * m.m[0][2] + vy * m.m[1][2] + m.m[2][2]);
    // Normalised so that the point ends up exactly 5 units from the eye wherever it lies on the
    // screen; the icon keeps its size that way.
    ray = ray.Normalized();
    const Point4d& e = cam->position;
    *p = Point4d(e.x + 5.0f * ray.x, e.y + 5.0f * ray.y, e.z + 5.0f * ray.z, 1.0f);
    return true;
}

namespace {

// One marker is shared by all locked objects. It is fetched from the model pool at the first use
// and remembered together with the flag.
EngModel* gMarker = nullptr;
bool gMarkerInitialized = false;
float gMarkerZAngle = 0.0f;
int gMarkerUpdateFrame = -1;

}  // namespace

EngModel* obj_getMarker() { return gMarker; }
bool obj_isMarkerInitialized() { return gMarkerInitialized; }
// Turning the flag off merely forgets the pointer; nothing goes back to the pool here. The next
// mscai_drawLockMarker then fetches and loads a new model.
bool obj_setMarkerInitialized(bool on) {
    gMarkerInitialized = on;
    if (!on) gMarker = nullptr;
    return true;
}

bool obj_lockMarkerBasis(const Point4d& from, const Point4d& p, float facing, float spin, Matrix* out) {
    Vector3d f(p.x - from.x, 0.0f, p.z - from.z);
    // Straight above the player there is no horizontal direction: the marker
    // then points along the player's facing.
    if (f.x * f.x + f.z * f.z < 1.0e-12f) f = Vector3d(std::sin(facing), 0.0f, std::cos(facing));
    f = f.Normalized();
    const Vector3d up(0.0f, 1.0f, 0.0f);
    // The three axes stay at right angles because the forward one is horizontal and the others
    // come from cross products with it.
    const Vector3d right = up.Cross(f).Normalized();
    const Vector3d up2 = f.Cross(right).Normalized();
    // Turns right and up about the forward axis, so the marker spins around its own pointing
    // direction. At spin 0 both axes are unchanged.
    const float s = std::sin(spin), c = std::cos(spin);
    const Vector3d r2 = right * c + up2 * s;
    const Vector3d u2 = up2 * c - right * s;
    Matrix m = Matrix::Identity();
    m.m[0][0] = r2.x, m.m[0][1] = r2.y, m.m[0][2] = r2.z;
    m.m[1][0] = u2.x, m.m[1][1] = u2.y, m.m[1][2] = u2.z;
    m.m[2][0] = f.x, m.m[2][1] = f.y, m.m[2][2] = f.z;
    // The origin lies half a unit below the point, measured along the unspun up axis; a point at
    // height 2 gives 1.5. With the spun axis the marker would circle around the point instead.
    m.m[3][0] = p.x - 0.5f * up2.x;
    m.m[3][1] = p.y - 0.5f * up2.y;
    m.m[3][2] = p.z - 0.5f * up2.z;
    m.m[3][3] = 1.0f;
    *out = m;
    return true;
}

bool mscai_drawLockMarker(Point4d* p, int lock) {
    Player* pl = player1();
    if (!p || !pl) return false;
    // When the pool is empty the flag stays off, so the load is tried again at the next call.
    if (!gMarkerInitialized) {
        gMarker = static_cast<EngModel*>(game.objManager.allocateModel());
        if (!gMarker) return false;
        gMarker->init("models\\marker.mod", modLobCollisionSettings{});
        gMarkerInitialized = true;
    }
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    const int frame = d ? d->GetFrame() : static_cast<int>(game.frameCounter);
    // Several markers may be drawn in one frame; comparing the frame number advances the spin once
    // for all of them.
    if (frame != gMarkerUpdateFrame) {
        gMarkerZAngle += game.frameTime * 6.0f;
        gMarkerUpdateFrame = frame;
    }
    obj_lockMarkerBasis(*pl->getPosition(), *p, pl->getFacing(), gMarkerZAngle, &gMarker->matrix);
    Matrix lights[2];
    // Works on a copy, so the first light can take the colour of the lock without changing the
    // scene's lighting. A lock outside 0 to 2 keeps the scene's colour.
    if (gSceneManager) std::memcpy(lights, &gSceneManager->lighting, sizeof lights);
    static const u8 kColours[3][3] = {{80, 161, 210}, {212, 114, 188}, {184, 51, 51}};
    if (lock >= 0 && lock < 3)
        for (int i = 0; i < 3; i++) lights[1].m[0][i] = kColours[lock][i] / 255.0f;
    gMarker->setAlpha(16);
    game.objManager.AddExtraModelInstanceToDrawList(gMarker->GetModel(), &gMarker->matrix, &lights[0], &lights[1]);
    return true;
}

// ---- velocity and parent attachment -------------------------------------------------

bool Obj3D::calcVelocity() {
    // The loose pieces of a fighter's model fall first.
    if (objClass == kObjPlayer || objClass == kObjNpc)
        mscai_actorCalculateDetachedSubHierVelocities(static_cast<Actor*>(this));
    // From here on d gathers this frame's displacement, while velocity is the speed that lasts
    // from frame to frame. The ways out below store d in the model, apart from the debug flight
    // and the frozen case, which write the model's velocity directly.
    EngObj3D* character = getEngObj3D();
    if (isPlayer(this) && playerFlying()) {
        // The debug flight: the left stick steers and moves, the right one climbs.
        const float t = game.frameTime;
        const float s = gPadManager ? gPadManager->getLStickSpeed(0) * 16.0f * t : 0.0f;
        const float a = gPadManager ? gPadManager->getLStickAngle(0) : 0.0f;
        const float dy = gPadManager ? gPadManager->getRStickDy(0) : 0.0f;
        if (model) model->velocity = Vector4d(s * std::sin(a), -dy * 16.0f * t, s * std::cos(a), 1.0f);
        if (s > 0.0f) setFacing(a);
        Printf("flying\n");
        return true;
    }
    // Both speeds are cleared, so that a thawed object does not go on with the fall or push it had
    // before.
    if (flags2 & kFlags2Frozen) {
        if (model) model->velocity = Vector4d(0.0f, 0.0f, 0.0f, 1.0f);
        velocity = Vector3d(0.0f, 0.0f, 0.0f);
        return true;
    }
    const float k = obj3d_frameFactor();
    Vector3d d(0.0f, 0.0f, 0.0f);
    // Decides whether the animation moves the object. It does not for plain models, a bow nobody
    // holds and objects with root motion switched off, nor in the few idle cases below.
    bool still = !character || (objId == kObjIdBow && !parent) || (status & (kStatusNoRootMotion | kStatusNoRootMotion2));
    if (!still && isActor()) {
        const Actor* a = static_cast<const Actor*>(this);
        if (a->animTime > 90.0f && ((objId == kObjIdPlayer && a->anim == 110) ||
                                    (objId == kObjIdRaven && (a->anim == 0 || a->anim == 1))))
            still = true;
    }
    if (!still && ObjManager::disableAllIdleTranslation && character->isIdleAnim(0)) still = true;
    if (!still) {
        // A held character gets zero elapsed time here; its place is governed by grabPosition
        // further down.
        character->calcVelocity((status & kStatusHeld) ? 0.0f : game.frameTime);
        d = Vector3d(character->velocity.x, character->velocity.y, character->velocity.z);
        if (objId == kObjIdRaven && character->getCurrentAnimID(0) == 6) {
            d.x *= 0.5f;
            d.z *= 0.5f;
            d.y = 0.0f;
        }
        // Actors keep no copy of their root motion: the model's displacement is its only home.
    }
    // Shared way out: whatever has been added to d up to that point becomes the displacement that
    // checkEnvCollision tests.
    auto store = [&]() {
        if (model) model->velocity = Vector4d(d.x, d.y, d.z, 1.0f);
        return true;
    };
    // The bow in a hand moves by its root motion alone.
    if (objId == kObjIdBow && parent) return store();
    bool overrideUsed = false;
    const bool arrow = objId == kObjIdArrow || objId == kObjIdArrowShot;
    // An override counts once: it replaces the speed, is switched off, and keeps wallHandling from
    // bending it in the same frame. Gravity is still added to it below.
    if (status & kStatusVelocityOverride) {
        velocity = velocityOverride;
        status &= ~kStatusVelocityOverride;
        overrideUsed = true;
    }
    if (arrow && !(status & kStatusArrowNoFlight)) {
        // An arrow without horizontal speed gets no gravity. The drag acts against its facing and
        // not its actual direction of flight, and a tuning value of zero turns it off.
        if (velocity.x != 0.0f || velocity.z != 0.0f) {
            velocity.y += gravity;
            const float g = game_tune.getData(objId == kObjIdArrowShot ? 141 : 246);
            if (!(flags3 & kFlags3NoDrag) && g > 0.0f) {
                const float f = getFacing(), t = game.frameTime;
                velocity.x -= g * t * std::sin(f);
                velocity.z -= g * t * std::cos(f);
            }
        }
    } else if (!(status & kStatusNoGravity) && !(flags2 & kFlags2NoGravity)) {
        // Scaled by the frame factor, so two blanks bring two steps of gravity.
        velocity.y += gravity * k;
    }
    // Plain objects and a loose bow are done here: grabs and wall pushes concern characters alone.
    // The horizontal speed is multiplied by the frame factor, the vertical one is not: with factor
    // 2, (0.1, -0.2, 0) moves the object by (0.2, -0.2, 0).
    if (objClass < kObjShape || objId == kObjIdBow) {
        d.x += velocity.x * k;
        d.y += velocity.y;
        d.z += velocity.z * k;
        if (arrow && ((status & kStatusNoGravity) || (flags2 & kFlags2NoGravity))) {
            velocity.y = 0.0f;
            d.y = 0.0f;
        }
        return store();
    }
    bool grabPositioned = false;
    if ((status & (kStatusGrabbing | kStatusHeld)) && objClass >= kObjShape) grabPositioned = grabPosition();
    if (grabPositioned) {
        // grabPosition has already written the step for this frame into velocity, so the frame
        // factor must not be applied to x and z again.
        d.x += velocity.x;
        d.y += velocity.y;
        d.z += velocity.z;
    } else {
        d.x += velocity.x * k;
        d.y += velocity.y;
        d.z += velocity.z * k;
    }
    bool pushed = false;
    const int mode = actorMoveMode(this);
    if (isActor() && (mode == 0 || mode == 1 || mode == 3))
        wallHandling(d, overrideUsed, (status & (kStatusGrabbing | kStatusHeld)) != 0, pushed);
    Player* pl = gPlayer1Handle && gPlayer1Handle->obj && gPlayer1Handle->obj->objClass == kObjPlayer
                     ? static_cast<Player*>(gPlayer1Handle->obj)
                     : nullptr;
    EngObj3D* pm = pl ? pl->getEngObj3D() : nullptr;
    const bool held = (status & kStatusHeld) != 0;
    const bool grabbing = this == pl && pm && pm->hierCount && pm->isGrabAnim(0);
    if (held || grabbing) {
        const Point4d* at = getPosition();
        const float h = std::atan2(d.x, d.z);
        // Probes one unit above the position, from the object to its radius beyond the planned
        // place. A wall in between cancels the horizontal step, except where the low five bits of
        // the surface are 27. This keeps a grabbing pair from going through a wall together.
        Point4d from(at->x, at->y + 1.0f, at->z, 1.0f);
        Point4d to(at->x + d.x + collider.radius * std::sin(h), at->y + 1.0f, at->z + d.z + collider.radius * std::cos(h),
                   1.0f);
        gameCollideResult r{};
        if (evcollis_check(kEnvCollisWall, &from, &to, 99999.0f, &r, 0) && (r.modelSurface & 0x1F) != 27) {
            d.x = d.z = 0.0f;
            pushed = true;
        }
    }
    // When one of a pair has been pushed away from a wall, the other has to be adjusted as well,
    // or the grab would be pulled apart.
    if (pushed && (held || (status & kStatusGrabbing)) && isActor()) {
        if (held && pl) mscai_actorAdjustGrabVelocity(pl);
        Actor* t = actor_of(target);
        if ((status & kStatusGrabbing) && t && t->objClass == kObjNpc) mscai_actorAdjustGrabbedVelocity(t);
    }
    return store();
}

// The grab's places: the held side and the grabbing side are pulled to
// where the player's grab animation puts them; true when the velocity was set.
bool Obj3D::grabPosition() {
    // Works on whichever side of the grab this object is, the held one or the grabbing one. False
    // means that velocity was not set here: there is no player, the grab is over, or it is not
    // this side's turn.
    Player* pl = gPlayer1Handle && gPlayer1Handle->obj && gPlayer1Handle->obj->objClass == kObjPlayer
                     ? static_cast<Player*>(gPlayer1Handle->obj)
                     : nullptr;
    if (!pl || !isActor()) return false;
    Actor* self = static_cast<Actor*>(this);
    if (mscai_actorIsGrabOver(pl)) return false;
    EngObj3D* pm = pl->getEngObj3D();
    // A negative start frame counts as 0, which means the grab has started from the beginning.
    const int first = pm && pm->hierCount ? pm->getGrabStartFrame() : 0;
    const bool started = static_cast<int>(pl->getCurrFrame()) >= (first < 0 ? 0 : first);
    Obj3D* mover = this;
    Obj3D* slid = this;
    if (status & kStatusHeld) {
        // Remembers that a wall stands close behind the held one, less than 0.1 beyond its radius.
        if (!(flags2 & kFlags2GrabWall) && !mscai_actorNailToWallGrabbing(pl) &&
            ((collider.flags & 0x40u) || ((collider.flags & 0x80u) && collider.wallDist < collider.radius + 0.1f)))
            flags2 |= kFlags2GrabWall;
        // The sides take turns: below a grab time of 0.05 the grabbing side moves, from then on
        // the held side. The grabbing branch makes the opposite test, so they do not chase each
        // other. Nailing to a wall makes it the held side's turn at once.
        if (pl->grabTime < 0.05f && !mscai_actorNailToWallGrabbing(pl)) return false;
        if (!mscai_actorGetGrabbedTargetPosAndFacing(self, pl)) {
            mscai_actorPrepositionGrabbed(pl, self);
            return false;
        }
    } else {
        Actor* t = actor_of(target);
        if (pl->grabTime >= 0.05f || mscai_actorNailToWallGrabbing(self) || !t) return false;
        if (!mscai_actorGetGrabberTargetPosAndFacing(t, self)) {
            mscai_actorPrepositionGrabber(self, t);
            return false;
        }
        // The grabbing side moves itself horizontally, but the height adjustment goes to the one
        // it holds.
        slid = t;
    }
    knockb_checkKnockOffFlag(self, nullptr);
    // Before the grab's start frame a quarter of the gap is closed per frame, 0.4 giving a step of
    // 0.1; afterwards the whole gap at once.
    const float b = started ? 1.0f : 0.25f;
    // The w of targetPos serves as the target height here.
    if (slid->model) slid->model->slideYTo(targetPos.w, b);
    const Point4d* at = mover->getPosition();
    float sx = b * (targetPos.x - at->x), sz = b * (targetPos.z - at->z);
    // The pull obeys the same limit as the collision test, 0.95 of the radius, so it cannot drag
    // anyone through a wall.
    const float len = std::sqrt(sx * sx + sz * sz), cap = 0.95f * collider.radius;
    if (len > cap && len > 0.0f) {
        sx *= cap / len;
        sz *= cap / len;
    }
    velocity.x = sx;
    velocity.z = sz;
    // While the held side is pulled into place the player must stand still, or the gap would
    // change under it.
    if (status & kStatusHeld) pl->velocity.x = pl->velocity.z = 0.0f;
    return true;
}

// Changes d in two stages, first a slide along the wall and then a push away from it. pushed is
// set on a push and not cleared otherwise, so the caller starts it at false.
bool Obj3D::wallHandling(Vector3d& d, bool overrideUsed, bool grab, bool& pushed) {
    Collider& c = collider;
    c.flags &= ~kCollWallPushed;
    if (c.groundTag == 15 || c.groundTag == 16) return false;
    const bool blocked = (status & (kStatusWallsIgnored | kStatusNoEnvCollision)) || overrideUsed;
    // The slide applies near a wall but not during grabs, on the ferry or after an override.
    if (!(flags2 & kFlags2OnFerry) && !grab && !blocked && c.slideMargin > 0.0f && (c.flags & kCollWallDetect) &&
        c.wallDist <= c.radius + c.slideMargin) {
        Vector3d n = c.wallNormal;
        if (n.y < 0.0f) n.y = 0.0f;
        // A negative product means movement into the wall, and just that part is taken out: (0.3,
        // 0, 0.4) against a normal of (-1, 0, 0) leaves (0, 0, 0.4). Upward movement gained from a
        // leaning wall is dropped, so nobody climbs by walking against it.
        const float dot = d.x * n.x + d.y * n.y + d.z * n.z;
        if (dot < 0.0f) {
            d = Vector3d(d.x - dot * n.x, d.y - dot * n.y, d.z - dot * n.z);
            if (d.y > 0.0f) d.y = 0.0f;
        }
    }
    if (blocked || !(c.flags & kCollWallDetect)) return false;
    // The current radius may change with the pose. Standing enemies outside animations 100 to 199,
    // and id 71, use the fixed one.
    float r = c.currRadius;
    const u32 anim = isActor() ? static_cast<const Actor*>(this)->anim : 0;
    if (actorPosture(this) == 0 && (objId == 71 || (objClass == kObjNpc && !(anim >= 100 && anim <= 199))))
        r = c.radius;
    float p;
    if (c.wallDist < r) {
        // The push is the overlap plus 0.01, normally halved so that the object eases out over
        // several frames. Radius 0.75 and distance 0.65 give 0.11 and a push of 0.055; grabs and
        // the full-push flag take all of it.
        p = r + 0.01f - c.wallDist;
        if (!(flags2 & kFlags2FullPush) && !grab) p *= 0.5f;
    } else if (c.flags & kCollWall) {
        // No overlap but a wall hit reported by the last test: a fixed small push gets the object
        // free.
        p = 0.1f;
    } else {
        return false;
    }
    // The stored distance grows along with the push, so that later readers in this frame see the
    // new gap.
    c.wallDist += p;
    d.x += p * c.wallNormal.x;
    d.z += p * c.wallNormal.z;
    if (status & kStatusHeld) flags2 |= kFlags2GrabWall;
    c.flags |= kCollWallPushed;
    pushed = true;
    return true;
}

// True tells update that the parent has charge of the object and its own movement is to be left
// out. False lets it move by itself even though a parent may be set.
bool Obj3D::checkAttachToParent() {
    if (!parent || !parent->obj) return false;
    _Obj* po = parent->obj;
    const bool arrow = objId == kObjIdArrow || objId == kObjIdArrowShot;
    if (!po->isActor()) {
        // An arrow keeps its place and heading in the parent's frame. Other objects just take over
        // the parent's position and keep their own rotation.
        if (arrow) {
            if (po->is3D() && static_cast<Obj3D*>(po)->model) placeByAnchors(this, static_cast<Obj3D*>(po)->model->matrix);
            return true;
        }
        const Point4d* pp = po->is3D() ? static_cast<Obj3D*>(po)->getPosition() : &po->position;
        setPosition(pp->x, pp->y, pp->z);
        return true;
    }
    if (attachHier == kNotAttached || attachJoint == kNotAttached) return false;
    // An attached object gathers no speed, so it does not shoot off with an old one when it is let
    // go.
    velocity = Vector3d(0.0f, 0.0f, 0.0f);
    EngObj3D* pc = characterOf(po);
    // A joint that cannot be found still counts as attached: the object stays where it is for now.
    if (!pc || attachHier >= pc->hierCount) return true;
    // The player's own arrow on him follows joint 20 while he has a lock or aims.
    const bool ownArrow = objId == kObjIdArrowShot && po->objClass == kObjPlayer;
    const bool locked = static_cast<Obj3D*>(po)->lock != kLockNone;
    const bool aiming = (po->status & kStatusAiming) != 0;
    Point4d j(0.0f, 0.0f, 0.0f, 1.0f);
    if (ownArrow && (locked || aiming) && pc->hierCount) pc->hiers[0].GetJointPos(kBowArrowJoint, &j);
    else pc->hiers[attachHier].GetJointPos(attachJoint, &j);
    if (attachMode == kNotAttached) {
        // What the raven carries hangs below the joint: with height 1 it lies 0.3 + 0.5 = 0.8
        // lower, so its top is under the claws when the origin is at its middle.
        if (po->objId == kObjIdRaven) j.y -= 0.3f + 0.5f * getCurrHeight();
        setPosition(j.x, j.y, j.z);
        if (arrow) {
            // Joint 1 is the body's own frame.
            Matrix frame = static_cast<Obj3D*>(po)->model->matrix;
            if (attachJoint != 1 && pc->hierCount) pc->hiers[0].GetJointMatrix(attachJoint, &frame);
            placeByAnchors(this, frame);
        }
        return true;
    }
    // The weapon line: from the joint to the weapon's tip; the player's own
    // arrow takes its tip in the frame of his hand (joint 16) while he has a
    // lock and holds the string, or while he aims.
    if (attachHier >= pc->hierCount) return false;
    Point4d tip[1];
    const bool held = (po->status & 0x20000u) != 0;
    if (ownArrow && pc->hierCount && ((locked && held) || aiming)) {
        Matrix hand = Matrix::Identity();
        pc->hiers[0].GetJointMatrix(kBowHandJoint, &hand);
        // A fixed point in the hand's frame stands in for the weapon's tip, a little nearer when
        // the string is held under a lock.
        tip[0] = Point4d(0.13f, 0.12f, locked && held ? 0.09f : 0.15f, 1.0f) * hand;
    } else {
        Hier* weapon = po->isActor() ? static_cast<Actor*>(static_cast<Obj3D*>(po))->getCurrWeaponHier() : nullptr;
        // Without a current weapon there is no line to lie along, so the object goes through its
        // ordinary update.
        if (!weapon) return false;
        if (weapon->GetTaggedVerticesWorld(2, tip, 1) < 1) sysStatus::Error("no tagged vertices\n");
    }
    Vector3d n(tip[0].x - j.x, tip[0].y - j.y, tip[0].z - j.z);
    const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // A tip on the joint gives no direction: the object keeps its facing.
    if (len > 0.0f) {
        // The unit vector gives the angles directly: its y is the sine of the pitch, and x and z
        // give the facing. Roll does not follow from a line and is kept.
        n = n * (1.0f / len);
        setRotation(std::asin(clampf(n.y, -1.0f, 1.0f)), std::atan2(n.x, n.z), getRoll());
    } else {
        n = Vector3d(0.0f, 0.0f, 0.0f);
    }
    if (objId == kObjIdArrow) {
        // One unit along the line from the joint toward the tip, since n has length 1, or none
        // when tip and joint coincide.
        setPosition(j.x + n.x, j.y + n.y, j.z + n.z);
    } else if (objId == kObjIdArrowShot && po->objClass == kObjPlayer) {
        // The player's arrow lies along joint 20 of his first hierarchy,
        // rolled a quarter turn, a little off its axis.
        pc->enableAutoWeaponConstrain(false, 4);
        Matrix m = Matrix::Identity();
        if (pc->hierCount) pc->hiers[0].GetJointMatrix(kBowArrowJoint, &m);
        const Vector3d r0(m.m[0][0], m.m[0][1], m.m[0][2]), r1(m.m[1][0], m.m[1][1], m.m[1][2]),
            r2(m.m[2][0], m.m[2][1], m.m[2][2]);
        // Rows 0 to 2 of the joint's matrix are its axes; the third is the direction the arrow
        // points in. Clamping keeps a rounding error just above 1 from making the arcsine invalid.
        const float pitch = std::asin(clampf(r2.y, -1.0f, 1.0f));
        float facing = 0.0f, roll;
        if (pitch > -kPi / 2.0f && pitch < kPi / 2.0f) {
            facing = std::atan2(r2.x, r2.z);
            roll = std::atan2(-r0.y, r1.y);
        } else {
            // Pointing straight up or down, facing and roll turn about the same axis and cannot be
            // told apart. Facing stays 0 and the roll takes the whole turn.
            roll = std::atan2(r0.z, r0.x);
            if (pitch <= -kPi / 2.0f) roll = -roll;
        }
        setRotation(pitch, facing, msc_sumAngles(roll, kPi / 2.0f));
        setPosition(m.m[3][0] + r2.x - 0.03f * r0.x, m.m[3][1] + r2.y - 0.03f * r0.y, m.m[3][2] + r2.z - 0.03f * r0.z);
    } else {
        setPosition(j.x, j.y, j.z);
    }
    return true;
}

// Only notes the joint and the mode. The parent handle is set separately, and the object moves at
// its next update.
bool Obj3D::attachToParent(u32 hier, u32 joint, u32 mode) {
    attachHier = hier;
    attachJoint = joint;
    attachMode = mode;
    return true;
}

// The parent handle stays. A parent that is no actor goes on placing the object until parent
// itself is null, because that branch does not look at the joint.
bool Obj3D::detachFromParent() { return attachToParent(kNotAttached, kNotAttached, kNotAttached); }

// ---- helpers of other modules -------------------------------------------------------

float mscai_getRelFacing(ObjHandle* obj, float angle) {
    // A missing object answers 0, the same as one that faces the angle exactly.
    if (!obj || !obj->obj || !obj->obj->is3D()) return 0.0f;
    return msc_getSignedAngleDiff(static_cast<Obj3D*>(obj->obj)->getFacing(), angle);
}

bool mscai_obj3dGetPositionRelative(Obj3D* obj, float distance, float angleOffset, Point4d* out) {
    if (!obj || !out) return false;
    // Angle 0 points along z and a quarter turn along x: facing 0, distance 2 and a quarter-turn
    // offset give the point 2 units further in x. The height is the object's own.
    const float a = msc_sumAngles(obj->getFacing(), angleOffset);
    const Point4d* p = obj->getPosition();
    *out = Point4d(p->x + distance * std::sin(a), p->y, p->z + distance * std::cos(a), 1.0f);
    return true;
}

// The player carries his life into a continued level.
bool mscai_obj3dCheckNoLifeReset(Obj3D* obj) {
    // Asked by init and by reset; where it answers true, neither writes the life, so the values
    // from before stay in force.
    return obj && !main_isNoInnMode() && obj->objClass == kObjPlayer && level_isContinuedLevel();
}

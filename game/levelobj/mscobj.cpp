#include "levelobj/mscobj.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "collis/msc.h"
#include "collis/mscai.h"
#include "combat/knockb.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "flow/levelload.h"
#include "flow/scene.h"
#include "fx/sfx.h"
#include "levelobj/arrow.h"
#include "levelobj/door.h"
#include "levelobj/drawbridge.h"
#include "levelobj/ferry.h"
#include "levelobj/ladder.h"
#include "levelobj/pickup.h"
#include "levelobj/switch.h"
#include "mod/engModel.h"
#include "obj/actor.h"
#include "obj/icon.h"
#include "obj/lobrecord.h"
#include "obj/objmanager.h"
#include "sound/sound.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"

namespace {

constexpr float kRemoveNow = 0.0199f;  // a removal in the next frame's clean-up
constexpr float kLife = 5.0f;          // spent arrows and cut-off parts
constexpr float kFade = 0.5f;          // faded out over the last half second
constexpr u8 kStepRest = 255;

// The kinds the level objects serve, in the order of their table.
constexpr MscobjKind kMscobjKinds[] = {
    {2, 2, "ARROW", "models\\arrownpc.mod", arrowThread_Main},
    {7, 7, "ARROW", "models\\arrowvud.mod", arrowThread_Main},
    {99, 99, "ARROW", nullptr, arrowPieceThread_Main},
    {55, 55, "HEAD", "\\head.mod", bodyPartThread_Main},
    {57, 57, "LARM", "\\arm.mod", bodyPartThread_Main},
    {58, 58, "RARM", "\\arm.mod", bodyPartThread_Main},
    {59, 59, "LLEG", "\\leg.mod", bodyPartThread_Main},
    {60, 60, "RLEG", "\\leg.mod", bodyPartThread_Main},
    {75, 91, nullptr, nullptr, armorPartThread_Main},
    {95, 95, nullptr, nullptr, armorPartThread_Main},
    {400, 406, nullptr, nullptr, pickupThread_Main},
    {800, 815, "DOOR", nullptr, doorThread_Main},
    {816, 831, "SWITCH", nullptr, switchThread_Main},
    {832, 832, "LEVOBJ", nullptr, nullptr},
    {833, 833, "DRAWBRIDGE", nullptr, drawBridgeThread_Main},
    {839, 839, "DRAWBRIDGE", nullptr, drawBridgeThread_Main},
    {834, 834, "FERRY", nullptr, ferryThread_Main},
    {837, 837, "FERRY", nullptr, ferryThread_Main},
    {835, 835, "BIGHORN", nullptr, nullptr},
    {836, 836, "GONG", nullptr, gongThread_Main},
    {838, 838, "LADDER2", nullptr, birdLadderThread_Main},
};

// The status bits, environment collision and collider a kind starts with.
struct MscobjInitBits {
    u32 first, last;
    u32 status;   // ORed into the first status word
    u32 flags2;   // ORed into the second
    bool envCollision;
    float radius, height;  // 0: sized from the model
};
constexpr MscobjInitBits kMscobjInitBits[] = {
    {2, 2, 0x1000000 | 0x100000, 0x80000 | 0x40000000, false, 0.25f, 0.25f},
    {7, 7, 0x1000000 | 0x100000, 0x80000 | 0x40000000, false, 0.25f, 0.25f},
    {99, 99, 0x1000000 | 0x100000, 0x80000 | 0x40000000, true, 0.25f, 0.25f},
    {55, 55, 0x800000 | 0x8000000, 0, true, 0.0f, 0.0f},
    {57, 60, 0x800000 | 0x8000000, 0, true, 0.0f, 0.0f},
    {75, 91, 0x1000000 | 0x800000 | 0x8000000, 0, true, 0.0f, 0.0f},
    {832, 832, 0x1000000 | 0x800000 | 0x100, 0, false, 0.0f, 0.0f},
    {835, 835, 0x800000 | 0x100000 | 0x100, 0, false, 0.0f, 0.0f},
    {836, 836, 0x40000000 | 0x800000 | 0x100000 | 0x100, 0, false, 0.0f, 0.0f},
};

const MscobjInitBits* initBitsOf(u32 kind) {
    for (const MscobjInitBits& b : kMscobjInitBits)
        if (kind >= b.first && kind <= b.last) return &b;
    return nullptr;
}

// The tuning slots of a trail: colour, width, length.
struct FlareTune {
    u32 colour, width, length;
};
constexpr FlareTune kPlayerFlareTune = {450, 451, 452};
constexpr FlareTune kEnemyFlareTune = {469, 470, 471};
// The tuning menu edits a trail's length in 0..64.
constexpr u16 kFlareMaxLength = 64;

u32 tuneBits(u32 slot) {
    const float v = game_tune.getData(slot);
    u32 bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

bool fades(const Mscobj* o) {
    const u32 k = o->objId;
    if (mscobj_isArmorPartId(k) || mscobj_isArrowId(k)) return true;
    return mscobj_isBodyPartId(k) && !level_isTrainingLevel();
}

// The alpha of a fading object at its age: opaque until the last half
// second of its life, then down to 0 and never below.
u8 fadeAlpha(float age) {
    const float left = kLife - age;
    if (left > kFade) return 128;
    const float a = left * 128.0f / kFade;
    return a <= 0.0f ? 0 : static_cast<u8>(static_cast<int>(a));
}

}  // namespace

const MscobjKind* mscobj_getKind(u32 kind) {
    for (const MscobjKind& k : kMscobjKinds)
        if (kind >= k.first && kind <= k.last) return &k;
    return nullptr;
}

Mscobj* mscobj_of(ObjHandle* h) {
    return h && h->obj && h->obj->objClass == kObjMscobj ? static_cast<Mscobj*>(static_cast<Obj3D*>(h->obj)) : nullptr;
}

// ---- life ---------------------------------------------------------------------------

bool Mscobj::init(const char* modelName) {
    // The record comes from the pool uncleared: nothing may point into an
    // earlier object before the kind's own set-up runs.
    touchedLevelObj = nullptr;
    flare = nullptr;
    icon = nullptr;
    if (!Obj3D::init(modelName)) return false;
    state = 0;
    icon = nullptr;
    for (float& d : data) d = 0.0f;
    flare = nullptr;
    actionIconState = kActionIconNone;
    iconPos = Point4d(0.0f, 0.0f, 0.0f, 1.0f);
    if (EngModel* m = getEngModel()) {
        float depth = 0.0f, width = 0.0f, height = 0.0f;
        m->getSizeInfo(&depth, &width, &height);
        collider.setSize(0.5f * std::max(width, depth), height);
    }
    const u32 k = objId;
    if (mscobj_isDoorId(k)) {
        return doorInit(this);
    }
    if (mscobj_isBirdLadderId(k)) {
        return birdLadderInit(this);
    }
    if (mscobj_isDrawBridgeId(k)) {
        return drawBridgeInit(this);
    }
    if (mscobj_isSwitchId(k)) {
        return switchInit(this);
    }
    if (mscobj_isFerryId(k)) {
        return ferryInit(this);
    }
    if (mscobj_isPickupId(k)) {
        return pickup_init(this);
    }
    if (const MscobjInitBits* b = initBitsOf(k)) {
        status |= b->status;
        flags2 |= b->flags2;
        collider.enableEnvCollision(b->envCollision);
        if (b->radius > 0.0f) collider.setSize(b->radius, b->height);
    }
    if (mscobj_isArrowId(k)) createFlare();
    touchedLevelObj = nullptr;
    age = 0.0f;
    return true;
}

bool Mscobj::reset() {
    Obj3D::reset();
    state = 0;
    touchedLevelObj = nullptr;
    const u32 k = objId;
    if (k == 27)
        if (EngModel* m = getEngModel()) m->model.objectMask[0] |= 7;
    if (mscobj_isDoorId(k)) {
        return doorReset(this);
    }
    if (mscobj_isBirdLadderId(k)) {
        return birdLadderReset(this);
    }
    if (mscobj_isDrawBridgeId(k)) {
        return drawBridgeReset(this);
    }
    if (mscobj_isSwitchId(k)) {
        return switchReset(this);
    }
    if (mscobj_isPickupId(k)) {
        return pickup_reset(this);
    }
    if (mscobj_isFerryId(k)) {
        return ferryReset(this);
    }
    return true;
}

bool Mscobj::update() {
    const u32 k = objId;
    const bool arrow = mscobj_isArrowId(k);
    if (arrow && model) {
        const Point4d* p = model->getPosition();
        data[1] = p->x;
        data[2] = p->y;
        data[3] = p->z;
    }
    Obj3D::update();
    // An arrow in a body does not age while it sticks.
    if (arrow && attachJoint != kArrowNoJoint) age = 0.0f;
    if (fades(this)) {
        if (EngModel* m = getEngModel()) {
            m->setFlags(static_cast<u8>(m->getFlags() & ~1u));
            m->setAlpha(fadeAlpha(age));
        }
        // Killed once: a countdown already this short runs out on its own
        // (set again each frame, it would never reach 0 at short frames).
        if (age > kLife && !(removeDelay > 0.0f && removeDelay <= kRemoveNow)) kill(kRemoveNow);
    }
    if (mscobj_isDoorId(k)) {
        return doorUpdate(this);
    }
    if (mscobj_isBirdLadderId(k)) {
        return birdLadderUpdate(this);
    }
    if (mscobj_isDrawBridgeId(k)) {
        return drawBridgeUpdate(this);
    }
    if (mscobj_isSwitchId(k)) {
        return switchUpdate(this);
    }
    if (mscobj_isFerryId(k)) {
        return ferryUpdate(this);
    }
    if (mscobj_isPickupId(k)) {
        return pickup_update(this);
    }
    switch (k) {
    case kObjIdArrowShot:
        arrowUpdate(this);
        if (impactDamage > 0.0f) updateFlare();
        break;
    case kObjIdArrow:
        arrowUpdate(this);
        if (impactDamage > 0.0f) {
            updateFlare();
            updateArrowSound();
        }
        break;
    case kMscobjIdGong: gongUpdate(this); break;
    default: break;
    }
    return true;
}

bool Mscobj::draw() {
    Obj3D::draw();
    drawFlare();
    if (actionIconState == kActionIconGrey || actionIconState == kActionIconWhite) {
        const u8 c = actionIconState == kActionIconGrey ? 128 : 255;
        game.sfxManager.drawLockIcon(&iconPos, kLockNone, Rgba(c, c, c, 128), 0);
    }
    return true;
}

bool Mscobj::destroy() {
    if (mscobj_isPickupId(objId)) {
        pickup_destroy(this);
    }
    destroyFlare();
    if (icon) {
        game.objManager.removeIcon(icon);
        icon = nullptr;
    }
    Obj3D::destroy();
    return true;
}

bool Mscobj::removeReference(ObjHandle* dying) {
    // The touched object is this frame's; a dying one is forgotten with its handle.
    if (touchedLevelObj && dying && dying->obj == touchedLevelObj) touchedLevelObj = nullptr;
    return Obj3D::removeReference(dying);
}

bool Mscobj::setData(unsigned int index, float value) {
    if (index >= kDataSlots) return false;
    data[index] = value;
    return true;
}

// ---- the oldest spent object --------------------------------------------------------

bool mscobj_checkRemoveOldestArrowBodyArmorPart() {
    if (!gObjManager) return false;
    _Obj* oldest = nullptr;
    for (memNode* n = gObjManager->pools[kPoolMscobj].usedList.head; n; n = n->next) {
        _Obj* o = reinterpret_cast<_Obj*>(n);
        const u32 k = o->objId;
        const bool candidate = mscobj_isBodyPartId(k) || mscobj_isArmorPartId(k) ||
                               (mscobj_isArrowId(k) && o->removeDelay > 0.0f);
        // Equal ages keep the first in list order.
        if (candidate && (!oldest || o->age > oldest->age)) oldest = o;
    }
    if (!oldest) return false;
    oldest->kill(kRemoveNow);
    return true;
}

// ---- the arrow's trail and whistle --------------------------------------------------

bool Mscobj::createFlare() {
    MscobjFlare* rec = gObjManager ? reinterpret_cast<MscobjFlare*>(gObjManager->flarePool.allocate()) : nullptr;
    if (!rec) return true;
    flare = rec;
    const FlareTune& t = objId == kObjIdArrowShot ? kPlayerFlareTune : kEnemyFlareTune;
    FlareSettings s;
    FlareSettings::Default(&s);
    const u32 colour = tuneBits(t.colour);
    s.r = static_cast<u8>(colour);
    s.g = static_cast<u8>(colour >> 8);
    s.b = static_cast<u8>(colour >> 16);
    s.a = static_cast<u8>(colour >> 24);
    const float w = game_tune.getData(t.width);
    s.edgeOffset0 = -w * 0.5f;
    s.edgeOffset1 = w * 0.5f;
    s.startPinch = 1.0f;
    s.innerAlpha = 1.0f;
    s.texture = 0xFFFF;
    // The length is the low half of the slot's bit pattern; a float written
    // there would ask for up to 65535 samples, so it is held to the menu's 64.
    s.length = std::min(static_cast<u16>(tuneBits(t.length)), kFlareMaxLength);
    s.divisions = 1;
    s.fadeOutTime = 0.0f;
    Flare& f = flare->flare;
    f.Init(&s);
    f.Reset();
    f.SetActive(true);
    f.drawEnabled = 0;
    return true;
}

bool Mscobj::updateFlare() {
    if (!flare || !model) return true;
    // The ribbon spans the model's first axis, 1.25 behind the arrow.
    Matrix m = model->matrix;
    for (int i = 0; i < 3; i++) m.m[3][i] -= 1.25f * m.m[2][i];
    Flare& f = flare->flare;
    f.Add(&m, kFlareAxisX);
    f.Update();
    if (velocity.x != 0.0f || velocity.y != 0.0f || velocity.z != 0.0f) f.drawEnabled = 1;
    return true;
}

Matrix mscobj_flareLighting(const Mscobj* arrow) {
    // The bows keep the shooter as the parent of a flying arrow and only let
    // go of the joint: an arrow is in a body only while it holds a joint.
    const bool stuck = arrow && arrow->attachJoint != kArrowNoJoint;
    _Obj* p = stuck && arrow->parent ? arrow->parent->obj : nullptr;
    if (p && p->objClass >= kObj3D) {
        // Lit like the body it sticks in, a little brighter.
        Matrix l = static_cast<Obj3D*>(p)->light[1];
        for (int i = 0; i < 3; i++) l.m[3][i] = std::min(2.0f * l.m[3][i], 1.0f);
        return l;
    }
    Matrix l = Matrix::Identity();
    if (gSceneManager) std::memcpy(&l, gSceneManager->lighting.colourMatrix, sizeof l);
    return l;
}

bool Mscobj::drawFlare() {
    if (!flare) return true;
    const Matrix light = mscobj_flareLighting(this);
    flare->flare.Draw(&light);
    return true;
}

bool Mscobj::destroyFlare() {
    // Every give-back comes here and clears the pointer, so the record is
    // never returned twice (at the hit and again at destroy).
    if (!flare) return true;
    if (gObjManager) gObjManager->flarePool.deallocate(&flare->node);
    flare = nullptr;
    return true;
}

bool Mscobj::updateArrowSound() {
    if (!flare) return true;
    if (data[0] > 0.0f || impactDamage == 0.0f) return true;
    const tCamera* cam = gRenderEnv ? gRenderEnv->camera : nullptr;
    if (!cam || !model) return true;
    const Point4d* p = getPosition();
    const float dx = p->x - cam->position.x, dy = p->y - cam->position.y, dz = p->z - cam->position.z;
    if (std::fabs(dx) >= 24.0f || std::fabs(dy) >= 24.0f || std::fabs(dz) >= 24.0f) return true;
    const float d2 = dx * dx + dy * dy + dz * dz;
    if (!(d2 < 144.0f)) return true;
    data[0] = d2;
    if (gSoundManager) gSoundManager->playSound(30, p, &SoundManager::defaultAdvancedSettings);
    return true;
}

// ---- small services -----------------------------------------------------------------

void mscobjLoadDone(void* obj) {
    if (obj) static_cast<_Obj*>(obj)->loadDone();
}

void dummy2Thread_Main() {
    _Thread* t = g_curr_thread;
    _Obj* o = t && t->owner ? t->owner->obj : nullptr;
    if (!o || o->objClass != kObjNpc || t->step != 0) return;
    Actor* a = static_cast<Actor*>(static_cast<Obj3D*>(o));
    t->threadId = 0;
    a->stopLookAt();
    a->setAnimation(0, 0x10000, 4, 0, 0, 1.0f);
    a->path.addTrigger(kSignalHit, knockb_trigger, kTriggerStayArmed);
    a->setPosture(kPostureStand, true);
    t->step++;
}

bool mscobj_spinBodyPart(Mscobj* part) { return mscai_obj3dSpinToVelocity(part); }

bool mscobj_calcCurrRadius(Mscobj* o) {
    if (!o) return false;
    const float r = std::max(o->collider.radius, 0.0f);
    o->collider.currRadius = std::max(r, 0.5f * o->collider.height * std::sin(o->getPitch()));
    return true;
}

bool mscobj_calcCurrHeight(Mscobj* o) {
    if (!o) return false;
    o->collider.currHeight = std::max(2.0f * o->collider.radius, 0.0f);
    return true;
}

// ---- cut-off body parts and armour --------------------------------------------------

namespace {

// The second status word's bits a part holds while it flies and once it rests.
constexpr u32 kPartFlags2 = 0x1080000;
constexpr u32 kPartStoppedFlags2 = 0x1280000;
// How far a part tumbles in pitch and roll: 65 degrees either way.
constexpr float kTumbleLimit = 1.1344640f;
// An armour piece knocked off without environment collision passes through
// the level this long.
constexpr float kArmorPassThrough = 0.25f;
constexpr float kArmorStill = 0.002f;

Mscobj* threadPart() {
    _Thread* t = g_curr_thread;
    return t ? mscobj_of(t->owner) : nullptr;
}

void tumbleTargets(Mscobj* part) {
    part->setData(1, mscai_getRandomFloat(-kTumbleLimit, kTumbleLimit));
    part->setData(2, mscai_getRandomFloat(-kTumbleLimit, kTumbleLimit));
}

// Each contact sounds once.
void addContactTriggers(Mscobj* part) {
    part->path.addTrigger(kSignalGround, partGroundCollide_trigger, 0);
    part->path.addTrigger(kSignalWall, partWallCollide_trigger, 0);
}

// The armour thread's timer, kept in its scratch word.
float timerOf(const _Thread* t) {
    float v;
    std::memcpy(&v, &t->scratch[0], sizeof v);
    return v;
}
void setTimer(_Thread* t, float v) { std::memcpy(&t->scratch[0], &v, sizeof v); }

// The sound of a part striking the ground or a wall: flesh for a body part,
// by size for armour; nothing for any other owner.
void partCollideSound() {
    Mscobj* part = g_curr_path ? mscobj_of(g_curr_path->owner) : nullptr;
    if (!part || !gSoundManager) return;
    const int id = mscai_isBodyPart(part->handle) ? 128 : 108 + mscai_mscobjGetArmorPartSize(part);
    gSoundManager->playSound(id, part->getPosition(), &SoundManager::defaultAdvancedSettings);
}

}  // namespace

void partGroundCollide_trigger() { partCollideSound(); }
void partWallCollide_trigger() { partCollideSound(); }

void bodyPartThread_Main() {
    _Thread* t = g_curr_thread;
    Mscobj* part = threadPart();
    if (!part) return;
    switch (t->step) {
    case 0:
        part->flags2 |= kPartFlags2;
        addContactTriggers(part);
        tumbleTargets(part);
        t->step = 1;
        break;
    case 1:
        mscai_obj3dSpinToVelocity(part);
        if (part->flags2 & kFlags2Settled) {
            part->flags2 |= kPartFlags2;
            t->step = kStepRest;
        }
        break;
    default: break;
    }
}

void armorPartThread_Main() {
    _Thread* t = g_curr_thread;
    Mscobj* part = threadPart();
    if (!part) return;
    switch (t->step) {
    case 0:
        part->flags2 |= kPartFlags2;
        tumbleTargets(part);
        if (!(part->status & kStatusNoEnvCollision)) {
            addContactTriggers(part);
            t->step = 2;
        } else {
            // Knocked off during a ground attack: it passes through the level first.
            setTimer(t, kArmorPassThrough);
            t->step = 1;
        }
        break;
    case 1:
        setTimer(t, timerOf(t) - game.frameTime);
        if (!(timerOf(t) < 0.0f)) {
            mscai_obj3dSpinToVelocity(part);
            if (part->flags2 & kFlags2Settled) t->step = 3;
        } else {
            part->collider.enableEnvCollision(true);
            addContactTriggers(part);
            t->step = 2;
        }
        break;
    case 2:
        mscai_obj3dSpinToVelocity(part);
        if (part->flags2 & kFlags2Settled) {
            part->flags2 |= kPartFlags2;
            t->step = kStepRest;
        }
        break;
    case 3:
        if (std::fabs(part->velocity.x) <= kArmorStill && std::fabs(part->velocity.z) <= kArmorStill &&
            (part->collider.flags & kCollGround)) {
            part->velocity = Vector3d(0.0f, 0.0f, 0.0f);
            part->flags2 |= kPartStoppedFlags2;
            t->step = 4;
        }
        break;
    default: break;
    }
}

// ---- doors --------------------------------------------------------------------------

Mscobj* mscobj_findNearestDoorWithInstanceId(u32 id, const Point4d* p, float radius, float height) {
    if (!p || !gObjManager) return nullptr;
    Mscobj* best = nullptr;
    float bestDist = 0.0f;
    for (ObjHandle* h = gObjManager->getFirstObj(); h; h = obj_next(h)) {
        Mscobj* door = mscobj_of(h);
        if (!door || !door->model || !mscobj_isDoorId(door->objId) || doorGetId(door) != id) continue;
        const Point4d* at = door->getPosition();
        if (!msc_checkCylinderVolume(p, at, radius, height)) continue;
        const float d = msc_getXZDistanceSqr(p, at);
        if (!best || d < bestDist) best = door, bestDist = d;
    }
    return best;
}

bool doorIsDoubleDoorType(const Obj3D* door) {
    const u32 k = door && door->lobBase ? lob_kind(door->lobBase) : 0;
    return k == 806 || k == 807;
}
bool doorIsSingleDoorSwitchType(const Obj3D* door) { return door && door->lobBase && lob_kind(door->lobBase) == 804; }

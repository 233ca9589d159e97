// Pickups: the kind table, the turn, glow and ring, and the contact that
// hands a pickup to the player.
#include "levelobj/pickup.h"

#include "camera/camera.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "fx/sfx.h"
#include "levelobj/levobj_util.h"
#include "mod/engModel.h"
#include "obj/actor.h"
#include "obj/icon.h"
#include "obj/inventory.h"
#include "obj/objmanager.h"
#include "player/player.h"

namespace {

// Packs red into the lowest byte, then green, blue and alpha. rgba(128, 32, 32) gives 0x00202080,
// because alpha defaults to 0. Nothing is masked, so a component above 255 would spill into the
// next one.
constexpr u32 rgba(u32 r, u32 g, u32 b, u32 a = 0) { return r | g << 8 | b << 16 | a << 24; }

constexpr u32 kStatusNoObjCollision = 0x1000000;
constexpr u32 kPickupFlags2 = 0x30080000;
constexpr u32 kPickupFlags3 = 0x1000000;
constexpr float kArrowCount = 15.0f;
constexpr float kGlowSize = 0.4f;
constexpr float kTwirlSize = 32.0f;
constexpr u32 kRotSpeedSlot = 473;

Mscobj* threadPickup() {
    _Thread* t = g_curr_thread;
    return t ? mscobj_of(t->owner) : nullptr;
}

// The status bit switches contact off, so the sense is inverted: being able to take the pickup
// clears it. While it is set the player walks through.
void collideWhile(Mscobj* p, bool canTake) {
    if (canTake) p->status &= ~kStatusNoObjCollision;
    else p->status |= kStatusNoObjCollision;
}

void turn(Mscobj* p) { p->rotate(0.0f, game_tune.getData(kRotSpeedSlot), 0.0f); }

void glow(Mscobj* p, const PickupKind& k) {
    if (!p->model) return;
    Point4d at = *p->getPosition();
    at.w = 1.0f;
    unsigned int colours[3] = {k.glow[0], k.glow[1], k.glow[2]};
    game.sfxManager.InsertGlowFlares(&at, 0.0f, 0.0f, colours, kGlowSize);
}

}  // namespace

// pickup_getKind indexes this table with kind - 400, so the rows must stay in id order without
// gaps. A scale of 0.0 makes pickup_init leave the model's size alone.
const PickupKind kPickupKinds[7] = {
    {400, 0.5f, "models\\ring0.mod", {rgba(128, 32, 32), rgba(128, 16, 16), rgba(68, 5, 5)}, kPickupHurt},
    {401, 0.5f, "models\\ring1.mod", {rgba(128, 32, 32), rgba(128, 16, 16), rgba(68, 5, 5)}, kPickupHurt},
    {402, 0.5f, "models\\ring2.mod", {rgba(128, 32, 32), rgba(128, 16, 16), rgba(68, 5, 5)}, kPickupHurt},
    {403, 0.5f, nullptr, {rgba(128, 128, 128), rgba(128, 128, 128), rgba(68, 68, 68)}, kPickupPower},
    {404, 0.0f, nullptr, {rgba(32, 128, 32), rgba(16, 128, 16), rgba(5, 68, 5)}, kPickupArrows},
    {405, 0.7f, nullptr, {rgba(128, 128, 32), rgba(128, 128, 16), rgba(68, 68, 5)}, kPickupSaveScroll},
    {406, 0.0f, nullptr, {rgba(128, 32, 32), rgba(128, 16, 16), rgba(68, 5, 5, 255)}, kPickupAlways},
};

// The range is tested before the subtraction because kind is unsigned: 399 - 400 would wrap to a
// huge index.
const PickupKind* pickup_getKind(u32 kind) {
    return kind >= 400 && kind <= 406 ? &kPickupKinds[kind - 400] : nullptr;
}

// An unknown kind or an absent player counts as not holding, so callers need no null checks of
// their own.
bool pickup_conditionHolds(u32 kind) {
    const PickupKind* k = pickup_getKind(kind);
    Player* pl = levobjPlayer();
    if (!k || !pl) return false;
    switch (k->condition) {
    case kPickupHurt: return pl->life.hitPoints < pl->life.maxHitPoints;
    case kPickupPower: return vuduve_canPickupPower();
    case kPickupArrows: {
        const Inventory* inv = pl->getInventory();
        return inv && inv->arrows < inv->maxArrows;
    }
    case kPickupSaveScroll: return pl->saveScrollCnt < kPickupMaxSaveScrolls;
    case kPickupAlways: return true;
    }
    return false;
}

// Sets up what happens once per pickup: scale, ring and arrow count. The flags are left to
// pickup_reset, which can therefore run again without adding a second ring.
bool pickup_init(Mscobj* p) {
    const PickupKind* k = pickup_getKind(p->objId);
    p->collider.enableEnvCollision(false);
    if (k && k->scale > 0.0f && p->model) p->model->scale(k->scale, k->scale, k->scale);
    if (k && k->ring) {
        p->icon = game.objManager.addIcon(k->ring);
        if (p->icon) p->icon->scale(0.7f, 0.7f, 1.0f);
    }
    // Arrow pickups carry their count, 15, in data slot 0.
    if (p->objId == 404) p->setData(0, kArrowCount);
    return pickup_reset(p);
}

bool pickup_reset(Mscobj* p) {
    p->flags2 |= kPickupFlags2;
    p->flags3 |= kPickupFlags3;
    return true;
}

// Refreshes contact, turn and glow by kind. Kinds 403 and 406 leave the collision bit alone; for
// 403 the condition is tested only in pickupObjHit_trigger.
bool pickup_update(Mscobj* p) {
    const PickupKind* k = pickup_getKind(p->objId);
    if (!k) return true;
    Player* pl = levobjPlayer();
    switch (p->objId) {
    case 400:
    case 401:
    case 402: {
        // A full-health player walks through it.
        collideWhile(p, pl && pl->life.hitPoints < pl->life.maxHitPoints);
        const Camera* cam = levobjCamera();
        const float look = cam ? cam->getLookDir() : 0.0f;
        // Carried by another object it faces the camera instead of turning.
        if (p->parent && p->parent->obj) p->setRotation(0.0f, look, 0.0f);
        else turn(p);
        // The ring is a separate icon, so it has to be moved to the pickup and turned to the
        // camera on every update.
        if (p->icon && p->model) {
            const Point4d* at = p->getPosition();
            p->icon->setRotation(0.0f, look, 0.0f);
            p->icon->setPosition(at->x, at->y, at->z);
        }
        glow(p, *k);
        break;
    }
    case 403:
        turn(p);
        glow(p, *k);
        break;
    case 404:
        turn(p);
        collideWhile(p, pickup_conditionHolds(404));
        glow(p, *k);
        break;
    case 405:
        collideWhile(p, pickup_conditionHolds(405));
        turn(p);
        glow(p, *k);
        break;
    case 406:
        turn(p);
        glow(p, *k);
        if (gSfxManager && p->model) {
            Point4d at = *p->getPosition();
            gSfxManager->InsertMBabySprite(&at, 0.0f, 0.0f, kTwirlSize);
        }
        break;
    default: break;
    }
    return true;
}

bool pickup_draw(Mscobj*) { return true; }
bool pickup_destroy(Mscobj*) { return true; }

// The step guard arms the trigger only once. It stays armed because a contact can be refused, for
// example at full health, and a later one must still work.
void pickupThread_Main() {
    _Thread* t = g_curr_thread;
    Mscobj* p = threadPickup();
    if (!p || t->step != 0) return;
    p->path.addTrigger(kSignalObjContact, pickupObjHit_trigger, kTriggerStayArmed);
    t->step = 1;
}

void pickupObjHit_trigger() {
    Mscobj* p = g_curr_path ? mscobj_of(g_curr_path->owner) : nullptr;
    if (!p) return;
    // A contact past the collision table's limits has no record: no pickup.
    _Obj* o = p->getCollisionObj(0);
    // The class must be checked before the cast to Player below, since other objects can touch a
    // pickup as well.
    if (!o || o->objClass != kObjPlayer) return;
    Player* pl = static_cast<Player*>(static_cast<Obj3D*>(o));
    // A player with 0 hit points gets nothing, not even a health pickup, although his hit points
    // are below the maximum.
    if (!(pl->life.hitPoints > 0.0f)) return;
    // The condition is tested again at contact because the player may have changed since
    // pickup_update last set the collision bit, and 403 never sets it. Kind 406 has no condition.
    if (p->objId != 406 && !pickup_conditionHolds(p->objId)) return;
    pl->getPickup(p);
}

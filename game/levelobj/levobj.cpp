// The services the level machinery shares: the camera cut to an object's
// camera waypoint and back, the readings of a placed record's machinery
// words, the search for the object showing an action icon, and the sage's
// card.
#include "camera/camera.h"
#include "collis/render.h"
#include "flow/game.h"
#include "levelobj/levobj_util.h"
#include "levelobj/mscobj.h"
#include "npc/waypos.h"
#include "obj/lobrecord.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "player/spirit.h"
#include "tSystem/sysStatus.h"

namespace {

// The camera state saved by the first cut; none while the mode is 0.
constexpr s32 kNoSavedMode = kCamNone;
s32 preWayposCameraMode = kNoSavedMode;
ObjHandle* preWayposCameraTarget = nullptr;

LobMachinery machineryOf(const Obj3D* o) { return o ? lob_machinery(o->lobBase, o->lobKind) : LobMachinery{}; }

bool isNoWaypos(u16 w) { return w == 0 || w == kWayposNone; }

}  // namespace

Camera* levobjCamera() { return gCameraManager ? gCameraManager->getCamera() : nullptr; }

bool levobjInWayposCamera() {
    const Camera* c = levobjCamera();
    return c && c->mode == kCamWaypos;
}

Player* levobjPlayer() {
    _Obj* o = gPlayer1Handle ? gPlayer1Handle->obj : nullptr;
    return o && o->objClass == kObjPlayer ? static_cast<Player*>(static_cast<Obj3D*>(o)) : nullptr;
}

const Waypos* levobjGetCameraWaypos(const Obj3D* o) {
    const u16 w = machineryOf(o).cameraWaypos;
    return isNoWaypos(w) ? nullptr : game.wayposManager.getWaypos(w);
}

u32 levobjGetSwitchId(const Obj3D* o) { return machineryOf(o).switchIds; }

u32 doorGetId(const Obj3D* door) { return machineryOf(door).id; }

bool levobjGetWayposPosition(const Obj3D* o, u8 index, Point4d* out) {
    if (!o || !out || index > 1 || !lob_hasMachinery(o->lobBase, o->lobKind)) return false;
    *out = lob_privateWaypoint(o->lobBase, index);
    return true;
}

bool levobjDrawDebugCrosses(Obj3D* o, bool storedPoints) {
    if (!o || !game.debug.debugLevel) return false;
    Point4d at = *o->getPosition();
    render_drawCrossHair(&at, 0.2f, Rgba(255, 0, 0, 128));
    const Rgba stored[2] = {Rgba(0, 255, 0, 128), Rgba(0, 0, 255, 128)};
    for (u8 i = 0; storedPoints && i < 2; i++)
        if (levobjGetWayposPosition(o, i, &at)) render_drawCrossHair(&at, 0.2f, stored[i]);
    return true;
}

bool levobjSetCameraToWaypos(ObjHandle* obj) {
    Obj3D* o = obj && obj->obj && obj->obj->is3D() ? static_cast<Obj3D*>(obj->obj) : nullptr;
    const Waypos* w = levobjGetCameraWaypos(o);
    Camera* c = levobjCamera();
    if (!w || !c) return false;
    // The bird's-eye view ends first.
    if (Player* p = levobjPlayer()) {
        ObjHandle* raven = p->getSpirit(0);
        if (raven && raven->obj && c->target == raven)
            spiritRaven_endCameraOnSpirit(static_cast<Spirit*>(static_cast<Obj3D*>(raven->obj)));
    }
    // A cut during a cut keeps what the first one saved.
    if (preWayposCameraMode == kNoSavedMode) {
        preWayposCameraMode = c->mode;
        preWayposCameraTarget = c->target;
    }
    c->setTarget(obj);
    const Point4d at = w->getPosition();
    c->setTargetPosition(at.x, at.y, at.z);
    c->setMode(kCamWaypos, true);
    return true;
}

bool levobjSetToNormalCamera() {
    Camera* c = levobjCamera();
    if (!c || c->mode != kCamWaypos) return false;
    if (preWayposCameraMode == kNoSavedMode)
        sysStatus::WarningHold("levobjSetToNormalCamera-preWayposCameraMode == CAMERA_NO_MODE\n");
    c->setTarget(preWayposCameraTarget);
    c->setMode(preWayposCameraMode, true);
    if (c->mode == kCamWaypos) {
        // The saved mode was the waypoint camera itself, or the change was
        // refused: back to following the player. The player becomes the
        // target first, so that the follow camera has him to follow.
        preWayposCameraMode = kCamFollow;
        c->setTarget(gPlayer1Handle);
        c->setMode(kCamFollow, true);
    }
    if (preWayposCameraMode == kCamFollow) c->resetFollowMode();
    preWayposCameraMode = kNoSavedMode;
    preWayposCameraTarget = nullptr;
    return true;
}

Mscobj* mscobj_findLevelObjWithActionIcon(eActionIconState a, eActionIconState b) {
    if (!gObjManager) return nullptr;
    for (ObjHandle* h = gObjManager->getFirstObj(); h; h = obj_next(h)) {
        Mscobj* o = mscobj_of(h);
        if (o && (o->actionIconState == a || o->actionIconState == b)) return o;
    }
    return nullptr;
}

bool sageCardInit(Mscobj*) { return true; }
bool sageCardUpdate(Mscobj*) { return true; }

void sageCardThread_Main() {
    _Thread* t = g_curr_thread;
    Mscobj* o = t ? mscobj_of(t->owner) : nullptr;
    if (!o) return;
    o->setPosition(-10000.0f, -10000.0f, -10000.0f);
    if (t->step == 0) t->step = 1;
}

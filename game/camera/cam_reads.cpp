// The camera's reads of the player and the raven, with what stands in for
// the parts of them that do not exist yet.
#include "camera/cam_reads.h"

#include "camera/camera.h"
#include "obj/obj3d.h"
#include "obj/shape.h"
#include "npc/npc.h"
#include "npc/npc_master.h"
#include "obj/obj.h"
#include "player/player.h"
#include "tSystem/sysDisplayEnv.h"

// Gives the camera modes guarded reads of the player, actors, a boss and the enemy list, plus two
// small writes back. The readers check for null and for the object's class before casting, and
// return null, false or zero when the data is not there, so a caller can pass an object it has not
// checked. gPlayerComboSfx is the one piece of state held here; the combo camera reads it on every
// update, so its record must outlive the combo.
ComboSfxCamera* gPlayerComboSfx = nullptr;

namespace camreads {

namespace {
// An actor steering its own look (free look or the bow's aim) keeps the angles.
const Actor* freeLooking(const Obj3D* o) {
    // Class values are ordered, so anything at or above kObjActor is cast to Actor; dropping the
    // test would read past a smaller object.
    return o && o->objClass >= kObjActor && (o->status & kStatusFreeLook) ? static_cast<const Actor*>(o) : nullptr;
}
}  // namespace

float lookYaw(const Obj3D* o) {
    if (const Actor* a = freeLooking(o)) return a->lookYaw;
    return o ? o->getFacing() : 0.0f;
}
float lookPitch(const Obj3D* o) {
    const Actor* a = freeLooking(o);
    return a ? a->lookPitch : 0.0f;
}
void setLookAngles(Obj3D* o, float yaw, float pitch) {
    // Written whether or not free look is on; objects below actor class are left alone.
    if (!o || o->objClass < kObjActor) return;
    static_cast<Actor*>(o)->lookYaw = yaw;
    static_cast<Actor*>(o)->lookPitch = pitch;
}
bool jointPosition(const Obj3D* o, int joint, Point4d& out) {
    if (!o || o->objClass < kObjShape || joint < 0) return false;
    const Point4d* p = const_cast<Shape*>(static_cast<const Shape*>(o))->getJointPosition(static_cast<u32>(joint));
    if (!p) return false;
    out = *p;
    return true;
}
namespace {

const Player* asPlayer(const Obj3D* o) {
    return o && o->objClass == kObjPlayer ? static_cast<const Player*>(o) : nullptr;
}

Obj3D* handle3D(const ObjHandle* h) {
    return h && h->obj && h->obj->objClass >= kObj3D ? static_cast<Obj3D*>(h->obj) : nullptr;
}

}  // namespace

Obj3D* lockLeader(const Obj3D* player) {
    const Player* p = asPlayer(player);
    // The range test has to come first because lock is used directly as the index.
    if (!p || p->lock < kLock0 || p->lock > kLock2) return nullptr;
    const PlayerLock& g = p->locks[p->lock];
    Obj3D* lead = g.count ? handle3D(g.members[0]) : nullptr;
    return lead && lead->isActor() && lead->getModel() ? lead : nullptr;
}

bool lockCenter(const Obj3D* player, Point4d& out) {
    const Player* p = asPlayer(player);
    if (!p || p->lock < kLock0 || p->lock > kLock2) return false;
    out = p->locks[p->lock].centerPoint;
    out.w = 1.0f;
    return true;
}

bool screenOffsetX(const Point4d& point, float& out) {
    const Camera* cam = gCameraManager ? gCameraManager->getCurrCamera() : nullptr;
    if (!cam) return false;
    const Point4d q = Point4d(point.x, point.y, point.z, 1.0f) * cam->engCamera.worldToScreen;
    // w is the divisor below, so a point with zero here cannot be projected.
    if (q.w == 0.0f) return false;
    // Screen x in sixteenths of a pixel about the centre 0x8000, over half the frame's width (1 is its edge).
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    const float halfWidth = d && d->settings.width > 0 ? static_cast<float>(d->settings.width) / 2.0f : 320.0f;
    // With a width of 640, a projected x of 2048 gives 0 and 2368 gives (37888 - 32768) / 5120 =
    // 1.
    out = (q.x / q.w * 16.0f - 32768.0f) / (halfWidth * 16.0f);
    return true;
}

int lockGroupScreenOffsets(const Obj3D* player, float out[3]) {
    const Player* p = asPlayer(player);
    if (!p) return 0;
    int n = 0;
    // Results are packed: if groups 0 and 2 are locked they land in out[0] and out[1], and only
    // the first n entries are set.
    for (const PlayerLock& g : p->locks)
        if (g.count && screenOffsetX(g.centerPoint, out[n])) n++;
    return n;
}

Obj3D* grabbedObject(const Obj3D* player) {
    const Player* p = asPlayer(player);
    return p ? handle3D(p->grabTarget) : nullptr;
}
void setBowView(Obj3D* player, bool on) {
    if (player && player->objClass == kObjPlayer) static_cast<Player*>(player)->bowView = on ? 1 : 0;
}
int bossState(const Obj3D* boss) {
    return boss && boss->objClass == kObjBoss && boss->objId == kObjIdNecro ? static_cast<const Boss*>(boss)->stage : 0;
}

}  // namespace camreads

namespace camreads {
int directorEnemyCount() { return gNpcMaster ? static_cast<int>(gNpcMaster->fNumNpcs) : 0; }
Obj3D* directorEnemy(int i) {
    // An index in range can still give null, when its handle is empty or not 3D, so a loop up to
    // directorEnemyCount must test each result.
    if (!gNpcMaster || i < 0 || static_cast<u32>(i) >= gNpcMaster->fNumNpcs) return nullptr;
    ObjHandle* h = gNpcMaster->fNpcs[i];
    return h && h->obj && h->obj->is3D() ? static_cast<Obj3D*>(h->obj) : nullptr;
}
}  // namespace camreads

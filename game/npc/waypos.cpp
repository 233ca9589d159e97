#include "npc/waypos.h"

#include <cstring>

#include "camera/camera.h"
#include "collis/mscai.h"
#include "env/envBase.h"
#include "env/envObjectData.h"
#include "flow/game.h"
#include "obj/obj3d.h"
#include "player/spirit.h"

float Waypos::f32At(size_t at) const {
    float v;
    std::memcpy(&v, raw + at, sizeof v);
    return v;
}

s32 Waypos::s32At(size_t at) const {
    s32 v;
    std::memcpy(&v, raw + at, sizeof v);
    return v;
}

u16 Waypos::u16At(size_t at) const {
    u16 v;
    std::memcpy(&v, raw + at, sizeof v);
    return v;
}

u16 Waypos::getNextWaypos(u16 dest) const {
    for (u32 i = 0; i < 8; i++)
        if (getPathDest(i) == dest) return getPathNext(i);
    return 9999;
}

namespace {

const envObjectManager* levelObjects() { return envBase::GetObjectManager(); }

u32 countOf(const envObjectData& f) { return f.waypoints && f.numWaypoints > 0 ? static_cast<u32>(f.numWaypoints) : 0; }

}  // namespace

const Waypos* WayposManager::getWaypos(u16 index) const {
    const envObjectManager* m = levelObjects();
    if (!m || index == 9999) return nullptr;
    u32 i = index;
    const u32 n = countOf(m->world);
    if (i < n) return reinterpret_cast<const Waypos*>(m->world.waypoints + i * kEnvObjWaypointSize);
    i -= n;
    if (i < countOf(m->sky)) return reinterpret_cast<const Waypos*>(m->sky.waypoints + i * kEnvObjWaypointSize);
    return nullptr;
}

u32 WayposManager::getPosCnt() const {
    const envObjectManager* m = levelObjects();
    return m ? countOf(m->world) + countOf(m->sky) : 0;
}

bool WayposManager::getPosition(u16 index, Point4d* out) const {
    const Waypos* w = getWaypos(index);
    if (!w || !out) return false;
    float p[4];
    std::memcpy(p, w->raw, sizeof p);
    *out = Point4d(p[0], p[1], p[2], p[3]);
    return true;
}

bool WayposManager::isAdjacent(u16 a, u16 b) const {
    if (a == 9999 || b == 9999) return false;
    const Waypos* w = getWaypos(a);
    if (!w) return false;
    for (u16 i = 0; i < w->getAdjacentCnt() && i < 8; i++)
        if (w->getPathNext(i) == b) return true;
    return false;
}

u16 WayposManager::getNearestWayposWithType(const Point4d* p, u8 type, float maxXZ, float maxY) const {
    if (type == kWayposAnyType || !p) return 9999;
    u16 best = 9999;
    float bestD = 0.0f;
    const u32 n = getPosCnt();
    for (u32 i = 0; i < n; i++) {
        const Waypos* w = getWaypos(static_cast<u16>(i));
        if (!w || w->getType() != type) continue;
        const float dx = w->getX() - p->x, dz = w->getZ() - p->z;
        const float d = dx * dx + dz * dz;
        const float dy = p->y - w->getY();
        if (d > maxXZ * maxXZ || (dy < 0 ? -dy : dy) > maxY) continue;
        if (best == 9999 || d < bestD) {
            best = static_cast<u16>(i);
            bestD = d;
        }
    }
    return best;
}

u16 WayposManager::getPathStartWaypos(_Obj* obj, u16 dest, u8 type) const {
    if (!obj || obj->objClass < kObj3D) return 9999;
    // Only the debug menus switch the path's sight test off, and then no start is offered.
    if (!gSpiritSettings.pathCheckVisible) return 9999;
    Obj3D* o = static_cast<Obj3D*>(obj);
    const Point4d* from = o->getPosition();
    Camera* cam = game.cameraManager.getCurrCamera();
    u16 best = 9999;
    float bestD = 0.0f;
    const u32 n = getPosCnt();
    for (u32 i = 0; i < n; i++) {
        const Waypos* w = getWaypos(static_cast<u16>(i));
        if (!w || (type != kWayposAnyType && w->getType() != type)) continue;
        u32 k = 0;
        while (k < 8 && w->getPathDest(k) != dest) k++;
        if (k == 8 || w->getPathNext(k) == 9999) continue;
        Point4d at = w->getPosition();
        if (obj->objId == kObjIdRaven && cam) {
            Point4d eye = *cam->getPosition();
            if (!mscai_checkClearLineOfSight(&eye, &at)) continue;
        }
        const float dx = at.x - from->x, dy = at.y - from->y, dz = at.z - from->z;
        const float d = dx * dx + dy * dy + dz * dz;
        if (best == 9999 || d < bestD) {
            best = static_cast<u16>(i);
            bestD = d;
        }
    }
    return best;
}

u16 WayposManager::getPathNextWaypos(_Obj* obj, u16 dest) const {
    if (!obj || obj->objClass < kObj3D) return 9999;
    return getPathNextWaypos(static_cast<Obj3D*>(obj)->currWaypos, dest);
}

u16 WayposManager::getPathNextWaypos(u16 from, u16 dest) const {
    const Waypos* w = getWaypos(from);
    return w ? w->getNextWaypos(dest) : 9999;
}

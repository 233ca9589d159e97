/*
 * Answers questions about the level's waypoints and the routes between them. A Waypos is a view
 * over one raw level record whose small table names the next hop towards given destinations.
 * WayposManager joins the world's and the sky's records into one numbering and searches it. A
 * WayposSet holds an ordered list of those numbers, loaded from a level object and split into
 * subsets to step through. Positions in a set and level-wide waypoint numbers are both u16 and
 * must not be mixed; 9999 means none for either.
 */
#include "npc/waypos.h"

#include <cstring>

#include "camera/camera.h"
#include "collis/mscai.h"
#include "env/envBase.h"
#include "env/envObjectData.h"
#include "flow/game.h"
#include "obj/obj3d.h"
#include "npc/npc.h"
#include "obj/objmanager.h"
#include "player/spirit.h"

// Copying through memcpy lets a value sit at any byte offset without alignment or aliasing
// trouble. The offset is not checked, so the caller must keep the whole value inside the record.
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

void Waypos::setU16(size_t at, u16 v) { std::memcpy(raw + at, &v, sizeof v); }

// The path destinations are not reset here. With each next hop set to 9999, an old destination
// that still matches yields no route.
bool Waypos::init() {
    raw[kWayposOffType] = 0;
    raw[92] = 0;
    std::memset(raw + kWayposOffParam, 0, 16);
    raw[kWayposOffAdjacentCnt] = 0;
    for (u32 i = 0; i < 8; i++) setU16(kWayposOffPathNext + 2 * i, 9999);
    return true;
}

// Destination and next hop share a slot number: if slot 3 holds dest, the answer is next hop 3.
// That is one step of the route, so a walker asks again from the waypoint it reaches.
u16 Waypos::getNextWaypos(u16 dest) const {
    for (u32 i = 0; i < 8; i++)
        if (getPathDest(i) == dest) return getPathNext(i);
    return 9999;
}

namespace {

const envObjectManager* levelObjects() { return envBase::GetObjectManager(); }

// A missing array or a negative count becomes 0, so the unsigned cast cannot turn it into a huge
// range.
u32 countOf(const envObjectData& f) { return f.waypoints && f.numWaypoints > 0 ? static_cast<u32>(f.numWaypoints) : 0; }

}  // namespace

// World records come first and sky records follow. With 10 world and 5 sky waypoints, index 12 is
// sky record 2 and index 15 gives null. The result points into the level's own data, not to a
// copy.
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

// Neighbours are the first getAdjacentCnt() next hops of a, capped at the table's 8 slots. Only
// a's record is read, so swapping the arguments can change the answer.
bool WayposManager::isAdjacent(u16 a, u16 b) const {
    if (a == 9999 || b == 9999) return false;
    const Waypos* w = getWaypos(a);
    if (!w) return false;
    for (u16 i = 0; i < w->getAdjacentCnt() && i < 8; i++)
        if (w->getPathNext(i) == b) return true;
    return false;
}

// Distance is ranked in the horizontal plane; height only rules candidates out. Both limits are
// inclusive: with maxXZ 5, offsets 3 and 4 give 25, which still passes. Ties keep the lower index.
// The any-type value finds nothing here, unlike in getPathStartWaypos.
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

// Picks the waypoint nearest in three dimensions among those whose table has a route to dest. The
// destination itself qualifies only if its own table lists it. The class check must come before
// the cast to Obj3D.
u16 WayposManager::getPathStartWaypos(_Obj* obj, u16 dest, u8 type) const {
    if (!obj || obj->objClass < kObj3D) return 9999;
    // Only the debug menus switch the path's sight test off, and then no start is offered.
    if (!game.debug.pathCheckVisible) return 9999;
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
        // A slot can name the destination and still hold 9999 as its next hop, which counts as no
        // route.
        if (k == 8 || w->getPathNext(k) == 9999) continue;
        Point4d at = w->getPosition();
        // For the raven, sight is tested from the camera to the waypoint, not from the raven.
        // Without a current camera the test is skipped.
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

// ---- WayposSet ----------------------------------------------------------------------------

namespace {
WayposManager* manager() { return gWayposManager ? gWayposManager : &game.wayposManager; }
}  // namespace

// load appends at posCnt, so call this first when a set is reused, or the old positions stay in
// front.
bool WayposSet::init(u16) {
    posCnt = 0;
    for (u16& w : wayposIdx) w = 9999;
    subsetCnt = 1;
    for (s32& s : subsetStartPos) s = 0;
    return true;
}

// Object indices also run through the world first, then the sky. Each failure returns before the
// set is touched.
bool WayposSet::load(u32 objectIndex) {
    envObjectManager* m = envBase::GetObjectManager();
    if (!m) return false;
    int kind = -1;
    u8* r = nullptr;
    const u32 worldTotal = static_cast<u32>(m->world.GetTotal());
    if (objectIndex < worldTotal)
        r = m->world.GetObjectData(static_cast<int>(objectIndex), kind);
    else
        r = m->sky.GetObjectData(static_cast<int>(objectIndex - worldTotal), kind);
    if (!r || kind != 2) return false;
    // The list ends at the first negative entry, after 32 entries, or when the set is full.
    for (u32 i = 0; i < 32 && posCnt < kMaxPos; i++) {
        s32 v;
        std::memcpy(&v, r + 60 + 4 * i, sizeof v);
        if (v < 0) break;
        wayposIdx[posCnt++] = static_cast<u16>(v);
    }
    subsetStartPos[0] = 0;
    subsetCnt = 1;
    // Subset 0 starts at position 0; a zero byte means no further subset. Bytes 4, 9, 0 give
    // starts 0, 4, 9 and a count of 3. Lookups use the first subsetCnt starts, so used bytes must
    // come before zeros and ascend.
    for (u32 s = 1; s < 4; s++) {
        subsetStartPos[s] = r[44 + s];
        if (r[44 + s]) subsetCnt++;
    }
    return true;
}

u16 WayposSet::getWayposIdx(u16 pos) const { return pos < posCnt ? wayposIdx[pos] : 9999; }

// Inverse of getWayposIdx; a waypoint listed twice gives its first position.
u16 WayposSet::getWayposSetIdx(u16 index) const {
    for (s32 p = 0; p < posCnt; p++)
        if (wayposIdx[p] == index) return static_cast<u16>(p);
    return 9999;
}

const Waypos* WayposSet::getWaypos(u16 pos) const {
    const u16 i = getWayposIdx(pos);
    return i == 9999 ? nullptr : manager()->getWaypos(i);
}

bool WayposSet::getWorldPos(u16 pos, Point4d* out) const {
    const Waypos* w = getWaypos(pos);
    if (!w || !out) return false;
    *out = w->getPosition();
    return true;
}

// Height is ignored, and a point exactly on the radius counts as there.
bool WayposSet::atPos(u16 pos, Point4d* p, float radius) const {
    const Waypos* w = getWaypos(pos);
    if (!w || !p) return false;
    const float dx = w->getX() - p->x, dz = w->getZ() - p->z;
    return dx * dx + dz * dz <= radius * radius;
}

bool WayposSet::isAdjacent(u16 posA, u16 posB) const {
    return manager()->isAdjacent(getWayposIdx(posA), getWayposIdx(posB));
}

// The last start not beyond pos wins, which relies on ascending starts: with 0, 4, 9, position 6
// is in subset 1.
u16 WayposSet::getCurrSubset(u16 pos) const {
    if (pos == 9999 || pos >= posCnt) return 9999;
    u16 found = 9999;
    for (s32 s = 0; s < subsetCnt && s < kMaxSubsets; s++)
        if (subsetStartPos[s] <= pos) found = static_cast<u16>(s);
    return found;
}

u16 WayposSet::getSubsetStartPos(u32 s) const {
    if (s >= static_cast<u32>(subsetCnt) || s >= kMaxSubsets || subsetStartPos[s] >= posCnt) return 9999;
    return static_cast<u16>(subsetStartPos[s]);
}

// A subset ends just before the next one starts, and the last runs to the end of the list. With 12
// positions and starts 0, 4, 9, the ends are 3, 8 and 11.
u16 WayposSet::getSubsetLastPos(u32 s) const {
    if (s >= static_cast<u32>(subsetCnt) || s >= kMaxSubsets) return 9999;
    if (s + 1 < static_cast<u32>(subsetCnt)) return static_cast<u16>(subsetStartPos[s + 1] - 1);
    return static_cast<u16>(posCnt - 1);
}

u16 WayposSet::getSubsetPos(u32 s, u32 i) const {
    // A subset the set does not have has no positions.
    if (s >= static_cast<u32>(subsetCnt) || s >= kMaxSubsets) return 9999;
    const u16 p = static_cast<u16>(subsetStartPos[s] + i);
    return p < posCnt ? p : 9999;
}

// Steps wrap within the subset: if it spans 4 to 8, forward from 8 gives 4 and backward from 4
// gives 8.
u16 WayposSet::stepInSubset(u16 p, bool backward) const {
    const u16 s = getCurrSubset(p);
    if (s == 9999) return 9999;
    const u16 first = getSubsetStartPos(s), last = getSubsetLastPos(s);
    if (!backward) return p != last ? static_cast<u16>(p + 1) : first;
    if (p != first) return p == 0 ? 0 : static_cast<u16>(p - 1);
    return last;
}

// Takes a level-wide waypoint number, while getSubsetNextPosAmbient takes a position; both return
// a position. A waypoint listed twice steps from its first place.
u16 WayposSet::getSubsetNextPos(u16 index, bool backward) const {
    const u16 p = getWayposSetIdx(index);
    return p == 9999 ? 9999 : stepInSubset(p, backward);
}

u16 WayposSet::getSubsetNextPosAmbient(u16 pos, bool backward) const {
    if (pos == 9999 || pos >= posCnt) return 9999;
    return stepInSubset(pos, backward);
}

// A later subset starting at 1 leaves subset 0 with position 0 alone. A set of one waypoint and no
// further subsets gives false.
bool WayposSet::hasSingleMainWaypoint() const {
    return subsetStartPos[1] == 1 || subsetStartPos[2] == 1 || subsetStartPos[3] == 1;
}

// Returns a position in the set, measured horizontally, with ties going to the earlier one. The
// bool has no effect.
u16 WayposSet::getNearestPos(const Point4d* p, bool) const {
    if (!p) return 9999;
    u16 best = 9999;
    float bestD = 0.0f;
    for (s32 i = 0; i < posCnt; i++) {
        const Waypos* w = getWaypos(static_cast<u16>(i));
        if (!w) continue;
        const float dx = w->getX() - p->x, dz = w->getZ() - p->z;
        const float d = dx * dx + dz * dz;
        if (best == 9999 || d < bestD) {
            best = static_cast<u16>(i);
            bestD = d;
        }
    }
    return best;
}

u16 WayposSet::getNearestPosToObj(ObjHandle* h, bool b) const {
    if (!h || !h->obj || !h->obj->is3D()) return 9999;
    return getNearestPos(static_cast<Obj3D*>(h->obj)->getPosition(), b);
}

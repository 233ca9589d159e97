// The level start's questions to the level environment: the level-object
// file, its start marker, the sconce strips, and the state a failed card
// load puts back.
#include <cstdint>

#include "env/envBase.h"
#include "env/envObjectData.h"
#include "env/envYCollide.h"
#include "env/envYModel.h"
#include "flow/levelload.h"

// Answers questions about the level's start from the object manager and switches sconce strips in
// the collision data. The sconce markers set the box that level_switchSconceStrips searches, so
// they decide which strips can change. Where the environment pointers are null, the functions
// change nothing or fall back to a default.
bool level_hasLevelObjects() { return envBase::pTheObjectManager != nullptr; }

bool level_fileStartPosition(Point4d* position, float* facing) {
    envObjectManager* objects = envBase::pTheObjectManager;
    if (!objects) return false;
    Point4d p(0, 0, 0, 1);
    xyzAngle r(0, 0, 0);
    objects->GetStartPosition(p, r);
    *position = p;
    *facing = r.y;
    return true;
}

void level_sconceBox(Point4d* lo, Point4d* hi) {
    // With no sconce marker, the island's fixed box.
    *lo = Point4d(213.8f, -5.0f, -75.8f, 1.0f);
    *hi = Point4d(233.8f, 5.0f, -55.8f, 1.0f);
    envObjectManager* objects = envBase::pTheObjectManager;
    if (!objects) return;
    const envObjectData& world = objects->world;
    int found = 0;
    for (s32 i = 0; world.markers && i < world.numMarkers; i++) {
        const envLevelObjectMarker& m = world.markers[i];
        if (envLevelObjectMarker_type(m) != kSconceMarkerType) continue;
        const Point4d p(m.position[0], m.position[1], m.position[2], 1.0f);
        // The first marker replaces the fixed box; widening that box would keep the island's
        // coordinates inside it.
        if (!found++) {
            *lo = *hi = p;
            continue;
        }
        lo->x = p.x < lo->x ? p.x : lo->x, lo->y = p.y < lo->y ? p.y : lo->y, lo->z = p.z < lo->z ? p.z : lo->z;
        hi->x = p.x > hi->x ? p.x : hi->x, hi->y = p.y > hi->y ? p.y : hi->y, hi->z = p.z > hi->z ? p.z : hi->z;
    }
    // One marker: a box round it.
    if (found == 1) {
        // A single point has no volume: a marker at (100, 0, 50) becomes 90 to 110, -5 to 5 and 40
        // to 60.
        lo->x -= 10.0f, lo->y -= 5.0f, lo->z -= 10.0f;
        hi->x += 10.0f, hi->y += 5.0f, hi->z += 10.0f;
    }
}

void level_switchSconceStrips(u8 tag, bool burning) {
    envBase* env = envBase::pTheEnvironmentBase;
    if (!env || env->GetType() != ENV_TYPE_Y || !envBase::pTheCollideBase) return;
    envYCollide* collide = static_cast<envYCollide*>(envBase::pTheCollideBase);
    Point4d lo, hi;
    level_sconceBox(&lo, &hi);
    envYPolysetStripInfo1* strips[128];
    const int n = collide->CollectTaggedStrips(lo, hi, tag, static_cast<u8>(tag + 1), strips, 128);
    for (int i = 0; i < n; i++) {
        envYPolysetStrip* s = reinterpret_cast<envYPolysetStrip*>(static_cast<uintptr_t>(strips[i]->strip));
        // The two tags of a pair take opposite states. With tag 129 burning, kind 129 gets flag
        // 0x2 and kind 130 loses it; not burning, the reverse.
        const bool lit = (s->kind == tag) == burning;
        if (lit) s->flags |= 0x2;
        else s->flags &= static_cast<u8>(~0x2);
    }
}

void level_applyEnvironmentState(const envYState& state) {
    if (envBase* env = envBase::pTheEnvironmentBase)
        env->Message(426, static_cast<int>(reinterpret_cast<intptr_t>(&state)));
}

/*
 * Moves one bridge at a time by rewriting the heights of its strips in the world model.
 * bridge_actorStep drives it from the ground tag under the actor: initBridge finds the bridge
 * strip and the callout before it, and initBridgeInfo stores the vertices at rest in the bridge's
 * local space. updateBridge then works out every height from that rest pose, so offsets never add
 * up from call to call. All of them share fBridge, which must be filled before updateBridge runs;
 * the actor's onBridge flag keeps that order and stays set until the bridge has settled.
 */
#include "obj/bridge.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "collis/collider.h"
#include "env/envBase.h"
#include "env/envYCollide.h"
#include "env/envYEnvironment.h"
#include "env/envYModel.h"
#include "eng/qmMath.h"
#include "flow/game.h"
#include "obj/obj3d.h"
#include "tSystem/sysStatus.h"

namespace {

Bridge fBridge;

// The translation is in the matrix's fourth row, as vectors are multiplied from the left.
Point4d colliderPosition(const Collider* c) {
    return Point4d(c->matrix.m[3][0], c->matrix.m[3][1], c->matrix.m[3][2], 1.0f);
}

// The record holds the strip's address as an integer, which can be zero; callers that may meet an
// empty record test for null.
envYPolysetStrip* stripOf(const envYPolysetStripInfo1* info) {
    return reinterpret_cast<envYPolysetStrip*>(static_cast<uintptr_t>(info->strip));
}

// The strips of the world model; the callout search stops at its first.
envYModel* worldModel() {
    envBase* env = envBase::GetEnvironmentBase();
    if (!env || env->GetType() != ENV_TYPE_Y) return nullptr;
    return static_cast<envYEnvironment*>(env)->GetWorld();
}

}  // namespace

Bridge& bridge_get() { return fBridge; }

// Copied out: the record after a packet need not lie on a 16-byte boundary.
bool bridge_worldData(envYPolysetStripInfo1* callout, envYWorldObjectData& out) {
    envYPolysetStrip* s = callout ? stripOf(callout) : nullptr;
    if (!s) return false;
    std::memcpy(&out, envYModel::GetCardExtraData(s), sizeof out);
    return true;
}

envYPolysetStripInfo1* initBridge(Obj3D* actor) {
    envBase* env = envBase::GetEnvironmentBase();
    envCollideBase* collide = envBase::GetCollideBase();
    if (!actor || !env || env->GetType() != ENV_TYPE_Y || !collide) return nullptr;
    const Point4d& g = actor->collider.groundPoint;
    // A box around the ground point, 0.2 wide in x and 1.0 in y and z. The first sagging or
    // swinging strip among at most 16 found is taken.
    const Point4d lo(g.x - 0.1f, g.y - 0.5f, g.z - 0.5f, 1.0f), hi(g.x + 0.1f, g.y + 0.5f, g.z + 0.5f, 1.0f);
    envYPolysetStripInfo1* strips[16];
    const int n = static_cast<envYCollide*>(collide)->CollectStrips(lo, hi, strips, 16);
    envYPolysetStripInfo1* bridge = nullptr;
    for (int i = 0; i < n && !bridge; i++) {
        envYPolysetStrip* s = strips[i] ? stripOf(strips[i]) : nullptr;
        if (s && (s->kind == kBridgeSagging || s->kind == kBridgeSwinging)) bridge = strips[i];
    }
    if (!bridge) return nullptr;
    // The search stops at the model's first strip rather than read before
    // the strip table; running out is the missing callout's error below.
    const envYModel* model = worldModel();
    const envYPolysetStripInfo1* first = model ? model->stripRecords : nullptr;
    envYPolysetStripInfo1* callout = nullptr;
    // The callout lies before its bridge's strips in the table, so the search runs backwards, at
    // most 63 records.
    for (int back = 1; back <= Bridge::kMaxCalloutSearch && !callout; back++) {
        envYPolysetStripInfo1* info = bridge - back;
        if (first && info < first) break;
        envYPolysetStrip* s = stripOf(info);
        if (!s || !(s->flags & kStripSpecial)) continue;
        if (s->kind == kBridgeCallout) callout = info;
    }
    if (!callout) {
        sysStatus::Error("Cannot find callout for bridge\n");
        return nullptr;
    }
    envYWorldObjectData data;
    bridge_worldData(callout, data);
    // The strips the callout names must lie in the model's strip table.
    if (model && first) {
        // Counts the records after the callout. In a table of 100 with the callout at index 90,
        // 100 - 91 leaves 9, so a callout naming 10 strips is refused.
        const u32 after = static_cast<u32>(first + model->numStripRecords - (callout + 1));
        if (data.stripCount > after) {
            sysStatus::Error("initBridge-bridge of %u strips in %s runs past the strip table (max is %i)\n",
                             data.stripCount, model->fileName, static_cast<int>(after));
            return nullptr;
        }
    }
    // The type comes from the strip under the actor, since the callout's own kind only marks it as
    // a callout.
    initBridgeInfo(fBridge, data, callout, &actor->collider, stripOf(bridge)->kind);
    return callout;
}

void initBridgeInfo(Bridge& b, const envYWorldObjectData& data, envYPolysetStripInfo1* callout, Collider* collider,
                    unsigned char type) {
    b.amplitude = 0.0f;
    b.still = 1;
    b.inverse = Inverse(data.world);
    // Starts from the collider's present place along the bridge, so a swinging bridge does not
    // take his arrival itself for a step.
    b.lastZ = (colliderPosition(collider) * b.inverse).z;
    b.type = type;
    b.phaseTime = game.gameTime;
    b.lastMoveTime = game.gameTime;
    b.callout = callout;
    u32 count = 0;
    b.minZ = 99999.0f;
    b.maxZ = -99999.0f;
    // The strips are read in the order updateBridge walks them. One running index ties each rest
    // entry to its vertex, so both loops must keep the same order.
    for (u32 i = 1; i <= data.stripCount; i++) {
        envYPolysetStrip* s = stripOf(callout + i);
        if (count + s->vertexCount > Bridge::kMaxVertices)
            sysStatus::Error("initBridgeInfo-too many strip vertices (max is %i)\n", int{Bridge::kMaxVertices});
        const f32* v = envYModel::GetVertices(s);
        for (u32 k = 0; k < s->vertexCount; k++) {
            const Point4d local = Point4d(v[k * 3], v[k * 3 + 1], v[k * 3 + 2], 1.0f) * b.inverse;
            b.rest[count][0] = local.x;
            b.rest[count][1] = local.y;
            b.rest[count][2] = local.z;
            if (local.z < b.minZ) b.minZ = local.z;
            if (local.z > b.maxZ) b.maxZ = local.z;
            count++;
        }
    }
    b.vertexCount = count;
}

bool updateBridge(Collider* collider, bool leaving) {
    Bridge& b = fBridge;
    const Point4d p = colliderPosition(collider) * b.inverse;
    const float now = game.gameTime;
    if (b.type == kBridgeSwinging) {
        // Only movement along the bridge's local z counts as walking; an unchanged z or leaving
        // lets the swing die down.
        if (p.z == b.lastZ || leaving) {
            b.still = 1;
        } else {
            b.still = 0;
            b.lastZ = p.z;
            b.lastMoveTime = now;
        }
        if (b.still) {
            // These steps are per call, not scaled by time. Walking reaches the 0.4 limit in about
            // 80 calls; from there the swing fades in about 400 calls standing still, or about 8
            // after leaving.
            b.amplitude -= leaving ? 0.05f : 0.001f;
            if (b.amplitude < 0.0f) b.amplitude = 0.0f;
        } else {
            b.amplitude += 0.005f;
            if (b.amplitude > 0.4f) b.amplitude = 0.4f;
        }
        // With no swing left the phase is held at the present time, so the next wave starts from
        // the beginning of its cycle.
        if (b.amplitude == 0.0f) b.phaseTime = now;
    }
    envYWorldObjectData world;
    const envYWorldObjectData* data = bridge_worldData(b.callout, world) ? &world : nullptr;
    const float span = b.maxZ - b.minZ;
    u32 index = 0;
    for (u32 i = 1; data && i <= data->stripCount; i++) {
        envYPolysetStrip* s = stripOf(b.callout + i);
        f32* v = envYModel::GetVertices(s);
        for (u32 k = 0; k < s->vertexCount && index < b.vertexCount; k++, index++) {
            const float* r = b.rest[index];
            float y = r[1];
            if (b.type == kBridgeSagging) {
                if (!leaving) {
                    // The dip is 0.2 deep at his position and shrinks evenly to nothing 0.8 away;
                    // 0.4 away it is 0.1.
                    float sag = 0.2f - 0.25f * std::fabs(p.z - r[2]);
                    if (sag < 0.0f) sag = 0.0f;
                    y = r[1] - sag;
                }
            } else if (b.type == kBridgeSwinging) {
                // After he leaves, the wave stays centred on his last place on the bridge instead
                // of following him away.
                const float z0 = leaving ? b.lastZ : p.z;
                // At his own position with no time elapsed, a is 4.71 - 1.5708, about 3.14, which
                // gives index 255 with 512 steps to a turn. The cosine there is near -1, so the
                // bridge first dips under him. Cosine is even, so dropping the sign of the index
                // does not alter the wave.
                const float a = ((z0 - r[2]) * 0.5f + 4.71f + (now - b.phaseTime)) - 1.5707964f;
                const int i512 = std::abs(static_cast<int>(a * 512.0f / 6.2831855f)) % kQmCosTableSize;
                float wave = b.amplitude * aqmCosTable[i512];
                // Moves the phase start towards the last step in small amounts, clamped so that it
                // cannot pass it; a jump would shift the whole wave at once.
                if (b.phaseTime != b.lastMoveTime) {
                    if (b.phaseTime < b.lastMoveTime) b.phaseTime = std::fmin(b.phaseTime + 0.0002f, b.lastMoveTime);
                    else b.phaseTime = std::fmax(b.phaseTime - 0.0002f, b.lastMoveTime);
                }
                // The ends of the bridge stay still.
                const float t = span > 0.0f ? std::fabs((r[2] - b.minZ) / span - 0.5f) : 0.0f;
                // The weight is 1 in the middle and 0 at the ends. A quarter of the way along it
                // is 0.5; within 15 percent of either end it falls below 0.3 and the vertex keeps
                // its rest height.
                const float w = 1.0f - 2.0f * t;
                wave = w >= 0.3f ? wave * w : 0.0f;
                y = r[1] + wave;
            } else {
                sysStatus::Error("Unsupported bridge type0");
            }
            // The height is changed in local space and turned back to world space, but only y is
            // written; x and z in the strip stay as they are.
            const Point4d world = Point4d(r[0], y, r[2], 1.0f) * data->world;
            v[k * 3 + 1] = world.y;
        }
    }
    // A sagging bridge is back at rest after a single leaving call, because that call writes the
    // rest heights. A swinging one has to wait until its amplitude is clamped to exactly zero.
    if (b.type == kBridgeSagging) return leaving;
    if (b.type == kBridgeSwinging) return b.amplitude == 0.0f;
    sysStatus::Error("Unsupported bridge type1");
    return true;
}

void bridge_actorStep(Obj3D* actor, u32& onBridge) {
    if (!actor) return;
    const u8 surface = actor->collider.groundStripTag;
    if (surface == kBridgeSagging || surface == kBridgeSwinging) {
        if (!onBridge) onBridge = initBridge(actor) != nullptr;
        // Without a bridge found it is walked as static ground.
        if (onBridge) updateBridge(&actor->collider, false);
    } else if (onBridge) {
        // The flag stays set while the swing dies away. If he steps back on before that, the
        // bridge goes on from its present swing without a new search.
        if (updateBridge(&actor->collider, true)) onBridge = 0;
    }
}

// Bridges in the level geometry that move under the player: a sagging one
// dips where he stands, a swinging one rolls in a wave that builds while he
// walks and dies away after. The strips' vertices are moved in place, so
// drawing and ground collision both follow.
#pragma once
#include "plt/types.h"
#include "vecmath.h"

struct envYPolysetStripInfo1;
struct envYPolysetStrip;
class Collider;
class Obj3D;

// The record a callout strip carries after its packet: how many strips of
// the bridge follow it, and the bridge's world matrix.
struct alignas(16) envYWorldObjectData {
    u32 stripCount;
    u32 pad[3];
    Matrix world;
};
static_assert(sizeof(envYWorldObjectData) == 80);

// Ground surface types of bridge strips and the callout's.
enum : u8 { kBridgeSagging = 11, kBridgeSwinging = 12, kBridgeCallout = 'D' };

struct Bridge {
    enum { kMaxVertices = 256, kMaxCalloutSearch = 63 };

    envYPolysetStripInfo1* callout;
    u32 vertexCount;
    float rest[kMaxVertices][3];  // in the bridge's local space
    u32 type;
    Matrix inverse;
    float amplitude;
    u32 still;
    float lastZ;
    float minZ, maxZ;
    float phaseTime;
    float lastMoveTime;
};

// A copy of the callout strip's world-object record; false without one.
bool bridge_worldData(envYPolysetStripInfo1* callout, envYWorldObjectData& out);

// Finds the bridge under the actor and fills the record; the callout, or
// null without a bridge (or without the level environment).
envYPolysetStripInfo1* initBridge(Obj3D* actor);
void initBridgeInfo(Bridge& bridge, const envYWorldObjectData& data, envYPolysetStripInfo1* callout,
                    Collider* collider, unsigned char type);
// Moves the bridge's vertices for this frame; true once it has come to rest
// and may be left.
bool updateBridge(Collider* collider, bool leaving);

// The one active bridge.
Bridge& bridge_get();
// The player's bridge step of his update: starts a bridge he stands on,
// moves it, and lets it settle after he leaves; onBridge is his flag.
void bridge_actorStep(Obj3D* actor, u32& onBridge);

// Work deferred to the next frame start, when no character chain can still
// read what it touches: destroyed characters' hiers and buffers, and mesh
// changes.
#pragma once
#include "plt/types.h"

class EngObj3D;
class Hier;

enum : u32 { kChrDeferredItems = 64 };

class HierRecycler {
public:
    Hier* hiers[kChrDeferredItems];
    u32 hierCounts[kChrDeferredItems];
    u8* generalBuffers[kChrDeferredItems];
    u8* meshBuffers[kChrDeferredItems];
    u32 count;

    HierRecycler() : count(0) {}
    void Add(Hier* hiers, unsigned int count, unsigned char* generalBuffer, unsigned char* meshBuffer);
    void Recycle();
    // Forgets the items without touching them: their memory went with the
    // character memory of an engine reset.
    void Drop() { count = 0; }
};

class MeshChangeBuffer {
public:
    EngObj3D* objects[kChrDeferredItems];
    const char* names[kChrDeferredItems];
    u32 lowDetail[kChrDeferredItems];
    u32 count;

    MeshChangeBuffer() : count(0) {}
    void Add(EngObj3D* object, char const* name, bool lowDetail);
    void ChangeMeshes();
    // Removes the pending change of `object`; false when it has none.
    bool Remove(EngObj3D* object);
    void Drop() { count = 0; }
};

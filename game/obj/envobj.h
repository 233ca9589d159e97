// The level-placed objects without a model: trigger volumes, particle
// systems, sound emitters and fog volumes.
#pragma once
#include "obj/obj.h"

class TriggerV : public _Obj {
public:
    u32 first;
    float radius;
    float height;
};

class EnvParticleSystem;

// The operations of an environment particle system that its kinds replace.
struct EnvParticleSystemTable {
    bool (*init)(EnvParticleSystem* self, const char* name);
    bool (*update)(EnvParticleSystem* self);
    bool (*release)(EnvParticleSystem* self, ObjHandle* h);
    void (*destroy)(EnvParticleSystem* self);
};

// The one game object class with a virtual table. The table is a field of
// its own, so that the pool link stays first as in every object.
class EnvParticleSystem : public _Obj {
public:
    const EnvParticleSystemTable* vtable;
    s32 envId2;            // -1 until placed
    void* particleSystem;  // null: none

    static u32 totalParticles;
    static const EnvParticleSystemTable kTable;

    bool init(const char* name) { return vtable->init(this, name); }
    bool update() { return vtable->update(this); }
    bool release(ObjHandle* h) { return vtable->release(this, h); }
    void destroy() { vtable->destroy(this); }
};

class EnvSound : public _Obj {
public:
    s32 soundHandle;  // -3: none
    u32 active;

    bool init(const char* name);
    bool update();
};

class FogObj : public _Obj {
public:
    u32 visible;
    u32 fogCreated;
    u32 searchFrames;
    s32 searchId;  // -1: no visibility search

    bool update();
};

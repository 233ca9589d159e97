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

// The one game object class with a virtual table.
class EnvParticleSystem : public _Obj {
public:
    s32 envId2;           // -1 until placed
    void* particleSystem; // null: none

    static u32 totalParticles;

    virtual ~EnvParticleSystem() {}
    virtual bool init(const char* name);
    virtual bool update();
    virtual bool release(ObjHandle* h);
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

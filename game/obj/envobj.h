// The level-placed objects without a model: trigger volumes, particle
// systems, sound emitters and fog volumes.
#pragma once
#include "collis/collision.h"
#include "obj/lobrecord.h"
#include "obj/obj.h"

class ParticleSystem;

// The class-specific words of a placed record (32-bit words from its start).
enum : u32 {
    kLobWordAngles = 8,    // three floats: x, y, z rotation
    kLobWordShimmer = 47,  // particles: heat shimmer when 1; fog: colour choice
    kLobWordSound = 48,    // particles: flicker when 1; sound: the id; fog: colour choice
    kLobWordNear = 49,     // particles: flicker size a; sound: inner distance
    kLobWordFar = 50,      // particles: flicker size b; sound: outer distance
    kLobWordAlpha = 51,    // particles: flicker alpha in the low byte
};
// Word `i` of a placed record.
inline u32 lob_wordAt(const envLevelObjectBase* rec, u32 i) { return lob_read<u32>(rec, 4 * i); }
inline float lob_floatAt(const envLevelObjectBase* rec, u32 i) { return lob_read<float>(rec, 4 * i); }

// The special kinds of a placed particle record.
enum : u32 {
    kEnvPartLeaves = 24,
    kEnvPartEffectsOnly = 1991,
    kEnvPartSnowBlowerAimed = 1992,
    kEnvPartSnowBlower = 1993,
    kEnvPartLensFlare = 1996,
    kEnvSoundKind = 2000,
    kFogObjKind = 3000,
};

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
    enum { kParticleBudget = 600 };

    const EnvParticleSystemTable* vtable;
    s32 envId2;              // -1 until placed
    ParticleSystem* system;  // null: none
    u32 systemSerial;        // the system's serial when it was made
    u32 budget;              // the particles it counts against the shared budget

    // The particles of all running environment systems.
    static u32 totalParticles;
    static const EnvParticleSystemTable kTable;

    // The system while it runs: null once a system whose definition runs once
    // has ended by itself (its item may be another effect's by then).
    ParticleSystem* liveSystem() const;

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
    // True when the camera is at least the outer distance away (or there is
    // no record): only then may range streaming remove the emitter.
    bool okayToKill();
    bool destroy();
};

class FogObj : public _Obj {
public:
    enum { kSearchEvery = 31 };

    float fogSize;
    u32 fogCreated;
    s32 searchId;  // -1: no visibility search
    vmSearchResult visible;
    u32 searchFrames;

    bool update();
    bool updateVuduveVisibility();
    bool destroy();
};

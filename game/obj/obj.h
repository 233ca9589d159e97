// The head record of every game object (_Obj), its hit points (ObjLife),
// the class ids and the handle by which objects refer to each other.
#pragma once
#include <cstddef>
#include "obj/path.h"
#include "plt/types.h"
#include "tSystem/memList.h"
#include "vecmath.h"

struct envLevelObjectBase;
struct ObjLoadRec;
struct ObjCollision;
class Obj3D;

// Object class ids. 5 and above are 3-D objects, 8 and above carry
// collision volumes, 9 and above are actors, 13 to 15 fighting characters.
enum eObj : s32 {
    kObjNone = 0,
    kObjTriggerV = 1,
    kObjEnvParticleSystem = 2,
    kObjEnvSound = 3,
    kObjFogObj = 4,
    kObj3D = 5,
    kObjMscobj = 6,
    kObjShape = 7,
    kObjShape2 = 8,
    kObjActor = 9,
    kObjAmbient = 10,
    kObjExtras = 11,
    kObjSpirit = 12,
    kObjNpc = 13,
    kObjBoss = 14,
    kObjPlayer = 15,
    kObjClassCount = 16,
};

// The kind of an object within its class: a placed record's first word, or
// the creator's id.
using eObjId = u32;
enum : u32 {
    kObjIdArrow = 2,
    kObjIdArrowShot = 7,
    kObjIdRaven = 30,
    kObjIdNoEnvId = 99999,  // envId of an object made without a record
};

// The object's own status bits the base records interpret.
enum : u32 {
    kStatusLoaded = 0x3,
    kStatusLookAtOff = 0x4,
    kStatusNotDrawn = 0x10,
    kStatusScriptBlock = 0x400,
    kStatusResetClears = 0x4 | 0x8 | 0x10 | 0x20 | 0x80 | 0x400 | 0x800 | 0x2000 | 0x4000 | 0x8000 | 0x10000 |
                         0x20000 | 0x40000 | 0x80000 | 0x200000 | 0x400000 | 0x2000000 | 0x4000000 | 0x10000000 |
                         0x20000000,
    kFlags2FromRequest = 0x400,
    kFlags2Highlight = 0x8000,  // survives a reset
};

// The fields of a placed level-object record the base record reads.
enum : u32 { kLobFlagByte = 44, kLobDeathState = 48, kLobFlagWord = 52 };
enum : u8 { kLobFlagSpent = 0x1, kLobFlagDead = 0x2, kLobFlagSky = 0x4 };

// A pooled reference to an object; the only way objects refer to one
// another.
struct ObjHandle {
    memNode node;
    class _Obj* obj;

    // Resets the object by class and restarts its Path.
    bool reset();
    // Clears the object's references to the dying object.
    bool removeReference(ObjHandle* dying);
    // The fighting characters' active animation-command header (null drops
    // it).
    bool setHeader(void* header);
};
static_assert(sizeof(ObjHandle) == 20);

class _Obj {
public:
    memNode node;
    eObj objClass;
    eObjId objId;
    u32 createFlags;
    u32 status;
    u32 flags2;
    u32 flags3;
    ObjLoadRec* loadRec;
    u16 collisionIdx[8];
    u16 collisionCount;
    Path path;
    float removeDelay;
    s32 envId;
    envLevelObjectBase* lobBase;
    Point4d position;
    u32 lobKind;
    ObjHandle* handle;
    u32 userData[4];
    float age;

    enum : u32 { kLobKindNone = 0xFFFFFFFFu };  // no record read it

    bool init(const char* name);
    bool reset();
    bool kill(float delay);
    bool incDeathCnt();
    u32 getDeathCnt() const;
    bool setLobBaseFlagBit(u8 bits);
    bool clearLobBaseFlagBit(u8 bits);
    bool checkLobBaseFlagBit(u8 bits) const;
    bool setLobBaseFlagBit2(u16 bits);
    bool clearLobBaseFlagBit2(u16 bits);
    bool checkLobBaseFlagBit2(u16 bits) const;
    bool addCollision(u32 index);
    bool resetCollision();
    ObjCollision* getObjCollision(u32 i) const;
    _Obj* getCollisionObj(u32 i) const;
    bool setPosition(float x, float y, float z);
    Point4d* getPosition();
    bool update();
    bool loadDone();
    bool removeReference(ObjHandle* dying);
    // The object's name, from its load record ("" without one).
    const char* getName() const;

    bool isActor() const { return objClass >= kObjActor; }
    bool is3D() const { return objClass >= kObj3D; }
};
static_assert(offsetof(_Obj, objClass) == 16 && offsetof(_Obj, status) == 28 && offsetof(_Obj, loadRec) == 40 &&
              offsetof(_Obj, collisionIdx) == 44 && offsetof(_Obj, collisionCount) == 60 && offsetof(_Obj, path) == 64);

// Hit points, and the life ring drawn under a character.
struct ObjLife {
    float hitPoints;
    float maxHitPoints;
    float baseHitPoints;
    u32 displayFrames;
    float deadTime;
    u32 refilling;

    // One ring piece of the life ring: its texture and colour.
    struct RingPiece {
        u32 texture;
        u8 r, g, b, a;
    };
    enum { kMaxRingPieces = 5 };

    bool init(float hp);
    bool reset();
    bool update();
    bool addMaxHitPoint(float d);
    bool addHitPoint(float d);
    bool setHitPoint(float v);
    // The pieces the ring draws, in drawing order; returns their count.
    int ringPieces(RingPiece* out) const;
    bool draw(Obj3D* owner, Point4d* ground, xyzAngle* orient);
};
static_assert(sizeof(ObjLife) == 24);

// The game objects' manager: object pools, the per-frame update order, the
// object draw steps and the level-placed objects.
#pragma once
#include "plt/types.h"
#include "vecmath.h"

enum eObj : s32 { kObjSpirit = 12, kObjTrainer = 11, kObjPlayer = 15 };

// The least a created object holds until the object system builds its
// classes: class, name, kind, creation position and facing, object flags.
struct GameObj {
    s32 cls;
    char name[16];
    u32 kind;
    void (*thread)();
    Point4d position;
    float facing;
    u32 flags;
    struct ObjHandle* spirits[4];  // the player's ravens
    s32 spiritCount;
};

struct ObjHandle {
    GameObj* obj;  // null once the object is gone
};

class ObjManager {
public:
    enum { kMaxObjects = 8, kMaxCharacterSets = 32 };

    u32 liveObjects;  // objects alive in the level
    GameObj objects[kMaxObjects];
    ObjHandle handles[kMaxObjects];
    char characterSets[kMaxCharacterSets][16];  // animation-command sets loaded this level
    s32 characterSetCount;

    void init();
    void reset();
    void destroy();
    void update();
    int drawAllObj();
    void startDrawingEngObj3D();
    void drawEngObj3D(u8 pass);
    void finishDrawingEngObj3D();
    void drawEngModels(u8 pass);
    void finishDrawingEngModels();
    void preloadAllLevelObjects();
    // Takes an object of the class and gives it a handle; null when the
    // pool is full.
    ObjHandle* createObj(s32 cls, const char* name, void (*thread)(), u32 kind);
    // Loads an animation-command set ("game\\NAME.cha") once per level.
    bool preloadCharacterData(const char* setName);
};

extern ObjManager* gObjManager;
extern ObjHandle* gPlayer1Handle;

// The player's and the raven's state threads (their behaviour comes with
// the player subsystem).
void vuduveThread_Main();
void spiritRavenThread_Main();

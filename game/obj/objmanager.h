// The game objects' manager: the object pools and handles, creation and
// removal, the per-frame update order, the object draw steps and the
// level-placed objects.
#pragma once
#include "collis/colvolume.h"
#include "collis/msc.h"
#include "obj/obj.h"
#include "obj/path.h"
#include "plt/types.h"
#include "tSystem/memList.h"
#include "vecmath.h"

struct envLevelObjectBase;
struct CharacterData;
struct Icon;
class EngModel;
class modModel;

// One per distinct object name in play, shared by the objects of that name.
struct ObjLoadRec {
    memNode node;
    char name[9];
    DataBlock blocks[8];
    u8 userCount;   // objects sharing the record beyond the first
    u8 blockCount;
};
static_assert(offsetof(ObjLoadRec, name) == 16 && offsetof(ObjLoadRec, blocks) == 28 &&
              offsetof(ObjLoadRec, userCount) == 92 && offsetof(ObjLoadRec, blockCount) == 93 &&
              sizeof(ObjLoadRec) == 96);

// The pools of the creatable classes, in the manager's order.
enum eObjPool : s32 {
    kPoolPlayer,
    kPoolSpirit,
    kPoolNpc,
    kPoolBoss,
    kPoolMscobj,
    kPoolAmbient,
    kPoolExtras,
    kPoolTriggerV,
    kPoolEnvParticleSystem,
    kPoolEnvSound,
    kPoolFogObj,
    kObjPoolCount,
    kPoolNone = -1,
};

struct CreateRequest;

class ObjManager {
public:
    enum {
        kIcons = 68,
        kHandles = 256,
        kLoadRecs = 256,
        kCharacterData = 32,
        kFlareRecords = 4,
        kCollisionVolumes = 256,
        kCollisions = 256,
        kVisibilityGroups = 256,
        kExtraModels = 64,
        kExtraModelInstances = 16,
    };
    enum { kVisibleToPlayer, kVisibleToRaven, kVisibleToCamera };

    memListBuffer pools[kObjPoolCount];
    memListBuffer iconPool;
    memListBuffer handlePool;  // its used list is the live-object list
    memListBuffer loadRecPool;
    memListBuffer characterDataPool;
    memListBuffer flarePool;  // the arrows' trail records
    memListBuffer volumePool;
    ObjCollision collisions[kCollisions];
    u32 collisionCount;
    u32 slowFrames;  // consecutive frames of two vblanks or more
    float shadowDistance;
    u8 rangeCreateFirstPass;
    u8 visibleGroups[3][kVisibilityGroups];
    // The record kind of the placed model being made (createEnvModel), so that
    // its init reads its record; none otherwise.
    u32 creatingLobKind = 0xFFFFFFFFu;
    u8 poolsMade;
    // Models other code queues for this frame's drawing only.
    struct ExtraModel {
        EngModel* model;
        Matrix m0, m1;
    };
    struct ExtraModelInstance {
        modModel* model;
        Matrix m0, m1, m2;
    };
    ExtraModel extraModels[kExtraModels];
    ExtraModelInstance extraInstances[kExtraModelInstances];
    u32 extraModelCount;
    u32 extraInstanceCount;

    static u8 disableAllIdleTranslation;

    bool init();
    bool reset();
    bool destroy();
    bool update();
    bool updateAllObj();
    s32 updateObj(ObjHandle* h);
    bool updateEnvironmentMotion();
    // The contacts between objects: net velocities first, then the contact
    // stage that records the touching pairs.
    bool updateObjCollisions();
    bool updateObjNetVelocities();
    // The pair filters; false when the pair is excluded.
    bool checkCollisionNetVelocity(ObjHandle* a, ObjHandle* b);
    bool checkCollision(ObjHandle* a, ObjHandle* b);
    // Record i of this frame, null beyond the count.
    ObjCollision* getObjCollision(u32 i);
    int drawAllObj();
    int drawObj(ObjHandle* h);
    void startDrawingEngObj3D();
    void drawEngObj3D(u8 pass);
    bool drawIfObj3D(ObjHandle* h, u8 pass);
    void finishDrawingEngObj3D();
    void drawEngModels(u8 pass);
    bool drawIfModel(ObjHandle* h, u8 pass);
    void finishDrawingEngModels();
    // Queue a model with copies of its matrices for this frame; null is
    // ignored, past the capacity is fatal.
    void AddExtraModelToDrawList(EngModel* model, const Matrix* m0, const Matrix* m1);
    void AddExtraModelInstanceToDrawList(modModel* model, const Matrix* m0, const Matrix* m1, const Matrix* m2);
    // false when the level has no level-object manager.
    bool preloadAllLevelObjects();
    // The streaming of placed objects: true when the pass ran.
    bool checkRangeCreate();
    bool checkRangeRemove();
    // The object of a placement record; null when none is made.
    ObjHandle* createEnvCharacter(unsigned int fileKind, envLevelObjectBase* record);
    ObjHandle* createEnvModel(unsigned int fileKind, envLevelObjectBase* record);
    ObjHandle* createEnvParticleSystem(unsigned int fileKind, envLevelObjectBase* record);

    // Takes an object of the class from its pool and gives it a handle;
    // null when the class has no pool or the pool is full.
    ObjHandle* createObj(eObj cls, const char* name, void (*mainThread)(), eObjId kind, const char* file = nullptr,
                         envLevelObjectBase* record = nullptr, u32 flags = 0, CreateRequest* request = nullptr);
    // createObj for use inside a running thread function: keeps the caller's
    // current thread and path.
    ObjHandle* createThreadObj(eObj cls, const char* name, void (*mainThread)(), eObjId kind, const char* file,
                               envLevelObjectBase* record, u32 flags);
    bool removeObj(ObjHandle* h);
    bool removeAllReference(ObjHandle* dying);
    bool destroyObj(ObjHandle* h);
    bool checkRemoveObjs();
    ObjHandle* getObjWithEnvId(u32 envId);
    ObjHandle* getLastObj();
    ObjHandle* getFirstObj() { return reinterpret_cast<ObjHandle*>(handlePool.usedList.head); }
    CharacterData* findCharacterData(const char* name);
    bool preloadCharacterData(const char* name);
    void* allocateModel();
    void* allocateCharacter();
    // Returns an engine object to its slot (its destructor runs there).
    void releaseEngineObject(void* object);
    Icon* addIcon(const char* modelName);
    bool removeIcon(Icon* icon);
    // Every icon's model and entry back to their pools (level end).
    void removeAllIcons();
    bool resetNpcs();
    ObjLoadRec* findRec(const char* name);
    ObjLoadRec* addRec(const char* name, void* data, u32 size);
    bool deleteRec(ObjLoadRec* rec);

    // Objects alive in the level.
    u32 liveObjects() const { return handlePool.usedList.count; }
    // Items in use in every pool the manager owns (0 when all are empty).
    u32 itemsInUse() const;
    static eObjPool poolOf(eObj cls);
};

extern ObjManager* gObjManager;
extern ObjHandle* gPlayer1Handle;

// The player's and the raven's state threads (their behaviour comes with
// the player subsystem).
void vuduveThread_Main();
void spiritRavenThread_Main();

// The collider figures of an object on the console (the player's, while
// "debug obj collision" is on).
bool obj_debugObjCollision(ObjHandle* h);

// The next handle of the live-object list, or null.
inline ObjHandle* obj_next(ObjHandle* h) { return reinterpret_cast<ObjHandle*>(h->node.next); }

// The game's environment collision and visibility managers and the
// weighted choice record.
#pragma once
#include "plt/types.h"

#include "env/envYCollide.h"
#include "collis/render.h"
#include "vecmath.h"

class EngModel;
struct modCollideInput;
struct modCollideResult;
struct modCollideCylinderInput;
struct modCollideCylinderResult;
class envYCollide;

// The model test's answer for a segment: the model hit and its triangle.
struct envcollModelResult {
    EngModel* model;
    const f32* corners;
};

struct envcollCylinderModelResult {
    EngModel* model;
};

// The game's answer to a segment query.
struct alignas(16) gameCollideResult {
    Point4d point;
    u32 hit;
    f32 fraction;
    u8 tag;
    u8 modelSurface;
    u8 tag2;
    u8 spare;
    f32 normal[3];
    EngModel* model;  // nearest model hit, also when the environment is nearer
    envYPolysetStrip* strip;
    const f32* corners;  // three corner points of three floats, or null
};

struct gameCollideCylinderResult {
    u32 hit;
    EngModel* model;
};

// The one entry point for segment and upright-cylinder queries against the
// level and the moving models registered with it.
class EnvironmentCollisionManager {
public:
    enum { kModels = 64 };
    envCollideBase* collider;
    envYCollide* surroundingsCollider;  // only for an environment of kind 1
    EngModel* models[kModels];
    s32 modelCount;

    EnvironmentCollisionManager() { init(); }
    ~EnvironmentCollisionManager() { destroy(); }
    void init();
    void destroy() {}
    void AttachToEnvironment();
    // The first free slot; false for null or a full table.
    bool AddModel(EngModel* model);
    void RemoveModel(EngModel* model);
    bool Test(const CollideInput& input, gameCollideResult& result);
    bool Test(const CollideInput& input, gameCollideResult& result, const envSurroundings* surroundings);
    // Tests up to 32 pieces of at least 6 units; true at the first blocked one.
    bool TestLongSegment(const CollideInput& input);
    u32 TestModels(const CollideInput& input, CollideResult& envResult, envcollModelResult& modelResult);
    // One model's hit, kept only when strictly nearer than the running one.
    bool TestModel(EngModel& model, const modCollideInput& query, modCollideResult& running);
    bool TestCylinder(const CollideCylinderInput& input, gameCollideCylinderResult& result);
    u32 TestCylinderModels(const CollideCylinderInput& input, CollideCylinderResult& envResult,
                           envcollCylinderModelResult& modelResult);
    bool TestCylinderModel(EngModel& model, const modCollideCylinderInput& query, modCollideCylinderResult& result);

private:
    bool FillFromLocal(const CollideInput& input, gameCollideResult& result, CollideResult& local, int envHit,
                       bool plain);
};

EnvironmentCollisionManager* evcollis_getBase();

struct vmSearchInput {
    Point4d from;
    Point4d to;
};

struct vmSearchResult {
    u32 visible;
    void Clear() { visible = 0; }
};

// Sight lines tested a stretch per update, so a long line costs little per frame.
class VisibilityManager {
public:
    enum { kSearches = 40 };
    struct Search {
        Point4d from;
        Point4d to;
        u32 active;
        f32 progress;
        f32 step;
        f32 delta[4];
    };
    Search searches[kSearches];
    s32 activeCount;

    VisibilityManager();
    ~VisibilityManager() { destroy(); }
    // Records keep their active flags across a level start.
    void init() { activeCount = 0; }
    void destroy();
    int StartSearch(const vmSearchInput& input);
    // True once the result holds the answer.
    bool Update(int handle, vmSearchResult& result);
    void KillSearch(int handle);
};

// One candidate of a weighted choice.
struct Expert {
    enum : s32 { kNone = 999 };
    s32 id;
    s32 weight;  // inside a table: the running total up to this entry

    Expert() { reset(); }
    void reset() {
        id = kNone;
        weight = 0;
    }
};
static_assert(sizeof(Expert) == 8);

// Candidates added with positive weights and drawn in proportion to them.
// Plain member of its user: call init before use.
class ExpertTable {
public:
    enum { kEntries = 256 };
    Expert entries[kEntries];
    s32 count;
    s32 total;

    bool init() { return reset(); }
    bool reset();
    // Refuses a full table or a weight of 0.
    bool addExpert(const Expert* e);
    // Draws on the game's generator even when empty (then null).
    Expert* choose();
};

void mscai_resetSpecialSounds();

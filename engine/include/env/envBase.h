// The level environment's interface: the abstract environment and collider,
// their process-wide statics, the debug ground grid, and the module's
// creation and destruction at engine start-up and reset.
#pragma once
#include <cstddef>
#include <new>
#include "plt/types.h"

class tRenderEnv;
class memGrabAndHoldBuffer;
class envObjectManager;
struct CollideInput;
struct CollideResult;
struct CollideCylinderInput;
struct CollideCylinderResult;
struct Vector4d;

enum eEnvType : s32 {
    ENV_TYPE_JM4 = 0,
    ENV_TYPE_Y = 1,
    ENV_TYPE_GRID = 2,
};

// Counters of the last drawn frame.
struct envStatistics {
    s32 totalVertices;
    s32 totalTriangles;
    s32 transformedVertices;
    s32 transformedTriangles;
};
static_assert(sizeof(envStatistics) == 16);

class envBase {
public:
    envStatistics statistics;
    s32 type;

    explicit envBase(s32 kind);
    virtual ~envBase();
    virtual int Load(void* settings) = 0;
    virtual void Update() = 0;
    virtual void Draw(tRenderEnv* renderEnv) = 0;
    virtual void DrawTransparent() {}
    virtual int Message(int id, int param);

    envStatistics* GetStatistics() { return &statistics; }
    s32 GetType() const { return type; }

    static envBase* pTheEnvironmentBase;
    static class envCollideBase* pTheCollideBase;
    static envObjectManager* pTheObjectManager;
    static memGrabAndHoldBuffer* pCurrentGrabBuffer;

    static envBase* GetEnvironmentBase() { return pTheEnvironmentBase; }
    static envCollideBase* GetCollideBase() { return pTheCollideBase; }
    static envObjectManager* GetObjectManager() { return pTheObjectManager; }
    static void SetGrabBuffer(memGrabAndHoldBuffer* buffer) { pCurrentGrabBuffer = buffer; }
    static memGrabAndHoldBuffer* GetGrabBuffer() { return pCurrentGrabBuffer; }
};

class envCollideBase {
public:
    u8 filterTags[4];

    envCollideBase() : filterTags{255, 255, 255, 255} {}
    virtual int Test(const CollideInput& input, CollideResult& result) = 0;
    virtual int TestCylinder(const CollideCylinderInput& input, CollideCylinderResult& result,
                             const Vector4d* extra) = 0;
};

// The settings record of the ground grid, the same four fields as the grid.
struct envGridSettings {
    float cellWidth;
    float cellDepth;
    s32 cellsAcross;
    s32 cellsDeep;
};
static_assert(sizeof(envGridSettings) == 16);

// The debug ground grid of the grid test level: checkered cells on y = 0.
class envGrid : public envBase {
public:
    float cellWidth;
    float cellDepth;
    s32 cellsAcross;
    s32 cellsDeep;

    envGrid();
    int Load(void* settings) override;
    void Update() override {}
    void Draw(tRenderEnv* renderEnv) override;
};

// Called at engine start-up and after each reset; does nothing.
void envCreate();
// Ends the current environment and object manager without freeing their storage.
void envDestroy();

// Constructs an environment kind in storage from the current grab buffer
// (16-byte aligned), as the scene manager does.
// Stops the game when the arena is not set or cannot hold it.
void* envAllocate(unsigned size);
template <typename T>
T* envNew() {
    return new (envAllocate(sizeof(T))) T();
}

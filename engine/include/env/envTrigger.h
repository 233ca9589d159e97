// Trigger volumes of a level (the TRG0 chunk of the world geometry): planes
// and boxes found near a moved point through a grid of their own, each hit
// handed to a caller's callback. The manager does not interpret a volume's
// kind or data; the callbacks do.
#pragma once
#include <cstddef>
#include "env/envYModel.h"
#include "plt/types.h"
#include "vecmath.h"

enum : u8 {
    kTriggerPlane = 1,
    kTriggerAABox = 2,
};

// One trigger record (104 bytes, kept in the loaded file). The geometry
// bytes hold a plane (normal, D, bounding box) or a box (minimum, maximum).
struct envTrigger {
    u8 shape;
    u8 unused[3];
    u32 kind;
    u8 data[32];
    u8 geometry[44];  // offset 40
    u8 data2[20];     // offset 84
};
static_assert(sizeof(envTrigger) == 104 && offsetof(envTrigger, geometry) == 40 && offsetof(envTrigger, data2) == 84);

struct envTriggerHitInfo {
    envTrigger* trigger;
    u32 entering;
};

typedef bool (*envTriggerCallback)(envTriggerHitInfo* info, unsigned int user);

struct envTriggerCell {
    u16 first;
    u16 count;
};

class envTriggerManager {
public:
    enum { kMaxCollected = 32 };

    envYGridInfo* grid;
    envTriggerCell* cells;
    s32 numIndices;
    u16* indices;
    s32 numTriggers;
    envTrigger* triggers;

    envTriggerManager();
    ~envTriggerManager() {}

    // `size` is the chunk's size in bytes: every slice and index is checked against it.
    void ParseTriggerChunk(unsigned char* data, unsigned char version, u32 size);
    void TestTriggers(const Vector4d* from, const Vector4d* to, envTriggerCallback callback, unsigned int user,
                      unsigned int mask, bool skipIfStill);
    int CollectTriggers(const Vector4d* from, const Vector4d* to, unsigned short* out, int capacity);
    void TestTrigger(const Vector4d* from, const Vector4d* to, envTriggerCallback callback, unsigned int user,
                     envTrigger* trigger);
    void TestTriggerPlane(const Vector4d* from, const Vector4d* to, envTriggerCallback callback, unsigned int user,
                          envTrigger* trigger);
    void TestTriggerAABox(const Vector4d* from, const Vector4d* to, envTriggerCallback callback, unsigned int user,
                          envTrigger* trigger);
};

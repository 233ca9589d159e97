// Shared angle, distance and volume helpers of the game (msc_ functions),
// and its small containers and screen helpers.
#pragma once
#include <cstddef>
#include "eng/basic.h"
#include "plt/types.h"
#include "tRender/tCamera.h"
#include "vecmath.h"

// a + b, both first wrapped into [0, 2pi), the sum wrapped once.
float msc_sumAngles(float a, float b);
// True when b is nearer (the short way round) to a + pi/2 than to a + 3pi/2.
bool msc_towardLeft(float a, float b);
// The eight-way direction (eDir 0..7) of `angle` relative to `lookDir`.
int msc_getRelDir8(float lookDir, float angle);

// Reads min(maxSize, file size) bytes of the file to the address and
// returns the count; a file that cannot be opened stops the game.
int msc_loadFileToAddr(const char* fileName, unsigned char* address, unsigned maxSize);
// Writes the buffer to the file and returns the write's result; a file that
// cannot be opened stops the game.
int msc_saveToFile(const unsigned char* buffer, unsigned size, const char* fileName);

// Reads the whole file into level memory (16-byte aligned) and returns it,
// its size in *sizeOut; a file that cannot be opened stops the game.
void* msc_loadFile(const char* fileName, unsigned* sizeOut);
// True when the point projects within the half sizes (pixels) of the centre
// of the drawing area, through the current camera.
bool msc_checkCenterOfScreen(const Point4d* point, unsigned halfWidth, unsigned halfHeight);

// A fixed ring of at most 32 words used as a queue; indices wrap at 32
// whatever the capacity. Zero is the empty answer, so no zero items.
class RingBuffer {
public:
    u32 capacity;
    s32 head;  // oldest item; 0 when empty
    s32 tail;  // newest item; -1 when empty
    u32 count;
    u32 slots[32];

    enum { kSlots = 32 };

    bool init(unsigned capacity);
    bool clear();
    bool insertEnd(u32 value);
    u32 removeHead();
    u32 removeTail();
    bool remove(u32 value);
};
static_assert(sizeof(RingBuffer) == 144 && offsetof(RingBuffer, slots) == 16);

// A data pointer and size; the memory belongs to an arena.
struct DataBlock {
    void* data;
    u32 size;

    bool init(void* d, u32 s) {
        data = d;
        size = s;
        return true;
    }
    bool free() { return true; }
};
static_assert(sizeof(DataBlock) == 8);

// The two letterbox bars over the frame, drawn in a fading colour.
class ScreenBorder {
public:
    IColorVector current;
    IColorVector target;
    IColorVector start;
    float elapsed;
    float duration;  // 0: no fade running
    s32 topHeight;
    s32 bottomHeight;

    ScreenBorder();
    ~ScreenBorder() {}
    void SetHeights(int top, int bottom) {
        topHeight = top;
        bottomHeight = bottom;
    }
    void StartFade(const IColorVector& from, const IColorVector& to, float seconds);
    void Update();
    void Draw();
};
static_assert(sizeof(ScreenBorder) == 28);

// The game's engine camera; its look-at point can follow a point.
class EngCamera : public tCamera {
public:
    const Point4d* attachedLookAt;
    Vector3d offset;

    EngCamera();
    void SetFrom(const Point4d* p);
    void SetTo(const Point4d* p);
    void Update();
};

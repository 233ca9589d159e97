// Shared angle, distance and volume helpers of the game (msc_ functions),
// and its small containers and screen helpers.
#pragma once
#include <cstddef>
#include "eng/basic.h"
#include "plt/types.h"
#include "tRender/tCamera.h"
#include "vecmath.h"

struct ObjHandle;

// Relative direction in eighths of a turn from the front through the right;
// kDirNone is what callers pass for "no side".
enum eDir : int {
    kDirFront = 0,
    kDirFrontRight = 1,
    kDirRight = 2,
    kDirBackRight = 3,
    kDirBack = 4,
    kDirBackLeft = 5,
    kDirLeft = 6,
    kDirFrontLeft = 7,
    kDirNone = 8,
};

// A position in the XZ plane: distance, then heading.
struct PolarPos {
    float distance;
    float angle;
};

struct BoxV {
    Point4d a, b;
    BoxV() = default;
    BoxV(const Point4d& pa, const Point4d& pb) { set(pa, pb); }
    void set(const Point4d& pa, const Point4d& pb) {
        a = pa;
        b = pb;
    }
};

struct CylinderV {
    Point4d a, b;
    float radius;
    CylinderV() = default;
    CylinderV(const Point4d& pa, const Point4d& pb, float r) { set(pa, pb, r); }
    void set(const Point4d& pa, const Point4d& pb, float r) {
        a = pa;
        b = pb;
        radius = r;
    }
};

struct SphereV {
    Point4d centre;
    float radius;
    SphereV() = default;
    SphereV(const Point4d& c, float r) { set(c, r); }
    void set(const Point4d& c, float r) {
        centre = c;
        radius = r;
    }
};

// The horizontal shapes below test x and z only.
struct Circle {
    Point4d centre;
    float radius;
    Circle() = default;
    Circle(const Point4d& c, float r) { set(c, r); }
    void set(const Point4d& c, float r) {
        centre = Point4d(c.x, c.y, c.z, 1.0f);
        radius = r;
    }
};

struct Fan {
    Point4d centre;
    float facing;
    float radius;
    float opening;  // the full angle
    Fan() = default;
    Fan(const Point4d& c, float f, float r, float o) { set(c, f, r, o); }
    void set(const Point4d& c, float f, float r, float o) {
        centre = Point4d(c.x, c.y, c.z, 1.0f);
        facing = f;
        radius = r;
        opening = o;
    }
};

struct Ray {
    Point4d origin;
    float angle;
    float length;
    float halfWidth;
    Ray() = default;
    Ray(const Point4d& o, float a, float l, float hw) { set(o, a, l, hw); }
    void set(const Point4d& o, float a, float l, float hw) {
        origin = Point4d(o.x, o.y, o.z, 1.0f);
        angle = a;
        length = l;
        halfWidth = hw;
    }
};

// Headings: 0 faces +z, pi/2 faces +x. Every angle argument is first brought
// into [0, 2pi] by one truncated division (exactly 2pi stays 2pi).
float msc_normalizeAngle(float a);
float msc_getAngle(const Point4d* from, const Point4d* to);
// The raw heading in (-pi, pi].
float msc_getAngleD(const Point4d* from, const Point4d* to);
// Upward is a small positive angle, downward just below 2pi; 0 straight up or down.
float msc_getPitch(const Point4d* from, const Point4d* to);
float msc_sumAngles(float a, float b);
float msc_rotateLeft(float a, float b);
float msc_rotateRight(float a, float b);
// Unsigned, in [0, pi].
float msc_getAngleDiff(float a, float b);
bool msc_isAngleDiffLessThan(float a, float b, float limit);
// True when a is strictly nearer to ref than b is.
bool msc_isAngleCloser(float a, float b, float ref);
// True when angle is strictly nearer to facing + pi/2 than to facing + 3pi/2.
bool msc_towardLeft(float facing, float angle);
// Negative when b lies on the left of a.
float msc_getSignedAngleDiff(float a, float b);
eDir msc_getRelDir4(float facing, float angle);
eDir msc_getRelDir8(float facing, float angle);
// Front, front sides, sides and back only (never 3 or 5).
eDir mscai_getRelDir6(float facing, float angle);

float mscai_getDir(ObjHandle* from, ObjHandle* to);
float mscai_getXZDistance(const Point4d* p, const Point4d* q);
float mscai_getXZDistance(ObjHandle* a, ObjHandle* b);

float msc_getXZDistanceSqr(const Point4d* p, const Point4d* q);
float msc_getXZDistance(const Point4d* p, const Point4d* q);
float msc_getDistanceSqr(const Point4d* p, const Point4d* q);
float msc_getDistance(const Point4d* p, const Point4d* q);
// Between infinite lines; 100.0 for a degenerate or parallel pair.
float msc_getDistanceBetweenLines(const Point4d* a0, const Point4d* a1, const Point4d* b0, const Point4d* b1);
float msc_getDistanceBetweenPointAndLine(const Point4d* p, const Point4d* l0, const Point4d* l1);
// Distances between the volumes' axes or centres: the caller compares them
// with the radii. 100.0 for volumes far apart.
float msc_getDistanceCylinderToCylinder(const CylinderV& a, const CylinderV& b);
float msc_getDistanceSphereToCylinder(const SphereV& s, const CylinderV& c);
float msc_getDistanceSphereToSphere(const SphereV& a, const SphereV& b);

// Inclusive on every face.
bool msc_checkBoxVolume(const Point4d* centre, const Point4d* p, float halfXZ, float halfY);
// Strict on the radius, inclusive on the height.
bool msc_checkCylinderVolume(const Point4d* centre, const Point4d* p, float radius, float halfHeight);
bool msc_checkRay2CircleCollision(const Ray* ray, const Circle* circle);
bool msc_checkFan2CircleCollision(const Fan* fan, const Circle* circle);
// Both circles in reach and close enough in direction to fit one fan.
bool msc_areCirclesWithinFan(const Circle* a, const Circle* b, const Fan* fan);

// The offset turned to the heading (local +z forward, +x to the left) plus
// the origin; out.w = 1.
bool msc_getPositionRelative(const Point4d* origin, float heading, const Vector3d* offset, Point4d* out);
bool msc_rotatePoint4d(Point4d* p, xyzAngle angles);
// Sets x, y = 0, z; leaves w.
bool msc_polarToPoint4d(const PolarPos* polar, Point4d* out);

// The 10-bit 6.4 form: 0x200 sign, bits 4-8 whole, bits 0-3 sixteenths.
float msc_convert6D4FixedToFloat(unsigned v);
unsigned msc_convertFloatTo6D4Fixed(float f);
// Three values in one word: x in bits 20-29, y in 10-19, z in 0-9, each 6.4.
u32 msc_pack6D4Triple(float x, float y, float z);
void msc_unpack6D4Triple(u32 word, float out[3]);
// value / 10, 100 or 1000 for 1 to 3 decimals; unscaled otherwise.
float msc_convertFixedToFloat(long value, unsigned char decimals);
bool msc_clampFloat(float* value, float min, float max);

// The game's draws, all on the one generator of the Game.
int mscai_getRandomInt(int lo, int hi);
float mscai_getRandomFloat(float lo, float hi);
bool mscai_isDiceRollLessThan(unsigned x, unsigned n);
// Draws only on frames whose counter is a multiple of everyN.
bool mscai_checkFreq(unsigned percent, unsigned everyN);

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

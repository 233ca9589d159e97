/*
 * Measures headings, distances and simple volumes on game positions, and adds fixed-point packing,
 * random draws, file loading, a small queue, letterbox bars and a camera. The angle functions
 * build on one another: headings are folded into one turn, reduced to an unsigned difference, then
 * given a side, and the direction sectors and the fan and ray tests rest on that. Most helpers
 * keep no state, but the random draws share the generator in game, and the bars step their fade by
 * its frame time. The ring must be initialised before use, and a fade moves only while the bars
 * are updated; drawing them shows whatever colour the last update left.
 */
#include "collis/msc.h"

#include <cmath>

#include "eng/engUtil.h"
#include "flow/game.h"
#include "flow/gamefile.h"
#include "obj/obj.h"
#include "plt/dma.h"
#include "plt/gs.h"
#include "plt/kernel.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysGifContext.h"
#include "tSystem/sysStatus.h"
#include "texManager/texGsWords.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kInvTwoPi = 0.15915494f;
constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kPiOver8 = 0.39269909f;
constexpr float kPiOver4 = 0.78539819f;
constexpr float k3PiOver8 = 1.1780972f;
constexpr float k5PiOver8 = 1.9634954f;
constexpr float k3PiOver4 = 2.3561945f;
constexpr float k7PiOver8 = 2.7488935f;
constexpr float k65Degrees = 1.1344640f;
constexpr float kFarApart = 100.0f;

// Exact comparison that ignores w; the line functions use it to turn away a line given by two
// equal points, which has no direction.
bool sameXYZ(const Point4d* a, const Point4d* b) { return a->x == b->x && a->y == b->y && a->z == b->z; }

Vector3d sub(const Point4d* a, const Point4d* b) { return Vector3d(a->x - b->x, a->y - b->y, a->z - b->z); }

Vector3d cross(const Vector3d& u, const Vector3d& v) {
    return Vector3d(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
}

float length(const Vector3d& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The mid-point and radius of the sphere round a cylinder.
SphereV boundingSphere(const CylinderV& c) {
    // The radius is half of the longer of axis and diameter: an axis of 4 with radius 1 gives 2,
    // an axis of 1 with radius 3 gives 3.
    const Point4d mid((c.a.x + c.b.x) * 0.5f, (c.a.y + c.b.y) * 0.5f, (c.a.z + c.b.z) * 0.5f, 1.0f);
    const float axis = msc_getDistance(&c.a, &c.b);
    const float diameter = 2.0f * c.radius;
    return SphereV(mid, (axis > diameter ? axis : diameter) * 0.5f);
}

}  // namespace

float msc_normalizeAngle(float a) {
    if (a > kTwoPi) return a - std::trunc(a * kInvTwoPi) * kTwoPi;
    if (a < 0.0f) return a - (std::trunc(a * kInvTwoPi) - 1.0f) * kTwoPi;
    return a;
}

// x goes first into atan2 because heading 0 lies along +z, not +x. Two points with the same x and
// z give 0 instead of an undefined direction.
float msc_getAngleD(const Point4d* from, const Point4d* to) {
    const float dx = to->x - from->x, dz = to->z - from->z;
    if (dz == 0.0f) return dx == 0.0f ? 0.0f : dx > 0.0f ? kHalfPi : -kHalfPi;
    return std::atan2(dx, dz);
}

float msc_getAngle(const Point4d* from, const Point4d* to) { return msc_normalizeAngle(msc_getAngleD(from, to)); }

// Pitch is the rise against the horizontal distance. One up over one across gives 0.785; one down
// over one across gives -0.785, which folds to 5.498.
float msc_getPitch(const Point4d* from, const Point4d* to) {
    const float h = msc_getXZDistance(from, to);
    if (h == 0.0f) return 0.0f;
    return msc_normalizeAngle(std::atan2(to->y - from->y, h));
}

// Each normalised angle is at most one turn, so a single subtraction brings the sum back into
// range. Only two full turns still give exactly 2pi.
float msc_sumAngles(float a, float b) {
    const float s = msc_normalizeAngle(a) + msc_normalizeAngle(b);
    return s >= kTwoPi ? s - kTwoPi : s;
}

float msc_rotateLeft(float a, float b) { return msc_sumAngles(a, b); }

// Left is the direction of growing angles, so turning right adds the negated angle, which the
// normalising folds back into range.
float msc_rotateRight(float a, float b) { return msc_sumAngles(a, -b); }

// The plain difference may go the long way round, so anything above half a turn is replaced by the
// rest of the circle: 0.1 and 6.2 differ by 6.1, which becomes 0.183.
float msc_getAngleDiff(float a, float b) {
    const float d = std::fabs(msc_normalizeAngle(a) - msc_normalizeAngle(b));
    return d > kPi ? kTwoPi - d : d;
}

// The limit itself counts as within.
bool msc_isAngleDiffLessThan(float a, float b, float limit) { return msc_getAngleDiff(a, b) <= limit; }

bool msc_isAngleCloser(float a, float b, float ref) { return msc_getAngleDiff(a, ref) < msc_getAngleDiff(b, ref); }

// The float quarter turns are not quite symmetric about the facing, so an
// angle exactly ahead or behind would lean left; it is counted as right.
bool msc_towardLeft(float facing, float angle) {
    // The side comes from comparing the angle with both quarter turns. Facing 0 and angle 1.0:
    // 0.571 away from pi/2 and 2.571 from 3pi/2, so it is left.
    const float d = msc_getAngleDiff(facing, angle);
    if (d == 0.0f || d == kPi) return false;
    return msc_isAngleCloser(msc_sumAngles(facing, kHalfPi), msc_sumAngles(facing, 3.0f * kHalfPi), angle);
}

// The size is the shorter way round and only the sign carries the side: from 0 to 1.0 gives -1.0.
// Exactly ahead gives 0 and exactly behind gives +pi, since neither counts as left.
float msc_getSignedAngleDiff(float a, float b) {
    const float d = msc_getAngleDiff(a, b);
    return msc_towardLeft(a, b) ? -d : d;
}

// Quarter-turn sectors centred on the four directions; an angle on a border belongs to the sector
// nearer the front. Facing 0 and angle 1.0: 1.0 is above pi/4 and on the left, so the answer is
// kDirLeft.
eDir msc_getRelDir4(float facing, float angle) {
    const float d = msc_getAngleDiff(facing, angle);
    if (d <= kPiOver4) return kDirFront;
    if (d <= k3PiOver4) return msc_towardLeft(facing, angle) ? kDirLeft : kDirRight;
    return kDirBack;
}

// Eighth-turn sectors, so each border lies pi/8 off a direction. Front and back are settled first
// because they have no side. A difference of 2.0 on the left is above 5pi/8 (1.963) and gives
// kDirBackLeft.
eDir msc_getRelDir8(float facing, float angle) {
    const float d = msc_getAngleDiff(facing, angle);
    if (d <= kPiOver8) return kDirFront;
    if (d > k7PiOver8) return kDirBack;
    const bool left = msc_towardLeft(facing, angle);
    if (d <= k3PiOver8) return left ? kDirFrontLeft : kDirFrontRight;
    if (d <= k5PiOver8) return left ? kDirLeft : kDirRight;
    return left ? kDirBackLeft : kDirBackRight;
}

// Sectors of unequal width: the front sides run from 22.5 to 65 degrees, the sides from there to
// 135, and the rest is back. The tests go from narrow to wide, so their order matters.
eDir mscai_getRelDir6(float facing, float angle) {
    const float d = msc_getAngleDiff(facing, angle);
    if (d <= kPiOver8) return kDirFront;
    if (d > k3PiOver4) return kDirBack;
    const bool left = msc_towardLeft(facing, angle);
    if (d <= k65Degrees) return left ? kDirFrontLeft : kDirFrontRight;
    return left ? kDirLeft : kDirRight;
}

// Both handles must hold an object, as the positions are read through them without a check.
float mscai_getDir(ObjHandle* from, ObjHandle* to) {
    return msc_getAngle(from->obj->getPosition(), to->obj->getPosition());
}

float mscai_getXZDistance(const Point4d* p, const Point4d* q) { return msc_getXZDistance(p, q); }

float mscai_getXZDistance(ObjHandle* a, ObjHandle* b) {
    return msc_getXZDistance(a->obj->getPosition(), b->obj->getPosition());
}

// Stays squared so that range tests can compare with a squared radius and skip the root.
float msc_getXZDistanceSqr(const Point4d* p, const Point4d* q) {
    const float dx = q->x - p->x, dz = q->z - p->z;
    return dx * dx + dz * dz;
}

float msc_getXZDistance(const Point4d* p, const Point4d* q) { return std::sqrt(msc_getXZDistanceSqr(p, q)); }

float msc_getDistanceSqr(const Point4d* p, const Point4d* q) {
    const float dx = q->x - p->x, dy = q->y - p->y, dz = q->z - p->z;
    return dx * dx + dy * dy + dz * dz;
}

float msc_getDistance(const Point4d* p, const Point4d* q) { return std::sqrt(msc_getDistanceSqr(p, q)); }

float msc_getDistanceBetweenLines(const Point4d* a0, const Point4d* a1, const Point4d* b0, const Point4d* b1) {
    if (sameXYZ(a0, a1) || sameXYZ(b0, b1)) return kFarApart;
    // The cross product of the two directions is perpendicular to both lines. Projecting any
    // vector from one line to the other onto it gives the shortest gap: the x axis and a line
    // along z at height 3 give 3. Parallel directions make the product zero, which must be caught
    // before the division below.
    const Vector3d n = cross(sub(a1, a0), sub(b1, b0));
    const float nl = length(n);
    if (nl == 0.0f) return kFarApart;
    const Vector3d w = sub(b0, a0);
    return std::fabs(w.x * n.x + w.y * n.y + w.z * n.z) / nl;
}

float msc_getDistanceBetweenPointAndLine(const Point4d* p, const Point4d* l0, const Point4d* l1) {
    if (sameXYZ(l0, l1)) return kFarApart;
    const Vector3d dir = sub(l1, l0);
    // The cross product's length is the area of a parallelogram on the line's direction; divided
    // by that base it leaves the height, which is the point's distance from the line.
    return length(cross(sub(p, l0), dir)) / length(dir);
}

float msc_getDistanceCylinderToCylinder(const CylinderV& a, const CylinderV& b) {
    const SphereV sa = boundingSphere(a), sb = boundingSphere(b);
    // The axes are measured as infinite lines, so two cylinders far apart could still seem to
    // touch where their extensions cross. Comparing the bounding spheres first rules those pairs
    // out.
    if (msc_getDistanceSphereToSphere(sa, sb) > sa.radius + sb.radius) return kFarApart;
    return msc_getDistanceBetweenLines(&a.a, &a.b, &b.a, &b.b);
}

// Measures to the axis as an infinite line, so the cylinder's ends play no part. A cylinder with
// equal end points gives 100.0.
float msc_getDistanceSphereToCylinder(const SphereV& s, const CylinderV& c) {
    return msc_getDistanceBetweenPointAndLine(&s.centre, &c.a, &c.b);
}

float msc_getDistanceSphereToSphere(const SphereV& a, const SphereV& b) { return msc_getDistance(&a.centre, &b.centre); }

bool msc_checkBoxVolume(const Point4d* centre, const Point4d* p, float halfXZ, float halfY) {
    return std::fabs(p->y - centre->y) <= halfY && std::fabs(p->x - centre->x) <= halfXZ &&
           std::fabs(p->z - centre->z) <= halfXZ;
}

bool msc_checkCylinderVolume(const Point4d* centre, const Point4d* p, float radius, float halfHeight) {
    return std::fabs(p->y - centre->y) <= halfHeight && msc_getXZDistanceSqr(centre, p) < radius * radius;
}

// The direction to the centre must lie within a quarter turn of the ray, so circles behind it are
// dropped. Sine times distance is then the centre's sideways offset: 10 away and 0.1 radians off
// gives 0.998, a hit if half width and radius add up to at least that. The length is compared with
// the centre's distance, without the circle's radius.
bool msc_checkRay2CircleCollision(const Ray* ray, const Circle* circle) {
    const float d = msc_getAngleDiff(msc_getAngle(&ray->origin, &circle->centre), ray->angle);
    if (d > kHalfPi) return false;
    const float dist = msc_getXZDistance(&ray->origin, &circle->centre);
    if (dist > ray->length) return false;
    return std::sin(d) * dist <= ray->halfWidth + circle->radius;
}

// The circle's radius extends the reach but not the angle: the centre's direction itself must be
// within half the opening on either side of the facing.
bool msc_checkFan2CircleCollision(const Fan* fan, const Circle* circle) {
    const float reach = fan->radius + circle->radius;
    if (msc_getXZDistanceSqr(&fan->centre, &circle->centre) > reach * reach) return false;
    return msc_getAngleDiff(fan->facing, msc_getAngle(&fan->centre, &circle->centre)) <= fan->opening * 0.5f;
}

bool msc_areCirclesWithinFan(const Circle* a, const Circle* b, const Fan* fan) {
    const float ra = fan->radius + a->radius, rb = fan->radius + b->radius;
    if (msc_getXZDistanceSqr(&fan->centre, &a->centre) > ra * ra) return false;
    if (msc_getXZDistanceSqr(&fan->centre, &b->centre) > rb * rb) return false;
    return msc_getAngleDiff(msc_getAngle(&fan->centre, &a->centre), msc_getAngle(&fan->centre, &b->centre)) <=
           fan->opening;
}

bool msc_getPositionRelative(const Point4d* origin, float heading, const Vector3d* offset, Point4d* out) {
    alignas(16) Matrix m;
    // The matrix only turns, with unit scale and no translation; the origin is added afterwards.
    primBuildMatrix(&m, xyzAngle(0.0f, heading, 0.0f), Vector3d(1.0f, 1.0f, 1.0f), Vector3d(0.0f, 0.0f, 0.0f));
    Point4d p(offset->x, offset->y, offset->z, 1.0f);
    primTransformPoints(&p, 1, &m);
    *out = Point4d(origin->x + p.x, origin->y + p.y, origin->z + p.z, 1.0f);
    return true;
}

// Turns the point in place about the world origin, so an offset from some other pivot has to be
// formed by the caller.
bool msc_rotatePoint4d(Point4d* p, xyzAngle angles) {
    alignas(16) Matrix m;
    primBuildMatrix(&m, angles, Vector3d(1.0f, 1.0f, 1.0f), Vector3d(0.0f, 0.0f, 0.0f));
    primTransformPoints(p, 1, &m);
    return true;
}

// The inverse of the heading convention, with sine on x and cosine on z: distance 2 at pi/2 gives
// x = 2 and z = 0, within rounding.
bool msc_polarToPoint4d(const PolarPos* polar, Point4d* out) {
    out->x = polar->distance * std::sin(polar->angle);
    out->y = 0.0f;
    out->z = polar->distance * std::cos(polar->angle);
    return true;
}

// The sign is a separate bit, not two's complement: 0x218 has the sign set, whole part 1 and 8
// sixteenths, which is -1.5.
float msc_convert6D4FixedToFloat(unsigned v) {
    const float f = static_cast<float>((v & 0x1f0u) >> 4) + static_cast<float>(v & 15u) * 0.0625f;
    return (v & 0x200u) ? -f : f;
}

// Works on the magnitude and truncates, so values move toward zero: 1.99 keeps 15 sixteenths and
// reads back as 1.9375. The whole part stops at 31 while the fraction is kept, so 40.25 becomes
// 31.25.
unsigned msc_convertFloatTo6D4Fixed(float f) {
    const float mag = std::fabs(f);
    const float whole = std::trunc(mag);
    const float sixteenths = std::trunc((mag - whole) * 16.0f);
    const unsigned w = whole > 31.0f ? 31u : static_cast<unsigned>(whole);
    const unsigned s = sixteenths > 15.0f ? 15u : static_cast<unsigned>(sixteenths);
    return (f < 0.0f ? 0x200u : 0u) | w << 4 | s;
}

u32 msc_pack6D4Triple(float x, float y, float z) {
    // Each converted value fits in 10 bits, so the fields cannot overlap: (1, 0, -1.5) packs to
    // 0x01000218.
    return msc_convertFloatTo6D4Fixed(x) << 20 | msc_convertFloatTo6D4Fixed(y) << 10 | msc_convertFloatTo6D4Fixed(z);
}

void msc_unpack6D4Triple(u32 word, float out[3]) {
    out[0] = msc_convert6D4FixedToFloat((word >> 20) & 0x3FF);
    out[1] = msc_convert6D4FixedToFloat((word >> 10) & 0x3FF);
    out[2] = msc_convert6D4FixedToFloat(word & 0x3FF);
}

float msc_convertFixedToFloat(long value, unsigned char decimals) {
    const float v = static_cast<float>(value);
    switch (decimals) {
    case 1: return v * 0.1f;
    case 2: return v * 0.01f;
    case 3: return v * 0.001f;
    default: return v;
    }
}

// Returns true only when the value was changed; a value equal to either limit is left alone and
// gives false.
bool msc_clampFloat(float* value, float min, float max) {
    if (*value < min) {
        *value = min;
        return true;
    }
    if (*value > max) {
        *value = max;
        return true;
    }
    return false;
}

// A zero modulus (an empty range) answers the low end without dividing; the
// generator still advances as for any other call.
int mscai_getRandomInt(int lo, int hi) {
    const u32 r = game.random.rand();
    const u32 m = static_cast<u32>(hi) - static_cast<u32>(lo) + 1u;
    if (m == 0) return lo;
    // Both ends can come up, and the unsigned arithmetic keeps ranges that cross zero right: 3 to
    // 6 has modulus 4, so a draw of 10 leaves 2 and gives 5.
    return static_cast<int>(static_cast<u32>(lo) + r % m);
}

float mscai_getRandomFloat(float lo, float hi) {
    const u32 r = game.random.rand();
    // The limits become whole steps of 1/32768 and the draw picks one of them, both ends included.
    // Scaled limits must fit a signed 32-bit integer, so they have to stay below 65536 in size.
    const s32 a = static_cast<s32>(lo * 32768.0f), b = static_cast<s32>(hi * 32768.0f);
    const u32 m = static_cast<u32>(b) - static_cast<u32>(a) + 1u;
    if (m == 0) return lo;
    return static_cast<float>(static_cast<s32>(static_cast<u32>(a) + r % m)) * 0.000030517578f;
}

// Succeeds for x of the n remainders: with x = 3 and n = 10, only 0, 1 and 2 pass. The draw comes
// before the zero test, so the generator advances even when n is 0.
bool mscai_isDiceRollLessThan(unsigned x, unsigned n) {
    const u32 r = game.random.rand();
    if (n == 0) return false;
    return static_cast<s32>(r % n) < static_cast<s32>(x);
}

// The zero test must come first, as it guards the modulus. A percent of 100 or more passes on each
// frame that draws, and 0 on none.
bool mscai_checkFreq(unsigned percent, unsigned everyN) {
    if (everyN == 0 || game.frameCounter % everyN != 0) return false;
    return game.random.rand() % 100u < percent;
}

// An empty file counts as missing. In the debug play mode a copy on the
// development host (written back by the tuning menus) comes first.
int msc_loadFileToAddr(const char* fileName, unsigned char* address, unsigned maxSize) {
    if (gameHostFileSize(fileName) > 0) {
        const int got = gameHostFileRead(fileName, address, maxSize);
        if (got < 0) sysStatus::Error("couldnt open file %s", fileName);
        return got;
    }
    if (gameFileSize(fileName, true) < 1) sysStatus::Error("couldnt open file %s", fileName);
    int n = gameFileRead(fileName, address, maxSize);
    if (n < 0) sysStatus::Error("couldnt open file %s", fileName);
    return n;
}

void* msc_loadFile(const char* fileName, unsigned* sizeOut) {
    const int hostSize = gameHostFileSize(fileName);
    // The source is chosen once, so the size that sets the buffer and the read that fills it refer
    // to the same copy.
    const bool host = hostSize > 0;
    const int size = host ? hostSize : gameFileSize(fileName, true);
    if (size < 1) sysStatus::Error("couldnt open file %s", fileName);
    if (sizeOut) *sizeOut = static_cast<unsigned>(size);
    // The buffer is exactly as long as the file; no terminating zero is added for text.
    void* buffer = memGetGrabAndHold(static_cast<unsigned>(size), 16);
    const int got = host ? gameHostFileRead(fileName, buffer, static_cast<unsigned>(size))
                         : gameFileRead(fileName, buffer, static_cast<unsigned>(size));
    if (got < 0) sysStatus::Error("couldnt open file %s", fileName);
    return buffer;
}

// The files go back to the development host, under their data names.
int msc_saveToFile(const unsigned char* buffer, unsigned size, const char* fileName) {
    int n = gameHostFileWrite(fileName, buffer, size);
    if (n < 0) sysStatus::Error("couldnt open file %s", fileName);
    return n;
}

bool msc_checkCenterOfScreen(const Point4d* point, unsigned halfWidth, unsigned halfHeight) {
    const tCamera* cam = gCameraManager && gCameraManager->getCamera() ? &gCameraManager->getCamera()->engCamera : nullptr;
    if (!point || !cam) return false;
    const Point4d p(point->x, point->y, point->z, point->w);
    const Point4d q = p * cam->worldToScreen;
    // A point on the camera plane projects nowhere.
    if (q.w == 0.0f) return false;
    // Dividing by w completes the projection, and the factor 16 gives sixteenths of a pixel, in
    // which the centre is 0x8000 (2048 pixels). A half width of 10 accepts x from 0x8000 - 160 to
    // 0x8000 + 160.
    const s32 x = static_cast<s32>(q.x / q.w * 16.0f), y = static_cast<s32>(q.y / q.w * 16.0f);
    const s32 w = 16 * static_cast<s32>(halfWidth), h = 16 * static_cast<s32>(halfHeight);
    return x >= 0x8000 - w && x <= 0x8000 + w && y >= 0x8000 - h && y <= 0x8000 + h;
}

// ---- RingBuffer -----------------------------------------------------------------------

bool RingBuffer::init(unsigned cap) {
    capacity = cap < u32{kSlots} ? cap : u32{kSlots};
    return clear();
}

bool RingBuffer::clear() {
    count = 0;
    head = 0;
    // With the tail at -1, the first insert advances it to slot 0, where the head already points.
    tail = -1;
    return true;
}

// Returns false and stores nothing when the ring is full; the oldest item is not pushed out.
bool RingBuffer::insertEnd(u32 value) {
    if (count >= capacity) return false;
    tail = (tail + 1) % kSlots;
    slots[tail] = value;
    count++;
    return true;
}

u32 RingBuffer::removeHead() {
    if (count == 0) return 0;
    const u32 v = slots[head];
    head = (head + 1) % kSlots;
    // Emptying the ring resets both indices, so an empty ring has the same state however it was
    // emptied.
    if (--count == 0) clear();
    return v;
}

u32 RingBuffer::removeTail() {
    if (count == 0) return 0;
    const u32 v = slots[tail];
    // Stepping back from slot 0 wraps to 31. The special case is needed because -1 would not wrap
    // through the remainder operator.
    tail = tail == 0 ? kSlots - 1 : tail - 1;
    if (--count == 0) clear();
    return v;
}

bool RingBuffer::remove(u32 value) {
    if (count == 0) return false;
    s32 at = -1;
    // The walk starts at the oldest item and is bounded by the count, so stale slots are not
    // matched and, of equal values, the oldest goes.
    for (u32 i = 0, s = static_cast<u32>(head); i < count; i++, s = (s + 1) % kSlots)
        if (slots[s] == value) {
            at = static_cast<s32>(s);
            break;
        }
    if (at < 0) return false;
    if (at == tail) {
        removeTail();
        return true;
    }
    // Closes the gap by moving each newer item one slot toward the head, so the order is kept.
    // With A, B, C in slots 30, 31 and 0, removing A leaves B in 30 and C in 31, and the tail
    // steps back from 0 to 31.
    for (s32 s = at; s != tail; s = (s + 1) % kSlots) slots[s] = slots[(s + 1) % kSlots];
    slots[tail] = 0;
    tail = tail == 0 ? kSlots - 1 : tail - 1;
    if (--count == 0) clear();
    return true;
}

// ---- ScreenBorder ---------------------------------------------------------------------

ScreenBorder::ScreenBorder()
    : current{0, 0, 0, 0}, target{0, 0, 0, 0}, start{0, 0, 0, 0}, elapsed(0.0f), duration(0.0f), topHeight(32),
      bottomHeight(32) {}

void ScreenBorder::StartFade(const IColorVector& from, const IColorVector& to, float seconds) {
    // A length of zero sets the final colour at once and leaves no fade running; this also keeps
    // zero out of the division in Update.
    if (seconds != 0.0f) {
        current = start = from;
        target = to;
        duration = seconds;
    } else {
        current = to;
        duration = 0.0f;
    }
    elapsed = 0.0f;
}

void ScreenBorder::Update() {
    if (duration <= 0.0f) return;
    elapsed += game.frameTime;
    float t = elapsed / duration;
    // The last step pins t to 1, so the colour ends exactly on the target however long the frame
    // was. Clearing the duration makes later updates return early and keep that colour.
    if (elapsed >= duration) {
        t = 1.0f;
        duration = 0.0f;
        elapsed = 0.0f;
    }
    // Mixes in float because the difference may be negative, which a byte cannot hold. From 0 to
    // 200 over 2 seconds, 0.5 seconds in, t is 0.25 and the result 50.
    auto mix = [t](u8 a, u8 b) {
        const float fa = static_cast<float>(a);
        return static_cast<u8>(fa + t * (static_cast<float>(b) - fa));
    };
    current.r = mix(start.r, target.r);
    current.g = mix(start.g, target.g);
    current.b = mix(start.b, target.b);
    current.a = mix(start.a, target.a);
}

void ScreenBorder::Draw() {
    if (current.a == 0) return;
    const s32 z = 0xfff0;
    const IVector3d in[8] = {{0, 0, z, 0},
                             {639, 0, z, 0},
                             {639, topHeight, z, 0},
                             {0, topHeight, z, 0},
                             {0, 447 - bottomHeight, z, 0},
                             {639, 447 - bottomHeight, z, 0},
                             {639, 448, z, 0},
                             {0, 448, z, 0}};
    IVector3d out[8] = {};
    engTranslateScreenCoords(in, out, 8);
    engWaitD1();
    pltGsSyncPath(0, 0);
    // ALPHA_1 = (source - destination) x source alpha + destination.
    alignas(16) static u64 packet[4];
    // One loop of one A+D register, end of packet: a loop count of 0 would make the GS read the
    // register pair as the next tag and swallow the GIF packets that follow.
    packet[0] = 1 | (u64{1} << 15) | (u64{1} << 60);
    packet[1] = 0xE;
    packet[2] = 0x44;
    packet[3] = texgs::kAlpha_1;
    PltDmaChan* chan = pltDmaGetChan(PLT_DMA_GIF);
    while (chan->chcr & kDmaChcrStr) pltSpinWait();
    // The packet was written through the data cache, while DMA reads main memory, so the cache is
    // written back before the transfer starts.
    FlushCache(0);
    // The count is in quadwords: the tag and one register pair, four 64-bit words in all. The wait
    // after it lets the static packet be reused by the next call.
    pltDmaSendN(chan, packet, 2);
    while (chan->chcr & kDmaChcrStr) pltSpinWait();
    gGifContext.start = gGifContext.current = nullptr;
    gGifContext.openTag = 0;
    Point2d p[8];
    for (int i = 0; i < 8; i++) p[i] = Point2d(static_cast<float>(out[i].x), static_cast<float>(out[i].y));
    const Vector3d scale(1.0f, 1.0f, 1.0f);
    primDrawQuad2D(&p[0], &p[1], &p[2], &p[3], current.r, current.g, current.b, current.a, scale, 0xffff0);
    primDrawQuad2D(&p[4], &p[5], &p[6], &p[7], current.r, current.g, current.b, current.a, scale, 0xffff0);
}

// ---- EngCamera ------------------------------------------------------------------------

EngCamera::EngCamera() : attachedLookAt(nullptr), offset(0.0f, 0.0f, 0.0f) { tCamera::Init(); }

// A null pointer leaves the position as it was; the point is copied, so it need not outlive the
// call.
void EngCamera::SetFrom(const Point4d* p) {
    if (p) position = Point4d(p->x, p->y, p->z, 0.0f);
}

void EngCamera::SetTo(const Point4d* p) {
    if (p) target = Point4d(p->x, p->y, p->z, 0.0f);
}

// While a point is attached it is read again on each update and replaces whatever SetTo stored, so
// it must stay valid until it is detached. The copy comes before Build so that the camera is built
// with the current target.
void EngCamera::Update() {
    if (attachedLookAt) target = Point4d(attachedLookAt->x, attachedLookAt->y, attachedLookAt->z, 0.0f);
    Build(0);
}

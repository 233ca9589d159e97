// Lightning branches around a point (the charge effect) and the morph lines
// that writhe around a dropped weapon, both drawn as ribbon trails.
#include <cmath>

#include "eng/qmMath.h"
#include "fx/sfx.h"
#include "fx/sfx_trails.h"
#include "mmUtils/mmRand.h"

// Grows jagged lightning by stepping from random points on a sphere, and separately makes a
// 32-point line writhe between random poses. eCharge calls CreateBranch four times; each call
// rebuilds the shared trail stores once its own timer has run out and draws them either way. The
// first trail must exist before the second, which starts at its point 1, and the third starts at
// point 1 of the second. A MorphLine swings between two buffers: UpdateMorphLines draws a step,
// and on arrival makes the old source the next target.
float fx24_depth = 0.5f, fx24_minDistance = 0.1f;
Point4d MineCylGrid[16 * 16];
float MineCyclAngle;

namespace {

constexpr float kRegenerate = 0.1875f;
// Taking this off an angle turns qmCos into a sine, so circles need only the one function.
constexpr float kHalfPi = 1.5707964f;

// A draw in [-1, 1] from the effects' generator.
float randSigned() { return static_cast<float>(static_cast<s32>(mm_rand.rand() % 65537u) - 32768) / 32768.0f; }

Vector3d unit(const Vector3d& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return v * mathSafeRecip(l);
}

Point4d along(const Point4d& p, const Vector3d& d, float length) {
    return Point4d(p.x + d.x * length, p.y + d.y * length, p.z + d.z * length, 1.0f);
}

// dir reflected about the mirror axis: the axis component kept, the other
// two taken from `toward` minus themselves.
Vector3d mirrored(const Vector3d& d, unsigned char axis, const Vector3d& toward) {
    switch (axis) {
    case 0: return Vector3d(d.x, toward.y - d.y, toward.z - d.z);
    case 1: return Vector3d(toward.x - d.x, d.y, toward.z - d.z);
    default: return Vector3d(toward.x - d.x, toward.y - d.y, d.z);
    }
}

}  // namespace

void GetRandomPointOnSphere(Point4d* centre, float radius, Point4d* out) {
    Vector3d v;
    v.x = randSigned();
    v.y = randSigned();
    v.z = randSigned();
    const Vector3d u = unit(v);
    *out = Point4d(centre->x + radius * u.x, centre->y + radius * u.y, centre->z + radius * u.z, 1.0f);
}

// The axis passed in comes back when |z| is at least |x| and |y|, as no comparison then succeeds.
// For (0.2, 0.9, 0.4), y beats 0.4 and z fails against 0.9, giving 1.
unsigned char fx24_mirrorAxis(const Vector3d& dir, unsigned char axis) {
    float m = std::fabs(dir.z);
    if (m < std::fabs(dir.x)) {
        axis = 0;
        m = dir.x;
    }
    if (m < std::fabs(dir.y)) {
        axis = 1;
        m = dir.y;
    }
    if (m < std::fabs(dir.z)) axis = 2;
    return axis;
}

void doTreeBranch(Point4d start, Vector3d* dir, float length, Point4d* points, int* count) {
    if (length < fx24_minDistance) return;
    // Taken before dir is bent, so that this segment still runs along the old direction.
    const Point4d end = along(start, *dir, length);
    if (*count >= kTrailStorePoints) return;
    points[(*count)++] = start;
    *dir = unit(*dir + fx24_spread);
    // The far end is stored by the next call, so the end of the last segment is never stored: that
    // call returns on its length first.
    doTreeBranch(end, dir, length * fx24_depth, points, count);
}

void doTreeBranch1(Point4d start, Vector3d* dir, float length, Point4d* trail, int* count, unsigned char axis,
                   unsigned char phase) {
    if (length < fx24_minDistance) return;
    const Point4d end = along(start, *dir, length);
    axis = fx24_mirrorAxis(*dir, axis);
    *dir = unit(mirrored(*dir, axis, fx24_spread));
    if (*count >= kTrailStorePoints) return;
    trail[(*count)++] = start;
    doTreeBranch1(end, dir, length * fx24_depth, trail, count, axis, phase);
}

void CreateBranch(Point4d* centre, float radius, float length, float now, float* lastTime) {
    if (now - *lastTime > kRegenerate) {
        TrailCnt = TrailCnt_1 = TrailCnt_2 = TrailCnt_3 = TrailCnt_4 = 0;
        Point4d r1, r2;
        GetRandomPointOnSphere(centre, radius, &r1);
        // Normalising cancels the division by 50. With both vectors of unit length, unit(d +
        // spread) is their bisector, so each bend halves the angle to the spread.
        fx24_spread = unit(Vector3d((r1.x - centre->x) / 50.0f, (r1.y - centre->y) / 50.0f, (r1.z - centre->z) / 50.0f));
        GetRandomPointOnSphere(centre, radius, &r2);
        // The absolute value keeps the first direction level or rising, even when r2 lies below
        // the centre.
        Vector3d d = unit(Vector3d(r2.x - centre->x, std::fabs(r2.y - centre->y), r2.z - centre->z));
        const Vector3d d0 = d;
        fx24_depth = 0.5f;
        fx24_minDistance = 0.1f;
        if (length >= 0.1f) {
            TrailPnts[TrailCnt++] = r2;
            const Point4d end = along(r2, d, length);
            d = unit(d + fx24_spread);
            doTreeBranch(end, &d, length * 0.5f, TrailPnts, &TrailCnt);
        }
        fx24_depth = 0.65f;
        fx24_minDistance = 0.1f;
        // With a zero `toward` the two other components only change sign, a half turn about the
        // axis: (0.2, 0.9, 0.4) about y becomes (-0.2, 0.9, -0.4).
        d = mirrored(d0, fx24_mirrorAxis(d0, 0), Vector3d(0.0f, 0.0f, 0.0f));
        // Reading point 1 requires a length of at least 0.2. Both lengths eCharge passes give four
        // points: 1.2 steps through 0.6, 0.3 and 0.15, then stops at 0.075.
        doTreeBranch1(TrailPnts[1], &d, 1.2f, TrailPnts_1, &TrailCnt_1, 0, SinTabAdd);
        fx24_depth = 0.65f * 0.6f;
        Vector3d d2 = d0;
        // The factor 0.39 ends this trail sooner: 1.2, 0.468 and 0.183 store three points, and
        // 0.071 stops it.
        doTreeBranch1(TrailPnts_1[1], &d2, 1.2f, TrailPnts_2, &TrailCnt_2, 0, SinTabAdd);
        *lastTime = now;
    }
    SinTabAdd = static_cast<u8>(SinTabAdd + 5);
    fx23_DrawTrail2(TrailPnts, TrailCnt);
    fx23_DrawTrail2(TrailPnts_1, TrailCnt_1);
    fx23_DrawTrail2(TrailPnts_2, TrailCnt_2);
    fx23_DrawTrail2(TrailPnts_3, TrailCnt_3);
    fx23_DrawTrail2(TrailPnts_4, TrailCnt_4);
}

void SfxManager::eCharge(Point4d* centre, sfxCharge* charge, unsigned char withBlur) {
    if (!centre || !charge || (SFX_frame_count & 1) == 0) return;
    static sfxBlurSprites chargeBlur;
    if (withBlur) chargeBlur.DrawBlurSprites(centre, 100.0f, 100.0f, 21, 92, 92, 92);
    const float lengths[4] = {1.2f, 1.0f, 1.2f, 1.0f};
    const float t = now();
    // Each branch has its own timer but not its own store, so a call that is not due draws what
    // the latest rebuild left.
    for (int k = 0; k < 4; k++) CreateBranch(centre, 0.2f, lengths[k], t, &charge->time[k]);
}

// ---- morph lines ----

void SfxManager::InitMorphLines(Point4d* base, MorphLine* line) {
    CyclAngle = 0.0f;
    line->forward = 1;
    line->phase = 0.0f;
    line->count = 32;
    line->steps = 1.0f;
    for (int i = 0; i < 32; i++) {
        // Six points make a turn, so the first 24 wind four times around the base at a radius of
        // about 0.71, and the last eight run straight up the axis from 4.0 to 14.5.
        const float a = 6.28f * static_cast<float>(i) / 6.0f;
        Vector3d p;
        if (i < 24) {
            const float c = qmCos(a), s = qmCos(a - kHalfPi);
            p = Vector3d(base->x + 0.5f * (c - s), base->y + static_cast<float>(i) / 6.0f, base->z + 0.5f * (s + c));
        } else {
            p = Vector3d(base->x, base->y + 4.0f + 1.5f * static_cast<float>(i - 24), base->z);
        }
        line->lineA[i] = line->lineB[i] = line->base[i] = p;
        line->step[i] = Vector3d(0.0f, 0.0f, 0.0f);
    }
}

void SS23CreateDisplacedLine(Vector3d* from, Vector3d* target, MorphLine* line) {
    const u32 n = line->count < 32 ? line->count : 32;
    for (u32 i = 0; i < n; i++) {
        const float dx = static_cast<float>(mm_rand.rand() % 19661u) / 32768.0f;
        const float dz = static_cast<float>(mm_rand.rand() % 19661u) / 32768.0f;
        const float dy = static_cast<float>(mm_rand.rand() % 19661u) / 32768.0f;
        // Offsets run from 0 to just under 0.6 and are added to the base, not to the current pose,
        // so the line cannot drift away however long it runs.
        target[i] = line->base[i] + Vector3d(dx, dy, dz);
        line->step[i] = (target[i] - from[i]) * (1.0f / line->steps);
    }
}

namespace {

// Writes the line `phase` steps from `from` into `to` and draws it in `bank`.
void drawMorphLine(Vector3d* from, Vector3d* to, MorphLine* line, unsigned char bank) {
    const u32 n = line->count < 32 ? line->count : 32;
    Point4d points[32];
    for (u32 i = 0; i < n; i++) {
        // Computed from the phase rather than accumulated, so a repeated draw at the same phase
        // gives the same pose. Overwriting `to` is harmless because the step already holds the
        // difference.
        to[i] = from[i] + line->step[i] * line->phase;
        points[i] = Point4d(to[i].x, to[i].y, to[i].z, 1.0f);
    }
    fx27_DrawTrail2(points, static_cast<int>(n), bank);
}

}  // namespace

int SS23MorphLines(Vector3d* from, Vector3d* to, MorphLine* line, unsigned char bank) {
    drawMorphLine(from, to, line, bank);
    // With steps at 1, one morph takes two calls: phase 0 draws the source, phase 1 the target and
    // reports arrival.
    if (line->phase < line->steps) {
        line->phase += 1.0f;
        return 0;
    }
    return 1;
}

int SS23drawMorphLines(Vector3d* from, Vector3d* to, MorphLine* line, unsigned char bank) {
    drawMorphLine(from, to, line, bank);
    return 0;
}

void SfxManager::UpdateMorphLines(MorphLine* line, unsigned char index) {
    Vector3d* from = line->forward ? line->lineA : line->lineB;
    Vector3d* to = line->forward ? line->lineB : line->lineA;
    if (SS23MorphLines(from, to, line, index)) {
        // The pose just reached becomes the source and the old source buffer receives the new
        // target; the flip of `forward` below makes the next call read them that way round.
        SS23CreateDisplacedLine(to, from, line);
        line->phase = 0.0f;
        line->forward = line->forward ? 0 : 1;
    }
}

void SfxManager::PauseMorphLines() {
    for (u32 i = 0; i < kMorphLines; i++) {
        MorphLine& m = morphLines[i];
        if (!m.active) continue;
        if (m.forward) SS23drawMorphLines(m.lineA, m.lineB, &m, static_cast<unsigned char>(i));
        else SS23drawMorphLines(m.lineB, m.lineA, &m, static_cast<unsigned char>(i));
    }
}

void DoriZezaWeaponEffect(float radiusX, float radiusZ, float height) {
    for (int j = 0; j < 16; j++)
        for (int i = 0; i < 16; i++) {
            const float a = MineCyclAngle + 6.2831855f * static_cast<float>(i) / 16.0f;
            // Dividing by 15 puts the last row at full height, while dividing by 16 above leaves
            // the last column one step short of the first.
            MineCylGrid[16 * j + i] = Point4d(radiusX * qmCos(a), height * static_cast<float>(j) / 15.0f,
                                              radiusZ * qmCos(a - kHalfPi), 1.0f);
        }
    MineCyclAngle += 0.15f;
}

void SfxManager::UpdateDoriZezaWeaponEffect(Point4d* pos, u32 index) {
    if (!pos || index >= kMorphLines) return;
    DoriZezaWeaponEffect(2.0f, 2.0f, 4.0f);
    MorphLine& m = morphLines[index];
    // The position is used only on activation; a weapon that moves keeps its old line until
    // StopDoriZezaWeaponEffect clears the flag.
    if (!m.active) {
        Point4d at(pos->x, pos->y - 1.8f, pos->z, 1.0f);
        InitMorphLines(&at, &m);
        m.active = 1;
    }
    if ((SFX_frame_count & 1) == 0) UpdateMorphLines(&m, static_cast<unsigned char>(index));
    TrailSlideF += 0.55f;
    TrailSlide1F += 0.55f;
    TrailSlide = static_cast<u8>(static_cast<u32>(TrailSlideF) % 64u);
    TrailSlide1 = static_cast<u8>(static_cast<u32>(TrailSlide1F) % 64u);
}

void SfxManager::StopDoriZezaWeaponEffect(u32 index) {
    if (index < kMorphLines) morphLines[index].active = 0;
}


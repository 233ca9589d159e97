// The lock-on camera's emergency grid: candidate centres, the 6 x 6 grid of
// probe boxes filled a few cells a frame, and the emergency movement between
// its clear cells.
#include "camera/cam_lock.h"

#include <cmath>
#include <cstring>

#include "collis/collision.h"
#include "env/envBase.h"
#include "env/envYCollide.h"
#include "env/envYModel.h"
#include "eng/qmMath.h"
#include "tSystem/sysStatus.h"
#include <cstdlib>
#include <initializer_list>

#include "camera/camera.h"
#include "camera/cam_reads.h"
#include "camera/camsupport.h"
#include "collis/msc.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "obj/obj3d.h"
#include "obj/objmanager.h"

using namespace camsupport;

// Steers the lock-on camera and keeps a fallback for places where walls hide the target. In the
// older path Camera copies its lock fields into a LockFields, lock_step chooses heading, height
// and distance, and the result is copied back. Alongside it, fLock holds a gathering machine:
// phase 0 finds a clear centre, phase 1 fills the grid over several calls, phase 2 rests. Once the
// grid is valid, emergency mode travels between clear cells and overrides the orbit position.
// updateLockCameraNew is a separate side-view path. fLock is a single global, so emergency state
// is not per camera.
LockStatics fLock;

namespace {

// The five parallel rays of a clear-path test.
constexpr Point4d aOffsets[5] = {
    Point4d(0.0f, 0.0f, 0.0f, 0.0f),   Point4d(0.25f, 0.0f, 0.0f, 0.0f), Point4d(0.0f, 0.0f, 0.25f, 0.0f),
    Point4d(-0.25f, 0.0f, 0.0f, 0.0f), Point4d(0.0f, 0.0f, -0.25f, 0.0f),
};

// A usable cell is more than 3.5 and less than 9 from the look point.
constexpr float kCellMinDistSqr = 12.25f;
// Both limits are squares, 3.5 * 3.5 and 9 * 9, because distSqr takes no root.
constexpr float kCellMaxDistSqr = 81.0f;

float distSqr(const Point4d& a, const Point4d& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Stored row by row with x running fastest. There is no range check, so callers keep both indices
// inside 0 to kLockGridSize - 1.
LockGridCell& cell(int x, int z) { return fLock.aEmergencyGrid[z * kLockGridSize + x]; }

bool boxIsEmpty(envYCollide* collide, const Point4d& p) {
    const Point4d lo(p.x - kLockBoxHalfXZ, p.y - kLockBoxHalfY, p.z - kLockBoxHalfXZ, 1.0f);
    const Point4d hi(p.x + kLockBoxHalfXZ, p.y + kLockBoxHalfY, p.z + kLockBoxHalfXZ, 1.0f);
    return CountVisibleStrips(collide, lo, hi) == 0;
}

// Sine and cosine from the 512-entry cosine table, a quarter turn apart.
int tableIndex(float t) { return mathFloatToInt(t * static_cast<float>(kQmCosTableSize) / 6.2831855f); }
// The mask wraps indices past a full turn and negative ones alike. For the sine of 0 the index is
// -128, which wraps to 384, three quarters of a turn, where the cosine is 0.
float tableCos(float t) { return aqmCosTable[tableIndex(t) & (kQmCosTableSize - 1)]; }
float tableSin(float t) { return aqmCosTable[(tableIndex(t) - kQmCosTableSize / 4) & (kQmCosTableSize - 1)]; }

}  // namespace

// The five rays must all be free. They are offset in x and z only, giving the path a width of half
// a unit but no height. With no collision manager the path counts as clear.
bool testClearPath(const Point4d& a, const Point4d& b) {
    EnvironmentCollisionManager* manager = evcollis_getBase();
    if (!manager) return true;
    for (const Point4d& o : aOffsets) {
        CollideInput in;
        in.start = Point4d(a.x + o.x, a.y + o.y, a.z + o.z, 1.0f);
        in.end = Point4d(b.x + o.x, b.y + o.y, b.z + o.z, 1.0f);
        in.options = 1;
        gameCollideResult r;
        if (manager->Test(in, r)) return false;
    }
    return true;
}

// Returns 0 unless some triangle's bounds overlap the box. Otherwise it returns the number of
// eligible strips collected, including ones that do not touch, so zero or not zero is the
// dependable part of the answer.
int CountVisibleStrips(envYCollide* collide, const Point4d& min, const Point4d& max) {
    if (!collide || !collide->model) return 0;
    envYPolysetStripInfo1* strips[64];
    const int n = collide->CollectStrips(min, max, strips, 64);
    int count = 0;
    bool touched = false;
    for (int i = 0; i < n; i++) {
        envYPolysetStrip* s = collide->model->GetStrip(strips[i]);
        // Strips with the blocking bit (the one the wall switches turn on and off) are
        // passed over, as are those too short to hold a triangle.
        if (!s || (s->flags & kStripCollision) || s->vertexCount < 4) continue;
        count++;
        // One touching triangle settles the answer; the remaining strips are only counted.
        if (touched) continue;
        const f32* v = envYModel::GetVertices(s);
        for (int j = 2; j < s->vertexCount && !touched; j++) {
            // The break marker is the lowest bit of the vertex's x value, read as raw bits through
            // memcpy. It alters the coordinate by the smallest possible step, so x is still usable
            // as a position.
            u32 breakWord;
            std::memcpy(&breakWord, &v[3 * j], 4);
            if (breakWord & 1u) continue;  // the strip breaks before this triangle
            bool overlap = true;
            // Compares the triangle's bounding box with the given box on each axis and stops at
            // the first gap. This errs toward overlap: a slanted triangle whose bounds reach the
            // box counts even if its surface passes beside it.
            for (int a = 0; a < 3 && overlap; a++) {
                const float c0 = v[3 * (j - 2) + a], c1 = v[3 * (j - 1) + a], c2 = v[3 * j + a];
                const float lo = std::fmin(c0, std::fmin(c1, c2));
                const float hi = std::fmax(c0, std::fmax(c1, c2));
                const float bl = a == 0 ? min.x : (a == 1 ? min.y : min.z);
                const float bh = a == 0 ? max.x : (a == 1 ? max.y : max.z);
                overlap = hi >= bl && lo <= bh;
            }
            touched = overlap;
        }
    }
    return touched ? count : 0;
}

int lockAddSearch(const Point4d& p) {
    // A full list drops the new point and returns -1. lockResetEmergencyVolumes ignores that
    // result, so overflow costs the points added last, which are those farthest out.
    if (fLock.lockNumSearches >= kLockMaxSearches) return -1;
    fLock.aLockSearches[fLock.lockNumSearches] = p;
    return fLock.lockNumSearches++;
}

void lockRemoveSearch(int i) {
    if (i < 0 || i >= fLock.lockNumSearches) return;
    // Shifts the rest down instead of swapping in the last entry, to keep the candidates in
    // nearest-first order.
    for (int k = i; k + 1 < fLock.lockNumSearches; k++) fLock.aLockSearches[k] = fLock.aLockSearches[k + 1];
    fLock.lockNumSearches--;
}

void lockResetSearches() { fLock.lockNumSearches = 0; }

// Starts a new gathering around look. The old grid is unusable from here until phase 1 finishes,
// and clearing lockEmergencyValid is what announces that; old cell coordinates stay in memory.
void lockResetEmergencyVolumes(const Point4d& look) {
    fLock.lockGatherPhase = 0;
    fLock.lockGatherEmergencyVolumes = 1;
    fLock.lockEmergencyCenter = look;
    fLock.lockEmergencyCapturePoint = look;
    for (LockGridCell& c : fLock.aEmergencyGrid) c.flags &= ~static_cast<u32>(kLockCellBlocked);
    fLock.lockEmergencyValid = 0;
    fLock.lockCurrentGridX = fLock.lockCurrentGridZ = 0;
    fLock.lockCurrentGridTries = 0;
    lockResetSearches();
    lockAddSearch(look);
    lockAddSearch(Point4d(look.x, look.y + 1.0f, look.z, 1.0f));
    // Ring k lies k spacings out and k units up. A step of 0.8 gives eight angles per ring, each
    // at two heights, so with the two points over the look target up to 82 candidates are offered.
    for (int k = 1; k <= 5; k++) {
        const float r = kLockCellSpacing * static_cast<float>(k);
        for (float t = 0.0f; t < 6.2831855f; t += 0.8f) {
            const Point4d p(look.x + tableSin(t) * r, look.y + static_cast<float>(k), look.z + tableCos(t) * r, 1.0f);
            lockAddSearch(p);
            lockAddSearch(Point4d(p.x, p.y + 1.0f, p.z, 1.0f));
        }
    }
}

void lockGetGridCenter(int x, int z, Point4d& out) {
    const LockGridCell& c = cell(x, z);
    out = Point4d(c.x, c.y, c.z, 1.0f);
}

// Index 3 is the centre, so the six columns are not symmetric: index 0 lies three spacings below
// the centre coordinate and index 5 two above it.
void lockGetGridDefaultCenter(int x, int z, Point4d& out) {
    out = Point4d(fLock.lockEmergencyCenter.x + static_cast<float>(x - 3) * kLockCellSpacing,
                  fLock.lockEmergencyCenter.y,
                  fLock.lockEmergencyCenter.z + static_cast<float>(z - 3) * kLockCellSpacing, 1.0f);
}

bool lockAreaIsOpen(int x, int z) {
    for (int cx = x - 1; cx <= x + 1; cx++)
        for (int cz = z - 1; cz <= z + 1; cz++) {
            // Neighbours beyond the edge are skipped, not treated as blocked, so a corner cell is
            // judged by four cells.
            if (cx < 0 || cz < 0 || cx >= kLockGridSize || cz >= kLockGridSize) continue;
            if (cell(cx, cz).flags & kLockCellBlocked) return false;
        }
    return true;
}

// exX and exZ name the cell being left, which must not be chosen again. The cheap flag and
// distance checks come before the five-ray path test.
bool lockCellIsUsable(const Point4d& look, int x, int z, int exX, int exZ) {
    if (x == exX && z == exZ) return false;
    if (cell(x, z).flags & kLockCellBlocked) return false;
    Point4d p;
    lockGetGridCenter(x, z, p);
    const float d = distSqr(p, look);
    if (!(d > kCellMinDistSqr && d < kCellMaxDistSqr)) return false;
    return testClearPath(look, p);
}

bool lockFindNewPoint(const Point4d& look, int x, int z, int& outX, int& outZ) {
    // An edge cell's neighbourhood is kept inside the grid, as the open-area
    // test keeps it, so that no cell outside the 36 is read.
    for (int cx = x - 1; cx <= x + 1; cx++)
        for (int cz = z - 1; cz <= z + 1; cz++) {
            if (cx < 0 || cz < 0 || cx >= kLockGridSize || cz >= kLockGridSize) continue;
            // Takes the first usable neighbour in scan order, not the nearest. The outputs are
            // left untouched when none is found.
            if (lockCellIsUsable(look, cx, cz, x, z)) {
                outX = cx;
                outZ = cz;
                return true;
            }
        }
    return false;
}

// Searches the whole grid, so the camera may cross blocked cells to get there. It is the later
// resort after lockFindNewPoint.
bool lockFindNonContiguousPoint(const Point4d& look, int x, int z, int& outX, int& outZ) {
    for (int cx = 0; cx < kLockGridSize; cx++)
        for (int cz = 0; cz < kLockGridSize; cz++)
            if (lockCellIsUsable(look, cx, cz, x, z)) {
                outX = cx;
                outZ = cz;
                return true;
            }
    return false;
}

void lockStartEmergencyMode(const Point4d& position, const Point4d& look) {
    // Does nothing while an emergency is running, which lets lock_step call it on each hidden
    // frame without restarting the movement.
    if (fLock.lockEmergency) return;
    fLock.lockEmergency = 1;
    fLock.lockEmergencyTotalTime = 0.0f;
    fLock.lockEmergencyX = fLock.lockEmergencyZ = 3;
    // The centre cell serves as the default: if no cell is usable, the search leaves these values
    // alone.
    int sx = 3, sz = 3;
    lockFindNonContiguousPoint(look, 3, 3, sx, sz);
    fLock.lockEmergencyX = static_cast<u8>(sx);
    fLock.lockEmergencyZ = static_cast<u8>(sz);
    fLock.lockEmergencyTargetX = static_cast<u8>(sx);
    fLock.lockEmergencyTargetZ = static_cast<u8>(sz);
    fLock.lockEmergencyState = kleMovingFromStartPoint;
    fLock.lockEmergencyStartPoint = position;
    // Until the grid is valid, lock_updateEmergency holds the camera at this point.
    fLock.lockEmergencyValidPoint = position;
    fLock.lockEmergencyT = 0.0f;
    fLock.lockEmergencyOffset = Vector3d(0.0f, 0.0f, 0.0f);
}

// The offset is added only to the output. lockEmergencyValidPoint is stored without it, so the
// lift does not build up from call to call.
void lockEmergencySetCamPos(const Point4d& p, Point4d& out) {
    out = Point4d(p.x + fLock.lockEmergencyOffset.x, p.y + fLock.lockEmergencyOffset.y,
                  p.z + fLock.lockEmergencyOffset.z, 1.0f);
}

void lockCancelEmergencyMode() { fLock.lockEmergency = 0; }

// Advances the gathering by a bounded amount per call. It works only in a type Y environment with
// collision data; otherwise phase and grid stay as they are.
void lock_updateEmergencyVolumes(const LockCameraView& view) {
    envBase* env = envBase::GetEnvironmentBase();
    envYCollide* collide = static_cast<envYCollide*>(envBase::GetCollideBase());
    if (fLock.lockGatherEmergencyVolumes && env && env->GetType() == ENV_TYPE_Y && collide) {
        if (fLock.lockGatherPhase == 0) {
            if (fLock.lockNumSearches == 0) {
                fLock.lockEmergencyValid = 0;
                fLock.lockGatherPhase = 2;
            } else {
                // One candidate is examined per call, from the front of the list. It becomes the
                // centre if its box is empty and it has a clear path to the look target; running
                // out of candidates ends the gathering with no valid grid.
                const Point4d s = fLock.aLockSearches[0];
                if (boxIsEmpty(collide, s) && testClearPath(s, view.lookTarget)) {
                    fLock.lockEmergencyCenter = s;
                    fLock.lockGatherPhase = 1;
                    lockResetSearches();
                    fLock.lockCurrentGridX = fLock.lockCurrentGridZ = 0;
                    fLock.lockCurrentGridTries = 0;
                } else {
                    lockRemoveSearch(0);
                }
            }
        } else if (fLock.lockGatherPhase == 1) {
            // The budget is three probes per fiftieth of a second. A 0.02 second frame gets 3, so
            // 36 cells need at least 12 such frames, and more when cells are retried.
            int cells = static_cast<int>((view.frameTime * 50.0f + 0.00001f) * 3.0f);
            for (; cells > 0 && fLock.lockGatherPhase == 1; cells--) {
                const int x = fLock.lockCurrentGridX, z = fLock.lockCurrentGridZ;
                const Point4d& c = fLock.lockEmergencyCenter;
                // Each retry raises the probe by 0.5, so a cell is tested at 0, 0.5 and 1.0 above
                // the centre before it stays blocked.
                const Point4d p(c.x + static_cast<float>(x - 3) * kLockCellSpacing,
                                c.y + static_cast<float>(fLock.lockCurrentGridTries) * 0.5f,
                                c.z + static_cast<float>(z - 3) * kLockCellSpacing, 1.0f);
                LockGridCell& g = cell(x, z);
                // The cell is marked blocked first and gets coordinates only if its box is empty.
                // Coordinates of a blocked cell may therefore be left over from an earlier grid.
                g.flags |= kLockCellBlocked;
                if (boxIsEmpty(collide, p)) {
                    g.flags &= ~static_cast<u32>(kLockCellBlocked);
                    g.x = p.x;
                    g.y = p.y;
                    g.z = p.z;
                }
                if ((g.flags & kLockCellBlocked) && fLock.lockCurrentGridTries < 2) {
                    fLock.lockCurrentGridTries++;
                    continue;
                }
                fLock.lockCurrentGridTries = 0;
                // x advances first, then z. The grid becomes valid only when the last row is
                // finished, so no partly filled grid is used.
                if (++fLock.lockCurrentGridX < kLockGridSize) continue;
                fLock.lockCurrentGridX = 0;
                if (++fLock.lockCurrentGridZ < kLockGridSize) continue;
                fLock.lockEmergencyValid = 1;
                fLock.lockGatherPhase = 2;
                if (fLock.lockEmergency) {
                    if (fLock.lockEmergencyState != kleMovingFromStartPoint)
                        sysStatus::Warning(
                            "Camera::updateEmergencyVolumes-calculated new grid but "
                            "lockEmergencyState!=kleMovingFromStartPoint\n");
                    // The cell indices held by a running emergency refer to the former grid. The
                    // flag is dropped first because lockStartEmergencyMode returns at once while
                    // it is set.
                    fLock.lockEmergency = 0;
                    lockStartEmergencyMode(view.position, view.lookTarget);
                }
            }
        }
    }
    // The grid is gathered anew once the look target is more than 8 units from where it was
    // captured, but only while the camera is neither in an emergency nor stuck nor hidden.
    if (!fLock.lockEmergency && fLock.lockEmergencyValid &&
        distSqr(view.lookTarget, fLock.lockEmergencyCapturePoint) > 64.0f && view.stuckFrames == 0 &&
        view.hiddenFrames == 0)
        lockResetEmergencyVolumes(view.lookTarget);
}

// Moves the camera along the grid: from its starting point to a cell, then holding there until the
// view goes bad, then on to another cell. outPosition is written on every path.
void lock_updateEmergency(const LockCameraView& view, Point4d& outPosition) {
    LockStatics& s = fLock;
    s.lockEmergencyTotalTime += view.frameTime;
    // Without a valid grid the camera waits at its last good point, and the start point is reset
    // to it so that the later move begins there. After 31 hidden frames the emergency is given up.
    if (!s.lockEmergencyValid) {
        lockEmergencySetCamPos(s.lockEmergencyValidPoint, outPosition);
        s.lockEmergencyState = kleMovingFromStartPoint;
        s.lockEmergencyStartPoint = s.lockEmergencyValidPoint;
        s.lockEmergencyT = 0.0f;
        if (view.hiddenFrames >= 31) s.lockEmergency = 0;
    } else {
        Point4d target, here, point;
        lockGetGridCenter(s.lockEmergencyTargetX, s.lockEmergencyTargetZ, target);
        lockGetGridCenter(s.lockEmergencyX, s.lockEmergencyZ, here);
        if (s.lockEmergencyState == kleMovingFromStartPoint || s.lockEmergencyState == kleMovingBetweenCells) {
            const bool fromStart = s.lockEmergencyState == kleMovingFromStartPoint;
            const Point4d& from = fromStart ? s.lockEmergencyStartPoint : here;
            // The first move takes 20 fiftieths of a second, or 0.4 seconds, and a move between
            // cells takes 0.6.
            s.lockEmergencyT += view.frameTime * 50.0f / (fromStart ? 20.0f : 30.0f);
            if (s.lockEmergencyT < 0.0f) s.lockEmergencyT = 0.0f;
            if (s.lockEmergencyT > 1.0f) s.lockEmergencyT = 1.0f;
            const float t = s.lockEmergencyT;
            point = Point4d(from.x + (target.x - from.x) * t, from.y + (target.y - from.y) * t,
                            from.z + (target.z - from.z) * t, 1.0f);
            if (t >= 1.0f) {
                s.lockEmergencyState = kleHoldingAtCell;
                s.lockEmergencyX = s.lockEmergencyTargetX;
                s.lockEmergencyZ = s.lockEmergencyTargetZ;
            }
        } else {
            point = here;
            const float d = distSqr(here, view.lookTarget);
            // Besides being hidden or stuck, a cell goes bad when the look target has moved out of
            // the 3.5 to 9 unit band around it.
            const bool bad = view.hiddenFrames >= 1 || view.stuckFrames >= 1 ||
                             !(d > kCellMinDistSqr && d < kCellMaxDistSqr);
            int tx = 0, tz = 0;
            bool moved = false;
            if (bad) {
                if (lockFindNewPoint(view.lookTarget, s.lockEmergencyX, s.lockEmergencyZ, tx, tz)) moved = true;
                else s.lockEmergencyProblemCount++;
            } else {
                s.lockEmergencyProblemCount = 0;
            }
            // The count rises on each bad call that finds no neighbour and clears when the cell is
            // good again, so the wider search waits for six failures.
            if (!moved && s.lockEmergencyProblemCount >= 6) {
                if (lockFindNonContiguousPoint(view.targetLook, s.lockEmergencyX, s.lockEmergencyZ, tx, tz)) {
                    moved = true;
                } else {
                    // Persistent failure discards the grid, but only if the look target has moved
                    // away from the relevant point: 10.5 units from the start point after 21
                    // failures, or 7 from the capture point after 46. Near those points a new grid
                    // would be built over much the same ground.
                    if (s.lockEmergencyProblemCount >= 21 &&
                        distSqr(view.lookTarget, s.lockEmergencyStartPoint) > 110.25f)
                        lockResetEmergencyVolumes(view.lookTarget);
                    if (s.lockEmergencyProblemCount >= 46 &&
                        distSqr(view.lookTarget, s.lockEmergencyCapturePoint) > 49.0f)
                        lockResetEmergencyVolumes(view.lookTarget);
                }
            }
            if (moved) {
                s.lockEmergencyTargetX = static_cast<u8>(tx);
                s.lockEmergencyTargetZ = static_cast<u8>(tz);
                s.lockEmergencyState = kleMovingBetweenCells;
                s.lockEmergencyT = 0.0f;
            }
        }
        lockEmergencySetCamPos(point, outPosition);
        s.lockEmergencyValidPoint = point;
        // Validity is tested again because the holding branch may just have reset the grid. The
        // emergency lasts over 4 seconds and ends at a cell with no blocked neighbours.
        if (s.lockEmergencyValid && s.lockEmergencyTotalTime > 4.0f &&
            lockAreaIsOpen(s.lockEmergencyX, s.lockEmergencyZ))
            s.lockEmergency = 0;
    }
    // While the target is hidden the camera creeps up by 0.01 per call to at most 0.5, and sinks
    // back at the same rate.
    if (view.hiddenFrames >= 1) s.lockEmergencyOffset.y = std::fmin(s.lockEmergencyOffset.y + 0.01f, 0.5f);
    else s.lockEmergencyOffset.y = std::fmax(s.lockEmergencyOffset.y - 0.01f, 0.0f);
}

// ---- the lock camera's heading, zoom and placement ------------------------------------------

namespace {

float wrap(float a) {
    a = mathNearTurn(a, kTwoPi);
    while (a >= kTwoPi) a -= kTwoPi;
    while (a < 0.0f) a += kTwoPi;
    return a;
}

// b - a the shorter way round, in (-pi, pi].
float signedDiff(float a, float b) {
    // With a at 6.2 and b at 0.1 the raw difference is -6.1; adding a full turn gives about 0.18,
    // the short way across zero.
    float d = wrap(b) - wrap(a);
    if (d > kPi) d -= kTwoPi;
    if (d <= -kPi) d += kTwoPi;
    return d;
}

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

float length3(const Point4d& a, const Point4d& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

void lock_enter(LockFields& l, f32 distance, f32 targetHeight) {
    // The smoothed group centre survives the reset, so the camera does not have to glide in from a
    // default point.
    const Point4d centre = l.lockCentre;
    l = LockFields{};
    l.lockCentre = centre;
    l.lockTurnSpeed = 1.0f;
    l.lockAngle = kPi / 2.0f;
    l.lockTargetHeight = targetHeight;
    l.lockDistance = distance;
}

// Computes one step of the orbit around in.focus. Persistent state is in l, while the camera is
// reached only through the hooks; a null hook switches off its remedy. The heading starts from the
// camera's actual position, so a move refused by collision is not counted as turned.
void lock_step(LockFields& l, const LockFrameInput& in, const LockHooks& hooks, LockFrameOutput& out) {
    const float ft = in.frameTime;
    const Point4d& f = in.focus;
    Point4d c = f;
    if (in.groupActive) {
        // Closes a tenth of the gap per call, which keeps members joining or leaving the group
        // from jerking the view.
        l.lockCentre.x += (in.groupCentre.x - l.lockCentre.x) * 0.1f;
        l.lockCentre.y += (in.groupCentre.y - l.lockCentre.y) * 0.1f;
        l.lockCentre.z += (in.groupCentre.z - l.lockCentre.z) * 0.1f;
        l.lockCentre.w = 1.0f;
        c = l.lockCentre;
    }
    const float h = wrap(std::atan2(in.position.x - f.x, in.position.z - f.z));

    // Turning speeds up over 20 calls while the wanted angle is far off and slows down over 20
    // once settled.
    l.lockTurnSpeed = l.lockSettled ? std::fmax(l.lockTurnSpeed - 0.05f, 0.0f) : std::fmin(l.lockTurnSpeed + 0.05f, 1.0f);

    const float dist = clampf(l.lockDistance, 1.0f, 100.0f);
    // The turn shrinks with distance so that the sideways speed stays about 0.4 units per fiftieth
    // of a second: at 20 units it is 0.02 radians. Below about 13.3 units the cap of 0.03 applies.
    float step = clampf(0.4f / dist, 0.002f, 0.03f) * ft * 50.0f * l.lockTurnSpeed;
    if (in.dummy) step *= 0.25f;
    const float toWanted = signedDiff(h, l.lockAngle);
    float n = wrap(h + clampf(toWanted, -step, step));

    bool choose = false, blocked = false;
    // Coming within 0.5 radians counts as settled; the turn then fades, and below 0.1 a new angle
    // is chosen. This cycle keeps the camera slowly on the move.
    if (!l.lockSettled && std::fabs(signedDiff(n, l.lockAngle)) <= 0.5f) {
        l.lockSettled = 1;
    } else if (l.lockSettled && l.lockTurnSpeed < 0.1f) {
        l.lockTurnSpeed = 0.0f;
        l.lockSettled = 0;
        choose = true;
    }
    // 51 is 1 + 2 + 16 + 32, the four horizontal bits, so floor and ceiling contact do not count.
    // Requiring a second since the last reset of the choice time gives the camera time to leave
    // the wall before it chooses again.
    if ((in.blockedMask & 51) && l.lockChoiceTime > 1.0f) {
        l.lockSettled = 0;
        l.lockBlockCount++;
        choose = blocked = true;
    } else if (!(in.blockedMask & 51) && l.lockChoiceTime > 1.0f) {
        l.lockBlockCount = 0;
    }

    if (in.hiddenFrames >= 1) {
        if (l.lockLostState == 0) {
            l.lockLostAngle = n;
            l.lockSettled = 0;
            l.lockLostState = 1;
            choose = blocked = true;
            l.lockLostFrames = 0;
        } else {
            l.lockLostFrames++;
            if (in.gridComplete) lockStartEmergencyMode(in.position, in.lookTarget);
            if (l.lockLostFrames >= 5) {
                // Turns back past the heading at which sight was lost. With that heading at 1.0
                // and the present one at 1.2, d is 0.2: the heading becomes 0.8 and the wanted
                // angle 0.2.
                const float d = signedDiff(l.lockLostAngle, n);
                n = wrap(l.lockLostAngle - d);
                l.lockAngle = wrap(l.lockLostAngle - 4.0f * d);
                l.lockChoiceTime = 0.0f;
                l.lockLostFrames = 0;
            }
        }
    }

    out.jump = false;
    bool placed = in.emergencyInUse;
    Point4d placePoint = in.emergencyPoint;
    if (in.hiddenFrames >= 31 && !in.emergencyInUse && hooks.unblockedAngle) {
        Point4d unused;
        const float a = hooks.unblockedAngle(hooks.context, f, length3(f, c), n, in.eyeHeight + l.lockHeight, unused);
        // The hook hands back the heading it was given when it finds nothing better, so inequality
        // means a new place was found. It may be far round the orbit, hence a jump instead of a
        // turn.
        if (a != n) {
            l.lockAngle = a;
            l.lockExtraHeight = 0.0f;
            n = a;
            out.jump = true;
        }
    }

    if (choose) {
        const int r = hooks.random ? hooks.random(hooks.context) : 0;
        float swing = kLockSwing;
        if (blocked) {
            // Swings against the direction of the last turn, since that turn led into the
            // obstacle.
            if (l.lastLockStep > 0.0f) swing = -swing;
            l.lockChoiceTime = 0.0f;
        } else {
            if (r & 0x400) swing = -swing;
            if (in.haveLead) {
                // Gives a random angle of at least 0.4712 radians, about 27 degrees, beside the
                // lead's line, capped at kLockSwing. The heading h is taken off here because it is
                // added again when lockAngle is set.
                const float spread = clampf(std::fmod(static_cast<float>(r), kPi / 2.0f) + 0.4712f, 0.0f, kLockSwing);
                swing = (swing < 0.0f ? in.leadHeading - spread : in.leadHeading + spread) - h;
            }
        }
        // After 11 blocked choices a searched position replaces the orbit point. The sign of s
        // tells on which side it lies, and the swing is made to agree; 0 means nothing was found.
        if (l.lockBlockCount >= 11 && hooks.safePos) {
            Point4d safe;
            const float s = hooks.safePos(hooks.context, f, in.position, safe);
            if ((s < 0.0f && swing > 0.0f) || (s > 0.0f && swing < 0.0f)) swing = -swing;
            if (s != 0.0f) {
                placed = true;
                placePoint = safe;
            }
        }
        l.lockAngle = wrap(h + swing);
        l.lockTurnSpeed = 0.0f;
        if (hooks.newTargetHeight) l.lockTargetHeight = hooks.newTargetHeight(hooks.context);
    }

    l.lockChoiceTime += ft;
    if (in.downClearance < 1.0f) {
        l.lockExtraHeight = std::fmin(l.lockExtraHeight + 0.05f, 4.0f);
        // Height gained near the ground is kept for a second after the ground clears and then
        // falls five times more slowly than it rose, which avoids bobbing over uneven floors.
        l.lockGroundHold = 1.0f;
    } else {
        l.lockGroundHold = std::fmax(l.lockGroundHold - ft, 0.0f);
        if (l.lockGroundHold == 0.0f) l.lockExtraHeight = std::fmax(l.lockExtraHeight - 0.01f, 0.0f);
    }
    l.lockHeight += (l.lockTargetHeight - l.lockHeight) * 0.01f;

    // The largest screen offset of up to three groups drives the zoom. Between 0.5 and 0.65 the
    // rate is left alone, which prevents hunting; 0.75 adds 0.1 to it and 0.3 takes 0.1 away.
    float m = 0.0f;
    for (int i = 0; i < in.numGroups && i < 3; i++) m = std::fmax(m, std::fabs(in.groupOffsets[i]));
    if (m > 0.65f) l.lockZoomRate += m - 0.65f;
    if (m < 0.5f) l.lockZoomRate -= (0.5f - m) * 0.5f;
    if (in.stuckFrames > 0) l.lockZoomRate -= 0.1f;
    l.lockZoomRate = clampf(l.lockZoomRate, -8.0f, 8.0f);
    if (in.dummy) l.lockZoomRate *= 0.25f;
    const float spreadDist = length3(f, c);
    // With the group centre 3 units away and a rate of 2 over 0.02 seconds, the goal is 3 + 4 + 2
    // = 9, and a distance of 7 moves to 7.2. The tuning limits apply to the value used, not to the
    // stored one.
    l.lockDistance += (spreadDist + 4.0f + l.lockZoomRate * ft * 50.0f - l.lockDistance) * 0.1f;
    const float used = clampf(l.lockDistance, in.minDist, in.maxDist);
    // When zooming out has reached its limit and a group is still near the screen edge, the look
    // point shifts toward the group centre, by a quarter of the way at most.
    if (m > 0.8f && l.lockZoomRate >= 8.0f) {
        l.lockLookShift = std::fmin(l.lockLookShift + 0.0025f, 0.25f);
        l.lockLookShiftHold = 1.0f;
    } else {
        l.lockLookShiftHold = std::fmax(l.lockLookShiftHold - ft, 0.0f);
        if (l.lockLookShiftHold == 0.0f) l.lockLookShift = std::fmax(l.lockLookShift - 0.001f, 0.0f);
    }

    out.targetPosition = Point4d(f.x + std::sin(n) * used, f.y + in.eyeHeight + l.lockExtraHeight + l.lockHeight,
                                 f.z + std::cos(n) * used, 1.0f);
    // An emergency or safe position replaces only the camera's place; the look target keeps
    // following the focus.
    if (placed) out.targetPosition = Point4d(placePoint.x, placePoint.y, placePoint.z, 1.0f);
    out.lookTargetPosition = Point4d(f.x + (c.x - f.x) * l.lockLookShift,
                                     f.y + (c.y - f.y) * l.lockLookShift + in.tgtHeight,
                                     f.z + (c.z - f.z) * l.lockLookShift, 1.0f);
    out.heading = n;
    l.lockFollowFactor = std::fmin(l.lockFollowFactor + 0.005f, 0.5f);
    // The sign of this turn decides which way the next blocked choice swings.
    l.lastLockStep = signedDiff(h, n);
}

// ---- the lock camera -------------------------------------------------------------------------

namespace {

// copyIn and copyOut must cover the same fields. One missing here would enter lock_step at its
// default, and one missing from copyOut would lose its progress each frame.
void copyIn(const Camera& c, LockFields& l) {
    l.lockAngle = c.lockAngle;
    l.lockDistance = c.lockDistance;
    l.lockExtraHeight = c.lockExtraHeight;
    l.lockGroundHold = c.lockGroundHold;
    l.lastLockStep = c.lastLockStep;
    l.lockChoiceTime = c.lockChoiceTime;
    l.lockZoomRate = c.lockZoomRate;
    l.lockCentre = c.lockCentre;
    l.lockFollowFactor = c.lockFollowFactor;
    l.lockLookShift = c.lockLookShift;
    l.lockLookShiftHold = c.lockLookShiftHold;
    l.lockTurnSpeed = c.lockTurnSpeed;
    l.lockSettled = c.lockSettled;
    l.lockBlockCount = c.lockBlockCount;
    l.lockTargetHeight = c.lockTargetHeight;
    l.lockHeight = c.lockHeight;
    l.lockLostState = c.lockLostState;
    l.lockLostFrames = c.lockLostFrames;
    l.lockLostAngle = c.lockLostAngle;
}

void copyOut(Camera& c, const LockFields& l) {
    c.lockAngle = l.lockAngle;
    c.lockDistance = l.lockDistance;
    c.lockExtraHeight = l.lockExtraHeight;
    c.lockGroundHold = l.lockGroundHold;
    c.lastLockStep = l.lastLockStep;
    c.lockChoiceTime = l.lockChoiceTime;
    c.lockZoomRate = l.lockZoomRate;
    c.lockCentre = l.lockCentre;
    c.lockFollowFactor = l.lockFollowFactor;
    c.lockLookShift = l.lockLookShift;
    c.lockLookShiftHold = l.lockLookShiftHold;
    c.lockTurnSpeed = l.lockTurnSpeed;
    c.lockSettled = l.lockSettled;
    c.lockBlockCount = l.lockBlockCount;
    c.lockTargetHeight = l.lockTargetHeight;
    c.lockHeight = l.lockHeight;
    c.lockLostState = l.lockLostState;
    c.lockLostFrames = l.lockLostFrames;
    c.lockLostAngle = l.lockLostAngle;
}

Point4d modelPos(Obj3D* o) {
    const Point4d* p = o->getPosition();
    return Point4d(p->x, p->y, p->z, 1.0f);
}

int hookRandom(void*) { return std::rand(); }
f32 hookTargetHeight(void* c) {
    static_cast<Camera*>(c)->lockChooseNewTargetHeight();
    // The value has to be returned as well as stored on the camera: lock_step puts it in its own
    // LockFields, and copyOut later writes that over the camera's field.
    return static_cast<Camera*>(c)->lockTargetHeight;
}
f32 hookSafePos(void* c, const Point4d& centre, const Point4d& from, Point4d& out) {
    return static_cast<Camera*>(c)->getLockSafePos(centre, from, out);
}
f32 hookUnblocked(void*, const Point4d& centre, f32 distance, f32 heading, f32 height, Point4d& out) {
    return lockChooseUnblockedAngle(centre, distance, heading, height, out);
}

// The practice dummy's kind.
constexpr u32 kObjIdPracticeDummy = 66;

}  // namespace

bool Camera::lockEmergencyGridComplete() const { return fLock.lockEmergency && fLock.lockEmergencyValid; }

bool Camera::lockChooseNewTargetHeight() {
    const float lo = game_tune.getData(38), hi = game_tune.getData(39);
    const int r = std::rand() & 0xFFFF;
    // A draw of 0 gives the lower tuning value and 65535 the upper one, with a linear spread
    // between.
    lockTargetHeight = lo + static_cast<float>(r) * (hi - lo) / 65535.0f;
    return true;
}

// Keeps the horizontal radius and looks for the smallest turn with more than 2.5 units free on the
// horizontal axes, trying both sides before turning farther and the whole circle before rising
// 0.5. Returns the signed turn. Since turns start at 0.1, a result of 0 can only mean failure, and
// out is then unchanged.
float Camera::getLockSafePos(const Point4d& centre, const Point4d& from, Point4d& out) {
    const float dx = from.x - centre.x, dz = from.z - centre.z;
    const float radius = std::sqrt(dx * dx + dz * dz);
    const float base = std::atan2(dx, dz);
    BufferZone zone;
    zone.Init(10.0f);
    for (float y = from.y; y < from.y + 8.0f; y += 0.5f)
        for (float off = 0.1f; off < kPi; off += 0.1f)
            for (float sign : {1.0f, -1.0f}) {
                const float a = base + sign * off;
                const Point4d p(centre.x + radius * std::sin(a), y, centre.z + radius * std::cos(a), 1.0f);
                zone.UpdateAllDirections(p, nullptr);
                if (zone.nearestHorizontalClearance > 2.5f) {
                    out = p;
                    return sign * off;
                }
            }
    sysStatus::Warning("getLockSafePos-cannot get a safe position\n");
    return 0.0f;
}

// Looks for a heading with a clear view of the centre, fanning out from the present one in steps
// of 22.5 degrees to both sides. Returns the given heading when nothing qualifies, which lock_step
// detects by comparing the two.
float lockChooseUnblockedAngle(const Point4d& centre, float distance, float heading, float height, Point4d& out) {
    if (!evcollis_getBase()) return heading;
    BufferZone zone;
    zone.Init(16.0f);
    const Point4d top(centre.x, centre.y + height, centre.z, 1.0f);
    bool kept = false;
    float best = 0.0f, bestAngle = heading;
    Point4d bestPoint = top;
    for (float off = 0.0f; off < kPi; off += kPi / 8.0f)
        for (float a : {heading + off, heading - off}) {
            bool clear = true;
            // A fan of about 0.4 radians to either side must be clear too, so that the camera does
            // not lose sight again as soon as it turns a little.
            for (float b = a - 0.4f; b < a + 0.4f && clear; b += 0.1f) {
                const Point4d from(centre.x + std::sin(b) * distance, top.y, centre.z + std::cos(b) * distance, 1.0f);
                clear = testClearPath(from, top);
            }
            if (!clear) continue;
            const Point4d p(centre.x + std::sin(a) * distance, top.y, centre.z + std::cos(a) * distance, 1.0f);
            zone.UpdateAllDirections(p, nullptr);
            if (zone.clearances[2] > 1.0f && zone.clearances[3] > 1.0f) {
                // More than 12 units of horizontal room ends the search at once. Otherwise the
                // roomiest candidate is remembered, with the first one winning ties.
                if (zone.nearestHorizontalClearance > 12.0f) return a;
                if (!kept || zone.nearestHorizontalClearance > best) {
                    kept = true;
                    best = zone.nearestHorizontalClearance;
                    bestAngle = a;
                    bestPoint = p;
                }
            }
        }
    if (!kept) return heading;
    out = bestPoint;
    return bestAngle;
}

LockCameraView Camera::lockView() const {
    LockCameraView v{};
    v.position = position;
    v.lookTarget = lookTargetPosition;
    Obj3D* t = obj3DOf(target);
    // Without a target object the current look target stands in, so the view can be built in
    // either case.
    const Point4d* p = t ? t->getPosition() : &lookTargetPosition;
    v.targetLook = Point4d(p->x, p->y + game_tune.getData(3), p->z, 1.0f);
    v.stuckFrames = stuckFrames;
    v.hiddenFrames = targetHiddenFrames;
    v.frameTime = frameTime();
    return v;
}

bool Camera::updateEmergencyVolumes() {
    lock_updateEmergencyVolumes(lockView());
    return true;
}

bool Camera::updateLockCameraEmergency(Point4d& out) {
    lock_updateEmergency(lockView(), out);
    return true;
}

bool Camera::updateLockCamera(bool cut) {
    if (!game.debug.oldLockCam) return updateLockCameraNew(cut);
    bool emergencyInUse = false;
    Point4d emergencyPoint = position;
    // This runs before the orbit step so that its point can override the orbit. The flag is kept
    // locally because the call may end the emergency, and its last point is still used for this
    // frame.
    if (mode == kCamLock && fLock.lockEmergency) {
        updateLockCameraEmergency(emergencyPoint);
        emergencyInUse = true;
    }
    Obj3D* player = obj3DOf(gPlayer1Handle);
    if (!hasModel(player)) return false;
    Obj3D* lead = camreads::lockLeader(player);
    LockFields l;
    copyIn(*this, l);
    if (mode != kCamLock) {
        lock_enter(l, msc_getDistance(&targetPosition, &lookTargetPosition), 0.0f);
        copyOut(*this, l);
        mode = kCamLock;
        lockChooseNewTargetHeight();
        // The new height was written to the camera, not to l. Without this second copy, the
        // copyOut after lock_step would put the height back to 0.
        copyIn(*this, l);
        if (cut) {
            cutPlace(targetPosition, lookTargetPosition);
            return true;
        }
        // A newly entered lock gathers its grid from scratch and drops an emergency left from an
        // earlier one.
        lockResetEmergencyVolumes(lookTargetPosition);
        fLock.lockEmergency = 0;
    } else if (cut) {
        sysStatus::WarningHold("Camera::updateLockCamera-cut not implemented\n");
    }
    updateEmergencyVolumes();

    Obj3D* t = target3D();
    if (!t) return false;
    LockFrameInput in{};
    in.focus = modelPos(t);
    in.groupActive = camsupport::playerLockGroup(player) != 4 && player->life.hitPoints > 0.0f &&
                     camreads::lockCenter(player, in.groupCentre);
    in.numGroups = camreads::lockGroupScreenOffsets(player, in.groupOffsets);
    in.position = position;
    in.lookTarget = lookTargetPosition;
    if (lead && hasModel(lead)) {
        in.haveLead = true;
        const Point4d lp = modelPos(lead), pp = modelPos(player);
        // Points from the lead to the player, so a camera placed along it from the player has the
        // player between itself and the lead.
        in.leadHeading = std::atan2(pp.x - lp.x, pp.z - lp.z);
        in.dummy = lead->objId == kObjIdPracticeDummy;
    }
    in.blockedMask = blockedAxisMask;
    in.hiddenFrames = targetHiddenFrames;
    in.stuckFrames = stuckFrames;
    // Without a buffer zone the ground is taken as far away, so no extra height is added.
    in.downClearance = bufferZone ? bufferZone->clearances[3] : 100.0f;
    in.emergencyInUse = emergencyInUse;
    in.emergencyPoint = emergencyPoint;
    in.gridComplete = fLock.lockEmergencyValid != 0;
    in.frameTime = frameTime();
    in.tgtHeight = game_tune.getData(3);
    in.eyeHeight = game_tune.getData(4);
    in.minDist = game_tune.getData(5);
    in.maxDist = game_tune.getData(6);
    LockHooks hooks{this, hookRandom, hookTargetHeight, hookSafePos, hookUnblocked};
    LockFrameOutput out{};
    lock_step(l, in, hooks, out);
    copyOut(*this, l);
    targetPosition = out.targetPosition;
    lookTargetPosition = out.lookTargetPosition;
    if (out.jump) {
        // Moving position together with the target stops the camera from travelling through
        // whatever lies between the two places.
        position = targetPosition;
        extraHeight = 0.0f;
    }
    return true;
}

// Films the player and the lead from the side. Angles are kept relative to the line between them,
// so the view turns with the pair; base is added back when the position is built.
bool Camera::updateLockCameraNew(bool cut) {
    if (cut) {
        sysStatus::Warning("Camera::updateLockCamera-cut not tested\n");
        cutPlace(targetPosition, lookTargetPosition);
    }
    Obj3D* player = obj3DOf(gPlayer1Handle);
    if (!hasModel(player)) return false;
    Obj3D* lead = camreads::lockLeader(player);
    if (!lead || !hasModel(lead)) return false;
    if (static_cast<_Obj*>(lead) != leader) leaderChanged = 1;
    const Point4d pp = modelPos(player), lp = modelPos(lead);
    const Point4d d(lp.x - pp.x, lp.y - pp.y, lp.z - pp.z, 0.0f);
    const float base = std::atan2(d.x, d.z);
    // A shift of 0 looks at the player and 0.5 at the midpoint between the two, 1.5 units up.
    Point4d focus(pp.x + d.x * lockLookShift, pp.y + d.y * lockLookShift + 1.5f, pp.z + d.z * lockLookShift, 1.0f);
    if (mode != kCamLock || leaderChanged) {
        const Point4d a(focus.x + std::sin(base + kPi / 2.0f), focus.y, focus.z + std::cos(base + kPi / 2.0f), 1.0f);
        const Point4d b(focus.x + std::sin(base - kPi / 2.0f), focus.y, focus.z + std::cos(base - kPi / 2.0f), 1.0f);
        // Starts on whichever side the camera is nearer to, so that it need not cross the line
        // between the fighters. 4.71239 is 270 degrees, the wrapped form of -90.
        sideBaseAngle = msc_getDistanceSqr(&a, &position) <= msc_getDistanceSqr(&b, &position) ? kPi / 2.0f : 4.71239f;
        lockFollowFactor = 0.1f;
        lockDistance = 5.0f;
        leader = lead;
        leaderChanged = 0;
        sideMaximumDistance = 10.0f;
        mode = kCamLock;
        lockLookShift = 0.0f;
        sideSwayTime = 0.0f;
        sideTime = 0.0f;
        sideIntroDone = 0;
        sideBlockedFrames = sideFrames = 0;
    }
    const float ft = frameTime();
    if (targetHiddenFrames >= 31 || stuckFrames >= 121) {
        Point4d unused;
        const float heading = std::atan2(position.x - focus.x, position.z - focus.z);
        const float a = lockChooseUnblockedAngle(focus, lockDistance, heading, game_tune.getData(4) + lockHeight, unused);
        // The search returns a world heading, while sideAngle is measured from the line to the
        // lead.
        sideAngle = wrapAngle(a - base);
        sideExtraHeight = 0.0f;
        extraHeight = 0.0f;
        const Point4d p(focus.x + std::sin(a) * lockDistance, focus.y, focus.z + std::cos(a) * lockDistance, 1.0f);
        position = p;
        targetPosition = p;
    }
    float leadX = 0.0f, playerX = 0.0f;
    camreads::screenOffsetX(lp, leadX);
    camreads::screenOffsetX(pp, playerX);
    // Offsets between 0.4 and 0.75 change nothing, which keeps the zoom from hunting. At the
    // maximum distance the focus moves back toward the player instead.
    if (std::fabs(leadX) > 0.75f) {
        lockDistance = std::fmin(lockDistance + 0.1f, sideMaximumDistance);
        if (lockDistance >= sideMaximumDistance) lockLookShift = std::fmax(lockLookShift - 0.01f, 0.0f);
    } else if (std::fabs(leadX) < 0.4f) {
        lockDistance = std::fmax(lockDistance - 0.1f, 5.0f);
    }
    if (std::fabs(playerX) > 0.75f) lockDistance = std::fmin(lockDistance + 0.05f, sideMaximumDistance);
    else if (std::fabs(playerX) < 0.4f) lockDistance = std::fmax(lockDistance - 0.05f, 5.0f);
    if (lockLookShift < 0.5f && sideIntroDone && std::fabs(leadX) < 0.4f) lockLookShift = std::fmin(lockLookShift + 0.005f, 0.5f);

    sideSwayTime += ft;
    const float maxD = sideMaximumDistance;
    // The faster sway fades as the camera reaches its maximum distance: at 5 of 10 its amplitude
    // is an eighth of pi, about 0.39 radians, and at 10 it is zero. The slower one stays at
    // 0.2138.
    lockAngle = sideBaseAngle + std::sin(sideSwayTime * 2.5f) * (maxD - lockDistance) * (kPi / 4.0f) / maxD +
                std::sin(sideSwayTime * 0.6f) * 0.2138f;
    float gap = mathNearTurn(lockAngle - sideAngle, kTwoPi);
    while (gap > kPi) gap -= kTwoPi;
    while (gap < -kPi) gap += kTwoPi;
    const float ad = std::fmin(std::fabs(gap), kPi / 2.0f);
    // The share of the gap closed per call falls from 0.05 for a small gap to 0.01 at 90 degrees
    // or more, so a change of side begins gently.
    sideAngle = wrapAngle(sideAngle + gap * (0.01f + 0.04f * (kPi / 2.0f - ad) / (kPi / 2.0f)));
    const float heading = base + sideAngle;

    sideFrames++;
    // 55 leaves out bit 8, downward movement, so resting near the floor does not count as blocked.
    if (blockedAxisMask & 55) sideBlockedFrames++;
    sideTime += ft;
    // Judged over windows of 60 calls, so a brief touch changes nothing. From 15 blocked calls the
    // camera comes in to 5 units and rises; from 30, and after more than 2.5 seconds on this side,
    // it changes sides.
    if (sideFrames >= 60) {
        if (sideBlockedFrames * 4 >= sideFrames || targetHiddenFrames > 0 || stuckFrames > 0) {
            sideMaximumDistance = 5.0f;
            sideExtraHeight = std::fmin(sideExtraHeight + 0.1f, 4.0f);
        }
        if (sideBlockedFrames * 2 >= sideFrames && sideTime > 2.5f) {
            // Negating and wrapping turns 90 degrees into 270 and back again.
            sideBaseAngle = wrapAngle(-sideBaseAngle);
            sideTime = 0.0f;
        }
        sideFrames = sideBlockedFrames = 0;
    }
    targetPosition = Point4d(focus.x + std::sin(heading) * lockDistance, focus.y + sideExtraHeight,
                             focus.z + std::cos(heading) * lockDistance, 1.0f);
    lookTargetPosition = focus;
    if (!sideIntroDone) {
        // The first half second eases the view in. At 0.25 seconds k is 0.5, which gives a follow
        // factor of 0.055 and a shift of 0.25.
        const float k = std::fmin(sideSwayTime / 0.5f, 1.0f);
        lockFollowFactor = 0.01f + 0.09f * k;
        lockLookShift = 0.5f * k;
        if (k >= 1.0f) sideIntroDone = 1;
    } else {
        lockFollowFactor = 0.1f;
    }
    return true;
}

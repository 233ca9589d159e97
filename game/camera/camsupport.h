// Small helpers the camera's source files share: point and vector
// conversions, the segment test, and what the camera reads of the player.
#pragma once
#include "plt/types.h"
#include "vecmath.h"

class Obj3D;
struct ObjHandle;
struct gameCollideResult;

namespace camsupport {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;

inline Vector3d toVec(const Point4d& p) { return Vector3d(p.x, p.y, p.z); }
inline Point4d toPoint(const Vector3d& v) { return Point4d(v.x, v.y, v.z, 1.0f); }
inline float wrapAngle(float a) {
    a = mathNearTurn(a, kTwoPi);
    while (a < 0.0f) a += kTwoPi;
    while (a >= kTwoPi) a -= kTwoPi;
    return a;
}

// The frame time and the frame counter of the game.
float frameTime();
u32 frameCounter();
int currentLevel();

// Segment from a to b through the environment collision manager with the
// given flags; true on a hit (the hit written to *result when given). No
// collision manager: no hit.
bool segmentHit(const Point4d& a, const Point4d& b, u32 flags, gameCollideResult* result = nullptr);

// The object of a handle when it is a 3-D object (class 5 or above).
Obj3D* obj3DOf(const ObjHandle* h);
bool isPlayerHandle(const ObjHandle* h);
bool isActorHandle(const ObjHandle* h);

// What the camera reads of the player and the actors.
int actorMoveMode(const Obj3D* o);  // 0 normal, 1 stealth, 2 wall, 3 roof, 4 ladder
float playerStoredHeading(const Obj3D* player);
float playerRoofHeading(const Obj3D* player);
int playerLockGroup(const Obj3D* player);  // 4: none
u32 playerWeapon(const Obj3D* player);
bool playerFlyingMode();
// The model's side (row 0) and forward (row 2) axes.
Vector3d modelSideAxis(const Obj3D* o);
Vector3d modelForwardAxis(const Obj3D* o);
bool hasModel(const Obj3D* o);

}  // namespace camsupport

// The collision body every 3-D object carries: an upright cylinder on the
// object's feet kept out of the level by short probes each frame (ground,
// wall, cylinder overlap, and for fighters the held weapon), with the
// contact records the movement code reads afterwards; and the game's general
// segment query over the environment collision manager.
#pragma once
#include <cstddef>
#include "collis/collision.h"
#include "plt/types.h"
#include "vecmath.h"

class Obj3D;
class EngModel;
class tRenderEnv;
struct ObjHandle;
struct ObjCollision;
class Hier;
enum eWeapon : u32;

// Contact bits of Collider::flags.
enum : u32 {
    kCollGround = 0x1,         // resting on ground this frame
    kCollGroundDetect = 0x2,   // a ground point is known
    kCollGroundDetect0 = 0x4,  // ground probe 0 found ground
    kCollGroundDetect1 = 0x8,  // ground probe 1 found ground
    kCollWall = 0x40,          // touching a wall this frame
    kCollWallDetect = 0x80,    // a wall is kept
    kCollWallDirs = 0xff00,    // 0x100 << i: probe direction i found a wall
    kCollWallPushed = 0x40000,  // the velocity step pushed the object out of a wall
    kCollInvisibleWall = 0x20000,
    kCollWallInGround = 0x80000,  // the ground probe met a wall face; no wall probe this frame
    kCollContactBits = 0x2ffff,
};

// What an evcollis_check query asks for.
enum eEnvCollision : s32 {
    kEnvCollisAny = 0,
    kEnvCollisClear = 1,
    kEnvCollisCeiling = 2,
    kEnvCollisGround = 3,
    kEnvCollisWall = 4,
};

class Collider {
public:
    Matrix matrix;  // rows 0-2 rotation from `rotation`, row 3 the foot
    xyzAngle rotation;
    Obj3D* owner;
    u32 flags;
    float currRadius;
    float currHeight;
    float radius;
    float height;
    float maxSlope;
    float groundDetectRange;
    float wallDetectRange;
    Vector3d groundNormal;
    Vector3d wallNormal;
    Vector3d dirWallNormals[8];
    Point4d groundPoint;  // y -99999.0: no ground
    Point4d wallPoint;
    Point4d weaponWallPoint;
    float wallDist;  // 99999.0: no wall
    float wallMargin;
    float slideMargin;
    float currBottomOffset;
    float bottomOffset;
    float blockedHeading;
    Rgba debugColor;
    float debugColorTime;
    u32 groundProbe;
    u32 wallProbe;
    float groundHeights[4];
    float wallDists[8];
    u8 wallTag;
    u8 groundTag;
    u8 wallSurface;  // 255: none, as the other surfaces
    u8 groundSurface;
    u8 weaponWallSurface;
    u8 lastGroundSurface;
    u8 wallStripTag;
    u8 groundStripTag;

    bool init(Obj3D* owner, float radius, float height, float maxSlope);
    bool setSize(float radius, float height);
    // The base radius scaled by f; the current size stays as it is.
    bool scaleBaseRadius(float f);
    bool reset();
    bool resetEnvCollision();
    bool update();
    bool updatePosition();
    u32 checkEnvCollision(Vector3d* motion);
    bool enableEnvCollision(bool on);
    bool enableInvisibleCollision(bool on);
    float getWallDistance() const { return wallDist; }
    bool setColor(Rgba colour, float seconds);
    bool draw(tRenderEnv* env);
    // Contact with another object: a volume of this owner's skeleton (or
    // the same moved half-way back to last frame) against its body, and the
    // two body cylinders against each other.
    bool checkObjVolumeCollision(u32 index, Obj3D* other, ObjCollision* rec);
    bool checkTweenObjVolumeCollision(u32 index, Obj3D* other, ObjCollision* rec);
    bool checkObjCylinderCollision(Obj3D* other, ObjCollision* rec);
    bool destroy() { return true; }

    Point4d* getPosition() { return reinterpret_cast<Point4d*>(matrix.m[3]); }

private:
    struct Frame;
    bool groundTest(Frame& f);
    bool wallTest(Frame& f);
    bool weaponWallTest(Frame& f);
    void ambientTest(Frame& f, float rise, float minNormalY, bool setGroundRecord);
    void levelObjTest(Frame& f);
    void rebuildRotation();
    void debugPrint();
};

// The segment query of the game: a hit of the kind asked for (limit 99999.0
// takes every slope). Drawn while "debug env collision" is on.
bool evcollis_check(eEnvCollision kind, Point4d* from, Point4d* to, float limit, gameCollideResult* result,
                    unsigned int options);

// Horizontal distance from the point to the upright plane through planePoint
// with the normal's x and z.
float msc_calcXZDistanceFromPlane(Point4d* point, Point4d* planePoint, Vector3d* normal);

// The level object whose model is `model` touched obj: records the ferry
// for the player and raises the object-contact signal on obj. False when no
// live level object carries that model.
bool collis_checkLevelObjCollision(Obj3D* obj, EngModel* model);

// Two bodies whose predicted positions overlap share it out through their
// frame displacements (netVelocity) by push weight; a body walked on, or
// under the other's feet, is stopped instead. True on contact.
bool collider_checkNetVelocity(ObjHandle* a, ObjHandle* b, ObjCollision* rec);
// A character (a) touched by the level object b: signals, height zone,
// impact damage, and an arrow's flesh sound or glance off armour.
bool collider_resolveActorVsLevelObjCollision(ObjHandle* a, ObjHandle* b, ObjCollision* rec);
// Two level objects: signals, damage both ways, rebound.
bool collider_resolveLevelObjVsLevelObjCollision(ObjHandle* a, ObjHandle* b, ObjCollision* rec);

// A loose piece (a dropped weapon, a cut-off part) moving from `from` to `to`
// against the level: bounces at half speed with its drop sound and comes to
// rest lying flat. Contact bits: 0 none, 0x1 ground, 0x40 wall.
u32 collis_checkHierEnvCollisions(Hier* piece, const Point4d& from, Point4d& to, Vector3d* velocity,
                                  unsigned char* surface, eWeapon weapon, bool* landed);

// Writes the player's collider radius while he aims the bow.
bool collider_checkVudBowRadius(ObjHandle* h, float* radius);

// The player's previous position in the ferry's frame, and the ferry's world
// matrix when the player last touched it.
extern Point4d fcollis_prev_boat_pos;
extern Matrix fcollis_ferry_matrix;

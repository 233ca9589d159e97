// The collision body of every 3-D object: a vertical cylinder on the
// object's feet, kept out of the level's geometry, with its contact records.
#pragma once
#include "plt/types.h"
#include "vecmath.h"

class Obj3D;
class tRenderEnv;
struct ObjHandle;
struct gameCollideResult;
class EngModel;

// Contact bits of Collider::flags.
enum : u32 {
    kColliderGround = 0x1,
    kColliderGroundDetect = 0x2,
    kColliderGroundDetect0 = 0x4,
    kColliderGroundDetect1 = 0x8,
    kColliderWall = 0x40,
    kColliderDetectWall = 0x80,
    kColliderDirWalls = 0xff00,
    kColliderInvisibleWall = 0x20000,
    kColliderWallPushed = 0x40000,
    kColliderGroundWall = 0x80000,
};

// The kind of an evcollis_check query.
enum eEnvCollision : s32 {
    kEnvCollisionAny = 0,
    kEnvCollisionClear = 1,
    kEnvCollisionCeiling = 2,
    kEnvCollisionGround = 3,
    kEnvCollisionWall = 4,
};

class Collider {
public:
    Matrix matrix;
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
    Point4d groundPoint;
    Point4d wallPoint;
    Point4d weaponWallPoint;
    float wallDist;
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
    u8 wallSurface;
    u8 groundSurface;
    u8 weaponWallSurface;
    u8 lastGroundSurface;
    u8 wallStripTag;
    u8 groundStripTag;

    bool init(Obj3D* owner, float radius, float height, float maxSlope);
    bool setSize(float radius, float height);
    bool reset();
    bool resetEnvCollision();
    bool update();
    bool updatePosition();
    u32 checkEnvCollision(Vector3d* motion);
    bool enableEnvCollision(bool on);
    bool enableInvisibleCollision(bool on);
    float getWallDistance() const { return wallDist; }
    bool setColor(Rgba c, float seconds);
    bool draw(tRenderEnv* env);
    bool destroy();
    Point4d* getPosition() { return reinterpret_cast<Point4d*>(matrix.m[3]); }
};

// The player's previous position in the ferry's frame, and the ferry's world
// matrix when the player last touched it.
extern Point4d fcollis_prev_boat_pos;
extern Matrix fcollis_ferry_matrix;

bool evcollis_check(eEnvCollision kind, Point4d* from, Point4d* to, float limit, gameCollideResult* result,
                    unsigned int options);
float msc_calcXZDistanceFromPlane(Point4d* point, Point4d* planePoint, Vector3d* normal);
bool collider_checkVudBowRadius(ObjHandle* h, float* radius);
bool collis_checkLevelObjCollision(Obj3D* obj, EngModel* model);

// The contacts of a frame between objects (ObjCollision), and the small
// spheres, cylinders and boxes characters carry on their joints and bones
// (_CollisionVolume) for the attack tests.
#pragma once
#include <cstddef>

#include "collis/msc.h"
#include "plt/types.h"
#include "tSystem/memList.h"
#include "vecmath.h"

struct ObjHandle;
class Obj3D;

// One contact of the frame. A body contact carries only its two handles;
// trigger and attack contacts fill the rest.
struct ObjCollision {
    ObjHandle* obj1;  // the attacker; the object ordered first
    ObjHandle* obj2;  // the victim, the trigger volume, the other body
    float point[3];
    u16 bone1;  // 255 for a trigger contact
    u16 bone2;
    u32 attackType;
    u32 kind1;
    u32 kind2;
    u32 class1;
    u32 class2;
    float damage;

    // Clears the point and everything after the bones; the bones become 1.
    bool init();
};
static_assert(sizeof(ObjCollision) == 48 && offsetof(ObjCollision, bone1) == 20 &&
              offsetof(ObjCollision, attackType) == 24 && offsetof(ObjCollision, damage) == 44);

enum eCollisionVolume : u32 { kVolumeSphere = 0, kVolumeCylinder = 1, kVolumeBox = 2 };

// A volume on a joint (index below 100) or a bone (100 and up) of its
// owner's skeleton; taken from the object manager's pool, no constructor.
struct _CollisionVolume {
    memNode node;
    eCollisionVolume kind;
    u32 index;
    float radius;
    Point4d p1;  // sphere centre; cylinder axis end; box corner
    Point4d p2;
    Point4d prevP1;  // last frame's, for the halfway test
    Point4d prevP2;
    Obj3D* owner;
    u32 spare;
    Rgba color;
    float colorTime;  // seconds the colour holds before turning green again

    bool init(Obj3D* owner, u32 index, eCollisionVolume kind, float radius);
    bool reset();
    bool setColor(Rgba c, float seconds);
    bool update();
    bool draw();
    SphereV sphere() const { return SphereV(p1, radius); }
    CylinderV cylinder() const { return CylinderV(p1, p2, radius); }
    BoxV box() const { return BoxV(p1, p2); }

    static bool checkSphereToSphereCollision(const SphereV& a, const SphereV& b);
    static bool checkSphereToCylinderCollision(const SphereV& s, const CylinderV& c);
    static bool checkCylinderToCylinderCollision(const CylinderV& a, const CylinderV& b);
    static bool checkCylinderToBoxCollision(const CylinderV& c, const BoxV& b);
};
static_assert(offsetof(_CollisionVolume, kind) == 16 && offsetof(_CollisionVolume, p1) == 32 &&
              offsetof(_CollisionVolume, owner) == 96);

// One pair's body or trigger contact of the frame, the pair ordered by
// class; on contact writes obj1 and obj2 (and a trigger's fields).
bool collider_checkCollision(ObjHandle* a, ObjHandle* b, ObjCollision* rec);

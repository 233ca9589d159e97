// The skeleton rung of the object ladder (Shape): named bones between
// joints, cutting body parts off, the collision volumes carried by joints
// and bones, and the look controller that turns head and spine.
#pragma once
#include <cstddef>
#include <initializer_list>

#include "collis/colvolume.h"
#include "obj/obj3d.h"
#include "plt/types.h"
#include "vecmath.h"

class Hier;

// Bone ids: a segment of the skeleton by its two joints.
enum : u16 {
    kBoneHip = 100,
    kBoneLThigh = 101,
    kBoneLCalf = 102,
    kBoneLFoot = 103,
    kBoneRThigh = 104,
    kBoneRCalf = 105,
    kBoneRFoot = 106,
    kBoneWaist = 107,
    kBoneTorso = 108,
    kBoneLUArm = 109,
    kBoneLLArm = 110,
    kBoneLHand = 111,
    kBoneRUArm = 112,
    kBoneRLArm = 113,
    kBoneRHand = 114,
    kBoneLWeapon = 115,
    kBoneRWeapon = 116,
    kBoneNeck = 117,
    kBoneHead = 118,
    kBoneFirst = 100,
    kBoneLast = 118,
    kBoneNone = 255,
};

// The model part bits a character's hierarchy shows or hides, and that the
// cut-off mask records.
enum : u32 {
    kPartLLeg = 0x1,
    kPartRLeg = 0x4,
    kPartRArm = 0x10,
    kPartLArm = 0x40,
    kPartTorso = 0x100,
    kPartHead = 0x400,
    kPartRArmArmor = 0x800,
    kPartLArmArmor = 0x1000,
    kPartRLegArmor = 0x2000,
    kPartLLegArmor = 0x4000,
    kPartFrontArmor = 0x8000,
    kPartBackArmor = 0x10000,
    kPartHeadArmor = 0x20000,
    kPartFlagArmor = 0x80000,
    kPartNeckStump = 0x100000,
    kPartWaistStump = 0x200000,
    kPartBody = 0x555,  // the six body parts
};

enum : u32 { kJointNone = 255 };

// One bone: its two joints (joint 255 for the weapon bones, which run
// between the held weapon's tagged vertices) and the editor's name.
struct ShapeBone {
    u16 id;
    u8 start;
    u8 end;
    const char* name;
};
inline constexpr ShapeBone kShapeBones[] = {
    {100, 10, 2, "hip"},      {101, 2, 3, "l thigh"},  {102, 3, 4, "l calf"},     {103, 4, 5, "l foot"},
    {104, 6, 7, "r thigh"},   {105, 7, 8, "r calf"},   {106, 8, 9, "r foot"},     {107, 10, 1, "waist"},
    {108, 22, 10, "torso"},   {109, 13, 14, "l uarm"}, {110, 14, 15, "l larm"},   {111, 15, 16, "l hand"},
    {112, 18, 19, "r uarm"},  {113, 19, 20, "r larm"}, {114, 20, 21, "r hand"},   {115, 255, 255, "l weapon"},
    {116, 255, 255, "r weapon"}, {117, 23, 22, ""},    {118, 23, 22, "head"},
};
static_assert(sizeof kShapeBones / sizeof kShapeBones[0] == kBoneLast - kBoneFirst + 1);

// One cuttable part: the joint cut, the parts hidden and shown on
// hierarchy 0, the bits recorded, and the jet blood at the stump.
struct ShapeCut {
    u16 joint;
    u32 hide;
    u32 show;
    u32 bits;
    float dir[3];
    float size;
    u32 valueA, valueB;
    bool createFirst;  // the part object must exist before the body loses it
};
inline constexpr ShapeCut kShapeCuts[] = {
    {3, 0x1, 0, 0x1, {0.0f, -0.3f, 0.0f}, 3.25f, 75, 100, true},
    {7, 0x4, 0, 0x4, {0.0f, -0.3f, 0.0f}, 3.25f, 75, 100, false},
    {10, 0x139D50, 0x200000, 0x39D50, {0.0f, 0.3f, 0.0f}, 3.55f, 75, 100, true},
    {14, 0x40, 0, 0x40, {0.3f, 0.0f, 0.0f}, 6.55f, 100, 50, false},
    {19, 0x10, 0, 0x10, {-0.3f, 0.0f, 0.0f}, 6.55f, 100, 50, false},
    {23, 0x400, 0x100000, 0x400, {0.0f, 0.3f, 0.0f}, 3.25f, 75, 100, false},
};

// The parts folder of a kind, and the flying limbs a cut joint makes.
struct ShapePartsFolder {
    u32 firstKind, lastKind;
    const char* folder;
};
inline constexpr ShapePartsFolder kShapePartsFolders[] = {
    {6, 6, "models\\parts_vuduve"},      {10, 10, "models\\parts_ruins2"},   {11, 11, "models\\parts_ruinb1"},
    {12, 12, "models\\parts_ruins3"},    {13, 13, "models\\parts_keeps1"},   {14, 14, "models\\parts_keeps2"},
    {39, 39, "models\\parts_keepb1"},    {40, 40, "models\\parts_culta1"},   {42, 42, "models\\parts_cultb1"},
    {43, 43, "models\\parts_cults1"},    {45, 46, "models\\parts_cultt1"},   {47, 47, "models\\parts_undeads1"},
    {49, 49, "models\\parts_undeada1"},  {50, 50, "models\\parts_undeadt1"}, {51, 53, "models\\parts_undeadg1"},
    {66, 66, "models\\parts_dummy"},     {67, 67, "models\\parts_keepa1"},   {68, 68, "models\\parts_villages1"},
    {69, 69, "models\\parts_villageb1"}, {70, 70, "models\\parts_undeadb1"}, {96, 96, "models\\parts_ruins4"},
};
inline constexpr const char* kShapePartsDefault = "models\\parts_ruins1";

struct ShapeLimb {
    u16 joint;
    const char* model;
    const char* name;
    u32 kind;
    u16 placeJoint;
};
inline constexpr ShapeLimb kShapeLimbs[] = {
    {3, "\\leg.mod", "LLEG", 59, 2},   {7, "\\leg.mod", "RLEG", 60, 6},    {14, "\\arm.mod", "LARM", 57, 14},
    {19, "\\arm.mod", "RARM", 58, 19}, {23, "\\head.mod", "HEAD", 55, 22},
};

// The flying upper body's character by the cut object's kind, and where
// its animation sets come from (null: none loaded).
struct ShapeTorso {
    u32 firstKind, lastKind;
    const char* file;
    const char* animSource;
};
inline constexpr ShapeTorso kShapeTorsos[] = {
    {9, 9, "characters\\ruins1\\simple.nim", nullptr},
    {10, 10, "characters\\ruins2\\simple.nim", "characters\\ruins1\\simple.nim"},
    {11, 11, "characters\\ruinb1\\simple.nim", "characters\\ruins1\\simple.nim"},
    {12, 12, "characters\\ruins3\\simple.nim", nullptr},
    {13, 13, "characters\\keeps1\\simple.nim", nullptr},
    {14, 14, "characters\\keeps2\\simple.nim", "characters\\keeps1\\simple.nim"},
    {39, 39, "characters\\keepb1\\simple.nim", nullptr},
    {40, 40, "characters\\culta1\\simple.nim", "characters\\culta1\\simple.nim"},
    {42, 42, "characters\\cultb1\\simple.nim", nullptr},
    {43, 43, "characters\\cults1\\simple.nim", nullptr},
    {45, 46, "characters\\cultt1\\simple.nim", "characters\\cultt1\\simple.nim"},
    {47, 47, "characters\\undeads1\\simple.nim", nullptr},
    {49, 49, "characters\\undeada1\\simple.nim", nullptr},
    {50, 50, "characters\\undeadt1\\simple.nim", nullptr},
    {51, 53, "characters\\undeadg1\\simple.nim", "characters\\undeada1\\simple.nim"},
    {67, 67, "characters\\keepa1\\simple.nim", "characters\\keeps1\\simple.nim"},
    {68, 68, "characters\\vllages1\\simple.nim", nullptr},
    {69, 69, "characters\\vllageb1\\simple.nim", nullptr},
    {70, 70, "characters\\undeadb1\\simple.nim", nullptr},
    {96, 96, "characters\\ruins4\\simple.nim", "characters\\ruins3\\simple.nim"},
};

// Kinds the skeleton code treats apart.
enum : u32 {
    kObjIdDummy = 66,
    kObjIdTorso = 56,
};

class Shape : public Obj3D {
public:
    enum { kMaxVolumes = 16 };

    u32 cutOffParts;
    u32 volumeCount;
    _CollisionVolume* volumes[kMaxVolumes];
    u32 lookJoint;
    Point4d lookTarget;
    float lookSpeed;
    u32 alignJoint;
    u32 alignRootJoint;
    Point4d alignTarget;
    float alignSpeed;

    bool reset();
    bool draw();

    Hier* getHier(u32 index) const;
    Point4d* getJointPosition(u32 joint, u32 hier = 0);
    bool setJointRotation(u32 joint, float yaw, float pitch, float roll, bool flag);
    bool getBoneEndPoints(u16 bone, Point4d* start, Point4d* end);
    bool getBoneCenter(u16 bone, Point4d* centre);
    ObjHandle* dislocateBone(u16 joint);
    ObjHandle* createBone(u16 joint);

    bool addCollisionVolume(u32 index, eCollisionVolume kind, float radius, float height);
    _CollisionVolume* findCollisionVolume(u32 index) const;
    bool removeAllCollisionVolumes();

    bool setLookJoint(u32 joint) {
        lookJoint = joint;
        return true;
    }
    bool setLookJointTargetPos(float x, float y, float z) {
        lookTarget = Point4d(x, y, z, 1.0f);
        return true;
    }
    bool setLookJointSpeed(float s) {
        lookSpeed = s;
        return true;
    }
    bool setAlignJointTargetPos(float x, float y, float z) {
        alignTarget = Point4d(x, y, z, 1.0f);
        return true;
    }
    bool setAlignJointSpeed(float s) {
        alignSpeed = s;
        return true;
    }
    bool updateLookJoint();

private:
    // Eases a joint's extra rotation an eighth of the way to (x, y).
    void easeJoint(u32 joint, float x, float y, bool flag);
};

// The parts folder and the torso record of a kind (null: no torso).
const char* shape_partsFolder(u32 kind);
const ShapeTorso* shape_torsoOf(u32 kind);
// The bone record of an id 100 to 118; null outside.
const ShapeBone* shape_bone(u16 bone);

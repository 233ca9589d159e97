// Joints of a skeleton hierarchy: each decodes its rotation from the key
// data of the animation it follows, blends, adds the game's extra rotation
// and builds its world and skinning matrices, then updates its children.
// Also the animation manager the joints read, and the cyclic coordinate
// descent that bends short joint chains toward a goal.
#pragma once
#include <cstddef>

#include "char/chrFile.h"
#include "plt/types.h"
#include "vecmath.h"

// One animation slot of a hier: what it plays and where it is.
struct AnimMgr {
    Anim* anim;     // null when the slot plays nothing
    u8* keyCursor;  // the current joint's track while the joints update
    u32 flags;      // play flags; bit 16 loop, status bit 17 wrapped, 18 done
    float time;     // in frames
    s32 frame;
    s32 nextFrame;
    s32 prevTriggerFrame;
    float fraction;
    u32 blending;
    float blendDuration;
    float blendElapsed;
    float blendWeight;
};
static_assert(sizeof(AnimMgr) == 48 && offsetof(AnimMgr, fraction) == 28 && offsetof(AnimMgr, blendWeight) == 44);

enum : u32 {
    kAnimLoop = 0x10000,
    kAnimWrapped = 0x20000,
    kAnimDone = 0x40000,
    kAnimNoRootBlend = 0x80000,
    kAnimAlignRoot = 0x100000,
    kAnimNoRootBlend2 = 0x200000,
};

// The interpolation of two rotations used for key frames and blends: the
// table arc cosine and the small-angle sine, not normalised.
Quaternion chrInterpolate(const Quaternion& a, const Quaternion& b, float t);
// A key of an animation: 5-byte (depth 0) or 8-byte (depth 1).
Quaternion chrDecodeKey(const u8* key, u32 bitDepth);
inline u32 chrKeySize(u32 bitDepth) { return bitDepth == 0 ? 5 : 8; }

class Joint {
public:
    s32 slot;  // animation manager followed; -1 none
    u32 pad0[3];
    Quaternion current;
    Quaternion saved;
    float extra[3];  // radians about x, y and z
    u32 local;       // extra rotation in the joint's own frame (else about the world axes)
    Matrix world;
    Matrix skin;
    Joint** children;
    chrSkeletonRecord* record;
    u32 pad1[2];

    Joint();
    ~Joint() {}

    Joint* Init(unsigned char*& cursor, Joint* last);
    void Update(const Matrix& parent, AnimMgr* managers, int count, bool root, bool followParent, bool animate);
    void SetAnim(int slot, unsigned int jointId, bool all);
    void SavePrevFrame(unsigned int jointId, bool all);
    void UpdateBasePose(const Matrix& m);
    void SetExtraRotation(float x, float y, float z, bool isLocal);
    void AddExtraRotation(float x, float y, float z);
    void ClearExtraRotation();
    void Draw(const Matrix& toScreen, unsigned char depth);
    unsigned char* Draw2(unsigned char tag, unsigned char* buffer, unsigned int* blocks, unsigned int* bytes,
                         unsigned int* excluded, unsigned int excludedCount);

    u32 childCount() const { return record ? record->childCount : 0; }
    u32 id() const { return record ? record->jointId : 0; }
    bool hasExtra() const { return extra[0] != 0.0f || extra[1] != 0.0f || extra[2] != 0.0f; }
    Point4d position() const { return Point4d(world.m[3][0], world.m[3][1], world.m[3][2], world.m[3][3]); }

private:
    void setSubtree(int s);
    void saveSubtree();
};
static_assert(offsetof(Joint, current) == 16 && offsetof(Joint, extra) == 48 && offsetof(Joint, local) == 60 &&
              offsetof(Joint, world) == 64 && offsetof(Joint, skin) == 128 && offsetof(Joint, children) == 192 &&
              sizeof(Joint) == 208);

// Bends the chain toward `goal`; true when the effector ends within `tolerance`.
bool chrIK_DoCCD(const Matrix& base, Joint** chain, int count, const Vector3d& goal, bool useOffset,
                 const Vector3d& offset, int iterations, float tolerance);
// Turns `joint` by `rotation` (when given) and rebuilds its subtree's matrices from `parent`.
void chrIK_UpdateJoint(Joint* joint, const Matrix& parent, Quaternion* rotation);

// A skeleton hierarchy of a character: its joints, skins, animation sets
// in priority order, animation managers (time, frames, loops, blends), the
// root motion it gathers for the character object, triggers, the placing of
// its root (animated, pinned to another hier's joint, or free once
// detached), two inverse-kinematics chains, and the drawing state.
#pragma once
#include <cstddef>

#include "char/chrFile.h"
#include "char/chrJoint.h"
#include "char/chrSkin.h"
#include "char/chrSpecialVertex.h"
#include "plt/types.h"
#include "vecmath.h"

class tRenderEnv;

struct AnimSet {
    u32 id;
    u32 count;
    Anim* anims;
};
static_assert(sizeof(AnimSet) == 12);

struct ShadowHierInfo;

enum : u32 {
    kHierMaxAnimSets = 10,
    kHierMaxIKJoints = 4,
    kHierIKChains = 2,
    kHierBloodDefault = 10004,
    kHierMatrixGroupBytes = 2064,
    kHierMatrixHeaderQuadwords = 37,
};

class Hier {
public:
    u32 enabled;
    u32 updateEnabled;
    u32 drawn;
    u32 animated;
    u32 translationEnabled;
    u32 attached;
    u32 hiddenParts;
    u32 animSetCount;
    AnimSet animSets[kHierMaxAnimSets];
    AnimSet* priority[kHierMaxAnimSets];
    AnimMgr* managers;
    u32 managerCount;
    float frameRate;
    u32 unused0;
    Vector4d rootMotion;
    Vector4d freeVelocity;
    float turn;
    u32 unused1[3];
    Vector4d savedRootMotion;
    float savedTurn;
    u32 unused2[3];
    Vector4d rootOffset;
    Vector4d weaponRootOffset;
    Vector4d savedRootOffset;
    Vector4d savedWeaponRootOffset;
    u32 jointCount;
    Joint* joints;
    Vector4d constraintOffset;
    Joint* positionConstraint;
    Joint* orientationConstraint;
    ShadowHierInfo* shadowGeometry;
    u32 skinCount;
    Skin* skins;
    u32 taggedCount;
    chrTaggedVertex* tagged;
    u8 textureSet;
    u8 partTextureSetsInUse;
    u8 partTextureSets[32];
    u8 materialPresent;
    u32 materialCount;
    chrMaterial1Header** materials;
    texQV2Image** textures;
    chrTextureContext* contexts;
    u8* layer0Index;
    u8* layer1Index;
    chrSpecialVertexManager specials;
    Rgba colour;
    u32 drawFlags;
    u8* jointGroups;  // 32 joint indices a group
    u32 jointGroupCount;
    u8* matrixPackets;
    u8* matrixHeader;
    u32 renderPacketCount;
    u32 bloodPattern;
    u32 bloodStage;
    u32 packetsDirty;
    u8* cachedPackets;
    Vector4d freePosition;
    float freeAngles[3];
    Joint* ikEnd[kHierIKChains];
    Joint* ikJoints[kHierIKChains][kHierMaxIKJoints];
    u32 ikLength[kHierIKChains];
    Vector3d ikGoal[kHierIKChains];
    u32 ikWeaponFlag[kHierIKChains];
    Vector3d ikWeaponVector[kHierIKChains];
    u32 ikEnabled;
    u8 alphaRef;

    // Hiers may be destroyed: no character chain is in flight.
    static u32 allowDelete;
    static u64 defaultGsTestRegister;
    // "characters\\refmap.at" in GS memory: the reflection layer's texture.
    static texQV2Image* pDefaultReflectionMap;

    explicit Hier(bool firstHier);
    ~Hier();

    void Init(HierInfo* record, unsigned char* region, unsigned int size, int managers);
    void InitMesh(HierInfo* record, unsigned char* region, unsigned int size);
    void ParseJointGroups(unsigned char* skinData);
    void BuildJointMatrices();
    void InitMatrixPacket3();
    void DestroyMatrixPackets();
    u32 CountRenderPackets();

    void LoadAnimSet(HierInfo* records, unsigned int setId, unsigned int slot, unsigned int fileHier);
    void DeleteAnimSet(unsigned int setId);
    void SetAnimSetID(unsigned int index, unsigned int id);
    void SetAnimSetPriority(unsigned int setId, unsigned int slot);
    void SetAnimSetPriority(AnimSet* set, unsigned int slot);
    Anim* GetAnimID(unsigned int id);
    Anim* GetAnimIndex(unsigned int index);
    AnimMgr* GetAnimMgr(int slot) { return slot >= 0 && static_cast<u32>(slot) < managerCount ? &managers[slot] : nullptr; }
    AnimMgr* GetRootAnimMgr();
    Anim* GetCurrentAnim() {
        AnimMgr* m = GetRootAnimMgr();
        return m ? m->anim : nullptr;
    }
    int PlayAnim(unsigned int set, unsigned int anim, unsigned int flags, unsigned int slot, float start, float blend);
    int PlayAnimID(unsigned int id, unsigned int flags, unsigned int slot, float start, float blend);
    int PlayAnimIndex(unsigned int index, unsigned int flags, unsigned int slot, float start, float blend);
    void UpdateAnim(float dt);
    void ResetAnim();
    int CheckAnimTriggers(AnimTriggerData** out, int max);
    void KillMotion();

    void Update(Matrix world, Vector3d* scale, bool animate);
    void UpdateWeapon(Matrix world, float heading, float previousHeading, Vector3d* scale, const xyzAngle& angles,
                      bool animate);
    void UpdateBasePose(const Matrix& m);
    void CopyState(Hier* other);

    void ConstrainToJointFull(Joint* joint, Vector4d* offset);
    void ConstrainToJointPos(Joint* joint, Vector4d* offset);
    void ConstrainToJointOrientation(Joint* joint) { orientationConstraint = joint; }
    void SetShadowGeometry(ShadowHierInfo* info) { shadowGeometry = info; }

    void SetIKChain(Joint* end, Joint* a, Joint* b, Joint* c, int chain);
    // The world matrix of the parent of the chain's first joint (the hier's
    // own matrix when that joint is the root): the solver's base.
    const Matrix& ikBase(u32 chain, const Matrix& hierMatrix) const;
    void SetIKChain(Joint* end, Joint** list, int count, int chain);
    void SetIKGoalPos(const Vector3d& goal, int chain);
    void UseIKWeaponHack(bool on, int chain, Vector3d* v);
    void DisableIK(bool clearChains);
    void EnableIK(bool on) { ikEnabled = on ? 1 : 0; }

    Joint* GetJoint(unsigned int id);
    void GetJointPos(unsigned int id, Point4d* out);
    void GetJointMatrix(unsigned int id, Matrix* out);
    void HackGetJointPos(unsigned int index, Point4d* out);
    void HackGetJointMatrix(unsigned int index, Matrix* out);
    void WorldPosToLocalJointPos(Vector3d* out, Point4d* world, unsigned int id);
    void GetSizeInfo(float* w, float* h, float* d);

    int GetNumTaggedVertices(unsigned int tag);
    int GetTaggedVerticesLocal(unsigned int tag, Point4d* out, int max);
    int GetTaggedVerticesWorld(unsigned int tag, Point4d* out, int max);

    void SetColor(u8 r, u8 g, u8 b, u8 a) { colour = Rgba(r, g, b, a); }
    void GetColor(u8* r, u8* g, u8* b, u8* a) const {
        *r = colour.r;
        *g = colour.g;
        *b = colour.b;
        *a = colour.a;
    }
    void SetAlphaRef(unsigned char ref) {
        alphaRef = ref;
        packetsDirty = 1;
    }
    void SetBloodStage(unsigned int stage);
    void SetTextureSet(int set);
    void SetPartTextureSet(unsigned int partBit, unsigned char set);
    void GetSkinTextureSet(Skin* skin);
    void DrawEnable(unsigned int parts, bool show);

    void DrawSkeleton(tRenderEnv* env);

    // ---- drawing in character batches ----
    static void BeginDraw3();
    static void EndDraw3();
    static void BeginFrame();
    static void LoadTempTextures(u8** images, int block, int format);
    static void EndFrame() {}
    // Replaces any map; the file must exist.
    static void CreateDefaultReflectionMap();
    static void DestroyDefaultReflectionMap();
    void Draw3(tRenderEnv* env, Matrix const* lightVectors, Matrix const* lightColours);
    void PreDraw3(tRenderEnv* env, Matrix const* lightVectors, Matrix const* lightColours);
    void BuildCachedPackets();
    void DrawSkin(Skin* skin, u32 group);
    void DrawSkinQuick(Skin* skin);
    void DrawMovingVertices3(Skin* skin);

    // ---- shadow packets ----
    int GetInvalidShadowJoints(unsigned int* out, int max);
    void DrawShadow(Matrix const& world, unsigned char* chain, unsigned int* chainSize, unsigned char* data,
                    unsigned int* dataSize, unsigned int colour);
    void DrawShadowCubes(Matrix const& world, unsigned char* chain, unsigned int* chainSize, unsigned char* data,
                         unsigned int* dataSize, unsigned char jointSelect, float size);

private:
    void drawSkinBody(Skin* skin, bool blood);
    const u8* textureSetLayer(const Skin* skin) const;
};

// The blocks of a skin packet: the packet itself, the second block, the
// second layer's reference tag (after one or two blocks), the fourth block.
u8* GetStrip0(u8* p);
u8* GetStrip1(u8* p);
u8* GetStrip2(u8* p, bool twoBlocks);
u8* GetStrip3(u8* p);

// The batch chain as written so far (quadwords from the frame's start), and
// the draw list's length.
u32 chrNumDmaTags();
const u128* chrDmaTags();
u32 chrNumDrawRecords();

// The character batch chain's callbacks on the DMA chain queue.
void StartCharDraw();
void EndCharDraw();

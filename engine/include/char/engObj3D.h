// The animated character object: an engine object with skeleton
// hierarchies loaded from character files through the resource table.
// This holds its loading side: the file loaders and the resource creators
// and destroyers, the temporary texture area, and the preloads.
#pragma once
#include "char/chrFile.h"
#include "obj/engObjBase.h"
#include "tSystem/memGrabAndHold.h"

// Describes a character as an array of skeleton hierarchies, with playback, constraints, inverse
// kinematics and appearance set per hier or per animation slot. Loading goes through static
// functions: the parsers turn a file name into a typed header, the creators hand headers on as raw
// bytes, and the init overloads set up an object from one name or several. Fog, the temporary
// texture area, the recycler and the mesh change buffer are static, so a change to them reaches
// every character. Drawing is split between static frame and batch calls and the per-object draw3.
class Hier;
class HierRecycler;
class Joint;
class MeshChangeBuffer;
class texQV2Image;
class tRenderEnv;
struct Anim;
struct AnimMgr;

// The name of the character file being parsed (warnings name it); null
// between loads.
extern const char* dataFilename;

// Per hier of a temporary-texture character: its file and its place there.
struct ExtraHierInfo {
    EngObj3DHeader* header;
    u8 index;
    u8 pad[3];
};
// 4 bytes of pointer + 1 of index + 3 of padding = 8, which holds only where pointers are four
// bytes. With eight-byte pointers the record would grow to 16 and the build would stop here.
static_assert(sizeof(ExtraHierInfo) == 8);

// Distance fog of the characters: mode 0 off, 1 by distance.
struct charFogInfo {
    float nearDistance;
    float farDistance;
    u8 mode;
};
// Two floats and the mode byte make 9 bytes, rounded up to 12 by the alignment of the floats. The
// three bytes after the mode carry no value, so compare fields rather than raw memory.
static_assert(sizeof(charFogInfo) == 12);

class EngObj3D : public EngObjBase {
public:
    // Bounds the per-hier arrays: an index into hiers or autoWeaponConstraint must stay below
    // this.
    u32 hierCount;
    Hier* hiers;
    u32 translationEnabled;
    u32 animUpdateEnabled;
    u32 drawEnabled;
    u32 turningEnabled;
    u32* autoWeaponConstraint;  // one flag a hier
    u32 usesTempTextures;
    u32 unused;
    float prevHeadingOffset;
    float lastYawRate;
    u32 targetArmed;
    u32 turnTargetEnabled;
    float turnTargetDir;
    float animSpeedScale;
    // Read as a truth value: getBackfaceCull reports any non-zero byte as on.
    u8 backfaceCull;
    u8 lodDistance;
    u8 meshChangePending;
    // Must be exactly 1 to count as low detail, since isUsingLowDetailMesh compares with 1 and
    // reports any other non-zero value as false.
    u8 lowDetailMesh;
    memGrabAndHoldBuffer generalBuffer;
    memGrabAndHoldBuffer meshBuffer;
    ExtraHierInfo* extraHierInfo;
    Vector4d tintRows[6];  // the colour rows the game tints a locked character with

    // First GS block of the characters' shared temporary texture area; -1
    // while it is not allocated.
    static s32 tempTextureBlock;
    // Character files are parsed with temporary textures while this is set.
    static s32 resCreatorUseTempTextures;
    // Destroyed characters and mesh changes waiting for the next frame start.
    static HierRecycler recycler;
    static MeshChangeBuffer meshChangeBuffer;
    static charFogInfo fogInfo;

    EngObj3D();
    // Virtual through the base class, so deleting a character by an EngObjBase pointer still runs
    // this destructor.
    ~EngObj3D() override;
    void getSizeInfo(float* width, float* height, float* depth) override;
    void getColliderInfo(Point4d* centre, float* radius, float* height) override;

    // ---- life and loading ----
    int init();
    // The name is a pointer to non-const characters, so a string literal cannot be passed
    // directly, unlike with changeMesh or preload.
    int init(char* name, int animManagers);
    int init(char** names, int count, int animManagers);
    int destroy();
    void clone(EngObj3D* other);
    int setHierShadowGeometry(unsigned int hier, const char* name);
    void changeMesh(const char* name, bool lowDetail);
    void doChangeMesh(const char* name, bool lowDetail);
    bool isUsingLowDetailMesh() const { return lowDetailMesh == 1; }

    // ---- animation sets ----
    void loadAnimSet(int hier, char* name, unsigned int setId, unsigned int prioritySlot, unsigned int fileHier);
    void deleteAnimSet(int hier, char* name, unsigned int setId);
    void setAnimSetPriority(unsigned int hier, unsigned int setId, unsigned int slot);

    // ---- playback ----
    int playAnimID(unsigned int id, unsigned int flags, unsigned int blendFrames, unsigned int startFrame,
                   unsigned int slot, float speedScale);
    int playAnimIndex(unsigned int index, unsigned int flags, unsigned int blendFrames, unsigned int startFrame,
                      unsigned int slot, float speedScale);
    void prepareNewAnim();
    void setAnimSpeed(unsigned int fps);
    unsigned int getAnimSpeed();
    void updateAnim(float dt);
    // Shares stepFrame with backFrame; only the sign of the step differs, so a change to the
    // stepping affects both directions.
    void advanceFrame() { stepFrame(1.0f); }
    void backFrame() { stepFrame(-1.0f); }
    void killMotion();
    void resetCurrentAnim();
    // Stores exactly 0 or 1 in the 32-bit flag, as the turning and drawing switches do.
    void enableAnimUpdate(bool on) { animUpdateEnabled = on ? 1 : 0; }
    void enableTranslation(bool on);
    void calcVelocity(float unused);
    void syncBaseWithRoot(Anim* anim);
    int update(bool animate);
    void updateBasePose();

    // ---- queries ----
    int getNumAnims();
    int getNumFramesByID(unsigned int id);
    // Takes an animation slot where getNumFramesByID takes an animation id. Both are plain
    // integers, so the compiler accepts one passed for the other.
    int getNumFrames(int slot);
    int getCurrentAnimID(int slot);
    int getCurrentAnimFrame(int slot);
    bool isInTransition(int slot);
    bool isLoopedAnim(int slot);
    bool isGrabAnim(int slot);
    bool isIdleAnim(int slot);
    bool isLoopDone(int slot);
    bool isAnimDone(int slot);
    u8* getTargetData(unsigned int id);
    int getGrabStartFrame();
    int getGrabEndFrame();
    float getTargetDistance();
    float getTargetHeading();
    float getTargetDirection();
    int checkAnimTriggers(AnimTriggerData** out, int max, int hier);
    int getJointFacing(unsigned int jointId, unsigned int hier);
    Point4d getWorldPos();

    // ---- turning ----
    void enableTurning(bool on) { turningEnabled = on ? 1 : 0; }
    void enableTurnTarget(bool on);
    void setTurnTargetDir(float dir);

    // ---- hiers ----
    void enableHier(int hier, bool exclusive);
    void disableHier(int hier);
    // The switch comes first and the hier second, the reverse of enableIK. Swapped arguments still
    // compile: (2, true) would mean on = true and hier = 1.
    void enableAutoWeaponConstrain(bool on, int hier);
    void constrainHierToJointFull(int hier, Joint* joint);
    void constrainHierToJointOrientation(int hier, Joint* joint);
    void constrainHierToJointPos(int hier, Joint* joint);

    // ---- inverse kinematics ----
    void setIKChain(int hier, Joint* end, Joint** joints, int count, int chain);
    void setIKChain(int hier, Joint* end, Joint* a, Joint* b, Joint* c, int chain);
    void setIKGoalPos(int hier, const Vector3d& goal, int chain);
    void useIKWeaponHack(int hier, bool on, int chain, Vector3d* v);
    void disableIK(int hier);
    void enableIK(int hier, bool on);

    // ---- appearance ----
    void setColor(u8 r, u8 g, u8 b, u8 a);
    void setBackfaceCull(bool on);
    bool getBackfaceCull() const { return backfaceCull != 0; }
    // The stage comes before the hier, while setTextureSet and setHierAlphaRef take the hier
    // first. Both parameters are unsigned, so a swap goes unnoticed by the compiler.
    void setBloodStage(unsigned int stage, unsigned int hier);
    unsigned int getBloodStage(unsigned int hier);
    void setTextureSet(int hier, int set);
    int getTextureSet(int hier);
    void setHierAlphaRef(unsigned int hier, unsigned char ref);
    unsigned char getHierAlphaRef(unsigned int hier);
    void setHierAlphaRefs(unsigned char ref);
    void drawEnable(bool on) { drawEnabled = on ? 1 : 0; }
    void setLighting(const char* name, int group, float a, float b);
    void drawSkeleton(tRenderEnv* env);

    // ---- drawing in character batches ----
    static void beginFrame();
    static void endFrame();
    static void beginDraw3();
    int draw3(tRenderEnv* env, Matrix* lightVectors, Matrix* lightColours);
    static void endDraw3();
    static void flushDrawList();
    void calculateFog(tRenderEnv& env, Point4d const& at);
    // Copies the whole setting, so the caller's record need not outlive the call, and replaces the
    // fog of all characters at once.
    static void setFog(charFogInfo const& f) { fogInfo = f; }
    static void loadTempTextures(ExtraHierInfo* info);
    static void addHierToDrawList(Hier* hier, ExtraHierInfo* info, tRenderEnv* env, Matrix* lightVectors,
                                  Matrix* lightColours);

    // The blob shadow laid at `ground` on the surface of `normal`, turned
    // with the object's world matrix.
    void drawShadow(const Point4d& ground, const Vector3d& normal) { shadow.Draw(ground, normal, matrix); }

    // ---- kept in the interface, doing nothing ----
    float getPostureTime() { return 0.0f; }
    // Returns -1 whatever the character is doing. The setters below return 0 without touching the
    // object, so that 0 tells a caller nothing about an effect.
    int getPosture() { return -1; }
    int setPosture() { return 0; }
    int getCurrPartAnimIdx() { return -1; }
    int setPartAnimBlendSpeed() { return 0; }
    int setPartAnimSpeed() { return 0; }
    int setPartAnim() { return 0; }
    int detachJoint() { return 0; }
    int setJointTexture() { return 0; }
    int setJointModel() { return 0; }
    int jointLookAtVec() { return 0; }
    int jointLookAtObj() { return 0; }
    int setJointLookAtSpeed() { return 0; }
    int setLookAtJoint() { return 0; }
    int scalePart() { return 0; }
    int rotatePart() { return 0; }
    int lookAtVec() { return 0; }
    int lookAtObj() { return 0; }
    int setLookAtSpeed() { return 0; }

    static void initTempTextureBlock();
    static void freeTempTextureBlock();
    // A constant, returned even while tempTextureBlock is -1, so it cannot be used to test whether
    // the area is allocated.
    static int getTempTextureBlockSize() { return kChrTempTextureBlocks; }
    static s32 getTempTextures() { return resCreatorUseTempTextures; }
    // The resource creators take nothing but a name, so this choice has to be made before the
    // load. It stays in force for later loads until it is set again.
    static void setTempTextures(bool on) { resCreatorUseTempTextures = on ? 1 : 0; }

    static EngObj3DHeader* parseDataFile(const char* name, bool tempTextures);
    static void parseTEX1(unsigned char* chunk, HierInfo* records, int hier, EngObj3DHeader* header,
                          bool tempTextures);
    static void createExtraHierInfo(EngObj3DHeader* header);
    static EngObj3DHeader* parseLodFile(const char* name);
    static chrShadowHeader* parseShadowFile(const char* name);

    static unsigned char* resCreator(const char* name);
    static unsigned char* lowDetailResCreator(const char* name);
    static unsigned char* shadowResCreator(const char* name);
    static void resDestroyer(unsigned char* header);
    // Keeps the signature of resDestroyer but releases nothing. If low-detail loading ever takes
    // hold of something that must be given back, this is where its release would be missing.
    static void lowDetailResDestroyer(unsigned char*) {}
    static void shadowResDestroyer(unsigned char*) {}

    static bool preload(const char* name);
    static bool preload(const char** names, int count);
    static bool preloadLowDetailMesh(const char* name);
    static bool preloadShadow(const char* name);

private:
    // Receives 1.0 from advanceFrame and -1.0 from backFrame.
    void stepFrame(float direction);
    void releaseBuffers();
    Anim* slotAnim(int slot);
    AnimMgr* slotMgr(int slot);
    bool grabbing();
    float grabValue(int field);
};

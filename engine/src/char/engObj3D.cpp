/*
 * Runs a character made of several hiers, hier 0 being the body and the rest the parts attached to
 * it. A loading init fills two buffers with the hiers and their meshes; without one, showBox stays
 * set and a box stands in. In a frame updateAnim advances the animations, calcVelocity turns root
 * motion into velocity and update moves the matrix by it, then poses hier 0 before the others,
 * which hang on its joints. Many calls just check the hier index and pass on to that hier. Mesh
 * changes and destruction go through queues instead of acting at once.
 */
#include "char/engObj3D.h"

#include <cmath>
#include <cstring>
#include <new>

#include "char/chrHier.h"
#include "char/chrMem.h"
#include "char/chrRecycler.h"
#include "tSystem/sysPrintf.h"

#include "tSystem/resManager.h"
#include "tSystem/sysStatus.h"
#include "tex/texVramManager2.h"

// -1 means no block is held. It's static, so the characters share one block.
s32 EngObj3D::tempTextureBlock = -1;
s32 EngObj3D::resCreatorUseTempTextures = 1;

EngObj3D::EngObj3D()
    : hierCount(0), hiers(nullptr), translationEnabled(1), animUpdateEnabled(1), drawEnabled(1), turningEnabled(1),
      autoWeaponConstraint(nullptr), usesTempTextures(1), unused(0), prevHeadingOffset(0.0f), lastYawRate(0.0f),
      targetArmed(0), turnTargetEnabled(0), turnTargetDir(-1.0f), animSpeedScale(1.0f), backfaceCull(0),
      lodDistance(25), meshChangePending(0), lowDetailMesh(0), extraHierInfo(nullptr) {
    objectKind = kKindCharacter;
}

EngObj3D::~EngObj3D() {}

void EngObj3D::getSizeInfo(float* width, float* height, float* depth) {
    if (hierCount) return hiers[0].GetSizeInfo(width, height, depth);
    // Without a hier the size is zero, and a null pointer skips that measure.
    if (width) *width = 0.0f;
    if (height) *height = 0.0f;
    if (depth) *depth = 0.0f;
}

void EngObj3D::getColliderInfo(Point4d*, float*, float*) { sysStatus::Error("EngObj3D::getColliderInfo called\n"); }

void EngObj3D::initTempTextureBlock() {
    // Called from preload and from the loading inits, so a held block is kept. With no manager the
    // value stays -1 and a later call tries again.
    if (tempTextureBlock >= 0) return;
    texVramManager* m = texVramManager::s_vram_manager;
    if (!m) return;
    tempTextureBlock = m->AllocBlocks(kChrTempTextureBlocks, VRAM_TEXTURE);
}

void EngObj3D::freeTempTextureBlock() {
    if (tempTextureBlock < 0) return;
    if (texVramManager* m = texVramManager::s_vram_manager) m->FreeBlocks(tempTextureBlock, kChrTempTextureBlocks, VRAM_TEXTURE);
    tempTextureBlock = -1;
}

namespace {

bool loadResource(const char* name, u8* (*creator)(const char*), void (*destroyer)(u8*)) {
    resManager* rm = resManager::pTheManager;
    if (!rm || !name) return false;
    resResource* r = rm->Get(name, creator, destroyer, true);
    return r && r->data;
}

}  // namespace

bool EngObj3D::preload(const char* name) {
    initTempTextureBlock();
    return loadResource(name, resCreator, resDestroyer);
}

bool EngObj3D::preload(const char** names, int count) {
    initTempTextureBlock();
    for (int i = 0; i < count; i++)
        if (!loadResource(names[i], resCreator, resDestroyer)) return false;
    return true;
}

bool EngObj3D::preloadLowDetailMesh(const char* name) {
    return loadResource(name, lowDetailResCreator, lowDetailResDestroyer);
}

bool EngObj3D::preloadShadow(const char* name) { return loadResource(name, shadowResCreator, shadowResDestroyer); }

// ---- life and loading ----------------------------------------------------------------------

namespace {

constexpr float kTwoPiTurn = 6.28318f;

// The next "HIER" chunk of a loaded file (the first when `previous` is null):
// its sub-chunk region. The loaders have checked that there is one a hier.
u8* nextHier(const EngObj3DHeader* h, u8* previous, u8** region, u32* size) {
    // Searching on from the end of the previous chunk visits the hiers in file order: if it took
    // 5000 of 12000 bytes, the search covers the 7000 left.
    u8* from = previous ? previous + IFF_GetChunkSize(previous) : h->firstChunk;
    const u32 left = static_cast<u32>(h->firstChunk + h->remainingSize - from);
    u8* chunk = IFF_FindChunk("HIER", from, left);
    if (!chunk) sysStatus::Error("EngObj3D::init-cannot find 'HIER' chunk\n");
    *region = IFF_GetChunkData(chunk) + 8;
    *size = IFF_GetChunkDataSize(chunk) - 8;
    // Returned for the caller to pass back as previous; region and size leave out the first 8 data
    // bytes.
    return chunk;
}

EngObj3DHeader* getFile(const char* name, u8* (*creator)(const char*), void (*destroyer)(u8*)) {
    resManager* rm = resManager::pTheManager;
    if (!rm) sysStatus::Error("EngObj3D::init() - Could not load NIM resource '%s'", name);
    // A file not loaded ahead only earns a warning here and is then loaded by Get.
    if (!rm->Exists(name)) Printf("**WARNING: '%s' not pre-loaded\n", name);
    resResource* r = rm->Get(name, creator, destroyer, true);
    if (!r || !r->data) sysStatus::Error("EngObj3D::init() - Could not load NIM resource '%s'", name);
    return reinterpret_cast<EngObj3DHeader*>(r->data);
}

void takeBuffer(memGrabAndHoldBuffer& b, u32 size, const char* message) {
    // A size of 0 is allowed and makes an empty buffer; only a failed allocation is reported.
    u8* storage = size ? chrMemAllocateGrabAndHoldBuffer(size) : nullptr;
    if (size && !storage) sysStatus::Error(message, static_cast<int>(size));
    b.Init(storage, size);
}

// For row vectors: an angle of a quarter turn takes (0, 0, 1) to (1, 0, 0).
Matrix yaw(float a) {
    Matrix m = Matrix::Identity();
    m.m[0][0] = std::cos(a);
    m.m[0][2] = -std::sin(a);
    m.m[2][0] = std::sin(a);
    m.m[2][2] = std::cos(a);
    return m;
}

Vector4d turnBy(const Vector4d& v, const Matrix& m) {
    const Point4d p = Point4d(v.x, v.y, v.z, v.w) * m;
    return Vector4d(p.x, p.y, p.z, p.w);
}

// The world matrix's rotation rows from the angles, each row scaled.
void buildRotation(Matrix& world, const xyzAngle& angles, const Vector3d* scale) {
    Matrix r;
    r = angles;
    // Row i is scaled by component i, so the scale acts along the model's own axes before the
    // turn. The translation row is left for the caller.
    const float s[3] = {scale ? scale->x : 1.0f, scale ? scale->y : 1.0f, scale ? scale->z : 1.0f};
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++) world.m[i][k] = r.m[i][k] * s[i];
    for (int i = 0; i < 3; i++) world.m[i][3] = 0.0f;
}

}  // namespace

// Each base is cleared after its release, so calling this twice releases nothing twice.
void EngObj3D::releaseBuffers() {
    if (generalBuffer.base) chrMemReleaseGrabAndHoldBuffer(generalBuffer.base);
    if (meshBuffer.base) chrMemReleaseGrabAndHoldBuffer(meshBuffer.base);
    generalBuffer.Init(nullptr, 0);
    meshBuffer.Init(nullptr, 0);
}

// Sets the defaults of an object without a file: no hiers, a box on show. It forgets the hiers but
// leaves the buffers alone, so the loading inits call it before releaseBuffers.
int EngObj3D::init() {
    hierCount = 0;
    hiers = nullptr;
    translationEnabled = animUpdateEnabled = drawEnabled = turningEnabled = 1;
    autoWeaponConstraint = nullptr;
    prevHeadingOffset = 0.0f;
    turnTargetEnabled = 0;
    turnTargetDir = -1.0f;
    animSpeedScale = 1.0f;
    backfaceCull = 0;
    lodDistance = 25;
    meshChangePending = 0;
    lowDetailMesh = 0;
    extraHierInfo = nullptr;
    rotation = xyzAngle(0, 0, 0);
    matrix = Matrix::Identity();
    scaleVector = Vector3d(1, 1, 1);
    box.min = Vector3d(-1, 0, -1);
    box.max = Vector3d(1, 2, 1);
    showBox = 1;
    visible = 1;
    velocity = Vector4d(0, 0, 0, 0);
    angularVelocity = 0.0f;
    initialHeading = 0.0f;
    objShadow::Init();
    if (!Hier::pDefaultReflectionMap) Hier::CreateDefaultReflectionMap();
    return 1;
}

int EngObj3D::init(char* name, int animManagers) {
    init();
    initTempTextureBlock();
    releaseBuffers();
    EngObj3DHeader* file = getFile(name, resCreator, resDestroyer);
    u32 general = 0, mesh = 0;
    // The file's class fixes both sizes: class 2 takes 11200 bytes for general data and 34816 for
    // meshes, 46016 in all.
    switch (file->memoryClass) {
    case 1: general = 7168, mesh = 10240; break;
    case 2: general = 11200, mesh = 34816; break;
    case 4: general = 17408, mesh = 20480; break;
    default:
        sysStatus::Error("EngObj3D::init() - Invalid memUsageClass value for single file: %d",
                         static_cast<int>(file->memoryClass));
    }
    takeBuffer(generalBuffer, general, "EngObj3D::init-cannot allocate mem buffer (%i bytes)\n");
    takeBuffer(meshBuffer, mesh, "EngObj3D::init-cannot allocate mesh buffer (%i bytes)\n");
    chrMemSetCurrentGrabAndHoldBuffer(&generalBuffer);
    hierCount = file->hierCount;
    // Raw memory from the buffer made current above, so each Hier is built in place; only hier 0
    // is constructed with true.
    hiers = static_cast<Hier*>(chrMemAllocate(hierCount * sizeof(Hier), 16));
    for (u32 i = 0; i < hierCount; i++) new (&hiers[i]) Hier(i == 0);
    autoWeaponConstraint = static_cast<u32*>(chrMemAllocate(hierCount * 4, 4));
    for (u32 i = 0; i < hierCount; i++) autoWeaponConstraint[i] = 1;
    // A first hier without textures in its record marks the file as using temp textures; only then
    // is extraHierInfo set up here.
    usesTempTextures = hierCount && file->hiers[0].textures == nullptr;
    if (usesTempTextures) {
        extraHierInfo = static_cast<ExtraHierInfo*>(chrMemAllocate(hierCount * sizeof(ExtraHierInfo), 4));
        for (u32 i = 0; i < hierCount; i++) extraHierInfo[i] = ExtraHierInfo{file, static_cast<u8>(i), {}};
    }
    u8* previous = nullptr;
    for (u32 i = 0; i < hierCount; i++) {
        u8* region;
        u32 size;
        previous = nextHier(file, previous, &region, &size);
        // Init takes from the general buffer and InitMesh from the mesh buffer, so doChangeMesh
        // can refill the second and leave what Init took in place.
        hiers[i].Init(&file->hiers[i], region, size, animManagers);
        chrMemSetCurrentGrabAndHoldBuffer(&meshBuffer);
        hiers[i].InitMesh(&file->hiers[i], region, size);
        chrMemSetCurrentGrabAndHoldBuffer(&generalBuffer);
    }
    // Hiers 0 and 1 keep their state; further ones stay off until enableHier.
    for (u32 i = 2; i < hierCount; i++) hiers[i].enabled = 0;
    showBox = 0;
    if (hierCount && hiers[0].jointCount) {
        // Both the object and its root joint start at height 100000, so the two agree until the
        // object is placed.
        matrix.m[3][1] = 100000.0f;
        hiers[0].joints[0].world.m[3][1] = 100000.0f;
    }
    chrMemSetCurrentGrabAndHoldBuffer(nullptr);
    return 1;
}

int EngObj3D::init(char** names, int count, int animManagers) {
    init();
    initTempTextureBlock();
    releaseBuffers();
    EngObj3DHeader* first = getFile(names[0], resCreator, resDestroyer);
    u32 general = 11264, mesh = 71680;
    // Unlike the one-file form, the class is only checked; the sizes are the same for 2, 3 and 4.
    if (first->memoryClass < 2 || first->memoryClass > 4) {
        sysStatus::Error("EngObj3D::init() - Invalid memUsageClass value for mult files: %d",
                         static_cast<int>(first->memoryClass));
    }
    takeBuffer(generalBuffer, general, "EngObj3D::init-cannot allocate mem buffer (%i bytes)\n");
    takeBuffer(meshBuffer, mesh, "EngObj3D::init-cannot allocate mesh buffer (%i bytes)\n");
    chrMemSetCurrentGrabAndHoldBuffer(&generalBuffer);
    chrMemSetCurrentGrabAndHoldBuffer(&meshBuffer);
    hierCount = count > 0 ? static_cast<u32>(count) : 0;
    hiers = static_cast<Hier*>(chrMemAllocate(hierCount * sizeof(Hier), 16));
    for (u32 i = 0; i < hierCount; i++) new (&hiers[i]) Hier(i == 0);
    autoWeaponConstraint = static_cast<u32*>(chrMemAllocate(hierCount * 4, 4));
    for (u32 i = 0; i < hierCount; i++) autoWeaponConstraint[i] = 1;
    extraHierInfo = static_cast<ExtraHierInfo*>(chrMemAllocate(hierCount * sizeof(ExtraHierInfo), 4));
    for (u32 i = 0; i < hierCount; i++) {
        EngObj3DHeader* file = getFile(names[i], resCreator, resDestroyer);
        // usesTempTextures is one setting for the whole object, so file 0 decides it and each
        // other file must agree.
        const u32 temp = file->hierCount && file->hiers[0].textures == nullptr;
        if (i == 0)
            usesTempTextures = temp;
        else if (temp != usesTempTextures)
            sysStatus::Error("EngObj3d::init-char %s temp texture setting differs from preloaded copy of file.\n",
                             names[i]);
        extraHierInfo[i] = ExtraHierInfo{file, 0, {}};
        u8* region;
        u32 size;
        nextHier(file, nullptr, &region, &size);
        chrMemSetCurrentGrabAndHoldBuffer(i == 0 ? &meshBuffer : &generalBuffer);
        hiers[i].Init(&file->hiers[0], region, size, animManagers);
        chrMemSetCurrentGrabAndHoldBuffer(&meshBuffer);
        hiers[i].InitMesh(&file->hiers[0], region, size);
        chrMemSetCurrentGrabAndHoldBuffer(&generalBuffer);
    }
    for (u32 i = 2; i < hierCount; i++) hiers[i].enabled = 0;
    showBox = 0;
    chrMemSetCurrentGrabAndHoldBuffer(nullptr);
    return 1;
}

int EngObj3D::destroy() {
    // The hiers and buffers wait for the next frame start: a chain may still read them.
    if (meshChangePending && !meshChangeBuffer.Remove(this))
        sysStatus::Error("EngObj3D::destroy() - Could not find EngObj3D in meshChangeBuffer");
    // A queued change has just been removed, so it can't reach an object that has no hiers.
    meshChangePending = 0;
    // The recycler is handed both buffers, so their pointers are cleared only after this call;
    // from then on releaseBuffers no longer touches that memory.
    recycler.Add(hiers, hierCount, generalBuffer.base, meshBuffer.base);
    if (hiers) {
        generalBuffer.Init(nullptr, 0);
        meshBuffer.Init(nullptr, 0);
    }
    hierCount = 0;
    hiers = nullptr;
    return 1;
}

void EngObj3D::clone(EngObj3D* other) {
    EngObjBase::clone(other);
    translationEnabled = other->translationEnabled;
    animUpdateEnabled = other->animUpdateEnabled;
    drawEnabled = other->drawEnabled;
    for (u32 i = 0; i < hierCount && i < other->hierCount; i++) autoWeaponConstraint[i] = other->autoWeaponConstraint[i];
    usesTempTextures = other->usesTempTextures;
    unused = other->unused;
    prevHeadingOffset = other->prevHeadingOffset;
    for (u32 i = 0; i < hierCount && i < other->hierCount; i++) hiers[i].CopyState(&other->hiers[i]);
}

int EngObj3D::setHierShadowGeometry(unsigned int hier, const char* name) {
    resManager* rm = resManager::pTheManager;
    if (!rm || hier >= hierCount) return 0;
    resResource* r = rm->Get(name, shadowResCreator, shadowResDestroyer, true);
    // A missing shadow resource passes null and still returns 1; 0 means no manager or no such
    // hier.
    hiers[hier].SetShadowGeometry(r ? reinterpret_cast<ShadowHierInfo*>(r->data) : nullptr);
    return 1;
}

void EngObj3D::changeMesh(const char* name, bool lowDetail) {
    // Only queued here; doChangeMesh does the work. The pending flag tells destroy to take the
    // entry out again.
    meshChangeBuffer.Add(this, name, lowDetail);
    meshChangePending = 1;
    lowDetailMesh = lowDetail ? 1 : 0;
}

void EngObj3D::doChangeMesh(const char* name, bool lowDetail) {
    EngObj3DHeader* file = lowDetail ? getFile(name, lowDetailResCreator, lowDetailResDestroyer)
                                     : getFile(name, resCreator, resDestroyer);
    // A file with fewer hiers would leave the last ones without a mesh record.
    if (file->hierCount < hierCount)
        sysStatus::Error("EngObj3D::doChangeMesh-'%s' has %u hiers for %u\n", name, file->hierCount, hierCount);
    meshBuffer.Reset(false);
    chrMemSetCurrentGrabAndHoldBuffer(&meshBuffer);
    u8* previous = nullptr;
    for (u32 i = 0; i < hierCount; i++) {
        u8* region;
        u32 size;
        // Hier i takes record i and the i-th chunk, so the new file must hold its hiers in the
        // object's order; surplus ones are not read.
        previous = nextHier(file, previous, &region, &size);
        hiers[i].InitMesh(&file->hiers[i], region, size);
        hiers[i].packetsDirty = 1;
    }
    chrMemSetCurrentGrabAndHoldBuffer(nullptr);
}

// ---- animation sets ------------------------------------------------------------------------

void EngObj3D::loadAnimSet(int h, char* name, unsigned int setId, unsigned int prioritySlot, unsigned int fileHier) {
    resManager* rm = resManager::pTheManager;
    resResource* r = rm ? rm->Get(name, resCreator, resDestroyer, true) : nullptr;
    if (!r || !r->data) sysStatus::Error("EngObj3D::loadAnimSet() - Could not load NIM resource '%s'", name);
    if (h < 0 || static_cast<u32>(h) >= hierCount) return;
    // A set from another character (too few hiers, or none with animations)
    // would be read past its records or play nothing without a word.
    const EngObj3DHeader* set = reinterpret_cast<EngObj3DHeader*>(r->data);
    if (fileHier >= set->hierCount)
        sysStatus::Error("EngObj3D::loadAnimSet() - %s has %u hiers, no hier #%u\n", name, set->hierCount, fileHier);
    if (!set->hiers[fileHier].anims || set->hiers[fileHier].animCount == 0)
        sysStatus::Error("EngObj3D::loadAnimSet() - %s has no animations in hier #%u\n", name, fileHier);
    // fileHier picks the hier inside the file and h the one that gets the set, so the two indexes
    // may differ.
    hiers[h].LoadAnimSet(set->hiers, setId, prioritySlot, fileHier);
}

void EngObj3D::deleteAnimSet(int h, char* name, unsigned int setId) {
    // The hier drops the set before the resource is released, while its data is still there.
    if (h >= 0 && static_cast<u32>(h) < hierCount) hiers[h].DeleteAnimSet(setId);
    resManager* rm = resManager::pTheManager;
    if (!rm || !rm->Exists(name)) {
        sysStatus::Warning("EngObj3D::deleteAnimSet() - Releasing non-existent resource '%s'", name);
        return;
    }
    rm->Release(rm->Get(name, nullptr, nullptr, false));
}

void EngObj3D::setAnimSetPriority(unsigned int h, unsigned int setId, unsigned int slot) {
    if (h < hierCount) hiers[h].SetAnimSetPriority(setId, slot);
}

// ---- playback ------------------------------------------------------------------------------

int EngObj3D::playAnimID(unsigned int id, unsigned int flags, unsigned int blendFrames, unsigned int startFrame,
                         unsigned int slot, float speedScale) {
    if (showBox) return 1;
    // Shift before overwriting: calcVelocity turns the outgoing animation's motion by the older
    // heading and the new one's by the present heading.
    prevHeadingOffset = initialHeading;
    initialHeading = rotation.y;
    if (flags & kAnimAlignRoot) {
        Anim* a = hierCount ? hiers[0].GetAnimID(id) : nullptr;
        if (!a) return 0;
        // Runs before PlayAnimID, while joint 0 still has the place reached by the old animation.
        syncBaseWithRoot(a);
    }
    if (hierCount == 0) {
        animSpeedScale = speedScale;
        return 1;
    }
    for (u32 i = 0; i < hierCount; i++) {
        const int ok = hiers[i].PlayAnimID(id, flags, slot, static_cast<float>(startFrame),
                                           static_cast<float>(blendFrames));
        // Only hier 0 must have the animation; the other hiers may lack it.
        if (i == 0 && !ok) return 0;
    }
    animSpeedScale = speedScale;
    return 1;
}

int EngObj3D::playAnimIndex(unsigned int index, unsigned int flags, unsigned int blendFrames,
                            unsigned int startFrame, unsigned int slot, float speedScale) {
    // The same sequence as playAnimID, box mode's early success included, with the animation found
    // by index.
    if (showBox) return 1;
    prevHeadingOffset = initialHeading;
    initialHeading = rotation.y;
    if (flags & kAnimAlignRoot) {
        Anim* a = hierCount ? hiers[0].GetAnimIndex(index) : nullptr;
        if (!a) return 0;
        syncBaseWithRoot(a);
    }
    if (hierCount == 0) {
        animSpeedScale = speedScale;
        return 1;
    }
    for (u32 i = 0; i < hierCount; i++) {
        const int ok = hiers[i].PlayAnimIndex(index, flags, slot, static_cast<float>(startFrame),
                                              static_cast<float>(blendFrames));
        if (i == 0 && !ok) return 0;
    }
    animSpeedScale = speedScale;
    return 1;
}

void EngObj3D::prepareNewAnim() {
    prevHeadingOffset = initialHeading;
    initialHeading = rotation.y;
}

void EngObj3D::setAnimSpeed(unsigned int fps) {
    for (u32 i = 0; i < hierCount; i++) hiers[i].frameRate = static_cast<float>(fps);
}

unsigned int EngObj3D::getAnimSpeed() { return hierCount ? static_cast<unsigned int>(hiers[0].frameRate) : 0; }

void EngObj3D::updateAnim(float dt) {
    // Hier 0 decides for all: once its slot 0 is done, the other hiers stop too.
    if (showBox || !animUpdateEnabled || isAnimDone(0)) return;
    for (u32 i = 0; i < hierCount; i++) hiers[i].UpdateAnim(dt);
}

void EngObj3D::stepFrame(float direction) {
    // One frame is 1/frameRate seconds: at 30 a direction of 1 advances 1/30, and -1 asks for as
    // much backwards.
    if (!showBox && animUpdateEnabled && !isAnimDone(0))
        for (u32 i = 0; i < hierCount; i++) hiers[i].UpdateAnim(direction / hiers[i].frameRate);
    // A fraction of 0 puts the pose on a whole frame instead of between two.
    for (u32 i = 0; i < hierCount; i++)
        if (AnimMgr* m = hiers[i].GetRootAnimMgr()) m->fraction = 0.0f;
    calcVelocity(0.0f);
    update(true);
}

void EngObj3D::killMotion() {
    for (u32 i = 0; i < hierCount; i++) hiers[i].KillMotion();
}

void EngObj3D::resetCurrentAnim() {
    for (u32 i = 0; i < hierCount; i++) hiers[i].ResetAnim();
}

void EngObj3D::enableTranslation(bool on) {
    translationEnabled = on ? 1 : 0;
    for (u32 i = 0; i < hierCount; i++) hiers[i].translationEnabled = translationEnabled;
}

void EngObj3D::calcVelocity(float) {
    if (showBox || !animUpdateEnabled) return;
    AnimMgr* root = hierCount ? hiers[0].GetRootAnimMgr() : nullptr;
    // Zeroed so that update, which adds the velocity at each call, leaves the object where it is.
    if (!translationEnabled || isAnimDone(0) || !root) {
        velocity = Vector4d(0, 0, 0, 0);
        angularVelocity = 0.0f;
        return;
    }
    const Hier& h = hiers[0];
    const float q = animSpeedScale;
    // Root motion is relative to the heading at which the animation began, not the present
    // rotation, which turning may have changed since.
    const Vector4d now = turnBy(h.rootMotion, yaw(initialHeading));
    if (root->blending && !(root->flags & (kAnimNoRootBlend | kAnimNoRootBlend2))) {
        const float w = root->blendWeight;
        const Vector4d before = turnBy(h.savedRootMotion, yaw(prevHeadingOffset));
        // x, z and w mix by the blend weight, while y comes from the new animation alone. With w =
        // 0.25, now.x = 4 and before.x = 2, x is 0.25 * 4 + 0.75 * 2 = 2.5.
        velocity = Vector4d(w * now.x + (1.0f - w) * before.x, now.y, w * now.z + (1.0f - w) * before.z,
                            w * now.w + (1.0f - w) * before.w);
        angularVelocity = h.turn * w * q;
    } else {
        velocity = now;
        angularVelocity = h.turn * q;
    }
}

void EngObj3D::syncBaseWithRoot(Anim* anim) {
    if (!anim || !hierCount || !hiers[0].joints) return;
    const Point4d p = hiers[0].joints[0].position();
    Matrix r;
    r = rotation;
    const float* o = anim->header->rootOffset;
    const Point4d v = Point4d(o[0], o[1], o[2], 0.0f) * r;
    // Puts the object where the new animation's root offset falls on joint 0: with the joint at x
    // = 10, an offset of 2, scale 1 and no rotation, the object goes to 8. The root then doesn't
    // jump at the change.
    setPosition(p.x - v.x * scaleVector.x, p.y - v.y * scaleVector.y, p.z - v.z * scaleVector.z);
}

int EngObj3D::update(bool animate) {
    // A box has no joints or motion, so only the rotation is applied; velocity and scale are
    // ignored.
    if (showBox) {
        box.Update();
        buildRotation(matrix, rotation, nullptr);
        return 1;
    }
    if (turningEnabled) {
        float h = rotation.y;
        const float r = angularVelocity;
        if (!turnTargetEnabled) {
            h += r;
        } else {
            // Heading and target must lie in the same range, 0 up to a full turn, for the
            // comparisons below; setTurnTargetDir does the same to the target.
            h = mathNearTurn(h, kTwoPiTurn);
            while (h >= kTwoPiTurn) h -= kTwoPiTurn;
            while (h < 0.0f) h += kTwoPiTurn;
            const float t = turnTargetDir;
            // A frame with no turning keeps the direction of the last one, so the heading can
            // still settle on the target.
            const bool positive = r > 0.0f || (r == 0.0f && lastYawRate > 0.0f);
            const bool negative = r < 0.0f || (r == 0.0f && lastYawRate < 0.0f);
            // Stops inside the step that reaches the target: 1.0 + 0.1 with a target of 1.05 ends
            // on 1.05, and later steps hold it there.
            if (positive) {
                // An armed target has been seen ahead; finding it behind means it was passed, so
                // the heading goes back to it.
                if (t < h && targetArmed)
                    h = t;
                else if (h <= t && t <= h + r)
                    h = t;
                else {
                    // With h = 6.0, t = 0.2 and r = 0.1 the target isn't ahead by value, so h runs
                    // on past the full turn; it arms once h has wrapped to about 0.017 and stops
                    // on 0.2.
                    if (h < t) targetArmed = 1;
                    h += r;
                }
            } else if (negative) {
                if (h < t && targetArmed)
                    h = t;
                else if (h + r <= t && t <= h)
                    h = t;
                else {
                    if (t < h) targetArmed = 1;
                    h += r;
                }
            }
            // Zero isn't stored, or the direction would be lost at the first pause.
            if (r != 0.0f) lastYawRate = r;
        }
        rotation.y = h;
    }
    buildRotation(matrix, rotation, &scaleVector);
    // The velocity is already in world directions and per update, so it's added without a time
    // factor. Scaling it keeps the stride in step with the character's size.
    matrix.m[3][0] += velocity.x * scaleVector.x;
    matrix.m[3][1] += velocity.y * scaleVector.y;
    matrix.m[3][2] += velocity.z * scaleVector.z;
    matrix.m[3][3] = 1.0f;
    if (hierCount == 0) return 1;
    // Must come before the loop: the other hiers attach to hier 0's joints, which need this
    // frame's places.
    hiers[0].Update(matrix, &scaleVector, animate);
    for (u32 i = 1; i < hierCount; i++) {
        Hier& h = hiers[i];
        if (!h.enabled) continue;
        AnimMgr* root = h.GetRootAnimMgr();
        if (autoWeaponConstraint[i] && root && root->anim && root->anim->attachJoints) {
            // One joint id per frame, so a part can change hands within an animation; 255 clears
            // the constraint.
            const u8 id = root->anim->attachJoints[root->frame];
            h.ConstrainToJointPos(id == 255 ? nullptr : hiers[0].GetJoint(id), nullptr);
        }
        if (h.updateEnabled)
            h.UpdateWeapon(matrix, initialHeading, prevHeadingOffset, &scaleVector, rotation, animate);
    }
    AnimMgr* root = hiers[0].GetRootAnimMgr();
    if (root && (root->flags & kAnimLoop) && (root->flags & kAnimWrapped)) {
        // At a loop's wrap the headings shift as for a new animation, so the next round moves from
        // the present rotation. Clearing the flag limits this to once a wrap, and also ends a true
        // from isLoopDone.
        prevHeadingOffset = initialHeading;
        initialHeading = rotation.y;
        root->flags &= ~kAnimWrapped;
    }
    return 1;
}

void EngObj3D::updateBasePose() {
    if (showBox) return box.Update();
    for (u32 i = 0; i < hierCount; i++) hiers[i].UpdateBasePose(matrix);
}

// ---- queries -------------------------------------------------------------------------------

AnimMgr* EngObj3D::slotMgr(int slot) { return hierCount ? hiers[0].GetAnimMgr(slot) : nullptr; }

Anim* EngObj3D::slotAnim(int slot) {
    // Null without a hier, manager or animation; the queries below turn that into 0, -1 or false.
    AnimMgr* m = slotMgr(slot);
    return m ? m->anim : nullptr;
}

int EngObj3D::getNumAnims() {
    if (!hierCount) return 0;
    // Counts only the first filled priority entry, not the sum of all sets.
    for (AnimSet* s : hiers[0].priority)
        if (s) return static_cast<int>(s->count);
    return 0;
}

int EngObj3D::getNumFramesByID(unsigned int id) {
    Anim* a = hierCount ? hiers[0].GetAnimID(id) : nullptr;
    return a ? static_cast<int>(a->header->frames) : 0;
}

int EngObj3D::getNumFrames(int slot) {
    Anim* a = slotAnim(slot);
    return a ? static_cast<int>(a->header->frames) : 0;
}

int EngObj3D::getCurrentAnimID(int slot) {
    Anim* a = slotAnim(slot);
    return a ? static_cast<int>(a->header->id) : -1;
}

int EngObj3D::getCurrentAnimFrame(int slot) {
    AnimMgr* m = slotMgr(slot);
    return m && m->anim ? m->frame : 0;
}

bool EngObj3D::isInTransition(int slot) {
    AnimMgr* m = slotMgr(slot);
    return m && m->blending;
}

bool EngObj3D::isLoopedAnim(int slot) {
    AnimMgr* m = slotMgr(slot);
    return m && (m->flags & kAnimLoop);
}

bool EngObj3D::isGrabAnim(int slot) {
    Anim* a = slotAnim(slot);
    return a && (a->header->flags & kAnimFlagGrab);
}

bool EngObj3D::isIdleAnim(int slot) {
    Anim* a = slotAnim(slot);
    return a && (a->header->flags & kAnimFlagIdle);
}

bool EngObj3D::isLoopDone(int slot) {
    // Box mode answers true, so a caller waiting for the loop goes on.
    if (showBox) return true;
    AnimMgr* m = slotMgr(slot);
    return m && (m->flags & kAnimWrapped);
}

// Without a hier or manager this is false, whereas box mode gives true; updateAnim and
// calcVelocity both stop on true.
bool EngObj3D::isAnimDone(int slot) {
    if (showBox) return true;
    AnimMgr* m = slotMgr(slot);
    return m && (m->flags & kAnimDone);
}

u8* EngObj3D::getTargetData(unsigned int id) {
    Anim* a = hierCount ? hiers[0].GetAnimID(id) : nullptr;
    return a ? reinterpret_cast<u8*>(a->grabTargets) : nullptr;
}

bool EngObj3D::grabbing() { return isGrabAnim(0) && slotAnim(0)->grabTargets; }

int EngObj3D::getGrabStartFrame() { return isGrabAnim(0) ? slotAnim(0)->header->grabStart : -1; }
int EngObj3D::getGrabEndFrame() { return isGrabAnim(0) ? slotAnim(0)->header->grabEnd : -1; }

float EngObj3D::grabValue(int field) {
    if (!grabbing()) return 0.0f;
    // grabbing looked at slot 0, and this takes the root manager, so its animation is tested
    // again.
    AnimMgr* m = hiers[0].GetRootAnimMgr();
    if (!m || !m->anim || !m->anim->grabTargets) return 0.0f;
    // The fields are read as floats in a row from distance: 0 distance, 1 direction, 2 heading.
    const float* c = &m->anim->grabTargets[m->frame].distance;
    const float* n = &m->anim->grabTargets[m->nextFrame].distance;
    float d = n[field] - c[field];
    if (field == 1) {
        // Takes the short way round: from 3.0 to -3.0 the difference is -6.0, which becomes about
        // 0.283, so half way gives 3.14 and not 0.
        if (d > 3.1415927f) d -= 6.2831855f;
        if (d < -3.1415927f) d += 6.2831855f;
    }
    return c[field] + d * m->fraction;
}

float EngObj3D::getTargetDistance() { return grabValue(0); }
float EngObj3D::getTargetDirection() { return grabValue(1); }
float EngObj3D::getTargetHeading() { return grabValue(2); }

int EngObj3D::checkAnimTriggers(AnimTriggerData** out, int max, int h) {
    if (h < 0 || static_cast<u32>(h) >= hierCount) return 0;
    return hiers[h].CheckAnimTriggers(out, max);
}

int EngObj3D::getJointFacing(unsigned int jointId, unsigned int h) {
    if (h >= hierCount) return 0;
    Joint* j = hiers[h].GetJoint(jointId);
    if (!j) return 0;
    // Height part of the joint's z axis in the world: above 0 it points up and gives 1, below 0
    // gives -1; level or missing gives 0.
    const float up = j->world.m[2][1];
    return up > 0.0f ? 1 : up < 0.0f ? -1 : 0;
}

Point4d EngObj3D::getWorldPos() {
    // A character held by a constraint is where its joint is, not where its own matrix was left.
    if (hierCount && hiers[0].positionConstraint) return hiers[0].positionConstraint->position();
    return *getPosition();
}

// ---- turning, hiers, inverse kinematics ----------------------------------------------------

void EngObj3D::enableTurnTarget(bool on) {
    turnTargetEnabled = on ? 1 : 0;
    // A rate or arming left from an earlier target could snap the heading to the new one at once.
    lastYawRate = 0.0f;
    targetArmed = 0;
}

void EngObj3D::setTurnTargetDir(float dir) {
    // -1.0 becomes 5.28318, in the 0 to full-turn range that update compares in.
    dir = mathNearTurn(dir, kTwoPiTurn);
    while (dir >= kTwoPiTurn) dir -= kTwoPiTurn;
    while (dir < 0.0f) dir += kTwoPiTurn;
    turnTargetDir = dir;
}

void EngObj3D::enableHier(int h, bool exclusive) {
    // Starts at 1, so hier 0 is never turned off here; a negative h with exclusive just turns the
    // rest off.
    if (exclusive)
        for (u32 i = 1; i < hierCount; i++) hiers[i].enabled = 0;
    if (h >= 0 && static_cast<u32>(h) < hierCount) hiers[h].enabled = 1;
}

void EngObj3D::disableHier(int h) {
    if (h >= 0 && static_cast<u32>(h) < hierCount) hiers[h].enabled = 0;
}

void EngObj3D::enableAutoWeaponConstrain(bool on, int h) {
    for (u32 i = 0; i < hierCount; i++)
        if (h == -1 || static_cast<u32>(h) == i) autoWeaponConstraint[i] = on ? 1 : 0;
}

void EngObj3D::constrainHierToJointFull(int h, Joint* joint) {
    if (h < 0 || static_cast<u32>(h) >= hierCount) return;
    hiers[h].ConstrainToJointFull(joint, nullptr);
    // update would replace a joint set by hand with the animation's own, so that is switched off;
    // a null joint gives it back.
    autoWeaponConstraint[h] = joint ? 0 : 1;
}

void EngObj3D::constrainHierToJointOrientation(int h, Joint* joint) {
    if (h < 0 || static_cast<u32>(h) >= hierCount) return;
    hiers[h].ConstrainToJointOrientation(joint);
    autoWeaponConstraint[h] = joint ? 0 : 1;
}

void EngObj3D::constrainHierToJointPos(int h, Joint* joint) {
    if (h < 0 || static_cast<u32>(h) >= hierCount) return;
    hiers[h].ConstrainToJointPos(joint, nullptr);
    autoWeaponConstraint[h] = joint ? 0 : 1;
}

void EngObj3D::setIKChain(int h, Joint* end, Joint** joints, int count, int chain) {
    if (h >= 0 && static_cast<u32>(h) < hierCount) hiers[h].SetIKChain(end, joints, count, chain);
}

void EngObj3D::setIKChain(int h, Joint* end, Joint* a, Joint* b, Joint* c, int chain) {
    if (h >= 0 && static_cast<u32>(h) < hierCount) hiers[h].SetIKChain(end, a, b, c, chain);
}

void EngObj3D::setIKGoalPos(int h, const Vector3d& goal, int chain) {
    if (h >= 0 && static_cast<u32>(h) < hierCount) hiers[h].SetIKGoalPos(goal, chain);
}

void EngObj3D::useIKWeaponHack(int h, bool on, int chain, Vector3d* v) {
    if (h >= 0 && static_cast<u32>(h) < hierCount) hiers[h].UseIKWeaponHack(on, chain, v);
}

void EngObj3D::disableIK(int h) {
    if (h >= 0 && static_cast<u32>(h) < hierCount) hiers[h].DisableIK(true);
}

void EngObj3D::enableIK(int h, bool on) {
    if (h >= 0 && static_cast<u32>(h) < hierCount) hiers[h].EnableIK(on);
}

// ---- appearance ----------------------------------------------------------------------------

void EngObj3D::setColor(u8 r, u8 g, u8 b, u8 a) {
    for (u32 i = 0; i < hierCount; i++) hiers[i].SetColor(r, g, b, a);
}

void EngObj3D::setBackfaceCull(bool on) {
    // Only bit 0 changes: flags 6 become 7 with culling on and 6 again with it off.
    for (u32 i = 0; i < hierCount; i++) hiers[i].drawFlags = (hiers[i].drawFlags & ~1u) | (on ? 1u : 0u);
    backfaceCull = on ? 1 : 0;
}

void EngObj3D::setBloodStage(unsigned int stage, unsigned int h) {
    if (stage >= 4) sysStatus::Error("EngObj3D::setBloodStage() - Invalid blood stage");
    if (h < hierCount) hiers[h].SetBloodStage(stage);
}

unsigned int EngObj3D::getBloodStage(unsigned int h) { return h < hierCount ? hiers[h].bloodStage : 0; }

void EngObj3D::setTextureSet(int h, int set) {
    if (h >= 0 && static_cast<u32>(h) < hierCount) hiers[h].SetTextureSet(set);
}

int EngObj3D::getTextureSet(int h) {
    return h >= 0 && static_cast<u32>(h) < hierCount ? hiers[h].textureSet : 0;
}

void EngObj3D::setHierAlphaRef(unsigned int h, unsigned char ref) {
    if (h < hierCount) hiers[h].SetAlphaRef(ref);
}

unsigned char EngObj3D::getHierAlphaRef(unsigned int h) { return h < hierCount ? hiers[h].alphaRef : 0; }

void EngObj3D::setHierAlphaRefs(unsigned char ref) {
    for (u32 i = 1; i < hierCount; i++) hiers[i].SetAlphaRef(ref);
}

void EngObj3D::setLighting(const char* name, int group, float a, float b) {
    resManager* rm = resManager::pTheManager;
    if (!rm || !rm->Exists(name)) return;
    resResource* r = rm->Get(name, nullptr, nullptr, false);
    EngObj3DHeader* file = reinterpret_cast<EngObj3DHeader*>(r->data);
    if (!file || file->hierCount == 0) return;
    // The change goes into the loaded file's records, so it reaches each character drawn from that
    // data, not one object.
    HierInfo& h = file->hiers[0];
    if (h.skinVersion != 2) {
        Printf("EngObj3D::setLighting - skin version must be 2 (was %i)\n", static_cast<int>(h.skinVersion));
        // Records of another version have no lighting pair to walk to: nothing changes.
        return;
    }
    u8* record = h.skinData;
    for (u32 i = 0; i < h.skinCount; i++) {
        const chrSkinHeader* s = reinterpret_cast<const chrSkinHeader*>(record);
        // A group of -1 takes every skin; otherwise the skin's material index must be valid before
        // the lighting group is compared.
        const bool selected = group == -1 || (s->material < 65535 && s->material < h.materialCount && h.materials &&
                                              h.materials[s->material]->lightingGroup == group);
        if (selected) {
            Skin skin;
            // A temporary Skin over the record, past its 32-byte header, so SetLighting works
            // straight on the file data.
            skin.packet = record + 32;
            skin.SetLighting(a, b);
        }
        // Added for skipped skins too; the size counts from the record's start, header included.
        record += s->size;
    }
}

void EngObj3D::drawSkeleton(tRenderEnv* env) {
    if (showBox) return box.Draw(env, &matrix);
    for (u32 i = 0; i < hierCount; i++) hiers[i].DrawSkeleton(env);
}

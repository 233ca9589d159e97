/*
 * Builds an animated character out of loaded data, plays its animations, places its joints in the
 * world and prepares the packets its skins are drawn with. Init must run first, since InitMesh,
 * the animation sets and the matrix packets rely on the joint array and its count. After that
 * PlayAnim binds an animation to a manager, UpdateAnim turns elapsed time into a frame pair and a
 * fraction, and Update or UpdateWeapon uses these to place the root, pose the joints and run
 * inverse kinematics. The priority table points into the animSets array, so code that moves or
 * copies sets must redirect those pointers. Setters that change the look raise packetsDirty beside
 * the cached packets.
 */
#include "char/chrHier.h"

#include <cmath>
#include <cstring>
#include <new>

#include "char/chrMem.h"
#include "char/chrUtil.h"
#include "mmUtils/mmRand.h"
#include "plt/dma.h"
#include "plt/kernel.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysGifContext.h"
#include "tSystem/sysStatus.h"

u32 Hier::allowDelete = 1;
u64 Hier::defaultGsTestRegister = 0x517DB;
texQV2Image* Hier::pDefaultReflectionMap = nullptr;

namespace {

// Copies the bytes instead of casting the pointer, so a count inside a chunk can be read at any
// alignment.
u32 rd32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

// Leaves the fourth column alone, so a translation row with w of 1 keeps it whatever w the offset
// carries.
void addRow3(Matrix& m, const Vector4d& v) {
    m.m[3][0] += v.x;
    m.m[3][1] += v.y;
    m.m[3][2] += v.z;
}

void setRow3(Matrix& m, const Point4d& p) {
    m.m[3][0] = p.x;
    m.m[3][1] = p.y;
    m.m[3][2] = p.z;
    m.m[3][3] = p.w;
}

Vector4d lerp4(const Vector4d& a, const Vector4d& b, float t) {
    return Vector4d(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t);
}

Vector4d times(const Vector4d& v, const Matrix& m) {
    const Point4d p = Point4d(v.x, v.y, v.z, v.w) * m;
    return Vector4d(p.x, p.y, p.z, p.w);
}

// The skeleton's child counts must cover exactly its records in pre-order;
// otherwise the layout would run past the joint array.
void checkSkeleton(const chrSkeletonRecord* records, u32 count) {
    // Holds how many joints are still promised. Each record uses up one and adds its children, and
    // the total must reach zero exactly at the last record. Child counts 2, 0, 0 give 2, 1, 0 and
    // pass. Counts 1, 0, 0 reach zero one record early, and counts 2, 0 end with one still open;
    // both end in the error.
    u64 open = 1;
    for (u32 i = 0; i < count; i++) {
        if (open == 0) break;
        open = open - 1 + records[i].childCount;
        if (open == 0 && i + 1 != count) break;
        if (i + 1 == count && open == 0) return;
    }
    sysStatus::Error("Hier::Init-the child counts of the skeleton do not add up to its %u joints\n", count);
}

// The input must not be zero, for which __builtin_clz is undefined; both callers return early on
// zero. For 0x14 there are 27 leading zeros, which gives bit 4.
u32 highestBit(u32 v) { return 31u - static_cast<u32>(__builtin_clz(v)); }

void waitGif(PltDmaChan* chan) {
    while (chan->chcr & kDmaChcrStr) pltSpinWait();
}

}  // namespace

// ---- life ----------------------------------------------------------------------------

Hier::Hier(bool firstHier) {
    // Clearing must come first: it wipes the whole object, so each non-zero default and the
    // specials manager have to be set up after it. Pointers and counts not named below start as
    // null and zero.
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    enabled = updateEnabled = drawn = animated = translationEnabled = attached = 1;
    frameRate = 30.0f;
    constraintOffset = Vector4d(0, 0, 0, 1);
    colour = Rgba(128, 128, 128, 128);
    bloodPattern = kHierBloodDefault;
    alphaRef = 32;
    freePosition = Vector4d(0, 0, 0, 0);
    // The first hier draws one of three blood patterns at random, seeded with the low 16 bits of a
    // timer count; the others keep the default.
    if (firstHier) {
        mmRand r;
        r.randSeed(pltRead32(kTimerCount(0)) & 0xFFFF);
        static const u32 kPatterns[3] = {10004, 10009, 10010};
        bloodPattern = kPatterns[r.rand() % 3];
    }
    // The manager is constructed in place because the clear above went over its bytes too. The
    // destructor makes the matching explicit call.
    new (&specials) chrSpecialVertexManager();
    specials.Init(this);
}

Hier::~Hier() {
    // allowDelete must be non-zero whenever a hier is destroyed; zero means a transfer may still
    // be reading memory the hier owns.
    if (!allowDelete) sysStatus::Error("Hier::~Hier-Hier was deleted while dma attempting to access data owned by it.\n");
    DestroyMatrixPackets();
    cachedPackets = nullptr;
    specials.~chrSpecialVertexManager();
}

// Only drops the pointers. The memory came from chrMemAllocate and is not handed back here.
void Hier::DestroyMatrixPackets() {
    matrixPackets = nullptr;
    matrixHeader = nullptr;
}

void Hier::Init(HierInfo* record, unsigned char* region, unsigned int size, int managerSlots) {
    alphaRef = 32;
    drawFlags = 0;
    if (!acosTableInitialized) chrInitAcosTable();
    jointCount = record->jointCount;
    joints = nullptr;
    // Without joints the array stays null, which is why the update and draw methods test joints
    // before using the root.
    if (jointCount) {
        checkSkeleton(record->skeleton, jointCount);
        joints = static_cast<Joint*>(chrMemAllocate(jointCount * sizeof(Joint), 16));
        // The allocation is raw memory, so every joint is constructed before the root's Init
        // receives the array.
        for (u32 i = 0; i < jointCount; i++) new (&joints[i]) Joint;
        u8* cursor = reinterpret_cast<u8*>(record->skeleton);
        joints[0].Init(cursor, &joints[0]);
    }
    // A zero or negative request leaves no managers, and PlayAnim then returns 0.
    managerCount = managerSlots > 0 ? static_cast<u32>(managerSlots) : 0;
    managers = static_cast<AnimMgr*>(chrMemAllocate(managerCount * sizeof(AnimMgr), 16));
    // A null anim marks a manager as idle, so the clear is what keeps UpdateAnim from touching
    // managers that have played nothing.
    std::memset(managers, 0, managerCount * sizeof(AnimMgr));
    // Loads the record's own animations as set 0 in priority slot 0. It has to follow the joint
    // setup, because LoadAnimSet compares the track count with jointCount.
    if (record->animCount) LoadAnimSet(record, 0, 0, 0);
    taggedCount = 0;
    tagged = nullptr;
    if (u8* tvx = region ? IFF_FindChunk("TVX0", region, size) : nullptr) {
        if (IFF_GetChunkDataSize(tvx) != 0) {
            // The chunk starts with the vertex count, and the entries begin 8 bytes in. They are
            // used in place, so the region must outlive this hier.
            taggedCount = rd32(IFF_GetChunkData(tvx));
            tagged = reinterpret_cast<chrTaggedVertex*>(IFF_GetChunkData(tvx) + 8);
        }
    }
}

void Hier::InitMesh(HierInfo* record, unsigned char* region, unsigned int size) {
    // A mesh change rebuilds the mesh memory the fur states lay in: the old fur goes with it.
    specials.Forget();
    skinCount = record->skinCount;
    skins = static_cast<Skin*>(chrMemAllocate(skinCount * sizeof(Skin), 16));
    for (u32 i = 0; i < skinCount; i++) new (&skins[i]) Skin;
    // Version 2 skins use the material, texture and context tables and the optional SVX0 chunk;
    // version 3 skins take the low path and read none of them. Any other version is reported once
    // per skin.
    const u32 version = record->skinVersion;
    if (version == 2) {
        materialCount = record->materialCount;
        materials = record->materials;
        textures = record->textures;
        contexts = record->contexts;
        layer0Index = record->layer0Index;
        layer1Index = record->layer1Index;
        materialPresent = record->materialPresent ? 1 : 0;
        for (u32 i = 0; i < skinCount; i++) skins[i].materialPresent = materialPresent;
        if (u8* svx = region ? IFF_FindChunk("SVX0", region, size) : nullptr)
            if (IFF_GetChunkDataSize(svx) != 0) specials.ParseChunk(IFF_GetChunkData(svx));
    }
    // The order matters from here on: the groups give the count and indices that
    // BuildJointMatrices needs, and the skins must be initialised before CountRenderPackets reads
    // their flags and headers.
    if (skinCount) ParseJointGroups(record->skinData);
    BuildJointMatrices();
    InitMatrixPacket3();
    u8* cursor = record->skinData;
    u8* colours = record->vertexData;
    for (u32 i = 0; i < skinCount; i++) {
        if (version == 2)
            skins[i].Init3(cursor, colours, contexts, layer0Index, layer1Index, materials, &specials,
                           static_cast<int>(i), 2);
        else if (version == 3)
            skins[i].InitLow(cursor, 0);
        else
            sysStatus::Error("Hier::InitMesh() - Unknown or out of data skin version");
    }
    if (version == 2) specials.Finish();
    renderPacketCount = CountRenderPackets();
    // Reserves four quadwords beyond the counted ones. A count of 9 gives (9 + 4) * 16 = 208
    // bytes.
    cachedPackets = static_cast<u8*>(chrMemAllocate((renderPacketCount + 4) * 16, 16));
    packetsDirty = 1;
}

void Hier::ParseJointGroups(unsigned char* skinData) {
    // The word just before the skin data holds the offset, from the start of that data, of the
    // joint group block.
    u8* block = skinData + rd32(skinData - 4);
    if (std::memcmp(block, "JGRP", 4) != 0) sysStatus::Error("Hier::ParseJointGroups-cannot find id 'JGRP'\n");
    if (block[8] != kChrJointGroupSize)
        sysStatus::Error("Hier::ParseJointGroups-max joints per group is %i - expecting %i\n", block[8],
                         static_cast<int>(kChrJointGroupSize));
    // The block keeps the joints per group at byte 8, the number of groups at byte 12 and the
    // one-byte joint indices from byte 16. The indices are used in place, so the skin data must
    // stay loaded.
    jointGroupCount = rd32(block + 12);
    jointGroups = block + 16;
}

// Makes one packet per joint group: a tag quadword followed by the skin matrices of the group's
// joints as they stand at this moment. The 128 quadwords named in the tag hold 32 matrices of 64
// bytes.
void Hier::BuildJointMatrices() {
    matrixPackets = static_cast<u8*>(chrMemAllocate(jointGroupCount * kHierMatrixGroupBytes, 16));
    for (u32 g = 0; g < jointGroupCount; g++) {
        u8* p = matrixPackets + g * kHierMatrixGroupBytes;
        // DMA RET of 128 quadwords; VIF FLUSHE; UNPACK V4-32 of 128 to 0x350.
        const u32 head[4] = {0x60000080u, 0, 0x10000000u, 0x6C800350u};
        std::memcpy(p, head, 16);
        for (u32 k = 0; k < kChrJointGroupSize; k++) {
            const u32 j = jointGroups[g * kChrJointGroupSize + k];
            // A group entry at or beyond jointCount gets the identity matrix, so unused places
            // hold valid numbers and the joint array is not read past its end.
            const Matrix m = j < jointCount ? joints[j].skin : Matrix::Identity();
            std::memcpy(p + 16 + 64 * k, m.m, 64);
        }
    }
}

void Hier::InitMatrixPacket3() {
    // Quadwords not written below stay zero. The positions are tied to the counts inside the tags,
    // so adding or moving a quadword means changing those counts as well.
    alignas(16) u32 q[kHierMatrixHeaderQuadwords][4] = {};
    auto put = [&](int at, u32 a, u32 b, u32 c, u32 d) {
        q[at][0] = a;
        q[at][1] = b;
        q[at][2] = c;
        q[at][3] = d;
    };
    // The count 0x24 is 36, the number of quadwords after this one, so the packet ends at index
    // 36. The unpack here takes 20 (0x14) of them, indices 1 to 20, which is why the next codes
    // sit at index 21.
    put(0, 0x60000024u, 0, 0x10000000u, 0x6C140000u);
    const Matrix id = Matrix::Identity();
    std::memcpy(q[5], id.m, 64);
    put(21, 0x03000000u, 0x020001A4u, 0x14000000u, 0x6C080348u);
    put(30, 0, 0, 0, 0x6C0103D0u);
    // The colour and, further down, alphaRef are baked into the packet. A later change to either
    // member does not reach this copy until the packet is built again.
    put(31, colour.r, colour.g, colour.b, colour.a);
    put(32, 0, 0, 0, 0x6C0103DDu);
    const float layer2[4] = {0.0f, 0.0014f, 100.0f, 0.0f};
    std::memcpy(q[33], layer2, 16);
    put(34, 0, 0, 0, 0x50000002u);
    // GIF tag: one loop, end of packet, one A+D register.
    put(35, 1u | (1u << 15), 0x10000000u, 0xE, 0);
    // The alpha reference goes in from bit 4 upwards. With the default of 32 that adds 0x200,
    // making 0x5120B.
    const u64 test = 0x5100Bu | (u64{alphaRef} << 4);
    put(36, static_cast<u32>(test), static_cast<u32>(test >> 32), 0x47, 0);
    matrixHeader = static_cast<u8*>(chrMemAllocate(sizeof q, 16));
    std::memcpy(matrixHeader, q, sizeof q);
}

// Adds up the list entries the skins need, which sizes cachedPackets. A moving skin takes 3, 6 or
// 12 depending on how many of the flag bits 0x04 and 0x08 it has, any other skin takes 2, and
// texture sets add one. A moving skin with both bits and texture sets therefore counts 13.
u32 Hier::CountRenderPackets() {
    u32 total = 0;
    for (u32 i = 0; i < skinCount; i++) {
        const Skin& s = skins[i];
        // The low flag and the header pointer are tested before Header() is read; the order of the
        // conditions matters.
        const bool textureSets = !(s.flags & kSkinLow) && s.header && (s.Header()->flags & kSkinRecTextureSets);
        if (s.flags & kSkinMoving) {
            const bool b2 = s.flags & 0x04, b3 = s.flags & 0x08;
            total += (b2 && b3) ? 12 : (b2 || b3) ? 6 : 3;
        } else {
            total += 2;
        }
        if (textureSets) total++;
    }
    // A list of several joint groups also CALLs each group's matrices: its
    // RET must still land inside the list.
    if (jointGroupCount > 1) total += jointGroupCount;
    return total;
}

// ---- animation sets ----------------------------------------------------------------------

void Hier::LoadAnimSet(HierInfo* records, unsigned int setId, unsigned int slot, unsigned int fileHier) {
    // Sets are appended to a fixed array, and a priority slot must lie inside that same limit.
    if (animSetCount >= kHierMaxAnimSets) sysStatus::Error("Hier::LoadAnimSet() - exceeded max number of anim sets");
    if (slot >= kHierMaxAnimSets)
        sysStatus::Error("Hier::LoadAnimSet() - priority slot %u (max is %u)\n", slot, kHierMaxAnimSets - 1);
    HierInfo& r = records[fileHier];
    // The joints read one track each: an animation with fewer would be read past its keys.
    if (r.anims) {
        // The number of tracks is stored 8 bytes in front of the first animation.
        const u32 tracks = rd32(reinterpret_cast<u8*>(r.anims) - 8);
        if (tracks < jointCount)
            sysStatus::Error("Hier::LoadAnimSet() - %u tracks for %u joints\n", tracks, jointCount);
    }
    AnimSet& s = animSets[animSetCount++];
    s.id = setId;
    s.count = r.animCount;
    s.anims = r.anims;
    // The slot receives a pointer into animSets, replacing whatever was there. The replaced set
    // stays loaded but is no longer found through that slot.
    priority[slot] = &s;
}

// Closes the gap left by every set with this id and redirects the priority slots to the new
// positions. With sets A, B, C and B deleted, C moves to index 1, slots that held C follow it and
// slots that held B become null. A playing manager is not affected, because it points at the
// animation data and not at the set.
void Hier::DeleteAnimSet(unsigned int setId) {
    u32 kept = 0;
    AnimSet* moved[kHierMaxAnimSets] = {};
    for (u32 i = 0; i < animSetCount; i++) {
        if (animSets[i].id == setId) {
            moved[i] = nullptr;
            continue;
        }
        moved[i] = &animSets[kept];
        animSets[kept++] = animSets[i];
    }
    for (AnimSet*& p : priority) {
        if (!p) continue;
        // The subtraction needs p to lie inside this hier's own animSets.
        p = moved[p - animSets];
    }
    animSetCount = kept;
}

void Hier::SetAnimSetID(unsigned int index, unsigned int id) {
    if (index < animSetCount) animSets[index].id = id;
}

void Hier::SetAnimSetPriority(unsigned int setId, unsigned int slot) {
    for (u32 i = 0; i < animSetCount; i++)
        if (animSets[i].id == setId) return SetAnimSetPriority(&animSets[i], slot);
    sysStatus::Error("Hier::SetCurrentAnimSet() - Could not find matching anim set");
}

// The set must be an entry of this hier's animSets, since DeleteAnimSet and CopyState turn the
// pointer back into an index. Null empties the slot, and the lookups skip it.
void Hier::SetAnimSetPriority(AnimSet* set, unsigned int slot) {
    if (slot < kHierMaxAnimSets) priority[slot] = set;
}

// Searches the slots in ascending order, so an animation in a lower slot hides one with the same
// id in a higher slot.
Anim* Hier::GetAnimID(unsigned int id) {
    for (AnimSet* s : priority) {
        if (!s) continue;
        for (u32 a = 0; a < s->count; a++)
            if (s->anims[a].header->id == id) return &s->anims[a];
    }
    return nullptr;
}

// Asks just the first filled slot. If that set is too short the result is null, whereas
// PlayAnimIndex goes on to the next set.
Anim* Hier::GetAnimIndex(unsigned int index) {
    for (AnimSet* s : priority)
        if (s) return index < s->count ? &s->anims[index] : nullptr;
    return nullptr;
}

AnimMgr* Hier::GetRootAnimMgr() {
    // A negative slot on the root joint means that no manager drives it.
    if (!joints || joints[0].slot < 0) return nullptr;
    return GetAnimMgr(joints[0].slot);
}

// ---- playing -------------------------------------------------------------------------------

int Hier::PlayAnim(unsigned int set, unsigned int anim, unsigned int flags, unsigned int slot, float start,
                   float blend) {
    if (!enabled) return 0;
    // Bad indices and a hier without managers are refused before any state changes.
    if (set >= animSetCount || anim >= animSets[set].count || managerCount == 0) return 0;
    // Any non-zero slot shares the second manager when there is one; otherwise everything plays on
    // the first.
    const int index = (managerCount > 1 && slot > 0) ? 1 : 0;
    AnimMgr& m = managers[index];
    // The joint has to be assigned before the next line, because GetRootAnimMgr finds the manager
    // through the root joint's slot.
    if (joints) joints[0].SetAnim(index, slot, false);
    AnimMgr* root = GetRootAnimMgr();
    // A blend needs a pose to start from, so it begins only when the root's manager already has an
    // animation and a duration was given. The duration counts frames: with 10, the weight is 0.5
    // after 5 frames.
    if (root && root->anim && blend != 0.0f) {
        if (joints) joints[0].SavePrevFrame(slot, false);
        m.blendDuration = blend;
        m.blendElapsed = 0.0f;
        m.blendWeight = 0.0f;
        m.blending = 1;
        // Keeps the offsets of the old animation, from which Update and UpdateWeapon interpolate.
        // This must precede the UpdateAnim call below, which clears rootMotion and turn.
        savedRootMotion = rootMotion;
        savedTurn = turn;
        savedRootOffset = rootOffset;
        savedWeaponRootOffset = weaponRootOffset;
    } else {
        m.blending = 0;
    }
    m.flags = flags;
    m.time = start;
    // One less than the start frame, so a trigger on the start frame itself still counts as new. A
    // start at 0 gives -1, and a trigger at frame 0 passes.
    m.prevTriggerFrame = static_cast<s32>(start) - 1;
    m.anim = &animSets[set].anims[anim];
    // A step of zero moves nothing but works out frame, nextFrame and fraction from the start
    // time, so the pose is valid before the next regular update.
    UpdateAnim(0.0f);
    return 1;
}

int Hier::PlayAnimID(unsigned int id, unsigned int flags, unsigned int slot, float start, float blend) {
    if (!enabled) return 0;
    for (AnimSet* s : priority) {
        if (!s) continue;
        for (u32 a = 0; a < s->count; a++) {
            if (s->anims[a].header->id != id) continue;
            // PlayAnim takes an index into animSets, so the set found through its priority slot is
            // looked up again by id.
            for (u32 i = 0; i < animSetCount; i++)
                if (animSets[i].id == s->id) return PlayAnim(i, a, flags, slot, start, blend);
            return 0;
        }
    }
    return 0;
}

int Hier::PlayAnimIndex(unsigned int index, unsigned int flags, unsigned int slot, float start, float blend) {
    if (!enabled) return 0;
    for (AnimSet* s : priority) {
        // Sets too short for the index are skipped, so a set in a later slot can supply the
        // animation.
        if (!s || s->count <= index) continue;
        for (u32 i = 0; i < animSetCount; i++)
            if (animSets[i].id == s->id) return PlayAnim(i, index, flags, slot, start, blend);
        return 0;
    }
    return 0;
}

void Hier::UpdateAnim(float dt) {
    if (!enabled) return;
    // rootMotion and turn hold the movement of this one call, so a caller must use them before the
    // next one.
    rootMotion = Vector4d(0, 0, 0, 0);
    turn = 0.0f;
    AnimMgr* root = GetRootAnimMgr();
    for (u32 i = 0; i < managerCount; i++) {
        AnimMgr& m = managers[i];
        if (!m.anim) continue;
        const s32 frames = static_cast<s32>(m.anim->header->frames);
        const s32 last = frames - 1;
        const bool loop = m.flags & kAnimLoop;
        const float step = dt * frameRate;
        // Adds up the root's movement from the old frame and fraction, which is why it runs before
        // the time advances. Just the root's manager contributes, and an animation resting at its
        // end adds nothing.
        if (step > 0.0f && &m == root && !(m.frame >= last && !loop)) {
            s32 f = m.frame;
            float fraction = m.fraction;
            float left = step;
            do {
                if (f > last) f = 0;
                const float room = 1.0f - fraction;
                // Takes each frame's motion in proportion to the part of it that is crossed. From
                // frame 3 at fraction 0.75, a step of 1.5 takes 0.25 of frame 3, all of frame 4
                // and 0.25 of frame 5.
                const float p = left < room ? left : room;
                const AnimFrame& r = m.anim->frames[f];
                rootMotion.x += p * r.motion[0];
                rootMotion.y += p * r.motion[1];
                rootMotion.z += p * r.motion[2];
                rootMotion.w += p * r.motion[3];
                turn += p * r.turn;
                left -= p;
                if (p >= room) {
                    f++;
                    fraction = 0.0f;
                } else {
                    fraction += p;
                }
            } while (left > 0.0f && (f < last || loop));
        }
        m.time += step;
        if (m.time < 0.0f) {
            // A one-frame animation that does not loop has no length to add: it rests at 0.
            if (!loop && last == 0)
                m.time = 0.0f;
            else {
                // A loop of 20 frames has a period of 20, because the passage from the last frame
                // back to the first counts as a frame. Without looping there are 19 steps between
                // the frames.
                const float period = static_cast<float>(loop ? frames : last);
                m.time = mathNearTurn(m.time, period);
                while (m.time < 0.0f) m.time += period;
            }
        }
        const float fl = static_cast<float>(last);
        // There is no second frame to interpolate towards, so both indices stay at 0 and the
        // animation counts as wrapped or done at once.
        if (frames == 1) {
            m.time = 0.0f;
            m.frame = m.nextFrame = 0;
            m.flags |= loop ? kAnimWrapped : kAnimDone;
        } else if (m.time < fl) {
            m.frame = static_cast<s32>(m.time);
            m.nextFrame = m.frame + 1;
        } else if (m.time < fl + 1.0f) {
            // Between the last frame and the end of the period a loop interpolates back to frame
            // 0. With 10 frames, time 9.5 gives frame 9, next frame 0 and fraction 0.5.
            if (loop) {
                m.frame = static_cast<s32>(m.time);
                m.nextFrame = 0;
            } else {
                m.time = fl;
                m.flags |= kAnimDone;
                m.frame = m.nextFrame = last;
            }
        } else if (loop) {
            m.flags |= kAnimWrapped;
            m.nextFrame = 1;
            // After a wrap the trigger position goes back before frame 0, so triggers at the start
            // of the loop fire again.
            m.prevTriggerFrame = -1;
            m.frame = 0;
            m.time = mathNearTurn(m.time, static_cast<float>(frames));
            while (m.time >= fl + 1.0f) m.time -= static_cast<float>(frames);
        } else {
            m.time = fl;
            m.flags |= kAnimDone;
            m.frame = m.nextFrame = last;
            return;
        }
        // The fraction is the weight of nextFrame; Update and UpdateWeapon use it to interpolate
        // the root between the two frames.
        m.fraction = m.time - static_cast<float>(m.frame);
        if (m.blending) {
            // The blend advances in animation frames, like the time, so frameRate scales both.
            m.blendElapsed += step;
            if (m.blendElapsed > m.blendDuration)
                m.blending = 0;
            else
                m.blendWeight = m.blendElapsed / m.blendDuration;
        }
    }
}

void Hier::ResetAnim() {
    for (u32 i = 0; i < managerCount; i++) {
        AnimMgr& m = managers[i];
        m.time = 0.0f;
        m.frame = m.nextFrame = 0;
        m.fraction = 0.0f;
        m.blending = 0;
        // Clears the progress flags but leaves the others, so a looping animation still loops
        // after the reset.
        m.flags &= ~(kAnimWrapped | kAnimDone);
    }
}

int Hier::CheckAnimTriggers(AnimTriggerData** out, int max) {
    AnimMgr* m = GetRootAnimMgr();
    if (!m || !m->anim) return 0;
    if (!m->anim->triggers) {
        m->prevTriggerFrame = m->frame;
        return 0;
    }
    int written = 0;
    for (u32 i = 0; i < m->anim->header->triggerCount; i++) {
        AnimTriggerData* t = &m->anim->triggers[i];
        // Accepts frames after the previous check up to and including the current one. With a
        // previous frame of 4 and a current frame of 7, triggers at 5, 6 and 7 are reported.
        if (t->frame <= m->prevTriggerFrame || t->frame > m->frame) continue;
        if (written < max)
            out[written++] = t;
        else
            sysStatus::Warning("Hier::CheckAnimTriggers() - Exceeded max num triggers");
    }
    // Moves on even when the output was full, so triggers dropped with the warning are not
    // reported by a later call.
    m->prevTriggerFrame = m->frame;
    return written;
}

void Hier::KillMotion() {
    specials.KillMotion();
}

// ---- placing the root ----------------------------------------------------------------------

void Hier::Update(Matrix world, Vector3d*, bool animate) {
    if (!enabled || !updateEnabled) return;
    Matrix w = world;
    AnimMgr* root = GetRootAnimMgr();
    // The first matching source places the root: a position constraint, then free flight, then the
    // animated root height, and otherwise the last offset. The constraining joint is read as it
    // was last updated, so its own hier should be updated first.
    if (positionConstraint) {
        setRow3(w, Point4d(constraintOffset.x, constraintOffset.y, constraintOffset.z, constraintOffset.w) *
                       positionConstraint->world);
    } else if (!attached) {
        // The velocity is added once per call and not scaled by time, so extra calls move a
        // detached hier further. The world matrix passed in is replaced altogether.
        freePosition.x += freeVelocity.x;
        freePosition.y += freeVelocity.y;
        freePosition.z += freeVelocity.z;
        w = xyzAngle(freeAngles[0], freeAngles[1], freeAngles[2]);
        setRow3(w, Point4d(freePosition.x, freePosition.y, freePosition.z, 1.0f));
    } else if (translationEnabled && root && root->anim) {
        const AnimFrame* f = root->anim->frames;
        const float hc = f[root->frame].rootHeight, hn = f[root->nextFrame].rootHeight;
        // Heights of 1.0 and 1.2 with a fraction of 0.5 give 1.1.
        const float h = hc + (hn - hc) * root->fraction;
        // The zero w keeps the translation of the matrix out, so the height is only turned and
        // scaled into the hier's axes before being added to row 3.
        Vector4d v = times(Vector4d(0, h, 0, 0), w);
        if (root->blending && !(root->flags & kAnimNoRootBlend)) v = lerp4(savedRootOffset, v, root->blendWeight);
        rootOffset = v;
        addRow3(w, v);
    } else {
        addRow3(w, rootOffset);
    }
    // Replaces the three axis rows and keeps the translation found above. It comes last because
    // the root height had to be turned by the original axes.
    if (orientationConstraint)
        for (int r = 0; r < 3; r++)
            for (int k = 0; k < 4; k++) w.m[r][k] = orientationConstraint->world.m[r][k];
    if (!joints) return;
    if (animate) {
        // The joints read their tracks one after another through this cursor, so it must return to
        // the first key before each pass over the skeleton.
        for (u32 i = 0; i < managerCount; i++)
            if (managers[i].anim) managers[i].keyCursor = managers[i].anim->keys;
        joints[0].Update(w, managers, static_cast<int>(managerCount), true, orientationConstraint != nullptr,
                         animated != 0);
        // Runs after the joints are posed, since the solver starts from the animated pose.
        for (u32 c = 0; c < kHierIKChains; c++)
            if (ikLength[c] && ikEnabled)
                chrIK_DoCCD(ikBase(c, w), ikJoints[c], static_cast<int>(ikLength[c]), ikGoal[c],
                            ikWeaponFlag[c] != 0, ikWeaponVector[c], 10, 0.05f);
    } else {
        // Without animation just the root joint's translation is refreshed; its axes are left as
        // they were.
        for (int k = 0; k < 4; k++) joints[0].world.m[3][k] = w.m[3][k];
    }
    const tRenderEnv* env = tRenderEnv::pTheRenderEnv;
    if (specials.HasFur() && env && env->camera) {
        const Point4d& c = env->camera->position;
        // A cheap distance without a square root: the sum of the three axis differences.
        // Differences of 1.0, 0.5 and 0.4 give 1.9, which counts as near.
        const float near = std::fabs(w.m[3][0] - c.x) + std::fabs(w.m[3][1] - c.y) + std::fabs(w.m[3][2] - c.z);
        specials.Update(w, near < 2.0f);
    }
}

void Hier::UpdateWeapon(Matrix world, float heading, float, Vector3d* scale, const xyzAngle& angles, bool animate) {
    if (!enabled || !updateEnabled) return;
    Matrix w = world;
    const Vector3d s = scale ? *scale : Vector3d(1, 1, 1);
    AnimMgr* root = GetRootAnimMgr();
    if (positionConstraint) {
        const Matrix& j = positionConstraint->world;
        setRow3(w, Point4d(constraintOffset.x, constraintOffset.y, constraintOffset.z, constraintOffset.w) * j);
        // Records how far the joint lies from the given world position, so that a later call with
        // neither constraint nor animation can still apply that offset.
        weaponRootOffset = Vector4d(j.m[3][0] - world.m[3][0], j.m[3][1] - world.m[3][1], j.m[3][2] - world.m[3][2],
                                    j.m[3][3] - world.m[3][3]);
    } else if (!attached) {
        freePosition.x += freeVelocity.x;
        freePosition.y += freeVelocity.y;
        freePosition.z += freeVelocity.z;
        w = xyzAngle(freeAngles[0], freeAngles[1], freeAngles[2]);
        setRow3(w, Point4d(freePosition.x, freePosition.y, freePosition.z, 1.0f));
    } else if (root && root->anim) {
        // Here the frame's motion serves directly as an offset from the world position, while
        // UpdateAnim sums the same values as movement.
        const float* c = root->anim->frames[root->frame].motion;
        const float* n = root->anim->frames[root->nextFrame].motion;
        Vector4d p = lerp4(Vector4d(c[0], c[1], c[2], c[3]), Vector4d(n[0], n[1], n[2], n[3]), root->fraction);
        Matrix r;
        // The heading takes the place of the y angle, so angles.y has no effect.
        r = xyzAngle(angles.x, heading, angles.z);
        p = times(p, r);
        if (root->blending && !(root->flags & kAnimNoRootBlend)) p = lerp4(savedWeaponRootOffset, p, root->blendWeight);
        // Stored before scaling, because both branches that use the offset apply the scale when
        // they add it.
        weaponRootOffset = p;
        addRow3(w, Vector4d(p.x * s.x, p.y * s.y, p.z * s.z, 0));
    } else {
        addRow3(w, Vector4d(weaponRootOffset.x * s.x, weaponRootOffset.y * s.y, weaponRootOffset.z * s.z, 0));
    }
    if (orientationConstraint)
        for (int r = 0; r < 3; r++)
            for (int k = 0; k < 4; k++) w.m[r][k] = orientationConstraint->world.m[r][k];
    if (!joints) return;
    if (animate) {
        for (u32 i = 0; i < managerCount; i++)
            if (managers[i].anim) managers[i].keyCursor = managers[i].anim->keys;
        joints[0].Update(w, managers, static_cast<int>(managerCount), true, orientationConstraint != nullptr,
                         animated != 0);
        for (u32 c = 0; c < kHierIKChains; c++)
            if (ikLength[c] && ikEnabled)
                chrIK_DoCCD(ikBase(c, w), ikJoints[c], static_cast<int>(ikLength[c]), ikGoal[c],
                            ikWeaponFlag[c] != 0, ikWeaponVector[c], 10, 0.05f);
    } else {
        for (int k = 0; k < 4; k++) joints[0].world.m[3][k] = w.m[3][k];
    }
    const tRenderEnv* env = tRenderEnv::pTheRenderEnv;
    if (specials.HasFur() && env && env->camera) specials.Update(w, false);
}

void Hier::UpdateBasePose(const Matrix& m) {
    if (enabled && updateEnabled && joints) joints[0].UpdateBasePose(m);
}

void Hier::CopyState(Hier* other) {
    enabled = other->enabled;
    updateEnabled = other->updateEnabled;
    drawn = other->drawn;
    translationEnabled = other->translationEnabled;
    hiddenParts = other->hiddenParts;
    animSetCount = other->animSetCount;
    for (u32 i = 0; i < kHierMaxAnimSets; i++) {
        animSets[i] = other->animSets[i];
        // The slot is rebuilt from its index: a pointer to the other hier's entry 2 becomes a
        // pointer to this one's entry 2. A plain copy would leave this hier depending on the
        // other's array.
        priority[i] = other->priority[i] ? &animSets[other->priority[i] - other->animSets] : nullptr;
    }
    if (managerCount != other->managerCount) {
        managers = static_cast<AnimMgr*>(chrMemAllocate(other->managerCount * sizeof(AnimMgr), 16));
        managerCount = other->managerCount;
    }
    // Copies the playing state, including pointers to the animation data, so both hiers read the
    // same animations and that data must outlive them both. Joint matrices are not copied.
    std::memcpy(static_cast<void*>(managers), other->managers, managerCount * sizeof(AnimMgr));
    frameRate = other->frameRate;
    rootMotion = other->rootMotion;
    turn = other->turn;
    savedRootMotion = other->savedRootMotion;
    savedTurn = other->savedTurn;
    rootOffset = other->rootOffset;
    weaponRootOffset = other->weaponRootOffset;
    positionConstraint = other->positionConstraint;
    orientationConstraint = other->orientationConstraint;
}

void Hier::ConstrainToJointFull(Joint* joint, Vector4d* offset) {
    positionConstraint = orientationConstraint = joint;
    // The default offset with w of 1 lands exactly on the joint's origin.
    constraintOffset = offset ? *offset : Vector4d(0, 0, 0, 1);
}

// Sets the position alone; orientationConstraint keeps its value.
void Hier::ConstrainToJointPos(Joint* joint, Vector4d* offset) {
    positionConstraint = joint;
    constraintOffset = offset ? *offset : Vector4d(0, 0, 0, 1);
}

// ---- inverse kinematics ------------------------------------------------------------------

// The solver rebuilds the chain's first joint from the world matrix of that
// joint's parent (the hier's matrix for the root), so the chain's root stays
// where the animation put it. (Handing it the chain's end joint instead would
// move the root by the end's matrix and miss the goal.)
const Matrix& Hier::ikBase(u32 chain, const Matrix& hierMatrix) const {
    const Joint* first = ikJoints[chain][0];
    // Joints are searched for the one that lists the chain's first joint as a child. This is done
    // anew for each chain, so a later chain sees the matrices an earlier one has just changed.
    for (u32 i = 0; i < jointCount; i++)
        for (u32 k = 0; k < joints[i].childCount(); k++)
            if (joints[i].children && joints[i].children[k] == first) return joints[i].world;
    return hierMatrix;
}

// The joints are stored in the order given, and the first must be the one nearest the root,
// because ikBase looks for its parent. The end joint is recorded but not passed to the solver
// calls.
void Hier::SetIKChain(Joint* end, Joint* a, Joint* b, Joint* c, int chain) {
    if (chain < 0 || chain >= static_cast<int>(kHierIKChains)) return;
    ikJoints[chain][0] = a;
    ikJoints[chain][1] = b;
    ikJoints[chain][2] = c;
    ikLength[chain] = 3;
    ikEnd[chain] = end;
}

void Hier::SetIKChain(Joint* end, Joint** list, int count, int chain) {
    if (chain < 0 || chain >= static_cast<int>(kHierIKChains)) return;
    // Clamping keeps the copy inside the fixed array. A count of zero or less gives length 0,
    // which turns the chain off.
    if (count > static_cast<int>(kHierMaxIKJoints)) count = kHierMaxIKJoints;
    if (count < 0) count = 0;
    for (int i = 0; i < count; i++) ikJoints[chain][i] = list[i];
    ikLength[chain] = static_cast<u32>(count);
    ikEnd[chain] = end;
}

void Hier::SetIKGoalPos(const Vector3d& goal, int chain) {
    if (chain >= 0 && chain < static_cast<int>(kHierIKChains)) ikGoal[chain] = goal;
}

void Hier::UseIKWeaponHack(bool on, int chain, Vector3d* v) {
    if (chain < 0 || chain >= static_cast<int>(kHierIKChains)) return;
    ikWeaponFlag[chain] = on ? 1 : 0;
    // Without a vector the earlier one stays in use.
    if (on && v) ikWeaponVector[chain] = *v;
}

void Hier::DisableIK(bool clearChains) {
    ikEnabled = 0;
    // Without clearing, the chains keep their joints and lengths; clearing sets the lengths to
    // zero, so each chain has to be set again.
    if (!clearChains) return;
    for (u32 c = 0; c < kHierIKChains; c++) ikLength[c] = ikWeaponFlag[c] = 0;
}

// ---- joints --------------------------------------------------------------------------------

Joint* Hier::GetJoint(unsigned int id) {
    // Compares the ids in the joint records, which need not match the array index; the two methods
    // with Hack in their names take the index. An unknown id gives null, and the getters then
    // leave their output untouched.
    for (u32 i = 0; i < jointCount; i++)
        if (joints[i].record->jointId == id) return &joints[i];
    return nullptr;
}

void Hier::GetJointPos(unsigned int id, Point4d* out) {
    if (Joint* j = GetJoint(id)) *out = j->position();
}

void Hier::GetJointMatrix(unsigned int id, Matrix* out) {
    if (Joint* j = GetJoint(id)) *out = j->world;
}

void Hier::HackGetJointPos(unsigned int index, Point4d* out) {
    if (index < jointCount) *out = joints[index].position();
}

void Hier::HackGetJointMatrix(unsigned int index, Matrix* out) {
    if (index < jointCount) *out = joints[index].world;
}

void Hier::WorldPosToLocalJointPos(Vector3d* out, Point4d* world, unsigned int id) {
    Joint* j = GetJoint(id);
    if (!j) return;
    // Subtracts the joint's position without turning the result into the joint's axes. A joint at
    // (1, 2, 3) and a point at (4, 2, 3) give (3, 0, 0).
    const Point4d p = j->position();
    *out = Vector3d(world->x - p.x, world->y - p.y, world->z - p.z);
}

void Hier::GetSizeInfo(float* w, float* h, float* d) {
    AnimMgr* root = GetRootAnimMgr();
    // Uses the current frame without interpolating. Width and depth share one value, and all three
    // are zero when nothing plays.
    const AnimFrame* f = root && root->anim ? &root->anim->frames[root->frame] : nullptr;
    if (w) *w = f ? f->size : 0.0f;
    if (h) *h = f ? f->height : 0.0f;
    if (d) *d = f ? f->size : 0.0f;
}

// ---- tagged vertices -----------------------------------------------------------------------

int Hier::GetNumTaggedVertices(unsigned int tag) {
    int n = 0;
    for (u32 i = 0; i < taggedCount; i++)
        if (tagged[i].tag == tag) n++;
    return n;
}

int Hier::GetTaggedVerticesLocal(unsigned int tag, Point4d* out, int max) {
    int n = 0;
    // Stops at max entries; GetNumTaggedVertices tells how many a tag has.
    for (u32 i = 0; i < taggedCount && n < max; i++) {
        if (tagged[i].tag != tag) continue;
        const float* p = tagged[i].position;
        out[n++] = Point4d(p[0], p[1], p[2], p[3]);
    }
    return n;
}

int Hier::GetTaggedVerticesWorld(unsigned int tag, Point4d* out, int max) {
    int n = 0;
    for (u32 i = 0; i < taggedCount && n < max; i++) {
        const chrTaggedVertex& t = tagged[i];
        if (t.tag != tag) continue;
        const Point4d p(t.position[0], t.position[1], t.position[2], t.position[3]);
        // A vertex bound to no joint is returned as stored.
        if (t.jointCount == 0) {
            out[n++] = p;
            continue;
        }
        // Sums the skinned positions by weight and fixes w at 1. Weights of 0.75 and 0.25 on x
        // values 4 and 8 give 3 + 2 = 5. Joints out of range are skipped and the remaining weights
        // are not rescaled.
        Point4d sum(0, 0, 0, 1);
        for (u32 k = 0; k < t.jointCount && k < 4; k++) {
            if (t.joints[k] >= jointCount) continue;
            const Point4d q = p * joints[t.joints[k]].skin;
            sum.x += t.weights[k] * q.x;
            sum.y += t.weights[k] * q.y;
            sum.z += t.weights[k] * q.z;
        }
        out[n++] = sum;
    }
    return n;
}

// ---- appearance -----------------------------------------------------------------------------

void Hier::SetBloodStage(unsigned int stage) {
    if (stage >= 4) sysStatus::Error("Hier::SetBloodStage() - Invalid blood stage");
    if (stage != bloodStage) packetsDirty = 1;
    bloodStage = stage;
}

void Hier::SetTextureSet(int set) {
    // The set is compared and stored as one byte, so -1 is kept as 255.
    if (static_cast<u8>(set) != textureSet) packetsDirty = 1;
    textureSet = static_cast<u8>(set);
}

void Hier::SetPartTextureSet(unsigned int partBit, unsigned char set) {
    // No part bit names no part: nothing changes.
    if (partBit == 0) return;
    // If several bits are set, the highest one names the part.
    const u32 part = highestBit(partBit);
    if (partTextureSets[part] == set) return;
    partTextureSets[part] = set;
    packetsDirty = 1;
    partTextureSetsInUse = 1;
}

void Hier::GetSkinTextureSet(Skin* skin) {
    if (!partTextureSetsInUse || !skin || (skin->flags & kSkinLow) || !skin->header) return;
    if (!(skin->Header()->flags & kSkinRecTextureSets)) return;
    const u32 mask = skin->Header()->partMask;
    if (mask == 0) return;
    // The result is handed over through the textureSet member. Skins that fail one of the tests
    // above leave the previous value in place.
    textureSet = partTextureSets[highestBit(mask)];
}

void Hier::DrawEnable(unsigned int parts, bool show) {
    if (show)
        hiddenParts &= ~parts;
    else
        hiddenParts |= parts;
    packetsDirty = 1;
}

// ---- the debug skeleton ------------------------------------------------------------------

void Hier::DrawSkeleton(tRenderEnv* env) {
    if (!env || !env->camera || !joints) return;
    // Four quadwords a bone after the tag must fit the scratchpad.
    if ((jointCount * 4 + 1) * 16 > kScratchpadSize) return;
    u32* packet = reinterpret_cast<u32*>(pltScratchpad());
    u64* tag = reinterpret_cast<u64*>(packet);
    // PRE, PRIM line, packed, two registers: RGBAQ, XYZ2.
    tag[0] = (u64{1} << 15) | (u64{1} << 46) | (u64{1} << 47) | (u64{2} << 60);
    tag[1] = 0x51;
    gGifContext.start = packet;
    // The tag fills the first four words, so the joints start writing one quadword in and move
    // current forward as they draw.
    gGifContext.current = packet + 4;
    gGifContext.openTag = 1;
    gGifContext.regCount = 2;
    joints[0].Draw(env->camera->worldToScreen, 0);
    const u32 quadwords = static_cast<u32>(gGifContext.current - gGifContext.start) / 4;
    gGifContext.openTag = 0;
    if (quadwords > 1) {
        // The loop count can be filled in only now, when the amount written is known. Each loop is
        // two quadwords, one per register: 21 quadwords including the tag give 10 loops.
        tag[0] |= (quadwords - 1) / 2;
        PltDmaChan* chan = pltDmaGetChan(PLT_DMA_GIF);
        // The channel must be idle before its control register is changed.
        waitGif(chan);
        chan->chcr &= ~kDmaChcrTte;
        pltDmaSendN(chan, packet, static_cast<int>(quadwords));
        // The packet lies in the scratchpad, so the method waits until it has been read before
        // anything else may overwrite it.
        waitGif(chan);
    }
    gGifContext.start = gGifContext.current = nullptr;
}

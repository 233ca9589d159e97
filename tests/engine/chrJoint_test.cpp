// Joints, their key decoding and interpolation, the update rules of a
// skeleton walk, the shadow bone blocks, the chain solver and the skin
// fix-ups, on skeletons and skin records built in memory.
#include "char/chrJoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "char/chrMem.h"
#include "char/chrSkin.h"
#include "char/chrUtil.h"
#include "fixtures/chr_writer.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysGifContext.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Character memory of the test's own: a current buffer over aligned storage.
struct CharMemory {
    // 16 spare bytes let the start move up to a 16-byte boundary and still leave a full 64 KB.
    std::unique_ptr<u8[]> raw{new u8[(1 << 16) + 16]};
    memGrabAndHoldBuffer buffer;
    CharMemory() {
        // Rounds the address up to a multiple of 16. An address ending in 4 moves by 16 - 4 = 12;
        // one ending in 0 would give 16, which the outer mask turns into 0.
        u8* at = raw.get() + ((16 - (reinterpret_cast<uintptr_t>(raw.get()) & 15)) & 15);
        buffer.Init(at, 1 << 16);
        // The allocator works on one global current buffer, so only one CharMemory should be alive
        // at a time.
        chrMemSetCurrentGrabAndHoldBuffer(&buffer);
        // The table is global and is built once for the whole program, by whichever test comes
        // first.
        if (!acosTableInitialized) chrInitAcosTable();
    }
    // The storage is freed right after this, so the global pointer must not go on naming it.
    ~CharMemory() { chrMemSetCurrentGrabAndHoldBuffer(nullptr); }
};

// A record with identity rotations and an identity inverse bind matrix. A joint's skin matrix then
// equals its world matrix, which keeps the expected values easy to work out.
chrSkeletonRecord record(u32 id, u32 children, float x, float y, float z) {
    chrSkeletonRecord r{};
    r.boneOffset[0] = x;
    r.boneOffset[1] = y;
    r.boneOffset[2] = z;
    r.boneOffset[3] = 1.0f;
    r.bindRotation0[3] = r.bindRotation1[3] = 1.0f;
    for (int i = 0; i < 4; i++) r.inverseBind[i][i] = 1.0f;
    r.childCount = children;
    r.jointId = id;
    return r;
}

// Joints built from records and placed in character memory. The memory member comes first, so a
// current buffer exists when the constructor allocates from it.
struct Skeleton {
    CharMemory memory;
    std::vector<chrSkeletonRecord> records;
    Joint* joints = nullptr;
    explicit Skeleton(std::vector<chrSkeletonRecord> r) : records(std::move(r)) {
        joints = static_cast<Joint*>(chrMemAllocate(static_cast<u32>(records.size() * sizeof(Joint)), 16));
        // The allocator returns raw bytes, so each joint has to be constructed in place before
        // Init() uses it.
        for (size_t i = 0; i < records.size(); i++) new (&joints[i]) Joint;
        u8* cursor = reinterpret_cast<u8*>(records.data());
        // One call on the root sets up the whole tree. The records lie in depth-first order and
        // the child counts tell Init() where each subtree ends.
        joints[0].Init(cursor, &joints[0]);
    }
};

// Root 1 with child 2 (whose child is 3) and child 4; all along +x by 1.
std::vector<chrSkeletonRecord> fourJoints() {
    // Joints 2 and 3 continue along x, while joint 4 sits at (0, 1, 0) on the root. The array
    // index is the id minus one.
    return {record(1, 2, 0, 0, 0), record(2, 1, 1, 0, 0), record(3, 0, 1, 0, 0), record(4, 0, 0, 1, 0)};
}

// An animation of 8-byte keys: key of joint j at frame f = keys[j][f].
struct Animation {
    AnimHeader header{};
    std::vector<AnimFrame> frames;
    std::vector<u8> keys;
    Anim anim{};
    Animation(u32 depth, const std::vector<std::vector<Quaternion>>& q) {
        // The first track sets the frame count for all of them. A longer track further down would
        // write into the keys of the joint after it.
        header.frames = static_cast<u32>(q[0].size());
        header.bitDepth = depth;
        frames.resize(header.frames);
        const u32 size = chrKeySize(depth);
        // The zero fill is needed, as the packed form below ORs its top bits into the fifth byte.
        keys.assign(q.size() * header.frames * size, 0);
        for (size_t j = 0; j < q.size(); j++)
            for (size_t f = 0; f < q[j].size(); f++) {
                u8* at = &keys[(j * header.frames + f) * size];
                const float c[4] = {q[j][f].x, q[j][f].y, q[j][f].z, q[j][f].w};
                for (int k = 0; k < 4; k++) {
                    if (depth == 0) {
                        // Ten bits a component: the low eight, then two each in the fifth byte.
                        const u32 raw = static_cast<u32>(std::lround(c[k] * 511.0f)) & 0x3ffu;
                        at[k] = static_cast<u8>(raw);
                        at[4] = static_cast<u8>(at[4] | ((raw >> 8) << (2 * k)));
                    } else {
                        // Depth 1 uses a signed 16-bit number for each component, scaled so that
                        // 1.0 becomes 32767.
                        const s16 v = static_cast<s16>(std::lround(c[k] * 32767.0f));
                        std::memcpy(at + 2 * k, &v, 2);
                    }
                }
            }
        anim.header = &header;
        anim.frames = frames.data();
        anim.keys = keys.data();
    }
    // The cursor starts at the first key of the first joint, and Joint::Update() moves it forward.
    // A second walk over the same keys therefore needs a fresh manager or a reset cursor.
    AnimMgr manager(s32 frame, s32 next, float fraction) {
        AnimMgr m{};
        m.anim = &anim;
        m.keyCursor = keys.data();
        m.frame = frame;
        m.nextFrame = next;
        m.fraction = fraction;
        return m;
    }
};

// A turn by a about the z axis, stored as the sine and cosine of half the angle.
Quaternion aboutZ(float a) { return Quaternion(0, 0, std::sin(a / 2), std::cos(a / 2)); }

// A tolerance of 0 asks for equal elements, which several tests use where a matrix must be copied
// unchanged.
void expectMatrix(const Matrix& a, const Matrix& b, float tolerance, const char* what) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << what << " [" << r << "][" << c << "]";
}

TEST(Joint, KeyDecodes) {
    struct Case {
        const char* what;
        u32 depth;
        std::vector<u8> key;
        float x;
    } cases[] = {
        // 10-bit components: low eight bits in bytes 0-3, top two of x in bits 0-1 of byte 4.
        {"0x200 is -512", 0, {0x00, 0, 0, 0, 0x02}, -512.0f / 511.0f},
        {"0x1FF is exactly one", 0, {0xFF, 0, 0, 0, 0x01}, 1.0f},
        {"0x001", 0, {0x01, 0, 0, 0, 0x00}, 1.0f / 511.0f},
        {"-32768", 1, {0x00, 0x80, 0, 0, 0, 0, 0, 0}, -32768.0f / 32767.0f},
        {"32767", 1, {0xFF, 0x7F, 0, 0, 0, 0, 0, 0}, 1.0f},
    };
    // The results are compared exactly. The lowest value may fall just below -1, as in -512/511,
    // and must not be clamped.
    for (const Case& c : cases) EXPECT_EQ(chrDecodeKey(c.key.data(), c.depth).x, c.x) << c.what;
    // The other components come from their own bytes and bit pairs.
    const u8 key[5] = {0x01, 0x02, 0x03, 0x04, 0xE4};  // top bits x 0, y 1, z 2, w 3
    const Quaternion q = chrDecodeKey(key, 0);
    EXPECT_EQ(q.x, 1.0f / 511.0f);
    EXPECT_EQ(q.y, static_cast<float>(0x102) / 511.0f);
    EXPECT_EQ(q.z, static_cast<float>(0x203 - 0x400) / 511.0f);
    EXPECT_EQ(q.w, static_cast<float>(0x304 - 0x400) / 511.0f);
}

TEST(Joint, Interpolation) {
    CharMemory memory;  // the table
    // d exactly 0.9999: the linear weights.
    const Quaternion a(0, 0, 0, 1), b(0.0141414f, 0, 0, 0.9999f);
    // The dot product of these keys is the limit itself, and it must still take the linear branch.
    // The exact comparisons would catch a limit that is tested the other way round.
    Quaternion q = chrInterpolate(a, b, 0.5f);
    EXPECT_EQ(q.w, 0.5f * 1.0f + 0.5f * 0.9999f);
    EXPECT_EQ(q.x, 0.5f * 0.0141414f);
    // d = 0: the sign stays positive, both weights the table's.
    q = chrInterpolate(Quaternion(1, 0, 0, 0), Quaternion(0, 1, 0, 0), 0.5f);
    EXPECT_GT(q.x, 0.0f);
    EXPECT_FLOAT_EQ(q.x, q.y);
    // Opposite keys take the short way: halfway is the second key.
    const Quaternion k0 = aboutZ(0.3f);
    // Both quaternions describe the same rotation, but their dot product is -1. The first one's
    // sign is turned before mixing; without that the two would cancel out at one half.
    const Quaternion k1(-k0.x, -k0.y, -k0.z, -k0.w);
    q = chrInterpolate(k0, k1, 0.5f);
    EXPECT_FLOAT_EQ(q.z, k1.z);
    EXPECT_FLOAT_EQ(q.w, k1.w);
    // The ends reproduce the keys, not normalised in between.
    const Quaternion k2 = aboutZ(1.2f);
    q = chrInterpolate(k0, k2, 0.0f);
    EXPECT_NEAR(q.z, k0.z, 1e-5f);
    EXPECT_NEAR(q.w, k0.w, 1e-5f);
    q = chrInterpolate(k0, k2, 1.0f);
    EXPECT_NEAR(q.z, k2.z, 1e-2f);
    EXPECT_NEAR(q.w, k2.w, 1e-2f);
}

TEST(Joint, UpdateRules) {
    const Quaternion turn = aboutZ(0.5f);
    Matrix parent = Matrix::Identity();
    // The parent stands at x = 5, which shows in the result whether the root took over its place.
    parent.m[3][0] = 5.0f;
    struct Case {
        const char* what;
        bool root, follow, animate;
        int slot;       // of every joint
        bool withAnim;  // the slot's manager plays
    } cases[] = {
        {"animated root ignores its offset", true, false, true, 0, true},
        {"animate off: the root takes its bind pose", true, false, false, 0, true},
        {"follow parent: the parent matrix exactly", true, true, true, 0, true},
        {"no slot: bind pose", true, false, true, -1, true},
        {"a slot without an animation: bind pose", true, false, true, 0, false},
    };
    for (const Case& c : cases) {
        std::vector<chrSkeletonRecord> recs = fourJoints();
        // Only the root's y offset is 2, so y alone tells whether the offset was used.
        recs[0].boneOffset[1] = 2.0f;
        Skeleton s(recs);
        Animation a(1, {{turn}, {turn}, {turn}, {turn}});
        AnimMgr m = a.manager(0, 0, 0.0f);
        if (!c.withAnim) m.anim = nullptr;
        // Id 0 gives the slot to the whole tree. In the case with slot -1 this leaves each joint
        // without an animation.
        s.joints[0].SetAnim(c.slot, 0, true);
        s.joints[0].SetExtraRotation(0.0f, 0.0f, 0.7f, true);  // ignored when following the parent
        s.joints[0].Update(parent, &m, 1, c.root, c.follow, c.animate);
        const Joint& root = s.joints[0];
        // Three separate reasons lead to the bind pose: animation turned off for the root, no
        // slot, or a slot whose manager plays nothing.
        const bool bind = !c.animate || c.slot < 0 || !c.withAnim;
        if (c.follow) {
            expectMatrix(root.world, parent, 0.0f, c.what);
        } else {
            // The root's place: the parent's, plus the offset only in the bind pose.
            EXPECT_FLOAT_EQ(root.world.m[3][0], 5.0f) << c.what;
            // An animated root takes its place from the parent alone, so y is 0; in the bind pose
            // the offset brings it to 2.
            EXPECT_FLOAT_EQ(root.world.m[3][1], bind ? 2.0f : 0.0f) << c.what;
        }
        // Children of a root whose animate was off are animated all the same.
        const Joint& child = s.joints[1];
        Matrix expect;
        // Animation off applies to the root alone, so animate is left out of this choice on
        // purpose.
        expect = (c.slot >= 0 && c.withAnim) ? turn : Quaternion(0, 0, 0, 1);
        expect.m[3][0] = 1.0f;
        // Points are row vectors, so the local matrix stands on the left and the parent on the
        // right. Going through root.world also carries the extra rotation of 0.7 down to the
        // child.
        expect = expect * root.world;
        expectMatrix(child.world, expect, 1e-4f, c.what);
        expectMatrix(child.skin, child.world, 0.0f, c.what);  // identity inverse bind
    }
}

TEST(Joint, CursorAdvancesByJointsFramesAndKeySize) {
    for (u32 depth : {0u, 1u}) {
        Skeleton s(fourJoints());
        std::vector<Quaternion> track(6, Quaternion(0, 0, 0, 1));
        Animation a(depth, {track, track, track, track});
        AnimMgr m[2] = {a.manager(0, 1, 0.25f), AnimMgr{}};
        s.joints[0].SetAnim(0, 0, true);
        s.joints[0].Update(Matrix::Identity(), m, 2, true, false, true);
        // Four joints with six frames each make 24 keys. The cursor skips a joint's whole track no
        // matter which frame is read, so it ends just past the last key.
        EXPECT_EQ(m[0].keyCursor - a.keys.data(), static_cast<ptrdiff_t>(4 * 6 * chrKeySize(depth))) << depth;
        EXPECT_EQ(m[1].keyCursor, nullptr) << "a slot without an animation keeps its cursor";
    }
}

TEST(Joint, SetAnimChoosesSubtrees) {
    // Slots are read in array order, so position i in the lists below is the joint with id i + 1.
    Skeleton s(fourJoints());
    auto slots = [&] {
        std::vector<int> v;
        for (int i = 0; i < 4; i++) v.push_back(s.joints[i].slot);
        return v;
    };
    EXPECT_EQ(slots(), (std::vector<int>{-1, -1, -1, -1}));
    s.joints[0].SetAnim(1, 0, false);
    EXPECT_EQ(slots(), (std::vector<int>{1, 1, 1, 1})) << "id 0 is every joint";
    s.joints[0].SetAnim(0, 99, false);
    EXPECT_EQ(slots(), (std::vector<int>{1, 1, 1, 1})) << "an absent id changes nothing";
    // Joint 2 sits at index 1 and its child, joint 3, at index 2. The root and joint 4 keep slot
    // 1.
    s.joints[0].SetAnim(0, 2, false);
    EXPECT_EQ(slots(), (std::vector<int>{1, 0, 0, 1})) << "joint 2 and its child";
    // The saved pose follows the same choice.
    for (int i = 0; i < 4; i++) s.joints[i].current = Quaternion(0, 0, 0.1f * static_cast<float>(i), 1);
    // Id 4 is index 3, a leaf, so only its pose of 0.3 is saved. Index 1 held 0.1 but was not
    // chosen and keeps 0.
    s.joints[0].SavePrevFrame(4, false);
    EXPECT_EQ(s.joints[3].saved.z, 0.3f);
    EXPECT_EQ(s.joints[1].saved.z, 0.0f);
}

TEST(Joint, ShadowBoneBlocks) {
    Skeleton s(fourJoints());
    // With no managers at all the joints fall back to the bind pose, which puts joint 4 at (0, 1,
    // 0).
    s.joints[0].Update(Matrix::Identity(), nullptr, 0, true, false, true);
    // The fill value shows whether a call wrote to the buffer at all.
    std::vector<u8> buffer(1024, 0xEE);
    unsigned blocks = 0, bytes = 0;
    // Naming the root leaves out its whole subtree: joint 2 has a child and would have a block of
    // its own, yet the count stays 0.
    unsigned excluded[1] = {1};
    EXPECT_EQ(s.joints[0].Draw2(7, buffer.data(), &blocks, &bytes, excluded, 1), buffer.data());
    EXPECT_EQ(blocks, 0u);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(buffer[0], 0xEE);
    // Not excluded: the root (two children) and joint 2 (one); leaves write nothing.
    unsigned* none = nullptr;
    u8* end = s.joints[0].Draw2(7, buffer.data(), &blocks, &bytes, none, 0);
    EXPECT_EQ(blocks, 2u);
    // A block takes 96 bytes and 16 more for each child. The root needs 128 and joint 2 needs 112,
    // so 240 in all.
    EXPECT_EQ(bytes, (96u + 32u) + (96u + 16u));
    EXPECT_EQ(end, buffer.data() + bytes);
    u32 head[4];
    std::memcpy(head, buffer.data(), 16);
    EXPECT_EQ(head[0], 2u);
    // The last word of the block's first quadword is the value passed as the first argument.
    EXPECT_EQ(head[3], 7u);
    u64 gif[2];
    std::memcpy(gif, buffer.data() + 80, 16);
    // The GIF tag is put together field by field: one loop, end of packet at bit 15, primitive
    // enable at bit 46, the primitive 0x43 from bit 47 and four registers from bit 60.
    EXPECT_EQ(gif[0], 1 | (u64{1} << 15) | (u64{1} << 46) | (u64{0x43} << 47) | (u64{4} << 60));
    // Register numbers are read from the low digit up: one RGBAQ, then three XYZ2.
    EXPECT_EQ(gif[1], 0x5551u);
    float child[4];
    std::memcpy(child, buffer.data() + 96 + 16, 16);  // the root's second child: joint 4 at (0, 1, 0)
    EXPECT_EQ(child[1], 1.0f);
    EXPECT_EQ(child[3], 1.0f);
}

TEST(Joint, DebugLinesColouredByDepth) {
    // A chain of twelve joints: eleven bones at depths 0 to 10.
    std::vector<chrSkeletonRecord> chain;
    for (u32 i = 0; i < 12; i++) chain.push_back(record(i + 1, i < 11 ? 1 : 0, 0.5f, 0.25f, 2.0f));
    Skeleton s(chain);
    s.joints[0].Update(Matrix::Identity(), nullptr, 0, false, false, true);
    // A bone takes 16 words: two ends with a colour and a position of four words each.
    alignas(16) u32 packet[11 * 16 + 4] = {};
    // Draw() writes at this global cursor and moves it on. It is set back to null below, because
    // the packet is local to this test.
    gGifContext.current = packet;
    Matrix toScreen = Matrix::Identity();
    toScreen.m[3][3] = 2.0f;  // w 2 everywhere: the ends are divided by it
    s.joints[0].Draw(toScreen, 0);
    EXPECT_EQ(gGifContext.current, packet + 11 * 16) << "two vertices of two quadwords a bone";
    gGifContext.current = nullptr;
    // The colour goes by depth. The first eight depths have their own and the last three here are
    // all white.
    const u32 colours[11][3] = {{255, 0, 0},   {0, 255, 0},     {0, 0, 255},     {255, 255, 0},   {255, 0, 255},   {0, 255, 255},
                                {255, 128, 128}, {128, 255, 128}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}};
    for (int b = 0; b < 11; b++) {
        const u32* v = packet + 16 * b;
        for (int end = 0; end < 2; end++) {
            const u32* q = v + 8 * end;
            EXPECT_EQ(q[0], colours[b][0]) << b;
            EXPECT_EQ(q[1], colours[b][1]) << b;
            EXPECT_EQ(q[2], colours[b][2]) << b;
            EXPECT_EQ(q[3], 255u);
            EXPECT_EQ(q[7], 0u) << "XYZ2 kicks";
        }
        // Bone b runs from joint b to joint b + 1, both divided by w = 2 and in 12.4.
        const Point4d from = s.joints[b].position(), to = s.joints[b + 1].position();
        // The screen position has four fraction bits, so x = 0.5 gives 16 * 0.5 / 2 = 4. Only x
        // and y are cut to 16 bits; z keeps its full width.
        EXPECT_EQ(v[4], static_cast<u32>(static_cast<s32>(16.0f * from.x / 2.0f)) & 0xFFFF) << b;
        EXPECT_EQ(v[8 + 5], static_cast<u32>(static_cast<s32>(16.0f * to.y / 2.0f)) & 0xFFFF) << b;
        EXPECT_EQ(v[8 + 6], static_cast<u32>(static_cast<s32>(16.0f * to.z / 2.0f))) << b;
    }
}

// ---- inverse kinematics ----------------------------------------------------------------

struct Arm {
    Skeleton s{{record(1, 1, 0, 0, 0), record(2, 1, 1, 0, 0), record(3, 1, 1, 0, 0), record(4, 0, 0.2f, 0, 0)}};
    Joint* chain[3];
    Arm() {
        // The solver works from the world matrices, so the pose has to be worked out once before
        // the chain is used.
        s.joints[0].Update(Matrix::Identity(), nullptr, 0, false, false, true);
        for (int i = 0; i < 3; i++) chain[i] = &s.joints[i];
    }
    Point4d at(int j) const { return s.joints[j].position(); }
};

float distance(const Point4d& p, const Vector3d& g) {
    return std::sqrt((p.x - g.x) * (p.x - g.x) + (p.y - g.y) * (p.y - g.y) + (p.z - g.z) * (p.z - g.z));
}

TEST(ChainSolver, GoalAlreadyReachedLeavesTheChain) {
    Arm arm;
    const Matrix before = arm.s.joints[2].world;
    // The end joint is at x = 2, which is 0.04 from the goal and inside the tolerance of 0.05. The
    // solver reports success without turning anything.
    EXPECT_TRUE(chrIK_DoCCD(Matrix::Identity(), arm.chain, 3, Vector3d(2.04f, 0, 0), false, Vector3d(0, 0, 0), 10, 0.05f));
    expectMatrix(arm.s.joints[2].world, before, 0.0f, "untouched");
}

TEST(ChainSolver, ReachesAReachableGoalAndChildrenFollow) {
    Arm arm;
    // The goal is about 1.56 from the root, within the arm's length of 2.
    const Vector3d goal(1.0f, 1.2f, 0.0f);
    EXPECT_TRUE(chrIK_DoCCD(Matrix::Identity(), arm.chain, 3, goal, false, Vector3d(0, 0, 0), 10, 0.05f));
    EXPECT_LE(distance(arm.at(2), goal), 0.05f);
    // The finger under the end joint sits at its offset in the end joint's frame.
    const Point4d finger = Point4d(0.2f, 0, 0, 1) * arm.s.joints[2].world;
    EXPECT_NEAR(arm.at(3).x, finger.x, 1e-5f);
    EXPECT_NEAR(arm.at(3).y, finger.y, 1e-5f);
    // Bone lengths are kept.
    EXPECT_NEAR(distance(arm.at(1), Vector3d(arm.at(2).x, arm.at(2).y, arm.at(2).z)), 1.0f, 1e-4f);
}

TEST(ChainSolver, OutOfReachStretchesTowardTheGoal) {
    Arm arm;
    const Vector3d goal(0.0f, 5.0f, 0.0f);
    // At a distance of 5 the goal is out of reach for an arm of length 2. The result is false, but
    // the chain keeps the best pose and the end comes close to y = 2.
    EXPECT_FALSE(chrIK_DoCCD(Matrix::Identity(), arm.chain, 3, goal, false, Vector3d(0, 0, 0), 10, 0.05f));
    EXPECT_GT(arm.at(2).y, 1.9f) << "the arm points at the goal";
    // A goal straight along the arm: no axis to turn about, nothing turns.
    Arm straight;
    // All bones already point at the goal, so the cross product that would give the axis is zero.
    // The joints must stay exactly as they were, with no division by that length.
    EXPECT_FALSE(chrIK_DoCCD(Matrix::Identity(), straight.chain, 3, Vector3d(5, 0, 0), false, Vector3d(0, 0, 0), 10, 0.05f));
    EXPECT_EQ(straight.at(2).x, 2.0f);
    EXPECT_EQ(straight.s.joints[0].current.w, 1.0f);
}

TEST(ChainSolver, AnOffsetTurnsTheLastJoint) {
    // Without an offset the last joint has nothing to aim and keeps its rotation. With one, the
    // point 0.5 along its own x axis is what should meet the goal, so the joint has to turn too.
    for (bool useOffset : {false, true}) {
        Arm arm;
        const Quaternion before = arm.s.joints[2].current;
        chrIK_DoCCD(Matrix::Identity(), arm.chain, 3, Vector3d(1.5f, 1.0f, 0), useOffset, Vector3d(0.5f, 0, 0), 10, 0.05f);
        const bool turned = arm.s.joints[2].current.z != before.z || arm.s.joints[2].current.w != before.w;
        EXPECT_EQ(turned, useOffset);
    }
}

// ---- skins ---------------------------------------------------------------------------------

u32 word(const std::vector<u8>& r, size_t at) {
    // Copying the bytes avoids reading a byte array through a pointer of another type.
    u32 v;
    std::memcpy(&v, &r[at], 4);
    return v;
}
u16 half(const std::vector<u8>& r, size_t at) {
    u16 v;
    std::memcpy(&v, &r[at], 2);
    return v;
}

// A box skin with room for a second layer when asked.
std::vector<u8> skinRecord(u8 flags, u16 material, u8 kind) {
    // Patches a box skin from the writer: byte 7 holds the record's flags and byte 8 the skin
    // kind.
    std::vector<u8> r = fixtures::chrBoxSkin({0, 0, 0}, {1, 1, 1}, 0, material);
    r[7] = flags;
    r[8] = kind;
    if (flags & kSkinRecSecondLayer) {
        // The second layer for 14 vertices ends at 108 + 32 * 14 + 4 = 560 bytes, so 576 holds it
        // together with the padding in front that aligns it to 16.
        r.resize(r.size() + 576, 0);
        // The record's size at byte 28 has to grow with it, because the binding moves its cursor
        // on by that size.
        const u16 size = static_cast<u16>(r.size());
        std::memcpy(&r[28], &size, 2);
    }
    return r;
}

TEST(Skin, Skn2FixUpCodes) {
    CharMemory memory;
    alignas(16) chrTextureContext contexts[4];
    // These tables turn a material number into a context index. Material 0 uses context 1 in the
    // first layer, and material 1 uses context 0 there and context 3 in the second layer.
    const u8 layer0[2] = {1, 0}, layer1[2] = {0, 3};
    struct Case {
        const char* what;
        u8 flags;
        u16 material;
        u8 kind;
        u32 call;
    } cases[] = {
        {"plain, kind 0", 0, 0, 0, 65},
        {"second layer, kind 1", kSkinRecSecondLayer, 1, 1, 47},
        {"moved by the CPU, kind 3", kSkinRecMoving, 0, 3, 83},
        {"untextured, kind 2", 0, 0xFFFF, 2, 39},
    };
    for (const Case& c : cases) {
        std::vector<u8> r = skinRecord(c.flags, c.material, c.kind);
        // p is the size of the record's header. The block offsets read next count from there, not
        // from the start of the record.
        const u32 n = r[6], p = 32;
        const u16 pos = half(r, 16), nrm = half(r, 18), st = half(r, 20), jnt = half(r, 22), wgt = half(r, 24);
        u8* cursor = r.data();
        u8* colours = nullptr;
        Skin skin;
        skin.Init3(cursor, colours, contexts, layer0, layer1, nullptr, nullptr, 0, 2);
        EXPECT_EQ(cursor, r.data() + r.size()) << c.what;
        const bool moving = c.flags & kSkinRecMoving;
        EXPECT_EQ(r[7] & kSkinRecFixedUp, kSkinRecFixedUp) << c.what;
        EXPECT_EQ(word(r, p), 0x30000006u) << c.what;
        // 0xFFFF is not an index and must not be looked up in the table; it stands for the shared
        // untextured context.
        const void* context0 = c.material == 0xFFFF ? static_cast<const void*>(Skin::untexturedContext)
                                                    : static_cast<const void*>(&contexts[layer0[c.material]]);
        // The packet has room for 32 bits of an address, so only the low half of the pointer is
        // compared.
        EXPECT_EQ(word(r, p + 4), static_cast<u32>(reinterpret_cast<uintptr_t>(context0))) << c.what;
        EXPECT_EQ(word(r, p + 12), 0x6C06C0FDu) << c.what;
        EXPECT_EQ(word(r, p + 44), 0x6C038000u) << c.what;
        // The vertex count goes into bits 16 to 23 of the unpack code; with 14 vertices it becomes
        // 0x680E8003. A moving skin gets 0 here, as its positions are sent from a packet of their
        // own.
        EXPECT_EQ(word(r, p + pos - 4), moving ? 0u : 0x68008003u + (n << 16)) << c.what;
        EXPECT_EQ(word(r, p + nrm - 4), 0x68008035u + (n << 16)) << c.what;
        EXPECT_EQ(word(r, p + st - 4), 0x64008067u + (n << 16)) << c.what;
        EXPECT_EQ(word(r, p + jnt - 4), 0x6E00C099u + (n << 16)) << c.what;
        EXPECT_EQ(word(r, p + wgt - 4), 0x6C0080CBu + (n << 16)) << c.what;
        // The word after the weights starts the microprogram at the address for this kind of skin.
        // For a moving skin it stays 0 and the address is kept in callAddress.
        EXPECT_EQ(word(r, p + wgt + 16 * n), moving ? 0u : 0x14000000u + c.call) << c.what;
        EXPECT_EQ(skin.flags, (moving ? u32{kSkinMoving} : 0u) | ((c.flags & kSkinRecSecondLayer) ? u32{kSkinSecondLayer} : 0u))
            << c.what;
        if (c.flags & kSkinRecSecondLayer) {
            // The second layer starts at the next multiple of 16 after the first one's closing
            // code word.
            const u32 s = p + ((wgt + 16 * n + 4 + 15) & ~15u);
            EXPECT_EQ(skin.SecondLayer(), r.data() + s) << c.what;
            EXPECT_EQ(word(r, s), 0x30000006u);
            EXPECT_EQ(word(r, s + 4), static_cast<u32>(reinterpret_cast<uintptr_t>(&contexts[layer1[1]])));
            EXPECT_EQ(word(r, s + 96), 0x68008003u + (n << 16));
            EXPECT_EQ(word(r, s + 100 + 12 * n), 0x6E00C099u + (n << 16));
            EXPECT_EQ(word(r, s + 104 + 16 * n), 0x6C0080CBu + (n << 16));
            EXPECT_EQ(word(r, s + 108 + 32 * n), 0x14000000u + 624);
        }
        if (moving) {
            ASSERT_NE(skin.movingPacket, nullptr);
            EXPECT_EQ(skin.callAddress[0], 83u);
            EXPECT_EQ(skin.callAddress[1], 624u);
            u32 head[4];
            std::memcpy(head, skin.movingPacket, 16);
            // A tag and 14 positions of 12 bytes take 184 bytes, or 12 quadwords once rounded up.
            // The tag does not count itself, so it says 11.
            EXPECT_EQ(head[0], 0x60000000u + ((12 * n + 31) >> 4) - 1);
            EXPECT_EQ(head[3], 0x6800C003u + (n << 16));
            EXPECT_EQ(std::memcmp(skin.movingPacket + 16, &r[p + pos], 12 * n), 0);
            const Vector3d v(7, 8, 9);
            // Vertex 2 lies 24 bytes into the positions, which follow the packet's 16-byte head.
            // The two calls after it pass an index past the end and a null pointer, and both must
            // be ignored.
            skin.MoveVertexTo(2, &v);
            skin.MoveVertexTo(n, &v);  // past the last vertex: nothing
            skin.MoveVertexTo(3, nullptr);
            float got[3];
            std::memcpy(got, skin.movingPacket + 16 + 24, 12);
            EXPECT_EQ(got[1], 8.0f);
        }
        // A second binding of the same record finds it fixed up and writes nothing.
        const std::vector<u8> once = r;
        // One code is wiped on purpose. If the second binding patched the record again the code
        // would come back, so finding 0 proves the flag in byte 7 was respected.
        std::memset(&r[p + nrm - 4], 0, 4);
        cursor = r.data();
        Skin again;
        again.Init3(cursor, colours, contexts, layer0, layer1, nullptr, nullptr, 0, 2);
        EXPECT_EQ(word(r, p + nrm - 4), 0u) << c.what << ": not fixed up twice";
    }
}

TEST(Skin, Skn3FixUpCodes) {
    CharMemory memory;
    std::vector<u8> r = fixtures::chrLowBoxSkin({0, 0, 0}, {1, 1, 1}, 2, 5);
    // A low-detail record keeps its vertex count in byte 0 and its flags in byte 1, unlike the
    // detailed format with bytes 6 and 7.
    const u32 n = r[0], p = 32;
    u8* cursor = r.data();
    Skin skin;
    skin.InitLow(cursor, 0);
    EXPECT_EQ(cursor, r.data() + r.size());
    EXPECT_EQ(skin.flags, kSkinLow);
    EXPECT_EQ(r[1] & kSkinRecFixedUp, kSkinRecFixedUp);
    EXPECT_EQ(word(r, p + 12), 0x6C038000u);
    EXPECT_EQ(word(r, p + 76), 0x68008003u + (n << 16));
    // Positions take 12 bytes a vertex and start at 80. The offsets below build on each other: 4
    // bytes of colour a vertex, then 1 byte of joint index a vertex.
    const u32 colours = 80 + 12 * n;  // the writer's slots follow each block directly
    EXPECT_EQ(word(r, p + colours), 0x6E00C035u + (n << 16));
    const u32 joints = colours + 4 + 4 * n;
    EXPECT_EQ(word(r, p + joints), 0x6200C099u + (n << 16));
    // Single bytes may end between words, so the offset is rounded up to a multiple of 4 before
    // the closing code.
    EXPECT_EQ(word(r, p + ((joints + 4 + n + 3) & ~3u)), 0x1400001Fu);
}

TEST(Skin, ColourSetsAndAccessors) {
    CharMemory memory;
    // One group: entry 10004 with two stages of 3 and 1 coloured vertices.
    alignas(16) u8 data[4][16] = {};
    // The group, the entry and the items hold plain pointers to each other, so these locals must
    // live as long as the skin is asked about its colours.
    chrVtxItem items[2] = {{3, data[0], {}}, {1, data[2], {}}};
    chrVtxEntry entry{10004, 2, reinterpret_cast<u8*>(items), 0};
    alignas(16) u8 groups[256] = {};
    // The size of 123 matches no structure here. It shows that the cursor moves by the recorded
    // size and not by one computed from the contents.
    const chrVtxGroup group{1, reinterpret_cast<u8*>(&entry), 123, 0};
    std::memcpy(groups, &group, sizeof group);
    std::vector<u8> r = skinRecord(0, 0xFFFF, 0);
    u8* cursor = r.data();
    u8* colours = groups;
    Skin skin;
    skin.Init3(cursor, colours, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 2);
    EXPECT_EQ(colours, groups + 123) << "the cursor moves by the group's size";
    // Stages count from 1, so stage 1 is the first item with 3 vertices. Stage 0, stage 3 and an
    // unknown entry id all give 0.
    EXPECT_EQ(skin.GetNumColorVerts(10004, 1), 3u);
    EXPECT_EQ(skin.GetVertexColorData(10004, 2), data[2]);
    EXPECT_EQ(skin.GetNumColorVerts(10004, 0), 0u);
    EXPECT_EQ(skin.GetNumColorVerts(10004, 3), 0u);
    EXPECT_EQ(skin.GetNumColorVerts(10009, 1), 0u);
    // The box has 14 vertices, so 13 is the last valid index; 14 and -1 must give null.
    EXPECT_NE(skin.GetXyz(13), nullptr);
    EXPECT_EQ(skin.GetXyz(14), nullptr);
    EXPECT_EQ(skin.GetXyz(-1), nullptr);
    EXPECT_EQ(skin.GetWeights(2)[0], 1.0f);
    skin.SetLighting(0.5f, 2.0f);
    float a, b;
    skin.GetLighting(a, b);
    // The lowest bit of the first value doubles as the switch for lighting, so 0.5, or 0x3F000000,
    // comes back as 0x3F000001. The bits are checked for that reason, while the second value
    // returns unchanged.
    u32 bits;
    std::memcpy(&bits, &a, 4);
    EXPECT_EQ(bits & 1, 1u) << "lighting on";
    EXPECT_EQ(b, 2.0f);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

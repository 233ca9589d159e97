// Skeleton hierarchies and the animated character object on characters
// written by the fixture writer and loaded through the resource table:
// triggers, loops and ends, blends, priorities, the set limit, detached
// pieces, the object's box mode, turn target, heading re-capture, memory
// classes, root-motion velocity, and the refused records.
#include "char/chrHier.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "char/chrMem.h"
#include "char/engObj3D.h"
#include "common/file_fixture.h"
#include "common/sys_fixture.h"
#include "engine_fixture.h"
#include "host/gif.h"
#include "eng/engUtil.h"
#include "tRender/tRenderEnv.h"
#include "tRender/tCamera.h"
#include "plt/kernel.h"
#include "fixtures/chr_writer.h"
#include "fixtures/demo_character.h"
#include "fixtures/demo_models.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/resManager.h"
#include "texManager/texQV2Image.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using fixtures::ChrAnim;
using fixtures::ChrFile;
using fixtures::ChrHier;

using Files = std::vector<std::pair<std::string, std::vector<u8>>>;

// Builds one animation whose root motion is the same in each frame: stride along z and turn about
// the vertical, both per frame. The tests lean on these plain values, so four frames with turn
// 0.05 add up to a heading of 0.2.
ChrAnim anim(u32 id, u32 frames, std::vector<s32> triggers = {}, float stride = 0.0f, float turn = 0.0f) {
    ChrAnim a;
    a.id = id;
    a.bitDepth = 1;
    for (u32 f = 0; f < frames; f++) {
        fixtures::ChrFrame r;
        r.motion = {0, 0, stride, 0};
        r.rootHeight = 1.0f;
        r.turn = turn;
        a.frames.push_back(r);
    }
    // The third field is the frame the trigger is due on; the tests read it back as out[0]->frame.
    for (s32 t : triggers) a.triggers.push_back(fixtures::ChrTrigger{1, 0, t, 0, 1, 0});
    // Keys are grouped by joint and then by frame, so joint j at frame f sits at j * frames + f.
    // All start as the identity rotation, and the vector must hold three full tracks because
    // hier() has three joints.
    a.keys.assign(3 * frames, {0, 0, 0, 1});
    for (u32 f = 0; f < frames; f++) {
        // Each frame bends a further 0.1 radian about z. A quaternion holds half the angle, so
        // frame 3 stores sin(0.15) and cos(0.15). The index frames + f lands in the second track,
        // which belongs to the joint with id 2.
        const float angle = 0.1f * static_cast<float>(f);
        a.keys[frames + f] = {0, 0, std::sin(angle / 2), std::cos(angle / 2)};  // joint 2 bends
    }
    return a;
}

// Three joints in a line, one box skin, the given animations.
ChrHier hier(std::vector<ChrAnim> anims) {
    ChrHier h;
    // Ids start at 1, so id and array index differ by one. The child counts 1, 1, 0 must add up to
    // one less than the number of joints, or loading refuses the skeleton. Each joint after the
    // root lies 0.5 above its parent.
    for (u32 i = 0; i < 3; i++) {
        fixtures::ChrJoint j;
        j.id = i + 1;
        j.childCount = i < 2 ? 1 : 0;
        j.offset = {0, i == 0 ? 0.0f : 0.5f, 0, 1};
        h.joints.push_back(j);
    }
    h.anims = std::move(anims);
    // Material 0xFFFF selects no texture, so the skin needs no texture file on the disc.
    h.skins = {fixtures::chrBoxSkin({0, 0, 0}, {1, 1, 1}, 0, 0xFFFF)};
    h.vertexGroups = {{}};
    h.jointGroups.push_back({0, 1, 2});
    return h;
}

// Each hier gets its own copy of the same animations, since hier() takes the list by value. The
// memory class goes into the file as given, even when it is one the loader refuses, which a test
// below uses.
ChrFile file(u8 memoryClass, std::vector<ChrAnim> anims, int hiers = 1) {
    ChrFile f;
    f.memoryClass = memoryClass;
    for (int i = 0; i < hiers; i++) f.hiers.push_back(hier(anims));
    return f;
}

// The tests depend on these exact shapes. Id 10 has four frames, triggers on 0 and 2, and turns
// while walking; id 11 has six frames and no root motion; id 12 is a single still frame; id 13
// walks twice as far a frame as id 10 without turning.
std::vector<ChrAnim> standard() {
    return {anim(10, 4, {0, 2}, 0.1f, 0.05f), anim(11, 6), anim(12, 1), anim(13, 5, {}, 0.2f, 0.0f)};
}

// What is left of an engine run: rc is 0 when the body ran to its end, and text is what the
// terminal printed. Tests of refused input expect a nonzero rc and look for the message in text.
struct Outcome {
    int rc;
    std::string text;
};

// Every character object needs the reflection map beside its files.
void mount(Files files) {
    // The list is taken by value, so adding the reflection map here leaves the caller's list
    // alone.
    files.push_back({"CHARACTERS\\REFMAP.AT", fixtures::demoReflectionMap()});
    filetest::mountDisc(filetest::scratch("hier"), {}, files);
    engtest::discMounted() = true;
}

// The engine started with a resource table and the fixture character built.
Outcome onCharacter(const Files& files, std::function<void(EngObj3D&)> fn, const char* name = "chr\\fig.nim") {
    // Runs fn on a character inside a started engine and reports how the run ended. A failed
    // ASSERT inside fn returns from fn only, so the object and the table are still taken down
    // afterwards. A null name skips loading, which leaves fn to call init() itself.
    mount(files);
    systest::TerminalCapture capture;
    // Cleared first so that the check after engCreate() sees only a table made in this run. A
    // pointer left from an earlier run would stop resCreate() from being called.
    resManager::pTheManager = nullptr;
    const int rc = engtest::run([&] {
        engCreate(engtest::gameSettings());
        if (!resManager::pTheManager) resCreate(64);
        EngObj3D obj;
        if (name) obj.init(const_cast<char*>(name), 2);
        fn(obj);
        // The object goes before the resource table, because its data was loaded through that
        // table.
        obj.destroy();
        resDestroy();
    });
    // A body that stops with an error does not get as far as destroy() and resDestroy(). The table
    // pointer, the temporary buffer lock and the image list are static state, so they are reset
    // here by hand or the next run would start with stale pointers.
    resManager::pTheManager = nullptr;
    memUnlockTempBuffer();
    for (texQV2Image*& image : texQV2Image::s_qv2_image_list) image = nullptr;
    texQV2Image::s_image_count = 0;
    return Outcome{rc, capture.text()};
}

// The disc holds upper-case names while onCharacter() asks for chr\fig.nim, so each test that uses
// this file also goes through the name lookup.
Files standardFiles() { return {{"CHR\\FIG.NIM", fixtures::writeChr(file(1, standard())).bytes}}; }

// Each test mounts its own disc through onCharacter(), so the common engine test disc is put back
// afterwards for the tests that follow.
struct HierTest : ::testing::Test {
    void TearDown() override { engtest::mountDisc(); }
};

TEST_F(HierTest, TriggersFireOnTheStartFrameAndAgainAfterAWrap) {
    const Outcome r = onCharacter(standardFiles(), [](EngObj3D& obj) {
        Hier& h = obj.hiers[0];
        AnimTriggerData* out[4];
        // A return of 1 means the id was found and is now playing. The trigger on frame 0 is due
        // at once, before any time has passed.
        ASSERT_EQ(h.PlayAnimID(10, kAnimLoop, 0, 0.0f, 0.0f), 1);
        ASSERT_EQ(h.CheckAnimTriggers(out, 4), 1) << "the trigger on frame 0";
        EXPECT_EQ(out[0]->frame, 0);
        // A trigger is handed out once. The manager remembers the last frame it checked in
        // prevTriggerFrame, so asking again without moving on finds nothing.
        EXPECT_EQ(h.CheckAnimTriggers(out, 4), 0);
        // UpdateAnim takes seconds and the animations run at 30 frames a second, so 2/30 moves the
        // time by two frames, from 0 to 2.
        h.UpdateAnim(2.0f / 30.0f);
        ASSERT_EQ(h.CheckAnimTriggers(out, 4), 1);
        EXPECT_EQ(out[0]->frame, 2);
        h.UpdateAnim(2.0f / 30.0f);  // time 4: wraps to frame 0
        EXPECT_TRUE(h.GetRootAnimMgr()->flags & kAnimWrapped);
        ASSERT_EQ(h.CheckAnimTriggers(out, 4), 1) << "frame 0 fires again after the wrap";
        EXPECT_EQ(out[0]->frame, 0);
        // Two due at once, room for one: the extra one is dropped.
        h.PlayAnimID(10, 0, 0, 0.0f, 0.0f);
        // Setting the last checked frame to -1 makes frame 0 due again. After 2.5 frames the
        // triggers on 0 and 2 are then both waiting, while the array is said to hold one.
        h.GetRootAnimMgr()->prevTriggerFrame = -1;
        h.UpdateAnim(2.5f / 30.0f);
        EXPECT_EQ(h.CheckAnimTriggers(out, 1), 1);
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

TEST_F(HierTest, NonLoopingAnimationsEndOnTheirLastFrame) {
    const Outcome r = onCharacter(standardFiles(), [](EngObj3D& obj) {
        Hier& h = obj.hiers[0];
        // The steps cover a fraction of a frame, a whole frame, an uneven step and one that leaps
        // past the end at once. Even the smallest gets there: 40 updates of 0.3 make 12 frames,
        // and the animation has six.
        for (float step : {0.3f, 1.0f, 2.5f, 7.0f}) {
            h.PlayAnimID(11, 0, 0, 0.0f, 0.0f);
            AnimMgr* m = h.GetRootAnimMgr();
            for (int i = 0; i < 40; i++) h.UpdateAnim(step / 30.0f);
            EXPECT_EQ(m->frame, 5) << step;
            // With six frames the last index is 5. The next frame must stop there as well, or
            // interpolation would read a key beyond the end of the track. The time is compared
            // exactly because it is clamped to 5, not summed up to it.
            EXPECT_EQ(m->nextFrame, 5) << step;
            EXPECT_EQ(m->time, 5.0f) << step;
            EXPECT_TRUE(m->flags & kAnimDone) << step;
        }
        // A one-frame animation that does not loop, stepped backwards, rests at 0.
        h.PlayAnimID(12, 0, 0, 0.0f, 0.0f);
        // One frame backwards would make the time -1. Clamping brings it to 0, which is also the
        // last frame here, so the animation counts as done.
        h.UpdateAnim(-1.0f / 30.0f);
        EXPECT_EQ(h.GetRootAnimMgr()->time, 0.0f);
        EXPECT_TRUE(h.GetRootAnimMgr()->flags & kAnimDone);
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

TEST_F(HierTest, BlendsOnlyFromAPlayingAnimation) {
    const Outcome r = onCharacter(standardFiles(), [](EngObj3D& obj) {
        Hier& h = obj.hiers[0];
        AnimMgr* m = h.GetAnimMgr(0);
        // Emptying the manager stands for a slot that has played nothing. A blend needs a pose to
        // come from, so the five frames asked for on the next line have no effect.
        m->anim = nullptr;
        h.PlayAnimID(10, 0, 0, 0.0f, 5.0f);
        EXPECT_EQ(m->blending, 0u) << "nothing played before";
        h.PlayAnimID(11, 0, 0, 0.0f, 0.0f);
        EXPECT_EQ(m->blending, 0u) << "blend 0";
        h.UpdateAnim(1.0f / 30.0f);
        // The last argument is the blend length in frames. With 4, one update gives a weight of
        // 1/4 = 0.25.
        h.PlayAnimID(10, kAnimLoop, 0, 0.0f, 4.0f);
        EXPECT_EQ(m->blending, 1u);
        h.UpdateAnim(1.0f / 30.0f);
        EXPECT_FLOAT_EQ(m->blendWeight, 0.25f);
        // These four updates make five in all, one more than the blend length, so the blend must
        // have switched itself off.
        for (int i = 0; i < 4; i++) h.UpdateAnim(1.0f / 30.0f);
        EXPECT_EQ(m->blending, 0u) << "the blend has run out";
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

TEST_F(HierTest, PrioritySlotZeroWins) {
    Files files = standardFiles();
    // Both files hold an animation with id 10, of 4 frames here and 9 there. The frame count
    // therefore tells which set answered a lookup.
    files.push_back({"CHR\\MORE.NIM", fixtures::writeChr(file(1, {anim(10, 9), anim(20, 3)})).bytes});
    const Outcome r = onCharacter(files, [](EngObj3D& obj) {
        Hier& h = obj.hiers[0];
        // Set id 5 goes into priority slot 1, behind the set that init() loaded as id 0. A lookup
        // goes through the slots in order, so id 10 still comes from set 0.
        obj.loadAnimSet(0, const_cast<char*>("chr\\more.nim"), 5, 1, 0);
        EXPECT_EQ(h.animSetCount, 2u);
        EXPECT_EQ(h.GetAnimID(10)->header->frames, 4u) << "set 0 in slot 0";
        EXPECT_EQ(h.GetAnimID(20)->header->frames, 3u) << "only in slot 1";
        // Set 5 now takes slot 0 in place of set 0, so id 10 resolves to the version with 9
        // frames. The count of 2 that follows matches the file of set 5; the standard file has
        // four animations.
        h.SetAnimSetPriority(5, 0);
        EXPECT_EQ(h.GetAnimID(10)->header->frames, 9u);
        EXPECT_EQ(obj.getNumAnims(), 2);
        // Removing set 5 empties the slots that held it.
        h.DeleteAnimSet(5);
        EXPECT_EQ(h.animSetCount, 1u);
        EXPECT_EQ(h.GetAnimID(20), nullptr);
        EXPECT_EQ(h.GetAnimID(10), nullptr) << "slot 0 referred to the removed set";
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

TEST_F(HierTest, AnEleventhSetStops) {
    const Outcome r = onCharacter(standardFiles(), [](EngObj3D& obj) {
        // init() has already loaded set 0, so ids 1 to 9 fill the table to exactly ten. Loading id
        // 10 afterwards is one too many and ends the run.
        for (u32 i = 1; i < 10; i++) obj.loadAnimSet(0, const_cast<char*>("chr\\fig.nim"), i, 1, 0);
        EXPECT_EQ(obj.hiers[0].animSetCount, 10u);
        obj.loadAnimSet(0, const_cast<char*>("chr\\fig.nim"), 10, 1, 0);
    });
    EXPECT_NE(r.rc, 0);
    EXPECT_NE(r.text.find("Error: Hier::LoadAnimSet() - exceeded max number of anim sets"), std::string::npos) << r.text;
}

TEST_F(HierTest, DetachedPiecesDrift) {
    const Outcome r = onCharacter(standardFiles(), [](EngObj3D& obj) {
        Hier& h = obj.hiers[0];
        // With attached at 0 the piece stops following the object's matrix. Each Update() adds
        // freeVelocity to freePosition instead.
        h.attached = 0;
        h.freeVelocity = Vector4d(0.5f, 0, -0.25f, 0);
        h.freeAngles[1] = 1.0f;
        for (int i = 0; i < 4; i++) h.Update(obj.matrix, &obj.scaleVector, true);
        // Four updates give 4 * 0.5 = 2 and 4 * -0.25 = -1. These values are exact in binary, so
        // plain equality holds.
        EXPECT_EQ(h.freePosition.x, 2.0f);
        EXPECT_EQ(h.freePosition.z, -1.0f);
        const Point4d root = h.joints[0].position();
        EXPECT_EQ(root.x, 2.0f);
        EXPECT_EQ(root.z, -1.0f);
        // A turn of 1 radian about y sends the local z axis to (sin 1, 0, cos 1), and row 2 of the
        // matrix holds that axis.
        EXPECT_NEAR(h.joints[0].world.m[2][0], std::sin(1.0f), 1e-5f) << "turned by the free angles";
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

TEST_F(HierTest, MeshPacketsAndJointGroups) {
    const Outcome r = onCharacter(standardFiles(), [](EngObj3D& obj) {
        Hier& h = obj.hiers[0];
        EXPECT_EQ(h.jointGroupCount, 1u);
        EXPECT_EQ(h.renderPacketCount, 2u);
        u32 head[4];
        // Copying 16 bytes out reads one quadword of the packet without casting the byte pointer
        // to words.
        std::memcpy(head, h.matrixPackets, 16);
        EXPECT_EQ(head[0], 0x60000080u);
        EXPECT_EQ(head[3], 0x6C800350u);
        // Quadword 36 of the header is a register write: its low word carries the value and its
        // third word the register number, 0x47. The alpha reference 32 sits from bit 4 upwards.
        std::memcpy(head, h.matrixHeader + 36 * 16, 16);
        EXPECT_EQ(head[0], 0x5100Bu | (32u << 4)) << "TEST_1 with the alpha reference";
        EXPECT_EQ(head[2], 0x47u);
        // The part texture set follows the highest part bit; part 0 changes nothing.
        h.packetsDirty = 0;
        h.SetPartTextureSet(0, 3);
        EXPECT_EQ(h.packetsDirty, 0u);
        // 0x12 has bits 1 and 4 set. The highest one decides, so only entry 4 is checked for the
        // new texture set.
        h.SetPartTextureSet(0x12, 3);
        EXPECT_EQ(h.partTextureSets[4], 3);
        EXPECT_EQ(h.packetsDirty, 1u);
        // Joints by id; an absent id writes nothing.
        h.Update(obj.matrix, &obj.scaleVector, true);
        // The value 7 marks a point that was not written, so it must survive the lookup of id 99.
        Point4d p(7, 7, 7, 7);
        h.GetJointPos(99, &p);
        EXPECT_EQ(p.x, 7.0f);
        h.GetJointPos(3, &p);
        EXPECT_EQ(p.y, h.joints[2].world.m[3][1]);
        EXPECT_EQ(h.GetJoint(2), &h.joints[1]);
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

// ---- the character object ------------------------------------------------------------------

TEST_F(HierTest, BoxModeAnswers) {
    // No character file is on the disc and the name is null, so init() without arguments puts the
    // object into box mode.
    const Outcome r = onCharacter(
        {},
        [](EngObj3D& obj) {
            obj.init();
            EXPECT_EQ(obj.showBox, 1);
            // With no animation to wait for, both questions answer yes. Code that waits for an
            // animation to end therefore does not hang on a box.
            EXPECT_TRUE(obj.isAnimDone(0));
            EXPECT_TRUE(obj.isLoopDone(0));
            obj.rotation.y = 1.0f;
            // The call reports success although nothing plays. Neither the heading of 1 nor the
            // speed of 2 is taken over, which the next two checks show.
            EXPECT_EQ(obj.playAnimID(3, kAnimAlignRoot, 0, 0, 0, 2.0f), 1);
            EXPECT_EQ(obj.initialHeading, 0.0f) << "no effect";
            EXPECT_EQ(obj.animSpeedScale, 1.0f);
            EXPECT_EQ(obj.box.min.y, 0.0f);
            EXPECT_EQ(obj.box.max.y, 2.0f);
        },
        nullptr);
    EXPECT_EQ(r.rc, 0) << r.text;
}

TEST_F(HierTest, PlayingAnUnknownIdAligned) {
    const Outcome r = onCharacter(standardFiles(), [](EngObj3D& obj) {
        obj.playAnimID(11, 0, 0, 0, 0, 1.0f);
        // Different values for the old offset and the current heading make it visible which one
        // ends up where.
        obj.initialHeading = 0.5f;
        obj.rotation.y = 1.5f;
        // The heading is captured before the id is looked up. A failed call thus still moves 0.5
        // into prevHeadingOffset and 1.5 into initialHeading, while the playing animation and its
        // speed stay as they were.
        EXPECT_EQ(obj.playAnimID(99, kAnimAlignRoot, 0, 0, 0, 3.0f), 0);
        EXPECT_EQ(obj.getCurrentAnimID(0), 11) << "the hiers were not touched";
        EXPECT_EQ(obj.prevHeadingOffset, 0.5f) << "the heading offsets have moved";
        EXPECT_EQ(obj.initialHeading, 1.5f);
        EXPECT_EQ(obj.animSpeedScale, 1.0f);
        EXPECT_EQ(obj.playAnimID(99, 0, 0, 0, 0, 3.0f), 0);
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

TEST_F(HierTest, AFreshCharacterWaitsFarAbove) {
    const Outcome r = onCharacter(standardFiles(), [](EngObj3D& obj) {
        EXPECT_EQ(obj.showBox, 0);
        EXPECT_EQ(obj.getPosition()->y, 100000.0f);
        // The joint matrix is already at that height, so init() has placed the skeleton as well as
        // the object. It does not take an update to bring the two together.
        EXPECT_EQ(obj.hiers[0].joints[0].world.m[3][1], 100000.0f);
        EXPECT_EQ(obj.hierCount, 1u);
        EXPECT_NE(obj.hiers[0].bloodPattern, 0u);
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

TEST_F(HierTest, MemoryClassesChooseTheBuffers) {
    // Each class must give exactly these two buffer sizes in bytes. A change to the pools has to
    // be matched here.
    struct Case {
        u8 memoryClass;
        u32 general, mesh;
    } cases[] = {{1, 7168, 10240}, {2, 11200, 34816}, {4, 17408, 20480}};
    for (const Case& c : cases) {
        const Outcome r = onCharacter({{"CHR\\FIG.NIM", fixtures::writeChr(file(c.memoryClass, standard())).bytes}},
                                      [&](EngObj3D& obj) {
                                          EXPECT_EQ(obj.generalBuffer.size, c.general);
                                          EXPECT_EQ(obj.meshBuffer.size, c.mesh);
                                          // Buffers are counted by size, so the count for the
                                          // general size moves by one when this object's buffer
                                          // comes back.
                                          const u32 before = chrGetNumFreeBuffers(c.general);
                                          // destroy() only queues the buffer, and beginFrame()
                                          // returns it to the pool. onCharacter() calls destroy()
                                          // again after this body, so a second call on a destroyed
                                          // object must do no harm.
                                          obj.destroy();
                                          EXPECT_EQ(chrGetNumFreeBuffers(c.general), before) << "kept to the frame start";
                                          EngObj3D::beginFrame();
                                          EXPECT_EQ(chrGetNumFreeBuffers(c.general), before + 1) << "given back";
                                      });
        EXPECT_EQ(r.rc, 0) << r.text;
    }
    // Class 3 is not accepted for a character made of a single file. The failure comes from
    // init(), so the body stays empty.
    const Outcome bad = onCharacter({{"CHR\\FIG.NIM", fixtures::writeChr(file(3, standard())).bytes}}, [](EngObj3D&) {});
    EXPECT_NE(bad.rc, 0);
    EXPECT_NE(bad.text.find("EngObj3D::init() - Invalid memUsageClass value for single file: 3"), std::string::npos)
        << bad.text;
}

// Inverse kinematics through the hier's update: the chain (joints 1 and 2)
// is bent from the world matrix of joint 0, the parent of its first joint,
// so joint 1 stays where the animation put it and joint 2 reaches the goal.
TEST_F(HierTest, InverseKinematicsBendsTheChainFromItsParent) {
    const Outcome r = onCharacter(standardFiles(), [](EngObj3D& obj) {
        // Animation 12 has a single frame, so the pose is the same in both updates and any
        // difference between them comes from the solver.
        obj.playAnimID(12, 0, 0, 0, 0, 1.0f);
        obj.update(true);
        Hier& h = obj.hiers[0];
        const Point4d elbow = h.joints[1].position();
        const Point4d hand = h.joints[2].position();
        // A goal at the forearm's length from the elbow, a quarter turn away.
        const Vector3d goal(elbow.x + 0.5f, elbow.y, elbow.z);
        // Makes sure the goal is not already met. In the animated pose the hand is about 0.5 away
        // on each of the two axes, and a solver that did nothing would otherwise pass.
        ASSERT_GT(std::fabs(hand.x - goal.x) + std::fabs(hand.y - goal.y), 0.4f);
        Joint* chain[2] = {&h.joints[1], &h.joints[2]};
        obj.setIKChain(0, &h.joints[2], chain, 2, 0);
        obj.setIKGoalPos(0, goal, 0);
        // Setting the chain and the goal is not enough: the update applies them once the chain is
        // enabled.
        obj.enableIK(0, true);
        obj.update(true);
        const Point4d elbowAfter = h.joints[1].position();
        const Point4d handAfter = h.joints[2].position();
        EXPECT_NEAR(elbowAfter.x, elbow.x, 1e-5f);
        EXPECT_NEAR(elbowAfter.y, elbow.y, 1e-5f);
        EXPECT_NEAR(elbowAfter.z, elbow.z, 1e-5f);
        const float miss = std::sqrt((handAfter.x - goal.x) * (handAfter.x - goal.x) +
                                     (handAfter.y - goal.y) * (handAfter.y - goal.y) +
                                     (handAfter.z - goal.z) * (handAfter.z - goal.z));
        EXPECT_LE(miss, 0.05f) << "the hand reaches the goal";
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

TEST_F(HierTest, TurnTargetLandsAndHolds) {
    const Outcome r = onCharacter(standardFiles(), [](EngObj3D& obj) {
        obj.rotation.y = 1.0f;
        obj.enableTurnTarget(true);
        // From 1.0 at 0.1 an update the heading goes 1.1, 1.2 and would then pass 1.25. The third
        // update must land on the target exactly and the later ones must stay there, hence the
        // plain equality from index 2 on.
        obj.setTurnTargetDir(1.25f);
        obj.angularVelocity = 0.1f;
        std::vector<float> headings;
        for (int i = 0; i < 5; i++) {
            obj.update(true);
            headings.push_back(obj.rotation.y);
        }
        EXPECT_NEAR(headings[0], 1.1f, 1e-6f);
        EXPECT_NEAR(headings[1], 1.2f, 1e-6f);
        for (int i = 2; i < 5; i++) EXPECT_EQ(headings[i], 1.25f) << i;
        // Wrapped into [0, 6.28318) by whole turns.
        obj.setTurnTargetDir(-1.0f);
        // One whole turn is added: -1 + 6.28318 = 5.28318.
        EXPECT_NEAR(obj.turnTargetDir, 5.28318f, 1e-5f);
        // Any finite direction in constant time; none that is not finite hangs.
        for (float far : {1e30f, -1e30f, INFINITY, NAN}) {
            obj.setTurnTargetDir(far);
            // Comparisons with NaN are false, so this check also fails if the stored direction is
            // NaN. The heading itself gets the same extreme values next and must be finite after
            // one update.
            EXPECT_TRUE(obj.turnTargetDir >= 0.0f && obj.turnTargetDir < 6.2831855f) << far;
            obj.rotation.y = far;
            obj.update(true);
            EXPECT_TRUE(std::isfinite(obj.rotation.y)) << far;
        }
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

TEST_F(HierTest, LoopsRecaptureTheHeading) {
    const Outcome r = onCharacter(standardFiles(), [](EngObj3D& obj) {
        obj.rotation.y = 0.0f;
        obj.playAnimID(10, kAnimLoop, 0, 0, 0, 1.0f);
        EXPECT_EQ(obj.initialHeading, 0.0f);
        // Turning in place: each frame turns by 0.05; a wrap every four frames.
        for (int i = 0; i < 4; i++) {
            // The order matters. updateAnim() moves the time and picks up the root motion,
            // calcVelocity() turns that into the object's velocity, and update() applies it and
            // handles the wrap.
            obj.updateAnim(1.0f / 30.0f);
            obj.calcVelocity(0);
            obj.update(true);
        }
        EXPECT_NEAR(obj.rotation.y, 0.2f, 1e-5f);
        // Four frames of 0.05 make 0.2, and the fourth update wraps. The heading reached so far
        // becomes the new base; without that the loop would start again from heading 0.
        EXPECT_NEAR(obj.initialHeading, 0.2f, 1e-5f) << "re-based at the wrap";
        EXPECT_FALSE(obj.hiers[0].GetRootAnimMgr()->flags & kAnimWrapped);
        // The root motion now goes along the new heading.
        obj.updateAnim(1.0f / 30.0f);
        obj.calcVelocity(0);
        // The stride of 0.1 along z is turned by the new base of 0.2, giving about 0.0199 in x and
        // 0.0980 in z.
        EXPECT_NEAR(obj.velocity.x, 0.1f * std::sin(0.2f), 1e-5f);
        EXPECT_NEAR(obj.velocity.z, 0.1f * std::cos(0.2f), 1e-5f);
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

TEST_F(HierTest, VelocityInABlend) {
    const Outcome r = onCharacter(standardFiles(), [](EngObj3D& obj) {
        obj.rotation.y = 0.0f;
        obj.playAnimID(10, kAnimLoop, 0, 0, 0, 1.0f);
        obj.updateAnim(1.0f / 30.0f);  // root motion 0.1 along z
        obj.rotation.y = 1.5707964f;
        // Here the blend length is the third argument. The 4 frames give a weight of 0.25 after
        // one update. The motion of animation 10 is kept with the heading it had, so the two parts
        // lie on different axes and can be checked apart.
        obj.playAnimID(13, kAnimLoop, 4, 0, 0, 1.0f);  // heading now a quarter turn
        obj.updateAnim(1.0f / 30.0f);
        obj.calcVelocity(0);
        // Weight 0.25 of 0.2 along +x, 0.75 of the saved 0.1 along +z.
        EXPECT_NEAR(obj.velocity.x, 0.25f * 0.2f, 1e-5f);
        EXPECT_NEAR(obj.velocity.z, 0.75f * 0.1f, 1e-5f);
        // Bit 19: no blending of root motion.
        obj.playAnimID(13, kAnimLoop | kAnimNoRootBlend, 4, 0, 0, 1.0f);
        obj.updateAnim(1.0f / 30.0f);
        obj.calcVelocity(0);
        // With root blending off, the full stride of 0.2 counts from the first frame and nothing
        // is left of the old motion along z.
        EXPECT_NEAR(obj.velocity.x, 0.2f, 1e-5f);
        EXPECT_NEAR(obj.velocity.z, 0.0f, 1e-5f);
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

TEST_F(HierTest, RefusedRecords) {
    // Each case damages one thing in an otherwise good file before it is written, and names a part
    // of the message that must appear.
    struct Case {
        const char* what;
        std::function<void(ChrFile&)> change;
        const char* message;
    } cases[] = {
        {"60 vertices", [](ChrFile& f) { f.hiers[0].skins[0][6] = 60; }, "Skin::Init3-skin 0 has 60 vertices (max is 50)"},
        {"a block outside the record",
         [](ChrFile& f) {
             // Bytes 24 and 25 hold the offset of the weight block, low byte first. 0xF0 and 0x0F
             // make 0x0FF0, or 4080, which lies beyond the end of this small record.
             f.hiers[0].skins[0][24] = 0xF0;
             f.hiers[0].skins[0][25] = 0x0F;
         },
         "outside its"},
        {"child counts that do not add up", [](ChrFile& f) { f.hiers[0].joints[2].childCount = 1; },
         "Hier::Init-the child counts of the skeleton do not add up to its 3 joints"},
        {"fewer tracks than joints", [](ChrFile& f) { f.hiers[0].tracks = 2; }, "Hier::LoadAnimSet() - 2 tracks for 3 joints"},
    };
    for (const Case& c : cases) {
        ChrFile f = file(1, {anim(10, 4)});
        c.change(f);
        // The keys are cut to two tracks as well, so that the file agrees with itself and only the
        // mismatch with the skeleton is left to be refused.
        if (f.hiers[0].tracks == 2)
            for (ChrAnim& a : f.hiers[0].anims) a.keys.resize(2 * a.frames.size());
        const Outcome r = onCharacter({{"CHR\\FIG.NIM", fixtures::writeChr(f).bytes}}, [](EngObj3D&) {});
        EXPECT_NE(r.rc, 0) << c.what;
        EXPECT_NE(r.text.find(c.message), std::string::npos) << c.what << "\n" << r.text;
    }
}

TEST_F(HierTest, AMeshChangeNeedsAsManyHiers) {
    Files files = {{"CHR\\FIG.NIM", fixtures::writeChr(file(1, standard(), 2)).bytes},
                   {"CHR\\ONE.NIM", fixtures::writeChr(file(1, standard(), 1)).bytes}};
    const Outcome r = onCharacter(files, [](EngObj3D& obj) {
        // The same file has two hiers for two and goes through, marking the second hier's packets
        // for rebuilding. The second change offers one hier for two and ends the run.
        obj.doChangeMesh("chr\\fig.nim", false);
        EXPECT_EQ(obj.hiers[1].packetsDirty, 1u);
        obj.doChangeMesh("chr\\one.nim", false);
    });
    EXPECT_NE(r.rc, 0);
    EXPECT_NE(r.text.find("EngObj3D::doChangeMesh-'chr\\one.nim' has 1 hiers for 2"), std::string::npos) << r.text;
}

// The demo disc's first ruins enemy loads as a character and takes its
// low-detail file as a mesh change: fewer skins and vertices on the same joints.
TEST_F(HierTest, TheDemoEnemySwitchesToItsLowDetailMesh) {
    Files files;
    for (const fixtures::WadFile& f : fixtures::demoCharacterWadFiles())
        if (f.name.rfind("characters\\ruins1", 0) == 0) {
            std::string disc = f.name;
            // toupper() is undefined for negative values, so the character goes through unsigned
            // char first.
            for (char& c : disc) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            files.push_back({disc, f.bytes});
        }
    ASSERT_EQ(files.size(), 3u);  // the character, its texture and the low-detail mesh
    // The two record formats keep the vertex count in different places: byte 0 for a low-detail
    // skin and byte 6 for a detailed one.
    auto vertices = [](const Hier& h) {
        u32 n = 0;
        for (u32 i = 0; i < h.skinCount; i++)
            n += (h.skins[i].flags & kSkinLow) ? h.skins[i].header[0] : h.skins[i].header[6];
        return n;
    };
    u32 detailed = 0, low = 0, lowSkins = 0;
    bool allLow = true;
    const Outcome r = onCharacter(
        files,
        [&](EngObj3D& obj) {
            ASSERT_EQ(obj.hierCount, 2u);  // the body and its weapon
            detailed = vertices(obj.hiers[0]);
            // The low-detail mesh is loaded ahead of time, and a failure here stops the body
            // before the change is tried.
            ASSERT_TRUE(EngObj3D::preloadLowDetailMesh("characters\\ruins1lo\\simple.geo"));
            obj.doChangeMesh("characters\\ruins1lo\\simple.geo", true);
            lowSkins = obj.hiers[0].skinCount;
            for (u32 i = 0; i < lowSkins; i++) allLow = allLow && (obj.hiers[0].skins[i].flags & kSkinLow);
            low = vertices(obj.hiers[0]);
        },
        "characters\\ruins1\\simple.nim");
    ASSERT_EQ(r.rc, 0) << r.text;
    // 23 joints with one box of 14 vertices each give 322.
    EXPECT_EQ(detailed, 23u * 14u);  // one box a joint
    EXPECT_EQ(lowSkins, 6u);
    EXPECT_TRUE(allLow);
    EXPECT_LT(low, detailed);
    // A mesh with no vertices would also pass the check above, so the count must be above zero
    // too.
    EXPECT_GT(low, 0u);
}

// A character batch round one character in front of the default camera: the
// skin strips the microprogram kicks on PATH1 (14 vertices a box skin).
TEST_F(HierTest, BatchesDrawTheSkinsOfVisibleCharacters) {
    struct Case {
        const char* what;
        bool camera;
        u8 alpha;
        float z;
        int strips;
    };
    const Case cases[] = {
        {"in front of the camera", true, 128, 5.0f, 1},
        {"no camera draws nothing", false, 128, 5.0f, 0},
        {"alpha 5 is not drawn", true, 5, 5.0f, 0},
    };
    for (const Case& c : cases) {
        // Starting at -1 tells a body that did not reach the count from one that counted no
        // strips.
        int strips = -1;
        u32 allowDelete = 0;
        const Outcome r = onCharacter(standardFiles(), [&](EngObj3D& obj) {
            // The engine keeps a pointer to the default camera, so the camera is static and
            // outlives this body.
            static tCamera camera;
            engSetDefaultCamera(&camera);
            camera.Build(0);
            tRenderEnv* env = tRenderEnv::pTheRenderEnv;
            env->SetCamera(c.camera ? &camera : nullptr);
            obj.getPosition()->z = c.z;
            obj.update(true);
            obj.setColor(128, 128, 128, c.alpha);
            engBeginFrame();
            Matrix lightVectors = Matrix::Identity(), lightColours = Matrix::Identity();
            {
                // The log lives in its own scope, so it takes in the batch and nothing from the
                // frame's end.
                engtest::GifLog log;
                // draw3() only works between these two calls; closing the batch sends it off. The
                // loop below then waits for the completion to set allowDelete before the packets
                // are counted.
                EngObj3D::beginDraw3();
                obj.draw3(env, &lightVectors, &lightColours);
                EngObj3D::endDraw3();
                while (!Hier::allowDelete) pltSpinWait();
                strips = 0;
                // The low 15 bits of a GIF tag hold its loop count. A box skin has 14 vertices, so
                // a PATH1 packet with 14 loops is one skin strip.
                for (const engtest::GifPacket& p : log.packets)
                    if (p.path == host::kGifPath1 && !p.data.empty() && (p.data[0].lo & 0x7FFF) == 14) strips++;
            }
            allowDelete = Hier::allowDelete;
            // One case draws with no camera set, so the camera is put back before the frame ends.
            env->SetCamera(&camera);
            engWaitD1();
            engEndFrame();
        });
        EXPECT_EQ(r.rc, 0) << c.what << r.text;
        EXPECT_EQ(strips, c.strips) << c.what;
        // This holds for the cases that draw nothing as well. If an empty batch left the flag at
        // 0, the wait above would not end.
        EXPECT_EQ(allowDelete, 1u) << c.what << ": the chain's completion allows deletes";
    }
}

TEST_F(HierTest, ClosingABatchThatIsNotOpenStops) {
    // The character is loaded normally and only the unmatched call is at fault, so the message
    // must come from EndDraw3 itself.
    const Outcome r = onCharacter(standardFiles(), [](EngObj3D&) { Hier::EndDraw3(); });
    EXPECT_NE(r.rc, 0);
    EXPECT_NE(r.text.find("Hier::EndDraw3 called without corresponding call to Hier::BeginDraw3"), std::string::npos)
        << r.text;
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

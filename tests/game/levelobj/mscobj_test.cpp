// The thread of a cut-off limb: its tumble targets, turning along its
// flight, one clatter for each kind of contact, and rest once settled.
#include <gtest/gtest.h>

#include <cmath>

#include "camera/camera.h"
#include "char/chrHier.h"
#include "collis/collider.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "flow/game.h"
#include "game/obj/obj_pools_fixture.h"
#include "levelobj/mscobj.h"
#include "obj/engObjBase.h"
#include "obj/objmanager.h"
#include "sound/sound.h"

namespace {

struct BodyPartTest : ::testing::Test {
    void SetUp() override {
        gObjManager = &game.objManager;
        objtest::freshPools();
        Hier::allowDelete = 1;
        // The level's camera hears the clatter.
        savedCameras = gCameraManager;
        savedCurrent = game.cameraManager.currentCamera;
        gCameraManager = &game.cameraManager;
        game.cameraManager.currentCamera = &game.cameraManager.cameras[0];
        game.frameTime = 1.0f / 60.0f;
        game.levelManager.level = eLevel(13);
    }
    void TearDown() override {
        game.objManager.reset();
        gCameraManager = savedCameras;
        game.cameraManager.currentCamera = savedCurrent;
    }
    CameraManager* savedCameras = nullptr;
    Camera* savedCurrent = nullptr;
};

TEST_F(BodyPartTest, ACutOffArmTumblesClattersOnceAndComesToRest) {
    SoundManager* savedSound = gSoundManager;
    gSoundManager = &game.soundManager;
    auto heard = [](int id) {
        for (const sndTrackedSound& t : game.soundManager.trackedSounds)
            if ((t.active & 1) && t.bank == (static_cast<u32>(id) >> 16) && t.index == (id & 0xFFFF)) return true;
        return false;
    };
    // A left arm as a cut makes it, on the level object's own stand-in model.
    ObjHandle* h = game.objManager.createObj(kObjMscobj, "LARM", bodyPartThread_Main, 57);
    ASSERT_NE(h, nullptr);
    Mscobj* arm = static_cast<Mscobj*>(static_cast<Obj3D*>(h->obj));
    ASSERT_NE(arm->model, nullptr);
    // Its first frame: the flying bits, two one-shot contact triggers and a
    // tumble of its own within 65 degrees.
    arm->path.execute();
    EXPECT_EQ(arm->flags2 & 0x1080000u, 0x1080000u);
    EXPECT_EQ(arm->path.triggersInUse(), 2u);
    for (u32 slot : {1u, 2u}) EXPECT_LE(std::fabs(arm->getData(slot)), 1.1344640f) << slot;
    EXPECT_NE(arm->getData(1), arm->getData(2));
    // Flying to the side, it turns toward its flight.
    const float facing = arm->getFacing();
    arm->velocity = Vector3d(0.2f * std::sin(facing + 1.0f), 0.0f, 0.2f * std::cos(facing + 1.0f));
    arm->collider.flags &= ~kCollGround;
    arm->path.execute();
    EXPECT_NEAR(arm->getFacing(), msc_normalizeAngle(facing + 0.17453294f), 1e-4f);
    // The first ground contact sounds the flesh, a second one nothing.
    game.soundManager.initTrackedSounds();
    arm->path.setSignal(kSignalGround, nullptr);
    arm->path.execute();
    EXPECT_TRUE(heard(128));
    game.soundManager.initTrackedSounds();
    arm->path.setSignal(kSignalGround, nullptr);
    arm->path.execute();
    EXPECT_FALSE(heard(128));
    // Still on the ground it lies down and rests; then it is left alone.
    arm->velocity = Vector3d(0.0f, 0.0f, 0.0f);
    arm->collider.flags |= kCollGround;
    arm->collider.groundNormal = Vector3d(0.0f, 1.0f, 0.0f);
    int frames = 0;
    while (!(arm->flags2 & kFlags2Settled) && frames < 200) {
        arm->path.execute();
        frames++;
    }
    EXPECT_LT(frames, 200);
    EXPECT_EQ(arm->path.mainThread->step, 255);
    const xyzAngle rest = arm->model->rotation;
    arm->velocity = Vector3d(0.2f, 0.0f, 0.0f);
    arm->path.execute();
    EXPECT_EQ(arm->model->rotation.y, rest.y);
    gSoundManager = savedSound;
}

}  // namespace

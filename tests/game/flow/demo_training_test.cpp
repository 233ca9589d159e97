// The first training level (level 2) on the demo disc's training yard: the
// trainer is made with its level's script, which freezes the player, puts
// the blocking walls up, opens the subtitle window and starts the first
// lesson; its button pictures take only textures of the sprite table.
#include <gtest/gtest.h>

#include "env/envBase.h"
#include "env/envYCollide.h"
#include "env/envYModel.h"
#include "fixtures/demo_level.h"
#include "fixtures/demo_streams.h"
#include "flow/game.h"
#include "flow/training.h"
#include "fx/sfx.h"
#include "sprite/spriteMan.h"
#include "game/flow/demo_level_fixture.h"
#include "game/flow/demo_training_run.h"
#include "obj/path.h"
#include "player/player.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr u64 kLook = 40;  // fields after the level's first frame

struct TrainingRun {
    bool trainer = false, trainerModel = false, frozen = false, window = false, windowFile = false;
    int blocking = 0, open = 0;  // tag-23 strips under the marker: all, with the blocking bit
    int dummies = 0;
    bool mainStarted = false;
    int textures = 0;
    bool picture[3] = {true, false, true};  // textures 0, 1 and one past the table
} gRun;

void hook() {
    TrainingRun& r = gRun;
    if (demotest::levelField() < kLook) return;
    if (ObjHandle* t = training_getTrainer()) {
        r.trainer = true;
        r.trainerModel = t->obj && static_cast<Obj3D*>(t->obj)->model != nullptr;
        r.mainStarted = t->obj && t->obj->path.mainThread && t->obj->path.mainThread->step > 0;
    }
    r.dummies = 0;
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
        if (h->obj && h->obj->objId == fixtures::kDemoPracticeDummyKind) r.dummies++;
    if (Player* p = demotest::player()) r.frozen = p->training.motionFreeze != 0;
    r.window = gSfxManager && gSfxManager->subtitleWindow && gSfxManager->subtitleOpen;
    // Button pictures: only textures of the sprite manager's table.
    if (gSfxManager && gSfxManager->spriteManager && !r.textures) {
        r.textures = gSfxManager->spriteManager->texturesLoaded;
        const u32 textures[3] = {0, 1, static_cast<u32>(r.textures) + 1};
        for (int i = 0; i < 3; i++) r.picture[i] = training_displaySprite(textures[i], 2048, 1968);
    }
    r.blocking = r.open = 0;
    if (envBase::pTheCollideBase) {
        envYCollide* c = static_cast<envYCollide*>(envBase::pTheCollideBase);
        const float* lo = fixtures::kDemoTrainingFenceMin;
        const float* hi = fixtures::kDemoTrainingFenceMax;
        const float y = fixtures::kDemoTrainingFloor;
        envYPolysetStripInfo1* strips[256];
        const int n = c->CollectStrips(Point4d(lo[0] - 1, y - 4, lo[1] - 1, 1), Point4d(hi[0] + 1, y + 2, hi[1] + 1, 1),
                                       strips, 256);
        for (int i = 0; i < n; i++) {
            const envYPolysetStrip* s = reinterpret_cast<envYPolysetStrip*>(static_cast<uintptr_t>(strips[i]->strip));
            if (s->collisionTag != kTrainingBlockingTag) continue;
            r.blocking++;
            if (s->flags & kTrainingBlockingFlag) r.open++;
        }
    }
    demotest::endLevel();
}

}  // namespace

TEST(DemoTraining, TheTrainerFreezesThePlayerAndPutsTheWallsUp) {
    gRun = TrainingRun{};
    const int rc = demotest::runTraining1(hook);
    const TrainingRun r = gRun;
    gRun = TrainingRun{};
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(r.trainer) << "no trainer on the training level";
    EXPECT_TRUE(r.trainerModel) << "the trainer's figure was not loaded";
    EXPECT_TRUE(r.mainStarted);
    EXPECT_TRUE(r.frozen) << "the script freezes the player";
    EXPECT_TRUE(r.window) << "the subtitle window opens";
    EXPECT_EQ(r.dummies, 3);
    EXPECT_GT(r.blocking, 0) << "the yard has no blocking walls under its marker";
    EXPECT_EQ(r.open, r.blocking) << "the blocking walls were not put up";
    ASSERT_GT(r.textures, 0);
    EXPECT_FALSE(r.picture[0]) << "texture 0 is before the table";
    EXPECT_TRUE(r.picture[1]);
    EXPECT_FALSE(r.picture[2]) << "a texture past the table";
}

}  // namespace VORUNDEL_TEST_FILE

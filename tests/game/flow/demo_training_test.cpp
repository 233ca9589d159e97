// The first training level (level 2) on the demo disc's training yard: the
// trainer is made with its level's script, which freezes the player, puts
// the blocking walls up, opens the subtitle window and starts the first
// lesson; its button pictures take only textures of the sprite table. The
// second and third training levels open on ground of their own, with the
// posts their first line names in view.
#include <gtest/gtest.h>

#include <cmath>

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
#include "game/flow/training_dialogue.h"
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
    // The yard's posts: those inside its fence (the later lessons' stand on their own ground).
    r.dummies = 0;
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
        if (!h->obj || h->obj->objId != fixtures::kDemoPracticeDummyKind) continue;
        const Point4d* at = static_cast<Obj3D*>(h->obj)->getPosition();
        r.dummies += at->x > fixtures::kDemoTrainingFenceMin[0] && at->x < fixtures::kDemoTrainingFenceMax[0] &&
                     at->z > fixtures::kDemoTrainingFenceMin[1] && at->z < fixtures::kDemoTrainingFenceMax[1];
    }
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

namespace {

// A lesson's opening: its level and the first line it says.
struct Opening {
    const char* name;
    int level;
    unsigned firstLine;
};
constexpr Opening kOpenings[] = {{"training2", kLevelTraining1 + 1, 34}, {"training3", kLevelTraining1 + 2, 52}};

// Fields after the line, drawn, before the look: the posts come one every 8
// fields once he stands near them, as the objects made by range do.
constexpr u64 kSettle = 40;
constexpr u64 kOpeningLimit = 600;  // fields after the level's first frame
constexpr float kNear = 20.0f;      // the lesson's posts stand this near the player

struct OpeningRun {
    unsigned firstLine = 0;
    trainingtest::DialogueListener ear;
    u64 lineField = 0;  // the field the first line was heard in, 0 before
    bool looked = false, lineOn = false;
    int near = 0, shown = 0;  // posts near the player, and those the picture shows at their own depth
} gOpening;

// A post's middle, where the picture shows it: on the frame, and the depth
// held there the one its own distance gives (nothing of the level before it).
bool shown(const Point4d& post) {
    const Point4d middle(post.x, post.y + 1.0f, post.z, 1.0f);
    int x = 0, y = 0;
    if (!demotest::toPixel(middle, &x, &y)) return false;
    const float wants = demotest::sixteenBitDepth(demotest::viewDistance(middle));
    return std::fabs(static_cast<float>(demotest::drawnDepth(x, y)) - wants) <= 0.03f * wants + 16.0f;
}

void openingHook() {
    OpeningRun& r = gOpening;
    const u64 field = demotest::levelField();
    if (!r.lineField && r.ear.listen() == static_cast<int>(r.firstLine)) r.lineField = field;
    if (r.lineField) demotest::drawNextField();
    Player* p = demotest::player();
    if (r.lineField && field == r.lineField + kSettle && p) {
        const Point4d* at = p->getPosition();
        for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
            if (!h->obj || h->obj->objId != fixtures::kDemoPracticeDummyKind) continue;
            const Point4d* post = static_cast<Obj3D*>(h->obj)->getPosition();
            const float dx = post->x - at->x, dz = post->z - at->z;
            if (dx * dx + dz * dz > kNear * kNear) continue;
            r.near++;
            r.shown += shown(*post);
        }
        r.looked = true;
        r.lineOn = gSfxManager && !gSfxManager->subtitleBoxIdle();
        demotest::keepPicture("VORUNDEL_SHOTS", std::string("opening_") + std::to_string(r.firstLine) + ".png",
                              true);
    }
    if (r.looked || field > kOpeningLimit) demotest::endLevel();
}

struct DemoTrainingOpening : ::testing::TestWithParam<Opening> {};

TEST_P(DemoTrainingOpening, ThePostsTheFirstLineNamesAreInView) {
    const Opening& o = GetParam();
    gOpening = OpeningRun{};
    gOpening.firstLine = o.firstLine;
    const int rc = demotest::runTraining(eLevel(o.level), openingHook);
    const OpeningRun r = gOpening;
    gOpening = OpeningRun{};
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(r.looked) << o.name << ": line " << o.firstLine << " was not said";
    EXPECT_TRUE(r.lineOn) << o.name << ": the line was no longer shown at the look";
    EXPECT_EQ(r.near, 3) << o.name << ": the lesson's posts near the player";
    EXPECT_EQ(r.shown, r.near) << o.name << ": posts hidden or off the picture";
}

INSTANTIATE_TEST_SUITE_P(DemoTraining, DemoTrainingOpening, ::testing::ValuesIn(kOpenings),
                         [](const ::testing::TestParamInfo<Opening>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

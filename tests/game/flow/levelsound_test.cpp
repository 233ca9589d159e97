// The level's ambient bed: what each level set schedules and when, the ruins
// bed indoors and out, the fortress wind by strength, the surf's loudness and
// the necro chant. No sound banks are loaded here: a scheduled record that
// comes due is started (and, without a bank, frees itself again).
#include <gtest/gtest.h>

#include <vector>

#include "flow/flow.h"
#include "flow/game.h"
#include "flow/levelmanager.h"
#include "flow/levelsound.h"
#include "game/obj/actor_figure_fixture.h"
#include "npc/npc.h"
#include "npc/npc_master.h"
#include "tSystem/sysDisplayEnv.h"

namespace VORUNDEL_TEST_FILE {

namespace {

struct Scheduled {
    int record;
    s32 id;
    s32 fadeIn;
};

struct LevelSounds : ::testing::Test {
    LevelManager& lm = game.levelManager;
    u32 savedCounter = game.frameCounter;
    u32 savedFlags = game.stateFlags;
    void SetUp() override {
        game.stateFlags = 0;
        game.frameCounter = 40;
        fresh(13);
    }
    void TearDown() override {
        lm.initAmbientSounds();
        lm.level = kLevelNone;
        lm.indoorSound = lm.indoorSoundPrev = lm.windLevel = 0;
        lm.soundsStarted = 0;
        game.frameCounter = savedCounter;
        game.stateFlags = savedFlags;
    }
    void fresh(int level) {
        lm.level = static_cast<eLevel>(level);
        lm.initAmbientSounds();
        lm.soundsStarted = 0;
        lm.windLevel = 0;
        lm.indoorSound = lm.indoorSoundPrev = 0;
    }
    static s32 now() {
        const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
        return d ? d->GetFrame() : static_cast<s32>(game.frameCounter);
    }
    // The records that wait for a start frame, as (record, id, fade-in).
    std::vector<Scheduled> scheduled(s32 start) const {
        std::vector<Scheduled> v;
        for (int i = 0; i < kLevelSounds; i++)
            if (lm.levelSounds[i].startFrame == start)
                v.push_back({i, lm.levelSounds[i].soundId, lm.levelSounds[i].fadeIn});
        return v;
    }
};

bool operator==(const Scheduled& a, const Scheduled& b) {
    return a.record == b.record && a.id == b.id && a.fadeIn == b.fadeIn;
}
std::ostream& operator<<(std::ostream& o, const Scheduled& s) {
    return o << "(" << s.record << ", " << s.id << ", " << s.fadeIn << ")";
}

}  // namespace

// Each set's bed, two frames after the frame that schedules it; nothing while
// paused, and nothing on levels without a bed.
TEST_F(LevelSounds, EachSetSchedulesItsBedTwoFramesOn) {
    struct Case {
        int level;
        std::vector<Scheduled> records;
    } cases[] = {
        {13, {{0, 270, 0}, {1, 271, 480}, {2, 272, 480}, {3, 273, 480}, {4, 274, 480}, {5, 275, 480}}},
        {14, {{0, 270, 480}, {1, 271, 480}, {2, 272, 480}, {3, 273, 480}, {5, 275, 480}}},
        {3, {{0, 270, 0}, {1, 271, 0}, {2, 272, 0}, {3, 273, 0}, {4, 274, 0}, {5, 275, 0}}},
        {15, {{0, 297, 0}}},
        {19, {{0, 270, 0}, {1, 271, 0}, {2, 272, 0}, {3, 273, 0}, {4, 274, 0}, {5, 275, 0}}},
        {20, {{0, 310, 0}, {1, 313, 0}, {2, 314, 0}}},  // with wind level 3
        {21, {{1, 311, 0}, {2, 312, 0}}},                // wind level 1 only
        {25, {{0, 371, 0}}},
        {26, {{0, 487, 0}}},
        {7, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        fresh(c.level);
        game.stateFlags = 1;
        lm.updateLevelSounds();
        EXPECT_TRUE(scheduled(now() + 2).empty()) << "paused: nothing";
        game.stateFlags = 0;
        // The scheduler runs in the same call; the records wait for their frame.
        lm.updateLevelSounds();
        EXPECT_EQ(scheduled(now() + 2), c.records);
        // Once started the set schedules nothing more.
        for (LevelSound& r : lm.levelSounds) r.clear();
        lm.updateLevelSounds();
        EXPECT_TRUE(scheduled(now() + 2).empty());
    }
}

// Entered indoors the ruins play nothing; stepping out schedules the bed with
// its fade-in; entering and leaving within one frame changes nothing.
TEST_F(LevelSounds, RuinsIndoorsThenOutside) {
    lm.indoorSound = 1;
    lm.indoorSoundPrev = 1;
    lm.updateLevelSounds();
    EXPECT_EQ(lm.soundsStarted, 1);
    EXPECT_TRUE(scheduled(now() + 2).empty());
    game.frameCounter++;
    lm.indoorSound = 0;
    lm.updateRuinsLevelSounds();
    EXPECT_EQ(scheduled(now() + 2).size(), 6u);
    EXPECT_EQ(lm.levelSounds[0].fadeIn, 0);
    EXPECT_EQ(lm.levelSounds[1].fadeIn, 480);
    // The scheduler takes the switch as this frame's.
    lm.initAmbientSounds();
    lm.indoorSoundPrev = 0;
    lm.indoorSound = 1;
    lm.indoorSound = 0;  // in and out again within the frame
    lm.updateRuinsLevelSounds();
    EXPECT_TRUE(scheduled(now() + 2).empty());
}

// The fortress wind: level 2 plays three records, a second level 2 does
// nothing, level 5 stops them and schedules nothing. The start counts in
// display frames.
TEST_F(LevelSounds, FortressWindTwoTwoFive) {
    fresh(20);
    lm.updateLevelSounds();  // the level's first frame: wind level 3
    EXPECT_EQ(lm.windLevel, 3);
    game.frameCounter += 2;
    lm.updateLevelSounds();  // its bed comes due
    lm.setWindLevel(2);
    EXPECT_EQ(scheduled(now() + 2), (std::vector<Scheduled>{{1, 311, 0}, {2, 312, 0}, {3, 313, 0}}));
    EXPECT_EQ(lm.windLevel, 2);
    lm.levelSounds[1].startFrame = 999;  // a record the second call must leave alone
    lm.setWindLevel(2);
    EXPECT_EQ(lm.levelSounds[1].startFrame, 999);
    lm.levelSounds[1].startFrame = now() + 2;
    // Come due: each is started (and, without banks, frees itself).
    game.frameCounter += 2;
    lm.updateLevelSounds();
    for (int i = 1; i <= 3; i++) EXPECT_EQ(lm.levelSounds[i].startFrame, LevelSound::kNoFrame) << i;
    lm.setWindLevel(5);
    EXPECT_EQ(lm.windLevel, 5);
    for (int i = 1; i <= 3; i++) {
        EXPECT_FALSE(lm.levelSounds[i].playing()) << i;
        EXPECT_EQ(lm.levelSounds[i].startFrame, LevelSound::kNoFrame) << i;
    }
    // Elsewhere the level is only stored.
    fresh(13);
    lm.setWindLevel(2);
    EXPECT_EQ(lm.windLevel, 2);
    EXPECT_TRUE(scheduled(now() + 2).empty());
}

// The surf moves a fifth of the way toward its target each frame: half
// volume with the water 25 units away, silence beyond 50.
TEST(SurfVolume, MovesTowardTheWatersDistance) {
    struct Case {
        float water;
        u16 from, next;
        int settlesNear;
    } cases[] = {
        {25.0f, 0, 102, 512},
        {0.0f, 0, 204, 1024},
        {1000.0f, 1024, 819, 0},
        {60.0f, 500, 400, 0},
        {-5.0f, 1024, 1024, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.water);
        EXPECT_EQ(level_surfVolumeStep(c.from, c.water), c.next);
        u16 v = c.from;
        for (int i = 0; i < 60; i++) v = level_surfVolumeStep(v, c.water);
        EXPECT_NEAR(v, c.settlesNear, 5);
    }
}

// The chant: on a frame that is a multiple of 8 an undead of the group
// director playing its rising animation starts sound 490 in record 15.
TEST_F(LevelSounds, NecroChantWhileUndeadRise) {
    actortest::Figure<Npc> undead{kObjNpc, 47};
    actortest::Figure<Npc> living{kObjNpc, 9};
    NpcMaster director{};
    director.fNpcs[0] = &living.handle;
    director.fNpcs[1] = &undead.handle;
    director.fNumNpcs = 2;
    NpcMaster* saved = gNpcMaster;
    gNpcMaster = &director;
    fresh(26);
    living.a->anim = 421;  // not undead: no chant
    game.frameCounter = 48;
    lm.updateCommonNecroLevelSounds();
    EXPECT_EQ(lm.levelSounds[15].soundId, LevelSound::kNoSound);
    undead.a->anim = 421;
    game.frameCounter = 49;
    lm.updateCommonNecroLevelSounds();
    EXPECT_EQ(lm.levelSounds[15].soundId, LevelSound::kNoSound) << "only every eighth frame";
    game.frameCounter = 56;
    game.stateFlags = 1;  // the chant runs while paused too
    lm.updateNecroLevelSounds();
    EXPECT_EQ(lm.levelSounds[15].soundId, 490);
    EXPECT_EQ(lm.levelSounds[15].startFrame, LevelSound::kNoFrame);
    gNpcMaster = saved;
}

}  // namespace VORUNDEL_TEST_FILE

// The non-combat characters: the talk partner search, the talk signal of
// the drunk patron, the waypoint animation lists and the story progress the
// talks read.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "char/chrMem.h"
#include "common/sys_fixture.h"
#include "fixtures/demo_character.h"
#include "fixtures/lob_writer.h"
#include "flow/game.h"
#include "game/levelobj/levelobj_fixture.h"
#include "game/obj/lob_level_fixture.h"
#include "game/obj/obj_pools_fixture.h"
#include "levelobj/extras.h"
#include "obj/lobrecord.h"
#include "obj/objstream.h"
#include "player/player.h"
#include "player/vuduve_hooks.h"
#include "sound/movie.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Fixture the tests below share. It gives two ways of making a non-combat character: character()
// names no character file and serves the tests that set fields by hand, while talker() loads one
// and so belongs inside onTalkerDisc(). player() fills gPlayer1Handle, which the tests then use to
// move the player about for the talk search. Game::sFlags is static and several tests overwrite
// the whole word, so it is saved before each test and put back after it.
struct ExtrasTest : levobjtest::LevelObjTest {
    u64 savedFlags = 0;
    void SetUp() override {
        LevelObjTest::SetUp();
        savedFlags = Game::sFlags;
    }
    void TearDown() override {
        Game::sFlags = savedFlags;
        LevelObjTest::TearDown();
    }
    // With no thread given the character has no main thread, so nothing arms a talk trigger; tests
    // that need one pass it and run path.execute() or updateAllObj() first. The result can be
    // null, so callers assert it before use.
    static Extras* character(u32 kind, float x, float z, void (*thread)() = nullptr) {
        Extras* e = extras_of(game.objManager.createObj(kObjExtras, "PATRON", thread, kind));
        if (e) e->setPosition(x, 0.0f, z);
        return e;
    }
    // The talkers' character file: the first ruins enemy's figure with the
    // talk animations 451 to 453 and the innkeeper's 10 added.
    static constexpr const char* kTalkerFile = "characters\\innkeeper\\simple.nim";
    static std::vector<fixtures::WadFile> talkerFiles() {
        using fixtures::DemoReaction;
        const std::vector<DemoReaction> more = {{10, "wipe", 16, fixtures::kDemoLieBack, 0},
                                                {451, "talk", 16, fixtures::kDemoLieBack, 0},
                                                {452, "talk2", 16, fixtures::kDemoLieBack, 0},
                                                {453, "talk3", 16, fixtures::kDemoLieBack, 0}};
        std::vector<fixtures::WadFile> files = {
            {kTalkerFile, fixtures::writeChr(fixtures::demoEnemyWithReactions("ruins1", more)).bytes}};
        // The demo enemy's texture is put on the disc a second time, in the innkeeper's folder and
        // under the name of the figure the character file is written from, ruins1.
        for (const fixtures::WadFile& f : fixtures::demoEnemyWadFiles())
            if (f.name.find("_tex0.at") != std::string::npos)
                files.push_back({"characters\\innkeeper\\ruins1_tex0.at", f.bytes});
        return files;
    }
    // Runs fn on the console with the talkers' file on the disc, the pools
    // made afresh; the run's exit code.
    static int onTalkerDisc(const std::function<void()>& fn) {
        // fn runs inside the console run, so an ASSERT in it leaves only fn; the caller must also
        // compare the returned exit code, with 0 for a run that ended normally.
        return objtest::onEnemyDisc(
            [&] {
                objtest::freshPools();
                // The character memory is created only when it has no free buffer of size 10240 to
                // offer, so memory that is already usable is kept.
                if (!chrGetNumFreeBuffers(10240)) chrMemCreate();
                fn();
            },
            {}, talkerFiles());
    }
    // Loads kTalkerFile whatever the kind, so the animations to be had are the demo figure's own
    // plus 10 and 451 to 453; a talk that wants another number, such as 454, has none here.
    static Extras* talker(u32 kind, float x, float z, void (*thread)()) {
        Extras* e = extras_of(game.objManager.createObj(kObjExtras, "INNKEEPER", thread, eObjId(kind), kTalkerFile));
        if (e) e->setPosition(x, 0.0f, z);
        return e;
    }
    // Makes the player and publishes its handle in gPlayer1Handle. If no object can be made it
    // returns null and leaves the global as it was.
    static Obj3D* player(float x, float z) {
        ObjHandle* h = game.objManager.createObj(kObjPlayer, "VUDUVE", nullptr, kObjIdPlayer);
        if (!h) return nullptr;
        gPlayer1Handle = h;
        Obj3D* o = static_cast<Obj3D*>(h->obj);
        o->setPosition(x, 0.0f, z);
        return o;
    }
};

TEST_F(ExtrasTest, OfTwoPatronsInReachTheNearerWinsAndTheOtherLosesTheMark) {
    Extras* far = character(kExtraPatronA, 4.0f, 0.0f);
    Extras* near = character(kExtraDrunk, 0.0f, 3.0f);
    ASSERT_TRUE(far && near && player(0.0f, 0.0f));
    // The mark is set on the farther patron beforehand, so the search has to clear it and not
    // merely set the new one. Both are inside the 6.0 reach, at distances 4.0 and 3.0.
    far->nearPlayer = 1;
    EXPECT_EQ(closestCharToVuduve(), static_cast<u32>(kExtraDrunk));
    EXPECT_EQ(near->nearPlayer, 1u);
    EXPECT_EQ(far->nearPlayer, 0u);
    // Out of every cylinder (patrons: 6.0): nobody, and the mark is gone.
    gPlayer1Handle->obj->setPosition(0.0f, 0.0f, 20.0f);
    // From z = 20 the drunk at z = 3 is 17.0 away and the other patron about 20.4, both well past
    // 6.0.
    static_cast<Obj3D*>(gPlayer1Handle->obj)->setPosition(0.0f, 0.0f, 20.0f);
    EXPECT_EQ(closestCharToVuduve(), 0u);
    EXPECT_EQ(near->nearPlayer, 0u);
    // Paused: no answer.
    static_cast<Obj3D*>(gPlayer1Handle->obj)->setPosition(0.0f, 0.0f, 0.0f);
    // The player is back at the origin with the drunk 3.0 away, so only stateFlags can cause the
    // 0. Clearing it and finding the drunk again proves that.
    game.stateFlags = 1;
    EXPECT_EQ(closestCharToVuduve(), 0u);
    game.stateFlags = 0;
    EXPECT_EQ(closestCharToVuduve(), static_cast<u32>(kExtraDrunk));
}

TEST_F(ExtrasTest, TheDrunkRaisesTheTalkSignalButTheOtherPatronsNever) {
    Extras* drunk = character(kExtraDrunk, 0.0f, 1.0f, patronThread_Main);
    Extras* patron = character(kExtraPatronA, 0.0f, 2.0f, patronThread_Main);
    ASSERT_TRUE(drunk && patron && player(0.0f, 0.0f));
    for (Extras* e : {drunk, patron}) {
        // The thread has to run before update(): the trigger it hangs up is what the talk request
        // is meant to reach. One trigger in use shows that the quiet patron arms its own too, so
        // the difference below lies in update().
        e->path.execute();  // the main thread arms the talk trigger
        EXPECT_EQ(e->path.triggersInUse(), 1u);
        e->nearPlayer = 1;
        e->talkRequest = 1;
        e->update();
    }
    EXPECT_EQ(drunk->path.signals & kSignalActivate, kSignalActivate);
    EXPECT_EQ(patron->path.signals & kSignalActivate, 0u);
    EXPECT_EQ(patron->talkRequest, 1u) << "stored, never used";
    // Talking already: the request is dropped; not near: dropped too.
    drunk->path.signals = 0;
    // The signal is wiped by hand first, as the earlier update() raised it and no thread step has
    // run since; otherwise the check for 0 would see the old one.
    drunk->talking = 1;
    drunk->update();
    EXPECT_EQ(drunk->talkRequest, 0u);
    EXPECT_EQ(drunk->path.signals, 0u);
    drunk->talking = 0;
    // The request is set again because the update before has just dropped it; this time nearPlayer
    // alone is what refuses it.
    drunk->talkRequest = 1;
    drunk->nearPlayer = 0;
    drunk->update();
    EXPECT_EQ(drunk->talkRequest, 0u);
}

TEST_F(ExtrasTest, LastCompletedLevelReadsTheStoryBits) {
    struct Case {
        int bit;
        u32 level;
    };
    const Case cases[] = {{-1, 40}, {13, 13}, {15, 14}, {18, 16}, {21, 20}, {24, 22}, {28, 26}};
    for (const Case& c : cases) {
        // Bit 13 is set along with the tested bit, so the later bit has to win: bits 13 and 15
        // give 0xA000 and level 14, not 13. With no bit set the answer is 40, the value the talk
        // table uses for a player who has finished no story level.
        Game::sFlags = c.bit < 0 ? 0 : (1ull << c.bit) | (1ull << 13);
        EXPECT_EQ(LastCompletedLevel(), c.level) << c.bit;
    }
}

// Builds a waypoint on the x axis. The first parameter word is the number of animations and the
// next three are their numbers. Words past the fourth are dropped, and words not given keep the
// record's defaults.
fixtures::LobWaypoint point(float x, std::vector<s32> params) {
    fixtures::LobWaypoint w;
    w.x = x;
    for (size_t i = 0; i < params.size() && i < 4; i++) w.param[i] = params[i];
    return w;
}

TEST_F(ExtrasTest, WaypointAnimationListsPlayInOrderAndClaimThreeAtMost) {
    fixtures::LobFile world;
    // Three cases: a count that fits (2: 10, 11), a count of 7 with only three words behind it,
    // and a waypoint with no list.
    world.waypoints = {point(0, {2, 10, 11}), point(3, {7, 1, 2, 3}), point(6, {})};
    fixtures::LobRecord r;
    r.kind = kExtraDrunk;
    r.waypointSet = 0;
    r.waypointList = {0, 1, 2};
    world.enemies = {r};
    objtest::Level level(world, fixtures::LobFile{});
    envLevelObjectBase* rec = level.record(0);
    ObjHandle* h = game.objManager.createObj(kObjExtras, "PATRONB", nullptr, kExtraDrunk, nullptr, rec);
    ASSERT_NE(h, nullptr);
    // The record's number and the object's kind are put on the object before obj_initLobBase();
    // the home and current waypoints are checked only after that call.
    h->obj->envId = 0;
    h->obj->lobKind = 2;
    obj_initLobBase(h);
    Extras* e = extras_of(h);
    EXPECT_EQ(e->homeWaypos, 0);
    EXPECT_EQ(e->currWaypos, 0);
    u32 anim = 0;
    std::vector<u32> got;
    while (extra_getNextWayposAnim(e, &anim)) got.push_back(anim);
    EXPECT_EQ(got, (std::vector<u32>{10, 11}));
    EXPECT_TRUE(extra_gotoNextWaypos(h));
    EXPECT_EQ(e->currWaypos, 1);
    got.clear();
    // The loop is bounded because the count claims 7: if the claim were believed, the test would
    // collect up to six numbers and fail the comparison instead of running on.
    for (int i = 0; i < 6 && extra_getNextWayposAnim(e, &anim); i++) got.push_back(anim);
    EXPECT_EQ(got, (std::vector<u32>{1, 2, 3})) << "a count above 3 claims the three words only";
    EXPECT_TRUE(extra_gotoNextWaypos(h));
    EXPECT_FALSE(extra_getNextWayposAnim(e, &anim));
    // A waypoint without animations leaves animWaypos at the "none" value, yet the walk can still
    // go on from it: 2 steps to 0.
    EXPECT_EQ(e->animWaypos, kExtraNoWaypos);
    EXPECT_TRUE(extra_gotoNextWaypos(h));
    EXPECT_EQ(e->currWaypos, 0) << "the walk wraps to the first";
}

TEST_F(ExtrasTest, InnCharactersAreFoundAndStoppedByKind) {
    Extras* drunk = character(kExtraDrunk, 0.0f, 0.0f);
    ASSERT_NE(drunk, nullptr);
    EXPECT_EQ(findInnChar(kExtraDrunk), drunk);
    EXPECT_EQ(findInnChar(kExtraInnkeeper), nullptr);
    // Both fields are set so that the stop has to clear the running talk and the waiting request;
    // a request left over could start the talk again.
    drunk->talking = drunk->talkRequest = 1;
    EXPECT_TRUE(isInnCharTalking(kExtraDrunk));
    stopInnCharTalking(kExtraDrunk);
    EXPECT_FALSE(isInnCharTalking(kExtraDrunk));
    EXPECT_EQ(drunk->talkRequest, 0u);
    stopInnCharTalking(kExtraInnkeeper);  // nobody: nothing
    // Comparing with the full mask demands both bits 28 and 29, while the other flags may be
    // anything. It is read after the call for the absent innkeeper, which must not disturb the
    // drunk.
    EXPECT_EQ(drunk->flags2 & 0x30000000u, 0x30000000u);
    EXPECT_EQ(drunk->debugTalkAnim, 450u);
}

// Who raises the talk signal when the player asks near it, by the animation
// it plays: the excluded animations take no talk, the quiet patrons never.
TEST_F(ExtrasTest, TheTalkButtonRaisesTheSignalUnlessAnExcludedAnimationPlays) {
    struct Case {
        u32 kind, anim;
        bool raises;
    };
    // The exclusion goes by kind and animation together: 30 silences the trainer and Vadozur but
    // not Zazavod or the drunk. Patrons A and C stay quiet even in animation 0.
    const Case cases[] = {{kExtraInnkeeper, 0, true},  {kExtraInnkeeper, 10, false}, {kExtraTrainer, 0, true},
                          {kExtraTrainer, 30, false},  {kExtraTrainer, 21, false},   {kExtraZivo, 59, false},
                          {kExtraZivo, 11, true},      {kExtraVadozur, 30, false},   {kExtraZazavod, 30, true},
                          {kExtraDrunk, 30, true},     {kExtraPatronA, 0, false},    {kExtraPatronC, 0, false}};
    ASSERT_TRUE(player(0.0f, 0.0f));
    for (const Case& c : cases) {
        // No thread is given: the signal bit is raised by update() itself, so it can be read
        // without anything consuming it. The animation number is likewise just written in, with
        // none loaded.
        Extras* e = character(c.kind, 0.0f, 1.0f);
        ASSERT_NE(e, nullptr);
        e->anim = c.anim;
        e->nearPlayer = e->talkRequest = 1;
        e->update();
        EXPECT_EQ((e->path.signals & kSignalActivate) != 0, c.raises) << c.kind << " in " << c.anim;
        game.objManager.removeObj(e->handle);
    }
}

TEST_F(ExtrasTest, TheTalkTableFollowsTheLastCompletedLevel) {
    struct Case {
        u32 kind, level;
        ExtrasTalk::Kind what;
        u16 value;
    };
    // The meaning of value depends on the kind of talk: an animation number for kAnim, a movie
    // number for kMovie. The innkeeper after level 13 plays animation 451, and at level 40, no
    // story level done, asks for movie 1.
    const Case cases[] = {
        {kExtraInnkeeper, 13, ExtrasTalk::kAnim, 451},  {kExtraInnkeeper, 20, ExtrasTalk::kAnim, 454},
        {kExtraInnkeeper, 40, ExtrasTalk::kMovie, 1},   {kExtraInnkeeper, 26, ExtrasTalk::kAnimWarn, 0},
        {kExtraTrainer, 16, ExtrasTalk::kAnim, 454},    {kExtraTrainer, 20, ExtrasTalk::kUnlockEnd, 0},
        {kExtraTrainer, 22, ExtrasTalk::kAnim, 0},      {kExtraZivo, 20, ExtrasTalk::kAnim, 455},
        {kExtraZivo, 22, ExtrasTalk::kEnd, 0},          {kExtraVadozur, 13, ExtrasTalk::kMovie, 3},
        {kExtraVadozur, 40, ExtrasTalk::kAnimKeepDialog, 6}, {kExtraZazavod, 14, ExtrasTalk::kMovie, 5},
        {kExtraZazavod, 13, ExtrasTalk::kEnd, 0},       {kExtraGypsy, 16, ExtrasTalk::kMovie, 7},
        {kExtraGypsy, 40, ExtrasTalk::kAnim, 0},
    };
    for (const Case& c : cases) {
        const ExtrasTalk t = extras_levelTalk(c.kind, c.level);
        EXPECT_EQ(t.kind, c.what) << c.kind << " after " << c.level;
        EXPECT_EQ(t.value, c.value) << c.kind << " after " << c.level;
    }
}

// Before any story level the innkeeper's talk is the first movie: it is
// requested, the talk-movie bit is set, the inn door's lock bit 60 cleared
// and the talk over at once.
TEST_F(ExtrasTest, TheInnkeeperBeforeAnyLevelStartsTheFirstMovieAndUnlocksTheDoor) {
    Extras* e = character(kExtraInnkeeper, 0.0f, 1.0f, innkeeperThread_Main);
    ASSERT_TRUE(e && player(0.0f, 0.0f));
    // Only bit 60 is set, so no story bit is and the level reads as 40. The later comparison is
    // with the whole word: it shows bit 60 gone, bit 63 set and no other bit touched.
    Game::sFlags = 1ull << 60;
    const int savedMovie = game.movieManager.requestedMovie;
    // The order matters: the first execute() arms the trigger, update() turns the request into the
    // signal, and the second execute() lets the thread answer it.
    e->path.execute();
    e->nearPlayer = e->talkRequest = 1;
    e->update();
    e->path.execute();
    EXPECT_EQ(game.movieManager.requestedMovie, 1);
    EXPECT_EQ(Game::sFlags, 1ull << 63);
    EXPECT_EQ(e->talking, 0u);
    EXPECT_EQ(e->talkRequest, 0u);
    // The movie manager belongs to the shared game object, so the request is taken back lest a
    // later test find it pending.
    game.movieManager.requestedMovie = savedMovie;
}

TEST_F(ExtrasTest, TheUpperBodyFadesByPointSixAFrameTwiceAfterASlowFrame) {
    struct Case {
        float alpha;
        u32 vblanks;
        float after;
    };
    // The step is 0.6 for each vblank, counted up to two, and the result stops at 0: 128 after 3
    // vblanks loses 1.2 and not 1.8, and 0.5 after one would be -0.1 but gives 0.
    const Case cases[] = {{128.0f, 1, 127.4f}, {128.0f, 2, 126.8f}, {128.0f, 3, 126.8f}, {0.5f, 1, 0.0f},
                          {1.0f, 2, 0.0f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(extras_torsoAlpha(c.alpha, c.vblanks), c.after) << c.alpha;
}

TEST_F(ExtrasTest, TheFirstMovieCharacterGrabsNothingWithoutASecondInReach) {
    Extras* third = character(kExtraMovie3, 0.0f, 0.0f);  // not the kind grabbed
    // Made as another kind: the first one's init loads the movie skins.
    Extras* grabber = character(kExtraMovie4, 0.0f, 0.0f);
    ASSERT_TRUE(third && grabber);
    // The kind is changed only after creation, so the grab sees the first movie character without
    // its init having run. The third one stands at the very same spot, so only its kind can rule
    // it out.
    grabber->objId = kExtraMovie1;
    EXPECT_FALSE(extras_grabMovieChar2(grabber));
    EXPECT_EQ(grabber->target, nullptr);
    Extras* second = character(kExtraMovie2, 3.0f, 0.0f);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(extras_grabMovieChar2(grabber));
    // A grab that succeeds links both ways, each holding the other's handle as target; one that
    // fails leaves target null.
    EXPECT_EQ(grabber->target, second->handle);
    EXPECT_EQ(second->target, grabber->handle);
}

// The practice dummies' counts as the training reads and clears them.
TEST_F(ExtrasTest, TheTrainingReadsAndClearsTheDummiesHitCounts) {
    Extras* a = character(kExtraDummy, 0.0f, 0.0f);
    Extras* b = character(kExtraDummy, 3.0f, 0.0f);
    ASSERT_TRUE(a && b && player(0.0f, 5.0f));
    EXPECT_EQ(vuduveHighestDummyBodyHitCnt(), 0u);
    EXPECT_FALSE(vuduveDummyHeadHit());
    // On a practice dummy animIdx serves as the body hit count, so the 4 here is what the highest
    // count reads. The head hit is marked on the other dummy, which makes the queries look at
    // both.
    a->animIdx = 4;
    b->dummyHighHits = 2;
    b->dummyLockedHit = 1;
    EXPECT_EQ(vuduveHighestDummyBodyHitCnt(), 4u);
    EXPECT_TRUE(vuduveDummyHeadHit());
    vuduveResetDummyHit();
    EXPECT_EQ(vuduveHighestDummyBodyHitCnt(), 0u);
    EXPECT_FALSE(vuduveDummyHeadHit());
    EXPECT_EQ(b->dummyLockedHit, 0u);
    // The bit a practice dummy carries from the start is taken away by hand, so that
    // practiceDummy_reset() has to put it back.
    a->flags2 &= ~0x200000u;
    practiceDummy_reset(a);
    EXPECT_EQ(a->flags2 & 0x200000u, 0x200000u);
}

// The innkeeper talks (a story level done: animation 451); the player walks
// out of its cylinder: it loses the mark, and on the next step the talk
// ends, the innkeeper back in the animation it played before.
TEST_F(ExtrasTest, WalkingAwayEndsTheTalkOnTheNextStep) {
    EXPECT_EQ(onTalkerDisc([&] {
                  // Story bit 13 makes the last completed level 13, for which the talk table gives
                  // the innkeeper animation 451, one of those added to the character file.
                  Game::sFlags = 1ull << 13;
                  Extras* e = talker(kExtraInnkeeper, 0.0f, 1.0f, innkeeperThread_Main);
                  Obj3D* p = player(0.0f, 0.0f);
                  ASSERT_TRUE(e && p);
                  game.objManager.updateAllObj();  // the main thread arms the talk trigger
                  const u32 before = e->anim;
                  EXPECT_EQ(closestCharToVuduve(), static_cast<u32>(kExtraInnkeeper));
                  e->talkRequest = 1;  // the talk button
                  // Raising the signal and the thread's answer to it are separate steps, so a few
                  // updates are allowed; the bound keeps a talk that never starts from hanging the
                  // test.
                  for (int i = 0; i < 4 && !e->talking; i++) game.objManager.updateAllObj();
                  ASSERT_EQ(e->talking, 1u);
                  EXPECT_EQ(e->anim, 451u);
                  EXPECT_EQ(e->savedAnim, before);
                  game.objManager.updateAllObj();
                  EXPECT_EQ(e->talking, 1u) << "the talk goes on while he stays";
                  p->setPosition(0.0f, 0.0f, 20.0f);
                  // The search is what takes the mark away, so it has to run between the move and
                  // the next update; the talk then ends because nearPlayer is 0.
                  EXPECT_EQ(closestCharToVuduve(), 0u);
                  EXPECT_EQ(e->nearPlayer, 0u);
                  game.objManager.updateAllObj();
                  EXPECT_EQ(e->talking, 0u);
                  EXPECT_EQ(e->talkRequest, 0u);
                  EXPECT_EQ(e->anim, before);
              }),
              0);
}

// A live non-combat character without a talk cylinder stops the game when
// the talk search meets it.
TEST_F(ExtrasTest, AnUnlistedKindInTheTalkSearchIsFatal) {
    for (u32 kind : {static_cast<u32>(kExtraDummy), static_cast<u32>(kExtraMovie3)}) {
        // A fresh capture for each kind keeps the first kind's message from satisfying the second
        // check. The text is checked besides the exit code because a run can fail for other
        // reasons.
        systest::TerminalCapture terminal;
        EXPECT_NE(onTalkerDisc([&] {
                      ASSERT_TRUE(character(kind, 0.0f, 1.0f) && player(0.0f, 0.0f));
                      closestCharToVuduve();
                  }),
                  0)
            << kind;
        EXPECT_NE(terminal.text().find("Error: Unknown ID for object!"), std::string::npos) << kind;
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

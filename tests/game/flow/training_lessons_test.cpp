// The trainers' lessons run frame by frame on a training level's player and
// trainer: the defence lesson's block, the sword lesson's lock count, the
// raven view's limit, and the stand-alone predicates of the levels.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <optional>
#include <vector>

#include "camera/camera.h"
#include "char/chrHier.h"
#include "char/chrJoint.h"
#include "char/engObj3D.h"
#include "combat/anmcmd.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "flow/training.h"
#include "game/flow/training_dialogue.h"
#include "game/levelobj/levelobj_fixture.h"
#include "game/obj/obj_pools_fixture.h"
#include "levelobj/extras.h"
#include "levelobj/ladder.h"
#include "obj/path.h"
#include "pad/pad.h"
#include "player/player.h"
#include "player/spirit.h"
#include "player/vuduve.h"
#include "tSystem/sysControl.h"

namespace VORUNDEL_TEST_FILE {

namespace {


// A trainer whose main thread does nothing, for lessons spawned by hand.
void idleMain() {}

// A character model whose only animation is the block (230) with `frames`
// frames, playing at a frame the test sets.
struct BlockModel {
    EngObj3D model;
    alignas(16) u8 hierBytes[sizeof(Hier)]{};
    AnimHeader header{};
    Anim anim{};
    AnimSet set{};
    AnimMgr manager{};

    explicit BlockModel(u32 frames) {
        Hier* h = hier();
        header.id = 230;
        header.frames = frames;
        anim.header = &header;
        set.count = 1;
        set.anims = &anim;
        h->priority[0] = &set;
        manager.anim = &anim;
        h->managers = &manager;
        h->managerCount = 1;
        model.matrix = Matrix::Identity();
        model.hiers = h;
        model.hierCount = 1;
    }
    ~BlockModel() {
        model.hiers = nullptr;
        model.hierCount = 0;
    }
    Hier* hier() { return reinterpret_cast<Hier*>(hierBytes); }
};

// A training level's player and trainer in fresh pools with pad 0 on a
// controller the test presses; the trainer's path runs frame by frame and
// its lines are heard through the sound manager.
struct Lessons : ::testing::Test {
    eLevel level = game.levelManager.level;
    float frameTime = game.frameTime;
    u64 flags = Game::sFlags;
    u8 subtitles = Game::fSubtitles;
    s32 fast = game.debug.fastTraining;
    PadManager* pads = gPadManager;
    sysController controller{};
    ObjHandle* trainer = nullptr;
    Player* p = nullptr;
    EngObjBase* ownModel = nullptr;
    Pad savedPad = game.padManager.pads[0];
    Camera* savedCamera = game.cameraManager.currentCamera;
    std::optional<trainingtest::DialogueEar> ear;

    std::vector<unsigned>& said() { return ear->said(); }

    void start(int l, void (*mainThread)()) {
        objtest::freshPools();
        game.levelManager.level = static_cast<eLevel>(l);
        game.frameTime = 1.0f / 60.0f;
        Game::fSubtitles = 0;  // a line has ended once its stream has
        game.debug.fastTraining = 0;
        gPadManager = &game.padManager;
        Pad& pad = game.padManager.pads[0];
        savedPad = pad;
        pad.controller = &controller;
        pad.disableKeyMask = 0;
        pad.lStickEnabled = pad.rStickEnabled = 1;
        pad.dialogWait = 0;
        pad.recordCount = 0;
        gPlayer1Handle = game.objManager.createObj(kObjPlayer, "VUDUVE", nullptr, 6);
        ASSERT_NE(gPlayer1Handle, nullptr);
        p = static_cast<Player*>(gPlayer1Handle->obj);
        ownModel = p->model;
        trainer = game.objManager.createObj(kObjExtras, "TRAINING", mainThread, static_cast<eObjId>(kObjIdTrainer));
        ASSERT_NE(trainer, nullptr);
        ear.reset();
        ear.emplace();
    }
    // The lesson spawned on the trainer's path as the main thread would (its
    // first step runs at once), and the rest of that frame.
    _Thread* spawn(void (*lesson)()) {
        _Thread* t = trainer->obj->path.spawnThread(lesson);
        ear->afterThreads();
        return t;
    }
    void frame() {
        trainer->obj->path.execute();
        ear->afterThreads();
    }
    void frames(int n) {
        for (int i = 0; i < n; i++) frame();
    }
    // Frames until the lesson has said `id` (at most `limit` frames).
    bool until(unsigned id, int limit = 4000) {
        for (int i = 0; i < limit; i++) {
            for (unsigned s : said())
                if (s == id) return true;
            frame();
        }
        return false;
    }
    bool runs(void (*fn)()) const {
        for (const _Thread& t : trainer->obj->path.threads)
            if (t.inUse && t.function == fn) return true;
        return false;
    }
    _Thread* threadOf(void (*fn)()) const {
        for (_Thread& t : trainer->obj->path.threads)
            if (t.inUse && t.function == fn) return &t;
        return nullptr;
    }
    void hold(u64 buttons) { controller.buttons = buttons; }
    // A practice dummy at (x, 0, z).
    ObjHandle* dummy(float x, float z) {
        ObjHandle* h = game.objManager.createObj(kObjExtras, "DUMMY", nullptr, static_cast<eObjId>(kObjIdDummy));
        if (h) static_cast<Obj3D*>(h->obj)->setPosition(x, 0.0f, z);
        return h;
    }
    void lock(eLock g, std::initializer_list<ObjHandle*> members) {
        PlayerLock& l = p->locks[g];
        l.count = 0;
        for (ObjHandle* h : members) l.members[l.count++] = h;
    }
    void TearDown() override {
        game.cameraManager.currentCamera = savedCamera;
        if (p) p->model = ownModel;
        game.padManager.pads[0] = savedPad;
        gPadManager = pads;
        ear.reset();
        gPlayer1Handle = nullptr;
        game.levelManager.level = level;
        game.frameTime = frameTime;
        Game::sFlags = flags;
        Game::fSubtitles = subtitles;
        game.debug.fastTraining = fast;
        training_checkCheat();
    }
};

// ---- level 1: the defence lesson ----

TEST_F(Lessons, TheBlockCountsOnlyPastHalfOfItsFrames) {
    start(2, idleMain);
    BlockModel block(10);
    p->model = &block.model;
    const struct {
        u64 held;
        u32 anim;
        s32 frame;
        bool defending;
    } cases[] = {
        {0x8, 230, 5, false}, {0x8, 230, 6, true}, {0x8, 230, 9, true},
        {0x0, 230, 6, false}, {0x8, 229, 6, false},
    };
    for (const auto& c : cases) {
        hold(c.held);
        p->anim = c.anim;
        block.manager.frame = c.frame;
        EXPECT_EQ(training1_defending(), c.defending) << c.anim << " frame " << c.frame << " held " << c.held;
    }
}

TEST_F(Lessons, HoldingR1ThroughTheBlockEndsTheDefenceAndTheSwordLessonSaysLine3) {
    start(2, training_mainThreadOf(2));
    BlockModel block(10);
    p->model = &block.model;
    p->anim = 0;
    frames(2);  // the main thread's set-up, then the defence lesson
    ASSERT_TRUE(runs(trainer1Thread_PracticeDefense));
    ASSERT_TRUE(until(1));
    EXPECT_EQ(p->training.motionFreeze, 1u) << "frozen until he blocks";
    Pad& pad = game.padManager.pads[0];
    // Two seconds after the line R1 is enabled.
    for (int i = 0; i < 200 && (pad.disableKeyMask & 0x8); i++) frame();
    EXPECT_EQ(pad.disableKeyMask, 0xFFFFull & ~0xF908ull);
    hold(0x8);
    p->anim = 230;
    block.manager.frame = 5;
    frames(30);
    EXPECT_EQ(said(), std::vector<unsigned>{1}) << "half the frames do not count";
    block.manager.frame = 6;
    frame();
    p->anim = 0;  // idle again once the block is over
    hold(0);
    ASSERT_TRUE(until(2, 200));
    ASSERT_TRUE(until(3, 400));
    EXPECT_FALSE(runs(trainer1Thread_PracticeDefense));
    EXPECT_TRUE(runs(trainer1Thread_PracticeSword));
    EXPECT_EQ(said(), (std::vector<unsigned>{1, 2, 3}));
}

TEST_F(Lessons, FastTrainingSkipsTheIdleWaitAndEnablesTheButtonsAtOnce) {
    start(2, idleMain);
    game.debug.fastTraining = 1;
    BlockModel block(10);
    p->model = &block.model;
    _Thread* t = spawn(trainer1Thread_PracticeDefense);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(until(1, 10));
    frame();
    EXPECT_EQ(game.padManager.pads[0].disableKeyMask, 0xFFFFull & ~0xF908ull) << "R1 at once";
    hold(0x8);
    p->anim = 230;
    block.manager.frame = 6;
    frame();
    p->anim = 30;  // still walking: not idle
    hold(0);
    ASSERT_TRUE(until(2, 60));
    EXPECT_EQ(said(), (std::vector<unsigned>{1, 2}));
}

// ---- level 1: the sword lesson's lock step ----

TEST_F(Lessons, TheFirstSwordStepWantsExactlyThreeLocks) {
    const struct {
        u8 counts[3];
        bool passes;
    } cases[] = {{{2, 1, 1}, false}, {{1, 1, 1}, true}, {{3, 0, 0}, true}, {{1, 1, 0}, false}};
    for (const auto& c : cases) {
        start(2, idleMain);
        _Thread* t = spawn(trainer1Thread_PracticeSword);
        ASSERT_NE(t, nullptr);
        frame();
        ASSERT_TRUE(until(3));
        frames(130);  // the set-up after the line: three lock groups allowed, the right stick on
        ASSERT_EQ(t->step, 1);
        EXPECT_EQ(p->training.groupEnabled[2], 1u);
        for (int g = 0; g < 3; g++) p->locks[g].count = c.counts[g];
        frame();
        if (c.passes) {
            EXPECT_EQ(t->step, 2) << int(c.counts[0]) << int(c.counts[1]) << int(c.counts[2]);
            continue;
        }
        // Never passes; line 3 again every 28 s.
        said().clear();
        frames(28 * 60 + 2);
        EXPECT_EQ(t->step, 1);
        EXPECT_EQ(said(), std::vector<unsigned>{3});
        for (int g = 0; g < 3; g++) p->locks[g].count = 0;
    }
}

// ---- level 1: the raven's view ----

TEST_F(Lessons, LookingThroughTheRavenLongerThan14SecondsReturnsTheCamera) {
    start(2, idleMain);
    ObjHandle* raven = game.objManager.createObj(kObjSpirit, "RAVEN", nullptr, static_cast<eObjId>(30));
    ASSERT_NE(raven, nullptr);
    p->addSpirit(raven);
    Camera* c = &game.cameraManager.cameras[0];
    game.cameraManager.currentCamera = c;
    c->setTarget(gPlayer1Handle);
    _Thread* t = spawn(trainer1Thread_PracticeRaven);
    ASSERT_NE(t, nullptr);
    t->step = 5;  // the look lesson: the raven sits on its perch
    ASSERT_TRUE(until(26, 400));
    EXPECT_EQ(t->step, 6);
    // After 16 s and the line, triangle; the player looks through the raven.
    frames(17 * 60);
    c->setTarget(raven);
    frame();
    EXPECT_EQ(t->step, 7);
    said().clear();
    frames(14 * 60 - 5);
    EXPECT_TRUE(said().empty()) << "14 s are allowed";
    frames(10);
    EXPECT_EQ(said(), std::vector<unsigned>{27});
    EXPECT_EQ(t->step, 6);
    EXPECT_EQ(c->target, gPlayer1Handle) << "the camera is back with the player";
}

// ---- level 2: the double stealth kill ----

TEST_F(Lessons, OneOfTheTwoDummiesKilledRestartsTheDoubleStealthFromItsStart) {
    const struct {
        u32 kills;
        bool restarts, ends;
    } cases[] = {{1, true, false}, {2, false, true}, {0, false, false}};
    for (const auto& c : cases) {
        start(3, idleMain);
        _Thread* t = spawn(trainer2Thread_PracticeGroupStealth);
        ASSERT_NE(t, nullptr);
        t->step = 5;
        said().clear();
        Lesson(t).setCounter(kTrainC, 1.0f);  // the approach walk has begun
        Lesson(t).setCounter(kTrainD, 1.0f);  // and the grab with it
        p->stealthLockCnt = 2;
        p->anim = 6;
        p->training.kills = c.kills;
        p->setPosition(1.0f, 2.0f, 3.0f);
        frame();
        EXPECT_EQ(said(), c.restarts ? std::vector<unsigned>{41} : std::vector<unsigned>{}) << c.kills;
        frames(200);
        EXPECT_EQ(runs(trainer2Thread_PracticeGroupStealth), !c.ends) << c.kills;
        if (!c.restarts) continue;
        EXPECT_EQ(t->step, 3) << "back at the stealth-lock instruction (line 39 said)";
        EXPECT_EQ(said(), (std::vector<unsigned>{41, 39}));
        EXPECT_EQ(p->training.kills, 0u);
        EXPECT_FLOAT_EQ(p->getPosition()->x, 10.23f);
        EXPECT_FLOAT_EQ(p->getPosition()->z, 36.13f);
        EXPECT_EQ(game.padManager.pads[0].rStickEnabled, 1);
    }
}

TEST_F(Lessons, TheLockLostBeforeTheGrabPutsThePlayerBackAtTheStart) {
    const struct {
        float grabBegun;  // counter D
        u8 step;
        std::vector<unsigned> lines;
    } cases[] = {{0.0f, 4, {36}}, {1.0f, 6, {}}};
    for (const auto& c : cases) {
        start(3, idleMain);
        _Thread* t = spawn(trainer2Thread_PracticeSingleStealth);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(said(), std::vector<unsigned>{34}) << "step 0 runs on into step 1";
        EXPECT_EQ(t->step, 1);
        frame();
        EXPECT_EQ(said(), (std::vector<unsigned>{34, 34})) << "and step 1 runs again after the line";
        t->step = 6;
        said().clear();
        Lesson(t).setCounter(kTrainC, 1.0f);
        Lesson(t).setCounter(kTrainD, c.grabBegun);
        p->stealthLockCnt = 0;
        p->anim = 0;
        p->setPosition(1.0f, 2.0f, 3.0f);
        frames(2);
        EXPECT_EQ(t->step, c.step) << c.grabBegun;
        EXPECT_EQ(said(), c.lines);
        EXPECT_FLOAT_EQ(p->getPosition()->x, c.grabBegun ? 1.0f : 8.35f);
    }
}

// ---- level 3: the bow ----

TEST_F(Lessons, AimingTheStickOneWayThenTheOtherPassesOnTheFollowingFrame) {
    enum Act { kAim, kLeave, kLeft, kRight };
    const struct {
        std::vector<Act> acts;
        bool passes;
    } cases[] = {
        {{kAim, kLeft, kRight}, true},
        {{kAim, kLeft, kLeave, kAim, kRight}, false},  // leaving the aiming view clears the first direction
    };
    for (const auto& c : cases) {
        start(4, idleMain);
        _Thread* t = spawn(trainer3Thread_PracticeBow);
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(until(54, 17 * 60));
        frames(130);  // L1 enabled
        ASSERT_EQ(t->step, 2);
        Camera* cam = &game.cameraManager.cameras[0];
        game.cameraManager.currentCamera = cam;
        const s32 mode = cam->mode;
        for (Act a : c.acts) {
            hold(a == kLeft ? 0x8000 : a == kRight ? 0x2000 : 0);
            if (a == kAim) cam->mode = 6;
            if (a == kLeave) cam->mode = 11;
            frame();
            EXPECT_EQ(t->step, 2) << "not on the frame the second direction comes";
        }
        hold(0);
        frame();
        EXPECT_EQ(t->step, c.passes ? 3 : 2);
        cam->mode = mode;
        game.cameraManager.currentCamera = nullptr;
    }
}

TEST_F(Lessons, TheSecondGongHitPassesAndTwoBodyHitsGoStraightToTheHeadShot) {
    start(4, idleMain);
    ObjHandle* d = dummy(0.0f, 10.0f);
    ASSERT_NE(d, nullptr);
    const u32 flags0 = Game::fPlayer1SecretCodeActiveFlags0;
    _Thread* t = spawn(trainer3Thread_PracticeBow);
    ASSERT_NE(t, nullptr);
    t->step = 3;  // aimed and turned both ways
    said().clear();
    ASSERT_TRUE(until(90));
    frames(130);
    ASSERT_EQ(t->step, 4);
    const struct {
        u32 gongHits;
        u8 step;
    } gong[] = {{1, 4}, {2, 5}};
    for (const auto& c : gong) {
        p->training.gongHits = c.gongHits;
        frame();
        EXPECT_EQ(t->step, c.step) << c.gongHits;
    }
    ASSERT_TRUE(until(92, 5));
    frames(130);  // the aim instruction set up
    ASSERT_EQ(t->step, 6);
    extras_of(d)->animIdx = 2;  // two body hits
    ASSERT_TRUE(until(94, 5));
    EXPECT_EQ(t->step, 9);
    EXPECT_EQ(said(), (std::vector<unsigned>{90, 92, 94}));
    Game::fPlayer1SecretCodeActiveFlags0 = flags0;
    g_Training3_unlimited_arrows = 0;
}

// The bow lesson clears every gong's hit count as it clears the player's
// gong count: a gong he struck before the lesson counts its next hit again
// (a gong counts for the lesson only on its first hit).
TEST_F(Lessons, AGongStruckBeforeTheGongLessonCountsAgainInIt) {
    start(4, idleMain);
    levobjtest::ArrowModels models;
    const float damage = game_tune.getData(135);
    game_tune.setData(135, 30.0f);  // the bow's arrow damage
    Mscobj* gong = mscobj_of(game.objManager.createObj(kObjMscobj, "GONG", gongThread_Main, kMscobjIdGong, "models\\arrownpc.mod"));
    ASSERT_NE(gong, nullptr);
    gong->setPosition(0.0f, 2.0f, 10.0f);
    gong->path.execute();  // its trigger armed
    // An arrow from his bow strikes it: the pair's collision raises the hit on the gong.
    auto shoot = [&] {
        ASSERT_NE(vuduve_nockArrow(p), nullptr);
        Obj3D* a = vuduve_releaseArrow(p);
        ASSERT_NE(a, nullptr);
        vuduve_afterLaunch(p, a);
        a->path.execute();  // its flight begun
        a->setPosition(0.0f, 1.9f, 10.0f);
        game.objManager.updateObjCollisions();
        gong->path.execute();
        game.objManager.removeObj(a->handle);
    };
    shoot();
    ASSERT_EQ(gong->data[0], 1.0f) << "struck before the lesson";
    EXPECT_EQ(p->training.gongHits, 1u);
    _Thread* t = spawn(trainer3Thread_PracticeBow);
    ASSERT_NE(t, nullptr);
    t->step = 3;  // aimed and turned both ways
    frame();
    EXPECT_EQ(p->training.gongHits, 0u);
    EXPECT_EQ(gong->data[0], 0.0f);
    shoot();
    EXPECT_EQ(p->training.gongHits, 1u) << "the first hit of the lesson counts";
    shoot();
    EXPECT_EQ(p->training.gongHits, 1u) << "a second hit of the same gong does not";
    g_Training3_unlimited_arrows = 0;
    game_tune.setData(135, damage);
}

// ---- level 4: the sword combos ----

TEST_F(Lessons, TheLockStepRepeatsItsLineFirstAfter28SecondsThenEvery14) {
    start(5, idleMain);
    _Thread* t = spawn(trainer4Thread_PracticeSword2);
    ASSERT_NE(t, nullptr);
    const struct {
        int frames;
        size_t lines;
    } spans[] = {{28 * 60 - 5, 0}, {10, 1}, {14 * 60 - 15, 1}, {20, 2}};
    for (const auto& s : spans) {
        frames(s.frames);
        EXPECT_EQ(said().size(), s.lines);
    }
    EXPECT_EQ(said(), (std::vector<unsigned>{63, 63}));
    EXPECT_EQ(t->step, 1);
}

TEST_F(Lessons, TheLadderStepWaitsWhileClimbingAndOneRoofKillSendsThePlayerBack) {
    start(5, idleMain);
    _Thread* t = spawn(trainer4Thread_PracticeRoofStealth);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(said(), std::vector<unsigned>{56});
    p->moveMode = kMoveLadder;
    p->training.gotOnRoof = 1;
    frames(20 * 60);
    EXPECT_EQ(t->step, 1) << "climbing: no success";
    EXPECT_EQ(said(), std::vector<unsigned>{56}) << "climbing: no time-out";
    p->moveMode = kMoveNormal;
    ASSERT_TRUE(until(57, 5));
    // The ambush: one of the two dummies killed.
    t->step = 7;
    Lesson(t).setCounter(kTrainA, 1.0f);
    p->anim = 6;
    p->training.kills = 1;
    said().clear();
    ASSERT_TRUE(until(61, 60));
    frames(3);
    EXPECT_FLOAT_EQ(p->getPosition()->x, 17.9855f) << "at the roof retry position";
    // On this level a thread also waits while the sound manager holds its
    // line for the frame after next.
    EXPECT_EQ(said(), std::vector<unsigned>{61});
    frame();
    EXPECT_EQ(said(), (std::vector<unsigned>{61, 57})) << "down and up the ladder again from step 2";
}

TEST_F(Lessons, TheComboCountsOnlyWhenTheHitAndTheKeyPairComeInOneAttack) {
    const struct {
        bool keysDuringTheAttack;
        bool passes;
    } cases[] = {{true, true}, {false, false}};
    for (const auto& c : cases) {
        start(5, idleMain);
        ObjHandle* d = dummy(0.0f, 1.0f);
        ASSERT_NE(d, nullptr);
        lock(kLock1, {d});
        _Thread* t = spawn(trainer4Thread_PracticeSword2);
        ASSERT_NE(t, nullptr);
        t->step = 4;  // after the lock and the first blow
        frame();
        ASSERT_EQ(t->step, 5);
        Header attack{};
        p->activeHeader = &attack;  // a blow in progress
        extras_of(d)->dummyLockedHit = 1;
        frame();
        Pad& pad = game.padManager.pads[0];
        if (!c.keysDuringTheAttack) {
            p->activeHeader = nullptr;
            frame();
            EXPECT_EQ(extras_of(d)->dummyLockedHit, 0u) << "the hit alone falls back";
        }
        pad.records[1].keys = kBtnSquare;
        pad.records[0].keys = kBtnCross;
        pad.recordCount = 2;
        frame();
        p->activeHeader = nullptr;
        frame();
        EXPECT_EQ(t->step, c.passes ? 6 : 5) << c.keysDuringTheAttack;
        EXPECT_EQ(said().size(), c.passes ? 1u : 0u);
        if (c.passes) { EXPECT_EQ(said().front(), 66u); }
    }
}

// ---- level 5: the taiaha's locks ----

TEST_F(Lessons, APairOfGroupZeroLocksTooFarApartDropsEveryLock) {
    const struct {
        float apart;
        bool dropped;
    } cases[] = {{4.0f, true}, {3.0f, false}};
    for (const auto& c : cases) {
        start(6, idleMain);
        ObjHandle* a = dummy(0.0f, 2.0f);
        ObjHandle* b = dummy(c.apart, 2.0f);
        ASSERT_TRUE(a && b);
        _Thread* t = spawn(trainer5Thread_PracticeTaiaha);
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(until(69));
        frames(130);  // the right stick on after the line
        ASSERT_EQ(t->step, 1);
        lock(kLock0, {a, b});
        frame();
        EXPECT_EQ(training_getLockedCnt(), c.dropped ? 0u : 2u) << c.apart;
        EXPECT_EQ(p->training.groupEnabled[2], 1u);
        lock(kLock0, {});
    }
}

TEST_F(Lessons, AfterCrossThreeSecondsToHitTheGroupOrBackToCrossWithoutTheLineAgain) {
    const struct {
        bool lockOne;  // group 0 holds one dummy that is never hit
        std::vector<unsigned> lines;
        bool ends;
    } cases[] = {
        {true, {71}, false},          // back to step 3: cross tested again, line 71 not repeated
        {false, {71, 72, 97}, true},  // an empty group passes once idle; 97 three frames after 72
    };
    for (const auto& c : cases) {
        start(6, idleMain);
        ObjHandle* d = dummy(0.0f, 2.0f);
        ASSERT_NE(d, nullptr);
        _Thread* t = spawn(trainer5Thread_PracticeTaiaha);
        ASSERT_NE(t, nullptr);
        t->step = 2;
        said().clear();
        ASSERT_TRUE(until(71));
        frames(130);  // cross enabled after the line
        ASSERT_EQ(t->step, 3);
        if (c.lockOne) lock(kLock0, {d});
        p->anim = 0;
        controller.newButtons = kBtnCross;
        frame();
        controller.newButtons = 0;
        ASSERT_EQ(t->step, 4);
        frames(3 * 60 + 5);
        EXPECT_EQ(said(), c.lines) << c.lockOne;
        EXPECT_EQ(runs(trainer5Thread_PracticeTaiaha), !c.ends) << c.lockOne;
        if (!c.ends) { EXPECT_EQ(t->step, 3); }
        lock(kLock0, {});
    }
}

// ---- level 2: the wall ----

TEST_F(Lessons, OffTheWallBeforeTheCornerWalksBackToItAndAtTheCornerTheLessonWaitsForADummy) {
    start(3, idleMain);
    _Thread* t = spawn(trainer2Thread_PracticeWallStealth);
    ASSERT_NE(t, nullptr);
    t->step = 4;
    said().clear();
    p->moveMode = kMoveWall;
    ASSERT_TRUE(until(44));
    frames(130);  // the walk to the corner set up
    ASSERT_EQ(t->step, 5);
    p->moveMode = kMoveStealth;
    frame();
    EXPECT_EQ(t->step, 2);
    EXPECT_EQ(said(), (std::vector<unsigned>{44, 43}));
    // Back on the wall and at its corner, with no living dummy near: no time-out.
    t->step = 5;
    p->moveMode = kMoveWall;
    p->setPosition(22.0f, 7.65f, 21.84f);
    frames(30 * 60);
    EXPECT_EQ(t->step, 5);
    EXPECT_EQ(said(), (std::vector<unsigned>{44, 43}));
    // A dummy the single-stealth lesson marked dead is no living dummy.
    ObjHandle* dead = dummy(23.0f, 22.0f);
    ASSERT_NE(dead, nullptr);
    p->target = dead;
    training_markDummyDead(kLock0);
    frame();
    EXPECT_EQ(t->step, 5);
    ObjHandle* d = dummy(23.0f, 22.0f);
    ASSERT_NE(d, nullptr);
    frame();
    EXPECT_EQ(t->step, 6);
}

// ---- the levels' stand-alone predicates ----

TEST_F(Lessons, SpotsOfTheLevels) {
    start(3, idleMain);
    const struct {
        bool (*fn)(Point4d*);
        Point4d spot;
    } cases[] = {
        {training2_getSingleStealthInitialTargetPos, {8.35f, 8.04f, 43.14f, 3.2054f}},
        {training2_getGroupStealthInitialTargetPos, {10.23f, 8.25f, 36.13f, 2.92f}},
        {training2_getGroupStealthFinalTargetPos, {10.91f, 7.95f, 33.0f, 2.81f}},
        {training2_getWallStealthInitialTargetPos, {19.0f, 7.65f, 20.92f, 1.0f}},
        {training2_getWallStealthFinalTargetPos, {22.0f, 7.65f, 21.84f, 1.0f}},
        {training4_getRoofStealthTargetPos, {25.3f, 15.9f, -13.46f, 1.0f}},
        {training4_getLadderTargetPos, {17.75f, 8.02f, -24.57f, 1.0f}},
    };
    EXPECT_TRUE(training5_allTriLocksHit()) << "an empty lock group passes";
    for (const auto& c : cases) {
        Point4d out;
        EXPECT_TRUE(c.fn(&out));
        EXPECT_FLOAT_EQ(out.x, c.spot.x);
        EXPECT_FLOAT_EQ(out.y, c.spot.y);
        EXPECT_FLOAT_EQ(out.z, c.spot.z);
        EXPECT_FLOAT_EQ(out.w, c.spot.w);
    }
}

TEST_F(Lessons, UnlimitedArrowsOnlyForTheBowLessonUnlessThePlayerHadThem) {
    start(4, idleMain);
    const u32 flags0 = Game::fPlayer1SecretCodeActiveFlags0;
    for (bool had : {false, true}) {
        g_Training3_unlimited_arrows = 0;
        Game::fPlayer1SecretCodeActiveFlags0 = had ? 0x2000u : 0u;
        training3_UnlimitedArrows();
        EXPECT_EQ(Game::fPlayer1SecretCodeActiveFlags0 & 0x2000u, 0x2000u);
        training3_LimitArrows();
        EXPECT_EQ(Game::fPlayer1SecretCodeActiveFlags0 & 0x2000u, had ? 0x2000u : 0u) << had;
    }
    g_Training3_unlimited_arrows = 0;
    Game::fPlayer1SecretCodeActiveFlags0 = flags0;
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

// The trainers' services and the shape every training script shares: the
// dialogue-to-subtitle tables, the controller filters, the warnings, the
// reactions to birds and the boar, and the instruction step.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/sys_fixture.h"
#include "env/envBase.h"
#include "flow/game.h"
#include "flow/training.h"
#include "fx/sfx.h"
#include "game/flow/training_dialogue.h"
#include "game/obj/obj_pools_fixture.h"
#include "obj/path.h"
#include "pad/pad.h"
#include "player/player.h"
#include "player/vuduve.h"
#include "tSystem/sysStatus.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Warnings on, the terminal captured; a status of its own when the process has none.
struct Warnings {
    // Filled just when the process has no status object, and kept for the whole scope because the
    // destructor still goes through sysStatus::pTheStatus.
    std::optional<sysStatus> own;
    bool was = false;
    // Declared after own, so it is destroyed first: the capture ends while the status is still
    // alive.
    systest::TerminalCapture terminal;
    Warnings() {
        // The next line dereferences pTheStatus, so constructing a sysStatus has to register it
        // there. This must therefore come before the saved flag is read.
        if (!sysStatus::pTheStatus) own.emplace();
        was = sysStatus::pTheStatus->GetEnableWarnings();
        sysStatus::pTheStatus->SetEnableWarnings(true);
    }
    ~Warnings() {
        if (sysStatus::pTheStatus) sysStatus::pTheStatus->SetEnableWarnings(was);
    }
    bool said(const std::string& text) const { return terminal.text().find(text) != std::string::npos; }
};


// ---- the tables ----

// Every listed id of a level with its line, written out as ranges.
struct Range {
    unsigned firstId, lastId, firstLine;
};
const std::vector<std::vector<Range>> kLevels = {
    {{1, 6, 0}, {85, 85, 6}, {86, 86, 7}, {9, 9, 8}, {83, 83, 9}, {84, 84, 10}, {11, 20, 11}, {23, 23, 21},
     {87, 87, 22}, {24, 31, 23}, {155, 155, 31}, {165, 165, 32}, {167, 167, 33}},
    {{32, 34, 0}, {36, 36, 3}, {37, 37, 4}, {88, 88, 5}, {89, 89, 6}, {39, 46, 7}, {154, 154, 15}, {158, 158, 16},
     {161, 161, 17}},
    {{47, 52, 0}, {54, 54, 6}, {90, 95, 7}, {55, 55, 13}, {153, 153, 14}, {156, 156, 15}, {157, 157, 16}},
    {{56, 56, 0}, {57, 57, 1}, {59, 59, 2}, {60, 60, 3}, {61, 61, 4}, {79, 79, 5}, {80, 80, 6}, {62, 67, 7},
     {159, 159, 14}, {163, 163, 15}, {164, 164, 16}},
    {{69, 72, 0}, {97, 97, 4}, {160, 160, 5}, {162, 162, 6}, {166, 166, 7}},
};

TEST(TrainingTables, EveryListedIdShowsItsLine) {
    Warnings w;
    for (u32 training = 1; training <= 5; training++)
        for (const Range& r : kLevels[training - 1])
            for (unsigned id = r.firstId; id <= r.lastId; id++)
                EXPECT_EQ(training_subtitleLine(training, id), r.firstLine + (id - r.firstId))
                    << "training " << training << " id " << id;
    EXPECT_EQ(w.terminal.text(), "");
    EXPECT_STREQ(training_subtitleFile(1), "training1.txt");
    EXPECT_STREQ(training_subtitleFile(5), "training5.txt");
    // Trainings run from 1 to 5; the first number past them gives null instead of a file name.
    EXPECT_EQ(training_subtitleFile(6), nullptr);
}

TEST(TrainingTables, AnIdOutsideTheTableWarnsAndShowsLineZero) {
    const struct {
        u32 training;
        unsigned id;
        const char* warning;
    } cases[] = {
        {1, 7, "Unsupported dialogue ID 7 for training 1!"},
        {2, 35, "Unsupported dialogue ID 35 for training 2!"},
        {5, 1, "Unsupported dialogue ID 1 for training 5!"},
    };
    for (const auto& c : cases) {
        // A new capture for each case, so that a warning from the case before cannot satisfy this
        // one.
        Warnings w;
        EXPECT_EQ(training_subtitleLine(c.training, c.id), 0u) << c.id;
        EXPECT_TRUE(w.said(c.warning)) << w.terminal.text();
    }
}

TEST(TrainingDialogue, IsFatalOffTheTrainingLevels) {
    systest::TerminalCapture terminal;
    const eLevel level = game.levelManager.level;
    const int rc = systest::runOnConsole([] {
        game.levelManager.level = static_cast<eLevel>(13);
        // This call must not return: reaching the next statement is itself the failure. The level
        // is therefore put back outside the lambda, where it happens either way.
        training_playDialogue(1);
        ADD_FAILURE() << "played";
    });
    game.levelManager.level = level;
    EXPECT_NE(rc, 0);
    EXPECT_NE(terminal.text().find("Current level 13 is not a training level"), std::string::npos) << terminal.text();
}

// ---- controller filters and warnings ----

TEST(TrainingPad, KeyExclusiveLeavesTheMaskAndTheAlwaysButtons) {
    PadManager* was = gPadManager;
    auto pads = std::make_unique<PadManager>();
    gPadManager = pads.get();
    Pad& pad = pads->pads[0];
    // A pending record is planted before each of the first two calls, so the count shows whether
    // that call cleared the records.
    pad.recordCount = 1;
    training_keyExclusive(0x8, 0);
    // The mask lists what is disabled. The buttons in 0xF900 stay enabled next to the requested
    // 0x8, which leaves 0x06F7 disabled.
    EXPECT_EQ(pad.disableKeyMask, 0xFFFFull & ~0xF908ull);
    EXPECT_EQ(pad.recordCount, 0) << "the key records are cleared";
    pad.recordCount = 1;
    // A zero mask means that nothing is disabled, not that the 0xF900 buttons alone remain.
    training_keyExclusive(0, 0);
    EXPECT_EQ(pad.disableKeyMask, 0u);
    EXPECT_EQ(pad.recordCount, 1) << "enabling keeps the key records";
    training_buttons(kBtnCross | kBtnCircle);
    // The two buttons add 0x60 to the permanent 0xF900, so 0x069F is disabled. This also leaves a
    // non-zero mask for the next call to clear.
    EXPECT_EQ(pad.disableKeyMask, 0xFFFFull & ~0xF960ull);
    training_allButtons();
    EXPECT_EQ(pad.disableKeyMask, 0u);
    gPadManager = was;
}

TEST(TrainingWarnings, ALockGroupPastTheThreeOnlyWarns) {
    Warnings w;
    // The refusal shows in the warning alone; the result is still true, so a caller cannot detect
    // it from the return value.
    EXPECT_TRUE(training_forceTransparentLock(kLock3, true));
    EXPECT_TRUE(w.said("Locktype 3 not allowed in training mode!")) << w.terminal.text();
}

TEST(TrainingWarnings, BlockingPolygonsWithoutMarkersWarn) {
    Warnings w;
    envObjectManager* objects = envBase::pTheObjectManager;
    // With no object manager there is nowhere to find the markers. The pointer is restored before
    // the text is checked, so later tests get the real one back.
    envBase::pTheObjectManager = nullptr;
    EXPECT_FALSE(training_ChangeBlockingPolys(true));
    envBase::pTheObjectManager = objects;
    EXPECT_TRUE(w.said("The Blocking Polys for the Training Level were missing!")) << w.terminal.text();
}

// ---- the trainer on its level ----

// A training level's player and trainer in fresh pools; the trainer's path is
// run frame by frame, its lines heard through the sound manager.
struct TrainerLevel : ::testing::Test {
    // These initialisers run when the fixture is built, before start() changes the globals. A test
    // may therefore call start() repeatedly and TearDown still restores the original values.
    eLevel level = game.levelManager.level;
    float frameTime = game.frameTime;
    u64 flags = Game::sFlags;  // the scripts open the inn door
    ObjHandle* trainer = nullptr;
    Player* p = nullptr;
    std::optional<trainingtest::DialogueEar> ear;

    std::vector<unsigned>& said() { return ear->said(); }
    // Replaces the listener so that lines heard in an earlier case are not counted. A reference
    // obtained from said() before this call is dangling afterwards.
    void listen() {
        ear.reset();
        ear.emplace();
    }

    // The order matters: the pools are emptied before anything is created, the level is set before
    // the objects that depend on it, and the listener exists before the first frame can speak. A
    // failed ASSERT here leaves this function but not the calling test.
    void start(int l) {
        objtest::freshPools();
        game.levelManager.level = static_cast<eLevel>(l);
        game.frameTime = 1.0f / 60.0f;
        gPlayer1Handle = game.objManager.createObj(kObjPlayer, "VUDUVE", vuduveThread_Main, 6);
        ASSERT_NE(gPlayer1Handle, nullptr);
        p = static_cast<Player*>(gPlayer1Handle->obj);
        trainer = game.objManager.createObj(kObjExtras, "TRAINING", training_mainThreadOf(l),
                                            static_cast<eObjId>(kObjIdTrainer));
        ASSERT_NE(trainer, nullptr);
        ASSERT_EQ(training_getTrainer(), trainer);
        listen();
        frame();  // the main thread's set-up
    }
    // The threads run first and the listener follows, so a line started by a thread can be checked
    // as soon as this returns.
    void frame() {
        trainer->obj->path.execute();
        ear->afterThreads();
    }
    bool runs(void (*fn)()) const {
        // A slot's function counts only while the slot is in use.
        for (const _Thread& t : trainer->obj->path.threads)
            if (t.inUse && t.function == fn) return true;
        return false;
    }
    void TearDown() override {
        ear.reset();
        gPlayer1Handle = nullptr;
        game.levelManager.level = level;
        game.frameTime = frameTime;
        Game::sFlags = flags;
    }
};

TEST_F(TrainerLevel, BirdsAndTheBoarGetTheirLines) {
    enum Kind { kBirds, kBoar };
    const struct {
        // The level number is one above the training number: level 3 runs the trainer2 scripts.
        int level;
        Kind kind;
        u32 count;
        void (*reaction)();
        unsigned line;  // 0: no reaction
        u32 countAfter;
    } cases[] = {
        {3, kBirds, 1, trainer2Thread_BirdsDisturbed, 32, 1},
        {3, kBirds, 2, trainer2Thread_BirdsDisturbed, 33, 2},
        {3, kBirds, 3, trainer2Thread_BirdsDisturbed, 32, 3},
        {4, kBirds, 12, trainer3Thread_BirdsDisturbed, 50, 12},
        {4, kBirds, 13, trainer3Thread_BirdsDisturbed, 51, 0},
        {4, kBoar, 1, trainer3Thread_BoarHit, 47, 1},
        {4, kBoar, 2, trainer3Thread_BoarHit, 48, 2},
        {4, kBoar, 3, trainer3Thread_BoarHit, 49, 3},
        {4, kBoar, 4, trainer3Thread_BoarHit, 0, 4},
    };
    for (const auto& c : cases) {
        start(c.level);
        // Refers into the player that start() has just created, so it must be taken again for each
        // case.
        u32& count = c.kind == kBirds ? p->training.birdsDisturbed : p->training.boarHits;
        EXPECT_EQ(count, 0u) << "the main thread's set-up clears the count";
        count = c.count;
        said().clear();
        // Raises the signal directly, in place of a real disturbance or hit; the main thread
        // answers it in the frame that follows.
        trainer->obj->path.setSignal(c.kind == kBirds ? 0x1000000u : 0x2000000u, nullptr);
        frame();
        EXPECT_EQ(runs(c.reaction), c.line != 0) << c.level << " " << c.count;
        if (c.line) {
            ASSERT_FALSE(said().empty());
            EXPECT_EQ(said().front(), c.line) << c.level << " " << c.count;
        }
        EXPECT_EQ(count, c.countAfter);
    }
}

// After the closing conversation the main thread still runs its window check
// every frame, but the window stays closed: the conversation closed it for good.
TEST_F(TrainerLevel, TheSubtitleWindowStaysClosedAfterEveryConversation) {
    SfxManager* was = gSfxManager;
    gSfxManager = &game.sfxManager;
    FontManager* fonts = game.sfxManager.fontManager;
    game.sfxManager.fontManager = nullptr;  // no window can open: the check's attempts show in its effects
    const u32 finished = game.sfxManager.subtitleFinished;
    const u8 subtitles = Game::fSubtitles;
    Game::fSubtitles = 0;  // a line has ended once its stream has
    const struct {
        int level;
        u8 conversationStep;  // the main thread's step that starts the conversation
        void (*conversation)();
        unsigned lastLine;
    } cases[] = {
        {2, 4, trainer1Thread_Conversation, 155}, {3, 4, trainer2Thread_Conversation, 158},
        {4, 2, trainer3Thread_Conversation, 156}, {5, 3, trainer4Thread_Conversation, 159},
        {6, 2, trainer5Thread_Conversation, 166},
    };
    for (const auto& c : cases) {
        start(c.level);
        // One-second frames get through the conversation's waits quickly. This has to come after
        // start(), which sets a sixtieth of a second.
        game.frameTime = 1.0f;
        // The case before left this at 1, which would make the check after the conversation pass
        // without proof.
        game.sfxManager.subtitleFinished = 0;
        _Thread* main = trainer->obj->path.mainThread;
        ASSERT_NE(main, nullptr);
        // Jumps the main thread straight to the step that starts the conversation, skipping the
        // lessons before it.
        main->step = c.conversationStep;
        frame();
        ASSERT_TRUE(runs(c.conversation)) << c.level;
        // The limit keeps a conversation that never ends from hanging the test; the check below
        // then reports it.
        for (int i = 0; i < 10000 && runs(c.conversation); i++) frame();
        EXPECT_FALSE(runs(c.conversation)) << c.level;
        ASSERT_FALSE(said().empty());
        EXPECT_EQ(said().back(), c.lastLine) << c.level;
        EXPECT_EQ(game.sfxManager.subtitleFinished, 1u) << c.level;
        // A marker value: an attempt to open the window would overwrite it, as the last check of
        // the loop shows with 0.017.
        game.sfxManager.subtitleEffects.timeLeft = 5.0f;
        for (int i = 0; i < 3; i++) frame();
        EXPECT_EQ(game.sfxManager.subtitleEffects.timeLeft, 5.0f) << "the window check tried to open it";
        EXPECT_EQ(game.sfxManager.subtitleWindow, nullptr);
        // A main thread whose window was never closed for good tries again.
        game.sfxManager.subtitleFinished = 0;
        // The counter-check: with the flag cleared the same frame does change timeLeft, so the
        // untouched 5.0 above really meant that no attempt was made.
        frame();
        EXPECT_FLOAT_EQ(game.sfxManager.subtitleEffects.timeLeft, 0.017f) << c.level;
    }
    game.sfxManager.subtitleFinished = finished;
    Game::fSubtitles = subtitles;
    game.sfxManager.fontManager = fonts;
    gSfxManager = was;
}

// ---- the instruction step on a fake player and clock ----

struct FakePlayer {
    int setUps = 0, tests = 0;
    bool done = false;
};
// Global because a thread's function is a plain function pointer and cannot carry the test's
// state. SetUp resets it for each test.
FakePlayer gFake;

// Say 1, then an instruction step on counter A with a 14 s time-out that goes back to the say step.
void fakeLesson() {
    Lesson l;
    switch (l.step()) {
    case 0:
        l.setTimer(0.0f);
        // say() moves on to step 1 by itself, which is why this case has no advance().
        l.say(1);
        break;
    case 1:
        // Counter A remembers that the set-up is done. The time-out branch goes back to step 0
        // without clearing it, so the second pass tests without setting up again.
        switch (l.instruction(kTrainA, 14.0f, [] { gFake.setUps++; },
                              [] {
                                  gFake.tests++;
                                  return gFake.done;
                              })) {
        case kInstructionPassed: l.advance(); break;
        case kInstructionTimedOut: l.setStep(0); break;
        default: break;
        }
        break;
    default: break;
    }
}

// Runs fakeLesson on a thread of its own and never calls start(), so p and trainer stay null here.
// Its frame() hides the base version, which would go through the trainer.
struct InstructionStep : TrainerLevel {
    _Thread thread{};
    s32 fast = game.debug.fastTraining;
    u8 subtitles = Game::fSubtitles;
    void SetUp() override {
        game.levelManager.level = static_cast<eLevel>(2);
        // Half seconds are exact in binary, so four frames add up to exactly 2.0 and the boundary
        // can be tested.
        game.frameTime = 0.5f;
        Game::fSubtitles = 0;  // the line has ended once the stream has
        listen();
        gFake = FakePlayer{};
        thread.inUse = 1;
        thread.function = fakeLesson;
    }
    void TearDown() override {
        game.debug.fastTraining = fast;
        // Must follow the restored setting, since a change to fastTraining is taken over through
        // this call.
        training_checkCheat();
        Game::fSubtitles = subtitles;
        // The thread is a member of this fixture, so the global must not keep pointing at it.
        g_curr_thread = nullptr;
        TrainerLevel::TearDown();
    }
    void frame() {
        // Set before each run because fakeLesson builds its Lesson without naming a thread.
        g_curr_thread = &thread;
        thread.execute();
        ear->afterThreads();
    }
    float counterA() const { return Lesson(const_cast<_Thread*>(&thread)).counter(kTrainA); }
};

TEST_F(InstructionStep, SetUpAfterTheLineTestFromTheNextFrameAndRetryWithoutASecondSetUp) {
    game.debug.fastTraining = 0;
    training_checkCheat();
    frame();  // say 1
    EXPECT_EQ(said(), std::vector<unsigned>{1});
    EXPECT_EQ(thread.step, 1);
    for (int i = 0; i < 4; i++) frame();  // 2.0 s: not yet above 2.0
    EXPECT_EQ(gFake.setUps, 0);
    // The fifth frame brings the timer to 2.5 s, past the wait after the line.
    frame();
    EXPECT_EQ(gFake.setUps, 1);
    EXPECT_EQ(gFake.tests, 0) << "the test first runs on the next frame";
    EXPECT_FLOAT_EQ(counterA(), 1.0f);
    frame();
    EXPECT_EQ(gFake.tests, 1);
    // 14 s later the step goes back to the line; the set-up is not done again.
    while (thread.step == 1) frame();
    EXPECT_EQ(thread.step, 0);
    frame();
    EXPECT_EQ(said(), (std::vector<unsigned>{1, 1}));
    const int tests = gFake.tests;
    // Counter A is still 1, so the two-second wait is skipped along with the set-up.
    frame();
    EXPECT_EQ(gFake.tests, tests + 1) << "tested right after the repeated line";
    EXPECT_EQ(gFake.setUps, 1);
    gFake.done = true;
    frame();
    EXPECT_EQ(thread.step, 2);
}

TEST_F(InstructionStep, FastTrainingSetsUpAndTestsAtOnce) {
    game.debug.fastTraining = 1;
    training_checkCheat();
    frame();
    // The second frame does both: without the wait, the set-up and the first test share one frame.
    // The third frame then adds a test but no set-up.
    frame();
    EXPECT_EQ(gFake.setUps, 1);
    EXPECT_EQ(gFake.tests, 1);
    frame();
    EXPECT_EQ(gFake.setUps, 1);
    EXPECT_EQ(gFake.tests, 2);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

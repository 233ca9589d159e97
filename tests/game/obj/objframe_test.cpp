// The object manager's frame step: who takes part while paused or dying,
// the order of class update, threads and removal, the extra-model draw
// lists and the character shadow's fade.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "char/chrHier.h"
#include "char/engObj3D.h"
#include "common/sys_fixture.h"
#include "env/envBase.h"
#include "flow/flow.h"
#include "flow/game.h"
#include "obj/envobj.h"
#include "plt/devcons.h"
#include "game/obj/obj_pools_fixture.h"
#include "obj/obj3d.h"
#include "obj/objdraw.h"
#include "mod/engModel.h"
#include "mod/modModel.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysStatus.h"
#include "vu/vuMan.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Tests on this fixture start from emptied pools, a frame time of 0.02, no pause bits and an empty
// run log. The thread, path and trigger globals are cleared too, since counting() reads
// g_curr_path to learn whose thread is running. One om.update() is one frame: the tests make
// trigger volumes with volume(), call update() and compare runs(), the ages and the live count.
struct ObjFrameTest : ::testing::Test {
    void SetUp() override {
        objtest::freshPools();
        gObjManager = &game.objManager;
        game.frameTime = 0.02f;
        game.stateFlags = 0;
        g_curr_thread = nullptr;
        g_curr_path = nullptr;
        g_curr_trigger = nullptr;
        runs().clear();
    }
    // The pause test leaves its bit set, so it is cleared here before it can reach the next test.
    void TearDown() override { game.stateFlags = 0; }
    ObjManager& om = game.objManager;

    // The objects whose thread ran, in order, by kind.
    static std::string& runs() {
        static std::string s;
        return s;
    }
    static void counting() {
        // Only the last digit of the kind is logged: 99 shows as 9 and kObjIdArrowShot as 7. Kinds
        // compared in one test need different last digits.
        runs() += static_cast<char>('0' + g_curr_path->owner->obj->objId % 10);
        runs() += ' ';
    }
    ObjHandle* volume(u32 kind) { return om.createObj(kObjTriggerV, "T", counting, kind); }
};

TEST_F(ObjFrameTest, PausedObjectsStandStillButExpire) {
    ObjHandle* a = volume(1);
    ObjHandle* b = volume(3);
    ASSERT_TRUE(a && b);
    om.update();
    EXPECT_EQ(runs(), "1 3 ");
    EXPECT_FLOAT_EQ(a->obj->age, 0.02f);
    game.stateFlags |= 1;
    // 0.01 is shorter than the frame's 0.02, so the countdown ends within this single update
    // although the game is paused.
    b->obj->kill(0.01f);
    om.update();
    EXPECT_EQ(runs(), "1 3 ") << "no thread runs while paused";
    EXPECT_FLOAT_EQ(a->obj->age, 0.02f) << "no class update while paused";
    EXPECT_EQ(om.liveObjects(), 1u) << "the countdown runs out and the object goes";
}

TEST_F(ObjFrameTest, DyingObjectsFreezeExceptArrowsAndKind99) {
    ObjHandle* plain = volume(1);
    ObjHandle* arrow = volume(kObjIdArrowShot);
    ObjHandle* k99 = volume(99);
    ASSERT_TRUE(plain && arrow && k99);
    // A delay of 5.0 against a frame of 0.02 keeps all three dying but still present when the
    // threads run.
    for (ObjHandle* h : {plain, arrow, k99}) h->obj->kill(5.0f);
    om.update();
    EXPECT_EQ(runs(), "7 9 ");
    EXPECT_EQ(plain->obj->age, 0.0f);
    EXPECT_FLOAT_EQ(arrow->obj->age, 0.02f);
}

TEST_F(ObjFrameTest, RemovalComesAfterTheThreadsOfTheFrame) {
    ObjHandle* a = volume(1);
    ObjHandle* b = volume(2 + 3);
    ASSERT_TRUE(a && b);
    // As if its class update had asked for its removal.
    b->obj->path.signals |= kSignalRemove;
    om.update();
    // 5 is in the log although its removal was already asked for: the threads run first, and the
    // object leaves in the same update.
    EXPECT_EQ(runs(), "1 5 ");
    EXPECT_EQ(om.liveObjects(), 1u);
    EXPECT_EQ(om.getFirstObj(), a);
}

TEST_F(ObjFrameTest, IdleTranslationFollowsPadZero) {
    PadManager pads{};
    PadManager* saved = gPadManager;
    gPadManager = &pads;
    pads.padCount = 1;
    // Just above the limit of 90. The comparison is strict: 90.5 switches idle translation off,
    // exactly 90.0 switches it on again.
    pads.pads[0].idleTime = 90.5f;
    om.update();
    EXPECT_TRUE(ObjManager::disableAllIdleTranslation);
    pads.pads[0].idleTime = 90.0f;
    om.update();
    EXPECT_FALSE(ObjManager::disableAllIdleTranslation);
    // With no pad counted the idle time is ignored, even at 200.
    pads.padCount = 0;
    pads.pads[0].idleTime = 200.0f;
    om.update();
    EXPECT_FALSE(ObjManager::disableAllIdleTranslation);
    gPadManager = saved;
    EXPECT_EQ(om.shadowDistance, 20.0f);
}

TEST_F(ObjFrameTest, ExtraModelListsIgnoreNullAndEmptyAfterDrawing) {
    const Matrix m = Matrix::Identity();
    om.AddExtraModelToDrawList(nullptr, &m, &m);
    om.AddExtraModelInstanceToDrawList(nullptr, &m, &m, &m);
    EXPECT_EQ(om.extraModelCount, 0u);
    EXPECT_EQ(om.extraInstanceCount, 0u);
    // Not a real model, only an aligned non-null address: the test counts entries and asks for no
    // drawing.
    alignas(16) static u8 fake[64];
    om.AddExtraModelToDrawList(reinterpret_cast<EngModel*>(fake), &m, &m);
    om.AddExtraModelInstanceToDrawList(reinterpret_cast<modModel*>(fake), &m, &m, &m);
    EXPECT_EQ(om.extraModelCount, 1u);
    EXPECT_EQ(om.extraInstanceCount, 1u);
    om.finishDrawingEngModels();
    EXPECT_EQ(om.extraModelCount, 0u);
    EXPECT_EQ(om.extraInstanceCount, 0u);
}

// Fills each list to its limit and then adds one more, which must end the run with that list's own
// message. For the instance list the loop makes 17 calls, i = 0 to 16; the last does not return,
// so added stays at 16 and runOnConsole gives 1.
TEST_F(ObjFrameTest, ExtraModelListsAreFatalWhenFull) {
    struct Case {
        const char* message;
        u32 fits;
        bool instances;
    } cases[] = {{"ObjManager::AddExtraModelToDrawList-too many models (max is 64)\n", 64, false},
                 {"ObjManager::AddExtraModelInstanceToDrawList-too many models (max is 16)\n", 16, true}};
    alignas(16) static u8 fake[64];
    const Matrix m = Matrix::Identity();
    for (const Case& c : cases) {
        // The fatal call of the case before leaves its list full, so the lists are emptied first.
        om.finishDrawingEngModels();
        u32 added = 0;
        systest::TerminalCapture terminal;
        const int rc = systest::runOnConsole([&] {
            for (u32 i = 0; i <= c.fits; i++) {
                if (c.instances) om.AddExtraModelInstanceToDrawList(reinterpret_cast<modModel*>(fake), &m, &m, &m);
                else om.AddExtraModelToDrawList(reinterpret_cast<EngModel*>(fake), &m, &m);
                added++;
            }
        });
        EXPECT_EQ(rc, 1) << c.message;
        EXPECT_EQ(added, c.fits) << c.message;
        EXPECT_NE(terminal.text().find(c.message), std::string::npos) << terminal.text();
    }
    om.finishDrawingEngModels();
}

// The fade is linear in the squared distance, not in the distance. With a limit of 20 it starts at
// 15, and 225 to 400 is a span of 175. At 16 that is (256 - 225) / 175 = 0.177, so 48 falls to
// 39.5 and is cut to 39; at 19.9 only 1 is left; at 20 nothing is drawn.
TEST(ObjShadow, FadesOverTheLastFiveUnits) {
    struct Case {
        float distance;
        bool drawn;
        u8 alpha;
    } cases[] = {
        {10.0f, true, 48},
        {15.0f, true, 48},
        {16.0f, true, static_cast<u8>(48.0f * (1.0f - 31.0f / 175.0f))},
        {19.9f, true, static_cast<u8>(48.0f * (1.0f - (19.9f * 19.9f - 225.0f) / 175.0f))},
        {20.0f, false, 0},
        {25.0f, false, 0},
    };
    for (const Case& c : cases) {
        u8 alpha = 99;
        EXPECT_EQ(obj_shadowAlpha(c.distance * c.distance, 20.0f, 48, &alpha), c.drawn) << c.distance;
        if (c.drawn) {
            EXPECT_EQ(alpha, c.alpha) << c.distance;
        }
    }
}

}  // namespace

namespace {

// Which objects each draw pass takes: characters of its pass, static models
// of the pass's priority class.
TEST(ObjDrawPasses, EachPassTakesItsOwnObjects) {
    objtest::freshPools();
    ObjManager& om = game.objManager;
    ObjHandle* crate = om.createObj(kObjMscobj, "CRATE", nullptr, 1);
    ObjHandle* volume = om.createObj(kObjTriggerV, "T", nullptr, 4);
    ASSERT_TRUE(crate && volume);
    Obj3D* c = static_cast<Obj3D*>(crate->obj);
    ASSERT_NE(c->getEngModel(), nullptr);
    c->getEngModel()->SetPriorityClass(1);
    EXPECT_FALSE(om.drawIfObj3D(crate, 0)) << "a static model is no character";
    EXPECT_FALSE(om.drawIfObj3D(volume, 0));
    EXPECT_FALSE(om.drawIfModel(volume, 0));
    EXPECT_FALSE(om.drawIfModel(crate, 0)) << "priority class 1 is the second pass";
    EXPECT_EQ(om.drawObj(volume), 0) << "classes below 5 prepare nothing";
    om.destroy();
}

}  // namespace

namespace {

// The start of a frame as the hardware sees it: the character and model
// batches queued on the VIF1 channel, read in queue order, interleaved with
// the environment's calls.
struct RecordingEnv : envBase {
    std::string log;
    // Index of the next queue entry not yet logged; it follows the queue's head round the ring.
    u32 seen = 0;
    RecordingEnv() : envBase(7) {}
    int Load(void*) override { return 1; }
    // Logs the batches queued since the last call, told apart by their start callback. The index
    // wraps at q.size, so a queue that runs past its end is still read in order; an unknown
    // callback is logged as ? and fails the comparison.
    void takeBatches() {
        dmaQueue& q = dmaManager::manager.mainQueue;
        for (; static_cast<s32>(seen) != q.head; seen = (seen + 1) % static_cast<u32>(q.size)) {
            void (*start)() = q.entries[seen].startCallback;
            log += start == StartCharDraw ? "chars " : start == modModel::sStartDraw2 ? "models " : "? ";
        }
    }
    void note(const char* call) {
        // Batches first: what was queued before this environment call has to stand before it in
        // the log.
        takeBatches();
        log += call;
    }
    void Draw(tRenderEnv*) override { note("env "); }
    void DrawTransparent() override { note("transparent "); }
    void Update() override { note("update "); }
};

TEST(ObjDrawPasses, FrameStartDrawsBothPassesAroundTheTransparentPart) {
    struct Case {
        u32 stateFlags;
        const char* order;
    } cases[] = {
        {0, "env chars models transparent models chars update "},
        {1, "env chars models transparent models chars "},
    };
    for (const Case& c : cases) {
        objtest::freshPools();
        game.stateFlags = c.stateFlags;
        std::string log;
        const int rc = systest::runOnConsole([&] {
            // Saved before the recorder is made and put back after it is gone, so the global does
            // not keep pointing at a local object.
            envBase* saved = envBase::pTheEnvironmentBase;
            {
                RecordingEnv env;
                // Hold the channel busy so every batch waits in the queue in the order it was handed over.
                dmaManager::manager.Init();
                dmaManager::manager.state = DMA_STATE_SENDING;
                // The characters' temporary texture room that the engine keeps
                // at start-up: the frame's shadow texture is cut from it.
                EngObj3D::tempTextureBlock = 0;
                StartDraw();
                EngObj3D::tempTextureBlock = -1;
                // No environment call follows the last batches when the game is paused, so without
                // this the closing models and chars would not be logged.
                env.takeBatches();
                log = env.log;
                dmaManager::manager.Init();
            }
            envBase::pTheEnvironmentBase = saved;
        });
        game.stateFlags = 0;
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(log, c.order) << "pause flags " << c.stateFlags;
        game.objManager.destroy();
    }
}

}  // namespace

// With the object manager's readout on, the placed enemy nearest the player
// shows its record's enemy words field by field.
TEST_F(ObjFrameTest, TheReadoutShowsTheNearestEnemysRecord) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        ObjHandle* p = om.createObj(kObjPlayer, "VUDUVE", nullptr, kObjIdPlayer);
        ObjHandle* e = om.createObj(kObjNpc, "NME", nullptr, 9);
        ASSERT_TRUE(p && e);
        gPlayer1Handle = p;
        alignas(16) u8 rec[256] = {};
        auto put = [&](u32 at, u32 v) { std::memcpy(rec + at, &v, 4); };
        // Neighbouring fields get different values, so a wrong shift or mask shows in the text.
        // Group 7 starts at bit 0, behavior 5 at bit 8, range 30 at bit 12, gong is bit 20, door
        // id 9 starts at bit 21 and end of level is bit 30.
        put(192, 7u | 5u << 8 | 30u << 12 | 1u << 20 | 9u << 21 | 1u << 30);
        put(196, 4u | 6u << 8 | 2u << 16);
        put(200, 3u | 10u << 4 | 2u << 12 | 4u << 16);
        put(204, 1u << 20);
        // Respawn count 2, limit 3 from bit 8, counter at bit 13, and the stealth values 4, 5 and
        // 6 from bits 16, 19 and 22.
        put(236, 2u | 3u << 8 | 1u << 13 | 4u << 16 | 5u << 19 | 6u << 22);
        put(52, 3u);
        rec[231] = 11;
        e->obj->lobBase = reinterpret_cast<envLevelObjectBase*>(rec);
        static_cast<Obj3D*>(e->obj)->setPosition(3.0f, 0.0f, 0.0f);
        game.debug.debugObjMan = 1;
        sysStatus* status = sysStatus::Status();
        ASSERT_NE(status, nullptr);
        status->printConsole.Clear();
        om.update();
        game.debug.debugObjMan = 0;
        // The console's rows joined, so a line it wrapped reads whole.
        std::string t;
        for (int row = 0; row < status->printConsole.lines; row++) {
            char out[300];
            pltDevConsLine(status->printConsole.handle, row, out, sizeof out);
            t += out;
        }
        status->printConsole.Clear();
        for (const char* line : {"group id:7 behavior:5  range:30  gong:1 doorid:9 armor:0",
                                 "end of level 1 sim move: 0", "init pause time:4 next pause time:6 alert door id:2",
                                 "fight type:3 pause time:10 num attacks:2 num attackers:4",
                                 "stay together: 0 visible group 11",
                                 "respwn cnt: 2 respwn if less: 3 counter: 1 single stlth: 4 double stlth: 5 "
                                 "wall stlt: 6",
                                 "death cnt: 3 no ground rise: 1"})
            EXPECT_NE(t.find(line), std::string::npos) << line << "\n" << t;
        // The record is a local array, so the object must let go of it before reset works on the
        // objects.
        e->obj->lobBase = nullptr;
        gPlayer1Handle = nullptr;
        om.reset();
    }, {"VUDUVE", "NME"}), 0);
}

}  // namespace VORUNDEL_TEST_FILE

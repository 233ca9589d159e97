// The player's jumps, ladders and fights on the demo figure: which thread a
// jump kind starts, the launches off a drop, a roof jump dropping the stealth
// locks, the hang's level end, the ladder's way off, the block tables, the
// bow's damage and release, and the weapon against the level.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "camera/camera.h"
#include "char/engObj3D.h"
#include "collis/collider.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "common/file_fixture.h"
#include "engine/engine_fixture.h"
#include "eng/engUtil.h"
#include "fixtures/demo_animcmds.h"
#include "fixtures/demo_character.h"
#include "fixtures/demo_models.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "game/combat/knockb_fixture.h"
#include "obj/objmanager.h"
#include "pad/pad.h"
#include "player/player.h"
#include "player/vuduve.h"
#include "tSystem/sysControl.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr float kPi = 3.14159265f;

// ---- tables -------------------------------------------------------------------------------

TEST(VuduveJumpTables, KindToThread) {
    // The jump code is not simply the kind repeated: kinds 1 to 6 keep their number, while 8, 9
    // and 13 all report 10, and 9 and 13 even share a thread. Kinds 0, 7 and 14 must give a null
    // thread with code 0, which covers both ends of the range and the gap in it.
    struct Case {
        u32 kind;
        void (*thread)();
        u32 eJump;
    } cases[] = {
        {0, nullptr, 0},
        {1, vuduveThread_MoveJump, 1},
        {2, vuduveThread_MoveJumpUp1, 2},
        {3, vuduveThread_MoveJumpUp2, 3},
        {4, vuduveThread_MoveJumpUp3, 4},
        {5, vuduveThread_MoveJumpUp4, 5},
        {6, vuduveThread_MoveJumpUp5, 6},
        {7, nullptr, 0},
        {8, vuduveThread_MoveJumpDown1, 10},
        {9, vuduveThread_MoveJumpDown2, 10},
        {13, vuduveThread_MoveJumpDown2, 10},
        {14, nullptr, 0},
    };
    for (const Case& c : cases) {
        const VuduveJumpChoice j = vuduve_jumpOfKind(c.kind);
        EXPECT_EQ(j.thread, c.thread) << c.kind;
        EXPECT_EQ(j.eJump, c.eJump) << c.kind;
    }
}

// The launch is picked by the animation playing when the drop begins. Animations 30 and 0 expect
// the same pair, 0.04 and 0.5. The delay is in seconds; WalkingOffADropLaunchesAfterItsDelay below
// checks it again as a count of frames.
TEST(VuduveJumpTables, DropLaunchByTheAnimationPlaying) {
    struct Case {
        u32 anim;
        float speed, delay;
    } cases[] = {{43, 0.1f, 0.25f}, {42, 0.1f, 0.25f}, {72, 0.06f, 0.5f}, {30, 0.04f, 0.5f}, {0, 0.04f, 0.5f}};
    for (const Case& c : cases) {
        // No row expects 0, so an output the function leaves unwritten fails the check.
        float speed = 0, delay = 0;
        vuduve_dropLaunch(c.anim, &speed, &delay);
        EXPECT_FLOAT_EQ(speed, c.speed) << c.anim;
        EXPECT_FLOAT_EQ(delay, c.delay) << c.anim;
    }
}

// Follows a block through its three lookups: direction to idle stance, attack height and stance to
// block, then block and heaviness to the reaction when the blow lands. The stance numbers of the
// first table are the idle inputs of the second, and its blocks 231, 236 and 245 come back as
// inputs of the third.
TEST(VuduveCombatTables, IdleBlocksBlocksAndBlockedBlows) {
    struct Idle {
        int dir;
        u32 anim;
    } idles[] = {{kDirRight, 247}, {kDirBack, 242}, {kDirLeft, 250}, {kDirFront, 230}, {kDirNone, 230}};
    // No direction at all must give the same stance as the front, 230.
    for (const Idle& c : idles) EXPECT_EQ(vuduve_blockIdleAnimOfDir(c.dir), c.anim) << c.dir;
    struct Block {
        u32 height, idle, anim;
    } blocks[] = {{0, 247, 231}, {1, 230, 231}, {1, 247, 233}, {1, 250, 232}, {1, 242, 245},
                  {2, 230, 234}, {2, 242, 242}, {3, 247, 236}, {3, 1, 245},   {4, 230, 0}};
    // At height 1 the stance decides: 230, 247, 250 and 242 give four different blocks. The row
    // with idle 1 is none of the stances from the table above and still expects a block, 245,
    // while height 4 expects 0.
    for (const Block& c : blocks) EXPECT_EQ(vuduve_blockAnimFor(c.height, c.idle), c.anim) << c.height << " " << c.idle;
    // An axe against the sword, and kinds 15 and 54, are heavy: 241 whatever the block.
    EXPECT_TRUE(vuduve_blockHitHeavy(9, true, kWeaponSword));
    // Kind 9 is heavy only with both conditions met: changing the weapon to the taiaha, or the
    // flag to false, makes the blow ordinary again. Kinds 15 and 54 need neither.
    EXPECT_FALSE(vuduve_blockHitHeavy(9, true, kWeaponTaiaha));
    EXPECT_FALSE(vuduve_blockHitHeavy(9, false, kWeaponSword));
    EXPECT_TRUE(vuduve_blockHitHeavy(15, false, kWeaponAxe));
    EXPECT_TRUE(vuduve_blockHitHeavy(54, false, kWeaponAxe));
    struct Hit {
        bool heavy;
        u32 block, anim;
    } hits[] = {{true, 231, 241}, {false, 231, 254}, {false, 236, 264}, {false, 252, 274}, {false, 245, 270}};
    // Block 231 appears twice to show that heaviness wins over the block: 241 when heavy, 254 when
    // not.
    for (const Hit& c : hits) EXPECT_EQ(vuduve_blockHitAnimFor(c.heavy, c.block), c.anim) << c.block;
}

// The side of the blow matters for the axe and the taiaha only. The sword expects one animation
// for both sides, 118 when it sticks and 119 when it bounces.
TEST(VuduveCombatTables, SwordAndAxeStickInThirteenAndFifteenTheTaiahaBounces) {
    struct Case {
        u32 surface, weapon;
        bool sticks;
        u32 left, right;
    } cases[] = {
        {13, kWeaponSword, true, 118, 118},   {15, kWeaponSword, true, 118, 118}, {15, kWeaponAxe, true, 125, 126},
        {13, kWeaponTaiaha, false, 91, 92},   {14, kWeaponSword, false, 119, 119}, {2, kWeaponAxe, false, 127, 128},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vuduve_weaponSticks(c.surface, c.weapon), c.sticks) << c.surface << " " << c.weapon;
        // The expected value of sticks is passed on, not the result of the call above, so a wrong
        // answer about the surface does not also upset the animation checks.
        EXPECT_EQ(vuduve_weaponHitAnim(c.weapon, c.sticks, true), c.left) << c.weapon;
        EXPECT_EQ(vuduve_weaponHitAnim(c.weapon, c.sticks, false), c.right) << c.weapon;
    }
}

TEST(VuduveCombatTables, ArrowDamage) {
    // A body shot kills in the arrow-hit count (2 when the character says 0).
    for (u32 n : {0u, 1u, 3u, 5u}) {
        // Mirrors the fallback for a count of 0, so that row expects the same bounds as a count of
        // 2.
        const u32 hits = n ? n : 2;
        const float d = vuduve_arrowBodyDamage(60.0f, n);
        // One hit fewer than the count must leave some health, and the full count must leave none.
        // For 60 points and a count of 3, the damage must be at least 20 and below 30. With a
        // count of 1 this line compares 0 with 60, so only the next one tests anything.
        EXPECT_LT(d * static_cast<float>(hits - 1), 60.0f) << n;
        EXPECT_GE(d * static_cast<float>(hits), 60.0f) << n;
    }
    // A head shot deals more than the value handed in: 50 for 40.
    EXPECT_FLOAT_EQ(vuduve_arrowHeadDamage(40.0f), 50.0f);
}

// Here putAway and drawAt are frames within an animation, while draw is the number of an
// animation. The sword's 62 is the one later tests look for to tell whether a draw has started.
TEST(VuduveCombatTables, WeaponFrames) {
    struct Case {
        u32 weapon, putAway, draw, drawAt;
    } cases[] = {{kWeaponSword, 16, 62, 13}, {kWeaponTaiaha, 17, 84, 21}, {kWeaponAxe, 24, 85, 15}, {kWeaponBow, 16, 86, 15}};
    for (const Case& c : cases) {
        EXPECT_EQ(vuduve_putAwayFrame(c.weapon), c.putAway) << c.weapon;
        EXPECT_EQ(vuduve_pullOutAnim(c.weapon), c.draw) << c.weapon;
        EXPECT_EQ(vuduve_pullOutFrame(c.weapon), c.drawAt) << c.weapon;
    }
}

// ---- the demo figure on a console run ---------------------------------------------------------

struct Figure {
    // Belongs to the object manager, which withFigure destroys right after the test body, so it
    // must not be kept beyond that.
    Player* p;
    sysController* pad;
};

// Static because pad 0 holds a pointer to it for the whole run. The runs share it, so withFigure
// resets it each time to keep one test's keys and stick out of the next.
alignas(64) sysController gController;

// Runs fn with the player made as the level start makes it, carrying the
// demo figure, and a controller on pad 0 the test sets.
int withFigure(const std::function<void(Figure&)>& fn) {
    std::vector<fixtures::WadFile> files = fixtures::demoCharacterWadFiles();
    for (fixtures::WadFile& m : fixtures::demoModelWadFiles()) files.push_back(std::move(m));
    // The sets of the player and of the first ruins enemies the tests meet.
    for (fixtures::WadFile& m : fixtures::demoAnimationCommandWadFiles()) files.push_back(std::move(m));
    engtest::mountDisc(filetest::wadOf(files));
    // The result goes back to the test, which expects 0, so a run that ends badly fails even if no
    // check inside it did.
    const int rc = engtest::run([&] {
        engtest::createFromDemoWad();
        gObjManager = &game.objManager;
        gPadManager = &game.padManager;
        game.objManager.init();
        // Stands for an ordinary level: the hang test expects no exit flags on 13 and switches to
        // 28 itself.
        game.levelManager.level = eLevel(13);
        // Waits given in seconds become frame counts through this step: 0.5 seconds is 15 frames,
        // and 0.25 is 7.5, so the eighth frame is the first past it.
        game.frameTime = 1.0f / 30.0f;
        gController = sysController{};
        Pad& pad = game.padManager.pads[0];
        pad.controller = &gController;
        pad.padType = kPadTypeAnalog;
        pad.lStickEnabled = 1;
        // stickTo pushes with a total length of 1, well beyond this dead zone.
        pad.stickDeadZone = 0.2f;
        pad.dialogWait = 0;
        pad.disableKeyMask = 0;
        game.padManager.padCount = 1;
        gPlayer1Handle = game.objManager.createObj(kObjPlayer, "VUDUVE", vuduveThread_Main, kObjIdPlayer);
        ASSERT_NE(gPlayer1Handle, nullptr);
        Figure f{static_cast<Player*>(gPlayer1Handle->obj), &gController};
        ASSERT_NE(f.p->getEngObj3D(), nullptr);
        ASSERT_GT(f.p->getEngObj3D()->hierCount, 0u);
        // An ASSERT that fails in the test body returns from that body alone, so the cleanup below
        // still runs.
        fn(f);
        // The game object outlives the run, so the pointers set above are cleared before the next
        // one starts.
        pad.controller = nullptr;
        gPlayer1Handle = nullptr;
        game.objManager.destroy();
    });
    // Mounts again without this run's files, so that later tests do not find them on the disc.
    engtest::mountDisc();
    return rc;
}

// One frame of the player: the animation steps, his update, the signals a
// test hands him, his threads.
void frame(Player* p, u32 signals = 0) {
    if (EngObj3D* m = p->getEngObj3D()) m->updateAnim(game.frameTime);
    p->update();
    // Added after the update and just before the threads run, so a thread waiting for a signal can
    // see it in this same frame. The OR keeps signals that are already set.
    p->path.signals |= signals;
    p->path.execute();
}

// Skips the main thread, so a null result means that no action is running. The loops below use
// that as their end condition. With several threads running it gives the first by slot, not the
// oldest.
_Thread* firstThread(Player* p) {
    for (_Thread& t : p->path.threads)
        if (t.inUse && &t != p->path.mainThread) return &t;
    return nullptr;
}

// 999 stands for no running thread, so a check on the id fails with a readable number instead of
// following a null pointer.
u32 threadId(Player* p) {
    _Thread* t = firstThread(p);
    return t ? t->threadId : 999u;
}

// The stick pushed straight along the heading (the camera looks along +z).
void stickTo(sysController* c, float heading) {
    // GetJoystick hands out a const stick, and the cast lets the test write to it.
    sysStick& s = const_cast<sysStick&>(*c->GetJoystick(Pad::kStickLeft));
    // Cleared first, since each direction has its own field: after a push to the left, a later
    // push to the right would otherwise leave both set.
    s = sysStick{};
    const float x = std::sin(heading), y = std::cos(heading);
    // A positive x is to the left, as +x lies to the player's left when he looks along +z. Heading
    // 0 gives up = 1 and nothing sideways; a quarter turn gives left = 1. The opposite fields take
    // the negated value, so no push is stored as a negative amount.
    if (x > 0) s.left = x;
    else s.right = -x;
    if (y > 0) s.up = y;
    else s.down = -y;
}

// A wall ahead of the player whose normal faces back at him, with the tag.
void wallAhead(Player* p, u8 tag, float distance = 1.0f) {
    p->collider.flags |= kCollWallDetect | 0x100;
    // With facing 0 this is (0, 0, -1), pointing back at a player who looks along +z.
    p->collider.wallNormal = Vector3d(-std::sin(p->getFacing()), 0.0f, -std::cos(p->getFacing()));
    p->collider.wallDist = distance;
    p->collider.wallTag = tag;
    // The wall is worked out once from where he stands and faces now, so place and turn him before
    // calling this. At the origin with facing 0 and distance 1, the point is (0, 0, 1).
    const Point4d* at = p->getPosition();
    p->collider.wallPoint =
        Point4d(at->x + distance * std::sin(p->getFacing()), at->y, at->z + distance * std::cos(p->getFacing()), 1.0f);
}

// Sets the roof mode, two locked victims, a combo in progress, the wall and the stick by hand,
// then calls the jump check once, directly. No frame follows, so what is checked is the work of
// that single call.
TEST(VuduveFigure, ARoofJumpLeavesTheRoofAndDropsEveryStealthLock) {
    EXPECT_EQ(withFigure([](Figure& f) {
                  Player* p = f.p;
                  frame(p);
                  game_tune.setData(139, 45.0f);
                  game_tune.setData(180, 0.0f);
                  ObjHandle* victims[2];
                  for (ObjHandle*& v : victims) {
                      v = game.objManager.createObj(kObjNpc, "RUINS1", nullptr, eObjId(9));
                      ASSERT_NE(v, nullptr);
                      static_cast<Actor*>(v->obj)->setStealthLock(kStealthLock1);
                  }
                  // The lock is kept on both sides, in the player's slots and in each victim's own
                  // stealthLock, so both are set here and both are checked afterwards.
                  p->stealthLocks[0] = victims[0];
                  p->stealthLocks[1] = victims[1];
                  p->stealthLockCnt = 2;
                  p->killComboStage = kKillComboStage0;
                  p->setMoveMode(kMoveRoof);
                  p->anim = 6;
                  p->velocity = Vector3d(0.1f, 0.2f, 0.3f);
                  wallAhead(p, 9);
                  stickTo(f.pad, 0.0f);
                  // The check is called from the test and not from a running thread, so the
                  // current path and thread are named by hand first.
                  g_curr_path = &p->path;
                  p->path.setCurrThread(p->path.mainThread);
                  EXPECT_TRUE(vuduveCheckSpawnJump());
                  EXPECT_EQ(p->moveMode, kMoveStealth);
                  EXPECT_EQ(p->stealthLockCnt, 0);
                  EXPECT_EQ(p->killComboStage, kKillComboNone);
                  for (ObjHandle* v : victims) EXPECT_EQ(static_cast<Actor*>(v->obj)->stealthLock, kStealthLockNone);
                  EXPECT_EQ(p->stealthLocks[0], nullptr);
                  // The same id that vuduveThread_MoveJumpDown2 shows in the next test, the thread
                  // chosen for kinds 9 and 13.
                  EXPECT_EQ(threadId(p), 44u) << "the walk off the drop runs";
              }),
              0);
}

// Counts the frames until the launch animation, 88, appears. At 30 frames a second, 0.25 seconds
// is 7.5 frames and so launches on the 8th, while 0.5 seconds launches on the 15th.
TEST(VuduveFigure, WalkingOffADropLaunchesAfterItsDelay) {
    struct Case {
        u32 anim;
        int waitFrames;  // at 30 a second, until the launch
        float speed;
    } cases[] = {{43, 8, 0.1f}, {72, 15, 0.06f}};
    for (const Case& c : cases) {
        EXPECT_EQ(withFigure([&](Figure& f) {
                      Player* p = f.p;
                      frame(p);
                      p->setMoveMode(c.anim == 72 ? kMoveStealth : kMoveNormal);
                      // Must come before the spawn, because the launch speed and delay depend on
                      // the animation playing when the drop begins.
                      p->setAnimation(c.anim, kAnimLoop, 4, 0, 0, 1.0f);
                      p->setFacing(0.0f);
                      p->path.spawnThread(vuduveThread_MoveJumpDown2);
                      EXPECT_EQ(threadId(p), 44u);
                      // Stays -1 if no launch comes within 20 frames, which then fails the
                      // comparison below instead of looping on.
                      int launched = -1;
                      for (int i = 1; i <= 20 && launched < 0; i++) {
                          frame(p);
                          if (p->anim == 88) launched = i;
                      }
                      EXPECT_EQ(launched, c.waitFrames) << c.anim;
                      // With facing 0 the whole forward speed lies along z. The downward speed is
                      // the same -0.1 in both cases.
                      EXPECT_NEAR(p->velocity.z, c.speed, 1e-3f) << c.anim;
                      EXPECT_FLOAT_EQ(p->velocity.y, -0.1f) << c.anim;
                      // Ground ends the fall: 89 and no horizontal speed.
                      frame(p, kSignalGround);
                      EXPECT_EQ(p->anim, 89u);
                      EXPECT_EQ(p->velocity.z, 0.0f);
                  }),
                  0);
    }
}

// Runs the same hang on level 28, where it must end the level, and on 13, where the thread must
// finish and leave the flags alone.
TEST(VuduveFigure, TheHangOnTheLastLevelEndsIt) {
    for (s32 level : {28, 13}) {
        EXPECT_EQ(withFigure([&](Figure& f) {
                      Player* p = f.p;
                      frame(p);
                      game.levelManager.level = eLevel(level);
                      // The flags are static and outlast the run, so they are saved here and put
                      // back at the end. Starting from 0 allows an exact comparison, which also
                      // catches a stray extra flag.
                      const u64 flags = Game::sFlags;
                      Game::sFlags = 0;
                      game.exitFlags = 0;
                      p->path.spawnThread(vuduveThread_MoveHang);
                      // Checked before any frame has run: the spawn itself must carry the thread
                      // as far as starting its animation.
                      EXPECT_EQ(p->anim, 53u);
                      // The limit of 60 frames, two seconds, turns a thread that never ends into a
                      // failed check instead of an endless loop.
                      for (int i = 0; i < 60 && firstThread(p); i++) frame(p);
                      EXPECT_EQ(firstThread(p), nullptr);
                      EXPECT_EQ(Game::sFlags, level == 28 ? 0x20010000000ull : 0ull) << level;
                      EXPECT_EQ((game.exitFlags & kExitHang) != 0, level == 28) << level;
                      if (level == 28) {
                          EXPECT_GT(game.exitFrame, 0);
                      }
                      Game::sFlags = flags;
                  }),
                  0);
    }
}

// The previous weapon decides how he leaves the ladder. Without one he goes into stealth; with the
// sword he goes to normal mode and a request to draw it again is left behind.
TEST(VuduveFigure, OffTheLadderAtTheTopStealthyUnarmedWeaponBackAfterTheDelay) {
    for (bool armed : {false, true}) {
        EXPECT_EQ(withFigure([&](Figure& f) {
                      Player* p = f.p;
                      frame(p);
                      // The delay expected back in pullOutDelay in the armed case.
                      game_tune.setData(169, 0.2f);
                      p->prevWeapon = armed ? kWeaponSword : kWeaponNone;
                      p->setMoveMode(kMoveLadder);
                      p->setTargetPos(0, 2, 0.5f);
                      p->path.spawnThread(vuduveThread_GetOffLadder, 8);
                      EXPECT_EQ(p->anim, 111u);
                      EXPECT_EQ(p->moveMode, armed ? kMoveNormal : kMoveStealth) << armed;
                      for (int i = 0; i < 40 && firstThread(p); i++) frame(p);
                      EXPECT_EQ(firstThread(p), nullptr);
                      EXPECT_EQ(p->anim, 0u);
                      // The thread has ended by now, so the weapon's return is left as a request
                      // with a delay and is not part of this thread.
                      EXPECT_EQ(p->pullOutPrevWeaponReq != 0, armed) << armed;
                      if (armed) {
                          EXPECT_FLOAT_EQ(p->pullOutDelay, 0.2f);
                      }
                  }),
                  0);
    }
}

TEST(VuduveFigure, ChangingToNoWeaponOnlyPutsItAway) {
    EXPECT_EQ(withFigure([](Figure& f) {
                  Player* p = f.p;
                  frame(p);
                  // The current weapon and its place in the inventory are set separately, and both
                  // must agree before the put-away starts. Afterwards the sword must be on his
                  // back, not gone.
                  p->setWeaponType(kWeaponSword, false);
                  p->inventory.setWeaponStatus(kWeaponSword, kWeaponInHand);
                  p->path.spawnThread(vuduveThread_ChangeWeapon, kWeaponNone, 1);
                  EXPECT_EQ(p->anim, 104u) << "the put-away runs first";
                  for (int i = 0; i < 40 && firstThread(p); i++) frame(p);
                  EXPECT_EQ(firstThread(p), nullptr);
                  EXPECT_EQ(p->currWeapon, kWeaponNone);
                  EXPECT_EQ(p->prevWeapon, kWeaponNone) << "nothing to restore";
                  EXPECT_EQ(p->inventory.getWeaponStatus(kWeaponSword), kWeaponOnBack);
                  // 62 is the sword's draw in the weapon table above. Only the animation playing
                  // at the end is looked at.
                  EXPECT_NE(p->anim, 62u) << "nothing was drawn";
              }),
              0);
}

// Drawing a weapon on a wall or a roof ends that mode as leaving stealth
// does: the follow camera comes back and a kill combo in progress ends, while
// the draw itself goes on.
TEST(VuduveFigure, DrawingAWeaponOnAWallOrARoofBringsBackTheFollowCamera) {
    struct Case {
        eMoveMode mode;
        int camera;
    } cases[] = {{kMoveWall, kCamWall}, {kMoveRoof, kCamRoof}, {kMoveStealth, kCamNormal}};
    for (const Case& c : cases) {
        EXPECT_EQ(knockbtest::withFighters([&](knockbtest::World& w) {
                      Player* p = w.p;
                      // The camera is put into the mode that goes with the case and checked there,
                      // so finding kCamFollow later proves a real change.
                      Camera* cam = game.cameraManager.getCamera();
                      ASSERT_TRUE(cam);
                      // The sword has to be on his back and nothing current, so that the thread
                      // has a weapon to draw.
                      p->setWeaponType(kWeaponNone, false);
                      p->inventory.setWeaponStatus(kWeaponSword, kWeaponOnBack);
                      p->setMoveMode(c.mode);
                      cam->setMode(c.camera, true);
                      ASSERT_EQ(cam->mode, c.camera);
                      p->killComboStage = kKillComboStage0;
                      _Thread* t = knockbtest::start(p, vuduveThread_PullOutWeapon, kWeaponSword);
                      ASSERT_TRUE(t && t->inUse);
                      knockbtest::frame(p);  // the weapon becomes current and the draw starts
                      EXPECT_EQ(p->moveMode, kMoveNormal) << c.mode;
                      EXPECT_EQ(cam->mode, kCamFollow) << c.mode;
                      EXPECT_EQ(p->killComboStage, kKillComboNone) << c.mode;
                      // Leaving the mode ends the combo but must not end the thread that caused
                      // it.
                      EXPECT_TRUE(t->inUse && t->function == vuduveThread_PullOutWeapon) << c.mode;
                      EXPECT_EQ(p->anim, 62u) << c.mode;
                      // The draw is still running after a single frame, so it is stopped before
                      // the world is taken down.
                      p->path.killAllThreads();
                  }),
                  0)
            << c.mode;
    }
}

// Holds the look key to start the aim, then lets it go before the shot. The thread must end within
// five frames, take the nocked arrow away and leave the count as it was before the spawn.
TEST(VuduveFigure, FreeAimReleasedWhileDrawingShootsNothing) {
    EXPECT_EQ(withFigure([](Figure& f) {
                  Player* p = f.p;
                  frame(p);
                  const u32 arrows = p->inventory.getArrowCnt();
                  p->currWeapon = kWeaponBow;
                  // Set as held and not as newly pressed; clearing the same field below is the
                  // release.
                  gController.buttons = Game::fPlayer1LookKey;
                  p->path.spawnThread(vuduveThread_FireArrow2);
                  EXPECT_EQ(threadId(p), 56u);
                  ASSERT_NE(p->getChild(0), nullptr) << "an arrow is nocked";
                  EXPECT_NE(p->status & kPlayerStatusAiming, 0u);
                  gController.buttons = 0;
                  for (int i = 0; i < 5 && firstThread(p); i++) frame(p);
                  EXPECT_EQ(firstThread(p), nullptr);
                  EXPECT_EQ(p->getChild(0), nullptr) << "the nocked arrow is gone";
                  EXPECT_EQ(p->inventory.getArrowCnt(), arrows);
              }),
              0);
}

// Checks the path from the two fighters' weapons to the reaction. The enemy is found through the
// player's target, so that must be set first. Block 233 against an axe gives 241 with the sword in
// hand but 258 with the taiaha.
TEST(VuduveFigure, ABlowBlockedFromAnAxeAgainstTheSwordIsHeavy) {
    EXPECT_EQ(withFigure([](Figure& f) {
                  Player* p = f.p;
                  frame(p);
                  ObjHandle* h = game.objManager.createObj(kObjNpc, "RUINS1", nullptr, eObjId(9));
                  ASSERT_NE(h, nullptr);
                  Actor* enemy = static_cast<Actor*>(h->obj);
                  p->target = h;
                  struct Case {
                      u32 enemyWeapon, playerWeapon, block, anim;
                  } cases[] = {{kWeaponAxe, kWeaponSword, 233, 241},
                               {kWeaponAxe, kWeaponTaiaha, 233, 258},
                               {kWeaponSword, kWeaponSword, 236, 264}};
                  for (const Case& c : cases) {
                      enemy->currWeapon = static_cast<eWeapon>(c.enemyWeapon);
                      p->currWeapon = static_cast<eWeapon>(c.playerWeapon);
                      // The block is read from the animation playing, and the call then replaces
                      // it, so it is set again for each case.
                      p->anim = c.block;
                      vuduveSetBlockHitAnim(p->handle);
                      EXPECT_EQ(p->anim, c.anim) << c.enemyWeapon << " " << c.playerWeapon;
                  }
              }),
              0);
}

// Only the taiaha row shows which side was chosen, since its right-side bounce is 92 and its
// left-side one 91. The sword's 118 and 119 are the same for both sides.
TEST(VuduveFigure, TheWeaponSticksOrBouncesByTheSurface) {
    struct Case {
        u32 weapon, surface, anim;
    } cases[] = {{kWeaponSword, 13, 118}, {kWeaponSword, 15, 118}, {kWeaponSword, 4, 119}, {kWeaponTaiaha, 13, 92}};
    for (const Case& c : cases) {
        EXPECT_EQ(withFigure([&](Figure& f) {
                      Player* p = f.p;
                      frame(p);
                      p->currWeapon = static_cast<eWeapon>(c.weapon);
                      p->activeHitCase = nullptr;  // a right-side blow
                      p->path.spawnThread(vuduveThread_WeaponHitEnv, c.surface);
                      // Read straight after the spawn, so the thread must choose its animation
                      // before its first wait.
                      EXPECT_EQ(p->anim, c.anim) << c.weapon << " " << c.surface;
                  }),
                  0);
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

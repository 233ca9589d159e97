// The developer pages' switches for the player and the world, each flipped
// on its page with controller 0: the code that reads the switch behaves
// otherwise (his turns, the roof tag, the level's exit, the weapon against
// walls, the collision and waypoint drawing, the raven's perch choice).
#include "debug/menu_dev.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "combat/anmcmd.h"
#include "common/pad_fixture.h"
#include "engine/engine_fixture.h"
#include "engine/env_level_fixture.h"
#include "flow/game.h"
#include "flow/scene.h"
#include "game/debug/menu_fixture.h"
#include "game/obj/lob_level_fixture.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "player/spirit.h"
#include "player/vuduve.h"
#include "player/vuduve_hooks.h"
#include "tRender/tRenderEnv.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Controller 0's left stick at (x, y), 0x80 centred; the pads read it.
void stick(u8 x, u8 y) {
    host::padSetInput(0, 0, padtest::input(0, x, y));
    padtest::waitField();
    sysControlSystem::s_ControlSystem->Update();
    game.padManager.update();
}

// A level of floor with a wall across z at `wallZ` facing the player, its
// strips of kind `kind`, loaded as the environment with the game's collision
// manager on it while fn runs.
void withWall(float wallZ, u8 kind, const std::function<void()>& fn) {
    memGrabAndHoldBuffer* grab = envBase::GetGrabBuffer();
    {
        fixtures::EnyStrip wall = fixtures::enyWallAcrossZ(wallZ, -40, 40, -1, 5, true);
        wall.kind = kind;
        fixtures::EnyFile f = leveltest::oneCell({fixtures::enyFloor(-40, -40, 40, 40, 0), wall});
        leveltest::Level l;
        leveltest::load(l, fixtures::writeEnyWithCollision(f, leveltest::listing({0, 1})));
        game.envCollisionManager.init();
        game.envCollisionManager.AttachToEnvironment();
        fn();
        game.envCollisionManager.init();
    }
    envBase::SetGrabBuffer(grab);
}

// The level's waypoints read from its object file while fn runs.
void withWaypoints(const std::vector<fixtures::LobWaypoint>& points, const std::function<void()>& fn) {
    memGrabAndHoldBuffer* grab = envBase::GetGrabBuffer();
    {
        fixtures::LobFile world;
        world.waypoints = points;
        objtest::Level level(world, fixtures::LobFile{});
        fn();
    }
    envBase::SetGrabBuffer(grab);
}

// How many packets the object manager's draw pass sends to the GS, the
// scene's renderer set up, seen by a camera that maps the world straight onto
// the screen.
std::string packetsDrawn() {
    tRenderEnv* const savedEnv = gRenderEnv;
    game.sceneManager.initRenderer();
    tRenderEnv* env = tRenderEnv::pTheRenderEnv;
    tCamera* saved = env->camera;
    static tCamera camera;
    camera.Init();
    camera.worldToScreen = Matrix::Identity();
    env->SetCamera(&camera);
    size_t n = 0;
    {
        engtest::GifLog log;
        game.objManager.drawAllObj();
        n = log.packets.size();
    }
    env->SetCamera(saved);
    gRenderEnv = savedEnv;
    return std::to_string(n) + " packets";
}

// Whether one of the player's threads runs the function.
bool runs(Player* p, void (*fn)()) {
    for (const _Thread& t : p->path.threads)
        if (t.inUse && t.function == fn) return true;
    return false;
}

// The player's main thread given as the level start gives it; with the stick
// pulled back for one frame, what he starts: a turn or none.
std::string turnOnStickBack(Player* p) {
    p->reset();
    stick(0x80, 0xFF);
    game.objManager.update();
    stick(0x80, 0x80);
    const bool turning = runs(p, vuduveThread_MoveTurn) || runs(p, vuduveThread_MoveTurn180) ||
                         runs(p, vuduveThread_MoveTurn90less);
    p->path.killAllThreads();
    return turning ? "turn" : "none";
}

// The cliff brace's probe toward a wall 1.5 ahead, its strips without the
// roof tag and with it (0x40): where it braces, or "none".
std::string braceAtWalls(Player* p) {
    std::string out;
    for (u8 kind : {u8{0}, u8{0x40}})
        withWall(1.5f, kind, [&] {
            p->setCliffDir(0.0f);
            float distance = 0.0f, heading = 0.0f;
            out += std::string(kind ? ", tagged " : "untagged ") +
                   (vuduve_braceCliffTest1(p, 2, &distance, &heading) ? std::to_string(distance) : "none");
        });
    return out;
}

// The player at the level's exit marker on a level that needs no end
// enemies: frames run until his end-of-level thread asks for the level's end
// or waits. What it leaves: the exit request, the demo end reason and
// whether it waits for the top face button.
std::string endOfLevel(Player* p) {
    LevelManager& lm = game.levelManager;
    const eLevel level = lm.level;
    const u32 endWaypoint = lm.endWaypoint, frame = game.frameCounter, status = p->status, flags3 = p->flags3;
    const Point4d endAt = lm.endWaypointPosition;
    const u64 progress = Game::sFlags;
    std::string out;
    fixtures::LobWaypoint marker;
    marker.z = 0.5f;
    // His main thread, as the level start gives it (before the level's own memory is in place).
    p->reset();
    withWaypoints({marker}, [&] {
        lm.level = eLevel(16);
        lm.endWaypoint = 0;
        game.wayposManager.getPosition(0, &lm.endWaypointPosition);
        game.frameCounter = 4;
        bool waits = false;
        for (int f = 0; f < 60 && !game.exitRequested && !waits; f++) {
            game.objManager.update();
            // The thread's last step, waiting for the button.
            for (const _Thread& t : p->path.threads)
                waits |= t.inUse && t.function == vuduveThread_EndOfLevel && t.step == 6;
        }
        out = "request " + std::to_string(game.exitRequested) + ", reason " + std::to_string(game.demoEndReason) +
              (waits ? ", waits" : "");
        p->path.killAllThreads();
    });
    game.exitRequested = 0;
    game.demoEndReason = kDemoEndNone;
    lm.level = level;
    lm.endWaypoint = endWaypoint;
    lm.endWaypointPosition = endAt;
    game.frameCounter = frame;
    p->status = status, p->flags3 = flags3;
    Game::sFlags = progress;
    return out;
}

// The player's swing (his attack list's first case) at a wall 1.0 ahead, the
// enemy out of reach: whether the blade struck the wall (the wall signal).
std::string swingAtWall(knockbtest::World& w) {
    const Point4d enemyAt = *w.n->getPosition();
    const u32 updates = game.levelManager.updates;
    std::string out;
    w.n->setPosition(20.0f, 0.0f, 20.0f);
    // Past the level's first update, where the weapon's wall test starts.
    game.levelManager.updates = 1;
    w.p->reset();
    withWall(1.0f, 0, [&] {
        Header* attacks = w.p->characterData ? w.p->characterData->getHeader(3) : nullptr;
        if (!attacks || !anmcmd_gotoNextHeader(gPlayer1Handle, attacks->getFirstCase())) {
            out = "no swing";
            return;
        }
        // The stand-in environment is no level environment: the frames run
        // without one (the object manager's leaf motion would take it for the
        // level's), the collision manager keeping its collider.
        envBase* const env = envBase::pTheEnvironmentBase;
        envBase::pTheEnvironmentBase = nullptr;
        bool struck = false;
        for (int f = 0; f < 20 && !struck; f++) {
            game.objManager.update();
            struck = (w.p->path.signals & kSignalWeaponHitEnv) != 0;
        }
        envBase::pTheEnvironmentBase = env;
        out = struck ? "struck the wall" : "none";
        w.p->handle->setHeader(nullptr);
        w.p->path.signals &= ~kSignalWeaponHitEnv;
        w.p->path.killAllThreads();
    });
    game.levelManager.updates = updates;
    w.n->setPosition(enemyAt.x, enemyAt.y, enemyAt.z);
    return out;
}

// The raven on the player's arm choosing among the perches near him: one
// perch 10 ahead, in the middle of a camera's view from behind the player,
// with a wall between them. The perch it makes active (9999: none).
std::string perchBehindAWall(Player* p) {
    if (!p->spiritCount && !vuduveAddRaven()) return "no raven";
    Spirit* raven = static_cast<Spirit*>(static_cast<Actor*>(p->getSpirit(0)->obj));
    Camera* cam = game.cameraManager.getCamera();
    if (!cam) return "no camera";
    const Point4d savedAt = *cam->getPosition(), savedLook = cam->lookAtPoint;
    const u32 frame = game.frameCounter;
    std::string out;
    fixtures::LobWaypoint perch;
    perch.y = 1.0f, perch.z = 10.0f;
    perch.type = kWayposPerch;
    withWaypoints({perch}, [&] {
        withWall(5.0f, 0, [&] {
            const Point4d eye(0.0f, 2.0f, -6.0f, 1.0f), look(0.0f, 1.0f, 10.0f, 1.0f);
            cam->cutTo(&eye, &look);
            game.frameCounter = 1;
            raven->updateInitialPerches();
            out = std::to_string(raven->getActiveInitialPerch());
        });
    });
    cam->cutTo(&savedAt, &savedLook);
    game.frameCounter = frame;
    return out;
}

// The switches of the developer pages for the player and the world, each
// flipped from its level-start value on its page with controller 0, the page
// then closed: the code that reads the switch behaves otherwise.
TEST(DeveloperPages, PlayerAndWorldSwitchesChangeWhatTheyName) {
    const std::vector<menutest::SwitchCase> cases = {
        // The stick pulled back: he turns on the spot only with the turn animations on.
        {menu_velmoDebugMenu, "turn anim on", kMenuKeyDpadRight, "turnAnimOn",
         [](knockbtest::World& w) { return turnOnStickBack(w.p); }, "none"},
        // Cliff bracing counts only a roof-tagged surface while the roof tag is looked for.
        {menu_velmoDebugMenu2, "use roof tag", kMenuKeyDpadRight, "useRoofTag",
         [](knockbtest::World& w) { return braceAtWalls(w.p); }, "untagged none, tagged 1.500000"},
        // The end of the level: no end reason and no exit request; the thread waits for the top face button.
        {menu_velmoDebugMenu2, "no exit level", kMenuKeyDpadRight, "noExitLevel",
         [](knockbtest::World& w) { return endOfLevel(w.p); }, "request 0, reason 65535, waits"},
        // The blade goes through the wall.
        {menu_velmoDebugMenu2, "weap env collis on", kMenuKeyDpadRight, "weapEnvCollis",
         [](knockbtest::World& w) { return swingAtWall(w); }, "none"},
        // The colliders' outlines drawn.
        {menu_velmoDebugMenu, "debug env collision", kMenuKeyDpadRight, "debugEnvCollision",
         [](knockbtest::World&) { return packetsDrawn(); }},
        // The perch behind the wall is not offered.
        {menu_velmoDebugMenu2, "perch check visible", kMenuKeyDpadRight, "perchCheckVisible",
         [](knockbtest::World& w) { return perchBehindAWall(w.p); }, "0"},
        // The level's two waypoints and their link drawn.
        {menu_velmoDebugMenu, "debug waypoint", kMenuKeyDpadRight, "waypoints",
         [](knockbtest::World&) {
             fixtures::LobWaypoint a, b;
             a.z = 3.0f;
             a.links = {1};
             b.x = 2.0f, b.z = 6.0f;
             std::string out;
             withWaypoints({a, b}, [&] { out = packetsDrawn(); });
             return out;
         }},
    };
    menutest::expectSwitchesChange(cases);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

// The player and the first ruins enemy on a console run, with the demo
// disc's figure, enemy, models and animation commands, for the hit
// reactions: the enemy carries a few reactions more than the demo plays.
// Frames run on a scripted clock: every model one frame on, then the
// characters' paths.
#pragma once
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "char/engObj3D.h"
#include "combat/knockb.h"
#include "common/file_fixture.h"
#include "engine/engine_fixture.h"
#include "eng/engUtil.h"
#include "fixtures/demo_animcmds.h"
#include "fixtures/demo_character.h"
#include "fixtures/demo_models.h"
#include "fixtures/demo_weapon_anims.h"
#include "fixtures/gametune_writer.h"
#include "flow/gametune.h"
#include "camera/camera.h"
#include "fixtures/demo_sounds.h"
#include "flow/game.h"
#include "npc/npc.h"
#include "obj/engObjBase.h"
#include "obj/objmanager.h"
#include "pad/pad.h"
#include "player/player.h"
#include "sound/sound.h"
#include "tSystem/sysControl.h"

namespace knockbtest {

inline sysController& controller() {
    alignas(64) static sysController c;
    return c;
}

// The enemy's trip falls, turning over, crawling and blows on the floor.
inline std::vector<fixtures::DemoReaction> enemyExtras() {
    return {{137, "tripped onto the back", 16, fixtures::kDemoFallBack, 0},
            {138, "tripped onto the front", 16, fixtures::kDemoFallForward, 0},
            {46, "turning over", 10, fixtures::kDemoLieFront, 0},
            {408, "crawling", 12, fixtures::kDemoLieFront, 0},
            {142, "struck lying face up", 12, fixtures::kDemoLieBack, 0},
            {143, "struck lying face down", 12, fixtures::kDemoLieFront, 0}};
}

constexpr const char* kEnemyFile = "characters\\ruins1\\reacts.nim";
// An enemy set whose data carries an armour byte (the demo enemy's carries none).
constexpr const char* kArmouredSet = "RUINSARM";
constexpr u8 kArmouredValue = 20;

struct World {
    Player* p;
    Npc* n;
};

// Runs fn on the console with the player at the origin facing +z and the
// enemy 1.5 ahead facing him; both alive. `extra`: more files on the disc;
// `loose`: files on the disc beside its WAD.
inline int withFighters(const std::function<void(World&)>& fn, std::vector<fixtures::WadFile> extra = {},
                        std::vector<std::pair<std::string, std::vector<u8>>> loose = {}) {
    std::vector<fixtures::WadFile> files = fixtures::demoCharacterWadFiles();
    files.push_back({kEnemyFile, fixtures::writeChr(fixtures::demoEnemyWithReactions("ruins1", enemyExtras())).bytes});
    for (fixtures::WadFile& f : fixtures::demoModelWadFiles()) files.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::demoWeaponAnimSetFiles()) files.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::demoAnimationCommandWadFiles()) files.push_back(std::move(f));
    files.push_back({std::string("game\\") + kArmouredSet + ".cha",
                     fixtures::chaBytes(fixtures::demoEnemyCha(kArmouredValue))});
    files.push_back({"game\\gametune.dat", fixtures::gameTuneBytes(fixtures::gameTuneTable())});
    for (fixtures::WadFile& f : fixtures::demoSoundWadFiles(true)) files.push_back(std::move(f));
    for (fixtures::WadFile& f : extra) files.push_back(std::move(f));
    engtest::mountDisc(filetest::wadOf(files), std::move(loose));
    // What the run changes of the game's globals, put back after it.
    const GameTune savedTune = game_tune;
    const eLevel savedLevel = game.levelManager.level;
    const float savedFrameTime = game.frameTime;
    u8 savedCounters[LevelManager::kChallengeCounterPairs][2];
    std::memcpy(savedCounters, game.levelManager.challengeCounters, sizeof savedCounters);
    const Pad savedPad = game.padManager.pads[0];
    const u8 savedPadCount = game.padManager.padCount;
    const int rc = engtest::run([&] {
        engtest::createFromDemoWad();
        gObjManager = &game.objManager;
        gPadManager = &game.padManager;
        // Sounds play at places the game camera hears.
        CameraManager* savedCameras = gCameraManager;
        gCameraManager = &game.cameraManager;
        game.cameraManager.init();
        SoundManager::startup();
        SoundManager& sm = game.soundManager;
        gSoundManager = &sm;
        sm.init();
        sm.load(0, 13);
        game_tune.load();
        game.objManager.init();
        std::memset(game.levelManager.challengeCounters, 0, sizeof savedCounters);
        game.levelManager.level = eLevel(13);
        game.frameTime = 1.0f / 50.0f;
        controller() = sysController{};
        Pad& pad = game.padManager.pads[0];
        pad.controller = &controller();
        pad.padType = kPadTypeAnalog;
        pad.reset();  // sticks on, no dialogue wait, no keys held back
        game.padManager.padCount = 1;
        // He carries every weapon, as the debug option gives them.
        const s32 allWeapons = game.debug.allWeapons;
        game.debug.allWeapons = 1;
        // His animation commands, as the level's load reads them before he is made.
        game.objManager.preloadCharacterData("VUDUVE");
        gPlayer1Handle = game.objManager.createObj(kObjPlayer, "VUDUVE", nullptr, kObjIdPlayer);
        game.debug.allWeapons = allWeapons;
        ObjHandle* e = game.objManager.createObj(kObjNpc, "RUINS1", nullptr, eObjId(9), kEnemyFile);
        ASSERT_NE(gPlayer1Handle, nullptr);
        ASSERT_NE(e, nullptr);
        World w{static_cast<Player*>(gPlayer1Handle->obj), static_cast<Npc*>(static_cast<Actor*>(e->obj))};
        ASSERT_GT(w.p->getEngObj3D()->hierCount, 0u);
        ASSERT_GT(w.n->getEngObj3D()->hierCount, 0u);
        w.p->setPosition(0, 0, 0);
        w.p->setFacing(0.0f);
        w.n->setPosition(0, 0, 1.5f);
        w.n->setFacing(3.14159265f);
        w.n->life.init(50.0f);
        Camera* cam = game.cameraManager.getCamera();
        ObjHandle* savedTarget = cam ? cam->target : nullptr;
        if (cam) cam->target = gPlayer1Handle;
        fn(w);
        if (cam) cam->target = savedTarget;
        gPlayer1Handle = nullptr;
        game.objManager.destroy();
        // The characters' blob shadow image lies in the arena the next run fills again.
        objShadowDestroy();
        sm.destroy();
        gSoundManager = nullptr;
        gCameraManager = savedCameras;
    });
    game_tune = savedTune;
    game.levelManager.level = savedLevel;
    game.frameTime = savedFrameTime;
    std::memcpy(game.levelManager.challengeCounters, savedCounters, sizeof savedCounters);
    game.padManager.pads[0] = savedPad;
    game.padManager.padCount = savedPadCount;
    *knockb_getParam() = KnockbParam();
    anmcmd_exitHeader();
    engtest::mountDisc();
    return rc;
}

// Another enemy 1.5 ahead of the player, facing him, with 50 hit points,
// of the demo enemy's set or another.
inline Npc* enemy(const char* set = "RUINS1") {
    ObjHandle* e = game.objManager.createObj(kObjNpc, set, nullptr, eObjId(9), kEnemyFile);
    if (!e) return nullptr;
    Npc* n = static_cast<Npc*>(static_cast<Actor*>(e->obj));
    n->setPosition(0, 0, 1.5f);
    n->setFacing(3.14159265f);
    n->life.init(50.0f);
    return n;
}

// Starts a state on the actor's path as a trigger starts a reaction.
inline _Thread* start(Actor* a, void (*fn)(), u32 p1 = kThreadArgNone, u32 p2 = kThreadArgNone,
                      u32 p3 = kThreadArgNone) {
    path_pushCurrent();
    a->path.setCurrThread(a->path.mainThread);
    _Thread* t = a->path.spawnThread(fn, p1, p2, p3);
    path_popCurrent();
    return t;
}

// The running reaction (the first thread but the main one), null when none.
inline _Thread* reaction(Actor* a) {
    for (_Thread& t : a->path.threads)
        if (t.inUse && &t != a->path.mainThread) return &t;
    return nullptr;
}

// One frame: the actor's model steps on, then its path runs.
inline void frame(Actor* a) {
    if (EngObj3D* m = a->getEngObj3D()) m->advanceFrame();
    path_pushCurrent();
    a->path.execute();
    path_popCurrent();
}

// Frames until the reaction's animation changes (at most `limit`); the
// number run.
inline int untilAnimChanges(Actor* a, int limit = 60) {
    const u32 anim = a->anim;
    int n = 0;
    while (a->anim == anim && reaction(a) && n < limit) {
        frame(a);
        n++;
    }
    return n;
}

}  // namespace knockbtest

// The developer pages driven from controller 0: switch pages write the
// game's switches, the story progress page, the main page's "reset level",
// the card page's refused save and the stream-sound line.
#include "debug/menu_dev.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "common/pad_fixture.h"
#include "common/sys_fixture.h"
#include "collis/attack.h"
#include "debug/menu1.h"
#include "flow/flow.h"
#include "player/player.h"
#include "player/vuduve.h"
#include "flow/game.h"
#include "flow/training.h"
#include "game/debug/menu_fixture.h"
#include "game/obj/lob_level_fixture.h"
#include "env/envObjectData.h"
#include "fx/sfx.h"
#include "host/iop.h"
#include "npc/npc_master.h"
#include "levelobj/mscobj.h"
#include "obj/envobj.h"
#include "obj/objdraw.h"
#include "obj/objmanager.h"
#include "particle/particle.h"
#include "snddrv/snddrv.h"
#include "sound/sound.h"
#include "sprite/spriteEd.h"
#include "tSystem/sysSound.h"
#include "plt/devcons.h"
#include "tSystem/sysStatus.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using menutest::printed;
using menutest::printsAfter;

using menutest::frame;
using menutest::tap;

// The page of `handler` opened as a root page with the menus set up (a card
// folder of its own, the switches given back afterwards); fn drives it.
int withPage(MenuPageFn handler, const std::function<void(_Menu*)>& fn) {
    padtest::resetHost("devpages");
    const GameDebugSwitches savedDebug = game.debug;
    const int rc = menutest::withMenus([&] {
        _Menu* page = fMenuBuffer.mallocMenuItem();
        page->init("page", handler, nullptr, nullptr, nullptr, 0, 0, 0, 0);
        handler(page);
        fn(page);
    });
    game.debug = savedDebug;
    padtest::resetHost("devpages");
    return rc;
}

// Moves the cursor down to the line with the label.
void cursorTo(const char* label) {
    for (int i = 0; i < 60; i++) {
        if (fCurrEditMenuItem && std::string(fCurrEditMenuItem->getLabel()) == label) return;
        tap(kMenuKeyDown);
    }
    ADD_FAILURE() << "no line " << label;
}

TEST(DeveloperPages, ASwitchIsWrittenOnTheFrameItIsSetAndShownAgain) {
    s32 written = -1, shown = -1, anim = -1;
    ASSERT_EQ(withPage(menu_velmoDebugMenu2,
                       [&](_Menu*) {
                           game.debug.noExitLevel = 0;
                           frame();
                           cursorTo("no exit level");
                           frame(kMenuKeyDpadRight);
                           written = game.debug.noExitLevel;
                           frame();
                           // The page built again shows it on.
                           menu_windowCloseCurrent();
                           _Menu* again = fMenuBuffer.mallocMenuItem();
                           again->init("again", menu_velmoDebugMenu2, nullptr, nullptr, nullptr, 0, 0, 0, 0);
                           menu_velmoDebugMenu2(again);
                           shown = static_cast<s32>(again->getData(3));
                           // An animation number goes over as a number.
                           frame();
                           cursorTo("fmv char1 anim");
                           for (int i = 0; i < 5; i++) tap(kMenuKeyR1);
                           anim = game.debug.movieAnim;
                       }),
              0);
    EXPECT_EQ(written, 1);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(anim, 250);
}

TEST(DeveloperPages, CompletedLevelSetsTheStoryProgress) {
    const u64 saved = Game::sFlags;
    const u64 before = (u64{1} << 25) | 0x3 | (u64{1} << 40);
    u64 onNone = 0, afterVillage = 0;
    ASSERT_EQ(withPage(menu_zekDebugMenu,
                       [&](_Menu*) {
                           Game::sFlags = before;
                           // The grid level matches no entry: the list shows "none", which changes nothing.
                           frame();
                           cursorTo("completed level");
                           frame();
                           onNone = Game::sFlags;
                           for (int i = 0; i < 3; i++) tap(kMenuKeyDpadRight);  // ruins, burial ground, village
                           afterVillage = Game::sFlags;
                       }),
              0);
    const u64 story = (u64{1} << 29) - (u64{1} << 13);
    EXPECT_EQ(onNone, before);
    EXPECT_EQ(afterVillage & story, (u64{1} << 20) - (u64{1} << 13));
    EXPECT_EQ(afterVillage & ~story, 0x3 | (u64{1} << 40));
    Game::sFlags = saved;
}

TEST(DeveloperPages, ResetLevelRecordsNoSave) {
    u8 slot = 0, buffer = 0;
    bool closed = false;
    ASSERT_EQ(withPage(menu_velmoDebugMenu,
                       [&](_Menu*) {
                           game.levelManager.recordSave(1, 2);
                           menu_resetLevel();
                           slot = game.levelManager.lastSaveSlot;
                           buffer = game.levelManager.lastSaveBuffer;
                           closed = fCurrMenuWindow == nullptr;
                       }),
              0);
    EXPECT_EQ(slot, 255);
    EXPECT_EQ(buffer, 255);
    EXPECT_TRUE(closed);
}

TEST(DeveloperPages, SavingWithoutACardHoldsTheFirstWarningAndWritesNothing) {
    std::string title, warning;
    bool closed = false;
    std::string cards;
    ASSERT_EQ(withPage(menu_debugMemoryCard,
                       [&](_Menu*) {
                           cards = host::options().cards;
                           host::McFaults f;
                           f.noCard = true;
                           host::mcSetFaults(0, f);
                           sysStatus::pTheStatus->SetEnableWarnings(true);
                           frame();
                           cursorTo("buffer");
                           tap(kMenuKeyDpadRight);
                           tap(kMenuKeyDpadRight);  // C
                           cursorTo("save game");
                           tap(kMenuKeyBottom);
                           title = menu_getCurrentMenu()->getTitle();
                           frame();
                           cursorTo("OK");
                           frame(kMenuKeyBottom);
                           closed = menu_getCurrentMenu() && std::string(menu_getCurrentMenu()->getTitle()) == "Memory Card";
                           char out[300];
                           pltDevConsLine(sysStatus::pTheStatus->errorConsole.handle, 0, out, sizeof out);
                           warning = out;
                       }),
              0);
    EXPECT_EQ(title, "Save to Card 0 Buffer C");
    EXPECT_EQ(warning, "Warning: There is no card in the selected slot.  Game will not be saved.");
    EXPECT_TRUE(closed);
    EXPECT_TRUE(!std::filesystem::exists(cards) || std::filesystem::is_empty(cards));
}

TEST(DeveloperPages, StreamSoundShowsItsId) {
    std::string text;
    ASSERT_EQ(withPage(menu_debugSoundTest,
                       [&](_Menu* page) {
                           systest::DrawCapture capture;
                           page->setData(4, 18);
                           fCurrMenuWindow->draw();
                           for (const systest::Shown& s : systest::shown())
                               if (s.grid && s.grid->columns == 75) text = s.text;
                       }),
              0);
    EXPECT_NE(text.find("stream sound"), std::string::npos) << text;
    EXPECT_NE(text.find("0xffff0012"), std::string::npos) << text;
}


// "shown" when the status the frame draws holds the text, else "none".
std::string statusShows(const char* text) {
    systest::DrawCapture capture;
    ShowStatus();
    std::string drawn;
    for (const systest::Shown& s : systest::shown()) drawn += s.text;
    sysStatus::pTheStatus->printConsole.Clear();
    return drawn.find(text) != std::string::npos ? "shown" : "none";
}

// What the level's frame statistics step prints with two environment particle systems of
// 300 particles each made as the level's stream makes them (600, the most the
// level may hold), the effects standing in with one definition.
std::string levelUpdateWithEnvParticles() {
    auto ed = std::make_unique<SpriteEd>();
    ed->definitions[0].type = PART_SYS_GENERIC;
    ed->definitions[0].id = 500;
    ed->definitions[0].particleCount = 300;
    ed->systemCount = 1;
    auto pm = std::make_unique<ParticleManager>();
    pm->maxSystems = 8;
    pm->genericSystemPool.init(prtItemSize<GenericSystem>(), 8, nullptr);
    pm->genericParticlePool.init(prtItemSize<GenericParticle>(), kGenericParticles, nullptr);
    pm->running = 1;
    SfxManager* savedSfx = gSfxManager;
    game.sfxManager.spriteEd = ed.get();
    game.sfxManager.particleManager = pm.get();
    gSfxManager = &game.sfxManager;
    alignas(16) u32 record[63] = {500};
    ObjHandle* systems[2];
    for (ObjHandle*& h : systems)
        h = game.objManager.createObj(kObjEnvParticleSystem, "P", nullptr, 500, nullptr,
                                      reinterpret_cast<envLevelObjectBase*>(record));
    printed();
    game.levelManager.updatePerfStats();
    const std::string text = printed();
    for (ObjHandle* h : systems)
        if (h) game.objManager.removeObj(h);
    game.sfxManager.spriteEd = nullptr;
    game.sfxManager.particleManager = nullptr;
    gSfxManager = savedSfx;
    return text;
}

// How far slow motion moves the pitch of a sound the game plays (sound 3 of
// the demo bank), in cents.
std::string slowMotionDrop() {
    SoundManager& sm = game.soundManager;
    auto pitchOf = [&sm] {
        const int h = sm.playSound(3, 1024, 0, nullptr);
        if (h < 0) return 99999;
        for (int i = 0; i < 20 && sysSoundSystem::s_SoundSystem->GetSoundHandle(h)->driverHandle == -1; i++) {
            sm.update();
            while (snd_FlushSoundCommands()) {
            }
        }
        const u32 dh = static_cast<u32>(sysSoundSystem::s_SoundSystem->GetSoundHandle(h)->driverHandle);
        const int pitch = static_cast<int>(snd_GetSoundCurrentPitch(dh));
        sm.stopSound(h, 99999);
        sm.update();
        while (snd_FlushSoundCommands()) {
        }
        return pitch;
    };
    const int normal = pitchOf();
    sm.startSlowMotionEffect();
    const int slow = pitchOf();
    sm.stopSlowMotionEffect();
    return std::to_string(slow - normal);
}

// "cast" when the draw pass asks for the character's shadow, else "none".
std::string shadowOf(Obj3D* o) {
    ShadowRequest req{};
    return obj_shadowRequest(o->handle, Point4d(0, 3, -6, 1), 20.0f, &req) ? "cast" : "none";
}

// The master volume of a sound group (0 effects, 1 music, 2 dialogue, 4
// movies) after the scene's update hands the game's volumes to the sound.
std::string groupVolume(int group) {
    game.sceneManager.update();
    while (snd_FlushSoundCommands()) {
    }
    return std::to_string(snd_GetMasterVolume(static_cast<u32>(group)));
}

// The scene's music step with the group director in place: what it prints
// and the excitement it hands to the music.
std::pair<std::string, int> musicStep() {
    NpcMaster* saved = gNpcMaster;
    gNpcMaster = &game.npcMaster;
    printed();
    game.sceneManager.updateMusicState();
    std::pair<std::string, int> out{printed(), game.soundManager.getGlobalExcite()};
    gNpcMaster = saved;
    return out;
}

// What the training's cheat check hands the lessons: the fast-training and
// inn-door-lock words it sets from the switches, given back afterwards.
std::string trainingCheat(const u32& word) {
    const u32 fast = s_fast_training, lock = s_training_inn_door_lock;
    training_checkCheat();
    const std::string out = std::to_string(word);
    s_fast_training = fast, s_training_inn_door_lock = lock;
    return out;
}

// The waypoint the enemy's path would start from in a level of a start point
// of type 105 four along x with an entry toward the goal (point 1), as its
// number; 9999: none offered.
std::string pathStart(knockbtest::World& w) {
    fixtures::LobWaypoint start, goal;
    start.x = 4.0f, start.type = 105;
    start.links = {1};
    start.dests = {1};
    goal.x = 30.0f, goal.type = 100;
    fixtures::LobFile world, sky;
    world.waypoints = {start, goal};
    memGrabAndHoldBuffer* grab = envBase::GetGrabBuffer();
    u16 at = 0;
    {
        objtest::Level level(world, sky);
        at = game.wayposManager.getPathStartWaypos(w.n, 1, 105);
    }
    envBase::SetGrabBuffer(grab);
    return std::to_string(at);
}

// The switches of the developer pages, each flipped from its level-start value
// on its page with controller 0, the page then closed: the code that reads the
// switch behaves otherwise. A probe runs that code and says what it did.
TEST(DeveloperPages, EverySwitchChangesWhatItNames) {
    const std::vector<menutest::SwitchCase> cases = {
        {menu_velmoDebugMenu, "debug player", kMenuKeyDpadRight, "debugPlayer",
         [](knockbtest::World& w) {
             printed();
             w.p->update();
             return printed().find("plyr pos") != std::string::npos ? std::string("shown") : std::string("none");
         }},
        {menu_dorvoDebugMenu, "disable print", kMenuKeyDpadRight, "disablePrint",
         [](knockbtest::World&) {
             systest::DrawCapture capture;
             sysStatus::Print("status line\n");
             ShowStatus();
             std::string text;
             for (const systest::Shown& s : systest::shown()) text += s.text;
             sysStatus::pTheStatus->printConsole.Clear();
             return text.find("status line") != std::string::npos ? std::string("drawn") : std::string("hidden");
         }},
        // Readouts on the status console.
        {menu_velmoDebugMenu, "debug move list", kMenuKeyDpadRight, "moveListDisplay",
         [](knockbtest::World& w) { return printsAfter([&] { w.p->update(); }, "Move List:"); }},
        {menu_velmoDebugMenu, "debug knockb", kMenuKeyDpadRight, "debugKnockb",
         [](knockbtest::World&) { return printsAfter([] { game.objManager.update(); }, "Player knockb debug"); }},
        {menu_velmoDebugMenu, "debug obj man", kMenuKeyDpadRight, "debugObjMan",
         [](knockbtest::World&) { return printsAfter([] { game.objManager.update(); }, "obj cnt:"); }},
        {menu_quilloDebugMenu, "debug npc", kMenuKeyDpadRight, "debugNpc",
         [](knockbtest::World&) { return printsAfter([] { game.objManager.update(); }, "debug npc"); }},
        {menu_velmoDebugMenu, "debug level challenge", kMenuKeyDpadRight, "debugLevelChallenge",
         [](knockbtest::World&) {
             return printsAfter([] { game.levelManager.updateLevelChallenges(); }, "Level Challenges");
         }},
        {menu_dorvoDebugMenu, "show general stats", kMenuKeyDpadRight, "showStats",
         [](knockbtest::World&) { return statusShows("NPCS"); }},
        {menu_dorvoDebugMenu, "show game time", kMenuKeyDpadRight, "showGameTime",
         [](knockbtest::World&) { return statusShows("GAME TIME"); }},
        {menu_dorvoDebugMenu, "enable sys warnings", kMenuKeyDpadRight, "the status's warnings",
         [](knockbtest::World&) {
             sysStatus::Warning("probe");
             char line[300] = {};
             pltDevConsLine(sysStatus::pTheStatus->warningConsole.handle, 0, line, sizeof line);
             sysStatus::pTheStatus->warningConsole.Clear();
             return std::string(line);
         }},
        {menu_velmoDebugMenu2, "anim trigger on", kMenuKeyDpadRight, "animTriggerOn",
         [](knockbtest::World&) { return std::to_string(game.debug.animTriggerOn); }},
        {menu_velmoDebugMenu, "debug raven", kMenuKeyDpadRight, "debugRaven",
         [](knockbtest::World&) { return std::to_string(game.debug.debugRaven); }},
        // The enemies' paths: no start is offered while the path check is off.
        {menu_velmoDebugMenu2, "path check visible", kMenuKeyDpadRight, "pathCheckVisible",
         [](knockbtest::World& w) { return pathStart(w); }, "9999"},
        {menu_dorvoDebugMenu, "enable perf warnings", kMenuKeyDpadRight, "enablePerfWarnings",
         [](knockbtest::World&) {
             const std::string text = levelUpdateWithEnvParticles();
             const size_t at = text.find("WARNING:");
             return at == std::string::npos ? std::string("none") : text.substr(at, text.find('\n', at) - at);
         },
         "WARNING: 600 ENV PARTICLES (RECOMMENDED: 500)"},
        {menu_dorvoDebugMenu, "show memory", kMenuKeyDpadRight, "showMemory",
         [](knockbtest::World&) { return statusShows("MEMORY USE"); }},
        {menu_dorvoDebugMenu, "show tex mem", kMenuKeyDpadRight, "showTextureMemory",
         [](knockbtest::World&) {
             return printsAfter(
                 [] {
                     systest::DrawCapture capture;
                     ShowStatus();
                 },
                 "TEXTURE USE");
         }},
        // Sound: the groups' volumes.
        {menu_dorvoDebugMenu, "music volume", kMenuKeyDpadRight, "Game::musicVolume",
         [](knockbtest::World&) { return groupVolume(1); }, "1001"},
        {menu_dorvoDebugMenu, "sound volume", kMenuKeyDpadLeft, "Game::soundEffectVolume",
         [](knockbtest::World&) { return groupVolume(0); }, "1023"},
        {menu_dorvoDebugMenu, "dialog volume", kMenuKeyDpadLeft, "Game::dialogVolume",
         [](knockbtest::World&) { return groupVolume(2); }, "1023"},
        {menu_dorvoDebugMenu, "movie volume", kMenuKeyDpadLeft, "Game::movieVolume",
         [](knockbtest::World&) { return groupVolume(4); }, "1023"},
        // Sound: the music's excitement.
        {menu_dorvoDebugMenu, "show excite", kMenuKeyDpadRight, "showExcite",
         [](knockbtest::World&) {
             return musicStep().first.find("EXCITE =") != std::string::npos ? std::string("shown") : "none";
         }},
        {menu_dorvoDebugMenu, "override excite", kMenuKeyR1, "overrideExcite",
         [](knockbtest::World&) { return std::to_string(musicStep().second); }, "49"},
        // Play.
        {menu_dorvoDebugMenu, "slow mo pitch mod", kMenuKeyDpadRight, "slowMoPitchMod",
         [](knockbtest::World&) { return slowMotionDrop(); }, "-1199"},
        {menu_dorvoDebugMenu, "enable env particles", kMenuKeyDpadRight, "enableEnvParticles",
         [](knockbtest::World&) {
             alignas(16) u32 record[63] = {1991};
             ObjHandle* h = game.objManager.createObj(kObjEnvParticleSystem, "P", nullptr, 1991, nullptr,
                                                      reinterpret_cast<envLevelObjectBase*>(record));
             if (h) game.objManager.removeObj(h);
             return std::string(h ? "made" : "none");
         }},
        {menu_dorvoDebugMenu, "enable fly", kMenuKeyDpadRight, "enableFly",
         [](knockbtest::World& w) {
             // R3 starts flying; pressed again it ends it.
             auto pressR3 = [&w] {
                 menutest::readPads(0);
                 menutest::readPads(0x400);
                 w.p->update();
                 menutest::readPads(0);
             };
             pressR3();
             const bool flying = (w.p->flags2 & kFlags2NoEnvTest) != 0;
             pressR3();
             return std::string(flying ? "flying" : "walking");
         }},
        {menu_velmoDebugMenu, "debug obj collision", kMenuKeyDpadRight, "debugObjCollision",
         [](knockbtest::World&) {
             return printsAfter([] { game.objManager.updateObjCollisions(); }, "Debug Obj Collision");
         }},
        // The enemy's idle physics: its walking height is kept unless the switch exempts it.
        {menu_quilloDebugMenu, "npc idle gravity", kMenuKeyDpadRight, "npcIdleGravity",
         [](knockbtest::World& w) { return std::string(w.n->resetWalkY() ? "kept" : "exempt"); }},
        // Effects: the characters' shadows the draw pass asks for.
        {menu_umbrelDebugMenu, "Vuduve Shadow", kMenuKeyDpadRight, "vuduveShadow",
         [](knockbtest::World& w) { return shadowOf(w.p); }},
        {menu_umbrelDebugMenu, "Enemy Shadows", kMenuKeyDpadRight, "enemyShadows",
         [](knockbtest::World& w) { return shadowOf(w.n); }},
        // Training: what the cheat check hands the lessons.
        {menu_zekDebugMenu, "fast training", kMenuKeyDpadRight, "fastTraining",
         [](knockbtest::World&) { return trainingCheat(s_fast_training); }, "1"},
        {menu_zekDebugMenu, "training door lock", kMenuKeyDpadRight, "trainingDoorLock",
         [](knockbtest::World&) { return trainingCheat(s_training_inn_door_lock); }, "1"},
        // The arena's readout on the status console.
        {menu_velmoDebugMenu2, "debug arena", kMenuKeyDpadRight, "debugArena",
         [](knockbtest::World&) {
             const eLevel level = game.levelManager.level;
             game.levelManager.level = eLevel(32);
             const std::string out = printsAfter([] { game.levelManager.updateArenaHud(); }, "kills");
             game.levelManager.level = level;
             return out;
         }},
        // The first save scroll picked up posts its text message.
        {menu_velmoDebugMenu2, "text message on", kMenuKeyDpadRight, "textMessageOn",
         [](knockbtest::World& w) {
             LevelManager& lm = game.levelManager;
             const s32 message = lm.pendingMessage;
             const u32 scrolls = w.p->saveScrollCnt;
             ObjHandle* h = game.objManager.createObj(kObjMscobj, "PICKUP", nullptr, eObjId(405));
             if (!h) return std::string("no pickup");
             w.p->getPickup(static_cast<Mscobj*>(h->obj));
             const std::string out = std::to_string(lm.pendingMessage);
             game.objManager.removeObj(h);
             lm.pendingMessage = message;
             w.p->setSaveScrollCnt(scrolls);
             return out;
         },
         "33"},
        // The wall stealth kill's variant: with random stealth the held square and circle choose it.
        {menu_velmoDebugMenu2, "random stealth", kMenuKeyDpadRight, "randomStealth",
         [](knockbtest::World& w) {
             menutest::readPads(0xA0);
             const u32 variant = vuduveGetWallStealthMode(w.p);
             menutest::readPads(0);
             return std::to_string(variant);
         },
         "2"},
        // The director's step walks the enemies not made on as its records only while simulating.
        {menu_quilloDebugMenu, "npc simulation", kMenuKeyDpadRight, "npcSimulation",
         [](knockbtest::World&) {
             NpcMaster* saved = gNpcMaster;
             gNpcMaster = &game.npcMaster;
             const bool walked = game.npcMaster.updateSimData();
             gNpcMaster = saved;
             return std::string(walked ? "walked" : "none");
         },
         "none"},
        // An arrow landing beside the enemy: heard only with ambient hearing.
        {menu_quilloDebugMenu, "npc ambient hearing", kMenuKeyDpadRight, "npcAmbientHearing",
         [](knockbtest::World& w) {
             ObjHandle* h = game.objManager.createObj(kObjMscobj, "ARROW", nullptr, kObjIdArrowShot,
                                                      "models\\arrowvud.mod");
             if (!h) return std::string("no arrow");
             static_cast<Obj3D*>(h->obj)->setPosition(0.5f, 0.0f, 1.5f);
             const bool heard = w.n->canHearAmbient();
             game.objManager.removeObj(h);
             return std::string(heard ? "heard" : "none");
         },
         "none"},
        // A blow to the head of an enemy in a helmet alone: the old armour takes it on the piece of
        // the joint; the new takes nothing without the torso piece.
        {menu_velmoDebugMenu, "old armor on", kMenuKeyDpadRight, "oldArmorOn",
         [](knockbtest::World& w) {
             w.n->inventory.addArmor(kArmorHead, 20.0f);
             ObjCollision rec{};
             rec.bone2 = 22;
             float damage = 8.0f;
             collider_checkArmorCollision(w.p->handle, w.n->handle, 0, &damage, &rec, false);
             return std::to_string(damage);
         },
         "0.000000"},
    };
    menutest::expectSwitchesChange(cases);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

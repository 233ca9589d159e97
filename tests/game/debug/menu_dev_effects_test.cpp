// The developer pages' effect, sound and language switches: each flipped on
// its page with controller 0 changes what the code that reads it does.
#include "debug/menu_dev.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/pad_fixture.h"
#include "game/sound/stream_starts_fixture.h"
#include "fixtures/demo_streams.h"
#include "fixtures/pss_writer.h"
#include "flow/game.h"
#include "flow/levelmanager.h"
#include "flow/training.h"
#include "fx/sfx.h"
#include "game/debug/menu_fixture.h"
#include "host/kernel.h"
#include "levelobj/mscobj.h"
#include "obj/objdraw.h"
#include "obj/objmanager.h"
#include "particle/particle.h"
#include "player/vuduve_hooks.h"
#include "snddrv/snddrv.h"
#include "sound/movie.h"
#include "sound/sound.h"
#include "sound/streams.h"
#include "sprite/spriteEd.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using Loose = std::vector<std::pair<std::string, std::vector<u8>>>;

// A particle manager of a few systems and a sprite store in the game's effect
// manager while it lives, as the level's load gives them; what was made in it
// is let go with it.
class ProbeParticles {
public:
    ProbeParticles() {
        pm_->maxSystems = kSystems;
        pm_->genericSystemPool.init(prtItemSize<GenericSystem>(), kSystems, nullptr);
        pm_->genericParticlePool.init(prtItemSize<GenericParticle>(), kGenericParticles, nullptr);
        pm_->running = 1;
        game.sfxManager.spriteEd = ed_.get();
        game.sfxManager.particleManager = pm_.get();
        gSfxManager = &game.sfxManager;
    }
    ProbeParticles(const ProbeParticles&) = delete;
    ProbeParticles& operator=(const ProbeParticles&) = delete;
    ~ProbeParticles() {
        SfxManager& fx = game.sfxManager;
        for (sfxJetBlood& j : fx.jetBlood) j.system = nullptr;
        fx.jetBloodCount = 0;
        for (AfterPickUpEffect& e : fx.pickUpEffects) e.system = nullptr;
        fx.pickUpEffectCount = 0;
        for (sfxBowIcon& b : fx.bowIcons) b.active = 0;
        for (sfxFogCloud& c : fx.levelFogClouds) c.system = nullptr;
        fx.arenaFogClouds = fx.fogCloudWord = 0;
        fx.spriteEd = nullptr;
        fx.particleManager = nullptr;
        gSfxManager = savedSfx_;
    }
    // The systems alive in the manager.
    u32 systems() const {
        u32 n = 0;
        for (GenericSystem* s = pm_->FirstGenericSystem(); s; s = ParticleManager::NextGenericSystem(s)) n++;
        return n;
    }

private:
    static constexpr u32 kSystems = 24;
    std::unique_ptr<SpriteEd> ed_ = std::make_unique<SpriteEd>();
    std::unique_ptr<ParticleManager> pm_ = std::make_unique<ParticleManager>();
    SfxManager* savedSfx_ = gSfxManager;
};

// Another enemy of the demo's set, cut at the left arm's joint: the jets of blood the cut started.
std::string jetsFromACut() {
    ProbeParticles fx;
    ObjHandle* h = game.objManager.createObj(kObjNpc, "RUINS1", nullptr, eObjId(9), knockbtest::kEnemyFile);
    if (!h) return "no enemy";
    Npc* n = static_cast<Npc*>(static_cast<Actor*>(h->obj));
    n->setPosition(2.0f, 0.0f, 1.5f);
    n->dislocateBone(7);
    const std::string out = std::to_string(game.sfxManager.jetBloodCount) + " jets, " +
                            std::to_string(fx.systems()) + " systems";
    game.objManager.removeObj(h);
    return out;
}

// A bird (ambient kind 3) of the demo enemy's figure beside the player: "cast"
// when the draw pass asks for its shadow.
std::string birdShadow() {
    ObjHandle* h = game.objManager.createObj(kObjAmbient, "BIRD", nullptr, eObjId(3), knockbtest::kEnemyFile);
    if (!h) return "no bird";
    static_cast<Obj3D*>(h->obj)->setPosition(1.0f, 0.0f, 0.0f);
    ShadowRequest req{};
    const bool cast = obj_shadowRequest(h, Point4d(0, 3, -6, 1), 20.0f, &req);
    game.objManager.removeObj(h);
    return cast ? "cast" : "none";
}

// The player picks up a save scroll: the particle systems its sparkle made.
std::string pickupSparkle(knockbtest::World& w) {
    ProbeParticles fx;
    LevelManager& lm = game.levelManager;
    const s32 message = lm.pendingMessage;
    const u32 scrolls = w.p->saveScrollCnt;
    ObjHandle* h = game.objManager.createObj(kObjMscobj, "PICKUP", nullptr, eObjId(405));
    if (!h) return "no pickup";
    static_cast<Obj3D*>(h->obj)->setPosition(0.0f, 0.0f, 0.5f);
    w.p->getPickup(static_cast<Mscobj*>(h->obj));
    const std::string out = std::to_string(fx.systems()) + " systems";
    game.objManager.removeObj(h);
    lm.pendingMessage = message;
    w.p->setSaveScrollCnt(scrolls);
    return out;
}

// The player 20 from the level's exit, as the level start leaves it: the
// exit's column starts; "turning" when the effects' next update turns it.
std::string exitColumn(knockbtest::World& w) {
    LevelManager& lm = game.levelManager;
    const u32 endWaypoint = lm.endWaypoint;
    const Point4d endAt = lm.endWaypointPosition;
    const eLevel level = lm.level;
    const u32 frame = game.frameCounter;
    SfxManager* savedSfx = gSfxManager;
    gSfxManager = &game.sfxManager;
    lm.level = eLevel(16);  // no end enemies needed
    lm.endWaypoint = 0;
    lm.endWaypointPosition = Point4d(20.0f, 0.0f, 0.0f, 1.0f);
    game.frameCounter = 4;
    vuduveCheckSpawnEndOfLevel(w.p);
    const bool started = game.sfxManager.endOfLevelActive != 0;
    const float angle = CyclAngle;
    game.sfxManager.update();
    const std::string out = !started ? "not started" : CyclAngle != angle ? "turning" : "still";
    game.sfxManager.endOfLevelActive = 0;
    game.sfxManager.endOfLevelSound = SfxManager::kNoEndOfLevelSound;
    gSfxManager = savedSfx;
    lm.level = level;
    lm.endWaypoint = endWaypoint;
    lm.endWaypointPosition = endAt;
    game.frameCounter = frame;
    return out;
}

// The screen effects' end-of-frame drawing with the player one step along
// between two frames: "follows" when the player's blur sprite went with him.
std::string blurFollowsPlayer(knockbtest::World& w) {
    SfxManager* savedSfx = gSfxManager;
    gSfxManager = &game.sfxManager;
    ScreenEffects screen{};
    float x[2];
    for (int i = 0; i < 2; i++) {
        w.p->setPosition(static_cast<float>(i + 1), 0.0f, 0.0f);
        screen.EndOfFrameDraw();
        x[i] = game.sfxManager.moBlurSprites[0].position.x;
    }
    w.p->setPosition(0.0f, 0.0f, 0.0f);
    gSfxManager = savedSfx;
    return x[1] != x[0] ? "follows" : "stays";
}

// The last arena's start with the player: the fog systems it made.
std::string arenaStartFog() {
    ProbeParticles fx;
    game.levelManager.startLevel(eLevel(37));
    return std::to_string(fx.systems()) + " systems";
}


// The first line of dialogue played: the flags its stream starts with ("paused" 1, "reverb" 2).
std::string dialogueStreamFlags() {
    SoundManager& sm = game.soundManager;
    const std::vector<std::vector<u32>> starts = soundtest::streamStartsSentBy([&sm] { sm.playDialogNow(0, false); });
    sm.playDialogNow(99999, false);
    while (snd_FlushSoundCommands()) {
    }
    if (starts.size() != 1) return std::to_string(starts.size()) + " starts";
    return "flags " + std::to_string(starts[0][6]);
}

Loose demoStreams() {
    Loose out;
    for (const fixtures::DemoStreamFile& f : fixtures::demoStreamFiles()) out.push_back({f.path, f.bytes});
    return out;
}

// Movie 13, ten pictures, on the disc.
Loose shortMovie() {
    fixtures::PssMovie m;
    m.width = 64;
    m.height = 48;
    m.frames = 10;
    m.gop = 10;
    fixtures::PssAudioTrack t;
    t.body = fixtures::pssToneSweep(48000, 0.4, 300.0, 600.0, 6000);
    m.tracks.push_back(t);
    std::vector<u8> clip;
    std::string error;
    EXPECT_TRUE(fixtures::writePss(m, &clip, &error)) << error;
    return {{"VORUNDL\\MOVIES\\TRI_C.PSS", clip}};
}

// Movie 13 played as one that cannot be skipped, all four face buttons held:
// "cancelled" when it ended before its pictures were shown.
std::string unskippableMovieWithFaceButtons() {
    host::padSetInput(0, 0, padtest::input(0xF0));
    mmSettings s = kMmSettingsDefault;
    s.exitMode = kMovieExitUnskippable;
    const u64 before = host::fieldCount();
    game.movieManager.play(13, s);
    const u64 fields = host::fieldCount() - before;
    host::padSetInput(0, 0, padtest::input(0));
    if (fields == 0) return "not played";
    return fields < 16 ? "cancelled" : "played through";
}

// The picture the card's load screen shows, by the game's language.
std::string cardLoadPicture() {
    char name[20];
    GetMcLoadFilename(name);
    return name;
}

// The training's wait for the end of a line of dialogue none is playing:
// with subtitles it waits for their last page as well.
std::string trainingDialogueWait() { return training_isDialogueEnded() ? "ended" : "waiting"; }

TEST(DeveloperPages, EffectAndSoundSwitchesChangeWhatTheyName) {
    const std::vector<menutest::SwitchCase> cases = {
        // Effects.
        {menu_umbrelDebugMenu, "jetting blood", kMenuKeyDpadRight, "jettingBlood",
         [](knockbtest::World&) { return jetsFromACut(); }, "0 jets, 0 systems"},
        {menu_umbrelDebugMenu, "Ambient Shadows", kMenuKeyDpadRight, "ambientShadows",
         [](knockbtest::World&) { return birdShadow(); }, "none"},
        {menu_umbrelDebugMenu, "End Of Level Fx", kMenuKeyDpadRight, "endOfLevelFx",
         [](knockbtest::World& w) { return exitColumn(w); }, "still"},
        {menu_umbrelDebugMenu, "Motion Blur", kMenuKeyDpadRight, "motionBlur",
         [](knockbtest::World& w) { return blurFollowsPlayer(w); }, "stays"},
        {menu_umbrelDebugMenu, "Pickup Fx", kMenuKeyDpadRight, "pickupFx",
         [](knockbtest::World& w) { return pickupSparkle(w); }, "0 systems"},
        {menu_umbrelDebugMenu, "fog", kMenuKeyDpadRight, "fog",
         [](knockbtest::World&) { return arenaStartFog(); }, "0 systems"},
        // Sound and movies.
        {menu_dorvoDebugMenu, "dialog reverb", kMenuKeyDpadRight, "Game::dialogReverb",
         [](knockbtest::World&) { return dialogueStreamFlags(); }, "flags 2", {}, demoStreams()},
        {menu_dorvoDebugMenu, "enable movie cancel", kMenuKeyDpadRight, "movieCancel",
         [](knockbtest::World&) { return unskippableMovieWithFaceButtons(); }, "cancelled", {}, shortMovie()},
        // The language: Dorvo's number, Faltrin's list (english, then french).
        {menu_dorvoDebugMenu, "language", kMenuKeyDpadRight, "Game::language",
         [](knockbtest::World&) { return cardLoadPicture(); }, "load/OLVA_FR/mcload"},
        {menu_faltrinDebugMenu, "language", kMenuKeyDpadRight, "Game::language",
         [](knockbtest::World&) { return cardLoadPicture(); }, "load/OLVA_FR/mcload"},
        // Subtitles.
        {menu_zekDebugMenu, "subtitles", kMenuKeyDpadRight, "Game::fSubtitles",
         [](knockbtest::World&) { return trainingDialogueWait(); }, "ended"},
    };
    menutest::expectSwitchesChange(cases);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

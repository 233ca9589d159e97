// Game sound ids through the remap rows, and sound headers parsed into the
// table that binds row names to bank sounds.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/file_fixture.h"
#include "common/sys_fixture.h"
#include "engine/engine_fixture.h"
#include "fixtures/demo_sounds.h"
#include "fixtures/demo_streams.h"
#include "fixtures/gametune_writer.h"
#include "fixtures/sound_header_writer.h"
#include "flow/game.h"
#include "flow/levelmanager.h"
#include "flow/scene.h"
#include "env/envTrigger.h"
#include "tSystem/sysSound.h"
#include "snddrv/snddrv.h"
#include "plt/devcons.h"
#include "tSystem/sysStatus.h"
#include "camera/camera.h"
#include "sound/sound.h"
#include "vecmath.h"
#include "collis/mscai.h"
#include "flow/gametune.h"
#include "host/snd.h"
#include "obj/obj3d.h"
#include "player/player.h"
#include "tSystem/memGrabAndHold.h"

namespace VORUNDEL_TEST_FILE {

namespace {

struct RemapCase {
    int id;
    bool names;  // the id names a row
    u8 flags;
};

}  // namespace

// Unresolved rows give -1 and their flags; ids beyond the tables give nothing.
TEST(SoundRemap, IdsAndRows) {
    SoundManager sm;
    const RemapCase cases[] = {
        {7, true, 32},                        // a looping row
        {190, true, 3},                       // a walking step
        {511, true, 0},                       // the last general row
        {512, false, 0},                      // past it
        {99999, false, 0},                    // no sound
        {kSoundMusicId, true, 0},             // the music row
        {static_cast<int>(0x80010000u), false, 0},  // music still carrying bit 31
        {static_cast<int>(0xFFFF0003u), false, 0},  // a streamed effect
    };
    for (const RemapCase& c : cases) {
        SCOPED_TRACE(c.id);
        unsigned bank = 0, sound = 0;
        unsigned char flags = 99;
        EXPECT_TRUE(sm.remapSound(c.id, bank, sound, flags));
        EXPECT_EQ(bank, ~0u);
        EXPECT_EQ(sound, ~0u);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(sm.getSoundFlags(c.id), c.flags);
        EXPECT_FALSE(sm.isSoundAvailable(c.id));
    }
    EXPECT_STREQ(aGeneralRemap[511].name, "SND_SWORD_HITSWORD");
    EXPECT_STREQ(aMusicRemap[0].name, "SND_LEVEL_1");
    EXPECT_EQ(aGeneralRemap[12].name, nullptr);
}

TEST(SoundRemap, Vocals) {
    EXPECT_TRUE(sound_isVocal(static_cast<int>(0xFFFF0003u)));
    EXPECT_FALSE(sound_isAttackVocal(static_cast<int>(0xFFFF0003u)));
    EXPECT_TRUE(sound_isAttackVocal(186));
    EXPECT_FALSE(sound_isAttackVocal(281));  // vocal, but not an attack shout
    EXPECT_TRUE(sound_isVocal(281));
    EXPECT_FALSE(sound_isVocal(7));
}

namespace {

std::vector<SoundRemapInfo> parse(std::string text, int bank = 2) {
    std::vector<SoundRemapInfo> table(16);
    static std::vector<std::string> keep;  // the names point into the text
    keep.push_back(std::move(text));
    std::string& t = keep.back();
    int count = 0;
    SoundManager::parseHeader(bank, reinterpret_cast<u8*>(t.data()), static_cast<int>(t.size()), table.data(), 16,
                              count);
    table.resize(static_cast<size_t>(count));
    return table;
}

}  // namespace

// A header is text of #define lines: a file without any (a binary bank put
// in its place) is not taken as a header of no sounds.
TEST(SoundHeader, AFileWithoutDefinesIsNotAHeader) {
    SoundRemapInfo table[4];
    int count = 0;
    const char raw[] = "SBv2\0\x01\x02\x03 binary bank bytes\xFF";
    std::string bank(raw, sizeof raw - 1);
    EXPECT_FALSE(SoundManager::parseHeader(0, reinterpret_cast<u8*>(bank.data()), static_cast<int>(bank.size()), table,
                                           4, count));
    EXPECT_EQ(count, 0);
    std::string header = "#define GENERAL 1\n";
    EXPECT_TRUE(SoundManager::parseHeader(0, reinterpret_cast<u8*>(header.data()), static_cast<int>(header.size()),
                                          table, 4, count));
}

TEST(SoundHeader, Entries) {
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, int>> want;
    };
    const Case cases[] = {
        {"#define ONLY 1\n", {}},
        {"#define G 1\n#define SND_A 4\n#define SND_B -2\n", {{"SND_A", 4}, {"SND_B", -2}}},
        {"#define G\t1\n/* #define SND_C 7 */\n", {{"SND_C", 7}}},
        // The last value runs to the text's end, with no byte after it.
        {"#define G 1\n#define SND_D 12", {{"SND_D", 12}}},
        {"x#define G 1 junk#define  SND_E\t\t33x\n", {{"SND_E", 33}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<SoundRemapInfo> got = parse(c.text);
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_STREQ(got[i].name, c.want[i].first.c_str());
            EXPECT_EQ(got[i].sound, c.want[i].second);
            EXPECT_EQ(got[i].bank, 2);
        }
    }
}

// The writer's guard is the definition the reader drops; the first of two
// equal names wins a lookup.
TEST(SoundHeader, WriterRoundTripAndFirstWins) {
    const std::vector<u8> bytes = fixtures::soundHeader("general", {{"SND_X", 3}, {"SND_Y", 0}, {"SND_X", 9}});
    const std::vector<SoundRemapInfo> got = parse(std::string(bytes.begin(), bytes.end()), 1);
    ASSERT_EQ(got.size(), 3u);
    int bank = 0, sound = 0;
    ASSERT_TRUE(SoundManager::findSound("SND_X", got.data(), 3, bank, sound));
    EXPECT_EQ(bank, 1);
    EXPECT_EQ(sound, 3);
    EXPECT_FALSE(SoundManager::findSound("SND_Z", got.data(), 3, bank, sound));
    EXPECT_FALSE(SoundManager::findSound(nullptr, got.data(), 3, bank, sound));
}

// Volume falls linearly from near to far; pan is the angle from the look
// direction to the source in degrees.
TEST(SoundPlace, VolumeAndPan) {
    struct Case {
        Point4d source;
        float look, nearD, farD;
        int volume, pan;
    };
    const float halfPi = 1.5707964f;
    const Case cases[] = {
        {{0, 0, 25, 1}, 0.0f, 10, 40, 512, 0},   // ahead, halfway
        {{0, 0, 10, 1}, 0.0f, 10, 40, 1024, 0},  // at near
        {{0, 0, 40, 1}, 0.0f, 10, 40, 0, 0},     // at far
        {{0, 30, 0, 1}, 0.0f, 10, 40, 341, 0},   // straight above
        {{0, 0, -20, 1}, 0.0f, 10, 40, 682, 180},  // behind
        {{20, 0, 0, 1}, 0.0f, 10, 40, 682, 270},   // at +pi/2 of the look
        {{-20, 0, 0, 1}, 0.0f, 10, 40, 682, 90},
        {{0, 0, 20, 1}, halfPi, 10, 40, 682, 90},
        // Equal distances: full volume up to them, silence beyond.
        {{0, 0, 5, 1}, 0.0f, 10, 10, 1024, 0},
        {{0, 0, 11, 1}, 0.0f, 10, 10, 0, 0},
    };
    const Point4d listener{0, 0, 0, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source.x << "," << c.source.y << "," << c.source.z << " look " << c.look);
        int volume = -5, pan = -5;
        SoundManager::calculateVolumePan(&c.source, &listener, c.look, c.nearD, c.farD, volume, pan);
        EXPECT_EQ(volume, c.volume);
        EXPECT_EQ(pan, c.pan);
    }
}

// An unresolved id starts nothing and is still logged; a streamed id below
// volume 128 starts nothing; sixteen stop requests fit and the seventeenth
// is dropped; a stop with a stale id is refused.
TEST(SoundPlay, RefusalsAndRequests) {
    SoundManager sm;
    EXPECT_EQ(sm.playSound(190, 512, 0, nullptr), -3);
    EXPECT_TRUE(sm.trackedSounds[0].active & 1);
    EXPECT_EQ(sm.trackedSounds[0].index, 190);
    EXPECT_EQ(sm.playSound(static_cast<int>(0xFFFF0002u), 100, 0, nullptr), -3);
    EXPECT_EQ(sm.trackedSounds[1].bank, 0xFFFF);
    EXPECT_EQ(sm.playSound(192, 0, 0, nullptr), -3);  // a flagged id at volume 0

    for (int i = 0; i < 16; i++) EXPECT_TRUE(sm.addStopRequest(i, 5.0f, false, 99999u));
    EXPECT_FALSE(sm.addStopRequest(16, 5.0f, false, 99999u));
    EXPECT_TRUE(sm.removeStopRequest(3));
    EXPECT_TRUE(sm.addStopRequest(16, 5.0f, false, 99999u));
    EXPECT_EQ(sm.stopRequests[3].handle, 16);

    sm.handleInfo[4].soundId = 270;
    systest::TerminalCapture capture;
    sm.stopSound(4, 271);
    EXPECT_NE(capture.text().find("stopSound-called with incorrect soundID (271)"), std::string::npos);
    sm.stopSoundInstances(270);
    EXPECT_EQ(capture.text().find("incorrect soundID (270)"), std::string::npos);
}

// The end of a sound frees its tracked positions and its id.
TEST(SoundPlay, FinishCleansTheHandle) {
    SoundManager sm;
    SoundManager* saved = gSoundManager;
    gSoundManager = &sm;
    const Point4d p{1, 2, 3, 1};
    sm.handleInfo[7] = {0, 0, 270};
    sm.addTrackedSoundPosition(&p, 7, 10, 40);
    EXPECT_EQ(sm.handleInfo[7].flags & 1, 1);
    soundFinishCallback(7);
    EXPECT_EQ(sm.getSoundID(7), 99999);
    EXPECT_EQ(sm.trackedSoundPositions[0].handle, -3);
    EXPECT_EQ(sm.handleInfo[7].flags & 1, 0);
    soundFinishCallback(50);  // outside the handles: nothing
    gSoundManager = saved;
}

namespace {

int onSoundDisc(const std::function<void()>& fn) {
    // The demo's banks in the data WAD and its streamed dialogue and effects
    // loose on the disc.
    std::vector<std::pair<std::string, std::vector<u8>>> streams;
    for (const fixtures::DemoStreamFile& f : fixtures::demoStreamFiles()) streams.push_back({f.path, f.bytes});
    filetest::mountDisc(filetest::scratch("engine"), filetest::wadOf(fixtures::demoSoundWadFiles(true)), streams);
    engtest::discMounted() = true;
    return engtest::run([&] {
        engtest::createFromDemoWad();
        fn();
    });
}

}  // namespace

// The grid's set names three banks, numbered 0 to 2 in set order; the test
// level resolves a second context from the alternate set and, after the bank
// swap, plays from it; destroy unbinds every row.
TEST(SoundContexts, LoadActivateAndSwap) {
    ASSERT_EQ(onSoundDisc([] {
                  SoundManager* saved = gSoundManager;
                  SoundManager& sm = game.soundManager;
                  gSoundManager = &sm;
                  sm.init();
                  sm.load(0, 0);
                  EXPECT_EQ(sysSoundSystem::s_SoundSystem->numBanks, 3);
                  EXPECT_EQ(aGeneralRemap[2].bank, -1);      // no header defines the lowest swing
                  EXPECT_EQ(aGeneralRemap[3].bank, 1);       // "general" is the second name
                  EXPECT_EQ(aGeneralRemap[3].sound, 0);
                  EXPECT_EQ(aMusicRemap[0].bank, 2);         // "mvillage"
                  EXPECT_TRUE(sm.isSoundAvailable(kSoundMusicId));
                  EXPECT_EQ(aGeneralRemap[12].bank, -1);     // a row without a name
                  sm.setReverbContext(sndReverbCategory(0), 4, true);
                  EXPECT_EQ(game.reverbDepths[0], 27000);    // preset 4 does nothing
                  sm.destroy();
                  EXPECT_FALSE(sm.isSoundAvailable(kSoundMusicId));

                  sm.init();
                  sm.load(0, 29);
                  EXPECT_EQ(sm.contexts[1].id, 1);
                  EXPECT_EQ(sm.contexts[1].banks[0].pairs[270].bank, -1);  // the island bank has no jungle
                  EXPECT_EQ(aGeneralRemap[270].bank, 2);                    // the ruins bank has
                  EXPECT_EQ(sysSoundSystem::s_SoundSystem->numBanks, 5);
                  sm.changeBanks(2);
                  EXPECT_EQ(sm.bankReplaceInProgress, 0);
                  sm.changeBanks(1);
                  EXPECT_EQ(sm.bankReplaceInProgress, 1);
                  for (int i = 0; i < 200 && sm.bankReplaceInProgress; i++) sysSoundSystem::s_SoundSystem->Update();
                  EXPECT_EQ(sm.bankReplaceInProgress, 0);
                  EXPECT_EQ(sm.activeContextId, 1);
                  EXPECT_EQ(aGeneralRemap[270].bank, -1);
                  sm.destroy();
                  // A level outside the table loads nothing.
                  sm.init();
                  sm.load(0, 39);
                  EXPECT_EQ(sysSoundSystem::s_SoundSystem->numBanks, 0);
                  sm.destroy();
                  gSoundManager = saved;
              }),
              0);
}

// The level's default music by level; the ruins' music starts, registers go
// once, and the deferred registers reach the music once it plays.
TEST(SoundMusic, LevelMusicAndRegisters) {
    EXPECT_EQ(SoundManager::chooseLevelMusic(5), 99999);
    EXPECT_EQ(SoundManager::chooseLevelMusic(13), static_cast<int>(0x80010000u));
    EXPECT_EQ(SoundManager::chooseLevelMusic(0), static_cast<int>(0x80010000u));
    ASSERT_EQ(onSoundDisc([] {
                  SoundManager* saved = gSoundManager;
                  SoundManager& sm = game.soundManager;
                  gSoundManager = &sm;
                  sm.init();
                  sm.load(0, 13);
                  EXPECT_EQ(sm.deferredMusicPending, 1);
                  sm.update();
                  EXPECT_EQ(sm.deferredMusicPending, 1);  // no music yet: the records wait
                  EXPECT_FALSE(sm.playMusic(99999, false));
                  ASSERT_TRUE(sm.playMusic(static_cast<int>(0x80010000u), false));
                  EXPECT_GE(sm.musicHandle, 0);
                  EXPECT_EQ(sm.getSoundID(sm.musicHandle), kSoundMusicId);
                  for (int i = 0; i < 20 && sm.deferredMusicPending; i++) sm.update();
                  EXPECT_EQ(sm.deferredMusicPending, 0);
                  EXPECT_EQ(sm.getMusicParameter(9), 0);
                  sm.setMusicParameter(9, 4);
                  EXPECT_EQ(sm.getMusicParameter(9), 4);
                  // A level's music trigger (kind 41) sets a register on entering only.
                  envTrigger t{};
                  t.kind = 41;
                  const u32 words[2] = {9, 6};
                  std::memcpy(t.data, words, sizeof words);
                  envTriggerHitInfo leave{&t, 0}, enter{&t, 1};
                  EXPECT_TRUE(sceneManager_envTriggerCallback(&leave, 0));
                  EXPECT_EQ(sm.getMusicParameter(9), 4);
                  EXPECT_TRUE(sceneManager_envTriggerCallback(&enter, 0));
                  EXPECT_EQ(sm.getMusicParameter(9), 6);
                  EXPECT_TRUE(sm.playMusic(99999, false));
                  EXPECT_EQ(sm.musicHandle, -1);
                  sm.destroy();
                  gSoundManager = saved;
              }),
              0);
}

namespace {

// The game's frame for the sound manager: its update, then the driver's
// answers polled in.
void soundFrame(SoundManager& sm, float seconds = 1.0f / 60.0f) {
    game.frameTime = seconds;
    game.gameTime += seconds;
    sm.update();
    while (snd_FlushSoundCommands()) {
    }
}

int masterVolume(int group) { return static_cast<int>(snd_GetMasterVolume(group)); }

// The sound manager of the game on the ruins' banks, its music playing.
SoundManager& ruinsWithMusic() {
    SoundManager& sm = game.soundManager;
    gSoundManager = &sm;
    sm.init();
    sm.load(0, 13);
    EXPECT_TRUE(sm.playMusic(kSoundDefaultMusic, false));
    for (int i = 0; i < 20 && sm.deferredMusicPending; i++) soundFrame(sm);
    EXPECT_EQ(sm.deferredMusicPending, 0);
    return sm;
}

}  // namespace

// The level's default music: none on the training level 5, the first music
// on the ruins. A register goes to the driver only when its value changes.
TEST(SoundMusic, DefaultMusicAndRegistersSentOnce) {
    ASSERT_EQ(onSoundDisc([] {
                  SoundManager& sm = game.soundManager;
                  gSoundManager = &sm;
                  sm.init();
                  sm.load(0, 13);
                  gLevelManager = &game.levelManager;
                  game.levelManager.level = eLevel(5);
                  EXPECT_FALSE(sm.playMusic(kSoundDefaultMusic, false));
                  EXPECT_EQ(sm.musicHandle, -1);
                  EXPECT_EQ(sm.currentMusicId, 99999);
                  game.levelManager.level = eLevel(13);
                  ASSERT_TRUE(sm.playMusic(kSoundDefaultMusic, false));
                  EXPECT_EQ(sm.currentMusicId, static_cast<int>(0x80010000u));
                  EXPECT_FALSE(sm.playMusic(123, false));
                  EXPECT_EQ(sm.currentMusicId, static_cast<int>(0x80010000u));
                  for (int i = 0; i < 20 && sm.deferredMusicPending; i++) soundFrame(sm);
                  const u32 driverHandle =
                      static_cast<u32>(sysSoundSystem::s_SoundSystem->GetSoundHandle(sm.musicHandle)->driverHandle);
                  sm.setMusicParameter(8, 1);
                  EXPECT_EQ(snd_GetMIDIRegister(driverHandle, 8), 1u);
                  // The music moves the register itself; the same value again
                  // is not sent, a new one is.
                  snd_SetMIDIRegister(driverHandle, 8, 7);
                  sm.setMusicParameter(8, 1);
                  EXPECT_EQ(snd_GetMIDIRegister(driverHandle, 8), 7u);
                  sm.setMusicParameter(8, 2);
                  EXPECT_EQ(snd_GetMIDIRegister(driverHandle, 8), 2u);
                  sm.destroy();
                  gLevelManager = nullptr;
              }),
              0);
}

// The game pause lowers the dialogue, music and effect groups to 85 % and
// pauses the listed loops; the unpause restores the volumes and continues
// them. While lowered, the music setter lowers too and the movie volume is
// left alone.
TEST(SoundLifecycle, PauseAt85PercentAndBack) {
    ASSERT_EQ(onSoundDisc([] {
                  SoundManager& sm = ruinsWithMusic();
                  soundFrame(sm);
                  EXPECT_EQ(masterVolume(1), 1000);
                  EXPECT_EQ(masterVolume(0), 1024);
                  const int gate = sm.playSound(260, 1024, 0, nullptr);  // a gate loop: held by the pause
                  const int torch = sm.playSound(269, 1024, 0, nullptr);  // a torch: burns on
                  ASSERT_GE(gate, 0);
                  ASSERT_GE(torch, 0);
                  soundFrame(sm);
                  game.pause(true, 1.0f);
                  soundFrame(sm);
                  EXPECT_EQ(sm.paused, 1);
                  EXPECT_EQ(sm.volumesReduced, 1);
                  EXPECT_EQ(masterVolume(1), 850);
                  EXPECT_EQ(masterVolume(0), 870);
                  EXPECT_EQ(masterVolume(2), 870);
                  EXPECT_EQ(masterVolume(3), 1024);
                  EXPECT_EQ(sm.pausedHandles[0], gate);
                  EXPECT_EQ(sm.pausedHandles[1], SoundManager::kPausedFree);
                  EXPECT_TRUE(sm.setMusicVolume(1000));
                  EXPECT_EQ(masterVolume(1), 850);
                  EXPECT_FALSE(sm.setMovieVolume(500));
                  EXPECT_EQ(masterVolume(4), 1024);
                  EXPECT_TRUE(sm.isSoundPlaying(sm.musicHandle));
                  game.pause(false, 0.0f);
                  soundFrame(sm);
                  EXPECT_EQ(sm.paused, 0);
                  EXPECT_EQ(sm.volumesReduced, 0);
                  EXPECT_EQ(masterVolume(1), 1000);
                  EXPECT_EQ(masterVolume(0), 1024);
                  EXPECT_EQ(masterVolume(2), 1024);
                  EXPECT_EQ(sm.pausedHandles[0], SoundManager::kPausedFree);
                  EXPECT_TRUE(sm.setMovieVolume(500));
                  EXPECT_EQ(masterVolume(4), 500);
                  sm.destroy();
              }),
              0);
}

// The global fade scales the groups through their setters: halfway after
// one second of a two-second fade, exactly the target at its end; a fade of
// no length jumps. A new level starts at the default volumes.
TEST(SoundLifecycle, GlobalFade) {
    ASSERT_EQ(onSoundDisc([] {
                  SoundManager& sm = ruinsWithMusic();
                  sm.startGlobalFade(1.0f, 0.0f, 2.0f);
                  for (int i = 0; i < 4; i++) soundFrame(sm, 0.25f);
                  EXPECT_FLOAT_EQ(sm.getGlobalFade(), 0.5f);
                  EXPECT_EQ(masterVolume(1), 1000);  // the setters carry it
                  sm.setMusicVolume(1000);
                  sm.setSoundEffectVolume(1024);
                  EXPECT_EQ(masterVolume(1), 500);
                  EXPECT_EQ(masterVolume(0), 512);
                  for (int i = 0; i < 4; i++) soundFrame(sm, 0.25f);
                  EXPECT_EQ(sm.getGlobalFade(), 0.0f);
                  EXPECT_EQ(sm.globalFadeTime, 0.0f);
                  sm.setMusicVolume(1000);
                  EXPECT_EQ(masterVolume(1), 0);
                  sm.startGlobalFade(0.3f, 0.8f, 0.0f);
                  EXPECT_EQ(sm.getGlobalFade(), 0.8f);
                  sm.startGlobalFade(0.8f, 0.0f, 0.0f);
                  sm.destroy();
                  sm.init();
                  EXPECT_EQ(sm.getGlobalFade(), 1.0f);
                  EXPECT_EQ(masterVolume(1), 1000);
                  EXPECT_EQ(masterVolume(0), 1024);
                  EXPECT_TRUE(sm.destroy());
                  EXPECT_TRUE(sm.destroy());  // a second destroy returns at once
              }),
              0);
}

// A level change through a story slide show keeps the music, its handle and
// its register cache; the deferred zero replaces register 9 once the music
// plays in the new level.
TEST(SoundLifecycle, SlideShowKeepsTheMusic) {
    ASSERT_EQ(onSoundDisc([] {
                  SoundManager& sm = ruinsWithMusic();
                  sm.setMusicParameter(9, 5);
                  const int music = sm.musicHandle;
                  const int torch = sm.playSound(269, 1024, 0, nullptr);
                  ASSERT_GE(torch, 0);
                  soundFrame(sm);
                  Game::transition_disable_sound_load = 1;
                  sm.destroy();
                  EXPECT_FALSE(sm.isSoundAvailable(kSoundMusicId));
                  sm.init();
                  EXPECT_EQ(sm.musicHandle, music);
                  EXPECT_EQ(sm.getMusicParameter(9), 5);
                  EXPECT_EQ(sm.getMusicParameter(8), 0);  // set to 0 on the way out
                  const int banks = sysSoundSystem::s_SoundSystem->numBanks;
                  sm.load(0, 13);
                  EXPECT_EQ(sysSoundSystem::s_SoundSystem->numBanks, banks);  // nothing loaded again
                  EXPECT_TRUE(sm.isSoundAvailable(kSoundMusicId));
                  for (int i = 0; i < 5; i++) soundFrame(sm);
                  EXPECT_TRUE(sm.isSoundPlaying(music));
                  EXPECT_FALSE(sm.isSoundPlaying(torch));  // every other sound stopped
                  EXPECT_EQ(sm.getMusicParameter(9), 0);
                  Game::transition_disable_sound_load = 0;
                  sm.destroy();
                  EXPECT_EQ(sm.musicHandle, -1);
                  sysSoundSystem::s_SoundSystem->Update();
                  EXPECT_FALSE(sm.isSoundPlaying(music));
                  gLevelManager = nullptr;
              }),
              0);
}

// A dialogue line starts two frames after it is asked for, across the frame
// counter's wrap; a fade lowers it linearly and stops it once its time has
// passed; a new line cancels a fade.
TEST(SoundDialog, TwoFramesLateAndFadedOut) {
    ASSERT_EQ(onSoundDisc([] {
                  SoundManager::startup();
                  SoundManager& sm = game.soundManager;
                  gSoundManager = &sm;
                  sm.init();
                  sm.load(0, 13);
                  EXPECT_EQ(sm.getDialogSoundHandle(), -1);
                  EXPECT_EQ(sm.getNumDialogTracks(), 181);
                  game.frameCounter = 255;
                  ASSERT_TRUE(sm.playDialog(0));
                  EXPECT_EQ(sm.pendingDialogFrame, 1);
                  for (u32 f : {255u, 0u}) {
                      game.frameCounter = f;
                      soundFrame(sm);
                      EXPECT_EQ(sm.getDialogSoundHandle(), -1) << f;
                  }
                  game.frameCounter = 1;
                  soundFrame(sm);
                  EXPECT_EQ(sm.currentDialogId, 0);
                  EXPECT_EQ(sm.pendingDialogId, -1);
                  ASSERT_GE(sm.getDialogSoundHandle(), 0);
                  EXPECT_TRUE(sm.isDialogPlaying());

                  ASSERT_TRUE(sm.fadeOutDialog(2.0f));
                  for (int i = 1; i <= 7; i++) {
                      soundFrame(sm, 0.25f);
                      EXPECT_FLOAT_EQ(sm.dialogFade, 1.0f - 0.125f * static_cast<float>(i)) << i;
                      EXPECT_GE(sm.getDialogSoundHandle(), 0) << i;
                  }
                  soundFrame(sm, 0.25f);
                  EXPECT_EQ(sm.getDialogSoundHandle(), -1);
                  EXPECT_EQ(sm.currentDialogId, 99999);
                  EXPECT_EQ(sm.pendingDialogId, 99999);
                  EXPECT_EQ(sm.dialogFade, 1.0f);

                  // A new line during a fade cancels it.
                  game.frameCounter = 10;
                  sm.playDialog(1);
                  game.frameCounter = 12;
                  soundFrame(sm);
                  ASSERT_GE(sm.getDialogSoundHandle(), 0);
                  sm.fadeOutDialog(2.0f);
                  soundFrame(sm, 0.25f);
                  sm.playDialog(2);
                  EXPECT_EQ(sm.dialogFadeTime, 0.0f);
                  EXPECT_EQ(sm.dialogFade, 1.0f);
                  EXPECT_EQ(sm.getDialogSoundHandle(), -1);
                  sm.destroy();
                  EXPECT_EQ(sm.streams, nullptr);
              }),
              0);
}

// Slow motion lowers what starts while it is on by the game's offset, except
// voices and loops and while the game is paused; a streamed effect at its
// default volume starts; the random choice plays one of the ids given.
TEST(SoundPlay, SlowMotionStreamsAndRandomChoice) {
    ASSERT_EQ(onSoundDisc([] {
                  SoundManager::startup();
                  SoundManager& sm = game.soundManager;
                  gSoundManager = &sm;
                  sm.init();
                  sm.load(0, 13);
                  auto pitchOf = [&](int id) {
                      const int h = sm.playSound(id, 1024, 0, nullptr);
                      EXPECT_GE(h, 0) << id;
                      for (int i = 0; i < 20 && sysSoundSystem::s_SoundSystem->GetSoundHandle(h)->driverHandle == -1;
                           i++)
                          soundFrame(sm);
                      const u32 dh = static_cast<u32>(sysSoundSystem::s_SoundSystem->GetSoundHandle(h)->driverHandle);
                      const int pitch = static_cast<int>(snd_GetSoundCurrentPitch(dh));
                      sm.stopSound(h, 99999);
                      soundFrame(sm);
                      return pitch;
                  };
                  // The switches as every level start sets them: slow motion drops
                  // 1200 cents, unless the developer page's "slow mo pitch mod" says otherwise.
                  game.debug.reset();
                  struct Case {
                      int id;
                      bool paused;
                      int pitchMod;
                      int drop;
                  };
                  const Case cases[] = {
                      {3, false, -1200, -1200}, {3, false, -600, -600}, {269, false, -1200, 0}, {3, true, -1200, 0}};
                  for (const Case& c : cases) {
                      SCOPED_TRACE(c.id);
                      game.debug.slowMoPitchMod = c.pitchMod;
                      const int normal = pitchOf(c.id);
                      sm.startSlowMotionEffect();
                      if (c.paused) game.stateFlags |= 1;
                      const int slow = pitchOf(c.id);
                      game.stateFlags &= ~1u;
                      sm.stopSlowMotionEffect();
                      EXPECT_EQ(slow - normal, c.drop);
                  }
                  game.debug.reset();

                  // A streamed effect at -1 takes its default volume.
                  EXPECT_GE(sm.playSound(static_cast<int>(0xFFFF0005u), -1, -1, nullptr), 0);

                  EXPECT_FALSE(sm.playRandomSound(nullptr, 99999));
                  bool seen[2] = {false, false};
                  for (int i = 0; i < 16; i++) {
                      for (int h = 0; h < SoundManager::kHandles; h++)
                          if (sm.getSoundID(h) == 3 || sm.getSoundID(h) == 4) sm.stopSound(h, 99999);
                      soundFrame(sm);
                      ASSERT_TRUE(sm.playRandomSound(nullptr, 3, 4));
                      for (int h = 0; h < SoundManager::kHandles; h++) {
                          if (sm.getSoundID(h) == 3) seen[0] = true;
                          if (sm.getSoundID(h) == 4) seen[1] = true;
                      }
                  }
                  EXPECT_TRUE(seen[0] && seen[1]);
                  sm.destroy();
              }),
              0);
}

namespace {

// The lines of the on-screen print console up to the first empty run of
// three, then the console emptied.
std::vector<std::string> printedLines() {
    sysStatus* status = sysStatus::Status();
    std::vector<std::string> lines;
    for (int row = 0; row < status->printConsole.lines; row++) {
        char out[300];
        pltDevConsLine(status->printConsole.handle, row, out, sizeof out);
        lines.push_back(out);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    status->printConsole.Clear();
    return lines;
}

}  // namespace

// The statistics list the log's sounds by name; the handle display skips an
// id beyond its table; the register display shows registers 14 and 15 only
// at setting 2; nothing shows while the game is paused.
TEST(SoundDebug, StatsAndDisplays) {
    ASSERT_EQ(onSoundDisc([] {
                  SoundManager& sm = ruinsWithMusic();
                  sysStatus::Status()->printConsole.Clear();
                  sm.initTrackedSounds();
                  const int torch = sm.playSound(269, 1024, 0, nullptr);
                  ASSERT_GE(torch, 0);
                  sm.showSoundStats();
                  std::vector<std::string> lines = printedLines();
                  ASSERT_EQ(lines.size(), 7u);
                  EXPECT_EQ(lines[0], "SOUND STATS");
                  EXPECT_EQ(lines[1].rfind("FREE SPU MEM = ", 0), 0u);
                  EXPECT_EQ(lines[2].rfind("MAX FREE BLOCK SIZE = ", 0), 0u);
                  EXPECT_EQ(lines[4], "SOUND LOG");
                  EXPECT_EQ(lines[5], "=========");
                  EXPECT_EQ(lines[6], "SOUND SND_TORCH_LOOP");

                  game.debug.showSoundHandles = 1;
                  game.debug.showMidiRegisters = 2;
                  const int spare = torch == 49 ? 48 : 49;
                  sm.handleInfo[spare].soundId = 600;  // beyond the general table
                  soundFrame(sm);
                  lines = printedLines();
                  const std::string music = std::to_string(sm.musicHandle) + ": 65536 (SND_LEVEL_1)";
                  const std::string torchLine = std::to_string(torch) + ": 269 (SND_TORCH_LOOP)";
                  ASSERT_EQ(lines.size(), 5u);
                  EXPECT_EQ(lines[0], sm.musicHandle < torch ? music : torchLine);
                  EXPECT_EQ(lines[1], sm.musicHandle < torch ? torchLine : music);
                  EXPECT_EQ(lines[2].rfind("MIDI REGISTERS FOR HANDLE 0x", 0), 0u);
                  EXPECT_EQ(lines[3], "  REG 14 = 0");
                  EXPECT_EQ(lines[4], "  REG 15 = 0");
                  game.pause(true, 1.0f);
                  soundFrame(sm);
                  EXPECT_TRUE(printedLines().empty());
                  game.pause(false, 0.0f);
                  sm.handleInfo[spare].soundId = 99999;
                  game.debug.showSoundHandles = game.debug.showMidiRegisters = 0;
                  sm.destroy();
              }),
              0);
}

namespace {

int soundServed(u32 id) { return static_cast<int>(host::sndCommandsServed(id)); }

// Frames until every started sound has its driver handle.
void untilStarted(SoundManager& sm, std::initializer_list<int> handles) {
    for (int i = 0; i < 20; i++) {
        bool pending = false;
        for (int h : handles) pending |= sysSoundSystem::s_SoundSystem->GetSoundHandle(h)->driverHandle == -1;
        if (!pending) return;
        soundFrame(sm);
    }
}

}  // namespace

// A streamed effect is recorded with its id like any sound: the pickup
// streams play through the pause while another stream pauses, the handle
// display names its track, and the stops by id and by the object that spoke
// it reach it.
TEST(SoundPlay, StreamedEffectsRecorded) {
    ASSERT_EQ(onSoundDisc([] {
                  SoundManager::startup();
                  SoundManager& sm = ruinsWithMusic();
                  const int pickupId = static_cast<int>(0xFFFF0003u), otherId = static_cast<int>(0xFFFF0005u);
                  const int pickup = sm.playSound(pickupId, -1, -1, nullptr);
                  const int other = sm.playSound(otherId, -1, -1, nullptr);
                  ASSERT_GE(pickup, 0);
                  ASSERT_GE(other, 0);
                  EXPECT_EQ(sm.getSoundID(pickup), pickupId);
                  EXPECT_EQ(sm.getSoundID(other), otherId);
                  untilStarted(sm, {pickup, other});

                  sysStatus::Status()->printConsole.Clear();
                  game.debug.showSoundHandles = 1;
                  soundFrame(sm);
                  game.debug.showSoundHandles = 0;
                  const std::vector<std::string> lines = printedLines();
                  const std::string line = std::to_string(other) + ": STREAM 5 (";
                  bool shown = false;
                  for (const std::string& l : lines) shown |= l.rfind(line, 0) == 0;
                  EXPECT_TRUE(shown) << line;

                  game.pause(true, 1.0f);
                  soundFrame(sm);
                  EXPECT_EQ(sm.pausedHandles[0], other);
                  EXPECT_EQ(sm.pausedHandles[1], SoundManager::kPausedFree);
                  game.pause(false, 0.0f);
                  soundFrame(sm);

                  sm.stopSoundInstances(otherId);
                  for (int i = 0; i < 5; i++) soundFrame(sm);
                  EXPECT_FALSE(sm.isSoundPlaying(other));
                  EXPECT_TRUE(sm.isSoundPlaying(pickup));

                  // A vocal the object spoke as a stream stops with the object's sounds.
                  Obj3D speaker{};
                  speaker.objClass = kObj3D;
                  for (u32 i = 0; i < Obj3D::kMaxSounds; i++) {  // as the object's init leaves them
                      speaker.soundHandles[i] = -3;
                      speaker.soundIds[i] = 99999;
                  }
                  speaker.dialogId = -1;
                  EXPECT_TRUE(mscai_actorPlayVocalSound(&speaker, pickupId, nullptr, nullptr));
                  const int vocal = speaker.getSoundHandle(0);
                  ASSERT_GE(vocal, 0);
                  untilStarted(sm, {vocal});
                  EXPECT_TRUE(sm.isSoundPlaying(vocal));
                  speaker.stopAllSounds();
                  for (int i = 0; i < 5; i++) soundFrame(sm);
                  EXPECT_FALSE(sm.isSoundPlaying(vocal));
                  sm.playMusic(kSoundNone, false);  // the next level starts without music
                  sm.destroy();
              }),
              0);
}

// The death cry: the player's by the chance of tuning slot 703, an enemy's by
// slot 707 (living or undead, every stature the other one until the enemies
// have theirs), nothing for an object that is no actor or has lost its head;
// the cry replaces the sounds the object held. The block's clash is id 17 at
// the object, or without a position for an object with none.
TEST(SoundPlay, DeathAndBlockSounds) {
    ASSERT_EQ(onSoundDisc([] {
                  // Placed sounds are heard from the game camera.
                  CameraManager* savedCameras = gCameraManager;
                  gCameraManager = &game.cameraManager;
                  game.cameraManager.init();
                  SoundManager& sm = ruinsWithMusic();
                  // The demo disc's tuning, as the game reads it.
                  const GameTune savedTune = game_tune;
                  const mmRand savedRandom = game.random;
                  const std::vector<u8> tune = fixtures::gameTuneBytes(fixtures::gameTuneTable());
                  game_tune.loadFromBytes(tune.data(), static_cast<unsigned>(tune.size()));
                  int won[2] = {}, lost[2] = {};
                  struct Case {
                      const char* what;
                      eObj objClass;
                      u32 kind;
                      int slot;  // the chance's tuning slot; 0 none
                      int id;
                  } cases[] = {
                      {"the player", kObjPlayer, 0, 703, 189},
                      {"a living enemy", kObjNpc, 9, 707, 280},
                      {"an undead enemy", kObjNpc, 48, 707, 370},
                      {"a boss", kObjBoss, 9, 707, 280},
                      {"a creature", kObjAmbient, 0, 0, -3},
                      {"a level object", kObj3D, 0, 0, -3},
                  };
                  for (const Case& c : cases)
                      for (u32 seed = 1; seed <= 30; seed++) {
                          SCOPED_TRACE(testing::Message() << c.what << " seed " << seed);
                          Player actor{};
                          ObjHandle handle{};
                          actor.objClass = c.objClass;
                          actor.objId = c.kind;
                          actor.handle = &handle;
                          handle.obj = &actor;
                          actor.addSoundHandle(5, 270);
                          game.random.randSeed(seed);
                          mmRand roll = game.random;
                          const bool wins = c.slot && roll.rand() % 100 < static_cast<u32>(game_tune.getData(c.slot));
                          (wins ? won : lost)[c.slot == 703 ? 0 : 1]++;
                          const int h = sm.playRandomDeathSound(&handle);
                          if (!wins) {
                              EXPECT_EQ(h, -3);
                              EXPECT_EQ(actor.getSoundHandle(0), 5);
                              continue;
                          }
                          ASSERT_GE(h, 0);
                          EXPECT_EQ(sm.getSoundID(h), c.id);
                          EXPECT_EQ(actor.getSoundHandle(0), h);
                          sm.stopSound(h, 99999);
                          soundFrame(sm);
                      }
                  for (int k = 0; k < 2; k++) {  // the dice went both ways for the player and the enemies
                      EXPECT_GT(won[k], 0) << k;
                      EXPECT_GT(lost[k], 0) << k;
                  }
                  // Without its head an actor cries nothing, whatever the dice.
                  Player headless{};
                  ObjHandle handle{};
                  headless.objClass = kObjPlayer;
                  headless.handle = &handle;
                  handle.obj = &headless;
                  headless.cutOffParts = kCutOffHead;
                  for (u32 seed = 1; seed < 8; seed++) {
                      game.random.randSeed(seed);
                      EXPECT_EQ(sm.playRandomDeathSound(&handle), -3);
                  }

                  // The block's clash at the object, and at none for an object below class 5.
                  Player blocker{};
                  EngObj3D model;
                  model.setPosition(0, 0, 0);
                  blocker.objClass = kObjNpc;
                  blocker.model = &model;
                  handle.obj = &blocker;
                  const int clash = sm.playRandomBlockSound(&handle);
                  ASSERT_GE(clash, 0);
                  EXPECT_EQ(sm.getSoundID(clash), 17);
                  _Obj trigger{};
                  trigger.objClass = kObjTriggerV;
                  handle.obj = &trigger;
                  const int plain = sm.playRandomBlockSound(&handle);
                  ASSERT_GE(plain, 0);
                  EXPECT_EQ(sm.getSoundID(plain), 17);
                  EXPECT_EQ(sm.playRandomHitSound(&handle), -3);
                  sm.playMusic(kSoundNone, false);
                  sm.destroy();
                  game.random = savedRandom;
                  gCameraManager = savedCameras;
                  game_tune = savedTune;
              }),
              0);
}

// The octave of playing sounds changes at once; a start still pending (its
// driver handle not yet answered) has nothing to send the change to.
TEST(SoundPlay, OctaveSkipsPendingStarts) {
    ASSERT_EQ(onSoundDisc([] {
                  SoundManager& sm = game.soundManager;
                  gSoundManager = &sm;
                  sm.init();
                  sm.load(0, 13);
                  const int first = sm.playSound(269, 1024, 0, nullptr);
                  const int second = sm.playSound(269, 1024, 0, nullptr);
                  untilStarted(sm, {first, second});
                  sm.stopSound(first, 99999);
                  for (int i = 0; i < 3; i++) soundFrame(sm);
                  ASSERT_FALSE(sm.isSoundPlaying(first));
                  // The next start takes the first record and is not yet answered.
                  const int pending = sm.playSound(3, 1024, 0, nullptr);
                  ASSERT_EQ(pending, first);
                  ASSERT_EQ(sysSoundSystem::s_SoundSystem->GetSoundHandle(pending)->driverHandle, -1);
                  const int sent = soundServed(32);
                  sm.setGlobalOctaveAdjustment(-600);
                  while (snd_FlushSoundCommands()) {
                  }
                  EXPECT_EQ(soundServed(32) - sent, 1);  // the torch's change alone
                  EXPECT_EQ(sm.handleInfo[pending].octaveAdjustment, -600);
                  EXPECT_EQ(sm.handleInfo[second].octaveAdjustment, -600);
                  auto driver = [](int h) {
                      return static_cast<u32>(sysSoundSystem::s_SoundSystem->GetSoundHandle(h)->driverHandle);
                  };
                  EXPECT_EQ(static_cast<s32>(snd_GetSoundCurrentPitch(driver(second))), -600);
                  EXPECT_EQ(static_cast<s32>(snd_GetSoundCurrentPitch(driver(pending))), 0);  // started before the change
                  sm.setGlobalOctaveAdjustment(0);
                  sm.destroy();
              }),
              0);
}

// Resolving a context stops the game for a header that does not fit the temp
// buffer after the parse table, and when the level's arena cannot hold the
// context's pairs.
TEST(SoundContexts, FatalResolves) {
    struct Case {
        bool bigHeader;
        const char* message;
    } cases[] = {
        {true, "Error: SoundManager::resolveSounds-sounds/VudVocs.h (410000 bytes) does not fit (404272 bytes left)"},
        {false, "Error: memGrabAndHoldBuffer::Get-out of memory allocating 2048 (alignment 4)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<fixtures::WadFile> files = fixtures::demoSoundWadFiles(false);
        if (c.bigHeader)
            for (fixtures::WadFile& f : files)
                if (f.name == "sounds/VudVocs.h") f.bytes.assign(410000, ' ');
        filetest::mountDisc(filetest::scratch("engine"), filetest::wadOf(files));
        engtest::discMounted() = true;
        systest::TerminalCapture terminal;
        bool returned = false;
        memGrabAndHoldBuffer* arena = memGetDefaultGrabAndHoldBuffer();
        u8* freeFrom = nullptr;
        const int rc = engtest::run([&] {
            engtest::createFromDemoWad();
            SoundManager& sm = game.soundManager;
            gSoundManager = &sm;
            sm.init();
            if (!c.bigHeader) {
                freeFrom = arena->current;
                memGetGrabAndHold(static_cast<unsigned>(arena->end - arena->current) - 64, 1);
            }
            sm.load(0, 13);
            returned = true;
        });
        // The arena's room goes back: the tests after this one take theirs from it.
        if (freeFrom) arena->current = freeFrom;
        if (memIsTempBufferLocked()) memUnlockTempBuffer();
        // The stopped run left the manager initialised over a gone level.
        game.soundManager.initialised = 0;
        game.soundManager.streams = nullptr;
        engtest::mountDisc();
        EXPECT_NE(rc, 0);
        EXPECT_FALSE(returned);
        EXPECT_NE(terminal.text().find(c.message), std::string::npos) << terminal.text();
    }
}

}  // namespace VORUNDEL_TEST_FILE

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
#include "fixtures/sound_header_writer.h"
#include "flow/game.h"
#include "flow/levelmanager.h"
#include "flow/scene.h"
#include "env/envTrigger.h"
#include "tSystem/sysSound.h"
#include "sound/sound.h"
#include "vecmath.h"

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
    engtest::mountDisc(filetest::wadOf(fixtures::demoSoundWadFiles(true)));
    return engtest::run([&] {
        engSettings settings = engtest::gameSettings();
        settings.useWadFile = 1;
        settings.wadFileName = "\\VORUNDL\\demo.wad";
        engCreate(settings);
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

// The demo level's sound through the game's own level loop into the run's
// audio-out WAV: the level music one second in, the pause's 85 %, and a
// tracked loop whose channel balance follows it around the camera.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "fixtures/demo_animcmds.h"
#include "fixtures/demo_level.h"
#include "fixtures/script_writer.h"
#include "flow/flow.h"
#include "game/flow/demo_level_fixture.h"
#include "game/flow/exit_fixture.h"
#include "host/snd.h"
#include "snddrv/snddrv.h"
#include "player/player.h"
#include "sound/sound.h"
#include "tSystem/sysDisplayEnv.h"

namespace VORUNDEL_TEST_FILE {

namespace {

struct AudioRun {
    int phase = 0;
    int frames = 0;       // frames in the current phase
    u64 levelStart = 0;   // samples mixed at the level's first frame
    u64 musicStart = 0;   // ... when the music had a handle
    u64 pauseOn = 0, pauseOff = 0;
    u64 trackFrom = 0, trackTo = 0;
    int loop = -1;
    Point4d source{0, 0, 0, 1};
    int groupsPaused[3] = {};
};
AudioRun gAudio;

// The source 8 units from the camera at `angle` from its look direction
// (positive: to the left).
void placeSource(float angle) {
    Camera* camera = gCameraManager->getCamera();
    const float heading = camera->getLookDir() + angle;
    const Point4d& eye = camera->engCamera.position;
    gAudio.source = Point4d(eye.x + 8.0f * std::sin(heading), eye.y, eye.z + 8.0f * std::cos(heading), 1.0f);
}

void audioFrame() {
    AudioRun& a = gAudio;
    SoundManager& sm = game.soundManager;
    const u64 now = host::sndSamplesMixed();
    a.frames++;
    switch (a.phase) {
    case 0:  // the level's first frame
        a.levelStart = now;
        // The ruins' ambient bed, scheduled in this frame, is not heard: the
        // music and the test's loop alone reach the WAV.
        game.levelManager.killLevelSounds();
        a.phase = 1;
        a.frames = 0;
        break;
    case 1:  // waiting for the music
        if (sm.musicHandle != -1) {
            a.musicStart = now;
            a.phase = 2;
            a.frames = 0;
        } else if (a.frames > 200) {
            a.phase = 6;
        }
        break;
    case 2:  // the music plays for a second and a half, then the game pauses for a second
        if (a.frames == 75) {
            game.pause(true, 99999.0f);
            a.pauseOn = now;
            a.phase = 3;
            a.frames = 0;
        }
        break;
    case 3:
        if (a.frames == 5)
            for (int g = 0; g < 3; g++) a.groupsPaused[g] = static_cast<int>(snd_GetMasterVolume(g));
        if (a.frames == 50) {
            game.pause(false, 0.0f);
            a.pauseOff = now;
            a.phase = 4;
            a.frames = 0;
        }
        break;
    case 4:  // a second more of music, then it stops and a torch burns at the camera's left
        if (a.frames == 50) sm.playMusic(kSoundNone, false);
        if (a.frames == 75) {
            placeSource(1.5707964f);
            sndAdvancedSettings s;
            s.Default();
            s.trackPosition = 1;
            a.loop = sm.playSound(269, &a.source, &s);
            a.trackFrom = now;
            a.phase = 5;
            a.frames = 0;
        }
        break;
    case 5:  // it moves round the front to the right over two seconds
        placeSource(1.5707964f - 3.1415927f * std::min(1.0f, a.frames / 100.0f));
        if (a.frames == 100) {
            a.trackTo = now;
            sm.stopSound(a.loop, 269);
            a.phase = 6;
        }
        break;
    default:
        demotest::endLevel();
        break;
    }
}

struct Stereo {
    std::vector<s16> left, right;
};

Stereo readWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Stereo s;
    for (size_t at = 44; at + 4 <= wav.size(); at += 4) {
        s16 l, r;
        std::memcpy(&l, &wav[at], 2);
        std::memcpy(&r, &wav[at + 2], 2);
        s.left.push_back(l);
        s.right.push_back(r);
    }
    return s;
}

double rms(const std::vector<s16>& v, u64 from, u64 to) {
    double sum = 0;
    to = std::min<u64>(to, v.size());
    if (from >= to) return 0;
    for (u64 i = from; i < to; i++) sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

double rmsBoth(const Stereo& s, u64 from, u64 to) { return std::hypot(rms(s.left, from, to), rms(s.right, from, to)); }

constexpr u64 kSecond = 48000;

// The demo disc's sound banks, which the ruins' own disc lacks.
std::vector<fixtures::WadFile> demoBanks() {
    std::vector<fixtures::WadFile> banks;
    for (fixtures::WadFile& f : fixtures::demoSoundWadFiles(true))
        if (f.name.size() > 4 && f.name.compare(f.name.size() - 4, 4, ".bnk") == 0) banks.push_back(std::move(f));
    return banks;
}

}  // namespace

TEST(LevelAudio, MusicPauseAndATrackedLoopInTheWav) {
    const std::vector<fixtures::WadFile> banks = demoBanks();
    const std::string wavPath = padtest::resetHost("level-audio") + "/level.wav";
    host::sndSetAudioOut(wavPath);
    gAudio = AudioRun{};
    demotest::drawNoPictures();  // the test listens only
    const int rc = demotest::runRuins(audioFrame, {}, banks);
    host::sndSetAudioOut("");
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(gAudio.phase, 6);
    ASSERT_GE(gAudio.loop, 0);
    const Stereo wav = readWav(wavPath);
    ASSERT_GT(wav.left.size(), gAudio.trackTo);

    // Quiet until the music, which starts one second into the level.
    u64 first = gAudio.levelStart;
    while (first < wav.left.size() && std::abs(wav.left[first]) < 100 && std::abs(wav.right[first]) < 100) first++;
    EXPECT_GE(first, gAudio.levelStart + 9 * kSecond / 10);
    EXPECT_LE(first, gAudio.levelStart + 13 * kSecond / 10);
    EXPECT_LE(first, gAudio.musicStart + kSecond / 10);

    // The pause lowers every group to 85 % and the unpause brings it back.
    EXPECT_EQ(gAudio.groupsPaused[0], 870);
    EXPECT_EQ(gAudio.groupsPaused[1], 850);
    EXPECT_EQ(gAudio.groupsPaused[2], 870);
    const double before = rmsBoth(wav, gAudio.pauseOn - 8 * kSecond / 10, gAudio.pauseOn - kSecond / 10);
    const double during = rmsBoth(wav, gAudio.pauseOn + kSecond / 10, gAudio.pauseOff);
    const double after = rmsBoth(wav, gAudio.pauseOff + kSecond / 10, gAudio.pauseOff + 8 * kSecond / 10);
    ASSERT_GT(before, 300.0);
    EXPECT_NEAR(during / before, 0.85, 0.02);
    EXPECT_NEAR(after / before, 1.0, 0.02);

    // The torch starts on the left and ends on the right.
    const u64 window = 3 * kSecond / 10;
    const double startL = rms(wav.left, gAudio.trackFrom + kSecond / 20, gAudio.trackFrom + window);
    const double startR = rms(wav.right, gAudio.trackFrom + kSecond / 20, gAudio.trackFrom + window);
    const double endL = rms(wav.left, gAudio.trackTo - window, gAudio.trackTo);
    const double endR = rms(wav.right, gAudio.trackTo - window, gAudio.trackTo);
    ASSERT_GT(startL, 300.0);
    EXPECT_GT(startL, 2.0 * startR);
    EXPECT_GT(endR, 2.0 * endL);
    // Halfway it is ahead: both sides alike.
    const u64 mid = (gAudio.trackFrom + gAudio.trackTo) / 2;
    EXPECT_NEAR(rms(wav.left, mid - kSecond / 20, mid + kSecond / 20) /
                    rms(wav.right, mid - kSecond / 20, mid + kSecond / 20),
                1.0, 0.3);
}

namespace {

// Seven levels in a row on the demo banks: each level's first frame records
// the live heap blocks and the free sound memory, and after three frames the
// level exits to the next.
struct LevelsRun {
    std::vector<int> plan;
    size_t index = 0;
    int frame = 0;
    std::vector<int> levels;
    std::vector<int> heapBlocks;
    std::vector<u32> freeSoundMemory;
};
LevelsRun gLevels;

void levelsFrame() {
    LevelsRun& r = gLevels;
    if (exittest::exitPending()) return;
    if (++r.frame == 1) {
        r.levels.push_back(game.levelManager.level);
        r.heapBlocks.push_back(game_leakedHeapBlocks());
        r.freeSoundMemory.push_back(snd_SRAMGetFreeMem());
    }
    if (r.frame < 3) return;
    r.index++;
    r.frame = 0;
    if (r.index >= r.plan.size()) game.returnToShell = 1;
    game.exitLevel(1);
    // The plan's level, in place of the story order's.
    game.levelManager.nextLevel = r.index < r.plan.size() ? eLevel(r.plan[r.index]) : kLevelNone;
}

}  // namespace

TEST(LevelAudio, SevenLevelsLeaveNoHeapBlockAndNoSoundMemory) {
    std::vector<fixtures::WadFile> files = {{"game\\gametune.dat", fixtures::gameTuneBytes(fixtures::gameTuneTable())},
                                            {"game/ruins.lvl", fixtures::lvl0Bytes(fixtures::Lvl0())}};
    for (const char* dir : {"levels/ruins", "levels/test1", "levels/test2", "levels/test3"})
        for (fixtures::WadFile& f : fixtures::demoLevelWadFiles(dir)) files.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::levelScriptFiles()) files.push_back(std::move(f));
    picturetest::addLoadingScreen(files);
    files.push_back({"characters/refmap.at", fixtures::demoReflectionMap()});
    // The ruins' birds are made as the level starts: their files and the shadow's image.
    for (fixtures::WadFile& f : fixtures::demoBirdWadFiles()) files.push_back(std::move(f));
    // The player's and the ruins enemies' sets, which all four levels preload.
    for (fixtures::WadFile& f : fixtures::demoAnimationCommandWadFiles()) files.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::demoSoundWadFiles(true)) files.push_back(std::move(f));
    // The fonts every level loads.
    for (fixtures::WadFile& f : fixtures::demoFontFiles()) files.push_back(std::move(f));
    padtest::resetHost("levels-audio");
    engtest::mountDisc(filetest::wadOf(files));
    gLevels = LevelsRun{};
    // The ruins, the test level with its second context, and the two that
    // use the default set; the music plays in each.
    gLevels.plan = {13, 29, 30, 13, 31, 29, 13};
    gLevelFrameHook = levelsFrame;
    s_playMode = kPlayModeFinal;
    u32 freeBefore = 0, freeAfter = 0;
    int leaked = -1;
    host::gsSetDrawing(false);  // the test looks at memory only
    const int rc = engtest::run([&] {
        engtest::createFromDemoWad();
        engAntiAliasOn(1);
        freeBefore = snd_SRAMGetFreeMem();
        runLevels(eLevel(13));
        freeAfter = snd_SRAMGetFreeMem();
        leaked = game_leakedHeapBlocks();
    });
    host::gsSetDrawing(true);
    gLevelFrameHook = nullptr;
    s_playMode = kPlayModeDebug;
    engtest::mountDisc();
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(gLevels.levels, gLevels.plan);
    EXPECT_EQ(leaked, 0);
    EXPECT_EQ(freeAfter, freeBefore);
    // The same level starts with the same heap and the same sound memory
    // each time; its banks take memory while it runs.
    for (size_t i = 0; i < gLevels.plan.size(); i++)
        for (size_t j = 0; j < i; j++)
            if (gLevels.plan[i] == gLevels.plan[j]) {
                EXPECT_EQ(gLevels.heapBlocks[i], gLevels.heapBlocks[j]) << i << " " << j;
                EXPECT_EQ(gLevels.freeSoundMemory[i], gLevels.freeSoundMemory[j]) << i << " " << j;
            }
    for (u32 free : gLevels.freeSoundMemory) EXPECT_LT(free, freeBefore);
}

namespace {

// The level's reverb context changed twice, as the scene's reverb triggers
// do, with a blade's clash at the player after each: the lightest preset and
// the deepest.
struct ReverbRun {
    int phase = 0, frames = 0;
    u64 clash[2] = {};
    int handles[2] = {-1, -1};
    s32 depths[2] = {};
};
ReverbRun gReverb;

void reverbFrame() {
    ReverbRun& r = gReverb;
    SoundManager& sm = game.soundManager;
    r.frames++;
    switch (r.phase) {
    case 0:  // the music starts a second in; it is stopped, so only the clashes are heard
        // The ruins' ambient bed, scheduled in the first frame, is stopped too.
        if (r.frames == 1) game.levelManager.killLevelSounds();
        if (sm.musicHandle != -1) {
            sm.playMusic(kSoundNone, false);
            r.phase = 1;
            r.frames = 0;
        } else if (r.frames > 200) {
            r.phase = 9;
        }
        break;
    case 1:
    case 2:
        if (r.frames == 10) sm.setReverbContext(sndReverbCategory(0), r.phase == 1 ? 0 : 3, true);
        if (r.frames == 20) {
            const int k = r.phase - 1;
            r.clash[k] = host::sndSamplesMixed();
            r.handles[k] = sm.playRandomBlockSound(gPlayer1Handle);
            r.depths[k] = game.reverbDepths[0];
        }
        if (r.frames == 60) {
            r.phase++;
            r.frames = 0;
        }
        break;
    default:
        demotest::endLevel();
        break;
    }
}

}  // namespace

TEST(LevelAudio, ReverbContextsChangeTheWav) {
    const std::vector<fixtures::WadFile> banks = demoBanks();
    const std::string wavPath = padtest::resetHost("level-reverb") + "/level.wav";
    host::sndSetAudioOut(wavPath);
    gReverb = ReverbRun{};
    // The contexts are stored in the game's reverb settings: put back after.
    u8 types[3];
    s32 depths[3];
    std::memcpy(types, game.reverbTypes, sizeof types);
    std::memcpy(depths, game.reverbDepths, sizeof depths);
    demotest::drawNoPictures();
    const int rc = demotest::runRuins(reverbFrame, {}, banks);
    std::memcpy(game.reverbTypes, types, sizeof types);
    std::memcpy(game.reverbDepths, depths, sizeof depths);
    host::sndSetAudioOut("");
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(gReverb.phase, 3);
    EXPECT_GE(gReverb.handles[0], 0);
    EXPECT_GE(gReverb.handles[1], 0);
    EXPECT_EQ(gReverb.depths[0], 2600);  // the presets are kept for the next load
    EXPECT_EQ(gReverb.depths[1], 10000);
    const Stereo wav = readWav(wavPath);
    // Each clash as heard: the same blow, its first 100 ms alike; its tail
    // (from 200 ms, when the blow itself has died away, to 700 ms) rings
    // louder in the deeper reverb.
    double head[2], tail[2];
    for (int k = 0; k < 2; k++) {
        const u64 at = gReverb.clash[k];
        head[k] = rmsBoth(wav, at, at + kSecond / 10);
        tail[k] = rmsBoth(wav, at + kSecond / 5, at + 7 * kSecond / 10);
    }
    ASSERT_GT(head[0], 300.0);
    EXPECT_NEAR(head[1] / head[0], 1.0, 0.25);
    EXPECT_GT(tail[0], 10.0);
    EXPECT_GT(tail[1], 2.5 * tail[0]);
}

namespace {

// The ruins' ambient bed: the display frame its records are scheduled in and
// the one the first of them starts in, and the samples mixed then.
struct BedRun {
    int frames = 0;
    s32 scheduledFrame = -1, startedFrame = -1;
    u64 levelStart = 0, bedStart = 0;
    u64 fadeSet = 0;  // samples mixed when the fading loops were sent their target volume
    int fadingHandles = 0;  // records 1 to 5 started at volume 0
};
BedRun gBed;

void bedFrame() {
    BedRun& b = gBed;
    const LevelManager& lm = game.levelManager;
    const s32 display = sysDisplayEnv::pTheDisplayEnv->GetFrame();
    if (b.frames++ == 0) b.levelStart = host::sndSamplesMixed();
    if (b.scheduledFrame < 0 && lm.levelSounds[0].startFrame >= 0) b.scheduledFrame = lm.levelSounds[0].startFrame - 2;
    if (b.startedFrame < 0 && lm.levelSounds[0].playing()) {
        b.startedFrame = display;
        b.bedStart = host::sndSamplesMixed();
        for (int i = 1; i <= 5; i++) b.fadingHandles += lm.levelSounds[i].playing() && lm.levelSounds[i].fadeIn == 480;
    }
    if (b.fadeSet == 0 && lm.levelSounds[1].playing() && lm.levelSounds[1].fadeIn == 0) b.fadeSet = host::sndSamplesMixed();
    if (b.frames == 30) demotest::endLevel();
}

}  // namespace

// The ruins' bed in the run's WAV: scheduled in the level's first frame, it
// sounds two display frames later (before the music, a second in), its
// record 0 at full volume and the bird loops fading in from silence once
// their voices run.
TEST(DemoAmbient, RuinsBedStartsTwoFramesInAndFadesIn) {
    const std::vector<fixtures::WadFile> banks = demoBanks();
    const std::string wavPath = padtest::resetHost("ambient-bed") + "/bed.wav";
    host::sndSetAudioOut(wavPath);
    gBed = BedRun{};
    demotest::drawNoPictures();  // the test listens only
    const int rc = demotest::runRuins(bedFrame, {}, banks);
    host::sndSetAudioOut("");
    ASSERT_EQ(rc, 0);
    ASSERT_GE(gBed.scheduledFrame, 0);
    EXPECT_EQ(gBed.startedFrame, gBed.scheduledFrame + 2);
    EXPECT_GE(gBed.fadingHandles, 2) << "the ruins' bank holds two of the bird loops";
    const Stereo wav = readWav(wavPath);
    ASSERT_GT(wav.left.size(), gBed.fadeSet + 3 * kSecond / 10);
    ASSERT_GT(gBed.fadeSet, gBed.bedStart);
    // Silent before the bed; then record 0 alone at full volume while the bird
    // loops, started at volume 0, wait for their voices; once sent their
    // target volume they ramp up and join it.
    EXPECT_LT(rmsBoth(wav, gBed.levelStart, gBed.bedStart), 50.0);
    const double alone = rmsBoth(wav, gBed.bedStart, gBed.fadeSet);
    const double joined = rmsBoth(wav, gBed.fadeSet + kSecond / 60, gBed.fadeSet + 3 * kSecond / 10);
    EXPECT_GT(alone, 1000.0);
    EXPECT_GT(joined, 1.3 * alone) << "the bird loops join in";
}

}  // namespace VORUNDEL_TEST_FILE

// The aim beam's sweep sounds and reach, and the player's lock groups.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/file_fixture.h"
#include "engine/engine_fixture.h"
#include "fixtures/demo_sounds.h"
#include "fixtures/demo_streams.h"
#include "flow/game.h"
#include "obj/obj3d.h"
#include "player/playerlock.h"
#include "snddrv/snddrv.h"
#include "sound/sound.h"

namespace {

constexpr float kPi = 3.14159265f;

int onSoundDisc(const std::function<void()>& fn) {
    std::vector<std::pair<std::string, std::vector<u8>>> streams;
    for (const fixtures::DemoStreamFile& f : fixtures::demoStreamFiles()) streams.push_back({f.path, f.bytes});
    filetest::mountDisc(filetest::scratch("engine"), filetest::wadOf(fixtures::demoSoundWadFiles(true)), streams);
    engtest::discMounted() = true;
    return engtest::run([&] {
        engSettings settings = engtest::gameSettings();
        settings.useWadFile = 1;
        settings.wadFileName = "\\VORUNDL\\demo.wad";
        engCreate(settings);
        fn();
    });
}

TEST(LockBeamSound, ZoneVolumesAroundThePlayer) {
    PlayerLockBeamSound s{};
    s.init();
    struct Case {
        float rel;
        int v0, v1, v2;
    } cases[] = {
        {kPi, 0, 0, 1024},                 // straight behind: only the back zone, full
        {1.1780972f, 1024, 0, 597},        // the right front zone's centre, the back zone's edge
        {5.1050882f, 0, 1024, 597},        // the left front zone's centre
        {0.0f, 716, 716, 0},               // ahead: both front zones, 0.4 of the way in
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(PlayerLockBeamSound::zoneVolume(s.zones[0], c.rel), c.v0, 1) << c.rel;
        EXPECT_NEAR(PlayerLockBeamSound::zoneVolume(s.zones[1], c.rel), c.v1, 1) << c.rel;
        EXPECT_NEAR(PlayerLockBeamSound::zoneVolume(s.zones[2], c.rel), c.v2, 1) << c.rel;
    }
    // A quarter turn right: inside the right front zone and the back zone.
    EXPECT_GT(PlayerLockBeamSound::zoneVolume(s.zones[0], kPi / 2.0f), 512);
    EXPECT_GT(PlayerLockBeamSound::zoneVolume(s.zones[2], kPi / 2.0f), 512);
    EXPECT_EQ(PlayerLockBeamSound::zoneVolume(s.zones[1], kPi / 2.0f), 0);
}

TEST(LockBeamSound, StickBehindPlaysOnlyTheBackSweepAndACentredStickStopsAll) {
    ASSERT_EQ(onSoundDisc([] {
                  SoundManager::startup();
                  SoundManager& sm = game.soundManager;
                  gSoundManager = &sm;
                  sm.init();
                  sm.load(0, 13);
                  PlayerLockBeamSound s{};
                  for (auto& z : s.zones) z.handle = -3;
                  s.init();
                  Obj3D owner{};
                  s.owner = &owner;  // no model: facing 0
                  s.update(true, kPi);
                  EXPECT_EQ(s.zones[0].handle, -3);
                  EXPECT_EQ(s.zones[1].handle, -3);
                  ASSERT_GE(s.zones[2].handle, 0);
                  EXPECT_EQ(sm.getSoundID(s.zones[2].handle), 140);
                  s.update(true, kPi);  // still behind: the same voice held
                  EXPECT_GE(s.zones[2].handle, 0);
                  s.update(false, 99999.0f);
                  for (const auto& z : s.zones) EXPECT_EQ(z.handle, -3);
                  EXPECT_EQ(s.lastActive, 0u);
                  EXPECT_EQ(s.lastAngle, 0.0f);
                  sm.destroy();
                  gSoundManager = nullptr;
              }),
              0);
}

TEST(LockBeam, ReachEasesTowardTheStick) {
    struct Case {
        float curr, full, speed, dead, out;
    } cases[] = {
        {0.0f, 20.0f, 1.0f, 0.2f, 5.0f},    // a quarter of the way each frame
        {10.0f, 20.0f, 0.6f, 0.2f, 10.0f},  // half pushed: holds at half reach
        {8.0f, 20.0f, 0.9f, 1.0f, 6.0f},    // a dead zone of the whole stick reaches nothing
        {8.0f, 20.0f, 0.9f, 1.5f, 6.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(PlayerLockBeam::easeLength(c.curr, c.full, c.speed, c.dead), c.out, 1e-4f) << c.speed << "/" << c.dead;
}

}  // namespace

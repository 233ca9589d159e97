// The birds of the demo disc's ruins and its drunk patron in the inn: idle,
// the birds hop about their ground waypoints; the player, walked by the
// stick from the start to south of them (south of the start box, so the
// level's enemy stays out), walks at them, scares them up with the take-off
// call, and they fly to the platform, where their saved place lies in their
// second subset; he walks round the ledge to south of it to look. By the
// patron, walked to by the stick in the inn, the talk search (asked from the
// hook, as the front end's scripts would) names him and the talk button
// starts his talk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "camera/camera.h"
#include "collis/msc.h"
#include "fixtures/demo_level.h"
#include "flow/game.h"
#include "game/flow/demo_level_fixture.h"
#include "levelobj/ambient.h"
#include "levelobj/extras.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "sound/sound.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr int kTakeOffSound = 262;
constexpr u32 kTakeOffAnim = 5, kLandAnim = 6;
// The ruins: his way (x, z) to south of the birds, out of their scare
// distance, facing north, with the camera behind him over his right
// shoulder; there he stands kStand fields while they hop, and walks at them
// the camera's way (north-east), so that their flight to the platform
// stays in view. He stops as the first bird takes off; once it lands he
// walks round the ledge to south of the platform, facing north, and looks
// at it kLook fields after he stops there, the end (or at kGiveUp). In the inn: his way to beside the patron,
// facing him; the talk button kTalk fields after he stops, the end kEnd
// fields after.
constexpr float kToBirds[][2] = {{fixtures::kDemoBirdGround[0][0] - 3.0f, -36.5f},
                                 {fixtures::kDemoBirdGround[0][0] - 3.0f, -34.5f}};
constexpr float kToPlatform[][2] = {{20.0f, -2.0f},
                                    {20.0f, 5.5f},
                                    {fixtures::kDemoBirdPlatform[0][0], 5.5f},
                                    {fixtures::kDemoBirdPlatform[0][0], 7.5f}};
constexpr float kToPatron[][2] = {{fixtures::kDemoPatronWaypoints[0][0] + 5.0f, fixtures::kDemoPatronWaypoints[0][2]},
                                  {fixtures::kDemoPatronWaypoints[0][0] + 2.0f, fixtures::kDemoPatronWaypoints[0][2]}};
constexpr u64 kStand = 70, kLook = 100, kGiveUp = 3000, kTalk = 10, kEnd = 55;
// In the air: the picture once the bird has climbed this high.
constexpr float kAirborne = 0.5f;

// The middle of a bird's body above its feet (0.12 in its file, doubled by
// the bird's scale).
constexpr float kBodyHeight = 0.24f;

// A picture of a bird: where it stood, and whether the frame on show has
// the bird's brown within a few pixels of where its body projects (the frame
// on show was drawn a field before, and the body is a few pixels wide).
struct Shot {
    bool onScreen = false;
    bool birdSeen = false;
    u32 pixel = 0;  // the pixel at the projected point
    float y = 0.0f;
};
struct BirdsRun {
    int birds = 0;
    int leg = 0, platformLeg = 0;
    u64 atBirds = 0, walk = 0, atPlatform = 0;  // the fields he stopped south of the birds, walked, stopped by the platform
    Point4d southOfBirds{0, 0, 0, 1}, southOfPlatform{0, 0, 0, 1};
    Point4d firstAt[2];
    bool movedIdle = false;
    bool tookOff = false, landed = false;
    bool takeOffSound = false;
    float highest = 0.0f;  // the highest point of the flight before landing
    Shot ground, air, platform;
    bool savedInSubset1 = false;
} gBirds;

struct PatronRun {
    int leg = 0;
    u64 there = 0;
    Point4d at{0, 0, 0, 1};
    u32 closest = 0;
    u32 talking = 0, talkAnim = 0;
} gPatron;

bool gEnded = false;

std::vector<Ambient*> birds() {
    std::vector<Ambient*> out;
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
        if (Ambient* a = ambient_of(h); a && a->objId == kAmbientBird) out.push_back(a);
    return out;
}

// The bird's brown (90, 70, 50) in the shade it is drawn in: red over green
// over blue, darker than the lit stone (the grass is greener, the sky blue).
bool birdColoured(u32 pixel) {
    const u32 red = pixel & 0xFF, green = pixel >> 8 & 0xFF, blue = pixel >> 16 & 0xFF;
    return red > green && green > blue && red < 0x50;
}

constexpr int kNear = 4;

Shot shot(Obj3D* o) {
    Shot s;
    int x = 0, y = 0;
    s.y = o->getPosition()->y;
    Point4d body = *o->getPosition();
    body.y += kBodyHeight;
    s.onScreen = demotest::toPixel(body, &x, &y) && x > kNear && y > kNear && x < 640 - kNear && y < 224 - kNear;
    if (!s.onScreen) return s;
    s.pixel = demotest::shownPixel(x, y);
    for (int dy = -kNear; dy <= kNear; dy++)
        for (int dx = -kNear; dx <= kNear; dx++) s.birdSeen |= birdColoured(demotest::shownPixel(x + dx, y + dy));
    return s;
}

// Pictures taken from the state the run reaches: while `wanted`, the next
// field is drawn, and once three in a row are, the bird's picture is taken,
// again each field until one shows the bird (in flight it may pass behind
// the course's walls).
void shotWhen(Shot& s, Obj3D* o, bool wanted) {
    if (s.birdSeen || !wanted) return;
    demotest::drawNextField();
    if (demotest::levelRun().drawnInARow >= 3) s = shot(o);
}

u16 savedPos(const Obj3D* o) {
    u16 v = 0;
    if (o->lobBase) std::memcpy(&v, reinterpret_cast<const u8*>(o->lobBase) + 56, 2);
    return v;
}

// Ends the run at `end`; true once ended.
bool endAt(u64 field, u64 end) {
    if (gEnded) return true;
    if (field < end) return false;
    gEnded = true;
    demotest::endLevel();
    return true;
}

void birdsHook() {
    BirdsRun& r = gBirds;
    const u64 field = demotest::levelField();
    if (endAt(field, r.atPlatform ? r.atPlatform + kLook + 1 : kGiveUp)) return;
    Player* p = demotest::player();
    const std::vector<Ambient*> b = birds();
    if (!p || b.empty()) return;
    r.birds = static_cast<int>(b.size());
    for (int s = 0; s < SoundManager::kHandles; s++)
        if (game.soundManager.getSoundID(s) == kTakeOffSound) r.takeOffSound = true;
    Ambient* a = b[0];
    const float y = a->getPosition()->y;
    if (field == 2)
        for (size_t i = 0; i < b.size() && i < 2; i++) r.firstAt[i] = *b[i]->getPosition();
    if (field > 2 && !r.walk)
        for (size_t i = 0; i < b.size() && i < 2; i++)
            r.movedIdle |= msc_getXZDistance(b[i]->getPosition(), &r.firstAt[i]) > 0.05f;
    if (!r.atBirds && demotest::runAlong(p->getPosition(), kToBirds, 2, &r.leg)) {
        r.atBirds = field;
        r.southOfBirds = *p->getPosition();
    }
    if (r.atBirds && field == r.atBirds + kStand) r.walk = field;
    // At them: the stick up, the camera's way.
    if (r.walk == field) host::padSetInput(0, 0, padtest::input(0, 0x80, 0x00));
    if (a->anim == kTakeOffAnim && !r.tookOff) {
        // The bird is up: he stops where he is.
        r.tookOff = true;
        host::padSetInput(0, 0, padtest::input(0));
    }
    r.landed |= r.tookOff && a->anim == kLandAnim;
    // On the ground as it takes off (drawn from his walk on, so that the
    // picture is ready when it goes up), and in the air once it has climbed.
    if (r.atBirds && field + 3 >= r.atBirds + kStand && !r.tookOff) demotest::drawNextField();
    shotWhen(r.ground, a, r.tookOff && y < 0.01f);
    if (r.tookOff && !r.landed) r.highest = std::max(r.highest, y);
    shotWhen(r.air, a, r.tookOff && !r.landed && y > kAirborne);
    if (r.landed && !r.atPlatform) {
        // South of the platform facing north, out of the birds' scare distance.
        if (demotest::runAlong(p->getPosition(), kToPlatform, 4, &r.platformLeg)) {
            r.atPlatform = field;
            r.southOfPlatform = *p->getPosition();
        }
    }
    // The platform's picture reads round the landed bird only (some pixels spare for the camera).
    int px = 0, py = 0;
    if (r.atPlatform && field == r.atPlatform + kLook - 9 && demotest::toPixel(*a->getPosition(), &px, &py))
        demotest::drawOnlyRectangle(std::max(0, px - 24), std::max(0, py - 32), std::min(demotest::frameWidth() - 1, px + 24),
                                    std::min(demotest::frameHeight() - 1, py + 24));
    if (r.atPlatform && field + 5 >= r.atPlatform + kLook) demotest::drawNextField();
    if (r.atPlatform && field == r.atPlatform + kLook) {
        r.platform = shot(a);
        r.savedInSubset1 = savedPos(a) >= a->wayposSet.getSubsetStartPos(1);
    }
}

void patronHook() {
    PatronRun& r = gPatron;
    const u64 field = demotest::levelField();
    if (gEnded) return;
    Player* p = demotest::player();
    if (!p) return;
    if (!r.there) {
        if (field >= kGiveUp) endAt(field, field);
        if (demotest::runAlong(p->getPosition(), kToPatron, 2, &r.leg)) {
            r.there = field;
            r.at = *p->getPosition();
        }
        return;
    }
    const u64 t = field - r.there;
    if (t >= kEnd) endAt(field, field);
    if (t > 0 && t < kTalk) r.closest = closestCharToVuduve();
    if (t == kTalk) host::padSetInput(0, 0, padtest::input(16));
    if (t == kTalk + 2) host::padSetInput(0, 0, padtest::input(0));
    if (t > kTalk)
        if (Extras* e = findInnChar(fixtures::kDemoPatronKind); e && e->talking) {
            r.talking = e->talking;
            r.talkAnim = e->anim;
        }
}

}  // namespace

TEST(DemoBirdsAndPatron, BirdsHopAndFlyToThePlatform) {
    gBirds = BirdsRun{};
    gEnded = false;
    // The demo disc's sound banks, for the take-off call.
    std::vector<fixtures::WadFile> banks;
    for (fixtures::WadFile& f : fixtures::demoSoundWadFiles(true))
        if (f.name.size() > 4 && f.name.compare(f.name.size() - 4, 4, ".bnk") == 0) banks.push_back(std::move(f));
    // The pictures on the ground, in the air and on the platform are asked
    // for from the hook as the run reaches them.
    demotest::drawNoPictures();
    // On the plain start-up frame (640 x 224 fields), where its probes were laid out.
    ASSERT_EQ(demotest::runRuins(birdsHook, {}, banks, kLevelRuins, {}, false), 0);
    const BirdsRun& r = gBirds;
    ASSERT_EQ(r.birds, 2);
    // His walks: south of the birds, and after their flight south of the platform.
    ASSERT_NE(r.atBirds, 0u) << "he never got south of the birds";
    EXPECT_NEAR(r.southOfBirds.x, fixtures::kDemoBirdGround[0][0] - 3.0f, 0.5f);
    EXPECT_NEAR(r.southOfBirds.z, -35.0f, 0.5f);
    ASSERT_NE(r.atPlatform, 0u) << "he never got south of the platform";
    EXPECT_NEAR(r.southOfPlatform.x, fixtures::kDemoBirdPlatform[0][0], 0.5f);
    EXPECT_TRUE(r.movedIdle) << "the birds stood still";
    EXPECT_TRUE(r.tookOff);
    EXPECT_TRUE(r.takeOffSound);
    EXPECT_TRUE(r.ground.onScreen) << "never seen on the ground";
    EXPECT_LT(r.ground.y, 0.01f);
    EXPECT_TRUE(r.ground.birdSeen) << std::hex << r.ground.pixel;
    EXPECT_TRUE(r.air.onScreen) << "never seen in the air";
    EXPECT_TRUE(r.air.birdSeen) << std::hex << r.air.pixel;
    // It climbs on its way and reaches the platform's height before it lands.
    EXPECT_GT(r.highest, fixtures::kDemoBirdPlatform[0][1] - 0.5f);
    EXPECT_TRUE(r.landed);
    EXPECT_NEAR(r.platform.y, fixtures::kDemoBirdPlatform[0][1], 0.01f) << "not on the platform";
    EXPECT_TRUE(r.platform.onScreen) << "the platform out of view";
    EXPECT_TRUE(r.platform.birdSeen) << std::hex << r.platform.pixel;
    EXPECT_TRUE(r.savedInSubset1);
}

TEST(DemoBirdsAndPatron, ThePatronTalks) {
    gPatron = PatronRun{};
    gEnded = false;
    demotest::drawNoPictures();  // the patron is followed by his state
    ASSERT_EQ(demotest::runRuins(patronHook, {}, fixtures::demoLevelWadFiles(fixtures::kDemoInnDirectory),
                                 eLevel(fixtures::kDemoInnLevel)),
              0);
    const PatronRun& r = gPatron;
    ASSERT_NE(r.there, 0u) << "he never got to the patron";
    EXPECT_NEAR(r.at.x, fixtures::kDemoPatronWaypoints[0][0] + 2.0f, 0.5f);
    EXPECT_NEAR(r.at.z, fixtures::kDemoPatronWaypoints[0][2], 0.5f);
    EXPECT_EQ(r.closest, fixtures::kDemoPatronKind);
    EXPECT_EQ(r.talking, 1u);
    EXPECT_GE(r.talkAnim, 451u);
    EXPECT_LE(r.talkAnim, 453u);
}

}  // namespace VORUNDEL_TEST_FILE

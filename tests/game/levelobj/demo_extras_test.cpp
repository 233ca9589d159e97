// The birds of the demo disc's ruins and its drunk patron in the inn: idle,
// the birds hop about their ground waypoints; the player set down by them
// and walking at them scares them up with the take-off call, and they fly to
// the platform, where their saved place lies in their second subset. By the
// patron, the talk search (asked from the hook, as the front end's scripts
// would) names him and the talk button starts his talk.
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
// Fields of the ruins: set down west of the birds at kSetDown, out of their
// scare distance, he stands while they hop and the camera comes round, and
// walks at them from kWalk. He stops as the first bird takes off; once it
// lands he is set down south of the platform, and looks at it at kPlatform,
// the end. In the inn: by the patron at kPatron, the talk button at kTalk;
// the end at kEnd whatever happened.
constexpr u64 kSetDown = 20, kWalk = 90, kPlatform = 320, kPatron = 5, kTalk = 15, kEnd = 60;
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
    Point4d firstAt[2];
    bool movedIdle = false;
    bool tookOff = false, landed = false, setDownByPlatform = false;
    bool takeOffSound = false;
    float highest = 0.0f;  // the highest point of the flight before landing
    Shot ground, air, platform;
    bool savedInSubset1 = false;
} gBirds;

struct PatronRun {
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

void setDown(Player* p, float x, float z, float facing) {
    p->setPosition(x, 0.0f, z);
    p->setFacing(facing);
    p->collider.updatePosition();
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
    if (endAt(field, kPlatform + 1)) return;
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
    if (field > 2 && field < kWalk)
        for (size_t i = 0; i < b.size() && i < 2; i++)
            r.movedIdle |= msc_getXZDistance(b[i]->getPosition(), &r.firstAt[i]) > 0.05f;
    const float* g = fixtures::kDemoBirdGround[0];
    if (field == kSetDown) setDown(p, g[0] - 8.0f, g[2], 1.5707963f);  // west of the birds, facing east
    if (field == kWalk) host::padSetInput(0, 0, padtest::input(0, 0x00, 0x80));
    if (a->anim == kTakeOffAnim && !r.tookOff) {
        // The bird is up: he stops where he is.
        r.tookOff = true;
        host::padSetInput(0, 0, padtest::input(0));
    }
    r.landed |= r.tookOff && a->anim == kLandAnim;
    // On the ground as it takes off (drawn from his walk on, so that the
    // picture is ready when it goes up), and in the air once it has climbed.
    if (field + 3 >= kWalk && !r.tookOff) demotest::drawNextField();
    shotWhen(r.ground, a, r.tookOff && y < 0.01f);
    if (r.tookOff && !r.landed) r.highest = std::max(r.highest, y);
    shotWhen(r.air, a, r.tookOff && !r.landed && y > kAirborne);
    if (r.landed && !r.setDownByPlatform) {
        // South of the platform facing north, out of the birds' scare distance.
        r.setDownByPlatform = true;
        const float* l = fixtures::kDemoBirdPlatform[0];
        setDown(p, l[0], l[2] - 10.0f, 0.0f);
    }
    // The platform's picture reads round the landed bird only (some pixels spare for the camera).
    int px = 0, py = 0;
    if (field == kPlatform - 9 && r.landed && demotest::toPixel(*a->getPosition(), &px, &py))
        demotest::drawOnlyRectangle(std::max(0, px - 24), std::max(0, py - 32), std::min(demotest::frameWidth() - 1, px + 24),
                                    std::min(demotest::frameHeight() - 1, py + 24));
    if (field == kPlatform) {
        r.platform = shot(a);
        r.savedInSubset1 = savedPos(a) >= a->wayposSet.getSubsetStartPos(1);
    }
}

void patronHook() {
    PatronRun& r = gPatron;
    const u64 field = demotest::levelField();
    if (endAt(field, kEnd)) return;
    Player* p = demotest::player();
    if (!p) return;
    if (field == kPatron) {
        const float* w = fixtures::kDemoPatronWaypoints[0];
        setDown(p, w[0] + 2.0f, w[2], -1.5707963f);
    }
    if (field > kPatron && field < kTalk) r.closest = closestCharToVuduve();
    if (field == kTalk) host::padSetInput(0, 0, padtest::input(16));
    if (field == kTalk + 2) host::padSetInput(0, 0, padtest::input(0));
    if (field > kTalk)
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
    // The picture on the platform; the ones on the ground and in the air are
    // asked for from the hook as the bird takes off and climbs.
    demotest::drawPicturesAround({kPlatform});
    // On the plain start-up frame (640 x 224 fields), where its probes were laid out.
    ASSERT_EQ(demotest::runRuins(birdsHook, {}, banks, kLevelRuins, {}, false), 0);
    const BirdsRun& r = gBirds;
    ASSERT_EQ(r.birds, 2);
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
    EXPECT_EQ(r.closest, fixtures::kDemoPatronKind);
    EXPECT_EQ(r.talking, 1u);
    EXPECT_GE(r.talkAnim, 451u);
    EXPECT_LE(r.talkAnim, 453u);
}

}  // namespace VORUNDEL_TEST_FILE

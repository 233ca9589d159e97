// The birds of the demo disc's ruins and its drunk patron in the inn: idle,
// the birds hop about their ground waypoints; the player set down by them
// and walking at them scares them up with the take-off call, and they fly to
// the platform, where their saved place lies in their second subset. By the
// patron, the talk search (asked from the hook, as the front end's scripts
// would) names him and the talk button starts his talk.
#include <gtest/gtest.h>

#include <vector>

#include "collis/msc.h"
#include "fixtures/demo_level.h"
#include "flow/game.h"
#include "game/flow/demo_level_fixture.h"
#include "levelobj/ambient.h"
#include "levelobj/extras.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "sound/sound.h"

namespace {

constexpr int kTakeOffSound = 262;
// Fields of the ruins: idle until kWalk, then he walks at the birds; the end
// at kLanded. In the inn: by the patron at kPatron, the talk button at kTalk;
// the end at kEnd whatever happened.
constexpr u64 kWalk = 90, kLanded = 420, kPatron = 5, kTalk = 15, kEnd = 60;

// The middle of a bird's body above its feet.
constexpr float kBodyHeight = 0.12f;

struct Shot {
    bool onScreen = false;
    u32 pixel = 0;
    float y = 0.0f;
};

struct BirdsRun {
    int birds = 0;
    Point4d firstAt[2];
    bool movedIdle = false;
    Point4d last;
    bool flew = false;
    bool takeOffSound = false;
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

Shot shot(Obj3D* o) {
    Shot s;
    int x = 0, y = 0;
    s.y = o->getPosition()->y;
    Point4d body = *o->getPosition();
    body.y += kBodyHeight;
    s.onScreen = demotest::toPixel(body, &x, &y);
    if (s.onScreen) s.pixel = demotest::shownPixel(x, y);
    return s;
}

// The bird's brown (90, 70, 50) in the shade it is drawn in: red over green
// over blue, darker than the lit stone (the grass squares are greener).
bool birdColoured(u32 pixel) {
    const u32 red = pixel & 0xFF, green = pixel >> 8 & 0xFF, blue = pixel >> 16 & 0xFF;
    return red > green && green > blue && red < 0x50;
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
    if (endAt(field, kLanded)) return;
    Player* p = demotest::player();
    const std::vector<Ambient*> b = birds();
    if (!p || b.empty()) return;
    r.birds = static_cast<int>(b.size());
    for (int s = 0; s < SoundManager::kHandles; s++)
        if (game.soundManager.getSoundID(s) == kTakeOffSound) r.takeOffSound = true;
    Ambient* a = b[0];
    if (field == 2)
        for (size_t i = 0; i < b.size() && i < 2; i++) r.firstAt[i] = *b[i]->getPosition();
    if (field > 2 && field < kWalk)
        for (size_t i = 0; i < b.size() && i < 2; i++)
            r.movedIdle |= msc_getXZDistance(b[i]->getPosition(), &r.firstAt[i]) > 0.05f;
    if (field > kWalk && !r.ground.onScreen && a->getPosition()->y < 0.1f) r.ground = shot(a);
    if (field == kWalk) {
        // West of the birds, facing east: he walks at them.
        const float* g = fixtures::kDemoBirdGround[0];
        setDown(p, g[0] - 9.0f, g[2], 1.5707963f);
        host::padSetInput(0, 0, padtest::input(0, 0x00, 0x80));
    }
    // In flight: a stride no hop makes. He stops where he is, in sight of the platform.
    const bool flying = msc_getXZDistance(a->getPosition(), &r.last) > 0.2f;
    r.last = *a->getPosition();
    if (flying && !r.flew) host::padSetInput(0, 0, padtest::input(0));
    r.flew |= flying;
    if (flying && !r.air.onScreen) r.air = shot(a);
    if (field == kLanded - 1) {
        host::padSetInput(0, 0, padtest::input(0));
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
    ASSERT_EQ(demotest::runRuins(birdsHook, {}, banks), 0);
    const BirdsRun& r = gBirds;
    ASSERT_EQ(r.birds, 2);
    EXPECT_TRUE(r.movedIdle) << "the birds stood still";
    EXPECT_TRUE(r.takeOffSound);
    EXPECT_TRUE(r.ground.onScreen);
    EXPECT_TRUE(birdColoured(r.ground.pixel)) << std::hex << r.ground.pixel;
    EXPECT_LT(r.ground.y, 0.5f);
    EXPECT_TRUE(r.air.onScreen) << "never seen flying";
    EXPECT_TRUE(birdColoured(r.air.pixel)) << std::hex << r.air.pixel;
    EXPECT_NEAR(r.platform.y, fixtures::kDemoBirdPlatform[0][1], 0.5f) << "not on the platform";
    EXPECT_TRUE(r.savedInSubset1);
}

TEST(DemoBirdsAndPatron, ThePatronTalks) {
    gPatron = PatronRun{};
    gEnded = false;
    ASSERT_EQ(demotest::runRuins(patronHook, {}, fixtures::demoLevelWadFiles(fixtures::kDemoInnDirectory),
                                 eLevel(fixtures::kDemoInnLevel)),
              0);
    const PatronRun& r = gPatron;
    EXPECT_EQ(r.closest, fixtures::kDemoPatronKind);
    EXPECT_EQ(r.talking, 1u);
    EXPECT_GE(r.talkAnim, 451u);
    EXPECT_LE(r.talkAnim, 453u);
}

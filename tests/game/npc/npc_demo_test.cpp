// The first ruins enemy on the demo disc, the player driven by the pad: he
// walks into the start box, which lets the enemy in at its placement with the
// hit points of its .cha file and its four-waypoint loop, idling and drawn
// low-detail while the camera is far. He runs up behind it (it hears him,
// and does not see him), where it is drawn in full, then on past it into its
// view: within one sight search it sees him and the attack signal waits on
// its path. The bark ids a small enemy plays are on the demo disc, and the
// enemy whistles when the sneaking player takes it unaware.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "char/engObj3D.h"
#include "collis/mscai.h"
#include "fixtures/demo_sounds.h"
#include "fixtures/demo_streams.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "game/flow/demo_level_fixture.h"
#include "host/display.h"
#include "host/kernel.h"
#include "npc/npc.h"
#include "npc/waypos.h"
#include "obj/objmanager.h"
#include "obj/path.h"
#include "player/player.h"
#include "sound/sound.h"
#include "sound/streams.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr float kPi = 3.14159265f;
// The level's start and the enemy's place (20 ahead of it, facing on, away
// from the start), the loop round it, and where the player's legs end: well
// inside the start box; behind the enemy and off to its side (clear of the
// 2.5 within which it would notice him at once); ahead of it, in its view.
constexpr float kStartX = 0.0f, kStartZ = -30.0f;
constexpr float kEnemyX = 0.0f, kEnemyZ = -10.0f;
constexpr float kLoop[4][2] = {{0, -10}, {2, -8}, {0, -6}, {-2, -8}};
constexpr float kInTheBox = -27.0f;
constexpr float kBehind[2] = {3.5f, -14.0f}, kAhead[2] = {3.5f, -1.0f};
// Fields the run gives up after, counted from the level's first frame.
constexpr u64 kGiveUp = 1200;
// A sight search starts once the enemy's frames pass the shared stagger
// (below 32) plus 60; its answer comes a frame or two on.
constexpr u64 kSearchPeriod = 32 + 60 + 4;

enum Leg { kToTheBox, kFar, kToBehind, kNear, kToAhead, kWatch, kDone };

struct Shot {
    u64 field = 0;
    bool lowDetail = false;
    u32 anim = 0;
    // Of the pixels at its torso's place on screen, those of its texture's
    // dull red and of the low-detail mesh's flat grey.
    int places = 0, red = 0, grey = 0;
};

struct SenseRun {
    int frame = 0, legFrame = 0;
    Leg leg = kToTheBox;
    // The enemy as it came in.
    bool enemyIn = false;
    int enemyFrame = 0;
    float hp = 0, maxHp = 0;
    s32 posCnt = 0, subsetCnt = 0;
    Point4d loop[4];
    s32 param0[4] = {}, param1[4] = {};
    u32 wrap = 0, group = 0, idle = 99, anim = 99;
    Point4d placed;
    bool startsLow = false;
    // Behind it.
    int runningBehind = 0, heardBehind = 0, seenBehind = 0;
    // Into its view.
    u64 viewField = 0, seenField = 0, signalField = 0;
    bool signalBeforeView = false, unseenAfter = false;
    Shot far, near;
} gRun;

// The left stick pushed fully toward a world heading, through the camera's
// look direction as the pad turns it.
void push(float heading) {
    Camera* c = gCameraManager ? gCameraManager->getCurrCamera() : nullptr;
    const float rel = heading - (c ? c->getLookDir() : 0.0f);
    host::padSetInput(0, 0, padtest::input(0, static_cast<u8>(128.0f - 127.0f * std::sin(rel)),
                                          static_cast<u8>(128.0f - 127.0f * std::cos(rel))));
}
void letGo() { host::padSetInput(0, 0, padtest::input(0)); }

// Runs toward (x, z); true once within half a unit.
bool runTo(const Point4d* at, float x, float z) {
    const float dx = x - at->x, dz = z - at->z;
    if (dx * dx + dz * dz < 0.25f) {
        letGo();
        return true;
    }
    push(std::atan2(dx, dz));
    return false;
}

bool lowDetailGrey(u32 bgr) {
    const int r = static_cast<int>(bgr & 0xFF), g = static_cast<int>((bgr >> 8) & 0xFF),
              b = static_cast<int>((bgr >> 16) & 0xFF);
    return r >= 40 && std::abs(r - g) <= 2 && std::abs(g - b) <= 2;
}

bool enemyRed(u32 bgr) {
    const int r = static_cast<int>(bgr & 0xFF), g = static_cast<int>((bgr >> 8) & 0xFF),
              b = static_cast<int>((bgr >> 16) & 0xFF);
    return r >= 6 && r > 2 * g && r > 2 * b;
}

// The frame being drawn at the enemy's torso, which either of its meshes
// covers: how many places show its texture's red (dark on its unlit back)
// and how many the low-detail mesh's grey.
void takeShot(Npc* n, Shot& s, const char* name) {
    s.field = demotest::levelField();
    EngObj3D* m = n->getEngObj3D();
    s.lowDetail = m && m->isUsingLowDetailMesh();
    s.anim = n->anim;
    tCamera* cam = gRenderEnv ? gRenderEnv->camera : nullptr;
    if (!cam) return;
    const u64 offset = host::gsRegister(host::kGsXyoffset_1);
    const float ox = static_cast<float>(offset & 0xFFFF) / 16.0f, oy = static_cast<float>((offset >> 32) & 0xFFFF) / 16.0f;
    const Point4d* at = n->getPosition();
    for (float y : {1.25f, 1.35f, 1.45f}) {
        const Point4d p = Point4d(at->x, at->y + y, at->z, 1.0f) * cam->worldToScreen;
        const int x0 = static_cast<int>(p.x / p.w - ox), y0 = static_cast<int>(p.y / p.w - oy);
        for (int dx = -1; dx <= 1; dx++) {
            const u32 c = demotest::drawnPixel(x0 + dx, y0);
            s.places++;
            s.red += enemyRed(c) ? 1 : 0;
            s.grey += lowDetailGrey(c) ? 1 : 0;
        }
    }
    if (const char* dir = std::getenv("VORUNDEL_NPC_SHOTS")) {
        std::string error;
        // The frame being drawn, as the shot read it.
        host::GsPicture pic;
        pic.width = 640;
        pic.height = 224;
        for (u32 y = 0; y < pic.height; y++)
            for (u32 x = 0; x < pic.width; x++) pic.pixels.push_back(demotest::drawnPixel(static_cast<int>(x), static_cast<int>(y)) | 0xFF000000u);
        host::writePng(std::string(dir) + "/" + name + ".png", pic, &error);
    }
}

// The torso the next shot reads, with `slack` pixels about it, as the frames' only drawing.
void drawOnlyRoundTheTorso(Npc* n, int slack) {
    int x0, y0, x1, y1;
    const Point4d* at = n->getPosition();
    if (demotest::shotsAsked() || !demotest::toPixel(Point4d(at->x, at->y + 1.45f, at->z, 1.0f), &x0, &y0) ||
        !demotest::toPixel(Point4d(at->x, at->y + 1.25f, at->z, 1.0f), &x1, &y1))
        return;
    demotest::drawOnlyRectangle(std::max(std::min(x0, x1) - slack, 0), std::max(std::min(y0, y1) - slack, 0),
                                std::min(std::max(x0, x1) + slack, demotest::frameWidth() - 1),
                                std::min(std::max(y0, y1) + slack, demotest::frameHeight() - 1));
}

void nextLeg(SenseRun& r) {
    r.leg = static_cast<Leg>(r.leg + 1);
    r.legFrame = 0;
}

// The angle off the enemy's facing at which it has the player, and how far.
void bearing(Npc* n, const Point4d* at, float* angle, float* dist) {
    const Point4d* me = n->getPosition();
    *dist = std::sqrt((at->x - me->x) * (at->x - me->x) + (at->z - me->z) * (at->z - me->z));
    float a = std::atan2(at->x - me->x, at->z - me->z) - n->getFacing();
    while (a > kPi) a -= 2 * kPi;
    while (a < -kPi) a += 2 * kPi;
    *angle = std::fabs(a);
}

void hook() {
    SenseRun& r = gRun;
    r.frame++;
    r.legFrame++;
    const u64 field = demotest::levelField();
    Player* p = demotest::player();
    Npc* n = demotest::demoEnemy();
    if (field >= kGiveUp) r.leg = kDone;
    if (!p) return;
    const Point4d* at = p->getPosition();
    if (n && !r.enemyIn) {
        r.enemyIn = true;
        r.enemyFrame = r.frame;
        r.hp = n->life.hitPoints;
        r.maxHp = n->life.maxHitPoints;
        r.posCnt = n->wayposSet.posCnt;
        r.subsetCnt = n->wayposSet.subsetCnt;
        for (u16 i = 0; i < 4 && i < r.posCnt; i++) {
            n->wayposSet.getWorldPos(i, &r.loop[i]);
            if (const Waypos* w = n->wayposSet.getWaypos(i)) r.param0[i] = w->getParam(0), r.param1[i] = w->getParam(1);
        }
        r.wrap = n->wrapWaypoints;
        r.group = n->groupId;
        r.idle = n->idleAnims[0];
        r.anim = n->anim;
        r.placed = *n->getPosition();
        EngObj3D* m = n->getEngObj3D();
        r.startsLow = m && m->isUsingLowDetailMesh();
    }
    float angle = 0, dist = 0;
    if (n) bearing(n, at, &angle, &dist);
    const bool inView = n && angle <= game_tune.getData(234) * kPi / 180.0f && dist <= game_tune.getData(200);
    const bool signal = n && (n->path.signals & kSignalAttack);
    if (n && !r.viewField && !inView && signal) r.signalBeforeView = true;
    // The pictures looked at: the two shots' and a few fields before each.
    if ((r.leg == kFar && n && r.frame + 5 > r.enemyFrame + 20) || (r.leg == kNear && r.legFrame + 5 > 10))
        demotest::drawNextField();
    // The shots read the enemy's torso only.
    if (n && ((r.leg == kFar && r.frame == r.enemyFrame + 12) || (r.leg == kNear && r.legFrame == 2)))
        drawOnlyRoundTheTorso(n, 64);
    switch (r.leg) {
    case kToTheBox:
        if (runTo(at, kStartX, kInTheBox)) nextLeg(r);
        break;
    case kFar:
        // Standing in the box, the camera at the start: the enemy comes in and idles, far off.
        if (n && r.frame > r.enemyFrame + 20) {
            takeShot(n, r.far, "far");
            nextLeg(r);
        }
        break;
    case kToBehind:
        if (n && mscai_actorCheckMove(p) == 2 && angle > kPi / 2 && dist <= game_tune.getData(203)) {
            r.runningBehind++;
            r.heardBehind += n->canHearVuduve(0.0f) ? 1 : 0;
            r.seenBehind += n->canSeeVuduve() ? 1 : 0;
        }
        if (runTo(at, kBehind[0], kBehind[1])) nextLeg(r);
        break;
    case kNear:
        // Stood behind it, the camera close: it is drawn in full.
        if (n && r.legFrame > 10) {
            takeShot(n, r.near, "near");
            nextLeg(r);
        }
        break;
    case kToAhead:
        runTo(at, kAhead[0], kAhead[1]);
        if (inView) {
            r.viewField = field;
            nextLeg(r);
        }
        break;
    case kWatch:
        runTo(at, kAhead[0], kAhead[1]);
        if (!inView) r.unseenAfter = true;
        if (n && !r.seenField && n->canSeeVuduve()) r.seenField = field;
        if (signal && !r.signalField) r.signalField = field;
        if (r.seenField && r.signalField) r.leg = kDone;
        if (field > r.viewField + 2 * kSearchPeriod) r.leg = kDone;
        break;
    case kDone: letGo(); demotest::endLevel(); break;
    }
}

}  // namespace

TEST(DemoNpcSenses, TheEnemyHearsThePlayerBehindItAndSeesHimInItsView) {
    gRun = SenseRun{};
    demotest::drawNoPictures();  // but those the hook asks for
    ASSERT_EQ(demotest::runRuins(hook), 0);
    const SenseRun& r = gRun;
    ASSERT_TRUE(r.enemyIn) << "the start box let the enemy in";

    // The placement: its .cha hit points, the loop of four (the third with
    // waypoint animation 400) that wraps, group 1, idle animation 0, at rest.
    EXPECT_FLOAT_EQ(r.maxHp, 50.0f);
    EXPECT_FLOAT_EQ(r.hp, 50.0f);
    ASSERT_EQ(r.posCnt, 4);
    EXPECT_EQ(r.subsetCnt, 1);
    for (int i = 0; i < 4; i++) {
        EXPECT_FLOAT_EQ(r.loop[i].x, kLoop[i][0]) << i;
        EXPECT_FLOAT_EQ(r.loop[i].z, kLoop[i][1]) << i;
        EXPECT_EQ(r.param0[i], i == 2 ? 1 : 0) << i;
        EXPECT_EQ(r.param1[i], i == 2 ? 400 : 0) << i;
    }
    EXPECT_EQ(r.wrap, 1u);
    EXPECT_EQ(r.group, 1u);
    EXPECT_EQ(r.idle, 0u);
    EXPECT_EQ(r.anim, 0u);
    EXPECT_FLOAT_EQ(r.placed.x, kEnemyX);
    EXPECT_FLOAT_EQ(r.placed.z, kEnemyZ);

    // Shots: far off it walks its loop low-detail, without its texture; close behind
    // it in full, its red on screen.
    EXPECT_TRUE(r.startsLow);
    ASSERT_GT(r.far.field, 0u);
    EXPECT_TRUE(r.far.lowDetail);
    EXPECT_EQ(r.far.anim, 30u);  // walking its patrol
    EXPECT_EQ(r.far.red, 0);
    EXPECT_GT(r.far.grey, r.far.places / 2) << r.far.places;
    ASSERT_GT(r.near.field, r.far.field);
    EXPECT_FALSE(r.near.lowDetail);
    EXPECT_EQ(r.near.anim, 30u);
    EXPECT_GT(r.near.red, r.near.places / 2) << r.near.places;
    EXPECT_EQ(r.near.grey, 0);

    // Running up behind it he is heard, never seen.
    EXPECT_GT(r.runningBehind, 10);
    EXPECT_EQ(r.heardBehind, r.runningBehind);
    EXPECT_EQ(r.seenBehind, 0);

    // Into its view: seen within one search, the attack signal pending on
    // its path from then (and not before).
    ASSERT_GT(r.viewField, r.near.field);
    EXPECT_FALSE(r.unseenAfter);
    EXPECT_FALSE(r.signalBeforeView);
    ASSERT_GT(r.seenField, 0u);
    EXPECT_LE(r.seenField, r.viewField + kSearchPeriod);
    ASSERT_GT(r.signalField, 0u);
    EXPECT_LE(r.signalField, r.seenField + 1);
}

// The sounds a small enemy plays are on the demo disc: its "huh" (vocal 374)
// in the ruins' bank, its whistle and its barks among the effect tracks.
TEST(DemoNpcSenses, TheSmallEnemysSoundsAreOnTheDisc) {
    std::vector<std::string> tracks = fixtures::demoEffectTracks();
    auto onDisc = [&](const char* path) {
        for (const std::string& t : tracks)
            if (t == path) return true;
        return false;
    };
    // The whistle (track 35) and the taunts, "get him" and cowards' cries (80 to 92).
    for (int t : {35, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92})
        EXPECT_TRUE(onDisc(kSoundEffectTrackNames[t].name)) << t;
    bool huh = false;
    for (const fixtures::WadFile& f : fixtures::demoSoundWadFiles(false))
        if (f.name == "sounds/ruins.h")
            huh = std::string(f.bytes.begin(), f.bytes.end()).find(aGeneralRemap[374].name) != std::string::npos;
    EXPECT_STREQ(aGeneralRemap[374].name, "SND_SMALLENEMY_VOCAL_HUH");
    EXPECT_TRUE(huh);
}

namespace {

// The whistle's run: the player, his sword put away, sneaks into the start
// box, and on by the stick up behind the enemy as it walks its loop, and
// points the right stick at it. Where he waits, out of its sight, and how
// near the beam takes it; the field after which the run gives up.
constexpr float kWaitZ = -20.6f, kBeamReach = 9.0f;
constexpr u64 kWhistleGiveUp = 2500;
// The small enemy's whistle (35) and barks (80 to 92).
constexpr int kSmallEnemyTracks[] = {35, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92};

enum WhistleLeg { kSneak, kIntoTheBox, kEnemyIn, kBehindIt, kLocked, kWhistleDone };

struct WhistleRun {
    int frame = 0, legFrame = 0;
    WhistleLeg leg = kSneak;
    bool lockedUnaware = false;
    bool facedHim = false;  // it faced him on its loop while he waited
    bool goingIn = false;   // it turned its back on him since: he sneaks up
    int whistleHandle = -1;
    u32 whistleId = 0;
    u32 idBeforeLock = 0;
} gWhistle;

void whistleHook() {
    WhistleRun& r = gWhistle;
    if (++r.frame == 1) {
        // The program's start-up finds the streamed tracks on the disc; the
        // level run here starts without it: the small enemy's are looked up.
        for (int t : kSmallEnemyTracks) ResolveFileSectorsFromDisc(aSoundEffectStreams[t]);
    }
    r.legFrame++;
    Player* p = demotest::player();
    Npc* n = demotest::demoEnemy();
    if (demotest::levelField() >= kWhistleGiveUp) r.leg = kWhistleDone;
    if (!p) return;
    const Point4d* at = p->getPosition();
    auto next = [&] {
        r.leg = static_cast<WhistleLeg>(r.leg + 1);
        r.legFrame = 0;
    };
    switch (r.leg) {
    case kSneak:
        if (r.frame == 1) p->setWeaponType(kWeaponNone, false);
        if (p->moveMode == kMoveStealth) next();
        break;
    case kIntoTheBox:
        if (runTo(at, kStartX, kInTheBox)) next();
        break;
    case kEnemyIn:
        if (n && r.legFrame > 10) {
            r.idBeforeLock = n->soundIds[0];
            next();
        }
        break;
    case kBehindIt: {
        // He waits beyond its sight (12 for a sneaking player) until it has
        // faced him on its loop and turned its back again, then sneaks up
        // behind it and, within the beam's reach, points the right stick at it.
        const Point4d* it = n ? n->getPosition() : nullptr;
        if (!it) break;
        const float dx = it->x - at->x, dz = it->z - at->z;
        const bool backTurned = msc_getAngleDiff(n->getFacing(), std::atan2(-dx, -dz)) > kPi / 2.0f;
        if (!r.goingIn) {
            const bool waiting = runTo(at, kStartX, kWaitZ);
            r.facedHim |= waiting && !backTurned;
            r.goingIn = r.facedHim && backTurned;
        } else if (dx * dx + dz * dz > kBeamReach * kBeamReach) {
            runTo(at, it->x, it->z);
        } else {
            demotest::aim(std::atan2(dx, dz));
        }
        if (n && n->stealthLock != kStealthLockNone) {
            r.lockedUnaware = n->alertState == kAlertNone;
            next();
        }
        if (demotest::levelField() >= kWhistleGiveUp) r.leg = kWhistleDone;
        break;
    }
    case kLocked:
        if (n && n->getSoundHandle(0) >= 0) {
            r.whistleHandle = n->getSoundHandle(0);
            r.whistleId = n->soundIds[0];
            r.leg = kWhistleDone;
        }
        if (r.legFrame > 30) r.leg = kWhistleDone;
        break;
    case kWhistleDone: letGo(); demotest::endLevel(); break;
    }
}

}  // namespace

// The demo enemy whistles while it idles unaware: locked by the sneaking
// player from behind, it starts its whistle, the small stature's streamed
// track 35.
TEST(DemoNpcSenses, TheEnemyWhistlesWhenTheSneakingPlayerTakesItUnaware) {
    gWhistle = WhistleRun{};
    std::vector<std::pair<std::string, std::vector<u8>>> streams;
    for (const fixtures::DemoStreamFile& f : fixtures::demoStreamFiles()) streams.push_back({f.path, f.bytes});
    StreamData saved[std::size(kSmallEnemyTracks)];
    for (size_t i = 0; i < std::size(kSmallEnemyTracks); i++) saved[i] = aSoundEffectStreams[kSmallEnemyTracks[i]];
    demotest::drawNoPictures();  // its checks look at the state, not the pictures
    const int rc = demotest::runRuins(whistleHook, {}, {}, kLevelRuins, streams);
    for (size_t i = 0; i < std::size(kSmallEnemyTracks); i++) aSoundEffectStreams[kSmallEnemyTracks[i]] = saved[i];
    ASSERT_EQ(rc, 0);
    const WhistleRun& r = gWhistle;
    EXPECT_EQ(r.idBeforeLock, 99999u) << "no whistle before";
    EXPECT_TRUE(r.lockedUnaware);
    EXPECT_GE(r.whistleHandle, 0);
    EXPECT_EQ(r.whistleId, 0xFFFF0023u);
}

}  // namespace VORUNDEL_TEST_FILE

// The demo disc's waterside (level 30) walked through with the pad alone,
// the stick steered as a player steers it by the view: north up the course
// he is stopped at the passage's cleft while the sliding bridge lies out of
// the way; back at the lever he pulls it, the bridge slides out over the
// cleft, its blocking walls open and he crosses. In the yard the two guards
// who name the Fortress door come at him; he cuts them down, and once the
// last is dead the door swings open with the camera cut to it. Through the
// doorway he walks onto the ferry, whose middle sends it over the river; he
// rides it to the far bank and steps off. On the way the picture's depths
// are read back: as he pulls the lever, the guard beyond the passage shows
// above its wall with his feet behind it while the player stands in front
// of the wall behind him; at the door's cut the shut door and the fortress
// wall hide the river and the ferry until the door opens.
// VORUNDEL_WATERSIDE_SHOTS=DIR keeps pictures of the run's moments for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "collis/msc.h"
#include "env/envBase.h"
#include "env/envYCollide.h"
#include "fixtures/demo_waterside.h"
#include "fixtures/demo_weapon_anims.h"
#include "flow/game.h"
#include "game/flow/demo_level_fixture.h"
#include "levelobj/door.h"
#include "levelobj/drawbridge.h"
#include "levelobj/ferry.h"
#include "levelobj/mscobj.h"
#include "npc/npc.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "tSystem/sysControl.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using namespace fixtures;

constexpr u64 kGiveUp = 3000;
// Fields of pushing without getting further north that count as stopped.
constexpr u64 kStopped = 25;
constexpr u64 kSwingEvery = 16;
// Fields drawn whole before a picture is looked at.
constexpr u64 kLookAfter = 4;
const char* const kShotsVariable = "VORUNDEL_WATERSIDE_SHOTS";

enum Stage {
    kToCleft, kBackToLever, kPulling, kSliding, kCrossing, kFighting, kDoorOpening, kToFerry, kRiding, kSteppingOff, kDone
};

struct Moment {
    u64 field = 0;
    float x = 0, y = 0, z = 0;
};

struct CourseRun {
    Stage stage = kToCleft;
    u64 stageFrom = 0;
    bool ended = false;
    // The passage: how far north he came while the bridge lay out of the
    // way, the cleft's blocking walls then and once the bridge is over it.
    float northmost = -100.0f;
    u64 lastGain = 0;
    int wallsBefore = 0, blockingBefore = 0, blockingAfter = -1;
    u64 press = 0, pulled = 0, sliding = 0, slid = 0;
    float bridgeBefore[3] = {}, bridgeAfter[3] = {};
    bool bridgeFlag = false;
    // The first field of the pull in which the guard east of the way shows
    // above the passage's east wall, his feet hidden behind it (the wall's
    // depth where they are), and the player's own depth where he stands.
    u64 guardBehindWall = 0;
    bool playerShown = false;
    Moment crossed;
    // The yard.
    u64 swings = 0, lastSwing = 0, firstDead = 0, bothDead = 0;
    u32 doorStateAtFirstDeath = 0;
    u64 doorOpening = 0, doorOpen = 0, cutOnDoor = 0, cameraBack = 0;
    u32 doorClosedPixel = 0, doorOpenPixel = 0;
    bool doorOnScreen = false;
    // Depths of the doorway's middle and of the fortress wall beside it, and
    // what the 16-bit depth buffer gives their distances.
    u32 doorClosedDepth = 0, doorOpenDepth = 0, wallDepth = 0;
    float doorwayWants = 0.0f, wallWants = 0.0f;
    // The river.
    u64 boarded = 0, rideCut = 0, arrived = 0;
    bool onFerryAtBoarding = false, onFerryAtArrival = false, cutAtArrival = false, berthOnScreen = false;
    u32 deckPixel = 0, waterPixel = 0;
    Moment onBoardAtArrival;
    float ferryAtArrival[3] = {};
    Moment steppedOff;
    bool onFerryAtEnd = true;
} gRun;

Mscobj* levelObj(u32 kind) {
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
        if (Mscobj* m = mscobj_of(h); m && m->objId == kind) return m;
    return nullptr;
}

// The enemies of the level: its two guards.
std::vector<Npc*> guards(bool aliveOnly) {
    std::vector<Npc*> out;
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
        if (h->obj->objClass == kObjNpc) {
            Npc* n = static_cast<Npc*>(static_cast<Obj3D*>(h->obj));
            if (!aliveOnly || n->life.hitPoints > 0.0f) out.push_back(n);
        }
    return out;
}

// The stick pushed fully toward a world point, as the view shows the way
// there (the stick turns with the camera's look).
host::PadInput toward(const Player* p, float x, float z, u16 buttons = 0, float push = 1.0f) {
    const Camera* c = game.cameraManager.getCurrCamera();
    const float look = c ? c->getLookDir() : 0.0f;
    const Point4d* at = const_cast<Player*>(p)->getPosition();
    const float a = std::atan2(x - at->x, z - at->z) - look;
    // The game reads a push to the left as a turn of the heading by +pi/2.
    const int lx = 0x80 - static_cast<int>(std::lround(127.0f * push * std::sin(a)));
    const int ly = 0x80 - static_cast<int>(std::lround(127.0f * push * std::cos(a)));
    return padtest::input(buttons, static_cast<u8>(std::clamp(lx, 0, 255)), static_cast<u8>(std::clamp(ly, 0, 255)));
}

// The same, round a body lying across the way (the dead block the living):
// to a point beside the body on the side the way passes it.
host::PadInput around(const Player* p, float x, float z) {
    const Point4d* at = const_cast<Player*>(p)->getPosition();
    const float dx = x - at->x, dz = z - at->z, len = std::sqrt(dx * dx + dz * dz);
    if (len < 0.01f) return toward(p, x, z);
    const float ux = dx / len, uz = dz / len;  // along the way
    const float px = uz, pz = -ux;             // across it
    for (Npc* n : guards(false)) {
        if (n->life.hitPoints > 0.0f) continue;
        const Point4d* b = n->getPosition();
        const float bx = b->x - at->x, bz = b->z - at->z;
        const float along = bx * ux + bz * uz, across = bx * px + bz * pz;
        if (along <= 0.0f || along >= len || std::fabs(across) >= 1.6f) continue;
        const float side = across >= 0.0f ? -1.0f : 1.0f;
        return toward(p, b->x + side * 1.8f * px, b->z + side * 1.8f * pz);
    }
    return toward(p, x, z);
}

void stick(const host::PadInput& in) { host::padSetInput(0, 0, in); }
void still() { stick(padtest::input(0)); }

// The cleft's blocking walls, and how many of them block.
void cleftWalls(int* walls, int* blocking) {
    *walls = *blocking = 0;
    envYCollide* c = static_cast<envYCollide*>(envBase::pTheCollideBase);
    if (!c) return;
    envYPolysetStripInfo1* found[64];
    const int n = c->CollectStrips(Point4d(-kDemoPassageHalf, 0.0f, kDemoCleft[0] - 0.1f, 1.0f),
                                   Point4d(kDemoPassageHalf, 2.0f, kDemoCleft[1] + 0.1f, 1.0f), found, 64);
    for (int i = 0; i < n; i++) {
        const envYPolysetStrip* s = reinterpret_cast<const envYPolysetStrip*>(static_cast<uintptr_t>(found[i]->strip));
        if (s->collisionTag != kBlockingStripTag) continue;
        (*walls)++;
        if (s->flags & kBlockingStripFlag) (*blocking)++;
    }
}

Moment momentOf(Player* p, u64 field) {
    const Point4d* at = p->getPosition();
    return Moment{field, at->x, at->y, at->z};
}

void next(CourseRun& r, Stage s, u64 field) {
    r.stage = s;
    r.stageFrom = field;
}

void keep(const char* what, u64 field) {
    if (!std::getenv(kShotsVariable)) return;
    char name[64];
    std::snprintf(name, sizeof name, "waterside_%04u_%s.png", static_cast<unsigned>(field), what);
    demotest::keepPicture(kShotsVariable, name);
}

// A point in the doorway, halfway up the shut door, and as the frame shows it.
Point4d doorwayPoint() { return Point4d(0.5f * (kDemoFortressDoorway[0] + kDemoFortressDoorway[1]), 1.25f, kDemoFortressWallZ, 1.0f); }
u32 doorwayPixel(bool* onScreen) {
    int x = 0, y = 0;
    *onScreen = demotest::toPixel(doorwayPoint(), &x, &y);
    return *onScreen ? demotest::shownPixel(x, y) : 0u;
}

// A point of the far berth's deck (beside the middle, where he stands) and
// of the water beside it, as the frame shows them.
u32 worldPixel(float x, float y, float z, bool* onScreen) {
    int px = 0, py = 0;
    const bool on = demotest::toPixel(Point4d(x, y, z, 1.0f), &px, &py);
    *onScreen = *onScreen && on;
    return on ? demotest::shownPixel(px, py) : 0u;
}
// The frames' only drawing from now on: round the world points as the camera
// shows them now, with some slack (all of it while the looks are kept for a person).
void drawOnlyRound(std::initializer_list<Point4d> points) {
    if (std::getenv(kShotsVariable)) return;
    int x0 = demotest::frameWidth(), y0 = demotest::frameHeight(), x1 = -1, y1 = -1, x, y;
    for (const Point4d& p : points)
        if (demotest::toPixel(p, &x, &y)) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    if (x1 < 0) return;
    demotest::drawOnlyRectangle(std::max(x0 - 48, 0), std::max(y0 - 48, 0), std::min(x1 + 48, demotest::frameWidth() - 1),
                                std::min(y1 + 48, demotest::frameHeight() - 1));
}

bool wooden(u32 rgb) {
    const int r = static_cast<int>(rgb & 0xFF), b = static_cast<int>((rgb >> 16) & 0xFF);
    return r > b + 60;
}
bool watery(u32 rgb) {
    const int r = static_cast<int>(rgb & 0xFF), b = static_cast<int>((rgb >> 16) & 0xFF);
    return b > r + 60;
}

// The depth held where the frame shows a world point, with what the 16-bit
// depth buffer gives the point's own distance; false off the frame.
bool depthAt(const Point4d& at, u32* depth, float* wants) {
    int x = 0, y = 0;
    if (!demotest::toPixel(at, &x, &y)) return false;
    *depth = demotest::drawnDepth(x, y);
    *wants = demotest::sixteenBitDepth(demotest::viewDistance(at));
    return true;
}
bool holds(u32 depth, float wants, float slack) { return std::fabs(static_cast<float>(depth) - wants) <= slack * wants + 16.0f; }

// Where the line of sight to a point first meets a face of the passage's
// walls (x -kDemoPassageHalf and +kDemoPassageHalf, 2 high) well below its
// top; false when it meets neither.
bool behindPassageWall(const Point4d& eye, const Point4d& at, Point4d* onWall) {
    float nearest = 1.0f;
    for (float x : {-kDemoPassageHalf, kDemoPassageHalf}) {
        const float t = (x - eye.x) / (at.x - eye.x);
        const float y = eye.y + t * (at.y - eye.y), z = eye.z + t * (at.z - eye.z);
        if (t > 0.0f && t < nearest && y < 1.9f && z > kDemoPassage[0] && z < kDemoPassage[1]) {
            nearest = t;
            *onWall = Point4d(x, y, z, 1.0f);
        }
    }
    return nearest < 1.0f;
}

// In a drawn field of the pull: the guard east of the way, his middle
// shown at his own depth above a wall of the passage, his feet behind it
// (the frame holds the wall's depth where they are); the player, in front
// of the wall behind him, at his.
void lookAtTheGuard(CourseRun& r, Player* p, u64 field) {
    const tCamera* cam = gRenderEnv ? gRenderEnv->camera : nullptr;
    if (r.guardBehindWall || !cam) return;
    for (Npc* n : guards(false)) {
        const Point4d* g = n->getPosition();
        if (g->x <= kDemoPassageHalf) continue;
        const Point4d feet(g->x, 0.1f, g->z, 1.0f), middle(g->x, 1.0f, g->z, 1.0f);
        Point4d onWall, above;
        if (!behindPassageWall(cam->position, feet, &onWall) || behindPassageWall(cam->position, middle, &above)) continue;
        u32 feetDepth = 0, middleDepth = 0;
        float feetWants = 0.0f, middleWants = 0.0f;
        if (!depthAt(feet, &feetDepth, &feetWants) || !depthAt(middle, &middleDepth, &middleWants)) continue;
        const float wallWants = demotest::sixteenBitDepth(demotest::viewDistance(onWall));
        if (!holds(middleDepth, middleWants, 0.03f) || !holds(feetDepth, wallWants, 0.03f)) continue;
        r.guardBehindWall = field;
        // The player's middle: his body's near side, a little nearer than it.
        const Point4d* at = p->getPosition();
        u32 depth = 0;
        float wants = 0.0f;
        r.playerShown = depthAt(Point4d(at->x, 1.0f, at->z, 1.0f), &depth, &wants) &&
                        static_cast<float>(depth) >= 0.97f * wants && static_cast<float>(depth) <= 1.1f * wants;
        keep("guard_behind_wall", field);
    }
}

void passageFrame(CourseRun& r, Player* p, u64 field) {
    Mscobj* bridge = levelObj(839);
    Mscobj* lever = nullptr;
    for (ObjHandle* h = game.objManager.getFirstObj(); h && !lever; h = obj_next(h))
        if (Mscobj* m = mscobj_of(h); m && mscobj_isSwitchId(m->objId)) lever = m;
    const Point4d* at = p->getPosition();
    switch (r.stage) {
    case kToCleft:
        // Up the passage until the cleft stops him.
        stick(toward(p, 0.0f, kDemoFortressWallZ));
        if (at->z > r.northmost + 0.01f) r.northmost = at->z, r.lastGain = field;
        if (field > r.lastGain + kStopped && field > 60) {
            cleftWalls(&r.wallsBefore, &r.blockingBefore);
            keep("stopped_at_cleft", field);
            next(r, kBackToLever, field);
        }
        break;
    case kBackToLever:
        // Back toward the lever until it offers itself (its white icon).
        if (!lever) break;
        if (lever->actionIconState == kActionIconWhite && !r.press) {
            r.press = field;
            if (bridge) std::copy_n(&bridge->getPosition()->x, 3, r.bridgeBefore);
            stick(padtest::input(kPadTriangle));
            next(r, kPulling, field);
        } else {
            stick(toward(p, kDemoSlideLever[0] - 1.0f, kDemoSlideLever[2]));
        }
        break;
    case kPulling:
        if (field == r.press + 3) still();
        // The pull's pictures are drawn until the guard is seen behind the wall.
        if (!r.guardBehindWall) demotest::drawNextField();
        if (field >= r.press + 4) lookAtTheGuard(r, p, field);
        if (!r.pulled && game.levelManager.isSwitchOn(kDemoSlideSwitch)) r.pulled = field;
        if (bridge && bridge->state == 1 && !r.sliding) {
            r.sliding = field;
            next(r, kSliding, field);
        }
        break;
    case kSliding:
        if (bridge && bridge->state == 3) {
            r.slid = field;
            std::copy_n(&bridge->getPosition()->x, 3, r.bridgeAfter);
            r.bridgeFlag = bridge->checkLobBaseFlagBit(kDoorFlagOpen);
            int walls = 0;
            cleftWalls(&walls, &r.blockingAfter);
            keep("bridge_out", field);
            next(r, kCrossing, field);
        }
        break;
    case kCrossing:
        stick(toward(p, 0.0f, kDemoPassage[1] + 2.0f));
        if (at->z > kDemoPassage[1]) {
            r.crossed = momentOf(p, field);
            keep("crossed", field);
            next(r, kFighting, field);
        }
        break;
    default: break;
    }
}

void yardFrame(CourseRun& r, Player* p, u64 field) {
    Mscobj* door = levelObj(813);
    Camera* cam = game.cameraManager.getCurrCamera();
    if (r.stage == kFighting) {
        const std::vector<Npc*> alive = guards(true);
        if (!r.firstDead && alive.size() == 1 && guards(false).size() == 2) {
            r.firstDead = field;
            r.doorStateAtFirstDeath = door ? door->state : 99;
        }
        if (alive.empty()) {
            r.bothDead = field;
            still();
            next(r, kDoorOpening, field);
            return;
        }
        if (field % 50 == 0) keep("fight", field);
        // At the nearest guard; once within reach, swing at it.
        Npc* n = alive.front();
        for (Npc* g : alive)
            if (msc_getXZDistanceSqr(p->getPosition(), g->getPosition()) <
                msc_getXZDistanceSqr(p->getPosition(), n->getPosition()))
                n = g;
        const Point4d* g = n->getPosition();
        const float d = std::sqrt(msc_getXZDistanceSqr(p->getPosition(), g));
        const float off = msc_getAngleDiff(p->getFacing(), msc_getAngle(p->getPosition(), g));
        if (r.lastSwing && field < r.lastSwing + 3) return;  // the button held
        if (d > 2.2f) {
            stick(toward(p, g->x, g->z));
        } else if (off > 0.3f) {
            stick(toward(p, g->x, g->z, 0, 0.4f));  // turned to it with a touch of the stick
        } else if (field >= r.lastSwing + kSwingEvery) {
            stick(padtest::input(kPadCross));
            r.lastSwing = field;
            r.swings++;
        } else {
            still();
        }
        return;
    }
    if (r.stage == kDoorOpening) {
        if (door && !r.doorOpening && door->state == 1) r.doorOpening = field;
        if (!r.cutOnDoor && cam && cam->mode == kCamWaypos) r.cutOnDoor = field;
        if (r.cutOnDoor && field < r.cutOnDoor + kLookAfter) demotest::drawNextField();
        if (r.cutOnDoor && field == r.cutOnDoor + kLookAfter) {
            r.doorClosedPixel = doorwayPixel(&r.doorOnScreen);
            depthAt(doorwayPoint(), &r.doorClosedDepth, &r.doorwayWants);
            depthAt(Point4d(kDemoFortressDoorway[0] - 2.0f, 1.25f, kDemoFortressWallZ, 1.0f), &r.wallDepth, &r.wallWants);
            keep("door_cut", field);
        }
        if (r.cutOnDoor && door && door->state == 3 && !r.doorOpen) {
            r.doorOpen = field;
            // The open door's look reads the doorway only.
            if (field > r.cutOnDoor + kLookAfter)
                drawOnlyRound({Point4d(0.5f * (kDemoFortressDoorway[0] + kDemoFortressDoorway[1]), 1.25f, kDemoFortressWallZ, 1.0f)});
        }
        if (r.doorOpen && field + kLookAfter >= r.doorOpen + 20 && field < r.doorOpen + 20) demotest::drawNextField();
        if (r.doorOpen && field == r.doorOpen + 20) {
            bool on = false;
            r.doorOpenPixel = doorwayPixel(&on);
            float wants = 0.0f;
            depthAt(doorwayPoint(), &r.doorOpenDepth, &wants);
            // The crossing's look follows the panning cut: the whole frame again.
            host::gsDrawWhole();
            keep("door_open", field);
        }
        if (r.doorOpen && !r.cameraBack && cam && cam->mode != kCamWaypos) {
            r.cameraBack = field;
            next(r, kToFerry, field);
        }
    }
}

void riverFrame(CourseRun& r, Player* p, u64 field) {
    Mscobj* ferry = levelObj(834);
    Camera* cam = game.cameraManager.getCurrCamera();
    const Point4d* at = p->getPosition();
    switch (r.stage) {
    case kToFerry:
        // Through the doorway, then to the ferry's middle.
        // Lined up before the doorway's middle first, then straight through it.
        if (at->z < kDemoFortressWallZ - 1.0f && std::fabs(at->x) > 0.25f) stick(around(p, 0.0f, kDemoFortressWallZ - 1.2f));
        else if (at->z < kDemoFortressWallZ + 1.0f) stick(toward(p, 0.0f, kDemoFortressWallZ + 2.0f));
        else if (at->z < kDemoRiverShores[0] - 1.5f) stick(toward(p, kDemoFerryBanks[0][0], kDemoRiverShores[0] - 1.0f));
        else stick(toward(p, kDemoFerryBanks[0][0], kDemoFerryBanks[0][2]));
        if (ferry && ferry->state == 1) {
            r.boarded = field;
            r.onFerryAtBoarding = (p->flags2 & kFlags2OnFerry) != 0;
            still();
            keep("ferry_off", field);
            next(r, kRiding, field);
        }
        break;
    case kRiding:
        // The crossing's cut looks on from downstream: the far berth, water
        // as the cut begins, holds the deck once the ferry is over.
        if (!r.rideCut && cam && cam->mode == kCamWaypos) r.rideCut = field;
        if (r.arrived && field < r.arrived + kLookAfter) demotest::drawNextField();
        if (ferry && ferry->state == 2 && !r.arrived) {
            r.arrived = field;
            r.onBoardAtArrival = momentOf(p, field);
            r.onFerryAtArrival = (p->flags2 & kFlags2OnFerry) != 0;
            std::copy_n(&ferry->getPosition()->x, 3, r.ferryAtArrival);
        }
        if (r.arrived && field == r.arrived + kLookAfter) {
            r.cutAtArrival = cam && cam->mode == kCamWaypos;
            const float* b = kDemoFerryBanks[1];
            r.berthOnScreen = true;
            r.deckPixel = worldPixel(b[0] + 1.2f, b[1] + 0.05f, b[2] + 1.0f, &r.berthOnScreen);
            r.waterPixel = worldPixel(b[0] + 0.5f * kDemoFerrySize[0] + 1.0f, -kDemoRiverDepth, b[2], &r.berthOnScreen);
            keep("ferry_over", field);
        }
        if (r.arrived && field > r.arrived + kLookAfter && cam && cam->mode != kCamWaypos) next(r, kSteppingOff, field);
        break;
    case kSteppingOff:
        stick(toward(p, 0.0f, kDemoRiverShores[1] + 4.0f));
        if (at->z > kDemoRiverShores[1] + 1.0f) {
            r.steppedOff = momentOf(p, field);
            r.onFerryAtEnd = (p->flags2 & kFlags2OnFerry) != 0;
            keep("stepped_off", field);
            still();
            next(r, kDone, field);
        }
        break;
    default: break;
    }
}

void courseFrame() {
    CourseRun& r = gRun;
    const u64 field = demotest::levelField();
    if ((field > kGiveUp || r.stage == kDone) && !r.ended) {
        r.ended = true;
        still();
        demotest::endLevel();
    }
    Player* p = demotest::player();
    if (!p || r.ended) return;
    if (r.stage <= kCrossing) passageFrame(r, p, field);
    else if (r.stage <= kDoorOpening) yardFrame(r, p, field);
    else riverFrame(r, p, field);
}

}  // namespace

TEST(DemoWaterside, ThePadTakesHimOverTheBridgePastTheFortressDoorAndOverTheRiver) {
    gRun = CourseRun{};
    std::vector<fixtures::WadFile> extra = demoWatersideWadFiles();
    for (fixtures::WadFile& f : demoWeaponAnimSetFiles()) extra.push_back(std::move(f));
    // Only the fields the hook asks for are drawn, unless the pictures are kept.
    if (!std::getenv(kShotsVariable)) demotest::drawNoPictures();
    ASSERT_EQ(demotest::runRuins(courseFrame, {}, extra, eLevel(kDemoWatersideLevel)), 0);
    const CourseRun& r = gRun;

    // The passage: the cleft's two walls block until the bridge is out, and stop him short of it.
    EXPECT_EQ(r.wallsBefore, 4) << "two edges, each cut at the cells' edge";
    EXPECT_EQ(r.blockingBefore, 4);
    EXPECT_LT(r.northmost, kDemoCleft[0]) << "stopped at the cleft";
    ASSERT_NE(r.press, 0u) << "the lever offered itself";
    ASSERT_NE(r.pulled, 0u) << "level switch " << kDemoSlideSwitch << " on";
    ASSERT_NE(r.sliding, 0u) << "the bridge slides";
    EXPECT_GE(r.sliding, r.pulled);
    ASSERT_NE(r.slid, 0u) << "the bridge is out";
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(r.bridgeBefore[i], kDemoSlideBridge[0][i], 1e-3f) << i;
        EXPECT_NEAR(r.bridgeAfter[i], kDemoSlideBridge[1][i], 0.05f) << i;
    }
    EXPECT_TRUE(r.bridgeFlag) << "marked lowered in its record";
    EXPECT_EQ(r.blockingAfter, 0) << "the cleft's walls open";
    // Characters drawn at their depths: the guard beyond the wall hidden
    // where it stands before him, the player shown before the wall behind him.
    EXPECT_NE(r.guardBehindWall, 0u) << "the guard's feet behind the passage's wall, his middle above it";
    EXPECT_TRUE(r.playerShown);
    ASSERT_NE(r.crossed.field, 0u) << "he crosses";
    EXPECT_GT(r.crossed.field, r.slid);
    EXPECT_NEAR(r.crossed.y, 0.0f, 0.1f);

    // The yard: the door waits for both its guards, then opens with its cut.
    ASSERT_NE(r.firstDead, 0u) << "a guard falls";
    EXPECT_EQ(r.doorStateAtFirstDeath, static_cast<u32>(kSwitchClosed)) << "one guard still lives";
    ASSERT_NE(r.bothDead, 0u) << "both guards fall, " << r.swings << " swings";
    ASSERT_NE(r.doorOpening, 0u) << "the door opens";
    EXPECT_GT(r.doorOpening, r.bothDead);
    EXPECT_LE(r.doorOpening, r.bothDead + 3);
    ASSERT_NE(r.cutOnDoor, 0u) << "the camera cuts to it";
    ASSERT_NE(r.doorOpen, 0u);
    ASSERT_TRUE(r.doorOnScreen);
    EXPECT_NE(r.doorClosedPixel, r.doorOpenPixel) << std::hex << r.doorClosedPixel << " " << r.doorOpenPixel;
    // The shut door and the wall beside it hold their own depths (nothing
    // beyond them drawn over them); the open doorway shows what lies beyond.
    EXPECT_TRUE(holds(r.doorClosedDepth, r.doorwayWants, 0.05f)) << r.doorClosedDepth << " " << r.doorwayWants;
    EXPECT_TRUE(holds(r.wallDepth, r.wallWants, 0.03f)) << r.wallDepth << " " << r.wallWants;
    EXPECT_FALSE(watery(r.doorClosedPixel)) << std::hex << r.doorClosedPixel;
    EXPECT_LT(static_cast<float>(r.doorOpenDepth), 0.9f * r.doorwayWants) << "beyond the doorway";
    ASSERT_NE(r.cameraBack, 0u);

    // The river: his weight at its middle sends the ferry over; he rides it
    // and steps off at the far bank.
    ASSERT_NE(r.boarded, 0u) << "the ferry sets off";
    EXPECT_TRUE(r.onFerryAtBoarding) << "with him on its deck";
    ASSERT_NE(r.rideCut, 0u) << "the camera cuts to the crossing";
    ASSERT_NE(r.arrived, 0u) << "the ferry arrives";
    EXPECT_TRUE(r.onFerryAtArrival);
    ASSERT_TRUE(r.cutAtArrival && r.berthOnScreen) << "the far berth seen in the cut";
    EXPECT_TRUE(wooden(r.deckPixel)) << std::hex << r.deckPixel;
    EXPECT_TRUE(watery(r.waterPixel)) << std::hex << r.waterPixel;
    for (int i = 0; i < 3; i++) EXPECT_NEAR(r.ferryAtArrival[i], kDemoFerryBanks[1][i], 1e-3f) << i;
    EXPECT_LT(std::fabs(r.onBoardAtArrival.z - r.ferryAtArrival[2]), 0.5f * kDemoFerrySize[1]) << "he rode it";
    EXPECT_GT(r.onBoardAtArrival.y, -0.1f) << "on its deck";
    ASSERT_NE(r.steppedOff.field, 0u) << "he steps off";
    EXPECT_NEAR(r.steppedOff.y, 0.0f, 0.1f);
    EXPECT_FALSE(r.onFerryAtEnd);
}

}  // namespace VORUNDEL_TEST_FILE

// The demo level's second patrol (three enemies of group 2, preset to walk
// on off screen): let in as the player runs (by the stick) into the band
// west of the start, the first member made brings records for its two
// fellows, which are made from their records; as he runs on away to the
// east wall before they see him, the members are removed and walk on as the
// director's records; as he runs back they are made again where their
// records walked to. Seeing him run at them, the director runs its
// directional attack (statuses 1 to 7): two flank attackers (bits 4 and 8)
// strike while the first stands as main attacker, and the others hold their
// places on the ring round him. VORUNDEL_NPC_SHOTS=DIR keeps the picture of
// the ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "camera/camera.h"
#include "host/display.h"
#include "collis/msc.h"
#include "fixtures/demo_level.h"
#include "flow/game.h"
#include "flow/scene.h"
#include "game/flow/demo_level_fixture.h"
#include "npc/npc.h"
#include "obj/objmanager.h"
#include "player/player.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr u64 kGiveUp = 3000;
constexpr int kAwayFrames = 150;  // fields the records walk once the three are gone
constexpr float kPi = 3.14159265f;

// His way to the band, by the stick: east of the start box (which would let
// the first ruins enemy in to join the fight) north to beside the band's
// north end, then west-north-west into it until the patrol is let in.
constexpr float kOut[2][2] = {{4.0f, -29.5f}, {4.0f, -12.5f}};
constexpr float kInto[2] = {-12.0f, -10.8f};
// His way off, away from the patrol's first member, which faces the band as
// it is made and sees him once its first look along its sight line comes
// back (some 60 fields on) unless he is out of its sight range (30) by then;
// on to the east wall, as far from the loop as the level goes, where he
// turns round (the stick west for kTurnFields) and the three are removed.
constexpr float kOff[2][2] = {{12.0f, 0.5f}, {37.0f, -11.0f}};
constexpr int kTurnFields = 6;
// His way back into the band, south of the start box.
constexpr float kBackWay[3][2] = {
    {4.0f, -29.5f}, {-4.0f, -29.5f}, {(fixtures::kDemoPatrolTriggerMin[0] + fixtures::kDemoPatrolTriggerMax[0]) / 2, -27.0f}};
constexpr float kRingReach = 12.0f;  // members round him within this at the ring's picture

enum Phase { kLetIn, kAway, kBack, kFight, kDone };

struct GroupRun {
    bool crossed = false;  // his run into the band west of the start
    Phase phase = kLetIn;
    int awayFrame = 0;
    int outLeg = 0, offLeg = 0, backLeg = 0;  // the legs of his ways walked
    int turnFields = 0;
    u32 madeFromRecords = 0;         // members made while a record of theirs stood
    std::map<u32, Point4d> removedAt;  // by placement index: where the members were removed
    std::map<u32, Point4d> lastRecord;  // by placement index: where its record stood last frame
    std::set<u32> seen;                 // members seen since the phase began, by placement index
    u32 recordsAway = 0;
    float walkedAway = 0.0f;         // the least distance a record walked while away
    u32 backMembers = 0;
    float backOff = 99.0f;           // the largest distance of a member made again from its record's place
    std::map<u32, float> recordPath;  // by placement index: how far its record walked since its member was removed
    float backWalked = 99.0f;        // the least of those for the members made again
    std::set<s32> statuses;
    std::vector<s32> order;          // the statuses in the order they came
    std::set<u32> flankBits;         // direction bits of the directional attackers that struck
    std::map<ObjHandle*, u32> sentFrom;
    bool mainStruckAlone = true;
    u32 ringField = 0;
    u32 ringPlaces = 0;              // members placed on the ring (8.8 round him) at the shot
    bool shotTaken = false;
    u32 membersShown = 0;            // members whose figure the picture shows
    float hitPointsLow = 1e9f;       // his hit points at their lowest
} gRun;

std::vector<Npc*> members() {
    std::vector<Npc*> out;
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
        if (h->obj->objClass == kObjNpc && h->obj->removeDelay <= 0.0f) {
            Npc* n = static_cast<Npc*>(static_cast<Obj3D*>(h->obj));
            if (n->groupId == fixtures::kDemoPatrolGroup) out.push_back(n);
        }
    return out;
}

float xzDist(const Point4d& a, const Point4d& b) { return std::sqrt(msc_getXZDistanceSqr(&a, &b)); }


void recordWalk(GroupRun& r) {
    for (SimEntry* s = game.npcMaster.firstSimEntry(); s; s = NpcMaster::nextSimEntry(s)) {
        if (r.lastRecord.count(s->fEnvId)) r.recordPath[s->fEnvId] += xzDist(s->fPos, r.lastRecord[s->fEnvId]);
        r.lastRecord[s->fEnvId] = s->fPos;
    }
}

// Steers him along a way of n points by the stick; true once he stands at its end.
template <int n>
bool follow(const float (&way)[n][2], int& leg, Player* p) {
    while (leg < n && demotest::runTo(p->getPosition(), way[leg][0], way[leg][1])) leg++;
    return leg == n;
}

// Away east to the far wall, then turned round to look back west.
void walkAway(GroupRun& r, Player* p) {
    if (!follow(kOff, r.offLeg, p)) return;
    if (r.turnFields < kTurnFields) {
        demotest::push(-kPi / 2.0f);
        r.turnFields++;
    } else {
        demotest::letGo();
    }
}

void hook() {
    GroupRun& r = gRun;
    const u64 field = demotest::levelField();
    Camera* cam = game.cameraManager.getCamera();
    Player* p = demotest::player();
    if (field >= kGiveUp || !cam || !p) {
        if (field >= kGiveUp) demotest::endLevel();
        return;
    }
    std::vector<Npc*> live = members();
    r.hitPointsLow = std::fmin(r.hitPointsLow, p->life.hitPoints);
    switch (r.phase) {
    case kLetIn:
        // Into the band, and at once away east before the patrol sees him.
        if (!r.crossed) {
            if (follow(kOut, r.outLeg, p)) demotest::runTo(p->getPosition(), kInto[0], kInto[1]);
            if (!live.empty() || game.npcMaster.simGetNumInGroup(fixtures::kDemoPatrolGroup))
                r.crossed = p->getPosition()->x <= fixtures::kDemoPatrolTriggerMax[0];
        } else {
            walkAway(r, p);
        }
        for (Npc* n : live)
            if (r.seen.insert(static_cast<u32>(n->envId)).second && r.lastRecord.count(static_cast<u32>(n->envId)))
                r.madeFromRecords++;
        if (live.size() == 3 && r.crossed) {
            r.phase = kAway;
            r.seen.clear();
        }
        break;
    case kAway:
        walkAway(r, p);
        for (Npc* n : live) {
            // Where it stands when removed; its record's walk counts from there.
            const u32 id = static_cast<u32>(n->envId);
            r.removedAt[id] = *n->getPosition();
            r.recordPath[id] = 0.0f;
            r.lastRecord.erase(id);
        }
        if (live.empty() && ++r.awayFrame >= kAwayFrames) {
            r.recordsAway = game.npcMaster.simGetNumInGroup(fixtures::kDemoPatrolGroup);
            r.walkedAway = 99.0f;
            for (const auto& [id, at] : r.removedAt)
                if (r.lastRecord.count(id)) r.walkedAway = std::fmin(r.walkedAway, xzDist(at, r.lastRecord[id]));
            r.phase = kBack;
        }
        break;
    case kBack:
        for (Npc* n : live) {
            const u32 id = static_cast<u32>(n->envId);
            if (!r.seen.insert(id).second || !r.lastRecord.count(id)) continue;
            // Made this frame: where its record walked to (one more step of the walk).
            r.backOff = r.backMembers ? std::fmax(r.backOff, xzDist(*n->getPosition(), r.lastRecord[id]))
                                      : xzDist(*n->getPosition(), r.lastRecord[id]);
            r.backWalked = std::fmin(r.backWalked, r.recordPath[id]);
            r.backMembers++;
        }
        if (!follow(kBackWay, r.backLeg, p)) {
            // Back into the band by the way south of the start box.
        } else if (live.size() == 3 && game.npcMaster.simGetNumInGroup(fixtures::kDemoPatrolGroup) == 0) {
            // He runs at them until all three have seen him.
            Point4d mid(0, 0, 0, 1);
            for (Npc* n : live) {
                const Point4d* at = n->getPosition();
                mid = Point4d(mid.x + at->x / 3, at->y, mid.z + at->z / 3, 1);
            }
            bool seen = true;
            for (Npc* n : live) seen &= n->alertState == kAlertCombat;
            if (seen || demotest::runTo(p->getPosition(), mid.x, mid.z)) {
                demotest::letGo();
                r.phase = kFight;
            }
        }
        break;
    case kFight: {
        NpcMaster& m = game.npcMaster;
        if (r.order.empty() || r.order.back() != m.fGroupStatus) r.order.push_back(m.fGroupStatus);
        r.statuses.insert(m.fGroupStatus);
        for (Npc* n : live) {
            // The direction it was sent from (its bits go at the next stage's choice).
            if ((n->flagBits & 0x40) && (n->flagBits & (4 | 8))) r.sentFrom[n->handle] = n->flagBits & (4 | 8);
            const bool striking = n->anim >= 300 && n->anim <= 399;
            if (!striking) continue;
            if (n->flagBits & 0x40) r.flankBits.insert(r.sentFrom[n->handle]);
            else if (n->handle != m.fMainEnemy && (n->flagBits & 0x20) == 0) r.mainStruckAlone = false;
        }
        // The ring as the flank attackers wait for their pause: one picture.
        bool round = true;  // the three have come up round him
        for (Npc* n : live) round &= xzDist(*n->getPosition(), *p->getPosition()) < kRingReach;
        if (m.fGroupStatus == GS_ATTACK_PAUSE && m.fNumAvail == 3 && round && !r.ringField)
            r.ringField = static_cast<u32>(field);
        if (r.ringField && !r.shotTaken) {
            // Seen from above and behind him.
            const Point4d* at = p->getPosition();
            cam->engCamera.position = Point4d(at->x, at->y + 20.0f, at->z - 12.0f, 1.0f);
            cam->engCamera.target = Point4d(at->x, at->y, at->z, 1.0f);
            demotest::drawNextField();
            if (field >= r.ringField + 4) {
                r.shotTaken = true;
                demotest::keepPicture("VORUNDEL_NPC_SHOTS", "group_ring.png");
                for (Npc* n : live) {
                    if (n->handle != m.fMainEnemy && std::fabs(n->assignedPos.distance - 8.8f) < 0.01f) r.ringPlaces++;
                    // Its body in the picture: a dark figure on the light ground.
                    const Point4d* at = n->getPosition();
                    int x, y;
                    if (!demotest::toPixel(Point4d(at->x, at->y + 1.0f, at->z, 1.0f), &x, &y)) continue;
                    u32 darkest = 765;
                    for (int dy = -2; dy <= 2; dy++)
                        for (int dx = -2; dx <= 2; dx++) {
                            const u32 c = demotest::shownPixel(x + dx, y + dy);
                            darkest = std::min(darkest, (c & 0xFF) + (c >> 8 & 0xFF) + (c >> 16 & 0xFF));
                        }
                    if (darkest < 200) r.membersShown++;
                }
            }
        }
        if (m.isFightTypeDone() && r.shotTaken && r.flankBits.count(4) && r.flankBits.count(8)) {
            r.phase = kDone;
            demotest::endLevel();
        }
        break;
    }
    case kDone: break;
    }
    recordWalk(r);
}

TEST(DemoGroup, TheFarGroupWalksOnAsRecordsAndRingsHimWhenAlerted) {
    gRun = GroupRun{};
    demotest::drawNoPictures();  // the ring's picture only, asked for from the hook
    ASSERT_EQ(demotest::runRuins(hook), 0);
    const GroupRun& r = gRun;
    EXPECT_TRUE(r.crossed) << "he did not run into the band";
    ASSERT_GE(r.phase, kBack) << "the three came in and left";
    EXPECT_EQ(r.madeFromRecords, 2u) << "the first member's fellows came from their records";
    EXPECT_EQ(r.removedAt.size(), 3u);
    EXPECT_EQ(r.recordsAway, 3u) << "removed, each walks on as a record";
    EXPECT_GT(r.walkedAway, 1.0f) << "every record walked while the camera was away";
    ASSERT_GE(r.phase, kFight);
    EXPECT_EQ(r.backMembers, 3u);
    EXPECT_LT(r.backOff, 0.3f) << "made again where its record walked to";
    EXPECT_GT(r.backWalked, 1.0f);
    ASSERT_EQ(r.phase, kDone) << "the attack list ran through";
    for (s32 s = 1; s <= 7; s++) EXPECT_TRUE(r.statuses.count(s)) << "status " << s;
    EXPECT_TRUE(r.flankBits.count(4)) << "the first flank struck";
    EXPECT_TRUE(r.flankBits.count(8)) << "the second flank struck";
    EXPECT_TRUE(r.mainStruckAlone);
    EXPECT_GE(r.ringPlaces, 1u) << "the others held the ring";
    EXPECT_EQ(r.membersShown, 3u) << "the picture shows the three round him";
    EXPECT_GT(r.hitPointsLow, 0.0f) << "he stands through the fight";
}

// ---- walked in by the stick ----

// Where he stands in the band west of the start that shows the patrol.
constexpr float kInBand[2] = {(fixtures::kDemoPatrolTriggerMin[0] + fixtures::kDemoPatrolTriggerMax[0]) / 2, -27.0f};
constexpr u64 kWalkGiveUp = 600;
constexpr u64 kWatchFields = 200;  // fields the members are watched walking once all three stand

struct WalkRun {
    bool inBand = false;
    u32 beforeBand = 0;              // members standing before he reached the band
    u64 allMadeField = 0;            // the field the third member stood
    std::map<ObjHandle*, Point4d> madeAt;
    std::map<ObjHandle*, float> walked;  // the farthest each member got from where it was made
    float leastWalk = 99.0f, mostWalk = 0.0f;  // the least and the most of those
    u32 membersShown = 0;            // members whose figure the picture shows
    bool looked = false;
} gWalk;

void walkHook() {
    WalkRun& r = gWalk;
    const u64 field = demotest::levelField();
    Player* p = demotest::player();
    if (field >= kWalkGiveUp || !p) {
        if (field >= kWalkGiveUp) demotest::endLevel();
        return;
    }
    std::vector<Npc*> live = members();
    if (p->getPosition()->x > fixtures::kDemoPatrolTriggerMax[0])
        r.beforeBand = std::max(r.beforeBand, static_cast<u32>(live.size()));
    if (!r.inBand) {
        r.inBand = demotest::runTo(p->getPosition(), kInBand[0], kInBand[1]);
    }
    for (Npc* n : live) {
        r.madeAt.emplace(n->handle, *n->getPosition());
        float& w = r.walked[n->handle];
        w = std::fmax(w, xzDist(*n->getPosition(), r.madeAt[n->handle]));
    }
    if (!r.allMadeField && live.size() == 3) r.allMadeField = field;
    if (!r.allMadeField || r.looked) return;
    if (field + 4 >= r.allMadeField + kWatchFields) demotest::drawNextField();  // a few fields drawn in a row
    if (field < r.allMadeField + kWatchFields) return;
    // Seen by his own camera: each member's grey figure on the coloured ground and wall.
    demotest::keepPicture("VORUNDEL_NPC_SHOTS", "patrol_walks_in.png");
    r.looked = true;
    r.leastWalk = 99.0f;
    for (Npc* n : live) {
        r.leastWalk = std::fmin(r.leastWalk, r.walked[n->handle]);
        r.mostWalk = std::fmax(r.mostWalk, r.walked[n->handle]);
        const Point4d* at = n->getPosition();
        int x, y;
        if (!demotest::toPixel(Point4d(at->x, at->y + 1.0f, at->z, 1.0f), &x, &y)) continue;
        bool grey = false;
        for (int dy = -2; dy <= 2; dy++)
            for (int dx = -2; dx <= 2; dx++) {
                const u32 c = demotest::shownPixel(x + dx, y + dy);
                const int cr = c & 0xFF, cg = c >> 8 & 0xFF, cb = c >> 16 & 0xFF;
                grey |= std::max({cr, cg, cb}) - std::min({cr, cg, cb}) < 16 && cr + cg + cb < 500;
            }
        if (grey) r.membersShown++;
    }
    demotest::letGo();
    demotest::endLevel();
}

// Driven by the stick alone: none of the second patrol stands until he walks
// west into the band that shows its visibility group; then its three are made
// and walk their loop in his camera's view. VORUNDEL_NPC_SHOTS=DIR keeps the
// picture.
TEST(DemoGroup, WalkedIntoItsBandHeSeesTheSecondPatrolWalk) {
    gWalk = WalkRun{};
    demotest::drawNoPictures();  // the one picture, asked for from the hook
    ASSERT_EQ(demotest::runRuins(walkHook), 0);
    const WalkRun r = gWalk;
    gWalk = WalkRun{};
    EXPECT_EQ(r.beforeBand, 0u) << "a member stood before he walked into the band";
    ASSERT_TRUE(r.inBand) << "he never reached the band";
    ASSERT_GT(r.allMadeField, 0u) << "the three were never made";
    EXPECT_GT(r.mostWalk, 2.0f) << "they walk their loop";
    EXPECT_GT(r.leastWalk, 0.5f) << "every member moved (one may wait for its fellows at a corner)";
    EXPECT_EQ(r.membersShown, 3u) << "his picture shows the three";
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

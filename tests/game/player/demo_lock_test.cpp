// The right stick's aim beam on the demo level: the first ruins enemy is let
// in by the start box, which the player walks into by the stick, and may be
// targeted; the pad sweeps the stick
// behind, to one side, ahead and to the other side, and the three sweep
// sounds follow it round. Ahead the beam takes the enemy into lock group 0
// with the group's tint and the lock sound. A frame hook then swings at it
// with the attack header, and the blow lands: full damage on the locked
// enemy and the heavy body-hit sound.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "char/chrHier.h"
#include "char/engObj3D.h"
#include "combat/anmcmd.h"
#include "fixtures/demo_text.h"
#include "fixtures/demo_weapon_anims.h"
#include "flow/game.h"
#include "game/flow/demo_level_fixture.h"
#include "host/kernel.h"
#include "npc/npc.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "sound/sound.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// The pad's fields: the right stick pulled back, to one side, up, to the
// other side, let go; then the swing.
constexpr u64 kBehind = 112, kLeft = 132, kAhead = 152, kRight = 172, kCentre = 192;
constexpr u64 kCloseIn = 202, kSwing = 212, kEnd = 272;
constexpr int kLockSound = 0, kSweepLeft = 138, kSweepRight = 139, kSweepBack = 140, kBodyHitHeavy = 124;
constexpr float kSwingDamage = 25.0f;  // the first swing's hit case

struct Sample {
    u64 field;
    std::set<int> playing;  // sound ids with a playing handle
    std::set<int> started;  // ids whose handle is new this frame
    eLock enemyLock, playerLock;
    Rgba tint;
    float enemyHitPoints;
    bool armed;  // the player's hit case is live
    std::string prompt;  // the ruins script's lock-on line, when it shows
};

struct LockRun {
    int frame = 0;
    u64 inField = 0;      // the start box let the enemy in
    u64 placedField = 0;
    int swing = -1;
    int handleIds[SoundManager::kHandles];
    std::vector<Sample> samples;
} gRun;

Player* player() { return demotest::player(); }

void lockFrame() {
    LockRun& r = gRun;
    r.frame++;
    const u64 field = demotest::levelField();
    if (r.frame == 1)
        for (int& id : r.handleIds) id = 99999;
    Player* p = player();
    // By the stick into the start box, whose record lets the enemy in.
    if (p && !r.inField && demotest::intoStartBox(p)) r.inField = field;
    // The right stick pulled back, to one side, up, to the other side, let go.
    auto rightStick = [](u8 rx, u8 ry) { return padtest::input(0, 0x80, 0x80, rx, ry); };
    if (field == kBehind) host::padSetInput(0, 0, rightStick(0x80, 0xFF));
    if (field == kLeft) host::padSetInput(0, 0, rightStick(0x00, 0x80));
    if (field == kAhead) host::padSetInput(0, 0, rightStick(0x80, 0x00));
    if (field == kRight) host::padSetInput(0, 0, rightStick(0xFF, 0x80));
    if (field == kCentre) host::padSetInput(0, 0, padtest::input(0));
    Npc* n = demotest::demoEnemy();
    if (p && n && !r.placedField) {
        // Three units ahead of him, facing him: clear of a beam sent to
        // either side. Its own behaviour does not exist, so it is stood in
        // its idle.
        r.placedField = field;
        const Point4d* at = p->getPosition();
        n->setPosition(at->x, at->y, at->z + 3.0f);
        n->setFacing(3.14159265f);
        n->setAnimation(0, kAnimLoop, 0, 0, 0, 1.0f);
    }
    if (p && n && field == kCloseIn) {
        const Point4d* at = p->getPosition();
        n->setPosition(at->x, at->y, at->z + 1.2f);
    }
    if (p && p->characterData && r.swing < 0 && field >= kSwing)
        r.swing = anmcmd_gotoNextHeader(gPlayer1Handle, p->characterData->getHeader(3)->getFirstCase());
    if (p && n && gSoundManager) {
        Sample s{field, {}, {}, n->lock, p->lock, Rgba(0, 0, 0, 0), n->life.hitPoints, p->activeHitCase != nullptr,
                 ""};
        if (game.frontendManager.fe_get_text("lockline")) {
            const dvar* v = game.frontendManager.variables.lookup("system_target_text1");
            s.prompt = v ? v->text.c_str() : "";
        }
        for (int h = 0; h < SoundManager::kHandles; h++) {
            const int id = gSoundManager->getSoundID(h);
            if (id != 99999 && gSoundManager->isSoundPlaying(h)) s.playing.insert(id);
            if (id != 99999 && id != r.handleIds[h]) s.started.insert(id);
            r.handleIds[h] = id;
        }
        if (EngObj3D* m = n->getEngObj3D(); m && m->hierCount) s.tint = m->hiers[0].colour;
        r.samples.push_back(s);
    }
    if (field >= kEnd) demotest::endLevel();
}

std::set<int> sweeps(const std::set<int>& playing) {
    std::set<int> out;
    for (int id : {kSweepLeft, kSweepRight, kSweepBack})
        if (playing.count(id)) out.insert(id);
    return out;
}

}  // namespace

TEST(DemoLock, RightStickLocksTheEnemyAndTheBlowLands) {
    gRun = LockRun{};
    // The sound banks, to hear the sweeps and the blow, and the weapon
    // animation sets, which put the sword in the swing.
    std::vector<fixtures::WadFile> extra;
    for (fixtures::WadFile& f : fixtures::demoSoundWadFiles(true))
        if (f.name.size() > 4 && f.name.compare(f.name.size() - 4, 4, ".bnk") == 0) extra.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::demoWeaponAnimSetFiles()) extra.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::demoStringTableFiles()) extra.push_back(std::move(f));
    demotest::drawNoPictures();  // its checks look at the state, not the pictures
    ASSERT_EQ(demotest::runRuins(lockFrame, {}, extra), 0);

    const LockRun& r = gRun;
    ASSERT_GT(r.inField, 0u) << "he walked into the start box";
    ASSERT_GT(r.placedField, 0u) << "the start box let the enemy in";
    ASSERT_LT(r.placedField, kBehind);
    ASSERT_FALSE(r.samples.empty());
    ASSERT_GE(r.samples.back().field, kEnd - 1);
    const auto during = [&](u64 from, u64 to) {
        std::vector<Sample> out;
        for (const Sample& s : r.samples)
            if (s.field >= from && s.field < to) out.push_back(s);
        return out;
    };

    // The sweeps follow the stick: behind only the back one, to either side
    // that side's and the back one, ahead both side sweeps, none once let go.
    struct Phase {
        u64 from, to;
        std::set<int> heard;
    } phases[] = {{r.placedField, kBehind, {}},
                  {kBehind + 2, kLeft, {kSweepBack}},
                  {kLeft + 2, kAhead, {kSweepLeft, kSweepBack}},
                  {kAhead + 2, kRight, {kSweepLeft, kSweepRight}},
                  {kRight + 2, kCentre, {kSweepRight, kSweepBack}},
                  {kCentre + 2, kEnd, {}}};
    for (const Phase& ph : phases) {
        const std::vector<Sample> in = during(ph.from, ph.to);
        ASSERT_GT(in.size(), 10u) << ph.from;
        for (const Sample& s : in) {
            std::set<int> heard = sweeps(s.playing);
            // Straight behind lies on the edge of both side zones: the view,
            // turned a hair by his walk, puts the beam a hair to one side,
            // whose sweep then sounds at its lowest.
            if (ph.from == kBehind + 2 && heard.size() == 2 && heard.count(kSweepBack)) heard = {kSweepBack};
            EXPECT_EQ(heard, ph.heard) << s.field;
        }
    }

    // Behind and to the side the beam passes him by; ahead it takes him into
    // group 0, which becomes the player's lock, with the group's green tint
    // and the lock sound on that frame.
    for (const Sample& s : during(0, kAhead)) EXPECT_EQ(s.enemyLock, kLockNone) << s.field;
    const Sample* taken = nullptr;
    for (const Sample& s : r.samples)
        if (s.enemyLock == kLock0) {
            taken = &s;
            break;
        }
    ASSERT_NE(taken, nullptr);
    EXPECT_GE(taken->field, kAhead);
    EXPECT_LE(taken->field, kAhead + 10);
    EXPECT_EQ(taken->playerLock, kLock0);
    EXPECT_TRUE(taken->started.count(kLockSound)) << taken->field;
    EXPECT_EQ(taken->tint.r, 128);
    EXPECT_EQ(taken->tint.g, 255);
    EXPECT_EQ(taken->tint.b, 128);
    // The lock holds while the beam moves on and after it is put away; the
    // ruins script shows the lock-on sentence within its quarter-second step.
    for (const Sample& s : during(0, taken->field)) EXPECT_EQ(s.prompt, "") << s.field;
    for (const Sample& s : during(taken->field, kSwing)) {
        EXPECT_EQ(s.enemyLock, kLock0) << s.field;
        EXPECT_EQ(s.playerLock, kLock0) << s.field;
        if (s.field >= taken->field + 20) {
            EXPECT_EQ(s.prompt, "Locked 1 enemy by ~EX~") << s.field;
        }
    }

    // The swing: untouched until its hit case is live, then the blow takes
    // the full damage (he is in the player's lock group) with the heavy
    // body-hit sound, once.
    EXPECT_EQ(r.swing, 1);
    const std::vector<Sample> swing = during(kSwing, kEnd);
    ASSERT_FALSE(swing.empty());
    const float before = swing.front().enemyHitPoints;
    EXPECT_GT(before, 0.0f);
    const Sample* blow = nullptr;
    for (const Sample& s : swing)
        if (s.enemyHitPoints < before) {
            blow = &s;
            break;
        }
    ASSERT_NE(blow, nullptr) << "the blow landed";
    EXPECT_TRUE(blow->armed);
    EXPECT_FLOAT_EQ(blow->enemyHitPoints, before - kSwingDamage);
    EXPECT_TRUE(blow->started.count(kBodyHitHeavy)) << blow->field;
    for (const Sample& s : swing) {
        if (s.field < blow->field) {
            EXPECT_FALSE(s.started.count(kBodyHitHeavy)) << s.field;
        }
        if (s.field > blow->field) {
            EXPECT_FLOAT_EQ(s.enemyHitPoints, blow->enemyHitPoints) << s.field;
        }
    }
}

}  // namespace VORUNDEL_TEST_FILE

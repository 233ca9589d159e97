// A fight in the ruins driven by the pad alone: the player runs up the
// ruins (dust rises at his feet and his prints stay behind), stops, raises
// the lock beam with the right stick and locks the enemy that the start's
// trigger let in, and strikes until it falls. Its blocks throw sparks and a
// flash, his blows spray blood that splats on the ground, and each swing
// lights the blade's ribbon. Every one of them comes from the game's own
// blows; each is checked on the picture against a second run of the same
// pad script on a disc whose effect pictures are black (and whose ribbon has
// no alpha), which draws the same frames without them; the dust against a
// run whose dust pictures alone are black.
// VORUNDEL_EFFECT_SHOTS=DIR keeps the pictures looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/pad_fixture.h"
#include "fixtures/at_writer.h"
#include "fixtures/cha_writer.h"
#include "fixtures/demo_animcmds.h"
#include "fixtures/demo_weapon_anims.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "game/flow/demo_level_fixture.h"
#include "npc/npc.h"
#include "particle/particle.h"
#include "player/player.h"
#include "plt/pad.h"
#include "support/program_start.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Fields from the level's first: he runs up the ruins, stands, raises the
// beam (held) and strikes every kEvery fields until kLast.
// His prints are looked at once the last footfall's dust has gone (1.9 s at
// the most), before the swings.
constexpr u64 kRun = 52, kStop = 220, kPrintsLook = kStop + 100, kBeam = kPrintsLook + 10, kFirstSwing = kBeam + 15, kEvery = 16,
              kLast = 1100;
// How many fields after an effect first shows its picture is read (the
// frames before it are drawn).
constexpr u64 kLookAfter = 3;

enum Effect { kDust, kPrints, kFlash, kBlood, kRibbon, kEffects };
const char* const kEffectNames[kEffects] = {"dust", "prints", "flash", "blood", "ribbon"};

// One look at the picture: the field, the boxes' centres and their pixels.
struct Look {
    u64 field = 0;
    std::vector<int> centres;  // x, y pairs
    std::vector<u32> pixels;   // every box's pixels in turn
};

struct FightRun {
    bool plain = true;        // the run with the effects' pictures
    const FightRun* with = nullptr;  // the control run reads where this one looked
    u64 asked[kEffects] = {};  // the field each look was asked for
    Look looks[kEffects];
    bool locked = false;
    u64 deadAt = 0;
    u32 kills = 0;
    std::vector<float> flashTimes;  // the start times of the flashes seen
    u32 splats = 0;
    std::vector<std::array<float, 6>> trace;  // a field's places
    u64 pauseAt = 0;            // the field start pauses the game (0: never)
    bool onlyDust = false;      // a control run without the dust's pictures alone
    Look pausedEarly, paused;   // the flash's box early in the pause and well into it
    bool pausedAtLook = false;  // the game stood paused there
} gRun;

// How far into the pause its flash is looked at: early, and well past the
// 0.3 s the flash lasts in play.
constexpr u64 kPausedEarly = 3, kPausedLook = 30;

constexpr int kHalf = 12;  // a box is 25 x 25 pixels

// The box's pixels round (x, y) in the frame this field drew.
void readBox(int x, int y, std::vector<u32>* out) {
    for (int dy = -kHalf; dy <= kHalf; dy++)
        for (int dx = -kHalf; dx <= kHalf; dx++) {
            const int px = std::clamp(x + dx, 0, demotest::frameWidth() - 1);
            const int py = std::clamp(y + dy, 0, demotest::frameHeight() - 1);
            out->push_back(demotest::drawnPixel(px, py));
        }
}

// The screen places of the world points that fall on the frame.
std::vector<int> places(const std::vector<Point4d>& points) {
    std::vector<int> out;
    for (const Point4d& p : points) {
        int x, y;
        if (demotest::toPixel(p, &x, &y)) out.insert(out.end(), {x, y});
    }
    return out;
}

// The points each effect is looked at on, in the run with the pictures.
std::vector<Point4d> effectPoints(Effect e, Player* p) {
    SfxManager& sfx = game.sfxManager;
    std::vector<Point4d> out;
    switch (e) {
    case kDust: {
        for (GenericSystem* s = sfx.particleManager->FirstGenericSystem(); s; s = ParticleManager::NextGenericSystem(s))
            for (u32 i = 0; i < s->numParticles && out.size() < 4; i++) {
                const GenericParticle* q = s->particles[i];
                if (q && q->sprite && !(q->sprite->flags & SPRITE_FLAG_HIDDEN) &&
                    (q->spriteId == 56 || s->id == fixtures::kDemoDustPuff))
                    out.push_back(q->sprite->position);
            }
        break;
    }
    case kPrints:
        for (u32 i = 0; i < sfx.footPrintCountA; i++) out.push_back(sfx.footPrintsA[i].position);
        for (u32 i = 0; i < sfx.footPrintCountB; i++) out.push_back(sfx.footPrintsB[i].position);
        for (Point4d& q : out) q.y -= 0.23f;
        break;
    case kFlash:
        for (const SpriteInfo& f : sfx.fadeOutSprites)
            if (f.active) out.push_back(f.position);
        break;
    case kBlood:
        for (u32 i = 0; i < sfx.planarBloodCount && out.size() < 6; i++) out.push_back(sfx.planarBloodPosition[i]);
        break;
    case kRibbon: {
        const Flare& f = p->weaponTrail;
        for (s32 k = 2; k < 6 && k < f.samples; k++) {
            const Point4d& a = f.firstEdge[(f.samples - k) % Flare::kRingSize];
            const Point4d& b = f.secondEdge[(f.samples - k) % Flare::kRingSize];
            out.push_back(Point4d((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f, 1.0f));
        }
        break;
    }
    default: break;
    }
    return out;
}

bool flashing() {
    for (const SpriteInfo& f : game.sfxManager.fadeOutSprites)
        if (f.active) return true;
    return false;
}

// Whether the effect is up this field, in the run with the pictures.
bool effectUp(Effect e, Player* p, u64 field) {
    SfxManager& sfx = game.sfxManager;
    switch (e) {
    case kDust: return field >= kRun + 60 && field < kStop && !effectPoints(kDust, p).empty();
    case kPrints: return field >= kPrintsLook && sfx.footPrintCountA + sfx.footPrintCountB >= 3;
    case kFlash: return flashing();
    // The splats and the drops of a blow, with no flash over them.
    case kBlood: return sfx.planarBloodCount >= 3 && !flashing();
    // A swing in the fight, where the lock camera looks across it.
    case kRibbon:
        return !gRun.flashTimes.empty() && !flashing() && p->weaponTrail.IsActive() && p->weaponTrail.drawEnabled &&
               p->weaponTrail.samples >= 6;
    default: return false;
    }
}

void keepShot(Effect e) {
    demotest::keepPicture("VORUNDEL_EFFECT_SHOTS", std::string("fight_") + kEffectNames[e] + (gRun.plain ? "" : "_unseen") + ".png",
                          true);
}

// The rectangle round boxes centred on (x, y) pairs, grown by more of them.
struct Bounds {
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
    void add(const std::vector<int>& centres) {
        for (size_t i = 0; i + 1 < centres.size(); i += 2) {
            x0 = std::min(x0, centres[i] - kHalf), x1 = std::max(x1, centres[i] + kHalf);
            y0 = std::min(y0, centres[i + 1] - kHalf), y1 = std::max(y1, centres[i + 1] + kHalf);
        }
    }
    void drawOnly(int margin = 0) const {
        demotest::drawOnlyRectangle(std::max(x0 - margin, 0), std::max(y0 - margin, 0), std::min(x1 + margin, demotest::frameWidth() - 1),
                                    std::min(y1 + margin, demotest::frameHeight() - 1));
    }
};

// The run with the pictures knows where its dust and prints will be, not
// its blows': the dust round his feet while the camera follows him, the
// prints where they lie, and the whole frame again before the fight.
void limitToDustAndPrints(u64 field, Player* p) {
    constexpr u64 kAhead = kLookAfter + 3;
    int x, y;
    if (field == kRun + 60 - kAhead && demotest::toPixel(*p->getPosition(), &x, &y))
        // The dust's boxes lie about him and below him on the screen.
        demotest::drawOnlyRectangle(std::max(x - 80, 0), std::max(y - 40, 0), std::min(x + 80, demotest::frameWidth() - 1),
                                    std::min(y + 130, demotest::frameHeight() - 1));
    if (field == kPrintsLook - kAhead) {
        Bounds b;
        b.add(places(effectPoints(kPrints, p)));
        // The boxes round the prints he left (the camera still settles a pixel or two).
        if (b.x1 >= 0)
            b.drawOnly(8);
        else
            host::gsDrawWhole();
    }
    if (field == kPrintsLook + kAhead) host::gsDrawWhole();
}

// The control run knows where it will look: six fields before a look (and
// any looks close after it) its pictures keep to the boxes read there.
void limitToComingLooks(u64 field) {
    constexpr u64 kAhead = kLookAfter + 3;
    const Look* looks = gRun.with->looks;
    for (int e = 0; e < kEffects; e++)
        if (looks[e].field > field && looks[e].field < field + kAhead) return;  // in a window already limited
    u64 last = field + kAhead;
    if (std::none_of(looks, looks + kEffects, [&](const Look& l) { return l.field == last; })) return;
    for (bool grew = true; grew;) {
        grew = false;
        for (int e = 0; e < kEffects; e++)
            if (looks[e].field > last && looks[e].field <= last + kAhead + 2) last = looks[e].field, grew = true;
    }
    Bounds b;
    for (int e = 0; e < kEffects; e++)
        if (looks[e].field >= field + kAhead && looks[e].field <= last) b.add(looks[e].centres);
    // The boxes round the effects are all the control run reads.
    if (b.x1 >= 0) b.drawOnly();
}

// A run paused just after its first flash: the flash's box, read twice in
// the pause; the run ends at the second look.
void pausedLook(u64 field, Player* p) {
    FightRun& r = gRun;
    const u64 early = r.pauseAt + kPausedEarly, late = r.pauseAt + kPausedLook;
    for (u64 look : {early, late})
        if (field + kLookAfter >= look && field < look) demotest::drawNextField();
    if (field != early && field != late) return;
    engWaitD1();
    Look& l = field == early ? r.pausedEarly : r.paused;
    l.field = field;
    // Both looks read the box where the flash stood at the first.
    if (field == early) l.centres = r.plain ? places(effectPoints(kFlash, p)) : r.with->pausedEarly.centres;
    else l.centres = r.pausedEarly.centres;
    for (size_t i = 0; i + 1 < l.centres.size(); i += 2) readBox(l.centres[i], l.centres[i + 1], &l.pixels);
    if (field != late) return;
    r.pausedAtLook = (game.stateFlags & 1) != 0;
    demotest::keepPicture("VORUNDEL_EFFECT_SHOTS", std::string("fight_paused_flash") + (r.plain ? "" : "_unseen") + ".png", true);
    demotest::endLevel();
}

void hook() {
    FightRun& r = gRun;
    const u64 field = demotest::levelField();
    Player* p = demotest::player();
    Npc* n = demotest::demoEnemy();
    SfxManager& sfx = game.sfxManager;
    if (!p || !sfx.particleManager) {
        if (field > kLast) demotest::endLevel();
        return;
    }
    if (n && n->lock == kLock0) r.locked = true;
    // Where he, the enemy and the camera are: the run without the pictures must be the same fight.
    const Point4d* camera = gRenderEnv && gRenderEnv->camera ? &gRenderEnv->camera->position : nullptr;
    r.trace.push_back({p->getPosition()->x, p->getPosition()->z, n ? n->getPosition()->x : 0.0f,
                       n ? n->getPosition()->z : 0.0f, camera ? camera->x : 0.0f, camera ? camera->z : 0.0f});
    for (const SpriteInfo& f : sfx.fadeOutSprites)
        if (f.active && std::find(r.flashTimes.begin(), r.flashTimes.end(), f.startTime) == r.flashTimes.end())
            r.flashTimes.push_back(f.startTime);
    r.splats = std::max<u32>(r.splats, sfx.planarBloodCount);
    if (r.pauseAt) {
        pausedLook(field, p);
        return;
    }
    if (n && !r.deadAt && static_cast<u32>(n->posture) == 2) r.deadAt = field;
    if (r.plain) limitToDustAndPrints(field, p);
    if (!r.plain) limitToComingLooks(field);
    engWaitD1();
    bool drawNext = false;
    for (int k = 0; k < kEffects; k++) {
        const Effect e = static_cast<Effect>(k);
        Look& look = r.looks[e];
        if (r.plain) {
            if (!r.asked[e] && effectUp(e, p, field)) r.asked[e] = field;
            if (r.asked[e] && field < r.asked[e] + kLookAfter) drawNext = true;
            if (r.asked[e] && field == r.asked[e] + kLookAfter) {
                look.field = field;
                look.centres = places(effectPoints(e, p));
                for (size_t i = 0; i + 1 < look.centres.size(); i += 2) readBox(look.centres[i], look.centres[i + 1], &look.pixels);
                keepShot(e);
            }
        } else {
            const Look& there = r.with->looks[e];
            if (there.field && field + kLookAfter >= there.field && field < there.field) drawNext = true;
            if (there.field && field == there.field) {
                look.field = field;
                look.centres = there.centres;
                for (size_t i = 0; i + 1 < look.centres.size(); i += 2) readBox(look.centres[i], look.centres[i + 1], &look.pixels);
                keepShot(e);
            }
        }
    }
    if (drawNext) demotest::drawNextField();
    const bool allLooked = r.plain ? std::all_of(std::begin(r.looks), std::end(r.looks), [](const Look& l) { return l.field > 0; })
                                   : std::all_of(std::begin(r.looks), std::end(r.looks), [&](const Look& l) {
                                         return l.field > 0 || !r.with->looks[&l - r.looks].field;
                                     });
    if (r.deadAt && field >= r.deadAt + 20 && allLooked) {
        r.kills = game.levelManager.challengeCounter(LevelManager::kCounterKills);
        demotest::endLevel();
    }
    if (!r.plain && allLooked) demotest::endLevel();
    if (r.onlyDust && r.looks[kDust].field) demotest::endLevel();
    if (field > kLast + 60) demotest::endLevel();
}

// The pictures the control run draws black: the dust's, and the flashes'
// and sparks', the blood drops', the splats' and the prints'.
const char* const kDustPictures[] = {"sprite/dust.at", "sprite/spr29.at", "levels/ruins/puff.at"};
const char* const kOtherPictures[] = {"sprite/flash.at", "sprite/flash2.at", "sprite/spr24.at", "sprite/spr45.at",
                                      "sprite/spr46.at", "sprite/spr47.at", "Sprite/footpr.at"};

// The player's moves, with the blade's ribbon as the disc has it or at alpha 0.
std::vector<fixtures::WadFile> ribbon(bool lit) {
    fixtures::ChaFile cha = fixtures::demoPlayerCha();
    if (!lit)
        for (fixtures::ChaCase& c : cha.cases)
            if (c.type == 3 && c.body[0] == 15 && c.body[1] == 0) c.body[11] = 0;
    std::vector<fixtures::WadFile> files;
    for (const char* set : {"VUDUVE", "VUDUVEAX", "VUDUVETH", "VUDUVEUA", "VUDUVEBW"})
        files.push_back({std::string("game\\") + set + ".cha", fixtures::chaBytes(cha)});
    return files;
}

// A control run (`with` set) draws every effect's pictures black, or with
// `onlyDust` the dust's alone (the prints under his feet stay as the dust's
// box shows them) and ends once it has read the dust's look.
FightRun fight(const FightRun* with, u64 pauseAt = 0, bool onlyDust = false) {
    const demotest::BootRandom boot;
    effectsAtProgramStart();
    // The C library's generator (the camera's shakes and searches) as the program starts with it.
    std::srand(1);
    gRun = FightRun{};
    gRun.plain = with == nullptr;
    gRun.with = with;
    gRun.pauseAt = pauseAt;
    gRun.onlyDust = onlyDust;
    using padtest::input;
    std::vector<fixtures::PadScriptStep> pad = {{kRun, 0, 0, input(0, 0x80, 0x00)},
                                                {kStop, 0, 0, input(0)},
                                                {kBeam, 0, 0, input(0, 0x80, 0x80, 0x80, 0x00)},
                                                {kBeam + 10, 0, 0, input(0)}};
    for (u64 f = kFirstSwing; f < kLast && (!pauseAt || f + 3 < pauseAt); f += kEvery) {
        pad.push_back({f, 0, 0, input(kPadCross)});
        pad.push_back({f + 3, 0, 0, input(0)});
    }
    if (pauseAt) {
        pad.push_back({pauseAt, 0, 0, input(kPadStart)});
        pad.push_back({pauseAt + 3, 0, 0, input(0)});
    }
    // The sword's animation sets, for his swings.
    std::vector<fixtures::WadFile> extra = fixtures::demoWeaponAnimSetFiles();
    // Every run gets the effects' pictures and his moves, the control run's black and unlit.
    for (const char* name : kDustPictures) extra.push_back(demotest::ruinsPicture(name, with != nullptr));
    for (const char* name : kOtherPictures) extra.push_back(demotest::ruinsPicture(name, with != nullptr && !onlyDust));
    for (fixtures::WadFile& f : ribbon(with == nullptr || onlyDust)) extra.push_back(std::move(f));
    demotest::drawNoPictures();  // but those the hook asks for
    EXPECT_EQ(demotest::runRuins(hook, pad, extra), 0);
    FightRun r = gRun;
    gRun = FightRun{};
    return r;
}

// How the effect changed the pixels against the run without its pictures.
struct Change {
    int brighter = 0, darker = 0, redder = 0, warmer = 0;  // pixels
    int saturated = 0;  // pixels with a channel driven to 250 or more from below it
    int gain = 0;       // the largest rise of a channel
};

Change change(const Look& with, const Look& without) {
    Change c;
    for (size_t i = 0; i < with.pixels.size() && i < without.pixels.size(); i++) {
        const u32 a = with.pixels[i], b = without.pixels[i];
        int up = 0, down = 0;
        for (int k = 0; k < 3; k++) {
            const int d = static_cast<int>((a >> (8 * k)) & 0xFF) - static_cast<int>((b >> (8 * k)) & 0xFF);
            up += d > 0;
            down += d < 0;
            c.gain = std::max(c.gain, d);
        }
        bool saturated = false;
        for (int k = 0; k < 3; k++) saturated |= ((a >> (8 * k)) & 0xFF) >= 250 && ((b >> (8 * k)) & 0xFF) < 250;
        c.saturated += saturated;
        c.brighter += up > 0 && down == 0;
        c.warmer += (a & 0xFF) > (b & 0xFF) && (a >> 16) < (b >> 16);
        c.darker += down > 0 && up == 0;
        const auto redness = [](u32 v) {
            return static_cast<int>(v & 0xFF) - (static_cast<int>((v >> 8) & 0xFF) + static_cast<int>(v >> 16)) / 2;
        };
        c.redder += redness(a) > redness(b) + 8;
    }
    return c;
}

}  // namespace

TEST(DemoFightFx, TheGamesOwnBlowsRaiseDustPrintsSparksFlashBloodAndTheRibbon) {
    const FightRun a = fight(nullptr);
    EXPECT_TRUE(a.locked) << "the beam locked the enemy";
    ASSERT_GT(a.deadAt, 0u) << "the enemy never fell";
    EXPECT_EQ(a.kills, 1u);
    EXPECT_FALSE(a.flashTimes.empty()) << "no blow flashed";
    EXPECT_GT(a.splats, 0u);
    for (int e = 0; e < kEffects; e++) {
        EXPECT_GT(a.looks[e].field, 0u) << kEffectNames[e] << " never showed";
        EXPECT_FALSE(a.looks[e].centres.empty()) << kEffectNames[e] << " off the picture";
    }
    const FightRun b = fight(&a);
    ASSERT_GT(b.trace.size(), 500u);
    ASSERT_LE(b.trace.size(), a.trace.size());
    for (size_t i = 0; i < b.trace.size(); i++) ASSERT_EQ(b.trace[i], a.trace[i]) << "the runs part at field " << i;
    // The dust is read against a run without it alone: the prints it rises
    // over would darken its box against a run without them.
    const FightRun d = fight(&a, 0, true);
    ASSERT_LE(d.trace.size(), a.trace.size());
    for (size_t i = 0; i < d.trace.size(); i++) ASSERT_EQ(d.trace[i], a.trace[i]) << "the dustless run parts at field " << i;
    Change c[kEffects];
    for (int e = 0; e < kEffects; e++) {
        const FightRun& without = e == kDust ? d : b;
        ASSERT_EQ(without.looks[e].field, a.looks[e].field) << kEffectNames[e];
        c[e] = change(a.looks[e], without.looks[e]);
        std::printf("%s at field %u: of %zu pixels %d brighter, %d darker, %d redder, %d warmer, %d saturated, gain %d\n",
                    kEffectNames[e], static_cast<unsigned>(a.looks[e].field), a.looks[e].pixels.size(), c[e].brighter,
                    c[e].darker, c[e].redder, c[e].warmer, c[e].saturated, c[e].gain);
    }
    // Dust, sparks and flashes are lights: they brighten the ground and darken nothing.
    EXPECT_GT(c[kDust].brighter, 100);
    EXPECT_EQ(c[kDust].darker, 0);
    // The dust is a faint brightening: no channel driven to white where it
    // lies, and no channel raised by more than a quarter of its range.
    EXPECT_EQ(c[kDust].saturated, 0);
    EXPECT_LT(c[kDust].gain, 64);
    EXPECT_GT(c[kFlash].brighter, 300);
    EXPECT_EQ(c[kFlash].darker, 0);
    // The prints darken the floor and lighten nothing.
    EXPECT_GT(c[kPrints].darker, 50);
    EXPECT_EQ(c[kPrints].brighter, 0);
    // The splats and drops darken the ground toward red.
    EXPECT_GT(c[kBlood].darker, 100);
    EXPECT_GT(c[kBlood].redder, 50);
    // The blade's warm ribbon: red up, blue down.
    EXPECT_GT(c[kRibbon].warmer, 10);
}

// Start pressed just after a blow's first flash: the game pauses under the
// options page and the flash stays on the picture as it was, long after it
// would have faded in play, neither fading nor piling up on itself. Checked
// against the same paused run on the disc with black effect pictures.
TEST(DemoFightFx, AFlashStaysOnThePictureWhileTheGameIsPaused) {
    const FightRun a = fight(nullptr);
    ASSERT_GT(a.looks[kFlash].field, 0u) << "no blow flashed";
    const u64 pauseAt = a.looks[kFlash].field - kLookAfter + 1;  // the field after the flash first showed
    const FightRun p = fight(nullptr, pauseAt);
    ASSERT_GT(p.paused.field, 0u) << "the pause was never looked at";
    EXPECT_TRUE(p.pausedAtLook) << "start did not pause the game";
    ASSERT_FALSE(p.paused.centres.empty()) << "the flash is off the picture";
    const FightRun q = fight(&p, pauseAt);
    ASSERT_EQ(q.paused.field, p.paused.field);
    ASSERT_EQ(q.trace.size(), p.trace.size());
    for (size_t i = 0; i < q.trace.size(); i++) ASSERT_EQ(q.trace[i], p.trace[i]) << "the runs part at field " << i;
    const Change c = change(p.paused, q.paused);
    std::printf("paused flash at field %u: of %zu pixels %d brighter, %d darker\n", static_cast<unsigned>(p.paused.field),
                p.paused.pixels.size(), c.brighter, c.darker);
    EXPECT_GT(c.brighter, 300);
    EXPECT_EQ(c.darker, 0);
    // The flash drawn once more on each paused field would pile up on itself
    // (the paused sprites all stay) and burn its box to white.
    int white = 0;
    for (u32 v : p.paused.pixels) white += v == 0xFFFFFFu;
    EXPECT_LT(white, static_cast<int>(p.paused.pixels.size()) / 10) << "the paused flash piled up on itself";
    // The pause holds the picture: the flash's box is the same early and late.
    ASSERT_EQ(p.pausedEarly.pixels.size(), p.paused.pixels.size());
    int changed = 0;
    for (size_t i = 0; i < p.paused.pixels.size(); i++) changed += p.paused.pixels[i] != p.pausedEarly.pixels[i];
    EXPECT_EQ(changed, 0) << "the paused flash changed between fields " << p.pausedEarly.field << " and " << p.paused.field;
}

}  // namespace VORUNDEL_TEST_FILE

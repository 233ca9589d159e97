// The player's combo effect and its words, the special moves and the move
// check list; his level triggers, aiming and edge tests; the hooks the rest of
// the game calls; and the door, lever, exit and save checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "collis/msc.h"
#include "env/envTrigger.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "game/combat/knockb_fixture.h"
#include "game/obj/lob_level_fixture.h"
#include "game/player/standalone_figure.h"
#include "levelobj/mscobj.h"
#include "npc/npc.h"
#include "obj/lobrecord.h"
#include "player/combosfx.h"
#include "player/player.h"
#include "player/vuduve.h"
#include "player/vuduve_env.h"
#include "player/vuduve_hooks.h"
#include "pad/pad.h"
#include "script/frontend.h"
#include "sound/sound.h"
#include "tSystem/sysControl.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using playertest::Figure;
constexpr float kPi = 3.14159265f;
// Multiplying degrees by this gives radians, the unit of the aiming functions.
constexpr float kDeg = kPi / 180.0f;

// The player at the origin facing +z, as the game's player, with the game
// state the tests touch put back afterwards.
struct Scene {
    std::unique_ptr<Figure> hero;
    // The figures are held by pointer so that their addresses stay put while the vector grows.
    // Tests and player locks keep pointers to a figure's handle across later additions.
    std::vector<std::unique_ptr<Figure>> others;
    // Owns the placement records; a level object just points into one through lobBase.
    std::vector<std::unique_ptr<u8[]>> records;
    // These initialisers run before the constructor's body, so they catch the globals before it
    // overwrites them. The order would break if a save moved below the first assignment.
    ObjHandle* savedPlayer = gPlayer1Handle;
    SoundManager* savedSound = gSoundManager;
    eLevel savedLevel = game.levelManager.level;
    u8 savedCounts[LevelManager::kChallengeCounterPairs][2];  // the level's challenge counters
    u32 savedFrame = game.frameCounter;

    // Leaves a player with no kill combo, no running effect, fresh training switches and no locks,
    // published as the game's player. There is no sound manager unless a test sets one after
    // building the scene.
    explicit Scene(eWeapon w = kWeaponSword) {
        // The counters have to be copied before they are cleared at the end of this constructor,
        // or the destructor would put back zeros.
        std::memcpy(savedCounts, game.levelManager.challengeCounters, sizeof savedCounts);
        gSoundManager = nullptr;
        hero = Figure::make<Player>(kObjPlayer, 6, Point4d(0, 0, 0, 1));
        Player* p = player();
        p->currWeapon = w;
        p->killComboStage = kKillComboNone;
        p->comboSfx.reset();
        p->training = PlayerTraining{};
        p->training.reset();
        p->initLocks();
        gPlayer1Handle = &hero->h;
        // The check list is global, so moves done in an earlier test would otherwise count as
        // already seen.
        gPlayerMoveCheckList.reset();
        std::memset(game.levelManager.challengeCounters, 0, sizeof savedCounts);
    }
    // Runs before the figures are freed, so the game's player handle no longer points at the hero
    // when he goes. A test that sets other globals has to restore them itself.
    ~Scene() {
        // A landed blow can leave the game paused. The pause is lifted only when it is on, so that
        // a scene without one doesn't trigger an unpause.
        if (game.stateFlags & 1) game.pause(false, 99999.0f);
        game.timeScale = 1.0f;
        gPlayer1Handle = savedPlayer;
        gSoundManager = savedSound;
        game.levelManager.level = savedLevel;
        std::memcpy(game.levelManager.challengeCounters, savedCounts, sizeof savedCounts);
        game.frameCounter = savedFrame;
        gPlayerMoveCheckList.reset();
    }
    Player* player() const { return static_cast<Player*>(hero->o); }
    // Makes a figure at a place and hands back its object. The figure stays owned by the scene;
    // its handle is others.back()->h until something else is added.
    template <class T = Npc>
    T* add(eObj cls, u32 kind, Point4d at) {
        others.push_back(Figure::make<T>(cls, kind, at));
        return static_cast<T*>(others.back()->o);
    }
    // A level object with a placement record of its kind.
    Mscobj* levelObject(u32 kind, Point4d at, u32 doorId = 0, u8 flags = 0) {
        // Door and lever code reads kind, id and flags from the placement record, so the record
        // has to be filled in and attached before the object is used.
        Mscobj* m = add<Mscobj>(kObjMscobj, kind, at);
        // The parentheses zero the block, so fields not written below read as 0.
        records.emplace_back(new u8[kLobPrivateSize]());
        envLevelObjectBase* r = reinterpret_cast<envLevelObjectBase*>(records.back().get());
        lob_write<u32>(r, kLobOffKind, kind);
        lob_write<u32>(r, kLobOffLevobjId, doorId);
        lob_setFlags(r, flags);
        m->lobBase = r;
        m->lobKind = 0;
        // Signals and threads go through the path, so it has to know its owner's handle before a
        // trigger can reach the object.
        m->path.init(&others.back()->h, nullptr);
        return m;
    }
};

// ---- combo effect ------------------------------------------------------------------------

TEST(ComboWords, EightAtMostAndThirtyTwoCharactersEach) {
    // The list has eight places: the ninth word is refused and the count stays 8. A long text is
    // different, as it is accepted and cut, so 40 characters come back as 32.
    ComboSfxSoundText w{};
    w.init();
    for (int i = 0; i < 8; i++) EXPECT_TRUE(w.addSoundText(300 + i, "W", static_cast<float>(i)));
    EXPECT_FALSE(w.addSoundText(999, "NINTH", 9.0f));
    EXPECT_EQ(w.count, 8);
    EXPECT_EQ(w.sounds[7], 307);
    // Empties the list again; without it the full list would refuse the long word too.
    w.init();
    const std::string forty(40, 'x');
    // A word may come without a sound of its own, marked by kComboNoSound.
    EXPECT_TRUE(w.addSoundText(kComboNoSound, forty.c_str(), 0.0f));
    EXPECT_EQ(std::string(w.texts[0]), std::string(32, 'x'));
}

// Words carry their own start times, here 0 and 0.1, and current counts how many have come up so
// far.
TEST(ComboWords, ShowOneByOneThenClearASecondAfterTheLast) {
    Scene s;
    ComboSfxSoundText& w = s.player()->comboSfx.words;
    w.addSoundText(360, "FUA", 0.0f);
    w.addSoundText(363, "TOKO", 0.1f);
    w.start();
    // The first update already shows the word due at time 0.
    w.update();
    EXPECT_EQ(w.current, 1);
    for (int i = 0; i < 5; i++) w.update();  // the clock passes 0.1
    EXPECT_EQ(w.current, 2);
    EXPECT_TRUE(w.isRunning());
    // The limit of 50 turns a list that never ends into a failure instead of a hang.
    for (int i = 0; i < 50 && w.isRunning(); i++) w.update();
    EXPECT_FALSE(w.isRunning());
    // Ending also empties the list and its sounds, which leaves it ready for the words of the next
    // move.
    EXPECT_EQ(w.count, 0);
    EXPECT_EQ(w.sounds[0], kComboNoSound);
}

// The words depend on the move and on a freeze being set; the pause depends on the freeze alone.
TEST(ComboSfx, TheLandedBlowFreezesAndShoutsTheMovesWords) {
    struct Case {
        // The last two rows separate those conditions: a move with words but no freeze shows
        // nothing and doesn't pause, while a move without words still pauses.
        ePlayerSpecialMove move;
        float freeze;
        std::vector<std::string> words;
        bool paused;
    } cases[] = {
        {kSpecialFuaTokoRutu, 2.0f, {"FUA", "TOKO", "RUTU"}, true},
        {kSpecialFuaUsuFaahoo, 2.0f, {"FUA", "USU", "FAAHU"}, true},
        {kSpecialVudusu, 2.0f, {"VUDUSU"}, true},
        {kSpecialFuaTokoRutu, 0.0f, {}, false},  // no freeze: no words
        {kSpecialStealth1, 2.0f, {}, true},      // no words for this move
    };
    for (const Case& c : cases) {
        // A new scene for each row also lifts the pause the row before left behind, so the paused
        // column speaks for this row.
        Scene s;
        Player* p = s.player();
        p->comboSfx.specialMove = c.move;
        p->comboSfx.freezeTime = c.freeze;
        p->enableComboSfx(true, true);
        // The answer is true for a running effect even in the rows where no words follow.
        EXPECT_TRUE(vuduve_checkComboSfxHit(p, nullptr));
        const ComboSfxSoundText& w = p->comboSfx.words;
        // Stops here on a wrong count, because the loop below compares the texts by index.
        ASSERT_EQ(w.count, c.words.size()) << c.move;
        for (size_t i = 0; i < c.words.size(); i++) EXPECT_EQ(std::string(w.texts[i]), c.words[i]);
        EXPECT_EQ(w.isRunning(), !c.words.empty());
        EXPECT_EQ((game.stateFlags & 1) != 0, c.paused) << c.move;
    }
}

TEST(ComboSfx, VudusuMarksTheWeaponsUnarmedComboDone) {
    // The taiaha is in hand, so the same special move has to mark the taiaha's entry and leave the
    // sword's alone.
    Scene s(kWeaponTaiaha);
    s.player()->comboSfx.specialMove = kSpecialVudusu;
    s.player()->enableComboSfx(true, true);
    vuduve_checkComboSfxHit(s.player(), nullptr);
    EXPECT_TRUE(gPlayerMoveCheckList.isDone(kPlayerMoveTaiaha));
    EXPECT_FALSE(gPlayerMoveCheckList.isDone(kPlayerMoveSword));
}

TEST(ComboSfx, ABlockedBlowOrTheEndStopsTheEffectAndItsWords) {
    // Covers two ways out of the effect: a block, which stops the effect, its blur and its words,
    // and the normal end, which brings the speed of time back.
    Scene s;
    Player* p = s.player();
    EXPECT_FALSE(vuduve_checkComboSfxBlocked(p, nullptr));  // not running
    p->comboSfx.specialMove = kSpecialFua;
    // Set to something other than 0 so that the stop can be seen to clear it.
    p->comboSfx.blur = 0.5f;
    p->enableComboSfx(true, true);
    // The words start with a landed blow, so one has to land before the block has any to stop.
    vuduve_checkComboSfxHit(p, nullptr);
    ASSERT_TRUE(p->comboSfx.words.isRunning());
    EXPECT_TRUE(vuduve_checkComboSfxBlocked(p, nullptr));
    EXPECT_EQ(p->comboSfx.active, 0u);
    EXPECT_EQ(p->comboSfx.blur, 0.0f);
    EXPECT_FALSE(p->comboSfx.words.isRunning());
    // Half speed is set in both places, the game's scale and the effect's factor, and the end has
    // to bring both back to 1.
    game.timeScale = 0.5f;
    p->comboSfx.slowFactor = 0.5f;
    vuduve_endComboSfx(p);
    EXPECT_EQ(game.timeScale, 1.0f);
    EXPECT_EQ(p->comboSfx.slowFactor, 1.0f);
}

TEST(SpecialMoves, NamesAndTheUnnamed) {
    struct Case {
        u32 move;
        const char* name;
        bool named;
    } cases[] = {{0, "vudusu", true},       {2, "fua toko faahoo", true}, {9, "nail to wall", true},
                 {15, "counter vs axe1", true}, {16, "ground attack", true},  {17, "", false},
                 {21, "", false}};
    // The buffer starts as junk to show that an unnamed move writes an empty string and doesn't
    // just return false. Move 16 is the last with a name here and 17 the first without.
    for (const Case& c : cases) {
        char buffer[32] = "junk";
        EXPECT_EQ(vuduve_getSpecialMoveName(static_cast<ePlayerSpecialMove>(c.move), buffer), c.named) << c.move;
        EXPECT_STREQ(buffer, c.name);
    }
}

// The first call for a move answers true and sets its flag, so the second answers false. Some
// moves are tested without being recorded and answer true twice; others don't belong to the weapon
// in hand and answer false twice.
TEST(SpecialMoves, FirstTimeTable) {
    // Flag numbers run in blocks by weapon. Move 4 gives 36 for the sword, from 32, and 68 for the
    // taiaha, from 64. Later moves don't keep that offset: move 16 is 37 for the sword and 101 for
    // the axe.
    struct Case {
        eWeapon weapon;
        u32 move;
        bool first, second;  // the answer of the first and the second call
        s32 flag;            // the check-list flag set (-1: none)
    } cases[] = {
        {kWeaponSword, 0, true, false, 32},   {kWeaponSword, 1, true, false, 33},
        {kWeaponSword, 4, true, false, 36},   {kWeaponSword, 6, true, true, -1},  // tested only
        {kWeaponSword, 16, true, false, 37},  {kWeaponSword, 21, true, true, -1},
        {kWeaponSword, 22, false, false, -1}, {kWeaponTaiaha, 4, true, false, 68},
        {kWeaponTaiaha, 17, false, false, -1}, {kWeaponAxe, 3, true, false, 99},
        {kWeaponAxe, 16, true, false, 101},   {kWeaponNone, 5, true, false, 0},
        {kWeaponNone, 12, true, false, 3},    {kWeaponNone, 17, true, false, 11},
        {kWeaponNone, 19, true, true, -1},    {kWeaponBow, 0, false, false, -1},
    };
    for (const Case& c : cases) {
        // The scene clears the check list, so each row starts with nothing done.
        Scene s(c.weapon);
        const auto m = static_cast<ePlayerSpecialMove>(c.move);
        EXPECT_EQ(vuduve_checkSpecialMoveFirstTime(s.player(), m), c.first) << c.weapon << "/" << c.move;
        // The same call again, now with whatever the first one recorded.
        EXPECT_EQ(vuduve_checkSpecialMoveFirstTime(s.player(), m), c.second) << c.weapon << "/" << c.move;
        if (c.flag >= 0) { EXPECT_TRUE(gPlayerMoveCheckList.isDone(static_cast<u32>(c.flag))); }
        // Adds up the whole list to show that a call sets its own flag and no other, or none at
        // all where the row says -1.
        u32 done = 0;
        for (u32 d : gPlayerMoveCheckList.done) done += d;
        EXPECT_EQ(done, c.flag >= 0 ? 1u : 0u) << c.weapon << "/" << c.move;
    }
    // The moves with a second-time challenge count every call in the level's counters.
    Scene s(kWeaponSword);
    // The scene has zeroed the counters, so three calls must leave exactly 3: the count doesn't
    // stop once the move has been seen.
    for (int i = 0; i < 3; i++) vuduve_checkSpecialMoveFirstTime(s.player(), kSpecialFuaTokoFaahoo);
    EXPECT_EQ(game.levelManager.challengeCounter(LevelManager::kCounterSpecialMoves + 1), 3);  // move 2
}

// A description is cut to the space given, with the closing zero counted in. Size 3 turns FFFF
// into FF and still succeeds; size 0 writes nothing and fails.
TEST(MoveCheckList, DescriptionsAndTheirBuffer) {
    struct Case {
        u32 move;
        unsigned size;
        bool ok;
        const char* text;
    } cases[] = {
        {64, 32, true, "FFFF"},   {0, 32, true, "FFF"},    {99, 32, true, "FM1M2M2"}, {36, 32, true, "FM1M2F"},
        {37, 32, false, "keep"},  {128, 32, false, "keep"}, {64, 3, true, "FF"},
        {64, 0, false, "keep"},  // no room at all: nothing written
    };
    // The old text makes a refused move visible: it has to be intact afterwards, as for 37 and
    // 128.
    for (const Case& c : cases) {
        char buffer[32] = "keep";
        EXPECT_EQ(gPlayerMoveCheckList.getDescription(static_cast<ePlayerMove>(c.move), buffer, c.size), c.ok) << c.move;
        EXPECT_STREQ(buffer, c.text) << c.move;
    }
}

// The list shows the combos open with the current weapon. With locks in three groups the axe and
// the taiaha get the single entry 32 in place of their own lists.
TEST(MoveCheckList, CurrentCombosFollowTheWeaponAndTheLockGroups) {
    struct Case {
        eWeapon weapon;
        int groups;
        std::vector<u32> list;
    } cases[] = {
        {kWeaponSword, 0, {32, 33, 34, 35, 36}}, {kWeaponAxe, 1, {96, 97, 98, 99, 100}},
        {kWeaponTaiaha, 2, {64, 65, 66}},         {kWeaponAxe, 3, {32}},
        {kWeaponTaiaha, 3, {32}},                 {kWeaponNone, 3, {0}},
        {kWeaponBow, 0, {}},
    };
    for (const Case& c : cases) {
        Scene s(c.weapon);
        // Puts one enemy in each group from 0 up, side by side and 3 ahead. The lock keeps the
        // address of the figure's handle, which stays valid as the vector grows.
        for (int g = 0; g < c.groups; g++) s.player()->addLock(&s.others.emplace_back(Figure::make<Npc>(kObjNpc, 9, Point4d(float(g), 0, 3, 1)))->h, static_cast<eLock>(g));
        // The list is rebuilt on certain frames: 5 is not one of them and 14 is. The count is 0
        // from the reset, so any rebuild on frame 5 would show.
        game.frameCounter = 5;  // not a list frame: nothing changes
        gPlayerMoveCheckList.updateCurrentMoveList();
        EXPECT_EQ(gPlayerMoveCheckList.currentCount, 0u);
        game.frameCounter = 14;
        gPlayerMoveCheckList.updateCurrentMoveList();
        const std::vector<u32> got(gPlayerMoveCheckList.current,
                                   gPlayerMoveCheckList.current + gPlayerMoveCheckList.currentCount);
        EXPECT_EQ(got, c.list) << c.weapon << "/" << c.groups;
        // A list shorter than 16 is closed by an empty mark. The check keeps the test from reading
        // past the array when the list is full.
        if (gPlayerMoveCheckList.currentCount < 16) {
            EXPECT_EQ(gPlayerMoveCheckList.current[gPlayerMoveCheckList.currentCount], kPlayerMoveEmpty);
        }
    }
}

// ---- triggers and aiming -----------------------------------------------------------------

TEST(PlayerTriggers, StandingStillInABushDoesNothing) {
    Scene s;
    Player* p = s.player();
    // The bush comes from the ground surface alone, so no level has to be loaded.
    p->collider.groundSurface = 144;
    p->leavesTimer = 1.0f;
    // Cleared first, so that finding it set afterwards proves the triggers were tested in this
    // call.
    p->flags3 &= ~kPlayerFlags3EnvTriggersTested;
    const float before = game.frameTime;
    // A known frame time makes the sum exact: the timer goes from 1.0 to 1.02 when nothing resets
    // it.
    game.frameTime = 0.02f;
    p->updateEnvTriggers(Point4d(0.004f, 0, 0, 1));  // moved 0.004
    EXPECT_NEAR(p->leavesTimer, 1.02f, 1e-5f);       // no rustle zeroed it
    EXPECT_TRUE(p->flags3 & kPlayerFlags3EnvTriggersTested);
    game.frameTime = before;
}

// A door trigger looks for doors by id, counts the ones it finds and signals those that have
// something to do. Counting and signalling are separate answers, so a disabled door matches
// without receiving a signal.
TEST(PlayerTriggers, DoorTriggerOpensClosesAndCountsDisabledDoors) {
    struct Case {
        u32 kind;
        u32 doorId;
        u8 flags;
        u8 state;
        // Mode 1 opens and 0 closes. State 2 is a closed door and 3 an open one.
        u32 mode;
        int level;
        bool matched;
        u32 signal;  // raised on the door
        // Equal to the starting state in each row: the trigger just raises a signal, and the door,
        // which isn't updated here, would act on it later.
        u8 stateAfter;
    } cases[] = {
        {801, 7, 0, 2, 1, 13, true, kSignalActivate, 2},      // open a closed door
        {801, 7, 0, 3, 1, 13, true, 0, 3},                    // already open
        {801, 8, 0, 2, 1, 13, false, 0, 2},                   // another id
        {801, 7, 2, 2, 1, 13, true, 0, 2},                    // disabled: counts only
        {812, 7, 16, 2, 1, 13, true, 0, 2},                   // a finished texture door: counts only
        {801, 7, 0, 2, 0, 13, true, 0, 2},                    // closing a closed door leaves it
        {801, 7, 0, 3, 0, 13, true, kSignalDeactivate, 3},    // closes an open one
        {804, 7, 0, 3, 0, 13, true, kSignalDeactivate, 3},    // single-switch door: closed for good
        {832, 7, 0, 2, 1, 13, false, 0, 2},                   // not a door
    };
    for (const Case& c : cases) {
        Scene s;
        Mscobj* d = s.levelObject(c.kind, Point4d(0, 0, 5, 1), c.doorId, c.flags);
        d->state = c.state;
        EXPECT_EQ(vuduve_applyDoorTrigger(d, 7, c.mode, c.level), c.matched) << c.kind << "/" << int(c.state);
        EXPECT_EQ(d->path.signals, c.signal) << c.kind << "/" << int(c.state);
        EXPECT_EQ(d->state, c.stateAfter);
        // The single-switch door gets flag 2, the one that marks the disabled door in the table,
        // and must not have flag 8; the mask 10 looks at both together.
        if (c.kind == 804) { EXPECT_EQ(lob_flags(d->lobBase) & 10, 2); }
    }
}

// Runs the four combinations of the switch and of the text having been shown. A message is posted
// in one of them.
TEST(PlayerTriggers, ATutorialTextIsPostedOnlyUntilItWasShown) {
    Scene s;
    LevelManager* savedManager = gLevelManager;
    // The callback reaches the level manager through this pointer, so it has to be the one whose
    // pendingMessage is read below.
    gLevelManager = &game.levelManager;
    game.levelManager.level = eLevel(13);
    envTrigger t{};
    t.kind = 37;
    const u32 message = 21;
    // The message number sits in the first four bytes of the trigger's data, which is raw bytes,
    // so it is copied in and not assigned through a cast.
    std::memcpy(t.data, &message, 4);
    envTriggerHitInfo hit{&t, 1};
    // The "text message on" switch of the developer pages (on after Game::init).
    const s32 savedSwitch = game.debug.textMessageOn;
    for (s32 on : {1, 0}) {
        game.debug.textMessageOn = on;
        for (bool shown : {false, true}) {
            // Forgets which texts were shown, or the first posting would spoil the passes after
            // it.
            IngameTextMessageReset();
            if (shown) IngameTextMessage(21);
            // A value different from the trigger's 21, so an unchanged 33 means that nothing was
            // posted.
            game.levelManager.pendingMessage = 33;
            player_envTriggerGenericCallback(&hit, 0, false);
            EXPECT_EQ(game.levelManager.pendingMessage, shown || !on ? 33 : 21) << shown << " switch " << on;
        }
    }
    game.debug.textMessageOn = savedSwitch;
    IngameTextMessageReset();
    game.levelManager.pendingMessage = 33;
    gLevelManager = savedManager;
}

TEST(PlayerTriggers, ADoorTriggerWithoutDoorsMatchesNone) {
    // The trigger data holds the door id in bytes 0 to 3 and the mode in 4 to 7. With no level
    // objects in the scene the count of matches has to be 0.
    Scene s;
    envTrigger t{};
    t.kind = 39;
    const u32 id = 12345, mode = 1;
    std::memcpy(t.data, &id, 4);
    std::memcpy(t.data + 4, &mode, 4);
    EXPECT_EQ(vuduve_doorTrigger(&t, false), 0u);  // and warns
}

TEST(PlayerTriggers, EndTriggerCompletionBits) {
    // Where a level has a completion bit it is the one with the level's own number: 14 gives
    // 0x4000 and 27 gives 0x8000000. The other levels listed get 0 from this trigger.
    struct Case {
        int level;
        u64 bit;
    } cases[] = {{14, 0x4000}, {16, 0x10000}, {20, 0x100000}, {27, 0x8000000}, {13, 0}, {15, 0}, {5, 0}};
    for (const Case& c : cases) EXPECT_EQ(vuduve_endTriggerLevelFlag(c.level), c.bit) << c.level;
    // The exit marker's bits differ: every story level 13 to 27 and the arenas.
    EXPECT_EQ(vuduve_levelExitFlag(13), u64{1} << 13);
    // Level 35 lies beyond 32 bits, so the shift has to be done in 64.
    EXPECT_EQ(vuduve_levelExitFlag(35), u64{1} << 35);
    EXPECT_EQ(vuduve_levelExitFlag(28), 0u);
}

// The trigger ends the level either way; the challenges decide just whether the two reward words
// are handed out.
TEST(PlayerTriggers, EndTriggerGrantsTheRewardsOnlyWhenEveryChallengeIsDone) {
    // Ending a level writes to game-wide values outside the scene's care, such as carried arrows,
    // health and exit flags. They are saved here and put back at the bottom.
    LevelManager& lm = game.levelManager;
    const u32 savedCount = lm.challengeCount, savedRewards[2] = {lm.challengeRewards[0], lm.challengeRewards[1]};
    LevelChallenge savedChallenges[2] = {lm.challenges[0], lm.challenges[1]};
    const u32 savedCode[2] = {Game::fPlayer1SecretCodeFlags0, Game::fPlayer1SecretCodeFlags1};
    const u64 savedFlags = Game::sFlags;
    const u16 savedExit = game.exitFlags;
    const s16 savedExitFrame = game.exitFrame;
    const u32 savedExitRequested = game.exitRequested;
    const float savedHealth[2] = {Game::fPlayer1HitPoint, Game::fPlayer1MaxHitPoint};
    const u32 savedCarried[2] = {Game::fPlayer1ArrowCnt, Game::fPlayer1SaveScrollCnt};
    for (const bool allDone : {false, true}) {
        Scene s;
        game.levelManager.level = kLevelRuins;
        lm.challengeCount = 2;
        lm.challenges[0] = {3, 1, 1};
        // One open challenge is enough to hold back the rewards: the first is done in both passes
        // and the second changes.
        lm.challenges[1] = {4, allDone ? 1u : 0u, 0};
        // Each reward word goes to its own word of code flags, so the two get different bits to
        // show a mix-up.
        lm.challengeRewards[0] = 0x10;
        lm.challengeRewards[1] = 0x20;
        // Cleared in each pass, so that bits found afterwards were granted in that pass.
        Game::fPlayer1SecretCodeFlags0 = Game::fPlayer1SecretCodeFlags1 = 0;
        envTrigger t{};
        t.kind = 40;
        envTriggerHitInfo hit{&t, 1};
        EXPECT_TRUE(player_envTriggerCallback(&hit, 0));
        EXPECT_EQ(Game::fPlayer1SecretCodeFlags0, allDone ? 0x10u : 0u) << allDone;
        EXPECT_EQ(Game::fPlayer1SecretCodeFlags1, allDone ? 0x20u : 0u) << allDone;
        // The exit is asked for with the challenge open as well, so missing it doesn't keep him in
        // the level.
        EXPECT_TRUE(game.exitFlags & 4);
    }
    lm.challengeCount = savedCount;
    lm.challengeRewards[0] = savedRewards[0];
    lm.challengeRewards[1] = savedRewards[1];
    lm.challenges[0] = savedChallenges[0];
    lm.challenges[1] = savedChallenges[1];
    Game::fPlayer1SecretCodeFlags0 = savedCode[0];
    Game::fPlayer1SecretCodeFlags1 = savedCode[1];
    Game::sFlags = savedFlags;
    game.exitFlags = savedExit;
    game.exitFrame = savedExitFrame;
    game.exitRequested = savedExitRequested;
    Game::fPlayer1HitPoint = savedHealth[0];
    Game::fPlayer1MaxHitPoint = savedHealth[1];
    Game::fPlayer1ArrowCnt = savedCarried[0];
    Game::fPlayer1SaveScrollCnt = savedCarried[1];
}

// The allowed window runs from the lower limit through 0 up to 60 degrees, so in a full circle it
// crosses the wrap.
TEST(PlayerAim, PitchWindowStopsAtTheLimits) {
    struct Case {
        float in, out;  // degrees
    } cases[] = {{30, 30}, {60, 60}, {70, 60}, {170, 60}, {190, 300}, {290, 300}, {330, 330}, {-20, 340}};
    // An angle outside goes to the nearer limit: 170 is 110 from 60 and 130 from 300, so it
    // becomes 60, while 190 becomes 300. The lower limit is tried as 300 and as -60, which must
    // mean the same.
    for (const Case& c : cases)
        for (float lower : {300.0f, -60.0f})
            EXPECT_NEAR(vuduve_clampPitchWindow(c.in * kDeg, lower, 60.0f), msc_normalizeAngle(c.out * kDeg), 1e-4f)
                << c.in << " lower " << lower;
}

// Free look: the stick held to one side turns the look yaw by the tuned step
// every frame, up to 135 degrees from his facing on that side, and holds it
// there.
TEST(PlayerAim, FreeLookTurnsSteadilyUpTo135DegreesFromTheFacing) {
    // Slot 13 holds the look step in degrees. The tuning, the frame time and the pad manager are
    // global and go back at the end.
    const float savedStep = game_tune.getData(13), savedTime = game.frameTime;
    PadManager* savedPads = gPadManager;
    // Static because the pad keeps a pointer to it, which is cleared again after the loop.
    alignas(64) static sysController controller;
    game_tune.setData(13, 2.0f);
    game.frameTime = 1.0f / 60.0f;
    gPadManager = &game.padManager;
    Pad& pad = game.padManager.pads[0];
    pad.controller = &controller;
    pad.lStickEnabled = 1;
    pad.stickDeadZone = 0.2f;
    // The next two settings keep the pad from holding back its input: no wait after a dialog and
    // no disabled keys.
    pad.dialogWait = 0;
    pad.disableKeyMask = 0;
    // The facing is not 0, so a look yaw limited from the world's axis and not from him would
    // fail. The limit is 135 degrees in radians.
    const float facing = 1.0f, step = 2.0f * kDeg, limit = 2.3561945f;
    // The half push shows that the step grows with the stick, both full pushes that the two sides
    // behave alike.
    for (const float x : {1.0f, -1.0f, 0.5f}) {
        Scene s;
        Player* p = s.player();
        p->setFacing(facing);
        p->lookYaw = facing;
        controller = sysController{};
        // The accessor hands out a constant stick, so the cast is needed to push it. A positive x
        // pushes left and has to make the yaw grow.
        sysStick& stick = const_cast<sysStick&>(*controller.GetJoystick(Pad::kStickLeft));
        (x > 0.0f ? stick.left : stick.right) = std::fabs(x);
        float expected = 0.0f;
        for (int frame = 1; frame <= 120; frame++) {
            ASSERT_TRUE(vuduve_updateLookDir(&s.hero->h));
            // Follows the look independently of the code under test. A full push adds 2 degrees a
            // frame and meets the limit on frame 68; a half push adds 1 and has not met it after
            // 120.
            expected = std::fmax(-limit, std::fmin(limit, expected + std::copysign(step * std::fabs(x), x)));
            // The normalised angle runs over a full circle, so 135 degrees to the right reads as
            // 225. Taking off a turn gives -135, which can be compared with the signed
            // expectation.
            float rel = msc_normalizeAngle(p->lookYaw - facing);
            if (rel > kPi) rel -= 2.0f * kPi;
            // Stops at the first wrong frame, as each later one would repeat the failure.
            ASSERT_NEAR(rel, expected, 1e-4f) << "stick " << x << ", frame " << frame;
        }
        // After 120 frames the half push stands at 120 degrees, short of the limit, and the full
        // pushes rest on it.
        EXPECT_NEAR(std::fabs(expected), x == 0.5f ? 120 * step * 0.5f : limit, 1e-4f) << x;
        EXPECT_NEAR(p->getFacing(), facing, 1e-6f);  // he stands as he stood
    }
    pad.controller = nullptr;
    gPadManager = savedPads;
    game_tune.setData(13, savedStep);
    game.frameTime = savedTime;
}

TEST(PlayerAim, RoofStartNeedsStealthTheEdgeAndTheStick) {
    // The answer is a stick direction, with 10 for none. Stealth and the edge contact are set up
    // first so that the centred stick is what refuses; then the mode is changed as well.
    Scene s;
    Player* p = s.player();
    p->moveMode = kMoveStealth;
    p->anim = kAnimStealthIdle;
    p->collider.flags = 0x20000;
    EXPECT_EQ(vuduveCheckStartRoofStealth(&s.hero->h), 10u);  // centred stick
    p->moveMode = kMoveNormal;
    EXPECT_EQ(vuduveCheckStartRoofStealth(&s.hero->h), 10u);
}

// An enemy has to pass tests of distance, life, being targetable and the player's lock. A level
// object is judged by its kind and is not shut out by a lock.
TEST(PlayerAim, BowTargetsAreEnemiesAndMarkedObjectsInReach) {
    const float savedReach = game_tune.getData(173);
    // The tuned reach is fixed at 40, so the row at 42 is outside whatever value the game uses. At
    // the near end an enemy at 4 is refused too.
    const float reach = 40.0f;
    game_tune.setData(173, reach);
    struct Case {
        bool enemy;
        u32 kind;
        float z;
        bool alive, targetable, locked;
        bool expected;
    } cases[] = {
        {true, 9, 10, true, true, false, true},           // an enemy in reach
        {true, 9, 4, true, true, false, false},           // within 5.0
        {true, 9, reach + 2, true, true, false, false},   // out of reach
        {true, 9, 10, false, true, false, false},         // dead
        {true, 9, 10, true, false, false, false},         // not to be targeted
        {true, 9, 10, true, true, true, false},           // the player holds a lock without it
        {false, 836, 10, true, true, false, true},        // a marked level object
        {false, 836, 10, true, true, true, true},         // level objects count under a lock too
        {false, 832, 10, true, true, false, false},       // a crate
    };
    for (const Case& c : cases) {
        Scene s;
        Player* p = s.player();
        // Both kinds are handled through the common base, since the tested function asks just for
        // a handle.
        Obj3D* o;
        if (c.enemy) {
            Npc* n = s.add(kObjNpc, c.kind, Point4d(0, 0, c.z, 1));
            n->canBeTargeted = c.targetable ? 1u : 0u;
            n->life.hitPoints = c.alive ? 10.0f : 0.0f;
            o = n;
        } else {
            // The alive and targetable columns don't apply here; a level object has no such fields
            // set.
            o = s.levelObject(c.kind, Point4d(0, 0, c.z, 1));
        }
        // The player holds a lock while the enemy isn't part of it, which is what excludes him as
        // a target.
        if (c.locked) p->lock = kLock0;
        EXPECT_EQ(vuduve_checkAimTargettable(&s.hero->h, o->handle), c.expected) << c.kind << " at " << c.z;
        p->lock = kLockNone;
    }
    game_tune.setData(173, savedReach);
}

// Two conditions are checked in turn: first the switch is off, then it is on with the wrong weapon
// in hand.
TEST(PlayerAim, BowSnapNeedsItsSwitchAndTheBowInHand) {
    Scene s;
    Player* p = s.player();
    Npc* n = s.add(kObjNpc, 9, Point4d(0, 0, 10, 1));
    p->flags2 &= ~kPlayerFlags2BowSnap;
    EXPECT_FALSE(vuduve_checkBowSnapLookDir(&s.hero->h, 1.0f, 0.0f, false));
    // Snapping allowed but the sword in hand: the aim target goes.
    p->flags2 |= kPlayerFlags2BowSnap;
    // Gives him a target and a running timer first, so the refusal can be seen to drop both.
    p->setAimTarget(n->handle, 0.25f);
    EXPECT_FALSE(vuduve_checkBowSnapLookDir(&s.hero->h, 1.0f, 0.0f, false));
    EXPECT_EQ(p->aimTarget, nullptr);
    EXPECT_EQ(p->aimSnapTimer, 0.0f);
    // No target without a push to one side.
    EXPECT_EQ(vuduve_checkAimTarget(&s.hero->h, 0.0f), nullptr);
    p->flags2 &= ~kPlayerFlags2BowSnap;
}

// He faces +z, so an enemy at -3 is behind him. Running counts by direction, climbing by height.
TEST(PlayerAim, RunningAway) {
    struct Case {
        u32 anim;
        float enemyZ, enemyY;
        bool away;
    } cases[] = {
        {kAnimRun, -3, 0, true},     // running with the enemy behind
        {kAnimRun, 3, 0, false},     // running at him
        {kAnimWalk, -3, 0, false},   // walking never counts
        {109, 3, 0, true},           // climbing level with him
        {109, 3, -2, false},         // 2 above him
    };
    for (const Case& c : cases) {
        // A climber 2 above the enemy is no longer running from him, while at the same height he
        // is, even with the enemy in front.
        Scene s;
        s.player()->anim = c.anim;
        Npc* n = s.add(kObjNpc, 9, Point4d(0, c.enemyY, c.enemyZ, 1));
        EXPECT_EQ(s.player()->isRunningAway(n), c.away) << c.anim << "/" << c.enemyZ;
    }
}

TEST(PlayerAim, BirdViewRefusedWhileAlertOrBusy) {
    // The first check shows that the view is allowed by default, so the refusals below come from
    // what is changed.
    Scene s;
    Player* p = s.player();
    EXPECT_TRUE(vuduve_canChangeToBirdCamera(p));
    p->alertState = static_cast<eAlertState>(3);
    EXPECT_FALSE(vuduve_canChangeToBirdCamera(p));
    // Put back to calm before the flag is set, so that the second refusal has the flag as its only
    // cause.
    p->alertState = static_cast<eAlertState>(0);
    p->flags3 |= 0x800000;
    EXPECT_FALSE(vuduve_canChangeToBirdCamera(p));
}

// ---- hooks -------------------------------------------------------------------------------

TEST(PlayerHooks, MaxLockAndOnlyCombo) {
    Scene s;
    Player* p = s.player();
    p->addLock(&s.others.emplace_back(Figure::make<Npc>(kObjNpc, 9, Point4d(0, 0, 3, 1)))->h, kLock0);
    // The number is how many lock groups may be used, counted from the first: 2 turns on groups 0
    // and 1. A negative number such as -7 turns on all three.
    struct Case {
        int n;
        u32 g0, g1, g2;
    } cases[] = {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 1, 1, 0}, {3, 1, 1, 1}, {-7, 1, 1, 1}};
    // The rows share one player, so each call has to overwrite the switches left by the one
    // before.
    for (const Case& c : cases) {
        vuduveMaxLock(c.n);
        EXPECT_EQ(p->training.groupEnabled[0], c.g0) << c.n;
        EXPECT_EQ(p->training.groupEnabled[1], c.g1) << c.n;
        EXPECT_EQ(p->training.groupEnabled[2], c.g2) << c.n;
        // Forbidding locks also lets go of the one he already holds; turning a group off without
        // that would leave him locked.
        if (c.n == 0) { EXPECT_EQ(p->locks[0].count, 0); }
    }
    // Turns on one combo and the others off. 10 is just past the last index and must change
    // nothing; -1 brings them all back.
    vuduveOnlyCombo(3);
    for (int i = 0; i < 10; i++) EXPECT_EQ(p->training.comboEnabled[i], i == 3 ? 1u : 0u);
    vuduveOnlyCombo(10);  // out of range: unchanged
    for (int i = 0; i < 10; i++) EXPECT_EQ(p->training.comboEnabled[i], i == 3 ? 1u : 0u);
    vuduveOnlyCombo(-1);
    for (int i = 0; i < 10; i++) EXPECT_EQ(p->training.comboEnabled[i], 1u);
    // The argument is a permission and the fields are prohibitions, so false sets them to 1.
    vuduveStealthLockBreak(false);
    EXPECT_EQ(p->training.stealthLockBreakForbidden, 1u);
    EXPECT_EQ(p->training.stealthBreakForbidden, 1u);
}

TEST(PlayerHooks, WeaponSelectionNeedsTheWeaponAndForTheBowAnArrow) {
    Scene s;
    Player* p = s.player();
    // A weapon counts as carried once its hierarchy is set. Zeroed bytes are enough for that here.
    alignas(16) static u8 hier[64];
    p->inventory.weaponHiers[kWeaponBow] = reinterpret_cast<Hier*>(hier);
    p->inventory.weaponStatus[kWeaponBow] = kWeaponOnBack;
    // The bow on his back without arrows can't be chosen; with three it can, and once dropped the
    // arrows no longer help.
    p->inventory.arrows = 0;
    EXPECT_FALSE(vuduveCanSelectWeapon(kWeaponBow));
    p->inventory.arrows = 3;
    EXPECT_TRUE(vuduveCanSelectWeapon(kWeaponBow));
    p->inventory.weaponStatus[kWeaponBow] = kWeaponDropped;
    EXPECT_FALSE(vuduveCanSelectWeapon(kWeaponBow));
    EXPECT_FALSE(vuduveCanSelectWeapon(kWeaponAxe));  // not carried
    // Takes the pointer out again so that the inventory doesn't keep the static block when the
    // player goes.
    p->inventory.weaponHiers[kWeaponBow] = nullptr;
}

// A kill counts toward the challenge when the enemy was in a lock. The free one leaves the counter
// at 0.
TEST(PlayerHooks, LockedKillsCountTowardTheNinth) {
    Scene s;
    Npc* locked = s.add(kObjNpc, 9, Point4d(0, 0, 3, 1));
    Npc* free = s.add(kObjNpc, 9, Point4d(0, 0, 4, 1));
    locked->lock = kLock0;
    EXPECT_FALSE(vuduve_checkNpcKilledLevelChallenge(free));
    EXPECT_EQ(game.levelManager.challengeCounter(LevelManager::kCounterLockedKills), 0);
    LevelManager& lm = game.levelManager;
    const u32 savedCount = lm.challengeCount;
    const s32 savedEffect = lm.pendingChallengeEffect;
    const LevelChallenge savedFirst = lm.challenges[0];
    // Empties the list so that the challenge added next takes the first place, the only entry
    // saved and put back.
    lm.challengeCount = 0;
    lm.addLevelChallenge(4);
    // The call answers true from the ninth locked kill on, and the challenge is marked done at
    // that same kill and not earlier.
    for (int i = 1; i <= 9; i++) {
        EXPECT_EQ(vuduve_checkNpcKilledLevelChallenge(locked), i >= 9) << i;
        EXPECT_EQ(lm.findLevelChallenge(4)->done != 0, i >= 9) << "the ninth locked kill completes the challenge";
    }
    lm.challenges[0] = savedFirst;
    lm.challengeCount = savedCount;
    lm.pendingChallengeEffect = savedEffect;
}

// Begins with an enemy who sees him, then looks at each reason for not noticing him by itself.
TEST(PlayerHooks, EnemySensesWhileHiddenOrGrabbing) {
    Scene s;
    Player* p = s.player();
    Npc* n = s.add(kObjNpc, 9, Point4d(0, 0, 3, 1));
    EXPECT_TRUE(vuduve_npcCanSee(n));
    p->killComboStage = kKillComboStage0;
    EXPECT_FALSE(vuduve_npcCanSee(n));
    EXPECT_FALSE(vuduve_npcCanHear(n));
    // The kill combo ends first, so that the hidden flag alone has to stop the senses.
    p->killComboStage = kKillComboNone;
    p->flags2 |= kPlayerFlags2Hidden;
    EXPECT_FALSE(vuduve_npcCanSense(n));
}

TEST(PlayerHooks, DummyQuestionsOfGroupsPastTheThird) {
    Scene s;
    Obj3D* dummy = s.add<Npc>(kObjNpc, kObjIdDummy, Point4d(0, 0, 1, 1));
    // The dummy is the figure just added, so its handle is the last one in the scene.
    s.player()->addLock(&s.others.back()->h, kLock0);
    (void)dummy;
    // Group 0 holds the dummy and group 1 is empty. Numbers 3 and 7 lie past the three groups and
    // have to give a plain no, not a read beyond the locks.
    EXPECT_TRUE(vuduveNearLockedDummy(0));
    EXPECT_FALSE(vuduveNearLockedDummy(1));
    EXPECT_FALSE(vuduveNearLockedDummy(3));
    EXPECT_EQ(vuduveLockedDummyHit(3), 0u);
    EXPECT_EQ(vuduveLockedDummyHit(7), 0u);
}

// A saved game restores a dropped weapon where it lay and a stolen one with
// its facing too; the place holds through the updates after the load.
TEST(PlayerHooks, ALoadedDroppedWeaponLiesWhereItWasSaved) {
    struct Case {
        eWeapon weapon;
        // The status decides whether the saved facing is used: the dropped sword is saved with 1.0
        // and lies at 0, while the stolen axe keeps its 1.2.
        eWeaponStatus status;
        Point4d at;
        float facing, expectedFacing;
    } cases[] = {
        {kWeaponSword, kWeaponDropped, Point4d(10, 0, 10, 1), 1.0f, 0.0f},
        {kWeaponAxe, kWeaponStolen, Point4d(-4, 0.5f, 6, 1), 1.2f, 1.2f},
    };
    // The work is done inside a callback, where an ASSERT leaves just the callback. The outer
    // check looks at the value withFighters returns.
    ASSERT_EQ(knockbtest::withFighters([&](knockbtest::World& w) {
                  Player* p = w.p;
                  EngObj3D* m = p->getEngObj3D();
                  for (const Case& c : cases) {
                      ASSERT_TRUE(p->inventory.hasWeapon(c.weapon)) << c.weapon;
                      ASSERT_TRUE(vuduve_loadWeaponStatus(p, c.weapon, c.status, c.at, c.facing));
                      EXPECT_EQ(p->inventory.getWeaponStatus(c.weapon), c.status);
                      Hier* h = p->inventory.getWeaponHier(c.weapon);
                      // The joint matrices are read below, so the weapon needs a hierarchy with at
                      // least one joint.
                      ASSERT_TRUE(h && h->jointCount) << c.weapon;
                      // Several updates in a row, because a weapon still tied to his hand or back
                      // would be moved there by one of them.
                      for (int frame = 0; frame < 3; frame++) {
                          m->update(true);
                          const Matrix& j = h->joints[0].world;
                          EXPECT_NEAR(j.m[3][0], c.at.x, 1e-4f) << c.weapon << " frame " << frame;
                          EXPECT_NEAR(j.m[3][1], c.at.y, 1e-4f) << c.weapon << " frame " << frame;
                          EXPECT_NEAR(j.m[3][2], c.at.z, 1e-4f) << c.weapon << " frame " << frame;
                          // The facing as the save reads it back.
                          EXPECT_NEAR(std::atan2(j.m[2][0], j.m[0][0]), c.expectedFacing, 1e-4f)
                              << c.weapon << " frame " << frame;
                      }
                  }
              }),
              0);
}

TEST(PlayerHooks, MoveToTargetAndLadderPoint) {
    vuduve_moveToTargetPos(true, 1, 2, 3, true);
    EXPECT_EQ(vuduve_getMoveToTargetPosPos().z, 3.0f);
    EXPECT_TRUE(vuduve_moveToTargetMarker());
    // The marker argument is still true, but with the target switched off there is no marker to
    // show.
    vuduve_moveToTargetPos(false, 0, 0, 0, true);
    EXPECT_FALSE(vuduve_moveToTargetMarker());
    // The ladder point is kept apart from the target position and is read back through its own
    // getter.
    vuduve_setLadderDetectPos(4, 5, 6, 1);
    EXPECT_EQ(vuduve_getLadderDetectPos().y, 5.0f);
}

// ---- interaction -------------------------------------------------------------------------

TEST(PlayerInteraction, EndOfLevelNeedsItsEndEnemies) {
    // With end enemies placed, all of them have to be dead: 2 with 1 dead refuses, 3 with 3 dead
    // allows. With none placed it depends on the level: 16 lets him out, while 13 and 20 don't.
    struct Case {
        int level;
        u32 ends, dead;
        bool exits;
    } cases[] = {{20, 0, 0, false}, {20, 1, 1, true}, {20, 2, 1, false}, {16, 0, 0, true},
                 {13, 0, 0, false}, {25, 3, 3, true}, {17, 1, 0, false}};
    for (const Case& c : cases) EXPECT_EQ(vuduve_endEnemiesAllow(c.level, c.ends, c.dead), c.exits) << c.level;
}

namespace {

// Requests for the exit cue the sound manager has noted.
int exitCueRequests() {
    // Counts requests and not just whether the cue is on, so a second start shows as 2.
    int n = 0;
    for (const sndTrackedSound& t : game.soundManager.trackedSounds)
        if ((t.active & 1) && t.bank == 0 && t.index == 497) n++;
    return n;
}

}  // namespace

// The exit marker 30 ahead, facing 1.25: the cue starts once when he comes
// within 50 and again on the next level; at the marker he walks out along
// its heading.
TEST(PlayerInteraction, TheExitCueOncePerLevelAndTheWalkOutAlongTheMarker) {
    // A world of one waypoint, the exit marker, which therefore has index 0.
    fixtures::LobFile world;
    fixtures::LobWaypoint exitMarker;
    exitMarker.x = 0, exitMarker.y = 0, exitMarker.z = 30.0f;
    exitMarker.facing = 1.25f;
    exitMarker.type = kWayposLevelStart;
    world.waypoints.push_back(exitMarker);
    objtest::Level level(world, fixtures::LobFile{});
    const u64 savedFlags = Game::sFlags;
    CameraManager* savedCameras = gCameraManager;
    Camera* savedCamera = game.cameraManager.currentCamera;
    // Lives outside the inner block, so it is still there when the scene goes and until the old
    // camera is put back.
    Camera cam;
    cam.init(0);
    gCameraManager = &game.cameraManager;
    game.cameraManager.currentCamera = &cam;  // the sounds are heard from it
    {
        // The inner block ends the scene, and with it the sound manager's use, before the camera
        // is restored.
        Scene s;
        // Replaces the null manager the scene sets, because this test counts sound requests.
        gSoundManager = &game.soundManager;
        Player* p = s.player();
        p->path.init(&s.hero->h, nullptr);
        // Level 16 lets him out without end enemies, so distance alone decides here.
        game.levelManager.level = eLevel(16);  // no end enemies needed
        game.frameCounter = 4;
        // As the level start leaves them: the marker nearest the player.
        LevelManager& lm = game.levelManager;
        lm.endWaypoint = 0;
        ASSERT_TRUE(game.wayposManager.getPosition(0, &lm.endWaypointPosition));
        game.sfxManager.endOfLevelPoint = lm.endWaypointPosition;

        // Within 50: the cue starts, and only once.
        EXPECT_FALSE(vuduveCheckSpawnEndOfLevel(p));
        EXPECT_EQ(game.sfxManager.endOfLevelActive, 1);
        EXPECT_EQ(exitCueRequests(), 1);
        // The same place again: endOfLevelActive is already set, so no second request may follow.
        EXPECT_FALSE(vuduveCheckSpawnEndOfLevel(p));
        EXPECT_EQ(exitCueRequests(), 1);
        // The next level's effect manager has not started it: it starts again.
        game.sfxManager.destroy();
        EXPECT_EQ(game.sfxManager.endOfLevelActive, 0);
        EXPECT_FALSE(vuduveCheckSpawnEndOfLevel(p));
        EXPECT_EQ(game.sfxManager.endOfLevelActive, 1);
        EXPECT_EQ(exitCueRequests(), 2);

        // At the marker: he walks out along its heading.
        s.hero->moveTo(Point4d(0, 0, 28.0f, 1));
        EXPECT_TRUE(vuduveCheckSpawnEndOfLevel(p));
        // The target carries the heading in its fourth component, next to the place to walk to.
        EXPECT_NEAR(p->targetPos.w, 1.25f, 1e-6f);
        EXPECT_NEAR(p->targetPos.z, 30.0f, 1e-6f);
        // The walk out runs as a thread on his path. It is stopped here, before the figure it
        // belongs to is freed.
        p->path.killAllThreads();
        // 9999 stands for no end waypoint; the index 0 used here would be wrong once this level is
        // gone.
        lm.endWaypoint = 9999;
    }
    Game::sFlags = savedFlags;
    game.cameraManager.currentCamera = savedCamera;
    gCameraManager = savedCameras;
}

// Reaching the exit sets the level's progress bit; at the exits of levels
// 13, 15, 18, 21 and 25 it also clears bit 63, which the inn characters set.
TEST(PlayerInteraction, ReachingTheExitSetsItsBitAndSomeExitsClearBit63) {
    constexpr u64 kInnMark = u64{1} << 63;
    struct Case {
        int level;
        bool clears;
    } cases[] = {{13, true}, {15, true}, {18, true}, {21, true}, {25, true},
                 {14, false}, {16, false}, {20, false}, {27, false}, {35, false}};
    // Bit 0 is set beside bit 63 to show that unrelated progress survives. From both bits, level
    // 18 ends with bits 0 and 18, and level 16 with 0, 16 and 63.
    for (const Case& c : cases) {
        const u64 after = vuduve_levelExitFlags(kInnMark | 1u, c.level);
        EXPECT_EQ(after, (c.clears ? 0u : kInnMark) | 1u | vuduve_levelExitFlag(c.level)) << c.level;
    }
    // At the exit marker itself, on levels that need no end enemies.
    fixtures::LobFile world;
    fixtures::LobWaypoint exitMarker;
    exitMarker.z = 30.0f;
    exitMarker.type = kWayposLevelStart;
    world.waypoints.push_back(exitMarker);
    objtest::Level level(world, fixtures::LobFile{});
    const u64 savedFlags = Game::sFlags;
    CameraManager* savedCameras = gCameraManager;
    Camera* savedCamera = game.cameraManager.currentCamera;
    Camera cam;
    cam.init(0);
    gCameraManager = &game.cameraManager;
    game.cameraManager.currentCamera = &cam;
    // The same rule through the real exit check: one level that clears the mark and two that keep
    // it.
    for (const Case& c : {Case{18, true}, Case{16, false}, Case{14, false}}) {
        Scene s;
        Player* p = s.player();
        p->path.init(&s.hero->h, nullptr);
        game.levelManager.level = eLevel(c.level);
        game.frameCounter = 4;
        LevelManager& lm = game.levelManager;
        lm.endWaypoint = 0;
        ASSERT_TRUE(game.wayposManager.getPosition(0, &lm.endWaypointPosition));
        // Set anew for each level, so the expected value is just the mark, if kept, and this
        // level's own bit.
        Game::sFlags = kInnMark;
        s.hero->moveTo(Point4d(0, 0, 28.0f, 1));
        EXPECT_TRUE(vuduveCheckSpawnEndOfLevel(p)) << c.level;
        EXPECT_EQ(Game::sFlags, (c.clears ? 0u : kInnMark) | (u64{1} << c.level)) << c.level;
        p->path.killAllThreads();
        lm.endWaypoint = 9999;
        // Clears the cue's state, which would otherwise carry over into the next level's pass.
        game.sfxManager.destroy();
    }
    Game::sFlags = savedFlags;
    game.cameraManager.currentCamera = savedCamera;
    gCameraManager = savedCameras;
}

// The end-of-level thread's last step: normally it asks the frame loop for
// the level's end (request 4); with "no exit level" on it leaves the request
// alone and ends the level only when the top face button is pressed.
TEST(PlayerInteraction, NoExitLevelWaitsForTheTopFaceButton) {
    const u32 savedRequest = game.exitRequested, savedReason = game.demoEndReason;
    const s16 savedExitFrame = game.exitFrame;
    const s32 savedSwitch = game.debug.noExitLevel;
    const eLevel savedNext = game.levelManager.nextLevel, savedPrevious = game.levelManager.previousLevel;
    PadManager* savedPads = gPadManager;
    Pad& pad = game.padManager.pads[0];
    // A copy of the whole pad, because controller, waits and key mask are all changed below.
    const Pad savedPad = pad;
    // A pause an earlier test closed would have the press ignored.
    const u8 savedUnpause = fgame_unpaused_timer;
    fgame_unpaused_timer = 0;
    alignas(64) static sysController controller;
    // The controller is static, so it is cleared here to start without buttons.
    controller = sysController{};
    // Controller 0 with no keys held back (no console: the controller's own reset would drive the motors).
    pad.controller = &controller;
    pad.dialogWait = 0;
    pad.disableKeyMask = 0;
    gPadManager = &game.padManager;
    // With the switch off the thread asks for the end and finishes in one step; with it on it
    // makes no request and stays alive.
    struct Case {
        s32 noExitLevel;
        u32 requestAtTheEnd;  // after the thread's last step
        bool waits;
    } cases[] = {{0, 4, false}, {1, 0, true}};
    for (const Case& c : cases) {
        Scene s(kWeaponNone);
        game.levelManager.level = eLevel(16);
        Player* p = s.player();
        p->path.init(&s.hero->h, nullptr);
        p->targetPos = Point4d(1.0f, 0.0f, 30.0f, 0.0f);
        game.debug.noExitLevel = c.noExitLevel;
        game.exitRequested = 0;
        game.exitFrame = 0;
        // The thread past its walk out and the fade (the figure has no walk
        // for its first step): at the step that ends the level.
        _Thread* t = p->path.spawnThread([] {});
        ASSERT_NE(t, nullptr);
        // The thread was started with an empty body and is now pointed at the real function at
        // step 5, with no sleep left, so that the next execute runs that step at once.
        t->function = vuduveThread_EndOfLevel;
        t->step = 5;
        t->sleep = 0;
        p->path.execute();
        EXPECT_EQ(game.exitRequested, c.requestAtTheEnd) << c.noExitLevel;
        // He began at the origin, so standing at 30 means that the step has put him on the target.
        EXPECT_EQ(p->getPosition()->z, 30.0f);
        EXPECT_EQ(t->inUse != 0, c.waits) << c.noExitLevel;
        if (!c.waits) continue;
        // One frame for each entry: no button, the cross, and the release. The thread has to be
        // waiting still after all three.
        for (u16 buttons : {u16{0}, u16{kPadCross}, u16{0}}) {
            controller.newButtons = buttons;
            p->path.execute();
        }
        EXPECT_NE(t->inUse, 0u) << "other buttons go on waiting";
        EXPECT_EQ(game.exitFrame, 0);
        controller.newButtons = kPadTriangle;
        p->path.execute();
        controller.newButtons = 0;
        // The press ends the thread in the same frame. The exit goes through exitFrame here, while
        // exitRequested stays 0.
        EXPECT_EQ(t->inUse, 0u);
        EXPECT_EQ(game.exitRequested, 0u);
        EXPECT_NE(game.exitFrame, 0) << "the level ends as after a debug menu's exit";
        // The path is emptied before the scene frees the hero it belongs to.
        p->path.killAllThreads();
    }
    pad = savedPad;
    gPadManager = savedPads;
    fgame_unpaused_timer = savedUnpause;
    game.exitRequested = savedRequest;
    game.demoEndReason = savedReason;
    game.exitFrame = savedExitFrame;
    game.debug.noExitLevel = savedSwitch;
    game.levelManager.nextLevel = savedNext;
    game.levelManager.previousLevel = savedPrevious;
}

// Each case changes one thing on a player who could otherwise save, so a refusal has one cause.
TEST(PlayerInteraction, SaveRefusals) {
    enum What { kNothing, kCombo, kLever, kLadder, kWallThread, kLockedShot, kBusyBit, kOtherThread };
    struct Case {
        What what;
        bool canSave;
    } cases[] = {{kNothing, true},      {kCombo, false},      {kLever, false},     {kLadder, false},
                 {kWallThread, false},  {kLockedShot, false}, {kBusyBit, false},   {kOtherThread, true}};
    for (const Case& c : cases) {
        Scene s;
        Player* p = s.player();
        p->path.init(&s.hero->h, nullptr);
        // Set up by hand and never executed; the save check just looks at which thread is current.
        _Thread thread{};
        switch (c.what) {
        case kCombo: p->killComboStage = kKillComboStage0; break;
        case kLever: p->anim = 101; break;
        case kLadder: p->anim = 111; break;
        case kWallThread: thread.threadId = 60, p->path.currThread = &thread; break;
        case kLockedShot: thread.threadId = 55, p->path.currThread = &thread; break;
        case kBusyBit: p->flags2 |= 0x80; break;
        // Number 57 lies between the refused 55 and 60 and has to allow saving, so it is the
        // thread's number that counts and not its being there.
        case kOtherThread: thread.threadId = 57, p->path.currThread = &thread; break;
        default: break;
        }
        EXPECT_EQ(vuduve_canSave(p), c.canSave) << c.what;
        // The local thread dies at the end of this pass, so the path must let go of it before the
        // player is destroyed.
        p->path.currThread = nullptr;
    }
}

TEST(PlayerInteraction, DoubleDoorPartnerWithinTheSquareRootOf300) {
    // The limit is about 17.32. The square of 17.3 is 299.29 and passes; that of 17.4 is 302.76
    // and doesn't.
    struct Case {
        u32 kind;
        u8 state;
        float z;
        bool partner;
    } cases[] = {
        {806, 2, 17.0f, true},    // 289 away in the square
        {807, 2, 17.3f, true},    // 299.3
        {806, 2, 17.4f, false},   // 302.8
        {806, 3, 5.0f, false},    // already open
        {801, 2, 5.0f, false},    // not a double door
    };
    for (const Case& c : cases) {
        Scene s;
        Mscobj* door = s.levelObject(806, Point4d(0, 0, 0, 1));
        Mscobj* other = s.levelObject(c.kind, Point4d(0, 0, c.z, 1));
        other->state = c.state;
        EXPECT_EQ(vuduve_isDoubleDoorPartner(door, other), c.partner) << c.kind << "/" << c.z;
        // A door lies at distance 0 from itself, so it has to be excluded by identity.
        EXPECT_FALSE(vuduve_isDoubleDoorPartner(door, door));
    }
}

TEST(PlayerInteraction, ALeverWithin25DegreesIsWalkedToWithoutATurn) {
    struct Case {
        float leverX;
        bool turns;
    } cases[] = {{1.0f, false}, {4.0f, true}};  // 8 ahead: about 7 and 27 degrees off the facing
    for (const Case& c : cases) {
        Scene s(kWeaponNone);
        Player* p = s.player();
        p->path.init(&s.hero->h, nullptr);
        Mscobj* lever = s.levelObject(816, Point4d(c.leverX, 0, 9, 1));
        // The angle is taken to the icon's place at 8 ahead, not to the lever at 9. For x = 4 that
        // gives about 26.6 degrees and a turn; measured to the lever it would be about 24 and need
        // none.
        lever->iconPos = Point4d(c.leverX, 0, 8, 1);
        ASSERT_TRUE(vuduve_turnSwitchOn(p, &s.others.back()->h));
        EXPECT_EQ(p->target, &s.others.back()->h);
        _Thread* t = p->path.currThread;
        ASSERT_NE(t, nullptr);
        // The kind of start shows in the current thread's function: a turn first, or the pull
        // itself.
        EXPECT_EQ(t->function == vuduveThread_MoveTurn, c.turns) << c.leverX;
        if (!c.turns) {
            EXPECT_EQ(t->function, vuduveThread_PullLever);
            // Skipping the turn must not skip the walk, so the pull begins at the step that takes
            // him to the lever.
            EXPECT_EQ(t->step, 2);  // walking to the lever
        }
        // Stops the turn or pull before the scene frees the player and the lever he holds as
        // target.
        p->path.killAllThreads();
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

// Saves built inside the running demo level and put back into it: the
// player block, the end-of-game save, the strong code at load, a load after
// a death, and a level whose placements no longer match the save.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/sys_fixture.h"
#include "fixtures/save_writer.h"
#include "game/flow/demo_level_fixture.h"
#include "obj/lobrecord.h"
#include "obj/objstream.h"
#include "player/player.h"
#include "script/frontend.h"
#include "shell/mcgame_save.h"
#include "tSystem/sysStatus.h"

namespace VORUNDEL_TEST_FILE {

namespace {

struct SaveSet {
    GameSaveMainFile main;
    GameSaveBufferFile save;
    UnlockedItemsFile unl;
    void fresh() {
        mcgInitMainFile(main);
        mcgInitSaveBuffer(save);
        mcgInitUnlockedItemsFile(unl);
    }
};

struct DemoSaveSeen {
    bool ran = false;
    float playerPos[3] = {};
    // The full save.
    u32 savedPos[3] = {};
    u32 enemyCount = 0, objectCount = 0;
    // The end-of-game save.
    u16 endLevel = 0, endFlags = 0;
    u64 endStory = 0, story = 0;
    u32 endCounts = 0, endScrolls = 0;
    bool endHasPlayer = false;
    // The strong code: hit points after loads with it active at load and not.
    float hitStrongAtLoad = 0, hitStrongSavedOnly = 0, superHit = 0;
    u32 activeAfter = 0;
    // After a death and not: message slot 0 and the override word.
    int messageAfterDeath = 0, messageAfterLoad = 0;
    u32 overrideAfterDeath = 0, overrideAfterLoad = 0, codesAfterLoad = 0;
    // Damaged slots: what the player keeps, the next message slot, the challenges.
    u32 weaponBefore = 0, weaponAfter = 0, modeBefore = 0, modeAfter = 0;
    int nextSlotAfter = -1;
    bool damagedLoaded = false;
    // The running level's extent: a place far outside it refused, its own accepted.
    bool farRefused = false, ownAccepted = false, enemyFarRefused = false;
    std::string ownFault;
    // The mismatch.
    bool warned = false;
    u32 restoredBefore = 0, restoredAfter = 0, mismatchAt = 0;
} gSeen;

SaveSet& set() {
    static SaveSet* s = new SaveSet;
    return *s;
}

void saveFrame() {
    if (exittest::exitPending()) return;
    Player* p = demotest::player();
    if (!p || !p->model || demotest::levelField() < 3) return;
    DemoSaveSeen& s = gSeen;
    s.ran = true;
    SaveSet& ss = set();
    const u64 story = Game::sFlags;
    saveGameSaveFakeGame = 0;

    // A full save inside the level.
    ss.fresh();
    ASSERT_TRUE(mcgBuildSaveFiles(ss.save, ss.unl, ss.main.slots[0], false, false, true));
    for (int a = 0; a < 3; a++) {
        s.playerPos[a] = (&p->getPosition()->x)[a];
        std::memcpy(&s.savedPos[a], &ss.save.position[a], 4);
    }
    s.enemyCount = ss.save.enemyCount;
    s.objectCount = ss.save.objectCount;
    auto fullOwner = std::make_unique<GameSaveBufferFile>();  // too large for the stack
    GameSaveBufferFile& full = *fullOwner;
    full = ss.save;
    const UnlockedItemsFile unl = ss.unl;
    {
        auto placeOwner = std::make_unique<GameSaveBufferFile>();  // too large for the stack
        GameSaveBufferFile& place = *placeOwner;
        place = full;
        const mcgSaveFault own = mcgCheckSavedGameInLevel(place);
        s.ownAccepted = own.what == nullptr;
        if (own.what) s.ownFault = own.what;
        place.position[0] = 5000.0f;
        s.farRefused = mcgCheckSavedGameInLevel(place).what != nullptr;
        place = full;
        if (place.enemyCount > 0) {
            place.enemies[0].position[2] = -5000.0f;
            s.enemyFarRefused = mcgCheckSavedGameInLevel(place).what != nullptr;
        }
    }

    // The end of the game.
    Game::sFlags = ~0ull;
    ss.fresh();
    mcgBuildSaveFiles(ss.save, ss.unl, ss.main.slots[0], false, true, true);
    s.endLevel = ss.save.level;
    s.endFlags = ss.save.flags;
    s.endStory = ss.save.storyFlags;
    s.endCounts = ss.save.enemyCount + ss.save.objectCount + ss.save.challengeCount;
    s.endScrolls = ss.save.saveScrollCnt;
    s.endHasPlayer = ss.save.maxHitPoints > 0.0f;
    Game::sFlags = story;

    // The strong code counts only when active at load; the saved word follows.
    auto strongOwner = std::make_unique<GameSaveBufferFile>();  // too large for the stack
    GameSaveBufferFile& strong = *strongOwner;
    strong = full;
    strong.hitPoints = 3.0f;
    strong.maxHitPoints = 50.0f;
    strong.activeCodes0 = 0x4000;
    Game::fPlayer1SecretCodeActiveFlags0 = 0x4000;
    mcgActivateSavedGame(strong, unl, false);
    s.hitStrongAtLoad = p->life.hitPoints;
    s.superHit = vuduve_getSuperHitPoint(p);
    Game::fPlayer1SecretCodeActiveFlags0 = 0;
    mcgActivateSavedGame(strong, unl, false);
    s.hitStrongSavedOnly = p->life.hitPoints;
    s.activeAfter = Game::fPlayer1SecretCodeActiveFlags0;
    Game::fPlayer1SecretCodeActiveFlags0 = 0;

    // A load after a death keeps the running game's shown hints and one-shot codes.
    auto hintsOwner = std::make_unique<GameSaveBufferFile>();  // too large for the stack
    GameSaveBufferFile& hints = *hintsOwner;
    hints = full;
    std::memset(hints.messages, 33, sizeof hints.messages);
    hints.messages[0] = 7;
    hints.nextMessageSlot = 1;
    UnlockedItemsFile plain = unl;
    plain.codeFlags0 = 0;
    for (bool afterDeath : {true, false}) {
        IngameTextMessageReset();
        IngameTextMessageSetMessageInSlot(0, 5);
        IngameTextMessageSetNextMessageSlot(1);
        Game::overridePlayer1SecretCodeFlags0 = 0x10;
        mcgActivateSavedGame(hints, plain, afterDeath);
        (afterDeath ? s.messageAfterDeath : s.messageAfterLoad) = IngameTextMessageGetMessageInSlot(0);
        (afterDeath ? s.overrideAfterDeath : s.overrideAfterLoad) = Game::overridePlayer1SecretCodeFlags0;
        if (!afterDeath) s.codesAfterLoad = Game::fPlayer1SecretCodeFlags0;
    }
    Game::overridePlayer1SecretCodeFlags0 = 0;

    // A save whose placements no longer match: the walk stops at the first
    // entry that names another kind, the entries before it restored.
    auto changedOwner = std::make_unique<GameSaveBufferFile>();  // too large for the stack
    GameSaveBufferFile& changed = *changedOwner;
    changed = full;
    const u32 n = changed.objectCount < kMcgMaxObjects ? changed.objectCount : kMcgMaxObjects;
    if (n >= 2) {
        for (u32 i = 0; i < n; i++) changed.objects[i].flagWord = 0x5A5A;
        s.mismatchAt = n / 2;
        changed.objects[s.mismatchAt].kind ^= 0x1000;
        systest::TerminalCapture terminal;
        sysStatus::Status()->SetEnableWarnings(true);
        mcgActivateSavedGame(changed, unl, true);
        sysStatus::Status()->SetEnableWarnings(false);
        s.warned = terminal.text().find("mcgActivateSavedGame-could not restore enemies and objects since data "
                                        "doesn't match saved data.") != std::string::npos;
        auto flagWordOf = [&](u32 entry) {
            int kind = -1;
            const envLevelObjectBase* r = obj_getLobRecord(changed.objects[entry].index, &kind);
            return r ? lob_flagWord(r) : 0u;
        };
        s.restoredBefore = flagWordOf(s.mismatchAt - 1);
        s.restoredAfter = s.mismatchAt + 1 < n ? flagWordOf(s.mismatchAt + 1) : 0u;
    }
    // Damaged slots: an unknown weapon and move mode leave the player's, counts
    // past the tables end within them.
    auto damagedOwner = std::make_unique<GameSaveBufferFile>();  // too large for the stack
    GameSaveBufferFile& damaged = *damagedOwner;
    fixtures::SaveSlot slot;
    slot.position[1] = p->getPosition()->y;
    s.weaponBefore = p->currWeapon;
    s.modeBefore = p->moveMode;
    std::vector<u8> bytes = fixtures::saveSlotBytes(slot, fixtures::SaveDamage::kBadEnums);
    std::memcpy(&damaged, bytes.data(), sizeof damaged);
    s.damagedLoaded = mcgActivateSavedGame(damaged, unl, false);
    s.weaponAfter = p->currWeapon;
    s.modeAfter = p->moveMode;
    bytes = fixtures::saveSlotBytes(slot, fixtures::SaveDamage::kCountsPastCapacity);
    std::memcpy(&damaged, bytes.data(), sizeof damaged);
    s.damagedLoaded = mcgActivateSavedGame(damaged, unl, false) && s.damagedLoaded;
    s.nextSlotAfter = IngameTextMessageGetNextMessageSlot();
    IngameTextMessageReset();
    demotest::endLevel();
}

// The options and volumes a loaded game sets live for the program's run:
// put back as the program started with them when the test ends.
struct GameOptionsKept {
    s64 music = Game::musicVolume, effects = Game::soundEffectVolume, dialog = Game::dialogVolume,
        movie = Game::movieVolume;
    u32 subtitles = Game::fSubtitles, hints = Game::fPlayer1ShowInGameHints, style = Game::fPlayer1CameraStyle,
        shake = Game::fPlayer1EnableCameraShake, wobble = Game::fPlayer1EnableCameraWobble,
        playback = Game::fPlayer1AudioPlaybackMode, feedback = Game::fPlayer1ForceFeedbackOn,
        health = Game::fPlayer1AlwaysShowHealth, reverseY = Game::fPlayer1CameraReverseY;
    ~GameOptionsKept() {
        Game::musicVolume = music;
        Game::soundEffectVolume = effects;
        Game::dialogVolume = dialog;
        Game::movieVolume = movie;
        Game::fSubtitles = subtitles;
        Game::fPlayer1ShowInGameHints = hints;
        Game::fPlayer1CameraStyle = style;
        Game::fPlayer1EnableCameraShake = shake;
        Game::fPlayer1EnableCameraWobble = wobble;
        Game::fPlayer1AudioPlaybackMode = playback;
        Game::fPlayer1ForceFeedbackOn = feedback;
        Game::fPlayer1AlwaysShowHealth = health;
        Game::fPlayer1CameraReverseY = reverseY;
    }
};

TEST(DemoSave, BuildAndActivateInTheRuins) {
    const GameOptionsKept kept;
    gSeen = DemoSaveSeen{};
    demotest::drawNoPictures();
    ASSERT_EQ(demotest::runRuins(saveFrame), 0);
    const DemoSaveSeen& s = gSeen;
    ASSERT_TRUE(s.ran);
    for (int a = 0; a < 3; a++) {
        float f;
        std::memcpy(&f, &s.savedPos[a], 4);
        EXPECT_EQ(f, s.playerPos[a]) << a;
    }
    EXPECT_GT(s.enemyCount + s.objectCount, 0u);
    EXPECT_TRUE(s.ownAccepted) << s.ownFault;
    EXPECT_TRUE(s.farRefused);
    EXPECT_TRUE(s.enemyFarRefused);

    EXPECT_EQ(s.endLevel, 7);
    EXPECT_EQ(s.endFlags, 6);
    EXPECT_EQ(s.endStory, ~((1ull << 39) - 1));
    EXPECT_EQ(s.endCounts, 0u);
    EXPECT_EQ(s.endScrolls, 0u);
    EXPECT_TRUE(s.endHasPlayer);

    EXPECT_EQ(s.hitStrongAtLoad, s.superHit);
    EXPECT_EQ(s.hitStrongSavedOnly, 3.0f);
    EXPECT_EQ(s.activeAfter, 0x4000u);

    EXPECT_EQ(s.messageAfterDeath, 5);
    EXPECT_EQ(s.overrideAfterDeath, 0x10u);
    EXPECT_EQ(s.messageAfterLoad, 7);
    EXPECT_EQ(s.overrideAfterLoad, 0u);
    EXPECT_EQ(s.codesAfterLoad & 0x10u, 0x10u);

    EXPECT_TRUE(s.damagedLoaded);
    EXPECT_EQ(s.weaponAfter, s.weaponBefore);
    EXPECT_EQ(s.modeAfter, s.modeBefore);
    EXPECT_EQ(s.nextSlotAfter, 32);

    if (s.objectCount >= 2) {
        EXPECT_TRUE(s.warned);
        EXPECT_EQ(s.restoredBefore, 0x5A5Au);
        EXPECT_NE(s.restoredAfter, 0x5A5Au);
    } else {
        ADD_FAILURE() << "the ruins hold fewer than two private placements";
    }
}

// A dropped weapon through a save and a load: knocked out of his hand, it
// falls to the ground; he walks on and the game is saved there and loaded
// again. The save holds the weapon's place on the ground, and after the load
// it lies there still, not dropped anew at his feet.
struct DroppedSeen {
    bool dropped = false, saved = false, loaded = false;
    u8 savedStatus = 0;
    Point4d lying, savedPlace, feet;
    std::vector<Point4d> after;  // the weapon's place in the fields after the load
} gDropped;

constexpr u64 kDrop = 30, kWalk = 90, kStop = 170, kSave = 200, kEnd = 230;

Point4d swordPlace(Player* p) {
    Hier* h = p->inventory.getWeaponHier(kWeaponSword);
    if (!h || !h->jointCount) return Point4d(0, 0, 0, 0);
    const Matrix& m = h->joints[0].world;
    return Point4d(m.m[3][0], m.m[3][1], m.m[3][2], 1.0f);
}

void droppedFrame() {
    if (exittest::exitPending()) return;
    Player* p = demotest::player();
    const u64 field = demotest::levelField();
    if (!p || !p->model) return;
    DroppedSeen& s = gDropped;
    if (field >= kDrop && !s.dropped) {
        // As a blow knocks it away.
        s.dropped = p->inventory.hasWeapon(kWeaponSword) && p->inventory.dropWeapon(kWeaponSword);
        return;
    }
    if (field >= kSave && s.dropped && !s.saved) {
        s.saved = true;
        s.lying = swordPlace(p);
        s.feet = *p->getPosition();
        SaveSet& ss = set();
        ss.fresh();
        saveGameSaveFakeGame = 0;
        ASSERT_TRUE(mcgBuildSaveFiles(ss.save, ss.unl, ss.main.slots[0], false, false, true));
        s.savedStatus = ss.save.weaponStatus[0];  // the sword's slot
        s.savedPlace = Point4d(ss.save.weaponPosition[0][0], ss.save.weaponPosition[0][1],
                               ss.save.weaponPosition[0][2], 1.0f);
        s.loaded = mcgActivateSavedGame(ss.save, ss.unl, false);
        return;
    }
    if (s.loaded) s.after.push_back(swordPlace(p));
    if (field >= kEnd) demotest::endLevel();
}

}  // namespace

TEST(DemoSave, ADroppedWeaponComesBackWhereItLay) {
    const GameOptionsKept kept;
    gDropped = DroppedSeen{};
    demotest::drawNoPictures();
    const std::vector<fixtures::PadScriptStep> pad = {{kWalk, 0, 0, padtest::input(0, 0x80, 0x00)},
                                                      {kStop, 0, 0, padtest::input(0)}};
    ASSERT_EQ(demotest::runRuins(droppedFrame, pad), 0);
    const DroppedSeen& s = gDropped;
    ASSERT_TRUE(s.dropped) << "he carries the sword in the ruins";
    ASSERT_TRUE(s.saved);
    ASSERT_TRUE(s.loaded);
    // He walked on from where it fell; it lies on the ground he walks on.
    EXPECT_GT(std::hypot(s.feet.x - s.lying.x, s.feet.z - s.lying.z), 0.5f);
    EXPECT_NEAR(s.lying.y, s.feet.y, 0.05f);
    EXPECT_EQ(s.savedStatus, static_cast<u8>(kWeaponDropped));
    EXPECT_NEAR(s.savedPlace.x, s.lying.x, 1e-4f);
    EXPECT_NEAR(s.savedPlace.y, s.lying.y, 1e-4f);
    EXPECT_NEAR(s.savedPlace.z, s.lying.z, 1e-4f);
    ASSERT_GT(s.after.size(), 10u);
    for (const Point4d& at : s.after) {
        EXPECT_NEAR(at.x, s.lying.x, 0.05f);
        EXPECT_NEAR(at.y, s.lying.y, 0.05f);
        EXPECT_NEAR(at.z, s.lying.z, 0.05f);
    }
}

}  // namespace VORUNDEL_TEST_FILE

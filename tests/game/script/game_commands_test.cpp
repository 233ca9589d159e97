// The commands that read and set the game's options, its progress and the
// player, the one-time hints and the pickup text, run through the command
// table as a script line runs them.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "char/chrHier.h"
#include "common/sys_fixture.h"
#include "flow/game.h"
#include "game/obj/obj_pools_fixture.h"
#include "game/script/text_console_fixture.h"
#include "player/player.h"
#include "player/vuduve.h"
#include "script/fe_game.h"
#include "script/frontend.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using scripttest::exec;
using scripttest::fe;
using scripttest::withText;

const dvar* var(const char* name) { return fe().variables.lookup(name); }
// The -999 stands for a missing variable and for one of another type. Expecting an ordinary number
// therefore checks the type as well, and expecting -999 checks that nothing was made.
float number(const char* name) {
    const dvar* v = var(name);
    return v && v->type == kVarNumber ? v->value : -999.0f;
}
std::string text(const char* name) {
    const dvar* v = var(name);
    return v && v->type == kVarText ? v->text.c_str() : "<none>";
}

// The game's settings and progress words the commands change, put back after each test.
struct SavedSettings {
    // The initialisers read the globals when the object is made and the destructor writes them
    // back. A test that changes a setting missing from this list has to restore it itself, as
    // those for the screen position and the secret code words do.
    u64 sFlags = Game::sFlags;
    u32 active0 = Game::fPlayer1SecretCodeActiveFlags0, control = Game::fPlayer1ControlMethod;
    u32 style = Game::fPlayer1CameraStyle;
    u8 shake = Game::fPlayer1EnableCameraShake, wobble = Game::fPlayer1EnableCameraWobble;
    u8 subtitles = Game::fSubtitles, hints = Game::fPlayer1ShowInGameHints;
    s64 music = Game::musicVolume, sound = Game::soundEffectVolume, dialog = Game::dialogVolume;
    s64 movie = Game::movieVolume, brightness = Game::brightness;
    float timer = Game::fTextMessageTimer;
    ~SavedSettings() {
        Game::sFlags = sFlags;
        Game::fPlayer1SecretCodeActiveFlags0 = active0;
        Game::fPlayer1ControlMethod = control;
        Game::fPlayer1CameraStyle = style;
        Game::fPlayer1EnableCameraShake = shake;
        Game::fPlayer1EnableCameraWobble = wobble;
        Game::fSubtitles = subtitles;
        Game::fPlayer1ShowInGameHints = hints;
        Game::musicVolume = music;
        Game::soundEffectVolume = sound;
        Game::dialogVolume = dialog;
        Game::movieVolume = movie;
        Game::brightness = brightness;
        Game::fTextMessageTimer = timer;
        // The record of hints already shown has no saved copy; it is emptied instead, so hints
        // from one test do not count as shown in the next.
        IngameTextMessageReset();
    }
};

// A script of `text` (MAIN parked) on the game's interpreter, without a console.
struct Script : ::testing::Test {
    // As a member it is built before SetUp runs and destroyed after TearDown, so it brackets
    // whatever the test and both steps change.
    SavedSettings saved;
    void SetUp() override {
        gFrontendManager = &game.frontendManager;
        gLevelManager = nullptr;
        gPadManager = nullptr;
        // Even a test with no labels of its own needs a loaded script, because the commands it
        // runs work on the interpreter's variables.
        start("");
    }
    void TearDown() override {
        fe().destroy();
        gLevelManager = nullptr;
    }
    // The labels are put after MAIN's block, so the text must begin with a label of its own. MAIN
    // waits for a key while the pad manager is null, which keeps it out of the way.
    void start(const std::string& labels) {
        fe().destroy();
        fe().fe_start_text((":MAIN\r\nWaitKey 1,0\r\n" + labels).c_str());
    }
};

// ---- option queries ---------------------------------------------------------------------------

TEST(OptionQueries, ChoiceTextsAndTheirNumbers) {
    // Declared outside withText, so the settings are put back after the text console has gone.
    SavedSettings saved;
    withText([] {
        // The chosen word is the one in lower case: wobble 0 shows "ON off" and wobble 1 shows "on
        // OFF". The number and the text can disagree: a hint setting of 2 is published as 2, yet
        // the text shows hints as off, while subtitles at 2 are published as 1.
        struct Case {
            const char* what;
            void (*set)();
            const char* command;
            const char* number;
            float value;
            const char* shown;
        } cases[] = {
            {"wobble off", [] { Game::fPlayer1EnableCameraWobble = 0; }, "GetCameraWobble", "system_camera_wobble", 0,
             "ON off"},
            {"wobble on", [] { Game::fPlayer1EnableCameraWobble = 1; }, "GetCameraWobble", "system_camera_wobble", 1,
             "on OFF"},
            // Any setting that is on counts as 1 for the subtitles.
            {"subtitles 2", [] { Game::fSubtitles = 2; }, "GetSubtitles", "system_subtitles", 1, "on OFF"},
            // Only exactly 1 shows the hints as on.
            {"hints 2", [] { Game::fPlayer1ShowInGameHints = 2; }, "GetShowHints", "system_show_hints", 2, "ON off"},
            {"style 0", [] { Game::fPlayer1CameraStyle = 0; }, "GetCameraStyle", "system_camera_style", 0,
             "follow FIXED"},
        };
        for (const Case& c : cases) {
            c.set();
            exec(c.command);
            // Each query fills two variables, the number and, under the same name with "_t" added,
            // the text for the menu.
            EXPECT_EQ(number(c.number), c.value) << c.what;
            EXPECT_EQ(text((std::string(c.number) + "_t").c_str()), c.shown) << c.what;
        }
    });
}

TEST_F(Script, LevelBarsIdolsAndHintLabels) {
    // The bar has 14 places and one is filled for each full 73 of volume: 72 fills none, 73 fills
    // one, and 512 / 73 = 7.01 fills seven, leaving seven upright strokes.
    struct Bar {
        s64 sound;
        const char* bar;
    } bars[] = {
        {1024, "][[][]][[][]]]"},  // 1024 / 73 = 14.03
        {72, "||||||||||||||"},
        {73, "]|||||||||||||"},
        {512, "][[][]]|||||||"},
    };
    for (const Bar& b : bars) {
        Game::soundEffectVolume = b.sound;
        exec("GetSoundVolume");
        EXPECT_EQ(number("system_sound_volume"), static_cast<float>(b.sound));
        EXPECT_EQ(text("system_sound_volume_t"), b.bar) << b.sound;
    }
    // One flag is raised, and of the six variables exactly number 2 may become 1. That catches an
    // index that is off by one in either direction.
    Game::sFlags = 1ull << 55;
    exec("GetIdolsFound");
    for (int k = 0; k < 6; k++) {
        const std::string name = "system_idol_found_" + std::to_string(k);
        EXPECT_EQ(number(name.c_str()), k == 2 ? 1.0f : 0.0f) << k;
    }
    LevelManager& lm = game.levelManager;
    const eLevel level = lm.level;
    // Hints are not taken during the death sequence or on an arena level, so level and state are
    // set to let the one below be recorded.
    lm.level = static_cast<eLevel>(13);
    lm.deathState = 0;
    gLevelManager = &lm;
    IngameTextMessageReset();
    // Recorded as the first message. Scripts count these from 1, so "GetMessageLabel 1" finds it
    // as FD12. The slots 2, 0 and 33 hold nothing and give FD33, and so does -1e30, which is far
    // outside the range of an int.
    IngameTextMessage(12);
    for (auto [line, label] : std::vector<std::pair<const char*, const char*>>{
             {"GetMessageLabel 1,l", "FD12"}, {"GetMessageLabel 2,l", "FD33"}, {"GetMessageLabel 0,l", "FD33"},
             {"GetMessageLabel 33,l", "FD33"}, {"GetMessageLabel -1e30,l", "FD33"}}) {
        exec(line);
        EXPECT_EQ(text("l"), label) << line;
    }
    lm.level = level;
}

TEST_F(Script, CompletionQueriesPadMaskAndCounts) {
    // SavedSettings does not cover these two words, so the test keeps them and puts them back at
    // its end.
    const u32 flags0 = Game::fPlayer1SecretCodeFlags0, flags1 = Game::fPlayer1SecretCodeFlags1;
    Game::fPlayer1SecretCodeFlags0 = (1u << 28) | (1u << 5);
    Game::fPlayer1SecretCodeFlags1 = 1u << 17;
    // Each row writes to the same variable r. The indexes 6 and -1 must read as not complete
    // instead of reaching for some other bit, and GetPad gives 0 while there is no pad manager.
    struct Case {
        const char* line;
        float result;
    } cases[] = {
        {"GetChallengesComplete r,1", 1}, {"GetChallengesComplete r,0", 0},
        {"GetChallengesComplete r,6", 0}, {"GetChallengesComplete r,-1", 0},
        {"GetArenaBCChallengesComplete r,5", 1}, {"GetArenaTAChallengesComplete r,5", 1},
        {"GetArenaTAChallengesComplete r,4", 0},
        {"GetArenaBCChallengesComplete r,x", 0},  // no number: index 0
        {"GetPad r,0,0", 0},
    };
    for (const Case& c : cases) {
        exec(c.line);
        EXPECT_EQ(number("r"), c.result) << c.line;
    }
    IngameTextMessageReset();
    exec("GetNumMessagesPlayed n");
    EXPECT_EQ(number("n"), 0.0f);
    // Moves the next free slot without showing any hints; the count the script sees is simply that
    // slot's number.
    IngameTextMessageSetNextMessageSlot(5);
    exec("GetNumMessagesPlayed n");
    EXPECT_EQ(number("n"), 5.0f);
    Game::fPlayer1SecretCodeFlags0 = flags0;
    Game::fPlayer1SecretCodeFlags1 = flags1;
}

// ---- option and flow commands --------------------------------------------------------------------

TEST_F(Script, SettingsAreClampedAndCut) {
    // Each pair of rows goes past one end of a range or the other: music is held to 0 to 1000,
    // sound to 0 to 1024, and brightness to 16 to 255, so asking for 0 brightness stores 16.
    struct Case {
        const char* variable;
        const char* value;
        const char* command;
        s64* setting;
        s64 stored;
    } cases[] = {
        {"system_music_volume", "1500", "SetMusicVolume", &Game::musicVolume, 1000},
        {"system_music_volume", "-20", "SetMusicVolume", &Game::musicVolume, 0},
        {"system_sound_volume", "1500", "SetSoundVolume", &Game::soundEffectVolume, 1024},
        {"system_sound_volume", "-1", "SetSoundVolume", &Game::soundEffectVolume, 0},
        {"system_brightness", "0", "SetBrightness", &Game::brightness, 16},
        {"system_brightness", "300", "SetBrightness", &Game::brightness, 255},
    };
    for (const Case& c : cases) {
        // The set commands take no argument. They read the system_ variable, so the script must
        // fill it first and then run the command.
        exec(std::string("Set ") + c.variable + "," + c.value);
        exec(c.command);
        EXPECT_EQ(*c.setting, c.stored) << c.command << " " << c.value;
    }
    // The sound volume goes to the dialogue and the movies too.
    EXPECT_EQ(Game::dialogVolume, 0);
    EXPECT_EQ(Game::movieVolume, 0);

    // The same 0.5 is treated in two ways. The shake asks whether the value is other than zero and
    // stores 1; the style is cut to a whole number and stores 0.
    exec("Set system_camera_shake,0.5");
    exec("SetCameraShake");
    EXPECT_EQ(Game::fPlayer1EnableCameraShake, 1);
    exec("Set system_camera_style,0.5");
    // Starts from 1, so that the 0 expected afterwards must have been written by the command.
    Game::fPlayer1CameraStyle = 1;
    exec("SetCameraStyle");
    EXPECT_EQ(Game::fPlayer1CameraStyle, 0u);
    const u8 x = Game::fPlayer1ScreenX, y = Game::fPlayer1ScreenY;
    // The position is kept in a byte each way. Values are held to its range before they are
    // stored: 300 becomes 255 and -5.5 becomes 0, instead of wrapping round.
    exec("Set system_centering_x,300");
    exec("Set system_centering_y,-5.5");
    exec("SetCentering");
    EXPECT_EQ(Game::fPlayer1ScreenX, 255);
    EXPECT_EQ(Game::fPlayer1ScreenY, 0);
    // Changed behind the script's back, so GetCentering has to fetch the setting and cannot pass
    // with the 300 still held by the variable.
    Game::fPlayer1ScreenX = 12;
    exec("GetCentering");
    EXPECT_EQ(number("system_centering_x"), 12.0f);
    EXPECT_EQ(number("system_centering_y"), 0.0f);
    Game::fPlayer1ScreenX = x;
    Game::fPlayer1ScreenY = y;
    // Just the lowest bit is kept: 2 stores 0 and 3 stores 1. This differs from the query, which
    // counts a setting of 2 as on.
    for (auto [value, stored] : std::vector<std::pair<const char*, u8>>{{"2", 0}, {"3", 1}}) {
        exec(std::string("Set system_subtitles,") + value);
        exec("SetSubtitles");
        EXPECT_EQ(Game::fSubtitles, stored) << value;
    }
}

TEST_F(Script, ControlTypesAndCheats) {
    // The rows build on one another. 3 is accepted, 4 and -1 lie outside the range and leave the 3
    // in place, and 0 is accepted again.
    Game::fPlayer1ControlMethod = 1;
    for (auto [line, method] : std::vector<std::pair<const char*, u32>>{
             {"SetControlType 3", 3}, {"SetControlType 4", 3}, {"SetControlType -1", 3}, {"SetControlType 0", 0}}) {
        exec(line);
        EXPECT_EQ(Game::fPlayer1ControlMethod, method) << line;
    }
    // The low bit belongs to something else and must survive. SetCheat 2 flips 0x2000, so the word
    // goes from 0x1 to 0x2001 and back to 0x1 on the second call. The numbers 6 and -1 flip
    // nothing.
    Game::fPlayer1SecretCodeActiveFlags0 = 0x1;
    exec("SetCheat 2");
    EXPECT_EQ(Game::fPlayer1SecretCodeActiveFlags0, 0x2001u);
    exec("SetCheat 2");
    EXPECT_EQ(Game::fPlayer1SecretCodeActiveFlags0, 0x1u);
    for (const char* line : {"SetCheat 6", "SetCheat -1"}) {
        exec(line);
        EXPECT_EQ(Game::fPlayer1SecretCodeActiveFlags0, 0x1u) << line;
    }
}

TEST_F(Script, PauseAndUnpauseKeepTheScriptPause) {
    const u32 state = game.stateFlags;
    // A script's pause sets two things, bit 0 of the game state and fScriptPause, and the matching
    // command has to clear both.
    exec("PauseGame");
    EXPECT_TRUE(game.stateFlags & 1);
    EXPECT_EQ(Game::fScriptPause, 1u);
    exec("UnPauseGame");
    EXPECT_FALSE(game.stateFlags & 1);
    EXPECT_EQ(Game::fScriptPause, 0u);
    game.stateFlags = state;
}

// ---- the player ---------------------------------------------------------------------------------

struct PlayerCommands : Script {
    // Read when the fixture is built, before SetUp puts 13 in its place.
    s32 level = game.levelManager.level;
    Player* p = nullptr;
    // The weapons' figures are only looked for, never drawn here.
    alignas(Hier) unsigned char weapons[4][sizeof(Hier)] = {};
    void SetUp() override {
        Script::SetUp();
        // The pools are made new before the player is created from them, so objects of an earlier
        // test cannot be in the way.
        objtest::freshPools();
        game.levelManager.level = static_cast<eLevel>(13);
        gPlayer1Handle = game.objManager.createObj(kObjPlayer, "VUDUVE", vuduveThread_Main, 6);
        // The next line reads through the handle, so a failed creation must end the setup here.
        ASSERT_NE(gPlayer1Handle, nullptr);
        p = static_cast<Player*>(gPlayer1Handle->obj);
        // He carries all four weapons on his back.
        for (u32 w = 0; w < 4; w++) {
            p->inventory.weaponHiers[w] = reinterpret_cast<Hier*>(weapons[w]);
            p->inventory.weaponStatus[w] = kWeaponOnBack;
        }
    }
    void TearDown() override {
        // These entries point into the fixture's own weapons array, which goes away with it.
        // Taking each by reference clears the inventory itself and not a copy.
        for (Hier*& h : p->inventory.weaponHiers) h = nullptr;
        gPlayer1Handle = nullptr;
        game.levelManager.level = static_cast<eLevel>(level);
        Script::TearDown();
    }
};

TEST_F(PlayerCommands, ArrowsWeaponsAndInventory) {
    // The count is split into two digits for the display: 37 gives 3 and 7, and 0 gives two zeros,
    // not missing variables.
    for (auto [arrows, tens, units] : std::vector<std::tuple<u32, float, float>>{{37, 3, 7}, {99, 9, 9}, {0, 0, 0}}) {
        p->inventory.setArrowCnt(arrows);
        exec("VuduveArrowCount t,u");
        EXPECT_EQ(number("t"), tens) << arrows;
        EXPECT_EQ(number("u"), units) << arrows;
    }
    // To a script, empty hands are weapon number 4, one past the four real weapons.
    p->currWeapon = kWeaponNone;
    exec("VuduveGetWeapon w");
    EXPECT_EQ(number("w"), 4.0f);
    p->currWeapon = kWeaponAxe;
    exec("VuduveGetWeapon w");
    EXPECT_EQ(number("w"), 2.0f);

    // A stolen weapon is not with him, but he still owns it.
    p->inventory.weaponStatus[kWeaponTaiaha] = kWeaponStolen;
    exec("VuduveInventory s,b,t,a");
    EXPECT_EQ(number("s"), 1.0f);
    EXPECT_EQ(number("t"), 0.0f);
    exec("VuduveHasWeapon 1,has");
    EXPECT_EQ(number("has"), 1.0f);
    exec("VuduveHasWeapon 7,has");
    EXPECT_EQ(number("has"), 0.0f);
}

TEST_F(PlayerCommands, WeaponRequests) {
    // 4 and 5 both mean putting the weapon away, and they clear the previous weapon too. A real
    // weapon keeps the sword as the previous one. The bow is refused with 0 arrows and accepted
    // with 1, and 9 is refused outright.
    struct Case {
        const char* line;
        u32 arrows;
        bool requested;
        eWeapon weapon;
        eWeapon previous;
    } cases[] = {
        {"VuduveSetWeapon 4", 5, true, kWeaponNone, kWeaponNone},
        {"VuduveSetWeapon 5", 5, true, kWeaponNone, kWeaponNone},
        {"VuduveSetWeapon 2", 5, true, kWeaponAxe, kWeaponSword},
        {"VuduveSetWeapon 3", 0, false, kWeaponSword, kWeaponSword},  // the bow with an empty quiver
        {"VuduveSetWeapon 3", 1, true, kWeaponBow, kWeaponSword},
        {"VuduveSetWeapon 9", 5, false, kWeaponSword, kWeaponSword},
    };
    for (const Case& c : cases) {
        p->inventory.setArrowCnt(c.arrows);
        // Each row starts from the same state, so a refused request can be recognised by the sword
        // still being there.
        p->requestedWeapon = kWeaponSword;
        p->prevWeapon = kWeaponSword;
        p->flags3 &= ~kPlayerFlags3WeaponChange;
        // Set to 1 beforehand because an accepted request must clear it, while a refused one must
        // leave it alone.
        p->pullOutPrevWeaponReq = 1;
        exec(c.line);
        EXPECT_EQ((p->flags3 & kPlayerFlags3WeaponChange) != 0, c.requested) << c.line << " " << c.arrows;
        EXPECT_EQ(p->requestedWeapon, c.weapon) << c.line << " " << c.arrows;
        EXPECT_EQ(p->prevWeapon, c.previous) << c.line << " " << c.arrows;
        EXPECT_EQ(p->pullOutPrevWeaponReq, c.requested ? 0u : 1u) << c.line << " " << c.arrows;
    }
}

TEST_F(PlayerCommands, OutfitsAndStealth) {
    // All six outfit bits are on, along with one cheat bit. Choosing an outfit clears the six
    // first, so 0 leaves just 0x2000. Outfit 3 then sets bit 3 - 1 = 2, which makes 0x2004.
    Game::fPlayer1SecretCodeActiveFlags0 = 0x2000 | 0x3F;
    exec("SetOutfit 0");
    EXPECT_EQ(Game::fPlayer1SecretCodeActiveFlags0, 0x2000u);
    exec("SetOutfit 3");
    EXPECT_EQ(Game::fPlayer1SecretCodeActiveFlags0, 0x2004u);
    // Above 6 another switch of the same word.
    exec("SetOutfit 9");
    // The 0x4 of outfit 3 is gone and 9 has set bit 9 - 1 = 8, which is 0x100, so the word reads
    // 0x2100.
    EXPECT_EQ(Game::fPlayer1SecretCodeActiveFlags0, 0x2100u);

    // Being pressed to a wall or a roof counts as stealth, being on a ladder does not. The ladder
    // comes last, which leaves s at 0 for the check without a player.
    for (auto [mode, stealth] : std::vector<std::pair<eMoveMode, float>>{
             {kMoveNormal, 0}, {kMoveStealth, 1}, {kMoveWall, 1}, {kMoveRoof, 1}, {kMoveLadder, 0}}) {
        p->moveMode = mode;
        exec("IsStealthMode s");
        EXPECT_EQ(number("s"), stealth) << mode;
    }
    // Without a player the variable keeps what it held.
    gPlayer1Handle = nullptr;
    exec("IsStealthMode s");
    exec("VuduveArrowCount t2,u2");
    // This is the 0 from the ladder row, untouched. The arrow variables were new names, and
    // without a player they are not even created.
    EXPECT_EQ(number("s"), 0.0f);
    EXPECT_EQ(var("t2"), nullptr);
    gPlayer1Handle = p->handle;
}

TEST_F(PlayerCommands, PlacingKeepingAndHoldingHim) {
    // Three coordinates come first and then three angles. The facing is the middle angle, the
    // fifth argument.
    exec("PlaceVuduve 1.5,2,-3,0,1.25,0");
    EXPECT_EQ(p->getPosition()->x, 1.5f);
    EXPECT_EQ(p->getPosition()->z, -3.0f);
    EXPECT_FLOAT_EQ(p->getFacing(), 1.25f);
    // Cleared so that bit 62, which marks a position as saved, can have come from this command
    // alone.
    Game::sFlags = 0;
    exec("SavePosAndFace");
    EXPECT_TRUE(Game::sFlags & (1ull << 62));
    EXPECT_EQ(saved_plyr_pos.x, 1.5f);
    EXPECT_FLOAT_EQ(saved_plyr_face, 1.25f);
    {
        // The line places him again, whatever way he faces.
        systest::TerminalCapture terminal;
        // He still faces 1.25 here, yet the angles are printed as zeros, so running the printed
        // line would bring back his place but not his facing.
        exec("PrintVuduve");
        EXPECT_NE(terminal.text().find("PlaceVuduve 1.500000,2.000000,-3.000000,0.000000,0.000000,0.000000\r\n"),
                  std::string::npos)
            << terminal.text();
    }
    const u32 menu = Game::IventoryMenuActive;
    // Pausing him raises the inventory menu flag and takes away control. Both have to be undone
    // together, or he would stay frozen.
    exec("PauseVuduve");
    EXPECT_EQ(Game::IventoryMenuActive, 1u);
    EXPECT_TRUE(p->status & kPlayerStatusNoControl);
    exec("UnPauseVuduve");
    EXPECT_EQ(Game::IventoryMenuActive, 0u);
    EXPECT_FALSE(p->status & kPlayerStatusNoControl);
    Game::IventoryMenuActive = menu;
}

// ---- the one-time hints ---------------------------------------------------------------------------

TEST_F(Script, HintsShowOnceAndNotDuringDeathOrOnArenas) {
    // The blocks add to a counter instead of setting a flag, so showing a hint twice would give 2.
    // A hint that was not shown leaves its counter missing, which number() reports as -999.
    start(":FrontDisplay12\r\nAdd shown12,1\r\nEnd\r\n:FrontDisplay13\r\nAdd shown13,1\r\nEnd\r\n");
    LevelManager& lm = game.levelManager;
    const eLevel level = lm.level;
    gLevelManager = &lm;
    IngameTextMessageReset();
    Game::fPlayer1ShowInGameHints = 1;
    // The rows run in order and keep their effects. Hint 13 is turned away during the death
    // sequence and on level 33 without being recorded, which is why the last row can still show
    // it.
    struct Case {
        const char* what;
        s32 level;
        u8 death;
        int id;
        float shown12, shown13;
        int recorded;
    } cases[] = {
        {"first", 13, 0, 12, 1, -999, 1},
        {"again", 13, 0, 12, 1, -999, 1},
        {"death sequence", 13, 1, 13, 1, -999, 1},
        {"arena", 33, 0, 13, 1, -999, 1},
        {"later", 13, 0, 13, 1, 1, 2},
    };
    for (const Case& c : cases) {
        lm.level = static_cast<eLevel>(c.level);
        lm.deathState = c.death;
        Game::fTextMessageTimer = 9.0f;
        IngameTextMessage(c.id);
        // The hint starts its block as a script thread, so the counter changes when the
        // interpreter next runs.
        fe().fe_update_script();
        EXPECT_EQ(number("shown12"), c.shown12) << c.what;
        EXPECT_EQ(number("shown13"), c.shown13) << c.what;
        EXPECT_EQ(IngameTextMessageGetNextMessageSlot(), c.recorded) << c.what;
    }
    // Hints off: recorded, never shown.
    Game::fPlayer1ShowInGameHints = 0;
    IngameTextMessage(20);
    EXPECT_TRUE(IngameTextMessageShownAlready(20));
    EXPECT_EQ(Game::fTextMessageTimer, 0.0f);
    // The record holds 32: a 33rd distinct hint is neither recorded nor written past the end.
    for (int id = 100; id < 140; id++) IngameTextMessage(id);
    // Hints 12, 13 and 20 hold slots 0 to 2, so 100 lands in slot 3 and 128 in slot 31, the last
    // one. 129 and later find no room. Asking for slot 32 gives 33, the number that stands for no
    // message.
    EXPECT_EQ(IngameTextMessageGetNextMessageSlot(), 32);
    EXPECT_EQ(IngameTextMessageGetMessageInSlot(31), 128);
    EXPECT_EQ(IngameTextMessageGetMessageInSlot(32), 33);
    EXPECT_FALSE(IngameTextMessageShownAlready(129));
    lm.deathState = 0;
    lm.level = level;
}

// ---- the pickup text and the challenge list ------------------------------------------------------

TEST(PickupText, GrowsToItsMaximumAndFades) {
    withText([] {
        // The amount picks the starting size, the number of frames and the final size, so a change
        // to one of the growth rates shows up in these figures.
        struct Case {
            int amount;
            float start;
            int frames;
            float last;
        } cases[] = {{125, 0.3f, 36, 1.5f}, {25, 0.5f, 41, 1.7625f}};
        for (const Case& c : cases) {
            DisplayHealthThing(c.amount);
            TextMessage* m = fe_pickupMessage();
            ASSERT_NE(m, nullptr) << c.amount;
            EXPECT_EQ(fe_pickupMessageScale(), c.start) << c.amount;
            int frames = 0;
            // The limit of 100 frames keeps a message that does not finish from hanging the test;
            // it would then fail on the frame count.
            while (fe_pickupMessage() && frames < 100) {
                fe_updatePickupMessage();
                frames++;
            }
            EXPECT_EQ(frames, c.frames) << c.amount;
            // The scale can still be read after the message has been let go, and it stays at the
            // last value reached.
            EXPECT_FLOAT_EQ(fe_pickupMessageScale(), c.last) << c.amount;
            // It fades out by itself: the font manager still holds it.
            EXPECT_TRUE(scripttest::fonts()->IsMessage(m)) << c.amount;
        }
        // Here the message is taken away by the next call, not by growing to its end, so the font
        // manager must no longer hold it. After a normal run, above, it still does.
        DisplayHealthThing(50);
        TextMessage* first = fe_pickupMessage();
        ASSERT_NE(first, nullptr);
        // 75 shows nothing but takes the last one away.
        DisplayHealthThing(75);
        EXPECT_EQ(fe_pickupMessage(), nullptr);
        EXPECT_FALSE(scripttest::fonts()->IsMessage(first));
    });
}

TEST(ChallengeList, LinesBreakAtTheLastSpaceAndRowsSkipOne) {
    withText([] {
        LevelManager& lm = game.levelManager;
        const eLevel level = lm.level;
        lm.level = static_cast<eLevel>(13);
        gLevelManager = &lm;
        // Four entries make four lines of text: the first needs two, the second has no description
        // and gets none, and the last two take one each.
        lm.challengeCount = 4;
        lm.challenges[0] = {1, 1, 0};   // a long description, done
        lm.challenges[1] = {64, 0, 0};  // no description
        lm.challenges[2] = {4, 0, 0};
        lm.challenges[3] = {61, 0, 0};
        exec("GetChallenges");
        // A row's y is 2045 + (row * 18 - 155) * 0.46 with the product cut towards zero. Row 0
        // gives -71.3, so 1974; row 3 gives -46.46, so 1999. The first challenge fills rows 0 and
        // 1, row 2 stays empty, and the others stand on rows 3 and 5.
        struct Line {
            s32 x, y;
        } lines[] = {
            {1785, 2045 + static_cast<s32>(-155 * 0.46f)},      // row 0
            {1810, 2045 + static_cast<s32>(-137 * 0.46f)},      // row 1, indented
            {1785, 2045 + static_cast<s32>((3 * 18 - 155) * 0.46f)},  // the next challenge two rows on
            {1785, 2045 + static_cast<s32>((5 * 18 - 155) * 0.46f)},
        };
        for (int i = 0; i < 4; i++) {
            const std::string name = "TextPauseLT" + std::to_string(i + 1);
            TextMessage* m = fe().fe_get_text(name.c_str());
            ASSERT_NE(m, nullptr) << name;
            // The cursor is kept in sixteenths, so shifting by 4 gives whole units.
            EXPECT_EQ(m->cursorX >> 4, lines[i].x) << name;
            EXPECT_EQ(m->cursorY >> 4, lines[i].y) << name;
            EXPECT_FLOAT_EQ(m->Scale(), 0.7f) << name;
        }
        EXPECT_EQ(var("TextPauseLT5"), nullptr);
        // The level manager is the game's own, so the list, the level and the pointer are put back
        // for later tests.
        lm.challengeCount = 0;
        lm.level = level;
        gLevelManager = nullptr;
    });
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

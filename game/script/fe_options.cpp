// The commands an options page applies its settings with (each reads one
// fixed variable), and those that start a game, restart or leave the
// level, pause the game under the pause menu and toggle the cheats.
#include "flow/game.h"
#include "flow/training.h"
#include "player/player.h"
#include "player/vuduve_internal.h"
#include "script/fe_game.h"

// The setters here take a number from the script store by name, bound or mask it, and write it to
// a static member of Game; none of them touches a page or returns anything but the thread it was
// given. The flow commands work on game and its level manager, where the order of calls matters.
// Pausing and resuming are a pair joined by stored_keymask: fe_PauseGame keeps the first pad's
// disabled buttons in it and fe_UnPauseGame disables them again, so a pause has to come before its
// resume.
u32 stored_keymask = 0;

namespace {

// Script numbers are compared and stored as floats, so they are made integers here before being
// bounded or masked.
s32 whole(const char* name) { return fe_to_int(gFrontendManager->fe_get_number(name)); }

// The lower bound first: a value at or below it becomes the bound.
s64 clamp(s32 v, s64 lo, s64 hi) {
    s64 r = v;
    if (r <= lo) r = lo;
    // With bounds 16 and 255, 5 becomes 16, 300 becomes 255 and 40 passes unchanged.
    if (r > hi) r = hi;
    return r;
}

// Looks at the lowest bit alone: 3 counts as on, but 2 counts as off.
u8 lowBit(const char* name) { return static_cast<u8>(whole(name) & 1); }
// Tests the float before any conversion, so 0.5 and 2 both count as on, unlike in lowBit.
u8 nonZero(const char* name) { return gFrontendManager->fe_get_number(name) != 0.0f ? 1 : 0; }

}  // namespace

int fe_SetMusicVolume(int thread, char*, ScriptThread*, CurrentVariables&, bool&) {
    Game::musicVolume = clamp(whole("system_music_volume"), 0, 1000);
    return thread;
}

int fe_SetSoundVolume(int thread, char*, ScriptThread*, CurrentVariables&, bool&) {
    // One slider drives all three volumes. fe_GetSoundVolume reads back only the effect volume, so
    // the three have to stay equal for the page to be right about the other two.
    Game::soundEffectVolume = Game::dialogVolume = Game::movieVolume = clamp(whole("system_sound_volume"), 0, 1024);
    return thread;
}

int fe_SetBrightness(int thread, char*, ScriptThread*, CurrentVariables&, bool&) {
    Game::brightness = clamp(whole("system_brightness"), 16, 255);
    return thread;
}

int fe_SetContrast(int thread, char*, ScriptThread*, CurrentVariables&, bool&) {
    Game::contrast = clamp(whole("system_contrast"), 16, 255);
    return thread;
}

int fe_SetCentering(int thread, char*, ScriptThread*, CurrentVariables&, bool&) {
    // The bounds are the range of a u8, so the cast loses nothing; unbounded, 256 would wrap to 0.
    Game::fPlayer1ScreenX = static_cast<u8>(clamp(whole("system_centering_x"), 0, 255));
    Game::fPlayer1ScreenY = static_cast<u8>(clamp(whole("system_centering_y"), 0, 255));
    return thread;
}

int fe_GetCentering(int thread, char*, ScriptThread*, CurrentVariables& vars, bool&) {
    // Written under the names fe_SetCentering reads, so the page starts from the values in force.
    vars[StaticString<32>("system_centering_x")] = d_set_value(static_cast<float>(Game::fPlayer1ScreenX));
    vars[StaticString<32>("system_centering_y")] = d_set_value(static_cast<float>(Game::fPlayer1ScreenY));
    return thread;
}

int fe_SetStereo(int thread, char*, ScriptThread*, CurrentVariables&, bool&) {
    Game::fPlayer1AudioPlaybackMode = lowBit("system_stereo");
    return thread;
}

int fe_SetSubtitles(int thread, char*, ScriptThread*, CurrentVariables&, bool&) {
    Game::fSubtitles = lowBit("system_subtitles");
    return thread;
}

int fe_SetShowHints(int thread, char*, ScriptThread*, CurrentVariables&, bool&) {
    Game::fPlayer1ShowInGameHints = lowBit("system_show_hints");
    return thread;
}

int fe_SetAlwaysShowHealth(int thread, char*, ScriptThread*, CurrentVariables&, bool&) {
    Game::fPlayer1AlwaysShowHealth = lowBit("system_always_show_health");
    return thread;
}

int fe_SetVibration(int thread, char*, ScriptThread*, CurrentVariables&, bool&) {
    Game::fPlayer1ForceFeedbackOn = lowBit("system_vibration");
    return thread;
}

int fe_SetCameraReverseY(int thread, char*, ScriptThread*, CurrentVariables&, bool&) {
    Game::fPlayer1CameraReverseY = lowBit("system_camera_reverse_y");
    return thread;
}

int fe_SetCameraStyle(int thread, char*, ScriptThread*, CurrentVariables&, bool&) {
    Game::fPlayer1CameraStyle = lowBit("system_camera_style");
    return thread;
}

int fe_SetCameraShake(int thread, char*, ScriptThread*, CurrentVariables&, bool&) {
    Game::fPlayer1EnableCameraShake = nonZero("system_camera_shake");
    return thread;
}

int fe_SetCameraWobble(int thread, char*, ScriptThread*, CurrentVariables&, bool&) {
    Game::fPlayer1EnableCameraWobble = nonZero("system_camera_wobble");
    return thread;
}

int fe_SetControlType(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    char field[32];
    fe_get_field(line, 1, field, sizeof field);
    // The line's first field takes the place of a fixed name and goes through the same lookup.
    const s32 type = whole(field);
    // Only the four controller set-ups exist; the key masks know no other.
    if (type >= 0 && type <= 3) Game::fPlayer1ControlMethod = static_cast<u32>(type);
    return thread;
}

int fe_StartSmallVibration(int thread, char*, ScriptThread*, CurrentVariables&, bool&) {
    // Without a pad manager, a counted pad or a first pad, the command does nothing.
    if (gPadManager && gPadManager->padCount)
        if (Pad* pad = gPadManager->getPad(0)) pad->startSmallVibration(0.08f);
    return thread;
}

int fe_NewGame(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    char slot[32];
    fe_get_field(line, 1, slot, sizeof slot);
    // Only the request is filled in here; no loading happens in this command. The number from the
    // line goes to cardBufferIndex, while cardSlot is 0 whatever the line says.
    game.loadFromCard = 1;
    game.loadToSage = 0;
    game.cardSlot = 0;
    game.cardBufferIndex = whole(slot);
    return thread;
}

int fe_Restart(int thread, char*, ScriptThread*, CurrentVariables&, bool&) {
    LevelManager& lm = game.levelManager;
    // An inn is not reset in place: the level is left through exitLevel, with the level cheat
    // flags set beforehand.
    if (level_isInn(lm.level)) {
        game.setAvailableLevels();
        game.fadeInAtStart = 1;
        Game::fLevelCheatActive = 1;
        Game::fLevelCheatFromInn = 1;
        game.exitLevel(2);
        return thread;
    }
    lm.recordSave(255, 255);
    // Cancelled before the reset starts, so that a request from the run being given up is not
    // still waiting. The level may have no autosaver.
    if (lm.autoSaver) lm.autoSaver->CancelAutoSaveRequest();
    lm.startResetLevel(1);
    return thread;
}

int fe_PauseGame(int thread, char*, ScriptThread*, CurrentVariables&, bool&) {
    game.pause(true, 99999.0f);
    Pad* pad = gPadManager ? gPadManager->getPad(0) : nullptr;
    // Has to be read before the next call changes the enabled buttons, or the menu's state would
    // be kept in place of the level's. With no pad, 0 stands for nothing disabled.
    stored_keymask = pad ? static_cast<u32>(pad->disableKeyMask) : 0;
    training_keyExclusive(0, 0);  // every button enabled while the menu runs
    Game::fScriptPause = 1;
    return thread;
}

int fe_UnPauseGame(int thread, char*, ScriptThread*, CurrentVariables&, bool&) {
    Player* p = vuduve_playerOf(gPlayer1Handle);
    if (p && gFrontendManager->fe_get_number("pause_menu_active") == 1.0f) p->life.displayFrames = 50;
    // The stored mask holds disabled buttons and the call is given those to leave enabled, hence
    // the complement: 0x10 becomes 0xFFFFFFEF.
    training_keyExclusive(~stored_keymask, 0);  // the buttons disabled before the pause, disabled again
    Game::fScriptPause = 0;
    // The combo's words on screen keep the game paused until they are done.
    if (!(p && p->comboSfx.words.isRunning())) game.pause(false, 99999.0f);
    return thread;
}

int fe_QuitGame(int thread, char*, ScriptThread*, CurrentVariables&, bool&) {
    game.pause(false, 99999.0f);
    game.returnToShell = 1;
    game.exitFlags |= kExitQuitToShell;
    game.exitLevel(2);
    // Set after exitLevel, so it ends as kLevelNone even if that call writes it.
    game.levelManager.nextLevel = kLevelNone;
    return thread;
}

int fe_SetCheat(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    // Indexed by the script's cheat number, not in bit order. All six bits lie above the low six
    // that fe_SetOutfit clears in the same word, so clearing an outfit leaves the cheats alone.
    static constexpr u32 kCheats[6] = {0x200, 0x100, 0x2000, 0x1000, 0x4000, 0x400};
    char field[32];
    fe_get_field(line, 1, field, sizeof field);
    const s32 n = whole(field);
    // The exclusive or makes the same command turn a cheat on and then off again. The range test
    // also guards the table index.
    if (n >= 0 && n <= 5) Game::fPlayer1SecretCodeActiveFlags0 ^= kCheats[n];
    return thread;
}

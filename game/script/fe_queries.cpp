// The queries that copy the pads, the card layer, the hints shown and the
// player's settings into script variables: each setting as a number the
// options page edits and as a text it shows (two choices or a level bar).
#include <cstdio>
#include <cstring>

#include "flow/game.h"
#include "script/fe_game.h"
#include "shell/StringTable.h"
#include "shell/shell.h"

namespace {

// Copies game state into script variables, where pages and scripts can read it. A setting goes out
// as a number, under the name its setter in fe_options.cpp reads back, and usually as a text under
// the same name with "_t" added. Two-way settings are mostly described by a static Choice and
// published by showChoice; volumes and screen levels go through showLevel, which draws a bar. The
// pad, card and hint queries instead take the name of the variable to fill from their script line.
void setNumber(CurrentVariables& vars, const char* name, float value) {
    vars[StaticString<32>(name)] = d_set_value(value);
}

// Reads an argument, while output names are fetched as raw text with fe_get_field.
s32 numberField(const char* line, int n) {
    char field[32];
    fe_get_field(line, n, field, sizeof field);
    return fe_to_int(gFrontendManager->fe_get_number(field));
}

// Never returns null, so the result can go straight into a "%s" format.
const char* text(int id) {
    const char* s = gStringTableManager ? gStringTableManager->GetString(id) : nullptr;
    // A text the table lacks shows as nothing.
    return s ? s : "";
}

// A setting shown as two texts, the chosen one in capitals: the pair for 0
// and the pair otherwise (or, with exactOne, only for 1). With onAsOne the
// number is 1 for any setting that is on.
struct Choice {
    // The name of the variable that gets the setting as a number; the next member names the one
    // that gets the text.
    const char* number;
    const char* text;
    // A function and not a value: the Choice objects are static and built once, so the setting has
    // to be read anew at each call.
    u32 (*read)();
    // String table numbers, joined in this order with a space between them.
    int off[2], on[2];
    // Matters only for values above 1, and affects the text alone, not the number.
    bool exactOne;
    bool onAsOne;
};

int showChoice(int thread, CurrentVariables& vars, const Choice& c) {
    // Read once, so the number and the text describe the same value.
    const u32 v = c.read();
    setNumber(vars, c.number, c.onAsOne ? (v ? 1.0f : 0.0f) : static_cast<float>(v));
    // With v at 2, exactOne picks the off pair, while the plain test picks the on pair.
    const bool second = c.exactOne ? v == 1 : v != 0;
    const int* pair = second ? c.on : c.off;
    char joined[160];
    std::snprintf(joined, sizeof joined, "%s %s", text(pair[0]), text(pair[1]));
    vars[StaticString<32>(c.text)] = d_set_data(joined);
    return thread;
}

// A level as a bar of 14 characters: n of the pattern, then '|'.
int showLevel(int thread, CurrentVariables& vars, const char* number, const char* name, s64 value,
              const char* pattern, s64 step) {
    setNumber(vars, number, static_cast<float>(value));
    // Whole steps only: a brightness of 128 with step 18 gives 7, so seven pattern characters and
    // seven '|'. A result above 14 simply fills the bar, and step must not be 0.
    const s64 n = value / step;
    char bar[15];
    for (int i = 0; i < 14; i++) bar[i] = i < n ? pattern[i] : '|';
    bar[14] = 0;
    vars[StaticString<32>(name)] = d_set_data(bar);
    return thread;
}

// Both patterns need at least 14 characters, because showLevel reads indexes 0 to 13 without
// checking the length.
constexpr const char* kSoundBar = "][[][]][[][]]]";
constexpr const char* kLevelBar = "[]][]]][[[][]]";

}  // namespace

int fe_GetPad(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    char name[32];
    fe_get_field(line, 1, name, sizeof name);
    const u32 mask = static_cast<u32>(numberField(line, 2));
    const int pad = numberField(line, 3);
    // One held button out of the mask is enough for 1; a mask of 0 gives 0 whatever is pressed.
    setNumber(vars, name, getKeyDown(pad) & mask ? 1.0f : 0.0f);
    return thread;
}

int fe_GetLeftStick(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    char x[32], y[32];
    fe_get_field(line, 1, x, sizeof x);
    fe_get_field(line, 2, y, sizeof y);
    const u8 pad = static_cast<u8>(numberField(line, 3));
    // Without a pad manager both axes read 0, as for a stick at rest.
    setNumber(vars, x, gPadManager ? gPadManager->getLStickDx(pad) : 0.0f);
    setNumber(vars, y, gPadManager ? gPadManager->getLStickDy(pad) : 0.0f);
    return thread;
}

int fe_GetControlType(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    char name[32];
    fe_get_field(line, 1, name, sizeof name);
    // Published as a number only, with no text beside it; fe_SetControlType accepts 0 to 3 in
    // return.
    setNumber(vars, name, static_cast<float>(Game::fPlayer1ControlMethod));
    return thread;
}

int fe_GetMemCardStatus(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    char name[32];
    fe_get_field(line, 1, name, sizeof name);
    mcgCommandResult result;
    // The call needs a result object to fill, but only its return value reaches the script.
    setNumber(vars, name, mcgGetStatus(result) ? 1.0f : 0.0f);
    return thread;
}

int fe_GetMessageLabel(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    char name[32], label[16];
    const int n = numberField(line, 1);
    fe_get_field(line, 2, name, sizeof name);
    // Positions count from 1; one outside the record names no hint.
    const int slot = n >= 1 && n <= kTextMessageSlots ? n - 1 : -1;
    // The largest label, "FD" with a full negative int, takes 14 bytes with its terminator, so 16
    // are enough.
    std::snprintf(label, sizeof label, "FD%d", IngameTextMessageGetMessageInSlot(slot));
    vars[StaticString<32>(name)] = d_set_data(label);
    return thread;
}

int fe_GetCameraStyle(int thread, char*, ScriptThread*, CurrentVariables& vars, bool&) {
    // Style 0 joins texts 226 and 127; any other value joins 126 and 227.
    static const Choice c = {"system_camera_style", "system_camera_style_t", [] { return Game::fPlayer1CameraStyle; },
                             {226, 127}, {126, 227}, false, false};
    return showChoice(thread, vars, c);
}

int fe_GetCameraReverseY(int thread, char*, ScriptThread*, CurrentVariables& vars, bool&) {
    // The same four texts serve the shake, health, hint and subtitle settings, so a change to one
    // of them in the table shows on all those lines.
    static const Choice c = {"system_camera_reverse_y", "system_camera_reverse_y_t",
                             [] { return u32(Game::fPlayer1CameraReverseY); }, {128, 229}, {228, 129},
                             false, false};
    return showChoice(thread, vars, c);
}

int fe_GetCameraShake(int thread, char*, ScriptThread*, CurrentVariables& vars, bool&) {
    static const Choice c = {"system_camera_shake", "system_camera_shake_t",
                             [] { return u32(Game::fPlayer1EnableCameraShake); }, {128, 229}, {228, 129},
                             false, false};
    return showChoice(thread, vars, c);
}

int fe_GetCameraWobble(int thread, char*, ScriptThread*, CurrentVariables& vars, bool&) {
    // Its two texts are fixed, not from the string table.
    const u8 v = Game::fPlayer1EnableCameraWobble;
    setNumber(vars, "system_camera_wobble", static_cast<float>(v));
    vars[StaticString<32>("system_camera_wobble_t")] = d_set_data(v ? "on OFF" : "ON off");
    return thread;
}

int fe_GetVibration(int thread, char*, ScriptThread*, CurrentVariables& vars, bool&) {
    static const Choice c = {"system_vibration", "system_vibration_t",
                             [] { return u32(Game::fPlayer1ForceFeedbackOn); }, {135, 236}, {235, 136},
                             false, false};
    return showChoice(thread, vars, c);
}

int fe_GetAlwaysShowHealth(int thread, char*, ScriptThread*, CurrentVariables& vars, bool&) {
    // Uses exactOne: a stored 2 would show the off pair, though the number would still be 2.
    static const Choice c = {"system_always_show_health", "system_always_show_health_t",
                             [] { return u32(Game::fPlayer1AlwaysShowHealth); }, {128, 229}, {228, 129},
                             true, false};
    return showChoice(thread, vars, c);
}

int fe_GetShowHints(int thread, char*, ScriptThread*, CurrentVariables& vars, bool&) {
    static const Choice c = {"system_show_hints", "system_show_hints_t",
                             [] { return u32(Game::fPlayer1ShowInGameHints); }, {128, 229}, {228, 129},
                             true, false};
    return showChoice(thread, vars, c);
}

int fe_GetSubtitles(int thread, char*, ScriptThread*, CurrentVariables& vars, bool&) {
    // Uses onAsOne, so the number is 0 or 1 even if the stored value is larger. fe_SetSubtitles
    // keeps only the lowest bit, and a raw 2 sent back to it would switch subtitles off.
    static const Choice c = {"system_subtitles", "system_subtitles_t", [] { return u32(Game::fSubtitles); },
                             {128, 229}, {228, 129}, false, true};
    return showChoice(thread, vars, c);
}

int fe_GetStereo(int thread, char*, ScriptThread*, CurrentVariables& vars, bool&) {
    static const Choice c = {"system_stereo", "system_stereo_t", [] { return u32(Game::fPlayer1AudioPlaybackMode); },
                             {230, 131}, {130, 231}, false, false};
    return showChoice(thread, vars, c);
}

int fe_GetSoundVolume(int thread, char*, ScriptThread*, CurrentVariables& vars, bool&) {
    // The effect volume stands for all three that fe_SetSoundVolume sets. With step 73 the bar is
    // full from 1022, just under the limit of 1024.
    return showLevel(thread, vars, "system_sound_volume", "system_sound_volume_t", Game::soundEffectVolume, kSoundBar,
                     73);
}

int fe_GetMusicVolume(int thread, char*, ScriptThread*, CurrentVariables& vars, bool&) {
    // Step 71 fills the bar from 994, close to the setter's limit of 1000.
    return showLevel(thread, vars, "system_music_volume", "system_music_volume_t", Game::musicVolume, kLevelBar, 71);
}

int fe_GetBrightness(int thread, char*, ScriptThread*, CurrentVariables& vars, bool&) {
    // The setter's floor of 16 is below one step, so the lowest setting draws an empty bar; 252
    // and above draw a full one.
    return showLevel(thread, vars, "system_brightness", "system_brightness_t", Game::brightness, kLevelBar, 18);
}

int fe_GetContrast(int thread, char*, ScriptThread*, CurrentVariables& vars, bool&) {
    return showLevel(thread, vars, "system_contrast", "system_contrast_t", Game::contrast, kLevelBar, 18);
}

int fe_GetIdolsFound(int thread, char*, ScriptThread*, CurrentVariables& vars, bool&) {
    for (int k = 0; k < 6; k++) {
        char name[32];
        std::snprintf(name, sizeof name, "system_idol_found_%d", k);
        // Idol k is bit 53 + k of the story flags, so system_idol_found_2 reads bit 55. The last,
        // bit 58, stays clear of bit 62, which fe_SavePosAndFace sets in the same word.
        setNumber(vars, name, (Game::sFlags >> (53 + k)) & 1 ? 1.0f : 0.0f);
    }
    return thread;
}

// The health graph (the player's hit points as a labelled bar of ten
// characters, kept in a text-message variable) and the sound command of the
// menu scripts.
#include <cstdio>

#include "flow/game.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "player/vuduve_internal.h"
#include "script/fe_world.h"
#include "shell/StringTable.h"
#include "snddrv/snddrv.h"
#include "sound/sound.h"
#include "sprite/font.h"

namespace {

// Turns the first player's hit points into a line of text and plays sounds for the menu scripts.
// The graph handler takes a variable name and a place from the script line, has the bar built from
// current and maximum hit points, prints it after a string-table label and keeps the message's
// handle in the named variable. The next call with that name finds the old message there and frees
// it before printing anew.
constexpr int kHealthLabel = 920;
constexpr s32 kTextDepth = 1048560;
constexpr char kBar[] = "[]][[][]][";

float numberField(const char* line, int n) {
    char field[32];
    fe_get_field(line, n, field, sizeof field);
    return gFrontendManager->fe_get_number(field);
}

}  // namespace

// The fill is counted from the left: 50 of 100 points gives n = 5, so indices 9 down to 5 turn
// into "|" and the text is "[]][[|||||". A maximum of 0 or less counts as empty, and n of 10 or
// more leaves the pattern whole.
void fe_health_bar(float hitPoints, float maxHitPoints, char (&bar)[11]) {
    const float ratio = maxHitPoints > 0.0f ? hitPoints / maxHitPoints : 0.0f;
    const s32 n = fe_to_int(10.0f * ratio);
    std::snprintf(bar, sizeof bar, "%s", kBar);
    // The last 10 - n characters become "|", never more than the ten.
    for (s32 i = 0; i < 10 - n && i < 10; i++) bar[9 - i] = '|';
}

int fe_DisplayHealthGraph(int thread, char* line, ScriptThread* th, CurrentVariables& vars, bool&) {
    // Only where there is a player (not in the shell): the variable keeps
    // what it held otherwise.
    const Player* player = gPlayer1Handle ? vuduve_playerOf(gPlayer1Handle) : nullptr;
    if (!player) return thread;
    char name[32];
    fe_get_field(line, 1, name, sizeof name);
    const float x = numberField(line, 2), y = numberField(line, 3);
    // Must come before the variable is overwritten below: the old handle is lost there, and the
    // old text could no longer be freed by name.
    if (dvar* old = vars.lookup(name)) gFrontendManager->fe_free_data(old);
    const char* label = gStringTableManager ? gStringTableManager->GetString(kHealthLabel) : nullptr;
    char bar[11];
    fe_health_bar(player->life.hitPoints, player->life.maxHitPoints, bar);
    char text[96];
    std::snprintf(text, sizeof text, "%s %s", label ? label : "", bar);
    TextMessage* message = nullptr;
    FontManager* fm = fe_fonts();
    if (fm && fm->fontCount > 0) {
        fm->SetDefaultFont(static_cast<unsigned char>(th->font & 0xFF));
        IVector3d p;
        p.x = fe_to_int(x) + 2045;
        p.y = fe_to_int(0.46f * y) + 2045;
        p.z = kTextDepth;
        // Works on a copy, so the colours and scale set here do not carry over to the thread's
        // later texts.
        TextEffects effects = th->effects;
        effects.mainColour[0] = 52;
        effects.mainColour[1] = 38;
        effects.mainColour[2] = 38;
        effects.mainColour[3] = 128;
        effects.scale = 0.9f;
        message = fm->PrintString(&p, text, th->textTime, &effects, nullptr);
    }
    dvar& v = vars[StaticString<32>(name)];
    v = dvar();
    v.handle = fe_message_handle(message);
    v.type = kVarTextMessage;
    return thread;
}

int fe_Sound(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    const s32 id = fe_to_int(numberField(line, 1));
    // Only the variable's existence counts: even when it holds 0, the music volume is used.
    const bool music = vars.find(StaticString<32>("script_adjust_menu_music_vol")) >= 0;
    snd_SetMasterVolume(3, static_cast<int>(music ? Game::musicVolume : Game::soundEffectVolume));
    if (gSoundManager) gSoundManager->playSound(id, -1, -1, &SoundManager::defaultAdvancedSettings);
    return thread;
}

// The level commands: which level is played and which came before, the next
// level (plainly or as the player's own choice), the last story chapter
// completed, leaving the level; and the chapter names and movie cards the
// menus show.
#include <cstdio>

#include "flow/game.h"
#include "flow/levelmanager.h"
#include "flow/scene.h"
#include "levelobj/extras.h"
#include "obj/inventory.h"
#include "script/fe_world.h"

u32 g_Training3_unlimited_arrows = 0;

const u16 aLevelNameIndices[39] = {
    1206, 1206, 1206, 1206, 1206, 1206, 1206,  // the grid, the sage, training 1-5
    1207, 1208, 1209, 1210, 1211,              // the five inn interiors
    1206, 1207, 1208, 1208,                    // the inn's outside, ruins, burial ground, ruins exam
    1209, 1209, 1209, 1209,                    // the village levels
    1210, 1210,                                // the fortress
    1211, 1211, 1211, 1211,                    // the island levels
    1212, 1212, 1212,                          // the necro levels
    1206, 1206, 1206, 1206, 1206, 1206, 1206, 1206, 1206, 1206,  // tests, arenas, the unnamed slot
};

u16 GetLevelNameStringId(unsigned level) { return aLevelNameIndices[level < 39 ? level : 0]; }

int ConvertMovieIdToCardIndex(int id) {
    static constexpr int kMovieCards[18] = {25, 1, 49, 3, 39, 5, 38, 41, 7, 9, 43, 23, 20, 45, 11, 12, 47, 51};
    for (int i = 0; i < 18; i++)
        if (kMovieCards[i] == id) return i + 1;
    return 0;
}

namespace {

constexpr int kBowTrainingLevel = 4;

// The output variable of field 1 set to a number.
void setNumberOut(char* line, CurrentVariables& vars, float value) {
    char name[32];
    fe_get_field(line, 1, name, sizeof name);
    vars[StaticString<32>(name)] = d_set_value(value);
}

// The output variable of field 1 set to the level's display name; "none" for
// a level without a record.
void setLevelName(char* line, CurrentVariables& vars, int level) {
    char name[32];
    fe_get_field(line, 1, name, sizeof name);
    const LevelInfo* info = gSceneManager ? gSceneManager->getLevelInfo(static_cast<eLevel>(level)) : nullptr;
    vars[StaticString<32>(name)] = d_set_data(info ? info->getName() : "none");
}

// The level named literally in field 1 becomes the next level. Case is
// ignored and the first slot of the name wins (the inn interiors share one).
// The unnamed last slot has no level behind it: an empty name selects nothing.
void setNextLevel(char* line, bool playersChoice) {
    char name[32];
    fe_get_field(line, 1, name, sizeof name);
    if (!name[0] || !gSceneManager || !gLevelManager) return;
    const eLevel level = gSceneManager->findlevelenum(name);
    if (level >= kLevelCount) return;
    gLevelManager->nextLevel = level;
    game.setAvailableLevels();
    Game::fLevelCheatActive = playersChoice ? 1 : 0;
    Game::fLevelCheatFromInn = 0;
}

}  // namespace

int fe_GetLevel(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    setLevelName(line, vars, gLevelManager ? gLevelManager->level : kLevelNone);
    return thread;
}

int fe_GetPreviousLevel(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    setLevelName(line, vars, gLevelManager ? gLevelManager->previousLevel : kLevelNone);
    return thread;
}

int fe_SetLevel(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    setNextLevel(line, false);
    return thread;
}

int fe_SetPlayerOverrideLevel(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    setNextLevel(line, true);
    return thread;
}

int fe_GetLevelCheatActive(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    setNumberOut(line, vars, Game::fLevelCheatActive ? 1.0f : 0.0f);
    return thread;
}

int fe_CompletedLevel(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    setNumberOut(line, vars, static_cast<float>(LastCompletedLevel()));
    return thread;
}

int fe_ExitLevel(int thread, char*, ScriptThread*, CurrentVariables& vars, bool&) {
    s32 context = 0;
    if (vars.find(StaticString<32>("exit_level_context")) >= 0)
        context = fe_to_int(gFrontendManager->fe_get_number("exit_level_context"));
    if (context == 4) game.exitFlags |= kExitScript | kExitToInn;
    else if (context < 1 || context > 3) game.exitFlags |= kExitScript;
    if (gLevelManager && gLevelManager->level == kBowTrainingLevel) {
        // The practice lent the unlimited arrows: they go back unless the
        // player owned them before it.
        if (!g_Training3_unlimited_arrows) Game::fPlayer1SecretCodeActiveFlags0 &= ~Inventory::kUnlimitedArrows;
        g_Training3_unlimited_arrows = 0;
    }
    game.fadeInAtStart = 1;
    game.exitLevel(2);
    return thread;
}

// The queries of the player's progress: completed challenge groups, the
// difficulty, the hints shown, the current level's challenge list printed
// into the pause screen, and the menus' unlock lists.
#include <cstdio>
#include <cstring>

#include "flow/game.h"
#include "script/fe_game.h"
#include "script/unlock_lists.h"

namespace {

// Which bit of which progress word says a group of six is complete.
int completion(int thread, char* line, CurrentVariables& vars, const u32& word, const u8 (&bits)[6]) {
    char name[32], index[32];
    // Field 1 names the variable that gets the answer, field 2 gives the place in the group.
    fe_get_field(line, 1, name, sizeof name);
    fe_get_field(line, 2, index, sizeof index);
    const s32 i = fe_to_int(gFrontendManager->fe_get_number(index));
    // The range test runs first, so bits is never read outside its six entries; an index outside 0
    // to 5 answers 0. For fe_GetChallengesComplete, index 1 tests bit 28.
    const bool done = i >= 0 && i <= 5 && ((word >> bits[i]) & 1);
    vars[StaticString<32>(name)] = d_set_value(done ? 1.0f : 0.0f);
    return thread;
}

// The shared ending of the queries that answer with one number in the variable named by field 1.
int numberResult(int thread, char* line, CurrentVariables& vars, float value) {
    char name[32];
    fe_get_field(line, 1, name, sizeof name);
    vars[StaticString<32>(name)] = d_set_value(value);
    return thread;
}

// The pause screen's challenge lines: widths in characters, places in
// screen units.
enum { kLineLength = 46, kLastBreak = 45, kContinuationIndent = 25 };

}  // namespace

int fe_GetChallengesComplete(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    // The bits are not in sequence: the first and last groups use 6 and 7, next to bits 0 to 5 of
    // the same word, which fe_GetArenaBCChallengesComplete reads.
    static constexpr u8 kBits[6] = {6, 28, 29, 30, 31, 7};
    return completion(thread, line, vars, Game::fPlayer1SecretCodeFlags0, kBits);
}

int fe_GetArenaTAChallengesComplete(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    // These positions belong to the second progress word, so they cannot clash with the other two
    // tables.
    static constexpr u8 kBits[6] = {3, 5, 8, 11, 14, 17};
    return completion(thread, line, vars, Game::fPlayer1SecretCodeFlags1, kBits);
}

int fe_GetArenaBCChallengesComplete(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    static constexpr u8 kBits[6] = {0, 1, 2, 3, 4, 5};
    return completion(thread, line, vars, Game::fPlayer1SecretCodeFlags0, kBits);
}

int fe_GetDifficulty(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    return numberResult(thread, line, vars, static_cast<float>(Game::difficulty));
}

int fe_GetNumMessagesPlayed(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    // The number of the next slot serves as the count of messages.
    return numberResult(thread, line, vars, static_cast<float>(IngameTextMessageGetNextMessageSlot()));
}

int fe_GetChallenges(int thread, char*, ScriptThread* th, CurrentVariables& vars, bool&) {
    if (!gLevelManager) return thread;
    FontManager* fm = fe_fonts();
    // Two separate counters: printed numbers the variables across all challenges, while row places
    // the lines and also counts the gaps.
    int printed = 0, row = 0;
    for (u32 i = 0; i < gLevelManager->challengeCount; i++) {
        const LevelChallenge* c = gLevelManager->getNthLevelChallenge(i);
        char description[128];
        // A skipped challenge takes neither a variable number nor a row.
        if (!c || !c->getDescription(description, sizeof description) || !description[0]) continue;
        char text[160];
        // The colour code in front counts towards the line length measured below.
        std::snprintf(text, sizeof text, "%s%s", c->done ? "~C1~ " : "~LD~  ", description);
        int indent = 0;
        for (char* rest = text; *rest;) {
            char name[32];
            // Counted up before use, so the first name is TextPauseLT1.
            std::snprintf(name, sizeof name, "TextPauseLT%d", ++printed);
            IVector3d at;
            at.x = 1785 + indent;
            // Row 0 gives -155 * 0.46 = -71.3, cut to -71, so y is 1974; row 2 gives -54 and 1991.
            at.y = 2045 + static_cast<s32>(static_cast<float>(row * 18 - 155) * 0.46f);
            at.z = 0xFFFF0;
            char* next = nullptr;
            // Up to 45 characters fit on one line and are printed whole.
            if (std::strlen(rest) >= kLineLength) {
                // Searches backwards for the last space that leaves at most 45 characters. If
                // there is none, next stays null and the whole rest goes on one line.
                for (int k = kLastBreak; k >= 1; k--)
                    if (rest[k] == ' ') {
                        rest[k] = 0;
                        next = rest + k + 1;
                        indent = kContinuationIndent;
                        // The place was worked out above, so the new row and indent apply only to
                        // the continuation.
                        row++;
                        break;
                    }
            }
            TextMessage* m = fm && fm->fontCount ? fm->PrintString(&at, rest, th->textTime, &th->effects, nullptr)
                                                 : nullptr;
            // The variable is written even when no message could be made.
            dvar v;
            v.handle = fe_message_handle(m);
            v.type = kVarTextMessage;
            vars[StaticString<32>(name)] = v;
            if (m) m->SetScale(0.7f);
            // Without a break this steps to the terminator, which ends the loop.
            rest = next ? next : rest + std::strlen(rest);
        }
        // Leaves one blank row between challenges.
        row += 2;
    }
    return thread;
}

// The menus' unlock lists are filled by the list builders of the same names.
int fe_GetArenas(int thread, char*, ScriptThread*, CurrentVariables& vars, bool&) {
    GetArenas(vars);
    return thread;
}

int fe_GetCheats(int thread, char*, ScriptThread*, CurrentVariables& vars, bool&) {
    // Nothing is taken from the line; the builder gets just the variable store.
    GetCheats(vars);
    return thread;
}

int fe_GetLevels(int thread, char*, ScriptThread*, CurrentVariables& vars, bool&) {
    GetLevels(vars);
    return thread;
}

int fe_GetMovies(int thread, char*, ScriptThread*, CurrentVariables& vars, bool&) {
    GetMovies(vars);
    return thread;
}

int fe_GetOutfits(int thread, char*, ScriptThread*, CurrentVariables& vars, bool&) {
    GetOutfits(vars);
    return thread;
}

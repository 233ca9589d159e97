// The memory-card commands of the front-end and pause-menu scripts: what the
// card in slot 0 holds, published in script variables; formatting, the save
// set, the save with a save scroll, deleting a slot, and the lit 3-D card of
// the slot under the cursor. GetCardInfo spreads its card work over frames
// in the thread's spare word; the others wait for their card commands inside
// the frame.
#include <cstdio>
#include <cstring>

#include "flow/game.h"
#include "flow/levelmanager.h"
#include "obj/icon.h"
#include "player/player.h"
#include "player/vuduve_internal.h"
#include "script/fe_card.h"
#include "script/fe_game.h"
#include "script/fe_world.h"
#include "shell/gameshell.h"
#include "shell/mcgame_poll.h"
#include "shell/mcgame_save.h"

// The card picture of each level; a slot's picture name is this with the
// slot's letter after it.
const char* const card_names[kCardNameLevels] = {
    "cardISLAND", "cardISLAND", "cardISLAND",  "cardISLAND",  "cardISLAND",  "cardISLAND",  "cardISLAND",
    "cardISLAND", "cardISLAND", "cardISLAND",  "cardISLAND",  "cardISLAND",  "cardISLAND",  "cardRUINS",
    "cardBURIAL", "cardRUINS",  "cardVILLAGE", "cardVILLAGE", "cardVILLAGE", "cardVILLAGE", "cardKEEP",
    "cardKEEP",   "cardISLAND", "cardISLAND",  "cardISLAND",  "cardISLAND",  "cardNECRO",   "cardNECRO",
    "cardNECRO",  "cardISLAND", "cardISLAND",  "cardISLAND",  "cardISLAND",  "cardISLAND",  "cardISLAND",
    "cardISLAND", "cardISLAND", "cardISLAND",  "cardISLAND",  "cardISLAND",
};


namespace {

// Every card command here goes to this one card slot, while the save slots A, B and C are places
// inside the save set on that card.
constexpr int kCardSlot = 0;
constexpr s32 kCardOfThisConsole = 2;
// Indexed by save slot 0 to 2; the fourth element is only the string's terminator.
const char kSlotLetters[4] = "ABC";

void setNumber(CurrentVariables& vars, const char* name, float value) {
    vars[StaticString<32>(name)] = d_set_value(value);
}
void setText(CurrentVariables& vars, const char* name, const char* value) {
    vars[StaticString<32>(name)] = d_set_data(value);
}

Player* player() { return vuduve_playerOf(gPlayer1Handle); }

// The chosen save slot of SetMemSlot.
int chosenSlot() { return gFrontendManager ? gFrontendManager->memSlot : 0; }

// Besides the verdict, the caller gets the whole card answer in r, and prepareCard reads
// formatState from it. The next command run with the same r may overwrite it.
bool cardOfThisConsole(mcgCommandResult& r) {
    return mcgRunToEnd([] { return mcgGetCardInfoNB(kCardSlot); }, r) && r.cardInfo.cardType == kCardOfThisConsole;
}
bool saveSetExists(mcgCommandResult& r) {
    return mcgRunToEnd([] { return mcgGameDataExistsNB(kCardSlot); }, r);
}
bool loadSummaries(mcgCommandResult& r) {
    return mcgRunToEnd([] { return mcgLoadSummaryDataNB(kCardSlot); }, r);
}
bool createSaveSet(mcgCommandResult& r) {
    return mcgRunToEnd([] { return mcgCreateGameDataNB(kCardSlot); }, r);
}
bool saveSetReady(mcgCommandResult& r) { return mcgMakeSaveSetReady(kCardSlot, r); }

// ---- GetCardInfo's state, kept between frames ----
struct CardSurvey {
    MCCardInfo info;
    u8 used, newCard, a, b, c, space, exists;
    // Null until the summaries have been loaded, and publishSurvey takes a null entry as an empty
    // slot, so a survey that ends early still publishes a full set of variables.
    const mcgGameBufferSummary* summaries[3];
    bool globalKept;
    char names[3][64];
};
// There is one survey for all threads, not one per thread, and the start step of GetCardInfo
// clears it.
CardSurvey survey;

// The step sits in the running thread's spare word, so a line that is run again in a later frame
// goes on where it left off. Start has to be 0 in a fresh thread, and the last step puts it back
// for the next GetCardInfo of that thread.
enum : u32 { kStepStart = 0, kStepInfo = 1, kStepSpace = 2, kStepExists = 3, kStepSummaries = 5, kStepPublish = 6 };

// Each slot starts with the empty picture, such as cardA, and a used, undamaged one gets its
// level's picture instead: level 13 in slot 1 gives cardRUINS plus B, so cardRUINSB. A level
// beyond the table keeps the empty picture but still counts as used.
void publishSurvey(CurrentVariables& vars) {
    u8* slotUsed[3] = {&survey.a, &survey.b, &survey.c};
    bool overwrite = false;
    for (int i = 0; i < 3; i++) {
        std::snprintf(survey.names[i], sizeof survey.names[i], "card%c", kSlotLetters[i]);
        const mcgGameBufferSummary* s = survey.summaries[i];
        if (!s || !s->used) continue;
        // A damaged slot shows the empty slot's picture.
        if (s->level < kCardNameLevels && !mcgSlotDamaged(i))
            std::snprintf(survey.names[i], sizeof survey.names[i], "%s%c", card_names[s->level], kSlotLetters[i]);
        *slotUsed[i] = 1;
        // Saving would overwrite a game only if the slot chosen with SetMemSlot is in use; a
        // damaged slot counts too if its summary says used.
        if (chosenSlot() == i) overwrite = true;
    }
    const mcgGlobalSummary* global = mcgGetGlobalSummaryData();
    setNumber(vars, "system_memcard_used", survey.used);
    setNumber(vars, "system_memcard_newcard", survey.newCard);
    setNumber(vars, "system_memcard_formatted", survey.info.formatState != 0 ? 1.0f : 0.0f);
    setNumber(vars, "system_memcard_space", survey.space);
    setText(vars, "system_memcard_NameA", survey.names[0]);
    setText(vars, "system_memcard_NameB", survey.names[1]);
    setText(vars, "system_memcard_NameC", survey.names[2]);
    setNumber(vars, "system_memcard_A", survey.a);
    setNumber(vars, "system_memcard_B", survey.b);
    setNumber(vars, "system_memcard_C", survey.c);
    // The last slot is taken from the global summary only if this survey loaded it; otherwise slot
    // 0 is published.
    setNumber(vars, "system_memcard_recent_buf", survey.globalKept ? global->lastSlot : 0.0f);
    setNumber(vars, "system_memcard_overwrite", overwrite ? 1.0f : 0.0f);
    setNumber(vars, "system_memcard_data_exists", survey.exists);
    // An id of 0 means that no card has been saved to or recorded yet, so it counts as different
    // even if the card's own id were 0 as well.
    setNumber(vars, "system_memcard_different_card",
              Game::save_game_card_id == 0 || Game::save_game_card_id != global->cardId ? 1.0f : 0.0f);
}

// ---- the card icons ----
u32 lastCard = 0;  // the handle of the icon made active last; 0: none

// Rows 0 to 2 are the same for both states, so only the ambient row 3 tells them apart, with red
// in column 0. The active card gets an even 0.35, the inactive one 0.1 in red and nothing in the
// other two.
void lightCard(Icon* icon, float ambientRed, float ambientOther) {
    Matrix& m = icon->light[1];
    for (int c = 0; c < 3; c++) {
        m.m[0][c] = 0.6f;
        m.m[1][c] = m.m[2][c] = 0.2f;
        m.m[3][c] = c == 0 ? ambientRed : ambientOther;
    }
}
void lightActive(Icon* icon) { lightCard(icon, 0.35f, 0.35f); }
void lightInactive(Icon* icon) { lightCard(icon, 0.1f, 0.0f); }

Icon* iconField(const char* line, int n) {
    char name[32];
    fe_get_field(line, n, name, sizeof name);
    return gFrontendManager->fe_get_icon(name);
}
float numberField(const char* line, int n) {
    char field[32];
    fe_get_field(line, n, field, sizeof field);
    return gFrontendManager->fe_get_number(field);
}

// The blocking card preparation: with `format` an unformatted card is
// formatted, with `create` a missing save set is created; an unformatted
// card that is not formatted here counts as an error.
int prepareCard(int thread, CurrentVariables& vars, bool format, bool create) {
    // FormatCard asks for both steps, FormatCard2 for the format alone and SetupGameData for the
    // save set alone. One error flag gathers the failures of all steps and is published on every
    // path, so the scripts never read a stale value.
    bool error = false;
    mcgCommandResult r{};
    if (!cardOfThisConsole(r)) {
        error = true;
    } else {
        // Kept in a local because the format command below reuses r.
        bool formatted = r.cardInfo.formatState != 0;
        if (!formatted && format) {
            if (!mcgRunToEnd([] { return mcgFormatNB(kCardSlot); }, r)) error = true;
            formatted = true;  // the save set's step follows all the same
        } else if (!formatted) {
            error = true;
        }
        if (create && formatted && !saveSetReady(r)) error = true;
    }
    setNumber(vars, "system_memcard_format_error", error ? 1.0f : 0.0f);
    return thread;
}

}  // namespace

// Clearing the handle keeps the first ActiveCard of a new run from dimming an icon of the run
// before.
void fe_resetCardCommands() {
    survey = CardSurvey{};
    lastCard = 0;
}

int fe_GetMemCardLevelNames(int thread, char*, ScriptThread*, CurrentVariables& vars, bool&) {
    // All three slots get their defaults first, so the early return after a failed load still
    // leaves no slot with values from an earlier call. Damaged slots are then marked, and the used
    // ones filled in last.
    for (int i = 0; i < 3; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "level_name_%c", kSlotLetters[i]);
        setNumber(vars, name, 1206.0f);
        std::snprintf(name, sizeof name, "level_time_%c", kSlotLetters[i]);
        setText(vars, name, "0:00");
    }
    mcgCommandResult r{};
    const bool loaded = loadSummaries(r);
    // A damaged slot says so where its time would be, and the file is named once.
    if (!loaded && mcgMainFileDamaged()) mcgReportDamagedMainFile();
    for (int i = 0; i < 3; i++) {
        if (!mcgSlotDamaged(i)) continue;
        char name[32];
        std::snprintf(name, sizeof name, "level_time_%c", kSlotLetters[i]);
        setText(vars, name, "DAMAGED");
        // The level is read from the summary, so this report is made only when the summaries did
        // load.
        if (loaded)
            mcgReportDamagedSave(i, mcgSaveFault{kMcgSaveFileMain, mcgSummaryLevelFault(mcgGetSummaryData(i)->level)});
    }
    if (!loaded) return thread;
    for (int i = 0; i < 3; i++) {
        const mcgGameBufferSummary* s = mcgGetSummaryData(i);
        // Skipping damaged slots here keeps the DAMAGED text set above from being replaced by a
        // time.
        if (!s || !s->used || mcgSlotDamaged(i)) continue;
        char name[32], time[32];
        std::snprintf(name, sizeof name, "level_name_%c", kSlotLetters[i]);
        // The variable holds the number of a string, not the name itself; the time below is stored
        // as text.
        setNumber(vars, name, static_cast<float>(GetLevelNameStringId(s->level)));
        GameShell::ConvertSecondsToTime(s->gameSeconds, time);
        std::snprintf(name, sizeof name, "level_time_%c", kSlotLetters[i]);
        setText(vars, name, time);
    }
    return thread;
}

int fe_GetCardInfo(int thread, char*, ScriptThread* th, CurrentVariables& vars, bool& stop) {
    // With stop set the thread's line is not stepped for this command, which is why the last step
    // advances it by hand. Returning thread + 1 without that lets the other threads run and brings
    // this same line back later.
    stop = true;
    mcgCommandResult r{};
    if (th->spare == kStepStart) {
        survey = CardSurvey{};
        // If the first command cannot even start, the step jumps to publishing; the line then runs
        // again and publishes the cleared survey, which reads as no card.
        th->spare = mcgGetCardInfoNB(kCardSlot) ? kStepInfo : kStepPublish;
        if (th->spare == kStepPublish) return thread;
    }
    if (th->spare == kStepInfo) {
        // A false status means the command is still running, so the thread yields without changing
        // its step.
        if (!mcgGetStatus(r)) return thread + 1;
        survey.info = r.cardInfo;
        survey.newCard = r.cardInfo.result != 0;
        survey.used = r.cardInfo.cardType == kCardOfThisConsole;
        th->spare = kStepSpace;
    }
    if (th->spare == kStepSpace) {
        // Publishing is the default next step, replaced only if the card is usable and the
        // existence check has started.
        th->spare = kStepPublish;
        if (survey.used) {
            // Free space is counted in units of 1024 and the need in single ones, so 100 free
            // covers a need of up to 102400.
            if (mcgGetSpaceNeeded() <= survey.info.freeSpace * 1024) survey.space = 1;
            if (mcgGameDataExistsNB(kCardSlot)) th->spare = kStepExists;
        }
    }
    if (th->spare == kStepExists) {
        if (!mcgGetStatus(r)) return thread + 1;
        survey.exists = r.success == 1;
        th->spare = kStepPublish;
        if (survey.exists) {
            // A save set already on the card has its room, so space is reported even when too
            // little is free for a new one.
            survey.space = 1;
            if (mcgLoadSummaryDataNB(kCardSlot)) th->spare = kStepSummaries;
        }
    }
    if (th->spare == kStepSummaries) {
        if (!mcgGetStatus(r)) return thread + 1;
        // After a failed load the summary pointers stay null: the set is published as existing,
        // but with all three slots empty.
        if (r.success == 1) {
            for (int i = 0; i < 3; i++) survey.summaries[i] = mcgGetSummaryData(i);
            survey.globalKept = true;
        }
        th->spare = kStepPublish;
    }
    publishSurvey(vars);
    // Both resets belong together: the step goes back to the start and the line moves on, or the
    // survey would begin again on this same line.
    th->spare = kStepStart;
    th->line++;
    return thread;
}

int fe_FormatCard(int thread, char*, ScriptThread*, CurrentVariables& vars, bool&) {
    return prepareCard(thread, vars, true, true);
}
int fe_FormatCard2(int thread, char*, ScriptThread*, CurrentVariables& vars, bool&) {
    return prepareCard(thread, vars, true, false);
}
int fe_SetupGameData(int thread, char*, ScriptThread*, CurrentVariables& vars, bool&) {
    return prepareCard(thread, vars, false, true);
}

int fe_UseSaveScroll(int thread, char*, ScriptThread*, CurrentVariables& vars, bool&) {
    // Set to 0 before anything can fail, so each early return below reports an unsaved game.
    setNumber(vars, "system_memcardsave", 0.0f);
    mcgCommandResult r{};
    if (!cardOfThisConsole(r)) return thread;
    // The result is not needed here, because a set that is not ready shows up as a failed load on
    // the next line.
    saveSetReady(r);
    if (!loadSummaries(r)) return thread;
    const int slot = chosenSlot();
    if (gLevelManager) gLevelManager->recordSave(kCardSlot, static_cast<u8>(slot));
    Player* p = player();
    // The count is lowered only while the save runs and is put back whether it works or not.
    // Starting with 3 scrolls, the file holds 2; the player then has 3 again, and 2 after a
    // success.
    const u32 n = p ? p->saveScrollCnt : 0;
    // The saved game holds the scroll already used.
    if (p && n > 0) p->setSaveScrollCnt(n - 1);
    if (!mcgSaveGameNB(kCardSlot, slot, false, false, true)) {
        if (p) p->setSaveScrollCnt(n);
        return thread;
    }
    const bool saved = mcgWaitForEnd(r).success == 1;
    setNumber(vars, "system_memcardsave", saved ? 1.0f : 0.0f);
    if (p) p->setSaveScrollCnt(n);
    if (saved) {
        // GetCardInfo compares this id with the inserted card's to tell whether it is a different
        // card.
        Game::save_game_card_id = mcgGetGlobalSummaryData()->cardId;
        if (p && p->saveScrollCnt > 0) p->setSaveScrollCnt(p->saveScrollCnt - 1);
    }
    return thread;
}

int fe_MemCardDelete(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    const int slot = fe_to_int(numberField(line, 1));
    bool result = false;
    mcgCommandResult r{};
    bool ready = cardOfThisConsole(r) && saveSetExists(r);
    // A set whose main file is damaged is mended first: made afresh, it lists
    // again the slots whose games are whole, and the chosen one goes then.
    if (ready && !loadSummaries(r)) ready = mcgMainFileDamaged() && createSaveSet(r) && loadSummaries(r);
    if (ready && mcgRunToEnd([slot] { return mcgDeleteGameNB(kCardSlot, slot); }, r)) {
        // The summaries are read again, since the copies from before the delete still list the
        // slot that has just gone.
        result = loadSummaries(r);
        if (result) {
            bool anyUsed = false;
            for (int i = 0; i < 3; i++) anyUsed |= mcgGetSummaryData(i)->used != 0;
            // With the last game gone the whole save set is removed too, and the published result
            // is then that of this second deletion.
            if (!anyUsed) result = mcgRunToEnd([] { return mcgDeleteGameDataNB(kCardSlot); }, r);
        }
    }
    setNumber(vars, "system_memdelete", result ? 1.0f : 0.0f);
    return thread;
}

int fe_SetMemSlot(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    // Slots 0, 1 and 2 stand for A, B and C; the later save and survey commands read the choice
    // through chosenSlot.
    gFrontendManager->memSlot = fe_to_int(numberField(line, 1));
    return thread;
}

int fe_SaveGameAtStart(int thread, char*, ScriptThread*, CurrentVariables&, bool&) {
    if (!gFrontendManager) return thread;
    // The new game is set up first because the save takes the state as it then stands. No variable
    // tells the script whether the save worked.
    game.newGame();
    mcgCommandResult r{};
    mcgRunToEnd([] { return mcgSaveGameNB(kCardSlot, chosenSlot(), true, false, true); }, r);
    return thread;
}

int fe_SetScrollCnt(int thread, char*, ScriptThread*, CurrentVariables&, bool&) {
    // The count comes from the script variable and not from the line; a negative number or NaN
    // becomes 0.
    if (Player* p = player()) p->setSaveScrollCnt(fe_to_uint(gFrontendManager->fe_get_number("system_scrollcount")));
    return thread;
}

int fe_GetScrollCnt(int thread, char*, ScriptThread*, CurrentVariables& vars, bool&) {
    // Without a player the variable keeps its old value.
    if (Player* p = player()) setNumber(vars, "system_scrollcount", static_cast<float>(p->saveScrollCnt));
    return thread;
}

int fe_ActiveCard(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    // A zero in field 3 leaves everything as it is, including the card that is lit now.
    if (numberField(line, 3) == 0.0f) return thread;
    Icon* icon = iconField(line, 4);
    // The previous card is reached through its handle: an icon the scripts
    // released since then is no longer found.
    if (Icon* previous = fe_icon_from_handle(lastCard); previous && previous != icon) lightInactive(previous);
    if (icon) lightActive(icon);
    lastCard = fe_icon_handle(icon);
    return thread;
}

int fe_InactiveCard(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    if (Icon* icon = iconField(line, 1)) lightInactive(icon);
    return thread;
}

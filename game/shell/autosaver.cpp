// The auto-saver's dialogue machine (see autosaver.h). Each state takes one
// step a frame; the card commands are polled, the scripts' answers read
// from their variables once the scripts have created them.
#include "shell/autosaver.h"

#include "flow/game.h"
#include "flow/levelmanager.h"
#include "script/frontend.h"
#include "shell/mcgame_card.h"
#include "shell/mcgame_poll.h"
#include "tSystem/sysPrintf.h"

// The request lives in statics, apart from the machine's own fields: Init leaves them alone, and
// stepState looks at them when it is idle.
u8 AutoSaver::autoSaveRequest = 0;
u32 AutoSaver::conditions = 0;
float AutoSaver::timeUntilRequest = -1.0f;
eLevel AutoSaver::saveLevel = kLevelNone;

namespace {

enum : s8 {
    kIdle = 0,
    kDelay = 1,
    kUnlockedPrompt = 2,
    kUnlockedAnswer = 3,
    kCardCheck = 4,
    kCardInfo = 5,
    kDirectory = 6,
    kCreateWait = 7,
    kCreate = 8,
    kSave = 9,
    kSaving = 10,
    kFormat = 11,
    kNoCard = 12,
    kCheatsWait = 13,
    kCheats = 14,
    kOutfitWait = 15,
    kOutfit = 16,
    kSummaries = 17,
    kOverwrite = 18,
    kChooseFileStart = 19,
    kChooseFile = 20,
    kNoSpace = 21,
    kError = 22,
    kSetupData = 23,
    kRemoved = 24,
};

// The dialogue threads, in the order KillAllThreads ends them.
enum { kPrompt, kMenu, kNoCardThread, kNoSpaceThread, kErrorThread, kFormatThread, kOverwriteThread,
       kChooseFileThread, kSetupDataThread };
// One set of handles for all AutoSaver objects. The enum above, this array and kThreadNames share
// their indices, so a new dialogue needs a place in all three.
s32 threads[AutoSaver::kThreadHandles] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
const char* const kThreadNames[AutoSaver::kThreadHandles] = {
    "threadPromptSaveUnlockedItems", "threadAutoSaveMenu",      "threadAutoSaveNoCard",
    "threadAutoSaveNoSpace",         "threadAutoSaveError",     "threadAutoSaveFormat",
    "threadAutoSaveOverwrite",       "threadAutoSaveChooseFile", "threadAutoSaveSetupData"};

constexpr int kCardSlot = 0;
constexpr float kSageDelay = 0.5f, kRemovedWait = 7.0f;

FrontendManager& fe() { return game.frontendManager; }
void set(const char* name, const char* value) { fe().fe_set_data(name, value); }
void status(const char* value) { set("asmAutoSaveStatus", value); }
int number(const char* name) { return fe_to_int(fe().fe_get_number(name)); }
// The answer of a dialogue; `waiting` while the script has not created it.
constexpr int kNoAnswer = -1000;
// An absent variable gives -1000, which no case of the answer switches takes, so the state just
// waits another frame. The "-1" written before a dialogue is spawned works the same way and keeps
// an old answer from being read as the new one.
int answer(const char* name) { return fe().variables.lookup(name) ? number(name) : kNoAnswer; }
s32 spawn(const char* label) { return fe().fe_spawn(label, -1); }

// Clamps the front end's slot to 0..2: -1 gives 0 and 5 gives 2.
int saveSlot() {
    const int s = fe().memSlot;
    return s < 0 ? 0 : s > 2 ? 2 : s;
}
eLevel currentLevel() { return gLevelManager ? gLevelManager->level : kLevelNone; }
bool paused() { return game.stateFlags & 1; }
bool unlocked() { return AutoSaver::conditions & AutoSaver::kUnlockedMask; }

// The question asked before saving what was unlocked.
const char* unlockedPrompt(u32 c) {
    // Bit 0x4 is tested first and pairs with 0x2. Without it the first match in the table's order
    // wins, so 0x82 gives "1054" and not "1055".
    if (c & 0x4) return c & 0x2 ? "1051" : "1052";
    static const struct {
        u32 bit;
        const char* id;
    } kPrompts[4] = {{0x8, "1053"}, {0x2, "1054"}, {0x80, "1055"}, {0x200, "1056"}};
    for (const auto& p : kPrompts)
        if (c & p.bit) return p.id;
    return "1051";
}

// Polls the running card command. A state that gets false returns and asks again next frame; the
// result in `r` is read only after true.
bool finished(mcgCommandResult& r) { return mcgGetStatus(r) != 0; }

}  // namespace

s32* AutoSaver::threadHandle(int i) { return i >= 0 && i < kThreadHandles ? &threads[i] : nullptr; }

void AutoSaver::Init() {
    state = kIdle;
    overwriteConfirmed = fileChosen = 0;
    freeBytes = 0;
    timer = 0.0f;
    for (s32& t : threads) t = -1;
}

bool AutoSaver::isIdle() const { return state == kIdle; }

void AutoSaver::RequestAutoSave(u32, float, eLevel) {}

// Withdraws a request that is still waiting. Past kDelay the state is kept, but the cleared
// conditions make unlocked() false for the steps that follow.
void AutoSaver::CancelAutoSaveRequest() {
    saveLevel = kLevelNone;
    timeUntilRequest = -1.0f;
    autoSaveRequest = 0;
    conditions = 0;
    if (state == kDelay) state = kIdle;
}

// A thread is ended by setting its line to -1. A handle outside the thread array is only
// forgotten, and without a frontend manager the handles stay as they are.
void AutoSaver::KillAllThreads() {
    if (!gFrontendManager) return;
    for (int i = 0; i < kThreadHandles; i++) {
        if (threads[i] == -1) continue;
        Printf("KillAllThreads - killing %s %d\n", kThreadNames[i], threads[i]);
        if (threads[i] >= 0 && threads[i] < FrontendManager::kThreads) gFrontendManager->threads[threads[i]].line = -1;
        threads[i] = -1;
    }
}

// Gives the save up without touching asmAutoSaveStatus, so the script still finds the value that
// was there.
void AutoSaver::idle() {
    state = kIdle;
    game.autoSaveBusy = 0;
    set("pause_menu_disabled", "0");
    conditions = 0;
    saveLevel = kLevelNone;
}

// The busy flag and the conditions stay set, so a retry chosen in kError runs with the same
// conditions as the failed save.
void AutoSaver::error() {
    status("0");
    threads[kErrorThread] = spawn("AutoSaveError");
    state = kError;
}

// The card id kept here lets kDirectory pass over the file question the next time the same card is
// in the slot.
void AutoSaver::done() {
    status("1");
    state = kIdle;
    game.autoSaveBusy = 0;
    saveLevel = kLevelNone;
    conditions = 0;
    Game::save_game_card_id = mcgGetGlobalSummaryData()->cardId;
}

// The machine steps first, so stepSageStatus judges the state that this frame ended in.
int AutoSaver::Update() {
    stepState();
    if (gFrontendManager) stepSageStatus();
    return 1;
}

// Runs the step of one state and returns. `r` starts empty each frame, so whatever must last until
// a later step belongs in the members or the statics.
void AutoSaver::stepState() {
    mcgCommandResult r{};
    auto clearFlags = [this] { overwriteConfirmed = fileChosen = 0; };
    // Back to the card check, or to the unlocked-items question.
    auto restart = [&](s8 to) {
        state = to;
        clearFlags();
    };
    switch (state) {
    case kIdle: {
        // A request that fails these tests is kept and tested again each frame: kInnOnly needs a
        // level from 7 to 11, kLevelOnly needs the level to be saveLevel.
        if (paused() || !autoSaveRequest) return;
        const eLevel level = currentLevel();
        if ((conditions & kInnOnly) && !(level >= 7 && level <= 11)) return;
        if ((conditions & kLevelOnly) && level != saveLevel) return;
        for (s32& t : threads) t = -1;
        restart(kDelay);
        return;
    }
    case kDelay:
        if (paused()) return;
        // Zero still counts as waiting: a delay of 0.5 at a frame time of 0.25 goes to 0.25, 0 and
        // -0.25, and the fourth frame moves on.
        if (timeUntilRequest >= 0.0f) {
            timeUntilRequest -= game.frameTime;
            return;
        }
        restart(unlocked() ? kUnlockedPrompt : kCardCheck);
        // Cleared as the dialogue begins; otherwise kIdle would start the same request again as
        // soon as the dialogue ended.
        autoSaveRequest = 0;
        timeUntilRequest = -1.0f;
        return;
    case kUnlockedPrompt:
        set("asSaveUnlockedPrompt0", unlockedPrompt(conditions));
        threads[kPrompt] = spawn("AutoSavePromptSaveUnlockedItems");
        state = kUnlockedAnswer;
        return;
    case kUnlockedAnswer:
        switch (number("asmAutoSaveStatus")) {
        case 4:
            restart(kCardCheck);
            threads[kPrompt] = -1;
            // Several dialogues answer through this one variable, so the 4 must be gone before a
            // later state reads it.
            status("0");
            break;
        case 5: idle(); break;
        }
        return;
    case kCardCheck:
        // A command that cannot start is tried again next frame. The pause menu and the busy flag
        // change only once it has started.
        if (!mcgGetCardInfoNB(kCardSlot)) return;
        set("pause_menu_disabled", "1");
        freeBytes = 0;
        game.autoSaveBusy = 1;
        state = kCardInfo;
        return;
    case kCardInfo: {
        if (!finished(r)) return;
        if (r.success != 1) return idle();
        const MCCardInfo& info = r.cardInfo;
        // Type 2 with formatState set goes on to the directory check and type 2 without it to the
        // format question; types 0, 1 and 3 get the no-card dialogue, and other types end the
        // save.
        if (info.cardType == 2 && info.formatState) {
            // Scaled by 1024 to compare with mcgGetSpaceNeeded() in kDirectory: a freeSpace of 300
            // becomes 307200.
            freeBytes = info.freeSpace * 1024;
            if (!mcgGameDataExistsNB(kCardSlot)) return idle();
            status("0");
            threads[kMenu] = spawn("AutoSaveMenu");
            state = kDirectory;
        } else if (info.cardType == 0 || info.cardType == 1 || info.cardType == 3) {
            status("0");
            threads[kNoCardThread] = spawn("AutoSaveNoCard");
            state = kNoCard;
        } else if (info.cardType == 2) {
            state = kFormat;
            status("0");
            set("asfAnswer", "-1");
            threads[kFormatThread] = spawn("AutoSaveFormat");
        } else {
            idle();
        }
        return;
    }
    case kDirectory:
        if (!finished(r)) return;
        if (r.success != 1) {
            status("0");
            // With no save data found, the free space noted in kCardInfo decides between the
            // no-space dialogue and the offer to set the data up.
            if (freeBytes < mcgGetSpaceNeeded()) {
                threads[kNoSpaceThread] = spawn("AutoSaveNoSpace");
                state = kNoSpace;
            } else {
                threads[kSetupDataThread] = spawn("AutoSaveSetupData");
                state = kSetupData;
            }
            return;
        }
        if (!mcgLoadSummaryDataNB(kCardSlot)) return error();
        // A set whose main file is cut short holds no slot that could be
        // chosen or saved into: the set-up makes that file afresh.
        if (mcgWaitForEnd(r).success != 1 && mcgMainFileDamaged()) {
            status("0");
            threads[kSetupDataThread] = spawn("AutoSaveSetupData");
            state = kSetupData;
            return;
        }
        // The wait above has used up the first load. Both states that can follow begin by polling
        // a command, so the load is started once more for them.
        mcgLoadSummaryDataNB(kCardSlot);
        // The player is asked for a file when no card id is remembered or the card is another one,
        // unless a file was already chosen in this dialogue.
        state = !fileChosen && (Game::save_game_card_id == 0 ||
                                Game::save_game_card_id != mcgGetGlobalSummaryData()->cardId)
                    ? kChooseFileStart
                    : kSummaries;
        return;
    case kCreateWait:
        timer += game.frameTime;
        if (timer < kSageDelay) return;
        if (!mcgCreateGameDataNB(kCardSlot)) return error();
        state = kCreate;
        return;
    case kCreate:
        if (!finished(r)) return;
        if (r.success != 1) return error();
        // kChooseFileStart polls the load started here; when it cannot start, the save goes ahead
        // without the file question.
        state = mcgLoadSummaryDataNB(kCardSlot) ? kChooseFileStart : kSave;
        return;
    case kSave:
        spawn("AutoSaveSavingMessage");
        // These requests write only the sage's cheats or outfit, after a wait of kSageDelay, and
        // skip the full save below. With both bits set the cheats are taken.
        if (conditions & (kSageCheats | kSageOutfit)) {
            status("1");
            timer = 0.0f;
            state = conditions & kSageCheats ? kCheatsWait : kOutfitWait;
            return;
        }
        if (!mcgSaveGameNB(kCardSlot, saveSlot(), conditions & kEndOfLevel, false, !(conditions & kNotFullGame)))
            return error();
        state = kSaving;
        return;
    case kSaving:
        if (!finished(r)) return;
        return r.success == 1 ? done() : error();
    case kFormat:
        switch (answer("asfAnswer")) {
        case 0: idle(); break;
        case 1:
            if (!mcgGetCardInfoNB(kCardSlot)) {
                state = kIdle;
                game.autoSaveBusy = 0;
                saveLevel = kLevelNone;
                conditions = 0;
                break;
            }
            set("pause_menu_disabled", "1");
            state = kCardInfo;
            freeBytes = 0;
            game.autoSaveBusy = 1;
            status("0");
            threads[kMenu] = spawn("AutoSaveMenu");
            break;
        case 2:
            restart(kCardCheck);
            timeUntilRequest = -1.0f;
            break;
        }
        return;
    case kNoCard:
        switch (number("asmAutoSaveStatus")) {
        case 2:
            idle();
            threads[kNoCardThread] = -1;
            break;
        case 3:
            restart(kCardCheck);
            threads[kNoCardThread] = -1;
            break;
        }
        return;
    case kCheatsWait:
    case kOutfitWait:
        timer += game.frameTime;
        if (timer < kSageDelay) return;
        timer = 0.0f;
        // Both waits share this step, so the state itself still has to tell which of the two saves
        // follows.
        state = state == kCheatsWait ? kCheats : kOutfit;
        return;
    case kCheats:
        return mcgSaveSageCheats(kCardSlot, saveSlot()) ? done() : error();
    case kOutfit:
        return mcgSaveSageOutfit(kCardSlot, saveSlot()) ? done() : error();
    case kSummaries: {
        if (!finished(r)) return;
        if (r.success != 1) return error();
        const mcgGameBufferSummary* s = mcgGetSummaryData(saveSlot());
        // A used slot is asked about once: after a yes the machine comes back here through
        // kCardCheck with overwriteConfirmed set and goes on to kSave.
        if (!overwriteConfirmed && s && s->used) {
            state = kOverwrite;
            status("0");
            set("asoAnswer", "-1");
            threads[kOverwriteThread] = spawn("AutoSaveOverwrite");
        } else {
            state = kSave;
        }
        return;
    }
    case kOverwrite:
        switch (answer("asoAnswer")) {
        case 0:
            // With something unlocked, a no leads back to the question about saving it; otherwise
            // the save ends here.
            if (!unlocked()) {
                idle();
                threads[kOverwriteThread] = -1;
            } else {
                restart(kUnlockedPrompt);
            }
            break;
        case 1: {
            overwriteConfirmed = 1;
            // Set directly and not through restart, which would clear the confirmation just given.
            state = kCardCheck;
            KillAllThreads();
            threads[kOverwriteThread] = -1;
            // The card must still be the one the question was about.
            if (mcgGetCardInfoNB(kCardSlot) && mcgWaitForEnd(r).success == 1) {
                const MCCardInfo& info = r.cardInfo;
                if (!(info.cardType == 2 && info.formatState) || info.result != 0) {
                    // Here restart is wanted: it drops the confirmation, so a yes given for one
                    // card does not count for the next.
                    restart(kRemoved);
                    timer = 0.0f;
                    spawn("AutoSaveRemoved");
                }
            }
            break;
        }
        }
        return;
    case kChooseFileStart:
        if (!finished(r)) return;
        status("0");
        set("asfileAnswer", "-1");
        threads[kChooseFileThread] = spawn("AutoSaveChooseFile");
        state = kChooseFile;
        return;
    case kChooseFile:
        switch (answer("asfileAnswer")) {
        case 0:
            if (!unlocked()) {
                idle();
                threads[kChooseFileThread] = -1;
            } else {
                state = kUnlockedPrompt;
                KillAllThreads();
            }
            break;
        case 1:
            // Lasts through the overwrite question, so the second pass over kDirectory goes to
            // kSummaries and not back to this dialogue.
            fileChosen = 1;
            if (mcgLoadSummaryDataNB(kCardSlot)) {
                state = kSummaries;
            } else {
                KillAllThreads();
                idle();
            }
            break;
        }
        return;
    case kNoSpace:
    case kError: {
        // Answer 2 gives up in both dialogues; trying again is 6 after no space and 7 after an
        // error.
        const int retry = state == kNoSpace ? 6 : 7;
        const int handle = state == kNoSpace ? kNoSpaceThread : kErrorThread;
        const int a = number("asmAutoSaveStatus");
        if (a == 2) {
            idle();
            threads[handle] = -1;
        } else if (a == retry) {
            status("0");
            restart(kCardCheck);
            threads[handle] = -1;
        }
        return;
    }
    case kSetupData:
        switch (number("asmAutoSaveStatus")) {
        case 8:
            if (!unlocked()) {
                idle();
                threads[kSetupDataThread] = -1;
            } else {
                state = kUnlockedPrompt;
                KillAllThreads();
            }
            break;
        case 9:
            state = kCreateWait;
            timer = 0.0f;
            status("0");
            break;
        }
        return;
    case kRemoved:
        timer += game.frameTime;
        // Seven seconds after the notice was spawned the exchange starts over, from the
        // unlocked-items question if there is one to ask.
        if (timer < kRemovedWait) return;
        restart(unlocked() ? kUnlockedPrompt : kCardCheck);
        autoSaveRequest = 0;
        timeUntilRequest = -1.0f;
        return;
    default:
        return;
    }
}

// Reports to the front end through one variable: 1 and 11 move to 2 and 12. Once the machine is
// settled, 2 ends as 3 or 4 and 12 as 13 or 14, the higher number when asmAutoSaveStatus is -1.
void AutoSaver::stepSageStatus() {
    const char* kVar = "sage_from_front_end_save_status";
    const int s = number(kVar);
    const bool settled = !autoSaveRequest && state == kIdle && !paused();
    switch (s) {
    case 1:
    case 11:
        if (autoSaveRequest) return;
        RequestAutoSave(s == 1 ? 0x180 : 0x600, 0.1f, kLevelNone);
        set(kVar, s == 1 ? "2" : "12");
        return;
    case 2:
    case 12:
        if (!settled) return;
        if (number("asmAutoSaveStatus") == -1) set(kVar, s == 2 ? "4" : "14");
        else set(kVar, s == 2 ? "3" : "13");
        return;
    default:
        return;
    }
}

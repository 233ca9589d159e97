// The memory-card command layer: every card operation of the game. A caller
// starts one command with a starter (the names ending in NB), then polls
// mcgGetStatus, once a frame or in a loop, until it returns 1. One command
// runs at a time; each is a short state machine over mcMemCardManager. The
// save set is a directory of eleven files: the browser record, three icons,
// the main file, three slot files and three unlocked-items files.
#pragma once
#include "plt/types.h"
#include "shell/mcgame_save.h"
#include "tSystem/mcAccess.h"

// The save set's files: their records, sizes and the slot count are the save
// records' (shell/mcgame_save.h: kMcgSaveBufferSize, kMcgUnlockedItemsSize,
// kMcgSlots).
enum : int {
    kMcgSummaryOffset = 80,  // slot n's summary at 80 + 64 n in the main file
    kMcgSummarySize = 64,
    kMcgMainLastSlotOffset = 24,
    kMcgSummaryLevelOffset = 4,  // in a summary; 0xFFFF: the slot is empty
    kMcgSaveLevelOffset = 20,    // in a slot file
    kMcgSaveSetFiles = 11,
    kMcgIconFiles = 3,
};

// Command codes of a report (5 is not used).
enum : u32 {
    kMcgCommandNone = 0,
    kMcgCommandCardInfo = 1,  // also the summary load
    kMcgCommandCreateGameData = 2,
    kMcgCommandDeleteGameData = 3,
    kMcgCommandGameDataExists = 4,
    kMcgCommandSaveGame = 6,
    kMcgCommandDeleteGame = 7,
    kMcgCommandFormat = 8,
    kMcgCommandLoadGame = 9,
};

struct mcgCommandResult {
    u32 command;  // the command the report is about; 0 when idle
    u32 success;  // 1 when the finished command succeeded
    MCCardInfo cardInfo;  // filled when a card-info command finishes
};

extern const char productId[];  // the save directory and the main file's name
extern const char gameTitle[];  // the title the console's browser shows
extern const char* const aIconFilenames[kMcgIconFiles];
extern const char* const aGameDataFilenames[kMcgSaveSetFiles];  // in deletion order


// Starters: true when the command was started.
bool mcgGetCardInfoNB(int cardSlot);
bool mcgFormatNB(int cardSlot);
bool mcgGameDataExistsNB(int cardSlot);
bool mcgCreateGameDataNB(int cardSlot);
bool mcgDeleteGameDataNB(int cardSlot);
bool mcgLoadSummaryDataNB(int cardSlot);
// Whether the last summary load found the save set on the card with its
// main file damaged: cut short, longer than a main file, or missing (a set
// whose slots cannot be known). A create command then writes the main file
// afresh, listing again every slot whose files hold a whole game.
bool mcgMainFileDamaged();
// The one line that names the damaged main file and what is wrong with it.
void mcgReportDamagedMainFile();
bool mcgSaveGameNB(int cardSlot, int slot, bool endOfLevel, bool endOfGame, bool fullGame);
bool mcgLoadGameNB(int cardSlot, int slot, bool afterDeath);
bool mcgDeleteGameNB(int cardSlot, int slot);

// Advances the running command by at most one step: 1 when it has ended (or
// none runs: command 0), 0 while it works; 0 without a card manager.
int mcgGetStatus(mcgCommandResult& result);

bool mcgUnformat(int cardSlot);
int mcgGetNumCardSlots();
// Start a write of one file of the save set; the state is not touched.
bool mcgWriteMainFileNB(int cardSlot, const GameSaveMainFile& file);
bool mcgWriteSaveBufferNB(int cardSlot, int slot, const GameSaveBufferFile& file);
bool mcgWriteUnlockedItemsFileNB(int cardSlot, int slot, const UnlockedItemsFile& file);
// Bytes a new save set needs on a card.
int mcgGetSpaceNeeded();
// A new card id: the console's date and time in seconds, plus the game time.
int mcgGetMemoryCardId();

// The save records' side (fresh images, the conversions between the game
// and a slot, the in-memory summaries) is in shell/mcgame_save.h.

// A saved game's level state (environment and sound context) from slot
// `buffer` of the card in `slot`; false, with the default environment
// state, when the card or the slot cannot give it.
bool LoadLevelStateFromMC(int slot, int buffer);

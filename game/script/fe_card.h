// The memory-card commands of the scripts (card slot 0 only) and the tables
// they name the saved levels with.
#pragma once
#include "flow/scene.h"
#include "script/frontend.h"

#define FE_DECLARE(word) int fe_##word(int thread, char* line, ScriptThread* th, CurrentVariables& vars, bool& stop);
FE_DECLARE(GetMemCardLevelNames)
FE_DECLARE(GetCardInfo)
FE_DECLARE(FormatCard)
FE_DECLARE(FormatCard2)
FE_DECLARE(SetupGameData)
FE_DECLARE(UseSaveScroll)
FE_DECLARE(MemCardDelete)
FE_DECLARE(SetMemSlot)
FE_DECLARE(SaveGameAtStart)
FE_DECLARE(SetScrollCnt)
FE_DECLARE(GetScrollCnt)
FE_DECLARE(ActiveCard)
FE_DECLARE(InactiveCard)
#undef FE_DECLARE

// The card picture name of each level (a slot's letter follows it).
enum { kCardNameLevels = 40 };
extern const char* const card_names[kCardNameLevels];
// The card commands' state as a new run has it: no survey, no lit card.
void fe_resetCardCommands();

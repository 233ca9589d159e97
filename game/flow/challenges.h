// The level challenges' announcements and what the rest of the game calls
// on the level manager for them.
#pragma once
#include "plt/types.h"

struct ComboSfxSoundText;

// The lines a challenge's description is shown in: 25 characters each, cut
// after the last space among them while more text follows and fewer than
// seven lines were made; a run of 25 without a space is cut at 25. Returns
// the count (at most 8, of which the announcement shows 7); each line holds
// at most 25 characters and its closing 0.
enum { kChallengeLineChars = 25, kChallengeMaxLines = 7 };
u32 level_breakChallengeLines(const char* text, char lines[kChallengeMaxLines + 1][kChallengeLineChars + 1]);

// Builds and starts the announcement of challenge `index` of the level's
// list into `words`: its title and number, then its description's lines.
void level_triggerChallengeEffectOLVA(unsigned index, ComboSfxSoundText& words);

// The player is free for a hint: he exists, no animation-command header is
// active, his combo effect is off and his sound words have finished.
bool level_playerIsFree();

// The movie a reward mask 1 unlocks (first match wins), or 0 for none.
u8 level_rewardMovieId(u32 mask1);

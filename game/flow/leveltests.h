// The debug mode's level set-ups, run once per level start after the player
// and the raven exist: the grab and stealth-combo enemies of the pregame
// "test grab" and "test stealth combo" switches, and the grid level's enemies.
#pragma once

// True when it made a stealth-combo set-up (two or three enemies before the
// player); a grab test makes its dummy and answers false.
bool level_testVelmo();
// The grid level's enemies (one ahead of the player, six more in a row with
// the enemy row switch); false with the grid test switch off.
bool level_testQuillo();

// What the effects keep for the program's life (their turns, wobbles and
// counters, the last update's time step that the overlays' pulse reads
// before a level's first update, their random generator), put back as the
// program starts with them. Every test ends with it; a test that plays a
// level twice and compares the runs starts each run with it, as a fresh
// start of the game.
#pragma once

void effectsAtProgramStart();

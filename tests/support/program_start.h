// What the effects keep for the program's life (their turns, wobbles and
// counters, the last update's time step that the overlays' pulse reads
// before a level's first update, their random generator), put back as the
// program starts with them. Every test ends with it; a test that plays a
// level twice and compares the runs starts each run with it, as a fresh
// start of the game.
#pragma once

void effectsAtProgramStart();

// The fonts a console run loaded live on the heap, held by its font manager
// in level memory that the next run builds anew (the game's reset frees
// them; a run that ended in the shell or a level never got there). Every
// test ends with it; a test that runs the game again within itself calls it
// before each run.
bool fontsOfAnEndedRun();
void forgetFontsOfAnEndedRun();

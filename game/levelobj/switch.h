// Switches: levers 816 to 831 that the player pulls or the raven turns.
// Turning one on sets its level switch, lights its sconces and cuts the
// camera to the first gate that lists it.
#pragma once
#include "levelobj/door.h"

class Spirit;

bool switchInit(Mscobj* sw);
bool switchReset(Mscobj* sw);
bool switchUpdate(Mscobj* sw);
void switchThread_Main();
bool switchInitMainThread(Mscobj* sw);
bool switchCheckVuduveCanTurnOn(Mscobj* sw);
bool switchCheckRavenCanTurnOn(Spirit* raven, Mscobj* sw);
// Shows the lit (state 1 or 3) or the unlit (0 or 2) sconces; true when
// sconce strips were found.
bool switchSetSconce(Mscobj* sw, eSwitchState state);
bool switchCameraCut(Mscobj* sw, bool start);
bool switchHiLight(Mscobj* sw, float fade);
bool switchGetTargetPosAndDir(Mscobj* sw, ObjHandle* actor);
// Sets the level switch this switch names on; a switch numbered 0 names
// none (doors and bridges without switches read 0 as "no switch"). True
// when a level switch was set.
bool switchSetLevelSwitch(Mscobj* sw);
inline bool switchIsRavenType(const Mscobj*) { return true; }
inline bool switchIsPlayerType(const Mscobj*) { return true; }

// Ferries: 834, and 837 of the big fight, carry the player between two banks
// (their stored positions 0 and 1), rocking on the waves and under his
// weight. Their end railings open at the bank where they lie; the wall
// strips at the other bank block the water's edge. Saved games keep where
// they were.
#pragma once
#include "levelobj/mscobj.h"

enum eFerryState : u8 {
    kFerryToBank0 = 0,
    kFerryToBank1 = 1,
    kFerryAtBank1 = 2,
    kFerryAtBank0 = 3,
};

// The record's flag bits a ferry keeps.
enum : u8 {
    kFerryFlagBack = 0x2,          // came back to bank 0: the switch sends it no more
    kFerryFlagAtBank1 = 0x8,
    kFerryFlagPlayerOnBoard = 0x20,
    kFerryFlagSavedBank0 = 0x40,
    kFerryFlagSavedBank1 = 0x80,
};

bool ferryInit(Mscobj* f);
bool ferryReset(Mscobj* f);
bool ferryUpdate(Mscobj* f);
void ferryThread_Main();
bool ferryInitMainThread(Mscobj* f);
void ferryBank1_Trigger();
void ferryBank0_Trigger();
void ferryThread_OtherBank();
bool ferryMoveTo(Mscobj* f, u8 bank, bool hold);
bool ferryAt(Mscobj* f, u8 bank);
bool ferryChangeBlockingPolys(Mscobj* f);
// Closes (railing blocks) or opens end 0 (strips of type 24) or end 1 (25).
bool ferrySetEndCollision(Mscobj* f, u8 end, bool closed);
// Marks the live record for a saved game; the ferry's position to store, or
// null when nothing needs saving.
Point4d* ferry_SaveToMc(ObjHandle* ferry, bool playerOnBoard);
bool ferryGetTargetPosAndDir(Mscobj* ferry, ObjHandle* actor);
bool ferryCheckOpenDoor();
// The tilt the player's weight gives a crossing ferry from his place L in
// its frame: x from L.z, z from L.x, each held to its limit.
Vector3d ferryTiltFor(const Point4d& local);
// The player's end-railing upkeep on the ferry levels (22, 23).
void ferryPlayerEnds(const Obj3D* player);
// The waves' phases and the weight tilt back to rest.
void ferry_resetStatics();

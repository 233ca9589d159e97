// Doors: level objects 800 to 815 that swing about their origin or slide
// between two stored positions, opened by signal 0x1000000 and closed by
// 0x2000000; who raises them depends on the kind.
#pragma once
#include "levelobj/mscobj.h"

// A door's (and a switch's, and the bird ladder's) state.
enum eSwitchState : u8 {
    kSwitchClosing = 0,
    kSwitchOpening = 1,
    kSwitchClosed = 2,
    kSwitchOpen = 3,
};

// The placed record's flag bits the machinery keeps.
enum : u8 {
    kDoorFlagDisabled = 0x2,
    kDoorFlagOpen = 0x8,
    kDoorFlagFinished = 0x10,  // eagle and texture doors
    kDoorFlagStartUp = 0x80,   // cleared at start-up
};

// One row of the door kinds: how it moves and who opens it.
struct DoorKind {
    u32 kind;
    bool swinging;
    u32 speedSlot;  // GameTune slot of a sliding door's speed; 0: 5.0 units a second
    const char* openedBy;
};
extern const DoorKind kDoorKinds[16];

// Life.
bool doorInit(Mscobj* door);
bool doorReset(Mscobj* door);
bool doorUpdate(Mscobj* door);
void doorThread_Main();
bool doorInitMainThread(Mscobj* door);
void doorOpen_Trigger();
void doorClose_Trigger();
void doorThread_Open();
void doorThread_Close();
bool doorStartOpen(Mscobj* door);
bool doorStartClose(Mscobj* door);
bool doorMoveTo(Mscobj* door, u8 target, bool snap);
bool doorAt(Mscobj* door, u8 target);

// Queries.
bool doorCheckVuduveCanOpen(Mscobj* door);
bool doorCheckEnemyDoor(const Mscobj* door);
bool doorIsTextureDoorType(const Obj3D* door);
bool doorIsEagleDoorType(const Obj3D* door);
bool doorIsInnDoor(const Obj3D* door);
bool doorIsDoubleDoorSwitchType(const Obj3D* door);
bool doorIsLevelEndDoorType(const Obj3D* door);
bool doorIsSwingingType(const Obj3D* door);
bool doorIsPlayerType(const Obj3D* door);
float doorGetSpeed(const Mscobj* door);
bool doorDisableSwitches(Mscobj* door);
bool doorCheckTurnOnVisibleGroups(Mscobj* door);
bool doorCheckTurnOffVisibleGroups(Mscobj* door);
bool doorGetTargetPosAndDir(ObjHandle* h);
bool doorCheckTextureSwitch(Mscobj* door);
bool doorCheckEagleDoor(Mscobj* door);
bool doorCheckSwitches(Mscobj* door);
bool doorCheckOpenEnemyDoor(Mscobj* door);
bool doorCheckOpenSwitchEnemyDoor(Mscobj* door);
bool doorCheckOpenDeadEnemyDoor(Mscobj* door);
bool doorAlertEnemies(Mscobj* door);
bool doorHiLight(Mscobj* door, float fade);
// The point in front of a door or switch from its record position, its
// heading and the model's size: the highlight's front point and a player
// door's action point. False without a model or record.
bool door_frontPoint(Mscobj* door, float width, float depth, bool wide, Point4d* out, float* side);

Mscobj* mscobj_findDoorWithInstanceId(u32 id);
bool mscobj_alertEnemyDoor(u8 id);
bool mscobj_alertEnemyDoors(const Point4d* p, float radius, float height);

// Range removal of a level object far from p.
bool levobjCheckRangeRemove(Mscobj* o, const Point4d* p, float halfXZ, float halfY);
bool levobjCheckRangeRemoveEnemyDoor(Mscobj* door, const Point4d* p, float halfXZ, float halfY);

// The inn door: locked from outside (bit 61 of the game flags) or inside (bit 60).
bool unlockInnDoor(bool outside);
bool lockInnDoor(bool outside);
int InnDoorStatus();
Mscobj* findInnDoor();

// The debug pages that act on game objects: choosing the edited object,
// removing objects, adding enemies and creatures in front of the player,
// the knockback test on the edited character and the player's weapon change.
#pragma once

#include "plt/types.h"

class _Menu;
struct _MenuBaseItem;
struct ObjHandle;

// ---- the edited object and the object pages ----
// The object the selection moves to this frame (d-pad left and right walk
// the live-object list, wrapping); null only when there are no objects.
ObjHandle* menu_editActiveObjects(ObjHandle* current);
bool menu_editObjMenuEdit(_MenuBaseItem* item);
bool menu_editObjMenuInit(_MenuBaseItem* item);
bool menu_editObjMenuDisplay(_MenuBaseItem* item);
bool menu_printObject(ObjHandle* h);
bool menu_removeObj();
bool menu_removeAllObj();
bool menu_addObjMenuInit(_MenuBaseItem* item);
bool menu_addObjMenu(_Menu* page);
bool menu_selectNimEdit(_MenuBaseItem* item);
bool menu_selectNimDisplay(_MenuBaseItem* item);
bool menu_addObj();
// Clears the not-drawn flag of every object but the bow and the trainer.
bool menu_makeAllObjsVisible();

// The enemy kind of an object-list name (compared exactly); 0 for none.
unsigned menu_enemyKindOf(const char* name);

// ---- knockback test and weapon change ----
bool menu_testKnockbMenuInit(_MenuBaseItem* item);
bool menu_testKnockbMenu(_Menu* page);
bool menu_addPostureList(_Menu* page, s64* value);
bool menu_addAttackHeightList(_Menu* page, s64* value);
bool menu_addPowerList(_Menu* page, s64* value);
bool menu_addDirList(_Menu* page, s64* value);
bool menu_addWeaponList(_Menu* page, s64* value);
bool menu_testKnockb();
bool menu_testKnockbMenuClose();
bool menu_changeToKnockbViewCamera();
bool menu_backToGameCamera();
// One frame of the running test, from menu_update.
void menu_testKnockbStep();
// One frame of every severed body part while the game stands still.
void menu_updateBodyParts();
bool menu_changeWeaponMenuInit(_MenuBaseItem* item);
bool menu_changeWeaponMenu(_Menu* page);
bool menu_changeWeapon();

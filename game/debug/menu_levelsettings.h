// The level settings editor of the main debug page ("edit level settings"):
// pages over the game's live level values (fog, start and end cameras, the
// 16 environment colours, four shadow records, brightness and contrast), and
// the save of the live values as a level's start file "game/%s.lvl".
#pragma once

class _Menu;

bool menu_editLevelSettings(_Menu* page);
bool menu_levelSaveCamera(_Menu* page);
bool menu_levelSaveEndCamera(_Menu* page);
bool menu_FogMenu(_Menu* page);
bool menu_levelEnvColors(_Menu* page);
bool menu_levelEditColor(_Menu* page);
bool menu_levelShadowSettings(_Menu* page);
bool menu_levelEditShadowSettings(_Menu* page);
bool menu_levelDisplayOptions(_Menu* page);
bool menu_levelSave(_Menu* page);

bool menu_levelSaveGetCameraCoords();
bool menu_levelSaveClearCameraCoords();
bool menu_levelSaveGetEndCameraCoords();
bool menu_levelSaveClearEndCameraCoords();
bool menu_testColorOnVuduve();
bool menu_cancelVuduveTest();
bool menu_levelSaveOK();
bool menu_levelSaveCancel();

bool menu_levelEditColorCleanup(_Menu* page);
bool menu_levelEditShadowSettingsCleanup(_Menu* page);

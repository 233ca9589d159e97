// The sprite and particle editor pages: sprites of the four kinds, the
// level's local textures and the particle-system definitions with the live
// systems made from them, edited in place in the running level, and the
// pages that save the definitions as sprite data files and load them back.
#pragma once

#include "plt/types.h"

class _Menu;
struct _MenuBaseItem;

// ---- module state ----
extern int newSystemID;      // id of the next added system
extern int currentSystemID;  // id shown and edited on the system page
extern int savePredefinedRangeIndex;
extern s64 firstSaveSystemID, lastSaveSystemID;
// The global texture chosen on "Add Local Texture" (0 .. the global texture count).
extern u32 gSpriteEdGlobalTexture;

// ---- names and numbers ----
// "Env system %i" for 1000..1999, the global system's name below 18, else "Unused (%i)".
void ConvertSystemIDToName(int id, char* out, unsigned size);
// A float shown as the integer part of f x k + 0.5, and an integer stored back.
s64 _convertFloatToFixed1000(float f);
s64 _convertFloatToFixed100(float f);
s64 _convertFloatToFixed10(float f);
s64 _convertFloatToFixed(float f);
float _convertFixedToFloatThousandth(s64 n);
float _convertFixedToFloatHundredth(s64 n);
float _convertFixedToFloatTenth(s64 n);
float _convertFixedToFloat(s64 n);
// The level's directory ("<path>/"), its local data file and its range file;
// false without level information.
bool CreateLevelDirName(char* out, unsigned size);
bool CreateLevelFileName(char* out, unsigned size);
bool CreateLevelRangeFileName(char* out, unsigned size);
// One step of a system id from the pad: d-pad right +1, left -1, the upper
// shoulders +10 and -10, moving through the valid ids only.
void EditSystemID(int& id);

// ---- root pages ----
bool menu_spriteEditor(_Menu* page);
bool menu_particleEditor(_Menu* page);
bool menu_EditorSave(_Menu* page);
bool menu_EditorLoad(_Menu* page);

// ---- pages ----
bool menu_SaveGlobalData(_Menu* page);
bool menu_SaveLocalData(_Menu* page);
bool menu_ExportLocalRange(_Menu* page);
bool menu_addTextureMenu(_Menu* page);
bool menu_selectTextureMenu(_Menu* page);
bool menu_selectFrameMenu(_Menu* page);
bool menu_addSpriteMenu(_Menu* page);
bool menu_editSpriteMenu(_Menu* page);
bool menu_editSpritePos(_Menu* page);
bool menu_editSpriteRot(_Menu* page);
bool menu_editV0RGBA(_Menu* page);
bool menu_editV1RGBA(_Menu* page);
bool menu_editV2RGBA(_Menu* page);
bool menu_editV3RGBA(_Menu* page);
bool menu_selectAnimationMenu(_Menu* page);
bool menu_selectSpriteID(_Menu* page);
bool menu_addSystemMenu(_Menu* page);
bool menu_editSystemMenu(_Menu* page);
bool menu_editSystemPos(_Menu* page);
bool menu_editSystemVel(_Menu* page);
bool menu_editSystemGrav(_Menu* page);
bool menu_editSystemPosVar(_Menu* page);
bool menu_editSystemVelVar(_Menu* page);
bool menu_editSystemGravVar(_Menu* page);
bool menu_editParticleIDs(_Menu* page);
bool menu_selectSystemID(_Menu* page);
bool menu_selectParticle(_Menu* page);

// ---- parsers ----
bool menu_editSpriteMenuParser(_Menu* page);
bool menu_editSpritePosMenuParser(_Menu* page);
bool menu_editSpriteRotMenuParser(_Menu* page);
bool menu_editSpriteRGBA0MenuParser(_Menu* page);
bool menu_editSpriteRGBA1MenuParser(_Menu* page);
bool menu_editSpriteRGBA2MenuParser(_Menu* page);
bool menu_editSpriteRGBA3MenuParser(_Menu* page);
bool menu_editSystemMenuParser(_Menu* page);
bool menu_editSystemPosMenuParser(_Menu* page);
bool menu_editSystemVelMenuParser(_Menu* page);
bool menu_editSystemGravMenuParser(_Menu* page);
bool menu_editSystemPosVarMenuParser(_Menu* page);
bool menu_editSystemVelVarMenuParser(_Menu* page);
bool menu_editSystemGravVarMenuParser(_Menu* page);
bool menu_editParticleIDsParser(_Menu* page);
bool menu_particleEditorMenuParser(_Menu* page);

// ---- chooser lines ----
bool menu_selectSpriteIDEdit(_MenuBaseItem* item);
bool menu_selectIDDisplay(_MenuBaseItem* item);
bool menu_selectTextureEdit(_MenuBaseItem* item);
bool menu_selectTextureDisplay(_MenuBaseItem* item);
bool menu_selectGlobalTextureEdit(_MenuBaseItem* item);
bool menu_selectGlobalTextureDisplay(_MenuBaseItem* item);
bool menu_selectSystemIDEdit(_MenuBaseItem* item);
bool menu_selectSysIDDisplay(_MenuBaseItem* item);
bool menu_currentSystemIDEdit(_MenuBaseItem* item);
bool menu_currentSystemIDDisplay(_MenuBaseItem* item);
bool menu_newSystemIDEdit(_MenuBaseItem* item);
bool menu_newSystemIDDisplay(_MenuBaseItem* item);
bool menu_selectParticleEdit(_MenuBaseItem* item);
bool menu_selectParticleDisplay(_MenuBaseItem* item);
bool menu_ExportLocalPredefinedRangeEdit(_MenuBaseItem* item);
bool menu_ExportLocalPredefinedRangeDisplay(_MenuBaseItem* item);

// ---- actions ----
bool menu_newSprite(int kind);
bool menu_newSprite1();
bool menu_newSprite2();
bool menu_newSprite3();
bool menu_newSprite4();
bool menu_addTexture();
bool menu_selectTexture();
bool menu_selectFrame();
bool menu_selectID();
bool menu_selectSpriteIDAction();
bool menu_selectSystemIDAction();
bool menu_selectParticleAction();
bool menu_genericSys();
bool menu_bloodSys();
bool menu_SaveGlobalDataFile();
bool menu_SaveLocalDataFile();
bool menu_ExportLocalRangeFile();
bool menu_Save();
bool menu_Load();
bool menu_Cancel();
bool menu_addSprite();
bool menu_Null();

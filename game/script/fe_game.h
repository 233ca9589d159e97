// The handlers of the commands that read and set the game's options,
// progress, hints, flow and the player.
#pragma once
#include "script/frontend.h"

#define FE_DECLARE(word) int fe_##word(int thread, char* line, ScriptThread* th, CurrentVariables& vars, bool& stop);
// Pad and option queries
FE_DECLARE(GetPad)
FE_DECLARE(GetLeftStick)
FE_DECLARE(GetControlType)
FE_DECLARE(GetMemCardStatus)
FE_DECLARE(GetMessageLabel)
FE_DECLARE(GetCameraStyle)
FE_DECLARE(GetCameraReverseY)
FE_DECLARE(GetCameraShake)
FE_DECLARE(GetCameraWobble)
FE_DECLARE(GetVibration)
FE_DECLARE(GetAlwaysShowHealth)
FE_DECLARE(GetShowHints)
FE_DECLARE(GetSubtitles)
FE_DECLARE(GetStereo)
FE_DECLARE(GetSoundVolume)
FE_DECLARE(GetMusicVolume)
FE_DECLARE(GetBrightness)
FE_DECLARE(GetContrast)
FE_DECLARE(GetIdolsFound)
// Progress, challenge and list queries
FE_DECLARE(GetChallengesComplete)
FE_DECLARE(GetArenaTAChallengesComplete)
FE_DECLARE(GetArenaBCChallengesComplete)
FE_DECLARE(GetDifficulty)
FE_DECLARE(GetNumMessagesPlayed)
FE_DECLARE(GetChallenges)
FE_DECLARE(GetArenas)
FE_DECLARE(GetCheats)
FE_DECLARE(GetLevels)
FE_DECLARE(GetMovies)
FE_DECLARE(GetOutfits)
// Options and game flow
FE_DECLARE(SetMusicVolume)
FE_DECLARE(SetSoundVolume)
FE_DECLARE(SetBrightness)
FE_DECLARE(SetContrast)
FE_DECLARE(SetCentering)
FE_DECLARE(GetCentering)
FE_DECLARE(SetStereo)
FE_DECLARE(SetSubtitles)
FE_DECLARE(SetShowHints)
FE_DECLARE(SetAlwaysShowHealth)
FE_DECLARE(SetVibration)
FE_DECLARE(SetCameraReverseY)
FE_DECLARE(SetCameraStyle)
FE_DECLARE(SetCameraShake)
FE_DECLARE(SetCameraWobble)
FE_DECLARE(SetControlType)
FE_DECLARE(StartSmallVibration)
FE_DECLARE(NewGame)
FE_DECLARE(Restart)
FE_DECLARE(PauseGame)
FE_DECLARE(UnPauseGame)
FE_DECLARE(QuitGame)
FE_DECLARE(SetCheat)
// The player, his weapons and inventory
FE_DECLARE(PlaceVuduve)
FE_DECLARE(PrintVuduve)
FE_DECLARE(SavePosAndFace)
FE_DECLARE(PauseVuduve)
FE_DECLARE(UnPauseVuduve)
FE_DECLARE(SetOutfit)
FE_DECLARE(VuduveInventory)
FE_DECLARE(VuduveHasWeapon)
FE_DECLARE(VuduveCanSelectWeapon)
FE_DECLARE(VuduveArrowCount)
FE_DECLARE(VuduveGetWeapon)
FE_DECLARE(CanChangeWeapon)
FE_DECLARE(IsStealthMode)
FE_DECLARE(VuduveSetWeapon)
#undef FE_DECLARE

// The button mask PauseGame found disabled on the first pad, given back by UnPauseGame.
extern u32 stored_keymask;
// The player's place and facing kept for the next inn visit (with bit 62 of Game::sFlags).
extern Point4d saved_plyr_pos;
extern float saved_plyr_face;

// The script language's 180 command words, by family. FE_COMMAND(word, 1): the
// word's handler is fe_<word>.
// clang-format off
// Flow and threads
FE_COMMAND(Goto, 1) FE_COMMAND(Gosub, 1) FE_COMMAND(Spawn, 1) FE_COMMAND(End, 1)
FE_COMMAND(Wait, 1) FE_COMMAND(WaitKey, 1) FE_COMMAND(WaitNoKey, 1)
// Variables and debug output
FE_COMMAND(Set, 1) FE_COMMAND(SetTextVar, 1) FE_COMMAND(SetVariableSize, 1) FE_COMMAND(Delete, 1)
FE_COMMAND(DumpVariables, 1) FE_COMMAND(Print, 1) FE_COMMAND(Strlen, 1) FE_COMMAND(GetMessageLabel, 1)
// Conditionals
FE_COMMAND(ifeq, 1) FE_COMMAND(ifneq, 1) FE_COMMAND(ifgt, 1) FE_COMMAND(iflt, 1)
FE_COMMAND(ifdef, 1) FE_COMMAND(ifndef, 1)
// Arithmetic
FE_COMMAND(Add, 1) FE_COMMAND(Sub, 1) FE_COMMAND(Mul, 1) FE_COMMAND(Div, 1)
FE_COMMAND(Sin, 1) FE_COMMAND(Cos, 1) FE_COMMAND(Sqrt, 1) FE_COMMAND(Rand, 1)
FE_COMMAND(SetSmooth, 1)
// Text
FE_COMMAND(Text, 1) FE_COMMAND(TextCat, 1) FE_COMMAND(TextCenter, 1) FE_COMMAND(TextCenterV, 1)
FE_COMMAND(TextLeft, 1) FE_COMMAND(TextWin, 1) FE_COMMAND(TextWinId, 1) FE_COMMAND(TextDefault, 1)
FE_COMMAND(TextFadeOut, 1) FE_COMMAND(TextFXFadeIn, 1) FE_COMMAND(TextFXFadeInRGBA, 1) FE_COMMAND(TextFXFadeOut, 1)
FE_COMMAND(TextFXFadeOutRGBA, 1) FE_COMMAND(TextFXFadeCurrRGBA, 1) FE_COMMAND(TextFXRGBA, 1) FE_COMMAND(TextFXStrobe, 1)
FE_COMMAND(TextFXStrobeRGBA, 1) FE_COMMAND(TextOff, 1) FE_COMMAND(TextOn, 1) FE_COMMAND(TextSetFont, 1)
FE_COMMAND(TextSetScale, 1) FE_COMMAND(TextSetTestMode, 1) FE_COMMAND(TextSetZ, 1) FE_COMMAND(TextSetZRel, 1)
FE_COMMAND(FacingText, 1) FE_COMMAND(ArrowText, 1) FE_COMMAND(StartButtonFlash, 1)
// 3-D menu icons
FE_COMMAND(IconLoad, 1) FE_COMMAND(IconLoad2, 1) FE_COMMAND(IconFree, 1) FE_COMMAND(IconVisible, 1)
FE_COMMAND(IconInvisible, 1) FE_COMMAND(IconPrint, 1) FE_COMMAND(IconPriorityClass, 1) FE_COMMAND(IconScale, 1)
FE_COMMAND(IconScreenSpace, 1) FE_COMMAND(IconWorldSpace, 1) FE_COMMAND(IconSetAlpha, 1) FE_COMMAND(IconSetAngle, 1)
FE_COMMAND(IconSetPos, 1) FE_COMMAND(IconSetZMinMax, 1) FE_COMMAND(IconMoveToAng, 1) FE_COMMAND(IconMoveToPos, 1)
FE_COMMAND(IconFadeTo, 1)
// Screens, fades, sound and movies
FE_COMMAND(LoadScreen, 1) FE_COMMAND(LoadScreenAutoUV, 1) FE_COMMAND(ScreenOff, 1) FE_COMMAND(GlobalFade, 1)
FE_COMMAND(Sound, 1) FE_COMMAND(PlayMovieNow, 1) FE_COMMAND(DisplayHealthGraph, 1)
// Options
FE_COMMAND(GetAlwaysShowHealth, 1) FE_COMMAND(SetAlwaysShowHealth, 1) FE_COMMAND(GetBrightness, 1) FE_COMMAND(SetBrightness, 1)
FE_COMMAND(GetCameraReverseY, 1) FE_COMMAND(SetCameraReverseY, 1) FE_COMMAND(GetCameraShake, 1) FE_COMMAND(SetCameraShake, 1)
FE_COMMAND(GetCameraStyle, 1) FE_COMMAND(SetCameraStyle, 1) FE_COMMAND(GetCameraWobble, 1) FE_COMMAND(SetCameraWobble, 1)
FE_COMMAND(GetCentering, 1) FE_COMMAND(SetCentering, 1) FE_COMMAND(GetContrast, 1) FE_COMMAND(SetContrast, 1)
FE_COMMAND(GetControlType, 1) FE_COMMAND(SetControlType, 1) FE_COMMAND(GetMusicVolume, 1) FE_COMMAND(SetMusicVolume, 1)
FE_COMMAND(GetShowHints, 1) FE_COMMAND(SetShowHints, 1) FE_COMMAND(GetSoundVolume, 1) FE_COMMAND(SetSoundVolume, 1)
FE_COMMAND(GetStereo, 1) FE_COMMAND(SetStereo, 1) FE_COMMAND(GetSubtitles, 1) FE_COMMAND(SetSubtitles, 1)
FE_COMMAND(GetVibration, 1) FE_COMMAND(SetVibration, 1) FE_COMMAND(StartSmallVibration, 1)
// Controller
FE_COMMAND(GetPad, 1) FE_COMMAND(GetLeftStick, 1)
// Menu lists
FE_COMMAND(GetArenas, 1) FE_COMMAND(GetCheats, 1) FE_COMMAND(GetLevels, 1) FE_COMMAND(GetMovies, 1)
FE_COMMAND(GetOutfits, 1) FE_COMMAND(GetMovesInfo, 1)
// Progress and challenge queries
FE_COMMAND(GetChallenges, 1) FE_COMMAND(GetChallengesComplete, 1) FE_COMMAND(GetArenaTAChallengesComplete, 1) FE_COMMAND(GetArenaBCChallengesComplete, 1)
FE_COMMAND(GetDifficulty, 1) FE_COMMAND(GetNumMessagesPlayed, 1) FE_COMMAND(GetIdolsFound, 1) FE_COMMAND(GetLevel, 1)
FE_COMMAND(GetPreviousLevel, 1) FE_COMMAND(GetLevelCheatActive, 1) FE_COMMAND(CompletedLevel, 1)
// Player, camera and world
FE_COMMAND(PlaceVuduve, 1) FE_COMMAND(PrintVuduve, 1) FE_COMMAND(PauseVuduve, 1) FE_COMMAND(UnPauseVuduve, 1)
FE_COMMAND(ClosestChar, 1) FE_COMMAND(MoveCamera, 1) FE_COMMAND(PlaceCamera, 1) FE_COMMAND(PrintCamera, 1)
FE_COMMAND(VuduveArrowCount, 1) FE_COMMAND(VuduveCanSelectWeapon, 1) FE_COMMAND(VuduveGetWeapon, 1) FE_COMMAND(VuduveHasWeapon, 1)
FE_COMMAND(VuduveInventory, 1) FE_COMMAND(VuduveSetWeapon, 1) FE_COMMAND(CanChangeWeapon, 1) FE_COMMAND(IsArrowCounterOK, 1)
FE_COMMAND(IsStealthMode, 1) FE_COMMAND(SetOutfit, 1) FE_COMMAND(SetDogAnimation, 1) FE_COMMAND(SetSageAnimation, 1)
FE_COMMAND(SavePosAndFace, 1)
// Inn
FE_COMMAND(InnDoorStatus, 1) FE_COMMAND(LockInnDoor, 1) FE_COMMAND(UnlockInnDoor, 1) FE_COMMAND(IsInnCharTalking, 1)
FE_COMMAND(StopInnCharTalking, 1)
// Game flow
FE_COMMAND(NewGame, 1) FE_COMMAND(Restart, 1) FE_COMMAND(PauseGame, 1) FE_COMMAND(UnPauseGame, 1)
FE_COMMAND(QuitGame, 1) FE_COMMAND(ExitLevel, 1) FE_COMMAND(SetLevel, 1) FE_COMMAND(SetPlayerOverrideLevel, 1)
FE_COMMAND(SetCheat, 1)
// Memory card and save scrolls
FE_COMMAND(ActiveCard, 1) FE_COMMAND(InactiveCard, 1) FE_COMMAND(FormatCard, 1) FE_COMMAND(FormatCard2, 1)
FE_COMMAND(GetCardInfo, 1) FE_COMMAND(GetMemCardStatus, 1) FE_COMMAND(GetMemCardLevelNames, 1) FE_COMMAND(MemCardDelete, 1)
FE_COMMAND(SaveGameAtStart, 1) FE_COMMAND(SetMemSlot, 1) FE_COMMAND(SetupGameData, 1) FE_COMMAND(UseSaveScroll, 1)
FE_COMMAND(GetScrollCnt, 1) FE_COMMAND(SetScrollCnt, 1)
// clang-format on

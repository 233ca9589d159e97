// The developer pages of the main debug page: the switch pages of the five
// developers, the test pages of two more, the inn-character pages, and the
// main page's "reset npc's" and "reset level" actions.
#pragma once

class _Menu;

bool menu_velmoDebugMenu(_Menu* page);
bool menu_velmoMenuParser(_Menu* page);
bool menu_velmoDebugMenu2(_Menu* page);
bool menu_velmoMenuParser2(_Menu* page);
bool menu_quilloDebugMenu(_Menu* page);
bool menu_quilloMenuParser(_Menu* page);
bool menu_startFmv();
bool menu_resetNpcs();
bool menu_resetLevel();

bool menu_dorvoDebugMenu(_Menu* page);
bool menu_dorvoDebugParser(_Menu* page);
bool menu_dorvoDebugReturnToInn();
bool menu_faltrinDebugMenu(_Menu* page);
bool menu_faltrinDebugMenuParser(_Menu* page);
bool menu_zekDebugMenu(_Menu* page);
bool menu_zekDebugMenuParser(_Menu* page);
bool menu_umbrelDebugMenu(_Menu* page);
bool menu_umbrelDebugMenuParser(_Menu* page);
bool menu_pomarDebugMenu(_Menu* page);
bool menu_pomarDebugMenuParser(_Menu* page);
bool menu_charFreezeMenu(_Menu* page);
bool menu_charAnimationMenu(_Menu* page);

// The card, sound and slide-timing pages of "dorvo debug".
bool menu_debugMemoryCard(_Menu* page);
bool menu_debugFormatCard(_Menu* page);
bool menu_debugUnformatCard(_Menu* page);
bool menu_debugSetupQarnData(_Menu* page);
bool menu_debugDeleteQarnData(_Menu* page);
bool menu_debugSaveGame(_Menu* page);
bool menu_debugSoundTest(_Menu* page);
bool menu_debugSoundSettings(_Menu* page);
bool menu_debugSoundSettingsParser(_Menu* page);
bool menu_debugInfoTiming(_Menu* page);
bool menu_debugGetCardInfo();
bool menu_debugFormatCardOK();
bool menu_debugFormatCardCancel();
bool menu_debugUnformatCardOK();
bool menu_debugUnformatCardCancel();
bool menu_debugSetupCardOK();
bool menu_debugSetupCardCancel();
bool menu_debugDeleteQarnDataOK();
bool menu_debugDeleteQarnDataCancel();
bool menu_debugSaveOK();
bool menu_debugSaveCancel();
bool menu_debugPlayDialog();
bool menu_debugPlaySound();
bool menu_debugPlayStreamSound();
bool menu_debugInfoTimingSet();
bool menu_debugInfoTimingGet();

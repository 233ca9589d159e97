// The "Edit Header Data" page of the animation-command editor: the current
// header's own fields (animation, speed, look-at, flags, reaction), adding
// and deleting headers, and the preview of the header's animation on the
// edited object (once, looping or frame by frame) with four sound slots
// and five force-feedback slots fired at chosen frames.
#pragma once

#include "plt/types.h"

class _Menu;
struct _MenuBaseItem;
struct Header;

enum ePreviewMode : u32 { kPreviewOnce = 0, kPreviewFrame = 1, kPreviewLoop = 2 };

bool menu_headerDataMenu(_Menu* page);
bool menu_headerDataMenuParser(_Menu* page);
bool menu_headerDataMenuCleanup(_Menu* page);
bool menu_addHeader();
bool menu_deleteHeader();
bool menu_playHeaderAnim();
bool menu_playHeaderAnimEdit(_MenuBaseItem* item);
bool menu_playHeaderAnimDisplay(_MenuBaseItem* item);
bool menu_sfxSlotSndDisplay(_MenuBaseItem* item);
bool menu_forceFeedbackDisplay(_MenuBaseItem* item);

// The header fields the page edits, in the bits of the 32-bit word at byte
// 16 (speed, look-at mode, look offset, camera freeze, no bounce, no stick)
// and the reaction animation; the word's other bits stay as they are.
struct HeaderDataFields {
    u32 animIdx, speed, lookAt, lookOffset, cameraFreeze, reactionAnim, noBounce, noStick;
};
HeaderDataFields menu_readHeaderData(const Header* h);
void menu_writeHeaderData(Header* h, const HeaderDataFields& f);

// The preview's frame step, from menu_update while the preview runs.
void menu_previewAnimStep();
// Fire the slots of the current page whose frame is the preview frame, once
// per frame value.
void previewAnimSound();
void previewForceFeedbackEvent();
// Stops the preview (the running flag only).
void menu_stopPreview();
// A new page's slots have fired at no frame yet.
void menu_resetPreviewSlots();

// The one-time in-level hints the game reports as it goes, and the gold
// pickup text that grows in the middle of the screen.
#include <cstdio>

#include "flow/game.h"
#include "script/frontend.h"
#include "shell/StringTable.h"

// ---- the one-time in-level hints ----------------------------------------------------------

namespace {
s32 messages_shown[kTextMessageSlots];
s32 next_message_slot = 0;
}  // namespace

void IngameTextMessageReset() {
    for (s32& m : messages_shown) m = kTextMessageNone;
    next_message_slot = 0;
}

bool IngameTextMessageShownAlready(int id) {
    for (int i = 0; i < next_message_slot && i < kTextMessageSlots; i++)
        if (messages_shown[i] == id) return true;
    return false;
}

void IngameTextMessage(int id) {
    if (!gLevelManager) return;
    if (gLevelManager->deathState != 0 || level_isArena(gLevelManager->level) || IngameTextMessageShownAlready(id))
        return;
    // A full record would be written past its end: a further hint is not
    // recorded, and since it could not be shown only once it is not shown.
    if (next_message_slot >= kTextMessageSlots) return;
    messages_shown[next_message_slot++] = id;
    if (Game::fPlayer1ShowInGameHints && gFrontendManager) {
        char label[24];
        std::snprintf(label, sizeof label, "FrontDisplay%d", id);
        gFrontendManager->fe_spawn(label, -1);
    }
    Game::fTextMessageTimer = 0.0f;
}

bool IngameTextMessageDone(int id) {
    if (gLevelManager && gLevelManager->pendingMessage == id) return true;
    return IngameTextMessageShownAlready(id);
}

int IngameTextMessageGetNextMessageSlot() { return next_message_slot; }

void IngameTextMessageSetNextMessageSlot(int n) {
    // A count from a damaged save stays within the record.
    next_message_slot = n < 0 ? 0 : n > kTextMessageSlots ? kTextMessageSlots : n;
}

int IngameTextMessageGetMessageInSlot(int i) {
    if (i < 0 || i >= next_message_slot || i >= kTextMessageSlots) return kTextMessageNone;
    return messages_shown[i];
}

void IngameTextMessageSetMessageInSlot(int i, int id) {
    if (static_cast<unsigned>(i) < static_cast<unsigned>(kTextMessageSlots)) messages_shown[i] = id;
}

// ---- the pickup text ----------------------------------------------------------------------

namespace {
u32 pPickupMessage = 0;  // the font manager's checked handle; 0: none
float pickupMessageScale = 0.0f;
float pickupMessageMaxScale = 0.0f;
}  // namespace

TextMessage* fe_pickupMessage() {
    FontManager* fm = fe_fonts();
    return fm && pPickupMessage ? fm->MessageFromHandle(pPickupMessage) : nullptr;
}

float fe_pickupMessageScale() { return pickupMessageScale; }

void DisplayHealthThing(int amount) {
    FontManager* fm = fe_fonts();
    if (TextMessage* old = fe_pickupMessage()) fm->KillMessage(old);
    pPickupMessage = 0;
    // The text is printed in font 3, which only a level's font set has.
    if (!fm || fm->fontCount <= 3) return;
    IVector3d at;
    at.x = 2045;
    at.y = 2045;
    at.z = 0xFFFF0;
    TextEffects effects;
    effects.Default();
    effects.timeLeft = effects.fadeOut = 0.25f;
    const u8 clear[4] = {255, 220, 0, 0}, gold[4] = {255, 220, 0, 128};
    for (int k = 0; k < 4; k++) {
        effects.startColour[k] = effects.fadeOutColour[k] = clear[k];
        effects.mainColour[k] = gold[k];
    }
    effects.scale = 1.0f;
    float scale = 0.5f, maxScale = 1.75f;
    int id = 0;
    switch (amount) {
        case 25: id = 900; break;
        case 50: id = 901; break;
        case 100: id = 902; break;
        default:
            if (amount <= 100) return;
            id = 903;
            scale = 0.3f;
            maxScale = 1.5f;
    }
    fm->SetDefaultFont(static_cast<unsigned char>(3));
    const char* text = gStringTableManager ? gStringTableManager->GetString(id) : nullptr;
    TextMessage* m = fm->PrintString(&at, text ? text : "", -2.0f, &effects, nullptr);
    pPickupMessage = fe_message_handle(m);
    pickupMessageScale = scale;
    pickupMessageMaxScale = maxScale;
}

void fe_forgetPickupMessage() { pPickupMessage = 0; }

void fe_updatePickupMessage() {
    TextMessage* m = fe_pickupMessage();
    if (!m) {
        pPickupMessage = 0;
        return;
    }
    m->SetScale(pickupMessageScale);
    m->SetHandle(1);
    pickupMessageScale += pickupMessageScale < 0.75f ? 0.0375f : pickupMessageScale < 1.5f ? 0.03125f : 0.025f;
    if (pickupMessageScale >= pickupMessageMaxScale) {
        // It fades out by itself; the font manager ends it.
        m->FadeOut(fe_now(), 0.2f);
        pPickupMessage = 0;
    }
}

// The effect manager's subtitle calls and its font-info table.
#include <cstring>

#include "fx/sfx.h"
#include "sprite/font.h"

void SfxManager::DisplaySubtitle(unsigned int index, unsigned char mode, float speed) {
    // The text is started only when SetSubtitle accepts the index, but the closing state below is
    // reset in any case.
    if (subtitleWindow && fontManager && subtitleWindow->SetSubtitle(fontManager, index))
        subtitleWindow->Subtitle(fontManager, &subtitleEffects, speed, mode);
    // The automatic close starts afresh for the new subtitle.
    subtitleClosedByTimer = 0;
    subtitleLastPageTimer = -1.0f;
}

void SfxManager::SetSubtitleEffects(TextEffects* effects) {
    if (effects) std::memcpy(&subtitleEffects, effects, sizeof subtitleEffects);
}

void SfxManager::CloseSubtitleWindow() {
    if (!subtitleWindow) return;
    if (fontManager) fontManager->KillWindow(subtitleWindow);
    // Cleared after the kill so that later calls do not reach the dead window.
    subtitleWindow = nullptr;
    subtitleOpen = 0;
}

void SfxManager::initFontInfo() { std::memset(fontInfo, 0, sizeof fontInfo); }

u8* SfxManager::GetFontInfo(signed char index) {
    // A negative index becomes 128 or more (-1 turns into 255), so the single upper bound also
    // rejects it as long as kFontInfo does not exceed 128.
    const u8 slot = static_cast<u8>(index);
    return slot < kFontInfo ? fontInfo[slot] : nullptr;
}

// The arena display.
#include "shell/hud.h"

#include <cstdio>

#include "flow/game.h"
#include "fx/sfx.h"
#include "mod/engModel.h"
#include "mod/modModel.h"
#include "obj/icon.h"
#include "obj/objmanager.h"
#include "script/frontend.h"
#include "shell/StringTable.h"
#include "sprite/font.h"
#include "sprite/sprite.h"
#include "tSystem/sysFile.h"

namespace {

// Keeps the arena's timer, kill count and challenge texts on screen as messages of the font
// manager. Update compares the values it is given with those last shown and makes a text anew only
// where one changed; time texts then get their sprites set at a fixed pitch. The font manager can
// drop a message on its own, so killMessage and the depth pass test a held pointer with IsMessage
// first. Init makes the scroll icons, and the first arena Update after it builds the texts.
const char kScrollModel[] = "models/menuscroll.mod";

FontManager* fonts() { return gSfxManager ? gSfxManager->fontManager : nullptr; }

// A missing table or text gives an empty string, so the result can go straight into a %s or
// PrintString.
const char* tableText(int id) {
    const char* s = gStringTableManager ? gStringTableManager->GetString(id) : nullptr;
    return s ? s : "";
}

// No scroll on a disc without the model: the texts show all the same.
Icon* makeScroll(float x, float sx) {
    FileInterface* fs = FileInterface::pFileSystem;
    if (!fs || !fs->HasFile(kScrollModel)) return nullptr;
    // The flag is static and would otherwise stay set for models loaded later, so its old value is
    // put back after the preload.
    const bool saved = modModelResources::resCreatorUseTempTextures;
    modModelResources::resCreatorUseTempTextures = true;
    EngModel::preload(kScrollModel);
    modModelResources::resCreatorUseTempTextures = saved;
    Icon* icon = game.objManager.addIcon(kScrollModel);
    if (!icon) return nullptr;
    if (icon->model) {
        icon->model->setAlpha(128);
        icon->model->SetPriorityClass(1);  // the byte after the alpha
    }
    icon->setPosition(x, -185.3f, 0.5f);
    icon->scale(sx, 0.03f, 0.1f);
    icon->setRotation(0.0f, 3.14f, 0.0f);
    icon->flags = (icon->flags & ~Icon::kHidden) | Icon::kScreenSpace;
    icon->zMin = 61000.0f;
    icon->zMax = 61183.0f;
    return icon;
}

}  // namespace

ArenaHud::ArenaHud()
    : messages{}, lastMinutes(-1), lastSeconds(-1), lastBodyCount(-1), lastBestMinutes(-1), lastBestSeconds(-1),
      lastBestCount(-1), challengeShown(0), visible(1), lastBigScrollAlpha(0), lastSmallScrollAlpha(0),
      leftScroll(nullptr), rightScroll(nullptr) {}

// The messages go through killMessage, which passes over those the font manager no longer has; the
// icons go back through the object manager that made them.
ArenaHud::~ArenaHud() {
    for (int i = 0; i < kSlots; i++) killMessage(i);
    if (leftScroll) game.objManager.removeIcon(leftScroll);
    if (rightScroll) game.objManager.removeIcon(rightScroll);
    leftScroll = rightScroll = nullptr;
}

// Expects that no scrolls are held yet, since both pointers are overwritten. Either may come back
// null, which showIcons and the destructor allow for.
void ArenaHud::Init() {
    leftScroll = makeScroll(-230.0f, 0.035f);
    rightScroll = makeScroll(224.0f, 0.05f);
    visible = 1;
    Reset();
    Game::fArenaTimeAttackTimer = 0.0f;
    Game::fArenaBodyCntTimer = 0.0f;
}

// A shown value is zero or more, so -1 differs from it and the next arena Update builds the timer,
// count and best-value texts again.
void ArenaHud::forgetLast() {
    lastMinutes = lastSeconds = lastBodyCount = lastBestMinutes = lastBestSeconds = -1;
    lastBestCount = -1;
}

// Leaves the messages and the visible flag alone; texts still up are replaced slot by slot as
// Update rebuilds them.
void ArenaHud::Reset() {
    lastBigScrollAlpha = lastSmallScrollAlpha = 0;
    forgetLast();
    challengeShown = 0;
}

// A message the font manager already took (its level went) is only forgotten.
void ArenaHud::killMessage(int slot) {
    FontManager* fm = fonts();
    if (messages[slot] && fm && fm->IsMessage(messages[slot])) fm->KillMessage(messages[slot]);
    messages[slot] = nullptr;
}

// Takes x and y on a 640 by 448 layout and turns them into offsets from the font origin, y halved:
// 90, 32 becomes -230, -96. The slot's old message is removed before the steps that can fail, so a
// failure leaves the slot empty rather than showing an outdated text.
void ArenaHud::CreateMessage(int slot, int x, int y, const char* text, float scale) {
    if (slot < 0 || slot >= kSlots) return;
    killMessage(slot);
    FontManager* fm = fonts();
    if (!fm || fm->fontCount == 0) return;
    TextEffects fx;
    fx.Default();
    for (u8* c : {fx.startColour, fx.fadeOutColour}) {
        c[0] = c[1] = c[2] = 128;
        c[3] = 0;
    }
    fx.mainColour[0] = fx.mainColour[1] = fx.mainColour[2] = 80;
    fx.mainColour[3] = 128;
    IVector3d p;
    p.x = x + fm->originX - 320;
    p.y = (y - 224) / 2 + fm->originY;
    p.z = kDepth;
    fm->SetDefaultFont(static_cast<unsigned char>(0));
    TextMessage* m = fm->PrintString(&p, text, -1.0f, &fx, nullptr);
    if (!m) return;
    m->SetHandle(1);
    m->SetScale(scale);
    messages[slot] = m;
}

// Centres the sprites on x, 14 units apart whatever their own widths, so the digits do not shift
// as they change. Five sprites stand at -28, -14, 0, 14 and 28 from x, four at -21, -7, 7 and 21.
// It has to follow each CreateMessage of a time, because the new message has its own layout.
void ArenaHud::ForceTimeFormat(int slot, int x, int y) {
    FontManager* fm = fonts();
    TextMessage* m = slot >= 0 && slot < kSlots ? messages[slot] : nullptr;
    if (!m || !fm) return;
    const int n = m->spriteCount;
    // The factor 16 brings the sprite sizes to the same fixed-point scale as the positions given
    // to MapX and MapY.
    const float kx = fm->PixelScaleX() * m->Scale() * fm->invScaleX * 16.0f * fm->scaleX;
    const float ky = fm->PixelScaleY() * m->Scale() * fm->invScaleY * 16.0f * fm->scaleY;
    const s32 cy = fm->MapY(((y - 224) / 2 + fm->originY) * 16);
    for (int i = 0; i < n; i++) {
        Sprite_TexNoRot* s = m->sprites[i];
        if (!s) continue;
        const s32 cx = fm->MapX((x - 7 * (n - 1) + 14 * i + fm->originX - 320) * 16);
        fontPlaceSprite(s, cx - static_cast<s32>(s->width * kx), cy - static_cast<s32>(s->height * ky),
                        fontSpriteWord(s, 2), s->position.w);
    }
}

void ArenaHud::showIcons(bool on) {
    for (Icon* icon : {leftScroll, rightScroll})
        if (icon) icon->flags = on ? icon->flags & ~Icon::kHidden : icon->flags | Icon::kHidden;
}

// Without a level manager the level counts as -1, so inArena is false and the other fields are
// zero. Level 35 gives arena 3.
ArenaHudInputs ArenaHud::ReadInputs() {
    ArenaHudInputs in{};
    const s32 level = gLevelManager ? static_cast<s32>(gLevelManager->level) : -1;
    in.inArena = level >= 32 && level <= 37;
    in.arena = in.inArena ? level - 32 : 0;
    // The round's state: 0 until it runs (and again after a restart), 4 once it is over.
    in.arenaState = gLevelManager ? gLevelManager->arenaState : 0;
    // The arena's kill count (0 without a level manager) and whether its mode is chosen.
    in.bodyCount = gLevelManager ? gLevelManager->challengeCounter(LevelManager::kCounterKills) : 0;
    in.modeValid = gLevelManager && gLevelManager->isArenaModeValid();
    return in;
}

void ArenaHud::Update() { Update(ReadInputs()); }

// The blank in "% 2i" reserves the place of a sign: 75 gives " 1:15" and 600 gives " 10:00".
void ArenaHud::TimeText(s32 seconds, char (&out)[32]) {
    std::snprintf(out, sizeof out, "% 2i:%02i", seconds / 60, seconds % 60);
}

void ArenaHud::BodyCountText(s32 count, const char* word, int language, char (&out)[64]) {
    if (language == 2) std::snprintf(out, sizeof out, "%s: %i", word, count);
    else std::snprintf(out, sizeof out, "%i %s", count, word);
}

// Outside the arenas only the depth pass at the end runs.
void ArenaHud::Update(const ArenaHudInputs& in) {
    char text[64], time[32];
    if (in.inArena) {
        // The last values are kept here, so an unchanged timer or count does not bring a killed
        // text back. The icons are only hidden, as a restart shows them again.
        if (in.arenaState == 4 && visible) {
            showIcons(false);
            for (int i = 0; i < kSlots; i++) killMessage(i);
            visible = 0;
        } else if (in.arenaState == 0 && !visible) {
            showIcons(true);
            lastBigScrollAlpha = lastSmallScrollAlpha = 0;
            // The timers are zeroed before they are read below, so a restarted round begins at
            // 0:00 in this same frame.
            Game::fArenaTimeAttackTimer = 0.0f;
            Game::fArenaBodyCntTimer = 0.0f;
            visible = 1;
            forgetLast();
            challengeShown = 0;
        }
        const bool timeAttack = Game::fArenaTimeAttack != 0;
        // The fraction is cut off, so 75.9 seconds show as 1:15 and the text is rebuilt only when
        // the whole second changes.
        const s32 t = static_cast<s32>(timeAttack ? Game::fArenaTimeAttackTimer : Game::fArenaBodyCntTimer);
        const s32 m = t / 60, s = t % 60;
        if (m != lastMinutes || s != lastSeconds) {
            TimeText(t, time);
            CreateMessage(kTimer, 90, 32, time, 1.0f);
            ForceTimeFormat(kTimer, 90, 32);
        }
        const s32 c = in.bodyCount;
        if (c != lastBodyCount) {
            BodyCountText(c, tableText(914), Game::language, text);
            CreateMessage(kBodyCount, 90, 54, text, 1.0f);
        }
        if (in.modeValid) {
            if (!challengeShown) {
                if (timeAttack) CreateMessage(kChallengeTitle, 544, 38, tableText(904), 1.0f);
                else CreateMessage(kChallengeTitle, 544, 38, tableText(905), 0.75f);
            }
            // The index comes from the caller; one outside the six arenas falls back to the first
            // entry.
            const s32 arena = in.arena >= 0 && in.arena < 6 ? in.arena : 0;
            if (timeAttack) {
                const s32 best = static_cast<s32>(Game::fArenaBestTimes[arena]);
                if (best / 60 != lastBestMinutes || best % 60 != lastBestSeconds) {
                    TimeText(best, time);
                    CreateMessage(kChallengeValue, 544, 54, time, 1.0f);
                    ForceTimeFormat(kChallengeValue, 544, 54);
                    lastBestMinutes = best / 60;
                    lastBestSeconds = best % 60;
                }
            } else if (Game::fArenaBestBodyCnt[arena] != lastBestCount) {
                std::snprintf(text, sizeof text, "%i", Game::fArenaBestBodyCnt[arena]);
                CreateMessage(kChallengeValue, 544, 54, text, 1.0f);
                lastBestCount = Game::fArenaBestBodyCnt[arena];
            }
            challengeShown = 1;
        } else {
            // The challenge texts go when the mode stops being valid. forgetLast makes the best
            // value appear again once the mode returns; the timer and count it also clears are
            // stored again just below, so those texts are not rebuilt.
            if (challengeShown) {
                killMessage(kChallengeTitle);
                killMessage(kChallengeValue);
                forgetLast();
            }
            challengeShown = 0;
        }
        lastMinutes = m;
        lastSeconds = s;
        lastBodyCount = c;
    }
    // The texts go behind a script scroll that is opening (its alpha rising).
    s32 depth = kDepth;
    struct Scroll {
        const char* name;
        u8* last;
    };
    const Scroll scrolls[2] = {{"BigScroll", &lastBigScrollAlpha}, {"SmallScroll", &lastSmallScrollAlpha}};
    for (const Scroll& sc : scrolls) {
        Icon* icon = gFrontendManager ? gFrontendManager->fe_get_icon(sc.name) : nullptr;
        if (!icon || !icon->model) continue;
        const u8 alpha = icon->model->getAlpha();
        // A steady alpha counts too: 40 or 60 after 40 puts the texts behind, 30 after 40 does
        // not. One such scroll is enough to move all the messages.
        if (alpha >= *sc.last && alpha != 0) depth = kBehindScroll;
        *sc.last = alpha;
    }
    FontManager* fm = fonts();
    for (TextMessage*& m : messages)
        if (m && fm && fm->IsMessage(m)) m->SetZ(depth);
}

// What the player gains from a pickup he touches: health, more health, arrows,
// a save scroll or an idol, each with its burst, sounds and message.
#include "flow/game.h"
#include "flow/levelmanager.h"
#include "shell/autosaver.h"
#include "levelobj/mscobj.h"
#include "obj/actor.h"
#include "obj/engObjBase.h"
#include "obj/inventory.h"
#include "player/player.h"
#include "script/frontend.h"
#include "sound/sound.h"
#include "tSystem/sysStatus.h"

namespace {

// Pickups taken so far, one counter per kind; the low two bits tell apart
// up to four bursts of one kind alive at a time.
u8 fPickupCnt[7];
constexpr u32 kBurstBase[7] = {0x4950, 0x4960, 0x4970, 0x4980, 0x4940, 0x4930, 0x4920};
// The glow sprite's colour by kind (none: 0).
constexpr u8 kGlow[7][3] = {{0, 0, 0}, {0, 0, 0}, {128, 128, 128}, {144, 128, 128}, {0, 0, 0}, {0, 0, 0}, {96, 128, 128}};
// The trailed burst's sprite and colour by kind, and the extra plain burst's colour (none: alpha 0).
struct PickupBurst {
    u8 sprite, r, g, b, a;
    u8 extra[4];
};
constexpr PickupBurst kBurst[7] = {
    {54, 128, 30, 30, 127, {0, 0, 0, 0}},       {55, 128, 25, 25, 127, {0, 0, 0, 0}},
    {55, 128, 20, 20, 127, {0, 0, 0, 0}},       {54, 128, 128, 128, 127, {128, 128, 128, 32}},
    {55, 20, 128, 20, 127, {0, 0, 0, 0}},       {55, 128, 128, 16, 127, {0, 0, 0, 0}},
    {54, 128, 128, 64, 127, {96, 128, 128, 32}},
};

constexpr int kStreamed = static_cast<int>(0xFFFF0000u);

void playAtPlayer(Actor* player, int id) {
    if (gSoundManager)
        gSoundManager->playSound(id, player->getPosition(), &SoundManager::defaultAdvancedSettings);
}

// The "text message on" switch of the developer pages (on unless turned off).
bool textMessagesOn() { return game.debug.textMessageOn != 0; }

void addHealth(Actor* player, float amount) {
    player->life.addHitPoint(amount);
    player->life.displayFrames = 50;
}

}  // namespace

bool Actor::getPickup(Mscobj* pickup) {
    if (objClass != kObjPlayer) return false;
    if (!pickup) return true;
    const u32 kind = pickup->objId;
    if (kind < 400 || kind > 406) return true;
    const u32 k = kind - 400;
    const u32 burstId = kBurstBase[k] | (fPickupCnt[k]++ & 3u);
    const Point4d* at = pickup->getPosition();
    Point4d above(at->x, at->y + 0.3f, at->z, 1.0f);
    if (gSfxManager) {
        const PickupBurst& b = kBurst[k];
        Vector3d none(0.0f, 0.0f, 0.0f), spread(0.26f, 0.26f, 0.26f);
        gSfxManager->createPickUpEffec(&above, &none, &spread, &none, 0.7f, 0.0f, b.sprite, b.r, b.g, b.b, b.a,
                                       burstId);
        if (b.extra[3]) {
            Vector3d around(0.2f, 0.2f, 0.2f);
            gSfxManager->createPickUpEffect(&above, &around, &spread, &none, 1.0f, 0.0f, 55, b.extra[0], b.extra[1],
                                            b.extra[2], b.extra[3], 16);
        }
        gSfxManager->InsertBowIcons(&above, 1.2f);
        // The glow of the kinds with an extra burst.
        if (const u8* glow = kGlow[k]; glow[0])
            gSfxManager->DrawSprite(&above, 20, glow[0], glow[1], glow[2], 32, 100.0f, 100.0f, 2);
    }
    switch (kind) {
    case 400:
    case 401:
    case 402:
        addHealth(this, kind == 400 ? 25.0f : kind == 401 ? 50.0f : 100.0f);
        playAtPlayer(this, 179);
        playAtPlayer(this, kStreamed | 3);
        DisplayHealthThing(kind == 400 ? 25 : kind == 401 ? 50 : 100);
        break;
    case 403:
        // A quarter of the base hit points more at most, refilled a point a frame.
        vuduve_addMaxHitPoint(static_cast<Player*>(this), 0.25f * life.baseHitPoints);
        life.displayFrames = 50;
        life.refilling = 1;
        playAtPlayer(this, 183);
        playAtPlayer(this, kStreamed | 4);
        DisplayHealthThing(125);
        break;
    case 404:
        if (Inventory* inv = getInventory()) {
            const u32 left = inv->addArrow(static_cast<u32>(pickup->getData(0)));
            // What did not fit stays with the pickup, which goes anyway.
            if (left) pickup->setData(0, static_cast<float>(left));
        }
        playAtPlayer(this, 496);
        break;
    case 405:
        static_cast<Player*>(this)->addSaveScroll();
        playAtPlayer(this, 185);
        if (textMessagesOn() && !IngameTextMessageDone(0)) game.levelManager.postTextMessage(0, 1.0f);
        break;
    case 406: {
        if (Game::fIdolCnt != 255) Game::fIdolCnt++;
        playAtPlayer(this, 179);
        playAtPlayer(this, 183);
        playAtPlayer(this, kStreamed | 4);
        if (textMessagesOn() && !IngameTextMessageDone(17)) game.levelManager.postTextMessage(17, 1.0f);
        const int chapter = game.levelManager.getCurrentLevelIndex();
        if (chapter < 0 || chapter > 5) sysStatus::Error("Unexpected level index when finding Idol");
        Game::sFlags |= u64{1} << (53 + chapter);
        if (Game::fIdolCnt == 6) {
            // The three sound words: string 1110 at once, sound 471 with 1111 at 1.0 s, 472 with 1112 at 2.0 s.
            if (gPlayer1Handle && gPlayer1Handle->obj && gPlayer1Handle->obj->objClass == kObjPlayer) {
                ComboSfxSoundText& w = static_cast<Player*>(gPlayer1Handle->obj)->comboSfx.words;
                w.init();
                w.addSoundText(kComboNoSound, game.stringTableManager.GetString(1110), 0.0f);
                w.addSoundText(471, game.stringTableManager.GetString(1111), 1.0f);
                w.addSoundText(472, game.stringTableManager.GetString(1112), 2.0f);
                w.start();
            }
        }
        game.levelManager.setLevelChallengeDone(31, true, 0.0f);
        // An auto-save is asked for at once, with no conditions and no level
        // (the auto-saver takes no request yet, so they carry nothing).
        if (AutoSaver* saver = game.levelManager.autoSaver) saver->RequestAutoSave(0, 0.0f, kLevelNone);
        break;
    }
    default: break;
    }
    pickup->status |= 0x1000000;
    pickup->setLobBaseFlagBit(kLobFlagSpent);
    pickup->kill(0.0199f);
    return true;
}

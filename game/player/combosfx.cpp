/*
 * Stages the finishing combo and keeps the record of moves done. updateComboSfx steers blur, slow
 * motion and the delayed hit from frame numbers held in the player's ComboSfx; the hit check then
 * pauses the game and queues the words, which ComboSfxSoundText plays on its own clock while
 * paused. Once both the freeze time and the words are over, updateComboSfx resumes the game and
 * ends the effect. The pause bit and time scale are global game state, so each way out must leave
 * them right. The first-time check is separate: it maps weapon and move to a flag in the check
 * list and to level challenges.
 */
#include "player/combosfx.h"

#include <cstring>

#include "camera/camera.h"
#include "char/engObj3D.h"
#include "flow/game.h"
#include "flow/levelload.h"
#include "fx/sfx.h"
#include "player/player.h"
#include "player/vuduve_internal.h"
#include "sound/sound.h"
#include "sprite/font.h"
#include "sprite/sprite.h"
#include "tSystem/sysDisplayEnv.h"

PlayerMoveCheckList gPlayerMoveCheckList;

namespace {

// A glyph sprite's flag that keeps its colour when its message changes colour.
constexpr u8 kGlyphOwnColour = 16;

FontManager* fonts() { return gSfxManager ? gSfxManager->fontManager : nullptr; }

// Goes through the handle instead of a kept pointer, because the message may already have ended by
// itself. The handle is zeroed in either case, so calling again does nothing.
void killMessage(u32& handle) {
    FontManager* fm = fonts();
    if (handle && fm)
        if (TextMessage* m = fm->MessageFromHandle(handle)) fm->KillMessage(m);
    handle = 0;
}

// Returns 0 when there is no font or no message, which killMessage takes as nothing to kill.
u32 showWord(const char* text) {
    FontManager* fm = fonts();
    if (!fm || fm->fontCount == 0) return 0;
    fm->SetDefaultFont(static_cast<unsigned char>(3));
    TextEffects fx;
    fx.Default();
    fx.timeLeft = 0.25f;
    fx.fadeOut = 0.25f;
    fx.scale = 1.0f;
    for (int i = 0; i < 3; i++) fx.mainColour[i] = fx.startColour[i] = 128;
    // In front of the scene, as every screen text is: at depth 0 the world hides them.
    IVector3d at;
    at.x = 2048;
    at.y = 2136;
    at.z = 0xFFFF0;
    TextMessage* m = fm->PrintString(&at, text, -1.0f, &fx, nullptr);
    u32 handle = 0;
    if (m) {
        m->SetHandle(1);
        m->SetScale(1.0f);
        handle = fm->MessageHandle(m);
        // A word starting with 'c' shows its first glyph in green; the glyph then
        // keeps that colour through the message's fades (an own colour stays).
        Sprite_TexNoRot* first = text[0] == 'c' && m->spriteCount ? m->sprites[0] : nullptr;
        if (first && !(first->flags & kGlyphOwnColour)) {
            static const u8 kGreen[4] = {0, 105, 63, 0};
            fontSetGlyphColour(first, kGreen);
            first->flags |= kGlyphOwnColour;
        }
    }
    // The default font is shared, so it goes back to 0 even when no message was made.
    fm->SetDefaultFont(static_cast<unsigned char>(0));
    return handle;
}

bool gamePaused() { return (game.stateFlags & 1) != 0; }

Camera* camera() { return game.cameraManager.getCurrCamera(); }

void challengeDone(u32 id) { game.levelManager.setLevelChallengeDone(static_cast<s32>(id), true, 0.25f); }

// Counts the move (1..4, the moves with a second-time challenge) in its
// challenge counter; the challenge is completed at the second time.
u8 countMove(u32 move, u32 challenge) {
    if (move < 1 || move > LevelManager::kCountedSpecialMoves) return 0;
    // Move 1 uses the first counter, hence the minus one. The counters go by move, not by weapon.
    const u8 c = game.levelManager.raiseChallengeCounter(LevelManager::kCounterSpecialMoves + move - 1);
    if (c == 2) challengeDone(challenge);
    return c;
}

// Only raises the speed; an animation already at 30 or more keeps its own.
void setAnimSpeed30(Obj3D* o) {
    if (EngObj3D* m = o ? o->getEngObj3D() : nullptr)
        if (m->hierCount && m->getAnimSpeed() < 30) m->setAnimSpeed(30);
}

}  // namespace

// ---- the words ---------------------------------------------------------------------------

void ComboSfxSoundText::init() {
    // Forgets the message handles without killing the messages; use clear when words may be on
    // screen.
    count = current = 0;
    for (int i = 0; i < kMaxWords; i++) {
        sounds[i] = kComboNoSound;
        texts[i][0] = 0;
        messages[i] = 0;
        times[i] = 0.0f;
    }
    clock = 0.0f;
    running = 0;
}

// Words must be added in order of time, since update looks only at the current one.
bool ComboSfxSoundText::addSoundText(int sound, const char* text, float time) {
    if (count >= kMaxWords) return false;
    sounds[count] = sound;
    std::strncpy(texts[count], text ? text : "", kMaxChars);
    // strncpy writes no terminator when the text fills all 32 characters.
    texts[count][kMaxChars] = 0;
    times[count] = time;
    count++;
    return true;
}

void ComboSfxSoundText::start() {
    current = 0;
    clock = 0.0f;
    running = 1;
}

void ComboSfxSoundText::clear() {
    for (int i = 0; i < kMaxWords; i++) {
        killMessage(messages[i]);
        sounds[i] = kComboNoSound;
    }
    // Texts and times stay behind, but with a count of 0 they are not read before addSoundText
    // overwrites them.
    count = current = 0;
    clock = 0.0f;
    running = 0;
}

// Shows at most one word per call. With times 0, 1 and 2 the first appears on the first call, the
// next ones about 50 calls apart, and the list ends about 50 calls after the last.
void ComboSfxSoundText::update() {
    if (!running) return;
    // A fixed step: the words also run while the game is frozen.
    clock += 0.02f;
    if (current < count) {
        if (clock >= times[current]) {
            if (sounds[current] != kComboNoSound && gSoundManager)
                gSoundManager->playSound(sounds[current], -1, -1, nullptr);
            // The new word replaces the one before it; the last word stays up until clear.
            if (current > 0) killMessage(messages[current - 1]);
            messages[current] = showWord(texts[current]);
            current++;
        }
        return;
    }
    // The last word gets one more second. An empty list that was started also runs for a second.
    const float last = count ? times[count - 1] : 0.0f;
    if (clock - last <= 1.0f) return;
    Player* p = vuduve_playerOf(gPlayer1Handle);
    // While the combo is active its own update ends the pause, as the freeze may outlast the
    // words. Here the game resumes only if the combo has gone in the meantime, since nothing else
    // in this sequence would do it.
    if ((!p || !p->comboSfx.active) && gamePaused()) game.pause(false, 99999.0f);
    clear();
}

// ---- the effect --------------------------------------------------------------------------

void ComboSfx::reset() {
    userTriggered = secondTrigger = active = hitLanded = 0;
    hitCountdown = 0;
    specialMove = kSpecialNone;
    comboSound = kComboNoSound;
    // Equal start and end frames make an empty window, so there is no slow motion until both are
    // set.
    slowStartFrame = slowEndFrame = 0;
    slowFactor = 0.5f;
    blurStartFrame = 0;
    blur = 0.0f;
    hitFrame = 0;
    freezeTime = 2.0f;
    pauseClock = 0.0f;
    name[0] = 0;
    target = nullptr;
    sprite = 0;
    scaleRate = solidTime = 0.0f;
    displayWord = 0.0f;
    camera = ComboSfxCamera{};
    // Uses init, not clear, so words still on screen are not removed by a reset.
    words.init();
}

bool Player::resetComboSfx() {
    comboSfx.reset();
    return true;
}

// Switching on moves the camera to combo mode only if it follows this player. Switching off
// removes the words but touches neither the pause nor the time scale.
bool Player::enableComboSfx(bool on, bool userTriggered) {
    ComboSfx& c = comboSfx;
    if (on) {
        c.active = 1;
        c.camera.active = 1;
        c.userTriggered = userTriggered ? 1 : 0;
        Camera* cam = camera();
        if (cam && cam->target == handle && cam->mode != kCamCombo) cam->setMode(kCamCombo, false);
        return true;
    }
    if (c.active) {
        c.secondTrigger = 0;
        c.active = c.camera.active = 0;
        c.words.clear();
    }
    return true;
}

// Returns whether the combo is active. Blur and slow motion are handled before that test, so the
// time scale can still be restored after the combo has been switched off.
bool Player::updateComboSfx() {
    ComboSfx& c = comboSfx;
    const u32 frame = vuduve_currFrame(this);
    EngObj3D* m = getEngObj3D();
    Obj3D* held = target && target->obj && target->obj->is3D() ? static_cast<Obj3D*>(target->obj) : nullptr;
    const bool heldFigure = held && (held->objClass == kObjNpc || held->objId == 66);
    // Once the slow window is over, a grab animation still below 30 is brought back to it,
    // together with the held figure so the two stay in step.
    if (frame >= c.slowEndFrame && m && m->hierCount && m->isGrabAnim(0) && m->getAnimSpeed() < 30) {
        m->setAnimSpeed(30);
        if (heldFigure) setAnimSpeed30(held);
    }
    const bool requested = c.userTriggered || c.secondTrigger;
    if (requested && c.blur != 0.0f && frame >= c.blurStartFrame) {
        // The smear around the player, 2.0 above him; none in the arenas.
        if (!level_isArenaLevel()) {
            Point4d at = *getPosition();
            at.y += 2.0f;
            game.sfxManager.InsertMoBlurSprites(&at, 4.0f, 4.0f, 0, 2.0f);
        }
    }
    // With a window of 100 to 130 and a factor of 0.5, the scale is 0.5 from frame 100 through 129
    // and returns to 1 on the first update at 130 or later. A factor of 1 skips the whole block,
    // the restoring included.
    if (requested && !gamePaused() && c.slowFactor != 1.0f) {
        if (game.timeScale != 1.0f && frame >= c.slowEndFrame) {
            game.timeScale = 1.0f;
            if (gSoundManager) gSoundManager->stopSlowMotionEffect();
        } else if (game.timeScale == 1.0f && frame >= c.slowStartFrame && frame < c.slowEndFrame &&
                   (!level_isArenaLevel() || c.secondTrigger)) {
            game.timeScale = c.slowFactor;
            if (gSoundManager) gSoundManager->startSlowMotionEffect();
            // A range test, so it depends on the order of the move modes from stealth to roof.
            if (moveMode >= kMoveStealth && moveMode <= kMoveRoof) {
                if (m && m->hierCount) m->setAnimSpeed(30);
                if (held && held->getEngObj3D() && held->getEngObj3D()->hierCount) held->getEngObj3D()->setAnimSpeed(30);
            }
        }
    }
    if (!c.active) return false;
    if (!c.userTriggered) return true;
    if (!gamePaused()) {
        // The hit is handled on the third qualifying update: the first sets the countdown to 2,
        // the next leaves 1, the third reaches 0.
        if (c.hitLanded && !c.words.running && frame >= c.hitFrame) {
            if (c.hitCountdown == 0) {
                c.hitCountdown = 2;
            } else if (--c.hitCountdown == 0) {
                vuduve_checkComboSfxHit(this, c.target);
            }
        }
        return true;
    }
    // The blanks the last frame took; one before any frame was shown.
    const sysDisplayEnv* display = sysDisplayEnv::pTheDisplayEnv;
    const int blanks = display ? display->GetRecentVblanks() : 1;
    // Counts display blanks at 0.02 s each, because game time stands still in the pause. A freeze
    // time of 2.0 takes about 100 blanks.
    c.pauseClock += 0.02f * static_cast<float>(blanks > 0 ? blanks : 1);
    // Both conditions must hold. Three words run for about three seconds, so they hold the pause
    // beyond a freeze of 2.0.
    if (c.pauseClock >= c.freezeTime && !c.words.running) {
        game.pause(false, 99999.0f);
        if (c.active) {
            c.secondTrigger = 0;
            c.active = c.camera.active = 0;
            c.words.clear();
        }
    }
    return true;
}

// Returns false only without a player or an active combo. A combo the user did not trigger gets no
// freeze and no words.
bool vuduve_checkComboSfxHit(Player* p, ObjHandle*) {
    if (!p || !p->comboSfx.active) return false;
    ComboSfx& c = p->comboSfx;
    if (c.comboSound != kComboNoSound) c.displayWord = 0.02f;
    if (!c.userTriggered) return true;
    if (c.freezeTime > 0.0f) {
        // The clock restarts before the pause, so the full freeze time counts from this hit.
        c.pauseClock = 0.0f;
        game.pause(true, 99999.0f);
    }
    // A further hit while words are running must not append a second set. Without a freeze there
    // are no words, and the check list below is not reached either.
    if (c.words.running || c.freezeTime <= 0.0f) return true;
    struct Word {
        s32 sound;
        const char* text;
    };
    static const Word kFua{360, "FUA"}, kToko{363, "TOKO"}, kRutu{362, "RUTU"}, kFaahu{359, "FAAHU"}, kUsu{504, "USU"};
    const Word* seq[3] = {};
    switch (c.specialMove) {
    case kSpecialVudusu: {
        static const Word kVudusu{361, "VUDUSU"};
        seq[0] = &kVudusu;
        break;
    }
    case kSpecialFuaTokoRutu: seq[0] = &kFua, seq[1] = &kToko, seq[2] = &kRutu; break;
    case kSpecialFuaTokoFaahoo: seq[0] = &kFua, seq[1] = &kToko, seq[2] = &kFaahu; break;
    case kSpecialFuaUsuRutu: seq[0] = &kFua, seq[1] = &kUsu, seq[2] = &kRutu; break;
    case kSpecialFuaUsuFaahoo: seq[0] = &kFua, seq[1] = &kUsu, seq[2] = &kFaahu; break;
    case kSpecialFua: seq[0] = &kFua; break;
    // Moves without words leave here, before the list is started empty.
    default: return true;
    }
    // The index is the start time in seconds: the words come at 0, 1 and 2.
    for (int i = 0; i < 3 && seq[i]; i++) c.words.addSoundText(seq[i]->sound, seq[i]->text, static_cast<float>(i));
    c.words.start();
    if (c.specialMove == kSpecialVudusu) {
        switch (p->currWeapon) {
        case kWeaponTaiaha: gPlayerMoveCheckList.setDone(kPlayerMoveTaiaha); break;
        case kWeaponAxe: gPlayerMoveCheckList.setDone(kPlayerMoveAxe); break;
        case kWeaponSword:
            gPlayerMoveCheckList.setDone(kPlayerMoveSword);
            challengeDone(0);
            break;
        default: break;
        }
    }
    return true;
}

// Ends the effect without touching the time scale. For a user-triggered combo, updateComboSfx
// still restores it when the slow window ends.
bool vuduve_checkComboSfxBlocked(Player* p, ObjHandle*) {
    if (!p || !p->comboSfx.active) return false;
    ComboSfx& c = p->comboSfx;
    if (c.userTriggered) c.blur = 0.0f;
    c.secondTrigger = 0;
    c.active = c.camera.active = 0;
    c.words.clear();
    return true;
}

// Cleans up even when the combo is no longer active. Because the slow factor becomes 1,
// updateComboSfx skips its slow-motion block, so the time scale and the sound effect have to be
// restored here.
bool vuduve_endComboSfx(Player* p) {
    if (!p) return false;
    ComboSfx& c = p->comboSfx;
    if (c.active) {
        c.secondTrigger = 0;
        c.active = c.camera.active = 0;
        c.words.clear();
    }
    c.blur = 0.0f;
    c.slowFactor = 1.0f;
    game.timeScale = 1.0f;
    if (gSoundManager) gSoundManager->stopSlowMotionEffect();
    return true;
}

// ---- special moves -----------------------------------------------------------------------

bool vuduve_getSpecialMoveName(ePlayerSpecialMove move, char* buffer) {
    // The buffer needs at least 19 bytes: the longest names have 18 characters. Moves from 17 up
    // have no name here.
    static const char* const kNames[17] = {
        "vudusu",         "fua toko rutu",     "fua toko faahoo",    "fua usu rutu",       "fua usu faahoo",
        "fua",            "stealth1",          "stealth2",           "stealth3",           "nail to wall",
        "counter vs sword0", "counter vs sword1", "counter vs taiaha0", "counter vs taiaha1", "counter vs axe0",
        "counter vs axe1", "ground attack"};
    if (!buffer) return false;
    if (move < 17) {
        std::strcpy(buffer, kNames[move]);
        return true;
    }
    buffer[0] = 0;
    return false;
}

namespace {

// One row of the first-time table: the flag tested, whether it is set, the
// challenge completed at once and those completed at the second time (0xFF: none).
struct FirstTime {
    s16 flag;  // -1: the move gives false
    bool set;
    u8 now;
    u8 second[2];
};
constexpr u8 kNo = 0xFF;

// Flags lie in blocks of 32: from 0 for no weapon and moves shared between weapons, 32 for the
// sword, 64 for the taiaha, 96 for the axe. A sword's move 2 gives flag 34, challenge 3 at once
// and 43 at the second time.
FirstTime firstTimeRow(u32 weapon, u32 move) {
    const FirstTime none{-1, false, kNo, {kNo, kNo}};
    auto set = [](s16 f, u8 now = kNo, u8 s0 = kNo, u8 s1 = kNo) { return FirstTime{f, true, now, {s0, s1}}; };
    // These rows only read the flag; the check does not mark it.
    auto test = [](s16 f) { return FirstTime{f, false, kNo, {kNo, kNo}}; };
    // Moves 6 to 9 map to these flags whichever weapon's row uses them, so a stealth move counts
    // as known across weapons.
    static const s16 kStealthFlags[4] = {8, 9, 10, 7};
    switch (weapon) {
    case kWeaponSword:
        switch (move) {
        case 0: return set(32, 0);
        case 1: return set(33, 37);
        case 2: return set(34, 3, 43);
        case 3: return set(35, 39, 44);
        case 4: return set(36, 40, 45);
        case 6: case 7: case 8: case 9: return test(kStealthFlags[move - 6]);
        case 16: return set(37);
        case 19: case 20: case 21: return test(static_cast<s16>(move - 6));
        default: return none;
        }
    case kWeaponTaiaha:
        switch (move) {
        case 0: return set(64);
        case 1: return set(65, kNo, 54);
        case 2: return set(66);
        case 3: return set(67, kNo, 50);
        case 4: return set(68, 21, 51, 55);
        case 6: case 7: case 8: return test(kStealthFlags[move - 6]);
        case 16: return set(69);
        default: return none;
        }
    case kWeaponAxe:
        switch (move) {
        case 0: return set(96);
        // Move 1 gives flag 97 and challenge 23, move 4 flag 100 and challenge 26.
        case 1: case 2: case 3: case 4: return set(static_cast<s16>(96 + move), static_cast<u8>(22 + move));
        case 16: return set(101);
        default: return none;
        }
    case kWeaponNone:
        if (move == 5) return set(0);
        if (move >= 6 && move <= 9) return test(kStealthFlags[move - 6]);
        // Moves 10 to 15 become flags 1 to 6.
        if (move >= 10 && move <= 15) return set(static_cast<s16>(move - 9));
        if (move == 17) return set(11);
        if (move >= 18 && move <= 21) return test(static_cast<s16>(move - 6));
        return none;
    default: return none;
    }
}

}  // namespace

bool vuduve_checkSpecialMoveFirstTime(Player* p, ePlayerSpecialMove move) {
    if (!p) return false;
    const FirstTime r = firstTimeRow(p->currWeapon, move);
    if (r.flag < 0) return false;
    // Read before the flag is set below; the other way round no marked move would ever count as
    // first.
    const bool first = !gPlayerMoveCheckList.isDone(static_cast<u32>(r.flag));
    if (r.set) gPlayerMoveCheckList.setDone(static_cast<u32>(r.flag));
    if (r.now != kNo) challengeDone(r.now);
    if (r.second[0] != kNo) {
        // countMove completes the first of the two challenges itself and returns 2 at that moment,
        // which is the cue for the other one.
        if (countMove(move, r.second[0]) == 2 && r.second[1] != kNo) challengeDone(r.second[1]);
    }
    return first;
}

// ---- the move check list -----------------------------------------------------------------

void PlayerMoveCheckList::init() {
    reset();
    Game::fPlayer1MoveListInitialized = 1;
}

void PlayerMoveCheckList::reset() {
    for (u32& d : done) d = 0;
    // Zero is a real move, the unarmed combo, so empty slots need their own value.
    for (u32& c : current) c = kPlayerMoveEmpty;
    currentCount = 0;
}

bool PlayerMoveCheckList::getDescription(ePlayerMove move, char* buffer, unsigned int size) const {
    if (move >= kPlayerMoveCount) return false;
    static const char* const kCombos[5] = {"FFFF", "FM1M1M1", "FM1M1F", "FM1M2M2", "FM1M2F"};
    const char* text = nullptr;
    if (move == kPlayerMoveUnarmed) text = "FFF";
    // Move 66 falls in the block at 64 and takes entry 2, FM1M1F. Each block has five texts; the
    // numbers between blocks have none.
    for (u32 base : {32u, 64u, 96u})
        if (move >= base && move < base + 5) text = kCombos[move - base];
    // A buffer of no size takes nothing (size - 1 would wrap).
    if (!text || !buffer || size == 0) return false;
    std::strncpy(buffer, text, size - 1);
    buffer[size - 1] = 0;
    return true;
}

void PlayerMoveCheckList::updateCurrentMoveList() {
    // Rebuilds the list on one frame in eight; in between, readers see the previous one.
    if ((game.frameCounter & 7) != 6) return;
    Player* p = vuduve_playerOf(gPlayer1Handle);
    for (u32& c : current) c = kPlayerMoveEmpty;
    currentCount = 0;
    if (!p) return;
    // Counts the locks in use, which decides how many moves are offered.
    u32 g = 0;
    for (const PlayerLock& l : p->locks)
        if (l.count) g++;
    auto add = [this](u32 m) {
        if (currentCount < kMaxCurrent) current[currentCount++] = m;
    };
    if (p->currWeapon == kWeaponNone) {
        add(kPlayerMoveUnarmed);
        return;
    }
    if (g == 3) {
        add(kPlayerMoveSword);
        return;
    }
    u32 base = 0;
    switch (p->currWeapon) {
    case kWeaponSword: base = kPlayerMoveSword; break;
    case kWeaponTaiaha: base = kPlayerMoveTaiaha; break;
    case kWeaponAxe: base = kPlayerMoveAxe; break;
    default: return;
    }
    // Two locks in use offer the weapon's first three moves, fewer than two all five.
    const u32 n = g == 2 ? 3 : 5;
    for (u32 i = 0; i < n; i++) add(base + i);
}

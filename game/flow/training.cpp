// The services the trainers' scripts share: dialogue with subtitles, the
// subtitle window, button pictures, the blocking polygons, ground markers,
// the controller filters, the player switches and queries, the trainer
// itself and the debug copies.
#include "flow/training.h"

#include <cstring>

#include "camera/camera.h"
#include "combat/knockb.h"
#include "env/envObjectData.h"
#include "env/envYCollide.h"
#include "env/envYModel.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "levelobj/door.h"
#include "levelobj/extras.h"
#include "obj/objmanager.h"
#include "obj/path.h"
#include "obj/shape.h"
#include "pad/pad.h"
#include "player/player.h"
#include "player/vuduve_hooks.h"
#include "player/vuduve_internal.h"
#include "sprite/font.h"
#include "sprite/spriteMan.h"
#include "tSystem/sysStatus.h"

// While nonzero, Lesson::instruction no longer waits for the spoken line and does a step's set-up
// on the first frame that finds its counter at 0.
u32 s_fast_training = 0;
u32 s_training_inn_door_lock = 0;

namespace {

// ---- the dialogue-to-subtitle tables, one per level ----

constexpr TrainingLine kTraining1Lines[] = {
    {1, 0},   {2, 1},   {3, 2},   {4, 3},   {5, 4},   {6, 5},   {85, 6},  {86, 7},   {9, 8},    {83, 9},   {84, 10},
    {11, 11}, {12, 12}, {13, 13}, {14, 14}, {15, 15}, {16, 16}, {17, 17}, {18, 18},  {19, 19},  {20, 20},  {23, 21},
    {87, 22}, {24, 23}, {25, 24}, {26, 25}, {27, 26}, {28, 27}, {29, 28}, {30, 29},  {31, 30},  {155, 31}, {165, 32},
    {167, 33},
};
// Rows follow the line numbers, not the ids (88 and 89 sit between 37 and 39), so a lookup has to
// scan rather than search by order.
constexpr TrainingLine kTraining2Lines[] = {
    {32, 0},  {33, 1},  {34, 2},  {36, 3},  {37, 4},  {88, 5},   {89, 6},   {39, 7},   {40, 8},
    {41, 9},  {42, 10}, {43, 11}, {44, 12}, {45, 13}, {46, 14},  {154, 15}, {158, 16}, {161, 17},
};
constexpr TrainingLine kTraining3Lines[] = {
    {47, 0}, {48, 1},  {49, 2},  {50, 3},  {51, 4},  {52, 5},   {54, 6},   {90, 7},   {91, 8},
    {92, 9}, {93, 10}, {94, 11}, {95, 12}, {55, 13}, {153, 14}, {156, 15}, {157, 16},
};
constexpr TrainingLine kTraining4Lines[] = {
    {56, 0}, {57, 1}, {59, 2},  {60, 3},  {61, 4},  {79, 5},   {80, 6},   {62, 7},
    {63, 8}, {64, 9}, {65, 10}, {66, 11}, {67, 12}, {159, 14}, {163, 15}, {164, 16},
};
constexpr TrainingLine kTraining5Lines[] = {
    {69, 0}, {70, 1}, {71, 2}, {72, 3}, {97, 4}, {160, 5}, {162, 6}, {166, 7},
};

struct LineTable {
    const TrainingLine* lines;
    u32 count;
    const char* file;
};
// The order is the key: training n uses entry n - 1, so a new level's table must go at the end,
// matching training_ofLevel.
constexpr LineTable kLineTables[] = {
    {kTraining1Lines, sizeof kTraining1Lines / sizeof kTraining1Lines[0], "training1.txt"},
    {kTraining2Lines, sizeof kTraining2Lines / sizeof kTraining2Lines[0], "training2.txt"},
    {kTraining3Lines, sizeof kTraining3Lines / sizeof kTraining3Lines[0], "training3.txt"},
    {kTraining4Lines, sizeof kTraining4Lines / sizeof kTraining4Lines[0], "training4.txt"},
    {kTraining5Lines, sizeof kTraining5Lines / sizeof kTraining5Lines[0], "training5.txt"},
};
constexpr u32 kTrainings = sizeof kLineTables / sizeof kLineTables[0];

// The line is looked up only when there is an effects manager, so without one even an unknown id
// passes without a warning. The result is true either way.
bool showSubtitle(u32 training, unsigned id) {
    if (gSfxManager) gSfxManager->DisplaySubtitle(training_subtitleLine(training, id), 3, -1.0f);
    return true;
}

// Resolved from the handle on every call instead of being kept. The callers below test the result
// for null.
Player* player() { return vuduve_playerOf(gPlayer1Handle); }

// Null for a null handle, for a handle whose object is gone and for an object that isn't 3D. The
// is3D test is what makes the downcast valid.
Obj3D* obj3dOf(ObjHandle* h) { return h && h->obj && h->obj->is3D() ? static_cast<Obj3D*>(h->obj) : nullptr; }

// The standard ground marker's beam at a spot.
sfxBirdBeam groundMarker(const Point4d& at) {
    sfxBirdBeam beam{};
    beam.position = at;
    // Lifts the beam's own copy of the position; the caller's point stays as it was.
    beam.position.y += 1.5f;
    beam.topWidth = 5.0f;
    beam.baseWidth = 40.0f;
    beam.extra = 0;
    beam.selected = 1;
    beam.colour = 0x80000080u;
    return beam;
}

}  // namespace

// ---- dialogue lines and subtitles -----------------------------------------------------------

u32 training_ofLevel(int level) { return level >= 2 && level <= 6 ? static_cast<u32>(level - 1) : 0; }

const char* training_subtitleFile(u32 training) {
    // The lower bound matters as much as the upper one: training is unsigned, so 0 - 1 would wrap
    // to a huge index.
    return training >= 1 && training <= kTrainings ? kLineTables[training - 1].file : nullptr;
}

// Scans the level's table for the id. For example, training 4 with id 159 uses kLineTables[3] and
// returns 14.
u32 training_subtitleLine(u32 training, unsigned id) {
    if (training >= 1 && training <= kTrainings) {
        const LineTable& t = kLineTables[training - 1];
        for (u32 i = 0; i < t.count; i++)
            if (t.lines[i].id == id) return t.lines[i].line;
    }
    sysStatus::Warning("Unsupported dialogue ID %d for training %u!", static_cast<int>(id), training);
    // 0 is also the real first line of each table, so a caller can't tell a failed lookup from the
    // result; only the warning shows it.
    return 0;
}

bool training1_Subtitle(unsigned id) { return showSubtitle(1, id); }
bool training2_Subtitle(unsigned id) { return showSubtitle(2, id); }
bool training3_Subtitle(unsigned id) { return showSubtitle(3, id); }
bool training4_Subtitle(unsigned id) { return showSubtitle(4, id); }
bool training5_Subtitle(unsigned id) { return showSubtitle(5, id); }

bool training_playDialogue(unsigned id, unsigned long) {
    const int level = game.levelManager.level;
    const u32 training = training_ofLevel(level);
    if (!training) sysStatus::Error("Current level %d is not a training level", level);
    showSubtitle(training, id);
    // Marks the running script thread as waiting on dialogue before the sound starts. Outside a
    // thread the line still plays, but nothing is made to wait.
    if (g_curr_thread) g_curr_thread->flags |= kThreadFlagDialog;
    game.soundManager.playDialog(static_cast<int>(id));
    return true;
}

bool training_stopDialogue() {
    game.soundManager.playDialog(99999);
    SfxManager* sfx = gSfxManager;
    // Only the message is removed; the subtitle window itself isn't closed here. With subtitles
    // off the window isn't touched at all.
    if (Game::fSubtitles && sfx && sfx->subtitleWindow && sfx->subtitleWindow->message && sfx->fontManager)
        sfx->fontManager->KillMessage(sfx->subtitleWindow->message);
    return true;
}

bool training_isDialogueEnded() {
    if (game.soundManager.isDialogPlaying()) return false;
    // With subtitles off the sound alone decides. With them on, a line whose sound has finished
    // still counts as running until the last page's timer is above zero.
    return !Game::fSubtitles || subtitleLastPageTimer > 0.0f;
}

bool training_displaySprite(eSpriteTextures texture, unsigned x, unsigned y) {
    SfxManager* sfx = gSfxManager;
    FontManager* fm = sfx ? sfx->fontManager : nullptr;
    SpriteManager* sm = sfx ? sfx->spriteManager : nullptr;
    // Texture numbers count from 1: one outside the table has no picture.
    texQV2Image2* image = sm ? sm->Texture(texture) : nullptr;
    if (!fm || !image) return false;
    fm->SetDefaultFont(static_cast<unsigned char>(0));
    TextEffects fx;
    fx.Default();
    fx.timeLeft = 1.0f;
    fx.fadeOut = 3.0f;
    fx.scale = 2.0f;
    fx.scaleSpeed = 0.0f;
    // Texture 9 is tinted dark red (65, 0, 0); the others get an even 128 in all three channels.
    const u8 red = texture == 9 ? 65 : 128, other = texture == 9 ? 0 : 128;
    for (u8* c : {fx.startColour, fx.fadeOutColour, fx.mainColour}) {
        c[0] = red;
        c[1] = c[2] = other;
        c[3] = 0;
    }
    // The loop left alpha 0 in all three colours. Raising only the main one means the picture
    // starts and fades out transparent in the same tint.
    fx.mainColour[3] = 128;
    IVector3d at{};
    at.x = static_cast<int>(x);
    at.y = static_cast<int>(y);
    at.z = 0xFFFF0;
    TextMessage* m = fm->PrintString(&at, "A", 10.5f, &fx, nullptr);
    if (!m) return false;
    m->SetHandle(1);
    // The picture replaces the letter's image on the message's first sprite. A message without
    // sprites is left alone, and the call still returns true.
    if (m->spriteCount && m->sprites && m->sprites[0]) {
        m->sprites[0]->bind(image, false);
        if (texture == 9) m->sprites[0]->alpha1 = 0x48;
    }
    return true;
}

void training_checkSubtitleWindow(const char* file) {
    SfxManager* sfx = gSfxManager;
    // Lets the main threads call this every frame: past the opening, or after
    // training_closeSubtitleWindowForGood, it returns at once.
    if (!sfx || sfx->subtitleOpen || sfx->subtitleFinished) return;
    TextEffects fx;
    fx.Default();
    fx.timeLeft = 0.017f;
    for (u8* c : {fx.startColour, fx.fadeOutColour, fx.mainColour}) {
        c[0] = c[1] = c[2] = 128;
        c[3] = 0;
    }
    sfx->SetSubtitleEffects(&fx);
    char name[16];
    std::strncpy(name, file ? file : "", sizeof name - 1);
    // strncpy writes no terminator when the source fills the count. The names in kLineTables take
    // 14 bytes with theirs, so they fit in the 16.
    name[sizeof name - 1] = 0;
    sfx->CreateSubtitleWindow(name, Game::language, -200, 100, 200, 186, 10);
    if (!sfx->subtitleWindow) return;
    // The background is a sprite, which the sprite manager makes only between
    // its update and draw.
    if (sfx->spriteManager && sfx->spriteManager->drawingAllowed) sfx->SetSubtitleBackgroundRGB(0, 0, 0);
    sfx->SetSubtitleBackgroundAlpha(64);
}

void training_closeSubtitleWindowForGood() {
    if (!gSfxManager) return;
    // Closing alone would not be enough: this flag stops the next frame's
    // training_checkSubtitleWindow from opening the window again.
    gSfxManager->subtitleFinished = 1;
    gSfxManager->CloseSubtitleWindow();
}

// ---- blocking polygons and ground markers ----------------------------------------------------

bool training_ChangePolys(const Point4d& from, const Point4d& to, bool on) {
    envBase* env = envBase::pTheEnvironmentBase;
    // Only a Y environment goes on, because the collide base is cast to envYCollide just below.
    if (!env || env->GetType() != ENV_TYPE_Y || !envBase::pTheCollideBase) return false;
    envYCollide* collide = static_cast<envYCollide*>(envBase::pTheCollideBase);
    envYPolysetStripInfo1* strips[256];
    // One query takes in at most 256 strips, so callers should pass small boxes;
    // training_ChangeBlockingPolys splits its area into cells.
    const int n = collide->CollectStrips(from, to, strips, 256);
    for (int i = 0; i < n; i++) {
        envYPolysetStrip* s = reinterpret_cast<envYPolysetStrip*>(static_cast<uintptr_t>(strips[i]->strip));
        // The box also catches ordinary floor and walls. Only strips with the blocking tag are
        // switched; the others keep their flags.
        if (!s || s->collisionTag != kTrainingBlockingTag) continue;
        // Sets or clears one bit and keeps the rest, so a strip that reaches into several cells
        // can be handled repeatedly with the same result.
        if (on) s->flags |= kTrainingBlockingFlag;
        else s->flags &= static_cast<u8>(~kTrainingBlockingFlag);
    }
    return true;
}

bool training_ChangeBlockingPolys(bool on) {
    envObjectManager* objects = envBase::pTheObjectManager;
    const envObjectData* world = objects ? &objects->world : nullptr;
    if (!world || !world->markers || world->numMarkers <= 0) {
        sysStatus::Warning("The Blocking Polys for the Training Level were missing!");
        return false;
    }
    // A marker stands for a 100 by 100 square centred on it, cut into 16 by 16 cells of 6.25. With
    // the marker at x = 200, the first cell starts at 150 and the last runs from 243.75 to 250.
    constexpr float kCell = 100.0f / 16.0f;
    for (s32 i = 0; i < world->numMarkers; i++) {
        const envLevelObjectMarker& m = world->markers[i];
        if (envLevelObjectMarker_type(m) != kTrainingBlockingMarker) continue;
        const float x0 = m.position[0] - 50.0f, y = m.position[1], z0 = m.position[2] - 50.0f;
        for (int cz = 0; cz < 16; cz++)
            for (int cx = 0; cx < 16; cx++) {
                const float x = x0 + cx * kCell, z = z0 + cz * kCell;
                // Each box reaches from 4 below the marker's height to 2 above it, so blocking
                // strips on other storeys stay unchanged.
                training_ChangePolys(Point4d(x, y - 4.0f, z, 1.0f), Point4d(x + kCell, y + 2.0f, z + kCell, 1.0f), on);
            }
    }
    return true;
}

bool training_indicatePosition(Point4d* p) {
    if (!p || !gSfxManager) return false;
    const sfxBirdBeam beam = groundMarker(*p);
    gSfxManager->drawBirdBeam(&beam);
    return true;
}

// ---- controller filters -----------------------------------------------------------------------

bool training_keyExclusive(unsigned long mask, unsigned long second) {
    if (!gPadManager) return true;
    // A zero mask means no filter, not no buttons: every key is enabled, second is ignored and the
    // key records are kept.
    if (!mask) {
        gPadManager->setDisableKeyMask(0, 0);
        return true;
    }
    // Drops earlier presses, so that training_keyDone can't pass on keys hit before this filter
    // was set.
    gPadManager->resetKeyRecords(0);
    // The pad manager wants the keys to disable, so the allowed set is inverted within 16 bits.
    // For cross alone, 0x40 | 0xF900 = 0xF940 gives 0x06BF.
    gPadManager->setDisableKeyMask(0, ~static_cast<u64>(mask | second | kTrainingAlwaysButtons) & 0xFFFF);
    return true;
}

// True when the latest key record holds b and the one just before it holds a. Another record in
// between breaks the sequence.
bool training_keyDone(unsigned long a, unsigned long b) {
    if (!gPadManager) return false;
    const KeyRecord* newest = gPadManager->getKeyRecord(0, 0);
    const KeyRecord* before = gPadManager->getKeyRecord(0, 1);
    return newest && before && (newest->keys & b) && (before->keys & a);
}

// Only false acts, adding L3 to the disabled keys of pad 0. True does not take the bit out again.
bool training_enableStealth(bool on) {
    if (!on && gPadManager)
        if (Pad* pad = gPadManager->getPad(0)) pad->disableKeyMask |= kBtnL3;
    return true;
}

bool training_enableLockBeam(bool on) {
    training_rStick(on);
    return true;
}

// ---- player switches and queries --------------------------------------------------------------

bool training_enablePlayerMove(bool on) {
    vuduveMotionFreeze(!on);
    // A scripted walk is ended together with the freeze; enabling movement later doesn't resume
    // it.
    if (!on) training_stopWalk();
    return true;
}

bool training_enableVuduveControl(bool on) {
    if (Player* p = player()) p->setControl(on);
    return true;
}

bool training_setMoveMode(eMoveMode mode) {
    Player* p = player();
    // The mode is set only when it differs, so repeated calls with the same mode don't enter it
    // anew.
    if (p && p->moveMode != mode) p->setMoveMode(mode);
    return true;
}

bool training_removeLock(eLock g) {
    if (Player* p = player()) p->removeLock(g);
    return true;
}

bool training_removeAllLocks() {
    if (Player* p = player()) p->removeLocks();
    return true;
}

bool training_forceTransparentLock(eLock g, bool on) {
    // The lock indexes forcedTransparent, so anything outside the three locks is refused with a
    // warning, though the result is still true.
    if (g < kLock0 || g > kLock2) {
        sysStatus::Warning("Locktype %d not allowed in training mode!", static_cast<int>(g));
        return true;
    }
    if (Player* p = player()) p->training.forcedTransparent[g] = on ? 1 : 0;
    return true;
}

u32 training_getLockedCnt() {
    const Player* p = player();
    if (!p) return 0;
    return u32{p->locks[0].count} + p->locks[1].count + p->locks[2].count;
}

// Tests that the lock holds exactly two objects that stand apart from each other; one or three
// members fail.
bool training_checkLockObjects(eLock g) {
    const Player* p = player();
    if (!p || g < kLock0 || g > kLock2) return false;
    const PlayerLock& l = p->locks[g];
    if (l.count != 2) return false;
    Obj3D* a = obj3dOf(l.members[0]);
    Obj3D* b = obj3dOf(l.members[1]);
    if (!a || !b) return false;
    const Point4d *pa = a->getPosition(), *pb = b->getPosition();
    const float dx = pa->x - pb->x, dz = pa->z - pb->z;
    // Compares squared distance on the ground, ignoring height, so the limit is about 3.16 units.
    // Offsets of 3 and 1 give 10 and fail; 3 and 2 give 13 and pass.
    return dx * dx + dz * dz > 10.0f;
}

// The dummy's life state becomes dead (posture 2), which the lessons' search
// for a living dummy reads.
bool training_markDummyDead(eLock) {
    const Player* p = player();
    Obj3D* target = p ? obj3dOf(p->target) : nullptr;
    // Acts on the player's current target, whichever lock is passed. The class test is needed
    // before the cast to Actor, and any other target is left as it is.
    if (!target || target->objId != kObjIdDummy || target->objClass < kObjActor) return true;
    static_cast<Actor*>(target)->posture = kPostureKilled;
    return true;
}

bool training_inNearAttackRange(eLock g) { return vuduveNearLockedDummy(static_cast<unsigned>(g)); }
bool training_SquareDummyCrap() { return vuduveSpecialCaseTraining1(); }
bool training_resetDummyHit() { return vuduveResetDummyHit(); }

u32 training_getDummyKillCnt() {
    const Player* p = player();
    return p ? p->training.kills : 0;
}

bool training_resetDummyKillCnt() {
    if (Player* p = player()) p->training.kills = 0;
    return true;
}

bool training_saveCurrentPlayerLoc() {
    if (Player* p = player()) g_Training1_saved_pos = *p->getPosition();
    return true;
}

bool training_birdLookAndRegainControl() {
    if (!gPadManager) return false;
    const KeyRecord* newest = gPadManager->getKeyRecord(0, 0);
    const KeyRecord* before = gPadManager->getKeyRecord(0, 1);
    // Triangle must be in both of the last two key records: one press to look through the bird and
    // one to return.
    if (!newest || !before || !(newest->keys & kBtnTriangle) || !(before->keys & kBtnTriangle)) return false;
    const Camera* c = game.cameraManager.getCamera();
    // The presses alone don't suffice: the camera must also be back on the player, so this stays
    // false until its target has changed.
    return c && gPlayer1Handle && c->target == gPlayer1Handle;
}

bool training_enableStealthLock(bool) { return true; }

ObjHandle* training_getTrainer() {
    // Both class and id must match, and the first match in list order is returned.
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
        if (h->obj && h->obj->objClass == kObjExtras && h->obj->objId == kObjIdTrainer) return h;
    return nullptr;
}

bool training_checkCheat() {
    s_training_inn_door_lock = static_cast<u32>(game.debug.trainingDoorLock);
    s_fast_training = static_cast<u32>(game.debug.fastTraining);
    // With the lock value at 0 the door is unlocked on every call. A nonzero value only stops
    // that; it doesn't lock the door again here.
    if (!s_training_inn_door_lock) unlockInnDoor(true);
    return true;
}

/*
 * Runs a level from set-up to teardown, and reads and writes the binary level settings file.
 * init() must come before the frames and destroy() after them; in between, runLevel() takes a
 * frame through update() and draw(). Settings go from the file into the temp buffer, through
 * levelFileRefusal(), and reach a LevelStartInfo once accepted. The initial image uses the same
 * temp buffer: initInitialImage() locks it, drawInitialImage() draws from it until the fade ends,
 * and killInitialImage() gives it back. Hints wait in a single slot that update() empties when the
 * player is free.
 */
#include "flow/levelmanager.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <new>

#include "flow/challenges.h"
#include "flow/flow.h"
#include "flow/loadind.h"
#include "flow/game.h"
#include "flow/gamefile.h"
#include "char/chrHier.h"
#include "debug/menu.h"
#include "env/envBase.h"
#include "mod/modModel.h"
#include "obj/envobj.h"
#include "particle/particle.h"
#include "sprite/spriteMan.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysPrintf.h"
#include "tSystem/sysStatus.h"

LevelManager* gLevelManager = nullptr;

// ---- level start information -------------------------------------------------

LevelStartInfo::LevelStartInfo()
    : valid(0), cameraStart(0, 0, 0, 1), cameraStartLookAt(0, 0, 0, 1), cameraEnd(0, 0, 0, 1),
      cameraEndLookAt(0, 0, 0, 1), brightness(128), contrast(128), soundContext(0) {
    // These defaults matter beyond construction: a refused or missing settings file leaves them
    // standing, and an accepted one replaces the fog but not the texture set, sky shift or focal
    // length.
    envState.textureSet = -1;
    envState.skyLayerShift = 0;
    envState.pad[0] = envState.pad[1] = 0;
    envState.focalLength = 400.0f;
    envState.fog = envYFogInfo{120.0f, 130.0f, 0, 0, 0, 0};
    for (Rgba& c : colours) c = Rgba(128, 128, 128, 0);
    for (LevelShadowSettings& s : shadows) s.Default();
}

namespace {

// Copying bytes instead of casting the pointer lets a field sit at any offset, whatever its
// alignment. Values keep the machine's own byte order in both directions.
void getBytes(const u8* p, void* out, unsigned n) { std::memcpy(out, p, n); }
void putBytes(u8* p, const void* in, unsigned n) { std::memcpy(p, in, n); }

// A point takes 16 bytes in the file: x, y, z, w as four floats.
void getPoint(const u8* p, Point4d& out) {
    float v[4];
    getBytes(p, v, 16);
    out = Point4d(v[0], v[1], v[2], v[3]);
}
void putPoint(u8* p, const Point4d& in) {
    float v[4] = {in.x, in.y, in.z, in.w};
    putBytes(p, v, 16);
}

// The ranges the settings can take: camera points as far out as the level
// settings editor places them, fog distances as far as a camera point, and
// shadow light directions as the editor sets them (a finite 1e30 would
// overflow when the direction is normalised or a distance made an integer).
constexpr float kLevelFileFarthest = 99999.0f;
constexpr float kLevelFileLightDir = 10.0f;
// A camera point this close to its target has no direction to look in.
constexpr float kLevelFileCameraApart = 0.01f;

// Why a start file is refused, or null. A file shorter than its fixed fields
// is refused rather than read past its end, and one with a float that is not
// finite (fog, camera points, shadow directions) rather than drawn black, or
// finite but outside the range its use can take.
const char* levelFileRefusal(const unsigned char* data, int size) {
    // This test has to come first, because what follows reads at fixed offsets.
    // convertFromLevelFile() relies on it too and reads as far as byte 225, so kLevelFileFixedSize
    // must be at least 226.
    if (!data || size < kLevelFileFixedSize) return "shorter than its fixed fields";
    if (std::memcmp(data, "LVL0", 4) != 0) return "not LVL0";
    u32 version;
    getBytes(data + 4, &version, 4);
    if (version != 0) return "not version 0";
    auto finite = [data](int at, int count) {
        for (int i = 0; i < count; i++) {
            float v;
            getBytes(data + at + 4 * i, &v, 4);
            if (!std::isfinite(v)) return false;
        }
        return true;
    };
    // The comparison is written as a negated "inside" test so that a NaN, which fails both
    // comparisons, counts as outside.
    auto within = [data](int at, int count, float lo, float hi) {
        for (int i = 0; i < count; i++) {
            float v;
            getBytes(data + at + 4 * i, &v, 4);
            if (!(v >= lo && v <= hi)) return false;
        }
        return true;
    };
    // Two fog floats sit at 16 and 20; from 32 to 95 come four camera points of four floats, so w
    // is checked along with x, y and z.
    if (!finite(16, 2) || !finite(32, 16)) return "a fog distance or camera point is not finite";
    // Shadow records are 16 bytes from offset 160, and the direction is the three floats after the
    // first four bytes. For record 1 that is 160 + 16 + 4 = 180, up to byte 191.
    for (int i = 0; i < 4; i++)
        if (!finite(164 + i * 16, 3)) return "a shadow direction is not finite";
    if (!within(16, 2, 0.0f, kLevelFileFarthest)) return "a fog distance is outside 0 to 99999";
    if (!within(32, 16, -kLevelFileFarthest, kLevelFileFarthest)) return "a camera point is outside -99999 to 99999";
    for (int i = 0; i < 4; i++)
        if (!within(164 + i * 16, 3, -kLevelFileLightDir, kLevelFileLightDir))
            return "a shadow direction is outside -10 to 10";
    // The fog is drawn between whole distances: its far one must lie a unit
    // or more past its near one (both 0: a level without fog of its own).
    float fogNear, fogFar;
    getBytes(data + 16, &fogNear, 4);
    getBytes(data + 20, &fogFar, 4);
    // Near 120 with far 130 passes; near 120 with far 120.5 is refused, as the gap is below 1. The
    // pair 0 and 0 is let through by the first half.
    if (!(fogNear == 0.0f && fogFar == 0.0f) && !(fogFar >= fogNear + 1.0f))
        return "the fog's far distance is not above its near one";
    // A camera looks from its point to its target: the two apart (both at
    // the origin: the level places its camera itself).
    for (int at : {32, 64}) {
        // Just x, y and z are read here; the target lies 16 bytes after its eye point, at 48 for
        // the start camera and 80 for the end camera.
        float eye[3], target[3];
        getBytes(data + at, eye, 12);
        getBytes(data + at + 16, target, 12);
        const float dx = eye[0] - target[0], dy = eye[1] - target[1], dz = eye[2] - target[2];
        const bool unset = eye[0] == 0.0f && eye[1] == 0.0f && eye[2] == 0.0f && target[0] == 0.0f &&
                           target[1] == 0.0f && target[2] == 0.0f;
        // Squared lengths are compared, which saves a square root: points 0.005 apart give
        // 0.000025, below 0.0001, and are refused. A pair counts as unset only if both points are
        // at the origin, so an eye at the origin with a distant target is still a valid camera.
        if (!unset && !(dx * dx + dy * dy + dz * dz >= kLevelFileCameraApart * kLevelFileCameraApart))
            return at == 32 ? "its start camera point is its target" : "its end camera point is its target";
    }
    return nullptr;
}

}  // namespace

// The check is done before the first write, so on false the caller's info is unchanged. On true,
// fields the file does not hold, such as valid and soundContext, keep their old values.
bool LevelManager::convertFromLevelFile(const unsigned char* data, int size, LevelStartInfo& info) {
    if (levelFileRefusal(data, size)) return false;
    getBytes(data + 16, &info.envState.fog.nearDist, 4);
    getBytes(data + 20, &info.envState.fog.farDist, 4);
    info.envState.fog.r = data[24];
    info.envState.fog.g = data[25];
    info.envState.fog.b = data[26];
    info.envState.fog.flags = data[27];
    getPoint(data + 32, info.cameraStart);
    getPoint(data + 48, info.cameraStartLookAt);
    getPoint(data + 64, info.cameraEnd);
    getPoint(data + 80, info.cameraEndLookAt);
    info.brightness = data[224];
    info.contrast = data[225];
    for (int i = 0; i < 16; i++)
        info.colours[i] = Rgba(data[96 + i * 4], data[97 + i * 4], data[98 + i * 4], data[99 + i * 4]);
    // The 16 bytes are copied straight over the struct, so the memory layout of
    // LevelShadowSettings is part of the file format. Reordering its fields would break existing
    // files.
    for (int i = 0; i < 4; i++) getBytes(data + 160 + i * 16, &info.shadows[i], 16);
    Rgba& c0 = info.colours[0];
    // Black in the first colour stands for "not set" and becomes mid grey with its alpha kept: (0,
    // 0, 0, 5) turns into (128, 128, 128, 5). The other 15 colours may be black.
    if (c0.r == 0 && c0.g == 0 && c0.b == 0) c0.r = c0.g = c0.b = 128;
    // Zero alpha in the first shadow brings back the whole default record, direction included. The
    // other three are taken as they are.
    if (info.shadows[0].alpha == 0) info.shadows[0].Default();
    return true;
}

int LevelManager::convertToLevelFile(unsigned char* data, int size, const LevelStartInfo& info) {
    if (!data) return -1;
    if (size < kLevelFileSize)
        sysStatus::Error("LevelManager::convertToLevelFile-file buffer isn't large enough (must be %i bytes)\n",
                         kLevelFileSize);
    // Clearing first also writes the version: bytes 4 to 7 stay zero, and the reader accepts no
    // other version.
    std::memset(data, 0, kLevelFileSize);
    // The offsets from here on mirror those in convertFromLevelFile(); a change to one needs the
    // same change in the other. A black first colour does not survive the round trip, as reading
    // turns it grey.
    std::memcpy(data, "LVL0", 4);
    putBytes(data + 16, &info.envState.fog.nearDist, 4);
    putBytes(data + 20, &info.envState.fog.farDist, 4);
    data[24] = info.envState.fog.r;
    data[25] = info.envState.fog.g;
    data[26] = info.envState.fog.b;
    data[27] = info.envState.fog.flags;
    putPoint(data + 32, info.cameraStart);
    putPoint(data + 48, info.cameraStartLookAt);
    putPoint(data + 64, info.cameraEnd);
    putPoint(data + 80, info.cameraEndLookAt);
    for (int i = 0; i < 16; i++) {
        const Rgba& c = info.colours[i];
        data[96 + i * 4] = c.r;
        data[97 + i * 4] = c.g;
        data[98 + i * 4] = c.b;
        data[99 + i * 4] = c.a;
    }
    for (int i = 0; i < 4; i++) putBytes(data + 160 + i * 16, &info.shadows[i], 16);
    data[224] = info.brightness;
    data[225] = info.contrast;
    return kLevelFileSize;
}

// Works in place and keeps the length, so the caller's buffer needs no spare room: "game/My
// Level.lvl" becomes "game/My_Level.lvl". A null name is accepted and does nothing.
bool LevelManager::levelNameToFilename(char* name) {
    for (char* c = name; c && *c; c++)
        if (*c == ' ') *c = '_';
    return true;
}

void LoadLevelSettings(eLevel level, LevelStartInfo& info) {
    // These exits come before the temp buffer is locked, so they have nothing to unlock.
    if (!gSceneManager || !gLevelManager) return;
    const LevelInfo* li = gSceneManager->getLevelInfo(level);
    if (!li) return;
    char name[64];
    std::snprintf(name, sizeof name, "game/%s.lvl", li->getName());
    LevelManager::levelNameToFilename(name);
    memLockTempBuffer();
    // A missing file is silent; an empty one is damage, not a level
    // without settings.
    const int size = gameFileSize(name, true);
    if (size == 0) sysStatus::Error("LoadLevelSettings-file %s is empty\n", name);
    if (size > 0) {
        if (static_cast<unsigned>(size) > memGetTempBufferSize())
            sysStatus::Error("LoadLevelSettings-file %s too large for temp buffer.\n", name);
        u8* buffer = static_cast<u8*>(memGetTempBuffer());
        if (gameFileRead(name, buffer, static_cast<unsigned>(size)) < size)
            sysStatus::Error("LoadLevelSettings-error reading %s\n", name);
        // A refused file is said, not ignored: the level keeps its settings.
        if (!LevelManager::convertFromLevelFile(buffer, size, info))
            Printf("LoadLevelSettings-%s refused (%s); the level keeps its settings\n", name,
                   levelFileRefusal(buffer, size));
    }
    // Reached for missing and refused files as well, so it pairs with the lock above on those
    // paths too.
    memUnlockTempBuffer();
}

// ---- the level manager --------------------------------------------------------

LevelManager::LevelManager()
    : level(kLevelNone), nextLevel(kLevelNone), previousLevel(kLevelNone), screenEffects(nullptr),
      autoSaver(nullptr), switches{}, musicId(static_cast<s32>(0x80010000u)), endWaypoint(9999),
      endWaypointPosition(0, 0, 0, 1), lastSaveSlot(255), lastSaveBuffer(255), pendingMessage(33),
      pendingMessageDelay(0.0f), pendingChallengeEffect(65), pendingChallengeDelay(0.0f), farDistance(1000.0f),
      clearColour(0, 0, 0, 255), initialImageTimer(0.0f), lighting{1.0f, 0}, sconceStates(0), deathState(0),
      deathStatePrev(0), indoorSound(0), windLevel(0), indoorSoundPrev(0),
      soundsStarted(0), surfStep(0), surfVolume(0), surfRadius(0.0f), surfWaterDistance(1000.0f), updates(0) {
    // init() repeats the ambient sound set-up below but not this call.
    initLevelChallenges();
    initAmbientSounds();
}

namespace {
bool sInitialImageHeld = false;  // the initial image holds the temp buffer
}

// The level number stays as the flow set it: the pregame menu (debug play
// mode) starts the level the manager already holds.
void LevelManager::init() {
    gPlayer1Handle = nullptr;
    game.objManager.reset();
    game.wayposManager.reset();
    game.cameraManager.reset();
    game.padManager.reset();
    game.npcMaster.reset();
    // Placement new into level memory: the object must not be deleted. destroy() runs the
    // destructor by hand and leaves the storage to the arena.
    screenEffects = new (memGetGrabAndHold(sizeof(ScreenEffects), 16)) ScreenEffects();
    screenEffects->Init();
    autoSaver = new (memGetGrabAndHold(sizeof(AutoSaver), 16)) AutoSaver();
    autoSaver->Init();
    // Of the start information, just the valid mark and the texture set are reset here; fog,
    // cameras, colours and shadows keep what they last held.
    startInfo.valid = 0;
    startInfo.envState.textureSet = -1;
    musicId = static_cast<s32>(0x80010000u);
    lastSaveSlot = lastSaveBuffer = 255;
    // 33 means that no hint is waiting; checkPendingTextMessage() tests for it.
    pendingMessage = 33;
    pendingMessageDelay = 0.0f;
    pendingChallengeEffect = 65;
    pendingChallengeDelay = 0.0f;
    farDistance = 1000.0f;
    for (u32& sw : switches) sw = 0;
    // 9999 means no end waypoint, which also makes any old endWaypointPosition harmless, as it is
    // read only after this test.
    endWaypoint = 9999;
    deathState = deathStatePrev = 0;
    deathTimer = 0.0f;
    resetFlag = 0;
    deathMessages[0] = deathMessages[1] = nullptr;
    arenaModeState = arenaPlayAgainState = arenaKeepMode = arenaAutoSavePending = 0;
    indoorSound = windLevel = indoorSoundPrev = 0;
    initAmbientSounds();
    soundsStarted = surfStep = 0;
    surfVolume = 0;
    surfRadius = 0.0f;
    surfWaterDistance = 1000.0f;
    updates = 0;
    initialImageTimer = 0.0f;
    clearColour = Rgba(0, 0, 0, 255);
}

// Null before init() and after destroy(), so callers have to test the result.
Fader* LevelManager::getFader() { return screenEffects ? screenEffects->fader : nullptr; }
ScreenBorder* LevelManager::getScreenBorder() { return screenEffects ? screenEffects->border : nullptr; }

void LevelManager::destroy() {
    // A level that ends without exitLevel (a script's exit request) still
    // gives the temp buffer back before the engine reset empties it.
    killInitialImage();
    killLevelSounds();
    game.objManager.destroy();
    game.sceneManager.destroy();
    game.cameraManager.destroy();
    // The watermark's sprite goes while the effects' sprite manager is still there.
    if (screenEffects) screenEffects->~ScreenEffects();
    game.sfxManager.destroy();
    game.padManager.destroy();
    game.npcMaster.destroy();
    // Both live in level memory, emptied with the arena after the level.
    screenEffects = nullptr;
    // With both pointers null, the tests in update(), draw() and the getters skip the effects and
    // the auto-saver instead of reaching into emptied memory.
    autoSaver = nullptr;
    gPlayer1Handle = nullptr;
    modModel::Destroy();
    Hier::DestroyDefaultReflectionMap();
    deathState = 0;
}

// Null without a scene manager. getName() and getDataPath() pass a null on to their callers.
LevelInfo* LevelManager::getInfo() { return gSceneManager ? gSceneManager->getLevelInfo(level) : nullptr; }

const char* LevelManager::getName() {
    const LevelInfo* info = getInfo();
    return info ? info->getName() : nullptr;
}

const char* LevelManager::getDataPath() {
    const LevelInfo* info = getInfo();
    return info ? info->directory : nullptr;
}

// Groups levels 13 to 28 into six indices, so level 17 gives 2. Every other level, inns and arenas
// included, gives -1, which must be caught before the result is used as an array index.
int LevelManager::getCurrentLevelIndex() const {
    switch (static_cast<int>(level)) {
    case 13: return 0;
    case 14: case 15: return 1;
    case 16: case 17: case 18: case 19: return 2;
    case 20: case 21: return 3;
    case 22: case 23: case 24: case 25: return 4;
    case 26: case 27: case 28: return 5;
    default: return -1;
    }
}

// An exact comparison that ignores w, so the constructor's (0, 0, 0, 1) counts as not set. A
// camera point meant to be exactly at the origin cannot be told from an unset one.
static bool isOrigin(const Point4d& p) { return p.x == 0.0f && p.y == 0.0f && p.z == 0.0f; }

// The end camera from the settings wins over the waypoint. When neither is there, the result is
// false and *out is not written.
bool LevelManager::getEndOfLevelCameraPosition(Point4d* out) const {
    if (!isOrigin(startInfo.cameraEnd)) {
        *out = startInfo.cameraEnd;
        return true;
    }
    if (endWaypoint == 9999) return false;
    *out = endWaypointPosition;
    return true;
}

// There is no waypoint fallback here, so a level can have an end position but no look target;
// callers must check the two results separately.
bool LevelManager::getEndOfLevelCameraLookPosition(Point4d* out) const {
    if (isOrigin(startInfo.cameraEndLookAt)) return false;
    *out = startInfo.cameraEndLookAt;
    return true;
}

// The index is unsigned, so a negative number passed in becomes huge and reads as off. setSwitch()
// ignores the same indices.
bool LevelManager::isSwitchOn(unsigned int i) const { return i < 512 && switches[i] != 0; }

void LevelManager::setSwitch(unsigned int i, bool on) {
    if (i >= 512) return;
    switches[i] = on ? 1 : 0;
}

void LevelManager::recordSave(u8 slot, u8 buffer) {
    lastSaveSlot = slot;
    lastSaveBuffer = buffer;
}

// ---- the initial image --------------------------------------------------------

bool LevelManager::initInitialImage() {
    initialImageTimer = 0.0f;
    // An empty name means there is no image, and the function leaves before taking the lock.
    if (!game.initialImage[0]) return true;
    // A restart while the image still shows keeps the buffer it holds.
    if (!sInitialImageHeld) memLockTempBuffer();
    sInitialImageHeld = true;
    // The picture stays in the temp buffer across frames, which is why the lock is not released at
    // the end of this function.
    gLoadIndicator.LoadInitialImageFiles(game.initialImage, static_cast<u8*>(memGetTempBuffer()),
                                         static_cast<int>(memGetTempBufferSize()));
    const LevelInfo* info = getInfo();
    const bool slideShow = info && (info->flags & kLevelSlideShow);
    if (!slideShow && game.initialImageFramed && screenEffects && screenEffects->border)
        screenEffects->border->StartFade(IColorVector{0, 0, 0, 128}, IColorVector{0, 0, 0, 0},
                                        level == kLevelNecroExam ? 0.5f : 2.0f);
    return true;
}

float level_initialImageFade(eLevel level, bool framed) {
    // The framed flag matters on inns alone: level 9 gives 2.0 framed and 0.5 unframed, while an
    // arena gives 0.5 either way.
    if (level == kLevelNecroExam || level_isArena(level) || (level_isInn(level) && !framed)) return 0.5f;
    return 2.0f;
}

u8 level_initialImageAlpha(float timer, float fade) {
    // The first 0.2 seconds give a negative t, clamped to 0, so the image holds at 128. With a 2.0
    // second fade, 1.2 seconds gives t = 0.5 and alpha 64. The fade must not be zero.
    float t = (timer - 0.2f) / fade;
    if (t < 0.0f) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    float a = (1.0f - t) * 128.0f;
    if (a < 0.0f) a = 0.0f;
    if (a > 128.0f) a = 128.0f;
    // The cast drops the fraction, so alpha reaches 0 slightly before t reaches 1, as soon as the
    // value falls below 1.
    return static_cast<u8>(a);
}

u8 level_initialImageGrey(s64 brightness) {
    // Runs against the option: brightness 0 gives 174, 128 gives 128, and 255 gives 83. Within
    // that range the clamps below have no effect.
    int g = 128 - static_cast<int>(static_cast<float>(brightness - 128) * 0.36f);
    if (g < 0) g = 0;
    if (g > 255) g = 255;
    return static_cast<u8>(g);
}

bool LevelManager::drawInitialImage() {
    if (!game.initialImage[0]) return true;
    // Time is counted per draw, without a look at the pause bit.
    initialImageTimer += game.frameTime;
    const bool framed = game.initialImageFramed != 0;
    const u8 alpha = level_initialImageAlpha(initialImageTimer, level_initialImageFade(level, framed));
    const u8 g = level_initialImageGrey(Game::brightness);
    const LevelInfo* info = getInfo();
    const bool slideShow = info && (info->flags & kLevelSlideShow);
    gLoadIndicator.DrawInitialImage(static_cast<u8*>(memGetTempBuffer()), g, g, g, alpha, slideShow ? false : framed);
    // Must follow the draw, since it gives back the buffer the picture is in. The cleared name
    // then makes later calls return at the top.
    if (alpha == 0) killInitialImage();
    return true;
}

bool LevelManager::killInitialImage() {
    // The name doubles as the "image active" mark, so a second call, such as the one from
    // destroy() after the fade has finished, does nothing.
    if (!game.initialImage[0]) return true;
    game.initialImage[0] = 0;
    game.initialImageFramed = 1;
    initialImageTimer = 0.0f;
    // A name can be set without initInitialImage() having run, so the unlock depends on the held
    // flag and not on the name.
    if (sInitialImageHeld) memUnlockTempBuffer();
    sInitialImageHeld = false;
    gLoadIndicator.initialImageLoaded = 0;
    return true;
}

// ---- the pending one-time hint ----------------------------------------------------

bool LevelManager::postTextMessage(s32 id, float delay) {
    // Posting the hint that is already waiting does not restart its delay. Arenas take no hints.
    if (id == pendingMessage || level_isArena(level)) return false;
    // There is one slot and no queue: a different id replaces the waiting hint and its delay.
    pendingMessage = id;
    pendingMessageDelay = delay;
    return true;
}

// The player is free when no animation-command header is active, the combo
// effect is off and the sound-word sequence has finished; those words come
// with the player, so a player that exists is free.
bool LevelManager::checkPendingTextMessage() {
    // update() skips this call while paused or during a death, so the delay stands still then.
    pendingMessageDelay -= game.frameTime;
    if (pendingMessageDelay < 0.0f) pendingMessageDelay = 0.0f;
    if (pendingMessageDelay > 0.0f) return true;
    // If the player is busy when the delay runs out, the hint stays in the slot and is tried again
    // at the next call.
    if (pendingMessage != 33 && level_playerIsFree()) {
        const s32 id = pendingMessage;
        IngameTextMessage(id);
        // The slot is freed after the call, so the same id posted while the message is being shown
        // is refused.
        pendingMessage = 33;
    }
    return true;
}

void LevelManager::updateFaders() {
    if (screenEffects) screenEffects->Update();
}

// The performance warnings and the frame's statistics: the effects' particles
// (both kinds) and sprites (the four kinds of sprite record), the environment's
// triangles.
void LevelManager::updatePerfStats() {
    envBase* env = envBase::GetEnvironmentBase();
    const s32 envTris = env ? env->GetStatistics()->totalTriangles : 0;
    if (game.debug.enablePerfWarnings) {
        const s32 envParticles = static_cast<s32>(EnvParticleSystem::totalParticles);
        if (envParticles > 500) sysStatus::Print("WARNING: %i ENV PARTICLES (RECOMMENDED: %i)\n", envParticles, 500);
        if (envTris > 20000) sysStatus::Print("WARNING: %i ENV TRIS (RECOMMENDED: %i)\n", envTris, 20000);
    }
    // Without a particle manager or sprite manager these figures keep their last values, while the
    // triangle count below is written each time, as 0 when there is no environment.
    if (const ParticleManager* pm = game.sfxManager.particleManager) {
        game.stats[kStatParticles] = static_cast<s32>(pm->genericParticlePool.usedList.count + pm->leafPool.usedList.count);
        if (const SpriteManager* sm = pm->spriteManager) {
            u32 sprites = 0;
            for (int k : {SPR_POOL_NOROT, SPR_POOL_TEXNOROT, SPR_POOL_ROT, SPR_POOL_TEXROT})
                sprites += sm->pools[k].usedList.count;
            game.stats[kStatSprites] = static_cast<s32>(sprites);
        }
    }
    game.stats[kStatEnvTris] = envTris;
}

bool LevelManager::update() {
    // Bit 0 of the state flags is the pause. Systems called without testing it, such as pads,
    // objects, cameras and sound, still get their update while paused.
    const bool paused = game.stateFlags & 1;
    const bool sage = level == kLevelSage;
    updates++;
    if (!paused) {
        Game::fTextMessageTimer += game.frameTime;
        if (Game::fTextMessageTimer > 100.0f) Game::fTextMessageTimer = 100.0f;
    }
    game.padManager.update();
    if (!sage && !paused) game.npcMaster.update();
    game.objManager.update();
    if (!sage) checkPendingChallengeEffect();
    if (!sage && !paused && deathState == 0) checkPendingTextMessage();
    // The range test depends on the six arena values being consecutive in eLevel.
    if (level >= kLevelArena1 && level <= kLevelArena6) updateArena();
    game.sceneManager.update();
    game.frontendManager.update();
    game.cameraManager.update();
    if (!sage && !paused) updateLevelChallenges();
    game.soundManager.update();
    if (!sage && !paused) game.wayposManager.update();
    updateFaders();
    updateDeathSequence();
    updateLevelSounds();
    if (autoSaver) autoSaver->Update();
    updatePerfStats();
    // Copied after the death sequence has run, so in the next update a difference between the two
    // shows that the state has changed since.
    deathStatePrev = deathState;
    if (game.resetting) game.frontendManager.fe_set_data("pause_menu_disabled", "1");
    if (Game::requestNewGameAutoSave) {
        if (level == kLevelInn1 && !((Game::sFlags >> 41) & 1) && s_playMode != kPlayModeDebug && autoSaver)
            autoSaver->RequestAutoSave(80, 2.7f, kLevelNone);
        // Cleared whether or not a save was requested: a request made on another level or in debug
        // play mode is dropped, not kept for later.
        Game::requestNewGameAutoSave = 0;
    }
    return true;
}

// The order sets the layers: the initial image comes last, over the level and its effects, so that
// it can fade out to reveal them.
bool LevelManager::draw() {
    game.objManager.drawAllObj();
    game.sceneManager.draw();
    // The effects are advanced here and not in update(), so they are called while paused too.
    game.sfxManager.update();
    game.sfxManager.draw();
    if (screenEffects) screenEffects->Draw();
    drawInitialImage();
    return true;
}

void LevelManager::runLevel() {
    if (fgame_unpaused_timer > 0) {
        // Counts down once per frame: a timer of 3 unpauses on the third frame, ahead of that
        // frame's update(). At 0 it stays idle.
        if (--fgame_unpaused_timer == 0) pad_unpauseGame();
    }
    menu_update();
    update();
    draw();
    menu_draw();
}


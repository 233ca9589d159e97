/*
 * Turns level files into start information and back, hands that information to the game when a
 * level starts, and runs the level frame by frame. LoadLevelSettings fills a LevelStartInfo from
 * the level's file. loadLevel reads the environment state from the manager's own copy and
 * startLevel copies colours, shadows and cameras from it, so it must be filled before either runs.
 * After that runLevel does one frame: menus, update, draw, and the menus on top.
 */
#include "levelmanager.h"

#include <cstdio>
#include <cstring>

#include "flow.h"
#include "game.h"
#include "gamefile.h"
#include "menu.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysStatus.h"

LevelManager* gLevelManager = nullptr;

// ---- level start information -------------------------------------------------

LevelStartInfo::LevelStartInfo()
    : valid(0), cameraStart(0, 0, 0, 1), cameraStartLookAt(0, 0, 0, 1), cameraEnd(0, 0, 0, 1),
      cameraEndLookAt(0, 0, 0, 1), brightness(128), contrast(128), soundContext(0) {
    // These defaults count: LoadLevelSettings leaves the information as it was when a level has no
    // file.
    envState.textureSet = -1;
    envState.skyLayerShift = 0;
    envState.pad[0] = envState.pad[1] = 0;
    envState.focalLength = 400.0f;
    envState.fog = envYFogInfo{120.0f, 130.0f, 0, 0, 0, 0};
    for (Rgba& c : colours) c = Rgba(128, 128, 128, 0);
    for (LevelShadowSettings& s : shadows) s.setDefault();
}

namespace {

// Copying bytes means that a field may lie at any address in the buffer, aligned or not. Values
// are taken in the machine's own byte order.
void getBytes(const u8* p, void* out, unsigned n) { std::memcpy(out, p, n); }
void putBytes(u8* p, const void* in, unsigned n) { std::memcpy(p, in, n); }

void getPoint(const u8* p, Point4d& out) {
    float v[4];
    getBytes(p, v, 16);
    out = Point4d(v[0], v[1], v[2], v[3]);
}
void putPoint(u8* p, const Point4d& in) {
    float v[4] = {in.x, in.y, in.z, in.w};
    putBytes(p, v, 16);
}

}  // namespace

// All the checks come before the first store, so a refused file leaves info untouched.
bool LevelManager::convertFromLevelFile(const unsigned char* data, int size, LevelStartInfo& info) {
    // A file shorter than its fixed fields is refused rather than read past
    // its end.
    if (!data || size < kLevelFileFixedSize) return false;
    if (std::memcmp(data, "LVL0", 4) != 0) return false;
    u32 version;
    getBytes(data + 4, &version, 4);
    if (version != 0) return false;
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
    // The tables follow one another: 16 colours of 4 bytes from 96 to 160, then 4 shadows of 16
    // bytes up to 224, where brightness and contrast sit. convertToLevelFile uses the same
    // offsets, so change both together.
    for (int i = 0; i < 16; i++)
        info.colours[i] = Rgba(data[96 + i * 4], data[97 + i * 4], data[98 + i * 4], data[99 + i * 4]);
    for (int i = 0; i < 4; i++) getBytes(data + 160 + i * 16, &info.shadows[i], 16);
    Rgba& c0 = info.colours[0];
    // A black first colour is read as not set and becomes mid grey with its alpha kept. Black
    // written by convertToLevelFile therefore comes back as 128, 128, 128.
    if (c0.r == 0 && c0.g == 0 && c0.b == 0) c0.r = c0.g = c0.b = 128;
    // The same goes for the first shadow with alpha 0; the other three are taken as they are.
    if (info.shadows[0].alpha == 0) info.shadows[0].setDefault();
    return true;
}

int LevelManager::convertToLevelFile(unsigned char* data, int size, const LevelStartInfo& info) {
    if (!data) return -1;
    if (size < kLevelFileSize)
        sysStatus::Error("LevelManager::convertToLevelFile-file buffer isn't large enough (must be %i bytes)\n",
                         kLevelFileSize);
    // The zeros also supply the version at offset 4, which convertFromLevelFile requires to be 0,
    // and fill the bytes that no field uses.
    std::memset(data, 0, kLevelFileSize);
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

// Works in place and keeps the length: "game/a b.lvl" becomes "game/a_b.lvl". A null name is left
// alone.
bool LevelManager::levelNameToFilename(char* name) {
    for (char* c = name; c && *c; c++)
        if (*c == ' ') *c = '_';
    return true;
}

void LoadLevelSettings(eLevel level, LevelStartInfo& info) {
    if (!gSceneManager || !gLevelManager) return;
    const LevelInfo* li = gSceneManager->getLevelInfo(level);
    if (!li) return;
    char name[64];
    std::snprintf(name, sizeof name, "game/%s.lvl", li->getName());
    LevelManager::levelNameToFilename(name);
    // The shared temp buffer stays locked until the conversion has finished reading from it. The
    // early returns above come before the lock, so no path leaves it locked.
    memLockTempBuffer();
    // A missing file is silent.
    const int size = gameFileSize(name, true);
    // A size of -1 (no file) or 0 skips the load and keeps the caller's values.
    if (size > 0) {
        if (static_cast<unsigned>(size) > memGetTempBufferSize())
            sysStatus::Error("LoadLevelSettings-file %s too large for temp buffer.\n", name);
        u8* buffer = static_cast<u8*>(memGetTempBuffer());
        if (gameFileRead(name, buffer, static_cast<unsigned>(size)) < size)
            sysStatus::Error("LoadLevelSettings-error reading %s\n", name);
        LevelManager::convertFromLevelFile(buffer, size, info);
    }
    memUnlockTempBuffer();
}

// ---- the level manager --------------------------------------------------------

LevelManager::LevelManager()
    : level(kLevelNone), nextLevel(kLevelNone), previousLevel(kLevelNone), screenEffects(nullptr),
      autoSaver(nullptr), pendingMessage(33), pendingMessageDelay(0.0f), deathState(0), deathStatePrev(0),
      indoorSound(0), windLevel(0), updates(0) {}

// The level loading, start, exit and death sequence build the rest of the
// level manager's state (challenges, screen effects, autosaver).
void LevelManager::init() {
    pendingMessage = 33;
    pendingMessageDelay = 0.0f;
    deathState = deathStatePrev = 0;
    indoorSound = windLevel = 0;
    updates = 0;
}

// Clears the pointer without deleting the object. updateFaders and draw test it, so both simply do
// nothing with it afterwards.
void LevelManager::destroy() { screenEffects = nullptr; }

LevelInfo* LevelManager::getInfo() { return gSceneManager ? gSceneManager->getLevelInfo(level) : nullptr; }

// Only raises a flag; the level goes on running when this returns.
void LevelManager::exitLevel() { game.exitFlags |= kExitLevel; }

void LevelManager::updateFaders() {
    if (screenEffects) screenEffects->Update();
}

// One step of the level in a fixed order. While paused, input, objects, scene, front end, cameras
// and sound still run, but characters, waypoints, challenges and the message timers stand still.
// The sage level goes without characters, waypoints and challenges at all times.
bool LevelManager::update() {
    const bool paused = game.stateFlags & 1;
    const bool sage = level == kLevelSage;
    updates++;
    if (!paused) {
        Game::fTextMessageTimer += game.frameTime;
        // The cap keeps the timer from growing without end: 99.99 plus a frame of 0.02 is held at
        // 100.
        if (Game::fTextMessageTimer > 100.0f) Game::fTextMessageTimer = 100.0f;
    }
    game.padManager.update();
    if (!sage && !paused) game.npcMaster.update();
    game.objManager.update();
    if (!sage) checkPendingChallengeEffect();
    // The delay counts down only while no death sequence is running, so a message waits until that
    // is over.
    if (!sage && !paused && deathState == 0) {
        pendingMessageDelay -= game.frameTime;
        if (pendingMessageDelay < 0.0f) pendingMessageDelay = 0.0f;
        // Showing the pending message needs the player (its busy words);
        // without a player object no message is shown.
    }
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
    if (game.debug.enablePerfWarnings) {
        if (game.stats[kStatEnvPartSys] > 500)
            sysStatus::Print("WARNING: %i ENV PARTICLES (RECOMMENDED: %i)\n", game.stats[kStatEnvPartSys], 500);
        if (game.stats[kStatEnvTris] > 20000)
            sysStatus::Print("WARNING: %i ENV TRIS (RECOMMENDED: %i)\n", game.stats[kStatEnvTris], 20000);
    }
    // Stored at the very end, so during the next update a change of deathState shows as a
    // difference between the two.
    deathStatePrev = deathState;
    if (game.resetting) game.frontendManager.fe_set_data("pause_menu_disabled", "1");
    // The request is cleared whether or not it was granted. One made in another level, in debug
    // mode, with bit 41 set or without an autosaver is dropped, not kept for later.
    if (Game::requestNewGameAutoSave) {
        if (level == kLevelInn1 && !((Game::sFlags >> 41) & 1) && s_playMode != kPlayModeDebug && autoSaver)
            autoSaver->RequestAutoSave(80, 2.7f, kLevelNone);
        Game::requestNewGameAutoSave = 0;
    }
    return true;
}

bool LevelManager::draw() {
    game.objManager.drawAllObj();
    game.sceneManager.draw();
    // The effects are updated here and not in update(), so they also get their step while the game
    // is paused and must check for that themselves. Screen effects come last, to lie over the
    // finished picture.
    game.sfxManager.update();
    game.sfxManager.draw();
    if (screenEffects) screenEffects->Draw();
    return true;
}

void LevelManager::runLevel() {
    // The countdown runs in frames and ends before the menus and the update: a timer of 3 unpauses
    // at the start of the third frame.
    if (fgame_unpaused_timer > 0) {
        if (--fgame_unpaused_timer == 0) pad_unpauseGame();
    }
    menu_update();
    update();
    draw();
    menu_draw();
}

// ---- loading and start: the least of them until the level loading lands ----

void loadLevel(eLevel level, eLevel previous) {
    // For the sage level gameState keeps the value it had.
    if (level != kLevelSage) gameState = 1;
    LevelManager& lm = game.levelManager;
    lm.level = level;
    lm.previousLevel = previous;
    game.load();
    game.sceneManager.loadEnvironment(level, lm.startInfo.envState);
}

void startLevel(eLevel level) {
    LevelManager& lm = game.levelManager;
    lm.level = level;
    lm.nextLevel = kLevelNone;
    // Clears what is left of the last level's exit, so that an old exitLevel() flag does not carry
    // over into the new one.
    game.exitFlags = 0;
    game.exitFrame = -1;
    game.exitRequested = 0;
    const LevelStartInfo& si = lm.startInfo;
    for (int i = 0; i < 16; i++) game.envColours[i] = si.colours[i];
    for (int i = 0; i < 4; i++) game.shadows[i] = si.shadows[i];
    game.cameraStart = si.cameraStart;
    game.cameraStartLookAt = si.cameraStartLookAt;
    game.cameraEnd = si.cameraEnd;
}

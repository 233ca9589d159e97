// The level settings editor. The pages edit the game's live level values in
// place: fog, brightness, contrast and shadow record 0 show on screen at
// once; the cameras and colours reach the game through a saved start file
// and the next start of that level. "Save" writes the current level's live
// values under the name of the level chosen in the editor's list.
#include "debug/menu_levelsettings.h"

#include <cstdio>
#include <cstring>

#include "camera/camera.h"
#include "collis/msc.h"
#include "debug/menu1.h"
#include "env/envLighter.h"
#include "flow/game.h"
#include "flow/levelmanager.h"
#include "flow/levelstart.h"
#include "flow/scene.h"
#include "obj/obj3d.h"
#include "obj/objmanager.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysPrintf.h"
#include "tSystem/sysStatus.h"

namespace {

constexpr float kCoordLimit = 99999.0f;
constexpr s64 kFogFarthest = 250;
constexpr float kLightDirLimit = 10.0f;
constexpr int kLastLevel = 38;
constexpr int kSaveSound = 470;

// The data words of the pages.
enum : unsigned { kLevelWord = 0, kIndexWord = 0, kRedWord = 1, kAlphaWord = 1, kLightDirWord = 2 };

// The file name of a level: its display name with spaces turned into '_';
// false for a level without information or with an empty name, which has
// no start file of its own.
bool levelFileName(s64 level, char* out, unsigned size) {
    if (!gSceneManager || !gLevelManager || level < 0 || level > kLastLevel) return false;
    const LevelInfo* info = gSceneManager->getLevelInfo(static_cast<eLevel>(level));
    if (!info || !info->getName()[0]) return false;
    menu_copyName(out, info->getName(), size);
    LevelManager::levelNameToFilename(out);
    return true;
}

// The float kept in the low 32 bits of a data word.
float* wordFloat(_Menu* page, unsigned i) { return reinterpret_cast<float*>(page->dataWord(i)); }
float getWordFloat(_Menu* page, unsigned i) {
    float v;
    std::memcpy(&v, page->dataWord(i), sizeof v);
    return v;
}
void setWordFloat(_Menu* page, unsigned i, float v) {
    page->setData(i, 0);
    std::memcpy(page->dataWord(i), &v, sizeof v);
}

// The parent page's data word 0: the index or level chosen there.
s64 parentWord(_Menu* page) { return page->getParentMenu() ? page->getParentMenu()->getData(0) : 0; }

// The six camera floats of a page: position x, y, z then look target x, y, z.
void addCameraItems(_Menu* page, float* pos, float* look) {
    const char* const labels[] = {"cam x", "cam y", "cam z", "cam look x", "cam look y", "cam look z"};
    for (int i = 0; i < 6; i++)
        page->addFloatItem(labels[i], i < 3 ? &pos[i] : &look[i - 3], -kCoordLimit, kCoordLimit);
}

Camera* currentCamera() { return gCameraManager ? gCameraManager->getCurrCamera() : nullptr; }

Obj3D* playerObj3D() {
    return gPlayer1Handle && gPlayer1Handle->obj && gPlayer1Handle->obj->is3D()
               ? static_cast<Obj3D*>(gPlayer1Handle->obj)
               : nullptr;
}

// The player's mix colour set at once.
bool setPlayerMixColor(u8 r, u8 g, u8 b) {
    Obj3D* p = playerObj3D();
    if (!p) return false;
    EnvironmentLighter::lighter.SetMixColor(p->lighterSlot, IColorVector{r, g, b, 0});
    return true;
}

u8 lowByte(s64 v) { return static_cast<u8>(v & 0xFF); }

// The start file's loader takes a fog whose far distance lies a unit or more
// past its near one, or both at 0: the distance being moved stops there, and
// the other gives way only where the moved one's range leaves no room.
void keepFogApart(bool nearMoved) {
    s64& fogNear = game.fog[0];
    s64& fogFar = game.fog[1];
    if ((fogNear == 0 && fogFar == 0) || fogFar >= fogNear + 1) return;
    if (nearMoved) {
        fogNear = fogFar > 0 ? fogFar - 1 : 0;
    } else {
        fogFar = fogNear + 1 > kFogFarthest ? kFogFarthest : fogNear + 1;
        if (fogNear >= fogFar) fogNear = fogFar - 1;
    }
}

bool editFogNear(_MenuBaseItem* item) {
    MenuItem* m = static_cast<MenuItem*>(item);
    menu_editNumber(m->value, m->min, m->max);
    keepFogApart(true);
    return true;
}

bool editFogFar(_MenuBaseItem* item) {
    MenuItem* m = static_cast<MenuItem*>(item);
    menu_editNumber(m->value, m->min, m->max);
    keepFogApart(false);
    return true;
}

}  // namespace

// ---- the pages ----------------------------------------------------------------------------

bool menu_editLevelSettings(_Menu* page) {
    page->begin("Edit Level Settings", nullptr);
    page->startListItem("level", page->dataWord(kLevelWord));
    if (gSceneManager)
        for (int l = 0; l <= kLastLevel; l++)
            if (const LevelInfo* info = gSceneManager->getLevelInfo(static_cast<eLevel>(l)))
                page->listItemAdd(info->getName(), l);
    page->endListItem();
    page->addMenuItem("Initial Camera", menu_levelSaveCamera);
    page->addMenuItem("Fog", menu_FogMenu);
    page->addMenuItem("Env Colors", menu_levelEnvColors);
    page->addMenuItem("Shadow Settings", menu_levelShadowSettings);
    page->addMenuItem("Display Options", menu_levelDisplayOptions);
    page->addMenuItem("Level End Camera", menu_levelSaveEndCamera);
    page->addMenuItem("Save", menu_levelSave);
    page->end();
    // Every opening starts on the level being played.
    page->setData(kLevelWord, gLevelManager ? gLevelManager->getLevel() : 0);
    return true;
}

bool menu_levelSaveCamera(_Menu* page) {
    page->begin("Initial Camera", nullptr);
    addCameraItems(page, &game.cameraStart.x, &game.cameraStartLookAt.x);
    page->addActionItem("get current coords", menu_levelSaveGetCameraCoords);
    page->addActionItem("clear coords", menu_levelSaveClearCameraCoords);
    page->end();
    return true;
}

bool menu_levelSaveEndCamera(_Menu* page) {
    page->begin("Level End Camera", nullptr);
    addCameraItems(page, &game.cameraEnd.x, game.cameraEndLookAt);
    page->addActionItem("get current coords", menu_levelSaveGetEndCameraCoords);
    page->addActionItem("clear coords", menu_levelSaveClearEndCameraCoords);
    page->end();
    return true;
}

bool menu_FogMenu(_Menu* page) {
    page->begin("Fog", nullptr);
    page->addNumberItem("near", &game.fog[0], 0, kFogFarthest, editFogNear);
    page->addNumberItem("far", &game.fog[1], 0, kFogFarthest, editFogFar);
    page->addNumberItem("red", &game.fog[2], 0, 255);
    page->addNumberItem("green", &game.fog[3], 0, 255);
    page->addNumberItem("blue", &game.fog[4], 0, 255);
    page->addNumberItem("type", &game.fog[5], 0, 1);
    page->end();
    return true;
}

bool menu_levelEnvColors(_Menu* page) {
    page->begin("Environment Colors", nullptr);
    page->addNumberItem("Index", page->dataWord(kIndexWord), 0, 15);
    page->addMenuItem("Edit Color", menu_levelEditColor);
    page->end();
    return true;
}

bool menu_levelEditColor(_Menu* page) {
    const s64 index = parentWord(page);
    page->setData(kIndexWord, index);
    if (index >= 0 && index < 16) {
        const Rgba& c = game.envColours[index];
        page->setData(kRedWord, c.r);
        page->setData(kRedWord + 1, c.g);
        page->setData(kRedWord + 2, c.b);
    }
    char title[32];
    std::snprintf(title, sizeof title, "Edit Color %i", static_cast<s32>(index));
    page->begin(title, menu_levelEditColorCleanup);
    page->addNumberItem("Red", page->dataWord(kRedWord), 0, 255);
    page->addNumberItem("Green", page->dataWord(kRedWord + 1), 0, 255);
    page->addNumberItem("Blue", page->dataWord(kRedWord + 2), 0, 255);
    page->addActionItem("Test On Vuduve", menu_testColorOnVuduve);
    page->addActionItem("Cancel Vuduve Test", menu_cancelVuduveTest);
    page->end();
    return true;
}

bool menu_levelShadowSettings(_Menu* page) {
    page->begin("Shadow Settings", nullptr);
    page->addNumberItem("Index", page->dataWord(kIndexWord), 0, 3);
    page->addMenuItem("Edit Settings", menu_levelEditShadowSettings);
    page->end();
    return true;
}

bool menu_levelEditShadowSettings(_Menu* page) {
    const s64 index = parentWord(page);
    page->setData(kIndexWord, index);
    if (index >= 0 && index < 4) {
        const LevelShadowSettings& s = game.shadows[index];
        page->setData(kAlphaWord, s.alpha);
        setWordFloat(page, kLightDirWord, s.dx);
        setWordFloat(page, kLightDirWord + 1, s.dy);
        setWordFloat(page, kLightDirWord + 2, s.dz);
    }
    char title[32];
    std::snprintf(title, sizeof title, "Edit Shadow Settings %i", static_cast<s32>(index));
    page->begin(title, menu_levelEditShadowSettingsCleanup);
    page->addNumberItem("Alpha", page->dataWord(kAlphaWord), 0, 255);
    page->addFloatItem("Light Dir X", wordFloat(page, kLightDirWord), -kLightDirLimit, kLightDirLimit);
    page->addFloatItem("Light Dir Y", wordFloat(page, kLightDirWord + 1), -kLightDirLimit, kLightDirLimit);
    page->addFloatItem("Light Dir Z", wordFloat(page, kLightDirWord + 2), -kLightDirLimit, kLightDirLimit);
    page->end();
    return true;
}

bool menu_levelDisplayOptions(_Menu* page) {
    page->begin("Display Options", nullptr);
    page->addNumberItem("brightness", &Game::brightness, 1, 255);
    page->addNumberItem("contrast", &Game::contrast, 1, 255);
    page->end();
    return true;
}

bool menu_levelSave(_Menu* page) {
    const s64 level = parentWord(page);
    char name[64], title[96];
    const bool valid = levelFileName(level, name, sizeof name);
    // The framework cuts a title longer than a page's room.
    if (valid) std::snprintf(title, sizeof title, "Save game/%s.lvl", name);
    page->begin(valid ? title : "Invalid level", nullptr);
    if (valid) page->addActionItem("OK", menu_levelSaveOK);
    page->addActionItem("Cancel", menu_levelSaveCancel);
    page->end();
    return true;
}

// ---- actions ------------------------------------------------------------------------------

bool menu_levelSaveGetCameraCoords() {
    if (Camera* cam = currentCamera()) {
        game.cameraStart = *cam->getPosition();
        game.cameraStartLookAt = *cam->getLookTargetPosition();
    }
    return true;
}

bool menu_levelSaveClearCameraCoords() {
    game.cameraStart = game.cameraStartLookAt = Point4d(0, 0, 0, 1);
    return true;
}

bool menu_levelSaveGetEndCameraCoords() {
    if (Camera* cam = currentCamera()) {
        game.cameraEnd = *cam->getPosition();
        const Point4d* look = cam->getLookTargetPosition();
        game.cameraEndLookAt[0] = look->x;
        game.cameraEndLookAt[1] = look->y;
        game.cameraEndLookAt[2] = look->z;
    }
    return true;
}

bool menu_levelSaveClearEndCameraCoords() {
    game.cameraEnd = Point4d(0, 0, 0, 1);
    game.cameraEndLookAt[0] = game.cameraEndLookAt[1] = game.cameraEndLookAt[2] = 0.0f;
    return true;
}

// The colour of the "Edit Color %i" page on the player at once; its alpha
// is 0, as the cancel's neutral colour has it.
bool menu_testColorOnVuduve() {
    _Menu* page = menu_getCurrentMenu();
    if (!page || !playerObj3D()) return true;
    const s64 index = page->getData(kIndexWord);
    if (index < 0 || index >= 16) return true;
    setPlayerMixColor(lowByte(page->getData(kRedWord)), lowByte(page->getData(kRedWord + 1)),
                      lowByte(page->getData(kRedWord + 2)));
    return true;
}

bool menu_cancelVuduveTest() {
    setPlayerMixColor(128, 128, 128);
    return true;
}

bool menu_levelSaveOK() {
    _Menu* page = menu_getCurrentMenu();
    _Menu* parent = page ? page->getParentMenu() : nullptr;
    char name[64];
    if (parent && levelFileName(parent->getData(kLevelWord), name, sizeof name)) {
        char path[96];
        std::snprintf(path, sizeof path, "game/%s.lvl", name);
        memLockTempBuffer();
        LevelStartInfo info;
        info.envState.fog.nearDist = static_cast<float>(game.fog[0]);
        info.envState.fog.farDist = static_cast<float>(game.fog[1]);
        info.envState.fog.r = lowByte(game.fog[2]);
        info.envState.fog.g = lowByte(game.fog[3]);
        info.envState.fog.b = lowByte(game.fog[4]);
        info.envState.fog.flags = game.fog[5] ? 0x80 : 0;
        info.cameraStart = game.cameraStart;
        info.cameraStartLookAt = game.cameraStartLookAt;
        info.cameraEnd = game.cameraEnd;
        info.cameraEndLookAt.x = game.cameraEndLookAt[0];
        info.cameraEndLookAt.y = game.cameraEndLookAt[1];
        info.cameraEndLookAt.z = game.cameraEndLookAt[2];
        info.brightness = lowByte(Game::brightness);
        info.contrast = lowByte(Game::contrast);
        for (int i = 0; i < 16; i++) info.colours[i] = game.envColours[i];
        for (int i = 0; i < 4; i++) info.shadows[i] = game.shadows[i];
        Printf("Saving initial camera pos %f,%f,%f\n", info.cameraStart.x, info.cameraStart.y, info.cameraStart.z);
        u8* buffer = static_cast<u8*>(memGetTempBuffer());
        const int n = LevelManager::convertToLevelFile(buffer, static_cast<int>(memGetTempBufferSize()), info);
        // A write that falls short leaves a cut start file: it fails as an
        // open that fails does, naming the file, instead of sounding saved.
        const bool cut = n > 0 && msc_saveToFile(buffer, static_cast<unsigned>(n), path) != n;
        memUnlockTempBuffer();
        if (cut) sysStatus::Error("menu_levelSaveOK-could not write all %i bytes of %s\n", n, path);
        menu_playSound(kSaveSound);
    }
    menu_windowCloseCurrent();
    return true;
}

bool menu_levelSaveCancel() {
    menu_windowCloseCurrent();
    return true;
}

// ---- cleanups -----------------------------------------------------------------------------

bool menu_levelEditColorCleanup(_Menu* page) {
    const s64 index = page->getData(kIndexWord);
    if (index >= 0 && index < 16) {
        Rgba& c = game.envColours[index];
        c.r = lowByte(page->getData(kRedWord));
        c.g = lowByte(page->getData(kRedWord + 1));
        c.b = lowByte(page->getData(kRedWord + 2));
    }
    return true;
}

bool menu_levelEditShadowSettingsCleanup(_Menu* page) {
    const s64 index = page->getData(kIndexWord);
    if (index >= 0 && index < 4) {
        LevelShadowSettings& s = game.shadows[index];
        s.alpha = lowByte(page->getData(kAlphaWord));
        s.dx = getWordFloat(page, kLightDirWord);
        s.dy = getWordFloat(page, kLightDirWord + 1);
        s.dz = getWordFloat(page, kLightDirWord + 2);
    }
    return true;
}

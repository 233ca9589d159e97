// Level loading and start: the level manager loads the level's data and
// everything the level can create, then starts it (player, raven, trainer,
// camera, music, lighting, switches, challenges). A restart runs the start
// again without loading.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "flow/flow.h"
#include "flow/game.h"
#include "flow/gamefile.h"
#include "flow/gametune.h"
#include "combat/knockb.h"
#include "flow/levelmanager.h"
#include "flow/leveltests.h"
#include "flow/training.h"
#include "tex/texVramManager2.h"
#include "flow/loadind.h"
#include "player/player.h"
#include "script/fe_game.h"
#include "char/chrHier.h"
#include "char/engObj3D.h"
#include "eng/engUtil.h"
#include "mod/engModel.h"
#include "env/envLighter.h"
#include "sprite/spriteEd.h"
#include "sprite/spriteMan.h"
#include "tSystem/resManager.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysStatus.h"

namespace {

// Brings a level into memory and then sets it going. loadLevel takes the environment first, then
// sprites, then the files that the level's number calls for, and last the level's own objects.
// startLevel clears the state of the previous run, copies the start settings, and creates the
// player before the camera, raven and waypoints that depend on him. The switches for temporary
// textures are global, so code that changes them for a group of files puts the old value back. The
// predicates at the end work from level numbers and guide exits and restarts.
u8* loadWhole(const char* name) { return resManager::DefaultCreator(name); }

}  // namespace

// The model, character and animation-command loaders are the objects'
// own; the preload holds each file as a shared resource of the level, so
// that the object that uses it later reads no file.
bool level_preloadFile(ePreloadKind kind, const char* name) {
    // True means that the file is held when the call returns. A name already in the resource table
    // is accepted at once, whatever kind is asked for, so repeated requests cost no reading.
    if (!name) return false;
    resManager* rm = resManager::pTheManager;
    if (!rm) return false;
    if (rm->Exists(name)) return true;
    if (!gameFileFound(name)) return false;
    // Characters are parsed as they load, so that every one built later
    // shares the parsed file.
    if (kind == kPreloadCharacter) return EngObj3D::preload(name);
    if (kind == kPreloadLowDetail) return EngObj3D::preloadLowDetailMesh(name);
    if (kind == kPreloadModel) {
        EngModel::preload(name);
        // The table is asked again, because the result of the model preload is not used here.
        return rm->Exists(name);
    }
    return rm->Get(name, loadWhole, resManager::DefaultDestroyer, true) != nullptr;
}

namespace {

void preloadModel(const char* name) { level_preloadFile(kPreloadModel, name); }

// An animation-command set goes to the object manager's shared records,
// once per name.
void preloadSet(const char* name) {
    if (game.objManager.findCharacterData(name)) return;
    game.objManager.preloadCharacterData(name);
}

// Folder "armor_keep" and name "helmet" give "models\armor_keep\helmet.mod". Anything beyond 95
// characters is cut by snprintf.
void preloadModelIn(const char* folder, const char* name, const char* ext = ".mod") {
    char file[96];
    std::snprintf(file, sizeof file, "models\\%s\\%s%s", folder, name, ext);
    preloadModel(file);
}

// A character name stands for "simple.nim" in its folder under
// "characters\\", except sgdogsleepLO whose file is "simple.amd".
void preloadCharacter(const char* name) {
    char file[96];
    const char* leaf = !strcasecmp(name, "sgdogsleepLO") ? "simple.amd" : "simple.nim";
    std::snprintf(file, sizeof file, "characters\\%s\\%s", name, leaf);
    level_preloadFile(kPreloadCharacter, file);
}

// The switch is global and read while the file loads, so it is set just round this one character.
// A caller's own setting survives the call.
void preloadCharacterShared(const char* name, bool tempTextures) {
    const s32 before = EngObj3D::resCreatorUseTempTextures;
    EngObj3D::resCreatorUseTempTextures = tempTextures ? 1 : 0;
    preloadCharacter(name);
    EngObj3D::resCreatorUseTempTextures = before;
}

struct ArmorSet {
    const char* folder;
    // Entries left out of an initializer are null, and preloadArmor skips them. A set can
    // therefore have up to 12 parts without storing a count.
    const char* parts[12];
};

const ArmorSet kVillageArmor = {"armor_village", {"helmet", "chest1", "chest2", "back", "arm1", "arm2", "leg", "flag"}};
const ArmorSet kUndeadArmor = {"armor_undead", {"helmet", "chest", "back", "arm1", "arm2", "leg", "flag"}};
const ArmorSet kUndeadG1Armor = {"armor_undeadg1", {"helmet", "chest", "back", "arm1", "arm2", "leg", "flag"}};
const ArmorSet kKeepArmor = {"armor_keep",
                             {"helmet", "collar", "chest", "back", "groin", "arm1", "arm2", "leg1", "leg2", "leg3",
                              "flag"}};
const ArmorSet kCultArmor = {"armor_cult",
                             {"helmet", "chest", "back", "groin", "arm1", "arm2", "arm3", "leg1", "leg2", "leg3",
                              "flag"}};

void preloadArmor(const ArmorSet& set) {
    for (const char* part : set.parts)
        if (part) preloadModelIn(set.folder, part);
}

// One enemy kind: its animation-command set, character, low-detail mesh and
// cut-off parts folder (null: none).
struct EnemyPreload {
    // The key level_preloadObj searches for. A null set, low-detail name or parts folder skips
    // that step, but character must be given.
    u32 kind;
    const char* set;
    const char* character;
    const char* lowDetail;
    const char* parts;
};

// Kinds may share files: 51, 52 and 53 name the same ones, and the undead rows borrow low-detail
// meshes of keep and cult figures. A file already held is not read again, so listing such kinds
// together costs little. Each kind has one row; with two, the later would win.
constexpr EnemyPreload kEnemyPreloads[] = {
    {9, "RUINS1", "ruins1", "ruins1lo", "parts_ruins1"},
    {10, "RUINS2", "ruins2", "ruins2lo", "parts_ruins2"},
    {11, "RUINB1", "ruinb1", "ruinb1lo", "parts_ruinb1"},
    {12, "RUINS3", "ruins3", "ruins3lo", "parts_ruins3"},
    {13, "KEEPS1", "keeps1", "keeps1lo", "parts_keeps1"},
    {14, "KEEPS2", "keeps2", "keeps2lo", "parts_keeps2"},
    {19, "NECRO", "necro", nullptr, nullptr},
    {39, "KEEPB1", "keepb1", "keepb1lo", "parts_keepb1"},
    {40, "CULTA1", "culta1", "culta1lo", "parts_culta1"},
    {42, "CULTB1", "cultb1", "cultb1lo", "parts_cultb1"},
    {43, "CULTS1", "cults1", "cults1lo", "parts_cults1"},
    {45, "CULTT1", "cultt1", "cultt1lo", "parts_cultt1"},
    {47, "UNDEADS1", "undeads1", "keeps1lo", "parts_undeads1"},
    {49, "UNDEADA1", "undeada1", "keepa1lo", "parts_undeada1"},
    {50, "UNDEADT1", "undeadt1", "cultt1lo", "parts_undeadt1"},
    {51, "UNDEADG1", "undeadg1", "keepa1lo", "parts_undeadg1"},
    {52, "UNDEADG1", "undeadg1", "keepa1lo", "parts_undeadg1"},
    {53, "UNDEADG1", "undeadg1", "keepa1lo", "parts_undeadg1"},
    {66, nullptr, "pdummy", nullptr, "parts_dummy"},
    {67, "KEEPA1", "keepa1", "keepa1lo", "parts_keepa1"},
    {68, "VLLAGES1", "vllages1", "vllages1lo", "parts_villages1"},
    {69, "VLLAGEB1", "vllageb1", "vllageb1lo", "parts_villageb1"},
    {70, "UNDEADB1", "undeadb1", "keepb1lo", "parts_undeadb1"},
    {71, "DORIZEZA", "dorizeza", nullptr, nullptr},
    {96, "RUINS4", "ruins4", "ruins4lo", "parts_ruins4"},
};

bool isCultKind(u32 kind) { return kind == 40 || kind == 42 || kind == 43 || kind == 45; }

}  // namespace


// False means that the kind has no row. True says only that the row was worked through, since
// missing files are not reported.
bool level_preloadObj(u32 kind) {
    const EnemyPreload* e = nullptr;
    for (const EnemyPreload& row : kEnemyPreloads)
        if (row.kind == kind) e = &row;
    if (!e) return false;
    if (e->set) preloadSet(e->set);
    preloadCharacter(e->character);
    if (e->lowDetail && game.lowDetail) {
        char file[96];
        std::snprintf(file, sizeof file, "characters\\%s\\simple.geo", e->lowDetail);
        level_preloadFile(kPreloadLowDetail, file);
    }
    if (e->parts) {
        // Cult parts load with temporary textures whatever the caller has set, while other kinds
        // follow the caller's setting. The old value must come back, or it would leak into the
        // next kind of the list.
        const bool before = modModelResources::resCreatorUseTempTextures;
        if (isCultKind(kind)) modModelResources::resCreatorUseTempTextures = true;
        preloadModelIn(e->parts, "head");
        preloadModelIn(e->parts, "arm");
        // Kind 66 asks for a head and an arm only.
        if (kind != 66) preloadModelIn(e->parts, "leg");
        modModelResources::resCreatorUseTempTextures = before;
    }
    return true;
}

void level_preloadKeepArmorParts() { preloadArmor(kKeepArmor); }
void level_preloadIslandArmorParts() { preloadArmor(kCultArmor); }

// The first match wins, and the active codes are tested before the extras. With 0x20 in the first
// word and 0x10 in the second, the result is ravenro. The preload and level_createRaven both ask
// here, so the file loaded ahead is the one used, as long as the codes stay the same between them.
const char* level_getRavenFilename() {
    const u32 outfit = Game::fPlayer1SecretCodeActiveFlags0;
    // Outfits 5 and 6 are active-code bits 4 and 5; extras 0x10 and 0x20
    // the same bits of the extras word.
    if (outfit & 0x10) return "characters\\ravenun\\simple.nim";
    if (outfit & 0x20) return "characters\\ravenro\\simple.nim";
    if (Game::fPlayer1SecretCodeActiveFlags1 & 0x10) return "characters\\ravenun\\simple.nim";
    if (Game::fPlayer1SecretCodeActiveFlags1 & 0x20) return "characters\\ravenro\\simple.nim";
    return "characters\\raven\\simple.nim";
}

// The work is in a separate function so that tracking is stopped at one place, however the preload
// ends.
void LevelManager::preloadObjects() {
    // Character textures count under tracking class 1 while the preload runs.
    texVramManager2::StartTrackingTextures(1);
    preloadObjectFiles();
    texVramManager2::StopTrackingTextures(1);
}

void LevelManager::preloadObjectFiles() {
    // As with every preload, nothing is made before the engine's resource table exists.
    if (resManager::pTheManager) {
        Hier::CreateDefaultReflectionMap();
        modModel::pDefaultReflectionMap = Hier::pDefaultReflectionMap;
    }
    const int l = level;
    const bool sage = l == kLevelSage;
    const bool inn = level_isInn(l);
    if (!sage) {
        static const char* const kSets[] = {"VUDUVE", "VUDUVEAX", "VUDUVETH", "VUDUVEUA", "VUDUVEBW"};
        for (const char* set : kSets) preloadSet(set);
    }
    const bool modelTemp = modModelResources::resCreatorUseTempTextures;
    // Models use temporary textures on all levels but 22 and 23, which keep the setting they find.
    // The old value is put back at the end of the function.
    modModelResources::resCreatorUseTempTextures = (l == 22 || l == 23) ? modelTemp : true;
    if (!sage && !inn) {
        preloadModel("models\\marker.mod");
        preloadModel("models\\arrowvud.mod");
        preloadModel("models\\arrownpc.mod");
        preloadModel("models\\parts_vuduve\\head.mod");
    }
    // Levels 0 and 1 and the inns go without pickups and raven.
    if (l != 0 && l != 1 && !inn) {
        static const char* const kPickups[] = {"puhlth0", "puhlth1", "puhlth2", "ring0",   "ring1", "ring2",
                                               "pupwr",   "puarw",   "puscrl",  "birdicon", "idol"};
        char file[64];
        for (const char* p : kPickups) {
            std::snprintf(file, sizeof file, "models\\%s.mod", p);
            preloadModel(file);
        }
        level_preloadFile(kPreloadCharacter, level_getRavenFilename());
    }
    if (!sage) {
        preloadModel("models\\string.mod");
        preloadModel("models\\pack.mod");
        level_preloadFile(kPreloadCharacter, "characters\\vuduve\\bow\\weapon\\simple.nim");
    }
    auto kinds = [](std::initializer_list<u32> list) {
        for (u32 k : list) level_preloadObj(k);
    };
    auto chars = [](std::initializer_list<const char*> list) {
        for (const char* c : list) preloadCharacter(c);
    };
    auto sets = [](std::initializer_list<const char*> list) {
        for (const char* s : list) preloadSet(s);
    };
    // Each level names what its scripts and enemies may create. A file left out is not held ahead,
    // so the object that needs it later would have to read it during play.
    switch (l) {
    case 0: kinds({9}); break;
    case 1:
        // The sage is the exception among the characters here: its textures are loaded with the
        // temporary setting off, while the dogs keep the current one.
        preloadCharacterShared("sage", false);
        chars({"sgdog0", "sgdog1"});
        break;
    case 2: case 3: case 4: case 5: case 6:
        kinds({66});
        chars({"bird", "boar"});
        break;
    case 7:
        chars({"weasel", "innkeeper", "zivo", "sagelo", "trainer", "patrona", "sgdogsleepLO", "sgdog0LO", "sgdog1LO"});
        break;
    case 8:
        chars({"weasel", "innkeeper", "zivo", "sagelo", "trainer", "vadozur", "patronb", "sgdogsleepLO", "sgdog0LO",
               "sgdog1LO", "patrona"});
        break;
    case 9:
        chars({"weasel", "innkeeper", "zivo", "sagelo", "trainer", "zazavod", "vadozur", "sgdogsleepLO", "sgdog0LO",
               "sgdog1LO", "patrona", "patronb", "patronc"});
        break;
    case 10:
        chars({"weasel", "innkeeper", "zivo", "sagelo", "trainer", "gypsy", "vadozur", "sgdogsleepLO", "sgdog0LO",
               "sgdog1LO", "patrona", "patronb", "patronc"});
        break;
    case 11:
        chars({"weasel", "innkeeper", "zivo", "sagelo", "trainer", "gypsy", "patronc", "sgdogsleepLO", "sgdog0LO",
               "sgdog1LO", "vadozur"});
        break;
    case 12:
        // Sets and characters are named one by one instead of as kinds 9 and 10, which would also
        // bring their low-detail meshes and cut-off parts.
        sets({"RUINS1", "RUINS2"});
        chars({"ruins1", "ruins2", "bird", "boar", "pdummy"});
        break;
    case 13:
        kinds({9, 10, 12});
        chars({"bird", "hummingbird", "koifish", "frog"});
        break;
    case 14:
        kinds({9, 10, 12, 96});
        chars({"bird", "hummingbird"});
        break;
    case 15:
        kinds({9, 10, 12, 11, 45, 96});
        sets({"CULTT2"});
        chars({"bird"});
        break;
    case 16: case 17: case 18:
        kinds({68, 69});
        preloadArmor(kVillageArmor);
        chars({"bird", "boar"});
        break;
    case 19: break;
    case 20: case 21:
        kinds({13, 14, 39, 67});
        level_preloadKeepArmorParts();
        chars({"bird", "baboon"});
        break;
    case 22: case 23: {
        kinds({43, 45});
        // Kind 40 is kept out of the list above because its character must load with temporary
        // textures off. Its cut-off parts are not affected, as level_preloadObj turns on the
        // separate model switch for cult kinds.
        const s32 before = EngObj3D::resCreatorUseTempTextures;
        EngObj3D::resCreatorUseTempTextures = 0;
        level_preloadObj(40);
        EngObj3D::resCreatorUseTempTextures = before;
        kinds({42});
        level_preloadIslandArmorParts();
        chars({"peliVulture"});
        break;
    }
    case 24:
        kinds({43, 45, 40, 42, 67});
        level_preloadIslandArmorParts();
        break;
    case 25: case 26: case 27:
        kinds({47, 50, 49, 70, 71});
        preloadArmor(kUndeadArmor);
        break;
    case 28:
        // Kind 51 below asks for the same set. The second request finds the record and does
        // nothing.
        sets({"UNDEADG1"});
        kinds({47, 50, 49, 51, 19});
        preloadArmor(kUndeadArmor);
        preloadArmor(kUndeadG1Armor);
        chars({"zivo2"});
        break;
    case 29:
        chars({"hummingbird", "koifish"});
        kinds({9, 10});
        chars({"bird"});
        break;
    case 30: case 31:
        kinds({9, 10});
        chars({"bird"});
        break;
    case 32: kinds({9, 10, 12}); break;
    case 33: kinds({9, 10, 12, 96, 11}); break;
    case 34:
        kinds({68, 69});
        preloadArmor(kVillageArmor);
        break;
    case 35:
        kinds({13, 14, 39, 67});
        level_preloadKeepArmorParts();
        break;
    case 36:
        kinds({43, 45, 42, 40});
        level_preloadIslandArmorParts();
        break;
    case 37:
        kinds({47, 50, 49, 70});
        preloadArmor(kUndeadArmor);
        break;
    default: break;
    }
    modModelResources::resCreatorUseTempTextures = modelTemp;
}

// ---- the level's load ------------------------------------------------------------

namespace {

// The load indicator's progress: 25,600 ticks are the whole bar.
void indicatorTo(int target, int step) {
    // Targets are shares of the whole: 2,560 is a tenth, 12,800 half, 23,040 nine tenths and
    // 24,320 ninety-five hundredths. They must rise along loadLevel for the bar to move forward.
    gLoadIndicator.MoveTo(target, step);
    gLoadIndicator.Service();
}

}  // namespace

// Loads data without starting the level. False comes back when the environment fails, in which
// case none of the later steps have run.
bool LevelManager::loadLevel(eLevel newLevel) {
    level = newLevel;
    const int grab = game.debug.testGrab;
    // These three test values have fixed places in level_startPosition, and those places belong to
    // level 15, so the requested level is overridden.
    if (grab == 0 || grab == 1 || grab == 5) level = eLevel(15);
    engEnableStreamSafeCd(false);
    // The grid lays a blob shadow under every figure: its image takes its
    // palette blocks before the level's characters fill the reserved area.
    if (level == kLevelSage || level == kLevelGrid) objShadow::InitializeImage();
    // Only stored here. startLevel hands the colour to the display, and restoreNormalDrawContext
    // does so again after the death menu.
    clearColour = level == 23 ? Rgba(40, 56, 56, 255) : Rgba(0, 0, 0, 255);
    indicatorTo(2560, 256);
    if (SpriteEd* store = game.sfxManager.spriteEd) {
        // Local sprite data of the level before has to go first, as both files loaded below add to
        // the same store.
        store->resetLocalData();
        // A disc without the file has no global sprites; an empty one is
        // refused by the store, naming it.
        if (gameFileSize("sprite/global.spf", true) >= 0 && store->load("sprite/global.spf")) store->ParseLoadedData();
    }
    indicatorTo(12800, 12);
    if (!game.sceneManager.loadEnvironment(level, startInfo.envState)) return false;
    if (SpriteManager* sprites = game.sfxManager.spriteManager) {
        // A level without a directory or without a sprite set has only the global sprites.
        if (SpriteEd* store = game.sfxManager.spriteEd; store && getDataPath()) {
            char file[96];
            std::snprintf(file, sizeof file, "%s/sprites.spr", getDataPath());
            if (gameFileSize(file, true) >= 0) store->loadSpriteSet(getDataPath(), "sprites.spr");
        }
        game.sfxManager.loadExtraSprites();
        texVramManager2::StartTrackingTextures(3);
        // The manager builds its sprites from the store, so this has to wait until the global
        // file, the level's set and the extra sprites are in. Their textures are counted under
        // class 3.
        sprites->Load(game.sfxManager.spriteEd);
        texVramManager2::StopTrackingTextures(3);
        game.sfxManager.post_load();
    }
    if (screenEffects) screenEffects->Load();
    indicatorTo(23040, 12);
    // Comes before the objects are preloaded, so that they find shared files already held.
    preloadObjects();
    indicatorTo(24320, 4);
    game.objManager.preloadAllLevelObjects();
    engEnableStreamSafeCd(true);
    return true;
}

// ---- the level's start -----------------------------------------------------------

u32 level_startWeapon(eLevel level) {
    const int l = level;
    if (l == 5 || level_isInn(l)) return 5;
    if (l == 6 || l == 36) return 1;
    if (l == 37) return 2;
    return 0;
}

// Test values come first, then the file's marker, then a fixed place for the level. One of these
// applies in every case, so both outputs are written on each path.
void level_startPosition(eLevel level, int testGrab, const Point4d& filePosition, float fileFacing,
                         Point4d* position, float* facing) {
    auto set = [&](float x, float y, float z, float f) {
        *position = Point4d(x, y, z, 1.0f);
        *facing = f;
    };
    switch (testGrab) {
    // 7 stands for no test and goes on to the ordinary choice. Any number other than 0, 1, 5 and 7
    // takes the fixed place in the default case.
    case 7: break;
    case 0: return set(-5.75f, 10.2f, -45.4f, 4.73f);
    case 1: return set(-0.79f, 10.0f, -44.8f, 3.14f);
    case 5: return set(0.24f, 21.24f, -46.53f, 3.17f);
    default: return set(20.5f, 8.0f, 21.9f, 0.0f);
    }
    const int l = level;
    // A position of exactly zero counts as no marker, which is also what the caller passes when
    // the file has none. Level 0 ignores a marker altogether. Inn 9 without one starts at (0.19,
    // 9.0, 28.5), facing 3.19.
    const bool none = l == 0 || (filePosition.x == 0.0f && filePosition.y == 0.0f && filePosition.z == 0.0f);
    if (!none) return set(filePosition.x, filePosition.y, filePosition.z, fileFacing);
    if (level_isInn(l)) return set(0.19f, 9.0f, 28.5f, 3.19f);
    if (l == 12) return set(20.0f, 7.6f, 30.0f, 1.69f);
    if (l >= 29 && l <= 31) return set(-0.18f, 0.0f, 14.64f, 1.84f);
    set(0.0f, 0.0f, 0.0f, 0.0f);
}

// The start marker of the level-object file (position, second angle).
bool level_fileStartPosition(Point4d* position, float* facing);

ObjHandle* level_startVuduve(eLevel level) {
    ObjHandle* h = game.objManager.createObj(kObjPlayer, "VUDUVE", vuduveThread_Main, 6);
    if (!h) return nullptr;
    // Stays at zero when the level has no object file, which level_startPosition takes as no
    // marker.
    Point4d filePos(0, 0, 0, 1);
    float fileFacing = 0.0f;
    if (level != kLevelGrid) level_fileStartPosition(&filePos, &fileFacing);
    Point4d pos;
    float facing;
    const int grab = game.debug.testGrab;
    // Bit 62 asks for the place saved when the inn was left. It is used once and cleared, so the
    // next visit starts at the marker again unless the bit is set anew. A test value leaves both
    // the bit and the saved place alone.
    if (grab == 7 && level_isInn(level) && ((Game::sFlags >> 62) & 1)) {
        pos = saved_plyr_pos;
        facing = saved_plyr_face;
        Game::sFlags &= ~(1ull << 62);
    } else {
        level_startPosition(level, grab, filePos, fileFacing, &pos, &facing);
    }
    // The object was created with the player class just above, which is what makes this cast
    // valid.
    Player* player = static_cast<Player*>(h->obj);
    player->setCreationPosAndFacing(pos.x, pos.y, pos.z, facing);
    // The bow is its own object, made when the hero carries it.
    if (player->inventory.hasWeapon(kWeaponBow) && !player->bow) player->createBow();
    return h;
}

// Gives null where the level's flags allow no raven. It runs after the player exists, so that the
// raven can be attached to him.
ObjHandle* level_createRaven(eLevel level) {
    const LevelInfo* info = game.sceneManager.getLevelInfo(level);
    if (!info || !(info->flags & kLevelHasRaven)) return nullptr;
    // A disc without the raven's character keeps its placeholder rather than stopping.
    const char* file = level_getRavenFilename();
    // The resource table is asked first, since a file preloaded for the level needs no search on
    // the disc.
    const bool found = (resManager::pTheManager && resManager::pTheManager->Exists(file)) || gameFileFound(file);
    ObjHandle* h = game.objManager.createObj(kObjSpirit, "RAVEN", spiritRavenThread_Main, 30, found ? file : nullptr);
    if (!h) return nullptr;
    // The handle may be empty or hold another class, so the class is checked before the cast. The
    // raven exists either way; it is merely not attached.
    if (gPlayer1Handle && gPlayer1Handle->obj && gPlayer1Handle->obj->objClass == kObjPlayer)
        static_cast<Player*>(gPlayer1Handle->obj)->addSpirit(h);
    return h;
}

// Both values come from the tuning table, but the inns take a fixed 35 for the maximum. The entry
// is cut to a byte: 72.9 gives 72, 300 gives 255, and a negative number gives 0.
LevelLighting level_lighting(eLevel level) {
    LevelLighting l;
    l.scale = game_tune.getData(509);
    l.light = level_isInn(level) ? 35 : gameTune_byteOf(game_tune.getData(510));
    return l;
}

namespace {

// Decides whether weapon losses from the section before still count. Level 19 is absent, unlike in
// level_isContinuedLevel, so entering it clears them; in debug play every level does.
bool continuesSection(int l) {
    if (s_playMode == kPlayModeDebug) return false;
    return l == 15 || l == 17 || l == 18 || l == 21 || l == 23 || l == 24 || l == 25 || l == 27 || l == 28;
}

}  // namespace

bool LevelManager::startLevel(eLevel newLevel) {
    // The sage level makes no player, so a handle from the level before must not remain for code
    // that tests it.
    gPlayer1Handle = nullptr;
    Game::fFerryBackClosed = 0;
    if (s_playMode == kPlayModeDebug) {
        IngameTextMessageReset();
        Game::fNpcDeadAndFlashingCnt = Game::fLevelChallengeDoneCnt = 0;
    }
    Game::IventoryMenuActive = 0;
    Game::fArenaGameStarted = 0;
    arenaState = kArenaNotRunning;
    game.resetting = 0;
    game.exitFlags = 0;
    game.exitFrame = -1;
    game.exitRequested = 0;
    Game::fScriptPause = 0;
    Game::fRewardsAlreadyGiven = 0;
    // An inn's exit reads this as no choice made. A value left from before would be taken for the
    // player's choice.
    nextLevel = kLevelNone;
    level = newLevel;
    const int l = level;
    const bool sage = level == kLevelSage;

    // Copied into the game's own fields, so later changes there do not alter the level's settings
    // that a restart reads.
    const LevelStartInfo& si = startInfo;
    game.cameraStart = si.cameraStart;
    game.cameraStartLookAt = si.cameraStartLookAt;
    game.cameraEnd = si.cameraEnd;
    game.cameraEndLookAt[0] = si.cameraEndLookAt.x;
    game.cameraEndLookAt[1] = si.cameraEndLookAt.y;
    game.cameraEndLookAt[2] = si.cameraEndLookAt.z;
    for (int i = 0; i < 16; i++) game.envColours[i] = si.colours[i];
    for (int i = 0; i < 4; i++) game.shadows[i] = si.shadows[i];
    // 0 means that the level gives no value, and 128 is used in its place.
    Game::brightness = si.brightness ? si.brightness : 128;
    Game::contrast = si.contrast ? si.contrast : 128;

    lighting = level_lighting(level);
    elSettings light;
    // Defaults go in first so that fields not named below are defined; only the ambient scale and
    // maximum come from the tuning table.
    light.Default();
    light.ambientScale = lighting.scale;
    light.ambientMaximum = lighting.light;
    EnvironmentLighter::lighter.ChangeSettings(light);

    // Has to precede the search for the level's start waypoint further down, which looks through
    // these points.
    if (level_hasLevelObjects()) game.wayposManager.load();
    if (gFrontendManager) game.frontendManager.update();
    game.startWeapon = level_startWeapon(level);
    // Runs before the player is created, so that he does not start with losses belonging to
    // another section.
    if (!continuesSection(l)) {
        Game::fPlayer1LostSwordInPrevSection = Game::fPlayer1LostBowInPrevSection = 0;
        Game::fPlayer1LostTaiahaInPrevSection = Game::fPlayer1LostAxeInPrevSection = 0;
        Game::fPlayer1LastWeaponInPrevSection = 0;
    }

    // Turned off round the creation of the player and the start of the music, then on again, in
    // the same way as loadLevel does round its reading.
    engEnableStreamSafeCd(false);
    if (!sage) gPlayer1Handle = level_startVuduve(level);
    if (!Game::transition_disable_sound_load) game.soundManager.playMusicAtGameTime(musicId, game.gameTime + 1.0f);
    engEnableStreamSafeCd(true);

    if (l >= 2 && l <= 6) {
        const char* file = "characters\\trainer\\simple.nim";
        // A missing character file is passed on as null, so the training thread still gets its
        // object.
        const bool found = (resManager::pTheManager && resManager::pTheManager->Exists(file)) || gameFileFound(file);
        if (ObjHandle* t = game.objManager.createObj(kObjExtras, "TRAINING", training_mainThreadOf(l),
                                                     static_cast<eObjId>(kObjIdTrainer), found ? file : nullptr)) {
            Obj3D* trainer = static_cast<Obj3D*>(t->obj);
            trainer->setPosition(18.8f, 8.1f, -66.5f);
            trainer->setFacing(0.0f);
            // The trainer begins hidden, at a fixed place, although he exists from the first
            // frame.
            t->obj->status |= kStatusNotDrawn;
        }
    }

    if (!sage) {
        if (Camera* c = game.cameraManager.getCamera()) {
            // Needs the handle made above; the mode is set after the target so that it starts from
            // the player.
            c->setTarget(gPlayer1Handle);
            c->setMode(11, true);
            if (level_isInn(l) && ((Game::sFlags >> 62) & 1)) c->resetFollowMode();
        }
        level_createRaven(level);
        if (!level_testVelmo() && l == kLevelGrid) level_testQuillo();
    }

    for (u32& sw : switches) sw = 0;
    // The switches have just been cleared, and the strips of the four sconces must be brought into
    // line with them.
    if (l == 22) resetSconces(129, 135);
    if (screenEffects) screenEffects->StartLevel();
    // The flag set below keeps the clouds from being created twice when the level starts again
    // without a reload.
    if ((l == 28 || l == 37) && game.debug.fog && !game.sfxManager.arenaFogClouds) {
        Point4d corner(-11.0f, 1.63f, -10.0f, 1.0f);
        game.sfxManager.createfogclouds(40.0f, &corner, 59, 44, 80, 38, 24, 4, game.sfxManager.levelFogClouds);
        game.sfxManager.arenaFogClouds = 1;
    }
    if (l == kLevelFortress) game.sfxManager.level20 = 1;
    knockb_init();

    if (!sage) {
        const Point4d* p =
            gPlayer1Handle && gPlayer1Handle->obj ? static_cast<Obj3D*>(gPlayer1Handle->obj)->getPosition() : nullptr;
        // 9999 stands for no waypoint, both when there is no player to measure from and when the
        // search finds none. The position is then left as it was.
        endWaypoint = p ? game.wayposManager.getNearestWayposWithType(p, kWayposLevelStart, 99999.0f, 99999.0f) : 9999;
        if (endWaypoint != 9999 && game.wayposManager.getPosition(static_cast<u16>(endWaypoint), &endWaypointPosition))
            game.sfxManager.endOfLevelPoint = endWaypointPosition;
        // An arena sets up its challenges afresh, while other levels add theirs to what is there.
        if (level_isArena(l)) initLevelChallenges();
        else addLevelChallenges(false);
    }

    // Levels 13 to 18 and 20 to 27 get 1, and the rest 0, which includes 19 and 28. Debug play
    // keeps the value already set.
    if (s_playMode != kPlayModeDebug) game.visibleGroups = ((l >= 13 && l <= 18) || (l >= 20 && l <= 27)) ? 1 : 0;
    if (game.debug.testObj == 30) game.pickupsOn = 0;

    if (game.padManager.padCount) game.padManager.pads[0].resetIdleTime();
    if (sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv)
        d->SetClearColor(clearColour.r, clearColour.g, clearColour.b, clearColour.a);
    deathState = 0;
    return true;
}

// The sconces' strips switch in the grid-of-strips environment; each
// tag pair t, t + 1 follows switch (t - 129) / 2 + 1.
void LevelManager::resetSconces(u8 firstTag, u8 lastTag) {
    // Tags go in pairs, hence the step of 2. From 129 to 135 the switches are 1, 2, 3 and 4, and
    // the state bits 0, 1, 2 and 3. The switch is counted from 129 but the bit from firstTag, so
    // another first tag shifts only the bits. An int counter also keeps a last tag of 255 from
    // wrapping.
    for (int t = firstTag; t <= lastTag; t += 2) {
        const int s = (t - 129) / 2 + 1;
        const int bit = (t - firstTag) / 2;
        // sconceStates is shifted by this number, so pairs beyond its 32 bits are passed over,
        // strips included.
        if (bit < 0 || bit >= 32) continue;
        if (isSwitchOn(static_cast<unsigned>(s))) sconceStates |= 1u << bit;
        else sconceStates &= ~(1u << bit);
        level_switchSconceStrips(static_cast<u8>(t), isSwitchOn(static_cast<unsigned>(s)));
    }
}

// ---- level predicates ----------------------------------------------------------------

namespace {
// The global pointer may not be set yet, so the game's own manager serves in its place.
int currentLevel() { return gLevelManager ? gLevelManager->level : game.levelManager.level; }
bool inList(int l, std::initializer_list<int> list) {
    for (int x : list)
        if (x == l) return true;
    return false;
}
}  // namespace

bool level_isTrainingLevel() { return currentLevel() >= 2 && currentLevel() <= 6; }
bool level_isInnLevel() { return level_isInn(currentLevel()); }
bool level_isArenaLevel() { return level_isArena(currentLevel()); }
bool level_isUndeadLevel() {
    const int l = currentLevel();
    return (l >= 26 && l <= 28) || l == 37;
}
// Levels that follow another within a section. The next list holds those that lead on to one, and
// a middle level such as 17 is in both, while 14 is only in the second and 18 only in this one.
bool level_isContinuedLevel() { return inList(currentLevel(), {15, 17, 18, 19, 21, 23, 24, 25, 27, 28}); }
bool level_continuesToNextLevel() { return inList(currentLevel(), {14, 16, 17, 20, 22, 23, 24, 26, 27}); }
bool level_isStartSection() {
    const int l = currentLevel();
    return inList(l, {13, 14, 16, 20, 22, 26}) || level_isInn(l) || level_isArena(l) || (l >= 2 && l <= 6);
}
// Takes the level as an argument instead of reading the current one. It is false throughout debug
// play, so a restart there stays in the level.
bool level_isSpecialRestart(eLevel level) {
    return s_playMode != kPlayModeDebug && inList(level, {15, 17, 18, 19, 21, 23, 24, 25, 27, 28});
}
// Needs every bit of the mask: flags of 0x4000 do not satisfy 0x6000. Bit 41 makes any mask count
// as beaten, which opens the whole story order in storyNext.
bool level_beatenLevels(u64 mask) { return ((Game::sFlags >> 41) & 1) || (Game::sFlags & mask) == mask; }
// The index is the inn's level less 7, so inn 9 gives 14. A level that is not an inn is its own
// replay.
eLevel level_getLevelToReplay() {
    static const int kReplay[5] = {26, 13, 14, 16, 20};
    const int l = currentLevel();
    return level_isInn(l) ? eLevel(kReplay[l - 7]) : eLevel(l);
}

// The per-level decisions of the level load and start: what each level
// preloads, where the player starts, which weapon he starts with, and the
// level predicates.
#pragma once
#include "plt/types.h"
#include "flow/scene.h"
#include "vecmath.h"

struct ObjHandle;

enum ePreloadKind : s32 {
    kPreloadAnimationSet = 0,  // "game\\NAME.cha"
    kPreloadCharacter = 1,     // a character file
    kPreloadModel = 2,         // a model file
    kPreloadLowDetail = 3,     // a low-detail character mesh
    kPreloadData = 4,          // sprite descriptions and sets
    kPreloadReflectionMap = 5, // the characters' and models' reflection map
};

// Loads one file the level can use during play, so that no file is read
// then: held as a shared resource for the level. Files the disc lacks are
// skipped (the model and character loaders of those files report them).
bool level_preloadFile(ePreloadKind kind, const char* name);

bool level_preloadObj(u32 kind);
void level_preloadKeepArmorParts();
void level_preloadIslandArmorParts();

ObjHandle* level_startVuduve(eLevel level);
ObjHandle* level_createRaven(eLevel level);
const char* level_getRavenFilename();

// The player's start weapon on the level (5: none).
u32 level_startWeapon(eLevel level);
// The player's start from the level-object file's start marker and its
// fallbacks, by the pregame "test grab" switch.
void level_startPosition(eLevel level, int testGrab, const Point4d& filePosition, float fileFacing,
                         Point4d* position, float* facing);

bool level_isTrainingLevel();
bool level_isInnLevel();
bool level_isArenaLevel();
bool level_isUndeadLevel();
bool level_isContinuedLevel();
bool level_continuesToNextLevel();
bool level_isStartSection();
bool level_isSpecialRestart(eLevel level);
bool level_beatenLevels(u64 mask);
eLevel level_getLevelToReplay();

inline bool level_isArena(int l) { return l >= 32 && l <= 37; }
inline bool level_isInn(int l) { return l >= 7 && l <= 11; }

// The level's lighting settings handed to the environment lighter.
struct LevelLighting {
    float scale;
    u8 light;
};
LevelLighting level_lighting(eLevel level);

// The initial image's fade: 0.5 s on level 28, the arenas and unframed inn
// pictures, else 2.0 s; its alpha after `timer` seconds (gone after 0.2 s
// plus the fade); its grey level under the brightness option.
float level_initialImageFade(eLevel level, bool framed);
u8 level_initialImageAlpha(float timer, float fade);
u8 level_initialImageGrey(s64 brightness);

// The level environment's side of the start: whether a level-object file
// is loaded, its start marker (false: none), and the sconce strips of one
// tag pair switched burning (tag t lit, t + 1 dark) or cold.
bool level_hasLevelObjects();
bool level_fileStartPosition(Point4d* position, float* facing);
void level_switchSconceStrips(u8 tag, bool burning);
// The box the sconce strips are looked for in: the bounding box of the
// world file's sconce markers (type 32770); round a single one 10.0 across
// and 5.0 up and down; with none, a fixed box on the island.
void level_sconceBox(Point4d* lo, Point4d* hi);
// Message 426 (apply state) to the level environment, when there is one.
void level_applyEnvironmentState(const envYState& state);

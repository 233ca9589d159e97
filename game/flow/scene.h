// The level table (every level's environment type, flags, data directory
// and name) and the scene manager: the background environment of a level,
// the scene's default lighting and the per-frame scene work not tied to an
// object (fog, focal length, volumes, music excite, display offset).
#pragma once
#include <cstddef>
#include "flow/levelstart.h"
#include "plt/types.h"
#include "vecmath.h"

enum eLevel : s32 {
    kLevelGrid = 0,
    kLevelSage = 1,
    kLevelTraining1 = 2,
    kLevelTraining5 = 6,
    kLevelInn1 = 7,
    kLevelInn5 = 11,
    kLevelInnExt = 12,
    kLevelRuins = 13,
    kLevelFortress = 20,
    kLevelIslandExam2 = 25,
    kLevelNecro = 26,
    kLevelNecroExam = 28,
    kLevelArena1 = 32,
    kLevelArena6 = 37,
    kLevelShell = 38,  // the shell's sound slot; its table record stays zero
    kLevelCount = 39,  // also "no level" in name lookups
    kLevelNone = 40,
};

// Flag bits of a level-table record.
enum : u8 {
    kLevelHasObjects = 0x01,
    kLevelHasSky = 0x02,
    kLevelSnow = 0x04,
    kLevelRain = 0x08,
    kLevelHasRaven = 0x10,
    kLevelSlideShow = 0x20,
    kLevelKeepsSound = 0x40,
    kLevelFadeOnExit = 0x80,
};

enum : u32 { kEnvSectioned = 1, kEnvGrid = 2 };

struct LevelInfo {
    u32 envType;
    u8 flags;
    char directory[64];
    char name[33];

    bool init(u32 type, u8 flagBits, const char* dir, const char* levelName);
    bool destroy() { return true; }
    const char* getName() const { return name; }
};

// The scene's lighting, handed as the default lighting to new objects.
struct SceneLighting {
    float directionMatrix[16];
    float colourMatrix[16];
    Vector4d defaultDirections[3];
    Vector4d defaultColours[3];
    Vector4d defaultAmbient;
};

// An enemy-visibility trigger record as the level file holds it: twelve
// visible-group entries to set, twelve to clear, and the flag word that picks
// the raven's (0x2), the camera's (0x4) or else the player's table.
struct EnemyVisibilityTriggerData {
    u8 header[8];
    u8 set[12];
    u8 clear[12];
    u32 flags;
};
static_assert(sizeof(EnemyVisibilityTriggerData) == 36 && offsetof(EnemyVisibilityTriggerData, set) == 8 &&
              offsetof(EnemyVisibilityTriggerData, clear) == 20 && offsetof(EnemyVisibilityTriggerData, flags) == 32);

class SceneManager {
public:
    SceneLighting lighting;
    LevelInfo levels[kLevelCount];
    float alarmTimer;

    bool init();
    bool loadEnvironment(eLevel level, const envYState& state);
    bool update();
    bool draw() { return true; }
    bool destroy();
    LevelInfo* getLevelInfo(eLevel level);
    bool initLight();
    bool initRenderer();
    eLevel findlevelenum(const char* name) const;
    bool processEnemyVisibilityTrigger(const EnemyVisibilityTriggerData* data);
    void updateMusicState();
};

// Whether the disc holds level `level` of the table: a grid level needs no
// files, any other its environment file; false for a number past the table.
bool scene_levelOnDisc(int level);

// The excite value of the music: slot 50 with nobody engaged, else slot 51
// plus slot 52 for each further engaged enemy, clamped to 0..100; an
// override other than -1 replaces it; a running alarm forces 100.
int scene_exciteValue(int engaged, int overrideValue, bool alarm);
// The fog debug values the background load takes from a start state.
void scene_takeFogState(const envYState& state);
bool scene_loadBackGround(eLevel level, const envYState& state);
void scene_loadPeriodicCallback();

// The environment's user trigger callback: scene-wide reactions to the
// trigger volumes the camera passes.
struct envTriggerHitInfo;
bool sceneManager_envTriggerCallback(envTriggerHitInfo* hit, u32 user);

extern SceneManager* gSceneManager;
// The level's environment, set by the background load.
class envBase;
extern envBase* gEnvironment;
// The render environment the game draws with (set by SceneManager::init).
class tRenderEnv;
extern tRenderEnv* gRenderEnv;

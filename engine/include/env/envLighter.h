// Lighting of objects by the level: for each lit object, the two nearest
// point lights of the level's LIT1 lights, a third light from behind the
// camera following the object's ambient, and the ambient colour sampled
// from the level's vertex colours and eased frame by frame, tinted by a
// per-object mix colour. Up to 50 objects at once.
#pragma once
#include <cstddef>
#include "eng/basic.h"
#include "env/envYModel.h"
#include "plt/types.h"
#include "vecmath.h"

struct envSurroundings;

struct elSettings {
    f32 ambientScale;
    u8 ambientMaximum;
    void Default() {
        ambientScale = 1.0f;
        ambientMaximum = 255;
    }
};

enum : u8 {
    kLightInUse = 0x01,
    kLightNeedsFullSample = 0x02,
    kLightNew = 0x04,
    kLightLastWasFull = 0x08,
};

struct alignas(16) elLightInfo {
    Matrix lightVectors;  // column i: -(unit direction of light i)
    Matrix lightColours;  // row i: light i's colour / 255; row 3: the tinted ambient / 255
    IColorVector ambient;
    IColorVector targetAmbient;
    IColorVector mixColour;
    IColorVector mixTarget;
    IColorVector mixStart;
    f32 mixTimeLeft;
    f32 mixDuration;
    u8 flags;
    Vector3d directions[3];
    IColorVector colours[3];
};
static_assert(offsetof(elLightInfo, ambient) == 128);

// One LIT1 light record (48 bytes).
struct elLight1 {
    u8 unused0;
    u8 colour[3];
    f32 position[3];
    f32 radius;
    u8 unused20[12];
    u32 flickerRate;
    u8 unused36[12];
};
static_assert(sizeof(elLight1) == 48 && offsetof(elLight1, flickerRate) == 32);

struct elLightCell {
    u16 first;
    u16 count;
};

class EnvironmentLighter {
public:
    enum { kMaxObjects = 50, kNoiseCount = 32 };

    elLightInfo slots[kMaxObjects];
    s32 roundRobin;
    s32 lastFrame;
    u8 lightDataVersion;
    u16 lightCount;
    elLight1* lights;
    u16* lightIndices;
    elLightCell* lightCells;
    envYGridInfo lightGrid;
    elSettings settings;

    static EnvironmentLighter lighter;
    static f32 aNoise[kNoiseCount];

    EnvironmentLighter();
    ~EnvironmentLighter() { Destroy(); }

    int Register();
    void Unregister(int id);
    elLightInfo* Update(int id, const Point4d* position, const envSurroundings* surroundings);
    void SetMixColor(int id, const IColorVector& colour);
    void ChangeMixColor(int id, const IColorVector& colour, float seconds);
    void ChangeSettings(const elSettings& s) { settings = s; }
    void Init();
    void Destroy();

    void InitEnvironmentLighting();
    // `size` is the LIT1 chunk's size: the records, cell table and index
    // list are checked against it.
    void ParseLight1(u8* data, u32 size, const envYGridInfo* grid);
    void InitInfo(elLightInfo* info);
    void CalculateMatrices(const IColorVector& ambient, elLightInfo& info);
    void UpdateLight(const Point4d* position, elLightInfo& info, float weight, IColorVector& ambient);
    void UpdateHeavy(const Point4d* position, elLightInfo& info, float weight, IColorVector& ambient,
                     const envSurroundings* surroundings);
    void UpdateDirLights(const Point4d* position, elLightInfo& info);
    void FindNearestLights(const Point4d& position, int* out, int max);
    void UpdateMixColor(elLightInfo& info);
};

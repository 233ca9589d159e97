// Lighting of objects by the level's nearest lights and sampled ambient colour.
#include "env/envLighter.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "env/envBase.h"
#include "env/envYCollide.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysStatus.h"

namespace {

constexpr float kPi = 3.14159265358979f;

int displayFrame() {
    const sysDisplayEnv* d = sysDisplayEnv::DisplayEnv();
    return d ? d->GetFrame() : 0;
}
float displayFrameTime() {
    const sysDisplayEnv* d = sysDisplayEnv::DisplayEnv();
    return d ? d->GetFrameTime() : 0.0f;
}

// The level collider, when the level environment has one.
envYCollide* levelCollider() {
    // The cast to envYCollide holds only for an environment of type ENV_TYPE_Y. The result can
    // still be null, so callers test it.
    const envBase* env = envBase::GetEnvironmentBase();
    if (!env || env->GetType() != ENV_TYPE_Y) return nullptr;
    return static_cast<envYCollide*>(envBase::GetCollideBase());
}

// The step is cut toward zero. At weight 0.1, going from 100 to 120 gives 102, but from 100 to 109
// the step of 0.9 becomes 0 and the value stays.
u8 easeChannel(u8 from, u8 to, float weight) {
    return static_cast<u8>(from + static_cast<int>((static_cast<int>(to) - static_cast<int>(from)) * weight));
}

}  // namespace

EnvironmentLighter EnvironmentLighter::lighter;
f32 EnvironmentLighter::aNoise[kNoiseCount];

EnvironmentLighter::EnvironmentLighter()
    : roundRobin(0), lastFrame(-1), lightDataVersion(0), lightCount(0), lights(nullptr), lightIndices(nullptr),
      lightCells(nullptr), lightGrid{} {
    settings.Default();
    for (elLightInfo& s : slots) s.flags = 0;
    // Noise from 0 to 1, drawn once and kept across Init and Destroy, feeds the flicker of lights.
    for (f32& n : aNoise) n = static_cast<f32>(std::rand() & 0xFFFF) / 65535.0f;
}

void EnvironmentLighter::Init() {
    settings.Default();
    InitEnvironmentLighting();
}

// Drops the pointers into the level's light data and frees all slots. Ids handed out earlier are
// void afterwards: Unregister reports them as errors, so objects should unregister before this
// runs.
void EnvironmentLighter::Destroy() {
    for (elLightInfo& s : slots) s.flags = 0;
    lightDataVersion = 0;
    lightCount = 0;
    lights = nullptr;
    lightCells = nullptr;
    lightIndices = nullptr;
    roundRobin = 0;
    lastFrame = -1;
}

// The world model is reached through the level collider, which holds it.
void EnvironmentLighter::InitEnvironmentLighting() {
    if (!envBase::GetEnvironmentBase())
        sysStatus::Error("EnvironmentLighter::InitEnvironmentLighting-environment isn't loaded\n");
    envYCollide* collider = levelCollider();
    envYModel* world = collider ? collider->model : nullptr;
    // Without a version 1 light chunk nothing is set, and FindNearestLights then finds no lights.
    if (!world || world->GetLightDataVersion() != 1 || !world->GetLightData() || !world->GetGridInfo()) return;
    lightDataVersion = 1;
    u8* data = world->GetLightData();
    u32 size;
    std::memcpy(&size, data - 4, 4);  // the size word of the chunk header kept in place before the data
    ParseLight1(data, size, world->GetGridInfo());
}

// The records, cell table and index list are checked against the chunk
// before any lookup reads through them.
void EnvironmentLighter::ParseLight1(u8* data, u32 size, const envYGridInfo* grid) {
    std::memcpy(&lightGrid, grid, sizeof lightGrid);
    if (size < 4) sysStatus::Error("EnvironmentLighter::ParseLight1-light chunk of %u bytes is too short\n", size);
    u16 n;
    std::memcpy(&n, data + 2, 2);
    // The chunk holds a 4-byte header with the light count at offset 2, 48-byte light records, 4
    // bytes, one 4-byte entry per cell, 8 bytes, then 16-bit light indices. With 2 lights and 10
    // cells the table starts at 4 + 96 + 4 = 104 and the list at 104 + 40 + 8 = 152.
    const u64 cells = static_cast<u64>(grid->count[0]) * grid->count[1] * grid->count[2];
    const u64 cellTable = 4 + 48ull * n + 4;
    const u64 indexList = cellTable + 4 * cells + 8;
    if (indexList > size)
        sysStatus::Error("EnvironmentLighter::ParseLight1-%u lights and %u cells do not fit a chunk of %u bytes\n", n,
                         static_cast<u32>(cells), size);
    // The records and cells are read in place through typed pointers, so the chunk must be aligned
    // for them.
    if (reinterpret_cast<uintptr_t>(data) & 3)
        sysStatus::Error("EnvironmentLighter::ParseLight1-light chunk is not 4-byte aligned\n");
    elLightCell* table = reinterpret_cast<elLightCell*>(data + cellTable);
    u16* list = reinterpret_cast<u16*>(data + indexList);
    const u64 listLength = (size - indexList) / 2;
    for (u64 i = 0; i < cells; i++) {
        // Each cell names a run of the index list; the run must end inside the list, and its
        // entries must be below the light count.
        const u64 end = static_cast<u64>(table[i].first) + table[i].count;
        if (end > listLength)
            sysStatus::Error("EnvironmentLighter::ParseLight1-cell %u lists indices past the chunk\n",
                             static_cast<u32>(i));
        for (u64 j = table[i].first; j < end; j++)
            if (list[j] >= n)
                sysStatus::Error("EnvironmentLighter::ParseLight1-cell %u names light %u of %u\n", static_cast<u32>(i),
                                 list[j], n);
    }
    // Published only after the checks have passed. The pointers lead into the chunk itself, so it
    // has to stay in memory until Destroy.
    lightCount = n;
    lights = reinterpret_cast<elLight1*>(data + 4);
    lightCells = table;
    lightIndices = list;
}

// Takes the first free slot and returns its index as the id. The full-sample flag makes the first
// Update take the sampled ambient at once and not ease toward it. Ids are reused after Unregister.
int EnvironmentLighter::Register() {
    for (int i = 0; i < kMaxObjects; i++) {
        if (slots[i].flags & kLightInUse) continue;
        InitInfo(&slots[i]);
        slots[i].flags = kLightInUse | kLightNeedsFullSample | kLightNew;
        return i;
    }
    sysStatus::Error("EnvironmentLighter::Register-too many lit objects active (max is %i)\n", kMaxObjects);
}

void EnvironmentLighter::Unregister(int id) {
    if (id < 0 || id >= kMaxObjects || !(slots[id].flags & kLightInUse))
        sysStatus::Error("EnvironmentLighter::Unregister-invalid id %i\n", id);
    // Clearing the one bit is enough, as Register rewrites the slot before its next use.
    slots[id].flags &= static_cast<u8>(~kLightInUse);
}

void EnvironmentLighter::InitInfo(elLightInfo* info) {
    info->lightVectors = Matrix::Identity();
    info->lightColours = Matrix::Identity();
    // Inside a level the ambient starts dark, at 48, and moves to sampled values. Elsewhere
    // nothing is sampled, so it stays at 128.
    const u8 a = levelCollider() ? 48 : 128;
    info->ambient = IColorVector{a, a, a, 0};
    info->targetAmbient = info->ambient;
    for (int i = 0; i < 3; i++) {
        info->directions[i] = Vector3d(0, 0, 0);
        info->colours[i] = IColorVector{0, 0, 0, 128};
    }
    // 128 is the neutral mix: CalculateMatrices multiplies by it and shifts right by 7.
    info->mixColour = IColorVector{128, 128, 128, 0};
    info->mixTarget = info->mixStart = info->mixColour;
    info->mixTimeLeft = info->mixDuration = 0.0f;
}

// Refreshes one object's lights and matrices and returns its slot, or null for a bad id or
// position. Sampling the level's colour is the heavy part, so apart from objects waiting for a
// first sample only the round-robin slot does it; with ten objects in use each gets its turn about
// every ten frames.
elLightInfo* EnvironmentLighter::Update(int id, const Point4d* position, const envSurroundings* surroundings) {
    const int frame = displayFrame();
    // The turn passes on once per display frame, however many objects are updated in it.
    if (frame != lastFrame) {
        roundRobin = (roundRobin + 1) % kMaxObjects;
        // The step limit ends the search when no slot is in use.
        for (int steps = 0; steps < kMaxObjects && !(slots[roundRobin].flags & kLightInUse); steps++)
            roundRobin = (roundRobin + 1) % kMaxObjects;
        lastFrame = frame;
    }
    if (id < 0 || id >= kMaxObjects || !(slots[id].flags & kLightInUse) || !position) return nullptr;
    elLightInfo& info = slots[id];
    // The new ambient is built in a copy because the easing and the third light still read the old
    // one in info; it is stored at the end.
    IColorVector ambient = info.ambient;
    info.flags &= static_cast<u8>(~kLightLastWasFull);
    UpdateMixColor(info);
    if (info.flags & kLightNeedsFullSample) {
        UpdateHeavy(position, info, 1.0f, ambient, surroundings);
        info.flags &= static_cast<u8>(~kLightNeedsFullSample);
        info.flags |= kLightLastWasFull;
    } else if (id == roundRobin) {
        UpdateHeavy(position, info, 0.1f, ambient, surroundings);
        info.flags |= kLightLastWasFull;
    } else {
        UpdateLight(position, info, 0.1f, ambient);
    }
    info.flags &= static_cast<u8>(~kLightNew);
    CalculateMatrices(ambient, info);
    info.ambient = ambient;
    return &info;
}

void EnvironmentLighter::UpdateHeavy(const Point4d* position, elLightInfo& info, float weight, IColorVector& ambient,
                                     const envSurroundings* surroundings) {
    envYCollide* collider = levelCollider();
    if (!collider) return;
    IColorVector sample{0, 0, 0, 0};
    // When no colour can be sampled, ambient and target stay as they were and the direct lights
    // are still refreshed.
    if (collider->GetEnvironmentColor(position, 3.0f, 8, sample, surroundings)) {
        const u8 in[3] = {sample.r, sample.g, sample.b};
        u8* target[3] = {&info.targetAmbient.r, &info.targetAmbient.g, &info.targetAmbient.b};
        u8* out[3] = {&ambient.r, &ambient.g, &ambient.b};
        const u8 current[3] = {info.ambient.r, info.ambient.g, info.ambient.b};
        for (int c = 0; c < 3; c++) {
            // With a scale of 1, a sampled 100 becomes 108, which is then limited to
            // ambientMaximum. The offset of 8 keeps black surroundings from giving a fully black
            // ambient, as long as that maximum allows it.
            int v = static_cast<int>(in[c] * settings.ambientScale + 8.0f);
            if (v < 0) v = 0;
            if (v > settings.ambientMaximum) v = settings.ambientMaximum;
            *target[c] = static_cast<u8>(v);
            *out[c] = easeChannel(current[c], *target[c], weight);
        }
    }
    UpdateDirLights(position, info);
}

void EnvironmentLighter::UpdateLight(const Point4d* position, elLightInfo& info, float weight, IColorVector& ambient) {
    // Between samples the ambient goes on easing toward the target of the last one.
    ambient.r = easeChannel(info.ambient.r, info.targetAmbient.r, weight);
    ambient.g = easeChannel(info.ambient.g, info.targetAmbient.g, weight);
    ambient.b = easeChannel(info.ambient.b, info.targetAmbient.b, weight);
    UpdateDirLights(position, info);
}

// Fills three directional lights: the first two from level lights in reach, the third made up from
// the ambient and the camera.
void EnvironmentLighter::UpdateDirLights(const Point4d* position, elLightInfo& info) {
    int found[2];
    FindNearestLights(*position, found, 2);
    for (int i = 0; i < 2; i++) {
        // An empty place turns black and keeps its old direction, which then adds nothing.
        if (found[i] == -1) {
            info.colours[i].r = info.colours[i].g = info.colours[i].b = 0;
            continue;
        }
        const elLight1& L = lights[found[i]];
        // Points from the light to the object; CalculateMatrices flips the sign.
        info.directions[i] = Vector3d(position->x - L.position[0], position->y - L.position[1],
                                      position->z - L.position[2]);
        // Linear fall-off: at distance 50 from a light of radius 200 the factor is 0.75, and at
        // the rim it is 0.
        float f = (L.radius - info.directions[i].Length()) / L.radius;
        if (L.flickerRate) {
            const int n = displayFrame();
            // The flicker factor runs from 0 to 3, so the colours need the clamp below. A rate of
            // 10 gives one sine wave in 60 frames, and the noise repeats every 32.
            f = f * (std::sin(n * kPi / 30.0f * static_cast<float>(L.flickerRate) * 0.1f) + 1.0f + aNoise[n & 31]);
        }
        u8* out[3] = {&info.colours[i].r, &info.colours[i].g, &info.colours[i].b};
        for (int c = 0; c < 3; c++) {
            const float v = L.colour[c] * f;
            *out[c] = v < 0.0f ? 0 : (v > 255.0f ? 255 : static_cast<u8>(v));
        }
    }
    const u8 amb[3] = {info.ambient.r, info.ambient.g, info.ambient.b};
    u8* out[3] = {&info.colours[2].r, &info.colours[2].g, &info.colours[2].b};
    // The third light has twice the ambient: 48 gives 96, and from 128 upward it is 255.
    for (int c = 0; c < 3; c++) *out[c] = static_cast<u8>(2 * amb[c] > 255 ? 255 : 2 * amb[c]);
    info.directions[2] = Vector3d(1.0f, 1.0f, 1.0f);
    const tRenderEnv* render = tRenderEnv::pTheRenderEnv;
    if (render && render->camera) {
        const Point4d& cam = render->camera->position;
        // Acts as a light 5 units to the -x and -z side of the camera and 10 above it in y, so the
        // side facing the viewer is lit.
        info.directions[2] =
            Vector3d(position->x - cam.x + 5.0f, position->y - cam.y - 10.0f, position->z - cam.z + 5.0f);
    }
}

// Searches the cells within 32 units of the position in grid order and stops at max lights. A
// visited cell gives at most one, the first in its list whose radius reaches the position. Unused
// places in out stay -1.
void EnvironmentLighter::FindNearestLights(const Point4d& position, int* out, int max) {
    for (int i = 0; i < max; i++) out[i] = -1;
    if (lightDataVersion != 1 || !lights) return;
    if (lightGrid.count[0] < 1 || lightGrid.count[1] < 1 || lightGrid.count[2] < 1) return;  // no cells
    const float p[3] = {position.x, position.y, position.z};
    int lo[3], hi[3];
    for (int a = 0; a < 3; a++) {
        const int count = lightGrid.count[a];
        auto cell = [&](float v) {
            const float q = (v - lightGrid.origin[a]) / lightGrid.size[a];
            // The range is settled before the cast to int, since casting a NaN or a huge float is
            // undefined. NaN gives cell 0, and positions outside the grid use the border cell.
            int c = !(q < static_cast<float>(count)) ? (q != q ? 0 : count - 1) : (q < 0.0f ? 0 : static_cast<int>(q));
            if (c > count - 1) c = count - 1;
            if (c < 0) c = 0;
            return c;
        };
        // With origin 0 and cells of 64 units, position 40 covers 8 to 72, so cells 0 and 1 are
        // searched.
        lo[a] = cell(p[a] - 32.0f);
        hi[a] = cell(p[a] + 32.0f);
    }
    int found = 0;
    for (int z = lo[2]; z <= hi[2] && found < max; z++)
        for (int y = lo[1]; y <= hi[1] && found < max; y++)
            for (int x = lo[0]; x <= hi[0] && found < max; x++) {
                // x runs fastest, then y, then z: in a grid 4 wide and 3 high, cell (1, 2, 1) is 1
                // + 8 + 12 = 21.
                const int index = x + y * lightGrid.count[0] + z * lightGrid.count[0] * lightGrid.count[1];
                const elLightCell& cell = lightCells[index];
                for (u32 e = cell.first; e < static_cast<u32>(cell.first) + cell.count; e++) {
                    const elLight1& L = lights[lightIndices[e]];
                    const float dx = p[0] - L.position[0], dy = p[1] - L.position[1], dz = p[2] - L.position[2];
                    // Compares squared distances, which spares a square root.
                    if (dx * dx + dy * dy + dz * dz <= L.radius * L.radius) {
                        out[found++] = lightIndices[e];
                        break;
                    }
                }
            }
}

// Lays the lights out for two matrix products. The columns of lightVectors are directions toward
// the lights, so a row normal times it gives three dot products at once; those weight the colour
// rows of lightColours, whose fourth row is the ambient.
void EnvironmentLighter::CalculateMatrices(const IColorVector& ambient, elLightInfo& info) {
    std::memset(&info.lightVectors, 0, sizeof info.lightVectors);
    std::memset(&info.lightColours, 0, sizeof info.lightColours);
    for (int i = 0; i < 3; i++) {
        info.directions[i] = info.directions[i].Normalized();
        info.lightVectors.m[0][i] = -info.directions[i].x;
        info.lightVectors.m[1][i] = -info.directions[i].y;
        info.lightVectors.m[2][i] = -info.directions[i].z;
        info.lightColours.m[i][0] = info.colours[i].r / 255.0f;
        info.lightColours.m[i][1] = info.colours[i].g / 255.0f;
        info.lightColours.m[i][2] = info.colours[i].b / 255.0f;
    }
    // Lets a w of 1 pass through, so that the ambient row is added in full.
    info.lightVectors.m[3][3] = 1.0f;
    const u8 a[3] = {ambient.r, ambient.g, ambient.b};
    const u8 mix[3] = {info.mixColour.r, info.mixColour.g, info.mixColour.b};
    for (int c = 0; c < 3; c++) {
        // A mix of 128 leaves the ambient unchanged. Ambient 100 with mix 255 gives 25500 >> 7 =
        // 199.
        int v = (a[c] * mix[c]) >> 7;
        if (v > 255) v = 255;
        info.lightColours.m[3][c] = v / 255.0f;
    }
}

void EnvironmentLighter::UpdateMixColor(elLightInfo& info) {
    // Leaving here when no time is left also avoids dividing by a zero duration.
    if (!(info.mixTimeLeft > 0.0f)) return;
    info.mixTimeLeft -= displayFrameTime();
    if (info.mixTimeLeft < 0.0f) info.mixTimeLeft = 0.0f;
    // With 0.5 of 2 seconds left, t is 0.25 and the colour is three quarters of the way to the
    // target. At 0 left the weight is 1, so the fade ends on the target.
    const float t = info.mixTimeLeft / info.mixDuration;
    float w = 1.0f - t;
    if (t < 0.0f) w = 1.0f;
    if (t > 1.0f) w = 0.0f;
    if (w < 0.0f) w = 0.0f;
    if (w > 1.0f) w = 1.0f;
    info.mixColour.r = easeChannel(info.mixStart.r, info.mixTarget.r, w);
    info.mixColour.g = easeChannel(info.mixStart.g, info.mixTarget.g, w);
    info.mixColour.b = easeChannel(info.mixStart.b, info.mixTarget.b, w);
}

void EnvironmentLighter::SetMixColor(int id, const IColorVector& colour) {
    if (id < 0 || id >= kMaxObjects || !(slots[id].flags & kLightInUse)) return;
    // Setting all three colours also neutralises a running fade, which then blends between equal
    // ends.
    slots[id].mixColour = slots[id].mixTarget = slots[id].mixStart = colour;
}

void EnvironmentLighter::ChangeMixColor(int id, const IColorVector& colour, float seconds) {
    if (id < 0 || id >= kMaxObjects || !(slots[id].flags & kLightInUse)) return;
    elLightInfo& s = slots[id];
    s.mixDuration = s.mixTimeLeft = seconds;
    s.mixTarget = colour;
    // Starts from the colour shown now, so a fade that replaces another does not jump.
    s.mixStart = s.mixColour;
}

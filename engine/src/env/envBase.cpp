// The environment interface, its statics and the debug ground grid.
#include "env/envBase.h"

#include <cstring>

#include "env/envLighter.h"
#include "env/envObjectData.h"
#include "plt/dma.h"
#include "plt/gs.h"
#include "plt/kernel.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysStatus.h"
#include "vecmath.h"

envBase* envBase::pTheEnvironmentBase = nullptr;
envCollideBase* envBase::pTheCollideBase = nullptr;
envObjectManager* envBase::pTheObjectManager = nullptr;
memGrabAndHoldBuffer* envBase::pCurrentGrabBuffer = nullptr;

// The newest environment publishes itself here and its destructor withdraws it, so one environment
// at a time is meant to exist.
envBase::envBase(s32 kind) : statistics{0, 0, 0, 0}, type(kind) { pTheEnvironmentBase = this; }

envBase::~envBase() { pTheEnvironmentBase = nullptr; }

int envBase::Message(int, int) { return 0; }

// Hands out 16-byte aligned memory from the current grab buffer, which must be set beforehand. The
// memory belongs to that buffer and is not freed piece by piece.
void* envAllocate(unsigned size) {
    if (!envBase::pCurrentGrabBuffer) sysStatus::Error("envAllocate-no grab buffer set\n");
    return envBase::pCurrentGrabBuffer->Get(size, 16);
}

void envCreate() {}

void envDestroy() {
    // The lighter goes first because its light pointers lead into the level's data.
    EnvironmentLighter::lighter.Destroy();
    // The destructor is called by hand, without delete, so the storage itself is not released
    // here.
    if (envBase::pTheEnvironmentBase) envBase::pTheEnvironmentBase->~envBase();
    // The environment's destructor ends the object manager it made; one left
    // published without an environment ends here (and is no longer published).
    if (envBase::pTheObjectManager) {
        envBase::pTheObjectManager->~envObjectManager();
        envBase::pTheObjectManager = nullptr;
    }
}

// ---- the ground grid ---------------------------------------------------------------

envGrid::envGrid() : envBase(ENV_TYPE_GRID), cellWidth(100.0f), cellDepth(100.0f), cellsAcross(24), cellsDeep(24) {}

// Null settings keep the constructor's grid of 24 by 24 cells of 100 units. The cell sizes must
// not be zero, as Draw divides by them.
int envGrid::Load(void* settings) {
    if (!settings) return 1;
    const envGridSettings* s = static_cast<const envGridSettings*>(settings);
    cellWidth = s->cellWidth;
    cellDepth = s->cellDepth;
    cellsAcross = s->cellsAcross;
    cellsDeep = s->cellsDeep;
    return 1;
}

namespace {

// Two flat triangles: a GIF tag (PRE, flat triangle, PACKED, RGBAQ and three
// XYZ2 per loop, two loops) and eight A+D-free packed registers.
alignas(16) u128 fCellPacket[9];

struct ScreenPoint {
    float x, y, depth;
};

// Projects a ground point at height 0 and scales x and y to the GS's sixteenths of a pixel. With w
// = 0 the result is all zeros, which drawCell rejects.
ScreenPoint toScreen(const Matrix& m, float x, float z) {
    const Point4d p = Point4d(x, 0.0f, z, 1.0f) * m;
    const float r = p.w != 0.0f ? 1.0f / p.w : 0.0f;
    return ScreenPoint{p.x * r * 16.0f, p.y * r * 16.0f, p.z * r};
}

void waitGif() {
    while (pltRead32(D2_CHCR) & kDmaChcrStr) pltSpinWait();
}

// X goes into bits 0 to 15 and Y into bits 32 to 47, the packed XYZ2 layout.
u64 xyz(const ScreenPoint& p) {
    return static_cast<u64>(static_cast<u32>(p.x) & 0xFFFF) | (static_cast<u64>(static_cast<u32>(p.y) & 0xFFFF) << 32);
}

void drawCell(const Matrix& m, float x0, float z0, float w, float d, u8 r, u8 g, u8 b) {
    const ScreenPoint c[4] = {toScreen(m, x0, z0), toScreen(m, x0 + w, z0), toScreen(m, x0 + w, z0 + d),
                              toScreen(m, x0, z0 + d)};
    // A quick test on one corner drops most hopeless cells before all four are looked at.
    if (c[0].depth < -999.75f || c[0].depth > 61000.0f) return;
    // There is no clipping: one corner out of range drops the whole cell. The test is negated so
    // that a NaN fails it too.
    for (const ScreenPoint& p : c)
        if (!(p.x > 0 && p.x < 65535 && p.y > 0 && p.y < 65535 && p.depth > 0.25f && p.depth < 60000.0f)) return;
    // GIF tag: NLOOP 2, EOP, PRE, PRIM triangle (flat), PACKED, 4 registers RGBAQ XYZ2 XYZ2 XYZ2.
    fCellPacket[0].lo = 2ull | (1ull << 15) | (1ull << 46) | (3ull << 47) | (4ull << 60);
    fCellPacket[0].hi = 0x5551;
    // Splits the quad along the diagonal from corner 0 to corner 2.
    const int order[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int t = 0; t < 2; t++) {
        u128* q = &fCellPacket[1 + 4 * t];
        q[0].lo = static_cast<u64>(r) | (static_cast<u64>(g) << 32);
        q[0].hi = static_cast<u64>(b) | (128ull << 32);
        for (int k = 0; k < 3; k++) {
            const ScreenPoint& p = c[order[t][k]];
            q[1 + k].lo = xyz(p);
            q[1 + k].hi = static_cast<u64>(static_cast<u32>(p.depth));
        }
    }
    // Cache write-back comes before the send so that DMA sees this cell. The wait after it keeps
    // the next cell from overwriting the shared packet in flight.
    FlushCache(0);
    waitGif();
    PltDmaChan* chan = pltDmaGetChan(PLT_DMA_GIF);
    chan->chcr &= ~kDmaChcrTte;
    pltDmaSendN(chan, fCellPacket, 9);
    waitGif();
}

}  // namespace

void envGrid::Draw(tRenderEnv* renderEnv) {
    waitGif();
    pltGsSyncPath(0, 0);
    if (!renderEnv || !renderEnv->camera) return;
    const tCamera* cam = renderEnv->camera;
    // The grid is centred on the camera's cell, so it follows the camera without end.
    const int cx = static_cast<int>(cam->position.x / cellWidth);
    const int cz = static_cast<int>(cam->position.z / cellDepth);
    // Both ends are included, so 24 cells across draw 25 columns, from cx - 12 to cx + 12.
    for (int col = cx - cellsAcross / 2; col <= cx + cellsAcross / 2; col++)
        for (int row = cz - cellsDeep / 2; row <= cz + cellsDeep / 2; row++) {
            // Parity comes from world cell numbers, so the checker pattern stays put while the
            // camera moves.
            const bool odd = ((col + row) & 1) != 0;
            drawCell(cam->worldToScreen, static_cast<float>(col) * cellWidth, static_cast<float>(row) * cellDepth,
                     cellWidth, cellDepth, odd ? 70 : 100, odd ? 70 : 100, odd ? 80 : 128);
        }
}

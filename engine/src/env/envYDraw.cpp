// Environment drawing: the cells the camera sees, the strips of those cells
// that pass their sphere tests, linked as CALL tags into DMA chains for VIF1
// and handed to the chain queue as they grow, with the per-frame GS state,
// matrices and fog parameters the strip microprograms read.
#include <cmath>
#include <cstring>

#include "envYDrawTags.h"
#include "env/envYModel.h"
#include "env/envYVu1.h"
#include "plt/dma.h"
#include "plt/kernel.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysProfiler.h"
#include "tSystem/sysStatus.h"
#include "vu/vuMan.h"

// DMA tags for every model drawn accumulate here, and Draw never rewinds the buffer: it appends
// from numDmaTagBytes and hands over sections marked by a start offset. The tags hold addresses of
// strips, matrices and microcode rather than copies, so those must stay in place and unchanged
// until the DMA has read them.
alignas(16) u8 aDmaTagBytes[kEnvTagBufferBytes];
s32 numDmaTagBytes = 0;
s32 numCardDmaTags = 0;
// Set while the strips being walked belong to a transform slot other than 0, or follow a blend
// shape or moving object. StripTest then skips the side planes for strips after the plain prefix.
// It holds until a strip selecting slot 0 clears it or the next Draw begins.
u8 drawStripIsInstance = 0;
alignas(16) u128 untexturedPacket[3];
alignas(16) u128 untexturedFanGifTag;
alignas(16) u128 texturedFanGifTag;
alignas(16) u128 aCardDmaTags[kEnvMaxCardPackets][4];
// These debug and collision lists hold pointers only. Draw zeroes their counts for each model, so
// their contents describe the model drawn last.
envYPolysetStrip* apCollideTagStrips[kEnvMaxCollideTagStrips];
s32 numCollideTagStrips = 0;
envYPolysetStrip* apNonCollideStrips[kEnvMaxNonCollideStrips];
s32 numNonCollideStrips = 0;
envYPolysetStrip* apNonCharCollideStrips[kEnvMaxNonCharCollideStrips];
s32 numNonCharCollideStrips = 0;
envYPolysetStrip* apNormalStrips[kEnvMaxNormalStrips];
s32 numNormalStrips = 0;

using namespace envtags;

namespace {

// Queues the tags from chainStart on. The caller must already have written a terminating tag, and
// the cache flush has to come first because the DMA controller reads main memory, where tags and
// patched strips may not have arrived yet.
void handOver(s32 chainStart) {
    FlushCache(0);
    dmaManager::manager.AddChainToQueue(PLT_DMA_VIF1, addrOf(aDmaTagBytes + chainStart), StartEnvDraw, EndEnvDraw);
}

// Ignores the plane's w. Callers subtract it themselves to get a signed distance.
f32 dot3(const Point4d& n, const f32 c[3]) { return n.x * c[0] + n.y * c[1] + n.z * c[2]; }

// Stores the plane as a unit normal plus w = n . point, so dot3(plane, c) - plane.w is the
// distance of c from the plane, positive on the side a x b points to. The order of a and b
// therefore decides which side counts as inside.
Point4d planeThrough(const Vector3d& a, const Vector3d& b, const Vector3d& point) {
    const Vector3d n = a.Cross(b).Normalized();
    return Point4d(n.x, n.y, n.z, n.x * point.x + n.y * point.y + n.z * point.z);
}

// One bit for each side of the clip volume that the point lies beyond. Comparing with |w| keeps
// the tests meaningful for points behind the eye, where w is negative: x = 3, w = -2 gives 3 > 2
// and sets bit 1.
u32 clipFlags(const Point4d& c) {
    const f32 w = std::fabs(c.w);
    u32 f = 0;
    if (c.x > w) f |= 1;
    if (c.x < -w) f |= 2;
    if (c.y > w) f |= 4;
    if (c.y < -w) f |= 8;
    if (c.z > w) f |= 16;
    if (c.z < -w) f |= 32;
    return f;
}

Vector3d v3(const Point4d& p) { return Vector3d(p.x, p.y, p.z); }

envYVisiblePolyset* visibleList() {
    return reinterpret_cast<envYVisiblePolyset*>(pltScratchpad() + kEnvVisibleListOffset);
}

// A model can have fog info with flags at zero. That turns off the fog bit and fog colour, but the
// near and far distances still drive cell categories, the view box and the alpha reference.
bool fogEnabled(const envYFogInfo* fog) { return fog && fog->flags; }

}  // namespace

// ---- per-model state ---------------------------------------------------------------

void envYDrawState::Init() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    // Squared distances, 35 and 85 units, compared with a squared distance in DrawSpecialStrip so
    // that no square root is needed.
    layerDistance[0] = 1225.0f;
    layerDistance[1] = 7225.0f;
    defaultLayerMask = layerMask = 1;
    andMask = kAndNoFog;
    const u16 capacities[4] = {72, 64, 64, 64};
    // The four water lists share one array, cut up by capacity: they start at entries 0, 72, 136
    // and 200, and 264 entries are needed in total. Changing a capacity means resizing waterStrips
    // to match.
    envYPolysetStrip** next = waterStrips;
    for (int i = 0; i < 4; i++) {
        water[i].capacity = capacities[i];
        water[i].strips = next;
        next += capacities[i];
    }
    for (envYTransformSlot& t : transforms) t.objectToWorld = Matrix::Identity();
}

void StartEnvDraw() {
    sysProfiler::Start(2, "env draw");
    sysProfiler::SetColor(2, 128, 128, 255, 48);
}
void EndEnvDraw() { sysProfiler::Stop(2); }
void StartTransparentDraw() {
    sysProfiler::Start(5, "trans draw");
    sysProfiler::SetColor(5, 128, 128, 255, 48);
}
void EndTransparentDraw() { sysProfiler::Stop(5); }

// Has to run before the first Draw, since it registers the microprograms and builds the constant
// packets that the tag chains call or copy.
void envYDrawPreInitialize() {
    envYRegisterMicroprograms();
    // RET 2 qwords; NOP, UNPACK V4-32 2 qwords to 229 in the current buffer.
    untexturedPacket[0] = u128{dmaTag(kDmaRet, 2, 0), vifPair(0, 0x6C0280E5)};
    untexturedPacket[1] = u128{gifTagLo(1, true, 1), 0xE};
    untexturedPacket[2] = u128{0x44, kGsAlpha1};
    // NLOOP filled by the microprogram; EOP, PRE, ST RGBAQ XYZF2, PACKED.
    untexturedFanGifTag = u128{gifTagLo(0, true, 3, true, 0x4D), 0x412};
    // Same as the untextured tag except for the texture mapping bit in PRIM, 0x10.
    texturedFanGifTag = u128{gifTagLo(0, true, 3, true, 0x5D), 0x412};
    std::memset(aDmaTagBytes, 0, 100000);
    numDmaTagBytes = 0;
    numCardDmaTags = 0;
}

// ---- envYModel drawing -------------------------------------------------------------------

void envYModel::InitializeTransforms() {
    for (envYTransformSlot& t : drawState.transforms) {
        t.objectToWorld = Matrix::Identity();
        t.extra[0] = t.extra[1] = t.extra[2] = 0.0f;
    }
}

u128* envYModel::GetDmaPacket(envYMaterial1* material) { return material ? &material->head : nullptr; }

// Appends a REF tag that uploads a microprogram straight from its image. When the buffer is past
// its limit the tag is silently left out.
void envYModel::AddCodeTag(int module, bool fog) {
    if (numDmaTagBytes > kEnvTagBufferLimit) return;
    // The upload happens inside the chain, behind the manager's back, so its record of what is
    // loaded in VU memory can no longer be relied on.
    vuManager::manager.InvalidateCurrentModules();
    const eEnvVuProgram program = module == kEnvModule ? (fog ? ENV_VU_WORLD_FOG : ENV_VU_WORLD) : ENV_VU_SKY;
    const u128* image = envYMicroImage(program);
    // The image starts with its own DMA tag. The low 28 bits, which include the quadword count,
    // are kept, while the tag id becomes REF and the address points just past that tag; the VIF
    // codes in the upper half go through unchanged.
    const u64 lo = (image->lo & 0x0FFFFFFFull & ~(7ull << 28)) | (static_cast<u64>(kDmaRef) << 28) |
                   (static_cast<u64>(addrOf(image + 1)) << 32);
    addQword(lo, image->hi);
}

// Builds two frusta for CategorizeCell, the visible one and a much wider guard one, plus the
// matrix from clip space to GS coordinates.
void envYModel::CalculateClipMatrices(tRenderEnv* env) {
    const tCamera* camera = env->camera;
    const sysDisplayEnv* display = sysDisplayEnv::pTheDisplayEnv;
    const bool frameMode = display && display->settings.fieldFrame == 1;
    const f32 g = frameMode ? 1.0f : 1.0f / camera->scaleY;
    const f32 hh = display ? static_cast<f32>(display->settings.height) * 0.5f : 224.0f;
    const f32 p = camera->screenDistance, n = camera->nearClip;
    // xe and ye are half extents in pixels at the screen distance. Depth maps so that z / w is -1
    // at the near clip and 1 at 1200, and w is the view depth itself.
    auto projection = [&](f32 xe, f32 ye) {
        Matrix m = Matrix::Identity();
        m.m[0][0] = p / xe;
        m.m[1][1] = p / (ye * g);
        m.m[2][2] = (n + 1200.0f) / (1200.0f - n);
        m.m[2][3] = 1.0f;
        m.m[3][2] = -2.0f * n * 1200.0f / (1200.0f - n);
        m.m[3][3] = 0.0f;
        return m;
    };
    drawState.firstClip = camera->worldToCamera * projection(320.0f, hh);
    drawState.guardClip = camera->worldToCamera * projection(1700.0f, 1700.0f);
    Matrix c = Matrix::Identity();
    c.m[0][0] = camera->scaleX * camera->guardWidth;
    c.m[1][1] = camera->scaleY * camera->guardHeight * g;
    // Half the range as scale and the midpoint as offset: clip depth -1 lands on depthAtNear and 1
    // on depthAtFar.
    c.m[2][2] = (camera->depthAtFar - camera->depthAtNear) * 0.5f;
    c.m[3][0] = camera->centreX;
    c.m[3][1] = camera->centreY;
    c.m[3][2] = (camera->depthAtNear + camera->depthAtFar) * 0.5f;
    c.m[3][3] = 1.0f;
    drawState.clipToScreen = c;
}

// Finds the world box that limits which grid cells Draw visits, and the planes that StripTest
// uses. Both come from the eye and the four corners of the view at the fog's far distance, or at
// 120 units without fog info.
void envYModel::UpdateViewBoundingBox(tRenderEnv* env) {
    const tCamera* camera = env->camera;
    const sysDisplayEnv* display = sysDisplayEnv::pTheDisplayEnv;
    const f32 f = fogInfo ? fogInfo->farDist : 120.0f;
    f32 h = display ? static_cast<f32>(display->settings.height) : 448.0f;
    if (display && display->settings.fieldFrame == 1) h *= 2.0f;
    const f32 p = camera->screenDistance;
    // Half width and half height of the view at depth f, by similar triangles. With p = 320 and f
    // = 100, w is 100 * 640 / 640 = 100.
    const f32 w = f * 640.0f / (2.0f * p), t = f * h / (2.0f * p);
    const Point4d view[5] = {Point4d(0, 0, 0, 1), Point4d(-w, t, f, 1), Point4d(w, t, f, 1), Point4d(w, -t, f, 1),
                             Point4d(-w, -t, f, 1)};
    Vector3d world[5];
    for (int i = 0; i < 5; i++) world[i] = v3(view[i] * camera->cameraToWorld);
    for (int a = 0; a < 3; a++) {
        f32 lo = 3.4028235e38f, hi = -3.4028235e38f;
        for (const Vector3d& v : world) {
            const f32 c = a == 0 ? v.x : a == 1 ? v.y : v.z;
            lo = c < lo ? c : lo;
            hi = c > hi ? c : hi;
        }
        drawState.viewBoxMin[a] = lo - 5.0f;
        drawState.viewBoxMax[a] = hi + 5.0f;
    }
    const Vector3d& E = world[0];
    const Vector3d& A = world[1];
    const Vector3d& B = world[2];
    const Vector3d& C = world[3];
    const Vector3d& D = world[4];
    // Edge order makes each normal point into the view. For the left plane in view space with w =
    // 100, t = 70 and f = 100, (0, -140, 0) x (100, -70, -100) = (14000, 0, 14000), which faces
    // right and forward. Swapping the operands would make StripTest reject what is visible.
    drawState.sidePlanes[0] = planeThrough(D - A, E - A, D);
    drawState.sidePlanes[1] = planeThrough(B - C, E - C, B);
    drawState.sidePlanes[2] = planeThrough(C - D, E - D, C);
    drawState.sidePlanes[3] = planeThrough(B - E, A - E, B);
    drawState.farPlane = planeThrough(D - B, A - B, D);
}

// Sorts a cell by its eight corners: hidden, or visible with or without clipping and with or
// without fog. Models flagged alwaysVisible skip the tests and get the plain clipping category.
int envYModel::CategorizeCell(int x, int y, int z, tRenderEnv*) {
    if (alwaysVisible) return ENV_CELL_CLIP;
    const envYGridInfo* g = gridInfo;
    // Pads the cell by 2.5 units on each side, so geometry slightly over the border is not lost.
    // With origin 0 and size 10, cell 2 spans 17.5 to 32.5.
    const f32 lo[3] = {g->origin[0] + x * g->size[0] - 2.5f, g->origin[1] + y * g->size[1] - 2.5f,
                       g->origin[2] + z * g->size[2] - 2.5f};
    const f32 hi[3] = {lo[0] + g->size[0] + 5.0f, lo[1] + g->size[1] + 5.0f, lo[2] + g->size[2] + 5.0f};
    // 0x2F leaves out bit 16, the far side, because distance is judged against the fog limits
    // below. ANDing the flags leaves a bit only if all corners lie beyond the same side, which
    // proves the cell is out of view; ORing the guard flags shows whether any corner leaves the
    // guard frustum.
    u32 allFirst = 0x2F, anyGuard = 0;
    f32 minZ = 3.4028235e38f, maxZ = -3.4028235e38f;
    for (int k = 0; k < 8; k++) {
        const Point4d corner((k & 1) ? hi[0] : lo[0], (k & 2) ? hi[1] : lo[1], (k & 4) ? hi[2] : lo[2], 1.0f);
        const Point4d c = corner * drawState.firstClip;
        const Point4d gc = corner * drawState.guardClip;
        allFirst &= clipFlags(c) & 0x2F;
        anyGuard |= clipFlags(gc) & 0x2F;
        minZ = c.z < minZ ? c.z : minZ;
        maxZ = c.z > maxZ ? c.z : maxZ;
    }
    if (allFirst) return ENV_CELL_HIDDEN;
    // Clip z is close to view depth when the near clip is small, so it can be compared with fog
    // distances. The 20 unit margins make a cell count as fogged slightly early and vanish
    // slightly late.
    const f32 farLimit = fogInfo ? fogInfo->farDist + 20.0f : 100000.0f;
    if (minZ > farLimit) return ENV_CELL_HIDDEN;
    const f32 nearLimit = fogInfo ? fogInfo->nearDist - 20.0f : 100000.0f;
    // With no corner outside the guard frustum, the strips need no clipping. Only then does the
    // cell count as inside.
    if (!anyGuard) return maxZ > nearLimit ? ENV_CELL_INSIDE_FOG : ENV_CELL_INSIDE;
    return maxZ > nearLimit ? ENV_CELL_CLIP_FOG : ENV_CELL_CLIP;
}

// Fills the 19 quadword packet that every transform packet continues into: camera matrices, fan
// GIF tags and fog parameters, ending in a return to the calling chain. Without a camera the
// destination keeps its old contents.
void envYModel::GetSharedMatrixPacket(tRenderEnv* env, void* destination) {
    if (!env || !env->camera) return;
    const tCamera* camera = env->camera;
    tCamera skyCamera;
    if (sky) {
        // The sky is drawn from a camera moved to the origin with its view direction kept, so the
        // sky turns with the viewer but never gets closer. Build must come after the fields are
        // set, as the matrices copied below are derived from them.
        skyCamera = *camera;
        skyCamera.target = Point4d(camera->target.x - camera->position.x, camera->target.y - camera->position.y,
                                   camera->target.z - camera->position.z, 1.0f);
        skyCamera.position = Point4d(0, 0, 0, 1);
        skyCamera.guardWidth = skyCamera.guardHeight = 800.0f;
        skyCamera.nearClip = 0.001f;
        skyCamera.farClip = 65535.0f;
        skyCamera.Build(0);
        camera = &skyCamera;
    }
    drawState.previousWorldToScreen = camera->worldToScreen;
    alignas(16) u128 p[19];
    p[0] = u128{dmaTag(kDmaRet, 18, 0), vifPair(0x01000404, 0x6C040000)};
    std::memcpy(&p[1], &camera->worldToScreen, 64);
    p[5] = u128{0, vifPair(0, 0x6C080008)};
    std::memcpy(&p[6], &camera->worldToClip, 64);
    std::memcpy(&p[10], &drawState.clipToScreen, 64);
    p[14] = u128{vifPair(0x14000000, 0x03000000), vifPair(0x020001BC, 0x6C0203A2)};
    p[15] = untexturedFanGifTag;
    p[16] = texturedFanGifTag;
    p[17] = u128{0, vifPair(0, 0x6C010395)};
    f32 fog[4] = {0, 0, 0, 0};
    if (fogInfo) {
        const f32 F = fogInfo->flags ? 4095.0f : 128.0f;
        const f32 range = fogInfo->farDist - fogInfo->nearDist;
        // Slope and offset of a line in depth that gives F at nearDist and 0 at farDist. With near
        // 20, far 100 and F 4095 they are -51.1875 and 5118.75, so depth 60 yields 2047.5.
        fog[0] = -F / range;
        fog[1] = F * fogInfo->farDist / range;
        fog[2] = F;
        fog[3] = fogInfo->nearDist;
    }
    std::memcpy(&p[18], fog, 16);
    std::memcpy(destination, p, sizeof p);
}

// Each packet carries one object matrix, then its NEXT tag continues at the shared matrix packet,
// whose RET goes back to the caller. One CALL therefore loads the object and camera state
// together.
void envYModel::GenerateTransformPackets(tRenderEnv*) {
    for (s32 i = 0; i < transformCount && i < kMaxTransforms; i++) {
        u128* packet = drawState.transformPackets[i];
        packet[0] = u128{dmaTag(kDmaNext, 4, addrOf(drawState.sharedMatrixPacket)), vifPair(0x13000000, 0x6C040004)};
        std::memcpy(&packet[1], &drawState.transforms[i].objectToWorld, 64);
    }
}

// Scales the alpha test reference with the fog's near distance, clamped to 0..100: 0 gives 3, 50
// gives 64, and 100 or more gives 125, the same as with no fog info.
u8 envYModel::AlphaReference() const {
    if (!fogInfo) return 125;
    f32 t = fogInfo->nearDist / 100.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return static_cast<u8>(static_cast<s32>(t * 122.0f + 3.0f));
}

// Rejects a strip only when its bounding sphere lies wholly behind a plane. Strips of cells that
// may need clipping are tested against the four side planes; those of inside cells face the far
// plane alone, and only if the cell is fogged.
bool envYModel::StripTest(const envYPolysetStripInfo1* record, bool prefix) const {
    const f32* c = record->centre;
    const f32 r = record->radius;
    if (!drawState.cellInside) {
        if (prefix || !drawStripIsInstance)
            for (const Point4d& plane : drawState.sidePlanes)
                if (dot3(plane, c) - plane.w + r < 0.0f) return false;
    } else if (drawState.cellFog && fogInfo) {
        if (dot3(drawState.farPlane, c) - drawState.farPlane.w + r < 0.0f) return false;
    }
    return true;
}

// Writes the current cell's clip and fog state into the strip itself, not into a copy. The chain
// calls that same memory, so a strip sent twice before the DMA reads it is drawn with the later
// values both times.
void envYModel::PatchStrip(envYPolysetStrip* strip) {
    u8* p = reinterpret_cast<u8*>(strip);
    // The optional texture and scroll blocks push the parameters back. A strip with both has head
    // = 40, placing params at byte 56 and the GIF tag at byte 72.
    const u32 head = 8 + ((strip->flags & kStripTextured) ? 16 : 0) + ((strip->flags & kStripScroll) ? 16 : 0);
    u32* params = reinterpret_cast<u32*>(p + head + 16);
    params[0] = static_cast<u32>(drawState.cellInside);
    params[3] = static_cast<u32>(drawState.cellFog) | ((strip->flags & kStripScroll) ? 2u : 0u);
    u32* gif = reinterpret_cast<u32*>(p + head + 32);
    gif[1] = (gif[1] & drawState.andMask) | drawState.orMask;
}

// Files strips that other passes need. A true result means the strip must not be sent now:
// reflections are held back even when their list is full, whereas water strips are collected and
// still drawn.
bool envYModel::RecordStripKind(envYPolysetStrip* strip, const envYPolysetStripInfo1* record, bool nearTest) {
    const u8 kind = strip->kind;
    if (strip->flags & kStripSpecial) return false;
    if (kind == kStripKindReflection) {
        if (drawState.numReflections < kEnvMaxReflections) drawState.reflections[drawState.numReflections++] = strip;
        return true;
    }
    if (kind >= 7 && kind <= 10) {
        bool near = true;
        if (nearTest) {
            const Point4d& eye = tRenderEnv::pTheRenderEnv->camera->position;
            const f32 dx = record->centre[0] - eye.x, dy = record->centre[1] - eye.y, dz = record->centre[2] - eye.z;
            // Compares squared distance plus squared radius with 90 squared. At distance 80 with
            // radius 40, 6400 + 1600 = 8000 passes.
            near = dx * dx + dy * dy + dz * dz + record->radius * record->radius <= 8100.0f;
            if (near) drawState.waterTotal++;
        }
        envYWaterCollection& w = drawState.water[kind - 7];
        if (near && w.count < w.capacity) w.strips[w.count++] = strip;
    }
    return false;
}

// Tests, files, patches and sends one strip. Totals are counted before the sphere test and
// transformed figures after it, so their difference is what was culled; a strip of n vertices
// makes n - 2 triangles.
void envYModel::SendStrip(envYPolysetStrip* strip, const envYPolysetStripInfo1* record, bool test) {
    const s32 n = strip->vertexCount;
    drawState.statistics.totalVertices += n;
    drawState.statistics.totalTriangles += n - 2;
    if (test && !StripTest(record, false)) return;
    drawState.statistics.transformedVertices += n;
    drawState.statistics.transformedTriangles += n - 2;
    if (RecordStripKind(strip, record, true)) return;
    PatchStrip(strip);
    // Untextured strips carry no texture block, so the ALPHA_1 setting is sent ahead of them by a
    // separate call.
    if (!(strip->flags & kStripTextured)) addCall(untexturedPacket);
    addCall(reinterpret_cast<u8*>(strip) + 8);
}

void envYModel::SendHeldStrip(envYPolysetStrip* strip) {
    // These loops add no room test of their own: a strip whose tags do not
    // fit is dropped, as every full list drops what it cannot hold.
    if (!fits(32)) return;
    PatchStrip(strip);
    if (!(strip->flags & kStripTextured)) addCall(untexturedPacket);
    addCall(reinterpret_cast<u8*>(strip) + 8);
}

// Handles the strips that are more than plain geometry. Special ones act as commands whose effect
// lasts for the strips that follow: they select a transform, choose a detail layer or start an
// instance.
void envYModel::DrawSpecialStrip(envYPolysetStrip* strip, int category, u8 flags, envYPolysetStripInfo1* record) {
    // Sky models send transparent strips at once, in file order and untested. Other models put
    // them aside for the transparent chain.
    if ((flags & kStripTransparent) && !(flags & kStripSpecial)) {
        if (sky) SendStrip(strip, record, false);
        else AddTransparentStrip(strip, static_cast<u8>(category), tRenderEnv::pTheRenderEnv);
        return;
    }
    if (flags & kStripCard) {
        AddCardStrip(strip, static_cast<u8>(category));
        return;
    }
    if (!(flags & kStripSpecial)) return;
    const u8 kind = strip->kind;
    const Point4d& eye = tRenderEnv::pTheRenderEnv->camera->position;
    if (kind >= 1 && kind <= 32) {
        if (numDmaTagBytes > kEnvTagBufferLimit) return;
        const s32 slot = kind - 1;
        if (slot >= transformCount) sysStatus::Error("envYModel::DrawSpecialStrip-invalid transform %i\n", slot);
        addCall(drawState.transformPackets[slot]);
        drawStripIsInstance = slot != 0;
    } else if (kind == kStripKindLayerSwitch) {
        if (sky) return;
        const f32* q = reinterpret_cast<const f32*>(reinterpret_cast<u8*>(strip) + 8);
        const f32 dx = q[0] - eye.x, dy = q[1] - eye.y, dz = q[2] - eye.z;
        const f32 d2 = dx * dx + dy * dy + dz * dz;
        // One bit per detail layer: 4 within 35 units, 2 within 85 and 1 beyond. At distance 50
        // the square is 2500, which lies between 1225 and 7225 and selects 2.
        drawState.layerMask = d2 < drawState.layerDistance[0] ? 4 : (d2 < drawState.layerDistance[1] ? 2 : 1);
    } else if (kind == kStripKindLayerEnd) {
        // A zero mask switches layer filtering off in SendPolyset, so the strips that follow are
        // drawn whatever their layer bits.
        if (!sky) drawState.layerMask = 0;
    } else if (kind == kStripKindBlendShape || kind == kStripKindMovingObject) {
        addCall(reinterpret_cast<u8*>(strip) + 120);
        const bool blend = kind == kStripKindBlendShape;
        const s32 count = blend ? drawState.numBlendShapeRecords : drawState.numMovingObjectRecords;
        if (count >= kEnvMaxInstanceRecords) return;
        // The bounding sphere is read from the record after this one, so an instance strip must
        // not be the last record. A radius of zero or less skips the distance check; with radius
        // 5, an instance 61 units away gives 71 and is not recorded.
        const envYPolysetStripInfo1* sphere = record + 1;
        if (sphere->radius > 0.0f) {
            const f32 dx = sphere->centre[0] - eye.x, dy = sphere->centre[1] - eye.y, dz = sphere->centre[2] - eye.z;
            if (std::sqrt(dx * dx + dy * dy + dz * dz) + 2.0f * sphere->radius > 70.0f) return;
        }
        if (blend) drawState.blendShapeRecords[drawState.numBlendShapeRecords++] = record;
        else drawState.movingObjectRecords[drawState.numMovingObjectRecords++] = record;
        drawStripIsInstance = 1;
    } else if (drawState.drawInvisible && strip->vertexCount) {
        // Invisible strips shown for debugging use the same category with its fog part removed.
        int plainCategory = category;
        if (category == ENV_CELL_CLIP_FOG) plainCategory = ENV_CELL_CLIP;
        if (category == ENV_CELL_INSIDE_FOG) plainCategory = ENV_CELL_INSIDE;
        AddTransparentStrip(strip, static_cast<u8>(plainCategory), tRenderEnv::pTheRenderEnv);
    }
}

void envYModel::SetCellFlags(int category) {
    drawState.cellInside = (category == ENV_CELL_INSIDE || category == ENV_CELL_INSIDE_FOG) ? 1 : 0;
    drawState.cellFog = (category == ENV_CELL_CLIP_FOG || category == ENV_CELL_INSIDE_FOG) ? 1 : 0;
    // With fog off the masks are left alone, so the values Draw set, which clear the fog bit, stay
    // in force.
    if (fogEnabled(fogInfo)) {
        drawState.andMask = kAndNoFog;
        drawState.orMask = drawState.cellFog ? static_cast<u32>(kGifFogBit) : 0u;
    }
}

// Sends a cell's strips in two runs: a prefix of plain ones, then the rest in stored order. It
// returns only the size of the second run, or the full count when the polyset is skipped for lack
// of room, and Draw uses this to decide when to hand over.
int envYModel::SendPolyset(const envYVisiblePolyset& entry) {
    envYPolysetInfo1* polyset = &polysets[entry.polyset];
    const s32 count = polyset->stripCount;
    if (count == 0) return 0;
    SetCellFlags(entry.category);
    if (drawState.drawCollide) AddCollideTagStrips(static_cast<u32>(count), polyset);
    if (drawState.drawNormals) AddNormalStrips(static_cast<u32>(count), polyset);
    if (numDmaTagBytes + 16 * count + 480 > kEnvTagBufferLimit) return count;
    envYPolysetStripInfo1* records = GetFirstStrip(polyset);
    const s32 plain = polyset->plainStripCount;
    // This loop looks at neither flags nor layers and never sends the untextured packet, so the
    // data must keep the prefix to textured strips without special handling.
    for (s32 i = 0; i < plain; i++) {
        envYPolysetStripInfo1* record = &records[i];
        // Texture set 0 belongs to every set; any other value must match the active one.
        if (record->textureSet != 0 && record->textureSet != activeSet) continue;
        envYPolysetStrip* strip = GetStrip(record);
        const s32 n = strip->vertexCount;
        drawState.statistics.totalVertices += n;
        drawState.statistics.totalTriangles += n - 2;
        if (!StripTest(record, true)) continue;
        drawState.statistics.transformedVertices += n;
        drawState.statistics.transformedTriangles += n - 2;
        PatchStrip(strip);
        addCall(reinterpret_cast<u8*>(strip) + 8);
    }
    // Order matters here, because a special strip changes the transform or layer mask for those
    // after it.
    for (s32 i = plain; i < count; i++) {
        envYPolysetStripInfo1* record = &records[i];
        const u8 layers = record->bits & kStripBitsLayers;
        if (layers && drawState.layerMask && !(layers & drawState.layerMask)) continue;
        if (record->textureSet != 0 && record->textureSet != activeSet) continue;
        envYPolysetStrip* strip = GetStrip(record);
        const u8 flags = strip->flags;
        if (flags & (kStripSpecial | kStripTransparent | kStripCard)) DrawSpecialStrip(strip, entry.category, flags, record);
        else SendStrip(strip, record, !sky);
    }
    return count - plain;
}

// Draws one model in a fixed order: microcode and GS state, matrices, visible cells, cards, then
// the transparent chain. The opaque part is handed over in sections while the cells are still
// being processed.
void envYModel::Draw(tRenderEnv* env) {
    drawStripIsInstance = 0;
    s32 chainStart = numDmaTagBytes;
    const bool fog = fogEnabled(fogInfo);
    if (sky) AddCodeTag(kSkyModule, false);
    else AddCodeTag(kEnvModule, fog);

    drawState.transparentChain = nullptr;
    drawState.andMask = kAndNoFog;
    drawState.orMask = 0;
    drawState.layerMask = drawState.defaultLayerMask;
    drawState.statistics = envStatistics{};
    drawState.numReflections = 0;
    drawState.numBlendShapeRecords = 0;
    drawState.numMovingObjectRecords = 0;
    drawState.waterTotal = 0;
    for (envYWaterCollection& w : drawState.water) w.count = 0;
    numCollideTagStrips = numNonCollideStrips = numNonCharCollideStrips = numNormalStrips = 0;

    // Room for five quadwords: the DMA tag, a GIF tag and three register writes.
    if (fits(80)) {
        addQword(dmaTag(kDmaCnt, 4, 0), vifPair(0, 0x50000004));
        addQword(gifTagLo(3, true, 1), 0xE);
        addQword(0x4000000001300000ull, kGsTex0);
        addQword(kTestBase | (static_cast<u64>(AlphaReference()) << 4), kGsTest1);
        const u64 fogColour =
            fog ? (fogInfo->r | (static_cast<u32>(fogInfo->g) << 8) | (static_cast<u32>(fogInfo->b) << 16)) : 0;
        addQword(fogColour, kGsFogcol);
    }
    // The transform packets lead into this one, so it must be filled before the call to slot 0
    // below is handed over.
    GetSharedMatrixPacket(env, drawState.sharedMatrixPacket);
    GenerateTransformPackets(env);
    if (numDmaTagBytes <= kEnvTagBufferLimit) {
        addCall(drawState.transformPackets[0]);
        addQword(0, 0);
        // Queued ahead of the cell search, so VIF1 can work on the setup while the CPU is still
        // culling.
        handOver(chainStart);
        chainStart = numDmaTagBytes;
    }

    ResetTransparentStrips();
    ResetCardStrips();
    CalculateClipMatrices(env);
    UpdateViewBoundingBox(env);
    const envYGridInfo* g = gridInfo;
    // An upper bound of -1 leaves the loops below empty when there is no grid, which is also why
    // they can use g unchecked.
    int lo[3] = {0, 0, 0}, hi[3] = {-1, -1, -1};
    if (g) {
        if (alwaysVisible) {
            for (int a = 0; a < 3; a++) hi[a] = g->count[a] - 1;
        } else {
            WorldToGrid(Point4d(drawState.viewBoxMin[0], drawState.viewBoxMin[1], drawState.viewBoxMin[2], 1.0f),
                        &lo[0], &lo[1], &lo[2], true);
            WorldToGrid(Point4d(drawState.viewBoxMax[0], drawState.viewBoxMax[1], drawState.viewBoxMax[2], 1.0f),
                        &hi[0], &hi[1], &hi[2], true);
        }
    }
    int hiddenFirst = 0, hiddenCount = 0;
    if (g && visibility) {
        int cx = -1, cy = -1, cz = -1;
        WorldToGrid(env->camera->position, &cx, &cy, &cz, false);
        // If the camera is outside the grid no visibility entry applies, hiddenCount stays 0 and
        // no cell is skipped on that account.
        if (cx >= 0 && cy >= 0 && cz >= 0 && cx < g->count[0] && cy < g->count[1] && cz < g->count[2]) {
            // Cells are stored with x running fastest, then y, then z. In a grid 4 wide and 3
            // high, cell (1, 2, 1) is entry (1 * 3 + 2) * 4 + 1 = 21.
            const envYCellVisibility& v = visibility[(cz * g->count[1] + cy) * g->count[0] + cx];
            hiddenFirst = v.first;
            hiddenCount = v.count;
        }
    }
    envYVisiblePolyset* list = visibleList();
    s32 numVisible = 0;
    for (int z = lo[2]; z <= hi[2]; z++)
        for (int y = lo[1]; y <= hi[1]; y++)
            for (int x = lo[0]; x <= hi[0]; x++) {
                if (hiddenCount && IsCellHidden(hiddenFirst, hiddenCount, x, y, z)) continue;
                const int category = CategorizeCell(x, y, z, env);
                if (category == ENV_CELL_HIDDEN) continue;
                const s32 index = cells[(z * g->count[1] + y) * g->count[0] + x];
                // A negative index marks a cell with no geometry.
                if (index < 0) continue;
                if (numVisible >= kEnvMaxVisiblePolysets)
                    sysStatus::Error("envYModel::Draw - too many visible polysets (max is %i)\n",
                                     static_cast<int>(kEnvMaxVisiblePolysets));
                list[numVisible++] = envYVisiblePolyset{index, category};
            }

    s32 stripsSinceHandOver = 0;
    for (s32 i = 0; i < numVisible; i++) {
        // An index from the file past the polyset table names nothing.
        if (list[i].polyset >= numPolysets) continue;
        stripsSinceHandOver += SendPolyset(list[i]);
        if (stripsSinceHandOver > kEnvStripsPerHandOver) {
            // A zero quadword is a REFE tag with no data, which ends a DMA chain. The next section
            // begins right after it.
            addQword(0, 0);
            handOver(chainStart);
            chainStart = numDmaTagBytes;
            stripsSinceHandOver = 0;
        }
    }

    DrawCardStrips();
    // Returns the alpha reference to 125 once the cards are drawn, whatever value the fog distance
    // gave for the opaque strips.
    if (fits(48)) {
        addQword(dmaTag(kDmaCnt, 2, 0), vifPair(0, 0x50000002));
        addQword(gifTagLo(1, true, 1), 0xE);
        addQword(kTestBase | (125u << 4), kGsTest1);
    }
    addQword(0, 0);

    if (!sky) {
        // The zero tag above ends the opaque chain, so what follows can only be reached through
        // transparentChain. It must stand alone, which is why it loads the microcode and the slot
        // 0 matrices again. For sky models the pointer stays null.
        drawState.transparentChain = tagPosition();
        AddCodeTag(kEnvModule, fog);
        if (numDmaTagBytes <= kEnvTagBufferLimit) addCall(drawState.transformPackets[0]);
        DrawTransparentStrips();
        DrawReflectionStrips();
    }
    if (numDmaTagBytes + 16 <= kEnvTagBufferBytes)
        *tagPosition() = u128{dmaTag(kDmaEnd, 0, 0), vifPair(0, 0x11000000)};
    handOver(chainStart);
    if (drawState.drawGrid) DrawGrid(env);
}

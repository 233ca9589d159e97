// The strips the drawer holds back: cards turned to face the camera,
// transparent strips sent nearest first after every opaque object,
// reflection quads that mirror the finished picture, and the debug views of
// collision tags, non-colliding geometry, normals and the grid map. Also the
// frame-buffer clear the game uses between screens.
#include <cmath>
#include <cstring>

#include "eng/basic.h"
#include "eng/engUtil.h"
#include "envYDrawTags.h"
#include "env/envYModel.h"
#include "env/envYVu1.h"
#include "plt/dma.h"
#include "plt/kernel.h"
#include "rfnt/rfntFont.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysStatus.h"
#include "tex/texVramManager2.h"

using namespace envtags;

namespace {

constexpr f32 kPi = 3.14159265f;

bool fogOn(const envYFogInfo* fog) { return fog && fog->flags; }

// Left squared to save the root, so callers compare with squared limits: 2500 stands for 50 units
// and 400 for 20.
f32 squaredDistance(const f32 c[3], const Point4d& p) {
    const f32 dx = c[0] - p.x, dy = c[1] - p.y, dz = c[2] - p.z;
    return dx * dx + dy * dy + dz * dz;
}

const tCamera* theCamera() {
    tRenderEnv* env = tRenderEnv::pTheRenderEnv;
    return env ? env->camera : nullptr;
}

// Spins until the channel is idle, with no time limit.
void waitChannel(int id) {
    PltDmaChan* c = pltDmaGetChan(id);
    while (pltDmaIsBusy(c)) pltSpinWait();
}

Point4d vertexAt(envYPolysetStrip* strip, u32 i) {
    const f32* v = envYModel::GetVertices(strip);
    return Point4d(v[3 * i], v[3 * i + 1], v[3 * i + 2], 1.0f);
}

// Bit 0 of a stored x marks a vertex that does not close a triangle.
bool breaks(envYPolysetStrip* strip, u32 i) {
    u32 bits;
    std::memcpy(&bits, envYModel::GetVertices(strip) + 3 * i, 4);
    return bits & 1;
}

}  // namespace

// ---- cards ---------------------------------------------------------------------------

void envYModel::AddCardStrip(envYPolysetStrip* strip, u8 category) {
    // Cards past the limit are dropped without a message.
    if (numCards >= kMaxCards) return;
    cards[numCards++] = envYHeldStrip{strip, category};
}

// The three matrices stay together as 12 quadwords because SendCardMatrices sends them by
// reference. They must not change until the transfer has read them, so one set serves all cards of
// a pass.
void envYModel::SetupCardMatrices(tRenderEnv* env, const Matrix* cardMatrix) {
    if (!env || !env->camera || !cardMatrix) return;
    cardMatrices[0] = env->camera->worldToScreen;
    cardMatrices[1] = *cardMatrix;
    cardMatrices[2] = env->camera->worldToClip;
}

// Builds a small packet that the main list calls: a REF tag sends the 12 shared matrix quadwords
// to VU address 0, then a RET tag brings the card's own quadword and starts the set-up program.
// The packets live in an array of their own, since the transfer reads them after this method has
// returned.
void envYModel::SendCardMatrices(const u8* card) {
    // The last of the 128 packets is full: further cards get none.
    if (numCardDmaTags >= kEnvMaxCardPackets) return;
    u128* p = aCardDmaTags[numCardDmaTags++];
    p[0] = u128{dmaTag(kDmaRef, 12, addrOf(cardMatrices)), vifPair(0x11000000, 0x6C0C0000)};
    // The unpack goes to address 7, which is the last row of the second matrix, so the card's
    // position becomes the translation of the shared card matrix. This has to follow the 12
    // quadwords above, which would otherwise overwrite it.
    p[1] = u128{dmaTag(kDmaRet, 2, 0), vifPair(0, 0x6C010007)};
    std::memcpy(&p[2], card, 16);
    const u32 entry = fogOn(fogInfo) ? kEnvVuSetupCardOF : kEnvVuSetupCard;
    p[3] = u128{vifPair(0x14000000u | entry, 0), 0};
    if (fits(16)) addCall(p);
}

// Builds one matrix that turns cards about the vertical axis towards the view, then sends the held
// strips, with a matrix packet wherever the position changes. DrawTransparentStrips fills the card
// list just before calling this.
void envYModel::DrawCardStrips() {
    if (numCards == 0) return;
    tRenderEnv* env = tRenderEnv::pTheRenderEnv;
    if (!env || !env->camera) return;
    const Matrix& view = env->camera->worldToCamera;
    f32 vx = view.m[2][0], vz = view.m[2][2];
    // Drops the vertical part of the view direction so that cards stay upright when the camera
    // tilts. Looking straight up or down can leave a length of 0, which must not be divided by.
    const f32 length = std::sqrt(vx * vx + vz * vz);
    if (length > 0.0f) {
        vx /= length;
        vz /= length;
    }
    // Rounding can push the normalised value just past 1, where acos has no result.
    f32 theta = std::acos(vz > 1.0f ? 1.0f : (vz < -1.0f ? -1.0f : vz));
    // Adding half a turn gives the sine the sign of vx. With vx = -0.6 and vz = 0.8, acos gives
    // 0.6435 and the sine after the addition is -0.6.
    if (vx < 0.0f) theta += kPi;
    const f32 s = std::sin(theta);
    Matrix card = Matrix::Identity();
    card.m[0][0] = -vz;
    card.m[0][2] = s;
    // The third row is (s, 0, 0, 0): card geometry lies in its x-y plane.
    card.m[2][0] = s;
    card.m[2][2] = 0.0f;
    SetupCardMatrices(env, &card);

    f32 last[3] = {0, 0, 0};
    bool first = true;
    for (s32 i = 0; i < numCards; i++) {
        envYPolysetStrip* strip = cards[i].strip;
        SetCellFlags(cards[i].category);
        const u8* block = GetCardExtraData(strip);
        f32 position[3];
        std::memcpy(position, block, 12);
        // Neighbouring strips at the same position share one matrix packet, which saves packets
        // from the limited array. The comparison is exact, and the first flag makes a card at the
        // origin send its packet too, although last starts as zeros.
        if (first || position[0] != last[0] || position[1] != last[1] || position[2] != last[2]) {
            // Without a packet of its own the card would take the last card's place: it is dropped.
            if (numCardDmaTags >= kEnvMaxCardPackets) continue;
            SendCardMatrices(block);
            std::memcpy(last, position, 12);
            first = false;
        }
        const s32 n = strip->vertexCount;
        drawState.statistics.totalVertices += n;
        // A strip of n vertices counts as n - 2 triangles; strip breaks are not taken off.
        drawState.statistics.totalTriangles += n - 2;
        drawState.statistics.transformedVertices += n;
        drawState.statistics.transformedTriangles += n - 2;
        if (RecordStripKind(strip, nullptr, false)) continue;
        SendHeldStrip(strip);
    }
    // The card packets have overwritten the matrices in VU memory, so the packet of transform 0 is
    // called again for whatever is drawn next.
    if (fits(16)) addCall(drawState.transformPackets[0]);
}

// ---- transparent strips ----------------------------------------------------------------

void envYModel::ResetTransparentStrips() {
    // Empties the buckets by count alone. Drawing does not clear them, so without this call the
    // strips of an earlier pass would be sent again.
    for (envYTransparentBucket& b : transparentBuckets) b.count = 0;
}

// Sorts by distance into buckets 16 units deep, which avoids a real sort; within a bucket strips
// keep the order they arrived in. The distance is that of the first vertex, so a long strip may
// land far from where most of it lies. With no camera or no vertices it counts as 0.
void envYModel::AddTransparentStrip(envYPolysetStrip* strip, u8 category, tRenderEnv* env) {
    if (sky) sysStatus::Error("envYModel::AddTransparentStrip cannot be called for a sky strip.\n");
    f32 d = 0.0f;
    if (env && env->camera && strip->vertexCount) {
        const Point4d v = vertexAt(strip, 0);
        const Point4d& eye = env->camera->position;
        d = std::sqrt((v.x - eye.x) * (v.x - eye.x) + (v.y - eye.y) * (v.y - eye.y) + (v.z - eye.z) * (v.z - eye.z));
    }
    // A distance of 40 lands in bucket 2, and anything beyond the range goes into the last bucket.
    s32 bucket = mathFloatToInt(d) / 16;
    if (bucket < 0) bucket = 0;
    if (bucket > kTransparentBuckets - 1) bucket = kTransparentBuckets - 1;
    // A full bucket overflows into the next farther one. Nearer buckets are not tried, so a strip
    // can be refused while those still have room.
    for (s32 b = bucket; b < kTransparentBuckets; b++) {
        envYTransparentBucket& t = transparentBuckets[b];
        if (t.count < kBucketEntries) {
            t.entries[t.count++] = envYHeldStrip{strip, category};
            return;
        }
    }
    sysStatus::Print("Failed to add transparent strip\n");
}

// Sends the buckets from near to far, with cards set aside in the card list and drawn last because
// they need their own matrices. The card list is emptied first, so it holds the cards of this pass
// alone.
void envYModel::DrawTransparentStrips() {
    numCards = 0;
    // The 64 bytes are the tag, the GIF tag and two registers. They are added together or not at
    // all, since a tag without its data would break the list.
    if (fits(64)) {
        addQword(dmaTag(kDmaCnt, 3, 0), vifPair(0x11000000, 0x51000003));
        addQword(gifTagLo(2, true, 1), 0xE);
        addQword(0x517DB, kGsTest1);
        addQword(0x4000000001300000ull, kGsTex0);
    }
    for (envYTransparentBucket& b : transparentBuckets)
        for (s32 i = 0; i < b.count; i++) {
            envYPolysetStrip* strip = b.entries[i].strip;
            SetCellFlags(b.entries[i].category);
            if (strip->flags & kStripCard) {
                AddCardStrip(strip, b.entries[i].category);
                continue;
            }
            const s32 n = strip->vertexCount;
            drawState.statistics.totalVertices += n;
            drawState.statistics.totalTriangles += n - 2;
            drawState.statistics.transformedVertices += n;
            drawState.statistics.transformedTriangles += n - 2;
            if (RecordStripKind(strip, nullptr, false)) continue;
            SendHeldStrip(strip);
        }
    if (fits(48)) {
        const sysDisplayEnv* display = sysDisplayEnv::pTheDisplayEnv;
        u64 zbuf = 0;
        if (display) {
            // The two draw environments alternate with the frame's parity, and the depth buffer
            // setting is taken from the one belonging to this frame. Masking off the upper half
            // clears the bit that blocks depth writes, which must happen before the cards are
            // sent.
            const PltGsDrawEnv& draw = (display->frame & 1) ? display->dbuff1.draw1 : display->dbuff1.draw0;
            zbuf = draw.zbuf.data & 0xFFFFFFFFull;  // base and format, depth writing on
        }
        addQword(dmaTag(kDmaCnt, 2, 0), vifPair(0x11000000, 0x51000002));
        addQword(gifTagLo(1, true, 1), 0xE);
        addQword(zbuf, kGsZbuf1);
    }
    DrawCardStrips();
}

// ---- reflections ---------------------------------------------------------------------------

void envYModel::DrawReflectionStrips() {
    // The fixed part is the kept tag, the GIF tag, five registers and the
    // closing GIF tag: 128 bytes, with 208 per strip.
    if (drawState.numReflections <= 0 || numDmaTagBytes + 128 + 208 * drawState.numReflections > kEnvTagBufferLimit)
        return;
    const sysDisplayEnv* display = sysDisplayEnv::pTheDisplayEnv;
    if (!display) return;
    // The first tag needs the length of everything after it, and that is unknown until the strips
    // have been added, as some add nothing. Its place is reserved here and filled at the end: one
    // visible strip gives 1 + 5 + 13 + 1 = 20 quadwords.
    u128* kept = tagPosition();
    numDmaTagBytes += 16;
    const s32 start = numDmaTagBytes;
    const PltGsDrawEnv& draw = (display->frame & 1) ? display->dbuff1.draw1 : display->dbuff1.draw0;
    // The frame buffer address counts in units of 2048 words and the texture base in units of 64
    // words, hence the factor 32.
    const u64 base = (draw.frame.data & 0x1FF) * 32;
    // Declares the picture as a texture 2 to the 10th wide and 2 to the 9th high. The divisions by
    // 1024 and 512 in DrawReflectionStrip depend on these two exponents.
    const u64 tex0 = base | (static_cast<u64>(display->settings.width / 64) << 14) |
                     (static_cast<u64>(display->settings.pixelFormat & 0x3F) << 20) | (10ull << 26) | (9ull << 30) |
                     (1ull << 34);
    addQword(gifTagLo(5, false, 1), 0xE);
    addQword(0, kGsTexflush);
    addQword(tex0, kGsTex0);
    addQword(0x44, kGsAlpha1);
    addQword(1, kGsTex1);
    addQword(5, kGsClamp1);
    for (s32 i = 0; i < drawState.numReflections; i++) DrawReflectionStrip(drawState.reflections[i]);
    // The tags before this one leave the end-of-packet bit clear, so an empty tag closes the GIF
    // packet, even if every strip was skipped.
    addQword(gifTagLo(0, true, 1), 0xF);
    const u32 qwc = static_cast<u32>((numDmaTagBytes - start) / 16);
    *kept = u128{dmaTag(kDmaEnd, qwc, 0), vifPair(0, 0x50000000u | qwc)};
}

// Covers the strip's bounding box on screen with one quad whose texture is the finished picture
// turned upside down. The strip's own triangles are not drawn, so it suits flat, roughly
// rectangular surfaces.
void envYModel::DrawReflectionStrip(const envYPolysetStrip* strip) {
    const tCamera* camera = theCamera();
    const sysDisplayEnv* display = sysDisplayEnv::pTheDisplayEnv;
    if (!camera || !display || strip->vertexCount == 0) return;
    s32 lo[3] = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}, hi[2] = {-0x7FFFFFFF - 1, -0x7FFFFFFF - 1};
    envYPolysetStrip* s = const_cast<envYPolysetStrip*>(strip);
    for (u32 i = 0; i < strip->vertexCount; i++) {
        const Point4d p = vertexAt(s, i) * camera->worldToScreen;
        // The perspective divide and the scale to sixteenths of a pixel in one step, since GS
        // coordinates have four fraction bits.
        const f32 k = 16.0f / p.w;
        const s32 c[3] = {mathFloatToInt(p.x * k), mathFloatToInt(p.y * k), mathFloatToInt(p.z * k)};
        for (int a = 0; a < 3; a++) lo[a] = c[a] < lo[a] ? c[a] : lo[a];
        for (int a = 0; a < 2; a++) hi[a] = c[a] > hi[a] ? c[a] : hi[a];
    }
    // Corners must fit the 16-bit GS coordinates. A box reaching outside is dropped whole rather
    // than clipped, and the depth limit of 5000 also keeps the subtraction of 1000 below from
    // going negative.
    if (lo[2] < 5000 || lo[0] < 0 || lo[1] < 0 || hi[0] > 65535 || hi[1] > 65535) return;
    const DisplayEnvInfo& d = display->settings;
    // Turns GS coordinates into a pixel of the picture. With an offset of 32768 and a width of
    // 640, a corner at 32768 becomes 2048 - 2048 + 320 = 320.
    const s32 left = lo[0] / 16 - d.offsetX / 16 + d.width / 2;
    const s32 top = lo[1] / 16 - d.offsetY / 16 + d.height / 2;
    const s32 w = (hi[0] - lo[0]) / 16, h = (hi[1] - lo[1]) / 16;
    const f32 s0 = static_cast<f32>(left) / 1024.0f, s1 = s0 + static_cast<f32>(w) / 1024.0f;
    const f32 tMax = static_cast<f32>(d.height) / 512.0f;
    auto clampT = [tMax](f32 t) { return t < 0.1f ? 0.1f : (t > tMax ? tMax : t); };
    const f32 t0 = clampT(static_cast<f32>(top) / 512.0f);
    // The texture runs upwards while the quad runs downwards, which is the mirroring. A box with
    // its top at row 300 and 50 high shows row 300 at its upper edge and row 250 at its lower one.
    const f32 t1 = clampT(static_cast<f32>(top) / 512.0f - static_cast<f32>(h) / 512.0f);
    addQword(gifTagLo(4, false, 3, true, 0x5C), 0x412);
    const u32 z = static_cast<u32>(lo[2] - 1000);
    const struct {
        f32 s, t;
        s32 x, y;
        u32 a;
    } corners[4] = {{s0, t0, lo[0], lo[1], 32}, {s1, t0, hi[0], lo[1], 32}, {s0, t1, lo[0], hi[1], 0}, {s1, t1, hi[0], hi[1], 0}};
    const f32 one = 1.0f;
    u32 oneBits;
    std::memcpy(&oneBits, &one, 4);
    for (const auto& c : corners) {
        u32 sb, tb;
        std::memcpy(&sb, &c.s, 4);
        std::memcpy(&tb, &c.t, 4);
        // Every corner is three quadwords in the order of the tag's register list 0x412: texture
        // coordinates with a q of 1, colour, then position. Reordering them would send values to
        // the wrong registers.
        addQword(sb | (static_cast<u64>(tb) << 32), oneBits);
        addQword(128 | (128ull << 32), 128 | (static_cast<u64>(c.a) << 32));
        addQword(static_cast<u32>(c.x) | (static_cast<u64>(static_cast<u32>(c.y)) << 32), static_cast<u64>(z & 0xFFFFFF) << 4);
    }
}

// ---- debug views ---------------------------------------------------------------------------

void envYModel::AddCollideTagStrips(u32 count, envYPolysetInfo1* polyset) {
    if (!drawState.drawCollide) return;
    const tCamera* camera = theCamera();
    if (!camera) return;
    envYPolysetStripInfo1* records = GetFirstStrip(polyset);
    for (u32 k = 0; k < count; k++) {
        envYPolysetStrip* s = GetStrip(&records[k]);
        if (!s->vertexCount) continue;
        const bool near = squaredDistance(records[k].centre, camera->position) < 2500.0f;
        // The first list whose condition holds takes it (a full list drops it).
        if (s->collisionTag) {
            if (numCollideTagStrips < kEnvMaxCollideTagStrips) apCollideTagStrips[numCollideTagStrips++] = s;
        } else if ((records[k].bits & kStripBitsCollide2) && near) {
            if (numNonCharCollideStrips < kEnvMaxNonCharCollideStrips) apNonCharCollideStrips[numNonCharCollideStrips++] = s;
        } else if (!(s->flags & kStripCollision) && near) {
            if (numNonCollideStrips < kEnvMaxNonCollideStrips) apNonCollideStrips[numNonCollideStrips++] = s;
        }
    }
}

void envYModel::AddNormalStrips(u32 count, envYPolysetInfo1* polyset) {
    if (!drawState.drawNormals) return;
    const tCamera* camera = theCamera();
    if (!camera) return;
    envYPolysetStripInfo1* records = GetFirstStrip(polyset);
    for (u32 k = 0; k < count; k++) {
        envYPolysetStrip* s = GetStrip(&records[k]);
        if (!s->vertexCount || !(s->flags & kStripCollision)) continue;
        if (squaredDistance(records[k].centre, camera->position) >= 400.0f) continue;
        if (numNormalStrips < kEnvMaxNormalStrips) apNormalStrips[numNormalStrips++] = s;
    }
}

namespace {

// Waits for both channels to finish before touching a GS register directly, so the change cannot
// land in the middle of a packet still being sent.
void debugStart() {
    waitChannel(PLT_DMA_VIF1);
    waitChannel(PLT_DMA_GIF);
    engSendGsRegister(kGsAlpha1, 0x44);
}

// Each triangle of a strip (skipping those a strip break leaves out).
template <class F>
void forTriangles(envYPolysetStrip* strip, F f) {
    if (strip->vertexCount < 3) return;
    for (u32 i = 2; i < strip->vertexCount; i++) {
        // Vertex i closes the triangle of i - 2, i - 1 and i. The callback gets i as well, because
        // the winding alternates along a strip.
        if (breaks(strip, i)) continue;
        Point4d a = vertexAt(strip, i - 2), b = vertexAt(strip, i - 1), c = vertexAt(strip, i);
        f(a, b, c, i);
    }
}

void flatStrip(envYPolysetStrip* strip, u8 r, u8 g, u8 b, u8 a) {
    forTriangles(strip, [&](Point4d& p0, Point4d& p1, Point4d& p2, u32) {
        primDrawTri(&p0, &p1, &p2, r, g, b, a, Vector3d(1, 1, 1));
    });
}

}  // namespace

void DrawNonCollideStrip(envYPolysetStrip* strip) { flatStrip(strip, 255, 0, 0, 32); }
void DrawNonCharCollideStrip(envYPolysetStrip* strip) { flatStrip(strip, 255, 255, 0, 32); }

void DrawNormalStrip(envYPolysetStrip* strip) {
    const tCamera* camera = theCamera();
    if (!camera) return;
    forTriangles(strip, [&](Point4d& a, Point4d& b, Point4d& c, u32 i) {
        Vector3d n = Vector3d(b.x - a.x, b.y - a.y, b.z - a.z).Cross(Vector3d(c.x - a.x, c.y - a.y, c.z - a.z));
        // Every second triangle of a strip has the opposite winding, so odd ones have their normal
        // negated to match the side of the even ones.
        if (i & 1) n = Vector3d(-n.x, -n.y, -n.z);
        n = n.Normalized();
        Point4d centre((a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3, 1.0f);
        const Point4d& eye = camera->position;
        // The sign tells which side the camera sees: a triangle is drawn white from the front and
        // in a denser black from behind. The line shows the normal at half a unit.
        const f32 facing = n.x * (eye.x - centre.x) + n.y * (eye.y - centre.y) + n.z * (eye.z - centre.z);
        if (facing > 0.0f) primDrawTri(&a, &b, &c, 255, 255, 255, 32, Vector3d(1, 1, 1));
        else primDrawTri(&a, &b, &c, 0, 0, 0, 128, Vector3d(1, 1, 1));
        Point4d tip(centre.x + n.x * 0.5f, centre.y + n.y * 0.5f, centre.z + n.z * 0.5f, 1.0f);
        primDrawLine(&centre, &tip, 255, 255, 255, 32, Vector2d(1, 1));
    });
}

void envYModel::DrawCollideTag(envYPolysetStrip* strip) {
    const tCamera* camera = theCamera();
    if (!camera) return;
    forTriangles(strip, [&](Point4d& a, Point4d& b, Point4d& c, u32) {
        primDrawTri(&a, &b, &c, 255, 255, 32, 4, Vector3d(1, 1, 1));
        Point4d centre((a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3, 1.0f);
        const f32 cc[3] = {centre.x, centre.y, centre.z};
        // Leaves the callback, not the method: this triangle gets no outline or label, but the
        // strip's remaining ones are still visited.
        if (squaredDistance(cc, camera->position) >= 400.0f) return;
        primDrawLine(&a, &b, 128, 128, 0, 8, Vector2d(1, 1));
        primDrawLine(&b, &c, 128, 128, 0, 8, Vector2d(1, 1));
        primDrawLine(&c, &a, 128, 128, 0, 8, Vector2d(1, 1));
        Point4d up(centre.x, centre.y + 0.75f, centre.z, 1.0f);
        primDrawLine(&centre, &up, 128, 128, 0, 16, Vector2d(1, 1));
        rfntFont::PrintCenter(centre, "CTAG=%i", strip->collisionTag);
    });
}

void envYModel::DrawCollideInfo() {
    if (!drawState.drawCollide) return;
    debugStart();
    for (s32 i = 0; i < numCollideTagStrips; i++) DrawCollideTag(apCollideTagStrips[i]);
    for (s32 i = 0; i < numNonCollideStrips; i++) DrawNonCollideStrip(apNonCollideStrips[i]);
    for (s32 i = 0; i < numNonCharCollideStrips; i++) DrawNonCharCollideStrip(apNonCharCollideStrips[i]);
    waitChannel(PLT_DMA_GIF);
}

void envYModel::DrawNormalInfo() {
    if (!drawState.drawNormals) return;
    debugStart();
    for (s32 i = 0; i < numNormalStrips; i++) DrawNormalStrip(apNormalStrips[i]);
    waitChannel(PLT_DMA_GIF);
}

void envYModel::DrawGrid(tRenderEnv* env) {
    if (!gridInfo || !env || !env->camera) return;
    const sysDisplayEnv* display = sysDisplayEnv::pTheDisplayEnv;
    const s32 width = display ? display->settings.width : 640;
    const s32 ox = display ? display->settings.offsetX : 2048 * 16;
    const s32 oy = display ? display->settings.offsetY : 2048 * 16;
    const envYGridInfo* g = gridInfo;
    // Starting with the upper corner below the lower one makes the box empty should the conversion
    // leave the values alone.
    int lo[3] = {0, 0, 0}, hi[3] = {-1, -1, -1};
    WorldToGrid(Point4d(drawState.viewBoxMin[0], drawState.viewBoxMin[1], drawState.viewBoxMin[2], 1.0f), &lo[0],
                &lo[1], &lo[2], true);
    WorldToGrid(Point4d(drawState.viewBoxMax[0], drawState.viewBoxMax[1], drawState.viewBoxMax[2], 1.0f), &hi[0],
                &hi[1], &hi[2], true);
    int cx = -1, cy = -1, cz = -1;
    WorldToGrid(env->camera->position, &cx, &cy, &cz, false);
    int hiddenFirst = 0, hiddenCount = 0;
    // The camera may be outside the grid, so the cell is checked on all three axes before it is
    // used as an index. Cells run x first, then y, then z: with counts of 10 and 4 for x and y,
    // cell (3, 1, 2) is entry (2 * 4 + 1) * 10 + 3 = 93.
    if (visibility && cx >= 0 && cy >= 0 && cz >= 0 && cx < g->count[0] && cy < g->count[1] && cz < g->count[2]) {
        const envYCellVisibility& v = visibility[(cz * g->count[1] + cy) * g->count[0] + cx];
        hiddenFirst = v.first;
        hiddenCount = v.count;
    }
    // Screen position of the map's left edge and top, GS units of 1/16 pixel.
    const s32 left = ox / 16 - width / 2 + width - 8 - 8 * g->count[0];
    const s32 top = oy / 16 - (display ? display->settings.height : 448) / 2 + 16;
    for (int z = 0; z < g->count[2]; z++)
        for (int x = 0; x < g->count[0]; x++) {
            u8 r = 80, gr = 80, b = 80;
            if (x >= lo[0] && x <= hi[0] && z >= lo[2] && z <= hi[2]) {
                const u8 c = CategorizeCell(x, 0, z, env) ? 240 : 120;
                r = gr = b = c;
            }
            // The camera's own cell wins over the hidden colour. Hidden cells are looked up in the
            // camera's layer, while the brightness above comes from layer 0.
            if (x == cx && z == cz) {
                r = gr = 240;
                b = 40;
            } else if (hiddenCount && IsCellHidden(hiddenFirst, hiddenCount, x, cy, z)) {
                r = gr = b = 0;
            }
            // Larger z is drawn higher up. A cell is 6 by 3 pixels on a pitch of 8 by 4, which
            // leaves a gap between neighbours.
            const f32 px = static_cast<f32>((left + 8 * x) * 16), py = static_cast<f32>((top + 4 * (g->count[2] - 1 - z)) * 16);
            Point2d p0{px, py}, p1{px + 6 * 16, py}, p2{px, py + 3 * 16}, p3{px + 6 * 16, py + 3 * 16};
            primDrawTri2D(&p0, &p1, &p2, r, gr, b, 128, Vector3d(1, 1, 1), 0xFFFFFF);
            primDrawTri2D(&p1, &p3, &p2, r, gr, b, 128, Vector3d(1, 1, 1), 0xFFFFFF);
            waitChannel(PLT_DMA_GIF);
        }
}

// ---- frame buffers ---------------------------------------------------------------------------

void envYModel::ClearFrameBuffers() {
    const sysDisplayEnv* display = sysDisplayEnv::pTheDisplayEnv;
    if (!display) return;
    const s32 format = display->settings.pixelFormat;
    s32 bits;
    if (format == 0 || format == 1) bits = 32;  // the 24-bit format is cleared as 32 bits
    else if (format == 2 || format == 10) bits = 16;
    else return;
    // Twice the bytes of one picture, as dividing bits by 8 would give one. At 640 by 448 and 32
    // bits that is 2293760 bytes, or 280 uploads.
    const s32 size = display->settings.width * display->settings.height * bits / 4;
    alignas(16) static u8 zeros[8192];
    std::memset(zeros, 0, sizeof zeros);
    // The zeros must reach main memory before the transfers below read them from there.
    FlushCache(0);
    // Rounded up so a partial last block is covered as well. An upload is 64 by 32 pixels of 4
    // bytes, which fills the 8192-byte buffer, and each one starts 32 rows below the last.
    const s32 uploads = (size + 8191) / 8192;
    for (s32 i = 0; i < uploads; i++) texVramManager2::SendTexture(64, 32, 0, 32 * i, zeros);
}

// The placeholder box: twelve flat triangles sent at once on the GIF
// channel from a packet in the scratchpad.
#include "obj/engObjBase.h"

#include "plt/dma.h"
#include "plt/kernel.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/sysGifContext.h"

namespace {

enum : u32 {
    kBoxVertices = 36,
    kBoxQuadwords = 1 + 2 * kBoxVertices,  // the tag and two registers a vertex
    kPrimGouraudTriangle = 0xB,            // triangle, IIP
    // RGBAQ, then XYZF2 in its packed form, whose depth field starts at bit 4
    // of word 2: the 16-times depth of a projected corner lands as the depth.
    kRegsRgbaqXyzf2 = 0x41,
};

// Corner indices of the triangles, face by face, with the colour of each face.
struct BoxFace {
    int colour;
    int corners[6];
};
constexpr BoxFace kFaces[6] = {
    {1, {0, 1, 3, 1, 2, 3}},  // min.z
    {2, {2, 6, 3, 2, 5, 6}},  // max.x
    {3, {1, 7, 0, 1, 4, 7}},  // min.x
    {5, {0, 7, 3, 7, 6, 3}},  // min.y
    {4, {1, 4, 2, 4, 5, 2}},  // max.y
    {0, {4, 6, 7, 4, 5, 6}},  // max.z
};

bool onScreen(const Point4d& p) {
    return p.x > 0.0f && p.x < 65535.0f && p.y > 0.0f && p.y < 65535.0f && p.z > 0.0f && p.z < 16000000.0f;
}

void waitGif(PltDmaChan* chan) {
    while (chan->chcr & kDmaChcrStr) pltSpinWait();
}

}  // namespace

Box::Box() : min(-1.0f, -1.0f, -1.0f), max(1.0f, 1.0f, 1.0f) {
    for (int i = 0; i < 6; i++) {
        faceColours[i][0] = 0.0f;
        faceColours[i][1] = static_cast<float>(i) / 6.0f;
        faceColours[i][2] = 1.0f - static_cast<float>(i) / 6.0f;
        faceColours[i][3] = 0.0f;
    }
}

void Box::Draw(tRenderEnv* env, const Matrix* world) {
    if (!env || !env->camera || !world) return;
    const Point4d corners[8] = {
        {min.x, min.y, min.z, 1.0f}, {min.x, max.y, min.z, 1.0f}, {max.x, max.y, min.z, 1.0f},
        {max.x, min.y, min.z, 1.0f}, {min.x, max.y, max.z, 1.0f}, {max.x, max.y, max.z, 1.0f},
        {max.x, min.y, max.z, 1.0f}, {min.x, min.y, max.z, 1.0f},
    };
    const Matrix toScreen = *world * env->camera->worldToScreen;
    Point4d screen[8];
    for (int i = 0; i < 8; i++) matrixRotTransPers(&screen[i], &toScreen, &corners[i], 0);
    // Only the min.z face is tested: the box is a debug aid.
    for (int i = 0; i < 4; i++)
        if (!onScreen(screen[i])) return;

    u32* packet = reinterpret_cast<u32*>(pltScratchpad());
    u64* tag = reinterpret_cast<u64*>(packet);
    tag[0] = (u64{1} << 15) | (u64{1} << 46) | (u64{kPrimGouraudTriangle} << 47) | (u64{2} << 60);
    tag[1] = kRegsRgbaqXyzf2;
    gGifContext.start = packet;
    gGifContext.current = packet + 4;
    gGifContext.openTag = 1;
    gGifContext.regCount = 2;
    for (const BoxFace& face : kFaces) {
        const float* c = faceColours[face.colour];
        for (int k : face.corners) {
            u32* w = gGifContext.current;
            w[0] = static_cast<u32>(static_cast<s32>(c[0] * 255.0f));
            w[1] = static_cast<u32>(static_cast<s32>(c[1] * 255.0f));
            w[2] = static_cast<u32>(static_cast<s32>(c[2] * 255.0f));
            w[3] = 255;
            w[4] = static_cast<u32>(static_cast<s32>(screen[k].x)) & 0xFFFF;
            w[5] = static_cast<u32>(static_cast<s32>(screen[k].y)) & 0xFFFF;
            w[6] = static_cast<u32>(static_cast<s32>(screen[k].z));
            w[7] = 0;
            gGifContext.current = w + 8;
        }
    }
    const u32 quadwords = static_cast<u32>(gGifContext.current - gGifContext.start) / 4;
    tag[0] = (tag[0] & ~u64{0x7FFF}) | ((quadwords - 1) / static_cast<u32>(gGifContext.regCount));
    gGifContext.openTag = 0;

    PltDmaChan* chan = pltDmaGetChan(PLT_DMA_GIF);
    waitGif(chan);
    chan->chcr &= ~kDmaChcrTte;
    pltDmaSendN(chan, packet, static_cast<int>(quadwords));
    waitGif(chan);
    gGifContext.start = gGifContext.current = nullptr;
}

static_assert(kBoxQuadwords == 73);

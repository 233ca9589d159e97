// The blob shadow: one textured square laid on the ground under an object,
// subtracted from what is drawn there, sent at once on the GIF channel.
#include <algorithm>
#include <cstring>
#include <new>

#include "eng/engUtil.h"
#include "obj/engObjBase.h"
#include "plt/dma.h"
#include "plt/gs.h"
#include "plt/kernel.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysGifContext.h"
#include "tSystem/sysPrintf.h"
#include "tSystem/sysStatus.h"
#include "tex/texQV2Image2.h"
#include "texManager/texMaterial.h"

namespace {

// Prepares the shadow's texture state once and later draws a single square with it for an object.
// InitializeImage finds or loads the image and stores its register settings in the static
// textureContext, which all shadows share. Draw takes a set pImage to mean that this context is
// ready, sends it ahead of the square, and puts the ordinary blend back before leaving. Both
// packets go out through sendGif, which returns after the channel has gone idle, so the scratchpad
// packet can be rebuilt by the next drawing.
enum : u32 {
    kGsTex0 = 0x06,
    kGsClamp = 0x08,
    kGsAlpha = 0x42,
    kMaxContextQwords = 6,
    // Textured, Gouraud, alpha-blended triangle strip.
    kPrimShadow = 0x04 | 0x08 | 0x10 | 0x40,
    kRegsStRgbaqXyzf2 = 0x412,
};

const char kShadowFile[] = "characters/shadow.at";

void waitGif(PltDmaChan* chan) {
    while (chan->chcr & kDmaChcrStr) pltSpinWait();
}

// The first wait keeps a running transfer from being reprogrammed. The second lets the caller
// reuse the packet memory as soon as this returns.
void sendGif(const void* packet, int qwc) {
    PltDmaChan* chan = pltDmaGetChan(PLT_DMA_GIF);
    waitGif(chan);
    chan->chcr &= ~kDmaChcrTte;
    pltDmaSendN(chan, packet, qwc);
    waitGif(chan);
}

// The upper bound of x and y is the largest value their 16-bit vertex fields hold, so the masks in
// Draw lose nothing. A NaN coordinate fails the comparisons and counts as off screen.
bool onScreen(const Point4d& p) {
    return p.x >= 0.0f && p.x <= 65535.0f && p.y >= 0.0f && p.y <= 65535.0f && p.z >= 0.0f && p.z <= 16000000.0f;
}

}  // namespace

void objShadow::InitializeImage() {
    // A refused file is said once and remembered: every object's set-up asks
    // again, at times when the temp buffer may be taken.
    if (pImage || imageRefused) return;
    // The image table keeps the first 15 characters of a name: look the file
    // up as the table holds it.
    StaticString<16> key;
    key.Purify(kShadowFile);
    if (texQV2Image* known = texQV2Image::QV2Image(static_cast<short>(texQV2Image::Find(key.c_str())))) {
        known->Reference();
        pImage = static_cast<texQV2Image2*>(known);
    } else {
        texAlignedImage2::StartUsingSystemTempBuffer();
        texAlignedImage2 aligned(kShadowFile);
        if (aligned.IsValid()) {
            // 64 bytes are 16 palette entries of four bytes and 1024 are 256. Near-black entries
            // become fully transparent: (5, 5, 5) loses its alpha, (6, 0, 0) keeps it.
            if (aligned.palette && (aligned.paletteSize == 64 || aligned.paletteSize == 1024))
                for (u32 i = 0; i < aligned.paletteSize / 4; i++) {
                    u8* entry = aligned.palette + 4 * i;
                    if (entry[0] <= 5 && entry[1] <= 5 && entry[2] <= 5) entry[3] = 0;
                }
            pImage = new (memGetGrabAndHold(sizeof(texQV2Image2), 16)) texQV2Image2(&aligned, false);
            pImage->Reference();
        }
        texAlignedImage2::StopUsingSystemTempBuffer();
        if (!pImage) {
            imageRefused = true;
            // A file that is simply missing is passed over without a message.
            if (const char* why = texAtFileFault(kShadowFile); why && std::strcmp(why, "missing") != 0)
                Printf("objShadow::InitializeImage - %s is refused (%s): shadows are drawn without it\n", kShadowFile,
                       why);
        }
    }
    if (!pImage) return;
    alignas(16) tData128 scratch[16];
    texMaterial material;
    const int n = pImage->SetTextureEnv(scratch, TEX_CONTEXT_1, &material);
    if (n >= 17)
        sysStatus::Error("Skin::LoadEnvironmentMap-too many texture environment qwords (%i, max is %i)\n", n, 16);
    const int count = std::min(n, static_cast<int>(kMaxContextQwords));
    for (int k = 0; k < count; k++) {
        u128 q = scratch[k];
        // Quadword 0 is the GIF tag. The later ones pair a value in lo with a register number in
        // hi, so these can be patched by register: ALPHA gets the subtractive blend, CLAMP holds
        // both texture axes at the edge, and the top three bits of TEX0 ask for a palette load.
        if (k > 0) {
            if (q.hi == kGsAlpha) q.lo = 0x42;
            else if (q.hi == kGsClamp) q.lo = 5;
            else if (q.hi == kGsTex0) q.lo = (q.lo & ~(7ull << 61)) | (2ull << 61);
        }
        textureContext[k] = q;
    }
    // The loop count leaves out the tag itself, and bit 15 ends the packet: six quadwords give
    // 0x8005. The upper half of the word is kept.
    textureContext[0].lo = (textureContext[0].lo & ~0xFFFFFFFFull) | static_cast<u32>((count - 1) | 0x8000);
    FlushCache(0);
}

void objShadow::Draw(const Point4d& point, const Vector3d& normal, const Matrix& world) {
    if (!(flags & kFlagDraw)) return;
    tRenderEnv* env = tRenderEnv::pTheRenderEnv;
    if (pImage) {
        pltGsSyncPath(0, 0);
        sendGif(textureContext, kMaxContextQwords);
    }
    Vector3d n = normal;
    // For a unit normal, 0.75 is a slope of about 41 degrees. On steeper ground the square is laid
    // flat instead.
    if (n.y < 0.75f) n = Vector3d(0.0f, 1.0f, 0.0f);
    const Vector3d z(world.m[2][0], world.m[2][1], world.m[2][2]);
    // The square lies in the ground plane but turns with the object. With n = (0, 1, 0) and z =
    // (0, 0, 1), a comes out as (1, 0, 0) and c as (0, 0, 1).
    const Vector3d a = n.Cross(z).Normalized();
    const Vector3d c = a.Cross(n).Normalized();
    Matrix m;
    const Vector3d rows[3] = {a, n, c};
    for (int r = 0; r < 3; r++) {
        m.m[r][0] = rows[r].x;
        m.m[r][1] = rows[r].y;
        m.m[r][2] = rows[r].z;
        m.m[r][3] = 0.0f;
    }
    m.m[3][0] = point.x;
    m.m[3][1] = point.y;
    m.m[3][2] = point.z;
    m.m[3][3] = 1.0f;
    if (!env || !env->camera) {
        if (pImage) engSendGsRegister(kGsAlpha, 0x44);
        return;
    }
    const Matrix toScreen = m * env->camera->worldToScreen;
    const Point4d corners[4] = {{-halfWidth, 0.0f, -halfLength, 1.0f},
                                {halfWidth, 0.0f, -halfLength, 1.0f},
                                {halfWidth, 0.0f, halfLength, 1.0f},
                                {-halfWidth, 0.0f, halfLength, 1.0f}};
    Point4d screen[4];
    float q[4];
    for (int i = 0; i < 4; i++) {
        q[i] = matrixRotTransPers(&screen[i], &toScreen, &corners[i], 0);
        if (!onScreen(screen[i])) {
            // The texture context already set the subtractive blend: put the
            // ordinary one back even though no square is drawn.
            if (pImage) engSendGsRegister(kGsAlpha, 0x44);
            return;
        }
    }
    u32* packet = reinterpret_cast<u32*>(pltScratchpad());
    u64* tag = reinterpret_cast<u64*>(packet);
    tag[0] = (u64{1} << 15) | (u64{1} << 46) | (u64{kPrimShadow} << 47) | (u64{3} << 60);
    tag[1] = kRegsStRgbaqXyzf2;
    gGifContext.start = packet;
    gGifContext.current = packet + 4;
    gGifContext.openTag = 1;
    gGifContext.regCount = 3;
    // The corners run round the square, but a strip needs them in zigzag: 0, 1, 3, 2 gives the
    // triangles 0-1-3 and 1-3-2.
    static const int kOrder[4] = {0, 1, 3, 2};
    static const float kSt[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int v = 0; v < 4; v++) {
        const int k = kOrder[v];
        float* st = reinterpret_cast<float*>(gGifContext.current);
        // S and T are multiplied by q because the GS divides them by Q at each pixel, which keeps
        // the texture in perspective.
        st[0] = kSt[v][0] * q[k];
        st[1] = kSt[v][1] * q[k];
        st[2] = q[k];
        st[3] = 0.0f;
        u32* w = gGifContext.current + 4;
        w[0] = colour.r;
        w[1] = colour.g;
        w[2] = colour.b;
        w[3] = colour.a;
        w[4] = static_cast<u32>(static_cast<s32>(screen[k].x)) & 0xFFFF;
        w[5] = static_cast<u32>(static_cast<s32>(screen[k].y)) & 0xFFFF;
        w[6] = static_cast<u32>(static_cast<s32>(screen[k].z) + depthBias);
        w[7] = 0;
        gGifContext.current = w + 8;
    }
    const u32 quadwords = static_cast<u32>(gGifContext.current - gGifContext.start) / 4;
    // Four vertices of three quadwords and the tag make 13, so the loop count is 12 / 3 = 4.
    tag[0] = (tag[0] & ~u64{0x7FFF}) | ((quadwords - 1) / 3);
    gGifContext.openTag = 0;
    FlushCache(0);
    sendGif(packet, static_cast<int>(quadwords));
    gGifContext.start = gGifContext.current = nullptr;
    engSendGsRegister(kGsAlpha, 0x44);
}

// A small self-contained full-screen fog: a 32 x 32 turbulence texture
// recomputed for a moving time and stretched over the frame in one tinted
// quad. Its owner runs Init once, Update and Draw every frame, and Destroy.
#pragma once
#include "plt/types.h"

class texQV2Image2;
class texAlignedImage;

struct ProcFogSettings {
    u8 r, g, b;
    u8 extra;  // kept with the colour, not drawn
};

class ProcFog {
public:
    enum { kSize = 32, kPacketQwords = 64 };

    texQV2Image2* image = nullptr;    // the GS copy, owned
    texAlignedImage* noise = nullptr;  // the pixels, owned
    ProcFogSettings settings{};

    ProcFog() {}
    ~ProcFog() { Destroy(); }
    ProcFog(const ProcFog&) = delete;
    ProcFog& operator=(const ProcFog&) = delete;

    void Init(const ProcFogSettings& s);
    // 32 x 32 RGBA pixels for time t: grey from the absolute turbulence, alpha 128.
    static void CreateTexture(unsigned char* pixels, float t);
    void Update(float t);
    // Uploads the pixels and draws the full-screen quad at `alpha` (0..128), waiting for the GS.
    void Draw(unsigned char alpha);
    void Destroy();
    // A 256-entry grey palette.
    static void CreateClut(unsigned char* clut);

    // The draw packet for `alpha` in the static packet memory; its quadword count (the DMA tag's included).
    int BuildPacket(unsigned char alpha);
    static const u128* Packet();
};

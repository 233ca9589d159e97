// Heat shimmer over a 2-D picture: the image drawn as an 8 x 8 grid of quads
// whose edges wave, tinted warm, in several fading passes sent straight on
// the GIF channel. The waves calm and the picture firms up as the intensity
// reaches its full value.
#pragma once
#include "plt/types.h"

class texQV2Image2;

struct Shimmer2DSettings {
    float fullIntensity;   // intensity at which the shimmer is complete
    s32 x, y;              // screen position, 640 x 448 screen units
    float hAmplitude;      // wave amplitude of the rows, pixels
    float vAmplitude;      // wave amplitude of the columns, pixels
    u32 z;                 // depth of every vertex
    s32 passes;            // passes drawn a frame
    float phaseStep;       // phase taken off for each further pass
    u8 alpha;              // alpha of the first pass at full intensity

    static const Shimmer2DSettings Default;
};
static_assert(sizeof(Shimmer2DSettings) == 36);

class Shimmer2D {
public:
    enum { kPacketQwords = 848, kGrid = 8, kCellQwords = 13 };

    Shimmer2DSettings settings;
    float intensity = 0.0f;
    texQV2Image2* image = nullptr;  // not owned
    alignas(16) u128 packet[kPacketQwords];  // the DMA tag first

    Shimmer2D() : settings(Shimmer2DSettings::Default) {}

    void Init(texQV2Image2* image, const Shimmer2DSettings& settings);
    void SetPosition(int x, int y) {
        settings.x = x;
        settings.y = y;
    }
    void GetPosition(int& x, int& y) const {
        x = settings.x;
        y = settings.y;
    }
    void Update(float intensity);
    void Draw();
    // One pass's packet; its quadword count, the DMA tag included.
    int CreatePacket(float phase, unsigned char alpha, float amplitude);
};

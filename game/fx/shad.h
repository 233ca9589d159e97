// The character shadows: each shadowed character's shadow geometry is drawn
// as seen from the light into one small texture in GS memory, then the
// level's strips around the character are drawn again with that texture
// projected onto them. The main processor only builds the DMA/VIF packets;
// the shadow microprogram (shadvu1) does the rest.
#pragma once
#include "collis/msc.h"
#include "plt/types.h"
#include "tRender/tCamera.h"
#include "vecmath.h"

class EngObj3D;
class envYCollide;
class texQV2Image;
class texQV2Image2;
struct envSurroundings;
struct envYPolysetStripInfo1;

enum : u32 {
    kShadowBufferBytes = 61440,  // each of the two packet buffers
    kShadowMaxStrips = 128,
    kShadowTexEnvBytes = 128,
    kShadowTexEnvQwords = 6,     // of the image's texture environment, the part copied
    kShadowTextureBlocks = 512,  // 256 x 128, 32-bit
};

class Shadow {
public:
    Vector3d lightDir;  // from the character towards the light; its length sets the light's distance
    float cubeScale;
    u8* vuBuffer;       // the frame's VIF1 chain
    u8* gsBuffer;       // the GIF packets and strip tags the chain refers to
    u32 vuWritePos;
    u32 gsWritePos;
    u8 secondHier;      // 0, 1, 2: hier 1, 3, 2 drawn as well; anything else none
    s32 texWidth, texHeight, halfWidth, halfHeight;
    texQV2Image2* shadowTexture;
    u128* texEnvPacket;
    texQV2Image2* textureInUse;
    u128* texEnvInUse;
    u8 textureMade;
    EngCamera lightCamera;
    Matrix renderCamera;    // the frame's world-to-screen
    Matrix textureMapping;  // light clip space to texture coordinates 0..0.98
    Matrix lightProjection;
    Matrix projToTexPixels;
    Matrix viewport;
    tCamera savedCamera;
    envYCollide* collider;
    envYPolysetStripInfo1* strips[kShadowMaxStrips];
    // Where texEnvPacket points once the texture is made: in the program's own
    // memory, where the DMA channel reaches it (the C heap may lie beyond).
    alignas(16) u128 texEnvStore[kShadowTexEnvBytes / 16];

    Shadow();
    ~Shadow() = default;
    Shadow(const Shadow&) = delete;
    Shadow& operator=(const Shadow&) = delete;

    // The game's two packet buffers, taken at every level initialisation.
    void SetBuffers(void* vu, void* gs) {
        vuBuffer = static_cast<u8*>(vu);
        gsBuffer = static_cast<u8*>(gs);
    }

    bool Init();
    void get_new_shadow_texture(const char* name);
    void make_shadow_map(const Point4d& pos, texQV2Image* texture, EngObj3D* character, u8* vu, u32* vuBytes, u8* gs,
                         u32* gsBytes, u8 intensity);
    bool Render_Shadow(const Point4d& pos, EngObj3D* character, u8* vu, u32* vuBytes, u8* gs, u32* gsBytes,
                       u8 intensity, const envSurroundings* surroundings);
    void draw_vu1_shadow(int count, envYPolysetStripInfo1** list, const Matrix* projection, const Matrix* mapping,
                         const Matrix* lightWorldToCamera, const Matrix* renderCam, Point4d boxMin, Point4d cullPoint,
                         Point4d position, const Matrix* renderClip, u8* vu, u32* vuBytes, u8* gs, u32* gsBytes);
    bool DrawAllShadows();
    void Destroy();

    // The building blocks of the map, for looking at it; nothing in the
    // frame calls them.
    void setup_tex2screenVU(u8* vu, u32* vuBytes, u8* gs, u32* gsBytes);
    void clear_texture(u8* vu, u32* vuBytes);
    void restore_display_screenVU(u8* vu, u32* vuBytes, u8* gs, u32* gsBytes);
    void show_texture(texQV2Image* texture, u32 colour, u32 blend, u8* vu, u32* vuBytes, u8* gs, u32* gsBytes);
    void setup_tex2screen();
    void restore_display_screen();

    // The worst case of one caster in the two buffers: its map (lists or
    // cube batches of every hier drawn) and a full strip list.
    void casterWorstCase(EngObj3D* character, u32* vuBytes, u32* gsBytes) const;
};

extern Shadow gShad3d;
extern float MaxCharRadius;
extern Point4d LightCullPnt;

void StartShadDraw();
void EndShadDraw();

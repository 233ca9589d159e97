// The render environment handed to every draw call: the camera of all
// drawing, the viewport, three light slots, and the display's buffer index
// and field parity mirrored after each flip.
#pragma once
#include "tRender/tCamera.h"
#include "tRender/tLight.h"

class tRenderEnv {
public:
    s32 bufferIndex;
    s32 fieldParity;
    tCamera* camera;
    s32 viewportX, viewportY, viewportWidth, viewportHeight;
    s32 reserved;  // cleared by Init, otherwise unused
    tLight lights[3];

    static tRenderEnv* pTheRenderEnv;

    tRenderEnv() : bufferIndex(0), fieldParity(0), camera(nullptr), viewportX(0), viewportY(0),
                   viewportWidth(0), viewportHeight(0), reserved(0) {}
    ~tRenderEnv();

    int Init();
    void BeginFrame();
    void EndFrame2();
    void EndFrame();
    void SetBackFill(float r, float g, float b);
    void SetCamera(tCamera* c) { camera = c; }
    void SetViewPort(int x, int y, int width, int height);
};

// Creates the one render environment (kept for the whole run).
int reCreate();
[[noreturn]] void reDestroy();

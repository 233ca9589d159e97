// A full-screen fade: one RGBA colour interpolated from a start to an end
// value over a number of frames, drawn as one alpha-blended rectangle at the
// end of the frame, with a callback when the fade has run.
#pragma once
#include "eng/basic.h"
#include "plt/types.h"

enum FaderEvent : s32 {
    FADER_FINISHED = 0,  // the fade ran to its end
    FADER_REPLACED = 1,  // a new Start replaced it first
};

typedef void (*FaderCallback)(FaderEvent event, unsigned user);

class alignas(8) Fader {
public:
    IColorVector startColour;
    IColorVector endColour;
    IColorVector currentColour;
    s32 frameCount;
    s32 currentFrame;
    FaderCallback callback;
    u32 user;
    s32 active;
    u64 alpha1;  // ALPHA_1 while the rectangle is drawn
    s32 z;

    enum : u64 { kAlphaBlend = 0x44 };
    enum : s32 { kDefaultZ = 0xFFFF0 };

    Fader() { Init(); }
    ~Fader() { Destroy(); }

    void Init();
    void Start(IColorVector& from, IColorVector& to, int frames, FaderCallback cb, unsigned userWord);
    void Update();
    void Draw();
    void Destroy() {}
    bool IsActive() const { return active != 0; }
};
static_assert(sizeof(Fader) == 48);

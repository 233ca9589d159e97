// The loading screen: while a level loads, a vertical-blank interrupt
// handler draws a small animation straight into the frame buffers and flips
// the display registers itself (a progress bar, a blinking box over a still
// image, or a slide show), and the static initial image before and after
// levels.
#pragma once
#include "eng/basic.h"
#include "eng/engUtil.h"
#include "plt/types.h"

struct engLoadIndicatorSettings {
    s32 totalTicks;
};

struct engImageInfo {
    const char* fileName;
    s32 x, y, width, height;  // -1 width or height: the image's own
};

struct engImageDrawInfo {
    s32 x, y, width, height;         // screen units
    s32 imageWidth, imageHeight;     // pixels
    s32 format;
    s32 tw, th;
    s32 textureBlock;
    s32 paletteBlock;
    u64 tex1;
    u8 colour[4];
    s8 yOffset;
};

class engLoadIndicator {
public:
    s32 totalTicks;
    s32 ticks;
    s32 targetTicks;     // -1: none
    s32 ticksPerVblank;
    s32 active;
    s32 handlerId;       // -1: none
    s32 vblankCount;
    s32 frameIndex;      // bit 0: the buffer drawn into
    u8 style;
    u8 drawBorders;
    volatile u8 busy;
    s32 slideIndex;
    s32 slideTime;
    volatile u8 slidePending;
    u8* slideBuffer;
    s32 slideEnd;
    s32 numSlides;
    s32 ticksPerSlide;
    s32 topBorder;
    s32 bottomBorder;
    s32 cursorBlock;     // -1: none
    s32 cursorTW;
    s32 cursorTH;
    s32 showLoadingBox;
    s32 numberedSlides;
    char minimalImageName[32];
    char slideShowName[32];

    enum : u8 { kStyleFullScreen = 0, kStyleMinimal = 1, kStyleSlideShow = 2 };
    enum : u32 { kSlideBufferSize = 0x70200 };

    static engLoadIndicator* pTheIndicator;
    static const char* const imageFilename;
    static const char* const memcardWarningFilename;
    static const char* const cursorFilename;

    engLoadIndicator();
    ~engLoadIndicator();

    void Init(const engLoadIndicatorSettings& settings);
    void Activate(u8 style, bool showMemcardWarning);
    void Deactivate();
    void Service();
    void WaitUntilFinished();
    void MoveTo(int target, int step) {
        targetTicks = target;
        ticksPerVblank = step;
    }
    void SetTicks(int value) { ticks = value; }
    void SetScreenBorderHeights(int top, int bottom) {
        topBorder = top;
        bottomBorder = bottom;
    }
    void InitMinimal(bool borders) { drawBorders = borders; }
    void SetMinimalImageFilename(const char* name);
    void InitSlideShow(const char* name, int count, int ticksPerSlide, bool showLoadingBox, bool numbered);
    static int LoadInitialImageFiles(const char* base, u8* buffer, int size);
    void DrawInitialImage(u8* buffer, u8 r, u8 g, u8 b, u8 a, bool borders);
    static void TranslateScreenCoords(const IVector3d* in, IVector3d* out, int count) {
        engTranslateScreenCoords(in, out, count);
    }
    void ShowSystemConfiguration() {}

    // Steps of the handler and the activation (public for the tests).
    void UpdateDraw();
    void SwapBuffers();
    static int VblankHandler(int cause);

private:
    void ActivateFullScreen(bool showMemcardWarning);
    void ActivateMinimal();
    void ActivateSlideShow();
    void LoadCursorTexture();
    void UpdateDrawFullScreen();
    void UpdateDrawMinimal();
    void UpdateDrawSlideShow();
    void ServiceSlideShow();
    void DrawLoadingBox(IColorVector colour);
    void SendImage(const engImageInfo& info);
    u128* BuildStaticImagePacket(u128* packet, int count, u8** pieces, int fade, bool borders);
    u128* BeginDraw(u128* packet, int buffer);
    u128* DrawScreenBorder(u128* packet, u8 alpha);
    void fadeIn(u8** pieces, int first, int last, int step, bool borders, const char* tooBig);
};

void eliDuplicateFrameBuffers(int which);
int eliBitDepthToFormat(int bits);
// Loads the four pieces "<base>_0_<i>.at" one after another into `buffer`,
// refusing to read past `capacity`; fills `pieces` and returns the total.
int eliLoadFiles(u8* buffer, const char* base, int count, u8** pieces, int capacity, const char* tooSmall);

extern engLoadIndicator theIndicator;

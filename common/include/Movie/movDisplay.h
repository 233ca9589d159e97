// The movie's decoded frames and how they reach the screen: the frame
// buffers with their tags (`movVoBuf`), and the two DMA chains of GS packets
// per frame (`movDisplay`): the first uploads the frame as a texture in
// 16 x 16 macroblocks and draws it, the second only draws it.
#pragma once
#include <cstddef>

#include "plt/types.h"

// A decoded frame: maxWidth x maxHeight RGBA32 pixels in 16 x 16 macroblocks
// of 1024 bytes, a column of macroblocks from top to bottom after another.
typedef u8 VoData;

// A frame's tag: its display state and its two chains, the first 64 bytes
// after the tag's start, the second `secondChainOffset` bytes after the first.
struct VoTag {
    s32 status;             // 0 free or shown, 2 decoded and waiting, 1 first field shown
    s32 secondChainOffset;  // the chain size C
    u8 pad[56];

    u8* firstChain() { return reinterpret_cast<u8*>(this) + 64; }
    u8* secondChain() { return firstChain() + secondChainOffset; }
};
static_assert(sizeof(VoTag) == 64);

enum : s32 { kVoTagFree = 0, kVoTagFirstFieldShown = 1, kVoTagWaiting = 2 };

// Bytes of one display chain for frames of maxWidth x maxHeight.
int movChainSize(int maxWidth, int maxHeight);

class movVoBuf {
public:
    VoData* data;
    VoTag* tags;
    s32 writeIndex;
    s32 count;
    s32 bufferCount;
    s32 maxWidth;
    s32 maxHeight;

    movVoBuf() : data(nullptr), tags(nullptr), writeIndex(0), count(0), bufferCount(0), maxWidth(0), maxHeight(0) {}
    ~movVoBuf() { Delete(); }
    bool Create(VoData* data, VoTag* tags, int bufferCount, int maxWidth, int maxHeight);
    bool Reset();
    VoData* GetAvailableBuffer();
    void IncCount();
    void DecCount();
    VoTag* GetFirstFullTag();
    bool IsFull() const { return count == bufferCount; }
    bool IsEmpty() const { return count == 0; }
    int GetVoDataSizeInMacroBlocks() const { return (maxWidth / 16) * (maxHeight / 16); }
    void ValidateImageSize(int w, int h) const;
    void Delete() {}
    VoData* Frame(int i) const { return data + static_cast<size_t>(i) * maxWidth * maxHeight * 4; }
    VoTag* Tag(int i) const;
};
static_assert(sizeof(movVoBuf) == 28);

struct movDispRect {
    s32 x, y, width, height;
};

class movDisplay {
public:
    s32 screenWidth;
    s32 screenHeight;
    s32 x;
    s32 y;
    s32 width;
    s32 height;
    s32 textureBase;

    movDisplay() : screenWidth(0), screenHeight(0), x(0), y(0), width(0), height(0), textureBase(0) {}
    ~movDisplay() {}
    void Attach(int x, int y, int width, int height, int textureBase);
    // One frame's chain for field 0 (upload and draw) or field 1 (draw only).
    void SetTags(u8* chain, const VoData* frame, int field, int pictureWidth, int pictureHeight, int windowX,
                 int windowY, int windowWidth, int windowHeight, u64 tex1) const;
};

// ---- packet setters: each writes one quadword at p and returns p + 16 -----------

u8* SetBITBLTBUF(u8* p, int dbp, int dbw, int dpsm);
u8* SetTRXPOS(u8* p, int dir, int dsax, int dsay);
u8* SetTRXREG(u8* p, int rrw, int rrh);
u8* SetTRXDIR(u8* p, int xdir);
u8* SetZBUF_1(u8* p, int zbp, int psm, int zmsk);
u8* SetTEST_1(u8* p, int ate, int atst, int aref, int afail, int date, int datm, int zte, int ztst);
u8* SetSCISSOR_1(u8* p, int x0, int x1, int y0, int y1);
u8* SetTEX0_1(u8* p, int tbp, int tbw, int psm, int tw, int th, int tcc, int tfx, int cbp, int cpsm, int csm, int csa,
              int cld);
u8* SetTEXFLUSH(u8* p);
u8* SetGifAD(u8* p, u64 address, u64 data);
u8* SetPRIM(u8* p, int prim, int iip, int tme, int fge, int abe, int aa1, int fst, int ctxt, int fix);
u8* SetRGBAQ(u8* p, int r, int g, int b, int a, float q);
u8* SetUV(u8* p, int u, int v);
u8* SetXYZ2(u8* p, int x, int y, u32 z);
u8* SetGifTag(u8* p, u64 regs, int nreg, int flg, int prim, int pre, int eop, int nloop);
u8* SetDMAscTag(u8* p, int spr, u32 address, int irq, int id, int pce, int qwc);
// One textured sprite: the screen rectangle in 1/16 pixel, the texture's in 1/16 texel.
u8* SetTexRect(u8* p, const movDispRect& screen, const movDispRect& texture);

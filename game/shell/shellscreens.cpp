// The title shell's screens: logo strips, backdrops, save cards and the
// tattoo and logo of the title.
#include "shell/shellscreens.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "env/envYModel.h"
#include "flow/game.h"
#include "plt/dma.h"
#include "plt/gs.h"
#include "plt/kernel.h"
#include "script/frontend.h"
#include "shell/gameshell.h"
#include "shell/mcgame_save.h"
#include "shell/splash.h"
#include "sprite/font.h"
#include "sprite/spriteMan.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysStatus.h"
#include "tex/texQV2Image2.h"
#include "tex/texVramManager2.h"
#include "texManager/texGsWords.h"

namespace {

// Bits of a sprite's flags. A set bit means that sprite's colour or alpha must be left alone, so
// each is tested before the matching write, except where an effect clears the alpha at its start.
enum : u8 { kLockColour = 16, kLockAlpha = 32 };
// The low four bits are clear because a packed XYZF2 takes its depth from bit 4 up: 0x7FFF0
// reaches the GS as 0x7FFF. Cards are created at kCardDepth and drop to kFramedDepth, the
// backdrops' depth, once the script has given them a position.
enum : u32 { kCardDepth = 0xFFFF0, kFramedDepth = 0x7FFF0, kLogoDepth = 0xFFFF0 };
// In the ALPHA_1 layout a | b << 2 | c << 4 | d << 6 this is 0, 2, 0, 1, or 8 + 64: source times
// its alpha, added to what is already on screen.
enum : u64 { kAdditive = 72 };
enum : u32 { kXyzf2 = 0x04 };
constexpr float kForever = 3.4028235e38f;
// Backdrops advance by this fixed step per call, whatever the real frame time; the cards use
// engGetFrameTime instead.
constexpr float kTick = 1.0f / 60.0f;

// Without a display environment the layout's own width is returned, so the x * width / 640
// scalings leave their input unchanged.
int displayWidth() {
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    return d ? d->settings.width : 640;
}
int displayHeight() {
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    return d ? d->settings.height : 448;
}

// Halves round up, so 40.5 gives 41. The result is not clamped: callers have to keep the value
// within 0..255.
u8 nearestByte(float v) { return static_cast<u8>(static_cast<int>(std::floor(v + 0.5f))); }
float clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// Fills one quadword of a GIF packet, with a at the lowest address. The memcpy writes the words
// without aliasing the u128 as another type.
void putWords(u128& q, s32 a, s32 b, s32 c, s32 d) {
    const s32 w[4] = {a, b, c, d};
    std::memcpy(&q, w, 16);
}

// The position is declared as floats, but words 0 to 2 hold integer GS coordinates once
// fontPlaceSprite has run. The bits are therefore copied; a float to int conversion would give a
// wrong number.
s32 spriteWord(const Sprite* s, int i) {
    s32 v;
    std::memcpy(&v, reinterpret_cast<const u8*>(&s->position) + 4 * i, 4);
    return v;
}

// The sprite's alpha and its semi-transparent flag, unless it locks its alpha.
void setSpriteAlpha(Sprite_TexNoRot* s, u8 a) {
    if (s->flags & kLockAlpha) return;
    s->colour[1].a = a;
    // 128 is full opacity on the GS, so other values need the semi-transparent pass.
    s->pass = a != 128 ? 1 : 0;
    // The vertex packet holds its own copy of the colour, and without this copy the new alpha
    // would not reach the drawing. A sprite may have no packet yet.
    if (s->vtx) std::memcpy(&s->vtx->rgba2, &s->colour[1], 16);
}

// A logo is cut into four strips, name1_0_0.at to name1_0_3.at, placed at 0, 128, 256 and 384. The
// frame buffers are cleared after the run so that the logo does not linger into the next screen.
void showLogoScreen(const char* name, float timeout, float keyDelay) {
    char files[4][64];
    ssStaticImageSettings images[4];
    for (int i = 0; i < 4; i++) {
        std::snprintf(files[i], sizeof files[i], "sprite/%s%s1_0_%i.at", gsLanguageDirectory(Game::language), name, i);
        images[i] = ssStaticImageSettings{files[i], 0, 128 * i, kLogoDepth, nullptr, 0};
    }
    ssSplashScreenSettings s;
    s.timeout = timeout;
    s.keyDelay = keyDelay;
    s.exitKeys = 0x850;  // start, cross, triangle
    s.noInactivityTimeout = 0;
    SplashScreen screen;
    screen.Init(s, images, 4);
    screen.Run();
    envYModel::ClearFrameBuffers();
}

}  // namespace

// The order must match gsLevelNames: 0 English, 1 French, 2 Italian, 3 German, 4 Spanish. The
// trailing slash belongs to the entry because callers paste the file name straight after it.
const char* gsLanguageDirectory(unsigned language) {
    static const char* const kDirectories[5] = {"OLVA_EN/", "OLVA_FR/", "OLVA_IT/", "OLVA_GE/", "OLVA_SP/"};
    return language < 5 ? kDirectories[language] : "";
}

// ---- logo screens ---------------------------------------------------------------------------

void ShowPublisherScreen() { showLogoScreen("publ", 5.0f, 0.0f); }
void ShowStudioScreen() { showLogoScreen("studio", 5.0f, 0.0f); }
void ShowLegalScreen() { showLogoScreen("legal", 10.0f, 5.0f); }

// ---- backdrops ------------------------------------------------------------------------------

texQV2Image2* gsBackdrop::pImage = nullptr;

// Loads the one texture the backdrops share. If the picture is not valid pImage stays null and
// Draw appends nothing. Pair each call with Shutdown, since pImage is overwritten here without
// releasing an earlier texture.
void gsBackdrop::Startup() {
    texAlignedImage2::StartUsingSystemTempBuffer();
    {
        // The inner braces end this image's life before the system temp buffer is given back.
        texAlignedImage2 image("shell/back.at");
        if (image.IsValid()) {
            // The picture's brightness is its coverage.
            for (int y = 0; y < image.height; y++)
                for (int x = 0; x < image.width; x++) {
                    u8 r, g, b, a;
                    image.GetPixel(x, y, r, g, b, a);
                    // Red stands in for brightness: a texel with red 200 gets alpha 200, and a
                    // black one gets alpha 0 and vanishes.
                    image.SetPixel(x, y, r, g, b, r);
                }
            // Writes the edited texels from the data cache back to memory, where DMA will read
            // them.
            FlushCache(0);
            pImage = new texQV2Image2(&image, false);
            pImage->Reference();
        }
    }
    texAlignedImage2::StopUsingSystemTempBuffer();
}

void gsBackdrop::Shutdown() {
    if (!pImage) return;
    // Forcing the count to 1 makes the next Unreference the last one, however many references were
    // taken. Nothing may still be using the texture at this point.
    pImage->refCount = 1;
    pImage->Unreference();
    pImage = nullptr;
}

// Leaves the backdrop hidden, with no effects block and no fade. The index is kept as a phase
// offset, so that neighbouring backdrops do not pulse in step.
void gsBackdrop::Init(int i) {
    settings = gsBackdropSettings{0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, kDefaultBlend};
    alpha = fadeFrom = fadeTo = 0;
    fadeTime = fadeClock = 0.0f;
    stretch = 1.0f;
    index = i;
}

void gsBackdrop::Init(int i, const gsBackdropSettings& s) {
    Init(i);
    settings = s;
    stretch = 1.0f;
    alpha = s.alphaLow;
}

// Fades start from the alpha now shown, so a fade begun during a pulse or another fade does not
// jump. A time of 0 means no fade to Update, so it does not set the alpha at once as
// gsCard::StartFade does.
void gsBackdrop::StartFade(u8 to, float seconds) {
    fadeFrom = alpha;
    fadeTo = to;
    fadeTime = seconds;
    fadeClock = 0.0f;
}

// A running fade overrides the pulse by making low and high equal. On the frame after the fade
// ends the alpha pulses within the settings' range again, so a fade target outside that range does
// not last.
void gsBackdrop::Update(float time) {
    float low = settings.alphaLow, high = settings.alphaHigh;
    if (fadeTime != 0.0f) {
        fadeClock += kTick;
        const float f = clamp01(fadeClock / fadeTime);
        if (f >= 1.0f) fadeTime = 0.0f;
        // The byte difference is computed as an int, so downward fades work too. From 32 to 128
        // over 0.5 s, 15 ticks give f = 0.5 and an alpha of 80.
        low = high = nearestByte(static_cast<float>(fadeFrom) + f * static_cast<float>(fadeTo - fadeFrom));
    }
    // The sine is mapped from -1..1 to 0..1. With a range of 128 to 136 a sine of 0 gives 132.
    // Each index shifts the phase by one radian, and a cycle takes about 1.26 s.
    alpha = nearestByte(low + (std::sin(5.0f * time + static_cast<float>(index)) * 0.5f + 0.5f) * (high - low));
    // A slower wave, about 4.2 s long, that swings between 0.5 and 1.0. Draw uses it to widen the
    // quad.
    stretch = std::sin(1.5f * time + 0.25f * static_cast<float>(index)) * 0.25f + 0.75f;
}

void gsBackdrop::Draw(u128*& p, const u128* end) {
    if (!settings.visible || !p || !settings.effects || !settings.effects->fog.image || !pImage) return;
    // The room is checked before anything is written.
    if (end - p < kPacketQwords) sysStatus::Error("GameShell::UpdateDrawFrontEnd-aBackdropPacket is too small.\n");
    using namespace texgs;
    const u64 tex1 = u64{static_cast<u32>(-60) & 0xFFF} << 32;  // nearest filtering, K -60
    // The first tag covers the four register writes in p[1] to p[4] and does not end the packet.
    // The second tag covers four vertices of three quadwords, which makes 1 + 4 + 1 + 12 = 18, the
    // value of kPacketQwords. Change that constant along with this layout.
    p[0] = {gifTag(4, false, false, 0, kFlgPacked, 1), kRegsAd};
    p[1] = {pImage->Tex0(TEX_MODULATE, TEX_CONTEXT_1), kTex0_1};
    p[2] = {tex1, kTex1_1};
    // Makes the GS drop texels it has buffered, so that it does not sample those of an earlier
    // texture.
    p[3] = {0, kTexflush};
    p[4] = {settings.blend, kAlpha_1};
    // TRISTRIP, Gouraud, textured, blended, UV addressing: RGBAQ, UV, XYZF2 per vertex.
    // The packed XYZF2 takes its depth from bits 4 and up of the third word,
    // as the sprites' vertices do: a backdrop at a card's depth is level with it.
    const u32 prim = 4 | 1u << 3 | 1u << 4 | 1u << 6 | 1u << 8;
    // The register list sets the order of the three quadwords per vertex, so the loop below must
    // write colour, UV and position in just this order.
    p[5] = {gifTag(4, true, true, prim, kFlgPacked, 3), u64{kRgbaq} | u64{0x03} << 4 | u64{kXyzf2} << 8};
    // Half the stretched width is added on both sides. A frame 1000 units wide is drawn 1500 wide
    // at a stretch of 0.5 and 2000 wide at 1.0. The height does not pulse.
    const s32 half = static_cast<s32>(static_cast<float>(settings.x1 - settings.x0) * stretch) / 2;
    const s32 left = settings.x0 - half, right = settings.x1 + half;
    // Strip order is top left, top right, bottom left, bottom right; the UV arrays follow the same
    // order.
    const s32 xs[4] = {left, right, left, right}, ys[4] = {settings.y0, settings.y0, settings.y1, settings.y1};
    // UV coordinates count sixteenths of a texel.
    const s32 w = pImage->width * 16, h = pImage->height * 16;
    const s32 us[4] = {0, w, 0, w}, vs[4] = {0, 0, h, h};
    for (int i = 0; i < 4; i++) {
        // With modulation a colour of 128 leaves the texture's colour unchanged, so only the alpha
        // varies.
        putWords(p[6 + 3 * i], 128, 128, 128, alpha);
        putWords(p[7 + 3 * i], us[i], vs[i], 0, 0);
        putWords(p[8 + 3 * i], xs[i], ys[i], static_cast<s32>(settings.z), 0);
    }
    p += kPacketQwords;
}

void ResetBackdrop(gsBackdrop& b, Sprite_TexNoRot* s, int marginX, int marginY, gsEffects* effects) {
    if (!s) return;
    // The sprite's position is already in GS units for the real display, so only its width is
    // scaled below.
    const s32 x = spriteWord(s, 0), y = spriteWord(s, 1);
    gsBackdropSettings& g = b.settings;
    g.x0 = x - marginX;
    g.y0 = y - marginY;
    // Sprite sizes are half extents in pixels, so 32 is 2 for the full size times 16 for GS units.
    // A width of 64 on a 640 display spans 2048 units, or 128 pixels.
    g.x1 = x + static_cast<s32>(32 * static_cast<s32>(s->width) * displayWidth() / 640) + marginX;
    g.y1 = y + 32 * static_cast<s32>(s->height) + marginY;
    g.z = g.z1 = kFramedDepth;
    g.alphaLow = 128;
    g.alphaHigh = 136;
    g.visible = 1;
    g.effects = effects;
    g.blend = gsBackdrop::kDefaultBlend;
}

// Frames a text from its bounds, which are in GS units of a 640 by 224 layout. When centred is
// set, minX and minY are taken as the text's centre, and half its size is subtracted. The scale
// applies to the width only.
void ResetBackdrop(gsBackdrop& b, TextMessage* t, float scale, int marginX, int marginY, bool centred,
                   gsEffects* effects) {
    if (!t) return;
    const s32 w = t->maxX - t->minX;
    // Whole layout lines: the fraction of a line is dropped here, and the later factors 8 and 16
    // turn lines back into GS units.
    const s32 height = (t->maxY - t->minY) / 16;
    s32 left = t->minX, top = t->minY;
    const s32 scaled = static_cast<s32>(static_cast<float>(w) * scale);
    if (centred) {
        left -= scaled / 2;
        top -= 8 * height;
    }
    // 32768 is 2048 * 16, the layout's origin in GS units. The distance from it is what scales, so
    // it is taken off first and added back after. On a 448-line display a top 160 units below the
    // origin ends up 320 below it.
    const s32 X = (left - 32768) * displayWidth() / 640 + 32768;
    const s32 Y = (top - 32768) * displayHeight() / 224 + 32768;
    gsBackdropSettings& g = b.settings;
    g.x0 = X - marginX;
    g.y0 = Y - marginY;
    g.x1 = X + scaled * displayWidth() / 640 + marginX;
    g.y1 = Y + 16 * height + marginY;
    g.z = g.z1 = kFramedDepth;
    g.alphaLow = 32;
    g.alphaHigh = 40;
    g.visible = 1;
    g.effects = effects;
    g.blend = gsBackdrop::kDefaultBlend;
}

void ChangeTextAlphaMode(TextMessage* t, u8 a, u8 b, u8 c, u8 d, u8) {
    if (!t || !t->sprites) return;
    // For example 0, 2, 0, 1 gives 72, the additive blend the cards use.
    const u64 value = u64{a} | u64{b} << 2 | u64{c} << 4 | u64{d} << 6;
    for (u32 i = 0; i < t->spriteCount; i++)
        if (Sprite_TexNoRot* s = t->sprites[i]) sprSetAlphaRegister(s, value);
}

void SetSpritePos(Sprite_TexNoRot* s, int x, int y, int z) {
    if (!s) return;
    // Takes x and y in the 640 by 224 layout, relative to the origin at 2048. On a 640 by 448
    // display 100, 100 becomes (100 + 2048) * 16 = 34368 and (200 + 2048) * 16 = 35968. The
    // division comes before the factor 16, so sprites land on whole pixels.
    fontPlaceSprite(s, (x * displayWidth() / 640 + 2048) * 16, (y * displayHeight() / 224 + 2048) * 16, z, 1.0f);
    s->scale = 1.0f;
}

void UpdateDrawFrontEnd(gsBackdrop* backdrops, float& clock, u128* packet) {
    clock += kTick;
    if (!packet) {
        // Pulses and fades keep running without a packet, so they do not lag once drawing resumes.
        for (u32 i = 0; i < kGsBackdrops; i++) backdrops[i].Update(clock);
        return;
    }
    u128* p = packet;
    // The limit is counted in quadwords, 32768 / 16 = 2048, while eight backdrops need at most 8 *
    // 18 = 144.
    const u128* end = packet + kGsBackdropPacketBytes / sizeof(u128);
    for (u32 i = 0; i < kGsBackdrops; i++) {
        backdrops[i].Update(clock);
        backdrops[i].Draw(p, end);
    }
    // With no visible backdrop p has not moved, and an empty transfer is not started.
    if (p == packet) return;
    // The packet was written through the data cache. DMA reads memory, so the cache must be
    // written back before the transfer starts.
    FlushCache(0);
    PltDmaChan* gif = pltDmaGetChan(PLT_DMA_GIF);
    while (gif->chcr & kDmaChcrStr) pltSpinWait();
    // The channel being idle does not mean the GS has finished with earlier data, so the path is
    // waited for as well before sending.
    pltGsSyncPath(0, 0);
    pltDmaSendN(gif, packet, static_cast<int>(p - packet));
    while (gif->chcr & kDmaChcrStr) pltSpinWait();
    // Waiting here again means the packet block can be refilled as soon as this function returns.
    pltGsSyncPath(0, 0);
}

// ---- cards ----------------------------------------------------------------------------------

const char* const gsCardImageNames[kGsCardImages] = {"question.at", "ruins.at", "burial.at", "village.at",
                                                     "keep.at",     "island.at", "necro.at",  "inn.at"};

// Maps a level number to a picture in gsCardImageNames and to a name in the level name tables.
// Level 16 gives 3, which is village.at and HEIADOKO. The largest value is 6, which just fits the
// seven names, so a new picture index needs a name in each language.
const u8 aLevelImageIndex[kGsLevelImageIndices] = {
    0, 0, 0, 0, 0, 0, 0,  // 0..6
    1, 2, 3, 4, 5,        // 7..11, the inn interiors
    0, 1, 2, 2,           // 12..15
    3, 3, 3, 3,           // 16..19
    4, 4,                 // 20, 21
    5, 5, 5, 5,           // 22..25
    6, 6, 6,              // 26..28
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 29..38
};

// Entries follow the card picture index, with 0 for an empty slot. The x offset belongs to the
// text: longer names have a larger negative value, so revise it when a name changes.
const gsLevelName aImageIndexToLevelNameEnglish[kGsLevelNameImages] = {
    {"EMPTY", "empty", -30},  {"RUINS OF VAZI", "ruins of vazi", -90}, {"TAPUROKU", "tapuroku", -60},
    {"HEIADOKO", "heiadoko", -60}, {"VAITAKU", "vaitaku", -50}, {"MEIFITI", "meifiti", -40},
    {"RAHTUTUSAI", "rahtutusai", -80}};
const gsLevelName aImageIndexToLevelNameFrench[kGsLevelNameImages] = {
    {"VIDE", "vide", -30},    {"RUINES DE VAZI", "ruines de vazi", -110}, {"TAPUROKU", "tapuroku", -60},
    {"HEIADOKO", "heiadoko", -60}, {"VAITAKU", "vaitaku", -50}, {"MEIFITI", "meifiti", -40},
    {"RAHTUTUSAI", "rahtutusai", -80}};
const gsLevelName aImageIndexToLevelNameItalian[kGsLevelNameImages] = {
    {"VUOTO", "vuoto", -30},  {"ROVINE DI VAZI", "rovine di vazi", -110}, {"TAPUROKU", "tapuroku", -60},
    {"HEIADOKO", "heiadoko", -60}, {"VAITAKU", "vaitaku", -50}, {"MEIFITI", "meifiti", -40},
    {"RAHTUTUSAI", "rahtutusai", -80}};
const gsLevelName aImageIndexToLevelNameGerman[kGsLevelNameImages] = {
    {"LEER", "leer", -30},    {"DIE RUINEN VON VAZI", "die ruinen von vazi", -150}, {"TAPUROKU", "tapuroku", -60},
    {"HEIADOKO", "heiadoko", -60}, {"VAITAKU", "vaitaku", -50}, {"MEIFITI", "meifiti", -40},
    {"RAHTUTUSAI", "rahtutusai", -80}};
// Latin-1, as the string tables and the fonts hold it.
const gsLevelName aImageIndexToLevelNameSpanish[kGsLevelNameImages] = {
    {"VAC\xCD" "O", "vac\xED" "o", -30}, {"RUINAS DE VAZI", "ruinas de vazi", -110}, {"TAPUROKU", "tapuroku", -60},
    {"HEIADOKO", "heiadoko", -60}, {"VAITAKU", "vaitaku", -50}, {"MEIFITI", "meifiti", -40},
    {"RAHTUTUSAI", "rahtutusai", -80}};

const gsLevelName* gsLevelNames(unsigned language) {
    switch (language) {
    case 1: return aImageIndexToLevelNameFrench;
    case 2: return aImageIndexToLevelNameItalian;
    case 3: return aImageIndexToLevelNameGerman;
    case 4: return aImageIndexToLevelNameSpanish;
    default: return aImageIndexToLevelNameEnglish;
    }
}

u32 GetCardImageIndex(eLevel level) {
    // The cast turns a negative level into a huge number, so one comparison rejects both ends of
    // the range.
    return static_cast<u32>(level) < kGsLevelImageIndices ? aLevelImageIndex[level] : 0;
}

u32 GetCardImageIndexOfSummary(unsigned level) {
    // The level comes from save data and may be out of range, so it is checked before it indexes
    // the table.
    return level < kGsLevelImageIndices ? aLevelImageIndex[level] : 0;
}

u32 GetCardImageIndexOfSlot(int slot) {
    // A damaged slot shows the question card.
    if (mcgSlotDamaged(slot)) return 0;
    const mcgGameBufferSummary* summary = mcgGetSummaryData(slot);
    // A slot without a summary is looked up as the empty level, the same path a summary takes.
    return GetCardImageIndexOfSummary(summary ? summary->level : static_cast<unsigned>(kMcgEmptyLevel));
}

// Only forgets the sprite; it does not kill it. Call Destroy first on a card that still has one.
void gsCard::Init() {
    sprite = nullptr;
    fadeTime = fadeClock = 0.0f;
    targetAlpha = startAlpha = 0;
}

void gsCard::StartFade(u8 to, float seconds) {
    if (!sprite) return;
    // A zero time sets the alpha at once, and clearing fadeTime also cancels a fade in progress.
    if (seconds == 0.0f) {
        setSpriteAlpha(sprite, to);
        fadeTime = 0.0f;
        return;
    }
    startAlpha = static_cast<u8>(sprite->colour[1].a);
    targetAlpha = to;
    fadeClock = 0.0f;
    fadeTime = seconds;
}

// During a fade this is where the alpha will end, otherwise it is the alpha now shown. It is 0
// without a sprite.
u8 gsCard::GetTargetAlpha() const {
    if (!sprite) return 0;
    return fadeTime != 0.0f ? targetAlpha : static_cast<u8>(sprite->colour[1].a);
}

void gsCard::Update(float frameTime) {
    if (!sprite || fadeTime == 0.0f) return;
    fadeClock += frameTime;
    // Fades up start 0.05 s late.
    const float clock = startAlpha < targetAlpha ? fadeClock - 0.05f : fadeClock;
    // The late start makes the clock negative at first, which the clamp holds at 0. A 0.5 s fade
    // up is therefore halfway at 0.3 s and complete at 0.55 s, while a fade down takes 0.5 s.
    const float f = clamp01(clock / fadeTime);
    // This frame still writes the final alpha; later calls return early.
    if (f >= 1.0f) fadeTime = 0.0f;
    const u8 a = static_cast<u8>(static_cast<int>(static_cast<float>(startAlpha) +
                                                  f * static_cast<float>(targetAlpha - startAlpha)) & 255);
    setSpriteAlpha(sprite, a);
    // The new alpha sits in the vertex packet in the data cache and has to reach memory before DMA
    // reads it.
    FlushCache(0);
}

void gsCard::Update() { Update(engGetFrameTime()); }

void gsCard::Destroy() {
    if (!sprite) return;
    // Without a sprite manager only the pointer is cleared.
    if (SpriteManager* sm = game.sfxManager.spriteManager) sm->KillSprite(sprite);
    sprite = nullptr;
}

// Run this before LoadCardImages, which leaves the entry untouched when a picture cannot be read.
// The null then tells the later steps to skip it.
void InitCardImages(texQV2Image2** images) {
    for (u32 i = 0; i < kGsCardImages; i++) images[i] = nullptr;
}

void TweakCardImage(texAlignedImage& image) { texVramManager2::MakeBlackTransparent(image); }

void LoadCardImages(texQV2Image2** images) {
    texAlignedImage2::StartUsingSystemTempBuffer();
    for (u32 i = 0; i < kGsCardImages; i++) {
        char path[64];
        std::snprintf(path, sizeof path, "shell/%s%s", gsLanguageDirectory(Game::language), gsCardImageNames[i]);
        texAlignedImage2 image(path);
        if (!image.IsValid()) continue;
        // Must come before the texture is built from the image, or the black surround would stay
        // opaque.
        TweakCardImage(image);
        images[i] = new texQV2Image2(&image, false);
        images[i]->Reference();
    }
    texAlignedImage2::StopUsingSystemTempBuffer();
}

void DestroyCardImages(texQV2Image2** images) {
    for (u32 i = 0; i < kGsCardImages; i++) {
        if (!images[i]) continue;
        // As in gsBackdrop::Shutdown, this makes the next Unreference the last, so destroy the
        // card sprites that show these pictures first.
        images[i]->refCount = 1;
        images[i]->Unreference();
        images[i] = nullptr;
    }
}

void InitCardSprites(gsCard* cards) {
    for (u32 i = 0; i < kGsCards; i++) cards[i].Init();
}

void CreateCardSprite(gsCard& card, texQV2Image2* picture) {
    // Clears the fade state first, because Init(s) at the end sets only the sprite. On an early
    // return the card is left empty, and the other card functions skip it.
    card.Init();
    SpriteManager* sm = game.sfxManager.spriteManager;
    if (!sm || !picture) return;
    Sprite tmpl;
    tmpl.position = Point4d(0.0f, 0.0f, 0.0f, 1.0f);
    // Sprites take half extents, so a 128 pixel picture gets 64.
    tmpl.width = static_cast<float>(picture->width / 2);
    tmpl.height = static_cast<float>(picture->height / 2);
    Sprite_TexNoRot* s = sm->DrawSprite(2, &tmpl, SPRITE_FLAG_SCREEN);
    if (!s) return;
    s->lifetime = -1;
    // Gives up the texture the new sprite came with before the card picture is bound in its place.
    if (s->anim.texture) s->anim.texture->UnreferenceSafe();
    s->anim.texture = nullptr;
    // A provisional place, pixel 1972, 1952 in GS space, kept only if the script has no position
    // for the card.
    fontPlaceSprite(s, 31552, 31232, static_cast<s32>(kCardDepth), 1.0f);
    if (s->gif && s->vtx) s->bind(picture, true);
    s->scale = 1.0f;
    if (!(s->flags & kLockColour)) {
        // Above 128 the modulation brightens: 180 / 128 shows the picture at about 1.4 times its
        // own colour.
        s->colour[1].r = s->colour[1].g = s->colour[1].b = 180;
        if (s->vtx) std::memcpy(&s->vtx->rgba2, &s->colour[1], 16);
    }
    if (!(s->flags & kLockAlpha)) {
        // The card starts invisible and appears only when a fade raises its alpha.
        s->colour[1].a = 0;
        s->pass = 1;
        if (s->vtx) std::memcpy(&s->vtx->rgba2, &s->colour[1], 16);
    }
    sprSetAlphaRegister(s, kAdditive);
    card.Init(s);
}

void CreateCardSprites(gsCard* cards, texQV2Image2* const* images) {
    FrontendManager& fe = game.frontendManager;
    for (int slot = 0; slot < static_cast<int>(kGsCards); slot++) {
        CreateCardSprite(cards[slot], images[GetCardImageIndexOfSlot(slot)]);
        char nx[20], ny[20];
        std::snprintf(nx, sizeof nx, "FrontEndCard%iX", slot);
        std::snprintf(ny, sizeof ny, "FrontEndCard%iY", slot);
        // Both variables must exist before they are read. A card lacking either keeps its
        // provisional place and depth.
        if (!cards[slot].sprite || !fe.variables.lookup(nx) || !fe.variables.lookup(ny)) continue;
        const int x = std::atoi(fe.fe_get_data(nx)), y = std::atoi(fe.fe_get_data(ny));
        SetSpritePos(cards[slot].sprite, x, y, static_cast<int>(kFramedDepth));
    }
}

void DestroyCardSprites(gsCard* cards) {
    for (u32 i = 0; i < kGsCards; i++) cards[i].Destroy();
}

void UpdateCardSprites(gsCard* cards) {
    for (u32 i = 0; i < kGsCards; i++) cards[i].Update();
}

void StartCardSpriteFade(gsCard* cards, u8 to, float seconds) {
    for (u32 i = 0; i < kGsCards; i++) cards[i].StartFade(to, seconds);
}

void GetCardGameTimes() {
    static const char* const kNames[kGsCards] = {"feGameATime", "feGameBTime", "feGameCTime"};
    for (int slot = 0; slot < static_cast<int>(kGsCards); slot++) {
        const mcgGameBufferSummary* summary = mcgGetSummaryData(slot);
        // A blank replaces the time of an unused slot, so text from an earlier save does not stay
        // on screen. The converter is given no size, so its result must fit in 16 bytes with the
        // terminator.
        char text[16] = " ";
        if (summary && summary->used) GameShell::ConvertSecondsToTime(summary->gameSeconds, text);
        game.frontendManager.fe_set_data(kNames[slot], text);
    }
}

void GetCardCompletedText() {
    static const char* const kNames[kGsCards] = {"feGameACompleted", "feGameBCompleted", "feGameCCompleted"};
    const char* completed = gStringTableManager ? gStringTableManager->GetString(1057) : nullptr;
    for (int slot = 0; slot < static_cast<int>(kGsCards); slot++) {
        const mcgGameBufferSummary* summary = mcgGetSummaryData(slot);
        // Bit 0x2 of the summary's flags marks a completed game, and it counts only when the slot
        // is in use.
        const bool done = summary && summary->used && (summary->flags & 0x2);
        game.frontendManager.fe_set_data(kNames[slot], done && completed ? completed : " ");
    }
}

// ---- the title's effects ------------------------------------------------------------------

void TattooEffect(u8 event, int value, Sprite_TexNoRot* sprite) {
    // The effect's int argument carries a pointer, which works only where pointers are 32 bits
    // wide.
    gsEffects* fx = reinterpret_cast<gsEffects*>(value);
    if (!fx || !sprite) return;
    // Event 0 sets the effect up, 1 runs once per frame and 2 tears the fog down. The fog and
    // clocks used by event 1 are prepared by event 0.
    switch (event) {
    case 0: {
        // The shimmer draws the picture; the sprite itself stays clear.
        sprite->colour[1].a = 0;
        sprite->pass = 1;
        if (sprite->vtx) std::memcpy(&sprite->vtx->rgba2, &sprite->colour[1], 16);
        Shimmer2DSettings s = Shimmer2DSettings::Default;
        s.fullIntensity = 10.0f;
        s.x = 0;
        s.y = 48;
        s.hAmplitude = 12.0f;
        s.vAmplitude = 12.0f;
        s.z = 300;
        s.passes = 4;
        s.phaseStep = 0.0667f;
        s.alpha = 48;
        // The shimmer draws the sprite's own texture, so the sprite must have its picture by the
        // time event 0 arrives.
        fx->tattoo.Init(sprite->anim.texture, s);
        fx->fog.Init(ProcFogSettings{128, 128, 128, 170});
        fx->swingDown = 0;
        fx->swing = fx->clock = 0.0f;
        break;
    }
    case 1: {
        float dt = engGetFrameTime();
        // A long frame counts as at most 1/30 s, so a loading pause does not make the swing jump.
        if (dt > 0.0333f) dt = 0.0333f;
        fx->swing += fx->swingDown ? -dt : dt;
        fx->clock += dt;
        fx->tattoo.Update(fx->swing);
        fx->tattoo.Draw();
        // With stillTattoo set the direction is never reversed, and swing goes on counting the way
        // it was heading.
        if (!fx->stillTattoo) {
            // Swing climbs from 0 to 10, falls to -15 and climbs again, so the first leg lasts 10
            // s and later ones 25 s.
            if (!fx->swingDown && fx->swing >= 10.0f) fx->swingDown = 1;
            else if (fx->swingDown && fx->swing <= -15.0f) fx->swingDown = 0;
        }
        // The fog fades in over the first quarter second: a clock of 0.125 gives 25, and from 0.25
        // on it stays at 50. It uses clock because swing also runs backwards.
        const u8 fogAlpha = static_cast<u8>(clamp01(4.0f * fx->clock) * 50.0f);
        if (fogAlpha) {
            fx->fog.Update(0.4f * fx->clock);
            fx->fog.Draw(fogAlpha);
        }
        int x, y;
        fx->tattoo.GetPosition(x, y);
        // Each frame covers the fraction tattooRateY of the remaining distance, which slows the
        // move near its target. From 48 towards 148 at a rate of 0.1 the steps are 58, then 67.
        fx->tattoo.SetPosition(x, static_cast<int>(static_cast<float>(y) +
                                                   static_cast<float>(fx->tattooTargetY - y) * fx->tattooRateY));
        break;
    }
    case 2: fx->fog.Destroy(); break;
    default: break;
    }
}

void LogoSpriteEffect(u8 event, int value, Sprite_TexNoRot* sprite) {
    gsEffects* fx = reinterpret_cast<gsEffects*>(value);
    if (!sprite) return;
    // Start hides the logo so that the frame events can fade it in. It needs no effects block,
    // unlike the frame event.
    if (event == 0) {
        sprite->colour[1].a = 0;
        sprite->pass = 1;
        if (sprite->vtx) std::memcpy(&sprite->vtx->rgba2, &sprite->colour[1], 16);
        return;
    }
    if (event != 1 || !fx) return;
    const s32 a = sprite->colour[1].a;
    // Eases the alpha by a fraction of what remains: from 0 towards 128 at a rate of 0.25 it goes
    // to 32, then 56.
    setSpriteAlpha(sprite, static_cast<u8>(static_cast<s32>(static_cast<float>(a) +
                                                             static_cast<float>(fx->logoTargetAlpha - a) *
                                                                 fx->logoAlphaRate)));
    const float h = static_cast<float>(ssLayoutHeight());
    // The layout's top edge in GS units: the centre less half the layout height.
    const s32 top = ssCentreY() - static_cast<s32>(h / 2.0f * 16.0f);
    const s32 sy = spriteWord(sprite, 1);
    const s32 yf = static_cast<s32>(static_cast<float>(sy - top) / 16.0f / (h / 448.0f) + 0.5f);
    const s32 moved =
        static_cast<s32>(static_cast<float>(yf) + static_cast<float>(fx->logoTargetY - yf) * fx->logoRateY);
    const s32 y = top + static_cast<s32>(16.0f * static_cast<float>(moved) * h / 448.0f);
    // X and depth are passed back as the raw words they were stored as, while w is a real float
    // and needs no such reading.
    fontPlaceSprite(sprite, spriteWord(sprite, 0), y, spriteWord(sprite, 2), sprite->position.w);
}

// The font manager: fonts (sticker databases whose records are glyphs), the
// layout of strings into screen sprites, text messages with their colour and
// scale effects, text windows that wrap and reveal text, and subtitle files.
#pragma once
#include <cstddef>

#include "eng/engUtil.h"
#include "plt/types.h"
#include "tSystem/memList.h"

class SpriteManager;
class ParticleManager;
class Sprite_TexNoRot;
class texStickerDatabase;
struct texStickerData;
class texQV2Image2;
class texAlignedImage;
class TextWindow;
class FontManager;

enum : s32 {
    kFontSlots = 8,
    kFontShortMessages = 128,
    kFontLongMessages = 6,
    kFontShortChars = 48,
    kFontLongChars = 384,
    kFontWindows = 8,
    kFontSubtitleBufferSize = 10240,
    kFontSubtitleSpeeds = 128,
    kFontSubtitlePages = 8,
    kFontPromptChars = 32,
};

// Codes the layout knows by name.
enum : u16 {
    kFontCodeNewLine = 13,
    kFontCodeSpace = 32,
    kFontCodeHighlight = 0x485F,  // "_H"
    kFontCodeNormal = 0x4E5F,     // "_N"
    kFontRangeEnd = 0xFFFF,
};

// Message flags.
enum : u16 {
    kTextCentred = 1,
    kTextKeepAlive = 2,
    kTextColourByCode = 4,
    kTextHighlighted = 8,
};

// Effect states.
enum : u16 {
    kTextNoEffect = 0,
    kTextFadingIn = 1,
    kTextStrobeToMain = 2,
    kTextFadingOut = 3,
    kTextStrobeToStrobe = 4,
};

// Palettes a double-byte font is drawn with when its single-byte characters
// come from a redirect font.
struct KanjiSimulatedFont {
    u16 highlightPalette;  // 0xFFFF unset
    u16 normalPalette;
    u8 highlight[4];  // r, g, b, pad
    u8 normal[4];
};
static_assert(sizeof(KanjiSimulatedFont) == 12);

// The effect block a caller fills and a message keeps as its own.
struct TextEffects {
    u16 state;
    u16 flags;
    float timeLeft;   // fade-in time, then the time left of the fade-in or strobe phase
    float fadeOut;    // fade-out time (0: none), then its time left
    float strobe;     // strobe half period
    float interval;   // colour step interval
    float lastStep;   // time of the last colour step
    u8 startColour[4];
    u8 fadeOutColour[4];
    u8 mainColour[4];
    u8 strobeColour[4];
    u8 currColour[4];
    float change[4];  // per step, red, green, blue, alpha
    float scale;
    float scaleSpeed;  // per 1/60 s
    float scaleLimit;

    void Default();
};
static_assert(sizeof(TextEffects) == 72);

class TextMessage {
public:
    memNode link;
    s16 spaceWidth;
    s16 lineHeight;
    float duration;  // negative: forever
    float start;
    s32 cursorX, cursorY;  // 12.4
    s32 z;
    u16 spriteCount;
    u16 breakIndex;  // slot where the current word starts
    Sprite_TexNoRot** sprites;
    u16 pool;   // 1 short, 2 long
    u16 block;  // sprite-pointer block
    TextEffects fx;
    u8 colour[4];
    s32 minX, maxX, minY, maxY;
    TextWindow* window;
    FontManager* fm;
    u32 generation;  // which use of its pool slot this message is (see FontManager::MessageHandle)

    TextMessage();
    ~TextMessage();

    // The glyph slots a message of this pool holds.
    u32 Capacity() const { return pool == 2 ? kFontLongChars : kFontShortChars; }
    float Scale() const { return fx.scale; }

    int SetSprite(texStickerData* glyph, SpriteManager* sm, texQV2Image2* image, const texAlignedImage* ramImage);
    void SetFaders(const u8* to, const u8* from, float time);
    void SetFadeIn(float time);
    void FadeOut(float now, float time);
    void StartStrobe();
    void StopStrobe();
    void SetEffects(const TextEffects* effects);
    void SetCurrRGBA();
    void SetZ(int z);
    void Move(int dx, int dy);
    void SetScale(float scale);
    void SetHandle(unsigned short handle);
    void SetDefault(const texStickerData* record);
    void Update(float now);
    // Releases every glyph sprite and empties the slots.
    void ReleaseSprites();
    // Releases the last `count` glyph sprites.
    void ReleaseLast(u32 count);
};

class TextWindow {
public:
    memNode link;
    Sprite_TexNoRot* background;  // untextured screen sprite, or null
    TextMessage* message;         // current subtitle message
    const char* text;
    s32 left, top, right, bottom;  // 12.4
    s32 cursorX, cursorY;
    s32 z;
    float lifetime;    // seconds empty before it dies (0: at once)
    float emptySince;  // -1: not yet empty
    float lastReveal;
    float revealSpeed;
    float baseSpeed;
    u16 pageStart[kFontSubtitlePages];
    s32 done;
    s32 waiting;
    s16 lineSpacing;  // 12.4
    u16 messageCount;
    u16 position;       // bytes of the text consumed
    u16 revealed;
    u16 breakPosition;
    u16 charPosition;   // position before the current character
    u8 lineCount;
    u8 font;
    u8 caseFlags;  // bit 0 upper case, bit 1 lower case
    u8 linesToScroll;
    u8 pageCount;
    u8 promptChars;
    u8 backgroundAlpha;

    TextWindow();
    ~TextWindow();

    void setBackgroundRGB(FontManager* fm, SpriteManager* sm, unsigned r, unsigned g, unsigned b);
    void setBackgroundAlpha(unsigned a);
    void ShowBackground();
    void HideBackground();
    int SetSubtitle(FontManager* fm, unsigned index);
    void Subtitle(FontManager* fm, const TextEffects* effects, float duration, unsigned char font);
    void SubtitleSlow(FontManager* fm, const TextEffects* effects, float duration, unsigned char font);
    void Update(FontManager* fm);
    void ShowAll();
    void HideAll();
    void ButtonPrompt(FontManager* fm);
    void ButtonPromptOff(FontManager* fm);
    void ScrollUp();
    void NextPage();
    void PrintLine(FontManager* fm);
    int NextSubtitle(FontManager* fm);

private:
    // Lays out the text from the text position until a page is full or the
    // text ends; `startMessage` begins a new subtitle message first.
    void layout(FontManager* fm);
    void resetCursor();
    void countPage();
};

class FontManager {
public:
    SpriteManager* spriteManager;
    ParticleManager* particleManager;  // the clock of all text times
    float now;
    s32 fontCount;
    s32 shortCount, longCount, windowCount;
    memListBuffer shortPool;
    memListBuffer longPool;
    Sprite_TexNoRot** shortBlocks;  // 128 x 48
    Sprite_TexNoRot** longBlocks;   // 6 x 384
    u8 shortUsed[kFontShortMessages];
    u8 longUsed[kFontLongMessages];
    memListBuffer windowPool;
    s32 originX, originY;
    float scaleX, scaleY;
    float invScaleX, invScaleY;
    u8 paused;
    u8 subtitlesOn;
    u8 pageWaiting;
    u8 updateWhilePaused;
    u16* subtitleOffsets;
    u8* subtitleSpeeds;
    s32 subtitleCount;
    s32 subtitleSize;  // bytes of the loaded file
    alignas(16) char subtitleBuffer[kFontSubtitleBufferSize];
    texStickerDatabase* fonts[kFontSlots];
    texQV2Image2* images[kFontSlots];
    u16* ranges[kFontSlots];
    texStickerDatabase* currentFont;
    texQV2Image2* currentImage;
    s32 tempBlock;
    s32 tempSecond;
    s8 current;
    u8 doubleByteMask;
    s8 kanjiRedirect;
    u8 forcedDoubleByteMask;
    u8 buttonPrompts;
    s32 specialTextureBlock;
    s32 specialPaletteBlock;
    KanjiSimulatedFont kanji[kFontSlots];
    // The prompt a full subtitle page shows (set by the effect manager).
    char promptText[kFontPromptChars];
    u32 messageGeneration;  // counts the messages made, for their handles

    FontManager();
    ~FontManager();
    FontManager(const FontManager&) = delete;
    FontManager& operator=(const FontManager&) = delete;

    void Init();
    void Init(ParticleManager* particles, SpriteManager* sprites, int textureBlock, int second);
    void SetTempTextureBlock(int block, int second);
    void SetSpecialFontLocation(int textureBlock, int paletteBlock);
    int SetDefaultFont(const char* name, bool gsResident, bool doubleByte);
    int SetDefaultFont(unsigned char index);
    void SetKanjiSimulatedFont(int index, const KanjiSimulatedFont& font);
    const KanjiSimulatedFont* GetKanjiSimulatedFont(int index) const;
    void SetKanjiRedirectFont(signed char font) { kanjiRedirect = font; }
    void SetEnableButtonPrompt(bool on) { buttonPrompts = on ? 1 : 0; }
    bool GetEnableButtonPrompt() const { return buttonPrompts != 0; }
    static bool isKanjiChar(unsigned short c) { return (c & 0x80) != 0; }
    bool IsDoubleByte(int font) const {
        return font >= 0 && font < kFontSlots && (((doubleByteMask | forcedDoubleByteMask) >> font) & 1);
    }

    TextMessage* AllocString(int length);
    TextMessage* PrintString(int x, int y, const char* text, float duration, TextWindow* window);
    TextMessage* PrintString(IVector3d* position, const char* text, float duration, TextEffects* effects,
                             TextWindow* window);
    int ParseString(const char* text, TextMessage* message, TextWindow* window);
    int ProcessCode(unsigned short code, TextMessage* message, TextWindow* window);
    int LookUpChar(unsigned short code, TextMessage* message, TextWindow* window);
    void ShowMessage(TextMessage* message);
    void InitTempImage(const texStickerDatabase* db, texQV2Image2* image);

    void Update();
    void FadeOutMessage(TextMessage* message, float time, bool keepAlive);
    void KillMessage(TextMessage* message);
    void KillWindow(TextWindow* window);
    void KillAllWindows();
    void KillAllMessages();
    TextWindow* CreateWindow(int x0, int y0, int x1, int y1, short lineSpacing, int z);
    TextWindow* CreateSubtitleWindow(const char* file, int x0, int y0, int x1, int y1, short lineSpacing, int z);
    TextWindow* AllocWindow();
    int OpenSubtitleFile(const char* name);
    // Parses a subtitle file already in the subtitle buffer (`size` bytes).
    int ParseSubtitles(u32 size);
    void TurnOnSubtitles();
    void TurnOffSubtitles();
    void ApplyPausedTime(float pause);

    // Whether `message` is a live message of the pools (script handles are checked with it).
    bool IsMessage(const TextMessage* message) const;
    // A checked handle of a live message: its pool and sprite block (the
    // index) and its generation, never 0. A slot used again by a later
    // message gets a new generation, so an old handle finds nothing.
    u32 MessageHandle(const TextMessage* message) const;
    // The live message of a handle; null once that message has been killed.
    TextMessage* MessageFromHandle(u32 handle) const;
    // The record index of `code` in font `font`'s range table; -1 when missing.
    int GlyphIndex(int font, unsigned short code) const;
    // The clock in seconds (refreshes `now`).
    float Clock();
    // The sprite manager's pixel scales (1.0 without one).
    float PixelScaleX() const;
    float PixelScaleY() const;
    // Screen position of a message position (12.4), mapped to the display.
    s32 MapX(s32 x) const;
    s32 MapY(s32 y) const;
    // The subtitle text `index` (null when none).
    const char* SubtitleText(unsigned index) const;
    // The speed factor of subtitle `index`.
    float SubtitleFactor(unsigned index) const;
    // A new line in `window` for `message` (its current word moves along
    // unless the break is a space); 0 when the window is full.
    int wrapLine(TextMessage* message, TextWindow* window, bool isSpace);
    void overflowed(TextMessage* message, TextWindow* window);
};

// The message's colour on a glyph sprite (the sprite's keep bits 16 and 32
// protect its colour and alpha); alpha other than 128 draws it translucent.
void fontSetGlyphColour(Sprite_TexNoRot* s, const u8* colour);
// A screen sprite's position words: x, y, z as integers, w the scale.
void fontPlaceSprite(class Sprite* s, s32 x, s32 y, s32 z, float w);
s32 fontSpriteWord(const class Sprite* s, int i);

// Reads the code at `pos` of `text` and moves past it: a tilde-enclosed name,
// a two-byte character of a double-byte font, or one byte. False at the end
// of the text (a code that the end cuts short ends the text too).
bool fontReadCode(const char* text, u32& pos, bool doubleByte, u16& code);

// The reveal speed factors by speed index.
extern const float aSpeedScales[12];
// The speed index of a speed code character.
int fontSpeedIndex(char c);

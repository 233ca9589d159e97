// What the title shell puts on screen: the three logo screens at power-on,
// the swaying tattoo and the logo of the title, the eight pulsing backdrops
// behind menu texts and save cards, the three save-slot cards with their
// pictures, and the card texts the front-end script shows. All of it runs
// inside splash-screen frames; the shell owns the backdrops, the cards, the
// card pictures, the packet block and the effects block and hands them in.
#pragma once
#include "flow/levelstart.h"
#include "fx/procfog.h"
#include "fx/shimmer.h"
#include "plt/types.h"

class Sprite_TexNoRot;
class TextMessage;
class texAlignedImage;
class texQV2Image2;

enum : u32 {
    kGsBackdrops = 8,
    kGsCards = 3,
    kGsCardImages = 8,
    kGsBackdropPacketBytes = 32768,
    kGsLevelImageIndices = 39,
    kGsLevelNameImages = 7,
};

// The language's directory of the shell's pictures ("OLVA_EN/" ..; none for
// languages 5, 6 and any other).
const char* gsLanguageDirectory(unsigned language);

// The effects block of the title front end.
struct gsEffects {
    Shimmer2D tattoo;
    ProcFog fog;
    float swing;
    float clock;
    s32 swingDown;
    u32 stillTattoo;  // non-zero: the tattoo does not swing
    s32 logoTargetY;
    float logoRateY;
    s32 tattooTargetY;
    float tattooRateY;
    u8 logoTargetAlpha;
    float logoAlphaRate;
};

// ---- logo screens ---------------------------------------------------------------------------

void ShowPublisherScreen();
void ShowStudioScreen();
void ShowLegalScreen();

// ---- backdrops ------------------------------------------------------------------------------

struct gsBackdropSettings {
    s32 x0, y0;  // top-left corner, GS 12.4 units
    u32 z;
    s32 x1, y1;  // bottom-right corner
    u32 z1;      // set like z, not drawn
    u8 alphaLow, alphaHigh;  // the pulse range
    u32 visible;
    gsEffects* effects;  // drawn only while its fog has a texture
    u64 blend;           // ALPHA_1
};

class gsBackdrop {
public:
    enum : u64 { kDefaultBlend = 73 };
    enum { kPacketQwords = 18 };  // what one Draw appends

    gsBackdropSettings settings;
    u8 alpha;
    u8 fadeFrom, fadeTo;
    float fadeTime;  // 0: no fade
    float fadeClock;
    float stretch;   // 0.5 .. 1.0
    s32 index;

    static texQV2Image2* pImage;  // the shared texture, reference counted

    gsBackdrop() { Init(0); }
    static void Startup();
    static void Shutdown();
    void Init(int i);
    void Init(int i, const gsBackdropSettings& s);
    void SetSettings(const gsBackdropSettings& s) { settings = s; }
    void StartFade(u8 to, float seconds);
    void Update(float time);
    // Appends the backdrop's GIF packet at `p` (nothing when it is hidden);
    // a packet that would pass `end` stops the game.
    void Draw(u128*& p, const u128* end);
};

// Frames sprite `s` (nothing for a null sprite).
void ResetBackdrop(gsBackdrop& b, Sprite_TexNoRot* s, int marginX, int marginY, gsEffects* effects);
// Frames text `t` (nothing for a null text).
void ResetBackdrop(gsBackdrop& b, TextMessage* t, float scale, int marginX, int marginY, bool centred,
                   gsEffects* effects);
// Writes a | b << 2 | c << 4 | d << 6 into the ALPHA_1 of every glyph of `t`.
void ChangeTextAlphaMode(TextMessage* t, u8 a, u8 b, u8 c, u8 d, u8 e);
void SetSpritePos(Sprite_TexNoRot* s, int x, int y, int z);
// One front-end frame of the backdrops: the clock advances by 1/60 s, each
// backdrop updates and draws into `packet` (32,768 bytes), and a packet that
// is not empty goes to the GS on the GIF channel. Without a packet nothing is drawn.
void UpdateDrawFrontEnd(gsBackdrop* backdrops, float& clock, u128* packet);

// ---- cards ----------------------------------------------------------------------------------

class gsCard {
public:
    Sprite_TexNoRot* sprite;
    float fadeTime;  // 0: no fade
    float fadeClock;
    u8 targetAlpha;
    u8 startAlpha;

    gsCard() { Init(); }
    void Init();
    void Init(Sprite_TexNoRot* s) { sprite = s; }
    void StartFade(u8 to, float seconds);
    u8 GetTargetAlpha() const;
    // One frame of `frameTime` seconds of the fade.
    void Update(float frameTime);
    void Update();
    void Destroy();
};

extern const char* const gsCardImageNames[kGsCardImages];
extern const u8 aLevelImageIndex[kGsLevelImageIndices];
struct gsLevelName {
    const char* upper;
    const char* lower;
    s32 x;
};
extern const gsLevelName aImageIndexToLevelNameEnglish[kGsLevelNameImages];
extern const gsLevelName aImageIndexToLevelNameFrench[kGsLevelNameImages];
extern const gsLevelName aImageIndexToLevelNameItalian[kGsLevelNameImages];
extern const gsLevelName aImageIndexToLevelNameGerman[kGsLevelNameImages];
extern const gsLevelName aImageIndexToLevelNameSpanish[kGsLevelNameImages];
// The table of `language` (English for any without its own).
const gsLevelName* gsLevelNames(unsigned language);

// The picture a level's card shows (0, the empty slot, past the table).
u32 GetCardImageIndex(eLevel level);
// The picture of a slot whose summary names `level` (any value of the u16 field).
u32 GetCardImageIndexOfSummary(unsigned level);
// The picture save slot `slot`'s card shows (0, the empty slot, without a summary).
u32 GetCardImageIndexOfSlot(int slot);

void InitCardImages(texQV2Image2** images);
void LoadCardImages(texQV2Image2** images);
void DestroyCardImages(texQV2Image2** images);
void TweakCardImage(texAlignedImage& image);
void InitCardSprites(gsCard* cards);
void CreateCardSprites(gsCard* cards, texQV2Image2* const* images);
void CreateCardSprite(gsCard& card, texQV2Image2* picture);
void DestroyCardSprites(gsCard* cards);
void UpdateCardSprites(gsCard* cards);
void StartCardSpriteFade(gsCard* cards, u8 to, float seconds);
// "feGameATime" .. and "feGameACompleted" ..
void GetCardGameTimes();
void GetCardCompletedText();

// ---- the title's effects ------------------------------------------------------------------

// Splash effects: `value` is the effects block.
void TattooEffect(u8 event, int value, Sprite_TexNoRot* sprite);
void LogoSpriteEffect(u8 event, int value, Sprite_TexNoRot* sprite);

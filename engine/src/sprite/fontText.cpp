// Text messages (glyph sprites with fades, strobes and scaling), text windows
// with their subtitle reveal and button prompt, and the font manager's
// message, window and subtitle control.
#include <cstdio>
#include <initializer_list>
#include <cstring>
#include <new>

#include "sprite/font.h"
#include "sprite/sprite.h"
#include "sprite/spriteMan.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysFile.h"
#include "tSystem/sysPrintf.h"
#include "tSystem/sysStatus.h"
#include "tex/texQV2Image2.h"
#include "texManager/texGsWords.h"
#include "texManager/texSticker.h"

// Factors on a window's base reveal speed; the wait between glyphs is 1 minus the product. With a
// base of 0.95, entry 5 (1.0) waits 0.05 and entry 0 (0.5) waits 0.525, so factors above 1 quicken
// the text.
const float aSpeedScales[12] = {0.5f, 0.6f, 0.988f, 1237.0f / 1250.0f, 0.99f, 1.0f,
                                1.00004f, 1.0001f, 1.005f, 1.0157f, 1.0159f, 1.02f};

// Digits give 0 to 9, 'A' gives 10 and 'B' gives 11. Other characters are held to 10 or 11, so the
// result is a valid index into the table above.
int fontSpeedIndex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    const int i = c - '7';
    return i < 10 ? 10 : i > 11 ? 11 : i;
}

namespace {

// The shortest fade, about one frame at 60 Hz; it also keeps an interval from being 0 where a fade
// has no steps.
constexpr float kMinStep = 0.0166f;
constexpr u16 kNoPage = 0xFFFF;

// The range is cut before the cast, because converting a float outside the range of a byte is
// undefined. Fractions are dropped.
u8 clampByte(float v, float top) { return static_cast<u8>(v < 0.0f ? 0.0f : v > top ? top : v); }

// A glyph sprite goes back to the sprite manager at the end of the frame
// and is not drawn again.
void releaseGlyph(Sprite_TexNoRot* s) {
    if (!s) return;
    s->lifetime = 0;
    s->flags |= SPRITE_FLAG_HIDDEN;
}

void putUv(SprQword& q, u32 u, u32 v) {
    const u32 w[4] = {u, v, 0, 0};
    std::memcpy(&q, w, 16);
}

// Follows the rules of fontSetGlyphColour for alpha alone, protection flag and pass included, and
// leaves the RGB as it is.
void setBackgroundAlphaNow(Sprite_TexNoRot* s, u8 a) {
    if (!s) return;
    if (!(s->flags & 32)) s->colour[1].a = a;
    if (s->vtx) std::memcpy(&s->vtx->rgba2, &s->colour[1], 16);
    s->pass = s->colour[1].a == 128 ? 0 : 1;
}

}  // namespace

// Neutral effects: all colours are equal, so a fade started from them changes nothing, and a scale
// speed of 0 keeps the size fixed.
void TextEffects::Default() {
    state = 0;
    flags = 0;
    timeLeft = fadeOut = strobe = interval = lastStep = 0.0f;
    for (u8* c : {startColour, fadeOutColour, mainColour, strobeColour, currColour}) std::memset(c, 128, 4);
    for (float& d : change) d = 0.0f;
    scale = 1.0f;
    scaleSpeed = 0.0f;
    scaleLimit = 1.0f;
}

// ---- messages ----------------------------------------------------------------------------

TextMessage::TextMessage()
    : link{}, spaceWidth(0), lineHeight(0), duration(0.0f), start(0.0f), cursorX(0), cursorY(0), z(0),
      spriteCount(0), breakIndex(0), sprites(nullptr), pool(0), block(0), fx{}, colour{}, minX(0), maxX(0), minY(0),
      maxY(0), window(nullptr), fm(nullptr), generation(0) {
    // A scale of 0 would give each glyph an advance of 0, so the neutral size is set here.
    fx.scale = 1.0f;
    fx.scaleSpeed = 0.0f;
    fx.scaleLimit = 1.0f;
}

// Detaches the message from its window and gives up its glyphs. The record and its pointer block
// are returned by KillMessage, which still uses the link afterwards, so the link must not be
// touched here.
TextMessage::~TextMessage() {
    if (window) {
        TextWindow* w = window;
        if (w->messageCount) w->messageCount--;
        if (w->message == this) {
            // If the window was waiting for the player on this line, the wait ends with it. The
            // prompt has to go before w->message is cleared, because ButtonPromptOff reaches its
            // glyphs through that pointer.
            if (w->waiting && fm && fm->pageWaiting) {
                if (fm->buttonPrompts) w->ButtonPromptOff(fm);
                fm->pageWaiting = 0;
            }
            w->HideBackground();
            w->message = nullptr;
            w->waiting = 0;
            w->linesToScroll = 0;
            w->lineCount = 0;
        }
    }
    ReleaseSprites();
    window = nullptr;
}

// Empties the message but keeps its pointer block, so new text can be laid out in the same
// message, as ScrollUp and PrintLine do.
void TextMessage::ReleaseSprites() {
    if (sprites)
        for (u32 i = 0; i < spriteCount; i++) {
            releaseGlyph(sprites[i]);
            sprites[i] = nullptr;
        }
    spriteCount = 0;
    breakIndex = 0;
}

// Takes glyphs off the end, as when an unfinished word does not fit. A count that is too large
// empties the message, and breakIndex is pulled back so that it does not point past the end.
void TextMessage::ReleaseLast(u32 count) {
    if (count > spriteCount) count = spriteCount;
    for (u32 i = spriteCount - count; i < spriteCount; i++) {
        releaseGlyph(sprites[i]);
        sprites[i] = nullptr;
    }
    spriteCount = static_cast<u16>(spriteCount - count);
    if (breakIndex > spriteCount) breakIndex = spriteCount;
}

// Places one glyph at the cursor of the window, or of the message if it has none. Returns 1 when
// placed, 0 when no sprite could be had, and -1 when the window is full, in which case the current
// word has been removed.
int TextMessage::SetSprite(texStickerData* glyph, SpriteManager* sm, texQV2Image2* image,
                           const texAlignedImage* ramImage) {
    if (spriteCount >= Capacity()) sysStatus::Error("Sprite buffer overflow in message!");
    Sprite_TexNoRot* s = sm ? sm->DrawSprite(2, nullptr, SPRITE_FLAG_SCREEN) : nullptr;
    if (!s) {
        sysStatus::Warning("Unable to allocate Sprite for text message!");
        return 0;
    }
    const float scale = Scale();
    // In sixteenths of a virtual pixel, rounded. A glyph 20 wide at scale 1 and pixel scale 1, on
    // a display with scaleX 0.8, advances 20 * 1.25 * 16 = 400, or 25 virtual pixels; MapX shrinks
    // those to 20 on the display.
    const s32 advance =
        static_cast<s32>(static_cast<float>(glyph->width) * fm->PixelScaleX() * scale * fm->invScaleX * 16.0f + 0.5f);
    if (!window) {
        fontPlaceSprite(s, fm->MapX(cursorX), fm->MapY(cursorY), z, scale);
        // Bounds are kept for free-standing messages only, in unmapped coordinates.
        if (cursorX < minX) minX = cursorX;
        cursorX += advance;
        if (cursorX > maxX) maxX = cursorX;
        if (cursorY < minY) minY = cursorY;
        const s32 bottom = cursorY + static_cast<s32>(static_cast<float>(glyph->height) * 16.0f * fm->invScaleY);
        if (bottom > maxY) maxY = bottom;
    } else {
        // Tested before placing, so that a glyph which does not fit moves to the next line behind
        // the rest of its word. If there is no next line, the new sprite is not in the list yet
        // and must be released on its own.
        if (window->cursorX + advance > window->right && !fm->wrapLine(this, window, false)) {
            releaseGlyph(s);
            ReleaseLast(spriteCount - breakIndex);
            return -1;
        }
        if (static_cast<float>(glyph->height) * 16.0f * fm->PixelScaleY() > window->lineSpacing)
            sysStatus::Warning("%s height is larger than window's Y spacing (%d>%d)!", glyph->name,
                               static_cast<int>(glyph->height), static_cast<int>(window->lineSpacing));
        fontPlaceSprite(s, fm->MapX(window->cursorX), fm->MapY(window->cursorY), z, scale);
        window->cursorX += advance;
    }
    sprites[spriteCount++] = s;

    // The sprite may arrive with a texture; its reference is dropped before the font's image takes
    // that place.
    if (s->anim.texture) s->anim.texture->UnreferenceSafe();
    s->anim.texture = nullptr;
    s->fontImage = const_cast<texAlignedImage*>(ramImage);
    if (image && s->gif) {
        // The buffer width of TEX0 counts in units of 64 pixels, hence the division.
        s->gif->tex0 = {texgs::tex0(image->textureBlock, image->width / 64u, static_cast<u32>(image->format), image->tw,
                                    image->th, 1, 0, image->paletteBlock, 0, 0, 0, 1),
                        sprgs::kAddrTex0};
        s->EnableTexture();
        // Each glyph holds a reference for as long as it points at the font's image.
        image->Reference();
        s->anim.texture = image;
    }
    if (s->vtx) {
        // Texture coordinates carry four fraction bits: a glyph at x 10 starts at 160. The second
        // corner lies at the far edge of the rectangle.
        putUv(s->vtx->uv1, static_cast<u32>(glyph->x * 16), static_cast<u32>(glyph->y * 16));
        putUv(s->vtx->uv2, static_cast<u32>((glyph->x + glyph->width) * 16),
              static_cast<u32>((glyph->y + glyph->height) * 16));
    }
    s->lifetime = -1;
    s->flags = SPRITE_FLAG_SCREEN;
    // Sprites store half sizes, so layout code elsewhere doubles width and height to get the
    // glyph's size back.
    s->width = static_cast<float>(glyph->width) / 2.0f;
    s->height = static_cast<float>(glyph->height) / 2.0f;
    fontSetGlyphColour(s, colour);
    return 1;
}

// Splits a fade into steps so that the channel with the furthest to go moves by 1 per step. From
// 0, 0, 0, 0 to 128, 64, 0, 128 in one second gives 128 steps of 1/128 second, with changes of 1,
// 0.5, 0 and 1. `from` must not be fx.currColour itself, because it is copied there; callers pass
// a copy.
void TextMessage::SetFaders(const u8* to, const u8* from, float time) {
    std::memcpy(fx.currColour, from, 4);
    int steps = 0;
    for (int i = 0; i < 4; i++) {
        const int d = to[i] > from[i] ? to[i] - from[i] : from[i] - to[i];
        if (d > steps) steps = d;
    }
    // Equal colours leave nothing to divide by; the changes come out as 0.
    if (steps == 0) {
        fx.interval = kMinStep;
        for (int i = 0; i < 4; i++) fx.change[i] = static_cast<float>(to[i] - from[i]);
        return;
    }
    fx.interval = time / static_cast<float>(steps);
    for (int i = 0; i < 4; i++) fx.change[i] = static_cast<float>(to[i] - from[i]) / static_cast<float>(steps);
}

void TextMessage::SetFadeIn(float time) {
    // No channel may start above its goal, so a fade-in only rises; Update caps the rising values
    // but does not test for a fall.
    for (int i = 0; i < 4; i++)
        if (fx.startColour[i] > fx.mainColour[i]) fx.startColour[i] = fx.mainColour[i];
    if (time < kMinStep) time = kMinStep;
    fx.timeLeft = time;
    // Also sets the current colour to the start colour, which is what the first glyphs should
    // show.
    SetFaders(fx.mainColour, fx.startColour, time);
    fx.state = kTextFadingIn;
}

// Starts a fade-out now, whatever time the message had left, and makes the fade its remaining
// life.
void TextMessage::FadeOut(float now, float time) {
    u8 from[4];
    std::memcpy(from, fx.currColour, 4);
    SetFaders(fx.fadeOutColour, from, time);
    bool same = true;
    for (int i = 0; i < 4; i++) same &= fx.fadeOutColour[i] == from[i];
    if (same) fx.state = kTextFadingOut;
    duration = time;
    fx.fadeOut = time;
    // Setting both times back by one interval makes the next Update take a step at once. Because
    // duration equals fadeOut, its test on the remaining time is then met and begins the fade if
    // the state was not set here.
    start = fx.lastStep = now - fx.interval;
}

// One half cycle, from the main to the strobe colour, lasts fx.strobe. The changes computed here
// serve both directions: Update adds them on the way out and subtracts them on the way back.
void TextMessage::StartStrobe() {
    fx.timeLeft = fx.strobe;
    SetFaders(fx.strobeColour, fx.mainColour, fx.strobe);
    fx.state = kTextStrobeToStrobe;
}

void TextMessage::StopStrobe() {
    fx.state = kTextNoEffect;
    fx.timeLeft = 0.0f;
    std::memcpy(fx.currColour, fx.mainColour, 4);
    SetCurrRGBA();
}

// Copies the settings field by field, leaving the message's own flags and step time alone, then
// starts the fade-in. Here e->timeLeft is the fade-in time. The copied currColour is replaced by
// startColour when the fade begins.
void TextMessage::SetEffects(const TextEffects* e) {
    fx.state = kTextNoEffect;
    std::memcpy(fx.startColour, e->startColour, 4);
    std::memcpy(fx.fadeOutColour, e->fadeOutColour, 4);
    std::memcpy(fx.mainColour, e->mainColour, 4);
    std::memcpy(fx.strobeColour, e->strobeColour, 4);
    std::memcpy(fx.currColour, e->currColour, 4);
    fx.scale = e->scale;
    fx.scaleSpeed = e->scaleSpeed;
    fx.scaleLimit = e->scaleLimit;
    // A time of 0 or less means not given, and the message keeps the one it has.
    if (e->strobe > 0.0f) fx.strobe = e->strobe;
    if (e->fadeOut > 0.0f) fx.fadeOut = e->fadeOut;
    SetFadeIn(e->timeLeft < kMinStep ? kMinStep : e->timeLeft);
}

void TextMessage::SetCurrRGBA() {
    for (u32 i = 0; i < spriteCount; i++) fontSetGlyphColour(sprites[i], fx.currColour);
    // Glyphs placed from now on take this colour, so they match the ones already there.
    std::memcpy(colour, fx.currColour, 4);
}

// x and y are put back as the raw words already in the sprite, which have been through MapX and
// MapY; mapping them again would scale them twice.
void TextMessage::SetZ(int newZ) {
    for (u32 i = 0; i < spriteCount; i++)
        if (Sprite_TexNoRot* s = sprites[i])
            fontPlaceSprite(s, fontSpriteWord(s, 0), fontSpriteWord(s, 1), newZ, s->position.w);
}

void TextMessage::Move(int dx, int dy) {
    for (u32 i = 0; i < spriteCount; i++)
        if (Sprite_TexNoRot* s = sprites[i])
            fontPlaceSprite(s, fontSpriteWord(s, 0) + dx, fontSpriteWord(s, 1) + dy, fontSpriteWord(s, 2),
                            s->position.w);
    // The cursor moves with the glyphs, because SetScale lays them out again from it.
    cursorX += dx;
    cursorY += dy;
}

// Lays all entries out again as one row from the message's cursor at the new scale. Before a
// manager is attached the scale is only stored.
void TextMessage::SetScale(float scale) {
    fx.scale = scale;
    if (!fm) return;
    const float kx = fm->PixelScaleX() * scale * fm->invScaleX * 16.0f;
    const float ky = fm->PixelScaleY() * scale * fm->invScaleY * 16.0f;
    s32 x = cursorX, y = cursorY;
    // The cursor is then the centre of the text, not its start. Three glyphs 16 wide at scale 1,
    // with unit display scales, measure 48, so the row begins 24 * 16 = 384 units to the left.
    if (fx.flags & kTextCentred) {
        float width = 0.0f, height = 0.0f;
        for (u32 i = 0; i < spriteCount; i++) {
            const Sprite_TexNoRot* s = sprites[i];
            width += s ? s->width * 2.0f : static_cast<float>(spaceWidth);
            if (s && s->height * 2.0f > height) height = s->height * 2.0f;
        }
        x -= static_cast<s32>(width / 2.0f * kx);
        y -= static_cast<s32>(height / 2.0f * ky);
    }
    for (u32 i = 0; i < spriteCount; i++) {
        Sprite_TexNoRot* s = sprites[i];
        // An empty entry counts as a space here and in the sum above; the two must agree or the
        // row would be off centre.
        const float w = s ? s->width * 2.0f : static_cast<float>(spaceWidth);
        if (s) fontPlaceSprite(s, fm->MapX(x), fm->MapY(y), z, scale);
        x += static_cast<s32>(w * kx + 0.5f);
    }
}

// Bit 0 switches centring. This value has nothing to do with MessageHandle. Setting the present
// scale again moves the glyphs to suit.
void TextMessage::SetHandle(unsigned short handle) {
    if (handle & 1)
        fx.flags |= kTextCentred;
    else
        fx.flags &= ~kTextCentred;
    SetScale(Scale());
}

// Any record can supply these metrics; callers use the first one in the font. They serve for gaps,
// where there is no glyph to measure.
void TextMessage::SetDefault(const texStickerData* record) {
    spaceWidth = static_cast<s16>(record->width);
    lineHeight = static_cast<s16>(record->height);
}

// Advances the fades, strobes and scaling of one message. Colour steps are taken once the interval
// has passed, while scaling follows the elapsed time. Expiry is not decided here but in
// FontManager::Update.
void TextMessage::Update(float now) {
    const float elapsed = now - fx.lastStep;
    if (elapsed >= fx.interval) {
        // An interval of 0 has no steps to count: the step is taken once.
        float factor = 1.0f;
        // An interval shorter than a frame needs several steps at once to keep time. With 1/128
        // second per step and 1/60 elapsed, the factor is about 2.13. Longer intervals take a
        // single step.
        if (fx.interval > 0.0f && fx.interval < 1.0f / 60.0f) {
            factor = elapsed / fx.interval;
            if (factor < 1.0f) factor = 1.0f;
        }
        fx.lastStep = now;
        // When a highlight code has set the colour, the end of a fade leaves the RGB alone and
        // settles only the alpha.
        const bool keepColour = (fx.flags & kTextColourByCode) != 0;
        if (fx.state == kTextFadingIn) {
            fx.timeLeft -= fx.interval * factor;
            if (fx.timeLeft <= 0.0f) {
                fx.timeLeft = 0.0f;
                fx.state = kTextNoEffect;
                if (!keepColour) std::memcpy(fx.currColour, fx.mainColour, 3);
                fx.currColour[3] = fx.mainColour[3];
            } else {
                for (int i = 0; i < 3; i++) fx.currColour[i] = clampByte(fx.currColour[i] + fx.change[i] * factor, 255.0f);
                // Alpha is capped at 128, full strength on the GS, where the colours may go up to
                // 255.
                fx.currColour[3] = clampByte(fx.currColour[3] + fx.change[3] * factor, 128.0f);
            }
            SetCurrRGBA();
        }
        // A negative duration means no end, so such a message does not fade out by itself.
        if (duration >= 0.0f && fx.fadeOut > 0.0f) {
            if (fx.state == kTextFadingOut) {
                fx.fadeOut -= fx.interval * factor;
                if (fx.fadeOut <= 0.0f) {
                    fx.fadeOut = 0.0f;
                    fx.state = kTextNoEffect;
                    if (!keepColour) std::memcpy(fx.currColour, fx.fadeOutColour, 3);
                    fx.currColour[3] = fx.fadeOutColour[3];
                } else {
                    for (int i = 0; i < 4; i++) {
                        const float target = fx.fadeOutColour[i];
                        float v = fx.currColour[i] + fx.change[i] * factor;
                        // A long step could jump past the goal, so each channel stops there in
                        // whichever direction it moves.
                        if ((fx.change[i] > 0.0f && v > target) || (fx.change[i] < 0.0f && v < target)) v = target;
                        fx.currColour[i] = clampByte(v, 255.0f);
                    }
                }
                SetCurrRGBA();
            } else if (start + duration - now <= fx.fadeOut) {
                // The time left has come down to the fade's length: started at 10 with a duration
                // of 5 and a fade of 1, the message begins to fade at 14. The colour is copied
                // first because SetFaders writes to currColour.
                u8 from[4];
                std::memcpy(from, fx.currColour, 4);
                SetFaders(fx.fadeOutColour, from, fx.fadeOut);
                fx.state = kTextFadingOut;
                // The first step comes at a later update, so the fade and the message's life both
                // gain one interval.
                fx.fadeOut += fx.interval;
                duration += fx.interval;
            }
        }
        if (fx.state == kTextStrobeToMain || fx.state == kTextStrobeToStrobe) {
            const bool down = fx.state == kTextStrobeToMain;
            fx.timeLeft -= fx.interval;
            if (fx.timeLeft <= 0.0f) {
                fx.state = down ? kTextStrobeToStrobe : kTextStrobeToMain;
                // Each turn of direction begins a new half cycle of the same length.
                fx.timeLeft = fx.strobe;
            }
            // Strobe steps wrap as bytes.
            for (int i = 0; i < 4; i++) {
                const float v = down ? fx.currColour[i] - fx.change[i] : fx.currColour[i] + fx.change[i];
                fx.currColour[i] = static_cast<u8>(static_cast<s32>(v));
            }
            SetCurrRGBA();
        }
    }
    if (fx.scaleSpeed != 0.0f && elapsed != 0.0f) {
        // The speed is the change per sixtieth of a second: 0.01 over 1/30 second adds 0.02.
        const float change = elapsed * 60.0f * fx.scaleSpeed;
        float scale = fx.scale + change;
        // The limit is an upper one when growing and a lower one when shrinking.
        if (change > 0.0f && scale > fx.scaleLimit) scale = fx.scaleLimit;
        if (change < 0.0f && scale < fx.scaleLimit) scale = fx.scaleLimit;
        SetScale(scale);
    }
}

// ---- windows -----------------------------------------------------------------------------

TextWindow::TextWindow()
    : link{}, background(nullptr), message(nullptr), text(nullptr), left(0), top(0), right(0), bottom(0), cursorX(0),
      cursorY(0), z(0), lifetime(0.0f), emptySince(-1.0f), lastReveal(0.0f), revealSpeed(0.95f), baseSpeed(0.95f),
      done(0), waiting(0), lineSpacing(0), messageCount(0), position(0), revealed(0), breakPosition(0),
      charPosition(0), lineCount(0), font(0), caseFlags(1), linesToScroll(0), pageCount(0), promptChars(0),
      backgroundAlpha(0) {
    // Marks the pages that the text has not reached yet.
    for (u16& p : pageStart) p = kNoPage;
}

// Does not kill messages. KillWindow does so beforehand, since a message's destructor still reads
// and writes its window.
TextWindow::~TextWindow() {
    if (background) {
        background->lifetime = 0;
        background->flags |= SPRITE_FLAG_HIDDEN;
    }
    background = nullptr;
    message = nullptr;
    text = nullptr;
    for (u16& p : pageStart) p = kNoPage;
}

// Creates the background on the first call, sized from the window's corners, so those must be set
// before it. Later calls change the colour only.
void TextWindow::setBackgroundRGB(FontManager* fm, SpriteManager* sm, unsigned r, unsigned g, unsigned b) {
    if (!background) {
        Sprite t;
        background = sm ? sm->DrawSprite(0, &t, SPRITE_FLAG_SCREEN) : nullptr;
        if (!background) {
            sysStatus::Warning("Unable to allocate Sprite for window!");
            return;
        }
        const float psx = fm->PixelScaleX(), psy = fm->PixelScaleY();
        fontPlaceSprite(background, fm->MapX(left), fm->MapY(top), z, 1.0f);
        // Half the mapped width in pixels: a span of 5120 sixteenths is 320 pixels, which at a
        // pixel scale of 1 is stored as 160.
        background->width = static_cast<float>(fm->MapX(right) - fm->MapX(left)) / 16.0f / (2.0f * psx);
        background->height = static_cast<float>(fm->MapY(bottom) - fm->MapY(top)) / 16.0f / (2.0f * psy);
        background->lifetime = -1;
        background->flags = SPRITE_FLAG_SCREEN;
        // The background starts invisible and appears when ShowBackground applies the stored
        // alpha.
        setBackgroundAlphaNow(background, 0);
    }
    if (!(background->flags & 16)) {
        background->colour[1].r = static_cast<s32>(r);
        background->colour[1].g = static_cast<s32>(g);
        background->colour[1].b = static_cast<s32>(b);
        if (background->vtx) std::memcpy(&background->vtx->rgba2, &background->colour[1], 16);
    }
}

// Stored only; a background on screen changes at the next ShowBackground. Hiding does not touch
// this value, so it survives for the next show.
void TextWindow::setBackgroundAlpha(unsigned a) { backgroundAlpha = static_cast<u8>(a); }
void TextWindow::ShowBackground() { setBackgroundAlphaNow(background, backgroundAlpha); }
void TextWindow::HideBackground() { setBackgroundAlphaNow(background, 0); }

void TextWindow::resetCursor() {
    cursorX = left;
    cursorY = top;
}

// The count may run past the page table, so the code that writes pageStart tests it first.
void TextWindow::countPage() {
    pageCount++;
    if (pageCount >= kFontSubtitlePages) sysStatus::Warning("Too Many Subtitle Pages!");
}

// Points the window at a subtitle and resets its reading state, but draws nothing; Subtitle, or
// SubtitleSlow with PrintLine, does the layout. Returns 0 and leaves the window alone when
// subtitles are off or the index is out of range.
int TextWindow::SetSubtitle(FontManager* fm, unsigned index) {
    if (!fm->subtitlesOn) return 0;
    if (index >= static_cast<unsigned>(fm->subtitleCount)) {
        sysStatus::Warning("Index %d larger than number of subtitles %d!", static_cast<int>(index),
                           static_cast<int>(fm->subtitleCount));
        return 0;
    }
    text = fm->SubtitleText(index);
    position = revealed = breakPosition = charPosition = 0;
    pageCount = lineCount = linesToScroll = promptChars = 0;
    for (u16& p : pageStart) p = kNoPage;
    pageStart[0] = 0;
    done = waiting = 0;
    resetCursor();
    // A base of 0.95 with a factor of 0.6 gives 0.57, a wait of 0.43 between glyphs.
    revealSpeed = baseSpeed * fm->SubtitleFactor(index);
    return 1;
}

int TextWindow::NextSubtitle(FontManager*) { return 1; }

// Lays out from the text position; 0 when a page filled (the position is
// back at the word that did not fit), 1 at the end of the text.
void TextWindow::layout(FontManager* fm) {
    TextMessage* m = message;
    // Read from the current font, so callers select the window's font before they come here.
    const bool doubleByte = fm->IsDoubleByte(fm->current);
    for (;;) {
        charPosition = position;
        u8 b = static_cast<u8>(text[position]);
        if (b == 0) break;
        u16 code;
        u32 pos = position;
        // Case flags act on single letters only.
        if (b != '~' && !(doubleByte && b >= 0x80)) {
            // Bit 1 turns letters to upper case and, failing that, bit 2 to lower case; accented
            // letters lie 32 apart as well, so 0xE9 becomes 0xC9. New windows start with bit 1
            // set.
            if ((caseFlags & 1) && ((b >= 'a' && b <= 'z') || b >= 0xE0)) b = static_cast<u8>(b - 32);
            else if ((caseFlags & 2) && ((b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDF))) b = static_cast<u8>(b + 32);
            code = b;
            pos++;
        } else {
            if (!fontReadCode(text, pos, doubleByte, code)) break;
        }
        if (code == kFontCodeNewLine && text[pos] == '\n') pos++;
        // A word starts where no letter of it has been placed yet; in a
        // double-byte font every wide character starts one.
        if (m->breakIndex == m->spriteCount || (doubleByte && code > 255)) breakPosition = charPosition;
        position = static_cast<u16>(pos);
        if (!fm->ProcessCode(code, m, this)) {
            linesToScroll = 0;
            promptChars = 0;
            // Back to the start of the word that did not fit, so that the
            // next page begins with it whole. (Going back by the one
            // character only, in single-byte fonts, would lose the word's
            // letters already placed: their sprites go with the word.)
            position = breakPosition;
            // ProcessCode may have removed the word already. spriteCount then equals breakIndex
            // and this removes nothing.
            m->ReleaseLast(m->spriteCount - m->breakIndex);
            countPage();
            if (pageCount < kFontSubtitlePages) pageStart[pageCount] = position;
            return;
        }
    }
    // Tells PrintLine and Update that no further page follows.
    done = 1;
}

// Replaces the window's line with the page at the current text position, laid out at once; Update
// then makes its glyphs opaque one by one. Needs a successful SetSubtitle, or another source of
// text, and leaves fontIndex as the manager's current font.
void TextWindow::Subtitle(FontManager* fm, const TextEffects* effects, float duration, unsigned char fontIndex) {
    if (!fm->subtitlesOn || !text) return;
    if (message) fm->KillMessage(message);
    // The length of a page is not known before layout, so the largest message is taken.
    TextMessage* m = fm->AllocString(kFontLongChars);
    if (!m) return;
    fm->Clock();
    m->window = this;
    m->fm = fm;
    m->fx = *effects;
    // After the copy of the effects, which would otherwise overwrite the step time.
    m->start = m->fx.lastStep = fm->now;
    lastReveal = fm->now;
    m->duration = duration;
    m->z = z;
    m->cursorX = left;
    m->cursorY = top;
    std::memcpy(m->colour, m->fx.currColour, 4);
    m->minX = m->minY = 0x7FFFFFFF;
    m->maxX = m->maxY = -0x7FFFFFFF;
    // Balanced by the message's destructor, which recognises its window through m->window.
    messageCount++;
    message = m;
    font = fontIndex;
    fm->SetDefaultFont(fontIndex);
    // The metrics come from the font the line is laid out in.
    if (fm->currentFont && fm->currentFont->count > 0) m->SetDefault(&fm->currentFont->records[0]);
    resetCursor();
    layout(fm);
    if (background) ShowBackground();
}

// Prepares the message and its font but lays nothing out; the text appears with the next
// PrintLine. The window's cursor is left where it was.
void TextWindow::SubtitleSlow(FontManager* fm, const TextEffects* effects, float duration, unsigned char fontIndex) {
    if (!fm->subtitlesOn) return;
    if (message) fm->KillMessage(message);
    TextMessage* m = fm->AllocString(kFontLongChars);
    if (!m) return;
    fm->Clock();
    m->window = this;
    m->fm = fm;
    m->fx = *effects;
    m->start = m->fx.lastStep = fm->now;
    lastReveal = fm->now;
    m->duration = duration;
    m->z = z;
    std::memcpy(m->colour, m->fx.currColour, 4);
    messageCount++;
    message = m;
    font = fontIndex;
    fm->SetDefaultFont(fontIndex);
    if (fm->currentFont && fm->currentFont->count > 0) m->SetDefault(&fm->currentFont->records[0]);
}

// Lays out from where the last page stopped. The font is selected again because other text may
// have changed it since. If text remains, linesToScroll is set, which Update reads together with
// waiting.
void TextWindow::PrintLine(FontManager* fm) {
    if (!message || !text) return;
    fm->SetDefaultFont(font);
    layout(fm);
    if (!done) linesToScroll = static_cast<u8>(lineCount + 1);
}

// Clears the page but not the text position, so the next layout goes on with the following words.
void TextWindow::ScrollUp() {
    if (message) message->ReleaseSprites();
    resetCursor();
    revealed = 0;
}

void TextWindow::NextPage() { ScrollUp(); }

// Reveals one entry per step, and at the end of a page that has more text raises pageWaiting and
// shows the prompt. It does nothing without a message, and with subtitles off it just keeps the
// background hidden.
void TextWindow::Update(FontManager* fm) {
    if (!fm->subtitlesOn) {
        HideBackground();
        return;
    }
    if (!message) return;
    const float now = fm->now;
    // The wait between two glyphs: a speed of 0.95 gives 0.05.
    const float step = 1.0f - revealSpeed;
    if (waiting && linesToScroll) {
        if (now - lastReveal >= step) {
            // Either the page stops again for the player, or it is cleared and the next one is
            // laid out.
            if (lineCount < linesToScroll) {
                linesToScroll = 0;
                fm->pageWaiting = 1;
                if (fm->buttonPrompts) ButtonPrompt(fm);
                countPage();
            } else {
                ScrollUp();
                PrintLine(fm);
                waiting = 0;
            }
        }
        return;
    }
    // The page is fully shown. A finished text just stays; otherwise the wait starts once, as the
    // waiting flag stops a second prompt.
    if (revealed >= message->spriteCount) {
        if (done || waiting) return;
        waiting = 1;
        fm->pageWaiting = 1;
        if (fm->buttonPrompts) ButtonPrompt(fm);
        return;
    }
    if (now - lastReveal >= step) {
        // A space has no sprite but takes a step like a letter. Only the alpha changes, so
        // highlight colours are kept.
        if (Sprite_TexNoRot* s = message->sprites[revealed]) {
            const u8 opaque[4] = {static_cast<u8>(s->colour[1].r), static_cast<u8>(s->colour[1].g),
                                  static_cast<u8>(s->colour[1].b), 128};
            fontSetGlyphColour(s, opaque);
        }
        revealed++;
        lastReveal = now;
    }
}

void TextWindow::ShowAll() {
    // A window without a line keeps its background hidden (as turning the
    // subtitles on keeps it): an empty window left open would otherwise come
    // back as a bare dark box after every pause.
    if (!message) return;
    // Only glyphs already revealed come back; the rest keep their alpha until Update reaches them.
    for (u32 i = 0; i < revealed && i < message->spriteCount; i++)
        if (Sprite_TexNoRot* s = message->sprites[i]) {
            const u8 c[4] = {static_cast<u8>(s->colour[1].r), static_cast<u8>(s->colour[1].g),
                             static_cast<u8>(s->colour[1].b), 128};
            fontSetGlyphColour(s, c);
        }
    ShowBackground();
}

// The counterpart of ShowAll: alpha goes to 0 but the RGB and the revealed count are kept, so the
// same glyphs can be restored.
void TextWindow::HideAll() {
    if (message)
        for (u32 i = 0; i < revealed && i < message->spriteCount; i++)
            if (Sprite_TexNoRot* s = message->sprites[i]) {
                const u8 c[4] = {static_cast<u8>(s->colour[1].r), static_cast<u8>(s->colour[1].g),
                                 static_cast<u8>(s->colour[1].b), 0};
                fontSetGlyphColour(s, c);
            }
    HideBackground();
}

// Adds the prompt text to the end of the current message, in a strip below the window. The scale,
// cursor, bottom and break index are borrowed for this and put back afterwards, so that the
// subtitle's own layout is not disturbed.
void TextWindow::ButtonPrompt(FontManager* fm) {
    if (!message) return;
    TextMessage* m = message;
    const float savedScale = m->fx.scale;
    const u16 savedBreak = m->breakIndex;
    const s32 savedX = cursorX, savedY = cursorY, savedBottom = bottom;
    m->fx.scale = 0.75f;
    cursorX = left;
    cursorY = bottom + lineSpacing / 4;
    // Without a lower bottom the prompt could count as overflow. With a line spacing of 256 units,
    // the prompt starts 64 below the window and the limit moves down by 320.
    bottom = bottom + static_cast<s32>(lineSpacing * 1.25f);
    // The taller background stays when bottom is restored below; ButtonPromptOff shrinks it again.
    if (background) background->height = static_cast<float>(fm->MapY(bottom) - fm->MapY(top)) / 16.0f / (2.0f * fm->PixelScaleY());
    fm->SetDefaultFont(font);
    const u16 before = m->spriteCount;
    u32 pos = 0;
    u16 code = 0;
    // Stops at a full message, because SetSprite treats an overflow as a fatal error.
    while (fontReadCode(fm->promptText, pos, fm->IsDoubleByte(fm->current), code) && m->spriteCount < m->Capacity()) {
        const u16 at = m->spriteCount;
        if (!fm->ProcessCode(code, m, this)) break;
        for (u32 i = at; i < m->spriteCount; i++)
            if (Sprite_TexNoRot* s = m->sprites[i]) {
                const u8 c[4] = {240, 240, 240, 128};
                fontSetGlyphColour(s, c);
            }
    }
    promptChars = static_cast<u8>(m->spriteCount - before);
    // The prompt is shown at once, so its entries count as revealed; otherwise Update would go
    // through them one by one.
    revealed = static_cast<u16>(revealed + promptChars);
    m->fx.scale = savedScale;
    m->breakIndex = savedBreak;
    cursorX = savedX;
    cursorY = savedY;
    bottom = savedBottom;
}

void TextWindow::ButtonPromptOff(FontManager* fm) {
    // bottom is the window's own again by now, so this gives the background its normal height.
    if (background)
        background->height = static_cast<float>(fm->MapY(bottom) - fm->MapY(top)) / 16.0f / (2.0f * fm->PixelScaleY());
    // Works by count from the end, so nothing may be added to the message after the prompt.
    if (message) message->ReleaseLast(promptChars);
    promptChars = 0;
}

// ---- the manager's message and window control -------------------------------------------

void FontManager::Update() {
    // Fonts kept in main memory share one texture block, so the sprite manager is told of it at
    // each update.
    if (spriteManager && tempBlock >= 0) spriteManager->SetupFontImage(tempBlock, tempSecond);
    Clock();
    for (memListBuffer* pool : {&shortPool, &longPool}) {
        // The count is taken before the loop, because KillMessage lowers it while the list is
        // being walked.
        const s32 count = pool == &shortPool ? shortCount : longCount;
        memNode* n = pool->usedList.head;
        for (s32 seen = 0; seen < count; seen++) {
            if (!n) sysStatus::Error("NULL Msg yet count not zero!");
            // Read before the message can be killed, as that returns its node to the pool.
            memNode* next = n->next;
            TextMessage* m = reinterpret_cast<TextMessage*>(n);
            // A message lives on while its duration is negative, while it is marked to be kept, or
            // until its time has run out.
            if (m->duration < 0.0f || (m->fx.flags & kTextKeepAlive) || now - m->start <= m->duration)
                m->Update(now);
            else
                KillMessage(m);
            n = next;
        }
    }
    // Windows come after messages, so a window whose last message has just expired is already seen
    // as empty.
    const s32 windows = windowCount;
    memNode* n = windowPool.usedList.head;
    for (s32 seen = 0; seen < windows; seen++) {
        if (!n) sysStatus::Error("NULL window yet count not zero!");
        memNode* next = n->next;
        TextWindow* w = reinterpret_cast<TextWindow*>(n);
        n = next;
        // A pause holds windows that show a line; windows without one go on and may still expire.
        if (paused && w->message && !updateWhilePaused) continue;
        if (w->messageCount == 0) {
            // A lifetime of 0 removes an empty window at once. Otherwise the time is noted when it
            // is first seen empty, -1 meaning not yet, and the window goes once it has been empty
            // for longer than its lifetime.
            if (w->lifetime == 0.0f) {
                KillWindow(w);
                continue;
            }
            if (w->emptySince == -1.0f) {
                w->emptySince = now;
            } else if (now - w->emptySince > w->lifetime) {
                KillWindow(w);
                continue;
            }
        }
        w->Update(this);
    }
}

void FontManager::FadeOutMessage(TextMessage* message, float time, bool keepAlive) {
    if (!message) return;
    // A kept message is not removed when its fade ends; it stays until it or its window is killed.
    if (keepAlive) message->fx.flags |= kTextKeepAlive;
    message->FadeOut(now, time);
}

// Ends a message and returns its record and its pointer block. The pool and block numbers are read
// before the destructor runs, and the record goes back last. Pointers to the message are invalid
// afterwards; handles then resolve to null.
void FontManager::KillMessage(TextMessage* message) {
    if (!message) return;
    const u16 pool = message->pool;
    if (pool != 1 && pool != 2) sysStatus::Error("Unknown List Buffer ID for message!");
    const u16 block = message->block;
    message->~TextMessage();
    if (pool == 1) {
        shortUsed[block] = 0;
        shortCount--;
        shortPool.deallocate(&message->link);
    } else {
        longUsed[block] = 0;
        longCount--;
        longPool.deallocate(&message->link);
    }
}

void FontManager::KillWindow(TextWindow* window) {
    if (!window) return;
    // Both pools are searched, since a window may hold short and long messages. They must go while
    // the window still exists, as each destructor updates it.
    if (window->messageCount)
        for (memListBuffer* pool : {&shortPool, &longPool}) {
            memNode* n = pool->usedList.head;
            while (n) {
                memNode* next = n->next;
                TextMessage* m = reinterpret_cast<TextMessage*>(n);
                if (m->window == window) KillMessage(m);
                n = next;
            }
        }
    const memNode link = window->link;
    window->~TextWindow();
    // The record is returned in its default state. The links are carried across, because the pool
    // needs them to unhook the node.
    new (window) TextWindow;
    window->link = link;
    windowPool.deallocate(&window->link);
    windowCount--;
}

void FontManager::KillAllWindows() {
    // A pool without capacity has not been through Init, so its list is not walked; the manager's
    // destructor can thus run without Init.
    memNode* n = windowPool.capacity ? windowPool.usedList.head : nullptr;
    while (n) {
        memNode* next = n->next;
        KillWindow(reinterpret_cast<TextWindow*>(n));
        n = next;
    }
}

void FontManager::KillAllMessages() {
    for (memListBuffer* pool : {&shortPool, &longPool}) {
        memNode* n = pool->capacity ? pool->usedList.head : nullptr;
        while (n) {
            memNode* next = n->next;
            KillMessage(reinterpret_cast<TextMessage*>(n));
            n = next;
        }
    }
}

TextWindow* FontManager::AllocWindow() {
    if (windowCount >= kFontWindows) sysStatus::Error("MAX number of text windows exceeded!");
    memNode* node = windowPool.allocate();
    if (!node) sysStatus::Error("FAILED allocating memory for window!");
    windowCount++;
    // Saved across the constructor, which clears the links that keep the node in the used list.
    const memNode link = *node;
    TextWindow* w = new (node) TextWindow;
    w->link = link;
    return w;
}

// Converts corners to the sixteenths that the layout uses. y is first scaled by 0.46: a y0 of 100
// becomes 46, then (46 + 2045) * 16 = 33456. An x0 of 10 becomes 2055 * 16 = 32880.
TextWindow* FontManager::CreateWindow(int x0, int y0, int x1, int y1, short lineSpacing, int z) {
    TextWindow* w = AllocWindow();
    w->left = (x0 + 2045) * 16;
    w->top = (static_cast<s32>(static_cast<float>(y0) * 0.46f) + 2045) * 16;
    w->right = (x1 + 2045) * 16;
    w->bottom = (static_cast<s32>(static_cast<float>(y1) * 0.46f) + 2045) * 16;
    w->cursorX = w->left;
    w->cursorY = w->top;
    // Stored in 16 bits, so the spacing passed in has to stay below 2048. It is not scaled as y
    // is.
    w->lineSpacing = static_cast<s16>(lineSpacing * 16);
    w->z = z;
    return w;
}

// The window is made even when the file cannot be used; its text is then null, and Subtitle and
// PrintLine do nothing.
TextWindow* FontManager::CreateSubtitleWindow(const char* file, int x0, int y0, int x1, int y1, short lineSpacing,
                                              int z) {
    OpenSubtitleFile(file);
    TextWindow* w = CreateWindow(x0, y0, x1, y1, lineSpacing, z);
    w->text = SubtitleText(0);
    return w;
}

// Points into the one subtitle buffer, so the text lasts until another file is opened.
// ParseSubtitles has put a terminator after each text.
const char* FontManager::SubtitleText(unsigned index) const {
    if (!subtitleOffsets || index >= static_cast<unsigned>(subtitleCount)) return nullptr;
    return subtitleBuffer + subtitleOffsets[index];
}

float FontManager::SubtitleFactor(unsigned index) const {
    // Subtitles past the speed table run at the window's base speed.
    if (!subtitleSpeeds || index >= kFontSubtitleSpeeds) return 1.0f;
    return aSpeedScales[subtitleSpeeds[index]];
}

// Loads a file into the shared buffer, replacing the last one. Returns 1 when the whole file was
// understood and holds at least one subtitle. A file damaged part way returns 0, but the subtitles
// before the damage stay usable.
int FontManager::OpenSubtitleFile(const char* name) {
    // Cleared first, so that after a failure SubtitleText gives null and not text from the
    // previous file.
    subtitleCount = 0;
    if (!name) sysStatus::Error("NULL subtitle filename!");
    FileInterface* fs = FileInterface::pFileSystem;
    const int size = fs ? fs->GetFileSize(name, -1) : -1;
    if (size < 0) return 0;
    // A damaged file is said once, naming it; the window shows no subtitles.
    if (size >= kFontSubtitleBufferSize) {
        Printf("FontManager::OpenSubtitleFile-%s is %i bytes (max is %i): no subtitles\n", name, size,
               kFontSubtitleBufferSize - 1);
        return 0;
    }
    if (reinterpret_cast<uintptr_t>(subtitleBuffer) & 15)
        sysStatus::Error("FontManager::OpenSubtitleFile-subtitle buffer is not on a 16-byte boundary\n");
    std::memset(subtitleBuffer, 0, sizeof subtitleBuffer);
    if (size > 0 && !fs->LoadFile(name, -1, subtitleBuffer, nullptr, nullptr)) return 0;
    if (size == 0) {
        Printf("FontManager::OpenSubtitleFile-%s is empty: no subtitles\n", name);
        ParseSubtitles(0);
        return 0;
    }
    const int parsed = ParseSubtitles(static_cast<u32>(size));
    if (subtitleCount == 0)
        Printf("FontManager::OpenSubtitleFile-%s holds no subtitles (not a subtitle file)\n", name);
    else if (!parsed)
        Printf("FontManager::OpenSubtitleFile-%s is damaged after its first %i subtitles\n", name,
               static_cast<int>(subtitleCount));
    return parsed && subtitleCount > 0;
}

namespace {

// First occurrence of `key` in [from, end); -1 when none.
s32 findKey(const char* buffer, u32 from, u32 end, const char* key) {
    const u32 n = static_cast<u32>(std::strlen(key));
    // The bound keeps the comparison inside the range, so a key cut off at the end is not matched.
    for (u32 i = from; i + n <= end; i++)
        if (!std::memcmp(buffer + i, key, n)) return static_cast<s32>(i);
    return -1;
}

s32 findByte(const char* buffer, u32 from, u32 end, char c) {
    for (u32 i = from; i < end; i++)
        if (buffer[i] == c) return static_cast<s32>(i);
    return -1;
}

}  // namespace

// Cuts the buffer into strings in place and records where each begins and how fast it is shown. An
// entry is a key line ended by CR, then a text line ended by CR. Returns 0 if it stops early; the
// entries found until then are kept.
int FontManager::ParseSubtitles(u32 size) {
    subtitleCount = 0;
    subtitleSize = static_cast<s32>(size);
    if (size >= kFontSubtitleBufferSize) return 0;
    subtitleBuffer[size] = 0;
    subtitleSpeeds = static_cast<u8*>(memGetGrabAndHold(kFontSubtitleSpeeds, 4));
    // Index 5 is the factor 1.0, so subtitles without a speed code run at the base speed.
    std::memset(subtitleSpeeds, 5, kFontSubtitleSpeeds);
    // An entry moves the position on by at least 10 bytes, so one place for every four bytes of
    // buffer is enough.
    static u16 offsets[kFontSubtitleBufferSize / 4 + 2];
    u32 count = 0;
    u32 pos = 0;
    int result = 1;
    // The first test guards the unsigned subtraction, which would wrap for a size below 4. The
    // last four bytes cannot begin an entry and are taken as the end.
    while (size >= 4 && pos < size - 4) {
        s32 key = findKey(subtitleBuffer, pos, size, "TRN_");
        // INF_ and INC_ keys are looked for only when no TRN_ key is left in the rest of the file.
        if (key < 0) key = findKey(subtitleBuffer, pos, size, "INF_");
        if (key < 0) key = findKey(subtitleBuffer, pos, size, "INC_");
        if (key < 0) {
            sysStatus::Warning("Unsupported string %.16s in subtitle file", subtitleBuffer + pos);
            result = 0;
            break;
        }
        // The key line's speed codes, up to its CR.
        const s32 keyEnd = findByte(subtitleBuffer, static_cast<u32>(key), size, '\r');
        if (keyEnd < 0) {
            result = 0;
            break;
        }
        int speed = 5;
        // A speed code is the character after a bar; with several on the line the last one counts.
        // "|0" gives index 0, the slowest.
        for (s32 i = key; i + 1 < keyEnd; i++)
            if (subtitleBuffer[i] == '|') speed = fontSpeedIndex(subtitleBuffer[i + 1]);
        // Steps over the CR and the byte after it.
        const u32 textStart = static_cast<u32>(keyEnd) + 2;
        const s32 textEnd = textStart < size ? findByte(subtitleBuffer, textStart, size, '\r') : -1;
        if (textEnd < 0) {
            result = 0;
            break;
        }
        offsets[count] = static_cast<u16>(textStart);
        if (count < kFontSubtitleSpeeds) subtitleSpeeds[count] = static_cast<u8>(speed);
        count++;
        // The CR becomes the terminator that lets SubtitleText hand out the text without a copy.
        subtitleBuffer[textEnd] = 0;
        pos = static_cast<u32>(textEnd) + 4;
    }
    offsets[count] = 0xFFFF;
    // The exact number of offsets and the end mark go to held memory; the static array is
    // overwritten by the next parse.
    subtitleOffsets = static_cast<u16*>(memGetGrabAndHold((count + 1) * sizeof(u16), 2));
    std::memcpy(subtitleOffsets, offsets, (count + 1) * sizeof(u16));
    subtitleCount = static_cast<s32>(count);
    if (count > kFontSubtitleSpeeds)
        sysStatus::WarningHold("FontManager::OpenSubtitleFile-num subtitles > max num subtitle speeds");
    return result;
}

void FontManager::TurnOnSubtitles() {
    for (memNode* n = windowPool.capacity ? windowPool.usedList.head : nullptr; n; n = n->next) {
        TextWindow* w = reinterpret_cast<TextWindow*>(n);
        // An empty window stays without its background, so that no bare box appears.
        if (w->message && w->background) w->ShowBackground();
    }
    subtitlesOn = 1;
}

void FontManager::TurnOffSubtitles() {
    for (memNode* n = windowPool.capacity ? windowPool.usedList.head : nullptr; n; n = n->next) {
        TextWindow* w = reinterpret_cast<TextWindow*>(n);
        // The messages themselves stay alive and go on ageing; only their glyphs are given up.
        if (w->message) w->message->ReleaseSprites();
        w->HideBackground();
    }
    subtitlesOn = 0;
}

void FontManager::ApplyPausedTime(float pause) {
    // The messages' own times move too, so a message neither ages nor runs
    // out its life while the game is paused.
    for (memListBuffer* pool : {&shortPool, &longPool})
        for (memNode* n = pool->capacity ? pool->usedList.head : nullptr; n; n = n->next) {
            TextMessage* m = reinterpret_cast<TextMessage*>(n);
            m->start += pause;
            m->fx.lastStep += pause;
        }
    for (memNode* n = windowPool.capacity ? windowPool.usedList.head : nullptr; n; n = n->next) {
        TextWindow* w = reinterpret_cast<TextWindow*>(n);
        // Update goes on with windows that have no line during a pause, so their times have run on
        // and are not moved.
        if (!w->message) continue;
        w->emptySince += pause;
        // Without this the pause would count as waiting time, and the next glyph would appear as
        // soon as play resumed.
        w->lastReveal += pause;
    }
}

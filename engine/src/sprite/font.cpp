// The font manager: font slots, the display mapping, message and window
// pools, and the layout of strings into glyph sprites.
#include "sprite/font.h"

#include <cstdio>
#include <initializer_list>
#include <cstring>
#include <new>

#include "plt/gs.h"
#include "particle/particle.h"
#include "plt/kernel.h"
#include "sprite/sprite.h"
#include "sprite/spriteMan.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysPrintf.h"
#include "tSystem/sysStatus.h"
#include "tex/texQV2Image2.h"
#include "texManager/texAlignedImage.h"
#include "texManager/texFile.h"
#include "texManager/texSticker.h"
#include "texManager/texVramManager.h"

namespace {

// The layout works on a virtual screen of 640 by 224. Init divides the real display size by these,
// so a display 512 wide gives a scaleX of 0.8 and one 448 high gives a scaleY of 2.
constexpr float kVirtualWidth = 640.0f;
constexpr float kVirtualHeight = 224.0f;
// Room for seven characters of an escape name and its terminator.
constexpr u32 kCodeNameSize = 8;

}  // namespace

// Reads one character code at pos and moves pos past it; false means the text has ended. An escape
// between tildes yields one code: "~NEW~" read from 0 gives the line break and leaves pos at 5. A
// name that is not a keyword gives its first two letters, low byte first, so "~AB~" is 0x4241 and
// "~A~" is 0x41, because the name buffer starts zeroed.
bool fontReadCode(const char* text, u32& pos, bool doubleByte, u16& code) {
    const u8 b = static_cast<u8>(text[pos]);
    if (b == 0) return false;
    if (b == '~') {
        char name[kCodeNameSize] = {};
        u32 n = 0, p = pos + 1;
        // The name is cut at the buffer; the scan stops at the closing tilde or the end.
        while (text[p] && text[p] != '~') {
            if (n < kCodeNameSize - 1) name[n++] = text[p];
            p++;
        }
        // An escape without its closing tilde ends the text. pos is left on the terminator, so a
        // further call returns false as well.
        if (!text[p]) {
            pos = p;
            return false;
        }
        pos = p + 1;
        if (!std::strcmp(name, "COMMA")) code = ',';
        else if (!std::strcmp(name, "TILDE")) code = '~';
        else if (!std::strcmp(name, "NEW")) code = kFontCodeNewLine;
        else code = static_cast<u16>(static_cast<u8>(name[0]) | (static_cast<u8>(name[1]) << 8));
        return true;
    }
    if (doubleByte && b >= 0x80) {
        // A lead byte before the end has no second byte: the text ends there.
        const u8 second = static_cast<u8>(text[pos + 1]);
        if (second == 0) {
            pos++;
            return false;
        }
        // The lead byte goes in the low half: the bytes 0x82 0xA0 become 0xA082. checkFontRecords
        // and SetDefaultFont build record codes in the same order, and the lookup depends on the
        // two agreeing.
        code = static_cast<u16>(b | (second << 8));
        pos += 2;
        return true;
    }
    code = b;
    pos++;
    return true;
}

namespace {

// x, y and z are copied in as raw 32-bit integers with no conversion, while w is stored as a
// number. The three words must therefore be read back with positionWord.
void putPosition(Sprite* s, s32 x, s32 y, s32 z, float w) {
    const s32 words[3] = {x, y, z};
    std::memcpy(&s->position, words, 12);
    s->position.w = w;
}

s32 positionWord(const Sprite* s, int i) {
    s32 v;
    std::memcpy(&v, reinterpret_cast<const u8*>(&s->position) + 4 * i, 4);
    return v;
}

}  // namespace

// ---- glyph sprites -------------------------------------------------------------------

void fontSetGlyphColour(Sprite_TexNoRot* s, const u8* c) {
    if (!s) return;
    // Flag 16 protects the sprite's RGB and flag 32 its alpha; a protected part keeps its value
    // whatever colour is passed.
    if (!(s->flags & 16)) {
        s->colour[1].r = c[0];
        s->colour[1].g = c[1];
        s->colour[1].b = c[2];
    }
    if (!(s->flags & 32)) s->colour[1].a = c[3];
    // The vertex data holds a copy of the colour, four words long, and has to follow each change.
    if (s->vtx) std::memcpy(&s->vtx->rgba2, &s->colour[1], 16);
    // An alpha of 128, full strength on the GS, puts the sprite in pass 0; other values put it in
    // pass 1. This is decided from the stored alpha, which may be a protected one.
    s->pass = s->colour[1].a == 128 ? 0 : 1;
}

// These two give fontText.cpp access to the raw position words, so that both files store
// coordinates in one way.
void fontPlaceSprite(Sprite* s, s32 x, s32 y, s32 z, float w) { putPosition(s, x, y, z, w); }
s32 fontSpriteWord(const Sprite* s, int i) { return positionWord(s, i); }

// ---- the manager -----------------------------------------------------------------------

FontManager::FontManager()
    : spriteManager(nullptr), particleManager(nullptr), now(0.0f), fontCount(0), shortCount(0),
      longCount(0), windowCount(0), shortPool{}, longPool{}, shortBlocks(nullptr), longBlocks(nullptr), shortUsed{},
      longUsed{}, windowPool{}, originX(2048), originY(2048), scaleX(1.0f), scaleY(1.0f), invScaleX(1.0f),
      invScaleY(1.0f), paused(0), subtitlesOn(0), pageWaiting(0), updateWhilePaused(0), subtitleOffsets(nullptr),
      subtitleSpeeds(nullptr), subtitleCount(0), subtitleSize(0), fonts{}, images{}, ranges{}, currentFont(nullptr),
      currentImage(nullptr), tempBlock(-1), tempSecond(-1), current(-1), doubleByteMask(0), kanjiRedirect(-1),
      forcedDoubleByteMask(0), buttonPrompts(0), specialTextureBlock(-1), specialPaletteBlock(-1), promptText{},
      messageGeneration(0) {
    std::memset(subtitleBuffer, 0, sizeof subtitleBuffer);
    // A palette of 0xFFFF means none is set; LookUpChar then leaves the glyph's own palette in
    // place.
    for (KanjiSimulatedFont& k : kanji) k = KanjiSimulatedFont{0xFFFF, 0xFFFF, {0, 0, 0, 0}, {0, 0, 0, 0}};
    // Each slot gets a placeholder image object with one reference. SetDefaultFont later checks
    // for exactly that one reference and builds the real image at the same address.
    for (texQV2Image2*& image : images) {
        image = new (memGetGrabAndHold(sizeof(texQV2Image2), 16))
            texQV2Image2("_dummy", TEX_PSMCT32, 0, 0, 0, 0, 0, true);
        image->flags |= texQV2Image::kSkipWidthCheck | texQV2Image::kSkipHeightCheck;
        image->Reference();
    }
}

FontManager::~FontManager() {
    // Killing a window also kills the messages bound to it, so KillAllMessages is left with the
    // free-standing ones. Both run before the images are dropped, since glyph sprites refer to
    // them.
    KillAllWindows();
    KillAllMessages();
    for (int i = 0; i < kFontSlots; i++) {
        if (fonts[i]) texStickerInterface::FreeDatabase(fonts[i]);
        fonts[i] = nullptr;
        if (images[i]) images[i]->UnreferenceSafe();
        images[i] = nullptr;
        ranges[i] = nullptr;
    }
    current = -1;
    doubleByteMask = forcedDoubleByteMask = 0;
    currentFont = nullptr;
    currentImage = nullptr;
    fontCount = shortCount = longCount = windowCount = 0;
}

// Must run before a message or window is allocated: it sets up the three pools and the two tables
// of glyph pointers. Each table is a row of equal blocks, one per message, which AllocString hands
// out by number.
void FontManager::Init() {
    shortPool.init(sizeof(TextMessage), kFontShortMessages, nullptr);
    longPool.init(sizeof(TextMessage), kFontLongMessages, nullptr);
    windowPool.init(sizeof(TextWindow), kFontWindows, nullptr);
    shortBlocks = static_cast<Sprite_TexNoRot**>(
        memGetGrabAndHold(kFontShortMessages * kFontShortChars * sizeof(Sprite_TexNoRot*), 16));
    longBlocks = static_cast<Sprite_TexNoRot**>(
        memGetGrabAndHold(kFontLongMessages * kFontLongChars * sizeof(Sprite_TexNoRot*), 16));
    std::memset(shortUsed, 0, sizeof shortUsed);
    std::memset(longUsed, 0, sizeof longUsed);
    if (const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv) {
        // The display offset is kept in sixteenths of a pixel; the origin here is in whole pixels.
        originX = d->settings.offsetX / 16;
        originY = d->settings.offsetY / 16;
        scaleX = static_cast<float>(d->settings.width) / kVirtualWidth;
        scaleY = static_cast<float>(d->settings.height) / kVirtualHeight;
    } else {
        originX = originY = 2048;
        scaleX = scaleY = 1.0f;
    }
    // Advances are multiplied by the inverse scale so that the later mapping cancels it and glyphs
    // keep their pixel width on displays of other sizes.
    invScaleX = 1.0f / scaleX;
    invScaleY = 1.0f / scaleY;
}

void FontManager::Init(ParticleManager* particles, SpriteManager* sprites, int textureBlock, int second) {
    Init();
    spriteManager = sprites;
    particleManager = particles;
    // The clock is read from the particle manager, so this has to follow the assignment above;
    // before it, the time would come out as 0.
    Clock();
    SetTempTextureBlock(textureBlock, second);
}

// Set this before loading fonts. With a block of 0 or more, fonts that are not GS resident stay in
// main memory and their images are built on this texture block; with a negative block
// SetDefaultFont asks for an upload instead.
void FontManager::SetTempTextureBlock(int block, int second) {
    tempBlock = block;
    tempSecond = second;
}

// SetDefaultFont passes these blocks on for a font loaded with gsResident, so they must be set
// before that load; other fonts are loaded with -1 for both.
void FontManager::SetSpecialFontLocation(int textureBlock, int paletteBlock) {
    specialTextureBlock = textureBlock;
    specialPaletteBlock = paletteBlock;
}

// Refreshes the shared time stamp that new messages, Update and the windows work from. Without a
// particle manager time stands at 0.
float FontManager::Clock() {
    now = particleManager ? particleManager->ClockTime() : 0.0f;
    return now;
}

float FontManager::PixelScaleX() const { return spriteManager ? spriteManager->pixelScaleX : 1.0f; }
float FontManager::PixelScaleY() const { return spriteManager ? spriteManager->pixelScaleY : 1.0f; }

// Takes and returns sixteenths of a pixel, scaling about the screen origin, which maps to itself.
// With an origin of 2048 and a scale of 0.8, x = 2148 * 16 lies 100 pixels right of the origin and
// becomes 2128 * 16, 80 pixels right.
s32 FontManager::MapX(s32 x) const {
    const float ox = static_cast<float>(originX);
    return static_cast<s32>(((static_cast<float>(x) / 16.0f - ox) * scaleX + ox) * 16.0f);
}
s32 FontManager::MapY(s32 y) const {
    const float oy = static_cast<float>(originY);
    return static_cast<s32>(((static_cast<float>(y) / 16.0f - oy) * scaleY + oy) * 16.0f);
}

// ---- fonts -------------------------------------------------------------------------------

namespace {

// A sticker file has no header: what makes it a font is its records. Each
// names one character of one or two bytes, in increasing code order, by a
// rectangle inside the font image. Another file put in its place (a string
// table) fails here instead of drawing nothing.
// A bad record is fatal; the database is freed first (a fatal error ends the
// console's thread, and nothing else holds it yet).
void checkFontRecords(texStickerDatabase* db, const char* sdb) {
    // The size comes from whichever form of image was loaded. With neither, it stays 0 by 0 and a
    // record with any area is refused.
    int width = 0, height = 0;
    if (db->image) width = db->image->width, height = db->image->height;
    else if (db->alignedImage) width = db->alignedImage->width, height = db->alignedImage->height;
    // Codes must rise strictly because GlyphIndex works out a record's index by subtraction; a
    // duplicate or a step back would shift every glyph after it.
    u32 previous = 0;
    for (int i = 0; i < db->count; i++) {
        const texStickerData& r = db->records[i];
        // The length is bounded by the field, as a damaged record may have no terminator.
        const size_t length = strnlen(r.name, sizeof r.name);
        const u8* name8 = reinterpret_cast<const u8*>(r.name);
        const u32 code = length == 1 ? name8[0] : length == 2 ? u32{name8[0]} | u32{name8[1]} << 8 : 0;
        const char* fault = nullptr;
        if (length < 1 || length > 2) fault = "does not name one character";
        else if (i > 0 && code <= previous) fault = "is out of code order";
        else if (r.width < 0 || r.height < 0 || r.x < 0 || r.y < 0 || r.x > width - r.width || r.y > height - r.height)
            fault = "has a rectangle outside the font image";
        if (fault) {
            texStickerInterface::FreeDatabase(db);
            sysStatus::Error("FontManager::SetDefaultFont - %s is not a font: glyph record %i %s\n", sdb, i, fault);
        }
        previous = code;
    }
}

}  // namespace

// Loads the database and its image, checks them, fills the next free slot and makes that font
// current. Slots are filled in load order and the slot number is what the other SetDefaultFont
// takes. Returns 1, or 0 when the range table does not fit in the scratchpad.
int FontManager::SetDefaultFont(const char* name, bool gsResident, bool doubleByte) {
    char sdb[96];
    std::snprintf(sdb, sizeof sdb, "%s.sdb", name ? name : "");
    const sysFileScope reading(sdb);
    if (fontCount >= kFontSlots) sysStatus::Error("Error setting default font!");
    // True asks for the image in GS memory, false for an aligned image in main memory. The check
    // below then looks at the form that was asked for.
    const bool upload = gsResident || tempBlock < 0;
    const int textureBlock = gsResident ? specialTextureBlock : -1;
    const int paletteBlock = gsResident ? specialPaletteBlock : -1;
    texStickerDatabase* db = texStickerInterface::LoadDatabase(name, upload, textureBlock, paletteBlock);
    const bool loaded = db && db->count > 0 &&
                        (upload ? db->image && db->image->IsValid() : db->alignedImage && db->alignedImage->IsValid());
    if (!loaded) {
        // The count is taken before the database is freed, because the choice of message below
        // depends on it.
        const int records = db ? db->count : 0;
        if (db) texStickerInterface::FreeDatabase(db);
        // The message names the file at fault: the database or its image.
        char at[96];
        std::snprintf(at, sizeof at, "%s.at", name ? name : "");
        if (records == 0 && texFileGetSize(sdb) < 0) sysStatus::Error("FontManager::SetDefaultFont - cannot open %s\n", sdb);
        if (records == 0) sysStatus::Error("FontManager::SetDefaultFont - %s holds no glyph records\n", sdb);
        if (const char* why = texAtFileFault(at))
            sysStatus::Error("FontManager::SetDefaultFont - the image %s of %s is refused: %s\n", at, sdb, why);
        sysStatus::Error("Error setting default font!");
    }
    checkFontRecords(db, sdb);
    const int slot = fontCount;
    texQV2Image2* image = images[slot];
    // One reference means that only the slot holds the image. A glyph sprite that still held it
    // would be left with an object rebuilt under it.
    if (image->refCount != 1)
        sysStatus::Error("FontManager::SetDefaultFont-expected ref count of temp image to be 1 (it's %i)\n",
                         static_cast<int>(image->refCount));
    image->UnreferenceSafe();
    InitTempImage(db, image);
    // With a GS image, InitTempImage copies the block numbers out of the database's image, so the
    // copy is marked as not owning them.
    if (upload) image->flags |= texQV2Image::kNotOwned;
    fonts[slot] = db;
    current = static_cast<s8>(slot);
    currentFont = db;
    currentImage = image;
    fontCount++;

    // The range table: first and last code, the gaps, the end mark.
    u16* table = reinterpret_cast<u16*>(pltScratchpad());
    const u32 room = kScratchpadSize / sizeof(u16);
    u32 n = 0;
    auto codeOf = [&](int i) {
        const u8* name8 = reinterpret_cast<const u8*>(db->records[i].name);
        return static_cast<u16>(name8[0] | (name8[0] ? name8[1] << 8 : 0));
    };
    table[n++] = codeOf(0);
    table[n++] = codeOf(db->count - 1);
    for (int i = 1; i < db->count; i++) {
        const u16 previous = codeOf(i - 1), code = codeOf(i);
        if (code == previous + 1) continue;
        // Room is needed for the two codes of this gap and for the end mark after the loop. On
        // overflow the slot keeps no range table, and GlyphIndex then finds no character in it.
        if (n + 3 > room) return 0;
        table[n++] = previous;
        table[n++] = code;
    }
    table[n++] = kFontRangeEnd;
    ranges[slot] = static_cast<u16*>(memGetGrabAndHold(n * sizeof(u16), 2));
    std::memcpy(ranges[slot], table, n * sizeof(u16));

    // One-byte codes sort below two-byte ones, so a first record of two bytes means that the font
    // has no one-byte characters at all. A mixed font does not get this bit; the doubleByte
    // argument marks it in the separate mask below.
    if (std::strlen(db->records[0].name) != 1 && std::strlen(db->records[db->count - 1].name) != 1)
        doubleByteMask |= static_cast<u8>(1 << slot);
    if (doubleByte) forcedDoubleByteMask |= static_cast<u8>(1 << slot);
    return 1;
}

// Selects a font that is already loaded. current, currentFont and currentImage must change
// together, since lookup uses the number for the ranges and the two pointers for the records and
// the image.
int FontManager::SetDefaultFont(unsigned char index) {
    if (index >= fontCount) {
        sysStatus::Error("Error setting default font!");
    }
    current = static_cast<s8>(index);
    currentFont = fonts[index];
    currentImage = images[index];
    return 1;
}

// Constructs the slot's image in place over the old object, so pointers to the slot's image stay
// the same. An image in main memory gets the shared temporary texture block and a palette of its
// own; a GS image is described again by its existing blocks.
void FontManager::InitTempImage(const texStickerDatabase* db, texQV2Image2* image) {
    if (db->alignedImage) {
        const texAlignedImage* ram = db->alignedImage;
        const texImageDepth format = texFormatFromBpp(ram->bitsPerPixel);
        u16 palette = kTexNoBlock;
        if (ram->palette && (ram->bitsPerPixel == 8 || ram->bitsPerPixel == 4)) {
            const bool eight = ram->bitsPerPixel == 8;
            texVramManager* vram = texVramManager::s_vram_manager;
            // A 256-colour palette of 4-byte entries takes 1024 bytes, which is four GS blocks of
            // 256 bytes; 16 colours fit in one. If no block is free, the palette stays at
            // kTexNoBlock.
            const int block = vram ? vram->AllocBlocks(eight ? 4 : 1, VRAM_SYSTEM) : -1;
            if (block >= 0) {
                palette = static_cast<u16>(block);
                PltGsImage load;
                pltGsSetDefLoadImage(&load, block, 1, PLT_GS_PSMCT32, 0, 0, eight ? 16 : 8, eight ? 16 : 2);
                // The cache is written back first, so that the transfer reads the palette as it
                // now stands in memory.
                FlushCache(0);
                pltGsExecLoadImage(&load, ram->palette);
                pltGsSyncPath(0, 0);
            }
        }
        new (image) texQV2Image2(ram->name, format, static_cast<u16>(ram->width), static_cast<u16>(ram->height),
                                 static_cast<u16>(tempBlock), palette, 0, true);
    } else if (db->image) {
        const texQV2Image* gs = db->image;
        new (image) texQV2Image2(gs->name.c_str(), gs->format, gs->width, gs->height, gs->textureBlock,
                                 gs->paletteBlock, gs->lastMipLevel, true);
    } else {
        sysStatus::Error("FontManager::InitTempImage-stickerdb is neither ram nor gs ram resident\n");
    }
    // This is the slot's own reference, the one that the constructor also takes for the
    // placeholder.
    image->Reference();
}

// The index is a font slot: LookUpChar takes these palettes and the Latin glyphs from the same
// number, kanjiRedirect.
void FontManager::SetKanjiSimulatedFont(int index, const KanjiSimulatedFont& font) {
    if (index < 0 || index >= kFontSlots) {
        sysStatus::Warning("FontManager::SetKanjiSimulatedFont-invalid index %d\n", index);
        return;
    }
    kanji[index] = font;
}

const KanjiSimulatedFont* FontManager::GetKanjiSimulatedFont(int index) const {
    return index >= 0 && index < kFontSlots ? &kanji[index] : nullptr;
}

// Turns a code into a record index without a search through the records: the distance from the
// first code, less the codes missing in each gap passed. With records 32, 33, 34, 65, 66, code 65
// is 33 away, and the gap from 34 to 65 lacks 30 codes, which gives index 3. Code 40 lies inside
// the gap and gives -1.
int FontManager::GlyphIndex(int font, unsigned short code) const {
    if (font < 0 || font >= fontCount || !ranges[font]) return -1;
    const u16* t = ranges[font];
    if (code < t[0] || code > t[1]) return -1;
    int index = code - t[0];
    for (const u16* gap = t + 2; gap[0] != kFontRangeEnd; gap += 2) {
        if (code > gap[0] && code < gap[1]) return -1;
        if (code >= gap[1]) index -= gap[1] - gap[0] - 1;
    }
    return index;
}

// ---- messages -----------------------------------------------------------------------------

TextMessage* FontManager::AllocString(int length) {
    // The length is in bytes, which is an upper bound on the glyph entries: an escape or a byte
    // pair uses several bytes for one code, and a code adds at most one entry.
    const bool isShort = length <= kFontShortChars;
    memListBuffer* pool;
    if (isShort) {
        if (shortCount >= kFontShortMessages) sysStatus::Error("No more Type 1 message memory available!");
        pool = &shortPool;
    } else if (length <= kFontLongChars) {
        if (longCount >= kFontLongMessages) sysStatus::Error("No more Type 2 message memory available!");
        pool = &longPool;
    } else {
        sysStatus::Error("Too many chars (%d) in string!", length);
    }
    memNode* node = pool->allocate();
    if (!node) sysStatus::Error("FAILED allocating memory for message!");
    // The node's list links lie where the message is constructed, and the constructor clears them.
    // They are saved and put back so that the pool's used list stays intact.
    const memNode link = *node;
    TextMessage* m = new (node) TextMessage;
    m->link = link;
    m->pool = isShort ? 1 : 2;
    m->fm = nullptr;

    u8* used = isShort ? shortUsed : longUsed;
    const int blocks = isShort ? kFontShortMessages : kFontLongMessages;
    const int inUse = isShort ? shortCount : longCount;
    int found = -1;
    // The search starts at the number in use, which is free when blocks 0 to inUse - 1 are the
    // taken ones, and then wraps to the lower blocks. Together the two loops cover the whole
    // table.
    for (int i = inUse; i < blocks && found < 0; i++)
        if (!used[i]) found = i;
    for (int i = 0; i < inUse && found < 0; i++)
        if (!used[i]) found = i;
    if (found < 0) {
        sysStatus::Warning(isShort ? "No free sprite pointers type 1 for message!"
                                   : "No free sprite pointers type 2 for message!");
        // The record goes back: nothing else holds it.
        m->~TextMessage();
        pool->deallocate(&m->link);
        return nullptr;
    }
    const u32 size = isShort ? kFontShortChars : kFontLongChars;
    // The block number fixes the message's stretch of the pointer table; it is also the slot part
    // of its handle.
    m->sprites = (isShort ? shortBlocks : longBlocks) + found * size;
    std::memset(m->sprites, 0, size * sizeof(Sprite_TexNoRot*));
    m->block = static_cast<u16>(found);
    // 24 bits of generation above the slot's 8; 0 is never a generation.
    messageGeneration = (messageGeneration + 1) & 0xFFFFFF;
    if (!messageGeneration) messageGeneration = 1;
    m->generation = messageGeneration;
    used[found] = 1;
    (isShort ? shortCount : longCount)++;
    return m;
}

// Compares addresses against the used lists without reading through the pointer, so a pointer to a
// killed message can be tested. A record reused for a newer message passes too; handles tell the
// two apart.
bool FontManager::IsMessage(const TextMessage* message) const {
    if (!message) return false;
    for (const memListBuffer* pool : {&shortPool, &longPool})
        for (memNode* n = pool->usedList.head; n; n = n->next)
            if (reinterpret_cast<const TextMessage*>(n) == message) return true;
    return false;
}

// Bits 0 to 6 hold the block, bit 7 the long pool, and the rest the generation. Generation 3 in
// block 5 of the long pool gives 0x385. A pointer that is not a live message gives 0.
u32 FontManager::MessageHandle(const TextMessage* message) const {
    if (!IsMessage(message)) return 0;
    return message->generation << 8 | (message->pool == 2 ? 0x80u : 0u) | (message->block & 0x7Fu);
}

TextMessage* FontManager::MessageFromHandle(u32 handle) const {
    if (!handle) return nullptr;
    const memListBuffer& pool = handle & 0x80 ? longPool : shortPool;
    const u16 block = static_cast<u16>(handle & 0x7F);
    for (memNode* n = pool.usedList.head; n; n = n->next) {
        TextMessage* m = reinterpret_cast<TextMessage*>(n);
        // No two live messages of a pool share a block, so the first match decides. A different
        // generation means that the message the handle was made for is gone.
        if (m->block == block) return m->generation == handle >> 8 ? m : nullptr;
    }
    return nullptr;
}

// Prints at a pixel position, in front of the window's text flow if one is given: the window's
// cursor is moved there first. Returns null when no message could be had; a string that overflows
// its window still returns the message with what fitted.
TextMessage* FontManager::PrintString(int x, int y, const char* text, float duration, TextWindow* window) {
    IVector3d p;
    p.x = x;
    p.y = y;
    p.z = 0xFFFF0;
    TextMessage* m = AllocString(static_cast<int>(std::strlen(text ? text : "")));
    if (!m) return nullptr;
    Clock();
    m->fm = this;
    if (window) {
        window->cursorX = p.x * 16;
        window->cursorY = p.y * 16;
        m->z = window->z;
        m->window = window;
        // This count keeps the window from expiring as empty; the message's destructor takes it
        // back.
        window->messageCount++;
    } else {
        m->z = p.z;
    }
    m->cursorX = p.x * 16;
    m->cursorY = p.y * 16;
    m->start = now;
    m->duration = duration;
    std::memset(m->colour, 128, 4);
    // The bounds start inside out, so that the first glyph placed sets both ends.
    m->minX = m->minY = 0x7FFFFFFF;
    m->maxX = m->maxY = -0x7FFFFFFF;
    ParseString(text ? text : "", m, window);
    // Back to the start of the text, because SetScale lays the glyphs out again from this point.
    m->cursorX = p.x * 16;
    m->cursorY = p.y * 16;
    return m;
}

TextMessage* FontManager::PrintString(IVector3d* position, const char* text, float duration, TextEffects* effects,
                                      TextWindow* window) {
    TextMessage* m = AllocString(static_cast<int>(std::strlen(text ? text : "")));
    if (!m) return nullptr;
    Clock();
    m->fm = this;
    if (window) {
        // Without a position a window goes on from its present cursor, so that successive strings
        // follow one another; without a window either, the text starts at 0, 0.
        if (position) {
            window->cursorX = position->x * 16;
            window->cursorY = position->y * 16;
        }
        m->z = window->z;
        m->window = window;
        window->messageCount++;
    } else if (position) {
        m->z = position->z;
    }
    const s32 startX = window ? window->cursorX : (position ? position->x * 16 : 0);
    const s32 startY = window ? window->cursorY : (position ? position->y * 16 : 0);
    m->cursorX = startX;
    m->cursorY = startY;
    m->start = now;
    m->duration = duration;
    std::memset(m->colour, 128, 4);
    m->minX = m->minY = 0x7FFFFFFF;
    m->maxX = m->maxY = -0x7FFFFFFF;
    if (effects) {
        // Effects are set before the text is parsed because each glyph takes the message's colour
        // and scale as it is placed. The step time starts at now, or the first update would count
        // the whole clock as elapsed.
        m->fx.lastStep = now;
        m->SetEffects(effects);
        std::memcpy(m->colour, m->fx.currColour, 4);
    }
    ParseString(text ? text : "", m, window);
    m->cursorX = startX;
    m->cursorY = startY;
    return m;
}

// Returns 0 as soon as the window is full, leaving the rest of the text unread. The first record
// of the font supplies the space width and the line height, so they must be set before a code is
// processed.
int FontManager::ParseString(const char* text, TextMessage* message, TextWindow* window) {
    if (currentFont && currentFont->count > 0) message->SetDefault(&currentFont->records[0]);
    u32 pos = 0;
    u16 code = 0;
    while (fontReadCode(text, pos, IsDoubleByte(current), code)) {
        // A line break code with a real newline after it counts as one break, not two.
        if (code == kFontCodeNewLine && text[pos] == '\n') pos++;
        if (!ProcessCode(code, message, window)) return 0;
    }
    return 1;
}

void FontManager::overflowed(TextMessage*, TextWindow* window) {
    // In a window with a subtitle line, overflow is just the end of a page, so nothing is printed.
    if (!window->message) Printf("The string has overflown the window!\n");
}

// Moves the window's cursor to the next line and takes the unfinished word along. Returns 0 when
// the line would start below the bottom; the word is then left where it was and the caller removes
// it.
int FontManager::wrapLine(TextMessage* message, TextWindow* window, bool isSpace) {
    window->cursorY += window->lineSpacing;
    if (window->cursorY > window->bottom) {
        overflowed(message, window);
        return 0;
    }
    window->cursorX = window->left;
    window->lineCount++;
    if (isSpace) return 1;
    // The word so far goes to the new line with the cursor.
    const float k = PixelScaleX() * message->Scale() * invScaleX * 16.0f;
    for (u32 i = message->breakIndex; i < message->spriteCount; i++) {
        Sprite_TexNoRot* s = message->sprites[i];
        // An empty entry inside a word stands for a code that had no glyph; it still takes the
        // width of a space.
        const float glyphWidth = s ? s->width * 2.0f : static_cast<float>(message->spaceWidth);
        if (s) fontPlaceSprite(s, MapX(window->cursorX), MapY(window->cursorY), message->z, message->Scale());
        window->cursorX += static_cast<s32>(glyphWidth * k + 0.5f);
    }
    return 1;
}

// Handles one code: a line break, a highlight switch, a space or a glyph. Returns 1 to go on and 0
// when the window is full. breakIndex marks the first entry of the current word, the part that
// moves when a line wraps.
int FontManager::ProcessCode(unsigned short code, TextMessage* message, TextWindow* window) {
    // Wide characters may be split between lines anywhere, so each one starts a word of its own.
    if (IsDoubleByte(current) && code > 255) message->breakIndex = message->spriteCount;
    if (code == kFontCodeNewLine && window) {
        message->breakIndex = message->spriteCount;
        window->cursorY += window->lineSpacing;
        if (window->cursorY <= window->bottom) {
            window->cursorX = window->left;
            window->lineCount++;
            return 1;
        }
        overflowed(message, window);
        return 0;
    }
    if (code == kFontCodeHighlight || code == kFontCodeNormal) {
        const bool highlight = code == kFontCodeHighlight;
        if (kanjiRedirect >= 0 && kanjiRedirect < kFontSlots) {
            const u8* c = highlight ? kanji[kanjiRedirect].highlight : kanji[kanjiRedirect].normal;
            // Three bytes only: the alpha stays with the fades. The flag set next stops Update
            // from replacing this colour with the effect's RGB when a fade ends.
            std::memcpy(message->colour, c, 3);
            message->fx.flags |= kTextColourByCode;
        }
        if (highlight)
            message->fx.flags |= kTextHighlighted;
        else
            message->fx.flags &= ~kTextHighlighted;
        return 1;
    }
    const bool space = code == kFontCodeSpace;
    if (!space) {
        const int r = LookUpChar(code, message, window);
        // A placed glyph has already moved the cursor. A result of 0, no glyph, falls through and
        // leaves a gap as wide as a space.
        if (r > 0) return 1;
        if (r < 0) return 0;
    }
    const s32 advance =
        static_cast<s32>(static_cast<float>(message->spaceWidth) * PixelScaleX() * message->Scale() * invScaleX * 16.0f + 0.5f);
    if (window) {
        window->cursorX += advance;
        if (window->cursorX > window->right) {
            if (!wrapLine(message, window, space)) {
                // After a space the finished word stays on the page; otherwise the unfinished word
                // is taken off whole, so that no half of it is left at the bottom.
                if (space) message->breakIndex = message->spriteCount;
                else message->ReleaseLast(message->spriteCount - message->breakIndex);
                return 0;
            }
            // wrapLine has set the cursor behind the moved word, so the gap is added again there.
            // A space that caused the wrap is dropped instead of indenting the new line.
            if (!space) window->cursorX += advance;
        }
        if (static_cast<float>(message->lineHeight) * 16.0f * PixelScaleY() > window->lineSpacing)
            sysStatus::Warning("The character is taller than the window's Y spacing (%d>%d)!\n",
                               static_cast<int>(message->lineHeight), static_cast<int>(window->lineSpacing));
    } else {
        message->cursorX += advance;
    }
    // The empty entry keeps the gap in the sequence, so that SetScale can restore the spacing
    // later.
    if (message->spriteCount < message->Capacity()) message->sprites[message->spriteCount++] = nullptr;
    if (space) message->breakIndex = message->spriteCount;
    return 1;
}

// The window a glyph wraps in is the message's own.
int FontManager::LookUpChar(unsigned short code, TextMessage* message, TextWindow*) {
    // The redirect below may switch fonts for a single character. All three current fields are put
    // back at the end, since the caller goes on reading the text by this font.
    const s8 saved = current;
    int palette = -1;
    if (IsDoubleByte(current) && kanjiRedirect >= 0 && kanjiRedirect < fontCount) {
        // In a double-byte font with a redirect, codes below 0x80 are drawn from the redirect
        // font. Other codes keep their font but take the highlight or normal palette of that slot.
        if (code < 0x80) {
            current = kanjiRedirect;
            currentFont = fonts[current];
            currentImage = images[current];
        } else {
            const KanjiSimulatedFont& k = kanji[kanjiRedirect];
            const u16 block = (message->fx.flags & kTextHighlighted) ? k.highlightPalette : k.normalPalette;
            if (block != 0xFFFF) palette = block;
        }
    }
    const int index = GlyphIndex(current, code);
    int result;
    if (index < 0 || !currentFont || index >= currentFont->count) {
        char name[3] = {static_cast<char>(code & 0xFF), static_cast<char>(code >> 8), 0};
        sysStatus::Warning("\nThe character '%s' (0x%x) does not exist in the font!", name, static_cast<unsigned>(code));
        result = 0;
    } else {
        const u16 before = message->spriteCount;
        const int placed = message->SetSprite(&currentFont->records[index], spriteManager, currentImage,
                                              currentFont->alignedImage);
        result = placed == 1 ? 1 : (placed < 0 ? -1 : 0);
        if (placed == 1 && palette >= 0 && message->spriteCount > before) {
            Sprite_TexNoRot* s = message->sprites[message->spriteCount - 1];
            if (s && s->gif) {
                // Bits 37 to 50 of the GS TEX0 register hold the palette's block. Only this
                // glyph's register is changed, so other glyphs of the same image keep their
                // colours.
                s->gif->tex0.lo &= ~(u64{0x3FFF} << 37);
                s->gif->tex0.lo |= u64{static_cast<u32>(palette) & 0x3FFF} << 37;
            }
        }
    }
    if (current != saved) {
        current = saved;
        currentFont = fonts[current];
        currentImage = images[current];
    }
    return result;
}

void FontManager::ShowMessage(TextMessage* message) {
    if (message) message->SetCurrRGBA();
}

// The sprite manager's pools, block tables, creation and release of sprites
// and the sprite texture table.
#include "sprite/spriteMan.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "plt/cdvd.h"
#include "sprite/sprVu1.h"
#include "sprite/spriteEd.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysFile.h"
#include "tSystem/sysProfiler.h"
#include "tSystem/sysStatus.h"
#include "tex/texQV2Image2.h"
#include "vu/vuMan.h"

spriteFogInfo SpriteManager::fogInfo = {0.0f, 0.0f, 0};
// Rests at -1; Load puts it back to -1 once its texture loop is done.
s32 SpriteManager::nextSector = -1;

namespace {

// Size of one block table: the number of blocks and the length of each in quadwords. Init
// multiplies quadwords by 16 to get bytes, so {768, 7} means 768 blocks of 112 bytes, 86016 bytes
// in all.
struct TableShape {
    u16 blocks;
    u16 quadwords;
};
// Indexed by eSprTable, so an entry must move together with its enumerator.
constexpr TableShape kTables[SPR_TABLE_COUNT] = {{2, 3}, {768, 7}, {2, 4}, {768, 6}, {768, 6}, {762, 7}, {762, 6}};
// Record counts per eSprPool. With kPoolItemSize they give each pool's byte span, which PoolOf
// uses to map an address to a pool, so both arrays must keep the enumerator order.
constexpr u32 kPoolRecords[SPR_POOL_COUNT] = {kSprPoolNoRot, kSprPoolTexNoRot, kSprPoolScreen, kSprPoolRot,
                                              kSprPoolTexRot};
constexpr u32 kPoolItemSize[SPR_POOL_COUNT] = {sizeof(Sprite_NoRot), sizeof(Sprite_TexNoRot), sizeof(Sprite_TexNoRot),
                                               sizeof(Sprite_Rot), sizeof(Sprite_TexRot)};
// Release and kill order of the pools: 1, 2, 4, 5, 3.
constexpr eSprPool kReleaseOrder[SPR_POOL_COUNT] = {SPR_POOL_NOROT, SPR_POOL_TEXNOROT, SPR_POOL_ROT, SPR_POOL_TEXROT,
                                                    SPR_POOL_SCREEN};

}  // namespace

// Tells whether the block holding this address is handed out. reverse[] maps a block's number to
// its position in blocks[], and positions below count are the live ones: a block at position 9 is
// free when count is 9 and live when count is 10. The capacity test comes first because it guards
// the reverse[] index. Init must have run, since blockSize is the divisor.
bool SprBlockTable::InUse(const void* block) const {
    const u32 offset = static_cast<u32>(static_cast<const u8*>(block) - area);
    const u32 number = offset / blockSize;
    return number < capacity && reverse[number] < count;
}

// Leaves pools and tables empty. Init has to run before a sprite can be created, and Load before
// one can be textured.
SpriteManager::SpriteManager()
    : lastTest(nullptr), forceTest(0), needDefaultTest(0), needOwnTest(0), lastTestOwn(0), textures(nullptr),
      renderEnv(nullptr), textureCapacity(0), texturesLoaded(0), pools{}, tables{}, paused(0), drawingAllowed(1),
      fontUploadAddress(-1), fontSecond(-1), warningLatch(0), pixelScaleX(1.0f), pixelScaleY(1.0f), poolBase{} {}

SpriteManager::~SpriteManager() {
    // Must come first: killing a sprite hands its blocks back through the tables that are reset
    // below.
    KillAllSprites();
    // Entries can be null where a texture failed to load, hence the test. Only the references are
    // dropped here; the array itself is not freed.
    for (u32 i = 0; i < texturesLoaded; i++)
        if (textures[i]) textures[i]->UnreferenceSafe();
    textures = nullptr;
    textureCapacity = texturesLoaded = 0;
    for (SprBlockTable& t : tables) t = SprBlockTable{};
}

// Builds the pools and block tables and must run before sprites are created. It also records where
// each pool starts, which PoolOf relies on.
void SpriteManager::Init(tRenderEnv* env) {
    for (int p = 0; p < SPR_POOL_COUNT; p++) {
        pools[p].init(kPoolItemSize[p], kPoolRecords[p], nullptr);
        poolBase[p] = nullptr;
        // The lowest record address is the pool's base. Searching for it avoids depending on the
        // order in which the free list links the records, but every record must still be free at
        // this point.
        for (memNode* n = pools[p].freeList.head; n; n = n->next)
            if (!poolBase[p] || reinterpret_cast<u8*>(n) < poolBase[p]) poolBase[p] = reinterpret_cast<u8*>(n);
    }
    for (int t = 0; t < SPR_TABLE_COUNT; t++) {
        SprBlockTable& table = tables[t];
        table.capacity = kTables[t].blocks;
        table.blockSize = kTables[t].quadwords * 16u;
        table.blocks = static_cast<void**>(memGetGrabAndHold(table.capacity * sizeof(void*), 4));
        table.reverse = static_cast<u16*>(memGetGrabAndHold(table.capacity * sizeof(u16), 4));
        table.area = static_cast<u8*>(memGetGrabAndHold(table.capacity * table.blockSize, 16));
        // Start with position and block number equal. From here on blocks[] is only permuted, and
        // reverse[] must stay its exact inverse: reverse[number of blocks[i]] == i.
        for (u16 i = 0; i < table.capacity; i++) {
            table.blocks[i] = table.area + i * table.blockSize;
            table.reverse[i] = i;
        }
        // Entries before count are live and the rest are free, so zero frees the whole table.
        table.count = 0;
    }
    renderEnv = env;
    pixelScaleX = 1.0f;
    pixelScaleY = 1.0f;
    // Vertical scale is relative to 448 lines: a height of 448 gives 1.0 and 512 gives about 1.14.
    // A fieldFrame of 1 forces 0.5 whatever the height. Without a display environment the scale
    // stays 1.0.
    if (const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv)
        pixelScaleY = d->settings.fieldFrame == 1 ? 0.5f : static_cast<float>(d->settings.height) / 448.0f;
    if (!vuManager::manager.RegisterModule(kSprVuModule, "spr", sprMicroImage()))
        sysStatus::Warning("Failed to register sprite VU1 module with vuManager.\n");
}

// ---- textures ------------------------------------------------------------------------------

void SpriteManager::Load(SpriteEd* store) {
    // Sizes the table to the store's texture count. Names are asked for from 1 and stored from
    // index 0, so texture n lives in textures[n - 1] and 0 is left to mean no texture.
    textureCapacity = static_cast<u16>(store->localTextureCount);
    textures = static_cast<texQV2Image2**>(memGetGrabAndHold(textureCapacity * sizeof(texQV2Image2*) + 4, 4));
    // Null marks an entry without a usable image, and both the destructor and the draw calls test
    // for it.
    std::memset(textures, 0, textureCapacity * sizeof(texQV2Image2*));
    // Stays on across the whole loop, because LoadSpriteTexture builds its images without
    // switching the temp buffer on itself.
    texAlignedImage2::StartUsingSystemTempBuffer();
    // The next texture's disc sector is asked for only to seek ahead; the
    // host's disc has no seek cost, so that look-up is left out.
    for (u32 i = 0; i < textureCapacity; i++)
        if (!LoadSpriteTexture(store->TextureName(i + 1))) sysStatus::Warning("Texture was skipped!");
    texAlignedImage2::StopUsingSystemTempBuffer();
    nextSector = -1;
}

// Appends one entry for the name, even when the file is missing or refused, so later textures keep
// their numbers. False means only that the table is full; a failed load still returns true with a
// null entry.
bool SpriteManager::LoadSpriteTexture(const char* name) {
    if (texturesLoaded >= textureCapacity) {
        sysStatus::Warning("Trying to load more sprite textures than max!");
        return false;
    }
    FileInterface* fs = FileInterface::pFileSystem;
    const bool found = fs && fs->HasFile(name);
    if (!found) sysStatus::Warning("SpriteManager::LoadSpriteTexture-cannot find texture %s", name);
    pltCdSync(0);
    texQV2Image2* gs = nullptr;
    // A missing or refused file leaves its entry empty: sprites naming it
    // draw untextured instead of showing stale temp-buffer bytes.
    if (found) {
        texAlignedImage2 image(name);
        if (image.IsValid()) {
            if (image.palette) {
                // Four bytes per palette entry, so 1024 bytes are 256 colours.
                const u32 entries = image.paletteSize / 4;
                for (u32 e = 0; e < entries; e++) {
                    u8* c = image.palette + 4 * e;
                    // Near-black becomes fully transparent: (4, 4, 4) loses its alpha, (4, 4, 5)
                    // keeps it. This has to happen before the GS image is built from the palette
                    // below.
                    if (c[0] < 5 && c[1] < 5 && c[2] < 5) c[3] = 0;
                }
            }
            // Built in place in held memory aligned to 16 bytes, which is why the failure path
            // calls the destructor by hand instead of using delete.
            gs = new (memGetGrabAndHold(sizeof(texQV2Image2), 16)) texQV2Image2(&image, false);
            if (gs->IsValid()) {
                gs->Reference();
            } else {
                // No GS room for its pixels or its palette: bound, it would
                // show whatever lies at block 0x3FFF. It gives its blocks back.
                sysStatus::Warning("SpriteManager::LoadSpriteTexture-no GS memory for texture %s", name);
                gs->~texQV2Image2();
                gs = nullptr;
            }
        }
    }
    textures[texturesLoaded++] = gs;
    return true;
}

// Builds an image in storage supplied by the caller, outside the texture table. On true the
// storage holds a live object with one reference taken; on false it holds no constructed object.
// Unlike LoadSpriteTexture, it leaves near-black palette entries as they are.
bool SpriteManager::LoadTempSpriteTexture(const char* name, texQV2Image2* image) {
    FileInterface* fs = FileInterface::pFileSystem;
    const bool found = fs && fs->HasFile(name);
    if (!found) {
        sysStatus::Warning("SpriteManager::LoadTempSpriteTexture-cannot find texture %s", name);
        // Without the file there is nothing to build the image from.
        return false;
    }
    pltCdSync(0);
    // Switched on only after the missing-file return, so every path that starts the temp buffer
    // also reaches the stop below.
    texAlignedImage2::StartUsingSystemTempBuffer();
    texAlignedImage2 aligned(name);
    bool valid = aligned.IsValid();
    if (valid) {
        new (image) texQV2Image2(&aligned, false);
        if (image->IsValid()) {
            image->Reference();
        } else {
            // No GS room for its pixels or its palette: bound, it would show
            // whatever lies at block 0x3FFF. It gives its blocks back.
            sysStatus::Warning("SpriteManager::LoadTempSpriteTexture-no GS memory for texture %s", name);
            image->~texQV2Image2();
            valid = false;
        }
    }
    texAlignedImage2::StopUsingSystemTempBuffer();
    return valid;
}

// ---- creation -----------------------------------------------------------------------------

template <class K>
K* SpriteManager::create(eSprPool pool) {
    // Null when the pool has no free record; the callers decide whether to warn.
    memNode* node = pools[pool].allocate();
    if (!node) return nullptr;
    // The list node lies at the start of the sprite record, so the constructor runs over it.
    // Saving and restoring the node keeps the record linked in the used list.
    const memNode link = *node;
    K* s = new (node) K();
    s->link = link;
    return s;
}

namespace {

// Copies the template's settings into the record only. The vertex blocks hold their own colours,
// which callers write with putColour. colours is 2 for plain sprites and 4 for rotated ones, and
// the template must have that many filled in.
void copyTemplate(Sprite* s, const Sprite* t, int colours) {
    s->pass = t->pass;
    s->position = t->position;
    for (int i = 0; i < colours; i++) s->colour[i] = t->colour[i];
    s->width = t->width;
    s->height = t->height;
    s->scale = t->scale;
    // The last copied colour decides the pass: an alpha of 128, full opacity on the GS, gives 0,
    // and any other value gives 1.
    s->pass = t->colour[colours - 1].a == 128 ? 0 : 1;
}

// Copies one whole quadword, so SprColour has to keep its 16-byte layout.
void putColour(SprQword& q, const SprColour& c) { std::memcpy(&q, &c, 16); }

}  // namespace

// Creates an untextured, unrotated sprite, or returns null when drawing is barred or the pool or a
// table is full. The record is claimed first, then one block from each table.
Sprite_NoRot* SpriteManager::DrawSprite(Sprite* tmpl) {
    if (!drawingAllowed) {
        sysStatus::Warning("SpriteManager drawing is only allowed between update-draw!\n");
        return nullptr;
    }
    Sprite_NoRot* s = create<Sprite_NoRot>(SPR_POOL_NOROT);
    if (!s) {
        sysStatus::Warning("FAILED to allocate Sprite_NoRot (current number %d)!", static_cast<int>(pools[SPR_POOL_NOROT].usedList.count));
        return nullptr;
    }
    SprBlockTable& g = tables[SPR_TABLE_GIF];
    SprBlockTable& v = tables[SPR_TABLE_VTX];
    // Both tables are checked before either Take, so a refusal has only the record to undo.
    if (g.count >= 2 || v.count >= 2) {
        sysStatus::Warning("Failed allocating Sprite!");
        s->~Sprite_NoRot();
        pools[SPR_POOL_NOROT].deallocate(&s->link);
        return nullptr;
    }
    s->gif = static_cast<Sprite_s*>(g.Take());
    s->vtx = static_cast<SprVertex4_s*>(v.Take());
    s->Init();
    // Applied after Init so that the template's values win. With a null template the sprite keeps
    // what Init gave it.
    if (tmpl) {
        copyTemplate(s, tmpl, 2);
        putColour(s->vtx->rgba1, s->colour[0]);
        putColour(s->vtx->rgba2, s->colour[1]);
    }
    return s;
}

Sprite_TexNoRot* SpriteManager::DrawSprite(eSpriteTextures texture, Sprite* tmpl, u8 flags) {
    if (!drawingAllowed) {
        sysStatus::Warning("SpriteManager drawing is only allowed between update-draw!\n");
        return nullptr;
    }
    // 0 is valid and means untextured. With three textures loaded, 3 selects textures[2] and 4 is
    // refused.
    if (texture > texturesLoaded) {
        sysStatus::Warning("Invalid texture for sprite!");
        return nullptr;
    }
    // This one bit selects the pool and both tables together. KillSprite later derives the tables
    // from the pool, so the pairing must be the same there.
    const bool screen = (flags & SPRITE_FLAG_SCREEN) != 0;
    const eSprPool pool = screen ? SPR_POOL_SCREEN : SPR_POOL_TEXNOROT;
    Sprite_TexNoRot* s = create<Sprite_TexNoRot>(pool);
    if (!s) return nullptr;
    s->flags = flags;  // the pool of a later kill follows the flag byte
    SprBlockTable& g = tables[screen ? SPR_TABLE_SCREENGIF : SPR_TABLE_TEXGIF];
    SprBlockTable& v = tables[screen ? SPR_TABLE_SCREENVTX : SPR_TABLE_TEXVTX];
    if (g.count >= g.capacity || v.count >= v.capacity) {
        if (screen) {
            // Returned without blocks: never drawn, released at the next ReleaseBuffers.
            if (!(warningLatch & 1)) {
                sysStatus::Warning("Screen TexNoRotSprite Packet Buffer Maxxed %d!", static_cast<int>(kSprPoolScreen));
                warningLatch |= 1;
            }
            return s;
        }
        s->~Sprite_TexNoRot();
        pools[pool].deallocate(&s->link);
        return nullptr;
    }
    s->gif = static_cast<SpriteTex_s*>(g.Take());
    s->vtx = static_cast<SprVertex6_s*>(v.Take());
    s->Init();
    s->anim.manager = this;
    // An entry can be null after a failed load; the sprite is then still created, without an
    // image.
    if (texture >= 1)
        if (texQV2Image2* image = textures[texture - 1]) s->Init(image);
    if (tmpl) {
        copyTemplate(s, tmpl, 2);
        putColour(s->vtx->rgba1, s->colour[0]);
        putColour(s->vtx->rgba2, s->colour[1]);
    }
    // Written again after the Init calls, so the caller's flags stand whatever those calls did to
    // the byte.
    s->flags = flags;
    return s;
}

Sprite_Rot* SpriteManager::DrawRotSprite(Sprite* tmpl, xyzAngle* angles) {
    if (!drawingAllowed) {
        sysStatus::Warning("SpriteManager drawing is only allowed between update-draw!\n");
        return nullptr;
    }
    Sprite_Rot* s = create<Sprite_Rot>(SPR_POOL_ROT);
    if (!s) {
        sysStatus::Warning("FAILED to allocate Sprite_Rot (current number %d)!", static_cast<int>(pools[SPR_POOL_ROT].usedList.count));
        return nullptr;
    }
    SprBlockTable& g = tables[SPR_TABLE_GIF];
    SprBlockTable& v = tables[SPR_TABLE_VTX];
    // Two vertex blocks are needed, and this table is shared with Sprite_NoRot. One live block in
    // it is enough to refuse a rotated sprite.
    if (g.count >= 2 || v.count != 0) {
        sysStatus::Warning("Failed allocating Sprite!");
        s->~Sprite_Rot();
        pools[SPR_POOL_ROT].deallocate(&s->link);
        return nullptr;
    }
    s->gif = static_cast<Sprite_s*>(g.Take());
    s->vtx = static_cast<SprVertex4_s*>(v.Take());
    s->vtx2 = static_cast<SprVertex4_s*>(v.Take());
    s->Init();
    if (tmpl) {
        copyTemplate(s, tmpl, 4);
        putColour(s->vtx->rgba1, s->colour[0]);
        putColour(s->vtx->rgba2, s->colour[1]);
        // The four colours are split over two blocks: 0 and 1 in vtx, 2 and 3 in vtx2.
        putColour(s->vtx2->rgba1, s->colour[2]);
        putColour(s->vtx2->rgba2, s->colour[3]);
    }
    if (angles) s->angles = *angles;
    return s;
}

Sprite_TexRot* SpriteManager::DrawRotSprite(eSpriteTextures texture, Sprite* tmpl, xyzAngle* angles) {
    if (!drawingAllowed) {
        sysStatus::Warning("SpriteManager drawing is only allowed between update-draw!\n");
        return nullptr;
    }
    if (texture > texturesLoaded) {
        sysStatus::Warning("Invalid texture for sprite!");
        return nullptr;
    }
    Sprite_TexRot* s = create<Sprite_TexRot>(SPR_POOL_TEXROT);
    if (!s) return nullptr;
    SprBlockTable& g = tables[SPR_TABLE_TEXGIF];
    SprBlockTable& v = tables[SPR_TABLE_TEXROTVTX];
    // Two vertex blocks are taken, so one free block is not enough: with a capacity of 10, a count
    // of 8 passes and 9 is refused.
    if (g.count >= g.capacity || v.count >= v.capacity - 1) {
        s->~Sprite_TexRot();
        pools[SPR_POOL_TEXROT].deallocate(&s->link);
        return nullptr;
    }
    s->gif = static_cast<SpriteTex_s*>(g.Take());
    s->vtx = static_cast<SprVertex6_s*>(v.Take());
    s->vtx2 = static_cast<SprVertex6_s*>(v.Take());
    s->Init();
    s->anim.manager = this;
    if (texture >= 1)
        if (texQV2Image2* image = textures[texture - 1]) s->Init(image);
    if (tmpl) {
        copyTemplate(s, tmpl, 4);
        putColour(s->vtx->rgba1, s->colour[0]);
        putColour(s->vtx->rgba2, s->colour[1]);
        putColour(s->vtx2->rgba1, s->colour[2]);
        putColour(s->vtx2->rgba2, s->colour[3]);
    }
    if (angles) s->angles = *angles;
    return s;
}

// The id range picks the sprite type: 0 to 49 plain, 50 to 99 textured, 100 to 149 rotated, 150
// and up rotated and textured. The textured kinds start with texture 0, so no image is attached.
Sprite* SpriteManager::CreateSprite(u32 id) {
    Sprite* s;
    if (id < 50)
        s = DrawSprite(nullptr);
    else if (id < 100)
        s = DrawSprite(0, nullptr, 0);
    else if (id < 150)
        s = DrawRotSprite(nullptr, nullptr);
    else
        s = DrawRotSprite(0, nullptr, nullptr);
    // ReleaseBuffers skips negative lifetimes, so the sprite stays until it is killed explicitly.
    if (s) s->lifetime = -1;
    return s;
}

// ---- destruction --------------------------------------------------------------------------

void SpriteManager::FreeBlock(eSprTable table, void* block) {
    if (table < 0 || table >= SPR_TABLE_COUNT) {
        sysStatus::Warning("Unknown Type!");
        return;
    }
    // Frees by swapping with the last live block, so the live zone stays unbroken without shifting
    // entries. With blocks A, B, C live, freeing A turns the order into C, B, A, sets reverse to 2
    // for A and 0 for C, and lowers count to 2. The block must be live: with count at 0, lastPos
    // would wrap to 65535. KillSprite checks this before calling.
    SprBlockTable& t = tables[table];
    const u16 number = static_cast<u16>((static_cast<u8*>(block) - t.area) / t.blockSize);
    const u16 p = t.reverse[number];
    const u16 lastPos = static_cast<u16>(t.count - 1);
    if (p != lastPos) {
        void* last = t.blocks[lastPos];
        const u16 lastNumber = static_cast<u16>((static_cast<u8*>(last) - t.area) / t.blockSize);
        t.blocks[p] = last;
        t.blocks[lastPos] = block;
        t.reverse[number] = lastPos;
        t.reverse[lastNumber] = p;
    }
    t.count--;
}

// Finds the pool from the address alone and reads nothing from the record, so it also works on a
// record already released. SPR_POOL_COUNT means the address lies in no pool.
eSprPool SpriteManager::PoolOf(const Sprite* sprite) const {
    const u8* at = reinterpret_cast<const u8*>(sprite);
    for (int p = 0; p < SPR_POOL_COUNT; p++)
        if (poolBase[p] && at >= poolBase[p] && at < poolBase[p] + kPoolItemSize[p] * kPoolRecords[p])
            return static_cast<eSprPool>(p);
    return SPR_POOL_COUNT;
}

// Works in stages: list the sprite's blocks by pool, check that all of them and the record are
// live, and only then release. Nothing is changed before the checks pass, so a refused kill leaves
// tables and pools as they were.
void SpriteManager::KillSprite(Sprite* sprite) {
    if (!sprite) return;
    const eSprPool pool = PoolOf(sprite);
    if (pool == SPR_POOL_COUNT) return;
    struct Block {
        eSprTable table;
        void* block;
    } blocks[3] = {};
    int n = 0;
    bool textured = true;
    switch (pool) {
    case SPR_POOL_NOROT: {
        Sprite_NoRot* s = static_cast<Sprite_NoRot*>(sprite);
        blocks[n++] = {SPR_TABLE_GIF, s->gif};
        blocks[n++] = {SPR_TABLE_VTX, s->vtx};
        textured = false;
        break;
    }
    case SPR_POOL_ROT: {
        Sprite_Rot* s = static_cast<Sprite_Rot*>(sprite);
        blocks[n++] = {SPR_TABLE_GIF, s->gif};
        blocks[n++] = {SPR_TABLE_VTX, s->vtx};
        blocks[n++] = {SPR_TABLE_VTX, s->vtx2};
        textured = false;
        break;
    }
    case SPR_POOL_TEXNOROT:
    case SPR_POOL_SCREEN: {
        Sprite_TexNoRot* s = static_cast<Sprite_TexNoRot*>(sprite);
        // When the break below is taken, n stays 0: the block checks and FreeBlock are skipped and
        // only the record goes back to its pool.
        const bool screen = pool == SPR_POOL_SCREEN;
        // A screen sprite made without blocks has none to return.
        if (screen && !sprite->link.isFree && !s->gif && !s->vtx) break;
        blocks[n++] = {screen ? SPR_TABLE_SCREENGIF : SPR_TABLE_TEXGIF, s->gif};
        blocks[n++] = {screen ? SPR_TABLE_SCREENVTX : SPR_TABLE_TEXVTX, s->vtx};
        break;
    }
    default: {
        Sprite_TexRot* s = static_cast<Sprite_TexRot*>(sprite);
        blocks[n++] = {SPR_TABLE_TEXGIF, s->gif};
        blocks[n++] = {SPR_TABLE_TEXROTVTX, s->vtx};
        blocks[n++] = {SPR_TABLE_TEXROTVTX, s->vtx2};
        break;
    }
    }
    // An empty table means the sprite cannot own a block in it. Only textured sprites report this;
    // the others return silently.
    for (int i = 0; i < n; i++)
        if (tables[blocks[i].table].count == 0) {
            if (textured) sysStatus::Warning("Last Sprite Killed Already!\n");
            return;
        }
    // A second kill would swap a live block into the free zone and pool the
    // record twice: a sprite whose record or blocks are free is left alone.
    bool live = !sprite->link.isFree;
    for (int i = 0; i < n && live; i++) live = blocks[i].block && tables[blocks[i].table].InUse(blocks[i].block);
    if (!live) {
        sysStatus::Warning("SpriteManager::KillSprite-sprite already killed\n");
        return;
    }
    for (int i = 0; i < n; i++) FreeBlock(blocks[i].table, blocks[i].block);
    // The destructor is chosen by pool, the same key that chose the blocks above, so a new pool
    // needs a case in both switches.
    switch (pool) {
    case SPR_POOL_NOROT: static_cast<Sprite_NoRot*>(sprite)->~Sprite_NoRot(); break;
    case SPR_POOL_ROT: static_cast<Sprite_Rot*>(sprite)->~Sprite_Rot(); break;
    case SPR_POOL_TEXNOROT:
    case SPR_POOL_SCREEN: static_cast<Sprite_TexNoRot*>(sprite)->~Sprite_TexNoRot(); break;
    default: static_cast<Sprite_TexRot*>(sprite)->~Sprite_TexRot(); break;
    }
    // Last, since it puts the record back on the free list, where create can hand it out again.
    pools[pool].deallocate(&sprite->link);
}

void SpriteManager::KillAllSprites() {
    for (eSprPool p : kReleaseOrder) {
        if (!pools[p].capacity) continue;
        // A list node and its sprite share one address, which is what allows the cast below.
        memNode* n = pools[p].usedList.head;
        while (n) {
            // Read before the kill, because deallocating moves the node to another list. A sprite
            // that KillSprite refuses is simply stepped over, so the walk still ends.
            memNode* next = n->next;
            KillSprite(reinterpret_cast<Sprite*>(n));
            n = next;
        }
    }
}

// Ages the sprites by one step and kills those that run out. A lifetime of 0 ends on this call,
// and 2 counts 1, 0, -1 and ends on the third. Negative lifetimes are not counted down.
void SpriteManager::ReleaseBuffers() {
    for (eSprPool p : kReleaseOrder) {
        if (!pools[p].capacity) continue;
        memNode* n = pools[p].usedList.head;
        while (n) {
            memNode* next = n->next;
            Sprite* s = reinterpret_cast<Sprite*>(n);
            // While paused, only sprites whose flags equal SPRITE_FLAG_SCREEN exactly keep ageing;
            // a further flag bit makes them wait with the rest.
            const bool screenOnly = (p == SPR_POOL_TEXNOROT || p == SPR_POOL_SCREEN) && s->flags == SPRITE_FLAG_SCREEN;
            if (!paused || screenOnly) {
                if (s->lifetime >= 0 && --s->lifetime == -1) KillSprite(s);
            }
            n = next;
        }
    }
    // Checked after the releases above, so it sees the lowered count. At 47 or more the screen
    // buffer warning stays silenced.
    if (tables[SPR_TABLE_SCREENVTX].count < 47) warningLatch &= ~1;
}

// Moves animation timestamps forward by the length of a pause, so it does not count as elapsed
// time. A frame stamped 10.0 before a 3 second pause becomes 13.0, and at 13.5 only 0.5 seconds
// have passed. Only the two textured pools listed here are shifted; screen pool sprites keep their
// stamps.
void SpriteManager::ApplyPausedTime(float seconds) {
    for (eSprPool p : {SPR_POOL_TEXNOROT, SPR_POOL_TEXROT}) {
        if (!pools[p].capacity) continue;
        for (memNode* n = pools[p].usedList.head; n; n = n->next) {
            Sprite* s = reinterpret_cast<Sprite*>(n);
            // The anim member belongs to each derived class, so kind must select the right cast
            // before it can be reached.
            SpriteAnim& a = s->kind == SPRITE_TEXROT ? static_cast<Sprite_TexRot*>(s)->anim
                                                     : static_cast<Sprite_TexNoRot*>(s)->anim;
            if (a.animMode != SPRITE_ANIM_NONE) a.lastFrameTime += seconds;
        }
    }
}

// Opens profiler slot 14, which EndSpriteDraw closes; the two calls must bracket the drawing and
// use the same slot number.
void SpriteManager::StartSpriteDraw() {
    sysProfiler::Start(14, "spr draw");
    sysProfiler::SetColor(14, 128, 128, 255, 48);
}
void SpriteManager::EndSpriteDraw() { sysProfiler::Stop(14); }

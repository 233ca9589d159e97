/*
 * Loads sticker databases, each a record array with one image, and keeps the placed stickers in a
 * shared table of slots. GetSticker turns a name into a record index; Add turns that into a slot
 * index, which the position, attribute and Remove calls expect. The two kinds of index must not be
 * mixed. A sticker points into its database's records and material, so its stickers have to be
 * removed before the database is freed.
 */
#include "texManager/texSticker.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tSystem/sysPrintf.h"
#include "texManager/texAlignedImage.h"
#include "texManager/texFile.h"
#include "texManager/texMaterial.h"
#include "texManager/texQV2Image.h"

texSticker* texSticker::s_stickers[texSticker::kMaxStickers];
int texSticker::s_num_stickers = 0;

namespace {

// The part of a database name after its last backslash.
const char* baseName(const char* name) {
    const char* slash = std::strrchr(name, '\\');
    return slash ? slash + 1 : name;
}


}  // namespace

// Takes ownership of aligned and copies the records, so the caller may free sdb. With upload, the
// pixels are sent while the texQV2Image is constructed, which is why aligned can be deleted
// straight after. Without it, the aligned image stays and both image and material are null.
void texStickerDatabase::build(const char* name, const void* sdb, u32 sdbSize, texAlignedImage* aligned, bool upload,
                               int textureBlock, int paletteBlock) {
    // Bytes left over after the last whole record are ignored.
    count = static_cast<s32>(sdbSize / sizeof(texStickerData));
    records = count ? static_cast<texStickerData*>(std::malloc(count * sizeof(texStickerData))) : nullptr;
    if (count) std::memcpy(records, sdb, count * sizeof(texStickerData));
    // Ends each name inside its field, so the strcmp in GetSticker cannot run on into other data.
    for (int i = 0; i < count; i++) records[i].name[15] = 0;
    // The name has to be set before the upload, because texQV2Image takes its own name from this
    // image.
    aligned->Name(baseName(name));
    alignedImage = aligned;
    image = nullptr;
    material = nullptr;
    if (upload) {
        image = new texQV2Image(aligned, textureBlock, paletteBlock);
        image->Reference();
        delete aligned;
        alignedImage = nullptr;
        material = new texMaterial(image, TEX_CONTEXT_2);
    }
}

texStickerDatabase::texStickerDatabase(const char* name, bool upload, int textureBlock, int paletteBlock) {
    char path[300];
    std::snprintf(path, sizeof path, "%s.sdb", name);
    const int size = texFileGetSize(path);
    u8* sdb = size > 0 ? static_cast<u8*>(std::malloc(static_cast<size_t>(size))) : nullptr;
    const int got = sdb ? texFileLoad(path, sdb, static_cast<u32>(size)) : 0;
    if (size < 0) Printf("texStickerDatabase - cannot open %s\n", path);
    // The buffer is reused here, so the .sdb path must not be needed any more. A missing .sdb
    // still gives a database, with no records.
    std::snprintf(path, sizeof path, "%s.at", name);
    build(name, sdb, got > 0 ? static_cast<u32>(got) : 0, new texAlignedImage(path), upload, textureBlock,
          paletteBlock);
    std::free(sdb);
}

texStickerDatabase::texStickerDatabase(const char* name, const void* sdb, u32 sdbSize, const void* at, u32 atSize,
                                       bool upload, int textureBlock, int paletteBlock) {
    build(name, sdb, sdbSize, new texAlignedImage(at, atSize), upload, textureBlock, paletteBlock);
}

texStickerDatabase::~texStickerDatabase() {
    delete alignedImage;
    // Drops the reference taken in build; the image survives if someone else still holds one.
    if (image) image->Unreference();
    std::free(records);
    delete material;
}

// ---- stickers --------------------------------------------------------------------

texSticker::texSticker(texStickerDatabase* db, texStickerData* record)
    : flags(0), data(record), material(db ? db->material : nullptr), matrix(Matrix::Identity()), position(0, 0),
      size(0, 0), colour(128, 128, 128, 128), user(0) {
    float iw = 1, ih = 1;
    if (db && db->image) iw = db->image->width, ih = db->image->height;
    else if (db && db->alignedImage) iw = static_cast<float>(db->alignedImage->width), ih = static_cast<float>(db->alignedImage->height);
    // Texture coordinates are fractions of the image: x 32 and width 64 in an image 256 wide give
    // 0.125 and 0.375. Without an image the divisor is 1 and they stay in texels.
    const float left = record->x / iw, right = (record->x + record->width) / iw;
    const float top = record->y / ih, bottom = (record->y + record->height) / ih;
    const float st[4][2] = {{right, top}, {left, top}, {right, bottom}, {left, bottom}};
    // The corner order, right before left and top before bottom, must match the one in
    // SetAttributes. x and y stay 0 until that is called.
    for (int i = 0; i < 4; i++) vertices[i] = {0, 0, 3.0f, 1.0f, st[i][0], st[i][1]};
}

// Returns the first free slot, or -1 when all are taken. Slot numbers are used again after Remove,
// so an old index may come to mean a different sticker.
int texSticker::Add(texStickerDatabase* db, texStickerData* record) {
    for (int i = 0; i < kMaxStickers; i++)
        if (!s_stickers[i]) {
            s_stickers[i] = new texSticker(db, record);
            s_num_stickers++;
            return i;
        }
    return -1;
}

void texSticker::Remove(unsigned index) {
    if (index >= kMaxStickers || !s_stickers[index]) return;
    delete s_stickers[index];
    s_stickers[index] = nullptr;
    s_num_stickers--;
}

void texSticker::Clear() {
    for (unsigned i = 0; i < kMaxStickers; i++) Remove(i);
}

// Forgets the slots without deleting what they hold, so it belongs before the first Add; Clear is
// the call that releases stickers.
void texSticker::Initialize() {
    for (texSticker*& s : s_stickers) s = nullptr;
    s_num_stickers = 0;
}

// Stores the untransformed values, so that SetPosition can run them again, and puts the four
// corners through the matrix as row vectors with z taken as 0. Position (10, 20), size (64, 32)
// and the identity give (74, 20), (10, 20), (74, 52) and (10, 52).
void texSticker::SetAttributes(bool visible, const Vector2d& pos, const Vector2d& sz, const Matrix& m,
                               const Vector4d& c, unsigned userWord) {
    flags = visible ? (flags | 1) : (flags & ~1u);
    position = pos;
    size = sz;
    matrix = m;
    colour = c;
    user = userWord;
    const float corners[4][2] = {{pos.x + sz.x, pos.y}, {pos.x, pos.y}, {pos.x + sz.x, pos.y + sz.y}, {pos.x, pos.y + sz.y}};
    for (int i = 0; i < 4; i++) {
        const float x = corners[i][0], y = corners[i][1];
        vertices[i].x = x * m.m[0][0] + y * m.m[1][0] + m.m[3][0];
        vertices[i].y = x * m.m[0][1] + y * m.m[1][1] + m.m[3][1];
    }
}

Vector2d texSticker::StickerSize() const {
    return Vector2d(std::fabs(vertices[0].x - vertices[1].x), std::fabs(vertices[0].y - vertices[1].y));
}

// ---- the interface -----------------------------------------------------------------

namespace texStickerInterface {

// Null comes back only for a null name. The caller owns the result and ends it with FreeDatabase.
texStickerDatabase* LoadDatabase(const char* name, bool upload, int textureBlock, int paletteBlock) {
    if (!name) {
        Printf("Filename is 0\n");
        return nullptr;
    }
    return new texStickerDatabase(name, upload, textureBlock, paletteBlock);
}

void FreeDatabase(texStickerDatabase* db) {
    if (!db) {
        Printf("Sticker Database is 0\n");
        return;
    }
    delete db;
}

// The comparison is exact in case, and the first of several equal names wins.
int GetSticker(texStickerDatabase* db, const char* name) {
    if (!db) {
        Printf("Sticker Database is 0\n");
        return -1;
    }
    if (!name) {
        Printf("Sticker name is 0\n");
        return -1;
    }
    for (int i = 0; i < db->count; i++)
        if (!std::strcmp(db->records[i].name, name)) return i;
    return -1;
}

// An index at or past the record count is refused like -1 (it would read
// past the records).
static bool validIndex(texStickerDatabase* db, unsigned index) {
    if (!db) {
        Printf("Sticker Database is 0\n");
        return false;
    }
    if (index == 0xFFFFFFFFu || index >= static_cast<unsigned>(db->count)) {
        Printf("Sticker ID is invalid\n");
        return false;
    }
    return true;
}

Vector2d GetSize(texStickerDatabase* db, unsigned index) {
    // A refused index yields 1 by 1, so callers that divide by the size do not meet a zero.
    if (!validIndex(db, index)) return Vector2d(1, 1);
    return Vector2d(static_cast<float>(static_cast<u16>(db->records[index].width)),
                    static_cast<float>(static_cast<u16>(db->records[index].height)));
}

int Add(texStickerDatabase* db, unsigned index) {
    if (!validIndex(db, index)) return -1;
    return texSticker::Add(db, &db->records[index]);
}

void Remove(unsigned index) {
    if (index == 0xFFFFFFFFu) {
        Printf("Sticker ID is invalid\n");
        return;
    }
    // Other indexes without a sticker are ignored there without a message.
    texSticker::Remove(index);
}

static texSticker* sticker(unsigned index) {
    if (index >= texSticker::kMaxStickers || !texSticker::s_stickers[index]) {
        Printf("Sticker ID is invalid\n");
        return nullptr;
    }
    return texSticker::s_stickers[index];
}

void SetAttributes(unsigned index, bool visible, const Vector2d& position, const Vector2d& size, const Matrix& m,
                   const Vector4d& colour, unsigned user) {
    if (texSticker* s = sticker(index)) s->SetAttributes(visible, position, size, m, colour, user);
}

void SetPosition(unsigned index, Vector2d position, Vector2d size) {
    // Goes through SetAttributes with the stored values, because the vertices have to be computed
    // again whenever position or size changes.
    if (texSticker* s = sticker(index)) s->SetAttributes(s->flags & 1, position, size, s->matrix, s->colour, s->user);
}

void GetPosition(unsigned index, Vector2d* position, Vector2d* size) {
    if (texSticker* s = sticker(index)) {
        if (position) *position = s->position;
        if (size) *size = s->size;
    }
}

}  // namespace texStickerInterface

// Sticker databases: one ".at" image and one ".sdb" table of named
// rectangles on it (the fonts are such databases), and the drawable
// stickers the library can place from them.
#pragma once
#include <cstddef>
#include "plt/types.h"
#include "vecmath.h"

class texAlignedImage;
class texQV2Image;
class texMaterial;

// One record of a ".sdb" file.
struct texStickerData {
    char name[16];
    s32 width;
    s32 height;
    s32 x;
    s32 y;
};
static_assert(sizeof(texStickerData) == 32 && offsetof(texStickerData, width) == 16 &&
              offsetof(texStickerData, y) == 28);

class texStickerDatabase {
public:
    texStickerData* records;
    s32 count;
    texAlignedImage* alignedImage;  // while the image stays in main memory
    texQV2Image* image;             // once uploaded
    texMaterial* material;          // for the uploaded image

    // Reads "<name>.sdb" and "<name>.at".
    texStickerDatabase(const char* name, bool upload, int textureBlock, int paletteBlock);
    // The same from the two files' bytes.
    texStickerDatabase(const char* name, const void* sdb, u32 sdbSize, const void* at, u32 atSize, bool upload,
                       int textureBlock, int paletteBlock);
    ~texStickerDatabase();
    texStickerDatabase(const texStickerDatabase&) = delete;
    texStickerDatabase& operator=(const texStickerDatabase&) = delete;

private:
    void build(const char* name, const void* sdb, u32 sdbSize, texAlignedImage* aligned, bool upload,
               int textureBlock, int paletteBlock);
};

struct texStickerVertex {
    float x, y, z, w;
    float s, t;
};

class texSticker {
public:
    u32 flags;  // bit 0 visible
    texStickerData* data;
    texMaterial* material;
    Matrix matrix;
    Vector2d position;
    Vector2d size;
    Vector4d colour;
    u32 user;
    texStickerVertex vertices[4];  // right-top, left-top, right-bottom, left-bottom

    enum { kMaxStickers = 1024 };
    static texSticker* s_stickers[kMaxStickers];
    static int s_num_stickers;

    texSticker(texStickerDatabase* db, texStickerData* data);

    static int Add(texStickerDatabase* db, texStickerData* data);
    static void Remove(unsigned index);
    static void Clear();
    static void Initialize();
    void SetAttributes(bool visible, const Vector2d& position, const Vector2d& size, const Matrix& m,
                       const Vector4d& colour, unsigned user);
    Vector2d StickerSize() const;
};

namespace texStickerInterface {
texStickerDatabase* LoadDatabase(const char* name, bool upload, int textureBlock, int paletteBlock);
void FreeDatabase(texStickerDatabase* db);
int GetSticker(texStickerDatabase* db, const char* name);
Vector2d GetSize(texStickerDatabase* db, unsigned index);
int Add(texStickerDatabase* db, unsigned index);
void Remove(unsigned index);
void SetAttributes(unsigned index, bool visible, const Vector2d& position, const Vector2d& size, const Matrix& m,
                   const Vector4d& colour, unsigned user);
void SetPosition(unsigned index, Vector2d position, Vector2d size);
void GetPosition(unsigned index, Vector2d* position, Vector2d* size);
}  // namespace texStickerInterface

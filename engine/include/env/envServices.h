// What the level environment needs of the file system and of the texture
// memory manager, in one place. The defaults reach FileInterface and the
// texture manager (texQV2Image2, texVramManager); tests put their own in
// with the setters (null puts the defaults back).
#pragma once
#include "plt/types.h"

struct envFileServices {
    // Size in bytes of a file, or a value below 1 when it is absent.
    int (*getFileSize)(const char* name);
    // Reads the whole file into `buffer`; false when it cannot.
    bool (*loadFile)(const char* name, void* buffer, int bufferSize);
};

// One GS-resident texture image of texture set 0 as the model keeps it.
struct envImageSlot {
    void* image;   // the texture manager's object, null when the slot is empty
    s32 block;     // first GS block; 65535 when GS memory was full
    s32 width;
    s32 height;
    s32 depth;     // image depth: 0 for 32-bit images
};

struct envTextureServices {
    // Loads an aligned image file into the temp buffer, makes it GS-resident
    // in level memory, takes one reference and sets its keep-resident flags.
    // False when the file is absent.
    bool (*createImage)(const char* name, envImageSlot* out);
    // Drops the reference (the image goes when none is left).
    void (*unreferenceImage)(envImageSlot* slot);
    // First of `count` consecutive GS blocks, or -1 when there is no room.
    int (*allocBlocks)(int count);
    // Immediate upload of a rectangle in pixel format `format`; returns when done.
    void (*sendTexture)(int width, int height, int format, int block, const u8* data);
    // The display keeps 8H textures in the frame buffer.
    bool (*display8HMode)();
};

void envSetFileServices(const envFileServices* services);
void envSetTextureServices(const envTextureServices* services);
const envFileServices& envFiles();
const envTextureServices& envTextures();

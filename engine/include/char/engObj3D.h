// The animated character object: an engine object with skeleton
// hierarchies loaded from character files through the resource table.
// This holds its loading side: the file loaders and the resource creators
// and destroyers, the temporary texture area, and the preloads.
#pragma once
#include "char/chrFile.h"
#include "obj/engObjBase.h"

class Hier;
class texQV2Image;

// The name of the character file being parsed (warnings name it); null
// between loads.
extern const char* dataFilename;

class EngObj3D : public EngObjBase {
public:
    u32 hierCount;
    Hier* hiers;
    u32 usesTempTextures;

    // First GS block of the characters' shared temporary texture area; -1
    // while it is not allocated.
    static s32 tempTextureBlock;
    // Character files are parsed with temporary textures while this is set.
    static s32 resCreatorUseTempTextures;

    EngObj3D();
    ~EngObj3D() override {}
    void getSizeInfo(float* width, float* height, float* depth) override;
    void getColliderInfo(Point4d* centre, float* radius, float* height) override;

    static void initTempTextureBlock();
    static void freeTempTextureBlock();
    static int getTempTextureBlockSize() { return kChrTempTextureBlocks; }
    static s32 getTempTextures() { return resCreatorUseTempTextures; }
    static void setTempTextures(bool on) { resCreatorUseTempTextures = on ? 1 : 0; }

    static EngObj3DHeader* parseDataFile(const char* name, bool tempTextures);
    static void parseTEX1(unsigned char* chunk, HierInfo* records, int hier, EngObj3DHeader* header,
                          bool tempTextures);
    static void createExtraHierInfo(EngObj3DHeader* header);
    static EngObj3DHeader* parseLodFile(const char* name);
    static chrShadowHeader* parseShadowFile(const char* name);

    static unsigned char* resCreator(const char* name);
    static unsigned char* lowDetailResCreator(const char* name);
    static unsigned char* shadowResCreator(const char* name);
    static void resDestroyer(unsigned char* header);
    static void lowDetailResDestroyer(unsigned char*) {}
    static void shadowResDestroyer(unsigned char*) {}

    static bool preload(const char* name);
    static bool preload(const char** names, int count);
    static bool preloadLowDetailMesh(const char* name);
    static bool preloadShadow(const char* name);
};

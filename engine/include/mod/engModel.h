// The engine object of a static model: the base's transform, placeholder
// box and shadow with one model instance; the fog settings shared by all
// model drawing; and the frame and batch hooks of the model drawer.
#pragma once
#include "mod/modModel.h"
#include "obj/engObjBase.h"

class EngModel : public EngObjBase {
public:
    modModel model;
    u8 flags;  // bit 0: fade with distance; bit 1: GS fog instead

    enum : u8 { kFlagFade = 1, kFlagGsFog = 2 };

    static modFogInfo fogInfo;

    EngModel() { init(); }
    ~EngModel() override { destroy(); }
    void init();
    int init(const char* name, const modLobCollisionSettings& settings);
    static void preload(const char* name) { modModel::Preload(name); }
    int destroy() { return 1; }
    int update();
    int draw2(tRenderEnv* env, const Matrix* lightDirections, const Matrix* lightColours);
    void calculateFog(tRenderEnv* env, const Point4d& position);

    static void beginFrame() { modModel::BeginFrame(); }
    static void endFrame() { modModel::EndFrame(); }
    static void beginDraw2() { modModel::BeginDraw2(); }
    static void endDraw2() { modModel::EndDraw2(); }
    static void setFog(const modFogInfo& f) { fogInfo = f; }
    static const modFogInfo* getFog() { return &fogInfo; }

    void setFlags(u8 f);
    u8 getFlags() const { return flags; }
    modModel* GetModel() { return &model; }
    u8 getAlpha() const { return model.alpha; }
    void setAlpha(u8 a) { model.alpha = a; }
    u8 getAlphaRef() const { return model.alphaRef; }
    void setAlphaRef(u8 a) { model.alphaRef = a; }
    u8 GetPriorityClass() const { return model.priorityClass; }
    void SetPriorityClass(u8 c) { model.priorityClass = c; }
    u8 GetSurfaceType() const { return model.surfaceType; }
    void SetSurfaceType(u8 s) { model.surfaceType = s; }
    u8 getModelFlags() const { return model.modelFlags; }
    void setModelFlags(u8 f) { model.modelFlags = f; }
    u8 andModelFlags(u8 m) { return model.modelFlags &= m; }
    u8 orModelFlags(u8 m) { return model.modelFlags |= m; }

    u32 Test(const modCollideInput& in, modCollideResult& out) { return model.Test(matrix, in, out); }
    u32 TestCylinder(const modCollideCylinderInput& in, modCollideCylinderResult& out) {
        return model.TestCylinder(matrix, in, out);
    }
    void getSizeInfo(float* a, float* b, float* c) override;
    void getColliderInfo(Point4d* centre, float* radius, float* height) override;
};

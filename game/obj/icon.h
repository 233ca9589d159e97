// The 3-D icons of menus, pickups and perches: static models outside the
// object list that glide to a position, an angle or an alpha on an eased
// curve, drawn in the world or on the screen.
#pragma once
#include "plt/types.h"
#include "tSystem/memList.h"
#include "vecmath.h"

class EngModel;
class tRenderEnv;

// One glide: from the start value to the target over [startTime, endTime]
// on the effects clock.
template <class T>
struct IconMove {
    u32 active;
    T start;
    T target;
    float startTime;
    float endTime;
    float ease;
};

struct Icon {
    enum : u32 { kHidden = 0x1, kScreenSpace = 0x2 };

    memNode node;
    EngModel* model;
    u32 flags;
    IconMove<Point3d> posMove;
    IconMove<xyzAngle> angMove;
    IconMove<float> alphaMove;
    Matrix light[2];
    float zMin, zMax;
    u32 serial;  // new at every addIcon, never 0: a handle that outlives the icon finds no other

    // False when no static model is free.
    bool init(const char* file);
    void setPosition(float x, float y, float z);
    void setRotation(float p, float f, float r);
    void rotate(float p, float f, float r);
    void scale(float x, float y, float z);
    void movetopos(const Point3d& target, float time, float ease);
    void movetoang(const xyzAngle& target, float time, float ease);
    // alpha 1.0 is fully opaque (128).
    void movetoalpha(float alpha, float time, float ease);
    bool update();
    bool draw();
};

// The eased fraction of a glide at u (0..1): cosine ease in and out, the
// exponent sharpening both ends.
float icon_ease(float u, float ease);
// The effects clock in seconds (0 while it is stopped).
float icon_clock();

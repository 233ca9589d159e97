// The 3-D icons of menus, pickups and perches.
#pragma once
#include "tSystem/memList.h"

// [not built yet: Icon] the icon's model and glide; until then the pool
// item holds its model name only.
struct Icon {
    memNode node;
    char modelName[32];
    void* model;

    bool init(const char* name);
    bool update() { return true; }
};

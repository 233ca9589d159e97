// The front-end scripts subsystem builds the interpreter into this class;
// until then it keeps the current script name and the named variables and
// runs no script threads.
#include "frontend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

FrontendManager* gFrontendManager = nullptr;

void FrontendManager::init() {
    keyMask = 0;
    count = 0;
}

void FrontendManager::init(const char* file) {
    init();
    std::snprintf(script, sizeof script, "%s", file ? file : "");
}

void FrontendManager::update() {}

void FrontendManager::destroy() { script[0] = 0; }

void FrontendManager::fe_set_data(const char* name, const char* value) {
    int i = 0;
    while (i < count && std::strncmp(names[i], name, kNameSize - 1) != 0) i++;
    if (i == count) {
        if (count == kVars) return;
        std::snprintf(names[count++], kNameSize, "%s", name);
    }
    std::snprintf(values[i], kValueSize, "%s", value);
}

const char* FrontendManager::fe_get_data(const char* name) const {
    for (int i = 0; i < count; i++)
        if (!std::strncmp(names[i], name, kNameSize - 1)) return values[i];
    return nullptr;
}

float FrontendManager::fe_get_number(const char* name) const {
    const char* v = fe_get_data(name);
    return v ? static_cast<float>(std::atof(v)) : 0.0f;
}

int FrontendManager::fe_spawn(const char*, int) { return -1; }

void IngameTextMessageReset() {}

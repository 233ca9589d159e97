#include "flow/gametune.h"

#include <cstdio>
#include <cstring>

#include "collis/msc.h"

GameTune game_tune;

GameTune::GameTune() {
    for (float& v : data) v = 0.0f;
}

float GameTune::getData(unsigned int index) const { return index < kEntries ? data[index] : 0.0f; }

bool GameTune::setData(unsigned int index, float value) {
    if (index >= kEntries) return false;
    data[index] = value;
    return true;
}

const char kGameTuneDir[] = "game\\";
const char kGameTuneFile[] = "gametune.dat";

namespace {
void tunePath(char* out, unsigned size) { std::snprintf(out, size, "%s%s", kGameTuneDir, kGameTuneFile); }
}  // namespace

unsigned GameTune::loadFromBytes(const u8* bytes, unsigned size) {
    if (!bytes) return 0;
    if (size > sizeof data) size = sizeof data;
    std::memcpy(data, bytes, size);
    return size;
}

bool GameTune::load() {
    char path[64];
    tunePath(path, sizeof path);
    return msc_loadFileToAddr(path, reinterpret_cast<u8*>(data), sizeof data) > 0;
}

bool GameTune::save() {
    char path[64];
    tunePath(path, sizeof path);
    // A short write is a failed save: the file would hold a cut table.
    return msc_saveToFile(reinterpret_cast<const u8*>(data), sizeof data, path) == static_cast<int>(sizeof data);
}

bool GameTune::init() {
    load();
    return true;
}

void GameTune::loadDefault() {
    static const float kDefaults[8] = {1.7f, 3.0f, 4.0f, 1.7f, 3.5f, 5.0f, 8.0f, 2.0f};
    for (int i = 0; i < 8; i++) data[i] = kDefaults[i];
}

u8 gameTune_byteOf(float value) {
    if (!(value >= 0.0f)) return 0;
    if (value > 255.0f) return 255;
    return static_cast<u8>(value);
}

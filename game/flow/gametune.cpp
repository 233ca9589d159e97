#include "flow/gametune.h"

#include <cstdio>
#include <cstring>

#include "collis/msc.h"
#include "debug/menu_tune.h"
#include "flow/gamefile.h"
#include "tSystem/sysPrintf.h"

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

// A short table would leave slots of the last one read, a long one is some
// other file, and a slot outside its page's range (NaN, 1e30) turns into
// hangs and overflows where the game reads it. A blank slot (0) is taken
// whatever its page's range, as the table starts at 0 in every slot.
bool GameTune::check(const u8* bytes, unsigned size, char* why, unsigned whySize) {
    if (!bytes || size != sizeof(GameTune::data)) {
        std::snprintf(why, whySize, "%u bytes, not %u", bytes ? size : 0u, static_cast<unsigned>(sizeof(GameTune::data)));
        return false;
    }
    for (unsigned slot = 0; slot < kEntries; slot++) {
        const TuneSlotRange r = menu_tuneSlotRange(slot);
        u32 bits;
        std::memcpy(&bits, bytes + 4 * slot, 4);
        float v;
        std::memcpy(&v, &bits, 4);
        if (r.kind == kTuneSlotInteger && bits > static_cast<u32>(r.max)) {
            std::snprintf(why, whySize, "slot %u holds %u, outside 0 to %g", slot, bits, static_cast<double>(r.max));
            return false;
        }
        // 0 is the value of a slot the file leaves blank (the table starts so).
        if (r.kind == kTuneSlotFloat && v != 0.0f && !(v >= r.min && v <= r.max)) {
            std::snprintf(why, whySize, "slot %u holds %g, outside %g to %g", slot, static_cast<double>(v),
                          static_cast<double>(r.min), static_cast<double>(r.max));
            return false;
        }
    }
    return true;
}

unsigned GameTune::loadFromBytes(const u8* bytes, unsigned size) {
    char why[96];
    if (!check(bytes, size, why, sizeof why)) return 0;
    std::memcpy(data, bytes, sizeof data);
    return sizeof data;
}

bool GameTune::load() {
    char path[64];
    tunePath(path, sizeof path);
    const int hostSize = gameHostFileSize(path);
    const bool host = hostSize > 0;
    const int size = host ? hostSize : gameFileSize(path, true);
    static u8 image[sizeof(GameTune::data)];
    // A missing or empty file stops the game here; a longer one fills the
    // image and is refused by its own size.
    const int got = msc_loadFileToAddr(path, image, sizeof image);
    const unsigned bytes = static_cast<unsigned>(size > got ? size : got > 0 ? got : 0);
    char why[96];
    if (!check(image, bytes, why, sizeof why)) {
        Printf("GameTune::load-%s%s refused (%s); the table keeps its values\n", host ? "host0:" : "", path, why);
        return false;
    }
    std::memcpy(data, image, sizeof data);
    return true;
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

#include "flow/gametune.h"

#include <cstdio>
#include <cstring>

#include "collis/msc.h"
#include "debug/menu_tune.h"
#include "flow/gamefile.h"
#include "tSystem/sysPrintf.h"
#include "tSystem/sysStatus.h"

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
    static u8 image[sizeof(GameTune::data)];
    char why[96];
    // The host's copy (debug play only) is the tuning menus' own: a damaged
    // one is refused and the disc's table is read instead.
    const int hostSize = gameHostFileSize(path);
    if (hostSize > 0) {
        const int got = gameHostFileRead(path, image, sizeof image);
        const unsigned bytes = static_cast<unsigned>(hostSize > got ? hostSize : got > 0 ? got : 0);
        if (check(image, bytes, why, sizeof why)) {
            std::memcpy(data, image, sizeof data);
            return true;
        }
        Printf("GameTune::load-host0:%s refused (%s); the disc's table is used\n", path, why);
    }
    // The disc's table: nothing can be played without it, so a missing,
    // empty or damaged one stops the game naming it.
    const int size = gameFileSize(path, true);
    if (size < 1) sysStatus::Error("couldnt open file %s", path);
    const int got = gameFileRead(path, image, sizeof image);
    if (got < 0) sysStatus::Error("couldnt open file %s", path);
    if (!check(image, static_cast<unsigned>(size), why, sizeof why))
        sysStatus::Error("GameTune::load-%s refused (%s); the game cannot run without it\n", path, why);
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

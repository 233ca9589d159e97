// The loading screen's pictures for test discs: a picture's four pieces
// (16-bit, 64 x 8 each), the minimal style's cursor and the full-screen
// bar's title image.
#pragma once
#include <string>
#include <vector>

#include "fixtures/at_writer.h"
#include "fixtures/wad_writer.h"

namespace picturetest {

inline std::vector<u8> solid(const char* name, int w, int h, u32 colour) {
    fixtures::AtImage at;
    std::string error;
    fixtures::atFromRgba(name, w, h, 16, std::vector<u32>(static_cast<size_t>(w) * h, colour), 0, &at, &error);
    return fixtures::writeAt(at);
}

inline void addPicture(std::vector<fixtures::WadFile>& files, const std::string& base, u32 colour) {
    for (int i = 0; i < 4; i++) files.push_back({base + "_0_" + std::to_string(i) + ".at", solid("piece", 64, 8, colour)});
}

// The cursor, the title of the full-screen bar and the fallback picture.
inline void addLoadingScreen(std::vector<fixtures::WadFile>& files) {
    files.push_back({"load/mark.at", solid("mark", 16, 16, fixtures::rgba(255, 255, 255))});
    files.push_back({"Sprite/load.at", solid("load", 64, 32, fixtures::rgba(60, 40, 90))});
    addPicture(files, "load/generic", fixtures::rgba(90, 90, 90));
}

}  // namespace picturetest

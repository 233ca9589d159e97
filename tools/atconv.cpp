// atconv: converts a PNG picture of our own into a texture image file.
//
//   atconv IN.png OUT.at [--bits 4|8|16|24|32] [--name NAME] [--mips N]
//   atconv IN.png BASE --pieces 4 [--bits 16]   (BASE_0_0.at .. BASE_0_3.at:
//                                                horizontal bands, top first)
//
// PNG alpha 0..255 becomes the GS's 0..128; indexed depths keep the
// picture's distinct colours as the palette.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/at_writer.h"

namespace {

// Reads through libpng's simplified API, which converts the file's pixels to 8-bit RGBA. The
// outputs are written only once decoding has succeeded.
bool readPng(const char* path, int* w, int* h, std::vector<u32>* rgba) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) {
        std::fprintf(stderr, "atconv: cannot read %s: %s\n", path, image.message);
        return false;
    }
    // Set between the two libpng calls: the first fills in the file's own format, and both the
    // buffer size and the second call's conversion follow this one.
    image.format = PNG_FORMAT_RGBA;
    std::vector<u8> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
        std::fprintf(stderr, "atconv: cannot decode %s: %s\n", path, image.message);
        return false;
    }
    *w = static_cast<int>(image.width);
    *h = static_cast<int>(image.height);
    rgba->resize(static_cast<size_t>(*w) * *h);
    // Alpha is halved rounding up: 255 gives 128, 128 gives 64 and 1 gives 1, so only a fully
    // transparent pixel becomes 0.
    for (size_t i = 0; i < rgba->size(); i++) {
        const u8* p = &bytes[i * 4];
        (*rgba)[i] = fixtures::rgba(p[0], p[1], p[2], (p[3] + 1u) / 2u);
    }
    return true;
}

bool writeFile(const std::string& path, const std::vector<u8>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fprintf(stderr, "atconv: cannot write %s\n", path.c_str());
        if (f) std::fclose(f);
        return false;
    }
    // Buffered bytes may fail to reach the disk only at the close, so its result counts too.
    return std::fclose(f) == 0;
}

// Returns the exit code for a bad command line, for main to hand on; failures in reading,
// converting or writing give 1.
int usage() {
    std::fprintf(stderr,
                 "usage: atconv IN.png OUT.at [--bits 4|8|16|24|32] [--name NAME] [--mips N]\n"
                 "       atconv IN.png BASE --pieces N [--bits B]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    int bits = 32, mips = 0, pieces = 0;
    std::string name;
    for (int i = 3; i < argc; i++) {
        const std::string a = argv[i];
        // Each option takes a value, so one in last place is an error; this also keeps argv[++i]
        // below within the arguments.
        if (i + 1 >= argc) return usage();
        if (a == "--bits") bits = std::atoi(argv[++i]);
        else if (a == "--mips") mips = std::atoi(argv[++i]);
        else if (a == "--pieces") pieces = std::atoi(argv[++i]);
        else if (a == "--name") name = argv[++i];
        else return usage();
    }
    int w = 0, h = 0;
    std::vector<u32> rgba;
    if (!readPng(argv[1], &w, &h, &rgba)) return 1;
    const std::string out = argv[2];
    std::string error;
    // Without --pieces the whole picture goes to one file, whose path doubles as the name unless
    // --name is given.
    if (pieces <= 0) {
        fixtures::AtImage at;
        if (!fixtures::atFromRgba(name.empty() ? out : name, w, h, bits, rgba, mips, &at, &error)) {
            std::fprintf(stderr, "atconv: %s: %s\n", argv[1], error.c_str());
            return 1;
        }
        return writeFile(out, fixtures::writeAt(at)) ? 0 : 1;
    }
    // Bands are equal in height, so a remainder would leave the bottom rows in no file.
    if (h % pieces) {
        std::fprintf(stderr, "atconv: a height of %i does not split into %i bands\n", h, pieces);
        return 1;
    }
    const int band = h / pieces;
    // A 512 by 256 picture in 4 pieces has bands of 64 rows; piece 1 takes pixels 32768 up to
    // 65536, rows 64 to 127. A failure stops the loop and leaves the bands already written in
    // place.
    for (int i = 0; i < pieces; i++) {
        std::vector<u32> part(rgba.begin() + static_cast<long>(i) * band * w, rgba.begin() + static_cast<long>(i + 1) * band * w);
        fixtures::AtImage at;
        const std::string file = out + "_0_" + std::to_string(i) + ".at";
        if (!fixtures::atFromRgba(file, w, band, bits, part, 0, &at, &error)) {
            std::fprintf(stderr, "atconv: %s: %s\n", argv[1], error.c_str());
            return 1;
        }
        if (!writeFile(file, fixtures::writeAt(at))) return 1;
    }
    return 0;
}

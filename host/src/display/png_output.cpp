// PNG pictures through libpng.
#include <png.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>
#include <sys/stat.h>
#include "host/display.h"
#include "output.h"

namespace host {

bool writePng(const std::string& path, const GsPicture& picture, std::string* error) {
    if (!picture.width || !picture.height || picture.pixels.size() < size_t{picture.width} * picture.height) {
        if (error) *error = "empty picture";
        return false;
    }
    std::vector<u8> rgb(size_t{picture.width} * picture.height * 3);
    for (size_t i = 0; i < size_t{picture.width} * picture.height; i++) {
        u32 p = picture.pixels[i];
        rgb[3 * i] = static_cast<u8>(p);
        rgb[3 * i + 1] = static_cast<u8>(p >> 8);
        rgb[3 * i + 2] = static_cast<u8>(p >> 16);
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = picture.width;
    image.height = picture.height;
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) {
        if (error) *error = std::string("cannot write ") + path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    png_image_free(&image);
    return true;
}

namespace display {
namespace {

class PngOutput : public Output {
public:
    PngOutput(const std::string& dir, u32 every) : mDir(dir), mEvery(every) {
        if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
            std::fprintf(stderr, "display: cannot create %s: %s\n", dir.c_str(), std::strerror(errno));
    }
    void present(const GsPicture& picture, u64 field) override {
        if (mFailed || field % mEvery) return;
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%06llu.png", static_cast<unsigned long long>(field));
        std::string error;
        if (!writePng(mDir + name, picture, &error)) {
            std::fprintf(stderr, "display: %s\n", error.c_str());
            mFailed = true;  // one message, not one per field
        }
    }

private:
    std::string mDir;
    u32 mEvery;
    bool mFailed = false;
};

}  // namespace

std::unique_ptr<Output> makePngOutput(const std::string& dir, u32 every) {
    return std::make_unique<PngOutput>(dir, every);
}

}  // namespace display
}  // namespace host

// PNG pictures through libpng.
#include <png.h>
#include <cerrno>
#include <cstdio>
#include <csetjmp>
#include <cstring>
#include <vector>
#include <sys/stat.h>
#include "host/display.h"
#include "output.h"

namespace host {

// Writes the picture as an 8-bit RGB file. Failures return false and fill error when it is
// non-null.
bool writePng(const std::string& path, const GsPicture& picture, std::string* error) {
    // Checked before fopen, so a rejected picture neither creates nor truncates a file. Surplus
    // pixels are accepted; only the first width * height are written.
    if (!picture.width || !picture.height || picture.pixels.size() < size_t{picture.width} * picture.height) {
        if (error) *error = "empty picture";
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info;
    // libpng reports its errors by longjmp to here.
    if (ok && setjmp(png_jmpbuf(png))) ok = false;
    else if (ok) {
        png_init_io(png, file);
        // A field's picture every field or so: a fast zlib level, not the smallest file.
        png_set_compression_level(png, 1);
        png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // The header, already declared as RGB, goes out before the filler is set: each pixel is
        // then 4 bytes in and 3 bytes out.
        png_write_info(png, info);
        // The picture's RGBA words are R, G, B, A in memory: the A byte is dropped as filler.
        png_set_filler(png, 0, PNG_FILLER_AFTER);
        // Rows are packed with no padding: at width 640, row 2 starts at word 1280.
        for (u32 y = 0; y < picture.height; y++) {
            const u32* row = &picture.pixels[size_t{y} * picture.width];
            png_write_row(png, reinterpret_cast<png_const_bytep>(row));
        }
        png_write_end(png, nullptr);
    }
    // Success, a libpng error and a failed creation all come through here, so either pointer may
    // still be null.
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // fclose flushes buffered data, so a full disk may show up only here.
    if (std::fclose(file) != 0) ok = false;
    if (!ok && error) *error = "cannot write " + path;
    return ok;
}

// Reads in two steps: the header gives the size for the buffer, then the pixels are decoded into
// it. An unreadable header leaves picture untouched; a later decoding error has already replaced
// its size and pixels.
bool readPng(const std::string& path, GsPicture* picture, std::string* error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        if (error) *error = "cannot read " + path + ": " + image.message;
        return false;
    }
    // Asks libpng to convert whatever the file holds to the byte order writePng takes; files
    // without alpha come back opaque.
    image.format = PNG_FORMAT_RGBA;
    picture->width = image.width;
    picture->height = image.height;
    picture->pixels.assign(size_t{image.width} * image.height, 0);
    const bool ok = png_image_finish_read(&image, nullptr, picture->pixels.data(), 0, nullptr) != 0;
    if (!ok && error) *error = "cannot read " + path + ": " + image.message;
    png_image_free(&image);
    return ok;
}

namespace display {
namespace {

class PngOutput : public Output {
public:
    PngOutput(const std::string& dir, u32 every) : mDir(dir), mEvery(every) {
        // A directory that already exists is fine. Any other failure only prints a message here.
        if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
            std::fprintf(stderr, "display: cannot create %s: %s\n", dir.c_str(), std::strerror(errno));
    }
    // With mEvery 10, fields 0, 10 and 20 are written. mEvery is the divisor, so it must not be 0.
    bool wants(u64 field) const override { return !mFailed && field % mEvery == 0; }
    void present(const GsPicture& picture, u64 field) override {
        if (!wants(field)) return;
        char name[32];
        // The longest u64 has 20 digits: 7 + 20 + 4 characters and the terminator fill the 32
        // bytes exactly.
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

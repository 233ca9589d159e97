// vorundel on the demo disc shows the loading screen while the start-up
// reads a large file: the pictures taken during it show the title image and
// a progress bar that grows.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Picture {
    unsigned width = 0, height = 0;
    std::vector<unsigned char> rgba;
    const unsigned char* at(unsigned x, unsigned y) const { return &rgba[(y * width + x) * 4]; }
};

bool readPicture(const std::string& path, Picture* out) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    out->width = image.width;
    out->height = image.height;
    out->rgba.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr) != 0;
}

int runTool(const std::string& cmd) {
    const std::string runner = VORUNDEL_EMULATOR;
    return std::system(((runner.empty() ? "" : runner + " ") + cmd + " >/dev/null 2>&1").c_str());
}

// The bar's fill: bright pixels along the bar's middle row, from its left end.
unsigned fillLength(const Picture& p) {
    const unsigned y = p.height * 424 / 448, x0 = p.width * 196 / 640, x1 = p.width * 446 / 640;
    unsigned n = 0;
    for (unsigned x = x0; x < x1; x++)
        if (p.at(x, y)[2] > 40) n++;
    return n;
}

TEST(LoadingScreen, ShownOverTheDemoDiscsLargeLoad) {
    const std::string dir =
        std::filesystem::temp_directory_path().string() + "/vorundel-e2e-load-" + std::to_string(::getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/shots");
    ASSERT_EQ(runTool(VORUNDEL_BINARY_DIR "/tools/mkdemo " + dir + "/disc"), 0);
    ASSERT_EQ(runTool(VORUNDEL_BINARY_DIR "/vorundel --headless --frames 61 --shot-every 20 --disc " + dir +
                      "/disc --shots " + dir + "/shots"),
              0);
    std::vector<unsigned> fills;
    for (int field : {20, 40, 60}) {
        Picture p;
        char name[64];
        std::snprintf(name, sizeof name, "/shots/frame_%06d.png", field);
        ASSERT_TRUE(readPicture(dir + name, &p)) << name;
        // The title's dark band lies across the upper half.
        const unsigned char* band = p.at(p.width / 2, p.height * (16 + 170) / 448);
        EXPECT_LT(band[0], 40) << name;
        EXPECT_GT(p.at(p.width / 2, p.height * 60 / 448)[2], 40) << name;
        fills.push_back(fillLength(p));
    }
    EXPECT_GT(fills[0], 0u);
    EXPECT_GT(fills[1], fills[0]);
    EXPECT_GT(fills[2], fills[1]);
    std::filesystem::remove_all(dir);
}

}  // namespace

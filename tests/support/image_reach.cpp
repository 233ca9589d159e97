// Every test program's static data (the game's chains, packet buffers and
// arenas) lies below 0x10000000, the highest address a DMA tag reaches,
// however large the program grows.
#include <gtest/gtest.h>

#include <cstdint>

extern "C" char _end[];

namespace {

TEST(ProgramImage, ItsStaticDataEndsWhereATagReaches) {
    EXPECT_LE(reinterpret_cast<uintptr_t>(_end), 0x10000000u);
}

}  // namespace

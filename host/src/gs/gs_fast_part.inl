// One part of the fast rasteriser's kernels: the includer names the
// instruction set (GS_KERNELS_NS, GS_LANES_256), the part (GS_KERNELS_PART:
// it compiles the variants fastPartOf gives it, so that the parts take alike
// long to compile) and the function that fills them in.
#include <immintrin.h>
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include "gs_fast_kernels.h"

#if GS_LANES_256
// Compiled for AVX2; the CPU is asked before any of it runs (gs_fast.cpp).
#pragma GCC target("avx2")
#endif

namespace host::gsi::GS_KERNELS_NS {
#include "gs_fast_kernels.inl"
}  // namespace host::gsi::GS_KERNELS_NS

namespace host::gsi {

void GS_KERNELS_FILL(KernelTable& table) {
    constexpr auto triangles = GS_KERNELS_NS::triangleTable(std::make_index_sequence<kFastVariants>());
    constexpr auto sprites = GS_KERNELS_NS::spriteTable(std::make_index_sequence<kFastVariants>());
    for (u32 v = 0; v < kFastVariants; v++) {
        if (triangles[v]) table.triangle[v] = triangles[v];
        if (sprites[v]) table.sprite[v] = sprites[v];
    }
}

}  // namespace host::gsi

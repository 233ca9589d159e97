// The fast kernels for AVX2: part 2 of 3 (gs_fast_part.inl).
#define GS_KERNELS_NS avx2
#define GS_LANES_256 1
#define GS_KERNELS_PART 2
#define GS_KERNELS_FILL fillAvx2Kernels2
#include "gs_fast_part.inl"

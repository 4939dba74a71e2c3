// The AVX2 forms of the depth conversions' rows (depth_convert_avx2.cpp, built
// with -mavx2): each converts the columns of one row that whole 32-sample
// steps cover within the largest multiple of 16 not above width, and returns
// how many that was; the caller converts the rest with the baseline form.
// Without AVX2 in the build they convert nothing and return 0. Called only
// when zo::ActiveSimdLevel() is kAvx2.
#pragma once

#include <cstdint>

namespace zo_depth {

int FromUint8ColumnsAvx2(float* d, const uint8_t* p, int width, float scale);
int FromUint16ColumnsAvx2(float* d, const uint16_t* p, int width, float scale);
int ToUint8ColumnsAvx2(uint8_t* d, const float* p, int width, float scale);
int ToUint16ColumnsAvx2(uint16_t* d, const float* p, int width, float scale);

}  // namespace zo_depth

// The depth conversions' row algorithm (depth_convert_rows.h) instantiated for
// AVX2; this source alone is compiled with -mavx2.
#include "kernels/depth_convert_avx2.h"

#ifdef __AVX2__
#include "kernels/depth_convert_rows.h"
#endif

namespace zo_depth {

#ifdef __AVX2__
namespace {

// Converts the columns that whole four-vector AVX2 steps cover and returns their count, so that
// the baseline FinishRow carries on from that column.
template <class Conversion, class Dst, class Src>
int WholeSteps(Dst* d, const Src* p, int width, float scale) {
  // A step here is 32 samples (four 8-float vectors). For example, width 50 gives 48 and then 32,
  // so columns 32 to 49 go to the baseline form.
  const int end = WholeStepColumns<xsimd::avx2>(width);
  ConvertColumns<xsimd::avx2, 4, Conversion>(d, p, end, scale);
  return end;
}

}  // namespace

int FromUint8ColumnsAvx2(float* d, const uint8_t* p, int width, float scale) {
  return WholeSteps<FromInteger>(d, p, width, scale);
}
int FromUint16ColumnsAvx2(float* d, const uint16_t* p, int width, float scale) {
  return WholeSteps<FromInteger>(d, p, width, scale);
}
int ToUint8ColumnsAvx2(uint8_t* d, const float* p, int width, float scale) {
  return WholeSteps<ToInteger>(d, p, width, scale);
}
int ToUint16ColumnsAvx2(uint16_t* d, const float* p, int width, float scale) {
  return WholeSteps<ToInteger>(d, p, width, scale);
}
#else
// Without AVX2 in the build these convert nothing and return 0, so the baseline form converts the
// whole row.
int FromUint8ColumnsAvx2(float*, const uint8_t*, int, float) { return 0; }
int FromUint16ColumnsAvx2(float*, const uint16_t*, int, float) { return 0; }
int ToUint8ColumnsAvx2(uint8_t*, const float*, int, float) { return 0; }
int ToUint16ColumnsAvx2(uint16_t*, const float*, int, float) { return 0; }
#endif

}  // namespace zo_depth

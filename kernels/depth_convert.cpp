// Depth conversions: 8-bit / 16-bit sample planes <-> float planes.
//
// Each row goes 16 samples per step up to the last multiple of 16 not above
// width, then in groups of 4 until the group start reaches width. The row
// algorithm is written once (depth_convert_rows.h); on processors with AVX2
// (zo::ActiveSimdLevel) its AVX2 instantiation takes 32 samples per step
// within the same multiple of 16 and the baseline form does the rest of the
// row, with the same bits.
#include "kernels/depth_convert.h"

#include <cstddef>

#include "kernels/depth_convert_avx2.h"
#include "kernels/depth_convert_rows.h"
#include "platform/ipp/parallel.h"
#include "platform/ipp/simd_level.h"

namespace zo_depth {
namespace {

// The rest of a row from column x on, in the baseline form: 16 per step up to
// the multiple of 16, then groups of 4.
template <class Conversion, class Dst, class Src>
void FinishRow(Dst* d, const Src* p, int x, int width, float scale) {
  const int width16 = width > 0 ? width / 16 * 16 : 0;
  ConvertColumns<xsimd::sse2, 4, Conversion>(d + x, p + x, width16 - x, scale);
  ConvertColumns<xsimd::sse2, 1, Conversion>(d + width16, p + width16, (width - width16 + 3) / 4 * 4, scale);
}

// Rows through the runner; each row starts with the AVX2 form's columns when
// that form runs.
template <class Conversion, class Dst, class Src>
void ConvertRows(Dst* dst, const Src* src, int height, int width, int dstStride, int srcStride, float scale,
                 int (*avx2Columns)(Dst*, const Src*, int, float)) {
  const bool avx2 = zo::ActiveSimdLevel() == zo::SimdLevel::kAvx2;
  zo::ForEach(height, width, [&](int64_t y) {
    Dst* d = dst + static_cast<std::ptrdiff_t>(y) * dstStride;
    const Src* p = src + static_cast<std::ptrdiff_t>(y) * srcStride;
    const int x = avx2 ? avx2Columns(d, p, width, scale) : 0;
    FinishRow<Conversion>(d, p, x, width, scale);
  });
}

}  // namespace
}  // namespace zo_depth

void ConvertFromUint8Zo(float* dst, const uint8_t* src, int height, int width, int dstStride, int srcStride,
                        float scale) {
  using namespace zo_depth;
  ConvertRows<FromInteger>(dst, src, height, width, dstStride, srcStride, scale, FromUint8ColumnsAvx2);
}

void ConvertFromUint16Zo(float* dst, const uint16_t* src, int height, int width, int dstStride, int srcStride,
                         float scale) {
  using namespace zo_depth;
  ConvertRows<FromInteger>(dst, src, height, width, dstStride, srcStride, scale, FromUint16ColumnsAvx2);
}

void ConvertToUint8Zo(uint8_t* dst, const float* src, int height, int width, int dstStride, int srcStride,
                      float scale) {
  using namespace zo_depth;
  ConvertRows<ToInteger>(dst, src, height, width, dstStride, srcStride, scale, ToUint8ColumnsAvx2);
}

void ConvertToUint16Zo(uint16_t* dst, const float* src, int height, int width, int dstStride, int srcStride,
                       float scale) {
  using namespace zo_depth;
  ConvertRows<ToInteger>(dst, src, height, width, dstStride, srcStride, scale, ToUint16ColumnsAvx2);
}

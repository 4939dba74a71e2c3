// The Gaussian filters: the 64-bit-size form that filters tiles of a plane
// (ippiFilterGaussian*_L) and the bordered whole-plane form for float, 16-bit
// and 8-bit planes (ippiFilterGaussian*, ippiFilterGaussianBorder_*).
//
// Each output row is the column sums of the 2r + 1 source rows around it
// (rows beyond the region replicated or read from memory by the border
// flags), widened by r samples on each side by the same rule, and then the
// row sums of that widened row; both sums fold the symmetric taps. An output
// row's value depends only on its row index and the rule, never on the tile
// or thread that computes it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/ipp/filter_planes.h"
#include "platform/ipp/filter_rows.h"
#include "platform/ipp/filter_separable.h"
#include "platform/ipp/ipp_filter.h"

// Header of a Gaussian spec, followed in the caller's memory by kernelSize float taps that run
// past the declared one-element array, so the spec needs SpecBytes(kernelSize) bytes. InitSpec
// fills every field; width bounds the regions later accepted, and border is the rule the
// whole-plane forms apply.
struct IppFilterGaussianSpec {
  uint32_t magic;
  int kernelSize;
  int radius;
  int border;
  int dataType;
  float sigma;
  int64_t width, height;
  float weights[1];  // kernelSize taps
};

namespace {

using namespace zo_ipp_internal;

// SpecValid compares against this value, which InitSpec writes only after every check has passed,
// so a spec whose Init failed is rejected.
constexpr uint32_t kSpecMagic = 0x47617573;  // "Gaus"

// Header up to the taps plus 4 bytes per tap; for example, kernelSize 5 gives the offset of
// weights plus 20.
int64_t SpecBytes(int kernelSize) {
  return static_cast<int64_t>(offsetof(IppFilterGaussianSpec, weights)) + int64_t{kernelSize} * 4;
}

// The order of the tests sets the status: sizes below 3 (including 1) give a size error, while
// even sizes or sizes above 2^24 give a bad-argument error. Only one-channel float, 16-bit and
// 8-bit data pass.
IppStatus CheckKernel(int64_t kernelSize, int dataType, int numChannels) {
  if (kernelSize < 3) return ippStsSizeErr;
  if (kernelSize % 2 == 0 || kernelSize > (1 << 24)) return ippStsBadArgErr;
  if (dataType != ipp32f && dataType != ipp16u && dataType != ipp8u) return ippStsBadArgErr;
  if (numChannels != 1) return ippStsBadArgErr;
  return ippStsNoErr;
}

// One row of scratch for the widened column sums and, for the integer forms,
// the filtered row before conversion.
int64_t ScratchFloats(int64_t width, int radius) { return SeparableScratchFloats(width, radius, radius) + width; }

// Validates every argument before writing anything into spec, so a failed call leaves spec
// untouched and without the magic value.
IppStatus InitSpec(int64_t width, int64_t height, int kernelSize, float sigma, int border, int dataType,
                   int numChannels, IppFilterGaussianSpec* spec) {
  if (!spec) return ippStsNullPtrErr;
  if (IppStatus st = CheckKernel(kernelSize, dataType, numChannels)) return st;
  if (width <= 0 || height <= 0) return ippStsSizeErr;
  // Written as !(sigma > 0) so that NaN, for which the comparison is false, is also rejected.
  if (!(sigma > 0.0f) || !std::isfinite(sigma)) return ippStsBadArgErr;
  BorderRule rule;
  // Only the replicate base is accepted, unless all four sides are read from memory, in which case
  // the base goes unused.
  if (!ParseBorder(border, 0.0f, {kBaseReplicate}, &rule)) return ippStsBorderErr;
  // The radius of an odd kernel; for example, kernelSize 7 gives r = 3 and taps at offsets -3 ..
  // 3.
  const int r = kernelSize / 2;
  // Normalised sampled Gaussian, formed in double precision.
  std::vector<double> e(static_cast<size_t>(kernelSize));
  double sum = 0.0;
  const double s = sigma;
  for (int i = 0; i < kernelSize; ++i) {
    const double d = i - r;
    e[static_cast<size_t>(i)] = std::exp(-(d * d) / (2.0 * s * s));
    sum += e[static_cast<size_t>(i)];
  }
  spec->magic = kSpecMagic;
  spec->kernelSize = kernelSize;
  spec->radius = r;
  spec->border = border;
  spec->dataType = dataType;
  spec->sigma = sigma;
  spec->width = width;
  spec->height = height;
  // The division happens in double before narrowing, so the taps sum to 1 within float rounding
  // and stay symmetric. For example, kernelSize 3 with sigma 1 gives e = 0.6065, 1, 0.6065 and sum
  // = 2.2131, so the weights are about 0.274, 0.452, 0.274.
  for (int i = 0; i < kernelSize; ++i) spec->weights[i] = static_cast<float>(e[static_cast<size_t>(i)] / sum);
  return ippStsNoErr;
}

// Does not check width or kernel size; callers compare the region against spec->width themselves.
bool SpecValid(const IppFilterGaussianSpec* spec, int dataType) {
  return spec && spec->magic == kSpecMagic && spec->dataType == dataType;
}

// Filters a float region with the prepared weights in both directions.
IppStatus FilterFloat(const float* src, int64_t srcStep, float* dst, int64_t dstStep, int64_t width, int64_t height,
                      int border, const IppFilterGaussianSpec* spec, float* given) {
  // The same symmetric taps serve both the column pass and the row pass, which the symmetric
  // folding requires (w[j] == w[2r-j]). That holds because the sampled Gaussian is even about r.
  const int r = spec->radius;
  SeparableTaps taps{spec->weights, r, true, spec->weights, r, true};
  return FilterSeparable(src, srcStep, dst, dstStep, width, height, border, taps, given);
}

// Integer planes: the region (and the rows and columns the border reads from
// memory) into a float plane, filtered, rounded to nearest (ties to even) and
// saturated into the destination.
template <class T>
IppStatus FilterInteger(const T* src, int srcStep, T* dst, int dstStep, IppiSize roi, IppFilterGaussianSpec* spec,
                        Ipp8u* buffer, int dataType, float maxValue) {
  if (!src || !dst || !buffer) return ippStsNullPtrErr;
  if (!SpecValid(spec, dataType)) return ippStsBadArgErr;
  if (roi.width <= 0 || roi.height <= 0 || roi.width > spec->width) return ippStsSizeErr;
  if (srcStep < roi.width * int(sizeof(T)) || dstStep < roi.width * int(sizeof(T))) return ippStsStepErr;
  BorderRule rule;
  // The return value is not checked: SpecValid has already shown that InitSpec accepted this
  // border.
  ParseBorder(spec->border, 0.0f, {kBaseReplicate}, &rule);
  const int r = spec->radius;
  // Sides read from memory add r rows or columns to the float copy. For example, r = 2 with an
  // in-memory top starts the copy two source rows above src.
  const int64_t top = rule.memTop ? r : 0, bottom = rule.memBottom ? r : 0;
  const int64_t left = rule.memLeft ? r : 0, right = rule.memRight ? r : 0;
  const int64_t cols = roi.width + left + right, rows = roi.height + top + bottom;
  const int64_t planeBytes = cols * rows * 4;
  // ippMalloc takes an int, so planes beyond INT32_MAX bytes are refused rather than truncated.
  if (planeBytes > INT32_MAX) return ippStsNoMemErr;
  std::unique_ptr<float[], zo::IppFreeRelease> in(static_cast<float*>(ippMalloc(static_cast<int>(planeBytes))));
  std::unique_ptr<float[], zo::IppFreeRelease> out(
      static_cast<float*>(ippMalloc(static_cast<int>(int64_t{roi.width} * roi.height * 4))));
  if (!in || !out) return ippStsNoMemErr;
  zo::ForRanges(rows, cols, [&](int64_t y0, int64_t y1) {
    for (int64_t y = y0; y < y1; ++y) {
      // s starts `left` samples before the region so that each copied row also holds the in-memory
      // pad columns.
      const T* s = reinterpret_cast<const T*>(reinterpret_cast<const char*>(src) + (y - top) * srcStep) - left;
      float* d = in.get() + y * cols;
      for (int64_t x = 0; x < cols; ++x) d[x] = static_cast<float>(s[x]);
    }
  });
  // Points at the region inside the padded float plane, with a step of cols * 4 bytes.
  // FilterFloat's reads beyond an in-memory side then land on the copied samples, not on the
  // caller's memory.
  const float* inner = in.get() + top * cols + left;
  // The filter reads only the float copy and writes the separate `out` plane, so an integer
  // destination that overlaps the source cannot disturb the input.
  IppStatus st = FilterFloat(inner, cols * 4, out.get(), int64_t{roi.width} * 4, roi.width, roi.height, spec->border,
                             spec, reinterpret_cast<float*>(buffer));
  if (st != ippStsNoErr) return st;
  zo::ForRanges(roi.height, roi.width, [&](int64_t y0, int64_t y1) {
    for (int64_t y = y0; y < y1; ++y) {
      const float* s = out.get() + y * roi.width;
      T* d = reinterpret_cast<T*>(reinterpret_cast<char*>(dst) + y * dstStep);
      for (int64_t x = 0; x < roi.width; ++x) {
        const float v = std::nearbyint(s[x]);
        // Saturation: a NaN fails both comparisons and becomes 0. For 8-bit data, 255.6 rounds to
        // 256 and is clamped to 255, while -0.4 rounds to -0 and becomes 0.
        d[x] = static_cast<T>(v > maxValue ? maxValue : v > 0.0f ? v : 0.0f);
      }
    }
  });
  return ippStsNoErr;
}

}  // namespace

extern "C" {

// The 64-bit-size form supports only float data. InitSpec never uses the init buffer it reports;
// ippiFilterGaussianInit_L only checks that buffer for null.
IppStatus ippiFilterGaussianGetSpecSize_L(int kernelSize, IppDataType dataType, int numChannels, IppSizeL* pSpecSize,
                                          IppSizeL* pInitBufferSize) {
  if (!pSpecSize || !pInitBufferSize) return ippStsNullPtrErr;
  if (IppStatus st = CheckKernel(kernelSize, dataType, numChannels)) return st;
  if (dataType != ipp32f) return ippStsBadArgErr;
  *pSpecSize = SpecBytes(kernelSize);
  *pInitBufferSize = 64;
  return ippStsNoErr;
}

IppStatus ippiFilterGaussianInit_L(IppiSizeL roiSize, int kernelSize, Ipp32f sigma, IppiBorderType borderType,
                                   IppDataType dataType, int numChannels, IppFilterGaussianSpec* pSpec,
                                   Ipp8u* pInitBuffer) {
  if (!pInitBuffer) return ippStsNullPtrErr;
  if (dataType != ipp32f) return ippStsBadArgErr;
  return InitSpec(roiSize.width, roiSize.height, kernelSize, sigma, borderType, dataType, numChannels, pSpec);
}

// Unlike GetSpecSize_L, this accepts the integer data types too, and it validates the border so
// that a size is never reported for a border the filter would refuse.
IppStatus ippiFilterGaussianGetBufferSize_L(IppiSizeL maxRoiSize, int kernelSize, IppDataType dataType,
                                            IppiBorderType borderType, int numChannels, IppSizeL* pBufferSize) {
  if (!pBufferSize) return ippStsNullPtrErr;
  if (IppStatus st = CheckKernel(kernelSize, dataType, numChannels)) return st;
  if (maxRoiSize.width <= 0 || maxRoiSize.height <= 0) return ippStsSizeErr;
  BorderRule rule;
  if (!ParseBorder(borderType, 0.0f, {kBaseReplicate}, &rule)) return ippStsBorderErr;
  *pBufferSize = ScratchFloats(maxRoiSize.width, kernelSize / 2) * 4;
  return ippStsNoErr;
}

// The border comes from each call rather than from the spec, and it is parsed again here. The
// border-value pointer is unnamed and never read.
IppStatus ippiFilterGaussian_32f_C1R_L(const Ipp32f* pSrc, IppSizeL srcStep, Ipp32f* pDst, IppSizeL dstStep,
                                       IppiSizeL roiSize, IppiBorderType border, const Ipp32f* /*pBorderValue*/,
                                       const IppFilterGaussianSpec* pSpec, Ipp8u* pBuffer) {
  if (!pSrc || !pDst || !pSpec || !pBuffer) return ippStsNullPtrErr;
  if (!SpecValid(pSpec, ipp32f)) return ippStsBadArgErr;
  if (roiSize.width <= 0 || roiSize.height <= 0) return ippStsSizeErr;
  // Only the width is bounded by the spec; the region's height is not compared with spec->height.
  if (roiSize.width > pSpec->width) return ippStsSizeErr;
  // Steps are in bytes and must hold whole floats, hence the multiple-of-4 test.
  if (srcStep < roiSize.width * 4 || dstStep < roiSize.width * 4 || srcStep % 4 || dstStep % 4) return ippStsStepErr;
  BorderRule rule;
  if (!ParseBorder(border, 0.0f, {kBaseReplicate}, &rule)) return ippStsBorderErr;
  return FilterFloat(pSrc, srcStep, pDst, dstStep, roiSize.width, roiSize.height, border, pSpec,
                     reinterpret_cast<float*>(pBuffer));
}

// Both sizes are returned as int. The spec cannot overflow an int, since CheckKernel caps the taps
// at 2^24, which is 67,108,864 bytes plus the header. The buffer, however, depends on width and is
// checked explicitly.
IppStatus ippiFilterGaussianGetBufferSize(IppiSize maxRoiSize, Ipp32u kernelSize, IppDataType dataType, int numChannels,
                                          int* pSpecSize, int* pBufferSize) {
  if (!pSpecSize || !pBufferSize) return ippStsNullPtrErr;
  if (IppStatus st = CheckKernel(kernelSize, dataType, numChannels)) return st;
  if (maxRoiSize.width <= 0 || maxRoiSize.height <= 0) return ippStsSizeErr;
  const int64_t buffer = ScratchFloats(maxRoiSize.width, static_cast<int>(kernelSize / 2)) * 4;
  if (buffer > INT32_MAX) return ippStsNoMemErr;
  *pSpecSize = static_cast<int>(SpecBytes(static_cast<int>(kernelSize)));
  *pBufferSize = static_cast<int>(buffer);
  return ippStsNoErr;
}

IppStatus ippiFilterGaussianInit(IppiSize roiSize, Ipp32u kernelSize, Ipp32f sigma, IppiBorderType borderType,
                                 IppDataType dataType, int numChannels, IppFilterGaussianSpec* pSpec, Ipp8u* pBuffer) {
  if (!pBuffer) return ippStsNullPtrErr;
  // Rejects large unsigned sizes before the cast to int, so that values of 2^31 and above cannot
  // wrap to negative and reach CheckKernel as a size error.
  if (kernelSize > (1u << 24)) return ippStsBadArgErr;
  return InitSpec(roiSize.width, roiSize.height, static_cast<int>(kernelSize), sigma, borderType, dataType, numChannels,
                  pSpec);
}

// Uses the border stored in the spec at Init; the border value parameter is unnamed and never
// read.
IppStatus ippiFilterGaussianBorder_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize,
                                           Ipp32f /*borderValue*/, IppFilterGaussianSpec* pSpec, Ipp8u* pBuffer) {
  if (!pSrc || !pDst || !pSpec || !pBuffer) return ippStsNullPtrErr;
  if (!SpecValid(pSpec, ipp32f)) return ippStsBadArgErr;
  if (roiSize.width <= 0 || roiSize.height <= 0) return ippStsSizeErr;
  if (roiSize.width > pSpec->width) return ippStsSizeErr;
  if (srcStep < roiSize.width * 4 || dstStep < roiSize.width * 4 || srcStep % 4 || dstStep % 4) return ippStsStepErr;
  return FilterFloat(pSrc, srcStep, pDst, dstStep, roiSize.width, roiSize.height, pSpec->border, pSpec,
                     reinterpret_cast<float*>(pBuffer));
}

IppStatus ippiFilterGaussianBorder_16u_C1R(const Ipp16u* pSrc, int srcStep, Ipp16u* pDst, int dstStep, IppiSize roiSize,
                                           Ipp16u /*borderValue*/, IppFilterGaussianSpec* pSpec, Ipp8u* pBuffer) {
  // 16-bit results are rounded and saturated into [0, 65535].
  return FilterInteger(pSrc, srcStep, pDst, dstStep, roiSize, pSpec, pBuffer, ipp16u, 65535.0f);
}

IppStatus ippiFilterGaussianBorder_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                          Ipp8u /*borderValue*/, IppFilterGaussianSpec* pSpec, Ipp8u* pBuffer) {
  // 8-bit results are rounded and saturated into [0, 255].
  return FilterInteger(pSrc, srcStep, pDst, dstStep, roiSize, pSpec, pBuffer, ipp8u, 255.0f);
}

}  // extern "C"

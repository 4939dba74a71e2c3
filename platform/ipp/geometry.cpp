// Geometry primitives on one float plane:
//  - ippiTranspose_32f_C1R: dst(x, y) = src(y, x) over the source's size;
//  - ippiCopyReplicateBorder_32f_C1R / _C1IR: a plane copied into a larger one
//    at (left, top), the frame around it filled by repeating the edge samples
//    (corners included); the IR form refills the frame around an interior that
//    already lies inside the destination plane;
//  - the bilinear resize (ippiResizeGetSize_32f, ippiResizeLinearInit_32f,
//    ippiResizeGetBufferSize_8u, ippiResizeLinear_32f_C1R): pixel centres
//    aligned, xs = (S.width / D.width)(xd + 0.5) - 0.5 and the same in y,
//    samples outside the source taken as the nearest edge sample, no
//    antialiasing.
//
// Rows go through the library's runner; every output sample is computed the
// same way whatever the split, so results do not depend on the thread count.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <xsimd/xsimd.hpp>

#include "platform/ipp/ipp.h"
#include "platform/ipp/parallel.h"
#include "platform/ipp/plane_rows.h"

namespace {

using namespace zo_ipp_internal;

using Vec = xsimd::batch<float, xsimd::sse2>;
constexpr int kLanes = 4;
// An output pixel of the resize costs about as much as this many samples of
// the cheapest per-sample operation (the runner's unit of work).
constexpr int64_t kResizeWorkPerPixel = 4;

// ---- transpose -----------------------------------------------------------------

constexpr int kTransposeTile = 32;

inline void Transpose4x4(const float* s, int srcStep, float* d, int dstStep) {
  __m128 r0 = _mm_loadu_ps(s);
  __m128 r1 = _mm_loadu_ps(RowAt(s, srcStep, 1));
  __m128 r2 = _mm_loadu_ps(RowAt(s, srcStep, 2));
  __m128 r3 = _mm_loadu_ps(RowAt(s, srcStep, 3));
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  _mm_storeu_ps(d, r0);
  _mm_storeu_ps(RowAt(d, dstStep, 1), r1);
  _mm_storeu_ps(RowAt(d, dstStep, 2), r2);
  _mm_storeu_ps(RowAt(d, dstStep, 3), r3);
}

// Source rows [y0, y1) x columns [x0, x1) into destination rows [x0, x1).
void TransposeTile(const float* src, int srcStep, float* dst, int dstStep, int x0, int x1, int y0, int y1) {
  int y = y0;
  for (; y + kLanes <= y1; y += kLanes) {
    int x = x0;
    for (; x + kLanes <= x1; x += kLanes) Transpose4x4(RowAt(src, srcStep, y) + x, srcStep, RowAt(dst, dstStep, x) + y, dstStep);
    for (; x < x1; ++x)
      for (int k = 0; k < kLanes; ++k) RowAt(dst, dstStep, x)[y + k] = RowAt(src, srcStep, y + k)[x];
  }
  for (; y < y1; ++y) {
    const float* s = RowAt(src, srcStep, y);
    for (int x = x0; x < x1; ++x) RowAt(dst, dstStep, x)[y] = s[x];
  }
}

// ---- replicate border ----------------------------------------------------------------

// Fills `left` samples before and `right` samples after a row of `width`
// samples with its first and last sample.
inline void ReplicateRowEnds(float* row, int width, int left, int right) {
  std::fill(row - left, row, row[0]);
  std::fill(row + width, row + width + right, row[width - 1]);
}

IppStatus CheckBorderArgs(IppiSize srcRoi, IppiSize dstRoi, int top, int left) {
  if (srcRoi.width <= 0 || srcRoi.height <= 0 || dstRoi.width <= 0 || dstRoi.height <= 0) return ippStsSizeErr;
  if (top < 0 || left < 0) return ippStsSizeErr;
  if (int64_t{srcRoi.width} + left > dstRoi.width || int64_t{srcRoi.height} + top > dstRoi.height)
    return ippStsSizeErr;
  return ippStsNoErr;
}

// ---- resize --------------------------------------------------------------------

constexpr uint32_t kResizeMagic = 0x5a4f5253u;  // marks a spec prepared by ippiResizeLinearInit_32f
// Most row bands a resize call runs at once; each band has its own pair of
// horizontally interpolated rows in the work buffer.
constexpr int kMaxResizeBands = 64;

// Two-tap table of one axis: destination position d reads source samples
// index[d] and index[d] + 1 with weights w0[d] and w1[d]. A weight of exactly 0
// means that neighbour is not used at all (the other sample is taken as it
// is), so a non-finite sample never leaks into an output that does not depend
// on it; single[d] is 1 for those positions.
struct AxisTable {
  int32_t* index;
  float* w0;
  float* w1;
  uint8_t* single;
};

int64_t RoundUp(int64_t v, int64_t m) { return (v + m - 1) / m * m; }

// Table entries per axis: the column table has 3 spare entries so that a row
// tile may always be interpolated in whole groups of 4.
int64_t ColumnEntries(int dstWidth) { return RoundUp(int64_t{dstWidth} + kLanes - 1, kLanes); }
int64_t RowEntries(int dstHeight) { return RoundUp(dstHeight, kLanes); }
int64_t TableBytes(int64_t entries) { return 12 * entries + RoundUp(entries, 16); }

int64_t HeaderBytes();  // defined after the resize-spec layout

int64_t SpecBytes(IppiSize dst) {
  return HeaderBytes() + TableBytes(ColumnEntries(dst.width)) + TableBytes(RowEntries(dst.height));
}

IppStatus CheckResizeSizes(IppiSize src, IppiSize dst) {
  if (src.width < 2 || src.height < 2) return ippStsSizeErr;  // bilinear needs two samples per axis
  if (dst.width <= 0 || dst.height <= 0) return ippStsSizeErr;
  return ippStsNoErr;
}

// Fills one axis table for `srcLen` source and `dstLen` destination samples
// (srcLen >= 2). Positions outside the source clamp to the edge sample; the
// entries past dstLen are padding that reads samples 0 and 1 with weights
// (1, 0).
void FillAxis(AxisTable t, int srcLen, int dstLen, int64_t entries) {
  const double scale = static_cast<double>(srcLen) / static_cast<double>(dstLen);
  for (int64_t d = 0; d < entries; ++d) {
    int32_t i = 0;
    double f = 0.0;
    if (d < dstLen) {
      const double s = scale * (static_cast<double>(d) + 0.5) - 0.5;
      if (s <= 0.0) {
        i = 0;
        f = 0.0;
      } else if (s >= srcLen - 1) {
        i = srcLen - 2;
        f = 1.0;
      } else {
        const double fl = std::floor(s);
        i = static_cast<int32_t>(fl);
        f = s - fl;
      }
    }
    t.index[d] = i;
    t.w0[d] = static_cast<float>(1.0 - f);
    t.w1[d] = static_cast<float>(f);
    t.single[d] = t.w0[d] == 0.0f || t.w1[d] == 0.0f;
  }
}

inline double PairBits(const float* p) {
  double d;
  std::memcpy(&d, p, sizeof d);
  return d;
}

// The adjacent pairs (row[idx[k]], row[idx[k] + 1]) of four columns, as
// (a0 b0 a1 b1) and (a2 b2 a3 b3): one 8-byte load per column.
struct Pairs {
  __m128 p01, p23;
};

inline Pairs LoadPairs(const float* row, const int32_t* idx) {
  return {_mm_castpd_ps(_mm_set_pd(PairBits(row + idx[1]), PairBits(row + idx[0]))),
          _mm_castpd_ps(_mm_set_pd(PairBits(row + idx[3]), PairBits(row + idx[2])))};
}

// Requests source samples 2 KB ahead of the pairs being read: with two rows
// read side by side the hardware prefetcher alone falls behind (about 15%
// slower on 6000 x 4000 -> 1500 x 1500). A prefetch never faults, so reaching
// past the end of the row is harmless.
constexpr uintptr_t kPrefetchBytes = 2048;
inline void PrefetchAhead(const float* p) {
  _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) + kPrefetchBytes), _MM_HINT_T0);
}

// w0 a + w1 b for the four columns from column c of the table on.
inline Vec CombinePairs(const Pairs& p, const AxisTable& cols, int64_t c) {
  const Vec a(_mm_shuffle_ps(p.p01, p.p23, _MM_SHUFFLE(2, 0, 2, 0)));
  const Vec b(_mm_shuffle_ps(p.p01, p.p23, _MM_SHUFFLE(3, 1, 3, 1)));
  const Vec w0 = Vec::load_unaligned(cols.w0 + c);
  const Vec w1 = Vec::load_unaligned(cols.w1 + c);
  const Vec mix = w0 * a + w1 * b;
  uint32_t single;
  std::memcpy(&single, cols.single + c, sizeof single);
  if (single == 0) return mix;
  const Vec zero(0.0f);
  return xsimd::select(w1 == zero, a, xsimd::select(w0 == zero, b, mix));
}

// Writes group(i) for i = 0, 4, 8, ... to d[0 .. count); the last, partial
// group goes through a local copy.
template <class Group>
inline void StoreGroups(float* d, int count, Group group) {
  int i = 0;
  for (; i + kLanes <= count; i += kLanes) group(i).store_unaligned(d + i);
  if (i < count) {
    alignas(16) float tail[kLanes];
    group(i).store_aligned(tail);
    std::memcpy(d + i, tail, sizeof(float) * static_cast<size_t>(count - i));
  }
}

// One source row interpolated horizontally over table columns
// [first, first + count).
void HorizontalRow(const float* row, const AxisTable& cols, int64_t first, int count, float* out) {
  StoreGroups(out, count, [&](int i) {
    const int32_t* idx = cols.index + first + i;
    PrefetchAhead(row + idx[0]);
    return CombinePairs(LoadPairs(row, idx), cols, first + i);
  });
}

// One output row from two source rows (weights wy0, wy1): the pairs of both
// rows are blended vertically first, then combined horizontally.
void BlendedRow(const float* r0, const float* r1, float wy0, float wy1, const AxisTable& cols, int64_t first,
                int count, float* out) {
  if (wy1 == 0.0f) return HorizontalRow(r0, cols, first, count, out);
  if (wy0 == 0.0f) return HorizontalRow(r1, cols, first, count, out);
  const __m128 v0 = Vec(wy0), v1 = Vec(wy1);
  StoreGroups(out, count, [&](int i) {
    const int32_t* idx = cols.index + first + i;
    PrefetchAhead(r0 + idx[0]);
    PrefetchAhead(r1 + idx[0]);
    const Pairs p = LoadPairs(r0, idx), q = LoadPairs(r1, idx);
    const Pairs m{_mm_add_ps(_mm_mul_ps(v0, p.p01), _mm_mul_ps(v1, q.p01)),
                  _mm_add_ps(_mm_mul_ps(v0, p.p23), _mm_mul_ps(v1, q.p23))};
    return CombinePairs(m, cols, first + i);
  });
}

// d = w0 h0 + w1 h1 over `count` samples of two horizontally interpolated rows.
void BlendRows(const float* h0, const float* h1, float w0, float w1, float* d, int count) {
  if (w1 == 0.0f) {
    std::memcpy(d, h0, sizeof(float) * static_cast<size_t>(count));
    return;
  }
  if (w0 == 0.0f) {
    std::memcpy(d, h1, sizeof(float) * static_cast<size_t>(count));
    return;
  }
  const Vec vw0(w0), vw1(w1);
  StoreGroups(d, count, [&](int i) { return vw0 * Vec::load_aligned(h0 + i) + vw1 * Vec::load_aligned(h1 + i); });
}

}  // namespace

// The prepared resize: sizes, then the column table and the row table (index,
// weight 0 and weight 1 arrays of 4-byte entries, then the one-byte `single`
// flags), all addressed by offsets from the start of the resize spec so it holds no pointers.
struct IppiResizeSpec_32f {
  uint32_t magic;
  int32_t srcWidth;
  int32_t srcHeight;
  int32_t dstWidth;
  int32_t dstHeight;
  int32_t reserved[3];

  int64_t columnEntries() const { return ColumnEntries(dstWidth); }
  int64_t rowEntries() const { return RowEntries(dstHeight); }
  char* base() { return reinterpret_cast<char*>(this) + HeaderBytes(); }

  static AxisTable Table(char* at, int64_t entries) {
    return {reinterpret_cast<int32_t*>(at), reinterpret_cast<float*>(at + 4 * entries),
            reinterpret_cast<float*>(at + 8 * entries), reinterpret_cast<uint8_t*>(at + 12 * entries)};
  }
  AxisTable columns() { return Table(base(), columnEntries()); }
  AxisTable rows() { return Table(base() + TableBytes(columnEntries()), rowEntries()); }
  AxisTable columns() const { return const_cast<IppiResizeSpec_32f*>(this)->columns(); }
  AxisTable rows() const { return const_cast<IppiResizeSpec_32f*>(this)->rows(); }
};

namespace {

int64_t HeaderBytes() { return RoundUp(sizeof(IppiResizeSpec_32f), 64); }

bool SpecValid(const IppiResizeSpec_32f* spec) { return spec->magic == kResizeMagic; }

// Whether the resize enlarges vertically and so keeps interpolated rows in the
// work buffer (see ippiResizeLinear_32f_C1R).
bool KeepsRows(const IppiResizeSpec_32f* spec) { return spec->dstHeight > spec->srcHeight; }

// Floats of one interpolated row in the work buffer (a multiple of 16 so each
// row stays 64-byte aligned).
int64_t BufferRowFloats(int dstWidth) { return RoundUp(int64_t{dstWidth} + kLanes - 1, 16); }

int BufferBands(int dstHeight) { return std::min(kMaxResizeBands, dstHeight); }

float* AlignedBufferStart(Ipp8u* buffer) {
  const uintptr_t p = reinterpret_cast<uintptr_t>(buffer);
  return reinterpret_cast<float*>(buffer + ((64 - p % 64) % 64));
}

}  // namespace

extern "C" {

IppStatus ippiTranspose_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize srcRoi) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  if (srcRoi.width <= 0 || srcRoi.height <= 0) return ippStsSizeErr;
  if (!StepHolds(srcStep, srcRoi.width) || !StepHolds(dstStep, srcRoi.height)) return ippStsStepErr;
  const int w = srcRoi.width, h = srcRoi.height;
  const int tilesAcross = (w + kTransposeTile - 1) / kTransposeTile;
  // Each thread owns whole destination rows (source column tiles).
  ForEachRow(tilesAcross, int64_t{kTransposeTile} * h, [&](int tx) {
    const int x0 = tx * kTransposeTile;
    const int x1 = std::min(w, x0 + kTransposeTile);
    for (int y0 = 0; y0 < h; y0 += kTransposeTile)
      TransposeTile(pSrc, srcStep, pDst, dstStep, x0, x1, y0, std::min(h, y0 + kTransposeTile));
  });
  return ippStsNoErr;
}

IppStatus ippiCopyReplicateBorder_32f_C1R(const Ipp32f* pSrc, int srcStep, IppiSize srcRoiSize, Ipp32f* pDst,
                                          int dstStep, IppiSize dstRoiSize, int topBorderHeight, int leftBorderWidth) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  if (IppStatus st = CheckBorderArgs(srcRoiSize, dstRoiSize, topBorderHeight, leftBorderWidth)) return st;
  if (!StepHolds(srcStep, srcRoiSize.width) || !StepHolds(dstStep, dstRoiSize.width)) return ippStsStepErr;
  const int sw = srcRoiSize.width, sh = srcRoiSize.height;
  const int right = dstRoiSize.width - sw - leftBorderWidth;
  ForEachRow(dstRoiSize.height, dstRoiSize.width, [&](int y) {
    const int sy = std::clamp(y - topBorderHeight, 0, sh - 1);
    float* d = RowAt(pDst, dstStep, y) + leftBorderWidth;
    std::memcpy(d, RowAt(pSrc, srcStep, sy), sizeof(float) * static_cast<size_t>(sw));
    ReplicateRowEnds(d, sw, leftBorderWidth, right);
  });
  return ippStsNoErr;
}

IppStatus ippiCopyReplicateBorder_32f_C1IR(const Ipp32f* pSrc, int srcDstStep, IppiSize srcRoiSize,
                                           IppiSize dstRoiSize, int topBorderHeight, int leftBorderWidth) {
  if (!pSrc) return ippStsNullPtrErr;
  if (IppStatus st = CheckBorderArgs(srcRoiSize, dstRoiSize, topBorderHeight, leftBorderWidth)) return st;
  if (!StepHolds(srcDstStep, dstRoiSize.width)) return ippStsStepErr;
  // The interior lies inside the destination plane, which starts `top` rows
  // above and `left` columns before it.
  float* interior = const_cast<float*>(pSrc);
  float* origin = RowAt(interior, srcDstStep, -int64_t{topBorderHeight}) - leftBorderWidth;
  const int sw = srcRoiSize.width, sh = srcRoiSize.height;
  const int top = topBorderHeight;
  const int right = dstRoiSize.width - sw - leftBorderWidth;
  // First the left and right ends of the interior rows, then whole rows above
  // and below from the finished first and last interior rows.
  ForEachRow(sh, dstRoiSize.width,
             [&](int y) { ReplicateRowEnds(RowAt(interior, srcDstStep, y), sw, leftBorderWidth, right); });
  const size_t rowBytes = sizeof(float) * static_cast<size_t>(dstRoiSize.width);
  const float* firstRow = RowAt(origin, srcDstStep, top);
  const float* lastRow = RowAt(origin, srcDstStep, top + sh - 1);
  ForEachRow(dstRoiSize.height, dstRoiSize.width, [&](int y) {
    if (y < top) std::memcpy(RowAt(origin, srcDstStep, y), firstRow, rowBytes);
    else if (y >= top + sh) std::memcpy(RowAt(origin, srcDstStep, y), lastRow, rowBytes);
  });
  return ippStsNoErr;
}

IppStatus ippiResizeGetSize_32f(IppiSize srcSize, IppiSize dstSize, IppiInterpolationType interpolation,
                                Ipp32u antialiasing, int* pSpecSize, int* pInitBufSize) {
  if (!pSpecSize || !pInitBufSize) return ippStsNullPtrErr;
  if (interpolation != ippLinear) return ippStsInterpolationErr;
  if (antialiasing != 0) return ippStsNotSupportedModeErr;
  if (IppStatus st = CheckResizeSizes(srcSize, dstSize)) return st;
  const int64_t bytes = SpecBytes(dstSize);
  if (bytes > std::numeric_limits<int>::max()) return ippStsNoMemErr;
  *pSpecSize = static_cast<int>(bytes);
  *pInitBufSize = 0;  // the linear spec needs no initialisation buffer
  return ippStsNoErr;
}

IppStatus ippiResizeLinearInit_32f(IppiSize srcSize, IppiSize dstSize, IppiResizeSpec_32f* pSpec) {
  if (!pSpec) return ippStsNullPtrErr;
  if (IppStatus st = CheckResizeSizes(srcSize, dstSize)) return st;
  if (SpecBytes(dstSize) > std::numeric_limits<int>::max()) return ippStsNoMemErr;
  pSpec->magic = kResizeMagic;
  pSpec->srcWidth = srcSize.width;
  pSpec->srcHeight = srcSize.height;
  pSpec->dstWidth = dstSize.width;
  pSpec->dstHeight = dstSize.height;
  std::fill(std::begin(pSpec->reserved), std::end(pSpec->reserved), 0);
  FillAxis(pSpec->columns(), srcSize.width, dstSize.width, pSpec->columnEntries());
  FillAxis(pSpec->rows(), srcSize.height, dstSize.height, pSpec->rowEntries());
  return ippStsNoErr;
}

IppStatus ippiResizeGetBufferSize_8u(const IppiResizeSpec_32f* pSpec, IppiSize dstSize, Ipp32u numChannels,
                                     int* pBufSize) {
  if (!pSpec || !pBufSize) return ippStsNullPtrErr;
  if (!SpecValid(pSpec)) return ippStsBadArgErr;
  if (numChannels != 1) return ippStsBadArgErr;  // only the one-channel resize exists
  if (dstSize.width <= 0 || dstSize.height <= 0 || dstSize.width > pSpec->dstWidth ||
      dstSize.height > pSpec->dstHeight)
    return ippStsSizeErr;
  // An enlargement keeps two interpolated rows per band, sized for the whole
  // destination width so any tile of the prepared destination fits, plus room
  // to align the start; other resizes work without a buffer, but get a small
  // one so the caller's allocation never has length 0.
  const int64_t bytes = KeepsRows(pSpec) ? 64 + int64_t{BufferBands(pSpec->dstHeight)} * 2 *
                                                    BufferRowFloats(pSpec->dstWidth) * 4
                                         : 64;
  if (bytes > std::numeric_limits<int>::max()) return ippStsNoMemErr;
  *pBufSize = static_cast<int>(bytes);
  return ippStsNoErr;
}

IppStatus ippiResizeLinear_32f_C1R(const Ipp32f* pSrc, Ipp32s srcStep, Ipp32f* pDst, Ipp32s dstStep,
                                   IppiPoint dstOffset, IppiSize dstSize, IppiBorderType border,
                                   const Ipp32f* pBorderValue, const IppiResizeSpec_32f* pSpec, Ipp8u* pBuffer) {
  (void)pBorderValue;  // only replicated borders are offered
  if (!pSrc || !pDst || !pSpec || !pBuffer) return ippStsNullPtrErr;
  if (!SpecValid(pSpec)) return ippStsBadArgErr;
  if (border != ippBorderRepl) return ippStsBorderErr;
  if (dstSize.width <= 0 || dstSize.height <= 0 || dstOffset.x < 0 || dstOffset.y < 0 ||
      int64_t{dstOffset.x} + dstSize.width > pSpec->dstWidth ||
      int64_t{dstOffset.y} + dstSize.height > pSpec->dstHeight)
    return ippStsSizeErr;
  if (!StepHolds(srcStep, pSpec->srcWidth) || !StepHolds(dstStep, dstSize.width)) return ippStsStepErr;

  const AxisTable cols = pSpec->columns();
  const AxisTable rows = pSpec->rows();
  const int width = dstSize.width;
  const int height = dstSize.height;

  if (!KeepsRows(pSpec)) {
    // Same height or shrinking: consecutive output rows rarely share source
    // rows, so each output row is made straight from its two source rows.
    ForEachRow(height, kResizeWorkPerPixel * width, [&](int y) {
      const int64_t yd = int64_t{dstOffset.y} + y;
      const int64_t sy = rows.index[yd];
      BlendedRow(RowAt(pSrc, srcStep, sy), RowAt(pSrc, srcStep, sy + 1), rows.w0[yd], rows.w1[yd], cols,
                 dstOffset.x, width, RowAt(pDst, dstStep, y));
    });
    return ippStsNoErr;
  }

  // Enlarging: each band of output rows keeps the two source rows it
  // interpolated last and reuses them for every output row between them.
  const int64_t rowFloats = BufferRowFloats(pSpec->dstWidth);
  float* const work = AlignedBufferStart(pBuffer);
  // More bands than threads so that a late thread finds the rest taken; each
  // band keeps its own two rows in the buffer.
  const int threads = zo::ThreadsFor(height, kResizeWorkPerPixel * width);
  const int bands = threads > 1 ? static_cast<int>(std::min<int64_t>({threads * zo::kRangesPerThread,
                                                                     BufferBands(pSpec->dstHeight), height}))
                                : 1;
  ForEachRow(bands, kResizeWorkPerPixel * width * height / bands, [&](int band) {
    float* h0 = work + int64_t{band} * 2 * rowFloats;
    float* h1 = h0 + rowFloats;
    int64_t have0 = -1, have1 = -1;  // source rows held by h0 and h1
    const int yBegin = static_cast<int>(int64_t{height} * band / bands);
    const int yEnd = static_cast<int>(int64_t{height} * (band + 1) / bands);
    for (int y = yBegin; y < yEnd; ++y) {
      const int64_t yd = int64_t{dstOffset.y} + y;
      const int64_t sy = rows.index[yd];
      if (have0 != sy || have1 != sy + 1) {
        if (have1 == sy) {
          std::swap(h0, h1);
        } else {
          HorizontalRow(RowAt(pSrc, srcStep, sy), cols, dstOffset.x, width, h0);
        }
        HorizontalRow(RowAt(pSrc, srcStep, sy + 1), cols, dstOffset.x, width, h1);
        have0 = sy;
        have1 = sy + 1;
      }
      BlendRows(h0, h1, rows.w0[yd], rows.w1[yd], RowAt(pDst, dstStep, y), width);
    }
  });
  return ippStsNoErr;
}

}  // extern "C"

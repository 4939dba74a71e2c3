// Depth conversions: 8-bit / 16-bit sample planes <-> float planes.
//
// Each row goes 16 samples per step up to the last multiple of 16 not above
// width, then in groups of 4 until the group start reaches width. On
// processors with AVX2 (checked once at run time; the build itself stays at
// the x86-64 baseline) the rows run through an AVX2 form that takes 32 samples
// per step within the same multiple of 16 and gives the same bits.
#include "kernels/depth_convert.h"

#include <atomic>
#include <cstddef>

#include "kernels/depth_convert_testing.h"
#include "kernels/vec4f.h"
#include "platform/ipp/parallel.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define ZO_DEPTH_CONVERT_AVX2 1
#include <immintrin.h>
#endif

namespace {

using zo_vec::StoreAligned;

// The largest multiple of 16 not above width (0 for an empty row).
inline int WholeSixteens(int width) { return width > 0 ? width / 16 * 16 : 0; }

// d[0..15] = v * scale, as four aligned stores.
inline void StoreScaled16(float* d, const Vec4f (&v)[4], const Vec4f& scale) {
  StoreAligned(d, v[0] * scale);
  StoreAligned(d + 4, v[1] * scale);
  StoreAligned(d + 8, v[2] * scale);
  StoreAligned(d + 12, v[3] * scale);
}

inline __m128i ScaledToInt32(const float* p, const Vec4f& scale) {
  return zo_vec::RoundToInt32(zo_vec::Load(p) * scale);
}

// The steps of the baseline form: 16 samples and one group of 4.
void FromUint8Sixteen(float* d, const uint8_t* p, Vec4f s) {
  Vec4f v[4];
  zo_vec::LoadUint8x16(p, v);
  StoreScaled16(d, v, s);
}
inline void FromUint8Four(float* d, const uint8_t* p, Vec4f s) { StoreAligned(d, zo_vec::LoadUint8x4(p) * s); }

inline void FromUint16Sixteen(float* d, const uint16_t* p, Vec4f s) {
  Vec4f v[4];
  zo_vec::LoadUint16x8(p, v[0], v[1]);
  zo_vec::LoadUint16x8(p + 8, v[2], v[3]);
  StoreScaled16(d, v, s);
}
inline void FromUint16Four(float* d, const uint16_t* p, Vec4f s) {
  StoreAligned(d, zo_vec::LoadUint16x4(p) * s);
}

inline void ToUint8Sixteen(uint8_t* d, const float* p, Vec4f s) {
  zo_vec::Store16Bytes(d, zo_vec::PackUint8(ScaledToInt32(p, s), ScaledToInt32(p + 4, s), ScaledToInt32(p + 8, s),
                                            ScaledToInt32(p + 12, s)));
}
inline void ToUint8Four(uint8_t* d, const float* p, Vec4f s) {
  const __m128i v = ScaledToInt32(p, s);
  zo_vec::StoreLow4Bytes(d, zo_vec::PackUint8(v, v, v, v));
}

inline void ToUint16Sixteen(uint16_t* d, const float* p, Vec4f s) {
  zo_vec::Store8Uint16(d, zo_vec::PackUint16(ScaledToInt32(p, s), ScaledToInt32(p + 4, s)));
  zo_vec::Store8Uint16(d + 8, zo_vec::PackUint16(ScaledToInt32(p + 8, s), ScaledToInt32(p + 12, s)));
}
inline void ToUint16Four(uint16_t* d, const float* p, Vec4f s) {
  const __m128i v = ScaledToInt32(p, s);
  zo_vec::StoreLow4Uint16(d, zo_vec::PackUint16(v, v));
}

// One row of the baseline form: 16 per step up to WholeSixteens(width), then
// groups of 4 until the group start reaches width.
#define ZO_DEPTH_ROW(Name, Dst, Src)                                         \
  void Name##Row(Dst* d, const Src* p, int width, Vec4f s) {          \
    const int width16 = WholeSixteens(width);                                \
    int x = 0;                                                               \
    for (; x < width16; x += 16) Name##Sixteen(d + x, p + x, s);             \
    for (; x < width; x += 4) Name##Four(d + x, p + x, s);                   \
  }
ZO_DEPTH_ROW(FromUint8, float, uint8_t)
ZO_DEPTH_ROW(FromUint16, float, uint16_t)
ZO_DEPTH_ROW(ToUint8, uint8_t, float)
ZO_DEPTH_ROW(ToUint16, uint16_t, float)
#undef ZO_DEPTH_ROW

#ifdef ZO_DEPTH_CONVERT_AVX2
// The AVX2 form. Within WholeSixteens(width) it takes 32 samples per step and
// then at most one step of 16, so it touches the columns the baseline form
// touches; the groups of 4 after that are the baseline's. Widening is exact,
// the product is the same single multiply, vcvtps2dq rounds and maps NaN,
// infinities and out-of-range values to INT32_MIN as cvtps2dq does, and the
// packs saturate as the baseline's: signed 16-bit then unsigned 8-bit for
// bytes; unsigned 16-bit (packusdw) for 16-bit units, which gives 0 for every
// negative value and 65535 above it, as the baseline's biased signed pack.
// Float rows are only 16-byte aligned, so 32-byte stores are unaligned.
#define ZO_AVX2 __attribute__((target("avx2")))

ZO_AVX2 inline void FromUint8Eight(float* d, const uint8_t* p, __m256 s) {
  const __m256i w = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  _mm256_storeu_ps(d, _mm256_mul_ps(_mm256_cvtepi32_ps(w), s));
}

ZO_AVX2 inline void FromUint16Eight(float* d, const uint16_t* p, __m256 s) {
  const __m256i w = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  _mm256_storeu_ps(d, _mm256_mul_ps(_mm256_cvtepi32_ps(w), s));
}

ZO_AVX2 inline __m256i ScaledToInt32x8(const float* p, __m256 s) {
  return _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_loadu_ps(p), s));
}

ZO_AVX2 void FromUint8RowAvx2(float* d, const uint8_t* p, int width, Vec4f s4) {
  const __m256 s = _mm256_set1_ps(_mm_cvtss_f32(s4));
  const int width16 = WholeSixteens(width);
  int x = 0;
  for (; x + 32 <= width16; x += 32) {
    FromUint8Eight(d + x, p + x, s);
    FromUint8Eight(d + x + 8, p + x + 8, s);
    FromUint8Eight(d + x + 16, p + x + 16, s);
    FromUint8Eight(d + x + 24, p + x + 24, s);
  }
  if (x < width16) {
    FromUint8Eight(d + x, p + x, s);
    FromUint8Eight(d + x + 8, p + x + 8, s);
    x += 16;
  }
  for (; x < width; x += 4) FromUint8Four(d + x, p + x, s4);
}

ZO_AVX2 void FromUint16RowAvx2(float* d, const uint16_t* p, int width, Vec4f s4) {
  const __m256 s = _mm256_set1_ps(_mm_cvtss_f32(s4));
  const int width16 = WholeSixteens(width);
  int x = 0;
  for (; x + 32 <= width16; x += 32) {
    FromUint16Eight(d + x, p + x, s);
    FromUint16Eight(d + x + 8, p + x + 8, s);
    FromUint16Eight(d + x + 16, p + x + 16, s);
    FromUint16Eight(d + x + 24, p + x + 24, s);
  }
  if (x < width16) {
    FromUint16Eight(d + x, p + x, s);
    FromUint16Eight(d + x + 8, p + x + 8, s);
    x += 16;
  }
  for (; x < width; x += 4) FromUint16Four(d + x, p + x, s4);
}

ZO_AVX2 void ToUint8RowAvx2(uint8_t* d, const float* p, int width, Vec4f s4) {
  const __m256 s = _mm256_set1_ps(_mm_cvtss_f32(s4));
  // The in-lane packs leave the 4-byte groups in the order a0 b0 c0 d0 a1 b1
  // c1 d1 (a0 = samples 0..3, a1 = 4..7, ...); this puts them back in order.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const int width16 = WholeSixteens(width);
  int x = 0;
  for (; x + 32 <= width16; x += 32) {
    const __m256i ab = _mm256_packs_epi32(ScaledToInt32x8(p + x, s), ScaledToInt32x8(p + x + 8, s));
    const __m256i cd = _mm256_packs_epi32(ScaledToInt32x8(p + x + 16, s), ScaledToInt32x8(p + x + 24, s));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(ab, cd), order);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), bytes);
  }
  if (x < width16) {
    ToUint8Sixteen(d + x, p + x, s4);
    x += 16;
  }
  for (; x < width; x += 4) ToUint8Four(d + x, p + x, s4);
}

ZO_AVX2 inline void ToUint16Sixteen(uint16_t* d, const float* p, __m256 s) {
  // packusdw works within 128-bit lanes: a0 b0 a1 b1 in 8-byte groups.
  const __m256i ab = _mm256_packus_epi32(ScaledToInt32x8(p, s), ScaledToInt32x8(p + 8, s));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_permute4x64_epi64(ab, _MM_SHUFFLE(3, 1, 2, 0)));
}

ZO_AVX2 void ToUint16RowAvx2(uint16_t* d, const float* p, int width, Vec4f s4) {
  const __m256 s = _mm256_set1_ps(_mm_cvtss_f32(s4));
  const int width16 = WholeSixteens(width);
  int x = 0;
  for (; x + 32 <= width16; x += 32) {
    ToUint16Sixteen(d + x, p + x, s);
    ToUint16Sixteen(d + x + 16, p + x + 16, s);
  }
  if (x < width16) {
    ToUint16Sixteen(d + x, p + x, s);
    x += 16;
  }
  for (; x < width; x += 4) ToUint16Four(d + x, p + x, s4);
}

#undef ZO_AVX2

bool ProcessorHasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#else
bool ProcessorHasAvx2() { return false; }
#endif

std::atomic<bool> g_allowAvx2{true};

bool UseAvx2() { return g_allowAvx2.load(std::memory_order_relaxed) && ProcessorHasAvx2(); }

// Rows in parallel, each through row(d, p, width, scale).
template <class Dst, class Src>
void ConvertRows(Dst* dst, const Src* src, int height, int width, int dstStride, int srcStride, float scale,
                 void (*row)(Dst*, const Src*, int, Vec4f)) {
  const Vec4f s(scale);
  zo::ForEach(height, width, [&](int64_t y) {
    row(dst + static_cast<std::ptrdiff_t>(y) * dstStride, src + static_cast<std::ptrdiff_t>(y) * srcStride, width, s);
  });
}

#ifdef ZO_DEPTH_CONVERT_AVX2
#define ZO_PICK_ROW(Name) (UseAvx2() ? Name##RowAvx2 : Name##Row)
#else
#define ZO_PICK_ROW(Name) Name##Row
#endif

}  // namespace

bool DepthConvertAllowAvx2ForTesting(bool allow) {
  g_allowAvx2.store(allow, std::memory_order_relaxed);
  return UseAvx2();
}

void ConvertFromUint8Zo(float* dst, const uint8_t* src, int height, int width, int dstStride, int srcStride,
                        float scale) {
  ConvertRows(dst, src, height, width, dstStride, srcStride, scale, ZO_PICK_ROW(FromUint8));
}

void ConvertFromUint16Zo(float* dst, const uint16_t* src, int height, int width, int dstStride, int srcStride,
                         float scale) {
  ConvertRows(dst, src, height, width, dstStride, srcStride, scale, ZO_PICK_ROW(FromUint16));
}

void ConvertToUint8Zo(uint8_t* dst, const float* src, int height, int width, int dstStride, int srcStride,
                      float scale) {
  ConvertRows(dst, src, height, width, dstStride, srcStride, scale, ZO_PICK_ROW(ToUint8));
}

void ConvertToUint16Zo(uint16_t* dst, const float* src, int height, int width, int dstStride, int srcStride,
                       float scale) {
  ConvertRows(dst, src, height, width, dstStride, srcStride, scale, ZO_PICK_ROW(ToUint16));
}

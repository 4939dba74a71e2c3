// Row loops of the depth primitives (ipp_depth.h), written once (plain loops
// that the compiler vectorises, xsimd batches where it does not) and
// instantiated per instruction set:
// depth.cpp at the x86-64 baseline, depth_avx2.cpp with AVX2. Every loop is a
// template over the architecture tag, so each instantiation keeps its own
// symbols. Internal to platform/ipp.
//
// Float to integer: the value is clamped first (NaN to the low end, by the
// comparison order), then rounded to nearest with ties to even by adding and
// subtracting 2^23 (exact below 2^23 in the default rounding mode), or
// truncated by the integer conversion.
#pragma once

#include <cstdint>
#include <xsimd/xsimd.hpp>

namespace zo_ipp_internal {

struct DepthRows {
  void (*widen8)(const uint8_t* s, float* d, int width);
  void (*widen16)(const uint16_t* s, float* d, int width);
  void (*scale8)(const uint8_t* s, float* d, int width, float vMin, float range);
  void (*scaleC16)(const uint16_t* s, float* d, int width, double mVal, double aVal);
  // [0] toward zero, [1] to nearest.
  void (*narrow8[2])(const float* s, uint8_t* d, int width);
  void (*narrow16[2])(const float* s, uint16_t* d, int width);
  void (*scaleTo8)(const float* s, uint8_t* d, int width, float vMin, float vMax);
  // [0] toward zero, [1] to nearest.
  void (*scaleCTo16[2])(const float* s, uint16_t* d, int width, float mVal, float aVal);
  void (*split8)(const uint8_t* s, uint8_t* d0, uint8_t* d1, uint8_t* d2, int width);
  void (*split16)(const uint16_t* s, uint16_t* d0, uint16_t* d1, uint16_t* d2, int width);
  void (*merge8)(const uint8_t* s0, const uint8_t* s1, const uint8_t* s2, uint8_t* d, int width);
  void (*merge16)(const uint16_t* s0, const uint16_t* s1, const uint16_t* s2, uint16_t* d, int width);
};

template <class Arch>
struct DepthRowLoops {
  static constexpr float kRoundingBias = 8388608.0f;  // 2^23

  // Rows run in blocks of kBlock samples; each block first asks for the
  // memory its loops will touch kAhead samples further on, so the loads of
  // large planes overlap the work instead of stalling it.
  static constexpr int kBlock = 256;
  static constexpr int kAhead = 512;

  template <class T>
  static void Prefetch(const T* p, int count, bool forWrite) {
    const char* c = reinterpret_cast<const char*>(p);
    const int bytes = count * static_cast<int>(sizeof(T));
    for (int b = 0; b < bytes; b += 64) {
      if (forWrite)
        __builtin_prefetch(c + b, 1);
      else
        __builtin_prefetch(c + b, 0);
    }
  }

  // fn(begin, end) over blocks of the row, with the blocks' memory asked for
  // ahead: sPer samples of S at s and dPer samples of D at d per row sample.
  template <class S, class D, class Fn>
  static void Blocks(const S* s, int sPer, D* d, int dPer, int width, const Fn& fn) {
    for (int x0 = 0; x0 < width; x0 += kBlock) {
      const int x1 = width - x0 < kBlock ? width : x0 + kBlock;
      if (x0 + kAhead < width) {
        const int n = width - (x0 + kAhead) < kBlock ? width - (x0 + kAhead) : kBlock;
        Prefetch(s + int64_t{sPer} * (x0 + kAhead), n * sPer, false);
        Prefetch(d + int64_t{dPer} * (x0 + kAhead), n * dPer, true);
      }
      fn(x0, x1);
    }
  }

  template <class T>
  static void Widen(const T* __restrict s, float* __restrict d, int width) {
    Blocks(s, 1, d, 1, width, [=](int x0, int x1) {
      for (int x = x0; x < x1; ++x) d[x] = static_cast<float>(s[x]);
    });
  }

  // vMin + s x range / 255 in double precision, rounded once to float.
  static void Scale8(const uint8_t* __restrict s, float* __restrict d, int width, float vMin, float range) {
    const double lo = vMin, step = static_cast<double>(range) / 255.0;
    Blocks(s, 1, d, 1, width, [=](int x0, int x1) {
      for (int x = x0; x < x1; ++x) d[x] = static_cast<float>(lo + static_cast<double>(s[x]) * step);
    });
  }

  // s x mVal + aVal in double precision, rounded once to float.
  static void ScaleC16(const uint16_t* __restrict s, float* __restrict d, int width, double mVal, double aVal) {
    Blocks(s, 1, d, 1, width, [=](int x0, int x1) {
      for (int x = x0; x < x1; ++x) d[x] = static_cast<float>(static_cast<double>(s[x]) * mVal + aVal);
    });
  }

  using Batch = xsimd::batch<float, Arch>;

  static float Pick(bool c, float a, float b) { return c ? a : b; }
  static Batch Pick(typename Batch::batch_bool_type c, Batch a, Batch b) { return xsimd::select(c, a, b); }

  // v clamped to [lo, hi]; NaN gives lo.
  template <class V>
  static V Clamp(V v, float lo, float hi) {
    v = Pick(v > V(lo), v, V(lo));
    return Pick(v < V(hi), v, V(hi));
  }

  // v rounded to nearest, ties to even, for 0 <= v < 2^23.
  template <class V>
  static V RoundNearest(V v) {
    return (v + V(kRoundingBias)) - V(kRoundingBias);
  }

  // d[x] = op(s[x]) truncated to T, where op gives whole numbers in T's
  // range: op runs on float batches (the last few samples one by one, with
  // the same operations) into a chunk on the stack, which a plain loop then
  // narrows.
  template <class T, class Op>
  static void ToInteger(const float* __restrict s, T* __restrict d, int width, const Op& op) {
    constexpr int kChunk = 512;
    alignas(64) float chunk[kChunk];
    for (int x0 = 0; x0 < width; x0 += kChunk) {
      const int n = width - x0 < kChunk ? width - x0 : kChunk;
      const float* src = s + x0;
      int i = 0;
      for (; i + int(Batch::size) <= n; i += int(Batch::size)) {
        __builtin_prefetch(src + i + 512);
        op(Batch::load_unaligned(src + i)).store_aligned(chunk + i);
      }
      for (; i < n; ++i) chunk[i] = op(src[i]);
      T* dst = d + x0;
      for (i = 0; i < n; ++i) dst[i] = static_cast<T>(static_cast<int32_t>(chunk[i]));
    }
  }

  template <class T, bool kNearest>
  static void Narrow(const float* __restrict s, T* __restrict d, int width) {
    ToInteger(s, d, width, [](auto v) {
      v = Clamp(v, 0.0f, static_cast<float>(T(~T(0))));
      return kNearest ? RoundNearest(v) : v;
    });
  }

  template <bool kNearest>
  static void ScaleCTo16(const float* __restrict s, uint16_t* __restrict d, int width, float mVal, float aVal) {
    ToInteger(s, d, width, [=](auto v) {
      using V = decltype(v);
      v = Clamp(v * V(mVal) + V(aVal), 0.0f, 65535.0f);
      return kNearest ? RoundNearest(v) : v;
    });
  }

  static void ScaleTo8(const float* __restrict s, uint8_t* __restrict d, int width, float vMin, float vMax) {
    const float range = vMax - vMin;
    if (vMin == 0.0f && range == 1.0f) {
      // The unit range: v - 0 and x / 1 give v and x to the bit, so they are left out.
      ToInteger(s, d, width, [](auto v) {
        using V = decltype(v);
        return RoundNearest(Clamp(v, 0.0f, 1.0f) * V(255.0f));
      });
      return;
    }
    ToInteger(s, d, width, [=](auto v) {
      using V = decltype(v);
      // v - vMin never exceeds range, so the scaled value stays below 255.5.
      v = Clamp(v, vMin, vMax);
      return RoundNearest((v - V(vMin)) * V(255.0f) / V(range));
    });
  }

  template <class T>
  static void Split(const T* __restrict s, T* __restrict d0, T* __restrict d1, T* __restrict d2, int width) {
    Blocks(s, 3, d0, 1, width, [=](int x0, int x1) {
      for (int x = x0; x < x1; ++x) {
        d0[x] = s[3 * x];
        d1[x] = s[3 * x + 1];
        d2[x] = s[3 * x + 2];
      }
    });
  }

  template <class T>
  static void Merge(const T* __restrict s0, const T* __restrict s1, const T* __restrict s2, T* __restrict d,
                    int width) {
    Blocks(s0, 1, d, 3, width, [=](int x0, int x1) {
      for (int x = x0; x < x1; ++x) {
        d[3 * x] = s0[x];
        d[3 * x + 1] = s1[x];
        d[3 * x + 2] = s2[x];
      }
    });
  }

  static constexpr DepthRows kTable = {
      Widen<uint8_t>,
      Widen<uint16_t>,
      Scale8,
      ScaleC16,
      {Narrow<uint8_t, false>, Narrow<uint8_t, true>},
      {Narrow<uint16_t, false>, Narrow<uint16_t, true>},
      ScaleTo8,
      {ScaleCTo16<false>, ScaleCTo16<true>},
      Split<uint8_t>,
      Split<uint16_t>,
      Merge<uint8_t>,
      Merge<uint16_t>,
  };
};

// The AVX2 instantiation; null when the build has no AVX2 form.
const DepthRows* Avx2DepthRows();

}  // namespace zo_ipp_internal

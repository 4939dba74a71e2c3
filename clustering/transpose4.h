// A 4 x 4 transpose of float vectors (rows in, columns out), written on xsimd:
// the interleaves of 32-bit lanes, then of 64-bit halves. It moves bits only.
// The clustering uses it to pack colour planes into points and to turn four
// points' squared differences into one vector per component.
#pragma once

#include <xsimd/xsimd.hpp>

#include "kernels/vec4f.h"

// r[i] lane j becomes r[j] lane i.
inline void Transpose4(Vec4f (&r)[4]) {
  using Halves = xsimd::batch<double, xsimd::sse2>;
  const Vec4f t0 = xsimd::zip_lo(r[0], r[1]);  // r00 r10 r01 r11
  const Vec4f t1 = xsimd::zip_hi(r[0], r[1]);  // r02 r12 r03 r13
  const Vec4f t2 = xsimd::zip_lo(r[2], r[3]);  // r20 r30 r21 r31
  const Vec4f t3 = xsimd::zip_hi(r[2], r[3]);  // r22 r32 r23 r33
  auto low = [](const Vec4f& a, const Vec4f& b) {
    return xsimd::bitwise_cast<Vec4f>(xsimd::zip_lo(xsimd::bitwise_cast<Halves>(a), xsimd::bitwise_cast<Halves>(b)));
  };
  auto high = [](const Vec4f& a, const Vec4f& b) {
    return xsimd::bitwise_cast<Vec4f>(xsimd::zip_hi(xsimd::bitwise_cast<Halves>(a), xsimd::bitwise_cast<Halves>(b)));
  };
  r[0] = low(t0, t2);
  r[1] = high(t0, t2);
  r[2] = low(t1, t3);
  r[3] = high(t1, t3);
}

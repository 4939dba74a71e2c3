// e to the x and the natural logarithm over rows of floats, the one exp and ln
// of the library: the primitives' Exp and Ln and the tone curves' fused passes
// call these row functions, so a fused pass and the chain of whole-plane
// passes give the same bits.
//
// Each float is widened to double (exactly), taken through a double-precision
// kernel whose error is far below a float's spacing, and rounded once back to
// float. The result is within one ulp of the exact value (in practice the
// correctly rounded float but for rare near-halfway cases), overflows to +inf
// only where the exact value rounds past FLT_MAX, and the subnormal range is
// handled on the way in (ln) and out (e^x) by the widening and the final
// rounding. Special values: e^NaN = NaN, e^+inf = +inf, e^-inf = +0, e^0 = 1;
// ln 1 = +0, ln +-0 = -inf, ln of a negative is NaN, ln +inf = +inf,
// ln NaN = NaN.
//
// The kernels are one template over xsimd's architecture tag, with separate
// products and sums (no fused multiply-add), instantiated at the baseline
// (exp_ln.cpp) and with AVX2 (exp_ln_avx2.cpp); each sample's result depends
// on its value alone, not on its place in the row, the row's length or the
// instruction set.
#pragma once

#include <xsimd/xsimd.hpp>

#include <cstdint>
#include <limits>

namespace zo {

// d[i] = e^s[i] for i < n; s may be d.
void ExpRow(const float* s, float* d, int n);

// d[i] = ln s[i] for i < n; s may be d.
void LnRow(const float* s, float* d, int n);

}  // namespace zo

namespace zo_ipp_internal {

struct ExpLnRows {
  void (*exp)(const float* s, float* d, int n);
  void (*ln)(const float* s, float* d, int n);
};

// The AVX2 rows, or null where this build has none.
const ExpLnRows* Avx2ExpLnRows();

template <class Arch>
struct ExpLnLoops {
  using D = xsimd::batch<double, Arch>;
  using U = xsimd::batch<uint64_t, Arch>;
  static constexpr int kLanes = static_cast<int>(D::size);

  // Adding and subtracting 1.5 x 2^52 rounds a double below 2^51 in magnitude
  // to an integer (to nearest, ties to even), which then sits in the low bits.
  static constexpr double kRoundingMagic = 6755399441055744.0;
  static constexpr double kLog2e = 1.4426950408889634;
  // ln 2 split so that n x kLn2Hi is exact for |n| < 2^21.
  static constexpr double kLn2Hi = 6.93147180369123816490e-01;
  static constexpr double kLn2Lo = 1.90821492927058770002e-10;
  static constexpr double kLn2 = 0.6931471805599453;

  // e^x for x holding floats. x = n ln 2 + r with |r| <= ln2 / 2; e^r by its
  // Taylor series to r^8 (truncation below 3e-10 relative); 2^n put into the
  // exponent field. Inputs are held in [-110, 89] first: e^89 rounds to +inf
  // as a float and e^-110 to +0.
  static D Exp(const D& x) {
    D xc = xsimd::select(x > D(89.0), D(89.0), x);
    xc = xsimd::select(xc < D(-110.0), D(-110.0), xc);
    const D shifted = xc * D(kLog2e) + D(kRoundingMagic);
    const D n = shifted - D(kRoundingMagic);
    const D r = (xc - n * D(kLn2Hi)) - n * D(kLn2Lo);
    // Estrin's scheme: the terms pair up so that the chain of dependent
    // operations stays short and several vectors overlap in the processor.
    const D r2 = r * r;
    const D r4 = r2 * r2;
    const D p01 = D(1.0) + r;
    const D p23 = D(1.0 / 2.0) + D(1.0 / 6.0) * r;
    const D p45 = D(1.0 / 24.0) + D(1.0 / 120.0) * r;
    const D p67 = D(1.0 / 720.0) + D(1.0 / 5040.0) * r;
    const D p4to7 = p45 + p67 * r2;
    const D p0to3 = p01 + p23 * r2;
    const D p = p0to3 + (p4to7 + D(1.0 / 40320.0) * r4) * r4;
    // The low bits of `shifted` hold n in two's complement; shifted up by 52
    // they add n to the exponent of p (in [0.7, 1.5], so the sum stays normal).
    const U scale = xsimd::bitwise_cast<U>(shifted) << 52;
    const D result = xsimd::bitwise_cast<D>(xsimd::bitwise_cast<U>(p) + scale);
    // isnan, not x != x: xsimd's AVX inequality is the ordered one, false for NaN.
    return xsimd::select(xsimd::isnan(x), x, result);
  }

  // ln x for x holding floats. x = 2^e m with m in [sqrt(1/2), sqrt(2)),
  // ln m = 2 atanh(s), s = (m - 1) / (m + 1), |s| < 0.172, by its series to
  // s^13 (truncation below 2e-12 relative), summed as the exp series is.
  // e ln 2 and ln m never cancel: when
  // e != 0, |e ln 2| >= 0.69 and |ln m| <= 0.35.
  static D Ln(const D& x) {
    const U bits = xsimd::bitwise_cast<U>(x);
    const U mantissa = (bits & U(0x000FFFFFFFFFFFFFull)) | U(0x3FF0000000000000ull);
    D m = xsimd::bitwise_cast<D>(mantissa);
    // The biased exponent as a double: 2^52 + field, less 2^52 + 1023.
    const D field = xsimd::bitwise_cast<D>((bits >> 52) | U(0x4330000000000000ull));
    D e = field - D(4503599627371519.0);
    const auto high = m > D(1.4142135623730951);
    m = xsimd::select(high, m * D(0.5), m);
    e = xsimd::select(high, e + D(1.0), e);
    const D f = m - D(1.0);
    const D s = f / (f + D(2.0));
    const D z = s * s;
    const D z2 = z * z;
    const D z4 = z2 * z2;
    const D q01 = D(1.0) + D(1.0 / 3.0) * z;
    const D q23 = D(1.0 / 5.0) + D(1.0 / 7.0) * z;
    const D q45 = D(1.0 / 9.0) + D(1.0 / 11.0) * z;
    const D q = (q01 + q23 * z2) + (q45 + D(1.0 / 13.0) * z2) * z4;
    const D lnM = (s + s) * q;
    D result = e * D(kLn2) + lnM;
    const D inf(std::numeric_limits<double>::infinity());
    result = xsimd::select(x < D(0.0), D(std::numeric_limits<double>::quiet_NaN()), result);
    result = xsimd::select(x == D(0.0), -inf, result);
    result = xsimd::select(x == inf, inf, result);
    return xsimd::select(xsimd::isnan(x), x, result);
  }

  // The row in chunks widened into a double buffer, the kernel over whole
  // vectors of it (the lanes past the row hold 1.0), rounded back to float.
  template <D (*Kernel)(const D&)>
  static void Row(const float* s, float* d, int n) {
    constexpr int kChunk = 64;
    alignas(64) double buf[kChunk];
    for (int x0 = 0; x0 < n; x0 += kChunk) {
      const int m = n - x0 < kChunk ? n - x0 : kChunk;
      const int whole = (m + kLanes - 1) / kLanes * kLanes;
#pragma omp simd
      for (int i = 0; i < m; ++i) buf[i] = static_cast<double>(s[x0 + i]);
      for (int i = m; i < whole; ++i) buf[i] = 1.0;
      for (int i = 0; i < whole; i += kLanes) Kernel(D::load_aligned(buf + i)).store_aligned(buf + i);
#pragma omp simd
      for (int i = 0; i < m; ++i) d[x0 + i] = static_cast<float>(buf[i]);
    }
  }

  static constexpr ExpLnRows kTable = {Row<Exp>, Row<Ln>};
};

}  // namespace zo_ipp_internal

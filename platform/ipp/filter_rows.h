// Row loops of the filter primitives, written once over xsimd's
// batch<float, Arch> and instantiated per instruction set (the baseline in
// filter_rows_baseline.cpp, AVX2 in filter_rows_avx2.cpp). Internal to
// platform/ipp.
//
// Every output sample is computed by the same sequence of single-precision
// operations in the vector body and in the scalar tail (no fused multiply-add:
// neither instantiation enables FMA), so results do not depend on the
// instruction set, the row's alignment or where a row is cut.
#pragma once

#include <cstdint>
#include <type_traits>

namespace zo_ipp_internal {

// Element-wise combinations of the sliding-window filters.
enum WindowOp : int { kWindowSum = 0, kWindowMax = 1, kWindowMin = 2 };

// The coefficients of a causal / anti-causal third-order recursion:
// w[n] = b * x[n] - (a1 w[n-1] + a2 w[n-2] + a3 w[n-3]).
struct RecursionCoefficients {
  float b, a1, a2, a3;
};

struct FilterRowOps {
  // out[x] = sum_j w[j] * rows[j][x], j = 0..2r. With `symmetric` the taps are
  // taken as w[j] == w[2r-j] and summed as w[r] rows[r] + sum_{j<r} w[j] (rows[j] + rows[2r-j]).
  void (*convolveRows)(const float* const* rows, const float* w, int r, bool symmetric, float* out, int64_t n);
  // out[x] = sum_j w[j] * in[x + j], j = 0..2r, the same sums as convolveRows.
  void (*convolveRow)(const float* in, const float* w, int r, bool symmetric, float* out, int64_t n);
  // out[x] = op(a[x], b[x]); the maximum and minimum give NaN when either is
  // NaN (without `nanAware` the samples are taken to hold no NaN).
  void (*combine)(WindowOp op, bool nanAware, const float* a, const float* b, float* out, int64_t n);
  // out[x] = a[x] / d.
  void (*divide)(const float* a, float d, float* out, int64_t n);
  // out[x] = (a[x] + b[x]) / d.
  void (*addDivide)(const float* a, const float* b, float d, float* out, int64_t n);
  // out[x] = rows[0][x] op rows[1][x] op ... op rows[k-1][x], left to right.
  // Without `nanAware` the samples are taken to hold no NaN (a faster form).
  void (*windowRows)(WindowOp op, const float* const* rows, int k, bool nanAware, float* out, int64_t n);
  // out[x] = in[x] op in[x+1] op ... op in[x+k-1], left to right.
  void (*windowRow)(WindowOp op, const float* in, int k, bool nanAware, float* out, int64_t n);
  // The maximum or minimum (not the sum) of samples holding no NaN over k
  // rows, for four neighbouring outputs at once: outs[i][x] = rows[i][x] op
  // ... op rows[i + k - 1][x] (k + 3 rows given, k >= 5). The rows the four
  // windows share are combined once; the result is the windowRows result
  // (the maximum and minimum pick the last of equal samples, whatever the
  // grouping, as long as the order of the samples is kept).
  void (*windowRowsFour)(WindowOp op, const float* const* rows, int k, float* const* outs, int64_t n);
  // The maximum or minimum (not the sum) of samples holding no NaN along a
  // row, k odd and at least 3: the windowRow result, taken over the pairs
  // pairs[x] = in[x] op in[x + 1] (scratch of n + k floats), about half the
  // combinations.
  void (*windowRowPaired)(WindowOp op, const float* in, int k, float* pairs, float* out, int64_t n);
  // Whether any of p[0 .. n) is NaN.
  bool (*anyNaN)(const float* p, int64_t n);
  // Runs the recursion down `rows` rows and back up, on the columns
  // [0, cols) of a plane whose rows are `stepFloats` apart, in place; the
  // samples before the first row and after the last repeat the edge's steady
  // state (the edge sample itself).
  void (*recurseColumns)(float* base, int64_t stepFloats, int rows, int cols, RecursionCoefficients c);
  // The pass down alone, on rows [y0, y1): from row 0's steady state when y0
  // is 0, else after the pass's results already in rows y0 - 3 .. y0 - 1
  // (y0 >= 3).
  void (*recurseDown)(float* base, int64_t stepFloats, int y0, int y1, int cols, RecursionCoefficients c);
  // The pass back up alone, over rows [0, rows).
  void (*recurseUp)(float* base, int64_t stepFloats, int rows, int cols, RecursionCoefficients c);
};

const FilterRowOps& FilterRowsBaseline();
const FilterRowOps& FilterRowsAvx2();
// The form for the active instruction set (zo::ActiveSimdLevel()).
const FilterRowOps& FilterRows();

// Scalar forms of the combinations, shared by the vector tails and the
// sequential prefix / suffix chains of the window filters.
// The combination of samples known to hold no NaN.
inline float WindowPick(WindowOp op, float a, float b) {
  if (op == kWindowSum) return a + b;
  if (op == kWindowMax) return a > b ? a : b;
  return a < b ? a : b;
}

inline float WindowCombine(WindowOp op, float a, float b) {
  if (op == kWindowSum) return a + b;
  if (a != a || b != b) return a + b;  // NaN wins
  if (op == kWindowMax) return a > b ? a : b;
  return a < b ? a : b;
}

// Calls fn(op, nanAware) with both as compile-time constants
// (std::integral_constant); a sum has no NaN form.
template <class Fn>
inline void WithWindowOp(WindowOp op, bool nanAware, const Fn& fn) {
  using Sum = std::integral_constant<WindowOp, kWindowSum>;
  using Max = std::integral_constant<WindowOp, kWindowMax>;
  using Min = std::integral_constant<WindowOp, kWindowMin>;
  if (op == kWindowSum)
    fn(Sum{}, std::false_type{});
  else if (op == kWindowMax)
    nanAware ? fn(Max{}, std::true_type{}) : fn(Max{}, std::false_type{});
  else
    nanAware ? fn(Min{}, std::true_type{}) : fn(Min{}, std::false_type{});
}

}  // namespace zo_ipp_internal

#ifdef ZO_FILTER_ROWS_DEFINE
#include <algorithm>
#include <limits>
#include <xsimd/xsimd.hpp>

namespace zo_ipp_internal {

template <class Arch>
struct FilterRowsFor {
  using V = xsimd::batch<float, Arch>;
  static constexpr int64_t kLanes = static_cast<int64_t>(V::size);

  template <class Load>
  static inline V SumTaps(const Load& at, const float* w, int r, bool symmetric) {
    if (symmetric) {
      V acc = V(w[r]) * at(r);
      for (int j = 0; j < r; ++j) acc += V(w[j]) * (at(j) + at(2 * r - j));
      return acc;
    }
    V acc = V(w[0]) * at(0);
    for (int j = 1; j <= 2 * r; ++j) acc += V(w[j]) * at(j);
    return acc;
  }

  template <class Load>
  static inline float SumTapsScalar(const Load& at, const float* w, int r, bool symmetric) {
    if (symmetric) {
      float acc = w[r] * at(r);
      for (int j = 0; j < r; ++j) acc += w[j] * (at(j) + at(2 * r - j));
      return acc;
    }
    float acc = w[0] * at(0);
    for (int j = 1; j <= 2 * r; ++j) acc += w[j] * at(j);
    return acc;
  }

  // Four neighbouring vectors of sums at once: each tap's weight and row are
  // fetched once for all four.
  template <class Load>
  static inline void SumTapsFour(const Load& at, const float* w, int r, bool symmetric, int64_t x, float* out) {
    const int64_t l = kLanes;
    V a, b, c, d;
    if (symmetric) {
      const V wr(w[r]);
      a = wr * at(r, x), b = wr * at(r, x + l), c = wr * at(r, x + 2 * l), d = wr * at(r, x + 3 * l);
      for (int j = 0; j < r; ++j) {
        const V wj(w[j]);
        const int m = 2 * r - j;
        a += wj * (at(j, x) + at(m, x));
        b += wj * (at(j, x + l) + at(m, x + l));
        c += wj * (at(j, x + 2 * l) + at(m, x + 2 * l));
        d += wj * (at(j, x + 3 * l) + at(m, x + 3 * l));
      }
    } else {
      const V w0(w[0]);
      a = w0 * at(0, x), b = w0 * at(0, x + l), c = w0 * at(0, x + 2 * l), d = w0 * at(0, x + 3 * l);
      for (int j = 1; j <= 2 * r; ++j) {
        const V wj(w[j]);
        a += wj * at(j, x);
        b += wj * at(j, x + l);
        c += wj * at(j, x + 2 * l);
        d += wj * at(j, x + 3 * l);
      }
    }
    a.store_unaligned(out + x);
    b.store_unaligned(out + x + l);
    c.store_unaligned(out + x + 2 * l);
    d.store_unaligned(out + x + 3 * l);
  }

  template <class Load, class Scalar>
  static inline void Convolve(const Load& at, const Scalar& atScalar, const float* w, int r, bool symmetric, float* out,
                              int64_t n) {
    int64_t x = 0;
    for (; x + 4 * kLanes <= n; x += 4 * kLanes) SumTapsFour(at, w, r, symmetric, x, out);
    for (; x + kLanes <= n; x += kLanes)
      SumTaps([&](int j) { return at(j, x); }, w, r, symmetric).store_unaligned(out + x);
    for (; x < n; ++x) out[x] = SumTapsScalar([&](int j) { return atScalar(j, x); }, w, r, symmetric);
  }

  static void ConvolveRows(const float* const* rows, const float* w, int r, bool symmetric, float* out, int64_t n) {
    Convolve([&](int j, int64_t x) { return V::load_unaligned(rows[j] + x); },
             [&](int j, int64_t x) { return rows[j][x]; }, w, r, symmetric, out, n);
  }

  static void ConvolveRow(const float* in, const float* w, int r, bool symmetric, float* out, int64_t n) {
    Convolve([&](int j, int64_t x) { return V::load_unaligned(in + x + j); },
             [&](int j, int64_t x) { return in[x + j]; }, w, r, symmetric, out, n);
  }

  template <WindowOp op, bool nanAware = true>
  static inline V CombineV(const V& a, const V& b) {
    if constexpr (op == kWindowSum) {
      return a + b;
    } else if constexpr (!nanAware) {
      return Pick<op>(a, b);
    } else {
      // Ordered equality fails only for NaN (an inequality test may be
      // ordered too, and then misses NaN).
      const auto nan = ~((a == a) & (b == b));
      const V pick = Pick<op>(a, b);
      return xsimd::select(nan, a + b, pick);
    }
  }

  template <WindowOp op, bool nanAware>
  static void CombineT(const float* a, const float* b, float* out, int64_t n) {
    int64_t x = 0;
    for (; x + kLanes <= n; x += kLanes)
      CombineV<op, nanAware>(V::load_unaligned(a + x), V::load_unaligned(b + x)).store_unaligned(out + x);
    for (; x < n; ++x) out[x] = nanAware ? WindowCombine(op, a[x], b[x]) : PickScalar<op>(a[x], b[x]);
  }

  static void Combine(WindowOp op, bool nanAware, const float* a, const float* b, float* out, int64_t n) {
    WithWindowOp(op, nanAware, [&](auto o, auto aware) { CombineT<o(), aware()>(a, b, out, n); });
  }

  // The direct window: sums left to right; the maximum and minimum keep the
  // plain comparison and a separate "no NaN seen" mask, applied once at the
  // end (NaN in the window gives NaN).
  template <WindowOp op>
  static inline V Pick(const V& acc, const V& x) {
    // max(acc, x) is acc > x ? acc : x and min(acc, x) is acc < x ? acc : x,
    // as the scalar form.
    if constexpr (op == kWindowMax) return xsimd::max(acc, x);
    return xsimd::min(acc, x);
  }
  template <WindowOp op>
  static inline float PickScalar(float acc, float x) {
    if constexpr (op == kWindowSum) return acc + x;
    if constexpr (op == kWindowMax) return acc > x ? acc : x;
    return acc < x ? acc : x;
  }

  // One step of a window chain: the combination, and the "no NaN seen" mask.
  template <WindowOp op, bool nanAware, class B>
  static inline void Step(V& acc, B& ok, const V& v) {
    if constexpr (op == kWindowSum) {
      acc += v;
    } else {
      if constexpr (nanAware) ok = ok & (v == v);
      acc = Pick<op>(acc, v);
    }
  }

  template <WindowOp op, bool nanAware, class B>
  static inline void Finish(const V& acc, const B& ok, float* out) {
    if constexpr (nanAware && op != kWindowSum)
      xsimd::select(ok, acc, V(std::numeric_limits<float>::quiet_NaN())).store_unaligned(out);
    else
      acc.store_unaligned(out);
  }

  // Four neighbouring vectors of outputs at once, the taps in the outer loop
  // so that the four chains of combinations run side by side.
  template <WindowOp op, bool nanAware, class Load>
  static inline void WindowFour(const Load& at, int k, int64_t x, float* out) {
    V a = at(0, x), b = at(0, x + kLanes), c = at(0, x + 2 * kLanes), d = at(0, x + 3 * kLanes);
    auto oa = a == a, ob = b == b, oc = c == c, od = d == d;
    for (int j = 1; j < k; ++j) {
      Step<op, nanAware>(a, oa, at(j, x));
      Step<op, nanAware>(b, ob, at(j, x + kLanes));
      Step<op, nanAware>(c, oc, at(j, x + 2 * kLanes));
      Step<op, nanAware>(d, od, at(j, x + 3 * kLanes));
    }
    Finish<op, nanAware>(a, oa, out + x);
    Finish<op, nanAware>(b, ob, out + x + kLanes);
    Finish<op, nanAware>(c, oc, out + x + 2 * kLanes);
    Finish<op, nanAware>(d, od, out + x + 3 * kLanes);
  }

  template <WindowOp op, bool nanAware, class Load>
  static inline void WindowOne(const Load& at, int k, int64_t x, float* out) {
    V a = at(0, x);
    auto oa = a == a;
    for (int j = 1; j < k; ++j) Step<op, nanAware>(a, oa, at(j, x));
    Finish<op, nanAware>(a, oa, out + x);
  }

  template <WindowOp op, bool nanAware, class Load, class Scalar>
  static inline void Window(const Load& at, const Scalar& atScalar, int k, float* out, int64_t n) {
    int64_t x = 0;
    // Four independent chains hide the latency of each combination.
    for (; x + 4 * kLanes <= n; x += 4 * kLanes) WindowFour<op, nanAware>(at, k, x, out);
    for (; x + kLanes <= n; x += kLanes) WindowOne<op, nanAware>(at, k, x, out);
    for (; x < n; ++x) {
      float acc = atScalar(0, x);
      if constexpr (op == kWindowSum) {
        for (int j = 1; j < k; ++j) acc += atScalar(j, x);
      } else {
        bool ok = acc == acc;
        for (int j = 1; j < k; ++j) {
          const float v = atScalar(j, x);
          ok = ok && v == v;
          acc = PickScalar<op>(acc, v);
        }
        if (!ok) acc = std::numeric_limits<float>::quiet_NaN();
      }
      out[x] = acc;
    }
  }

  template <WindowOp op, bool nanAware>
  static void WindowRowsT(const float* const* rows, int k, float* out, int64_t n) {
    Window<op, nanAware>([&](int j, int64_t x) { return V::load_unaligned(rows[j] + x); },
                         [&](int j, int64_t x) { return rows[j][x]; }, k, out, n);
  }

  template <WindowOp op, bool nanAware>
  static void WindowRowT(const float* in, int k, float* out, int64_t n) {
    Window<op, nanAware>([&](int j, int64_t x) { return V::load_unaligned(in + x + j); },
                         [&](int j, int64_t x) { return in[x + j]; }, k, out, n);
  }

  static void WindowRows(WindowOp op, const float* const* rows, int k, bool nanAware, float* out, int64_t n) {
    WithWindowOp(op, nanAware, [&](auto o, auto aware) { WindowRowsT<o(), aware()>(rows, k, out, n); });
  }

  static void WindowRow(WindowOp op, const float* in, int k, bool nanAware, float* out, int64_t n) {
    WithWindowOp(op, nanAware, [&](auto o, auto aware) { WindowRowT<o(), aware()>(in, k, out, n); });
  }

  // The four windows of WindowRowsFour at one place: the rows before the
  // shared middle (suffix chains), the middle, and the rows after it (prefix
  // chains), each chain in row order.
  template <WindowOp op, class T, class Load, class Pk>
  static inline void FourAt(const Load& at, int k, const Pk& pick, T* o) {
    const T s2 = at(2);
    const T s1 = pick(at(1), s2);
    const T s0 = pick(at(0), s1);
    T m = at(3);
    for (int j = 4; j < k; ++j) m = pick(m, at(j));
    const T p1 = at(k);
    const T p2 = pick(p1, at(k + 1));
    const T p3 = pick(p2, at(k + 2));
    o[0] = pick(s0, m);
    o[1] = pick(pick(s1, m), p1);
    o[2] = pick(pick(s2, m), p2);
    o[3] = pick(m, p3);
  }

  template <WindowOp op>
  static void WindowRowsFourT(const float* const* rows, int k, float* const* outs, int64_t n) {
    int64_t x = 0;
    const auto pick = [](const V& a, const V& b) { return Pick<op>(a, b); };
    for (; x + kLanes <= n; x += kLanes) {
      V o[4];
      FourAt<op, V>([&](int j) { return V::load_unaligned(rows[j] + x); }, k, pick, o);
      for (int i = 0; i < 4; ++i) o[i].store_unaligned(outs[i] + x);
    }
    const auto pickScalar = [](float a, float b) { return PickScalar<op>(a, b); };
    for (; x < n; ++x) {
      float o[4];
      FourAt<op, float>([&](int j) { return rows[j][x]; }, k, pickScalar, o);
      for (int i = 0; i < 4; ++i) outs[i][x] = o[i];
    }
  }

  static void WindowRowsFour(WindowOp op, const float* const* rows, int k, float* const* outs, int64_t n) {
    if (op == kWindowMax)
      WindowRowsFourT<kWindowMax>(rows, k, outs, n);
    else
      WindowRowsFourT<kWindowMin>(rows, k, outs, n);
  }

  template <WindowOp op>
  static void WindowRowPairedT(const float* in, int k, float* pairs, float* out, int64_t n) {
    const int64_t np = n + k - 3;
    int64_t x = 0;
    for (; x + kLanes <= np; x += kLanes)
      Pick<op>(V::load_unaligned(in + x), V::load_unaligned(in + x + 1)).store_unaligned(pairs + x);
    for (; x < np; ++x) pairs[x] = PickScalar<op>(in[x], in[x + 1]);
    // in[x] .. in[x + k - 1] as the pairs at x, x + 2, .., x + k - 3 and the
    // last sample, in order.
    x = 0;
    for (; x + 4 * kLanes <= n; x += 4 * kLanes) {
      const float* p = pairs + x;
      V a = V::load_unaligned(p), b = V::load_unaligned(p + kLanes), c = V::load_unaligned(p + 2 * kLanes),
        d = V::load_unaligned(p + 3 * kLanes);
      for (int j = 2; j < k - 1; j += 2) {
        a = Pick<op>(a, V::load_unaligned(p + j));
        b = Pick<op>(b, V::load_unaligned(p + j + kLanes));
        c = Pick<op>(c, V::load_unaligned(p + j + 2 * kLanes));
        d = Pick<op>(d, V::load_unaligned(p + j + 3 * kLanes));
      }
      const float* l = in + x + k - 1;
      Pick<op>(a, V::load_unaligned(l)).store_unaligned(out + x);
      Pick<op>(b, V::load_unaligned(l + kLanes)).store_unaligned(out + x + kLanes);
      Pick<op>(c, V::load_unaligned(l + 2 * kLanes)).store_unaligned(out + x + 2 * kLanes);
      Pick<op>(d, V::load_unaligned(l + 3 * kLanes)).store_unaligned(out + x + 3 * kLanes);
    }
    for (; x + kLanes <= n; x += kLanes) {
      V a = V::load_unaligned(pairs + x);
      for (int j = 2; j < k - 1; j += 2) a = Pick<op>(a, V::load_unaligned(pairs + x + j));
      Pick<op>(a, V::load_unaligned(in + x + k - 1)).store_unaligned(out + x);
    }
    for (; x < n; ++x) {
      float a = pairs[x];
      for (int j = 2; j < k - 1; j += 2) a = PickScalar<op>(a, pairs[x + j]);
      out[x] = PickScalar<op>(a, in[x + k - 1]);
    }
  }

  static void WindowRowPaired(WindowOp op, const float* in, int k, float* pairs, float* out, int64_t n) {
    if (op == kWindowMax)
      WindowRowPairedT<kWindowMax>(in, k, pairs, out, n);
    else
      WindowRowPairedT<kWindowMin>(in, k, pairs, out, n);
  }

  static bool AnyNaN(const float* p, int64_t n) {
    int64_t x = 0;
    auto ok = V(0.0f) == V(0.0f);
    for (; x + kLanes <= n; x += kLanes) {
      const V v = V::load_unaligned(p + x);
      ok = ok & (v == v);
    }
    if (!xsimd::all(ok)) return true;
    for (; x < n; ++x)
      if (p[x] != p[x]) return true;
    return false;
  }

  static void AddDivide(const float* a, const float* b, float d, float* out, int64_t n) {
    int64_t x = 0;
    const V dv(d);
    for (; x + kLanes <= n; x += kLanes)
      ((V::load_unaligned(a + x) + V::load_unaligned(b + x)) / dv).store_unaligned(out + x);
    for (; x < n; ++x) out[x] = (a[x] + b[x]) / d;
  }

  static void Divide(const float* a, float d, float* out, int64_t n) {
    int64_t x = 0;
    const V dv(d);
    for (; x + kLanes <= n; x += kLanes) (V::load_unaligned(a + x) / dv).store_unaligned(out + x);
    for (; x < n; ++x) out[x] = a[x] / d;
  }

  // cur[x] = b cur[x] - (a1 w1[x] + a2 w2[x] + a3 w3[x]) along a row.
  static inline void RecurseRow(float* cur, const float* w1, const float* w2, const float* w3, int64_t n,
                                RecursionCoefficients c) {
    const V b(c.b), a1(c.a1), a2(c.a2), a3(c.a3);
    int64_t x = 0;
    for (; x + kLanes <= n; x += kLanes) {
      const V v = b * V::load_unaligned(cur + x) -
                  (a1 * V::load_unaligned(w1 + x) + a2 * V::load_unaligned(w2 + x) + a3 * V::load_unaligned(w3 + x));
      v.store_unaligned(cur + x);
    }
    for (; x < n; ++x) cur[x] = c.b * cur[x] - (c.a1 * w1[x] + c.a2 * w2[x] + c.a3 * w3[x]);
  }

  // Two rows of the recursion at once, `cur` and then `next` (the row after
  // it in the pass's direction): next's w1 is cur's result, still in a
  // register, its w2 and w3 are cur's w1 and w2. The same operations as two
  // RecurseRow calls, fewer loads.
  static inline void RecurseRowPair(float* cur, float* next, const float* w1, const float* w2, const float* w3,
                                    int64_t n, RecursionCoefficients c) {
    const V b(c.b), a1(c.a1), a2(c.a2), a3(c.a3);
    int64_t x = 0;
    for (; x + kLanes <= n; x += kLanes) {
      const V p1 = V::load_unaligned(w1 + x), p2 = V::load_unaligned(w2 + x);
      const V v = b * V::load_unaligned(cur + x) - (a1 * p1 + a2 * p2 + a3 * V::load_unaligned(w3 + x));
      v.store_unaligned(cur + x);
      const V u = b * V::load_unaligned(next + x) - (a1 * v + a2 * p1 + a3 * p2);
      u.store_unaligned(next + x);
    }
    for (; x < n; ++x) {
      cur[x] = c.b * cur[x] - (c.a1 * w1[x] + c.a2 * w2[x] + c.a3 * w3[x]);
      next[x] = c.b * next[x] - (c.a1 * cur[x] + c.a2 * w1[x] + c.a3 * w2[x]);
    }
  }

  // The recursion down the columns, a strip of columns at a time two rows
  // after two rows (the rows before the current ones are the outputs already
  // in place), so that memory is read in whole rows of the strip.
  static void RecurseDown(float* base, int64_t stepFloats, int y0, int y1, int cols, RecursionCoefficients c) {
    constexpr int kStrip = 512;
    alignas(64) float edge[kStrip];
    for (int x0 = 0; x0 < cols; x0 += kStrip) {
      const int n = std::min(kStrip, cols - x0);
      float* top = base + x0;
      auto row = [&](int64_t y) { return top + y * stepFloats; };
      // Before row 0 the recursion stands at row 0's steady state: its samples.
      if (y0 == 0 && y1 > 0) std::copy(row(0), row(0) + n, edge);
      auto above = [&](int y, int d) { return y >= d ? row(y - d) : edge; };
      int y = y0;
      for (; y + 1 < y1; y += 2) RecurseRowPair(row(y), row(y + 1), above(y, 1), above(y, 2), above(y, 3), n, c);
      if (y < y1) RecurseRow(row(y), above(y, 1), above(y, 2), above(y, 3), n, c);
    }
  }

  // The recursion back up the columns, from the last row's steady state.
  static void RecurseUp(float* base, int64_t stepFloats, int rows, int cols, RecursionCoefficients c) {
    if (rows <= 0) return;
    constexpr int kStrip = 512;
    alignas(64) float edge[kStrip];
    for (int x0 = 0; x0 < cols; x0 += kStrip) {
      const int n = std::min(kStrip, cols - x0);
      float* top = base + x0;
      auto row = [&](int64_t y) { return top + y * stepFloats; };
      std::copy(row(rows - 1), row(rows - 1) + n, edge);
      auto below = [&](int y, int d) { return y + d < rows ? row(y + d) : edge; };
      int y = rows - 1;
      for (; y >= 1; y -= 2) RecurseRowPair(row(y), row(y - 1), below(y, 1), below(y, 2), below(y, 3), n, c);
      if (y == 0) RecurseRow(row(0), below(0, 1), below(0, 2), below(0, 3), n, c);
    }
  }

  // Down and back up, a strip of 512 columns at a time.
  static void RecurseColumns(float* base, int64_t stepFloats, int rows, int cols, RecursionCoefficients c) {
    for (int x0 = 0; x0 < cols; x0 += 512) {
      const int n = std::min(512, cols - x0);
      RecurseDown(base + x0, stepFloats, 0, rows, n, c);
      RecurseUp(base + x0, stepFloats, rows, n, c);
    }
  }

  static const FilterRowOps& Ops() {
    static const FilterRowOps ops{&ConvolveRows, &ConvolveRow,     &Combine,         &Divide,
                                  &AddDivide,    &WindowRows,      &WindowRow,       &WindowRowsFour,
                                  &WindowRowPaired, &AnyNaN,       &RecurseColumns,
                                  &RecurseDown,  &RecurseUp};
    return ops;
  }
};

}  // namespace zo_ipp_internal
#endif

// k-means++ seeding, the weighted pick and the one-pass running-mean k-means.
//
// Only the distance loop runs in parallel, each iteration writing its own
// element; the sums, minima, picks and the k-means pass run on the calling
// thread in a fixed order, so the centroids do not depend on the thread count.
//
// The k-means pass is one long chain (each point sees the centroids as the
// points before it left them), so its speed is the length of one step. It
// holds the centroids transposed, four to a vector (lane j of group g is
// centroid 4g + j, one vector per component; eight to a vector on processors
// with AVX2), measures a point against all centroids at once and moves the
// winner with a lane mask, doing for each centroid exactly the float
// operations of the scalar statement, so the results are the same bits.
#include "clustering/kmeans.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include <immintrin.h>

#include "clustering/kmeans_testing.h"
#include "clustering/mt19937.h"
#include "platform/ipp/blocks.h"
#include "platform/ipp/parallel.h"
#include "platform/ipp/refusal.h"

namespace {

// A group of four points in the distance loops costs about as much as this
// many samples of the cheapest per-sample operation (the runner's unit).
constexpr int64_t kWorkPerGroup = 32;


// An array argument as a refusal names it.
const char* ArrayText(const void* p) { return p == nullptr ? "null" : "an array"; }

bool Aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15u) == 0; }

inline Vec4f LoadPoint(const float* p) { return Vec4f::load_unaligned(p); }

// (q0 + q1) + (q2 + q3) of the four lanes of q.
inline float SumLanesPairwise(const Vec4f& q) {
  const __m128 v = q;
  const __m128 h = _mm_add_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));  // lanes 0 and 2: q0+q1, q2+q3
  return _mm_cvtss_f32(_mm_add_ss(h, _mm_movehl_ps(h, h)));
}

inline float SquaredDistance(const Vec4f& p, const Vec4f& c) {
  const Vec4f diff = p - c;
  return SumLanesPairwise(diff * diff);
}

// Squared distances of the four consecutive points at p to c, one per lane,
// each grouped as (q0 + q1) + (q2 + q3).
inline Vec4f SquaredDistances4(const float* p, const Vec4f& c) {
  const Vec4f d0 = LoadPoint(p) - c;
  const Vec4f d1 = LoadPoint(p + 4) - c;
  const Vec4f d2 = LoadPoint(p + 8) - c;
  const Vec4f d3 = LoadPoint(p + 12) - c;
  const __m128 q0 = d0 * d0;
  const __m128 q1 = d1 * d1;
  const __m128 q2 = d2 * d2;
  const __m128 q3 = d3 * d3;
  const __m128 t0 = _mm_unpacklo_ps(q0, q1);  // q00 q10 q01 q11
  const __m128 t1 = _mm_unpackhi_ps(q0, q1);  // q02 q12 q03 q13
  const __m128 t2 = _mm_unpacklo_ps(q2, q3);  // q20 q30 q21 q31
  const __m128 t3 = _mm_unpackhi_ps(q2, q3);  // q22 q32 q23 q33
  const Vec4f lane0 = _mm_movelh_ps(t0, t2);  // q_i0
  const Vec4f lane1 = _mm_movehl_ps(t2, t0);  // q_i1
  const Vec4f lane2 = _mm_movelh_ps(t1, t3);  // q_i2
  const Vec4f lane3 = _mm_movehl_ps(t3, t1);  // q_i3
  return (lane0 + lane1) + (lane2 + lane3);
}

void DistancesToCentroid(float* dist, const float* points, const Vec4f& centroid, int64_t n) {
  const int64_t groups = n / 4;
  zo::ForEach(groups, kWorkPerGroup, [&](int64_t g) {
    SquaredDistances4(points + 16 * g, centroid).store_unaligned(dist + 4 * g);
  });
  for (int64_t i = groups * 4; i < n; ++i) dist[i] = SquaredDistance(LoadPoint(points + 4 * i), centroid);
}

// Sum of n weights in a fixed order: 16 interleaved partial sums (element i
// goes to partial i mod 16), then added pairwise.
float FixedOrderSum(const float* w, int64_t n) {
  Vec4f a0(0.0f), a1(0.0f), a2(0.0f), a3(0.0f);
  int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    a0 += Vec4f::load_unaligned(w + i);
    a1 += Vec4f::load_unaligned(w + i + 4);
    a2 += Vec4f::load_unaligned(w + i + 8);
    a3 += Vec4f::load_unaligned(w + i + 12);
  }
  alignas(16) float part[16];
  a0.store_aligned(part);
  a1.store_aligned(part + 4);
  a2.store_aligned(part + 8);
  a3.store_aligned(part + 12);
  for (int t = 0; i + t < n; ++t) part[t] += w[i + t];
  for (int width = 16; width > 1; width /= 2) {
    for (int j = 0; j < width / 2; ++j) part[j] = part[2 * j] + part[2 * j + 1];
  }
  return part[0];
}

// The weighted pick, drawing r from the C++ generator state.
int WeightedPick(const float* w, int n) {
  const float total = FixedOrderSum(w, n);
  const float r = static_cast<float>(genrand_double());
  const float threshold = total * r;
  float s = 0.0f;
  for (int i = 0; i < n; ++i) {
    s += w[i];
    if (s > threshold) return i;
  }
  // No running sum passed (r = 1, every weight 0 or NaN, an infinite total, or
  // rounding): take the last point that still has a positive weight, which is
  // where the walk would have ended, and never a point already chosen while
  // another one is left.
  for (int i = n - 1; i >= 0; --i) {
    if (w[i] > 0.0f) return i;
  }
  return 0;
}

// The smaller of weight w and distance d; a NaN distance keeps the weight and
// a NaN weight takes the distance.
inline Vec4f SmallerWeight(const Vec4f& w, const Vec4f& d) { return xsimd::select((d < w) | (w != w), d, w); }
inline float SmallerWeight(float w, float d) { return (d < w || w != w) ? d : w; }

// weights[i] = the smaller of weights[i] and the squared distance of point i
// to the centroid, in one parallel loop (each iteration its own elements).
void KeepSmallerDistances(float* weights, const float* points, const Vec4f& centroid, int64_t n) {
  const int64_t groups = n / 4;
  zo::ForEach(groups, kWorkPerGroup, [&](int64_t g) {
    float* w = weights + 4 * g;
    SmallerWeight(Vec4f::load_unaligned(w), SquaredDistances4(points + 16 * g, centroid)).store_unaligned(w);
  });
  for (int64_t i = groups * 4; i < n; ++i)
    weights[i] = SmallerWeight(weights[i], SquaredDistance(LoadPoint(points + 4 * i), centroid));
}

// FixedOrderSum of n weights that are all 1.0, without reading them: partial
// t sums the ones at indices t, t + 16, ..., which in float is their count up
// to 2^24 (where adding 1 no longer changes it); the partials are then added
// pairwise as there.
float SumOfOnes(int64_t n) {
  float part[16];
  for (int t = 0; t < 16; ++t) {
    const int64_t count = n > t ? (n - t + 15) / 16 : 0;
    part[t] = static_cast<float>(count < (int64_t{1} << 24) ? count : (int64_t{1} << 24));
  }
  for (int width = 16; width > 1; width /= 2) {
    for (int j = 0; j < width / 2; ++j) part[j] = part[2 * j] + part[2 * j + 1];
  }
  return part[0];
}

// The weighted pick over n weights that are all 1.0 (the first pick of the
// seeding), without the walk: the running sum after i + 1 weights is i + 1
// (exact in float up to 2^24, where it stays), so the first sum above the
// threshold is that of i = floor(threshold) when that lies below both n and
// 2^24; otherwise no sum passes and the pick is the last point, as in
// WeightedPick.
int PickAmongOnes(int n) {
  const float total = SumOfOnes(n);
  const float r = static_cast<float>(genrand_double());
  const float threshold = total * r;
  const double limit = n < (1 << 24) ? double(n) : double(1 << 24);
  const double i = std::floor(double(threshold));
  return i + 1.0 <= limit ? static_cast<int>(i) : n - 1;
}

// ---- the running-mean pass ------------------------------------------------------

// The pass's work area, per group of four centroids, one 4-float vector each:
// the four components, the counts, the u = 1 / (count + 1) and the 1 - u that
// each lane's next member would bring, and scratch for the distances and the
// winner's lane mask.
enum GroupField { kC0, kC1, kC2, kC3, kCount, kNextU, kNextKeep, kDist, kMask, kFieldsPerGroup };

struct CentroidGroups {
  CentroidGroups(float* storage, int groups) : data(storage), groups(groups) {}
  float* Field(int g, int f) const { return data + 4 * (kFieldsPerGroup * g + f); }

  // Transposes the k centroids in; lanes past k hold +infinity, whose
  // distance (infinite, or NaN for an infinite or NaN point) never wins, so
  // they never move.
  void Load(const float* centroids, int k) {
    for (int g = 0; g < groups; ++g) {
      for (int j = 0; j < 4; ++j) {
        const int c = 4 * g + j;
        for (int l = 0; l < 4; ++l) Field(g, kC0 + l)[j] = c < k ? centroids[4 * c + l] : INFINITY;
        Field(g, kCount)[j] = 1.0f;
      }
      const Vec4f u = Vec4f(1.0f) / (Vec4f::load_aligned(Field(g, kCount)) + Vec4f(1.0f));
      u.store_aligned(Field(g, kNextU));
      (Vec4f(1.0f) - u).store_aligned(Field(g, kNextKeep));
    }
  }
  void Store(float* centroids, int k) const {
    for (int c = 0; c < k; ++c)
      for (int l = 0; l < 4; ++l) centroids[4 * c + l] = Field(c / 4, kC0 + l)[c % 4];
  }

  float* data;
  int groups;
};

inline Vec4f Select(const Vec4f& mask, const Vec4f& a, const Vec4f& b) {
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// The pass over n points with the centroids in kGroups groups held in
// registers, or (kGroups 0) in state.groups groups kept in the work area. For
// each point, with the scalar statement's operations for every centroid:
//   d = ((p0 - c0)^2 + (p1 - c1)^2) + ((p2 - c2)^2 + (p3 - c3)^2);
//   the winner is the lowest index whose d is the smallest below 10000, else
//   centroid 0 (a NaN d never wins);
//   count += 1, u = 1 / count, c = p * u + c * (1 - u) for the winner.
// The smallest d comes from minps against 10000 (minps returns its second
// operand when the first is NaN), then across lanes; the winner is then the
// one lane equal to it, and a tie or "none below 10000" takes the slow road.
template <int kGroups>
void RunningMeanPass(CentroidGroups& state, const float* points, int64_t n) {
  constexpr int kHeld = kGroups > 0 ? kGroups : 1;
  const int groups = kGroups > 0 ? kGroups : state.groups;
  Vec4f held[kHeld][kFieldsPerGroup];
  auto at = [&](int g, int f) -> Vec4f& {
    if (kGroups > 0) return held[g][f];
    return *reinterpret_cast<Vec4f*>(state.Field(g, f));
  };
  if (kGroups > 0) {
    for (int g = 0; g < kHeld; ++g)
      for (int f = 0; f < kFieldsPerGroup; ++f) held[g][f] = Vec4f::load_aligned(state.Field(g, f));
  }
  const Vec4f limit(10000.0f);
  const Vec4f one(1.0f);

  for (int64_t i = 0; i < n; ++i) {
    const __m128 p = _mm_loadu_ps(points + 4 * i);
    const Vec4f p0 = _mm_shuffle_ps(p, p, 0x00);
    const Vec4f p1 = _mm_shuffle_ps(p, p, 0x55);
    const Vec4f p2 = _mm_shuffle_ps(p, p, 0xAA);
    const Vec4f p3 = _mm_shuffle_ps(p, p, 0xFF);
    // Distances, and the smallest of them below 10000 (10000 when none is).
    __m128 smallest = limit;
#pragma GCC unroll 4
    for (int g = 0; g < groups; ++g) {
      const Vec4f d0 = p0 - at(g, kC0);
      const Vec4f d1 = p1 - at(g, kC1);
      const Vec4f d2 = p2 - at(g, kC2);
      const Vec4f d3 = p3 - at(g, kC3);
      const Vec4f d = (d0 * d0 + d1 * d1) + (d2 * d2 + d3 * d3);
      at(g, kDist) = d;
      smallest = _mm_min_ps(d, smallest);
    }
    smallest = _mm_min_ps(smallest, _mm_shuffle_ps(smallest, smallest, _MM_SHUFFLE(2, 3, 0, 1)));
    smallest = _mm_min_ps(smallest, _mm_shuffle_ps(smallest, smallest, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128 below = _mm_cmplt_ps(smallest, limit);
    // Lanes equal to it; winners counts 1 for a group with one such lane and
    // 2 for a group with more, so exactly one winner gives 1.
    int winners = 0;
#pragma GCC unroll 4
    for (int g = 0; g < groups; ++g) {
      const __m128 m = _mm_and_ps(_mm_cmpeq_ps(at(g, kDist), smallest), below);
      at(g, kMask) = m;
      const int bits = _mm_movemask_ps(m);
      winners += (bits != 0) + ((bits & (bits - 1)) != 0);
    }
    if (winners != 1) {
      // None below 10000 (centroid 0), or a tie (the lowest index).
      int index = 0;
      for (int g = 0; g < groups; ++g) {
        const int bits = _mm_movemask_ps(at(g, kMask));
        if (bits != 0) {
          index = 4 * g + __builtin_ctz(static_cast<unsigned>(bits));
          break;
        }
      }
      const __m128i lanes = _mm_set_epi32(3, 2, 1, 0);
      for (int g = 0; g < groups; ++g)
        at(g, kMask) = _mm_castsi128_ps(
            _mm_cmpeq_epi32(_mm_add_epi32(lanes, _mm_set1_epi32(4 * g)), _mm_set1_epi32(index)));
    }
#pragma GCC unroll 4
    for (int g = 0; g < groups; ++g) {
      const Vec4f m = at(g, kMask);
      const Vec4f u = at(g, kNextU);
      const Vec4f keep = at(g, kNextKeep);
      at(g, kC0) = Select(m, p0 * u + at(g, kC0) * keep, at(g, kC0));
      at(g, kC1) = Select(m, p1 * u + at(g, kC1) * keep, at(g, kC1));
      at(g, kC2) = Select(m, p2 * u + at(g, kC2) * keep, at(g, kC2));
      at(g, kC3) = Select(m, p3 * u + at(g, kC3) * keep, at(g, kC3));
      const Vec4f count = Select(m, at(g, kCount) + one, at(g, kCount));
      const Vec4f next = one / (count + one);
      at(g, kCount) = count;
      at(g, kNextU) = next;
      at(g, kNextKeep) = one - next;
    }
  }
  if (kGroups > 0) {
    for (int g = 0; g < kHeld; ++g)
      for (int f = 0; f < kFieldsPerGroup; ++f) held[g][f].store_aligned(state.Field(g, f));
  }
}

#if defined(__x86_64__) || defined(__i386__)
#define ZO_KMEANS_AVX2 1

// The same pass eight centroids to a vector (lanes 0-3 of group h are the
// work area's group 2h, lanes 4-7 its group 2h + 1), for processors with
// AVX2: half the instructions per point, and the pass is bound by them. Only
// AVX2 is enabled here, not FMA, so every product is rounded before its sum
// exactly as in the four-lane pass.
template <int kGroups>
__attribute__((target("avx2"))) void RunningMeanPassAvx2(CentroidGroups& state, const float* points, int64_t n) {
  __m256 field[kGroups][kNextKeep + 1];
  for (int h = 0; h < kGroups; ++h)
    for (int f = 0; f <= kNextKeep; ++f)
      field[h][f] = _mm256_set_m128(_mm_load_ps(state.Field(2 * h + 1, f)), _mm_load_ps(state.Field(2 * h, f)));
  const __m256 limit = _mm256_set1_ps(10000.0f);
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256i lanes = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);

  for (int64_t i = 0; i < n; ++i) {
    const float* point = points + 4 * i;
    const __m256 p0 = _mm256_broadcast_ss(point);
    const __m256 p1 = _mm256_broadcast_ss(point + 1);
    const __m256 p2 = _mm256_broadcast_ss(point + 2);
    const __m256 p3 = _mm256_broadcast_ss(point + 3);
    // The fast road takes the smallest lane as it stands (unused lanes are
    // infinite); a NaN anywhere, no distance below 10000 or a tie sends the
    // point to the slow road, which applies the rule lane by lane.
    __m256 dist[kGroups];
    __m256 smallest = _mm256_setzero_ps();
    __m256 unordered = _mm256_setzero_ps();
    for (int h = 0; h < kGroups; ++h) {
      const __m256 d0 = _mm256_sub_ps(p0, field[h][kC0]);
      const __m256 d1 = _mm256_sub_ps(p1, field[h][kC1]);
      const __m256 d2 = _mm256_sub_ps(p2, field[h][kC2]);
      const __m256 d3 = _mm256_sub_ps(p3, field[h][kC3]);
      dist[h] = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(d0, d0), _mm256_mul_ps(d1, d1)),
                              _mm256_add_ps(_mm256_mul_ps(d2, d2), _mm256_mul_ps(d3, d3)));
      smallest = h == 0 ? dist[h] : _mm256_min_ps(dist[h], smallest);
      unordered = _mm256_or_ps(unordered, _mm256_cmp_ps(dist[h], dist[h], _CMP_UNORD_Q));
    }
    smallest = _mm256_min_ps(smallest, _mm256_permute2f128_ps(smallest, smallest, 1));
    smallest = _mm256_min_ps(smallest, _mm256_shuffle_ps(smallest, smallest, _MM_SHUFFLE(2, 3, 0, 1)));
    smallest = _mm256_min_ps(smallest, _mm256_shuffle_ps(smallest, smallest, _MM_SHUFFLE(1, 0, 3, 2)));
    __m256 mask[kGroups];
    int winners = (_mm256_movemask_ps(unordered) != 0 || _mm256_movemask_ps(_mm256_cmp_ps(smallest, limit, _CMP_LT_OQ)) == 0) ? 2 : 0;
    for (int h = 0; h < kGroups; ++h) {
      mask[h] = _mm256_cmp_ps(dist[h], smallest, _CMP_EQ_OQ);
      const int bits = _mm256_movemask_ps(mask[h]);
      winners += (bits != 0) + ((bits & (bits - 1)) != 0);
    }
    if (winners != 1) {
      // The rule lane by lane: the smallest distance below 10000, NaN never winning.
      __m256 best = limit;
      for (int h = 0; h < kGroups; ++h) best = _mm256_min_ps(dist[h], best);
      best = _mm256_min_ps(best, _mm256_permute2f128_ps(best, best, 1));
      best = _mm256_min_ps(best, _mm256_shuffle_ps(best, best, _MM_SHUFFLE(2, 3, 0, 1)));
      best = _mm256_min_ps(best, _mm256_shuffle_ps(best, best, _MM_SHUFFLE(1, 0, 3, 2)));
      const __m256 below = _mm256_cmp_ps(best, limit, _CMP_LT_OQ);
      for (int h = 0; h < kGroups; ++h) mask[h] = _mm256_and_ps(_mm256_cmp_ps(dist[h], best, _CMP_EQ_OQ), below);
      // None below 10000 (centroid 0), or a tie (the lowest index).
      int index = 0;
      for (int h = 0; h < kGroups; ++h) {
        const int bits = _mm256_movemask_ps(mask[h]);
        if (bits != 0) {
          index = 8 * h + __builtin_ctz(static_cast<unsigned>(bits));
          break;
        }
      }
      for (int h = 0; h < kGroups; ++h)
        mask[h] = _mm256_castsi256_ps(
            _mm256_cmpeq_epi32(_mm256_add_epi32(lanes, _mm256_set1_epi32(8 * h)), _mm256_set1_epi32(index)));
    }
    for (int h = 0; h < kGroups; ++h) {
      __m256* c = field[h];
      const __m256 m = mask[h];
      const __m256 u = c[kNextU];
      const __m256 keep = c[kNextKeep];
      c[kC0] = _mm256_blendv_ps(c[kC0], _mm256_add_ps(_mm256_mul_ps(p0, u), _mm256_mul_ps(c[kC0], keep)), m);
      c[kC1] = _mm256_blendv_ps(c[kC1], _mm256_add_ps(_mm256_mul_ps(p1, u), _mm256_mul_ps(c[kC1], keep)), m);
      c[kC2] = _mm256_blendv_ps(c[kC2], _mm256_add_ps(_mm256_mul_ps(p2, u), _mm256_mul_ps(c[kC2], keep)), m);
      c[kC3] = _mm256_blendv_ps(c[kC3], _mm256_add_ps(_mm256_mul_ps(p3, u), _mm256_mul_ps(c[kC3], keep)), m);
      c[kCount] = _mm256_blendv_ps(c[kCount], _mm256_add_ps(c[kCount], one), m);
      const __m256 next = _mm256_div_ps(one, _mm256_add_ps(c[kCount], one));
      c[kNextU] = next;
      c[kNextKeep] = _mm256_sub_ps(one, next);
    }
  }
  for (int h = 0; h < kGroups; ++h)
    for (int f = 0; f <= kNextKeep; ++f) {
      _mm_store_ps(state.Field(2 * h, f), _mm256_castps256_ps128(field[h][f]));
      _mm_store_ps(state.Field(2 * h + 1, f), _mm256_extractf128_ps(field[h][f], 1));
    }
}

std::atomic<bool> g_allowWide{true};

bool UseAvx2() {
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has && g_allowWide.load(std::memory_order_relaxed);
}
#endif

}  // namespace

void KMeansAllowWideVectorsForTesting(bool allow) {
#if defined(ZO_KMEANS_AVX2)
  g_allowWide.store(allow, std::memory_order_relaxed);
#else
  (void)allow;
#endif
}

void SetSeed(int seed) { init_genrand(static_cast<uint32_t>(seed)); }

int DiscreteSelectionByDistributionSse(const float* weights, int n) {
  zo::Require(n >= 1, "the number of weights", "be at least 1", n);
  zo::Require(weights != nullptr, "the weight array", "be given", ArrayText(weights));
  return WeightedPick(weights, n);
}

void CalcSqrdDistanceToCentroid(float* dist, const float* points, Vec4f centroid, int n) {
  zo::Require(n >= 0, "the number of points", "not be negative", n);
  if (n == 0) return;
  zo::Require(dist != nullptr, "the distance array", "be given", ArrayText(dist));
  zo::Require(points != nullptr, "the point array", "be given", ArrayText(points));
  DistancesToCentroid(dist, points, centroid, n);
}

void InitCentroidsPlusPlusSse(float* centroids, const float* points, int k, int n, int seed) {
  zo::Require(k >= 1, "the number of clusters", "be at least 1", k);
  zo::Require(n >= 1, "the number of points to seed from", "be at least 1", n);
  zo::Require(centroids != nullptr, "the centroid array", "be given", ArrayText(centroids));
  zo::Require(points != nullptr, "the point array", "be given", ArrayText(points));
  zo::Require(Aligned16(centroids), "the centroid array", "start on a 16-byte boundary", centroids);

  init_genrand(static_cast<uint32_t>(seed));

  // One array: each new centroid's distances are folded into the weights as
  // they are computed. The first pick, over weights of 1.0, needs no array:
  // the distances to centroid 0 are its first contents.
  zo::LargeArray<float> weights = zo::MakeLargeArray<float>(n);

  int j = PickAmongOnes(n);
  LoadPoint(points + 4 * static_cast<int64_t>(j)).store_aligned(centroids);

  for (int c = 1; c < k; ++c) {
    const Vec4f previous = Vec4f::load_aligned(centroids + 4 * static_cast<int64_t>(c - 1));
    if (c == 1) {
      // The weights become the distances to centroid 0.
      DistancesToCentroid(weights.get(), points, previous, n);
    } else {
      KeepSmallerDistances(weights.get(), points, previous, n);
    }
    j = WeightedPick(weights.get(), n);
    LoadPoint(points + 4 * static_cast<int64_t>(j)).store_aligned(centroids + 4 * static_cast<int64_t>(c));
  }
}

void IterativeKMeansClustering(float* centroids, const float* points, int k, int n) {
  zo::Require(k >= 1, "the number of clusters", "be at least 1", k);
  zo::Require(n >= 0, "the number of points", "not be negative", n);
  zo::Require(centroids != nullptr, "the centroid array", "be given", ArrayText(centroids));
  zo::Require(Aligned16(centroids), "the centroid array", "start on a 16-byte boundary", centroids);
  if (n == 0) return;
  zo::Require(points != nullptr, "the point array", "be given", ArrayText(points));

  // Groups of four; an even number of them, so they also pair into eights.
  const int groups = (k + 7) / 8 * 2;
  zo::LargeArray<float> work = zo::MakeLargeArray<float>(int64_t{groups} * 4 * kFieldsPerGroup);
  CentroidGroups state(work.get(), groups);
  state.Load(centroids, k);
  const int used = (k + 3) / 4;
#if defined(ZO_KMEANS_AVX2)
  if (used <= 4 && UseAvx2()) {
    if (used <= 2) {
      RunningMeanPassAvx2<1>(state, points, n);
    } else {
      RunningMeanPassAvx2<2>(state, points, n);
    }
    state.Store(centroids, k);
    return;
  }
#endif
  state.groups = used;
  switch (used) {
    case 1: RunningMeanPass<1>(state, points, n); break;
    case 2: RunningMeanPass<2>(state, points, n); break;
    case 3: RunningMeanPass<3>(state, points, n); break;
    case 4: RunningMeanPass<4>(state, points, n); break;
    default: RunningMeanPass<0>(state, points, n); break;
  }
  state.Store(centroids, k);
}

void IterativeKMeansClusteringWrapper(float* points, int n, float* centroids, int k) {
  InitCentroidsPlusPlusSse(centroids, points, k, n, 2406);
  IterativeKMeansClustering(centroids, points, k, n);
}

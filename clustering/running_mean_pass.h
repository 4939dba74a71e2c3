// The one-pass running-mean k-means, written once over xsimd's
// batch<float, Arch> and included by one source per instruction set
// (kmeans.cpp for the x86-64 baseline, kmeans_avx2.cpp built with -mavx2).
//
// The centroids are held transposed, N = batch size to a group (lane j of
// group g is centroid N g + j, one vector per component). Each point is
// measured against all centroids at once and the winner moved with a lane
// mask, doing for each centroid exactly the float operations of the scalar
// statement (no fused multiply-add: products are rounded before their sums),
// so every instruction set gives the same bits:
//   d = ((p0 - c0)^2 + (p1 - c1)^2) + ((p2 - c2)^2 + (p3 - c3)^2);
//   the winner is the lowest index whose d is the smallest below 10000, else
//   centroid 0 (a NaN d never wins);
//   count += 1, u = 1 / count, c = p * u + c * (1 - u) for the winner.
//
// Everything here has internal linkage: each source compiled for its own
// instruction set keeps its own copies, and none can stand in for another's
// at link time.
#pragma once

#include <xsimd/xsimd.hpp>

#include <cmath>
#include <cstdint>

#include <immintrin.h>

namespace zo_kmeans {
namespace {

// The pass's work area, per group of N centroids, one N-float vector each:
// the four components, the counts, the u = 1 / (count + 1) and the 1 - u that
// each lane's next member would bring, and scratch for the distances and the
// winner's lane mask.
enum GroupField { kC0, kC1, kC2, kC3, kCount, kNextU, kNextKeep, kDist, kMask, kFieldsPerGroup };

template <int N>
struct CentroidGroups {
  CentroidGroups(float* storage, int groupCount) : data(storage), groups(groupCount) {}
  float* Field(int g, int f) const { return data + N * (kFieldsPerGroup * g + f); }

  // Floats of the work area for k centroids.
  static int64_t Floats(int k) { return int64_t{(k + N - 1) / N} * N * kFieldsPerGroup; }

  // Transposes the k centroids in; lanes past k hold +infinity, whose
  // distance (infinite, or NaN for an infinite or NaN point) never wins, so
  // they never move.
  void Load(const float* centroids, int k) {
    for (int g = 0; g < groups; ++g) {
      for (int j = 0; j < N; ++j) {
        const int c = N * g + j;
        for (int l = 0; l < 4; ++l) Field(g, kC0 + l)[j] = c < k ? centroids[4 * c + l] : INFINITY;
        Field(g, kCount)[j] = 1.0f;
        Field(g, kNextU)[j] = 1.0f / (1.0f + 1.0f);
        Field(g, kNextKeep)[j] = 1.0f - Field(g, kNextU)[j];
      }
    }
  }
  void Store(float* centroids, int k) const {
    for (int c = 0; c < k; ++c)
      for (int l = 0; l < 4; ++l) centroids[4 * c + l] = Field(c / N, kC0 + l)[c % N];
  }

  float* data;
  int groups;
};

// ---- lane primitives xsimd does not offer, per instruction set ---------------------

// Bit j set when lane j of m is true.
inline int LaneBits(const xsimd::batch_bool<float, xsimd::sse2>& m) { return _mm_movemask_ps(m); }

// Every lane the smallest lane of v (v holds no NaN).
inline xsimd::batch<float, xsimd::sse2> SmallestLane(const xsimd::batch<float, xsimd::sse2>& v) {
  const __m128 s = _mm_min_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_min_ps(s, _mm_shuffle_ps(s, s, _MM_SHUFFLE(1, 0, 3, 2)));
}

#ifdef __AVX2__
inline int LaneBits(const xsimd::batch_bool<float, xsimd::avx2>& m) { return _mm256_movemask_ps(m); }

inline xsimd::batch<float, xsimd::avx2> SmallestLane(const xsimd::batch<float, xsimd::avx2>& v) {
  __m256 s = _mm256_min_ps(v, _mm256_permute2f128_ps(v, v, 1));
  s = _mm256_min_ps(s, _mm256_shuffle_ps(s, s, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm256_min_ps(s, _mm256_shuffle_ps(s, s, _MM_SHUFFLE(1, 0, 3, 2)));
}
#endif

// ---- the pass ------------------------------------------------------------------

// The pass over n points with the centroids in kGroups groups held in
// registers, or (kGroups 0) in state.groups groups kept in the work area.
template <class A, int kGroups>
void RunningMeanPass(CentroidGroups<static_cast<int>(xsimd::batch<float, A>::size)>& state, const float* points,
                     int64_t n) {
  using Vec = xsimd::batch<float, A>;
  using Mask = xsimd::batch_bool<float, A>;
  constexpr int N = static_cast<int>(Vec::size);
  constexpr int kHeld = kGroups > 0 ? kGroups : 1;
  const int groups = kGroups > 0 ? kGroups : state.groups;
  Vec held[kHeld][kFieldsPerGroup];
  auto at = [&](int g, int f) -> Vec& {
    if (kGroups > 0) return held[g][f];
    return *reinterpret_cast<Vec*>(state.Field(g, f));
  };
  if (kGroups > 0) {
    for (int g = 0; g < kHeld; ++g)
      for (int f = 0; f < kFieldsPerGroup; ++f) held[g][f] = Vec::load_aligned(state.Field(g, f));
  }
  const Vec limit(10000.0f);
  const Vec one(1.0f);
  alignas(64) float laneIndex[N];
  for (int j = 0; j < N; ++j) laneIndex[j] = static_cast<float>(j);
  const Vec lanes = Vec::load_aligned(laneIndex);

  for (int64_t i = 0; i < n; ++i) {
    const float* point = points + 4 * i;
    const Vec p0(point[0]), p1(point[1]), p2(point[2]), p3(point[3]);
    // The fast road takes the smallest distance as it stands (unused lanes
    // are infinite); a NaN anywhere, no distance below 10000 or a tie sends
    // the point to the slow road, which applies the rule lane by lane.
    Vec smallest = limit;
    Mask unordered(false);
#pragma GCC unroll 4
    for (int g = 0; g < groups; ++g) {
      const Vec d0 = p0 - at(g, kC0);
      const Vec d1 = p1 - at(g, kC1);
      const Vec d2 = p2 - at(g, kC2);
      const Vec d3 = p3 - at(g, kC3);
      const Vec d = (d0 * d0 + d1 * d1) + (d2 * d2 + d3 * d3);
      at(g, kDist) = d;
      smallest = g == 0 ? d : xsimd::min(d, smallest);
      // isnan, not d != d: xsimd's AVX != is the ordered comparison.
      unordered = unordered | xsimd::isnan(d);
    }
    smallest = SmallestLane(smallest);
    // winners counts 2 for the slow road's causes, then 1 for a group with
    // one lane equal to the smallest and 2 for a group with more, so a single
    // winner on the fast road gives exactly 1.
    int winners = (xsimd::any(unordered) || !xsimd::any(smallest < limit)) ? 2 : 0;
#pragma GCC unroll 4
    for (int g = 0; g < groups; ++g) {
      const Mask m = at(g, kDist) == smallest;
      at(g, kMask) = Vec(typename Mask::register_type(m));
      const int bits = LaneBits(m);
      winners += (bits != 0) + ((bits & (bits - 1)) != 0);
    }
    auto maskOf = [&](int g) { return Mask(typename Vec::register_type(at(g, kMask))); };
    if (winners != 1) {
      // The rule lane by lane: the smallest distance below 10000 (min returns
      // its second operand when the first is NaN, so a NaN never wins).
      Vec best = limit;
      for (int g = 0; g < groups; ++g) best = xsimd::min(at(g, kDist), best);
      best = SmallestLane(best);
      const Mask below = best < limit;
      // None below 10000 (centroid 0), or a tie (the lowest index).
      int index = 0;
      for (int g = 0; g < groups; ++g) {
        const int bits = LaneBits((at(g, kDist) == best) & below);
        if (bits != 0) {
          index = N * g + __builtin_ctz(static_cast<unsigned>(bits));
          break;
        }
      }
      for (int g = 0; g < groups; ++g) {
        const Mask m = (lanes + Vec(static_cast<float>(N * g))) == Vec(static_cast<float>(index));
        at(g, kMask) = Vec(typename Mask::register_type(m));
      }
    }
#pragma GCC unroll 4
    for (int g = 0; g < groups; ++g) {
      const Mask m = maskOf(g);
      const Vec u = at(g, kNextU);
      const Vec keep = at(g, kNextKeep);
      at(g, kC0) = xsimd::select(m, p0 * u + at(g, kC0) * keep, at(g, kC0));
      at(g, kC1) = xsimd::select(m, p1 * u + at(g, kC1) * keep, at(g, kC1));
      at(g, kC2) = xsimd::select(m, p2 * u + at(g, kC2) * keep, at(g, kC2));
      at(g, kC3) = xsimd::select(m, p3 * u + at(g, kC3) * keep, at(g, kC3));
      const Vec count = xsimd::select(m, at(g, kCount) + one, at(g, kCount));
      const Vec next = one / (count + one);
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

// The pass over the work area of `groups` groups of N lanes (N of A), with
// the groups held in registers when there are few.
template <class A>
void RunningMeanPassOver(float* work, int groups, const float* points, int64_t n) {
  CentroidGroups<static_cast<int>(xsimd::batch<float, A>::size)> state(work, groups);
  switch (groups) {
    case 1: RunningMeanPass<A, 1>(state, points, n); break;
    case 2: RunningMeanPass<A, 2>(state, points, n); break;
    case 3: RunningMeanPass<A, 3>(state, points, n); break;
    case 4: RunningMeanPass<A, 4>(state, points, n); break;
    default: RunningMeanPass<A, 0>(state, points, n); break;
  }
}

}  // namespace
}  // namespace zo_kmeans

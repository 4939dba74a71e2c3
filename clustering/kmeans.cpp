// k-means++ seeding, the weighted pick and the one-pass running-mean k-means.
//
// Only the distance loop runs in parallel, each iteration writing its own
// element; the sums, minima, picks and the k-means pass run on the calling
// thread in a fixed order, so the centroids do not depend on the thread count.
//
// The k-means pass is one long chain (each point sees the centroids as the
// points before it left them), so its speed is the length of one step. It is
// written once (running_mean_pass.h) and runs four centroids to a vector, or
// eight where AVX2 runs (zo::ActiveSimdLevel), with the same bits.
#include "clustering/kmeans.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "clustering/kmeans_avx2.h"
#include "clustering/mt19937.h"
#include "clustering/running_mean_pass.h"
#include "clustering/transpose4.h"
#include "platform/ipp/blocks.h"
#include "platform/ipp/parallel.h"
#include "platform/ipp/refusal.h"
#include "platform/ipp/simd_level.h"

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
  alignas(16) float l[4];
  q.store_aligned(l);
  return (l[0] + l[1]) + (l[2] + l[3]);
}

inline float SquaredDistance(const Vec4f& p, const Vec4f& c) {
  const Vec4f diff = p - c;
  return SumLanesPairwise(diff * diff);
}

// Squared distances of the four consecutive points at p to c, one per lane,
// each grouped as (q0 + q1) + (q2 + q3).
inline Vec4f SquaredDistances4(const float* p, const Vec4f& c) {
  Vec4f q[4];
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    const Vec4f d = LoadPoint(p + 4 * i) - c;
    q[i] = d * d;
  }
  Transpose4(q);  // q[l] lane i: component l of point i
  return (q[0] + q[1]) + (q[2] + q[3]);
}

void DistancesToCentroid(float* dist, const float* points, const Vec4f& centroid, int64_t n) {
  const int64_t groups = n / 4;
  zo::ForRanges(groups, kWorkPerGroup, [dist, points, c = centroid](int64_t begin, int64_t end) {
    for (int64_t g = begin; g < end; ++g) SquaredDistances4(points + 16 * g, c).store_unaligned(dist + 4 * g);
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
  zo::ForRanges(groups, kWorkPerGroup, [weights, points, c = centroid](int64_t begin, int64_t end) {
    for (int64_t g = begin; g < end; ++g) {
      float* w = weights + 4 * g;
      SmallerWeight(Vec4f::load_unaligned(w), SquaredDistances4(points + 16 * g, c)).store_unaligned(w);
    }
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

}  // namespace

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

  // Eight centroids to a vector where AVX2 runs, four elsewhere.
  if (zo::ActiveSimdLevel() == zo::SimdLevel::kAvx2 && zo_kmeans::RunningMeanPassAvx2Built()) {
    using Groups = zo_kmeans::CentroidGroups<8>;
    zo::LargeArray<float> work = zo::MakeLargeArray<float>(Groups::Floats(k));
    Groups state(work.get(), (k + 7) / 8);
    state.Load(centroids, k);
    zo_kmeans::RunningMeanPassAvx2(work.get(), state.groups, points, n);
    state.Store(centroids, k);
    return;
  }
  using Groups = zo_kmeans::CentroidGroups<4>;
  zo::LargeArray<float> work = zo::MakeLargeArray<float>(Groups::Floats(k));
  Groups state(work.get(), (k + 3) / 4);
  state.Load(centroids, k);
  zo_kmeans::RunningMeanPassOver<xsimd::sse2>(work.get(), state.groups, points, n);
  state.Store(centroids, k);
}

void IterativeKMeansClusteringWrapper(float* points, int n, float* centroids, int k) {
  InitCentroidsPlusPlusSse(centroids, points, k, n, 2406);
  IterativeKMeansClustering(centroids, points, k, n);
}

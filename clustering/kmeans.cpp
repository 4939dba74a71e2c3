// k-means++ seeding, the weighted pick and the one-pass running-mean k-means.
//
// Only the distance loop runs in parallel, each iteration writing its own
// element; the sums, minima, picks and the k-means pass run on the calling
// thread in a fixed order, so the centroids do not depend on the thread count.
#include "clustering/kmeans.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "clustering/aligned_floats.h"
#include "clustering/mt19937.h"

namespace {

// Below this many points the distance loop stays on the calling thread: a
// thread team costs more than the loop.
constexpr int64_t kParallelMinPoints = 16384;

void Require(bool ok, const char* function, const char* what) {
  if (!ok) throw std::invalid_argument(std::string(function) + ": " + what);
}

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
#pragma omp parallel for schedule(static) if (n >= kParallelMinPoints)
  for (int64_t g = 0; g < groups; ++g) {
    SquaredDistances4(points + 16 * g, centroid).store_unaligned(dist + 4 * g);
  }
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

// weights[i] = the smaller of weights[i] and dist[i]; a NaN distance keeps the
// weight and a NaN weight takes the distance.
void KeepSmallerWeights(float* weights, const float* dist, int64_t n) {
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const Vec4f w = Vec4f::load_aligned(weights + i);
    const Vec4f d = Vec4f::load_aligned(dist + i);
    xsimd::select((d < w) | (w != w), d, w).store_aligned(weights + i);
  }
  for (; i < n; ++i) {
    if (dist[i] < weights[i] || weights[i] != weights[i]) weights[i] = dist[i];
  }
}

}  // namespace

void SetSeed(int seed) { init_genrand(static_cast<uint32_t>(seed)); }

int DiscreteSelectionByDistributionSse(const float* weights, int n) {
  Require(n >= 1, "DiscreteSelectionByDistributionSse", "needs at least one weight");
  Require(weights != nullptr, "DiscreteSelectionByDistributionSse", "weights are null");
  return WeightedPick(weights, n);
}

void CalcSqrdDistanceToCentroid(float* dist, const float* points, Vec4f centroid, int n) {
  Require(n >= 0, "CalcSqrdDistanceToCentroid", "negative point count");
  if (n == 0) return;
  Require(dist != nullptr && points != nullptr, "CalcSqrdDistanceToCentroid", "null array");
  DistancesToCentroid(dist, points, centroid, n);
}

void InitCentroidsPlusPlusSse(float* centroids, const float* points, int k, int n, int seed) {
  static const char* const kName = "InitCentroidsPlusPlusSse";
  Require(k >= 1, kName, "the number of clusters must be at least 1");
  Require(n >= 1, kName, "there are no points to seed from");
  Require(centroids != nullptr && points != nullptr, kName, "null array");
  Require(Aligned16(centroids), kName, "the centroid array must start on a 16-byte boundary");

  init_genrand(static_cast<uint32_t>(seed));

  AlignedFloats weights = AllocateAlignedFloats(static_cast<uint64_t>(n));
  AlignedFloats dist = AllocateAlignedFloats(static_cast<uint64_t>(n));
  for (int64_t i = 0; i < n; ++i) weights[i] = 1.0f;

  int j = WeightedPick(weights.get(), n);
  LoadPoint(points + 4 * static_cast<int64_t>(j)).store_aligned(centroids);

  for (int c = 1; c < k; ++c) {
    const Vec4f previous = Vec4f::load_aligned(centroids + 4 * static_cast<int64_t>(c - 1));
    if (c == 1) {
      // The weights become the distances to centroid 0.
      DistancesToCentroid(weights.get(), points, previous, n);
    } else {
      DistancesToCentroid(dist.get(), points, previous, n);
      KeepSmallerWeights(weights.get(), dist.get(), n);
    }
    j = WeightedPick(weights.get(), n);
    LoadPoint(points + 4 * static_cast<int64_t>(j)).store_aligned(centroids + 4 * static_cast<int64_t>(c));
  }
}

void IterativeKMeansClustering(float* centroids, const float* points, int k, int n) {
  static const char* const kName = "IterativeKMeansClustering";
  Require(k >= 1, kName, "the number of clusters must be at least 1");
  Require(n >= 0, kName, "negative point count");
  Require(centroids != nullptr, kName, "null centroid array");
  Require(Aligned16(centroids), kName, "the centroid array must start on a 16-byte boundary");
  if (n == 0) return;
  Require(points != nullptr, kName, "null point array");

  AlignedFloats counts = AllocateAlignedFloats(static_cast<uint64_t>(k));
  for (int j = 0; j < k; ++j) counts[j] = 1.0f;

  for (int64_t i = 0; i < n; ++i) {
    const Vec4f p = LoadPoint(points + 4 * i);
    float best = 10000.0f;
    int index = 0;
    for (int j = 0; j < k; ++j) {
      const float d = SquaredDistance(p, Vec4f::load_aligned(centroids + 4 * static_cast<int64_t>(j)));
      if (d < best) {
        best = d;
        index = j;
      }
    }
    counts[index] += 1.0f;
    const float u = 1.0f / counts[index];
    float* c = centroids + 4 * static_cast<int64_t>(index);
    (p * Vec4f(u) + Vec4f::load_aligned(c) * Vec4f(1.0f - u)).store_aligned(c);
  }
}

void IterativeKMeansClusteringWrapper(float* points, int n, float* centroids, int k) {
  InitCentroidsPlusPlusSse(centroids, points, k, n, 2406);
  IterativeKMeansClustering(centroids, points, k, n);
}

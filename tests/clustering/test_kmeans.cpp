// k-means++ seeding, the weighted pick, the distance loop and the one-pass
// running-mean k-means, checked against scalar statements of the same rules
// (on values whose sums are exact in every order) and hand-worked cases.
#include "clustering/kmeans.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "clustering/mt19937.h"
#include "platform/ipp/simd_level.h"
#include "tests/support/floats.h"
#include "tests/support/threads.h"

namespace {

using zo_test::kNaN;
using zo_test::SameFloat;

// 16-byte-aligned centroid storage.
struct Centroids {
  explicit Centroids(int k) : data(static_cast<float*>(std::aligned_alloc(16, 16 * static_cast<size_t>(k)))), k(k) {
    for (int i = 0; i < 4 * k; ++i) data[i] = -1.0f;
  }
  ~Centroids() { std::free(data); }
  Centroids(const Centroids&) = delete;
  Centroids& operator=(const Centroids&) = delete;
  float* data;
  int k;
};

// The seeding's draw: the next 32-bit value times the double nearest
// 1 / (2^32 - 1), rounded to float.
float DrawR(std::mt19937& gen) { return static_cast<float>(gen() * (1.0 / 4294967295.0)); }

// The weighted pick for weights whose sums are exact integers below 2^24.
int ReferencePick(const std::vector<double>& w, float r) {
  double total = 0;
  for (double v : w) total += v;
  const float threshold = static_cast<float>(total) * r;
  double s = 0;
  for (size_t i = 0; i < w.size(); ++i) {
    s += w[i];
    if (static_cast<float>(s) > threshold) return static_cast<int>(i);
  }
  for (size_t i = w.size(); i-- > 0;) {
    if (w[i] > 0) return static_cast<int>(i);
  }
  return 0;
}

// k-means++ written out in doubles, for integer points (exact distances).
std::vector<float> ReferenceSeeding(const std::vector<float>& pts, int k, uint32_t seed) {
  const size_t n = pts.size() / 4;
  std::mt19937 gen(seed);
  std::vector<double> w(n, 1.0);
  std::vector<float> c;
  int j = ReferencePick(w, DrawR(gen));
  c.insert(c.end(), pts.begin() + 4 * j, pts.begin() + 4 * j + 4);
  for (int m = 1; m < k; ++m) {
    for (size_t i = 0; i < n; ++i) {
      double d = 0;
      for (int l = 0; l < 4; ++l) {
        const double diff = double(pts[4 * i + l]) - c[4 * (m - 1) + l];
        d += diff * diff;
      }
      w[i] = m == 1 ? d : std::min(w[i], d);
    }
    j = ReferencePick(w, DrawR(gen));
    c.insert(c.end(), pts.begin() + 4 * j, pts.begin() + 4 * j + 4);
  }
  return c;
}

std::vector<float> IntegerPoints(int n, int range, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<float> p(4 * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    for (int l = 0; l < 3; ++l) p[4 * i + l] = static_cast<float>(gen() % range);
    p[4 * i + 3] = 0.0f;
  }
  return p;
}

std::vector<float> RandomPoints(int n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<float> p(4 * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    for (int l = 0; l < 3; ++l) p[4 * i + l] = u(gen);
    p[4 * i + 3] = 0.0f;
  }
  return p;
}

// ---- distances ----------------------------------------------------------------

float ReferenceDistance(const float* p, const float* c) {
  float q[4];
  for (int l = 0; l < 4; ++l) q[l] = (p[l] - c[l]) * (p[l] - c[l]);
  return (q[0] + q[1]) + (q[2] + q[3]);
}

TEST(CalcSqrdDistanceToCentroid, GroupsLanesPairwiseOnEveryPathAndLength) {
  const float centroid[4] = {0.25f, -1.0f, 3.0f, 0.0f};
  for (int n : {0, 1, 3, 4, 5, 37, 20003}) {
    SCOPED_TRACE(testing::Message() << "n " << n);
    std::vector<float> pts = RandomPoints(n, 5);
    if (n > 0) {
      // (2^24 + 1) + (1 + 1): the pairwise grouping gives 2^24 + 2, a
      // left-to-right sum 2^24.
      const float special[4] = {4096.25f, 0.0f, 4.0f, 1.0f};
      std::memcpy(&pts[4 * (n - 1)], special, sizeof special);
    }
    std::vector<float> dist(n + 1, -7.0f);
    CalcSqrdDistanceToCentroid(dist.data(), pts.data(), Vec4f::load_unaligned(centroid), n);
    for (int i = 0; i < n; ++i) ASSERT_EQ(dist[i], ReferenceDistance(&pts[4 * i], centroid)) << "point " << i;
    if (n > 0) {
      EXPECT_EQ(dist[n - 1], 16777218.0f);
    }
    EXPECT_EQ(dist[n], -7.0f) << "wrote past the end";
  }
}

// ---- weighted pick --------------------------------------------------------------

TEST(DiscreteSelection, PicksAsTheRunningSumRuleOnExactWeights) {
  const std::vector<std::vector<float>> tables = {
      {1, 1, 1, 1}, {0, 0, 5, 0}, {3}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, {0, 7, 0, 1}};
  for (uint32_t seed : {1u, 2u, 3u, 2406u, 77u}) {
    for (const auto& w : tables) {
      SetSeed(static_cast<int>(seed));
      std::mt19937 gen(seed);
      const int expected = ReferencePick(std::vector<double>(w.begin(), w.end()), DrawR(gen));
      EXPECT_EQ(DiscreteSelectionByDistributionSse(w.data(), static_cast<int>(w.size())), expected)
          << "seed " << seed << " n " << w.size();
    }
  }
}

TEST(DiscreteSelection, DrawsOnWithoutReseeding) {
  SetSeed(5);
  std::mt19937 gen(5u);
  const std::vector<double> w = {1, 1, 1, 1, 1, 1, 1, 1};
  const std::vector<float> wf(w.begin(), w.end());
  for (int i = 0; i < 20; ++i) EXPECT_EQ(DiscreteSelectionByDistributionSse(wf.data(), 8), ReferencePick(w, DrawR(gen)));
}

TEST(DiscreteSelection, ZeroWeightsAreNeverPickedWhileAnotherIsPositive) {
  const float w[] = {0, 2, 0, 0, 3, 0};
  SetSeed(123);
  for (int i = 0; i < 200; ++i) {
    const int j = DiscreteSelectionByDistributionSse(w, 6);
    ASSERT_TRUE(j == 1 || j == 4) << j;
  }
}

TEST(DiscreteSelection, WithNoPassingSumPicksTheLastPositiveWeightElseZero) {
  struct Case {
    std::vector<float> w;
    int expected;
  };
  const Case cases[] = {
      {{0, 0, 0}, 0},
      {{kNaN, kNaN}, 0},
      {{1, kNaN, 0, 2, 0}, 3},  // a NaN makes every sum NaN
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
  };
  SetSeed(9);
  for (const Case& c : cases) {
    EXPECT_EQ(DiscreteSelectionByDistributionSse(c.w.data(), static_cast<int>(c.w.size())), c.expected);
  }
}

// The running sum in single precision stalls at 2^27 (adding 1 is lost) while
// the total, summed in 16 partial sums, holds the ones: a draw near 1 passes
// no running sum, and the pick is the last positive weight.
TEST(DiscreteSelection, RunningSumThatEndsBelowTheTotalStillPicksAValidPoint) {
  const int n = 16 * 65536;
  std::vector<float> w(n, 1.0f);
  w[0] = 134217728.0f;  // 2^27
  const float total = 134217728.0f + 15.0f * 65536.0f;
  uint32_t seed = 0;
  for (uint32_t s = 1;; ++s) {
    std::mt19937 gen(s);
    if (total * DrawR(gen) >= 134217728.0f) {
      seed = s;
      break;
    }
  }
  SetSeed(static_cast<int>(seed));
  EXPECT_EQ(DiscreteSelectionByDistributionSse(w.data(), n), n - 1) << "seed " << seed;
}

TEST(DiscreteSelection, RefusesAnEmptyArray) {
  const float w[] = {1};
  EXPECT_THROW(DiscreteSelectionByDistributionSse(w, 0), std::invalid_argument);
  EXPECT_THROW(DiscreteSelectionByDistributionSse(nullptr, 1), std::invalid_argument);
}

// ---- k-means++ ------------------------------------------------------------------

TEST(InitCentroidsPlusPlus, MatchesTheScalarStatementOfTheSeeding) {
  struct Case {
    int n, range, k;
    uint32_t seed;
  };
  // Integer points keep every distance and sum exact in any order; 20003
  // points run the distance loop in parallel (and leave a tail of 3).
  const Case cases[] = {{40, 50, 5, 2406}, {7, 9, 3, 1}, {20003, 16, 6, 2406}, {20003, 16, 6, 31337}, {1, 5, 1, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << " k " << c.k << " seed " << c.seed);
    const std::vector<float> pts = IntegerPoints(c.n, c.range, c.seed + 100);
    Centroids got(c.k);
    InitCentroidsPlusPlusSse(got.data, pts.data(), c.k, c.n, static_cast<int>(c.seed));
    const std::vector<float> expected = ReferenceSeeding(pts, c.k, c.seed);
    for (int i = 0; i < 4 * c.k; ++i) ASSERT_EQ(got.data[i], expected[i]) << "value " << i;
  }
}

TEST(InitCentroidsPlusPlus, KOneTakesTheUniformlyDrawnPoint) {
  const int n = 1000;
  const std::vector<float> pts = RandomPoints(n, 3);
  for (int seed : {0, 1, 2406, -5}) {
    std::mt19937 gen(static_cast<uint32_t>(seed));
    // Every weight is 1: the pick is the first i with i + 1 > n * r.
    const float threshold = static_cast<float>(n) * DrawR(gen);
    const int j = std::min(n - 1, static_cast<int>(std::floor(threshold)));
    Centroids c(1);
    InitCentroidsPlusPlusSse(c.data, pts.data(), 1, n, seed);
    for (int l = 0; l < 4; ++l) EXPECT_EQ(c.data[l], pts[4 * j + l]) << "seed " << seed;
  }
}

// Centroid 0 is the weighted pick over n weights of 1.0, for counts around
// the 16 partial sums' boundaries.
TEST(InitCentroidsPlusPlus, FirstCentroidIsThePickAmongEqualWeights) {
  for (int n : {1, 2, 15, 16, 17, 31, 1000, 65537}) {
    const std::vector<float> pts = IntegerPoints(n, 1 << 20, 9);
    const std::vector<float> ones(static_cast<size_t>(n), 1.0f);
    for (int seed : {0, 3, 2406, -17, 99991}) {
      SetSeed(seed);
      const int j = DiscreteSelectionByDistributionSse(ones.data(), n);
      Centroids c(1);
      InitCentroidsPlusPlusSse(c.data, pts.data(), 1, n, seed);
      EXPECT_EQ(std::memcmp(c.data, &pts[4 * static_cast<size_t>(j)], 16), 0) << "n " << n << " seed " << seed;
    }
  }
}

TEST(InitCentroidsPlusPlus, FewerDistinctPointsThanClustersTakeEachOnceThenPointZero) {
  // Three distinct colours repeated: each is chosen once (the others' weights
  // drop to 0), then every weight is 0 and the pick falls back to point 0.
  std::vector<float> pts;
  const float colours[3][4] = {{0.1f, 0.2f, 0.3f, 0}, {0.9f, 0.1f, 0.5f, 0}, {0.4f, 0.4f, 0.0f, 0}};
  for (int i = 0; i < 30; ++i) pts.insert(pts.end(), colours[(i * 7) % 3], colours[(i * 7) % 3] + 4);
  Centroids c(5);
  InitCentroidsPlusPlusSse(c.data, pts.data(), 5, 30, 2406);
  bool seen[3] = {false, false, false};
  for (int m = 0; m < 3; ++m) {
    int which = -1;
    for (int q = 0; q < 3; ++q) {
      if (std::memcmp(c.data + 4 * m, colours[q], 16) == 0) which = q;
    }
    ASSERT_GE(which, 0) << "centroid " << m << " is not a point";
    EXPECT_FALSE(seen[which]) << "colour " << which << " chosen twice";
    seen[which] = true;
  }
  for (int m = 3; m < 5; ++m) EXPECT_EQ(std::memcmp(c.data + 4 * m, pts.data(), 16), 0) << "centroid " << m;
}

TEST(InitCentroidsPlusPlus, NaNPointsLeaveValidCentroids) {
  std::vector<float> pts = RandomPoints(50, 8);
  pts[4 * 10 + 1] = kNaN;
  Centroids c(6);
  InitCentroidsPlusPlusSse(c.data, pts.data(), 6, 50, 2406);
  for (int m = 0; m < 6; ++m) {
    bool isPoint = false;
    for (int i = 0; i < 50 && !isPoint; ++i) isPoint = std::memcmp(c.data + 4 * m, &pts[4 * i], 16) == 0;
    EXPECT_TRUE(isPoint) << "centroid " << m;
  }
}

TEST(InitCentroidsPlusPlus, SameInputGivesTheSameBitsWhateverRanBeforeAndHowManyThreads) {
  const int n = 50001, k = 7;
  const std::vector<float> pts = RandomPoints(n, 17);
  zo_test::ScopedThreads restore;
  std::vector<std::vector<float>> runs;
  for (int threads : {1, 2, 8}) {
    restore.Set(threads);
    SetSeed(threads);  // unrelated draws in between
    for (int i = 0; i < threads; ++i) genrand_int32();
    Centroids c(k);
    IterativeKMeansClusteringWrapper(const_cast<float*>(pts.data()), n, c.data, k);
    runs.emplace_back(c.data, c.data + 4 * k);
  }
  EXPECT_EQ(std::memcmp(runs[0].data(), runs[1].data(), 16 * k), 0);
  EXPECT_EQ(std::memcmp(runs[0].data(), runs[2].data(), 16 * k), 0);
}

TEST(InitCentroidsPlusPlus, RefusesBadArguments) {
  const std::vector<float> pts = RandomPoints(4, 1);
  Centroids c(2);
  EXPECT_THROW(InitCentroidsPlusPlusSse(c.data, pts.data(), 0, 4, 1), std::invalid_argument);
  EXPECT_THROW(InitCentroidsPlusPlusSse(c.data, pts.data(), 2, 0, 1), std::invalid_argument);
  EXPECT_THROW(InitCentroidsPlusPlusSse(c.data + 1, pts.data(), 1, 4, 1), std::invalid_argument);
  EXPECT_THROW(InitCentroidsPlusPlusSse(nullptr, pts.data(), 1, 4, 1), std::invalid_argument);
}

// ---- k-means --------------------------------------------------------------------

TEST(IterativeKMeans, AssignsAndMovesAsWorkedOut) {
  struct Case {
    const char* name;
    std::vector<float> centroids;  // in
    std::vector<float> points;
    std::vector<float> expected;   // out
  };
  const Case cases[] = {
      // Equal distance to both: the lower index wins, and moves halfway.
      {"tie", {0, 0, 0, 0, 2, 0, 0, 0}, {1, 0, 0, 0}, {0.5f, 0, 0, 0, 2, 0, 0, 0}},
      // Squared distances 40000 and 39601, both 10000 or more: centroid 0.
      {"far", {0, 0, 0, 0, 1, 0, 0, 0}, {200, 0, 0, 0}, {100, 0, 0, 0, 1, 0, 0, 0}},
      // Lane 3 counts in the distance and moves with the rest.
      {"lane3", {0, 0, 0, 0, 0, 0, 0, 4}, {0, 0, 0, 3}, {0, 0, 0, 0, 0, 0, 0, 3.5f}},
      // Counts start at 1: 1/2, then 1/3 of the way.
      {"running", {0, 0, 0, 0, 50, 50, 50, 0}, {3, 0, 0, 0, 6, 3, 0, 0}, {3, 1, 0, 0, 50, 50, 50, 0}},
      // A NaN distance never wins: the point joins centroid 0.
      {"nan", {0, 0, 0, 0, 1, 1, 1, 0}, {1, kNaN, 1, 0}, {0.5f, kNaN, 0.5f, 0, 1, 1, 1, 0}},
      // No points: nothing moves.
      {"empty", {1, 2, 3, 4}, {}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int k = static_cast<int>(c.centroids.size() / 4);
    Centroids got(k);
    std::memcpy(got.data, c.centroids.data(), c.centroids.size() * sizeof(float));
    IterativeKMeansClustering(got.data, c.points.data(), k, static_cast<int>(c.points.size() / 4));
    for (size_t i = 0; i < c.expected.size(); ++i) {
      if (std::isnan(c.expected[i])) {
        EXPECT_TRUE(std::isnan(got.data[i])) << "value " << i;
      } else {
        EXPECT_FLOAT_EQ(got.data[i], c.expected[i]) << "value " << i;
      }
    }
  }
}

// k = 1: the seeded point and then every point in turn; the result is the mean
// of all points in which the seeded point counts twice.
TEST(IterativeKMeans, KOneIsTheRunningMeanWithTheSeedCountedTwice) {
  const int n = 5000;
  const std::vector<float> pts = RandomPoints(n, 23);
  Centroids c(1);
  InitCentroidsPlusPlusSse(c.data, pts.data(), 1, n, 2406);
  double expected[4];
  for (int l = 0; l < 4; ++l) expected[l] = c.data[l];
  for (int i = 0; i < n; ++i) {
    for (int l = 0; l < 4; ++l) expected[l] += pts[4 * i + l];
  }
  IterativeKMeansClustering(c.data, pts.data(), 1, n);
  for (int l = 0; l < 4; ++l) EXPECT_NEAR(c.data[l], expected[l] / (n + 1), 2e-4) << "lane " << l;
}

TEST(IterativeKMeans, WrapperSeedsWith2406ThenRunsOnePass) {
  const int n = 300, k = 4;
  std::vector<float> pts = RandomPoints(n, 2);
  Centroids a(k), b(k);
  InitCentroidsPlusPlusSse(a.data, pts.data(), k, n, 2406);
  IterativeKMeansClustering(a.data, pts.data(), k, n);
  IterativeKMeansClusteringWrapper(pts.data(), n, b.data, k);
  EXPECT_EQ(std::memcmp(a.data, b.data, 16 * k), 0);
}

// The pass written out for one point at a time in float, as the rule reads.
void ReferencePass(std::vector<float>& c, const std::vector<float>& pts, int k) {
  std::vector<float> counts(static_cast<size_t>(k), 1.0f);
  for (size_t i = 0; i < pts.size() / 4; ++i) {
    const float* p = &pts[4 * i];
    float best = 10000.0f;
    int index = 0;
    for (int j = 0; j < k; ++j) {
      const float* cj = &c[4 * static_cast<size_t>(j)];
      const float q0 = (p[0] - cj[0]) * (p[0] - cj[0]);
      const float q1 = (p[1] - cj[1]) * (p[1] - cj[1]);
      const float q2 = (p[2] - cj[2]) * (p[2] - cj[2]);
      const float q3 = (p[3] - cj[3]) * (p[3] - cj[3]);
      const float d = (q0 + q1) + (q2 + q3);
      if (d < best) {
        best = d;
        index = j;
      }
    }
    counts[static_cast<size_t>(index)] += 1.0f;
    const float u = 1.0f / counts[static_cast<size_t>(index)];
    float* ci = &c[4 * static_cast<size_t>(index)];
    for (int l = 0; l < 4; ++l) ci[l] = p[l] * u + ci[l] * (1.0f - u);
  }
}

// Bit for bit against the scalar statement, for every k from 1 to 20 (one to
// five groups of four centroids, eight-lane and four-lane forms), on points
// full of ties (small integers), far points (10000 and more away from every
// centroid), NaN and infinite lanes.
TEST(IterativeKMeans, MatchesTheScalarStatementBitForBit) {
  struct Kind {
    const char* name;
    float (*value)(std::mt19937&);
  };
  const Kind kinds[] = {
      {"ties", [](std::mt19937& g) { return static_cast<float>(g() % 3); }},
      {"unit", [](std::mt19937& g) { return std::uniform_real_distribution<float>(0.0f, 1.0f)(g); }},
      {"far", [](std::mt19937& g) { return std::uniform_real_distribution<float>(-200.0f, 200.0f)(g); }},
      {"odd", [](std::mt19937& g) {
         const unsigned r = g() % 64;
         return r == 0 ? kNaN : r == 1 ? zo_test::kInf : r == 2 ? -1e30f : (g() % 9) * 0.125f;
       }},
  };
  for (bool wide : {true, false}) {
    if (!zo::LimitSimdLevelForTesting(wide ? zo::SimdLevel::kAvx2 : zo::SimdLevel::kBaseline)) continue;
    for (const Kind& kind : kinds) {
      for (int k = 1; k <= 20; ++k) {
        SCOPED_TRACE(testing::Message() << (wide ? "wide " : "four lanes ") << kind.name << " k " << k);
        std::mt19937 gen(static_cast<uint32_t>(k * 31 + 7));
        const int n = 700 + k;
        std::vector<float> pts(4 * static_cast<size_t>(n));
        for (float& v : pts) v = kind.value(gen);
        std::vector<float> expected(4 * static_cast<size_t>(k));
        for (float& v : expected) v = kind.value(gen);
        Centroids got(k);
        std::memcpy(got.data, expected.data(), expected.size() * sizeof(float));
        IterativeKMeansClustering(got.data, pts.data(), k, n);
        ReferencePass(expected, pts, k);
        for (int i = 0; i < 4 * k; ++i) ASSERT_TRUE(SameFloat(got.data[i], expected[i])) << "value " << i << ": "
                                                    << got.data[i] << " expected " << expected[i];
      }
    }
  }
  zo::LimitSimdLevelForTesting(zo::SimdLevel::kAvx2);
}

TEST(IterativeKMeans, RefusesBadArguments) {
  const std::vector<float> pts = RandomPoints(4, 1);
  Centroids c(2);
  EXPECT_THROW(IterativeKMeansClustering(c.data, pts.data(), 0, 4), std::invalid_argument);
  EXPECT_THROW(IterativeKMeansClustering(c.data, pts.data(), 1, -1), std::invalid_argument);
  EXPECT_THROW(IterativeKMeansClustering(c.data + 2, pts.data(), 1, 4), std::invalid_argument);
}

}  // namespace

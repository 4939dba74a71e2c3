// Colour clustering: k-means++ seeding plus the one-pass k-means on 2,250,000
// points (the unmasked sample's cap) with k = 5, against cv::kmeans with
// k-means++ centres, one attempt and one iteration at the same thread count;
// and ClusterImageColors on a 6000 x 4000 three-plane image in each colour
// space (whole image, bands painted into a second image), plus the masked path
// with every pixel selected. Floor for the point pass: a plain copy of the
// point array. Thread counts: 1 and all cores.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "clustering/cluster_image_colors.h"
#include "clustering/cluster_image_colors_testing.h"
#include "clustering/kmeans.h"

#ifdef ZO_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

constexpr int kPoints = 1500 * 1500;
constexpr int kClusters = 5;

struct AlignedPoints {
  AlignedPoints() : data(static_cast<float*>(std::aligned_alloc(64, 16 * static_cast<size_t>(kPoints)))) {
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int i = 0; i < kPoints; ++i) {
      for (int l = 0; l < 3; ++l) data[4 * i + l] = u(gen);
      data[4 * i + 3] = 0.0f;
    }
  }
  ~AlignedPoints() { std::free(data); }
  float* data;
};

AlignedPoints& Points() {
  static AlignedPoints points;
  return points;
}

void ThreadArgs(benchmark::internal::Benchmark* b) {
  b->Arg(1);
  if (omp_get_num_procs() > 1) b->Arg(omp_get_num_procs());
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_KMeansPlusPlusAndPass(benchmark::State& state) {
  omp_set_num_threads(static_cast<int>(state.range(0)));
  float* points = Points().data;
  alignas(16) float centroids[4 * kClusters];
  for (auto _ : state) {
    IterativeKMeansClusteringWrapper(points, kPoints, centroids, kClusters);
    benchmark::DoNotOptimize(centroids);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_KMeansPlusPlusAndPass)->Apply(ThreadArgs);

void BM_KMeansSeedingOnly(benchmark::State& state) {
  omp_set_num_threads(static_cast<int>(state.range(0)));
  float* points = Points().data;
  alignas(16) float centroids[4 * kClusters];
  for (auto _ : state) {
    InitCentroidsPlusPlusSse(centroids, points, kClusters, kPoints, 2406);
    benchmark::DoNotOptimize(centroids);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_KMeansSeedingOnly)->Apply(ThreadArgs);

// Floor: one copy of the 36 MB point array.
void BM_PointArrayCopy(benchmark::State& state) {
  const float* points = Points().data;
  std::vector<float> copy(4 * static_cast<size_t>(kPoints));
  for (auto _ : state) {
    std::memcpy(copy.data(), points, copy.size() * sizeof(float));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PointArrayCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef ZO_HAVE_OPENCV
void BM_OpenCV_KMeansPP(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  cv::setNumThreads(threads);
  omp_set_num_threads(threads);
  const cv::Mat data(kPoints, 4, CV_32F, Points().data);
  cv::Mat labels, centers;
  const cv::TermCriteria once(cv::TermCriteria::MAX_ITER, 1, 0.0);
  for (auto _ : state) {
    cv::kmeans(data, kClusters, labels, once, 1, cv::KMEANS_PP_CENTERS, centers);
    benchmark::DoNotOptimize(centers.data);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_OpenCV_KMeansPP)->Apply(ThreadArgs);
#endif

// ---- ClusterImageColors on 6000 x 4000 -------------------------------------------

ZoImage& Photo() {
  static ZoImage image = [] {
    ZoImage im(6000, 4000, 3);
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int p = 0; p < 3; ++p) {
      for (int y = 0; y < 4000; ++y) {
        float* row = im.At(p, 0, y);
        for (int x = 0; x < 6000; ++x) row[x] = u(gen);
      }
    }
    return im;
  }();
  return image;
}

// range(0): colour space (0 as is, 2 L*a*b*, 3 YCbCr); range(1): threads;
// range(2): 1 for the masked path with every pixel selected.
void BM_ClusterImageColors(benchmark::State& state) {
  omp_set_num_threads(static_cast<int>(state.range(1)));
  ZoImage& input = Photo();
  ZoImage output(6000, 4000, 3);
  ZoImage mask;
  if (state.range(2) == 1) {
    mask.Init(6000, 4000, 1);
    mask *= 0.0f;
    mask += 1.0f;
  }
  ClusterImageColorsWrapperParams params{&input, &output, state.range(2) == 1 ? &mask : nullptr,
                                         state.range(2) == 1, static_cast<int32_t>(state.range(0)), 1, kClusters};
  ClusterImageColorsWrapper(params);  // warm-up: the output's pages are touched once outside the timing
  for (auto _ : state) {
    ClusterImageColorsWrapper(params);
    benchmark::DoNotOptimize(output.planes);
  }
}
void ImageArgs(benchmark::internal::Benchmark* b) {
  const int all = omp_get_num_procs();
  for (int space : {0, 2, 3}) {
    b->Args({space, 1, 0});
    if (all > 1) b->Args({space, all, 0});
  }
  b->Args({0, all, 1});
  b->ArgNames({"space", "threads", "masked"})->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_ClusterImageColors)->Apply(ImageArgs);

}  // namespace

BENCHMARK_MAIN();

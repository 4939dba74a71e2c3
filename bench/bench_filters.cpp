// Blur, box, morphology and sharpening filters on a one-plane 6000 x 4000
// float image, each beside its OpenCV peer in the same run (cv::GaussianBlur
// with the same kernel size and replicated border, cv::boxFilter, cv::dilate /
// cv::erode with a square element, cv::ximgproc::guidedFilter with the image
// as its own guide) and beside the floor: one plain copy of the plane.
// Arguments: threads (1 and all of the machine's), then the filter's size
// parameter (sigma, radius or extent). Targets are allocated once and
// written once before the timing (warm).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>

#include "bench/bench_threads.h"
#include "image/zo_image.h"
#include "tests/support/filter_reference.h"

#ifdef ZO_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#ifdef ZO_HAVE_OPENCV_XIMGPROC
#include <opencv2/ximgproc/edge_filter.hpp>
#endif
#endif

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

const ZoImage& Source() {
  static const ZoImage image = [] {
    ZoImage img(kWidth, kHeight, 1);
    for (int y = 0; y < kHeight; ++y) {
      float* row = img.At(0, 0, y);
      for (int x = 0; x < kWidth; ++x)
        row[x] = 0.5f + 0.3f * std::sin(0.01f * x) * std::cos(0.013f * y) + 0.2f * filter_ref::Noise(x, y, 1);
    }
    return img;
  }();
  return image;
}

int KernelSize(float sigma, int extent) { return 2 * int(std::ceil(float(extent) * sigma)) + 1; }

void ThreadArgs(benchmark::internal::Benchmark* b, std::initializer_list<int64_t> sizes) {
  for (int64_t s : sizes) {
    b->Args({1, s});
    if (omp_get_num_procs() > 1) b->Args({omp_get_num_procs(), s});
  }
  b->ArgNames({"threads", "size"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

template <class Op>
void RunOurs(benchmark::State& state, Op op) {
  UseThreads(state);
  const ZoImage& src = Source();
  ZoImage out(src.size, 1);
  op(out, src, state.range(1));  // warm: the target's pages are in place before the timing
  for (auto _ : state) {
    op(out, src, state.range(1));
    benchmark::ClobberMemory();
  }
}

void BM_Floor_PlaneCopy(benchmark::State& state) {
  UseThreads(state);
  const ZoImage& src = Source();
  ZoImage out(src.size, 1);
  for (auto _ : state) {
    std::memcpy(out.planes[0], src.planes[0], size_t(src.stepBytes) * kHeight);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Floor_PlaneCopy)->Apply([](auto* b) { ThreadArgs(b, {0}); });

void BM_GaussBlurFast(benchmark::State& state) {
  RunOurs(state, [](ZoImage& o, const ZoImage& s, int64_t sigma) { o.GaussBlurFast(s, float(sigma), 4); });
}
BENCHMARK(BM_GaussBlurFast)->Apply([](auto* b) { ThreadArgs(b, {2, 8}); });

void BM_Gauss_Blur(benchmark::State& state) {
  RunOurs(state, [](ZoImage& o, const ZoImage& s, int64_t sigma) { o.Gauss_Blur(s, float(sigma), 4, true); });
}
BENCHMARK(BM_Gauss_Blur)->Apply([](auto* b) { ThreadArgs(b, {2, 8}); });

void BM_GaussBlurDecimate(benchmark::State& state) {
  RunOurs(state, [](ZoImage& o, const ZoImage& s, int64_t sigma) { o.GaussBlurDecimate(s, float(sigma), 4); });
}
BENCHMARK(BM_GaussBlurDecimate)->Apply([](auto* b) { ThreadArgs(b, {40}); });

void BM_Box_Blur(benchmark::State& state) {
  RunOurs(state, [](ZoImage& o, const ZoImage& s, int64_t r) { o.Box_Blur(s, int(r)); });
}
BENCHMARK(BM_Box_Blur)->Apply([](auto* b) { ThreadArgs(b, {5, 25}); });

void BM_Gaussian_IIR_Blur(benchmark::State& state) {
  RunOurs(state, [](ZoImage& o, const ZoImage& s, int64_t sigma) { o.Gaussian_IIR_Blur(s, double(sigma)); });
}
BENCHMARK(BM_Gaussian_IIR_Blur)->Apply([](auto* b) { ThreadArgs(b, {2, 20}); });

void BM_Dilate(benchmark::State& state) {
  RunOurs(state, [](ZoImage& o, const ZoImage& s, int64_t e) {
    std::vector<unsigned char> element(size_t(2 * e + 1) * size_t(2 * e + 1), 1);
    o.Dilate(s, element.data(), int(e), false);
  });
}
BENCHMARK(BM_Dilate)->Apply([](auto* b) { ThreadArgs(b, {5, 25}); });

void BM_Erode(benchmark::State& state) {
  RunOurs(state, [](ZoImage& o, const ZoImage& s, int64_t e) {
    std::vector<unsigned char> element(size_t(2 * e + 1) * size_t(2 * e + 1), 1);
    o.Erode(s, element.data(), int(e), false);
  });
}
BENCHMARK(BM_Erode)->Apply([](auto* b) { ThreadArgs(b, {5, 25}); });

void BM_ApplyLocalLinearFilter(benchmark::State& state) {
  RunOurs(state, [](ZoImage& o, const ZoImage& s, int64_t r) { o.ApplyLocalLinearFilter(s, int(r), 0.01f); });
}
BENCHMARK(BM_ApplyLocalLinearFilter)->Apply([](auto* b) { ThreadArgs(b, {8}); });

// The box family and the square maximum at radii up to the largest accepted
// on a small and a mid-sized image (all threads): arguments op (0 Box_Blur,
// 1 ApplyBoxFilter with mirrored edges, 2 Gaussian_Box_Blur with three passes
// and sigma = radius, 3 ApplyLocalLinearFilter, 4 Max), width, height,
// radius. Run one case per process under /usr/bin/time -v for its peak
// memory. A call that runs out of memory is reported as an error.
void BM_BoxFamilyRadius(benchmark::State& state) {
  omp_set_num_threads(omp_get_num_procs());
  const int op = int(state.range(0)), w = int(state.range(1)), h = int(state.range(2)), r = int(state.range(3));
  ZoImage src(w, h, 1);
  filter_ref::FillPlane(src, 0, [](int x, int y) { return filter_ref::Noise(x, y, 3); });
  ZoImage out(src.size, 1);
  auto run = [&] {
    switch (op) {
      case 0: out.Box_Blur(src, r); break;
      case 1: out.ApplyBoxFilter(src, r, ZoImage::BORDER_MIRROR, 0.0f, false); break;
      case 2: out.Gaussian_Box_Blur(src, 0.999f * float(r), 3); break;  // box radii about r
      case 3: out.ApplyLocalLinearFilter(src, r, 0.01f); break;
      default: out.Max(src, r); break;
    }
  };
  for (auto _ : state) {
    try {
      run();
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BoxFamilyRadius)
    ->Apply([](auto* b) {
      for (int op = 0; op < 5; ++op)
        for (int64_t side : {0, 1})
          for (int64_t r : {100, 1000, 8000, 1 << 20}) b->Args({op, side ? 2000 : 2, side ? 2000 : 21, r});
    })
    ->ArgNames({"op", "w", "h", "radius"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_UsmPS(benchmark::State& state) {
  RunOurs(state, [](ZoImage& o, const ZoImage& s, int64_t r) { o.UsmPS(s, 100.0f, float(r), 0.02f); });
}
BENCHMARK(BM_UsmPS)->Apply([](auto* b) { ThreadArgs(b, {2}); });

#ifdef ZO_HAVE_OPENCV
cv::Mat SourceMat() {
  const ZoImage& src = Source();
  return cv::Mat(kHeight, kWidth, CV_32F, src.planes[0], size_t(src.stepBytes));
}

template <class Op>
void RunOpenCV(benchmark::State& state, Op op) {
  UseThreads(state);
  const cv::Mat src = SourceMat();
  cv::Mat dst(kHeight, kWidth, CV_32F);
  op(src, dst, state.range(1));  // warm, as ours
  for (auto _ : state) {
    op(src, dst, state.range(1));
    benchmark::ClobberMemory();
  }
}

void BM_OpenCV_GaussianBlur_Extent4(benchmark::State& state) {
  RunOpenCV(state, [](const cv::Mat& s, cv::Mat& d, int64_t sigma) {
    const int k = KernelSize(float(sigma), 4);
    cv::GaussianBlur(s, d, cv::Size(k, k), double(sigma), double(sigma), cv::BORDER_REPLICATE);
  });
}
BENCHMARK(BM_OpenCV_GaussianBlur_Extent4)->Apply([](auto* b) { ThreadArgs(b, {2, 8, 20, 40}); });

void BM_OpenCV_boxFilter(benchmark::State& state) {
  RunOpenCV(state, [](const cv::Mat& s, cv::Mat& d, int64_t r) {
    const int k = int(2 * r + 1);
    cv::boxFilter(s, d, -1, cv::Size(k, k), cv::Point(-1, -1), true, cv::BORDER_REPLICATE);
  });
}
BENCHMARK(BM_OpenCV_boxFilter)->Apply([](auto* b) { ThreadArgs(b, {5, 25}); });

void BM_OpenCV_dilate(benchmark::State& state) {
  RunOpenCV(state, [](const cv::Mat& s, cv::Mat& d, int64_t e) {
    const int k = int(2 * e + 1);
    cv::dilate(s, d, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(k, k)), cv::Point(-1, -1), 1,
               cv::BORDER_REPLICATE);
  });
}
BENCHMARK(BM_OpenCV_dilate)->Apply([](auto* b) { ThreadArgs(b, {5, 25}); });

void BM_OpenCV_erode(benchmark::State& state) {
  RunOpenCV(state, [](const cv::Mat& s, cv::Mat& d, int64_t e) {
    const int k = int(2 * e + 1);
    cv::erode(s, d, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(k, k)), cv::Point(-1, -1), 1,
              cv::BORDER_REPLICATE);
  });
}
BENCHMARK(BM_OpenCV_erode)->Apply([](auto* b) { ThreadArgs(b, {5, 25}); });

#ifdef ZO_HAVE_OPENCV_XIMGPROC
void BM_OpenCV_guidedFilter(benchmark::State& state) {
  RunOpenCV(state, [](const cv::Mat& s, cv::Mat& d, int64_t r) { cv::ximgproc::guidedFilter(s, s, d, int(r), 0.01); });
}
BENCHMARK(BM_OpenCV_guidedFilter)->Apply([](auto* b) { ThreadArgs(b, {8}); });
#endif
#endif

}  // namespace

BENCHMARK_MAIN();

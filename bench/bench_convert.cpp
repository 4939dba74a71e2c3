// Depth conversions of a 6000 x 4000 plane (8-bit and 16-bit, into and out of
// float) against a plain copy of the float plane's bytes (the floor: a
// conversion moves no more than that) and against cv::Mat::convertTo when
// OpenCV is installed. Each runs with one thread and with every thread; the
// argument is the thread count. Run with --benchmark_repetitions=N (and
// --benchmark_enable_random_interleaving=true on a busy machine) for the
// median and fastest figures.
#include <benchmark/benchmark.h>
#include <omp.h>

#include "bench/bench_threads.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_buffers.h"
#include "kernels/depth_convert.h"

#ifdef ZO_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr std::size_t kSamples = static_cast<std::size_t>(kWidth) * kHeight;
const float kScaleIn8 = 1.0f / 255.0f;
const float kScaleIn16 = 1.0f / 32768.0f;

// Planes shared by every benchmark, filled once so that no page is first
// touched inside a timed loop.
struct Planes {
  BenchBlock<uint8_t> u8 = AlignedSamples<uint8_t>(kSamples);
  BenchBlock<uint16_t> u16 = AlignedSamples<uint16_t>(kSamples);
  BenchBlock<float> f = AlignedSamples<float>(kSamples);
  BenchBlock<float> f2 = AlignedSamples<float>(kSamples);
  Planes() {
    for (std::size_t i = 0; i < kSamples; ++i) {
      u8.get()[i] = static_cast<uint8_t>(i * 31);
      u16.get()[i] = static_cast<uint16_t>(i * 257);
      f.get()[i] = static_cast<float>(i % 1000) / 999.0f;
      f2.get()[i] = 0.0f;
    }
  }
};

Planes& Shared() {
  static Planes planes;
  return planes;
}

void Finish(benchmark::State& state, std::size_t bytesPerSample) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSamples * bytesPerSample));
}

// ---- floor: copy of the float plane's bytes (rows split over the threads) ----

void BM_CopyFloatPlane(benchmark::State& state) {
  UseThreads(state);
  Planes& p = Shared();
  const float* src = p.f.get();
  float* dst = p.f2.get();
  for (auto _ : state) {
#pragma omp parallel for schedule(static)
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(dst + static_cast<std::size_t>(y) * kWidth, src + static_cast<std::size_t>(y) * kWidth,
                  kWidth * sizeof(float));
    benchmark::ClobberMemory();
  }
  Finish(state, 2 * sizeof(float));
}

// ---- the four conversions ----

void BM_Zo_FromUint8(benchmark::State& state) {
  UseThreads(state);
  Planes& p = Shared();
  for (auto _ : state) {
    ConvertFromUint8Zo(p.f2.get(), p.u8.get(), kHeight, kWidth, kWidth, kWidth, kScaleIn8);
    benchmark::ClobberMemory();
  }
  Finish(state, sizeof(uint8_t) + sizeof(float));
}

void BM_Zo_FromUint16(benchmark::State& state) {
  UseThreads(state);
  Planes& p = Shared();
  for (auto _ : state) {
    ConvertFromUint16Zo(p.f2.get(), p.u16.get(), kHeight, kWidth, kWidth, kWidth, kScaleIn16);
    benchmark::ClobberMemory();
  }
  Finish(state, sizeof(uint16_t) + sizeof(float));
}

void BM_Zo_ToUint8(benchmark::State& state) {
  UseThreads(state);
  Planes& p = Shared();
  for (auto _ : state) {
    ConvertToUint8Zo(p.u8.get(), p.f.get(), kHeight, kWidth, kWidth, kWidth, 255.0f);
    benchmark::ClobberMemory();
  }
  Finish(state, sizeof(uint8_t) + sizeof(float));
}

void BM_Zo_ToUint16(benchmark::State& state) {
  UseThreads(state);
  Planes& p = Shared();
  for (auto _ : state) {
    ConvertToUint16Zo(p.u16.get(), p.f.get(), kHeight, kWidth, kWidth, kWidth, 32768.0f);
    benchmark::ClobberMemory();
  }
  Finish(state, sizeof(uint16_t) + sizeof(float));
}

#ifdef ZO_HAVE_OPENCV
// The same conversions by OpenCV, on headers over the same buffers.
void BM_OpenCV_FromUint8(benchmark::State& state) {
  UseThreads(state);
  Planes& p = Shared();
  cv::Mat src(kHeight, kWidth, CV_8U, p.u8.get()), dst(kHeight, kWidth, CV_32F, p.f2.get());
  for (auto _ : state) {
    src.convertTo(dst, CV_32F, kScaleIn8);
    benchmark::ClobberMemory();
  }
  Finish(state, sizeof(uint8_t) + sizeof(float));
}

void BM_OpenCV_FromUint16(benchmark::State& state) {
  UseThreads(state);
  Planes& p = Shared();
  cv::Mat src(kHeight, kWidth, CV_16U, p.u16.get()), dst(kHeight, kWidth, CV_32F, p.f2.get());
  for (auto _ : state) {
    src.convertTo(dst, CV_32F, kScaleIn16);
    benchmark::ClobberMemory();
  }
  Finish(state, sizeof(uint16_t) + sizeof(float));
}

void BM_OpenCV_ToUint8(benchmark::State& state) {
  UseThreads(state);
  Planes& p = Shared();
  cv::Mat src(kHeight, kWidth, CV_32F, p.f.get()), dst(kHeight, kWidth, CV_8U, p.u8.get());
  for (auto _ : state) {
    src.convertTo(dst, CV_8U, 255.0);
    benchmark::ClobberMemory();
  }
  Finish(state, sizeof(uint8_t) + sizeof(float));
}

void BM_OpenCV_ToUint16(benchmark::State& state) {
  UseThreads(state);
  Planes& p = Shared();
  cv::Mat src(kHeight, kWidth, CV_32F, p.f.get()), dst(kHeight, kWidth, CV_16U, p.u16.get());
  for (auto _ : state) {
    src.convertTo(dst, CV_16U, 32768.0);
    benchmark::ClobberMemory();
  }
  Finish(state, sizeof(uint16_t) + sizeof(float));
}
#endif

// One thread, half the threads and every thread. With repetitions, the fastest run is reported
// beside the median: on a shared machine the all-thread figures of a static
// row split are only as fast as the most disturbed thread.
void ThreadCounts(benchmark::internal::Benchmark* b) {
  const int all = omp_get_max_threads();
  b->Arg(1);
  if (all >= 4) b->Arg(all / 2);
  if (all > 1) b->Arg(all);
  b->Unit(benchmark::kMillisecond)->UseRealTime();
  b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

BENCHMARK(BM_CopyFloatPlane)->Apply(ThreadCounts);
BENCHMARK(BM_Zo_FromUint8)->Apply(ThreadCounts);
BENCHMARK(BM_Zo_FromUint16)->Apply(ThreadCounts);
BENCHMARK(BM_Zo_ToUint8)->Apply(ThreadCounts);
BENCHMARK(BM_Zo_ToUint16)->Apply(ThreadCounts);
#ifdef ZO_HAVE_OPENCV
BENCHMARK(BM_OpenCV_FromUint8)->Apply(ThreadCounts);
BENCHMARK(BM_OpenCV_FromUint16)->Apply(ThreadCounts);
BENCHMARK(BM_OpenCV_ToUint8)->Apply(ThreadCounts);
BENCHMARK(BM_OpenCV_ToUint16)->Apply(ThreadCounts);
#endif

}  // namespace

BENCHMARK_MAIN();

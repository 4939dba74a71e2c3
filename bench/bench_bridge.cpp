// Pre and Post of a 6000 x 4000 interleaved RGB host buffer at 8 bits, 16 bits
// and float, one thread and every thread (the argument), against:
//  - OpenCV: cv::split + convertTo into the float planes, and convertTo +
//    cv::merge on the way out (when OpenCV is installed);
//  - the plane exchange of the filter's road (ConvertFromPs / ConvertToPs of
//    three one-channel host planes holding the same samples);
//  - the floor: a plain copy of the float image's bytes (a conversion moves
//    no more than that).
// Run with --benchmark_repetitions=N for the median and fastest figures.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_threads.h"
#include "plugin/host_buffer_convert.h"
#include "plugin/host_plane_exchange.h"

#ifdef ZO_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
// At 6000 x 4000 there are 24,000,000 pixels, so a three-sample host buffer holds 72,000,000
// samples: 72 MB at 8 bits, 144 MB at 16 bits, 288 MB as float.
constexpr std::size_t kPixels = static_cast<std::size_t>(kWidth) * kHeight;

// Lets a unique_ptr return aligned_alloc memory through std::free.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Block = std::unique_ptr<uint8_t, FreeDeleter>;

Block AlignedBytes(std::size_t bytes) {
  // aligned_alloc wants a size that is a multiple of the alignment, so the request is rounded up,
  // for example 100 bytes to 128; only the requested bytes are zeroed.
  void* p = std::aligned_alloc(64, (bytes + 63) / 64 * 64);
  if (!p) std::abort();
  std::memset(p, 0, bytes);  // first touch outside the timed loops
  return Block(static_cast<uint8_t*>(p));
}

// The host buffer of one depth (interleaved, or read as three planes one
// after another for the plane exchange), filled once.
template <class T>
struct Host {
  // bytes is the source read by Pre and the plane exchange in; out takes what Post and the
  // exchange out write, so the source samples stay the same across rounds.
  Block bytes = AlignedBytes(kPixels * 3 * sizeof(T));
  Block out = AlignedBytes(kPixels * 3 * sizeof(T));
  Host() {
    T* p = reinterpret_cast<T*>(bytes.get());
    for (std::size_t i = 0; i < kPixels * 3; ++i) {
      // The test runs for every T, but only the float depth takes the ramp of i % 1000 over 999;
      // the integer depths take bits of a multiplied index, cut to T's width by the cast.
      if (sizeof(T) == 4)
        p[i] = T(float(i % 1000) / 999.0f);
      else
        p[i] = T((i * 2654435761u) >> (sizeof(T) == 1 ? 24 : 17));
    }
  }
};

template <class T>
Host<T>& SharedHost() {
  // Built on the first call, which Database<T> makes before any timed loop, and then shared by
  // every benchmark of that depth.
  static Host<T> host;
  return host;
}

struct Images {
  // image holds 0.5 in every sample and feeds every conversion out; copy is only the floor's
  // destination.
  ZoImage image{kWidth, kHeight, 3};
  ZoImage copy{kWidth, kHeight, 3};
  Images() {
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < kHeight; ++y) {
        // Fills kWidth samples from the start of row y of plane p.
        std::fill_n(image.At(p, 0, y), kWidth, 0.5f);
        std::fill_n(copy.At(p, 0, y), kWidth, 0.0f);
      }
  }
};

Images& SharedImages() {
  static Images images;
  return images;
}

template <class T>
int DepthKind() {
  // The depth code written into the database: 0 for 8-bit, 1 for 16-bit, 2 for float.
  return sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 1 : 2;
}

template <class T>
PS_Database Database(int channels) {
  Host<T>& h = SharedHost<T>();
  // Value-initialised, so every field not set below stays zero.
  PS_Database db{};
  db.inData = h.bytes.get();
  db.outData = h.out.get();
  db.channels = channels;
  // Source and destination share one layout: 16-bit interleaved gives 6000 * 3 * 2 = 36,000 bytes
  // a row, an 8-bit plane 6000 bytes.
  db.inRowBytes = db.outRowBytes = kWidth * channels * static_cast<int>(sizeof(T));
  db.width = kWidth;
  db.height = kHeight;
  db.depthKind = DepthKind<T>();
  return db;
}

void Finish(benchmark::State& state, std::size_t hostBytesPerSample) {
  // Each sample counts its host bytes plus one float. 8-bit gives 72,000,000 * 5 = 360 MB a round;
  // the floor passes sizeof(float), one float read and one written.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(kPixels * 3 * (hostBytesPerSample + sizeof(float))));
}

// ---- floor ----

void BM_CopyFloatImage(benchmark::State& state) {
  UseThreads(state);
  Images& im = SharedImages();
  for (auto _ : state) {
#pragma omp parallel for schedule(static) collapse(2)
    // collapse(2) merges planes and rows into 12,000 iterations, so the static split spreads all
    // three planes over the threads.
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < kHeight; ++y) std::memcpy(im.copy.At(p, 0, y), im.image.At(p, 0, y), kWidth * sizeof(float));
    benchmark::ClobberMemory();
  }
  Finish(state, sizeof(float));
}

// ---- ours ----

template <class T>
void BM_Pre(benchmark::State& state) {
  UseThreads(state);
  Images& im = SharedImages();
  PS_Database db = Database<T>(3);
  for (auto _ : state) {
    Pre(im.image.ROI(0, 0, kWidth, kHeight), false, db);
    benchmark::ClobberMemory();
  }
  Finish(state, sizeof(T));
}

template <class T>
void BM_Post(benchmark::State& state) {
  UseThreads(state);
  Images& im = SharedImages();
  PS_Database db = Database<T>(3);
  for (auto _ : state) {
    // Without the 16-bit step's scaling the samples stay put between rounds.
    Post(im.image.ROI(0, 0, kWidth, kHeight), im.image.ROI(0, 0, kWidth, kHeight), 1.0f, false, db, false);
    benchmark::ClobberMemory();
  }
  Finish(state, sizeof(T));
}

// ---- the filter road's plane exchange: three one-channel host planes ----

template <class T>
void BM_PlaneExchangeIn(benchmark::State& state) {
  UseThreads(state);
  Images& im = SharedImages();
  PS_Database db = Database<T>(1);
  for (auto _ : state) {
    for (int p = 0; p < 3; ++p) {
      // Plane p starts p * kPixels samples in: for 16-bit, plane 2 starts 96,000,000 bytes in. The
      // block's 3 * kPixels samples hold the three planes end to end.
      db.inData = SharedHost<T>().bytes.get() + kPixels * sizeof(T) * p;
      // Taken inside the timed loop, so whatever Plane costs counts toward the figure.
      ZoImage plane = im.image.Plane(p);
      ConvertFromPs(plane, db);
    }
    benchmark::ClobberMemory();
  }
  Finish(state, sizeof(T));
}

template <class T>
void BM_PlaneExchangeOut(benchmark::State& state) {
  UseThreads(state);
  Images& im = SharedImages();
  PS_Database db = Database<T>(1);
  for (auto _ : state) {
    for (int p = 0; p < 3; ++p) {
      // Same offsets as the exchange in, over the out block.
      db.outData = SharedHost<T>().out.get() + kPixels * sizeof(T) * p;
      ZoImage plane = im.image.Plane(p);
      ConvertToPs(plane, db);
    }
    benchmark::ClobberMemory();
  }
  Finish(state, sizeof(T));
}

#ifdef ZO_HAVE_OPENCV
template <class T>
int CvDepth() {
  // Same order as DepthKind: 8-bit, 16-bit unsigned, float.
  return sizeof(T) == 1 ? CV_8U : sizeof(T) == 2 ? CV_16U : CV_32F;
}
template <class T>
double CvScaleIn() {
  // Maps the top sample to 1.0: 255 * (1 / 255) at 8 bits and 32768 * (1 / 32768) at 16; float
  // passes unscaled. ConvertMerge scales by the reciprocal.
  return sizeof(T) == 1 ? 1.0 / 255.0 : sizeof(T) == 2 ? 1.0 / 32768.0 : 1.0;
}

cv::Mat PlaneMat(ZoImage& image, int p) {
  // A header over the plane's own memory, with the image's row step in bytes.
  return cv::Mat(kHeight, kWidth, CV_32F, image.planes[p], static_cast<size_t>(image.stepBytes));
}

template <class T>
void BM_OpenCV_SplitConvert(benchmark::State& state) {
  UseThreads(state);
  Images& im = SharedImages();
  // Without a step the rows are taken as packed, 6000 * 3 * sizeof(T) bytes each.
  cv::Mat host(kHeight, kWidth, CV_MAKETYPE(CvDepth<T>(), 3), SharedHost<T>().bytes.get());
  std::vector<cv::Mat> split;
  cv::split(host, split);  // the planes' own buffers, reused by every round
  for (auto _ : state) {
    cv::split(host, split);
    for (int p = 0; p < 3; ++p) {
      cv::Mat dst = PlaneMat(im.image, p);
      // dst already has the size and type asked for, so convertTo writes straight into the image's
      // plane.
      split[static_cast<size_t>(p)].convertTo(dst, CV_32F, CvScaleIn<T>());
    }
    benchmark::ClobberMemory();
  }
  Finish(state, sizeof(T));
}

template <class T>
void BM_OpenCV_ConvertMerge(benchmark::State& state) {
  UseThreads(state);
  Images& im = SharedImages();
  cv::Mat host(kHeight, kWidth, CV_MAKETYPE(CvDepth<T>(), 3), SharedHost<T>().out.get());
  std::vector<cv::Mat> planes(3);
  for (auto _ : state) {
    // The first round allocates the three planes; later rounds reuse them, since size and depth
    // match.
    for (int p = 0; p < 3; ++p) PlaneMat(im.image, p).convertTo(planes[static_cast<size_t>(p)], CvDepth<T>(), 1.0 / CvScaleIn<T>());
    // host matches the merged size and type, so merge writes into the out block.
    cv::merge(planes, host);
    benchmark::ClobberMemory();
  }
  Finish(state, sizeof(T));
}
#endif

void ThreadCounts(benchmark::internal::Benchmark* b) {
  const int all = omp_get_max_threads();
  b->Arg(1);
  // With one thread the second argument would repeat the first, so it is skipped.
  if (all > 1) b->Arg(all);
  b->Unit(benchmark::kMillisecond)->UseRealTime();
  // With repetitions, reports the fastest run beside the other statistics.
  b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

BENCHMARK(BM_CopyFloatImage)->Apply(ThreadCounts);
BENCHMARK_TEMPLATE(BM_Pre, uint8_t)->Apply(ThreadCounts);
BENCHMARK_TEMPLATE(BM_Pre, uint16_t)->Apply(ThreadCounts);
BENCHMARK_TEMPLATE(BM_Pre, float)->Apply(ThreadCounts);
BENCHMARK_TEMPLATE(BM_Post, uint8_t)->Apply(ThreadCounts);
BENCHMARK_TEMPLATE(BM_Post, uint16_t)->Apply(ThreadCounts);
BENCHMARK_TEMPLATE(BM_Post, float)->Apply(ThreadCounts);
BENCHMARK_TEMPLATE(BM_PlaneExchangeIn, uint8_t)->Apply(ThreadCounts);
BENCHMARK_TEMPLATE(BM_PlaneExchangeIn, uint16_t)->Apply(ThreadCounts);
BENCHMARK_TEMPLATE(BM_PlaneExchangeIn, float)->Apply(ThreadCounts);
BENCHMARK_TEMPLATE(BM_PlaneExchangeOut, uint8_t)->Apply(ThreadCounts);
BENCHMARK_TEMPLATE(BM_PlaneExchangeOut, uint16_t)->Apply(ThreadCounts);
BENCHMARK_TEMPLATE(BM_PlaneExchangeOut, float)->Apply(ThreadCounts);
#ifdef ZO_HAVE_OPENCV
BENCHMARK_TEMPLATE(BM_OpenCV_SplitConvert, uint8_t)->Apply(ThreadCounts);
BENCHMARK_TEMPLATE(BM_OpenCV_SplitConvert, uint16_t)->Apply(ThreadCounts);
BENCHMARK_TEMPLATE(BM_OpenCV_SplitConvert, float)->Apply(ThreadCounts);
BENCHMARK_TEMPLATE(BM_OpenCV_ConvertMerge, uint8_t)->Apply(ThreadCounts);
BENCHMARK_TEMPLATE(BM_OpenCV_ConvertMerge, uint16_t)->Apply(ThreadCounts);
BENCHMARK_TEMPLATE(BM_OpenCV_ConvertMerge, float)->Apply(ThreadCounts);
#endif

}  // namespace

BENCHMARK_MAIN();

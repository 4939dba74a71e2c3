// Whole-plane arithmetic primitives (AddC, Mul, Div, Sqrt, Ln, Ln then Exp,
// Threshold_LTValGTVal) on a 6000 x 4000 plane from ippiMalloc_32f_C1, each
// against a plain scalar loop over the same rows and bytes, against a memcpy
// of a plane's bytes (the floor: one plane read, one written), and against
// OpenCV's equivalent when it is installed. Each runs with one thread and with
// every thread (the argument). Bytes processed count every byte read and
// written, so the GB/s columns compare directly with the memcpy floor.
//
// BM_Zo_AddC_Small measures where splitting rows over the team starts to pay:
// square regions of 128 to 1024 samples a side, one thread against the team.
//
// BM_Image_* run the same kind of work as ZoImage operations (an expression
// record, a compound operator, a source form, a copy) on a square three-plane
// image of 64 and 2048 samples a side: what the image layer adds per call
// (its operand checks) over the primitive calls, one thread and the team.
#include <benchmark/benchmark.h>
#include <omp.h>

#include "bench/bench_threads.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "image/zo_image.h"
#include "platform/ipp/blocks.h"
#include "platform/ipp/ipp.h"

#ifdef ZO_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int64_t kSamples = int64_t{kWidth} * kHeight;
constexpr IppiSize kRoi{kWidth, kHeight};

using PlanePtr = zo::IppiBlock<Ipp32f>;

PlanePtr NewPlane(int width, int height, int* step) {
  PlanePtr p(ippiMalloc_32f_C1(width, height, step));
  if (!p) std::abort();
  return p;
}

inline Ipp32f* Row(Ipp32f* base, int step, int y) {
  return reinterpret_cast<Ipp32f*>(reinterpret_cast<char*>(base) + static_cast<std::ptrdiff_t>(step) * y);
}

// Planes shared by every benchmark, filled once so that no page is first
// touched inside a timed loop. Divisors stay away from zero.
struct Planes {
  int step = 0;
  PlanePtr a = NewPlane(kWidth, kHeight, &step);
  PlanePtr b = NewPlane(kWidth, kHeight, &step);
  PlanePtr dst = NewPlane(kWidth, kHeight, &step);
  Planes() {
    for (int y = 0; y < kHeight; ++y) {
      Ipp32f* ra = Row(a.get(), step, y);
      Ipp32f* rb = Row(b.get(), step, y);
      Ipp32f* rd = Row(dst.get(), step, y);
      for (int x = 0; x < kWidth; ++x) {
        ra[x] = 0.5f + static_cast<float>((x * 7 + y * 13) % 1000) / 999.0f;
        rb[x] = static_cast<float>((x + y) % 977) / 976.0f;
        rd[x] = 0.0f;
      }
    }
  }
};

Planes& Shared() {
  static Planes planes;
  return planes;
}

void Finish(benchmark::State& state, int64_t samples, int64_t bytesPerSample) {
  state.SetBytesProcessed(state.iterations() * samples * bytesPerSample);
}

constexpr int64_t kOneSource = 2 * sizeof(float);  // read one plane, write one
constexpr int64_t kTwoSources = 3 * sizeof(float);

// ---- floor: memcpy of a plane's bytes, rows split over the threads ----

void BM_Memcpy(benchmark::State& state) {
  UseThreads(state);
  Planes& p = Shared();
  const size_t rowBytes = kWidth * sizeof(float);
  for (auto _ : state) {
#pragma omp parallel for schedule(static)
    for (int y = 0; y < kHeight; ++y) std::memcpy(Row(p.dst.get(), p.step, y), Row(p.a.get(), p.step, y), rowBytes);
    benchmark::ClobberMemory();
  }
  Finish(state, kSamples, kOneSource);
}

// ---- the primitives ----

void BM_Zo_AddC(benchmark::State& state) {
  UseThreads(state);
  Planes& p = Shared();
  for (auto _ : state) {
    ippiAddC_32f_C1R(p.a.get(), p.step, 0.25f, p.dst.get(), p.step, kRoi);
    benchmark::ClobberMemory();
  }
  Finish(state, kSamples, kOneSource);
}

void BM_Zo_Mul(benchmark::State& state) {
  UseThreads(state);
  Planes& p = Shared();
  for (auto _ : state) {
    ippiMul_32f_C1R(p.a.get(), p.step, p.b.get(), p.step, p.dst.get(), p.step, kRoi);
    benchmark::ClobberMemory();
  }
  Finish(state, kSamples, kTwoSources);
}

void BM_Zo_Div(benchmark::State& state) {
  UseThreads(state);
  Planes& p = Shared();
  for (auto _ : state) {
    ippiDiv_32f_C1R(p.a.get(), p.step, p.b.get(), p.step, p.dst.get(), p.step, kRoi);  // b / a
    benchmark::ClobberMemory();
  }
  Finish(state, kSamples, kTwoSources);
}

void BM_Zo_Sqrt(benchmark::State& state) {
  UseThreads(state);
  Planes& p = Shared();
  for (auto _ : state) {
    ippiSqrt_32f_C1R(p.a.get(), p.step, p.dst.get(), p.step, kRoi);
    benchmark::ClobberMemory();
  }
  Finish(state, kSamples, kOneSource);
}

void BM_Zo_Ln(benchmark::State& state) {
  UseThreads(state);
  Planes& p = Shared();
  for (auto _ : state) {
    ippiLn_32f_C1R(p.a.get(), p.step, p.dst.get(), p.step, kRoi);
    benchmark::ClobberMemory();
  }
  Finish(state, kSamples, kOneSource);
}

// Exp runs in place only: ln of a into dst, then e^ of dst, two passes.
void BM_Zo_LnExp(benchmark::State& state) {
  UseThreads(state);
  Planes& p = Shared();
  for (auto _ : state) {
    ippiLn_32f_C1R(p.a.get(), p.step, p.dst.get(), p.step, kRoi);
    ippiExp_32f_C1IR(p.dst.get(), p.step, kRoi);
    benchmark::ClobberMemory();
  }
  Finish(state, kSamples, 2 * kOneSource);
}

void BM_Zo_Threshold(benchmark::State& state) {
  UseThreads(state);
  Planes& p = Shared();
  for (auto _ : state) {
    ippiThreshold_LTValGTVal_32f_C1R(p.a.get(), p.step, p.dst.get(), p.step, kRoi, 0.7f, 0.0f, 1.2f, 1.0f);
    benchmark::ClobberMemory();
  }
  Finish(state, kSamples, kOneSource);
}

// ---- peers: the plain loop one would write, rows split over the threads ----

template <class Op>
void PlainLoop(Planes& p, Op op) {
#pragma omp parallel for schedule(static)
  for (int y = 0; y < kHeight; ++y) {
    const float* a = Row(p.a.get(), p.step, y);
    const float* b = Row(p.b.get(), p.step, y);
    float* d = Row(p.dst.get(), p.step, y);
    for (int x = 0; x < kWidth; ++x) d[x] = op(a[x], b[x]);
  }
}

void BM_Plain_AddC(benchmark::State& state) {
  UseThreads(state);
  Planes& p = Shared();
  for (auto _ : state) {
    PlainLoop(p, [](float a, float) { return a + 0.25f; });
    benchmark::ClobberMemory();
  }
  Finish(state, kSamples, kOneSource);
}

void BM_Plain_Mul(benchmark::State& state) {
  UseThreads(state);
  Planes& p = Shared();
  for (auto _ : state) {
    PlainLoop(p, [](float a, float b) { return a * b; });
    benchmark::ClobberMemory();
  }
  Finish(state, kSamples, kTwoSources);
}

void BM_Plain_Div(benchmark::State& state) {
  UseThreads(state);
  Planes& p = Shared();
  for (auto _ : state) {
    PlainLoop(p, [](float a, float b) { return b / a; });
    benchmark::ClobberMemory();
  }
  Finish(state, kSamples, kTwoSources);
}

void BM_Plain_Sqrt(benchmark::State& state) {
  UseThreads(state);
  Planes& p = Shared();
  for (auto _ : state) {
    PlainLoop(p, [](float a, float) { return std::sqrt(a); });
    benchmark::ClobberMemory();
  }
  Finish(state, kSamples, kOneSource);
}

// The C library's logf and expf per sample, the plain loop's way.
void BM_Plain_Ln(benchmark::State& state) {
  UseThreads(state);
  Planes& p = Shared();
  for (auto _ : state) {
    PlainLoop(p, [](float a, float) { return std::log(a); });
    benchmark::ClobberMemory();
  }
  Finish(state, kSamples, kOneSource);
}

// As BM_Zo_LnExp's two passes, in one.
void BM_Plain_LnExp(benchmark::State& state) {
  UseThreads(state);
  Planes& p = Shared();
  for (auto _ : state) {
    PlainLoop(p, [](float a, float) { return std::exp(std::log(a)); });
    benchmark::ClobberMemory();
  }
  Finish(state, kSamples, 2 * kOneSource);
}

void BM_Plain_Threshold(benchmark::State& state) {
  UseThreads(state);
  Planes& p = Shared();
  for (auto _ : state) {
    PlainLoop(p, [](float a, float) { return a < 0.7f ? 0.0f : (a > 1.2f ? 1.0f : a); });
    benchmark::ClobberMemory();
  }
  Finish(state, kSamples, kOneSource);
}

#ifdef ZO_HAVE_OPENCV
// ---- peers: OpenCV on headers over the same buffers ----
// (OpenCV has no one-pass two-sided threshold with replacement values.)

struct Mats {
  cv::Mat a, b, dst;
  explicit Mats(Planes& p)
      : a(kHeight, kWidth, CV_32F, p.a.get(), p.step),
        b(kHeight, kWidth, CV_32F, p.b.get(), p.step),
        dst(kHeight, kWidth, CV_32F, p.dst.get(), p.step) {}
};

void BM_OpenCV_AddC(benchmark::State& state) {
  UseThreads(state);
  Mats m(Shared());
  for (auto _ : state) {
    cv::add(m.a, cv::Scalar(0.25), m.dst);
    benchmark::ClobberMemory();
  }
  Finish(state, kSamples, kOneSource);
}

void BM_OpenCV_Mul(benchmark::State& state) {
  UseThreads(state);
  Mats m(Shared());
  for (auto _ : state) {
    cv::multiply(m.a, m.b, m.dst);
    benchmark::ClobberMemory();
  }
  Finish(state, kSamples, kTwoSources);
}

void BM_OpenCV_Div(benchmark::State& state) {
  UseThreads(state);
  Mats m(Shared());
  for (auto _ : state) {
    cv::divide(m.b, m.a, m.dst);
    benchmark::ClobberMemory();
  }
  Finish(state, kSamples, kTwoSources);
}

void BM_OpenCV_Sqrt(benchmark::State& state) {
  UseThreads(state);
  Mats m(Shared());
  for (auto _ : state) {
    cv::sqrt(m.a, m.dst);
    benchmark::ClobberMemory();
  }
  Finish(state, kSamples, kOneSource);
}
#endif

// ---- the threading threshold: a square region of side range(0) ----

void BM_Zo_AddC_Small(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  omp_set_num_threads(static_cast<int>(state.range(1)));
  int step = 0;
  PlanePtr src = NewPlane(side, side, &step);
  PlanePtr dst = NewPlane(side, side, &step);
  std::memset(src.get(), 0, static_cast<size_t>(step) * side);
  std::memset(dst.get(), 0, static_cast<size_t>(step) * side);
  for (auto _ : state) {
    ippiAddC_32f_C1R(src.get(), step, 0.25f, dst.get(), step, {side, side});
    benchmark::ClobberMemory();
  }
  Finish(state, int64_t{side} * side, kOneSource);
}

// ---- the image layer: square three-plane images of side range(0) ----

template <class Op>
void RunImageOp(benchmark::State& state, int64_t bytesPerSample, Op op) {
  const int side = static_cast<int>(state.range(0));
  omp_set_num_threads(static_cast<int>(state.range(1)));
  ZoImage a(side, side, 3), b(side, side, 3), t(side, side, 3);
  for (ZoImage* image : {&a, &b, &t})
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
          *image->At(p, x, y) = 0.5f + static_cast<float>((x * 7 + y * 13 + p) % 1000) / 999.0f;
  for (auto _ : state) {
    op(t, a, b);
    benchmark::ClobberMemory();
  }
  Finish(state, 3 * int64_t{side} * side, bytesPerSample);
}

void BM_Image_RecordWithConstant(benchmark::State& state) {
  RunImageOp(state, kOneSource, [](ZoImage& t, const ZoImage& a, const ZoImage&) { t = a * 2.0f; });
}
void BM_Image_RecordOfImages(benchmark::State& state) {
  RunImageOp(state, kTwoSources, [](ZoImage& t, const ZoImage& a, const ZoImage& b) { t = a + b; });
}
void BM_Image_CompoundAdd(benchmark::State& state) {
  RunImageOp(state, kTwoSources, [](ZoImage& t, const ZoImage& a, const ZoImage&) { t += a; });
}
void BM_Image_SqrtFromSource(benchmark::State& state) {
  RunImageOp(state, kOneSource, [](ZoImage& t, const ZoImage& a, const ZoImage&) { t.Sqrt(a); });
}
void BM_Image_Copy(benchmark::State& state) {
  RunImageOp(state, kOneSource, [](ZoImage& t, const ZoImage& a, const ZoImage&) { t.Copy(a); });
}

void ImageSides(benchmark::internal::Benchmark* b) {
  for (int side : {64, 2048}) {
    b->Args({side, 1});
    if (omp_get_max_threads() > 1) b->Args({side, omp_get_max_threads()});
  }
  b->Unit(benchmark::kMicrosecond)->UseRealTime();
}

void ThreadCounts(benchmark::internal::Benchmark* b) {
  b->Arg(1);
  if (omp_get_max_threads() > 1) b->Arg(omp_get_max_threads());
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void SmallRegions(benchmark::internal::Benchmark* b) {
  for (int side : {128, 256, 512, 1024}) {
    b->Args({side, 1});
    if (omp_get_max_threads() > 1) b->Args({side, omp_get_max_threads()});
  }
  b->Unit(benchmark::kMicrosecond)->UseRealTime();
}

BENCHMARK(BM_Memcpy)->Apply(ThreadCounts);
BENCHMARK(BM_Zo_AddC)->Apply(ThreadCounts);
BENCHMARK(BM_Plain_AddC)->Apply(ThreadCounts);
BENCHMARK(BM_Zo_Mul)->Apply(ThreadCounts);
BENCHMARK(BM_Plain_Mul)->Apply(ThreadCounts);
BENCHMARK(BM_Zo_Div)->Apply(ThreadCounts);
BENCHMARK(BM_Plain_Div)->Apply(ThreadCounts);
BENCHMARK(BM_Zo_Sqrt)->Apply(ThreadCounts);
BENCHMARK(BM_Plain_Sqrt)->Apply(ThreadCounts);
BENCHMARK(BM_Zo_Ln)->Apply(ThreadCounts);
BENCHMARK(BM_Plain_Ln)->Apply(ThreadCounts);
BENCHMARK(BM_Zo_LnExp)->Apply(ThreadCounts);
BENCHMARK(BM_Plain_LnExp)->Apply(ThreadCounts);
BENCHMARK(BM_Zo_Threshold)->Apply(ThreadCounts);
BENCHMARK(BM_Plain_Threshold)->Apply(ThreadCounts);
#ifdef ZO_HAVE_OPENCV
BENCHMARK(BM_OpenCV_AddC)->Apply(ThreadCounts);
BENCHMARK(BM_OpenCV_Mul)->Apply(ThreadCounts);
BENCHMARK(BM_OpenCV_Div)->Apply(ThreadCounts);
BENCHMARK(BM_OpenCV_Sqrt)->Apply(ThreadCounts);
#endif
BENCHMARK(BM_Zo_AddC_Small)->Apply(SmallRegions);
BENCHMARK(BM_Image_RecordWithConstant)->Apply(ImageSides);
BENCHMARK(BM_Image_RecordOfImages)->Apply(ImageSides);
BENCHMARK(BM_Image_CompoundAdd)->Apply(ImageSides);
BENCHMARK(BM_Image_SqrtFromSource)->Apply(ImageSides);
BENCHMARK(BM_Image_Copy)->Apply(ImageSides);

}  // namespace

BENCHMARK_MAIN();

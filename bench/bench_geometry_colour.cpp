// Bilinear resize and RGB -> L*a*b* of the primitives layer, each beside its
// OpenCV peer (cv::resize INTER_LINEAR, cv::cvtColor COLOR_LRGB2Lab) and a
// plain memory copy of the bytes written, at one thread and at all threads
// (the argument).
//   resize: 6000 x 4000 -> 1500 x 1500, one plane, and three planes as three
//           calls sharing one prepared spec (as ZoImage::Resize does);
//   Lab:    1500 x 1500, interleave + convert in place + split (as
//           ZoImage::Convert_RGB_to_LAB does), and the conversion alone.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/ipp/blocks.h"
#include "platform/ipp/ipp.h"

#ifdef ZO_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// The resize goes from kBig to kSmall, so the two axes scale differently: 6000 / 1500 = 4 across
// and 4000 / 1500 ≈ 2.67 down. kSmall is also the size of every L*a*b* buffer.
constexpr IppiSize kBig{6000, 4000};
constexpr IppiSize kSmall{1500, 1500};

using Block = zo::IppiBlock<Ipp32f>;
using Bytes = zo::IppsBuffer;

// One 32-bit float plane in IPP's aligned memory. step is the row pitch in bytes that
// ippiMalloc_32f_C1 reports, which can be more than width * 4, so rows must be reached through
// row() and never as one flat width * height array.
struct Plane {
  int step = 0;  // declared first: the allocation below sets it
  Block data;
  IppiSize size{};
  // The fill keeps every value in [0, 1]. seed scales the horizontal frequency (seed 0 gives 0.001
  // * x, seed 2 gives 0.003 * x), so the three planes of an image differ. Target planes are filled
  // too, so their pages are touched before any timing.
  explicit Plane(IppiSize s, int seed = 0) : data(ippiMalloc_32f_C1(s.width, s.height, &step)), size(s) {
    for (int y = 0; y < s.height; ++y) {
      float* row = this->row(y);
      for (int x = 0; x < s.width; ++x)
        row[x] = 0.5f + 0.5f * static_cast<float>(std::sin(0.001 * x * (seed + 1) + 0.0007 * y));
    }
  }
  // The byte offset is computed in 64 bits so that y * step cannot overflow int.
  float* row(int y) const { return reinterpret_cast<float*>(reinterpret_cast<char*>(data.get()) + int64_t{y} * step); }
};

// Sets OpenMP and OpenCV to the same count, so each OpenCV peer runs with as many threads as the
// code it is compared with.
void SetThreads(int n) {
  omp_set_num_threads(n);
#ifdef ZO_HAVE_OPENCV
  cv::setNumThreads(n);
#endif
}

void ThreadArgs(benchmark::internal::Benchmark* b) {
  // Unlike the other files, this registers the all-processors case unconditionally, so a
  // one-processor machine runs the one-thread case twice.
  b->Arg(1)->Arg(omp_get_num_procs())->Unit(benchmark::kMillisecond)->UseRealTime();
}

// ---- resize ----------------------------------------------------------------------

IppStatus ZoResize(const std::vector<Plane>& src, std::vector<Plane>& dst) {
  // The spec and work buffer are built on every call, so their allocation and initialisation are
  // part of the timed work. One spec and one buffer serve every plane. Statuses are ORed, so the
  // result equals ippStsNoErr (zero) only if every call returned it.
  int specSize = 0, initSize = 0, bufSize = 0;
  IppStatus st = ippiResizeGetSize_32f(kBig, kSmall, ippLinear, 0, &specSize, &initSize);
  Bytes spec(ippsMalloc_8u(specSize));
  auto* s = reinterpret_cast<IppiResizeSpec_32f*>(spec.get());
  st |= ippiResizeLinearInit_32f(kBig, kSmall, s);
  st |= ippiResizeGetBufferSize_8u(s, kSmall, 1, &bufSize);
  Bytes buffer(ippsMalloc_8u(bufSize));
  for (size_t i = 0; i < src.size(); ++i)
    st |= ippiResizeLinear_32f_C1R(src[i].data.get(), src[i].step, dst[i].data.get(), dst[i].step, {0, 0}, kSmall,
                                   ippBorderRepl, nullptr, s, buffer.get());
  return st;
}

void BM_Resize(benchmark::State& state, int planes) {
  SetThreads(static_cast<int>(state.range(0)));
  std::vector<Plane> src, dst;
  for (int i = 0; i < planes; ++i) {
    src.emplace_back(kBig, i);
    dst.emplace_back(kSmall);
  }
  for (auto _ : state) {
    if (ZoResize(src, dst) != ippStsNoErr) state.SkipWithError("resize refused");
    benchmark::DoNotOptimize(dst[0].data.get());
  }
}
BENCHMARK_CAPTURE(BM_Resize, one_plane, 1)->Apply(ThreadArgs);
BENCHMARK_CAPTURE(BM_Resize, three_planes, 3)->Apply(ThreadArgs);

// Floor: copying the bytes the resize writes.
void BM_Resize_MemcpyOutput(benchmark::State& state) {
  // The floor copies one 1500 x 1500 float plane (9 MB) on a single thread, so it takes no thread
  // argument.
  std::vector<float> a(size_t{1500} * 1500, 1.0f), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size() * sizeof(float));
    benchmark::DoNotOptimize(b.data());
  }
}
BENCHMARK(BM_Resize_MemcpyOutput)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef ZO_HAVE_OPENCV
void BM_CvResize(benchmark::State& state, int planes) {
  SetThreads(static_cast<int>(state.range(0)));
  std::vector<Plane> src;
  std::vector<cv::Mat> in, out(planes);
  for (int i = 0; i < planes; ++i) {
    src.emplace_back(kBig, i);
    // The Mat wraps the IPP buffer with its own step and does not copy it. The out Mats start
    // empty; cv::resize allocates them on the first iteration and reuses them after that.
    in.emplace_back(kBig.height, kBig.width, CV_32FC1, src.back().data.get(), src.back().step);
  }
  for (auto _ : state) {
    for (int i = 0; i < planes; ++i) cv::resize(in[i], out[i], cv::Size(kSmall.width, kSmall.height), 0, 0, cv::INTER_LINEAR);
    benchmark::DoNotOptimize(out[0].data);
  }
}
BENCHMARK_CAPTURE(BM_CvResize, one_plane, 1)->Apply(ThreadArgs);
BENCHMARK_CAPTURE(BM_CvResize, three_planes, 3)->Apply(ThreadArgs);
#endif

// ---- RGB -> L*a*b* -------------------------------------------------------------

struct Rgb1500 {
  std::vector<Plane> planes;
  Rgb1500() {
    for (int i = 0; i < 3; ++i) planes.emplace_back(kSmall, i);
  }
};

void BM_RgbToLab_Planes(benchmark::State& state) {
  SetThreads(static_cast<int>(state.range(0)));
  Rgb1500 img;
  // Each three-pointer copy is given the first plane's step for all three planes. This holds
  // because every plane is allocated at the same size.
  const Ipp32f* src[3] = {img.planes[0].data.get(), img.planes[1].data.get(), img.planes[2].data.get()};
  std::vector<Plane> out;
  for (int i = 0; i < 3; ++i) out.emplace_back(kSmall);
  Ipp32f* dst[3] = {out[0].data.get(), out[1].data.get(), out[2].data.get()};
  for (auto _ : state) {
    int step = 0;
    // The interleaved work buffer is allocated inside the loop, so its allocation and first touch
    // are timed. The pixels then go planar to interleaved, are converted in place, and go back to
    // planar.
    Block work(ippiMalloc_32f_C3(kSmall.width, kSmall.height, &step));
    IppStatus st = ippiCopy_32f_P3C3R(src, img.planes[0].step, work.get(), step, kSmall);
    st |= ippiRGBToLab_32f_C3R(work.get(), step, work.get(), step, kSmall);
    st |= ippiCopy_32f_C3P3R(work.get(), step, dst, out[0].step, kSmall);
    if (st != ippStsNoErr) state.SkipWithError("conversion refused");
    benchmark::DoNotOptimize(dst[0]);
  }
}
BENCHMARK(BM_RgbToLab_Planes)->Apply(ThreadArgs);

void BM_RgbToLab_Triples(benchmark::State& state) {
  SetThreads(static_cast<int>(state.range(0)));
  // One step serves both buffers because both are allocated at the same size.
  int step = 0;
  Block in(ippiMalloc_32f_C3(kSmall.width, kSmall.height, &step));
  Block out(ippiMalloc_32f_C3(kSmall.width, kSmall.height, &step));
  // The fill covers step / 4 floats per row, so row padding is written too.
  for (int64_t i = 0; i < int64_t{step} / 4 * kSmall.height; ++i) in.get()[i] = 0.5f + 0.5f * std::sin(0.001f * i);
  for (auto _ : state) {
    if (ippiRGBToLab_32f_C3R(in.get(), step, out.get(), step, kSmall) != ippStsNoErr)
      state.SkipWithError("conversion refused");
    benchmark::DoNotOptimize(out.get());
  }
}
BENCHMARK(BM_RgbToLab_Triples)->Apply(ThreadArgs);

// Floor: copying the bytes of one 1500 x 1500 triple buffer.
void BM_Lab_MemcpyTriples(benchmark::State& state) {
  // The floor copies one 1500 x 1500 x 3 float buffer, 27 MB.
  std::vector<float> a(size_t{1500} * 1500 * 3, 1.0f), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size() * sizeof(float));
    benchmark::DoNotOptimize(b.data());
  }
}
BENCHMARK(BM_Lab_MemcpyTriples)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef ZO_HAVE_OPENCV
void BM_CvLab_Planes(benchmark::State& state) {
  SetThreads(static_cast<int>(state.range(0)));
  Rgb1500 img;
  std::vector<cv::Mat> in, out;
  for (auto& p : img.planes) in.emplace_back(kSmall.height, kSmall.width, CV_32FC1, p.data.get(), p.step);
  cv::Mat work, lab;
  for (auto _ : state) {
    // work, lab and out are allocated on the first iteration and reused after that, because the
    // size and type never change.
    cv::merge(in, work);
    cv::cvtColor(work, lab, cv::COLOR_LRGB2Lab);
    cv::split(lab, out);
    benchmark::DoNotOptimize(out[0].data);
  }
}
BENCHMARK(BM_CvLab_Planes)->Apply(ThreadArgs);

void BM_CvLab_Triples(benchmark::State& state) {
  SetThreads(static_cast<int>(state.range(0)));
  // A freshly allocated Mat is continuous, so it can be filled as one flat run of 1500 * 1500 * 3
  // floats.
  cv::Mat in(kSmall.height, kSmall.width, CV_32FC3), out;
  float* p = in.ptr<float>();
  for (int64_t i = 0; i < int64_t{kSmall.width} * kSmall.height * 3; ++i) p[i] = 0.5f + 0.5f * std::sin(0.001f * i);
  for (auto _ : state) {
    cv::cvtColor(in, out, cv::COLOR_LRGB2Lab);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_CvLab_Triples)->Apply(ThreadArgs);
#endif

}  // namespace

BENCHMARK_MAIN();

// Tone curves, blends, local auto levels and local contrast on a one-plane
// 6000 x 4000 float image (the tonal mask on three planes), each at one thread and at every thread (the
// argument), beside
//  - the floor: a row-parallel copy of the same plane (BM_PlaneCopy; for the
//    three-plane tonal mask, BM_PlaneCopy3 copies three planes);
//  - the peer: the same chain written with OpenCV's per-array operations
//    (cv::log, cv::exp, cv::multiply, cv::add, cv::divide, ...), and cv::LUT on
//    an 8-bit plane for the look-up table, where only 8-bit applies.
// As what a user would pick instead of local contrast, CLAHE runs on the
// 16-bit plane. Bytes processed count every byte read and written, so the GB/s columns
// compare with the copy floor.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_threads.h"
#include "image/zo_image.h"
#include "tone/blend_records.h"

#ifdef ZO_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int64_t kSamples = int64_t{kWidth} * kHeight;

// One thread and every thread, in milliseconds of wall time.
void ThreadCounts(benchmark::internal::Benchmark* b) {
  b->Arg(1);
  if (omp_get_max_threads() > 1) b->Arg(omp_get_max_threads());
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void Fill(ZoImage& img, int seed) {
  for (int p = 0; p < img.planeCount; ++p)
    for (int y = 0; y < kHeight; ++y) {
      float* row = img.At(p, 0, y);
      for (int x = 0; x < kWidth; ++x) row[x] = static_cast<float>((x * 7 + y * 13 + seed + 101 * p) % 1000) / 999.0f;
    }
}

// Images shared by every benchmark, filled once so no page is first touched
// inside a timed loop.
struct Images {
  ZoImage a{kWidth, kHeight, 1}, b{kWidth, kHeight, 1}, dst{kWidth, kHeight, 1};
  ZoImage rgb{kWidth, kHeight, 3}, other{kWidth, kHeight, 3}, dst3{kWidth, kHeight, 3};
  std::vector<float> table = std::vector<float>(1025);
  Images() {
    Fill(a, 0);
    Fill(b, 17);
    Fill(dst, 3);
    Fill(rgb, 5);
    Fill(other, 9);
    Fill(dst3, 1);
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<float>(i) / 1024.0f;
  }
};

Images& Shared() {
  static Images images;
  return images;
}

void Finish(benchmark::State& state, int64_t planesMoved) {
  state.SetBytesProcessed(state.iterations() * kSamples * planesMoved * int64_t{sizeof(float)});
}

void CopyPlanes(ZoImage& dst, const ZoImage& src) {
  const size_t rowBytes = kWidth * sizeof(float);
  const int rows = src.planeCount * kHeight;
#pragma omp parallel for schedule(static)
  for (int r = 0; r < rows; ++r)
    std::memcpy(dst.At(r / kHeight, 0, r % kHeight), src.At(r / kHeight, 0, r % kHeight), rowBytes);
}

// ---- floors and ours ----

template <class Fn>
void Run(benchmark::State& state, int64_t planesMoved, Fn fn) {
  UseThreads(state);
  Images& im = Shared();
  for (auto _ : state) {
    fn(im);
    benchmark::ClobberMemory();
  }
  Finish(state, planesMoved);
}

void BM_PlaneCopy(benchmark::State& s) {
  Run(s, 2, [](Images& im) { CopyPlanes(im.dst, im.a); });
}
void BM_PlaneCopy3(benchmark::State& s) {
  Run(s, 6, [](Images& im) { CopyPlanes(im.dst3, im.rgb); });
}

void BM_Zo_ApplyGammaCurve(benchmark::State& s) {
  Run(s, 2, [](Images& im) { im.dst.ApplyGammaCurve(im.a, 2.2f); });
}
void BM_Zo_SigmoidalCurve(benchmark::State& s) {
  Run(s, 2, [](Images& im) { im.dst.SigmoidalCurve(im.a, 8.0f, 0.5f); });
}
void BM_Zo_SigmoidalContrastRaise(benchmark::State& s) {
  Run(s, 2, [](Images& im) { im.dst.Sigmoidal_Contrast(im.a, 6.0f); });
}
void BM_Zo_SigmoidalContrastLower(benchmark::State& s) {
  Run(s, 2, [](Images& im) { im.dst.Sigmoidal_Contrast(im.a, -6.0f); });
}
void BM_Zo_StretchRange(benchmark::State& s) {
  Run(s, 2, [](Images& im) { im.dst.Stretch_Range(0.0f, 1.0f); });
}
void BM_Zo_ApplyLut1024(benchmark::State& s) {
  Run(s, 2, [](Images& im) { im.dst.Apply_Lut(im.table.data(), 1024); });
}
void BM_Zo_OverlayBlend(benchmark::State& s) {
  Run(s, 3, [](Images& im) { im.dst.OverlayBlend(im.a, im.b); });
}
void BM_Zo_OverlayBlendSSE(benchmark::State& s) {
  Run(s, 3, [](Images& im) { im.dst.OverlayBlendSSE(im.a, im.b); });
}
void BM_Zo_LinearLightRecord(benchmark::State& s) {
  Run(s, 3, [](Images& im) { im.dst = im.a.Blend_R(im.b, 0.6f); });
}
void BM_Zo_ApplyTonalMask3(benchmark::State& s) {
  Run(s, 9, [](Images& im) { im.dst3.ApplyTonalMask(im.rgb, im.other, 0.2f, 0.7f, 0.4f); });
}

// Local auto levels and local contrast (with the detail step), radius as the
// second argument: their time should not grow with the radius.
void LevelArgs(benchmark::internal::Benchmark* b) {
  for (int radius : {20, 50, 100}) {
    b->Args({1, radius});
    if (omp_get_max_threads() > 1) b->Args({omp_get_max_threads(), radius});
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
}

void BM_Zo_LocalAutoLevels(benchmark::State& s) {
  const int radius = static_cast<int>(s.range(1));
  Run(s, 2, [=](Images& im) { im.dst.LocalAutoLevels(im.a, radius, true); });
}
// A 2 x 21 plane at radii far beyond its size (up to the largest accepted):
// the window and the blurs' reach are clipped to the plane, so the time
// should stay that of the plane.
void SmallLevelArgs(benchmark::internal::Benchmark* b) {
  for (int radius : {100, 2000, 23169}) b->Args({1, radius});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}
void BM_Zo_LocalAutoLevelsSmall(benchmark::State& s) {
  UseThreads(s);
  const int radius = static_cast<int>(s.range(1));
  ZoImage src(2, 21, 1), dst;
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 2; ++x) *src.At(0, x, y) = static_cast<float>((x * 7 + y * 13) % 10) / 9.0f;
  for (auto _ : s) {
    dst.LocalAutoLevels(src, radius, true);
    benchmark::ClobberMemory();
  }
}
void BM_Zo_LocalAutoLevelsOld(benchmark::State& s) {
  const int radius = static_cast<int>(s.range(1));
  Run(s, 2, [=](Images& im) {
    ZoImage out;
    out.LocalAutoLevelsOld(im.a, radius, true);
  });
}
void BM_Zo_ApplyLocalContrast(benchmark::State& s) {
  const float radius = static_cast<float>(s.range(1));
  Run(s, 2, [=](Images& im) { im.dst.ApplyLocalContrast(im.a, radius, 0.6f, radius / 4, 0.4f); });
}

BENCHMARK(BM_PlaneCopy)->Apply(ThreadCounts);
BENCHMARK(BM_Zo_ApplyGammaCurve)->Apply(ThreadCounts);
BENCHMARK(BM_Zo_SigmoidalCurve)->Apply(ThreadCounts);
BENCHMARK(BM_Zo_SigmoidalContrastRaise)->Apply(ThreadCounts);
BENCHMARK(BM_Zo_SigmoidalContrastLower)->Apply(ThreadCounts);
BENCHMARK(BM_Zo_StretchRange)->Apply(ThreadCounts);
BENCHMARK(BM_Zo_ApplyLut1024)->Apply(ThreadCounts);
BENCHMARK(BM_Zo_OverlayBlend)->Apply(ThreadCounts);
BENCHMARK(BM_Zo_OverlayBlendSSE)->Apply(ThreadCounts);
BENCHMARK(BM_Zo_LinearLightRecord)->Apply(ThreadCounts);
BENCHMARK(BM_PlaneCopy3)->Apply(ThreadCounts);
BENCHMARK(BM_Zo_ApplyTonalMask3)->Apply(ThreadCounts);
BENCHMARK(BM_Zo_LocalAutoLevels)->Apply(LevelArgs);
BENCHMARK(BM_Zo_LocalAutoLevelsSmall)->Apply(SmallLevelArgs);
BENCHMARK(BM_Zo_LocalAutoLevelsOld)->Apply(LevelArgs);
BENCHMARK(BM_Zo_ApplyLocalContrast)->Apply(LevelArgs);

// ---- OpenCV chains ----

#ifdef ZO_HAVE_OPENCV

cv::Mat Wrap(const ZoImage& img, int plane = 0) {
  return cv::Mat(kHeight, kWidth, CV_32F, img.planes[plane], static_cast<size_t>(img.stepBytes));
}

// Work arrays of the chains, allocated once.
struct CvWork {
  cv::Mat t1, t2, t3, mask;
  cv::Mat u8 = cv::Mat(kHeight, kWidth, CV_8U), u8dst = cv::Mat(kHeight, kWidth, CV_8U);
  cv::Mat lut = cv::Mat(1, 256, CV_8U);
  CvWork() {
    for (int i = 0; i < 256; ++i) lut.at<uchar>(i) = static_cast<uchar>(255 - i);
    cv::randu(u8, 0, 256);
  }
};

CvWork& Work() {
  static CvWork w;
  return w;
}

template <class Fn>
void RunCv(benchmark::State& state, int64_t planesMoved, Fn fn) {
  UseThreads(state);
  Images& im = Shared();
  CvWork& w = Work();
  for (auto _ : state) {
    fn(im, w);
    benchmark::ClobberMemory();
  }
  Finish(state, planesMoved);
}

void BM_OpenCV_GammaChain(benchmark::State& s) {
  RunCv(s, 2, [](Images& im, CvWork&) {
    cv::Mat d = Wrap(im.dst);
    cv::log(Wrap(im.a), d);
    cv::multiply(d, cv::Scalar(2.2), d);
    cv::exp(d, d);
  });
}

// The rescaled logistic curve around 0.5: ((1/(1 + e^(-gain (v - 0.5)))) - lo) * scale.
void LogisticChain(const cv::Mat& src, cv::Mat& d, double gain, double lo, double scale) {
  cv::subtract(src, cv::Scalar(0.5), d);
  cv::multiply(d, cv::Scalar(-gain), d);
  cv::exp(d, d);
  cv::add(d, cv::Scalar(1.0), d);
  cv::divide(1.0, d, d);
  cv::subtract(d, cv::Scalar(lo), d);
  cv::multiply(d, cv::Scalar(scale), d);
}

void BM_OpenCV_SigmoidChain(benchmark::State& s) {
  RunCv(s, 2, [](Images& im, CvWork&) {
    cv::Mat d = Wrap(im.dst);
    LogisticChain(Wrap(im.a), d, 8.0, 0.018, 1.04);
  });
}

// The raising contrast curve; OpenCV's reciprocal stands for e^(-ln x).
void BM_OpenCV_ContrastRaiseChain(benchmark::State& s) {
  RunCv(s, 2, [](Images& im, CvWork&) {
    cv::Mat d = Wrap(im.dst);
    LogisticChain(Wrap(im.a), d, 6.0, 0.047, 1.1);
  });
}

void BM_OpenCV_ContrastLowerChain(benchmark::State& s) {
  RunCv(s, 2, [](Images& im, CvWork& w) {
    cv::Mat d = Wrap(im.dst);
    cv::multiply(Wrap(im.a), cv::Scalar(0.9), w.t1);
    cv::add(w.t1, cv::Scalar(0.047), w.t1);
    cv::subtract(cv::Scalar(1.0), w.t1, d);
    cv::divide(w.t1, d, d);
    cv::log(d, d);
    cv::multiply(d, cv::Scalar(1.0 / 6.0), d);
    cv::add(d, cv::Scalar(0.5), d);
  });
}

void BM_OpenCV_StretchChain(benchmark::State& s) {
  RunCv(s, 2, [](Images& im, CvWork&) {
    cv::Mat d = Wrap(im.dst);
    cv::subtract(d, cv::Scalar(0.0), d);
    cv::multiply(d, cv::Scalar(1.0), d);
  });
}

void BM_OpenCV_Lut8u(benchmark::State& s) {
  UseThreads(s);
  CvWork& w = Work();
  for (auto _ : s) {
    cv::LUT(w.u8, w.lut, w.u8dst);
    benchmark::ClobberMemory();
  }
  s.SetBytesProcessed(s.iterations() * kSamples * 2);
}

void BM_OpenCV_OverlayChain(benchmark::State& s) {
  RunCv(s, 3, [](Images& im, CvWork& w) {
    cv::Mat k = Wrap(im.a), b = Wrap(im.b), d = Wrap(im.dst);
    cv::multiply(k, b, d, 2.0);              // 2 k b
    cv::subtract(cv::Scalar(1.0), k, w.t1);  // 1 - k
    cv::subtract(cv::Scalar(1.0), b, w.t2);  // 1 - b
    cv::multiply(w.t1, w.t2, w.t3, -2.0);    // -2 (1 - k)(1 - b)
    cv::add(w.t3, cv::Scalar(1.0), w.t3);    // screen form
    cv::compare(k, cv::Scalar(0.5), w.mask, cv::CMP_GE);
    w.t3.copyTo(d, w.mask);
  });
}

void BM_OpenCV_LinearLightChain(benchmark::State& s) {
  RunCv(s, 3, [](Images& im, CvWork& w) {
    cv::Mat d = Wrap(im.dst);
    cv::scaleAdd(Wrap(im.a), 2.0, Wrap(im.b), w.t1);  // 2 blend + base
    cv::subtract(w.t1, cv::Scalar(1.0), w.t1);
    cv::addWeighted(w.t1, 0.6, Wrap(im.b), 0.4, 0.0, d);
  });
}

void BM_OpenCV_TonalMaskChain3(benchmark::State& s) {
  RunCv(s, 9, [](Images& im, CvWork& w) {
    // Tone, shares, weight, then the mix per plane.
    cv::addWeighted(Wrap(im.rgb, 0), 0.299, Wrap(im.rgb, 1), 0.587, 0.0, w.t1);
    cv::scaleAdd(Wrap(im.rgb, 2), 0.114, w.t1, w.t1);
    cv::Mat shadow, highlight;
    cv::subtract(cv::Scalar(1.0), w.t1 * 2.0, shadow);
    cv::max(shadow, 0.0, shadow);
    cv::subtract(w.t1 * 2.0, cv::Scalar(1.0), highlight);
    cv::max(highlight, 0.0, highlight);
    cv::add(shadow, highlight, w.t2);
    cv::subtract(cv::Scalar(1.0), w.t2, w.t2);
    cv::addWeighted(shadow, 0.2, highlight, 0.4, 0.0, w.t3);
    cv::scaleAdd(w.t2, 0.7, w.t3, w.t3);
    cv::min(w.t3, 1.0, w.t3);
    cv::max(w.t3, 0.0, w.t3);
    for (int p = 0; p < 3; ++p) {
      cv::Mat d = Wrap(im.dst3, p);
      cv::subtract(Wrap(im.other, p), Wrap(im.rgb, p), d);
      cv::multiply(d, w.t3, d);
      cv::add(d, Wrap(im.rgb, p), d);
    }
  });
}

// What a user would pick instead of local contrast: CLAHE on the 16-bit plane
// (tiles of 8 x 8 over the image, clip limit 2).
void BM_OpenCV_Clahe16u(benchmark::State& s) {
  UseThreads(s);
  Images& im = Shared();
  cv::Mat u16, out;
  Wrap(im.a).convertTo(u16, CV_16U, 65535.0);
  cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(2.0, cv::Size(8, 8));
  for (auto _ : s) {
    clahe->apply(u16, out);
    benchmark::ClobberMemory();
  }
  s.SetBytesProcessed(s.iterations() * kSamples * 4);
}

BENCHMARK(BM_OpenCV_Clahe16u)->Apply(ThreadCounts);
BENCHMARK(BM_OpenCV_GammaChain)->Apply(ThreadCounts);
BENCHMARK(BM_OpenCV_SigmoidChain)->Apply(ThreadCounts);
BENCHMARK(BM_OpenCV_ContrastRaiseChain)->Apply(ThreadCounts);
BENCHMARK(BM_OpenCV_ContrastLowerChain)->Apply(ThreadCounts);
BENCHMARK(BM_OpenCV_StretchChain)->Apply(ThreadCounts);
BENCHMARK(BM_OpenCV_Lut8u)->Apply(ThreadCounts);
BENCHMARK(BM_OpenCV_OverlayChain)->Apply(ThreadCounts);
BENCHMARK(BM_OpenCV_LinearLightChain)->Apply(ThreadCounts);
BENCHMARK(BM_OpenCV_TonalMaskChain3)->Apply(ThreadCounts);

#endif  // ZO_HAVE_OPENCV

}  // namespace

BENCHMARK_MAIN();

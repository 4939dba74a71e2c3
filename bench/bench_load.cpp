// The main road's calls on an idle machine and beside one busy process per
// core, as inside an editor whose own threads keep the cores busy:
//   depth conversions of a 6000 x 4000 plane from and to 8 and 16 bits;
//   the bilinear resize 6000 x 4000 -> 1500 x 1500 (one plane);
//   RGB -> L*a*b* of 1500 x 1500 pixel triples;
//   k-means++ seeding of 2,250,000 points with k = 5;
//   the whole filter through the host on a 6000 x 4000 8-bit RGB document.
// Peers (when OpenCV is installed): cv::Mat::convertTo, cv::resize
// INTER_LINEAR, cv::cvtColor COLOR_LRGB2Lab and cv::kmeans with k-means++
// centres (one attempt, one iteration), under the same load.
//
// Arguments: threads (1 or all of the machine's) and load (0 idle, 1 one
// spinning process per core, started before the timing and killed after it
// by the benchmark itself). Wanted: loaded, all threads no slower than one
// thread and no slower than the peer.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_document.h"
#include "bench/bench_threads.h"
#include "clustering/kmeans.h"
#include "host/filter_host.h"
#include "kernels/depth_convert.h"
#include "platform/ipp/blocks.h"
#include "platform/ipp/ipp.h"
#include "plugin/plugin_main.h"

#ifdef ZO_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr size_t kSamples = size_t{kWidth} * kHeight;
constexpr IppiSize kBig{kWidth, kHeight};
constexpr IppiSize kSmall{1500, 1500};
constexpr int kPoints = 1500 * 1500;
constexpr int kClusters = 5;

constexpr char kSpinFlag[] = "--zo-spin";

// One spinning process per core for the life of the object: this program
// started again with kSpinFlag (a fresh address space, so the benchmark's
// own writes never meet copy-on-write pages), killed and reaped at the end.
class BusyCores {
 public:
  explicit BusyCores(bool on) {
    if (!on) return;
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    char self[] = "/proc/self/exe";
    char flag[sizeof kSpinFlag];
    std::memcpy(flag, kSpinFlag, sizeof kSpinFlag);
    char* argv[] = {self, flag, nullptr};
    for (long i = 0; i < cores; ++i) {
      pid_t pid = 0;
      if (posix_spawn(&pid, self, nullptr, nullptr, argv, environ) == 0) children_.push_back(pid);
    }
    usleep(50000);  // let them start and the scheduler spread them
  }
  ~BusyCores() {
    for (pid_t pid : children_) kill(pid, SIGKILL);
    for (pid_t pid : children_) waitpid(pid, nullptr, 0);
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;

 private:
  std::vector<pid_t> children_;
};

// The spinning process: ends when its parent does.
[[noreturn]] void Spin() {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() == 1) _exit(0);
  volatile uint64_t spin = 0;
  for (;;) spin = spin + 1;
}

bool Loaded(const benchmark::State& state) { return state.range(1) != 0; }

// Planes filled once, so that no page is first touched inside a timed loop.
struct Planes {
  zo::IppBuffer<uint8_t> u8 = zo::MakeIppBuffer<uint8_t>(kSamples);
  zo::IppBuffer<uint16_t> u16 = zo::MakeIppBuffer<uint16_t>(kSamples);
  zo::IppBuffer<float> f = zo::MakeIppBuffer<float>(kSamples);
  zo::IppBuffer<float> f2 = zo::MakeIppBuffer<float>(kSamples);
  Planes() {
    for (size_t i = 0; i < kSamples; ++i) {
      u8[i] = static_cast<uint8_t>(i * 31);
      u16[i] = static_cast<uint16_t>(i * 257);
      f[i] = static_cast<float>(i % 1000) / 999.0f;
      f2[i] = 0.0f;
    }
  }
};

Planes& SharedPlanes() {
  static Planes planes;
  return planes;
}

// ---- depth conversions ------------------------------------------------------------

enum Conversion { kFrom8, kFrom16, kTo8, kTo16 };

void ZoConvert(Planes& p, Conversion c) {
  switch (c) {
    case kFrom8: ConvertFromUint8Zo(p.f2.get(), p.u8.get(), kHeight, kWidth, kWidth, kWidth, 1.0f / 255.0f); break;
    case kFrom16: ConvertFromUint16Zo(p.f2.get(), p.u16.get(), kHeight, kWidth, kWidth, kWidth, 1.0f / 32768.0f); break;
    case kTo8: ConvertToUint8Zo(p.u8.get(), p.f.get(), kHeight, kWidth, kWidth, kWidth, 255.0f); break;
    case kTo16: ConvertToUint16Zo(p.u16.get(), p.f.get(), kHeight, kWidth, kWidth, kWidth, 32768.0f); break;
  }
}

void BM_Zo_Convert(benchmark::State& state, Conversion c) {
  UseThreads(state);
  Planes& p = SharedPlanes();
  BusyCores load(Loaded(state));
  for (auto _ : state) {
    ZoConvert(p, c);
    benchmark::ClobberMemory();
  }
}

#ifdef ZO_HAVE_OPENCV
void BM_Cv_Convert(benchmark::State& state, Conversion c) {
  UseThreads(state);
  Planes& p = SharedPlanes();
  const cv::Mat u8(kHeight, kWidth, CV_8UC1, p.u8.get());
  const cv::Mat u16(kHeight, kWidth, CV_16UC1, p.u16.get());
  const cv::Mat f(kHeight, kWidth, CV_32FC1, p.f.get());
  cv::Mat f2(kHeight, kWidth, CV_32FC1, p.f2.get());
  cv::Mat out8(kHeight, kWidth, CV_8UC1, p.u8.get());
  cv::Mat out16(kHeight, kWidth, CV_16UC1, p.u16.get());
  BusyCores load(Loaded(state));
  for (auto _ : state) {
    switch (c) {
      case kFrom8: u8.convertTo(f2, CV_32F, 1.0 / 255.0); break;
      case kFrom16: u16.convertTo(f2, CV_32F, 1.0 / 32768.0); break;
      case kTo8: f.convertTo(out8, CV_8U, 255.0); break;
      case kTo16: f.convertTo(out16, CV_16U, 32768.0); break;
    }
    benchmark::ClobberMemory();
  }
}
#endif

// ---- resize and L*a*b* ----------------------------------------------------------

zo::IppiPlane32f FilledPlane(IppiSize size) {
  zo::IppiPlane32f plane = zo::MakeIppiPlane32f(size.width, size.height);
  for (int y = 0; y < size.height; ++y) {
    float* row = reinterpret_cast<float*>(reinterpret_cast<char*>(plane.data()) + int64_t{y} * plane.stepBytes);
    for (int x = 0; x < size.width; ++x) row[x] = 0.5f + 0.5f * static_cast<float>(std::sin(0.001 * x + 0.0007 * y));
  }
  return plane;
}

void BM_Zo_Resize(benchmark::State& state) {
  UseThreads(state);
  const zo::IppiPlane32f src = FilledPlane(kBig);
  const zo::IppiPlane32f dst = FilledPlane(kSmall);
  int specSize = 0, initSize = 0, bufSize = 0;
  IppStatus st = ippiResizeGetSize_32f(kBig, kSmall, ippLinear, 0, &specSize, &initSize);
  zo::IppsBuffer spec = zo::MakeIppsBuffer(specSize);
  auto* s = reinterpret_cast<IppiResizeSpec_32f*>(spec.get());
  st |= ippiResizeLinearInit_32f(kBig, kSmall, s);
  st |= ippiResizeGetBufferSize_8u(s, kSmall, 1, &bufSize);
  zo::IppsBuffer buffer = zo::MakeIppsBuffer(bufSize);
  BusyCores load(Loaded(state));
  for (auto _ : state) {
    st |= ippiResizeLinear_32f_C1R(src.data(), src.stepBytes, dst.data(), dst.stepBytes, {0, 0}, kSmall,
                                   ippBorderRepl, nullptr, s, buffer.get());
    benchmark::DoNotOptimize(dst.data());
  }
  if (st != ippStsNoErr) state.SkipWithError("resize refused");
}

void BM_Zo_RgbToLab(benchmark::State& state) {
  UseThreads(state);
  const zo::IppiPlane32f in = FilledPlane({3 * kSmall.width, kSmall.height});
  const zo::IppiPlane32f out = FilledPlane({3 * kSmall.width, kSmall.height});
  IppStatus st = ippStsNoErr;
  BusyCores load(Loaded(state));
  for (auto _ : state) {
    st |= ippiRGBToLab_32f_C3R(in.data(), in.stepBytes, out.data(), out.stepBytes, kSmall);
    benchmark::DoNotOptimize(out.data());
  }
  if (st != ippStsNoErr) state.SkipWithError("conversion refused");
}

#ifdef ZO_HAVE_OPENCV
void BM_Cv_Resize(benchmark::State& state) {
  UseThreads(state);
  const zo::IppiPlane32f src = FilledPlane(kBig);
  const cv::Mat in(kBig.height, kBig.width, CV_32FC1, src.data(), src.stepBytes);
  cv::Mat out;
  BusyCores load(Loaded(state));
  for (auto _ : state) {
    cv::resize(in, out, cv::Size(kSmall.width, kSmall.height), 0, 0, cv::INTER_LINEAR);
    benchmark::DoNotOptimize(out.data);
  }
}

void BM_Cv_RgbToLab(benchmark::State& state) {
  UseThreads(state);
  const zo::IppiPlane32f src = FilledPlane({3 * kSmall.width, kSmall.height});
  const cv::Mat in(kSmall.height, kSmall.width, CV_32FC3, src.data(), src.stepBytes);
  cv::Mat out;
  BusyCores load(Loaded(state));
  for (auto _ : state) {
    cv::cvtColor(in, out, cv::COLOR_LRGB2Lab);
    benchmark::DoNotOptimize(out.data);
  }
}
#endif

// ---- k-means++ seeding ------------------------------------------------------------

const float* Points() {
  static const std::vector<float> points = [] {
    std::vector<float> p(4 * size_t{kPoints});
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (size_t i = 0; i < size_t{kPoints}; ++i) {
      for (size_t l = 0; l < 3; ++l) p[4 * i + l] = u(gen);
      p[4 * i + 3] = 0.0f;
    }
    return p;
  }();
  return points.data();
}

void BM_Zo_Seeding(benchmark::State& state) {
  UseThreads(state);
  const float* points = Points();
  alignas(16) float centroids[4 * kClusters];
  BusyCores load(Loaded(state));
  for (auto _ : state) {
    InitCentroidsPlusPlusSse(centroids, points, kClusters, kPoints, 2406);
    benchmark::DoNotOptimize(centroids);
  }
}

#ifdef ZO_HAVE_OPENCV
void BM_Cv_Seeding(benchmark::State& state) {
  UseThreads(state);
  const cv::Mat data(kPoints, 4, CV_32F, const_cast<float*>(Points()));
  cv::Mat labels, centers;
  const cv::TermCriteria once(cv::TermCriteria::MAX_ITER, 1, 0.0);
  BusyCores load(Loaded(state));
  for (auto _ : state) {
    cv::kmeans(data, kClusters, labels, once, 1, cv::KMEANS_PP_CENTERS, centers);
    benchmark::DoNotOptimize(centers.data);
  }
}
#endif

// ---- the whole filter through the host ----------------------------------------------

void BM_Zo_FilterThroughHost(benchmark::State& state) {
  UseThreads(state);
  PaletteFolder::Use();
  const zohost::Document& source = SourceDocument();
  zohost::Host host(&PluginMain);
  host.options().rollbackOnError = false;
  zohost::Descriptor d;
  d.Set(FourCC("MODE"), 1);
  d.Set(FourCC("OPMD"), 3);
  d.Set(FourCC("NUMC"), kClusters);
  host.SetDescriptor(d);
  BusyCores load(Loaded(state));
  for (auto _ : state) {
    state.PauseTiming();
    host.SetDocument(source);
    state.ResumeTiming();
    const zohost::RunStatus status = host.Run();
    if (!status.ok()) {
      state.SkipWithError(("run failed: " + std::to_string(status.result) + " " + status.hostError).c_str());
      break;
    }
  }
}

// threads: 1 and all; load: idle and busy.
void Cases(benchmark::internal::Benchmark* b) {
  const int all = omp_get_num_procs();
  for (int load : {0, 1}) {
    b->Args({1, load});
    if (all > 1) b->Args({all, load});
  }
  b->ArgNames({"threads", "load"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_CAPTURE(BM_Zo_Convert, from8, kFrom8)->Apply(Cases);
BENCHMARK_CAPTURE(BM_Zo_Convert, from16, kFrom16)->Apply(Cases);
BENCHMARK_CAPTURE(BM_Zo_Convert, to8, kTo8)->Apply(Cases);
BENCHMARK_CAPTURE(BM_Zo_Convert, to16, kTo16)->Apply(Cases);
BENCHMARK(BM_Zo_Resize)->Apply(Cases);
BENCHMARK(BM_Zo_RgbToLab)->Apply(Cases);
BENCHMARK(BM_Zo_Seeding)->Apply(Cases);
BENCHMARK(BM_Zo_FilterThroughHost)->Apply(Cases);
#ifdef ZO_HAVE_OPENCV
BENCHMARK_CAPTURE(BM_Cv_Convert, from8, kFrom8)->Apply(Cases);
BENCHMARK_CAPTURE(BM_Cv_Convert, from16, kFrom16)->Apply(Cases);
BENCHMARK_CAPTURE(BM_Cv_Convert, to8, kTo8)->Apply(Cases);
BENCHMARK_CAPTURE(BM_Cv_Convert, to16, kTo16)->Apply(Cases);
BENCHMARK(BM_Cv_Resize)->Apply(Cases);
BENCHMARK(BM_Cv_RgbToLab)->Apply(Cases);
BENCHMARK(BM_Cv_Seeding)->Apply(Cases);
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], kSpinFlag) == 0) Spin();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

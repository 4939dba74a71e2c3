// The whole filter through the host on a 6000 x 4000 8-bit RGB document
// (k = 5, colour space RGB or CIE L*a*b*, with and without a selection),
// against its floor: converting the three planes in and out alone
// (ConvertFromUint8Zo + ConvertToUint8Zo of three host-sized planes), once in
// a warm image and once in a fresh image per iteration, as the filter makes
// one. The plug-in's own part of the road (the same without the host's
// serving) is measured beside them.
//
// Each benchmark takes the OpenMP thread count as its argument (1, and all
// of the machine's); the document is restored between iterations outside the
// timing, so every run filters the same image. The host's own serving of the
// planes (copies into and out of its buffers) is part of the filter's time.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "clustering/cluster_image_colors.h"
#include "clustering/cluster_image_colors_testing.h"
#include "host/filter_host.h"
#include "image/zo_image.h"
#include "kernels/depth_convert.h"
#include "plugin/host_plane_exchange.h"
#include "plugin/plugin_main.h"
#include "bench/bench_document.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// A selection: a centred rectangle of two thirds of each side, fully selected.
std::vector<uint8_t> Selection() {
  std::vector<uint8_t> cover(size_t(kWidth) * kHeight, 0);
  for (int y = kHeight / 6; y < kHeight * 5 / 6; ++y)
    for (int x = kWidth / 6; x < kWidth * 5 / 6; ++x) cover[size_t(y) * kWidth + size_t(x)] = 255;
  return cover;
}

void BM_FilterThroughHost(benchmark::State& state, int mode, bool selection) {
  omp_set_num_threads(int(state.range(0)));
  PaletteFolder::Use();
  zohost::Document doc = SourceDocument();
  if (selection) doc.SetSelection(Selection());
  zohost::Host host(&PluginMain);
  host.options().rollbackOnError = false;
  zohost::Descriptor d;
  d.Set(FourCC("MODE"), mode);
  d.Set(FourCC("OPMD"), 3);
  d.Set(FourCC("NUMC"), 5);
  host.SetDescriptor(d);
  for (auto _ : state) {
    state.PauseTiming();
    host.SetDocument(doc);
    state.ResumeTiming();
    const zohost::RunStatus status = host.Run();
    if (!status.ok()) {
      state.SkipWithError(("run failed: " + std::to_string(status.result) + " " + status.hostError).c_str());
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 3);
}

// The floor's work: the three host planes into the image and back out.
void ConvertPlanesInAndOut(ZoImage& image, const zohost::Document& doc, std::vector<uint8_t>& out) {
  const int stride = image.stepBytes / 4;
  for (int p = 0; p < 3; ++p)
    ConvertFromUint8Zo(image.planes[p], doc.PlaneData(p), kHeight, kWidth, stride, kWidth, 1.0f / 255.0f);
  for (int p = 0; p < 3; ++p)
    ConvertToUint8Zo(out.data(), image.planes[p], kHeight, kWidth, kWidth, stride, 255.0f);
  benchmark::DoNotOptimize(out.data());
  benchmark::ClobberMemory();
}

// The floor: three host planes into a float image and back out.
void BM_ConvertFloor(benchmark::State& state) {
  omp_set_num_threads(int(state.range(0)));
  const zohost::Document& doc = SourceDocument();
  std::vector<uint8_t> out(size_t(kWidth) * kHeight);
  ZoImage image(kWidth, kHeight, 3);
  ConvertPlanesInAndOut(image, doc, out);  // touch every page first: the floor is the conversion, not the first faults
  for (auto _ : state) ConvertPlanesInAndOut(image, doc, out);
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 3);
}

// The floor with the image the filter makes: a fresh three-plane float image
// on every iteration (its first touch is then part of the conversion in),
// the three host planes into it and back out.
void BM_ConvertFloorFreshImage(benchmark::State& state) {
  omp_set_num_threads(int(state.range(0)));
  const zohost::Document& doc = SourceDocument();
  std::vector<uint8_t> out(size_t(kWidth) * kHeight);
  for (auto _ : state) {
    ZoImage image(kWidth, kHeight, 3);
    ConvertPlanesInAndOut(image, doc, out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 3);
}

// The plug-in's own part of a run, without the host: the three planes into
// a fresh image (and the selection into a mask), ClusterImageColors, the three
// planes back out; what DoStart does between the host's calls.
void BM_FilterRoadWithoutHost(benchmark::State& state, int mode, bool selection) {
  omp_set_num_threads(int(state.range(0)));
  PaletteFolder::Use();
  const zohost::Document& doc = SourceDocument();
  const std::vector<uint8_t> cover = Selection();
  std::vector<uint8_t> out(size_t(kWidth) * kHeight);
  for (auto _ : state) {
    ZoImage image(kWidth, kHeight, 3);
    PS_Database db{};
    db.channels = 1;
    db.inRowBytes = db.outRowBytes = kWidth;
    db.width = kWidth;
    db.height = kHeight;
    for (int p = 0; p < 3; ++p) {
      db.inData = const_cast<uint8_t*>(doc.PlaneData(p));
      ZoImage plane = image.Plane(p);
      ConvertFromPs(plane, db);
    }
    ZoImage mask;
    if (selection) {
      mask.Init(kWidth, kHeight, 1);
      PS_Database maskDb = db;
      maskDb.inData = const_cast<uint8_t*>(cover.data());
      ZoImage plane = mask.Plane(0);
      ConvertFromPs(plane, maskDb);
    }
    ClusterImageColorsParams params{mode, 3, 1, 5};
    ClusterImageColors(db, params, image, std::move(mask));
    db.outData = out.data();
    for (int p = 0; p < 3; ++p) {
      ZoImage plane = image.Plane(p);
      ConvertToPs(plane, db);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 3);
}

void ThreadArgs(benchmark::internal::Benchmark* b) {
  b->Arg(1);
  if (omp_get_num_procs() > 1) b->Arg(omp_get_num_procs());
  b->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_ConvertFloor)->Apply(ThreadArgs);
BENCHMARK(BM_ConvertFloorFreshImage)->Apply(ThreadArgs);
BENCHMARK_CAPTURE(BM_FilterRoadWithoutHost, rgb_whole, 1, false)->Apply(ThreadArgs);
BENCHMARK_CAPTURE(BM_FilterRoadWithoutHost, lab_whole, 2, false)->Apply(ThreadArgs);
BENCHMARK_CAPTURE(BM_FilterRoadWithoutHost, rgb_selection, 1, true)->Apply(ThreadArgs);
BENCHMARK_CAPTURE(BM_FilterRoadWithoutHost, lab_selection, 2, true)->Apply(ThreadArgs);
BENCHMARK_CAPTURE(BM_FilterThroughHost, rgb_whole, 1, false)->Apply(ThreadArgs);
BENCHMARK_CAPTURE(BM_FilterThroughHost, lab_whole, 2, false)->Apply(ThreadArgs);
BENCHMARK_CAPTURE(BM_FilterThroughHost, rgb_selection, 1, true)->Apply(ThreadArgs);
BENCHMARK_CAPTURE(BM_FilterThroughHost, lab_selection, 2, true)->Apply(ThreadArgs);

}  // namespace

BENCHMARK_MAIN();

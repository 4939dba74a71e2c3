// The runner's own cost: a call whose bodies do nothing, over 64 items that
// ask for the whole team, so every call publishes a job, wakes or finds the
// helpers and joins them. Peer: an OpenMP parallel loop with an empty body
// over the same items at the same thread count. Arguments: threads (1 or all
// of the machine's).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdint>

#include "bench/bench_threads.h"
#include "platform/ipp/parallel.h"

namespace {

void BM_Zo_EmptyCall(benchmark::State& state) {
  UseThreads(state);
  for (auto _ : state) {
    zo::ForEach(64, int64_t{1} << 20, [](int64_t i) { benchmark::DoNotOptimize(i); });
  }
}

void BM_Omp_EmptyLoop(benchmark::State& state) {
  UseThreads(state);
  for (auto _ : state) {
#pragma omp parallel for schedule(dynamic)
    for (int i = 0; i < 64; ++i) benchmark::DoNotOptimize(i);
  }
}

void Threads(benchmark::internal::Benchmark* b) {
  b->Arg(1);
  if (omp_get_num_procs() > 1) b->Arg(omp_get_num_procs());
  b->ArgName("threads")->Unit(benchmark::kMicrosecond)->UseRealTime();
}

BENCHMARK(BM_Zo_EmptyCall)->Apply(Threads);
BENCHMARK(BM_Omp_EmptyLoop)->Apply(Threads);

}  // namespace

BENCHMARK_MAIN();

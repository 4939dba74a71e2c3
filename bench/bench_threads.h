// Thread count of a benchmark case: state.range(0) threads for our OpenMP
// teams and, when OpenCV is the peer, for OpenCV's pool too, so both sides
// run at equal thread counts.
#pragma once

#include <benchmark/benchmark.h>
#include <omp.h>

#ifdef ZO_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

inline void UseThreads(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  omp_set_num_threads(threads);
#ifdef ZO_HAVE_OPENCV
  cv::setNumThreads(threads);
#endif
}

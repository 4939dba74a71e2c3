// The running-mean pass (running_mean_pass.h) instantiated for AVX2; this
// source alone is compiled with -mavx2.
#include "clustering/kmeans_avx2.h"

#ifdef __AVX2__
#include "clustering/running_mean_pass.h"
#endif

namespace zo_kmeans {

#ifdef __AVX2__
bool RunningMeanPassAvx2Built() { return true; }

void RunningMeanPassAvx2(float* work, int groups, const float* points, int64_t n) {
  RunningMeanPassOver<xsimd::avx2>(work, groups, points, n);
}
#else
bool RunningMeanPassAvx2Built() { return false; }

void RunningMeanPassAvx2(float*, int, const float*, int64_t) {}
#endif

}  // namespace zo_kmeans

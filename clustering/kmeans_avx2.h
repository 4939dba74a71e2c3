// The AVX2 instantiation of the running-mean pass (kmeans_avx2.cpp, built
// with -mavx2), eight centroids to a vector. Called only when
// zo::ActiveSimdLevel() is kAvx2 and the build has the form.
#pragma once

#include <cstdint>

namespace zo_kmeans {

// Whether the build compiled the AVX2 form.
bool RunningMeanPassAvx2Built();

// The pass over a work area of `groups` groups of eight centroids
// (CentroidGroups<8> of running_mean_pass.h).
void RunningMeanPassAvx2(float* work, int groups, const float* points, int64_t n);

}  // namespace zo_kmeans

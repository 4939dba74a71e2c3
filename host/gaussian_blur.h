// The host's Gaussian blur, the operation "Photoshop Gaussian Blur Filter"
// that the channel-port suite runs on ports. host/ stands on the host
// interface alone (it loads the plug-in as any editor would), so it does not
// use the library's Gaussian: this one is small, separable and kept in double
// precision between the passes.
#pragma once

#include <cstdint>
#include <vector>

namespace zohost {

// Largest radius the operation takes, in pixels.
constexpr double kMaxGaussianRadius = 250.0;

// Blurs a width x height plane (rows packed) in place: sigma = radius, taps
// 2*ceil(3*sigma)+1 weighing exp(-i^2 / (2 sigma^2)) normalised to sum 1,
// first along the rows, then along the columns; samples beyond the plane's
// edges repeat the edge sample. 0 < radius <= kMaxGaussianRadius.
void GaussianBlurPlane(std::vector<double>& plane, int32_t width, int32_t height, double radius);

}  // namespace zohost

// The host's Gaussian blur.
#include "host/gaussian_blur.h"

#include <algorithm>
#include <cmath>

namespace zohost {

namespace {

std::vector<double> Taps(double sigma) {
  const int32_t half = int32_t(std::ceil(3.0 * sigma));
  std::vector<double> taps(size_t(2 * half + 1));
  double sum = 0.0;
  for (int32_t i = -half; i <= half; ++i) {
    taps[size_t(i + half)] = std::exp(-double(i) * double(i) / (2.0 * sigma * sigma));
    sum += taps[size_t(i + half)];
  }
  for (double& t : taps) t /= sum;
  return taps;
}

// One pass over `count` lines of `length` samples, `step` apart within a line
// and `lineStep` apart between lines; `line` is scratch for one line.
void Pass(std::vector<double>& plane, const std::vector<double>& taps, int32_t count, int32_t length, size_t step,
          size_t lineStep, std::vector<double>& line) {
  const int32_t half = int32_t(taps.size() / 2);
  for (int32_t l = 0; l < count; ++l) {
    double* start = plane.data() + size_t(l) * lineStep;
    for (int32_t i = 0; i < length; ++i) line[size_t(i)] = start[size_t(i) * step];
    for (int32_t i = 0; i < length; ++i) {
      double sum = 0.0;
      for (int32_t k = -half; k <= half; ++k)
        sum += taps[size_t(k + half)] * line[size_t(std::clamp(i + k, 0, length - 1))];
      start[size_t(i) * step] = sum;
    }
  }
}

}  // namespace

void GaussianBlurPlane(std::vector<double>& plane, int32_t width, int32_t height, double radius) {
  if (width <= 0 || height <= 0) return;
  const std::vector<double> taps = Taps(radius);
  std::vector<double> line(size_t(std::max(width, height)));
  Pass(plane, taps, height, width, 1, size_t(width), line);
  Pass(plane, taps, width, height, size_t(width), 1, line);
}

}  // namespace zohost

// Independent double-precision references for the filter tests: direct
// Gaussian convolution with replicated edges, brute-force box means with
// every border mode, brute-force window maxima and minima, and helpers that
// move samples between ZoImage planes and plain arrays.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "image/zo_image.h"
#include "tests/support/window_reference.h"

namespace filter_ref {

// A plane of doubles, row after row.
struct Grid {
  int w = 0, h = 0;
  std::vector<double> v;
  Grid() = default;
  Grid(int width, int height, double fill = 0.0) : w(width), h(height), v(size_t(width) * height, fill) {}
  double& at(int x, int y) { return v[size_t(y) * w + x]; }
  double at(int x, int y) const { return v[size_t(y) * w + x]; }
};

inline Grid FromPlane(const ZoImage& image, int plane) {
  Grid g(image.size.width, image.size.height);
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x) g.at(x, y) = *image.At(plane, x, y);
  return g;
}

inline void FillPlane(ZoImage& image, int plane, const std::function<float(int, int)>& f) {
  for (int y = 0; y < image.size.height; ++y)
    for (int x = 0; x < image.size.width; ++x) *image.At(plane, x, y) = f(x, y);
}

// A reproducible pseudo-random sample in [0, 1) for position (x, y) and a seed.
inline float Noise(int x, int y, int seed) {
  uint32_t s = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(seed) * 83492791u;
  s ^= s >> 13;
  s *= 0x5bd1e995u;
  s ^= s >> 15;
  return float(s & 0xFFFFFF) / float(1 << 24);
}

// An image of `planes` planes of Noise (plane p with seed + p).
inline ZoImage NoiseImage(int w, int h, int planes, int seed) {
  ZoImage img(w, h, planes);
  for (int p = 0; p < planes; ++p) FillPlane(img, p, [&](int x, int y) { return Noise(x, y, seed + p); });
  return img;
}

inline std::vector<double> GaussianWeights(double sigma, int r) {
  std::vector<double> w(size_t(2 * r + 1));
  double sum = 0.0;
  for (int i = -r; i <= r; ++i) sum += w[size_t(i + r)] = std::exp(-double(i) * i / (2.0 * sigma * sigma));
  for (double& x : w) x /= sum;
  return w;
}

inline int Clamp(int i, int n) { return i < 0 ? 0 : i >= n ? n - 1 : i; }

// Separable direct convolution with replicated edges, in double precision.
inline Grid ConvolveReplicate(const Grid& s, const std::vector<double>& wx, const std::vector<double>& wy) {
  const int rx = int(wx.size() / 2), ry = int(wy.size() / 2);
  Grid out(s.w, s.h);
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      double acc = 0.0;
      for (int j = -ry; j <= ry; ++j)
        for (int i = -rx; i <= rx; ++i)
          acc += wy[size_t(j + ry)] * wx[size_t(i + rx)] * s.at(Clamp(x + i, s.w), Clamp(y + j, s.h));
      out.at(x, y) = acc;
    }
  return out;
}

inline Grid GaussianReplicate(const Grid& s, double sigma, int r) {
  const auto w = GaussianWeights(sigma, r);
  return ConvolveReplicate(s, w, w);
}

// Mirror about the edge sample, not repeated.
inline int Mirror(int i, int n) { return int(window_ref::MirrorAt(i, n)); }

// Border modes of the box reference: 1 constant, 3 replicate, 4 mirror.
inline double BorderSample(const Grid& s, int x, int y, int mode, double value) {
  if (x >= 0 && x < s.w && y >= 0 && y < s.h) return s.at(x, y);
  if (mode == 1) return value;
  if (mode == 4) return s.at(Mirror(x, s.w), Mirror(y, s.h));
  return s.at(Clamp(x, s.w), Clamp(y, s.h));
}

inline Grid BoxMean(const Grid& s, int r, int mode, double value = 0.0) {
  Grid out(s.w, s.h);
  const double area = double(2 * r + 1) * (2 * r + 1);
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      double acc = 0.0;
      for (int j = -r; j <= r; ++j)
        for (int i = -r; i <= r; ++i) acc += BorderSample(s, x + i, y + j, mode, value);
      out.at(x, y) = acc / area;
    }
  return out;
}

// Maximum (or minimum) over the member positions of a (2e+1)^2 element that
// lie inside the plane; a NaN in the window gives NaN.
inline Grid WindowExtreme(const Grid& s, int e, bool maximum, const std::vector<uint8_t>& element = {}) {
  Grid out(s.w, s.h);
  const int k = 2 * e + 1;
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      double best = maximum ? -INFINITY : INFINITY;
      bool any = false, nan = false;
      for (int j = -e; j <= e; ++j)
        for (int i = -e; i <= e; ++i) {
          if (!element.empty() && !element[size_t((j + e) * k + i + e)]) continue;
          if (x + i < 0 || x + i >= s.w || y + j < 0 || y + j >= s.h) continue;
          const double v = s.at(x + i, y + j);
          any = true;
          if (std::isnan(v)) nan = true;
          best = maximum ? std::max(best, v) : std::min(best, v);
        }
      out.at(x, y) = nan ? NAN : any ? best : s.at(x, y);
    }
  return out;
}

// Largest |a - b| over a plane, where NaN matches only NaN (else infinity).
inline double MaxError(const ZoImage& image, int plane, const Grid& ref) {
  double worst = 0.0;
  for (int y = 0; y < ref.h; ++y)
    for (int x = 0; x < ref.w; ++x) {
      const double a = *image.At(plane, x, y), b = ref.at(x, y);
      if (std::isnan(a) || std::isnan(b)) {
        if (!(std::isnan(a) && std::isnan(b))) return INFINITY;
        continue;
      }
      if (a == b) continue;  // infinities of one sign
      worst = std::max(worst, std::fabs(a - b));
    }
  return worst;
}

// Whether two planes hold the same bits over a region.
inline bool SameBits(const ZoImage& a, int pa, const ZoImage& b, int pb) {
  for (int y = 0; y < a.size.height; ++y)
    for (int x = 0; x < a.size.width; ++x) {
      const float u = *a.At(pa, x, y), v = *b.At(pb, x, y);
      if (std::memcmp(&u, &v, sizeof u) != 0) return false;
    }
  return true;
}

// Restores the OpenMP team size when a test changes it.
class ThreadsGuard {
 public:
  ThreadsGuard() : saved_(omp_get_max_threads()) {}
  ~ThreadsGuard() { omp_set_num_threads(saved_); }

 private:
  int saved_;
};

}  // namespace filter_ref

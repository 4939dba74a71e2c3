// The box-filter family, every plane with a (2 radius + 1)^2 window mean:
//  - Box_Blur(src, radius): replicated edges;
//  - ApplyBoxFilter(src, radius, border, value, divide): the border mode of
//    border (constant `value`, in memory around a view whose frame is at
//    least radius pixels on every side, replicate, mirror);
//    with divide every plane is divided by the window area once more;
//  - Gaussian_Box_Blur(src, sigma, passes): `passes` box blurs of two odd
//    widths wl and wl + 2 whose sequence has the variance of a Gaussian of
//    sigma (the first pass reads src, the others work in place);
//  - ApplyLocalLinearFilter(src, radius, eps): the guided filter with the
//    image as its own guide, mean(a) src + mean(b), a = var / (var + eps),
//    b = (1 - a) mean(src), every mean a replicated-edge box mean.
#include <cmath>
#include <cstdint>
#include <string>

#include "filters/filter_checks.h"
#include "image/operand_checks.h"
#include "image/zo_image.h"
#include "platform/ipp/blocks.h"
#include "platform/ipp/ipp.h"
#include "platform/ipp/parallel.h"

namespace {

constexpr int kMaxBoxRadius = 1 << 20;

void RequireRadius(int radius, const char* operation) {
  const std::string what = std::string(operation) + " radius";
  zo::Require(radius >= 0 && radius <= kMaxBoxRadius, what.c_str(), "lie in 0 .. 1048576", radius);
}

// Target plane i = box mean of src plane i for every plane of src; `reach`
// pixels are read around src (an in-memory border). src, and that frame, are
// read as they were on entry.
void BoxPlanes(ZoImage& target, const ZoImage& source, int radius, IppiBorderType mode, const float* value,
               int reach = 0) {
  const int k = 2 * radius + 1;
  zo_image::FramedCopy holder;
  const zo_image::Reads reads = radius == 0 ? zo_image::Reads::kSampleBySample : zo_image::Reads::kAnywhere;
  const ZoImage& src = zo_image::AsOnEntry(source, target, target.size, reads, reach, holder);
  int bytes = 0;
  ippiFilterBoxBorderGetBufferSize(target.size, IppiSize{k, k}, ipp32f, 1, &bytes);
  zo::IppsBuffer buffer = zo::MakeIppsBuffer(bytes);
  for (int i = 0; i < src.planeCount; ++i) {
    const IppStatus st = ippiFilterBoxBorder_32f_C1R(src.planes[i], src.stepBytes, target.planes[i], target.stepBytes,
                                                     target.size, IppiSize{k, k}, mode, value, buffer.get());
    if (st == ippStsNoMemErr) throw NO_MEMORY_ERROR();
  }
}

void PrepareBox(ZoImage& target, const ZoImage& src, int radius, const char* operation) {
  target.AllocateLike(src);
  zo_filters::RequireSource(src, operation);
  RequireRadius(radius, operation);
  zo_filters::RequireSameSize(target, src, operation);
  zo_filters::RequireTargetHolds(target, src.size, src.planeCount, operation);
}

}  // namespace

void ZoImage::Box_Blur(const ZoImage& src, int radius) {
  PrepareBox(*this, src, radius, "Box_Blur");
  const float one = 1.0f;
  BoxPlanes(*this, src, radius, ippBorderRepl, &one);
}

void ZoImage::ApplyBoxFilter(const ZoImage& src, int radius, ZoBorderType border, float value, bool divide) {
  const int b = static_cast<int>(border);
  zo::Require(b >= BORDER_CONSTANT && b <= BORDER_MIRROR, "ApplyBoxFilter border", "lie in 1 .. 4", b);
  PrepareBox(*this, src, radius, "ApplyBoxFilter");
  const int reach = border == BORDER_IN_MEMORY ? radius : 0;
  if (border == BORDER_IN_MEMORY) zo_image::RequireSurroundings(src, reach, "source", "ApplyBoxFilter");
  static constexpr IppiBorderType kModes[] = {ippBorderConstValue, ippBorderInMem, ippBorderRepl, ippBorderMirror};
  BoxPlanes(*this, src, radius, kModes[b - 1], &value, reach);
  if (!divide) return;
  const int64_t k = 2 * int64_t{radius} + 1;
  const float area = static_cast<float>(k * k);
  for (int i = 0; i < planeCount; ++i) ippiDivC_32f_C1IR(area, planes[i], stepBytes, size);
}

void ZoImage::Gaussian_Box_Blur(const ZoImage& src, float sigma, int passes) {
  AllocateLike(src);
  zo::Require(passes >= 1, "Gaussian_Box_Blur passes", "be at least 1", passes);
  zo::Require(std::isfinite(sigma), "Gaussian_Box_Blur sigma", "be a finite number", sigma);
  const int n = passes;
  const float s12 = (sigma * sigma) * 12.0f;
  const float wIdeal = std::sqrt(s12 / static_cast<float>(n) + 1.0f);
  const float wFloor = std::floor(wIdeal);
  zo::Require(wFloor <= 2.0f * kMaxBoxRadius, "Gaussian_Box_Blur sigma", "give box radii of at most 1048576", sigma);
  int64_t wl = static_cast<int64_t>(wFloor);
  if (wl % 2 == 0) wl -= 1;
  // The integer products in 64 bits, so that no sigma overflows them.
  const double numerator =
      static_cast<double>(((s12 - static_cast<float>(3 * int64_t{n})) - static_cast<float>(int64_t{n} * wl * wl)) -
                          static_cast<float>(4 * int64_t{n} * wl));
  const double mIdeal = numerator / (-4.0 * static_cast<double>(wl) - 4.0);
  int64_t m = static_cast<int64_t>(mIdeal < 0.0 || std::isnan(mIdeal) ? mIdeal - 0.5 : mIdeal + 0.5);
  m = std::max<int64_t>(0, std::min<int64_t>(n, m));
  const int r1 = static_cast<int>(std::floor(0.5 * static_cast<double>(wl)));
  const int r2 = static_cast<int>(std::floor(0.5 * static_cast<double>(wl + 2)));
  for (int64_t pass = 0; pass < n; ++pass) {
    const int radius = pass < m ? r1 : r2;
    if (pass == 0)
      Box_Blur(src, radius);
    else
      Box_Blur(*this, radius);
  }
}

namespace {

// fn(plane, y) for every row of every plane of `shape`, rows split over threads.
template <class Fn>
void ForEveryRow(const ZoImage& shape, const Fn& fn) {
  for (int p = 0; p < shape.planeCount; ++p)
    zo::ForRanges(shape.size.height, shape.size.width, [&](int64_t y0, int64_t y1) {
      for (int64_t y = y0; y < y1; ++y) fn(p, static_cast<int>(y));
    });
}

}  // namespace

// The steps of the guided filter, the per-sample arithmetic between the box
// means done in three passes (each sample goes through the same single-
// precision operations, in the same order, as with one image operation per
// step):
//   M = mean(I); C = mean(I * I);
//   C = (C - M * M) / ((C - M * M) + eps)                 a
//   W = mean(C);  target = W * I;  C = (-C + 1) * M       b = (1 - a) mean(I)
//   C = mean(C);  target += C.
void ZoImage::ApplyLocalLinearFilter(const ZoImage& source, int radius, float eps) {
  PrepareBox(*this, source, radius, "ApplyLocalLinearFilter");
  zo::Require(planeCount == source.planeCount, "ApplyLocalLinearFilter target plane count", "equal the source's",
              planeCount);
  const int w = size.width;
  // The source is read again after target rows are written.
  ZoImage holder;
  const ZoImage& src = zo_image::AsOnEntry(source, *this, size, zo_image::Reads::kAnywhere, holder);
  ZoImage mean, work, c;
  mean.Box_Blur(src, radius);
  work = src * src;
  c.Box_Blur(work, radius);
  ForEveryRow(c, [&](int p, int y) {
    const float* m = mean.At(p, 0, y);
    float* cv = c.At(p, 0, y);
#pragma omp simd
    for (int x = 0; x < w; ++x) {
      const float variance = cv[x] - m[x] * m[x];
      cv[x] = variance / (variance + eps);
    }
  });
  work.Box_Blur(c, radius);
  ForEveryRow(c, [&](int p, int y) {
    const float* a = work.At(p, 0, y);
    const float* i = src.At(p, 0, y);
    const float* m = mean.At(p, 0, y);
    float* t = At(p, 0, y);
    float* cv = c.At(p, 0, y);
#pragma omp simd
    for (int x = 0; x < w; ++x) {
      t[x] = a[x] * i[x];
      cv[x] = (-cv[x] + 1.0f) * m[x];
    }
  });
  c.Box_Blur(c, radius);
  ForEveryRow(c, [&](int p, int y) {
    const float* b = c.At(p, 0, y);
    float* t = At(p, 0, y);
#pragma omp simd
    for (int x = 0; x < w; ++x) t[x] += b[x];
  });
}

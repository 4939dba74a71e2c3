// Kernel construction, and the kernel filtering of ZoImage:
//  - Filter_With_Pad(src, kernel): every plane padded by the kernel's radius
//    with replicated edges, then filtered down the columns and along the rows
//    with the kernel's taps into the same plane of this image;
//  - Filter(src, kernel, direction): the same filtering straight from src
//    (edges replicated) along rows and columns (direction 0), rows only (1)
//    or columns only (2).
#include "filters/kernel.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "filters/filter_checks.h"
#include "image/operand_checks.h"
#include "image/zo_image.h"
#include "platform/ipp/ipp.h"

Kernel::Kernel(KERNEL_TYPE type, int radius, int sigma)
    : radius(radius), size(0), sigma(sigma), taps(nullptr), owns(true) {
  zo::Require(radius >= 0 && radius <= (1 << 24), "Kernel radius", "lie in 0 .. 16777216", radius);
  size = 2 * radius + 1;
  taps = new float[static_cast<size_t>(size)]();
  if (type == KERNEL_BINOMIAL) {
    taps[0] = 0.25f;
    taps[(size - 1) / 2] = 0.5f;
    taps[size - 1] = 0.25f;
    return;
  }
  if (sigma == 0) {
    taps[radius] = 1.0f;
    return;
  }
  // The squares in 64 bits, so that no radius or sigma overflows them.
  const float s = static_cast<float>(int64_t{sigma} * sigma);
  for (int i = 0; i < size; ++i) {
    const int64_t d = int64_t{i} - radius;
    taps[i] = std::exp(static_cast<float>(-(d * d)) / (s + s));
  }
  float sum = 0.0f;
  for (int i = 0; i < size; ++i) sum += taps[i];
  for (int i = 0; i < size; ++i) taps[i] /= sum;
}

Kernel::Kernel(float* taps, int radius) : radius(radius), size(2 * radius + 1), sigma(0), taps(taps), owns(false) {}

Kernel::~Kernel() {
  if (owns) delete[] taps;
}

namespace {

// The checks of a kernel filter; returns the source to read: src, or a copy
// of it in `holder` when the target overlaps it (planes are filtered one by
// one, and a plane reads rows its own output has written).
const ZoImage& PrepareKernelFilter(ZoImage& target, const ZoImage& src, const Kernel& kernel, const char* operation,
                                   ZoImage& holder) {
  target.AllocateLike(src);
  zo_filters::RequireSource(src, operation);
  zo_filters::RequireSameSize(target, src, operation);
  zo_filters::RequireSourceCovers(src, target, target.planeCount, operation);
  const std::string what = std::string(operation) + " kernel radius";
  zo::Require(kernel.radius >= 0 && kernel.radius <= (1 << 20), what.c_str(), "lie in 0 .. 1048576", kernel.radius);
  const std::string taps = std::string(operation) + " kernel taps";
  zo::Require(kernel.taps != nullptr, taps.c_str(), "be given", "none");
  return zo_image::AsOnEntry(src, target, target.size, zo_image::Reads::kAnywhere, holder);
}

void ThrowOnNoMemory(IppStatus st) {
  if (st == ippStsNoMemErr) throw NO_MEMORY_ERROR();
}

}  // namespace

void ZoImage::Filter_With_Pad(const ZoImage& source, const Kernel& kernel) {
  ZoImage holder;
  const ZoImage& src = PrepareKernelFilter(*this, source, kernel, "Filter_With_Pad", holder);
  const int r = kernel.radius;
  // A border of r on every side and one row more at the bottom.
  ZoImage padded(size.width + 2 * r, size.height + 2 * r + 1, 1);
  for (int i = 0; i < planeCount; ++i) {
    padded.Pad(src.Plane(i), r);
    const float* inner = padded.At(0, r, r);
    ThrowOnNoMemory(ippiFilterSeparable_32f_C1R(inner, padded.stepBytes, planes[i], stepBytes, size, kernel.taps, r,
                                                kernel.taps, r, ippBorderInMem));
  }
}

void ZoImage::Filter(const ZoImage& src, const Kernel& kernel, int direction) {
  zo::Require(direction >= 0 && direction <= 2, "Filter direction", "be 0 (rows and columns), 1 (rows) or 2 (columns)",
              direction);
  ZoImage holder;
  const ZoImage& from = PrepareKernelFilter(*this, src, kernel, "Filter", holder);
  static const float kUnit = 1.0f;
  const bool rows = direction != 2, columns = direction != 1;
  for (int i = 0; i < planeCount; ++i) {
    ThrowOnNoMemory(ippiFilterSeparable_32f_C1R(
        from.planes[i], from.stepBytes, planes[i], stepBytes, size, rows ? kernel.taps : &kUnit, rows ? kernel.radius : 0,
        columns ? kernel.taps : &kUnit, columns ? kernel.radius : 0, ippBorderRepl));
  }
}

// Grey-level morphology of every plane:
//  - Dilate(src, element, extent, flag) / Erode: at each pixel the maximum
//    (minimum) of src over the member positions (non-zero bytes) of the
//    (2 extent + 1)^2 element centred there. With flag false the window holds
//    only the positions inside the plane (a pixel whose window holds none
//    keeps its value); with flag true it also reads the samples around src,
//    which must then be a view with a frame of at least extent pixels of
//    its parent on every side.
//  - Max(src, radius) / Min(src, radius): the dilation / erosion by the full
//    square of half-width radius, window inside the plane.
// A NaN in the window gives NaN. The full square is the platform's square
// filter (ippiFilterMaxSquare / ippiFilterMinSquare): the window's part inside
// the plane is the window over replicated edges, and its cost per sample does
// not depend on the radius, nor its memory grow with it beyond the plane;
// other elements cost one pass per member.
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "filters/filter_checks.h"
#include "image/operand_checks.h"
#include "image/zo_image.h"
#include "platform/ipp/ipp.h"
#include "platform/ipp/parallel.h"

namespace {

struct Member {
  int dx, dy;
};

float Combine(bool maximum, float a, float b) {
  if (a != a || b != b) return a + b;
  return maximum ? (a > b ? a : b) : (a < b ? a : b);
}

// One plane by a general element: rows split over threads.
void MorphPlane(const float* s, int sStep, float* d, int dStep, int w, int h, const std::vector<Member>& members,
                bool hasCentre, bool inMemory, bool maximum) {
  const float identity = maximum ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  zo::ForRanges(h, int64_t{w} * static_cast<int64_t>(members.size()), [&](int64_t y0, int64_t y1) {
    std::vector<uint8_t> any(static_cast<size_t>(w));
    for (int64_t y = y0; y < y1; ++y) {
      float* out = reinterpret_cast<float*>(reinterpret_cast<char*>(d) + y * dStep);
      for (int x = 0; x < w; ++x) out[x] = identity;
      std::fill(any.begin(), any.end(), uint8_t{0});
      for (const Member& m : members) {
        const int64_t sy = y + m.dy;
        if (!inMemory && (sy < 0 || sy >= h)) continue;
        const float* row = reinterpret_cast<const float*>(reinterpret_cast<const char*>(s) + sy * sStep);
        const int x0 = inMemory ? 0 : std::max(0, -m.dx);
        const int x1 = inMemory ? w : std::min(w, w - m.dx);
        for (int x = x0; x < x1; ++x) out[x] = Combine(maximum, out[x], row[x + m.dx]);
        if (!hasCentre)
          for (int x = x0; x < x1; ++x) any[static_cast<size_t>(x)] = 1;
      }
      if (!hasCentre) {
        const float* row = reinterpret_cast<const float*>(reinterpret_cast<const char*>(s) + y * sStep);
        for (int x = 0; x < w; ++x)
          if (!any[static_cast<size_t>(x)]) out[x] = row[x];
      }
    }
  });
}

// The checks of a dilation or erosion; returns the source to read: src, or a
// copy of it (and of the frame read around it with flag) in `holder` when the
// target overlaps them.
const ZoImage& PrepareMorph(ZoImage& target, const ZoImage& src, int extent, bool flag, const char* operation,
                            zo_image::FramedCopy& holder) {
  target.AllocateLike(src);
  zo_filters::RequireSource(src, operation);
  const std::string what = std::string(operation) + " extent";
  zo::Require(extent >= 0 && extent <= (1 << 20), what.c_str(), "lie in 0 .. 1048576", extent);
  zo_filters::RequireSameSize(target, src, operation);
  zo_filters::RequireTargetHolds(target, src.size, src.planeCount, operation);
  if (flag) zo_image::RequireSurroundings(src, extent, "source", operation);
  return zo_image::AsOnEntry(src, target, src.size, zo_image::Reads::kAnywhere, flag ? extent : 0, holder);
}

// Every plane by the full square of half-width extent.
void SquarePlanes(ZoImage& target, const ZoImage& src, int extent, bool flag, bool maximum) {
  const IppiBorderType border = flag ? ippBorderInMem : ippBorderRepl;
  for (int p = 0; p < src.planeCount; ++p) {
    const IppStatus st = (maximum ? ippiFilterMaxSquare_32f_C1R : ippiFilterMinSquare_32f_C1R)(
        src.planes[p], src.stepBytes, target.planes[p], target.stepBytes, src.size, extent, border);
    if (st == ippStsNoMemErr) throw NO_MEMORY_ERROR();
  }
}

void Morph(ZoImage& target, const ZoImage& src, const unsigned char* element, int extent, bool flag, bool maximum,
           const char* operation) {
  const std::string elementWhat = std::string(operation) + " structuring element";
  zo::Require(element != nullptr, elementWhat.c_str(), "be given", "none");
  zo_image::FramedCopy holder;
  const ZoImage& s = PrepareMorph(target, src, extent, flag, operation, holder);
  const int k = 2 * extent + 1;
  // A full square is told by one look for a zero byte, before any member is listed.
  const size_t bytes = static_cast<size_t>(k) * static_cast<size_t>(k);
  if (std::memchr(element, 0, bytes) == nullptr) {
    SquarePlanes(target, s, extent, flag, maximum);
    return;
  }
  std::vector<Member> members;
  for (int j = 0; j < k; ++j)
    for (int i = 0; i < k; ++i)
      if (element[static_cast<size_t>(j) * k + i]) members.push_back({i - extent, j - extent});
  const bool hasCentre = element[static_cast<size_t>(extent) * k + extent] != 0;
  for (int p = 0; p < src.planeCount; ++p)
    MorphPlane(s.planes[p], s.stepBytes, target.planes[p], target.stepBytes, src.size.width, src.size.height, members,
               hasCentre || flag, flag, maximum);
}

// The full square of half-width radius, window inside the plane.
void Square(ZoImage& target, const ZoImage& src, int radius, bool maximum, const char* operation) {
  zo_image::FramedCopy holder;
  SquarePlanes(target, PrepareMorph(target, src, radius, false, operation, holder), radius, false, maximum);
}

}  // namespace

void ZoImage::Dilate(const ZoImage& src, unsigned char* element, int extent, bool flag) {
  Morph(*this, src, element, extent, flag, true, "Dilate");
}

void ZoImage::Erode(const ZoImage& src, unsigned char* element, int extent, bool flag) {
  Morph(*this, src, element, extent, flag, false, "Erode");
}

void ZoImage::Max(const ZoImage& src, int radius) { Square(*this, src, radius, true, "Max"); }

void ZoImage::Min(const ZoImage& src, int radius) { Square(*this, src, radius, false, "Min"); }

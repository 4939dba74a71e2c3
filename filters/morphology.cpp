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
// A NaN in the window gives NaN. The full square runs in constant time per
// sample whatever its size; other elements cost one pass per member.
//
// The full square inside the plane is the maximum (minimum) over the window's
// part inside the plane, the same as over a window fed by replicated edges.
// The platform's square filter widens every row by the radius and keeps a
// window's height of such rows: fine while the window is small beside the
// plane. A window that is large beside the plane is done here instead as a
// row pass and a column pass over windows clipped to the plane (clamped
// indices, no padded copy), whose cost is that of the plane whatever the
// radius. Both pick the same sample of every window; only which of two equal
// samples is kept may differ, which shows only as the sign of a zero (or a
// NaN's payload, which is not kept anyway).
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

// Columns handed to one thread at a time by the clipped column pass.
constexpr int64_t kColumnsPerRange = 64;

// out[i] for i < n = the extreme of v[j] over j in [i - r, i + r] clipped to
// [0, n): van Herk / Gil-Werman over the line widened by r' = min(r, n - 1)
// replicated samples on each side (a wider window holds no other sample),
// read through clamped indices. prefix and suffix hold n + 2 r' floats.
void ClippedExtremeLine(const float* v, float* out, int n, int r, bool maximum, float* prefix, float* suffix) {
  const int64_t rr = std::min<int64_t>(r, n - 1);
  const int64_t k = 2 * rr + 1;
  const int64_t m = n + 2 * rr;
  auto at = [&](int64_t i) { return v[std::min<int64_t>(std::max<int64_t>(i - rr, 0), n - 1)]; };
  for (int64_t b = 0; b < m; b += k) {
    const int64_t e = std::min(b + k, m);
    prefix[b] = at(b);
    for (int64_t i = b + 1; i < e; ++i) prefix[i] = Combine(maximum, prefix[i - 1], at(i));
    suffix[e - 1] = at(e - 1);
    for (int64_t i = e - 2; i >= b; --i) suffix[i] = Combine(maximum, at(i), suffix[i + 1]);
  }
  for (int64_t x = 0; x < n; ++x) out[x] = Combine(maximum, suffix[x], prefix[x + k - 1]);
}

// Row y of d = the extreme down each column of t over rows [y - r, y + r]
// clipped to the plane: the blocks of ClippedExtremeLine taken down the
// columns, whole rows of a chunk of columns at a time. For the output rows of
// one block of k widened rows it keeps that block's suffixes (k rows of the
// chunk) and one running prefix of the next block.
void ClippedColumns(const float* t, int64_t tFloats, float* d, int64_t dFloats, int w, int h, int r, bool maximum) {
  const int64_t rr = std::min<int64_t>(r, h - 1);
  const int64_t k = 2 * rr + 1;
  auto row = [&](int64_t i) { return t + std::min<int64_t>(std::max<int64_t>(i - rr, 0), h - 1) * tFloats; };
  const int64_t chunks = (w + kColumnsPerRange - 1) / kColumnsPerRange;
  zo::ForRanges(chunks, int64_t{h} * 4 * kColumnsPerRange, [&](int64_t c0, int64_t c1) {
    const int64_t x0 = c0 * kColumnsPerRange, n = std::min<int64_t>(w, c1 * kColumnsPerRange) - x0;
    std::vector<float> suffixRows(static_cast<size_t>(k * n)), prefix(static_cast<size_t>(n));
    for (int64_t b = 0; b < h; b += k) {
      // Suffix row j: the extreme over widened rows b + j .. b + k - 1.
      float* below = suffixRows.data() + (k - 1) * n;
      const float* src = row(b + k - 1) + x0;
      for (int64_t x = 0; x < n; ++x) below[x] = src[x];
      for (int64_t j = k - 2; j >= 0; --j) {
        float* s = suffixRows.data() + j * n;
        src = row(b + j) + x0;
        for (int64_t x = 0; x < n; ++x) s[x] = Combine(maximum, src[x], s[x + n]);
      }
      // Output row b + j: the suffix from row b + j, and for j > 0 the prefix
      // of the next block up to its row j - 1.
      const int64_t rows = std::min<int64_t>(k, h - b);
      for (int64_t j = 0; j < rows; ++j) {
        const float* s = suffixRows.data() + j * n;
        float* out = d + (b + j) * dFloats + x0;
        if (j == 0) {
          for (int64_t x = 0; x < n; ++x) out[x] = s[x];
          continue;
        }
        src = row(b + k + j - 1) + x0;
        if (j == 1) {
          for (int64_t x = 0; x < n; ++x) prefix[x] = src[x];
        } else {
          for (int64_t x = 0; x < n; ++x) prefix[x] = Combine(maximum, prefix[x], src[x]);
        }
        for (int64_t x = 0; x < n; ++x) out[x] = Combine(maximum, s[x], prefix[x]);
      }
    }
  });
}

// One plane by the full square of half-width r inside the plane, as a row pass
// into a plane of its own and a column pass from it; d may be s.
void ClippedSquarePlane(const float* s, int sStep, float* d, int dStep, int w, int h, int r, bool maximum) {
  ZoImage rows(IppiSize{w, h}, 1);
  float* t = rows.planes[0];
  const int64_t tFloats = rows.stepBytes / 4;
  zo::ForRanges(h, int64_t{w} * 3, [&](int64_t y0, int64_t y1) {
    std::vector<float> prefix(static_cast<size_t>(3) * w), suffix(static_cast<size_t>(3) * w);
    for (int64_t y = y0; y < y1; ++y) {
      const float* row = reinterpret_cast<const float*>(reinterpret_cast<const char*>(s) + y * sStep);
      ClippedExtremeLine(row, t + y * tFloats, w, r, maximum, prefix.data(), suffix.data());
    }
  });
  ClippedColumns(t, tFloats, d, dStep / 4, w, h, r, maximum);
}

// Whether the platform's square filter would hold more than the plane itself
// in its rows widened by the radius: about two windows' heights of them.
bool WindowLargeBesidePlane(IppiSize size, int r) {
  const int64_t k = 2 * int64_t{r} + 1;
  return 2 * k * (size.width + 2 * int64_t{r}) > int64_t{size.width} * size.height;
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
  if (!flag && extent > 0 && WindowLargeBesidePlane(src.size, extent)) {
    for (int p = 0; p < src.planeCount; ++p)
      ClippedSquarePlane(src.planes[p], src.stepBytes, target.planes[p], target.stepBytes, src.size.width,
                         src.size.height, extent, maximum);
    return;
  }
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

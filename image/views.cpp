// Views of a ZoImage (planes, sections, regions, strips), element access, and
// DoMP, which cuts two images into bands and 10-row strips and runs a
// function on each pair of strips, the bands in parallel.
//
// A view shares its source's samples and row step and owns at most its own
// pointer array; it tests no bounds and must end before its source. It
// records its frame: how far the image it was made from reaches around it.
#include "image/zo_image.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>

#include "platform/ipp/parallel.h"
#include "platform/ipp/refusal.h"

namespace {

// a + b, held to the range of an int (a view made far outside its parent).
int AddClamped(int64_t a, int64_t b) {
  const int64_t sum = a + b;
  return static_cast<int>(std::max<int64_t>(INT_MIN, std::min<int64_t>(INT_MAX, sum)));
}

}  // namespace

// The view's frame is src's frame plus the part of src around the view.
ZoImage ZoImage::ViewOf(const ZoImage& src, int x, int y, int width, int height, int kind) {
  ZoImage view;
  view.ownership = kind;
  view.stepBytes = src.stepBytes;
  view.size = IppiSize{width, height};
  view.frame = ZoFrame{AddClamped(src.frame.left, x), AddClamped(src.frame.top, y),
                       AddClamped(src.frame.right, int64_t{src.size.width} - x - width),
                       AddClamped(src.frame.bottom, int64_t{src.size.height} - y - height)};
  if (src.planeCount > 0) {
    const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(y) * (src.stepBytes / 4) + x;
    std::unique_ptr<float*[]> array(new float*[src.planeCount]);
    for (int i = 0; i < src.planeCount; ++i) array[i] = src.planes[i] + offset;
    view.planes = array.release();
    view.planeCount = src.planeCount;
  }
  return view;
}

ZoImage ZoImage::PlaneOf(const ZoImage& src, int i) {
  ZoImage view;
  view.ownership = PLANE_VIEW;
  view.stepBytes = src.stepBytes;
  view.size = src.size;
  view.frame = src.frame;
  if (src.planeCount > 0) {
    view.planes = src.planes + i;
    view.planeCount = 1;
  }
  return view;
}

ZoImage ZoImage::Plane(int i) { return PlaneOf(*this, i); }
ZoImage ZoImage::Plane(int i) const { return PlaneOf(*this, i); }

ZoImage ZoImage::Sub_Section(int x, int y) {
  return ViewOf(*this, x, y, size.width - 2 * x, size.height - 2 * y, SECTION_VIEW);
}
ZoImage ZoImage::Sub_Section(int x, int y) const {
  return ViewOf(*this, x, y, size.width - 2 * x, size.height - 2 * y, SECTION_VIEW);
}
ZoImage ZoImage::Sub_Section(int b) { return Sub_Section(b, b); }
ZoImage ZoImage::Sub_Section(int b) const { return Sub_Section(b, b); }

ZoImage ZoImage::ROI(int x, int y, int width, int height) { return ViewOf(*this, x, y, width, height, ROI_VIEW); }
ZoImage ZoImage::ROI(int x, int y, int width, int height) const {
  return ViewOf(*this, x, y, width, height, ROI_VIEW);
}
ZoImage ZoImage::ROI(const ZoRect& r) { return ROI(r.x, r.y, r.width, r.height); }
ZoImage ZoImage::ROI(const ZoRect& r) const { return ROI(r.x, r.y, r.width, r.height); }

ZoImage ZoImage::ROI_BOX(int x0, int x1, int y0, int y1) {
  return ViewOf(*this, x0, y0, x1 - x0 + 1, y1 - y0 + 1, ROI_VIEW);
}

ZoImage Sub_Section_Aux(const ZoImage& src, int dx, int dy) { return src.Sub_Section(dx, dy); }

// Makes this image strip `index` of `count` strips of src: strips of
// size.height rows, consecutive strips sharing `overlap` rows; the last strip
// takes the rows that remain. Whatever this image held is released first, so
// an image that owns samples cannot be made a strip of itself.
void ZoImage::Block(const ZoImage& src, IppiSize size, int index, int count, int overlap) {
  if (&src == this && (expendedBlock || (ownership == OWNS_BLOCK && planeCount > 0)))
    zo::Refuse("the source of ZoImage::Block", "not be the target itself while the target owns its samples",
               "the target");
  const int advance = size.height - overlap;
  const int height = index == count - 1 ? src.size.height - advance * (count - 1) : size.height;
  ZoImage view = ViewOf(src, 0, index * advance, size.width, height, SECTION_VIEW);
  ReleaseStorage();
  ResetEmpty();
  planeCount = view.planeCount;
  planes = view.planes;
  stepBytes = view.stepBytes;
  this->size = view.size;
  ownership = view.ownership;
  frame = view.frame;
  view.planes = nullptr;  // handed over to this image
  view.planeCount = 0;
}

float* ZoImage::At(int plane, int x, int y) const {
  return planes[plane] + x + static_cast<std::ptrdiff_t>(y) * (stepBytes / 4);
}

// Four bands for images of 200 rows or more, else one; each band is walked
// top to bottom in strips of 10 rows (the last strip of a band takes what
// remains). A failure inside a band (a view's pointer array, or the strip
// function itself) stops the remaining work and is rethrown after the loop.
void DoMP(ZoImage& image1, ZoImage& image2, void (*stripFunction)(ZoImage&, ZoImage&, void*), void* data) {
  zo::Require(stripFunction != nullptr, "the strip function of DoMP", "be given", "none");
  const int height = image1.size.height;
  const int width = image1.size.width;
  const int bands = height >= 200 ? 4 : 1;
  const int bandHeight = static_cast<int>(ceilf(static_cast<float>(height) / static_cast<float>(bands)));

  // One band per thread of a fixed team; a failure in one band also stops
  // the strips the other bands have not begun.
  std::atomic<bool> failed{false};
  zo::ForFixedTeam(bands, [&](int i) {
    try {
      ZoImage bandA;
      ZoImage bandB;
      bandA.Block(image1, IppiSize{width, bandHeight}, i, bands, 0);
      bandB.Block(image2, IppiSize{width, bandHeight}, i, bands, 0);
      const int strips = static_cast<int>(ceilf(static_cast<float>(bandA.size.height) / 10.0f));
      for (int j = 0; j < strips && !failed.load(std::memory_order_relaxed); ++j) {
        ZoImage a;
        ZoImage b;
        a.Block(bandA, IppiSize{width, 10}, j, strips, 0);
        b.Block(bandB, IppiSize{width, 10}, j, strips, 0);
        stripFunction(a, b, data);
      }
    } catch (...) {
      failed.store(true, std::memory_order_relaxed);
      throw;
    }
  });
}

// The checks ZoImage operations make of their operands before any sample
// changes, refused through the one refusal helper (platform/ipp/refusal.h)
// with messages such as
//   "the source of ZoImage::Resize must have at least 3 planes (given 2)".
#pragma once

#include <cstdint>
#include <string>

#include "image/zo_image.h"
#include "platform/ipp/refusal.h"

namespace zo_image {

// The subject of a refusal: "the target of ZoImage::Pad".
inline std::string OperandOf(const char* role, const char* operation) {
  return std::string("the ") + role + " of " + operation;
}

// Refuses unless `image` has at least `needed` planes (operands are read
// plane by plane by index, so fewer would be read past their pointer array).
inline void RequirePlanes(const ZoImage& image, int needed, const char* role, const char* operation) {
  if (image.planeCount < needed) {
    zo::Refuse(OperandOf(role, operation), "have at least " + std::to_string(needed) + " planes", image.planeCount);
  }
}

// Refuses unless `image` is at least `size` in both directions; `rule` names
// what the size is, e.g. "cover the target's".
inline void RequireCovers(const ZoImage& image, IppiSize size, const char* role, const char* rule,
                          const char* operation) {
  if (image.size.width < size.width || image.size.height < size.height) {
    zo::Refuse(OperandOf(role, operation), std::string(rule) + " " + zo::SizeText(size), zo::SizeText(image.size));
  }
}

// Refuses a source that is the target itself where the operation cannot run in place.
inline void RequireNotSelf(const ZoImage& image, const ZoImage& src, const char* operation) {
  if (&image == &src) zo::Refuse(OperandOf("source", operation), "not be the target itself", "the target");
}

// Whether any plane of a shares a sample with any plane of b (an image
// shares with itself when it has planes). The one test of overlapping
// operands that the operations which copy an operand first go through.
inline bool SharesSamples(const ZoImage& a, const ZoImage& b) {
  if (&a == &b) return a.planeCount > 0;
  auto span = [](const ZoImage& image, int plane, uintptr_t* first, uintptr_t* last) {
    *first = reinterpret_cast<uintptr_t>(image.planes[plane]);
    const int64_t rows = image.size.height > 0 ? image.size.height - 1 : 0;
    const int64_t width = image.size.width > 0 ? image.size.width : 0;
    *last = *first + static_cast<uintptr_t>(rows * image.stepBytes + width * 4);
  };
  for (int i = 0; i < a.planeCount; ++i) {
    uintptr_t a0, a1;
    span(a, i, &a0, &a1);
    for (int j = 0; j < b.planeCount; ++j) {
      uintptr_t b0, b1;
      span(b, j, &b0, &b1);
      if (a0 < b1 && b0 < a1) return true;
    }
  }
  return false;
}

// The first source of an operation that allocates an empty target like it
// must have planes. An empty source into an empty target is the
// allocate-like-source rule asking for a block of zero planes: NO_MEMORY_ERROR,
// the target staying empty, as with every operation under that rule. Into a
// target with planes it is refused; `what` names it ("HighPassPS source").
inline void RequireSourcePlanes(ZoImage& target, const ZoImage& src, const char* what) {
  if (src.planeCount >= 1) return;
  target.AllocateLike(src);
  zo::Refuse(what, "have at least one plane", src.planeCount);
}

// Refuses unless the whole window of half-width `reach` around every pixel of
// `image` lies inside the image it was made from: a frame of at least `reach`
// pixels on every side. An operation that reads around its operand (an
// in-memory border, a window that leaves the view) checks this first.
inline void RequireSurroundings(const ZoImage& image, int reach, const char* role, const char* operation) {
  const ZoFrame f = image.Frame();
  if (f.left >= reach && f.top >= reach && f.right >= reach && f.bottom >= reach) return;
  zo::Refuse(OperandOf(role, operation) + ", read " + std::to_string(reach) + " pixels beyond its edges,",
             "be a view with at least that many pixels of its parent image on every side",
             "a frame of " + std::to_string(f.left) + " left, " + std::to_string(f.top) + " top, " +
                 std::to_string(f.right) + " right, " + std::to_string(f.bottom) + " bottom");
}

}  // namespace zo_image

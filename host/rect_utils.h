// Small rectangle helpers the host's parts share.
#pragma once

#include <algorithm>
#include <string>

#include "platform/host/host_types.h"

namespace zohost {

inline bool EmptyRect(const VRect& r) { return r.right <= r.left || r.bottom <= r.top; }

// The common part of two rectangles; all 0 when they do not meet.
inline VRect Intersect(const VRect& a, const VRect& b) {
  VRect r{std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
          std::min(a.right, b.right)};
  if (EmptyRect(r)) return VRect{0, 0, 0, 0};
  return r;
}

inline VRect Widen(const Rect& r) { return VRect{r.top, r.left, r.bottom, r.right}; }

inline bool SameRect(const VRect& a, const VRect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

inline std::string RectText(const VRect& r) {
  return "(top " + std::to_string(r.top) + ", left " + std::to_string(r.left) + ", bottom " +
         std::to_string(r.bottom) + ", right " + std::to_string(r.right) + ")";
}

}  // namespace zohost

// Refusals and small helpers the filter operations share: the source and
// target shapes a call needs and the kernel radius of a Gaussian. (A source
// read beyond its edges is checked by zo_image::RequireSurroundings.)
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "image/zo_image.h"
#include "platform/ipp/refusal.h"

namespace zo_filters {

inline std::string SizeText(IppiSize s) { return std::to_string(s.width) + " x " + std::to_string(s.height); }

// src has planes and samples.
inline void RequireSource(const ZoImage& src, const char* operation) {
  const std::string what = std::string(operation) + " source";
  zo::Require(src.planeCount >= 1, what.c_str(), "have at least one plane", src.planeCount);
  zo::Require(src.size.width >= 1 && src.size.height >= 1, what.c_str(), "have at least one sample",
              SizeText(src.size));
}

// The target holds `planes` planes of `size`.
inline void RequireTargetHolds(const ZoImage& target, IppiSize size, int planes, const char* operation) {
  const std::string what = std::string(operation) + " target";
  const std::string planeRule = "have at least " + std::to_string(planes) + " planes";
  zo::Require(target.planeCount >= planes, what.c_str(), planeRule.c_str(), target.planeCount);
  const std::string sizeRule = "be at least " + SizeText(size);
  zo::Require(target.size.width >= size.width && target.size.height >= size.height, what.c_str(), sizeRule.c_str(),
              SizeText(target.size));
}

// The source covers the target's region with at least `planes` planes.
inline void RequireSourceCovers(const ZoImage& src, const ZoImage& target, int planes, const char* operation) {
  const std::string what = std::string(operation) + " source";
  const std::string planeRule = "have at least " + std::to_string(planes) + " planes";
  zo::Require(src.planeCount >= planes, what.c_str(), planeRule.c_str(), src.planeCount);
  const std::string sizeRule = "be at least the target's " + SizeText(target.size);
  zo::Require(src.size.width >= target.size.width && src.size.height >= target.size.height, what.c_str(),
              sizeRule.c_str(), SizeText(src.size));
}

// The float radius extent x sigma raised to a whole number, refused when it
// is not a number or too large for a kernel; 0 or less is returned as is.
inline int GaussianRadius(int extent, float sigma, const char* operation) {
  const std::string what = std::string(operation) + " sigma";
  zo::Require(!std::isnan(sigma), what.c_str(), "be a number", sigma);
  const float r = std::ceil(static_cast<float>(extent) * sigma);
  const std::string radius = std::string(operation) + " kernel radius (extent x sigma)";
  zo::Require(r <= 1048576.0f, radius.c_str(), "be at most 1048576", r);
  return r <= 0.0f ? 0 : static_cast<int>(r);
}

}  // namespace zo_filters

namespace zo_filters {

// The target has exactly src's size.
inline void RequireSameSize(const ZoImage& target, const ZoImage& src, const char* operation) {
  const std::string what = std::string(operation) + " target";
  const std::string rule = "have the source's size " + SizeText(src.size);
  zo::Require(target.size.width == src.size.width && target.size.height == src.size.height, what.c_str(), rule.c_str(),
              SizeText(target.size));
}

}  // namespace zo_filters

// The host's document: planes of samples and an optional selection.
#include "host/document.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace zohost {

namespace {

void CheckShape(int32_t width, int32_t height, int64_t planes, int32_t depth) {
  if (width < 1 || height < 1)
    throw std::invalid_argument("document size " + std::to_string(width) + " x " + std::to_string(height) +
                                " is not positive");
  if (planes < 1 || planes > 16)
    throw std::invalid_argument("document plane count " + std::to_string(planes) + " is not 1 to 16");
  if (depth != 8 && depth != 16 && depth != 32)
    throw std::invalid_argument("document depth " + std::to_string(depth) + " is not 8, 16 or 32");
}

}  // namespace

// Validation runs before any member is set, so a throw leaves no half-made document; e.g. 20
// planes or depth 12 throws here.
Document::Document(int32_t width, int32_t height, int32_t planes, int32_t depth) {
  CheckShape(width, height, planes, depth);
  width_ = width;
  height_ = height;
  planes_ = planes;
  depth_ = depth;
  // Bytes per plane are width × height × bytes per sample, with the products in size_t so they do
  // not overflow int32_t; e.g. 4 × 3 at 16 bits gives 4·3·2 = 24 bytes, all zero.
  const size_t bytes = size_t(width) * size_t(height) * size_t(depth / 8);
  planes_data_.assign(size_t(planes), std::vector<uint8_t>(bytes, 0));
}

Document::Document(int32_t width, int32_t height, int32_t depth, std::vector<std::vector<uint8_t>> planes) {
  // Both the plane count and every plane's length are checked before any member changes.
  CheckShape(width, height, int64_t(planes.size()), depth);
  const size_t bytes = size_t(width) * size_t(height) * size_t(depth / 8);
  for (const std::vector<uint8_t>& p : planes)
    if (p.size() != bytes)
      throw std::invalid_argument("a document plane of " + std::to_string(p.size()) + " bytes, not " +
                                  std::to_string(bytes));
  width_ = width;
  height_ = height;
  depth_ = depth;
  // Read before the move on the next line leaves `planes` empty.
  planes_ = int32_t(planes.size());
  planes_data_ = std::move(planes);
}

uint8_t* Document::SampleAddress(int32_t plane, int32_t x, int32_t y) {
  // The offset is (y × width + x) × bytes per sample; e.g. width 4 at 16 bits, x 1, y 2 gives
  // (2·4+1)·2 = 18. Nothing is range-checked, so callers keep plane, x and y inside the document.
  return PlaneData(plane) + (size_t(y) * size_t(width_) + size_t(x)) * size_t(BytesPerSample());
}

const uint8_t* Document::SampleAddress(int32_t plane, int32_t x, int32_t y) const {
  return PlaneData(plane) + (size_t(y) * size_t(width_) + size_t(x)) * size_t(BytesPerSample());
}

// memcpy reads the sample without needing the address aligned for uint16_t or float, in native
// byte order; any depth other than 8 and 16 is read as a 4-byte float.
double SampleValue(const uint8_t* p, int32_t depth) {
  switch (depth) {
    case 8:
      return *p;
    case 16: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    default: {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}

double Document::Sample(int32_t plane, int32_t x, int32_t y) const {
  return SampleValue(SampleAddress(plane, x, y), depth_);
}

void Document::SetSample(int32_t plane, int32_t x, int32_t y, double value) {
  uint8_t* p = SampleAddress(plane, x, y);
  // A NaN fails `v > 0`, so it gives 0 like negatives; values at or over `top` give `top`; others
  // round by the current rounding mode (to nearest, ties to even by default), e.g. 2.5 → 2 and 300
  // → 255 at 8 bits.
  auto integer = [](double v, double top) {
    if (!(v > 0)) return 0.0;  // also NaN
    return v >= top ? top : std::nearbyint(v);
  };
  switch (depth_) {
    case 8:
      *p = uint8_t(integer(value, 255));
      break;
    case 16: {
      const uint16_t v = uint16_t(integer(value, 65535));
      std::memcpy(p, &v, 2);
      break;
    }
    default: {
      // At 32 bits the value is only narrowed to float, with no clamping.
      const float v = float(value);
      std::memcpy(p, &v, 4);
      break;
    }
  }
}

void Document::SetSelection(std::vector<uint8_t> coverage) {
  // The length must be exactly width × height, so an empty vector throws for any non-empty
  // document; ClearSelection is the way to drop a selection.
  if (coverage.size() != size_t(width_) * size_t(height_))
    throw std::invalid_argument("selection of " + std::to_string(coverage.size()) + " bytes for a " +
                                std::to_string(width_) + " x " + std::to_string(height_) + " document");
  selection_ = std::move(coverage);
}

VRect Document::SelectionBounds() const {
  // The box starts inverted (top at height, left at width, bottom and right 0) so the first
  // covered pixel sets all four; bottom and right are exclusive, e.g. only (2,1) covered gives top
  // 1, left 2, bottom 2, right 3.
  VRect r{height_, width_, 0, 0};
  bool any = false;
  for (int32_t y = 0; y < height_; ++y) {
    for (int32_t x = 0; x < width_; ++x) {
      // SelectionAt indexes selection_ directly, so this needs a selection to have been set.
      if (SelectionAt(x, y) == 0) continue;
      any = true;
      r.top = std::min(r.top, y);
      r.bottom = std::max(r.bottom, y + 1);
      r.left = std::min(r.left, x);
      r.right = std::max(r.right, x + 1);
    }
  }
  // With no covered pixel the inverted box would be left, so an all-zero rectangle is returned
  // instead.
  return any ? r : VRect{0, 0, 0, 0};
}

bool Document::SameSamples(const Document& other) const {
  return width_ == other.width_ && height_ == other.height_ && planes_ == other.planes_ &&
         depth_ == other.depth_ && planes_data_ == other.planes_data_;
}

namespace {

// Layers and the merged image: this document's size and depth, colour planes
// and at most a transparency plane.
void CheckPart(const Document& doc, const Document& part, const char* what) {
  // A layer with 2 planes (grey plus transparency) or 4 planes (RGB plus transparency) passes; 5
  // planes fails the plane check because ColourPlanes() is 3 and at most 4 are allowed.
  if (part.Empty() || part.Width() != doc.Width() || part.Height() != doc.Height() || part.Depth() != doc.Depth())
    throw std::invalid_argument(std::string(what) + " must have the document's size and depth (given " +
                                std::to_string(part.Width()) + " x " + std::to_string(part.Height()) + " at " +
                                std::to_string(part.Depth()) + " bits)");
  if (part.Planes() > part.ColourPlanes() + 1)
    throw std::invalid_argument(std::string(what) + " must have colour planes and at most a transparency (given " +
                                std::to_string(part.Planes()) + " planes)");
}

}  // namespace

void Document::AddLayer(std::string name, Document pixels) {
  CheckPart(*this, pixels, "a layer");
  // Layers are appended in call order, so the first one added is the bottom.
  layers_.push_back(Layer{std::move(name), std::move(pixels)});
}

void Document::SetMerged(Document merged) {
  CheckPart(*this, merged, "the merged image");
  // assign(1, …) replaces any earlier merged image, keeping merged_ at none or one.
  merged_.assign(1, std::move(merged));
}

}  // namespace zohost

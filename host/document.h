// A document as the host keeps it: planes of samples at the depth the filter
// sees (8-bit 0..255, 16-bit 0..32768, 32-bit float), stored plane by plane,
// and an optional selection of one coverage byte per pixel (0 unselected,
// 255 fully selected, values between partly selected).
//
// The document's own planes are the target: the colour planes (1 grey or 3
// RGB), then the transparency when there is one more, then extra (alpha)
// channels. A layered document also has layers and a merged image, which
// the document description offers for reading: each is colour planes at the
// document's size and depth, with a transparency plane when it has one more.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/host_types.h"

namespace zohost {

struct Layer;

// A sample's bytes as a number: the stored integer at 8 and 16 bits, the float at 32.
double SampleValue(const uint8_t* p, int32_t depth);

class Document {
 public:
  Document() = default;
  // Throws std::invalid_argument for a size below 1, fewer than 1 or more than
  // 16 planes, or a depth other than 8, 16 and 32.
  Document(int32_t width, int32_t height, int32_t planes, int32_t depth);
  // Takes planes already filled (each Width() x Height() samples, rows with
  // no padding), so a reader hands over what it decoded without a copy.
  // Throws std::invalid_argument as above, or when a plane's size differs.
  Document(int32_t width, int32_t height, int32_t depth, std::vector<std::vector<uint8_t>> planes);

  bool Empty() const { return planes_ == 0; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t Planes() const { return planes_; }
  int32_t Depth() const { return depth_; }
  int32_t BytesPerSample() const { return depth_ / 8; }

  // A sample as a number: the stored integer at 8 and 16 bits, the float at 32.
  double Sample(int32_t plane, int32_t x, int32_t y) const;
  // Stores a number: rounded to nearest and saturated to 0..255 or 0..65535 at
  // 8 and 16 bits (a NaN stores 0), converted to float at 32 bits.
  void SetSample(int32_t plane, int32_t x, int32_t y, double value);
  // Raw bytes of one plane, rows of Width() samples with no padding.
  uint8_t* PlaneData(int32_t plane) { return planes_data_[size_t(plane)].data(); }
  const uint8_t* PlaneData(int32_t plane) const { return planes_data_[size_t(plane)].data(); }
  uint8_t* SampleAddress(int32_t plane, int32_t x, int32_t y);
  const uint8_t* SampleAddress(int32_t plane, int32_t x, int32_t y) const;

  // Selection: Width() x Height() coverage bytes, row after row. Throws
  // std::invalid_argument when the size does not match.
  void SetSelection(std::vector<uint8_t> coverage);
  void ClearSelection() { selection_.clear(); }
  bool HasSelection() const { return !selection_.empty(); }
  const std::vector<uint8_t>& Selection() const { return selection_; }
  uint8_t SelectionAt(int32_t x, int32_t y) const { return selection_[size_t(y) * size_t(width_) + size_t(x)]; }
  // Bounding box of the pixels with non-zero coverage; empty (all 0) when none.
  VRect SelectionBounds() const;

  // Same size, planes, depth and sample bytes (the selection, layers and
  // merged image are not compared).
  bool SameSamples(const Document& other) const;

  // Layers, bottom first, and the merged image. Each must have this
  // document's size and depth and 1 or 3 colour planes plus at most one
  // transparency plane; std::invalid_argument otherwise.
  void AddLayer(std::string name, Document pixels);
  const std::vector<Layer>& Layers() const { return layers_; }
  std::vector<Layer>& Layers() { return layers_; }
  void SetMerged(Document merged);
  // Null when there is none: the merged channels then read the document's own planes.
  const Document* Merged() const { return merged_.empty() ? nullptr : &merged_.front(); }
  Document* Merged() { return merged_.empty() ? nullptr : &merged_.front(); }
  // Colour planes: 3 from three planes up, else 1.
  int32_t ColourPlanes() const { return planes_ >= 3 ? 3 : 1; }

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t planes_ = 0;
  int32_t depth_ = 8;
  std::vector<std::vector<uint8_t>> planes_data_;
  std::vector<uint8_t> selection_;
  std::vector<Layer> layers_;
  std::vector<Document> merged_;  // none or one
};

struct Layer {
  std::string name;
  Document pixels;
};

}  // namespace zohost

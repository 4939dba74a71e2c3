// Float look-up table of ZoImage (Apply_Lut): every sample v, taken to be on the
// scale 0 to 1, is scaled by count - 0.001 (formed in double, rounded to float)
// and replaced by table[index], index = trunc((double)(v * scale) + 0.5). The
// table holds count + 1 entries (a sample of 1 reads entry count).
//
// Every plane is looked up as plane 0 is. An index outside the table is
// clamped to its ends (0 or count), and a NaN sample reads entry 0, so no
// sample ever reads outside the table. The scaling and the look-up run as one
// pass over the rows.
//
// ApplyLut (an image, two tables and a count) has no operation of its own and
// returns at once.
#include <cstdint>

#include "image/zo_image.h"
#include "platform/ipp/refusal.h"
#include "tone/plane_pass.h"

namespace {

// The table entry of a scaled sample, clamped to [0, count]; NaN gives 0.
inline int TableIndex(float scaled, int count) {
  const double d = static_cast<double>(scaled) + 0.5;
  if (d >= count) return count;
  if (d > 0.0) return static_cast<int>(d);  // truncation toward zero
  return 0;                                 // below 0.5 after the offset, or NaN
}

}  // namespace

void ZoImage::Apply_Lut(float* table, int count) {
  zo::Require(table != nullptr, "Apply_Lut table", "not be null", "a null pointer");
  zo::Require(count >= 1, "Apply_Lut count", "be at least 1", count);
  const float scale = static_cast<float>(count - 0.001);
  const float* entries = table;
  zo_tone::MapSamples(*this, *this, 2, [=](float v) { return entries[TableIndex(v * scale, count)]; });
}

void ZoImage::ApplyLut(ZoImage&, float*, float*, int) {}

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
// ApplyLut(src, inputs, outputs, count): the target (allocated like src when
// empty) becomes src sent through the tone curve given by count control
// points (inputs[i], outputs[i]), inputs strictly increasing: linear between
// neighbouring points, held at the first and last output outside them; a NaN
// sample takes the first output, as Apply_Lut reads its first entry. Every
// plane goes through the curve; a src that overlaps the target only partly is
// read from a copy.
#include <algorithm>
#include <cmath>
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

// The same index for tables of up to 2^22 entries, in single precision so that
// a run of samples is indexed on vectors: the scaled sample is clamped to
// [0, count - 0.5] (NaN to 0), and trunc(c + 0.5) is formed as the integer
// part of c plus one where its fraction is at least 0.5. Below 2^22 the
// integer part and the fraction are exact, so the index is the one above.
constexpr int kSingleIndexMaxCount = 1 << 22;
constexpr int kRun = 256;

void LookUpRows(ZoImage& image, const float* table, int count, float scale) {
  const float top = static_cast<float>(count - 0.5);  // exact below 2^22
  const int w = image.size.width;
  zo_tone::ForEachPlaneRow(image, 2, [&](int plane, int64_t y) {
    float* row = zo_tone::RowOf(image, plane, y);
    int index[kRun];
    for (int x0 = 0; x0 < w; x0 += kRun) {
      const int n = w - x0 < kRun ? w - x0 : kRun;
      float* v = row + x0;
#pragma omp simd
      for (int x = 0; x < n; ++x) {
        float c = v[x] * scale;
        c = c > 0.0f ? c : 0.0f;
        c = c < top ? c : top;
        const int whole = static_cast<int>(c);
        index[x] = whole + (c - static_cast<float>(whole) >= 0.5f ? 1 : 0);
      }
      for (int x = 0; x < n; ++x) v[x] = table[index[x]];
    }
  });
}

}  // namespace

void ZoImage::Apply_Lut(float* table, int count) {
  zo::Require(table != nullptr, "Apply_Lut table", "not be null", "a null pointer");
  zo::Require(count >= 1, "Apply_Lut count", "be at least 1", count);
  const float scale = static_cast<float>(count - 0.001);
  const float* entries = table;
  if (count <= kSingleIndexMaxCount) {
    LookUpRows(*this, entries, count, scale);
    return;
  }
  zo_tone::MapSamples(*this, *this, 2, [=](float v) { return entries[TableIndex(v * scale, count)]; });
}

namespace {

// The curve through the control points at v.
inline float CurveAt(const float* inputs, const float* outputs, int count, float v) {
  if (!(v > inputs[0])) return outputs[0];  // at or below the first point, or NaN
  if (v >= inputs[count - 1]) return outputs[count - 1];
  const int i = static_cast<int>(std::upper_bound(inputs, inputs + count, v) -
                                 inputs);  // inputs[i-1] < v < inputs[i] or v == inputs[i-1]
  const float x0 = inputs[i - 1], x1 = inputs[i], y0 = outputs[i - 1], y1 = outputs[i];
  return y0 + (v - x0) / (x1 - x0) * (y1 - y0);
}

}  // namespace

void ZoImage::ApplyLut(ZoImage& src, float* inputs, float* outputs, int count) {
  zo::Require(inputs != nullptr && outputs != nullptr, "ApplyLut tables", "not be null", "a null pointer");
  zo::Require(count >= 1, "ApplyLut count", "be at least 1", count);
  for (int i = 0; i < count; ++i) {
    zo::Require(std::isfinite(inputs[i]) && std::isfinite(outputs[i]), "ApplyLut control points", "be finite", i);
    if (i > 0) zo::Require(inputs[i] > inputs[i - 1], "ApplyLut inputs", "increase strictly", inputs[i]);
  }
  zo::Require(src.planeCount >= 1, "ApplyLut source", "have at least one plane", src.planeCount);
  if (planeCount > 0) zo_tone::RequireOperand(src, planeCount, size, "ApplyLut source");
  AllocateLike(src);
  ZoImage holder;
  const ZoImage& from = zo_tone::Unaliased(src, *this, holder);
  const float* xs = inputs;
  const float* ys = outputs;
  zo_tone::MapSamplesOneAtATime(*this, from, 4, [=](float v) { return CurveAt(xs, ys, count, v); });
}

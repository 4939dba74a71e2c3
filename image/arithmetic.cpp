// Per-sample arithmetic of ZoImage: the two-operand operators return an
// expression record (ZO_Generic_Params) that assignment evaluates plane by
// plane straight into the target; compound operators change an image in
// place; square root, exponential, logarithm, absolute value; minimum and
// maximum of plane 0; thresholds. Each operation is one whole-plane primitive
// call per plane over the target's size; primitive statuses are not looked at
// (a refused call leaves its plane as it was).
#include "image/zo_image.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "image/operand_checks.h"

namespace {

using zo_image::RequirePlanes;

ZO_Generic_Params ConstantRecord(const ZoImage* image, float value, ZoScalarOp op) {
  return ZO_Generic_Params{0, image, image, value, op, nullptr};
}

ZO_Generic_Params ImageRecord(const ZoImage* left, const ZoImage* right, ZoImageOp op) {
  return ZO_Generic_Params{1, left, right, 0.0f, nullptr, op};
}

}  // namespace

// ---- expression records -----------------------------------------------------------

ZO_Generic_Params ZoImage::operator-() const { return ConstantRecord(this, -1.0f, ippiMulC_32f_C1R); }
ZO_Generic_Params ZoImage::operator+(float value) const { return ConstantRecord(this, value, ippiAddC_32f_C1R); }
ZO_Generic_Params ZoImage::operator-(float value) const { return ConstantRecord(this, value, ippiSubC_32f_C1R); }
ZO_Generic_Params ZoImage::operator*(float value) const { return ConstantRecord(this, value, ippiMulC_32f_C1R); }
ZO_Generic_Params ZoImage::operator/(float value) const { return ConstantRecord(this, value, ippiDivC_32f_C1R); }

ZO_Generic_Params ZoImage::operator+(const ZoImage& other) const { return ImageRecord(this, &other, ippiAdd_32f_C1R); }
ZO_Generic_Params ZoImage::operator-(const ZoImage& other) const { return ImageRecord(this, &other, ippiSub_32f_C1R); }
ZO_Generic_Params ZoImage::operator*(const ZoImage& other) const { return ImageRecord(this, &other, ippiMul_32f_C1R); }
ZO_Generic_Params ZoImage::operator/(const ZoImage& other) const { return ImageRecord(this, &other, ippiDiv_32f_C1R); }

// Evaluates a record into this image (allocated like src1 when empty). The
// image primitives take the right operand first (Sub gives second - first,
// Div second / first), so src2 goes first and the result is src1 op src2.
void ZoImage::operator=(const ZO_Generic_Params& e) {
  const bool constant = e.type == 0;
  if (!e.src1 || (!constant && !e.src2) || (constant ? !e.scalarOp : !e.imageOp))
    zo::Refuse("a ZoImage expression record", "have its operands and its operation", "an incomplete record");
  AllocateLike(*e.src1);
  RequirePlanes(*e.src1, planeCount, "left operand", "a ZoImage expression");
  if (constant) {
    for (int i = 0; i < planeCount; ++i)
      e.scalarOp(e.src1->planes[i], e.src1->stepBytes, e.value, planes[i], stepBytes, size);
  } else {
    RequirePlanes(*e.src2, planeCount, "right operand", "a ZoImage expression");
    for (int i = 0; i < planeCount; ++i)
      e.imageOp(e.src2->planes[i], e.src2->stepBytes, e.src1->planes[i], e.src1->stepBytes, planes[i], stepBytes,
                size);
  }
}

// ---- compound operators ------------------------------------------------------------

void ZoImage::operator+=(float value) {
  for (int i = 0; i < planeCount; ++i) ippiAddC_32f_C1IR(value, planes[i], stepBytes, size);
}
void ZoImage::operator-=(float value) {
  for (int i = 0; i < planeCount; ++i) ippiSubC_32f_C1IR(value, planes[i], stepBytes, size);
}
void ZoImage::operator*=(float value) {
  for (int i = 0; i < planeCount; ++i) ippiMulC_32f_C1IR(value, planes[i], stepBytes, size);
}
void ZoImage::operator/=(float value) {
  for (int i = 0; i < planeCount; ++i) ippiDivC_32f_C1IR(value, planes[i], stepBytes, size);
}

// With an image, +=, -= and /= pair planes over the operand's planes (a
// one-plane operand changes plane 0 only); *= with a one-plane operand scales
// every plane.
void ZoImage::operator+=(const ZoImage& other) {
  RequirePlanes(*this, other.planeCount, "target", "ZoImage +=");
  for (int i = 0; i < other.planeCount; ++i)
    ippiAdd_32f_C1IR(other.planes[i], other.stepBytes, planes[i], stepBytes, size);
}

void ZoImage::operator-=(const ZoImage& other) {
  RequirePlanes(*this, other.planeCount, "target", "ZoImage -=");
  for (int i = 0; i < other.planeCount; ++i)
    ippiSub_32f_C1IR(other.planes[i], other.stepBytes, planes[i], stepBytes, size);
}

void ZoImage::operator/=(const ZoImage& other) {
  RequirePlanes(*this, other.planeCount, "target", "ZoImage /=");
  for (int i = 0; i < other.planeCount; ++i)
    ippiDiv_32f_C1R(other.planes[i], other.stepBytes, planes[i], stepBytes, planes[i], stepBytes, size);
}

void ZoImage::operator*=(const ZoImage& other) {
  if (other.planeCount == 1) {
    for (int i = 0; i < planeCount; ++i) ippiMul_32f_C1IR(other.planes[0], other.stepBytes, planes[i], stepBytes, size);
    return;
  }
  RequirePlanes(*this, other.planeCount, "target", "ZoImage *=");
  for (int i = 0; i < other.planeCount; ++i)
    ippiMul_32f_C1IR(other.planes[i], other.stepBytes, planes[i], stepBytes, size);
}

// ---- mathematics -------------------------------------------------------------------

void ZoImage::Sqrt() {
  AllocateLike(*this);  // an empty image asks for zero planes and throws
  for (int i = 0; i < planeCount; ++i) ippiSqrt_32f_C1R(planes[i], stepBytes, planes[i], stepBytes, size);
}

void ZoImage::Sqrt(const ZoImage& src) {
  AllocateLike(src);
  RequirePlanes(src, planeCount, "source", "ZoImage::Sqrt");
  for (int i = 0; i < planeCount; ++i) ippiSqrt_32f_C1R(src.planes[i], src.stepBytes, planes[i], stepBytes, size);
}

void ZoImage::Exp() {
  for (int i = 0; i < planeCount; ++i) ippiExp_32f_C1IR(planes[i], stepBytes, size);
}

void ZoImage::Log() {
  for (int i = 0; i < planeCount; ++i) ippiLn_32f_C1IR(planes[i], stepBytes, size);
}

void ZoImage::Log(const ZoImage& src) {
  AllocateLike(src);
  RequirePlanes(src, planeCount, "source", "ZoImage::Log");
  for (int i = 0; i < planeCount; ++i) ippiLn_32f_C1R(src.planes[i], src.stepBytes, planes[i], stepBytes, size);
}

void ZoImage::Abs() {
  for (int i = 0; i < planeCount; ++i) ippiAbs_32f_C1IR(planes[i], stepBytes, size);
}

void ZoImage::Abs(const ZoImage& src) {
  AllocateLike(src);
  RequirePlanes(src, planeCount, "source", "ZoImage::Abs");
  for (int i = 0; i < planeCount; ++i) ippiAbs_32f_C1R(src.planes[i], src.stepBytes, planes[i], stepBytes, size);
}

// ---- statistics of plane 0 -------------------------------------------------------------

float ZoImage::Min() const {
  RequirePlanes(*this, 1, "image", "ZoImage::Min");
  float result = NAN;  // stays NaN when the primitive refuses an empty region
  ippiMin_32f_C1R(planes[0], stepBytes, size, &result);
  return result;
}

float ZoImage::Max() const {
  RequirePlanes(*this, 1, "image", "ZoImage::Max");
  float result = NAN;
  ippiMax_32f_C1R(planes[0], stepBytes, size, &result);
  return result;
}

// ---- thresholds (strict: a sample equal to a threshold is kept) ---------------------------

void ZoImage::Threshold(float tLT, float vLT, float tGT, float vGT) {
  for (int i = 0; i < planeCount; ++i)
    ippiThreshold_LTValGTVal_32f_C1IR(planes[i], stepBytes, size, tLT, vLT, tGT, vGT);
}

void ZoImage::Threshold(const ZoImage& src, float tLT, float vLT, float tGT, float vGT) {
  AllocateLike(src);
  RequirePlanes(src, planeCount, "source", "ZoImage::Threshold");
  for (int i = 0; i < planeCount; ++i)
    ippiThreshold_LTValGTVal_32f_C1R(src.planes[i], src.stepBytes, planes[i], stepBytes, size, tLT, vLT, tGT, vGT);
}

// Clamps every plane to [0, v]; a negative v is refused by the primitive and
// changes nothing.
void ZoImage::Threshold_I(float v) { Threshold(0.0f, 0.0f, v, v); }

void ZoImage::Threshold_GT(const ZoImage& src, float threshold) {
  AllocateLike(src);
  RequirePlanes(src, planeCount, "source", "ZoImage::Threshold_GT");
  for (int i = 0; i < planeCount; ++i)
    ippiThreshold_GT_32f_C1R(src.planes[i], src.stepBytes, planes[i], stepBytes, size, threshold);
}

void ZoImage::Threshold_LT(const ZoImage& src, float level) {
  AllocateLike(src);
  RequirePlanes(src, planeCount, "source", "ZoImage::Threshold_LT");
  for (int i = 0; i < planeCount; ++i)
    ippiThreshold_LT_32f_C1R(src.planes[i], src.stepBytes, planes[i], stepBytes, size, level);
}

// Per-sample arithmetic of ZoImage: the two-operand operators return an
// expression record (ZO_Generic_Params) that assignment evaluates plane by
// plane straight into the target; compound operators change an image in
// place; square root, exponential, logarithm, absolute value; minimum and
// maximum of plane 0; thresholds. Each operation is one whole-plane primitive
// call per plane over the target's size; primitive statuses are not looked at
// (a refused call leaves its plane as it was).
//
// Every image operand is taken through zo_image::TakeOperand before anything
// is written: it must have the planes read and cover the target's size, and
// one that shares samples with the target other than in place is read as it
// was on entry.
#include "image/zo_image.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "image/operand_checks.h"

namespace {

using zo_image::RequirePlanes;
using zo_image::TakeOperand;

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

// Evaluates a record into this image (allocated like src1 when empty, once
// the right operand is known to serve such a target, so a refusal leaves it
// empty). The image primitives take the right operand first (Sub gives
// second - first, Div second / first), so src2 goes first and the result is
// src1 op src2.
void ZoImage::operator=(const ZO_Generic_Params& e) {
  const bool constant = e.type == 0;
  if (!e.src1 || (!constant && !e.src2) || (constant ? !e.scalarOp : !e.imageOp))
    zo::Refuse("a ZoImage expression record", "have its operands and its operation", "an incomplete record");
  if (!constant && e.src2 != e.src1)
    zo_image::RequireServesTargetLike(*this, *e.src1, *e.src2, "right operand", "a ZoImage expression");
  AllocateLike(*e.src1);
  ZoImage leftCopy, rightCopy;
  const ZoImage& left = TakeOperand(*this, *e.src1, planeCount, "left operand", "a ZoImage expression", leftCopy);
  if (constant) {
    for (int i = 0; i < planeCount; ++i)
      e.scalarOp(left.planes[i], left.stepBytes, e.value, planes[i], stepBytes, size);
  } else {
    const ZoImage& right =
        e.src2 == e.src1 ? left
                         : TakeOperand(*this, *e.src2, planeCount, "right operand", "a ZoImage expression", rightCopy);
    for (int i = 0; i < planeCount; ++i)
      e.imageOp(right.planes[i], right.stepBytes, left.planes[i], left.stepBytes, planes[i], stepBytes, size);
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
// every plane. The operand covers the target's size.
namespace {

// target plane i = target plane i op operand plane i for i < the operand's
// planes; op(operand plane, its step, target plane, the target's step, size)
// is an in-place primitive.
template <class PlaneOp>
void CombinePlanes(ZoImage& target, const ZoImage& operand, const char* operation, PlaneOp op) {
  RequirePlanes(target, operand.planeCount, "target", operation);
  ZoImage holder;
  const ZoImage& from = TakeOperand(target, operand, operand.planeCount, "operand", operation, holder);
  for (int i = 0; i < operand.planeCount; ++i)
    op(from.planes[i], from.stepBytes, target.planes[i], target.stepBytes, target.size);
}

}  // namespace

void ZoImage::operator+=(const ZoImage& other) { CombinePlanes(*this, other, "ZoImage +=", ippiAdd_32f_C1IR); }

void ZoImage::operator-=(const ZoImage& other) { CombinePlanes(*this, other, "ZoImage -=", ippiSub_32f_C1IR); }

void ZoImage::operator/=(const ZoImage& other) {
  CombinePlanes(*this, other, "ZoImage /=", [](const Ipp32f* o, int oStep, Ipp32f* t, int tStep, IppiSize roi) {
    return ippiDiv_32f_C1R(o, oStep, t, tStep, t, tStep, roi);
  });
}

void ZoImage::operator*=(const ZoImage& other) {
  if (other.planeCount != 1) {
    CombinePlanes(*this, other, "ZoImage *=", ippiMul_32f_C1IR);
    return;
  }
  ZoImage holder;
  const ZoImage& factor = TakeOperand(*this, other, 1, "operand", "ZoImage *=", holder);
  for (int i = 0; i < planeCount; ++i)
    ippiMul_32f_C1IR(factor.planes[0], factor.stepBytes, planes[i], stepBytes, size);
}

// ---- mathematics -------------------------------------------------------------------

namespace {

// The source forms: the target (allocated like src when empty) plane i =
// op(src plane i) over the target's size; op(source plane, its step, target
// plane, the target's step, size) is a primitive.
template <class PlaneOp>
void FromSource(ZoImage& target, const ZoImage& src, const char* operation, PlaneOp op) {
  target.AllocateLike(src);
  ZoImage holder;
  const ZoImage& from = TakeOperand(target, src, target.planeCount, "source", operation, holder);
  for (int i = 0; i < target.planeCount; ++i)
    op(from.planes[i], from.stepBytes, target.planes[i], target.stepBytes, target.size);
}

}  // namespace

void ZoImage::Sqrt() {
  AllocateLike(*this);  // an empty image asks for zero planes and throws
  for (int i = 0; i < planeCount; ++i) ippiSqrt_32f_C1R(planes[i], stepBytes, planes[i], stepBytes, size);
}

void ZoImage::Sqrt(const ZoImage& src) { FromSource(*this, src, "ZoImage::Sqrt", ippiSqrt_32f_C1R); }

void ZoImage::Exp() {
  for (int i = 0; i < planeCount; ++i) ippiExp_32f_C1IR(planes[i], stepBytes, size);
}

void ZoImage::Log() {
  for (int i = 0; i < planeCount; ++i) ippiLn_32f_C1IR(planes[i], stepBytes, size);
}

void ZoImage::Log(const ZoImage& src) { FromSource(*this, src, "ZoImage::Log", ippiLn_32f_C1R); }

void ZoImage::Abs() {
  for (int i = 0; i < planeCount; ++i) ippiAbs_32f_C1IR(planes[i], stepBytes, size);
}

void ZoImage::Abs(const ZoImage& src) { FromSource(*this, src, "ZoImage::Abs", ippiAbs_32f_C1R); }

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
  FromSource(*this, src, "ZoImage::Threshold", [=](const Ipp32f* s, int sStep, Ipp32f* d, int dStep, IppiSize roi) {
    return ippiThreshold_LTValGTVal_32f_C1R(s, sStep, d, dStep, roi, tLT, vLT, tGT, vGT);
  });
}

// Clamps every plane to [0, v]; a negative v is refused by the primitive and
// changes nothing.
void ZoImage::Threshold_I(float v) { Threshold(0.0f, 0.0f, v, v); }

void ZoImage::Threshold_GT(const ZoImage& src, float threshold) {
  FromSource(*this, src, "ZoImage::Threshold_GT", [=](const Ipp32f* s, int sStep, Ipp32f* d, int dStep, IppiSize roi) {
    return ippiThreshold_GT_32f_C1R(s, sStep, d, dStep, roi, threshold);
  });
}

void ZoImage::Threshold_LT(const ZoImage& src, float level) {
  FromSource(*this, src, "ZoImage::Threshold_LT", [=](const Ipp32f* s, int sStep, Ipp32f* d, int dStep, IppiSize roi) {
    return ippiThreshold_LT_32f_C1R(s, sStep, d, dStep, roi, level);
  });
}

// Colour members of ZoImage: the 3x4 colour twist (from a source, growing a
// target with fewer planes, and in place), the weighted grey of planes 0-2,
// CIE L*/100 of sRGB-encoded planes, and the conversions of planes 0-2
// between linear RGB and CIE L*a*b* (D65) through one interleaved work buffer.
//
// Planes 0-2 are red, green and blue (or L*, a*, b*); planes after the third
// are never read or written. A source that shares samples with the target is
// read as it was on entry: the twist and the channel kernels read it through
// zo_image::AsOnEntry, and the L*a*b* conversions hold the whole source
// region in their work buffer before they write a target sample.
#include "image/zo_image.h"

#include "image/kernel_rows.h"
#include "image/operand_checks.h"
#include "kernels/channel_kernels.h"
#include "platform/ipp/blocks.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// An operation that reads three colour planes needs a source that has them.
void RequireColourSource(const char* operation, const ZoImage& src) {
  zo_image::RequirePlanes(src, 3, "source", operation);
}

// Checks a target that has just been allocated or was given: it must have
// `planesNeeded` planes and the source must cover its size.
void RequireTarget(const char* operation, const ZoImage& target, const ZoImage& src, int planesNeeded) {
  zo_image::RequirePlanes(target, planesNeeded, "target", operation);
  zo_image::RequireCovers(src, target.size, "source", "cover the target's", operation);
}

// An in-place form on an empty image: the allocate-like-source rule has no
// planes to allocate.
void RequireInPlacePlanes(const char* operation, const ZoImage& image) {
  if (image.planeCount == 0) throw NO_MEMORY_ERROR();
  RequireColourSource(operation, image);
}

// The raw-buffer channel kernels take one stride for all their buffers, store
// whole aligned groups of 4 samples and read whole groups from every source.
// That is safe straight on the images when they share a row step and the
// groups stay within rows the kernel may read and write (image/kernel_rows.h):
// allocated images, and views whose groups hold none of their parent's other
// samples.
bool KernelReady(const ZoImage& target, const ZoImage& src) {
  if (src.stepBytes != target.stepBytes) return false;
  const int width = target.size.width;
  if (!zo_image::KernelMayWrite(target, 0, width)) return false;
  for (int k = 0; k < 3; ++k) {
    if (!zo_image::KernelMayRead(src, k, width)) return false;
  }
  return true;
}

// Runs a channel kernel (destination, red, green, blue, height, width,
// stride) from src planes 0-2 into plane 0 of the target over the target's
// size. Images the kernel cannot address directly (views of wider images,
// wrapped buffers, unequal row steps) go through allocated copies, so the
// kernel never touches a sample outside the region.
template <typename Kernel>
void RunChannelKernel(ZoImage& target, const ZoImage& src, Kernel kernel) {
  const IppiSize s = target.size;
  if (s.width <= 0 || s.height <= 0) return;
  if (KernelReady(target, src)) {
    kernel(target.planes[0], src.planes[0], src.planes[1], src.planes[2], s.height, s.width, target.stepBytes / 4);
    return;
  }
  const ZoImage red = src.Plane(0), green = src.Plane(1), blue = src.Plane(2);
  zo_image::KernelThroughOwnPlanes(target, {&red, &green, &blue}, [&](ZoImage& out, const ZoImage& in) {
    kernel(out.planes[0], in.planes[0], in.planes[1], in.planes[2], s.height, s.width, in.stepBytes / 4);
  });
}

// Gives an empty target `planeCount` planes of src's size (the allocate-like-
// source rule, or one plane for grey and L*). The block is made first and then
// taken over, so a failed allocation (NO_MEMORY_ERROR) leaves the target empty
// and usable.
void AllocateEmptyLike(ZoImage& target, const ZoImage& src, int planeCount) {
  if (target.planeCount != 0) return;
  ZoImage fresh(src.size, planeCount);
  target = &fresh;
}

// Grey and L*: one plane of src's size for an empty image, written into plane
// 0. An empty image receives its plane only once the kernel has filled it.
template <typename Kernel>
void ChannelOperation(ZoImage& image, const ZoImage& src, const char* operation, Kernel kernel) {
  if (image.planeCount == 0 && src.planeCount == 0) throw NO_MEMORY_ERROR();
  RequireColourSource(operation, src);
  ZoImage fresh;
  if (image.planeCount == 0) AllocateEmptyLike(fresh, src, 1);
  ZoImage& target = image.planeCount != 0 ? image : fresh;
  RequireTarget(operation, target, src, 1);
  ZoImage holder;
  RunChannelKernel(target, zo_image::AsOnEntry(src, target, target.size, zo_image::Reads::kSampleBySample, holder),
                   kernel);
  if (&target == &fresh) image = &fresh;
}

enum class LabDirection { kToLab, kToRgb };

// Interleaves src planes 0-2 into a work buffer of pixel triples, converts it
// in place and splits it into the target's planes 0-2, over the target's size.
void ConvertThroughTriples(ZoImage& target, const ZoImage& src, LabDirection direction, const char* operation) {
  // The work buffer comes first, so a failure leaves an empty target empty.
  const IppiSize s = target.planeCount != 0 ? target.size : src.size;
  zo::IppiPlane32f triples;
  if (s.width > 0 && s.height > 0) triples = zo::MakeIppiPlane32fC3(s.width, s.height);
  const int tripleStep = triples.stepBytes;

  AllocateEmptyLike(target, src, src.planeCount);
  RequireTarget(operation, target, src, 3);
  if (!triples.data()) return;  // an image without rows or columns: nothing to convert

  const Ipp32f* const srcPlanes[3] = {src.planes[0], src.planes[1], src.planes[2]};
  Ipp32f* const dstPlanes[3] = {target.planes[0], target.planes[1], target.planes[2]};
  ippiCopy_32f_P3C3R(srcPlanes, src.stepBytes, triples.data(), tripleStep, s);
  if (direction == LabDirection::kToLab) {
    ippiRGBToLab_32f_C3R(triples.data(), tripleStep, triples.data(), tripleStep, s);
  } else {
    ippiLabToRGB_32f_C3R(triples.data(), tripleStep, triples.data(), tripleStep, s);
  }
  ippiCopy_32f_C3P3R(triples.data(), tripleStep, dstPlanes, target.stepBytes, s);
}

void TwistPlanes(ZoImage& target, const ZoImage& src, const float (&m)[3][4]) {
  const Ipp32f* const srcPlanes[3] = {src.planes[0], src.planes[1], src.planes[2]};
  Ipp32f* const dstPlanes[3] = {target.planes[0], target.planes[1], target.planes[2]};
  ippiColorTwist_32f_P3R(srcPlanes, src.stepBytes, dstPlanes, target.stepBytes, target.size, m);
}

}  // namespace

// out_k = m[k][0] in_0 + m[k][1] in_1 + m[k][2] in_2 + m[k][3] for k = 0..2.
// An empty target is allocated like src; a target with fewer planes than src
// is grown to src's plane count, its existing planes staying where they are.
void ZoImage::Color_Twist(const ZoImage& src, const float (&m)[3][4]) {
  if (planeCount == 0 && src.planeCount == 0) throw NO_MEMORY_ERROR();
  RequireColourSource("ZoImage::Color_Twist", src);
  AllocateEmptyLike(*this, src, src.planeCount);
  RequireTarget("ZoImage::Color_Twist", *this, src, 1);
  if (planeCount < src.planeCount) Expend(src);
  RequireTarget("ZoImage::Color_Twist", *this, src, 3);
  ZoImage holder;
  TwistPlanes(*this, zo_image::AsOnEntry(src, *this, size, zo_image::Reads::kSampleBySample, holder), m);
}

void ZoImage::Color_Twist(const float (&m)[3][4]) {
  RequireInPlacePlanes("ZoImage::Color_Twist", *this);
  TwistPlanes(*this, *this, m);
}

// grey = w0 * plane 0 + w1 * plane 1 + w2 * plane 2, into plane 0.
void ZoImage::ColorToGraySSE(const ZoImage& src, float w0, float w1, float w2) {
  float w[3] = {w0, w1, w2};
  ColorToGraySSE(src, w);
}

void ZoImage::ColorToGraySSE(const ZoImage& src, float* w) {
  ChannelOperation(*this, src, "ZoImage::ColorToGraySSE",
                   [w](float* dst, float* r, float* g, float* b, int height, int width, int stride) {
                     ConvertColorToGrayZo(dst, r, g, b, height, width, stride, w);
                   });
}

// CIE L*/100 of sRGB-encoded planes 0-2 (transfer curve decoded, D50
// luminance row), into plane 0.
void ZoImage::ConvertRgbToLSSE(const ZoImage& src) {
  ChannelOperation(*this, src, "ZoImage::ConvertRgbToLSSE",
                   [](float* dst, float* r, float* g, float* b, int height, int width, int stride) {
                     ExtractLChannelZo(dst, r, g, b, height, width, stride, 1, 2);
                   });
}

// Linear RGB (0..1) to CIE L*a*b* (L* 0..100, a* and b* unscaled), D65 white.
void ZoImage::Convert_RGB_to_LAB(const ZoImage& src) {
  if (planeCount == 0 && src.planeCount == 0) throw NO_MEMORY_ERROR();
  RequireColourSource("ZoImage::Convert_RGB_to_LAB", src);
  ConvertThroughTriples(*this, src, LabDirection::kToLab, "ZoImage::Convert_RGB_to_LAB");
}

void ZoImage::Convert_RGB_to_LAB() {
  RequireInPlacePlanes("ZoImage::Convert_RGB_to_LAB", *this);
  ConvertThroughTriples(*this, *this, LabDirection::kToLab, "ZoImage::Convert_RGB_to_LAB");
}

// CIE L*a*b* back to linear RGB; nothing is clamped.
void ZoImage::Convert_LAB_To_RGB(const ZoImage& src) {
  if (planeCount == 0 && src.planeCount == 0) throw NO_MEMORY_ERROR();
  RequireColourSource("ZoImage::Convert_LAB_To_RGB", src);
  ConvertThroughTriples(*this, src, LabDirection::kToRgb, "ZoImage::Convert_LAB_To_RGB");
}

void ZoImage::Convert_LAB_To_RGB() {
  RequireInPlacePlanes("ZoImage::Convert_LAB_To_RGB", *this);
  ConvertThroughTriples(*this, *this, LabDirection::kToRgb, "ZoImage::Convert_LAB_To_RGB");
}

// Record makers of ZoImage (Blend_R, OverlayBlend_R, Dilate_R, Erode_R) and the
// assignments of the linear-light and morphology records (the latter are the
// dilation and erosion of filters/ by the record's element and extent). The
// overlay record's assignment lives with the other overlays (overlay_blend.cpp).
//
// Linear light with opacity o, blend b and base k, pairing planes by index:
//   target = ((((b * 2) + k) - 1) * o) + k * (1 - o),
// the whole-plane steps of its definition fused into one pass, 1 - o formed
// once in single precision. Nothing is clamped.
#include "tone/blend_records.h"

#include "image/operand_checks.h"
#include "platform/ipp/refusal.h"
#include "tone/plane_pass.h"

ImageBlendParameters ZoImage::Blend_R(const ZoImage& base, float opacity) const {
  return ImageBlendParameters{this, &base, opacity};
}

ImageOverlayBlendParameters ZoImage::OverlayBlend_R(const ZoImage& blend) const {
  return ImageOverlayBlendParameters{this, &blend};
}

ImageDilateParameters ZoImage::Dilate_R(unsigned char* element, int extent) const {
  return ImageDilateParameters{this, element, extent};
}

ImageErodeParameters ZoImage::Erode_R(unsigned char* element, int extent) const {
  return ImageErodeParameters{this, element, extent};
}

void ZoImage::operator=(const ImageBlendParameters& p) {
  zo::Require(p.blendImage && p.baseImage, "linear-light record", "hold a blend and a base image", "a null image");
  const ZoImage& blend = *p.blendImage;
  const ZoImage& base = *p.baseImage;
  zo::Require(blend.planeCount >= 1, "linear-light record blend", "have at least one plane", blend.planeCount);
  const int planes = planeCount > 0 ? planeCount : blend.planeCount;
  const IppiSize region = planeCount > 0 ? size : blend.size;
  zo_tone::RequireOperand(blend, planes, region, "linear-light record blend");
  zo_tone::RequireOperand(base, planes, region, "linear-light record base");
  zo::Require(base.planeCount == planes, "linear-light record base", "have the target's plane count", base.planeCount);
  zo::Require(!zo_image::SharesSamples(base, *this), "linear-light record base", "not be the target", "the target");
  // The blend may be the target itself.
  ZoImage blendCopy;
  const ZoImage& top = zo_tone::Unaliased(blend, *this, blendCopy);
  AllocateLike(blend);
  const float o = p.opacity;
  const float baseShare = 1.0f - o;
  zo_tone::ZipSamples(*this, top, base, 1, [=](float b, float k) {
    float x = b * 2.0f;
    x = x + k;
    x = x - 1.0f;
    x = x * o;
    return x + k * baseShare;
  });
}

// The morphology records evaluate to the grey-level dilation and erosion of
// their source by their element and extent, the window taking the part of it
// that lies inside the plane.
void ZoImage::operator=(const ImageDilateParameters& p) {
  zo::Require(p.sourceImage != nullptr, "dilation record", "hold a source image", "a null image");
  Dilate(*p.sourceImage, p.element, p.extent, false);
}

void ZoImage::operator=(const ImageErodeParameters& p) {
  zo::Require(p.sourceImage != nullptr, "erosion record", "hold a source image", "a null image");
  Erode(*p.sourceImage, p.element, p.extent, false);
}

// Local auto levels of ZoImage: every sample s is recomputed from a smooth
// local upper level U and lower level V,
//   out = (1 - (U - V)) s + (s - V),
// U and V being the grey-level dilation and erosion of the source over the
// square window of half-width `radius`, blurred by a Gaussian of sigma
// 0.7 radius.
//
//  - LocalAutoLevels(src, radius, detail): plane 0, through the raw-buffer
//    kernel LocalAutoLevelsZo; the levels are blurred by GaussBlurDecimate.
//    With `detail`, high-passes of the two levels (HighPassPS, sigma radius)
//    are overlaid on each other and the result is overlaid keyed on the
//    levelled plane (OverlayBlendSSE).
//  - LocalAutoLevelsOld(src, radius, detail): every plane, whole-plane image
//    arithmetic, levels blurred by Gaussian_IIR_Blur; the result covers src
//    without a frame of radius + 4 pixels, so that every window lies inside
//    src. With `detail`, high-pass layers of both levels (HighPassFilter) are
//    overlaid on the result (OverlayBlend).
//
// The window is a full square (an element of (2 radius + 1)^2 bytes of 1).
// Near the plane's border LocalAutoLevels takes the window's part inside the
// plane.
#include <cstdint>
#include <cstring>
#include <string>

#include "image/operand_checks.h"
#include "image/zo_image.h"
#include "kernels/blend_kernels.h"
#include "platform/ipp/blocks.h"
#include "platform/ipp/refusal.h"
#include "tone/plane_pass.h"

namespace {

// What Dilate and Erode read around a pixel near the border. LocalAutoLevels
// levels its whole source, so its windows hold only the pixels inside the
// plane; LocalAutoLevelsOld levels a view that lies radius pixels inside its
// source, whose windows read the source's own pixels around the view.
constexpr bool kWindowInsidePlane = false;
constexpr bool kWindowReadsAroundView = true;

// A full square structuring element of half-width radius.
zo::IppBuffer<unsigned char> SquareElement(int radius) {
  const int64_t side = 2 * int64_t{radius} + 1;
  zo::IppBuffer<unsigned char> element = zo::MakeIppBuffer<unsigned char>(side * side);
  std::memset(element.get(), 1, static_cast<size_t>(side * side));
  return element;
}

// The element of the largest radius still fits one block of 2^31 - 1 bytes.
void RequireRadius(int radius, const char* what) {
  zo::Require(radius >= 0 && radius <= 23169, what, "lie in 0 .. 23169", radius);
}

// The levelled plane 0: out = (1 - (U - V)) s + (s - V) over whole rows (the
// row step in samples is the kernel's width).
void LevelPlane(const ZoImage& src, const ZoImage& lower, const ZoImage& upper, ZoImage& out) {
  LocalAutoLevelsZo(src.planes[0], lower.planes[0], upper.planes[0], out.planes[0], out.size.height, out.stepBytes / 4);
}

}  // namespace

void ZoImage::LocalAutoLevels(const ZoImage& src, int radius, bool detail) {
  RequireRadius(radius, "LocalAutoLevels radius");
  zo_image::RequireSourcePlanes(*this, src, "LocalAutoLevels source");
  if (planeCount > 0) {
    zo_tone::RequireOperand(src, 1, size, "LocalAutoLevels source");
    zo::Require(src.size.width == size.width && src.size.height == size.height, "LocalAutoLevels source",
                "have the target's size", std::to_string(src.size.width) + " x " + std::to_string(src.size.height));
  }
  AllocateLike(src);
  zo::Require(src.stepBytes == stepBytes, "LocalAutoLevels source", "have the target's row step", src.stepBytes);

  zo::IppBuffer<unsigned char> element = SquareElement(radius);
  ZoImage upper, lower;
  upper.Dilate(src, element.get(), radius, kWindowInsidePlane);
  lower.Erode(src, element.get(), radius, kWindowInsidePlane);
  // The kernels walk the levels with the target's row step.
  zo::Require(upper.stepBytes == stepBytes && lower.stepBytes == stepBytes, "LocalAutoLevels source",
              ("be laid out as an image of its own size (row step " + std::to_string(upper.stepBytes) + ")").c_str(),
              src.stepBytes);
  const float levelSigma = 0.7f * static_cast<float>(radius);
  upper.GaussBlurDecimate(upper, levelSigma, 4);
  lower.GaussBlurDecimate(lower, levelSigma, 4);

  if (!detail) {
    LevelPlane(src, lower, upper, *this);
    return;
  }
  ZoImage levelled(src.size, 1);
  LevelPlane(src, lower, upper, levelled);
  const float detailSigma = static_cast<float>(radius);
  HighPassPS(lower, detailSigma, 4);
  lower.HighPassPS(upper, detailSigma, 4);
  OverlayBlendSSE(lower, *this);
  OverlayBlendSSE(levelled, *this);
}

void ZoImage::LocalAutoLevelsOld(const ZoImage& src, int radius, bool detail) {
  RequireRadius(radius, "LocalAutoLevelsOld radius");
  zo::Require(src.planeCount >= 1, "LocalAutoLevelsOld source", "have at least one plane", src.planeCount);
  const int64_t frame = 2 * int64_t{radius} + 8;
  zo::Require(src.size.width > frame && src.size.height > frame, "LocalAutoLevelsOld source",
              ("be larger than 2 radius + 8 = " + std::to_string(frame) + " pixels both ways").c_str(),
              std::to_string(src.size.width) + " x " + std::to_string(src.size.height));
  const IppiSize cropped{src.size.width - static_cast<int>(frame), src.size.height - static_cast<int>(frame)};
  if (planeCount > 0)
    zo::Require(
        planeCount == src.planeCount && size.width == cropped.width && size.height == cropped.height,
        "LocalAutoLevelsOld target",
        ("have the source's plane count and size " + std::to_string(cropped.width) + " x " +
         std::to_string(cropped.height))
            .c_str(),
        std::to_string(planeCount) + " planes of " + std::to_string(size.width) + " x " + std::to_string(size.height));
  zo::Require(!zo_image::SharesSamples(src, *this), "LocalAutoLevelsOld source", "not be the target", "the target");

  zo::IppBuffer<unsigned char> element = SquareElement(radius);
  const ZoImage inner = Sub_Section_Aux(src, radius, radius);
  ZoImage high, low;
  high.Dilate(inner, element.get(), radius, kWindowReadsAroundView);
  low.Erode(inner, element.get(), radius, kWindowReadsAroundView);
  const double levelSigma = static_cast<double>(0.7f * static_cast<float>(radius));
  high.Gaussian_IIR_Blur(high, levelSigma);
  low.Gaussian_IIR_Blur(low, levelSigma);

  ZoImage high2 = Sub_Section_Aux(high, 2, 2), low2 = Sub_Section_Aux(low, 2, 2);
  const ZoImage inner4 = Sub_Section_Aux(inner, 4, 4), high4 = Sub_Section_Aux(high2, 2, 2),
                low4 = Sub_Section_Aux(low2, 2, 2);
  ZoImage range;
  range = high4 - low4;
  range *= -1.0f;
  range += 1.0f;
  range *= inner4;
  *this = inner4 - low4;
  *this += range;
  if (detail) {
    const float detailSigma = static_cast<float>(radius);
    high2.HighPassFilter(high2, detailSigma, false);
    low2.HighPassFilter(low2, detailSigma, false);
    OverlayBlend(*this, Sub_Section_Aux(high2, 2, 2));
    OverlayBlend(*this, Sub_Section_Aux(low2, 2, 2));
  }
}

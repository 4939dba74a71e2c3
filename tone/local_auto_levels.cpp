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
// The window is a full square of half-width radius. Near the plane's border
// LocalAutoLevels takes the window's part inside the plane, which is what
// the square maximum and minimum (Max, Min) give: the levels are those of
// Dilate and Erode by the all-ones element, without making the element of
// (2 radius + 1)^2 bytes, so the cost follows the plane, not the radius.
//
// The levels kernel walks the source, the levels and the target with one row
// step over whole row steps. Where the source or the target is not laid out
// for that (a view inside a wider image or off a 16-byte boundary, a wrapped
// buffer, a target that overlaps the source without being it), the levelled
// plane is made from and into planes of its own and then copied into the
// target's samples: a view gives what the same samples give in an image of
// their own, and nothing outside its rows is read or written.
#include "tone/local_auto_levels.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "image/kernel_rows.h"
#include "image/operand_checks.h"
#include "image/zo_image.h"
#include "kernels/blend_kernels.h"
#include "platform/ipp/blocks.h"
#include "platform/ipp/refusal.h"
#include "tone/plane_pass.h"

namespace {

// What Dilate and Erode of LocalAutoLevelsOld read around a pixel near the
// border: it levels a view that lies radius pixels inside its source, whose
// windows read the source's own pixels around the view.
constexpr bool kWindowReadsAroundView = true;

// A full square structuring element of half-width radius.
zo::IppBuffer<unsigned char> SquareElement(int radius) {
  const int64_t side = 2 * int64_t{radius} + 1;
  zo::IppBuffer<unsigned char> element = zo::MakeIppBuffer<unsigned char>(side * side);
  std::memset(element.get(), 1, static_cast<size_t>(side * side));
  return element;
}

// The levelled plane 0: out = (1 - (U - V)) s + (s - V) over whole rows (the
// row step in samples is the kernel's width).
void LevelPlane(const ZoImage& src, const ZoImage& lower, const ZoImage& upper, ZoImage& out) {
  LocalAutoLevelsZo(src.planes[0], lower.planes[0], upper.planes[0], out.planes[0], out.size.height, out.stepBytes / 4);
}

// Plane 0 of out from src and its blurred levels, all of one row step and
// laid out for the kernels; out may be src.
void Level(const ZoImage& src, ZoImage& lower, const ZoImage& upper, int radius, bool detail, ZoImage& out) {
  if (!detail) {
    LevelPlane(src, lower, upper, out);
    return;
  }
  ZoImage levelled(src.size, 1);
  LevelPlane(src, lower, upper, levelled);
  const float detailSigma = static_cast<float>(radius);
  out.HighPassPS(lower, detailSigma, 4);
  lower.HighPassPS(upper, detailSigma, 4);
  out.OverlayBlendSSE(lower, out);
  out.OverlayBlendSSE(levelled, out);
}

// Whether the levels kernel may walk whole row steps of `stepBytes` over
// plane 0 of src and of the target directly.
bool LevelsDirectly(const ZoImage& target, const ZoImage& src, int stepBytes) {
  const int64_t walk = stepBytes / 4;
  return src.stepBytes == stepBytes && target.stepBytes == stepBytes &&
         zo_image::ReadInPlace(src.Plane(0), target.Plane(0)) && zo_image::KernelMayRead(src, 0, walk) &&
         zo_image::KernelMayWrite(target, 0, walk);
}

}  // namespace

namespace zo_tone {

void RequireLevelsRadius(int radius, const char* what) {
  zo::Require(radius >= 0 && radius <= kMaxLevelsRadius, what, "lie in 0 .. 23169", radius);
}

void RequireLevelsOperands(const ZoImage& target, const ZoImage& src, const char* what) {
  RequireOperand(src, 1, target.size, what);
  zo::Require(src.size.width == target.size.width && src.size.height == target.size.height, what,
              "have the target's size", zo::SizeText(src.size.width, src.size.height));
  zo::Require(src.stepBytes == target.stepBytes, what, "have the target's row step", src.stepBytes);
}

}  // namespace zo_tone

void ZoImage::LocalAutoLevels(const ZoImage& src, int radius, bool detail) {
  zo_tone::RequireLevelsRadius(radius, "LocalAutoLevels radius");
  zo_image::RequireSourcePlanes(*this, src, "LocalAutoLevels source");
  if (planeCount > 0) {
    zo_tone::RequireLevelsOperands(*this, src, "LocalAutoLevels source");
  } else {
    // Allocated like src, and taken over only once src suits the image it
    // became: a refusal leaves the target empty.
    ZoImage fresh;
    fresh.AllocateLike(src);
    zo_tone::RequireLevelsOperands(fresh, src, "LocalAutoLevels source");
    *this = &fresh;
  }

  // The levels of plane 0 only: images of one plane, which the blurs and the
  // high-passes (whose shrunk forms are enlarged back plane by plane) keep.
  const ZoImage plane0 = src.Plane(0);
  ZoImage upper, lower;
  upper.Max(plane0, radius);
  lower.Min(plane0, radius);
  const float levelSigma = 0.7f * static_cast<float>(radius);
  upper.GaussBlurDecimate(upper, levelSigma, 4);
  lower.GaussBlurDecimate(lower, levelSigma, 4);

  if (LevelsDirectly(*this, src, upper.stepBytes)) {
    Level(src, lower, upper, radius, detail, *this);
    return;
  }
  // Planes of their own, of the levels' layout; the source is read whole first.
  zo_image::KernelThroughOwnPlanes(*this, {&src}, [&](ZoImage& out, const ZoImage& in) {
    Level(in, lower, upper, radius, detail, out);
  });
}

void ZoImage::LocalAutoLevelsOld(const ZoImage& src, int radius, bool detail) {
  zo_tone::RequireLevelsRadius(radius, "LocalAutoLevelsOld radius");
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

// Unsharp mask and high-pass filters, each the source minus a Gaussian blur:
//  - UsmPS(src, amount, radius, threshold): every plane sharpened by
//    a = amount / 100 times the difference to its Gaussian (sigma radius,
//    extent 5), only where a soft mask lets it: the mask is 1 where every
//    plane is lighter than its blur by more than threshold, blurred like the
//    image. Result Mb clamp01(src + a (clamp01(src - blur) - clamp01(blur - src)))
//    + (1 - Mb) src.
//  - HighPassFilter(src, sigma, flag): every plane 0.5 (1 - X) + 0.5 src, X
//    being what GaussBlurDecimate(src, sigma, 4) leaves in the plane (plane
//    0: its blur); flag is not used.
//  - HighPassPS(src, sigma, extent): plane 0 = src - blur + 0.5, the blur
//    GaussBlurDecimate(src, sigma, extent); src must not share plane 0 with
//    this image's plane 0 (refused), and any other overlap is read as it was
//    on entry.
#include "filters/filter_checks.h"
#include "image/kernel_rows.h"
#include "image/operand_checks.h"
#include "image/zo_image.h"
#include "kernels/blend_kernels.h"

namespace {

// clamp01 in place: below 0 -> 0, above 1 -> 1.
void Clamp01(ZoImage& image) { image.Threshold(0.0f, 0.0f, 1.0f, 1.0f); }

}  // namespace

void ZoImage::UsmPS(const ZoImage& src, float amount, float radius, float threshold) {
  AllocateLike(src);
  zo_filters::RequireSource(src, "UsmPS");
  zo_filters::RequireSameSize(*this, src, "UsmPS");
  zo::Require(planeCount == src.planeCount, "UsmPS target plane count", "equal the source's", planeCount);
  // Sharpening an image into itself: the steps read the source to the end.
  ZoImage holder;
  const ZoImage& s = zo_image::AsOnEntry(src, *this, size, zo_image::Reads::kAnywhere, holder);
  const float a = amount / 100.0f;

  ZoImage blur;
  blur.Gauss_Blur(s, radius, 5, true);
  ZoImage lighter;
  lighter = s - blur;
  Clamp01(lighter);
  // blur becomes 1 - clamp01(1 - blur + src) = clamp01(blur - src): the darkening difference.
  blur *= -1.0f;
  blur += 1.0f;
  blur += s;
  Clamp01(blur);
  blur *= -1.0f;
  blur += 1.0f;

  ZoImage mask;
  mask.Threshold(lighter, threshold, 0.0f, threshold, 1.0f);
  if (s.planeCount > 1) {
    ZoImage first = mask.Plane(0);
    for (int p = 1; p < s.planeCount; ++p) first *= mask.Plane(p);
    for (int p = 1; p < mask.planeCount; ++p) {
      ZoImage plane = mask.Plane(p);
      plane = first;
    }
  }
  mask.Gauss_Blur(mask, radius, 5, true);

  lighter -= blur;
  lighter *= a;
  *this = s + lighter;
  Clamp01(*this);
  *this *= mask;
  mask *= -1.0f;
  mask += 1.0f;
  mask *= s;
  *this += mask;
}

void ZoImage::HighPassFilter(const ZoImage& src, float sigma, bool /*flag*/) {
  AllocateLike(src);
  zo_filters::RequireSource(src, "HighPassFilter");
  zo_filters::RequireSameSize(*this, src, "HighPassFilter");
  zo_filters::RequireTargetHolds(*this, src.size, src.planeCount, "HighPassFilter");
  ZoImage half;
  half = src * 0.5f;
  GaussBlurDecimate(src, sigma, 4);
  *this *= -1.0f;
  *this += 1.0f;
  *this *= 0.5f;
  *this += half;
}

void ZoImage::HighPassPS(const ZoImage& src, float sigma, int extent) {
  zo_image::RequireSourcePlanes(*this, src, "HighPassPS source");
  zo_filters::RequireSource(src, "HighPassPS");
  if (planeCount > 0) {
    const bool shares = zo_image::SharesSamples(Plane(0), src.Plane(0));
    zo::Require(!shares, "HighPassPS target plane 0", "not share samples with the source's plane 0",
                "the same samples");
  }
  AllocateLike(src);
  zo_filters::RequireSameSize(*this, src, "HighPassPS");
  zo::Require(src.stepBytes == stepBytes, "HighPassPS source row step", "equal the target's", src.stepBytes);
  // The kernel stores whole groups of 4 samples on 16-byte boundaries and
  // reads whole groups of the source.
  zo::Require(reinterpret_cast<uintptr_t>(planes[0]) % 16 == 0 && stepBytes % 16 == 0, "HighPassPS target rows",
              "start on 16-byte boundaries", stepBytes);
  zo::Require(zo_image::KernelMayWrite(*this, 0, size.width), "HighPassPS target rows",
              "hold no sample outside the target in their whole groups of 4 samples",
              zo::SizeText(size.width, size.height));
  zo::Require(zo_image::KernelMayRead(src, 0, size.width), "HighPassPS source rows",
              "have room for whole groups of 4 samples", zo::SizeText(src.size.width, src.size.height));
  // The blur writes every target plane (when it shrinks the image) before the
  // source's plane 0 is read again: a source that shares samples with the
  // target is read from a copy.
  ZoImage holder;
  const ZoImage& from = zo_image::AsOnEntry(src, *this, size, zo_image::Reads::kAnywhere, holder);
  GaussBlurDecimate(from, sigma, extent);
  if (from.stepBytes == stepBytes) {
    HighPassFilterPsAuxZo(planes[0], from.planes[0], planes[0], size.height, size.width, stepBytes / 4);
    return;
  }
  // The copy has a row step of its own: the kernel runs over a plane of the
  // copy's layout, and plane 0 takes the result.
  ZoImage out(size, 1);
  ippiCopy_32f_C1R(planes[0], stepBytes, out.planes[0], out.stepBytes, size);
  HighPassFilterPsAuxZo(out.planes[0], from.planes[0], out.planes[0], size.height, size.width, out.stepBytes / 4);
  ippiCopy_32f_C1R(out.planes[0], out.stepBytes, planes[0], stepBytes, size);
}

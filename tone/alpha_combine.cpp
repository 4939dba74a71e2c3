// Constant-alpha composition of ZoImage on plane 0:
//   target plane 0 = alpha * first + (1 - alpha) * second,
// one call of ippiAlphaCompC_32f_C1R (the over composition with 1 as the
// second alpha). The target's other planes are left as they were. An empty
// target is first allocated like `first`; the one-image form composes onto the
// target's own plane 0, so it needs a target with planes.
#include "image/zo_image.h"
#include "platform/ipp/refusal.h"
#include "tone/plane_pass.h"

void ZoImage::AlphaCombine(const ZoImage& first, const ZoImage& second, float alpha) {
  const IppiSize region = planeCount > 0 ? size : first.size;
  zo_tone::RequireOperand(first, 1, region, "AlphaCombine first");
  zo_tone::RequireOperand(second, 1, region, "AlphaCombine second");
  AllocateLike(first);
  ippiAlphaCompC_32f_C1R(first.planes[0], first.stepBytes, alpha, second.planes[0], second.stepBytes, 1.0f, planes[0],
                         stepBytes, size, ippAlphaOver);
}

void ZoImage::AlphaCombine(const ZoImage& second, float alpha) {
  zo::Require(planeCount >= 1, "AlphaCombine target", "have a plane 0 to compose onto", planeCount);
  AlphaCombine(*this, second, alpha);
}

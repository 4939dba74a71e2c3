// Constant-alpha composition of ZoImage on plane 0:
//   target plane 0 = alpha * first + (1 - alpha) * second,
// one call of ippiAlphaCompC_32f_C1R (the over composition with 1 as the
// second alpha). The target's other planes are left as they were. An empty
// target is first allocated like `first`; the one-image form composes onto the
// target's own plane 0, so it needs a target with planes. An operand that
// overlaps plane 0 of the target other than in place is read as it was on
// entry.
#include "image/zo_image.h"
#include "platform/ipp/refusal.h"
#include "tone/plane_pass.h"

void ZoImage::AlphaCombine(const ZoImage& first, const ZoImage& second, float alpha) {
  const IppiSize region = planeCount > 0 ? size : first.size;
  zo_tone::RequireOperand(first, 1, region, "AlphaCombine first");
  zo_tone::RequireOperand(second, 1, region, "AlphaCombine second");
  AllocateLike(first);
  const ZoImage target0 = Plane(0), first0 = first.Plane(0), second0 = second.Plane(0);
  ZoImage firstCopy, secondCopy;
  const ZoImage& a = zo_tone::Unaliased(first0, target0, firstCopy);
  const ZoImage& b = zo_tone::Unaliased(second0, target0, secondCopy);
  ippiAlphaCompC_32f_C1R(a.planes[0], a.stepBytes, alpha, b.planes[0], b.stepBytes, 1.0f, planes[0], stepBytes, size,
                         ippAlphaOver);
}

void ZoImage::AlphaCombine(const ZoImage& second, float alpha) {
  zo::Require(planeCount >= 1, "AlphaCombine target", "have a plane 0 to compose onto", planeCount);
  AlphaCombine(*this, second, alpha);
}

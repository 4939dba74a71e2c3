// Local contrast of ZoImage (ApplyLocalContrast): up to two passes of local
// auto levels with the detail step, each mixed into plane 0 of the target by a
// constant alpha:
//   pass 1 (radius1 > 0): plane 0 = amount1 LocalAutoLevels(src) + (1 - amount1) src;
//   otherwise the target becomes a copy of src;
//   pass 2 (radius2 > 0): plane 0 = amount2 LocalAutoLevels(target) + (1 - amount2) target.
// The radii are truncated toward zero; a NaN radius skips its pass. After a
// first pass, the target's other planes are not written.
//
// One work image W takes the levels of both passes: allocated like src for
// the first pass, or like the target when only the second runs. It is made
// before anything is written or an empty target is allocated, so every
// refusal of either pass (a radius out of range, a source that does not
// cover the target or lacks W's row step, a second pass whose source, the
// target, differs from W in size or row step) comes first and leaves an
// empty target empty.
#include "image/operand_checks.h"
#include "image/zo_image.h"
#include "platform/ipp/refusal.h"
#include "tone/local_auto_levels.h"
#include "tone/plane_pass.h"

void ZoImage::ApplyLocalContrast(const ZoImage& src, float radius1, float amount1, float radius2, float amount2) {
  zo_image::RequireSourcePlanes(*this, src, "ApplyLocalContrast source");
  // The radii become window half-widths; beyond what an int holds no window fits.
  zo::Require(!(radius1 >= 2147483648.0f), "ApplyLocalContrast radius1", "be below 2^31", radius1);
  zo::Require(!(radius2 >= 2147483648.0f), "ApplyLocalContrast radius2", "be below 2^31", radius2);
  const bool first = radius1 > 0.0f, second = radius2 > 0.0f;
  if (first) zo_tone::RequireLevelsRadius(static_cast<int>(radius1), "ApplyLocalContrast radius1");
  if (second) zo_tone::RequireLevelsRadius(static_cast<int>(radius2), "ApplyLocalContrast radius2");
  ZoImage levelled;
  if (first) {
    levelled.AllocateLike(src);
    zo_tone::RequireLevelsOperands(levelled, src, "ApplyLocalContrast source");
  } else if (second) {
    levelled.AllocateLike(planeCount > 0 ? *this : src);
  }
  // An empty target becomes an image like src, of levelled's size and row
  // step: only a target that has planes can fail the checks against it.
  if (planeCount > 0) {
    if (first) zo_tone::RequireOperand(src, 1, size, "ApplyLocalContrast source");
    if (second) zo_tone::RequireLevelsOperands(levelled, *this, "ApplyLocalContrast target, the second pass's source,");
  }
  AllocateLike(src);

  if (first) {
    levelled.LocalAutoLevels(src, static_cast<int>(radius1), true);
    AlphaCombine(levelled, src, amount1);
  } else {
    Copy(src);
  }
  if (second) {
    levelled.LocalAutoLevels(*this, static_cast<int>(radius2), true);
    AlphaCombine(levelled, *this, amount2);
  }
}

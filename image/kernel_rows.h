// What a raw-buffer pixel kernel (kernels/) may be handed of an image plane.
// The kernels walk each row from its first sample in whole groups of 4
// (roundup(n, 4) samples for a walk of n, the ones past the image's width
// included) and store whole groups with aligned 16-byte stores. Whole planes
// of an allocated image meet that by construction; a view meets it only where
// those groups stay inside the rows of the image that holds its samples and,
// when written, cover no sample outside the view. Callers hand a kernel only
// planes these tests accept, and refuse or copy the others.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "image/zo_image.h"

namespace zo_image {

// Whether a kernel may read `walk` samples (rounded up to whole groups) of
// every row of plane `plane`: the groups end within the row step of the image
// that holds the samples, so the last row never reaches past its block.
inline bool KernelMayRead(const ZoImage& image, int plane, int64_t walk) {
  (void)plane;  // every plane of an image shares its row step and frame
  const ZoFrame f = image.Frame();
  const int64_t groups = (walk + 3) / 4 * 4;
  return f.left >= 0 && f.right >= 0 && groups <= int64_t{image.stepBytes / 4} - f.left;
}

// Whether a kernel may also write them: readable, rows starting on 16-byte
// boundaries, and every sample walked past the image's width is padding at
// the end of the holder's rows rather than another pixel (the walk stays
// within the width, or the image reaches its holder's right edge).
inline bool KernelMayWrite(const ZoImage& image, int plane, int64_t walk) {
  const int64_t groups = (walk + 3) / 4 * 4;
  return KernelMayRead(image, plane, walk) && reinterpret_cast<uintptr_t>(image.planes[plane]) % 16 == 0 &&
         image.stepBytes % 16 == 0 && (groups <= image.size.width || image.Frame().right == 0);
}

// Runs a kernel over plane 0 of `target` through planes of a layout of its
// own, for operands it cannot be handed as they are (another row step, a
// view whose groups reach other pixels, a copy made to read an overlapping
// operand as it was on entry): plane 0 of each image in `sources` is copied
// into one allocated image `in`, in that order, the kernel writes `out`, a
// one-plane image of the same layout, and target plane 0 takes the result.
// The kernel is called as kernel(out, in); every source is read whole before
// the target is written.
template <class Kernel>
void KernelThroughOwnPlanes(ZoImage& target, std::initializer_list<const ZoImage*> sources, Kernel kernel) {
  const IppiSize s = target.size;
  ZoImage in(s, static_cast<int>(sources.size())), out(s, 1);
  int k = 0;
  for (const ZoImage* source : sources)
    ippiCopy_32f_C1R(source->planes[0], source->stepBytes, in.planes[k++], in.stepBytes, s);
  kernel(out, static_cast<const ZoImage&>(in));
  ippiCopy_32f_C1R(out.planes[0], out.stepBytes, target.planes[0], target.stepBytes, s);
}

}  // namespace zo_image

// Geometry of ZoImage: edge-replicated padding (from a source and in place),
// transpose, the quadrant swaps that move the zero frequency of a discrete
// Fourier transform to the centre and back (FftShift, IfftShift), and the
// bilinear resize. Every operation works plane by plane on whole planes
// through the primitives layer. A source that shares samples with the target
// is read as it was on entry (zo_image::AsOnEntry).
#include "image/zo_image.h"

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "image/operand_checks.h"
#include "platform/ipp/blocks.h"

namespace {

using zo_image::AsOnEntry;
using zo_image::Reads;
using zo_image::RequireCovers;
using zo_image::RequireNotSelf;
using zo_image::RequirePlanes;

// Gives an empty target its own block of `planeCount` planes of `size`. The
// block is made first, so a failed allocation (NO_MEMORY_ERROR) leaves the
// target exactly as it was.
void AllocateEmptyTarget(ZoImage& target, IppiSize size, int planeCount) {
  ZoImage fresh(size, planeCount);
  target = &fresh;
}

// Copies a region of `rows` x `cols` samples between two planes; a region
// without rows or columns copies nothing.
void CopyRegion(const float* src, int srcStep, float* dst, int dstStep, int cols, int rows) {
  if (cols <= 0 || rows <= 0) return;
  ippiCopy_32f_C1R(src, srcStep, dst, dstStep, IppiSize{cols, rows});
}

// Cyclic shift of every plane by `r` rows down and `c` columns right through
// one work plane: the row half into the work plane, the column half back.
void CyclicShift(ZoImage& image, int r, int c) {
  if (image.planeCount == 0) return;  // nothing to shift, and no size to shift by
  const int w = image.size.width;
  const int h = image.size.height;
  if (w <= 0 || h <= 0) return;

  ZoImage work(w, h, 1);  // NO_MEMORY_ERROR leaves the image unchanged
  float* t = work.planes[0];
  const int tStep = work.stepBytes;
  const int tElems = tStep / 4;
  const int step = image.stepBytes;
  const int elems = step / 4;

  for (int p = 0; p < image.planeCount; ++p) {
    float* plane = image.planes[p];
    // work rows 0 .. r-1 <- image rows h-r .. h-1
    CopyRegion(plane + static_cast<long>(h - r) * elems, step, t, tStep, w, r);
    // work rows r .. h-1 <- image rows 0 .. h-r-1
    CopyRegion(plane, step, t + static_cast<long>(r) * tElems, tStep, w, h - r);
    // image columns 0 .. c-1 <- work columns w-c .. w-1
    CopyRegion(t + (w - c), tStep, plane, step, c, h);
    // image columns c .. w-1 <- work columns 0 .. w-c-1
    CopyRegion(t, tStep, plane + c, step, w - c, h);
  }
}

}  // namespace

// Copies src into this image with its top-left sample at (border, border) and
// fills the frame around it by repeating the nearest edge sample. The target
// must already be allocated; an empty target is left alone.
void ZoImage::Pad(const ZoImage& src, int border) {
  if (planeCount == 0) return;
  // Into itself only a border of 0 fits, which changes nothing.
  if (&src == this) return;
  RequirePlanes(src, planeCount, "source", "ZoImage::Pad");
  ZoImage holder;
  const ZoImage& from = AsOnEntry(src, *this, src.size, Reads::kAnywhere, holder);
  for (int i = 0; i < planeCount; ++i) {
    ippiCopyReplicateBorder_32f_C1R(from.planes[i], from.stepBytes, src.size, planes[i], stepBytes, size, border,
                                    border);
  }
}

// Refills the frame `border` samples wide around the interior of every plane
// by repeating the interior's edge samples; the interior is unchanged.
void ZoImage::Pad(int border) {
  if (planeCount == 0) return;
  // A negative border or an interior without rows or columns leaves nothing to
  // replicate from: the image stays as it is.
  if (border < 0 || 2 * static_cast<long>(border) >= size.width || 2 * static_cast<long>(border) >= size.height) {
    return;
  }
  ZoImage interior = Sub_Section(border);
  for (int i = 0; i < planeCount; ++i) {
    ippiCopyReplicateBorder_32f_C1IR(interior.planes[i], stepBytes, interior.size, size, border, border);
  }
}

// target(x, y) = src(y, x) for every plane of the target. An empty target is
// allocated with src's plane count and the width and height exchanged.
void ZoImage::Transpose(const ZoImage& src) {
  RequireNotSelf(*this, src, "ZoImage::Transpose");
  if (planeCount == 0) {
    AllocateEmptyTarget(*this, IppiSize{src.size.height, src.size.width}, src.planeCount);
  }
  RequirePlanes(src, planeCount, "source", "ZoImage::Transpose");
  RequireCovers(*this, IppiSize{src.size.height, src.size.width}, "target", "be at least the transposed source's",
                "ZoImage::Transpose");
  ZoImage holder;
  const ZoImage& from = AsOnEntry(src, *this, src.size, Reads::kAnywhere, holder);
  for (int i = 0; i < planeCount; ++i) {
    ippiTranspose_32f_C1R(from.planes[i], from.stepBytes, planes[i], stepBytes, src.size);
  }
}

// Moves the sample at (0, 0) to (floor(w/2), floor(h/2)) on every plane.
void ZoImage::FftShift() {
  if (planeCount == 0) return;
  const int r = static_cast<int>(std::floor(0.5 * size.height));
  const int c = static_cast<int>(std::floor(0.5 * size.width));
  CyclicShift(*this, r, c);
}

// Undoes FftShift: shifts by ceil(h/2) rows and ceil(w/2) columns.
void ZoImage::IfftShift() {
  if (planeCount == 0) return;
  const int r = static_cast<int>(std::ceil(0.5 * size.height));
  const int c = static_cast<int>(std::ceil(0.5 * size.width));
  CyclicShift(*this, r, c);
}

void ZoImage::Resize(const ZoImage& src, int width, int height) { Resize(src, IppiSize{width, height}); }

// Bilinear resize of every plane of src into the dstSize region of the same
// plane of this image (pixel centres aligned, edges replicated, no
// prefiltering). An empty target is allocated with src's plane count at
// dstSize. The prepared resize (IppiResizeSpec_32f) and its work buffer are made
// once and serve every plane.
void ZoImage::Resize(const ZoImage& src, IppiSize dstSize) {
  RequireNotSelf(*this, src, "ZoImage::Resize");
  if (src.planeCount == 0) {
    if (planeCount == 0) throw NO_MEMORY_ERROR();  // nothing to allocate the target like
    return;                                         // no plane to resize
  }

  int specSize = 0;
  int initSize = 0;
  const IppStatus sizeStatus = ippiResizeGetSize_32f(src.size, dstSize, ippLinear, 0, &specSize, &initSize);
  if (sizeStatus == ippStsNoMemErr) throw NO_MEMORY_ERROR();
  if (sizeStatus != ippStsNoErr) {
    zo::Refuse("the sizes of ZoImage::Resize", "be at least 2 x 2 for the source and 1 x 1 for the target",
               zo::SizeText(src.size) + " to " + zo::SizeText(dstSize));
  }

  // Buffers first: a failure leaves an empty target empty.
  zo::IppsBuffer prepared = zo::MakeIppsBuffer(specSize);
  auto* resizeSpec = reinterpret_cast<IppiResizeSpec_32f*>(prepared.get());
  ippiResizeLinearInit_32f(src.size, dstSize, resizeSpec);

  int bufferSize = 0;
  if (ippiResizeGetBufferSize_8u(resizeSpec, dstSize, 1, &bufferSize) != ippStsNoErr) throw NO_MEMORY_ERROR();
  zo::IppsBuffer buffer;
  if (bufferSize > 0) buffer = zo::MakeIppsBuffer(bufferSize);

  if (planeCount == 0) AllocateEmptyTarget(*this, dstSize, src.planeCount);
  RequirePlanes(*this, src.planeCount, "target", "ZoImage::Resize");
  RequireCovers(*this, dstSize, "target", "hold a resized plane of", "ZoImage::Resize");

  ZoImage holder;
  const ZoImage& from = AsOnEntry(src, *this, src.size, Reads::kAnywhere, holder);
  for (int i = 0; i < src.planeCount; ++i) {
    ippiResizeLinear_32f_C1R(from.planes[i], from.stepBytes, planes[i], stepBytes, IppiPoint{0, 0}, dstSize,
                             ippBorderRepl, nullptr, resizeSpec, buffer.get());
  }
}

// ZoImage storage: construction, the one aligned block of an allocated image,
// growth of the plane count (Expend), sample copy, take-over and release.
//
// An allocated image asks the primitives layer for one block of
// width x (planeCount x height) floats; plane i starts i x height rows after
// plane 0, every row padded to a multiple of 64 bytes. Views and wrapped
// buffers own only their pointer array. Expend keeps the planes it adds in a
// second block (expendedBlock) that the image releases whatever its kind.
#include "image/zo_image.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "image/operand_checks.h"
#include "platform/ipp/blocks.h"

namespace {

using PointerArray = std::unique_ptr<float*[]>;

// One block for `planeCount` planes of `size`, or null when the allocator
// cannot give it. The row count is formed in 64 bits so that a large plane
// count times a large height can never wrap into a small request.
float* AllocatePlanes(int planeCount, IppiSize size, int* stepBytes) {
  if (planeCount <= 0 || size.width <= 0 || size.height <= 0) return nullptr;
  const int64_t rows = int64_t{planeCount} * size.height;
  if (rows > INT_MAX) return nullptr;
  return ippiMalloc_32f_C1(size.width, static_cast<int>(rows), stepBytes);
}

void FillPlaneStarts(float** planes, float* block, int first, int count, int height, int stepBytes) {
  const std::ptrdiff_t planeFloats = static_cast<std::ptrdiff_t>(height) * (stepBytes / 4);
  for (int j = 0; j < count; ++j) planes[first + j] = block + j * planeFloats;
}

}  // namespace

// ---- block allocation ---------------------------------------------------------

void ImageMalloc(float** planes, int& stepBytes, int planeCount, IppiSize size) {
  if (planeCount <= 0) throw NO_MEMORY_ERROR();
  zo::Require(planes != nullptr, "the plane pointers of ImageMalloc", "be given", "none");
  int step = 0;
  float* block = AllocatePlanes(planeCount, size, &step);
  if (!block) {
    for (int i = 0; i < planeCount; ++i) planes[i] = nullptr;
    throw NO_MEMORY_ERROR();
  }
  stepBytes = step;
  FillPlaneStarts(planes, block, 0, planeCount, size.height, step);
}

void ImageMalloc(ZoImage& image) { ImageMalloc(image.planes, image.stepBytes, image.planeCount, image.size); }

// ---- construction and release -----------------------------------------------------

ZoImage::ZoImage() : planeCount(0), planes(nullptr), stepBytes(0), size{0, 0}, ownership(OWNS_BLOCK) {}

ZoImage::ZoImage(int width, int height, int planeCount) : ZoImage() { Init(IppiSize{width, height}, planeCount); }

ZoImage::ZoImage(IppiSize size, int planeCount) : ZoImage() { Init(size, planeCount); }

ZoImage::ZoImage(float* data, IppiSize size, int planeCount) : ZoImage() {
  if (planeCount <= 0) return;  // nothing to wrap: an empty image
  zo::Require(data != nullptr, "the samples a ZoImage wraps", "be given", "none");
  PointerArray array(new float*[planeCount]);
  const std::ptrdiff_t planeFloats = static_cast<std::ptrdiff_t>(size.width) * size.height;
  for (int i = 0; i < planeCount; ++i) array[i] = data + i * planeFloats;
  planes = array.release();
  this->planeCount = planeCount;
  this->size = size;
  stepBytes = 4 * size.width;
  ownership = WRAPPED_BUFFER;
}

// Takes over src's storage, as the take-over assignment does into an empty image.
ZoImage::ZoImage(ZoImage* src) : ZoImage() { *this = src; }

ZoImage::ZoImage(const ZoImage& src) : ZoImage() {
  if (src.planeCount <= 0) return;
  Init(src);
  for (int i = 0; i < planeCount; ++i)
    ippiCopy_32f_C1R(src.planes[i], src.stepBytes, planes[i], stepBytes, size);
}

ZoImage::ZoImage(ZoImage&& src) noexcept
    : planeCount(src.planeCount),
      planes(src.planes),
      stepBytes(src.stepBytes),
      size(src.size),
      ownership(src.ownership),
      expendedBlock(src.expendedBlock),
      frame(src.frame) {
  src.ResetEmpty();
}

ZoImage::~ZoImage() { ReleaseStorage(); }

// Releases what this image's kind owns, plus the block Expend added; the
// fields are left as they were (callers reset or overwrite them).
void ZoImage::ReleaseStorage() {
  if (planes) {
    switch (ownership) {
      case OWNS_BLOCK:
        if (planeCount > 0) ippiFree(planes[0]);
        delete[] planes;
        break;
      case SECTION_VIEW:
      case ROI_VIEW:
      case WRAPPED_BUFFER:
        delete[] planes;
        break;
      default:  // PLANE_VIEW: the array is the parent's
        break;
    }
  }
  if (expendedBlock) ippiFree(expendedBlock);
}

void ZoImage::ResetEmpty() {
  planeCount = 0;
  planes = nullptr;
  stepBytes = 0;
  size = IppiSize{0, 0};
  ownership = OWNS_BLOCK;
  expendedBlock = nullptr;
  frame = ZoFrame{0, 0, 0, 0};
}

// ---- Init and the allocate-like-source rule ------------------------------------

void ZoImage::Init(int width, int height, int planeCount) { Init(IppiSize{width, height}, planeCount); }

// Makes this image an allocated one of the given size. Whatever it held
// before is released first (normally nothing: Init is meant for empty
// images), so calling it twice cannot leak. When the block cannot be had
// (NO_MEMORY_ERROR) the image is left empty with the requested size and no
// pointer array: a later operation allocates it afresh (or fails the same way)
// instead of writing through null plane pointers.
void ZoImage::Init(IppiSize size, int planeCount) {
  ReleaseStorage();
  ResetEmpty();
  this->size = size;
  if (planeCount <= 0) throw NO_MEMORY_ERROR();
  PointerArray array(new float*[planeCount]());
  int step = 0;
  ImageMalloc(array.get(), step, planeCount, size);
  planes = array.release();
  stepBytes = step;
  this->planeCount = planeCount;
}

void ZoImage::Init(const ZoImage& src) {
  // Read src before releasing: src may be this very image.
  const IppiSize srcSize = src.size;
  const int srcPlanes = src.planeCount;
  Init(srcSize, srcPlanes);
}

void ZoImage::AllocateLike(const ZoImage& src) {
  if (planeCount == 0) Init(src);
}

// ---- copy, take-over, growth ------------------------------------------------------

void ZoImage::operator=(const ZoImage& src) {
  AllocateLike(src);
  ZoImage holder;
  const ZoImage& from = zo_image::TakeOperand(*this, src, planeCount, "source", "a ZoImage copy", holder);
  for (int i = 0; i < planeCount; ++i) {
    if (planes[i] == from.planes[i]) continue;  // the very same plane
    ippiCopy_32f_C1R(from.planes[i], from.stepBytes, planes[i], stepBytes, size);
  }
}

void ZoImage::Copy(const ZoImage& src) { *this = src; }

void ZoImage::operator=(ZoImage* src) {
  zo::Require(src != nullptr, "the image a ZoImage takes over", "be given", "none");
  if (src == this) return;
  ReleaseStorage();
  planeCount = src->planeCount;
  planes = src->planes;
  stepBytes = src->stepBytes;
  size = src->size;
  ownership = src->ownership;
  expendedBlock = src->expendedBlock;
  frame = src->frame;
  src->ResetEmpty();
}

// Grows this image to src's plane count. The planes it holds keep their
// addresses and samples; the added planes (unspecified values) lie in a
// second block with the image's own row step, kept in expendedBlock. A second
// growth puts all added planes in one new block (their samples copied over),
// so an image never holds more than two blocks. An empty image is simply
// allocated like src. A view gets a pointer array of its own (a plane view
// becomes a section view, which releases just that array); the parent's array
// is never touched.
void ZoImage::Expend(const ZoImage& src) {
  const int q = src.planeCount;
  const int p = planeCount;
  if (q <= p) return;
  if (p == 0) {
    Init(src);
    return;
  }

  // Planes from `first` on live in the added block, old and new alike.
  int first = p;
  if (expendedBlock) {
    for (int k = 0; k < p; ++k) {
      if (planes[k] == expendedBlock) {
        first = k;
        break;
      }
    }
  }
  const int rowFloats = stepBytes / 4;
  int blockStep = 0;
  zo::IppiBlock<float> block(AllocatePlanes(q - first, IppiSize{rowFloats, size.height}, &blockStep));
  if (!block || blockStep < stepBytes) throw NO_MEMORY_ERROR();
  PointerArray array(new float*[q]);

  for (int k = 0; k < first; ++k) array[k] = planes[k];
  FillPlaneStarts(array.get(), block.get(), first, q - first, size.height, stepBytes);
  for (int k = first; k < p; ++k) ippiCopy_32f_C1R(planes[k], stepBytes, array[k], stepBytes, size);

  if (expendedBlock) ippiFree(expendedBlock);
  if (ownership == PLANE_VIEW)
    ownership = SECTION_VIEW;
  else
    delete[] planes;
  planes = array.release();
  expendedBlock = block.release();
  planeCount = q;
  frame = ZoFrame{0, 0, 0, 0};  // the added planes have nothing around them
}

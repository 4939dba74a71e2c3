// The prepared Gaussian of the whole-plane blurs (specification and work
// buffer, released with the object) and their shared checks.
#pragma once

#include "image/operand_checks.h"
#include "image/zo_image.h"
#include "platform/ipp/blocks.h"
#include "platform/ipp/ipp.h"

namespace zo_filters {

// Throws a non-zero status as an int (NO_MEMORY_ERROR for a lack of memory).
void ThrowStatus(IppStatus st);

class PreparedGaussian {
 public:
  // Sizes, allocates and initialises the Gaussian of 2 ceil(extent x sigma) + 1
  // taps for regions of `roi`; statuses are thrown as ints.
  PreparedGaussian(IppiSize roi, float sigma, int extent, bool replicate, IppDataType type, const char* operation);
  IppFilterGaussianSpec* spec() const { return reinterpret_cast<IppFilterGaussianSpec*>(spec_.get()); }
  Ipp8u* buffer() const { return buffer_.get(); }

 private:
  zo::IppBuffer<Ipp8u> spec_;
  zo::IppBuffer<Ipp8u> buffer_;
};

// Allocate-like-source, then the refusals of a whole-plane blur into target;
// returns the source to read: src, or a copy of it (and of the frame an
// in-memory border reads) in `holder` when the target overlaps them.
const ZoImage& PrepareWholePlaneBlur(ZoImage& target, const ZoImage& src, bool replicate, int extent, float sigma,
                                     const char* operation, zo_image::FramedCopy& holder);

}  // namespace zo_filters

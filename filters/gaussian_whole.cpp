// Whole-plane Gaussian blurs of every plane:
//  - Gauss_Blur(src, sigma, extent, replicate): plane i of this image = the
//    Gaussian of plane i of src, 2r + 1 taps with r = ceil(extent x sigma),
//    edges replicated, or (replicate false) read from the memory around src,
//    which must then be a view with a frame of at least r pixels of its
//    parent on every side;
//  - GaussBlurSSE(src, work, sigma, extent): allocates this image and `work`
//    like src and gives this image the replicated-edge Gaussian of src.
// A non-zero status of the Gaussian primitive (a kernel of fewer than 3 taps,
// from a radius of 0 or less) is thrown as an int.
#include "filters/gaussian_whole.h"

#include "filters/filter_checks.h"
#include "image/operand_checks.h"
#include "image/zo_image.h"
#include "platform/ipp/blocks.h"
#include "platform/ipp/ipp.h"

namespace zo_filters {

void ThrowStatus(IppStatus st) {
  if (st == ippStsNoMemErr) throw NO_MEMORY_ERROR();
  if (st != ippStsNoErr) throw static_cast<int>(st);
}

PreparedGaussian::PreparedGaussian(IppiSize roi, float sigma, int extent, bool replicate, IppDataType type,
                                   const char* operation) {
  const int k = 2 * GaussianRadius(extent, sigma, operation) + 1;
  int specSize = 0, bufferSize = 0;
  ThrowStatus(ippiFilterGaussianGetBufferSize(roi, static_cast<Ipp32u>(k), type, 1, &specSize, &bufferSize));
  spec_ = zo::MakeIppBuffer<Ipp8u>(specSize);
  buffer_ = zo::MakeIppBuffer<Ipp8u>(bufferSize);
  ThrowStatus(ippiFilterGaussianInit(roi, static_cast<Ipp32u>(k), sigma, replicate ? ippBorderRepl : ippBorderInMem,
                                     type, 1, spec(), buffer_.get()));
}

const ZoImage& PrepareWholePlaneBlur(ZoImage& target, const ZoImage& src, bool replicate, int extent, float sigma,
                                     const char* operation, zo_image::FramedCopy& holder) {
  target.AllocateLike(src);
  RequireSource(src, operation);
  RequireSourceCovers(src, target, target.planeCount, operation);
  const int r = GaussianRadius(extent, sigma, operation);
  if (!replicate) zo_image::RequireSurroundings(src, r, "source", operation);
  return zo_image::AsOnEntry(src, target, target.size, zo_image::Reads::kAnywhere, replicate ? 0 : r, holder);
}

}  // namespace zo_filters

void ZoImage::Gauss_Blur(const ZoImage& source, float sigma, int extent, bool replicate) {
  zo_image::FramedCopy holder;
  const ZoImage& src = zo_filters::PrepareWholePlaneBlur(*this, source, replicate, extent, sigma, "Gauss_Blur", holder);
  zo_filters::PreparedGaussian gauss(size, sigma, extent, replicate, ipp32f, "Gauss_Blur");
  for (int i = 0; i < planeCount; ++i) {
    zo_filters::ThrowStatus(ippiFilterGaussianBorder_32f_C1R(src.planes[i], src.stepBytes, planes[i], stepBytes, size,
                                                             0.0f, gauss.spec(), gauss.buffer()));
  }
}

void ZoImage::GaussBlurSSE(const ZoImage& src, ZoImage& work, float sigma, int extent) {
  AllocateLike(src);
  work.AllocateLike(src);
  Gauss_Blur(src, sigma, extent, true);
}

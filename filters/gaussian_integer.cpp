// GaussBlur16 / GaussBlur8(src, sigma, extent, replicate): every plane
// through a 16-bit (8-bit) temporary: each sample truncated toward zero and
// saturated to 0..65535 (0..255), the temporary blurred in place by the
// integer Gaussian (2r + 1 taps, r = ceil(extent x sigma), rounded to the
// nearest whole number) and converted back as exact whole numbers. With
// replicate false the temporary also holds the r samples around src,
// converted the same way, so the filter reads only the temporary; src must
// then be a view with a frame of at least r pixels of its parent on every
// side. A non-zero status of the Gaussian
// calls is thrown as an int.
#include <cstdint>
#include <type_traits>

#include "filters/filter_checks.h"
#include "filters/gaussian_whole.h"
#include "image/zo_image.h"
#include "platform/ipp/blocks.h"
#include "platform/ipp/ipp.h"

namespace {

// The primitives of one integer sample type.
template <class T>
struct IntegerForm {
  static constexpr bool kByte = std::is_same_v<T, Ipp8u>;
  static constexpr IppDataType kType = kByte ? ipp8u : ipp16u;
  static T* Malloc(int w, int h, int* step) {
    if constexpr (kByte)
      return ippiMalloc_8u_C1(w, h, step);
    else
      return ippiMalloc_16u_C1(w, h, step);
  }
  static IppStatus In(const Ipp32f* s, int ss, T* d, int ds, IppiSize roi) {
    if constexpr (kByte)
      return ippiConvert_32f8u_C1R(s, ss, d, ds, roi, ippRndZero);
    else
      return ippiConvert_32f16u_C1R(s, ss, d, ds, roi, ippRndZero);
  }
  static IppStatus Filter(T* p, int step, IppiSize roi, IppFilterGaussianSpec* spec, Ipp8u* buffer) {
    if constexpr (kByte)
      return ippiFilterGaussianBorder_8u_C1R(p, step, p, step, roi, 0, spec, buffer);
    else
      return ippiFilterGaussianBorder_16u_C1R(p, step, p, step, roi, 0, spec, buffer);
  }
  static IppStatus Out(const T* s, int ss, Ipp32f* d, int ds, IppiSize roi) {
    if constexpr (kByte)
      return ippiConvert_8u32f_C1R(s, ss, d, ds, roi);
    else
      return ippiConvert_16u32f_C1R(s, ss, d, ds, roi);
  }
};

template <class T>
void BlurThroughInteger(ZoImage& target, const ZoImage& source, float sigma, int extent, bool replicate,
                        const char* operation) {
  using Form = IntegerForm<T>;
  zo_image::FramedCopy holder;
  const ZoImage& src = zo_filters::PrepareWholePlaneBlur(target, source, replicate, extent, sigma, operation, holder);
  const int r = zo_filters::GaussianRadius(extent, sigma, operation);
  const int frame = replicate ? 0 : r;
  const IppiSize outer{src.size.width + 2 * frame, src.size.height + 2 * frame};
  int tempStep = 0;
  zo::IppiBlock<T> temp(Form::Malloc(outer.width, outer.height, &tempStep));
  if (!temp) throw NO_MEMORY_ERROR();
  T* inner = reinterpret_cast<T*>(reinterpret_cast<char*>(temp.get()) + int64_t{frame} * tempStep) + frame;
  zo_filters::PreparedGaussian gauss(target.size, sigma, extent, replicate, Form::kType, operation);
  for (int i = 0; i < target.planeCount; ++i) {
    const Ipp32f* s =
        reinterpret_cast<const Ipp32f*>(reinterpret_cast<const char*>(src.planes[i]) - int64_t{frame} * src.stepBytes) -
        frame;
    Form::In(s, src.stepBytes, temp.get(), tempStep, outer);
    zo_filters::ThrowStatus(Form::Filter(inner, tempStep, target.size, gauss.spec(), gauss.buffer()));
    Form::Out(inner, tempStep, target.planes[i], target.stepBytes, target.size);
  }
}

}  // namespace

void ZoImage::GaussBlur16(const ZoImage& src, float sigma, int extent, bool replicate) {
  BlurThroughInteger<Ipp16u>(*this, src, sigma, extent, replicate, "GaussBlur16");
}

void ZoImage::GaussBlur8(const ZoImage& src, float sigma, int extent, bool replicate) {
  BlurThroughInteger<Ipp8u>(*this, src, sigma, extent, replicate, "GaussBlur8");
}

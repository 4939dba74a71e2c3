// Gaussian_IIR_Blur(src, sigma): every plane blurred by the recursive
// Gaussian of Young and van Vliet (1995), a third-order causal and
// anti-causal recursion whose cost per sample does not depend on sigma: the
// rows first (through a transposed copy, so that both passes run down
// columns with vectors across them), then the columns. Each recursion starts
// from the steady state of its edge sample, in single precision. Sigma 0
// copies; a negative or non-finite sigma is refused.
#include <cmath>

#include "filters/filter_checks.h"
#include "image/zo_image.h"
#include "platform/ipp/ipp.h"

void ZoImage::Gaussian_IIR_Blur(const ZoImage& src, double sigma) {
  AllocateLike(src);
  zo_filters::RequireSource(src, "Gaussian_IIR_Blur");
  zo_filters::RequireSameSize(*this, src, "Gaussian_IIR_Blur");
  zo_filters::RequireSourceCovers(src, *this, planeCount, "Gaussian_IIR_Blur");
  zo::Require(std::isfinite(sigma) && sigma >= 0.0, "Gaussian_IIR_Blur sigma", "be a finite number of 0 or more",
              sigma);
  const double q = sigma <= 2.5 ? 3.97156 - 4.14554 * std::sqrt(1.0 - 0.26891 * sigma) : 0.98711 * sigma - 0.96330;
  const double b0 = ((0.422205 * q + 1.4281) * q + 2.44413) * q + 1.57825;
  const double b1 = ((1.26661 * q + 2.85619) * q + 2.44413) * q;
  const double b2 = -(1.4281 + 1.26661 * q) * q * q;
  const double b3 = 0.422205 * q * q * q;
  const double B = 1.0 - (b1 + b2 + b3) / b0;
  const Ipp32f coefficients[4] = {static_cast<float>(B), static_cast<float>(b1 / -b0), static_cast<float>(b2 / -b0),
                                  static_cast<float>(b3 / -b0)};

  ZoImage transposed(size.height, size.width, 1);
  for (int i = 0; i < planeCount; ++i) {
    ZoImage plane = Plane(i);
    plane = src.Plane(i);  // skipped when they share storage
    if (sigma == 0.0) continue;
    transposed.Transpose(plane);
    ippiFilterRecursiveColumns_32f_C1IR(transposed.planes[0], transposed.stepBytes, transposed.size, coefficients);
    plane.Transpose(transposed);
    ippiFilterRecursiveColumns_32f_C1IR(plane.planes[0], plane.stepBytes, plane.size, coefficients);
  }
}

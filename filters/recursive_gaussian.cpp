// Gaussian_IIR_Blur(src, sigma): every plane blurred by the recursive
// Gaussian of Young and van Vliet (1995), a third-order causal and
// anti-causal recursion whose cost per sample does not depend on sigma: the
// rows first (through transposed bands of 64 rows, so that both passes run
// down columns with vectors across them), then the columns. Each recursion
// starts from the steady state of its edge sample, in single precision.
// Sigma 0 copies; a negative or non-finite sigma is refused.
#include <algorithm>
#include <cmath>
#include <vector>

#include "filters/filter_checks.h"
#include "image/operand_checks.h"
#include "image/zo_image.h"
#include "platform/ipp/blocks.h"
#include "platform/ipp/ipp.h"
#include "platform/ipp/parallel.h"
#include "platform/ipp/thread_slots.h"

void ZoImage::Gaussian_IIR_Blur(const ZoImage& source, double sigma) {
  AllocateLike(source);
  zo_filters::RequireSource(source, "Gaussian_IIR_Blur");
  zo_filters::RequireSameSize(*this, source, "Gaussian_IIR_Blur");
  zo_filters::RequireSourceCovers(source, *this, planeCount, "Gaussian_IIR_Blur");
  zo::Require(std::isfinite(sigma) && sigma >= 0.0, "Gaussian_IIR_Blur sigma", "be a finite number of 0 or more",
              sigma);
  // A band reads its source rows whole before it writes the same target rows,
  // so a plane blurred in place needs no copy; a source that overlaps the
  // target otherwise would have a band write rows that another band (on
  // another thread, perhaps) has yet to read.
  ZoImage holder;
  const ZoImage& src = zo_image::AsOnEntry(source, *this, size, zo_image::Reads::kBandByBand, holder);
  const double q = sigma <= 2.5 ? 3.97156 - 4.14554 * std::sqrt(1.0 - 0.26891 * sigma) : 0.98711 * sigma - 0.96330;
  const double b0 = ((0.422205 * q + 1.4281) * q + 2.44413) * q + 1.57825;
  const double b1 = ((1.26661 * q + 2.85619) * q + 2.44413) * q;
  const double b2 = -(1.4281 + 1.26661 * q) * q * q;
  const double b3 = 0.422205 * q * q * q;
  const double B = 1.0 - (b1 + b2 + b3) / b0;
  const Ipp32f coefficients[4] = {static_cast<float>(B), static_cast<float>(b1 / -b0), static_cast<float>(b2 / -b0),
                                  static_cast<float>(b3 / -b0)};

  // The rows go through transposed bands of kBand rows (each thread its own
  // band buffer, reused), so that the recursion runs down columns with
  // vectors across kBand rows; the columns are then filtered in place.
  constexpr int kBand = 32;
  const int w = size.width, h = size.height;
  const int bandStep = kBand * 4;
  const int64_t bands = (h + kBand - 1) / kBand;
  std::vector<zo::IppBuffer<float>> buffers;
  const int slots = static_cast<int>(std::min<int64_t>(zo::MaxThreads(), bands));
  if (sigma != 0.0)
    for (int i = 0; i < std::max(1, slots); ++i) buffers.push_back(zo::MakeIppBuffer<float>(int64_t{w} * kBand));
  for (int i = 0; i < planeCount; ++i) {
    if (sigma == 0.0) {
      ZoImage plane = Plane(i);
      plane = src.Plane(i);  // skipped when they share storage
      continue;
    }
    const float* s = src.planes[i];
    float* d = planes[i];
    // The rows of band b filtered into the target rows [y0, y0 + rows).
    auto rowBand = [&](int64_t b, float* band) {
      const int y0 = static_cast<int>(b * kBand);
      const int rows = std::min(kBand, h - y0);
      const float* from =
          reinterpret_cast<const float*>(reinterpret_cast<const char*>(s) + int64_t{y0} * src.stepBytes);
      float* to = reinterpret_cast<float*>(reinterpret_cast<char*>(d) + int64_t{y0} * stepBytes);
      ippiTranspose_32f_C1R(from, src.stepBytes, band, bandStep, IppiSize{w, rows});
      ippiFilterRecursiveColumns_32f_C1IR(band, bandStep, IppiSize{rows, w}, coefficients);
      ippiTranspose_32f_C1R(band, bandStep, to, stepBytes, IppiSize{rows, w});
    };
    const int64_t workPerBand = int64_t{w} * kBand * 8;
    if (zo::ThreadsFor(bands, workPerBand) <= 1) {
      // One thread: the pass down the columns follows each band while its
      // rows are still in the cache (the same operations, in the same order
      // per column, as the two passes after all bands).
      for (int64_t b = 0; b < bands; ++b) {
        rowBand(b, buffers[0].get());
        const int y0 = static_cast<int>(b * kBand);
        ippiFilterRecursiveColumnsDown_32f_C1IR(d, stepBytes, size, y0, std::min(kBand, h - y0), coefficients);
      }
      ippiFilterRecursiveColumnsUp_32f_C1IR(d, stepBytes, size, coefficients);
      continue;
    }
    zo::ThreadSlots bandSlots(static_cast<int>(buffers.size()));
    zo::ForRanges(bands, workPerBand, [&](int64_t b0, int64_t b1) {
      const zo::ThreadSlots::Lease lease = bandSlots.Take();
      float* band = buffers[static_cast<size_t>(lease.index())].get();
      for (int64_t b = b0; b < b1; ++b) rowBand(b, band);
    });
    ippiFilterRecursiveColumns_32f_C1IR(d, stepBytes, size, coefficients);
  }
}

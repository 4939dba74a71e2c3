// Tiled Gaussian blur of plane 0: GaussBlurFast(src, sigma, extent) filters
// plane 0 of src into plane 0 of this image with a Gaussian of 2r + 1 taps,
// r = ceil(extent x sigma), replicated edges; GaussBlurDecimate first shrinks
// the whole image by a power of two while sigma is above 3 and the smaller
// side above 400 (halving sigma each time), blurs the small plane 0 and
// enlarges every plane back.
//
// The plane is cut into row tiles of max((H + 7) / 8, r) rows (the last tile
// takes the rest when fewer than r rows would remain below a full tile); a
// tile reads the rows above and below it from the source, so the tiles
// together give exactly the Gaussian of the whole plane, at any thread count.
// A radius of 0 or less blurs nothing: plane 0 is copied.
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

namespace {

struct Tile {
  int start;
  int rows;
  int flags;
};

// The row tiles of a plane of `height` rows for radius r.
std::vector<Tile> RowTiles(int height, int r) {
  const int t = std::max((height + 7) / 8, r);
  std::vector<Tile> tiles;
  for (int f = 0; f <= height - 1; f += t) {
    const int above = f > 0 ? 0x10 : 0;
    if (height - f - t < r) {
      tiles.push_back({f, height - f, 0x01 | above});
      break;
    }
    tiles.push_back({f, t, 0x01 | above | 0x20});
  }
  return tiles;
}

void ThrowOnNoMemory(IppStatus st) {
  if (st == ippStsNoMemErr) throw NO_MEMORY_ERROR();
}

// D = the Gaussian of S (width x height, their own row steps); S and D must
// not overlap.
void TiledBlur(const float* s, int sStep, float* d, int dStep, int width, int height, float sigma, int r) {
  const int k = 2 * r + 1;
  IppSizeL specSize = 0, initSize = 0;
  ThrowOnNoMemory(ippiFilterGaussianGetSpecSize_L(k, ipp32f, 1, &specSize, &initSize));
  auto spec = zo::MakeIppBuffer<Ipp8u>(specSize);
  auto init = zo::MakeIppBuffer<Ipp8u>(initSize);
  auto* prepared = reinterpret_cast<IppFilterGaussianSpec*>(spec.get());
  ippiFilterGaussianInit_L(IppiSizeL{width, height}, k, sigma, ippBorderRepl, ipp32f, 1, prepared, init.get());

  const std::vector<Tile> tiles = RowTiles(height, r);
  const int tileHeight = std::max((height + 7) / 8, r);
  IppSizeL bufferSize = 0;
  ippiFilterGaussianGetBufferSize_L(IppiSizeL{width, tileHeight}, k, ipp32f, ippBorderRepl, 1, &bufferSize);
  // One work buffer per thread of the team, made before the tiles start.
  const int slots = std::min<int>(zo::MaxThreads(), static_cast<int>(tiles.size()));
  std::vector<zo::IppBuffer<Ipp8u>> buffers;
  for (int i = 0; i < std::max(1, slots); ++i) buffers.push_back(zo::MakeIppBuffer<Ipp8u>(bufferSize));

  auto filterTile = [&](const Tile& t, Ipp8u* buffer) {
    const int64_t f = t.start;
    ThrowOnNoMemory(ippiFilterGaussian_32f_C1R_L(
        reinterpret_cast<const float*>(reinterpret_cast<const char*>(s) + f * sStep), sStep,
        reinterpret_cast<float*>(reinterpret_cast<char*>(d) + f * dStep), dStep, IppiSizeL{width, t.rows},
        static_cast<IppiBorderType>(t.flags), nullptr, prepared, buffer));
  };
  if (slots <= 1) {
    for (const Tile& t : tiles) filterTile(t, buffers[0].get());
    return;
  }
  // Any thread may take any tile: every tile gives the same rows wherever it runs.
  zo::ThreadSlots tileSlots(static_cast<int>(buffers.size()));
  zo::ForEach(static_cast<int64_t>(tiles.size()), int64_t{width} * tileHeight * k, [&](int64_t i) {
    const zo::ThreadSlots::Lease lease = tileSlots.Take();
    filterTile(tiles[static_cast<size_t>(i)], buffers[static_cast<size_t>(lease.index())].get());
  });
}

// Plane 0 of src blurred into plane 0 of target (width x height of src),
// from a copy when the target overlaps it (the tiles read rows that other
// tiles write).
void BlurPlaneZero(const ZoImage& src, ZoImage& target, float sigma, int r) {
  const int w = src.size.width, h = src.size.height;
  const ZoImage source = src.Plane(0), written = target.Plane(0);
  ZoImage holder;
  const zo_image::Reads reads = r <= 0 ? zo_image::Reads::kSampleBySample : zo_image::Reads::kAnywhere;
  const ZoImage& from = zo_image::AsOnEntry(source, written, src.size, reads, holder);
  const float* s = from.planes[0];
  float* d = target.planes[0];
  if (r <= 0) {
    if (s != d) ippiCopy_32f_C1R(s, from.stepBytes, d, target.stepBytes, src.size);
    return;
  }
  TiledBlur(s, from.stepBytes, d, target.stepBytes, w, h, sigma, r);
}

void Prepare(ZoImage& target, const ZoImage& src, const char* operation) {
  target.AllocateLike(src);
  zo_filters::RequireSource(src, operation);
  zo_filters::RequireTargetHolds(target, src.size, 1, operation);
}

}  // namespace

void ZoImage::GaussBlurFast(const ZoImage& src, float sigma, int extent) {
  Prepare(*this, src, "GaussBlurFast");
  const int r = zo_filters::GaussianRadius(extent, sigma, "GaussBlurFast");
  BlurPlaneZero(src, *this, sigma, r);
}

void ZoImage::GaussBlurDecimate(const ZoImage& src, float sigma, int extent) {
  Prepare(*this, src, "GaussBlurDecimate");
  zo_filters::GaussianRadius(extent, sigma, "GaussBlurDecimate");  // refuses NaN and huge kernels
  int factor = 1;
  if (sigma > 3.0f) {
    int m = std::min(src.size.width, src.size.height);
    while (sigma > 3.0f && m > 400) {
      sigma *= 0.5f;
      factor *= 2;
      m /= 2;
    }
  }
  const int r = zo_filters::GaussianRadius(extent, sigma, "GaussBlurDecimate");
  if (factor == 1) {
    BlurPlaneZero(src, *this, sigma, r);
    return;
  }
  zo_filters::RequireTargetHolds(*this, src.size, src.planeCount, "GaussBlurDecimate");
  ZoImage small;
  small.Resize(src, IppiSize{src.size.width / factor, src.size.height / factor});
  {
    // The small plane 0 is blurred from itself: through a plane of its own.
    ZoImage blurred(small.size, 1);
    BlurPlaneZero(small.Plane(0), blurred, sigma, r);
    ippiCopy_32f_C1R(blurred.planes[0], blurred.stepBytes, small.planes[0], small.stepBytes, small.size);
  }
  Resize(small, src.size);
}

// The filter primitives' own contract: refusals and their statuses, tiles of
// the 64-bit-size Gaussian with in-memory rows above and below giving the
// whole plane's rows, and source = destination.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/ipp/blocks.h"
#include "platform/ipp/ipp.h"
#include "tests/platform/ipp/plane_fixture.h"

namespace {

using ipp_test::Plane;

// Each case pairs a kernel size, data type and channel count with the status
// ippiFilterGaussianGetBufferSize must give for a 10x10 plane: kernels 0 and 1 are size errors, an
// even kernel (4) or three channels are bad arguments, and 5 taps on 16-bit or 3 taps on 8-bit
// samples are taken.
TEST(FilterGaussian, RefusesKernelsBelowThreeTapsAndBadArguments) {
  int specSize = 0, bufferSize = 0;
  struct Case {
    Ipp32u k;
    IppDataType type;
    int channels;
    IppStatus status;
  };
  const Case cases[] = {{1, ipp32f, 1, ippStsSizeErr},   {0, ipp32f, 1, ippStsSizeErr}, {4, ipp32f, 1, ippStsBadArgErr},
                        {5, ipp32f, 3, ippStsBadArgErr}, {5, ipp16u, 1, ippStsNoErr},   {3, ipp8u, 1, ippStsNoErr}};
  // The kernel size is streamed on failure so the failing case can be told apart.
  for (const Case& c : cases)
    EXPECT_EQ(ippiFilterGaussianGetBufferSize(IppiSize{10, 10}, c.k, c.type, c.channels, &specSize, &bufferSize),
              c.status)
        << c.k;
  // A valid 5-tap float setup gives the spec and work sizes that the Init refusals below allocate
  // from; ASSERT stops the test before it allocates from sizes that were never written.
  ASSERT_EQ(ippiFilterGaussianGetBufferSize(IppiSize{10, 10}, 5, ipp32f, 1, &specSize, &bufferSize), ippStsNoErr);
  auto spec = zo::MakeIppBuffer<Ipp8u>(specSize);
  auto buffer = zo::MakeIppBuffer<Ipp8u>(bufferSize);
  auto* s = reinterpret_cast<IppFilterGaussianSpec*>(spec.get());
  // A NaN sigma is a bad argument even though every other argument is valid.
  EXPECT_EQ(ippiFilterGaussianInit(IppiSize{10, 10}, 5, NAN, ippBorderRepl, ipp32f, 1, s, buffer.get()),
            ippStsBadArgErr);
  // With a valid sigma, only the mirror border is at fault here, and Init refuses it with a border
  // error.
  EXPECT_EQ(ippiFilterGaussianInit(IppiSize{10, 10}, 5, 1.0f, ippBorderMirror, ipp32f, 1, s, buffer.get()),
            ippStsBorderErr);
}

TEST(FilterGaussian, TilesWithRowsInMemoryGiveTheWholePlanesRows) {
  // A 9-tap kernel reaches 4 rows to each side, so every tile boundary needs 4 rows from its
  // neighbour, which the source holds in memory.
  const int w = 37, h = 60, k = 9;
  Plane src(w, h);
  // The cosine of y squared makes rows differ unevenly, so a tile that read the wrong neighbouring
  // rows would change its output.
  src.Fill([](int x, int y) { return std::sin(0.3f * x) + std::cos(0.17f * y * y); });
  IppSizeL specSize = 0, initSize = 0, bufferSize = 0;
  // The _L path sizes the spec and the init scratch separately and queries the work buffer only
  // after Init; one spec and one buffer then serve the whole-plane call and all three tiles.
  ASSERT_EQ(ippiFilterGaussianGetSpecSize_L(k, ipp32f, 1, &specSize, &initSize), ippStsNoErr);
  auto spec = zo::MakeIppBuffer<Ipp8u>(specSize);
  auto init = zo::MakeIppBuffer<Ipp8u>(initSize);
  auto* s = reinterpret_cast<IppFilterGaussianSpec*>(spec.get());
  ASSERT_EQ(ippiFilterGaussianInit_L(IppiSizeL{w, h}, k, 1.5f, ippBorderRepl, ipp32f, 1, s, init.get()), ippStsNoErr);
  ASSERT_EQ(ippiFilterGaussianGetBufferSize_L(IppiSizeL{w, h}, k, ipp32f, ippBorderRepl, 1, &bufferSize), ippStsNoErr);
  auto buffer = zo::MakeIppBuffer<Ipp8u>(bufferSize);
  Plane whole(w, h), tiled(w, h);
  // The reference is the whole 37x60 plane filtered in one call with replicated borders.
  ASSERT_EQ(ippiFilterGaussian_32f_C1R_L(src.data(), src.step(), whole.data(), whole.step(), IppiSizeL{w, h},
                                         ippBorderRepl, nullptr, s, buffer.get()),
            ippStsNoErr);
  // Tiles of 13, 20 and 27 rows: first (0x21), inner (0x31), last (0x11).
  struct Tile {
    // start is the tile's first plane row, rows its height, and flags the value passed as the
    // border type.
    int start, rows, flags;
  };
  // The tiles cover rows 0..12, 13..32 and 33..59 (0+13=13, 13+20=33, 33+27=60), so each row is
  // filtered exactly once.
  for (const Tile& t : {Tile{0, 13, 0x21}, Tile{13, 20, 0x31}, Tile{33, 27, 0x11}}) {
    // Offsets are taken in bytes because step is a byte stride; the inner tile starts 13*step
    // bytes past data().
    const auto* from =
        reinterpret_cast<const Ipp32f*>(reinterpret_cast<const char*>(src.data()) + t.start * src.step());
    auto* to = reinterpret_cast<Ipp32f*>(reinterpret_cast<char*>(tiled.data()) + t.start * tiled.step());
    // Each tile is filtered as a region of its own height; the flags say which sides read real
    // rows beyond the region instead of replicating.
    ASSERT_EQ(ippiFilterGaussian_32f_C1R_L(from, src.step(), to, tiled.step(), IppiSizeL{w, t.rows},
                                           static_cast<IppiBorderType>(t.flags), nullptr, s, buffer.get()),
              ippStsNoErr);
  }
  // Equality is exact: tiling must reproduce the whole-plane result bit for bit.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(tiled.at(x, y), whole.at(x, y)) << x << "," << y;
  // Guards around the destination are untouched.
  EXPECT_EQ(tiled.buf.front(), ipp_test::kGuard);
  // The fixture's buffer starts and ends with its guard value, which must survive the writes of
  // all three tiles.
  EXPECT_EQ(tiled.buf.back(), ipp_test::kGuard);
}

TEST(FilterBox, RefusesBadMasksBordersAndMissingValues) {
  Plane src(8, 6), dst(8, 6);
  src.Fill([](int x, int y) { return float(x + y); });
  // A fixed 64-byte buffer is passed instead of a queried size, and every case shares it.
  Ipp8u buffer[64];
  const float one = 1.0f;
  struct Case {
    int mask, border;
    const float* value;
    IppStatus status;
  };
  // Mask 4 is a bad argument, 0 a size error and border 2 a border error; a null value with border
  // 6 is a null-pointer error. Mask (1<<21)+1 = 2097153 is radius 2^20 and is taken, while
  // (1<<21)+3 is radius 2^20+1 and is refused.
  const Case cases[] = {{4, 1, &one, ippStsBadArgErr},     {0, 1, &one, ippStsSizeErr}, {3, 2, &one, ippStsBorderErr},
                        {3, 6, nullptr, ippStsNullPtrErr}, {3, 3, &one, ippStsNoErr},   {3, 6, &one, ippStsNoErr},
                        // the largest mask taken (radius 2^20) and the next one
                        {(1 << 21) + 1, 3, &one, ippStsNoErr}, {(1 << 21) + 3, 3, &one, ippStsBadArgErr}};
  for (const Case& c : cases)
    EXPECT_EQ(
        ippiFilterBoxBorder_32f_C1R(src.data(), src.step(), dst.data(), dst.step(), src.size(),
                                    IppiSize{c.mask, c.mask}, static_cast<IppiBorderType>(c.border), c.value, buffer),
        c.status)
        << c.mask << " " << c.border;
}

TEST(FilterMaxMinSquare, InPlaceEqualsASeparateDestination) {
  for (int radius : {2, 12}) {
    Plane a(40, 30), b(40, 30);
    a.Fill([](int x, int y) { return std::sin(0.7f * x * y); });
    // b gets the same samples as a, so the in-place result can be compared with the separate one.
    b.Fill([](int x, int y) { return std::sin(0.7f * x * y); });
    Plane out(40, 30);
    ASSERT_EQ(ippiFilterMaxSquare_32f_C1R(a.data(), a.step(), out.data(), out.step(), a.size(), radius, ippBorderRepl),
              ippStsNoErr);
    // Source and destination are one pointer, so rows written early must not feed windows that are
    // computed later.
    ASSERT_EQ(ippiFilterMaxSquare_32f_C1R(b.data(), b.step(), b.data(), b.step(), b.size(), radius, ippBorderRepl),
              ippStsNoErr);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) ASSERT_EQ(out.at(x, y), b.at(x, y)) << radius;
  }
}

// Maximum and minimum pick the later of two equal samples (-0 and +0 tie):
// the square filters give, bit for bit, the chains down each column in row
// order and then along the row, with replicated edges, however they group the
// rows and samples.
TEST(FilterMaxMinSquare, EqualSamplesResolveAsTheOrderedChains) {
  // Mostly zeros of both signs, so that most windows' extreme is a tie of zeros.
  const float values[] = {0.0f, -0.0f, 0.5f, -0.0f, 0.0f, -0.0f, 0.25f};
  // Odd sizes keep every window from lining up with the plane's edges.
  const int w = 37, h = 29;
  for (int radius : {2, 5, 12}) {
    for (bool maximum : {true, false}) {
      Plane src(w, h), dst(w, h);
      // The index (3x + 5y + (xy)%4) % 7 spreads the seven values over the plane; for x=1, y=1 it
      // is (3+5+1)%7 = 2, which picks 0.5.
      src.Fill([&](int x, int y) {
        const float v = values[(x * 3 + y * 5 + (x * y) % 4) % 7];
        // For the maximum the values are negated, so in both modes the zeros of both signs are the
        // extremes and ties decide the sign.
        return maximum ? -v : v;
      });
      const auto run = maximum ? ippiFilterMaxSquare_32f_C1R : ippiFilterMinSquare_32f_C1R;
      ASSERT_EQ(run(src.data(), src.step(), dst.data(), dst.step(), src.size(), radius, ippBorderRepl), ippStsNoErr);
      // pick returns b unless a is strictly greater (or smaller), so on any tie, -0 against +0
      // included, the later argument wins.
      auto pick = [&](float a, float b) { return maximum ? (a > b ? a : b) : (a < b ? a : b); };
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          float acc = 0.0f;
          for (int i = -radius; i <= radius; ++i) {
            // Clamping the column and row indices replicates the edges, matching ippBorderRepl.
            const int c = std::clamp(x + i, 0, w - 1);
            // Each column's chain starts at row y-radius, clamped, then folds in rows y-radius+1
            // through y+radius in order.
            float column = src.at(c, std::clamp(y - radius, 0, h - 1));
            for (int j = -radius + 1; j <= radius; ++j) column = pick(column, src.at(c, std::clamp(y + j, 0, h - 1)));
            // The leftmost column seeds acc, then columns fold in from left to right, which fixes
            // which of two tied zeros survives.
            acc = i == -radius ? column : pick(acc, column);
          }
          // Comparing bits tells -0 from +0, which float equality would not.
          ASSERT_EQ(ipp_test::Bits(dst.at(x, y)), ipp_test::Bits(acc)) << radius << " " << maximum << " " << x << "," << y;
        }
      EXPECT_TRUE(dst.GuardsIntact());
    }
  }
}

// The column recursion is the third-order recursion down each column from
// the top sample's steady state and back up from the bottom one's, each step
// b x - (a1 w1 + a2 w2 + a3 w3) in single precision: equal to that sum
// sample by sample, bit for bit, for short and odd columns and row tails.
TEST(FilterRecursiveColumns, EqualsTheRecursionStepByStep) {
  // coefficients[0] is the gain b and the rest are a1..a3, unpacked to match the recursion below.
  const float coefficients[4] = {0.3123f, 1.3471f, -0.7245f, 0.1351f};
  const float b = coefficients[0], a1 = coefficients[1], a2 = coefficients[2], a3 = coefficients[3];
  for (IppiSize size : {IppiSize{1, 1}, IppiSize{5, 2}, IppiSize{13, 3}, IppiSize{37, 7}, IppiSize{530, 12}}) {
    Plane plane(size.width, size.height);
    plane.Fill([](int x, int y) { return std::sin(0.37f * x + 1.3f * y) * 100.0f; });
    // expect is copied before any filtering and the reference recursion runs on it in place.
    Plane expect = plane;
    // The passes apart, the pass down in runs of 3, 4 and 5 rows.
    Plane apart = plane;
    // Runs cycle through 3, 4, 5, 3, ... rows; for height 12 they start at 0, 3 and 7, and for
    // height 2 the first run is clipped by min to 2 rows.
    for (int y0 = 0, run = 3; y0 < size.height; y0 += run, run = run == 5 ? 3 : run + 1) {
      const int rows = std::min(run, size.height - y0);
      // Each run continues the downward recursion from y0, using rows above it that earlier runs
      // already filtered.
      ASSERT_EQ(ippiFilterRecursiveColumnsDown_32f_C1IR(apart.data(), apart.step(), size, y0, rows, coefficients),
                ippStsNoErr);
    }
    // The upward pass runs only after every downward run has finished.
    ASSERT_EQ(ippiFilterRecursiveColumnsUp_32f_C1IR(apart.data(), apart.step(), size, coefficients), ippStsNoErr);
    ASSERT_EQ(ippiFilterRecursiveColumns_32f_C1IR(plane.data(), plane.step(), size, coefficients), ippStsNoErr);
    for (int x = 0; x < size.width; ++x) {
      const int h = size.height;
      // The steady state seeds all three history terms with the column's top sample.
      float w1 = expect.at(x, 0), w2 = w1, w3 = w1;
      for (int y = 0; y < h; ++y) {
        // The step is evaluated in single precision exactly as written; a different grouping could
        // change the bits being compared.
        const float v = b * expect.at(x, y) - (a1 * w1 + a2 * w2 + a3 * w3);
        expect.at(x, y) = v;
        w3 = w2, w2 = w1, w1 = v;
      }
      // The upward pass seeds from the bottom sample after the downward pass has changed it.
      w1 = w2 = w3 = expect.at(x, h - 1);
      for (int y = h - 1; y >= 0; --y) {
        const float v = b * expect.at(x, y) - (a1 * w1 + a2 * w2 + a3 * w3);
        expect.at(x, y) = v;
        w3 = w2, w2 = w1, w1 = v;
      }
      for (int y = 0; y < h; ++y) {
        ASSERT_EQ(ipp_test::Bits(plane.at(x, y)), ipp_test::Bits(expect.at(x, y)))
            << size.width << "x" << h << " " << x << "," << y;
        ASSERT_EQ(ipp_test::Bits(apart.at(x, y)), ipp_test::Bits(expect.at(x, y)))
            << "apart " << size.width << "x" << h << " " << x << "," << y;
      }
    }
    EXPECT_TRUE(plane.GuardsIntact());
    EXPECT_TRUE(apart.GuardsIntact());
  }
}

TEST(FilterRecursiveColumns, PassDownRefusesRowsItCannotContinue) {
  const float coefficients[4] = {0.5f, 0.1f, 0.1f, 0.1f};
  Plane plane(8, 10);
  plane.Fill([](int x, int y) { return float(x + y); });
  const Plane before = plane;
  // Runs of one row starting at rows 1, 2 or -1 are refused on a fresh plane.
  for (int first : {1, 2, -1})
    EXPECT_EQ(ippiFilterRecursiveColumnsDown_32f_C1IR(plane.data(), plane.step(), plane.size(), first, 1, coefficients),
              ippStsBadArgErr)
        << first;
  // Starting at row 3 with 8 rows would end at row 11, past the 10-row plane.
  EXPECT_EQ(ippiFilterRecursiveColumnsDown_32f_C1IR(plane.data(), plane.step(), plane.size(), 3, 8, coefficients),
            ippStsBadArgErr);
  EXPECT_EQ(ippiFilterRecursiveColumnsDown_32f_C1IR(plane.data(), plane.step(), plane.size(), 0, 2, nullptr),
            ippStsNullPtrErr);
  // The refusals leave every byte of the plane, guards included, as it was.
  EXPECT_EQ(plane.buf, before.buf);
}

}  // namespace

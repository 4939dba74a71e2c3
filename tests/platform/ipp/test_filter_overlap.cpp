// The filter primitives on a source and a destination in one buffer however
// they overlap: the region, and the rows and columns an in-memory border reads
// around it, are read as they were on entry, so the call gives the bits of
// the same call reading from an untouched copy of the buffer (into the
// destination's place in another copy), at 1 and 8 threads.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ipp/blocks.h"
#include "platform/ipp/ipp.h"
#include "tests/platform/ipp/plane_fixture.h"

namespace {

using Call = std::function<IppStatus(const float* src, float* dst, int step, IppiSize roi)>;

// Each region is 12 columns wide and 30 rows tall.
constexpr int kWidth = 12, kRows = 30;

// mask is the window's full side; the static buffer is reused by every call, and 0.25 is the
// border's constant value.
IppStatus Box(const float* s, float* d, int step, IppiSize roi, int mask, IppiBorderType border) {
  static std::vector<Ipp8u> buffer(64);
  const float value = 0.25f;
  return ippiFilterBoxBorder_32f_C1R(s, step, d, step, roi, IppiSize{mask, mask}, border, &value, buffer.data());
}

// Each call sizes and initializes a 5-tap spec with sigma 1 for the given border, then filters
// with a border value of 0.
IppStatus Gaussian(const float* s, float* d, int step, IppiSize roi, IppiBorderType border) {
  int specSize = 0, bufferSize = 0;
  ippiFilterGaussianGetBufferSize(roi, 5, ipp32f, 1, &specSize, &bufferSize);
  std::vector<Ipp8u> spec(static_cast<size_t>(specSize)), buffer(static_cast<size_t>(bufferSize));
  auto* prepared = reinterpret_cast<IppFilterGaussianSpec*>(spec.data());
  ippiFilterGaussianInit(roi, 5, 1.0f, border, ipp32f, 1, prepared, buffer.data());
  return ippiFilterGaussianBorder_32f_C1R(s, step, d, step, roi, 0.0f, prepared, buffer.data());
}

// A 3-tap kernel with anchor 1 in both directions, reading its border from memory around the
// region.
IppStatus Separable(const float* s, float* d, int step, IppiSize roi) {
  static const float taps[3] = {0.25f, 0.5f, 0.25f};
  return ippiFilterSeparable_32f_C1R(s, step, d, step, roi, taps, 1, taps, 1, ippBorderInMem);
}

struct Case {
  const char* name;
  int reach;  // pixels read around the source
  Call call;
};

// The cases are built once and indexed by the test parameter.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"box mean radius 0", 0, [](const float* s, float* d, int st, IppiSize r) { return Box(s, d, st, r, 1, ippBorderRepl); }},
      {"box mean radius 0 in memory", 0,
       [](const float* s, float* d, int st, IppiSize r) { return Box(s, d, st, r, 1, ippBorderInMem); }},
      {"maximum radius 0", 0,
       [](const float* s, float* d, int st, IppiSize r) {
         return ippiFilterMaxSquare_32f_C1R(s, st, d, st, r, 0, ippBorderRepl);
       }},
      {"minimum radius 0", 0,
       [](const float* s, float* d, int st, IppiSize r) {
         return ippiFilterMinSquare_32f_C1R(s, st, d, st, r, 0, ippBorderRepl);
       }},
      {"box mean radius 1 in memory", 1,
       [](const float* s, float* d, int st, IppiSize r) { return Box(s, d, st, r, 3, ippBorderInMem); }},
      {"box mean radius 12 in memory", 12,
       [](const float* s, float* d, int st, IppiSize r) { return Box(s, d, st, r, 25, ippBorderInMem); }},
      {"maximum radius 1 in memory", 1,
       [](const float* s, float* d, int st, IppiSize r) {
         return ippiFilterMaxSquare_32f_C1R(s, st, d, st, r, 1, ippBorderInMem);
       }},
      {"Gaussian in memory", 2, [](const float* s, float* d, int st, IppiSize r) { return Gaussian(s, d, st, r, ippBorderInMem); }},
      {"Gaussian rows above and below in memory", 2,
       [](const float* s, float* d, int st, IppiSize r) {
         return Gaussian(s, d, st, r, static_cast<IppiBorderType>(ippBorderInMemTop | ippBorderInMemBottom | 1));
       }},
      {"separable in memory", 1, [](const float* s, float* d, int st, IppiSize r) { return Separable(s, d, st, r); }},
  };
  return cases;
}

// A buffer of rows of kWidth + 2 reach floats, regions of kRows rows starting
// reach floats into their row at the given buffer rows.
void Check(const Case& c, int srcRow, int dstRow, int rows) {
  // For reach 2 and 30 rows, a row is 16 floats (step 64 bytes) and the buffer is 2*30+4+2 = 66
  // rows, enough for both regions and their frames.
  const int stride = kWidth + 2 * c.reach, height = 2 * rows + 2 * c.reach + 2;
  const int step = stride * 4;
  std::vector<float> buffer(static_cast<size_t>(stride) * height);
  // The buffer gets reproducible values in [0,1), so each sample differs from its neighbours.
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<float>((i * 7919u) % 1009u) / 1009.0f;
  const std::vector<float> untouched(buffer);
  // want starts as a full copy, so samples outside the destination are compared as well.
  std::vector<float> want(buffer);
  const IppiSize roi{kWidth, rows};
  // Pointers sit reach floats into their row, so the columns a border reads to the left lie inside
  // the buffer.
  auto at = [&](std::vector<float>& b, int row) { return b.data() + static_cast<size_t>(row) * stride + c.reach; };
  std::vector<float> source(untouched);
  // The expected result reads from an untouched copy and writes into want's destination rows.
  ASSERT_EQ(c.call(at(source, srcRow), at(want, dstRow), step, roi), ippStsNoErr);
  ASSERT_EQ(c.call(at(buffer, srcRow), at(buffer, dstRow), step, roi), ippStsNoErr);
  int wrong = 0;
  // Every float of the whole buffer is compared by bits, so a stray write outside the destination
  // also counts as wrong.
  for (size_t i = 0; i < buffer.size(); ++i) wrong += zo_test::Bits(buffer[i]) != zo_test::Bits(want[i]);
  EXPECT_EQ(wrong, 0);
}

class OverlappingPlanes : public ::testing::TestWithParam<size_t> {};

TEST_P(OverlappingPlanes, ReadTheSourceAndItsFrameAsTheyWereOnEntry) {
  const Case& c = Cases()[GetParam()];
  const int r = c.reach, rows = kRows;
  // For reach 2, a source at rows 2..31 keeps frame rows 0..1 and 32..33; a destination starting
  // at row 32 lands on the frame below, while with reach 0 it starts at row 31, one row past the
  // source.
  struct Shift {
    const char* name;
    int srcRow, dstRow;
  };
  // Rows counted in the buffer; every source keeps r rows of the buffer above and below it.
  const Shift shifts[] = {
      {"destination one row below", r, r + 1},
      {"destination one row above", r + 1, r},
      {"source's last row is the destination's first", r, r + rows - 1},
      {"destination's last row is the source's first", r + rows - 1, r},
      {"destination starts on the frame below", r, r + rows + (r > 0 ? 0 : 1)},
      {"destination ends on the frame above", r + rows + (r > 0 ? 0 : 1), r},
  };
  ipp_test::ThreadCount threads;
  for (const int n : {1, 8}) {
    threads.Set(n);
    for (const Shift& s : shifts) {
      // The trace names the case, the shift and the thread count of a failing check.
      SCOPED_TRACE(std::string(c.name) + ", " + s.name + ", " + std::to_string(n) + " threads");
      Check(c, s.srcRow, s.dstRow, rows);
    }
  }
}

// One instance is made per case, named from the case's text with each character that is not a
// letter or digit replaced, so "box mean radius 0" becomes box_mean_radius_0.
INSTANTIATE_TEST_SUITE_P(Filters, OverlappingPlanes, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           std::string name;
                           for (const char* p = Cases()[info.param].name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

}  // namespace

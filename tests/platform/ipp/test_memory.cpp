#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "platform/ipp/ipp.h"
#include "platform/ipp/ipp_testing.h"

namespace {

TEST(IppMalloc, StepIsFourTimesWidthRoundedUpTo64AndBlockAligned) {
  struct Case {
    int width, height, step;
  };
  const Case cases[] = {{1, 1, 64}, {16, 2, 64}, {17, 2, 128}, {100, 3, 448}, {1500, 1500, 6016}};
  for (const Case& c : cases) {
    int step = -1;
    Ipp32f* p = ippiMalloc_32f_C1(c.width, c.height, &step);
    ASSERT_NE(p, nullptr) << c.width << "x" << c.height;
    EXPECT_EQ(step, c.step) << c.width;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
    ippiFree(p);
  }
}

TEST(IppMalloc, TripleRowsRoundUpTo64) {
  int step = 0;
  Ipp32f* p = ippiMalloc_32f_C3(5, 2, &step);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(step, 64);  // 60 bytes -> 64
  ippiFree(p);
}

TEST(IppMalloc, RefusesEmptyAndOversizedBlocksWithoutWrapping) {
  struct Case {
    int width, height;
  };
  // 16 floats a row = 64 bytes; 33554432 rows = 2^31 bytes, one past the limit.
  const Case cases[] = {{0, 5}, {5, 0}, {-1, 5}, {5, -3}, {16, 33554432}, {2147483647, 1}, {65536, 65536}};
  for (const Case& c : cases) {
    int step = 12345;
    EXPECT_EQ(ippiMalloc_32f_C1(c.width, c.height, &step), nullptr) << c.width << "x" << c.height;
    EXPECT_EQ(step, 12345);
  }
  EXPECT_EQ(ippMalloc(0), nullptr);
  EXPECT_EQ(ippsMalloc_8u(-4), nullptr);
}

TEST(IppMalloc, TestHookFailsTheNthAllocationAndCountsLiveBlocks) {
  const long live = ippTestLiveBlocks();
  ippTestFailAllocation(2);
  int step;
  Ipp32f* a = ippiMalloc_32f_C1(4, 4, &step);
  Ipp8u* b = ippsMalloc_8u(10);
  Ipp8u* c = ippsMalloc_8u(10);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(ippTestLiveBlocks(), live + 2);
  ippiFree(a);
  ippsFree(c);
  EXPECT_EQ(ippTestLiveBlocks(), live);
  ippTestFailAllocation(0);
}

TEST(IppsPrimitives, SetAndReciprocal) {
  Ipp8u bytes[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(ippsSet_8u(7, bytes, 4), ippStsNoErr);
  EXPECT_EQ(bytes[3], 7);
  EXPECT_EQ(bytes[4], 5);
  EXPECT_NE(ippsSet_8u(9, bytes, 0), ippStsNoErr);
  EXPECT_EQ(bytes[0], 7);

  float v[3] = {2.0f, 4.0f, 0.0f};
  EXPECT_EQ(ippsDivCRev_32f_I(1.0f, v, 3), ippStsNoErr);
  EXPECT_FLOAT_EQ(v[0], 0.5f);
  EXPECT_FLOAT_EQ(v[1], 0.25f);
  EXPECT_TRUE(std::isinf(v[2]));
}

}  // namespace

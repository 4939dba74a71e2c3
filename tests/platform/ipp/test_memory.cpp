#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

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

// Blocks of 2 MB and more come from their own mapping: each allocation call
// gives an aligned, fully usable block, each release call takes back the kind
// it is paired with, and small and large blocks mixed up are told apart.
TEST(IppMalloc, LargeBlocksAreAlignedUsableAndReleasedByEveryFreeCall) {
  const long live = ippTestLiveBlocks();
  int step = 0;
  const int width = 3000, height = 1000;  // 12 MB
  Ipp32f* image = ippiMalloc_32f_C1(width, height, &step);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(step, 12032);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(image) % 64, 0u);
  Ipp8u* small = ippsMalloc_8u(100);
  void* raw = ippMalloc(2 << 20);  // exactly the threshold
  Ipp8u* bytes = ippsMalloc_8u((5 << 20) + 3);
  ASSERT_NE(small, nullptr);
  ASSERT_NE(raw, nullptr);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(raw) % 64, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % 64, 0u);
  EXPECT_EQ(ippTestLiveBlocks(), live + 4);

  // Every byte of each block is ours: first and last rows, whole buffers.
  for (int x = 0; x < width; ++x) {
    image[x] = float(x);
    image[size_t(height - 1) * (step / 4) + size_t(x)] = float(-x);
  }
  std::memset(raw, 0xab, 2 << 20);
  std::memset(bytes, 0xcd, (5 << 20) + 3);
  std::memset(small, 0x11, 100);
  EXPECT_EQ(image[width - 1], float(width - 1));
  EXPECT_EQ(image[size_t(height - 1) * (step / 4) + 7], -7.0f);
  EXPECT_EQ(static_cast<Ipp8u*>(raw)[(2 << 20) - 1], 0xab);
  EXPECT_EQ(bytes[5 << 20], 0xcd);

  ippsFree(small);  // a heap block released while mapped ones are alive
  ippiFree(image);
  ippFree(raw);
  ippsFree(bytes);
  EXPECT_EQ(ippTestLiveBlocks(), live);
}

TEST(IppMalloc, TestHookAlsoFailsLargeBlocks) {
  const long live = ippTestLiveBlocks();
  ippTestFailAllocation(1);
  int step = 77;
  EXPECT_EQ(ippiMalloc_32f_C1(4000, 4000, &step), nullptr);
  EXPECT_EQ(step, 77);
  Ipp32f* next = ippiMalloc_32f_C1(4000, 4000, &step);
  EXPECT_NE(next, nullptr);
  EXPECT_EQ(ippTestLiveBlocks(), live + 1);
  ippiFree(next);
  EXPECT_EQ(ippTestLiveBlocks(), live);
  ippTestFailAllocation(0);
}

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
// Virtual size of the process in bytes, from /proc/self/statm.
long long VirtualBytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return -1;
  long long pages = -1;
  if (std::fscanf(f, "%lld", &pages) != 1) pages = -1;
  std::fclose(f);
  return pages < 0 ? -1 : pages * 4096;
}

// A released large block gives its address space back: many big images in a
// row do not pile up.
TEST(IppMalloc, ReleasedLargeBlocksGiveTheirMemoryBack) {
  const long long before = VirtualBytes();
  ASSERT_GT(before, 0);
  for (int i = 0; i < 20; ++i) {
    int step = 0;
    Ipp32f* p = ippiMalloc_32f_C1(8000, 8000, &step);  // 256,000,000 bytes
    ASSERT_NE(p, nullptr);
    if (i == 0) {
      EXPECT_GE(VirtualBytes() - before, 256000000ll);
    }
    p[0] = 1.0f;
    p[size_t(7999) * (step / 4) + 7999] = 2.0f;
    ippiFree(p);
  }
  EXPECT_LT(VirtualBytes() - before, 64ll << 20);
}
#endif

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

// The release-on-exit holders and their makers: a block that cannot be had is
// NO_MEMORY_ERROR, and every holder gives its block back when it ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "platform/ipp/blocks.h"
#include "platform/ipp/ipp_testing.h"

namespace {

// Each maker runs once with an allocation forced to fail and once normally. The live-block count
// must then match its starting value, so neither the failed call nor the holder from the
// successful call keeps a block.
TEST(Blocks, EveryMakerThrowsNoMemoryWhenTheBlockCannotBeHad) {
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"MakeIppBuffer", [] { zo::MakeIppBuffer<float>(100); }},
      {"MakeIppsBuffer", [] { zo::MakeIppsBuffer(100); }},
      {"MakeIppiPlane32f", [] { zo::MakeIppiPlane32f(10, 10); }},
      {"MakeIppiPlane32fC3", [] { zo::MakeIppiPlane32fC3(10, 10); }},
      {"MakeLargeArray", [] { zo::MakeLargeArray<float>(100); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const long live = ippTestLiveBlocks();
    // The failure hook is armed only around the first call and cleared before the second, so the
    // second call is expected to succeed.
    ippTestFailAllocation(1);
    EXPECT_THROW(c.make(), NO_MEMORY_ERROR);
    ippTestFailAllocation(0);
    EXPECT_NO_THROW(c.make());
    // The holder made at the line above is a temporary that ends with its statement, so its block
    // must already be back.
    EXPECT_EQ(ippTestLiveBlocks(), live);
  }
}

TEST(Blocks, CountsBelowOneAndPastTheLimitAreNoMemory) {
  // A zero count fails just as an oversized one does, and a negative count fails for LargeArray.
  EXPECT_THROW(zo::MakeIppBuffer<float>(0), NO_MEMORY_ERROR);
  EXPECT_THROW(zo::MakeIppBuffer<float>(int64_t{1} << 30), NO_MEMORY_ERROR);  // 4 GiB: past the block limit
  EXPECT_THROW(zo::MakeIppsBuffer(0), NO_MEMORY_ERROR);
  EXPECT_THROW(zo::MakeLargeArray<float>(0), NO_MEMORY_ERROR);
  EXPECT_THROW(zo::MakeLargeArray<float>(-5), NO_MEMORY_ERROR);
  EXPECT_THROW(zo::MakeLargeArray<double>(INT64_MAX / 4), NO_MEMORY_ERROR);  // bytes would wrap
}

TEST(Blocks, HoldersAreAlignedUsableAndReleased) {
  // Inside the scope exactly two blocks are live, the array and the plane, and both must be
  // released when the scope closes.
  const long live = ippTestLiveBlocks();
  {
    zo::LargeArray<float> a = zo::MakeLargeArray<float>(1000);
    zo::IppiPlane32f p = zo::MakeIppiPlane32fC3(7, 5);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a.get()) % 64, 0u);
    // A 7-pixel row of three 4-byte floats needs 7 * 3 * 4 = 84 bytes, so the step may be padded
    // but never shorter.
    EXPECT_GE(p.stepBytes, 7 * 3 * 4);
    for (int i = 0; i < 1000; ++i) a[i] = float(i);
    EXPECT_EQ(a[999], 999.0f);
    EXPECT_EQ(ippTestLiveBlocks(), live + 2);
  }
  EXPECT_EQ(ippTestLiveBlocks(), live);
}

}  // namespace

// MT19937: both operation sets against the standard library's mt19937 and the
// published init_by_array outputs, and the double conversions against their
// formulas.
#include "clustering/mt19937.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace {

// Runs first in this file: nothing else has drawn from the C-linkage state, so
// its first draw must come from the default seed 5489. (ctest runs each test in
// a process of its own.)
TEST(Mt19937, CSetSeedsItselfWith5489WhenDrawnUnseeded) {
  std::mt19937 reference(5489u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(mt19937ar::genrand_int32(), reference()) << "draw " << i;
}

TEST(Mt19937, InitGenrandMatchesStdMt19937InBothSets) {
  const unsigned long seeds[] = {0ul, 1ul, 2406ul, 5489ul, 0xffffffffUL, 0x123456789abcUL /* low 32 bits */};
  for (unsigned long seed : seeds) {
    std::mt19937 reference(static_cast<uint32_t>(seed));
    init_genrand(seed);
    mt19937ar::init_genrand(seed);
    // 2000 draws cross three regenerations of the 624-word state.
    for (int i = 0; i < 2000; ++i) {
      const unsigned long expected = reference();
      ASSERT_EQ(genrand_int32(), expected) << "seed " << seed << " draw " << i;
      ASSERT_EQ(mt19937ar::genrand_int32(), expected) << "seed " << seed << " draw " << i;
    }
  }
}

TEST(Mt19937, InitByArrayGivesThePublishedOutputs) {
  const unsigned long expected[] = {1067595299ul, 955945823ul, 477289528ul, 4107218783ul, 4228976476ul};
  unsigned long key[] = {0x123, 0x234, 0x345, 0x456};
  init_by_array(key, 4);
  mt19937ar::init_by_array(key, 4);
  for (unsigned long e : expected) {
    EXPECT_EQ(genrand_int32(), e);
    EXPECT_EQ(mt19937ar::genrand_int32(), e);
  }
}

TEST(Mt19937, EmptyKeyIsDeterministicAndReadsNoKey) {
  init_by_array(nullptr, 0);
  const unsigned long a = genrand_int32();
  unsigned long key[] = {7};
  init_by_array(key, 0);
  EXPECT_EQ(genrand_int32(), a);
  mt19937ar::init_by_array(nullptr, -3);
  EXPECT_EQ(mt19937ar::genrand_int32(), a);
}

TEST(Mt19937, SetsKeepSeparateStates) {
  init_genrand(11);
  mt19937ar::init_genrand(11);
  std::mt19937 reference(11u);
  const uint32_t first = reference();
  const uint32_t second = reference();
  // Draws from the C++ set leave the C set where it was, and the other way round.
  for (int i = 0; i < 10; ++i) genrand_int32();
  EXPECT_EQ(mt19937ar::genrand_int32(), first);
  mt19937ar::init_genrand(999);
  init_genrand(11);
  EXPECT_EQ(genrand_int32(), first);
  EXPECT_EQ(genrand_int32(), second);
}

// Each conversion against its formula, fed with the reference draws.
TEST(Mt19937, DoubleConversionsFollowTheirFormulas) {
  constexpr double k2p32 = 4294967296.0;
  for (int set = 0; set < 2; ++set) {
    auto seed = set == 0 ? &init_genrand : &mt19937ar::init_genrand;
    auto int31 = set == 0 ? &genrand_int31 : &mt19937ar::genrand_int31;
    auto real1 = set == 0 ? &genrand_real1 : &mt19937ar::genrand_real1;
    auto real2 = set == 0 ? &genrand_real2 : &mt19937ar::genrand_real2;
    auto real3 = set == 0 ? &genrand_real3 : &mt19937ar::genrand_real3;
    auto res53 = set == 0 ? &genrand_res53 : &mt19937ar::genrand_res53;
    auto dbl = set == 0 ? &genrand_double : &mt19937ar::genrand_double;

    seed(4357);
    std::mt19937 ref(4357u);
    for (int i = 0; i < 500; ++i) {
      SCOPED_TRACE(testing::Message() << "set " << set << " round " << i);
      const double d1 = ref();
      const double v1 = real1();
      EXPECT_EQ(v1, d1 * (1.0 / 4294967295.0));
      EXPECT_NEAR(v1, d1 / 4294967295.0, 1e-16);
      EXPECT_GE(v1, 0.0);
      EXPECT_LE(v1, 1.0);

      const double d2 = ref();
      const double v2 = real2();
      EXPECT_EQ(v2, d2 / k2p32);
      EXPECT_LT(v2, 1.0);

      const double d3 = ref();
      const double v3 = real3();
      EXPECT_EQ(v3, (d3 + 0.5) / k2p32);
      EXPECT_GT(v3, 0.0);
      EXPECT_LT(v3, 1.0);

      const uint32_t a = ref() >> 5;
      const uint32_t b = ref() >> 6;
      const double v53 = res53();
      EXPECT_EQ(v53, (a * 67108864.0 + b) / 9007199254740992.0);
      EXPECT_LT(v53, 1.0);

      EXPECT_EQ(int31(), static_cast<long>(ref() >> 1));

      // genrand_double is genrand_real1 of the same draw.
      const double d6 = ref();
      EXPECT_EQ(dbl(), d6 * (1.0 / 4294967295.0));
    }
  }
  // The largest draw maps to exactly 1.0 through the reciprocal product.
  EXPECT_EQ(4294967295.0 * (1.0 / 4294967295.0), 1.0);
}

}  // namespace

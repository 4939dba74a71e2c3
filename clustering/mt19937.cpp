// MT19937 generator: one implementation, two process-wide states (the C++ set
// and the C-linkage set of mt19937.h).
#include "clustering/mt19937.h"

#include <cstdint>

namespace {

constexpr int kN = 624;
constexpr int kM = 397;
constexpr uint64_t kMatrixA = 0x9908b0dfUL;
constexpr uint64_t kUpperMask = 0x80000000UL;
constexpr uint64_t kLowerMask = 0x7fffffffUL;
constexpr uint64_t kLow32 = 0xffffffffUL;

// One generator: 624 words that each hold a 32-bit value, the position of the
// next word to temper (kN + 1 before the first seeding) and the two matrix
// words.
struct Mt19937State {
  uint64_t mt[kN];
  int mti = kN + 1;
  const uint64_t mag01[2] = {0x0UL, kMatrixA};

  void InitGenrand(uint64_t s) {
    mt[0] = s & kLow32;
    for (mti = 1; mti < kN; mti++) {
      mt[mti] = (1812433253UL * (mt[mti - 1] ^ (mt[mti - 1] >> 30)) + static_cast<uint64_t>(mti));
      mt[mti] &= kLow32;
    }
  }

  void InitByArray(const unsigned long* key, int keyLength) {
    // An empty (or absent) key contributes nothing: only the fixed mixing
    // steps run, and no key word is read.
    const bool haveKey = key != nullptr && keyLength > 0;
    InitGenrand(19650218UL);
    int i = 1;
    int j = 0;
    int k = haveKey && keyLength > kN ? keyLength : kN;
    for (; k; k--) {
      const uint64_t keyTerm = haveKey ? (static_cast<uint64_t>(key[j]) + static_cast<uint64_t>(j)) : 0;
      mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1664525UL)) + keyTerm;
      mt[i] &= kLow32;
      i++;
      j++;
      if (i >= kN) {
        mt[0] = mt[kN - 1];
        i = 1;
      }
      if (j >= keyLength) j = 0;
    }
    for (k = kN - 1; k; k--) {
      mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1566083941UL)) - static_cast<uint64_t>(i);
      mt[i] &= kLow32;
      i++;
      if (i >= kN) {
        mt[0] = mt[kN - 1];
        i = 1;
      }
    }
    mt[0] = 0x80000000UL;  // MSB is 1, assuring a non-zero initial array
  }

  uint64_t Int32() {
    uint64_t y;
    if (mti >= kN) {
      if (mti == kN + 1) InitGenrand(5489UL);
      int kk;
      for (kk = 0; kk < kN - kM; kk++) {
        y = (mt[kk] & kUpperMask) | (mt[kk + 1] & kLowerMask);
        mt[kk] = mt[kk + kM] ^ (y >> 1) ^ mag01[y & 0x1UL];
      }
      for (; kk < kN - 1; kk++) {
        y = (mt[kk] & kUpperMask) | (mt[kk + 1] & kLowerMask);
        mt[kk] = mt[kk + (kM - kN)] ^ (y >> 1) ^ mag01[y & 0x1UL];
      }
      y = (mt[kN - 1] & kUpperMask) | (mt[0] & kLowerMask);
      mt[kN - 1] = mt[kM - 1] ^ (y >> 1) ^ mag01[y & 0x1UL];
      mti = 0;
    }
    y = mt[mti++];
    y ^= (y >> 11);
    y ^= (y << 7) & 0x9d2c5680UL;
    y ^= (y << 15) & 0xefc60000UL;
    y ^= (y >> 18);
    return y & kLow32;
  }

  long Int31() { return static_cast<long>(Int32() >> 1); }
  double Real1() { return static_cast<double>(Int32()) * (1.0 / 4294967295.0); }
  double Real2() { return static_cast<double>(Int32()) * (1.0 / 4294967296.0); }
  double Real3() { return (static_cast<double>(Int32()) + 0.5) * (1.0 / 4294967296.0); }
  double Res53() {
    const uint64_t a = Int32() >> 5;
    const uint64_t b = Int32() >> 6;
    return (static_cast<double>(a) * 67108864.0 + static_cast<double>(b)) * (1.0 / 9007199254740992.0);
  }
  double Double() {
    constexpr double kInvMax = 1.0 / 4294967295.0;
    return static_cast<double>(Int32()) * kInvMax;
  }
};

Mt19937State g_cxxState;  // the C++ set, drawn from by the k-means++ seeding
Mt19937State g_cState;    // the C-linkage set

}  // namespace

void init_genrand(unsigned long s) { g_cxxState.InitGenrand(s); }
void init_by_array(unsigned long init_key[], int key_length) { g_cxxState.InitByArray(init_key, key_length); }
unsigned long genrand_int32(void) { return static_cast<unsigned long>(g_cxxState.Int32()); }
long genrand_int31(void) { return g_cxxState.Int31(); }
double genrand_real1(void) { return g_cxxState.Real1(); }
double genrand_real2(void) { return g_cxxState.Real2(); }
double genrand_real3(void) { return g_cxxState.Real3(); }
double genrand_res53(void) { return g_cxxState.Res53(); }
double genrand_double(void) { return g_cxxState.Double(); }

namespace mt19937ar {
extern "C" {

void init_genrand(unsigned long s) { g_cState.InitGenrand(s); }
void init_by_array(unsigned long init_key[], int key_length) { g_cState.InitByArray(init_key, key_length); }
unsigned long genrand_int32(void) { return static_cast<unsigned long>(g_cState.Int32()); }
long genrand_int31(void) { return g_cState.Int31(); }
double genrand_real1(void) { return g_cState.Real1(); }
double genrand_real2(void) { return g_cState.Real2(); }
double genrand_real3(void) { return g_cState.Real3(); }
double genrand_res53(void) { return g_cState.Res53(); }
double genrand_double(void) { return g_cState.Double(); }

}  // extern "C"
}  // namespace mt19937ar

// Decoded planes and the helpers the image-file readers and writers share.
#include "host/image_planes.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zohost {

bool GrowSamples(std::vector<uint8_t>& samples, size_t bytes, size_t total) {
  if (bytes <= samples.size()) return true;
  try {
    samples.resize(std::min(total, std::max(bytes, 2 * samples.size())));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool Planes::Init(int32_t w, int32_t h, int32_t channels, int32_t sampleBytes) {
  width = w;
  height = h;
  bytes = sampleBytes;
  try {
    data.assign(size_t(channels), std::vector<uint8_t>());
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool Planes::PutRow(int32_t y, const uint8_t* row) {
  const size_t n = data.size();
  for (size_t c = 0; c < n; ++c)
    if (!Reach(c, y)) return false;
  for (size_t c = 0; c < n; ++c) {
    uint8_t* dst = Row(c, y);
    const uint8_t* src = row + c * size_t(bytes);
    switch (bytes) {
      case 1:
        for (int32_t x = 0; x < width; ++x) dst[x] = src[size_t(x) * n];
        break;
      case 2:
        for (int32_t x = 0; x < width; ++x) std::memcpy(dst + 2 * size_t(x), src + 2 * size_t(x) * n, 2);
        break;
      default:
        for (int32_t x = 0; x < width; ++x) std::memcpy(dst + 4 * size_t(x), src + 4 * size_t(x) * n, 4);
        break;
    }
  }
  return true;
}

namespace {

// The digest follows xxHash64's design: four lanes, each taking every fourth
// 64-bit word with a multiply and a rotation, merged and mixed at the end;
// two different mixes of the 256 bits of lane state give 128.
constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9ull;
constexpr uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;
constexpr uint64_t kPrime5 = 0x27D4EB2F165667C5ull;

uint64_t Rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

uint64_t Round(uint64_t acc, uint64_t input) { return Rotl(acc + input * kPrime2, 31) * kPrime1; }

uint64_t Avalanche(uint64_t h) {
  h ^= h >> 33;
  h *= kPrime2;
  h ^= h >> 29;
  h *= kPrime3;
  h ^= h >> 32;
  return h;
}

// Words are read little-endian, so the digest is the same on every machine.
uint64_t Word(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

void PutWord(std::vector<uint8_t>& bytes, uint64_t v) {
  for (int i = 0; i < 8; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
}

// The digest of n bytes at p.
std::array<uint64_t, 2> Hash128(const uint8_t* p, size_t n, uint64_t seed) {
  uint64_t v[4] = {seed + kPrime1 + kPrime2, seed + kPrime2, seed, seed - kPrime1};
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    v[0] = Round(v[0], Word(p + i));
    v[1] = Round(v[1], Word(p + i + 8));
    v[2] = Round(v[2], Word(p + i + 16));
    v[3] = Round(v[3], Word(p + i + 24));
  }
  // The tail: whole words, then the bytes left, each with its place.
  for (; i + 8 <= n; i += 8) v[(i / 8) % 4] = Round(v[(i / 8) % 4], Word(p + i) ^ kPrime5);
  for (; i < n; ++i) v[i % 4] = Round(v[i % 4], ((uint64_t(p[i]) + 1) * kPrime5) ^ uint64_t(i % 8));
  uint64_t a = Rotl(v[0], 1) + Rotl(v[1], 7) + Rotl(v[2], 12) + Rotl(v[3], 18);
  uint64_t b = Rotl(v[3], 1) + Rotl(v[2], 7) + Rotl(v[1], 12) + Rotl(v[0], 18);
  for (int k = 0; k < 4; ++k) {
    a = (a ^ Round(0, v[k])) * kPrime1 + kPrime4;
    b = (b ^ Round(kPrime3, v[3 - k])) * kPrime1 + kPrime5;
  }
  return {Avalanche(a + uint64_t(n)), Avalanche(b ^ (uint64_t(n) * kPrime4))};
}

}  // namespace

std::array<uint64_t, 2> DigestOf(const Planes& planes) {
  // The layout, then each plane's own digest (a plane's bytes never share a
  // stripe with another's).
  std::vector<uint8_t> whole;
  for (uint64_t v : {uint64_t(planes.width), uint64_t(planes.height), uint64_t(planes.bytes), uint64_t(planes.data.size())})
    PutWord(whole, v);
  for (const std::vector<uint8_t>& plane : planes.data)
    for (uint64_t v : Hash128(plane.data(), plane.size(), kPrime3)) PutWord(whole, v);
  return Hash128(whole.data(), whole.size(), 0);
}

size_t FileRowBytes(const ImageFile& im) { return size_t(im.width) * size_t(im.channels) * size_t(im.bits / 8); }

bool LittleEndian() {
  const uint16_t one = 1;
  uint8_t first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

std::string OutOfMemory(int64_t w, int64_t h, int64_t bytes) {
  return "out of memory while decoding the " + std::to_string(w) + " x " + std::to_string(h) + " pixel image (" +
         std::to_string(bytes) + " bytes of samples)";
}

}  // namespace zohost

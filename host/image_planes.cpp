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

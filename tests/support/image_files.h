// Image-file builders shared by the host's tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/image_io.h"

namespace zo_test {

// A w x h image of `channels` samples a pixel at `bits` bits, its bytes drawn
// from a linear congruential sequence started at `seed`; float samples are
// kept finite (each float's top byte is 0x3F).
inline zohost::ImageFile NoiseImageFile(int32_t w, int32_t h, int32_t channels, int32_t bits, uint32_t seed) {
  zohost::ImageFile im;
  im.width = w;
  im.height = h;
  im.channels = channels;
  im.bits = bits;
  im.samples.resize(im.SampleCount() * size_t(bits / 8));
  uint32_t state = seed;
  for (uint8_t& b : im.samples) {
    state = state * 1664525u + 1013904223u;
    b = uint8_t(state >> 24);
  }
  if (bits == 32) {
    for (size_t i = 3; i < im.samples.size(); i += 4) im.samples[i] = 0x3F;
  }
  return im;
}

}  // namespace zo_test

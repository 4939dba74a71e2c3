// Work arrays of the clustering: float arrays on a 64-byte boundary (so
// 16-byte aligned 4-float slots), sized in 64 bits, owned by a unique_ptr that
// releases them on every way out. A failed allocation throws NO_MEMORY_ERROR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "image/zo_image.h"

struct AlignedFloatsRelease {
  void operator()(float* p) const noexcept { std::free(p); }
};

using AlignedFloats = std::unique_ptr<float[], AlignedFloatsRelease>;

// An array of count floats (count >= 1); the contents are undefined.
inline AlignedFloats AllocateAlignedFloats(uint64_t count) {
  constexpr uint64_t kAlign = 64;
  if (count == 0 || count > (UINT64_MAX - kAlign) / sizeof(float) || count * sizeof(float) > SIZE_MAX - kAlign) {
    throw NO_MEMORY_ERROR();
  }
  void* p = nullptr;
  if (posix_memalign(&p, kAlign, static_cast<size_t>(count * sizeof(float))) != 0 || p == nullptr) {
    throw NO_MEMORY_ERROR();
  }
  return AlignedFloats(static_cast<float*>(p));
}

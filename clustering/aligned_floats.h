// Work arrays of the clustering: float arrays on a 64-byte boundary (so
// 16-byte aligned 4-float slots), sized in 64 bits, owned by a unique_ptr that
// releases them on every way out. A failed allocation throws NO_MEMORY_ERROR.
//
// Arrays within the primitives layer's block limit come from its allocator,
// which maps large ones as huge pages (a 10-million-point array then costs a
// few hundred page faults, not tens of thousands) and counts them for the
// tests' failure hook; larger ones from the C library.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "image/zo_image.h"
#include "platform/ipp/ipp.h"

struct AlignedFloatsRelease {
  bool primitive = true;  // from ippMalloc, else from posix_memalign
  void operator()(float* p) const noexcept {
    if (primitive) {
      ippFree(p);
    } else {
      std::free(p);
    }
  }
};

using AlignedFloats = std::unique_ptr<float[], AlignedFloatsRelease>;

// An array of count floats (count >= 1); the contents are undefined.
inline AlignedFloats AllocateAlignedFloats(uint64_t count) {
  constexpr uint64_t kAlign = 64;
  if (count == 0 || count > (UINT64_MAX - kAlign) / sizeof(float) || count * sizeof(float) > SIZE_MAX - kAlign) {
    throw NO_MEMORY_ERROR();
  }
  if (count <= static_cast<uint64_t>(INT_MAX) / sizeof(float)) {
    void* p = ippMalloc(static_cast<int>(count * sizeof(float)));
    if (p == nullptr) throw NO_MEMORY_ERROR();
    return AlignedFloats(static_cast<float*>(p), AlignedFloatsRelease{true});
  }
  void* p = nullptr;
  if (posix_memalign(&p, kAlign, static_cast<size_t>(count * sizeof(float))) != 0 || p == nullptr) {
    throw NO_MEMORY_ERROR();
  }
  return AlignedFloats(static_cast<float*>(p), AlignedFloatsRelease{false});
}

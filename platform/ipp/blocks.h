// Release-on-exit holders for every kind of block the primitives layer hands
// out, and makers that throw NO_MEMORY_ERROR when the block cannot be had.
// A work buffer is a local holder, so it is released on every way out of a
// call, exceptions included.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/ipp/ipp.h"
#include "platform/ipp/no_memory_error.h"

namespace zo {

struct IppFreeRelease {
  void operator()(void* p) const noexcept { ippFree(p); }
};
struct IppiFreeRelease {
  void operator()(void* p) const noexcept { ippiFree(p); }
};
struct IppsFreeRelease {
  void operator()(void* p) const noexcept { ippsFree(p); }
};

// A raw block from ippMalloc, as an array of T.
template <class T>
using IppBuffer = std::unique_ptr<T[], IppFreeRelease>;
// An image plane from ippiMalloc_*; the row step is kept beside it.
template <class T>
using IppiBlock = std::unique_ptr<T, IppiFreeRelease>;
// A byte buffer from ippsMalloc_8u (specs and work buffers of the primitives).
using IppsBuffer = std::unique_ptr<Ipp8u[], IppsFreeRelease>;

// count elements of T from ippMalloc (64-byte aligned, contents undefined).
// A count below 1 or a size past the allocator's limit throws NO_MEMORY_ERROR.
template <class T>
IppBuffer<T> MakeIppBuffer(int64_t count) {
  if (count < 1 || count > INT_MAX / static_cast<int64_t>(sizeof(T))) throw NO_MEMORY_ERROR();
  void* p = ippMalloc(static_cast<int>(count * static_cast<int64_t>(sizeof(T))));
  if (!p) throw NO_MEMORY_ERROR();
  return IppBuffer<T>(static_cast<T*>(p));
}

// bytes from ippsMalloc_8u; throws NO_MEMORY_ERROR when it cannot be had.
inline IppsBuffer MakeIppsBuffer(int64_t bytes) {
  if (bytes < 1 || bytes > INT_MAX) throw NO_MEMORY_ERROR();
  Ipp8u* p = ippsMalloc_8u(static_cast<int>(bytes));
  if (!p) throw NO_MEMORY_ERROR();
  return IppsBuffer(p);
}

// A one-channel float plane from ippiMalloc_32f_C1 with its row step.
struct IppiPlane32f {
  IppiBlock<Ipp32f> block;
  int stepBytes = 0;
  Ipp32f* data() const { return block.get(); }
};

inline IppiPlane32f MakeIppiPlane32f(int width, int height) {
  IppiPlane32f plane;
  plane.block.reset(ippiMalloc_32f_C1(width, height, &plane.stepBytes));
  if (!plane.block) throw NO_MEMORY_ERROR();
  return plane;
}

// A plane of float pixel triples from ippiMalloc_32f_C3 with its row step.
inline IppiPlane32f MakeIppiPlane32fC3(int width, int height) {
  IppiPlane32f plane;
  plane.block.reset(ippiMalloc_32f_C3(width, height, &plane.stepBytes));
  if (!plane.block) throw NO_MEMORY_ERROR();
  return plane;
}

// An array that may outgrow the primitives' block limit: within it from
// ippMalloc (which maps large blocks as huge pages and counts them for the
// tests' failure hook), past it from the C library, 64-byte aligned either
// way; the holder releases it through the allocator it came from.
struct LargeArrayRelease {
  bool fromPrimitives = true;
  void operator()(void* p) const noexcept {
    if (fromPrimitives) {
      ippFree(p);
    } else {
      std::free(p);
    }
  }
};
template <class T>
using LargeArray = std::unique_ptr<T[], LargeArrayRelease>;

// count elements of T (contents undefined); a count below 1 or one whose
// bytes cannot be had throws NO_MEMORY_ERROR.
template <class T>
LargeArray<T> MakeLargeArray(int64_t count) {
  constexpr int64_t kAlign = 64;
  if (count < 1 || count > (INT64_MAX - kAlign) / static_cast<int64_t>(sizeof(T))) throw NO_MEMORY_ERROR();
  const int64_t bytes = count * static_cast<int64_t>(sizeof(T));
  if (static_cast<uint64_t>(bytes) > SIZE_MAX - kAlign) throw NO_MEMORY_ERROR();
  if (bytes <= INT_MAX) {
    void* p = ippMalloc(static_cast<int>(bytes));
    if (!p) throw NO_MEMORY_ERROR();
    return LargeArray<T>(static_cast<T*>(p), LargeArrayRelease{true});
  }
  void* p = nullptr;
  if (posix_memalign(&p, kAlign, static_cast<size_t>(bytes)) != 0 || !p) throw NO_MEMORY_ERROR();
  return LargeArray<T>(static_cast<T*>(p), LargeArrayRelease{false});
}

}  // namespace zo
